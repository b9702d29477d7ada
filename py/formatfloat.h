// Float to text.
#pragma once

#include <cstddef>

#include "py/zvconfig.h"

// The precision that selects repr mode: the shortest text of up to 9
// significant digits that reads back as the same value (ignoring the two
// mantissa bits an inline float does not keep).
constexpr int ZV_FLOAT_REPR_PREC = 99;

// Writes f in format fmt ("e", "f", "g" or their capitals) with the given
// precision (negative means 6) and sign character ('+', ' ' or 0 for none;
// negative values always get '-'), NUL-terminated, into buf of buf_size
// bytes (at least 19). Answers the length of the text.
int zv_format_float(zv_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

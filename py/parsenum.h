// Number text to number objects: the integer parser used by int() and by
// the compiler for literals, and the decimal parser behind float(),
// complex(), the lexer's float and imaginary literals and json.
#pragma once

#include "py/obj.h"

struct zv_lexer_t;

// Parses an integer in base 2 to 36, or 0 for the base given by a 0x, 0o or
// 0b prefix (else 10). Surrounding whitespace, one sign and underscores
// between digits are accepted. Bad text raises ValueError "invalid syntax
// for integer with base %d", or SyntaxError at the lexer's position when a
// lexer is given.
zv_obj_t zv_parse_num_integer(const char *str, size_t len, int base, zv_lexer_t *lex);

// Parses a decimal number (or inf, infinity, nan in any case) into a float;
// with allow_imag a trailing j makes it imaginary, and with force_complex
// (the complex constructor) the result is always complex and a real part
// may be followed by a signed imaginary part. Bad text raises ValueError
// "invalid syntax for number" (SyntaxError with a lexer).
zv_obj_t zv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              zv_lexer_t *lex);

// The digit scanner: digits, one ".", an optional exponent, single
// underscores between digits. Answers the position after the last character consumed
// (str itself when there is no digit), or null when an exponent marker is
// not followed by digits.
const char *zv_parse_float_internal(const char *str, size_t len, zv_float_t *res);

// x * 10^e in single precision.
zv_float_t zv_decimal_exp(zv_float_t x, int e);

// Byte readers: the lexer's source of input. A reader hands out one byte at
// a time and is closed when the lexer is done with it. The memory reader is
// here; the file reader belongs to the filesystem layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/qstr.h"

// What readbyte answers at the end of the input: all bits set.
constexpr unichar ZV_READER_EOF = static_cast<unichar>(-1);

struct zv_reader_t {
    void *data;
    // The next byte (0 to 255), or ZV_READER_EOF at the end, and again on
    // every call after it.
    unichar (*readbyte)(void *data);
    void (*close)(void *data);
};

// The memory reader's record. close frees the buffer (as free_len bytes)
// when free_len is neither 0 nor all ones, then the record itself.
struct zv_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};
static_assert(std::is_trivially_destructible_v<zv_reader_mem_t>);

// A reader over len bytes at buf. With free_len 0 (or all ones) the buffer
// stays the caller's; otherwise it is a heap block the reader frees on close.
void zv_reader_new_mem(zv_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// A reader over a file, opened by name; raises OSError when it cannot be
// opened. Provided by the filesystem layer.
void zv_reader_new_file(zv_reader_t *reader, qstr filename);

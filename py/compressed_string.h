// Decoding of the stored message texts (see ZV_ERROR_TEXT in py/misc.h).
//
// A stored message is its text's length in bytes, then the code bits of its
// symbols, most significant bit first, padded with zero bits to a whole byte.
// The symbols follow one canonical Huffman code shared by all messages:
//   1           an interned string; the next 11 bits are its qstr id
//   128 + k     dictionary word k, for k below the number of words
//   otherwise   a character code point, appended in UTF-8
// A dictionary word is a string of symbol bytes expanded by the same rule,
// so words may contain further words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// The shared tables of one set of messages. The firmware has one set; the
// tests hand the decoder others.
struct zv_message_tables_t {
    const uint8_t *lengths;    // lengths[k]: number of codes of k + 1 bits
    size_t lengths_count;
    const uint8_t *values;     // the symbols in canonical code order
    size_t values_count;
    const uint8_t *words;      // all words back to back, the 2-byte ones first
    const uint8_t *wlencount;  // wlencount[j]: number of words of j + 2 bytes
    size_t wlencount_count;
    size_t words_count;        // the sum of wlencount
};

// The tables of the firmware's own messages.
extern const zv_message_tables_t zv_message_tables;

// decompress() over the given tables. The text is written through a buffer
// of exactly length + 1 bytes: symbols that would expand past it (a table
// that does not match the message) raise RuntimeError instead of writing on.
char *zv_decompress_with(const zv_message_tables_t *tables, const uint8_t *message, char *buffer);

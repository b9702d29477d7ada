// The decoder of the stored message texts. The tables and the stored
// messages are generated at build time over every message of the firmware.
#define ZV_MESSAGE_TABLE_DATA
#include "py/compressed_string.h"

#include "py/qstr.h"
#include "py/vstr.h"

static_assert(sizeof(compressed_string) == 1, "stored messages are addressed byte by byte");

const zv_message_tables_t zv_message_tables = {
    zv_message_lengths,
    ZV_ARRAY_SIZE(zv_message_lengths),
    zv_message_values,
    ZV_ARRAY_SIZE(zv_message_values),
    zv_message_words,
    zv_message_wlencount,
    ZV_ARRAY_SIZE(zv_message_wlencount),
    ZV_MESSAGE_WORDS_COUNT,
};

namespace {

// Reads a message's code bits, most significant bit of each byte first. The
// next byte is only touched when a bit is read from it, so a message whose
// bits end exactly at a byte boundary is never read past.
struct bit_reader_t {
    const uint8_t *byte;
    uint8_t mask;
};

inline unsigned read_bit(bit_reader_t *r) {
    unsigned bit = (*r->byte & r->mask) != 0 ? 1 : 0;
    r->mask >>= 1;
    if (r->mask == 0) {
        r->mask = 0x80;
        r->byte++;
    }
    return bit;
}

// One code of the canonical Huffman code: codes of equal length are
// consecutive numbers, and the first code of each length follows the last
// code of the previous length, shifted left by one.
unsigned read_symbol(const zv_message_tables_t *t, bit_reader_t *r) {
    unsigned code = 0;
    unsigned max_code = t->lengths[0];
    unsigned searched = t->lengths[0];
    size_t bit_length = 0;
    for (;;) {
        code = code * 2 + read_bit(r);
        bit_length++;
        if (code < max_code) {
            break;
        }
        max_code = max_code * 2 + t->lengths[bit_length];
        searched += t->lengths[bit_length];
    }
    return t->values[searched + code - max_code];
}

// Appends a character, or the expansion of a dictionary word.
void put_utf8(const zv_message_tables_t *t, vstr_t *out, unsigned symbol) {
    unsigned n = symbol - 128;  // wraps to a huge number below 128
    if (n >= t->words_count) {
        vstr_add_char(out, symbol);
        return;
    }
    const uint8_t *group = t->words;
    size_t len = 2;
    for (size_t j = 0; n >= t->wlencount[j]; ++j) {
        n -= t->wlencount[j];
        group += t->wlencount[j] * len;
        len++;
    }
    const uint8_t *word = group + n * len;
    for (size_t i = 0; i < len; ++i) {
        put_utf8(t, out, word[i]);
    }
}

}  // namespace

char *zv_decompress_with(const zv_message_tables_t *t, const uint8_t *message, char *buffer) {
    size_t length = message[0];
    vstr_t out;
    vstr_init_fixed_buf(&out, length + 1, buffer);
    bit_reader_t r = {message + 1, 0x80};
    while (out.len < length) {
        unsigned symbol = read_symbol(t, &r);
        if (symbol == 1) {
            qstr q = 0;
            for (int i = 0; i < 11; ++i) {
                q = q * 2 + read_bit(&r);
            }
            vstr_add_str(&out, qstr_str(q));
        } else {
            put_utf8(t, &out, symbol);
        }
    }
    vstr_null_terminated_str(&out);
    return buffer;
}

size_t decompress_length(zv_rom_error_text_t message) {
    return reinterpret_cast<const uint8_t *>(message)[0] + 1;
}

char *decompress(zv_rom_error_text_t message, char *buffer) {
    return zv_decompress_with(&zv_message_tables, reinterpret_cast<const uint8_t *>(message), buffer);
}

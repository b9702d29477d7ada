// Memory allocation front end, message texts and small helpers shared by
// every part of the firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/zvconfig.h"

// ---------------------------------------------------------------------------
// Allocation on the collected heap. The raising forms raise MemoryError;
// the _maybe forms answer null. The _without_collect forms mark blocks that
// hold no pointers, so the collector does not scan them.

void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
ZV_NORETURN void m_malloc_fail(size_t num_bytes);

// Typed forms. Heap objects are trivially destructible: nothing ever runs a
// destructor on collected memory.
template <typename T>
inline T *m_new(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T *>(m_malloc(sizeof(T) * n));
}
template <typename T>
inline T *m_new_maybe(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T *>(m_malloc_maybe(sizeof(T) * n));
}
template <typename T>
inline T *m_renew(T *ptr, size_t new_n) {
    return static_cast<T *>(m_realloc(ptr, sizeof(T) * new_n));
}
template <typename T>
inline void m_del(T *ptr) {
    m_free(ptr);
}

// Size arithmetic that reports wrap-around instead of producing a small
// size: the callers raise the heap's out-of-memory error on failure.
inline bool zv_size_add_overflows(size_t a, size_t b, size_t *out) {
    return __builtin_add_overflow(a, b, out);
}
inline bool zv_size_mul_overflows(size_t a, size_t b, size_t *out) {
    return __builtin_mul_overflow(a, b, out);
}

// ---------------------------------------------------------------------------
// User-facing message texts.
//
// Every message a user can see is written as ZV_ERROR_TEXT("...") with a
// string literal, passed around as a zv_rom_error_text_t and printed with
// the "%S" directive. The stored form is a compressed_string; code never
// looks inside it except through the two functions below.
//
// The build collects the literal of every ZV_ERROR_TEXT in the sources
// (tools/gen_messages.py) and compresses all of them with one shared code.
// The generated header holds the stored messages, back to back in one array,
// and the plain texts sorted by bytes with the offset of each stored message.
// ZV_ERROR_TEXT finds its literal in that list by binary search during
// compilation, so a use is a constant expression: the address of the stored
// message, with no plain text left in the image. A literal the generator did
// not see stops the compilation at the call of the undefined function below.

struct compressed_string;
typedef const compressed_string *zv_rom_error_text_t;

#include "genhdr/compressed_messages.generated.h"

namespace zv_message_table {
void ZV_ERROR_TEXT_literal_missing_from_generated_message_table();

consteval uint32_t offset_of(const char *text, size_t len) {
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const entry &e = entries[mid];
        size_t n = e.text_len < len ? e.text_len : len;
        int cmp = 0;
        for (size_t i = 0; i < n && cmp == 0; ++i) {
            cmp = static_cast<unsigned char>(e.text[i]) - static_cast<unsigned char>(text[i]);
        }
        if (cmp == 0) {
            cmp = (e.text_len > len) - (e.text_len < len);
        }
        if (cmp == 0) {
            return e.offset;
        }
        if (cmp < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    ZV_ERROR_TEXT_literal_missing_from_generated_message_table();
    return 0;
}
}  // namespace zv_message_table

#define ZV_ERROR_TEXT(literal) \
    (&zv_compressed_messages[zv_message_table::offset_of("" literal "", sizeof("" literal "") - 1)])

// Bytes needed to hold the text of a message, including its terminating NUL.
size_t decompress_length(zv_rom_error_text_t message);
// Writes the text and a NUL into buffer (of decompress_length bytes).
char *decompress(zv_rom_error_text_t message, char *buffer);

// ---------------------------------------------------------------------------
// Unicode helpers

typedef uint32_t unichar;
constexpr bool utf8_is_nonascii(uint8_t b) { return b >= 0x80; }
constexpr bool utf8_is_cont(uint8_t b) { return (b & 0xc0) == 0x80; }
// Number of code points in [str, str + len); continuation bytes are not
// counted, so malformed text never makes the count run past the end.
size_t utf8_charlen(const uint8_t *str, size_t len);

#define ZV_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// Helpers shared by the files of the str and bytes implementation.
#pragma once

#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"

// The byte-array type, its constructors and the array methods live with the
// array code.
#include "py/objarray.h"
// The text code still tests the byte-array type's address against null
// before using it. The array code is always linked in now, so the tests
// always pass; the weak declaration only keeps them compiling (the address
// of a plain object is never null, which the compiler reports) until they
// are dropped.
extern const zv_obj_type_t zv_type_bytearray __attribute__((weak));

inline bool zv_str_is_slice(zv_obj_t o) {
    return zv_obj_is_exact_type(o, &zv_type_slice);
}

// The str, bytes or byte array a method of the shared table works on: self
// itself, or the native object of an instance of a Python subclass.
inline zv_obj_t zv_str_native_self(zv_obj_t self) {
    return zv_obj_native_self(self, nullptr);
}

// The bytes of a method's self: a str, bytes or interned handle directly,
// anything else (a byte array) through its buffer.
const uint8_t *zv_str_self_data(zv_obj_t self, size_t *len);
// The bytes of a string argument of a method of self_type: its type must be
// self_type, except that bytes and bytearray count as one type; otherwise
// the implicit-conversion error is raised.
const uint8_t *zv_str_arg_data(const zv_obj_type_t *self_type, zv_obj_t arg, size_t *len);
// The empty value of a type: the interned empty str, the constant empty
// bytes, or a new empty byte array.
zv_obj_t zv_str_empty_of_type(const zv_obj_type_t *type);
// The integer value of an int, small int or bool operand, for the operators
// that take a count; false for anything else.
bool zv_str_get_count_operand(zv_obj_t o, zv_int_t *value);

// len * count as a byte size, or OverflowError when the product does not
// fit in a signed machine word.
size_t zv_str_multiply_len(size_t len, size_t count);

// Writes text printed in repr mode: the quoted str (with escapes of code
// points) or the b-prefixed quoted bytes.
void zv_str_print_repr(const zv_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
// Writes text in JSON form: double quotes and JSON escapes.
void zv_str_print_json(const zv_print_t *print, const uint8_t *data, size_t len);

// Bytes of the first `chars` characters of a text (the whole text when it
// is shorter), counting code points when is_str.
size_t zv_str_prefix_bytes(const uint8_t *data, size_t len, size_t chars, bool is_str);
// Writes text padded to width characters (code points when is_str).
void zv_str_print_padded(const zv_print_t *print, const uint8_t *data, size_t len, bool is_str, unsigned flags,
                         char fill, int width);

// The first (direction > 0) or last (direction < 0) occurrence of needle in
// the haystack, or null.
const uint8_t *zv_str_find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                                    int direction);
// The first place of byte c in [s, top), or null. The first bytes are
// scanned in line, which for the short fields of most texts costs less
// than the call; memchr takes over beyond them.
inline const uint8_t *zv_str_find_byte(const uint8_t *s, const uint8_t *top, uint8_t c) {
    const uint8_t *quick = top - s > 16 ? s + 16 : top;
    for (; s < quick; ++s) {
        if (*s == c) {
            return s;
        }
    }
    if (s == top) {
        return nullptr;
    }
    return static_cast<const uint8_t *>(__builtin_memchr(s, c, static_cast<size_t>(top - s)));
}
// Start and stop of a step-1 slice over len bytes, each clamped to the
// text; a stop before the start is moved up to it. Any other step raises
// NotImplementedError.
void zv_str_slice_bytes(const zv_obj_type_t *type, size_t len, zv_obj_t slice, size_t *start, size_t *stop);
// Raises NotImplementedError unless the slice's step is None or 1.
void zv_str_check_slice_step(zv_obj_t slice);

// Keeps a handle visible to the conservative scan up to this point, while
// pointers into its bytes (which do not keep its blocks alive) are in use.
inline void zv_str_keep_alive(zv_obj_t o) {
    __asm__ volatile("" : : "g"(o) : "memory");
}

// The %-engine over n_args arguments and an optional mapping (null when
// there is none).
zv_obj_t zv_str_percent_format_args(const zv_obj_type_t *type, const uint8_t *fmt, size_t fmt_len, size_t n_args,
                                    const zv_obj_t *args, zv_obj_t dict);

// Decimal digits at [*s, top) read into a non-negative int, saturating
// instead of overflowing; *s is advanced past them.
int zv_str_parse_decimal(const char **s, const char *top);

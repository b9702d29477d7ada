// str and bytes: interned-string handles or heap string objects.
//
// Both types share one object layout (zv_obj_str_t in py/obj.h), one binary
// operator, one %-formatting engine and one ordered method table; bytearray
// and array see windows of the same table. A str is UTF-8 and indexed by
// code point; bytes and byte arrays are indexed by byte.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/vstr.h"

struct zv_map_t;
struct zv_obj_dict_t;

// ---------------------------------------------------------------------------
// Construction

// A str: the interned handle when the text is already interned, otherwise a
// new heap copy (hash computed at once).
zv_obj_t zv_obj_new_str(const char *data, size_t len);
// Interns the text and answers the handle.
zv_obj_t zv_obj_new_str_via_qstr(const char *data, size_t len);
// Always a new heap object of type over a NUL-terminated copy of the bytes.
// With a null data only the length is set (the caller fills the buffer,
// which is zeroed) and the hash stays 0.
zv_obj_t zv_obj_new_str_copy(const zv_obj_type_t *type, const uint8_t *data, size_t len);
// str through zv_obj_new_str, bytes through a plain copy (and bytearray as
// a new byte array).
zv_obj_t zv_obj_new_str_of_type(const zv_obj_type_t *type, const uint8_t *data, size_t len);
// Hands the growable string's buffer over to a new object without copying
// (a str whose text is already interned frees it); the vstr is left empty.
zv_obj_t zv_obj_new_str_type_from_vstr(const zv_obj_type_t *type, vstr_t *vstr);
zv_obj_t zv_obj_new_str_from_vstr(vstr_t *vstr);
zv_obj_t zv_obj_new_bytes_from_vstr(vstr_t *vstr);
// The same as zv_obj_new_str_from_vstr, for text known to be UTF-8.
zv_obj_t zv_obj_new_str_from_utf8_vstr(vstr_t *vstr);
zv_obj_t zv_obj_new_bytes(const uint8_t *data, size_t len);
zv_obj_t zv_obj_new_bytes_of_zeros(size_t len);

// ---------------------------------------------------------------------------
// Access (zv_obj_str_get_data is declared in py/obj.h)

// Pointer and byte length of a str, bytes or interned handle, not checked.
const uint8_t *zv_obj_str_get_data_no_check(zv_obj_t obj, size_t *len);
// NUL-terminated text of a str or bytes.
const char *zv_obj_str_get_str(zv_obj_t obj);
// The interned id of a str (interning a heap str); any other type raises
// the implicit-conversion error.
qstr zv_obj_str_get_qstr(zv_obj_t obj);
// An interned handle with the text of a str.
zv_obj_t zv_obj_str_intern_checked(zv_obj_t obj);
bool zv_obj_str_equal(zv_obj_t a, zv_obj_t b);
size_t zv_obj_str_get_hash(zv_obj_t self);
// Whether the object is a bytes object (not a byte array).
inline bool zv_obj_is_bytes(zv_const_obj_t o) { return zv_obj_is_exact_type(o, &zv_type_bytes); }
inline bool zv_obj_is_str_or_bytes(zv_const_obj_t o) { return zv_obj_is_str(o) || zv_obj_is_bytes(o); }

// TypeError "can't convert '<type>' object to str implicitly" (or "bytes"
// when the offending object is itself a str).
ZV_NORETURN void zv_obj_str_raise_implicit_conversion(zv_obj_t offending);

// ---------------------------------------------------------------------------
// UTF-8. Every routine takes the byte length and never reads past it, so
// malformed text from outside cannot make a scan leave the object.

// Whether [data, data + len) is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool utf8_check(const uint8_t *data, size_t len);
// The byte length of the character starting at s: the lead byte and the
// continuation bytes after it, at most up to top.
size_t utf8_char_bytes(const uint8_t *s, const uint8_t *top);
// Decodes the character at s (see utf8_char_bytes); a byte that does not
// start a well-formed sequence decodes as its own value.
unichar utf8_get_char(const uint8_t *s, const uint8_t *top);

// ---------------------------------------------------------------------------
// The types' slots and engines

zv_obj_t zv_obj_str_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);
zv_obj_t zv_obj_bytes_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);
zv_obj_t zv_obj_str_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
// zv_binary_op of an ordering operator (less, more, less or equal, more or
// equal) on two strs (interned or exact str objects), as a truth value: by
// their bytes (unsigned), the shorter first when one is a prefix of the other.
bool zv_str_order(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
zv_int_t zv_obj_str_get_buffer(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags);
zv_obj_t zv_obj_new_str_iterator(zv_obj_t self, zv_obj_iter_buf_t *iter_buf);
zv_obj_t zv_obj_new_bytes_iterator(zv_obj_t self, zv_obj_iter_buf_t *iter_buf);

// The byte position of a character index into a str (code points) or of a
// byte index into anything else. A negative index counts from the end. Off
// either end: IndexError "string index out of range", or the nearer end when
// the index is a slice bound.
const uint8_t *zv_str_index_to_ptr(const zv_obj_type_t *type, const uint8_t *data, size_t len, zv_obj_t index,
                                   bool is_slice);

// Text formatted by fmt % rhs (rhs a tuple of arguments, a mapping or one
// argument), as an object of type (str or bytes).
zv_obj_t zv_str_percent_format(const zv_obj_type_t *type, const uint8_t *fmt, size_t fmt_len, zv_obj_t rhs);
// str.format: args[0] is the format string, args[1..] the positional
// arguments; kwargs may be null.
zv_obj_t zv_obj_str_format(size_t n_args, const zv_obj_t *args, zv_map_t *kwargs);
// The engine: formats [str, top) into a growable string; arg_i counts the
// automatic fields (-1 once a field was numbered). The fields nested in a
// field's format call it again.
vstr_t zv_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args, const zv_obj_t *args,
                                zv_map_t *kwargs);

// ---------------------------------------------------------------------------
// Methods: one ordered table of 32 entries; each type sees a window of it.
//   array      entries 1-2    (append, extend)
//   bytearray  entries 1-31
//   bytes      entries 3-31   (hex, fromhex, decode, then the shared methods)
//   str        entries 6-32   (the shared methods, then encode)

constexpr size_t ZV_STR_LOCALS_TABLE_LEN = 32;
extern const zv_rom_map_elem_t array_bytearray_str_bytes_locals_table[ZV_STR_LOCALS_TABLE_LEN];
extern const zv_obj_dict_t zv_obj_array_locals_dict;
extern const zv_obj_dict_t zv_obj_bytearray_locals_dict;
extern const zv_obj_dict_t zv_obj_bytes_locals_dict;
extern const zv_obj_dict_t zv_obj_str_locals_dict;

// bytes.hex(self[, sep]) for any object with a readable buffer: text of type.
zv_obj_t zv_obj_bytes_hex(size_t n_args, const zv_obj_t *args, const zv_obj_type_t *type);
// bytes.fromhex(cls, text): a new object of the class (bytes or bytearray).
zv_obj_t zv_obj_bytes_fromhex(zv_obj_t type_in, zv_obj_t data);

// ---------------------------------------------------------------------------
// Built-in functions of text: chr, ord, and hex, oct and bin through the two
// formatting engines.

extern const zv_obj_fun_builtin_fixed_t zv_builtin_chr_obj;
extern const zv_obj_fun_builtin_fixed_t zv_builtin_ord_obj;
extern const zv_obj_fun_builtin_fixed_t zv_builtin_hex_obj;
extern const zv_obj_fun_builtin_fixed_t zv_builtin_oct_obj;
extern const zv_obj_fun_builtin_fixed_t zv_builtin_bin_obj;

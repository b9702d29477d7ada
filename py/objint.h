// Integers: small ints live in the handle; larger values are int objects
// holding an arbitrary-precision number (py/mpz.h). The rest of the system
// treats both as one type: arithmetic on small ints falls back to the big
// numbers on overflow, and every result that fits is a small int again.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

// Values that fit 64 bits are kept in a compact form of the same size (see
// py/objint.cpp); only the int type's own file reads the record.
struct zv_obj_int_t {
    zv_obj_base_t base;
    mpz_t mpz;
};
static_assert(std::is_trivially_destructible_v<zv_obj_int_t>);

// ---------------------------------------------------------------------------
// Construction

// A small int when the value fits, else an int object.
zv_obj_t zv_obj_new_int(zv_int_t value);
// A small int when the value is below 2^30, else an int object.
zv_obj_t zv_obj_new_int_from_uint(zv_uint_t value);
// Always a new int object from 64 bits.
zv_obj_t zv_obj_new_int_from_ll(long long value);
zv_obj_t zv_obj_new_int_from_ull(unsigned long long value);
// A new int object equal to 0.
zv_obj_int_t *zv_obj_int_new_mpz(void);
// An int object parsed from the digits at *str (base 2 to 36, underscores
// skipped); *str is advanced past the characters used.
zv_obj_t zv_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// Truncated toward zero; infinity raises OverflowError, NaN ValueError.
zv_obj_t zv_obj_new_int_from_float(zv_float_t value);
// The int for a number computed on the side: a small int when it fits (the
// number's digits are released), else an int object that takes the digits
// over. *z is left equal to zero either way.
zv_obj_t zv_obj_new_int_from_mpz(mpz_t *z);

// ---------------------------------------------------------------------------
// Conversion and queries (small ints and int objects alike)

// The value as a machine word; OverflowError "overflow converting long int
// to machine word" when it is outside -2^31 .. 2^31 - 1.
zv_int_t zv_obj_int_get_checked(zv_const_obj_t self);
// The low 32 bits of the magnitude, negated for a negative value.
zv_int_t zv_obj_int_get_truncated(zv_const_obj_t self);
int zv_obj_int_sign(zv_const_obj_t self);
zv_float_t zv_obj_int_as_float_impl(zv_const_obj_t self);
inline zv_float_t zv_obj_int_as_float(zv_const_obj_t self) { return zv_obj_int_as_float_impl(self); }
// Bits of the magnitude (0 for zero).
size_t zv_obj_int_bit_length_impl(zv_const_obj_t self);

// Text of an integer in base 2 to 16: sign, prefix (may be null), digits
// with `comma` (or 0) between groups of 3 (base 10) or 4 digits. Written
// into *buf when *buf_size is large enough, else into a new heap buffer
// that replaces *buf and *buf_size (the caller frees it). Answers the start
// of the NUL-terminated text; *fmt_size is its length.
char *zv_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zv_const_obj_t self, int base,
                           const char *prefix, char base_char, char comma);
// The buffer size zv_obj_int_formatted needs for a number of num_bits bits.
size_t zv_int_format_size(size_t num_bits, int base, const char *prefix, char comma);

// The unsigned value of len bytes.
zv_obj_t zv_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// Exactly len bytes of the value (two's complement for a negative value);
// the caller has checked that it fits.
void zv_obj_int_to_bytes_impl(zv_obj_t self, bool big_endian, size_t len, uint8_t *buf);

// Python rounding for machine integers (d non-zero): the quotient rounds
// toward minus infinity and the remainder takes the divisor's sign.
zv_int_t zv_small_int_floor_divide(zv_int_t n, zv_int_t d);
zv_int_t zv_small_int_modulo(zv_int_t n, zv_int_t d);

// ---------------------------------------------------------------------------
// The type's slots

zv_obj_t zv_obj_int_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);
void zv_obj_int_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind);
zv_obj_t zv_obj_int_unary_op(zv_unary_op_t op, zv_obj_t self);
// lhs is a small int or an int object; rhs anything. Null when the
// operation is not supported for these operands.
zv_obj_t zv_obj_int_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
// The fast path of the runtime for two small ints: the result without
// allocation unless it overflows, when the operation is redone on big
// numbers. Null for an unsupported operator.
zv_obj_t zv_small_int_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);

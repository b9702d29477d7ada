// Floats (single precision, carried inline in the handle) and complex
// numbers (heap objects of two single-precision parts).
#pragma once

#include "py/obj.h"

// The float operation of lhs with anything convertible to float (a complex
// rhs goes to the complex operation); null when not supported.
zv_obj_t zv_obj_float_binary_op(zv_binary_op_t op, zv_float_t lhs, zv_obj_t rhs);
// Floor division and modulo: *x becomes the quotient and *y the remainder,
// which takes the sign of the divisor. *y must be non-zero.
void zv_obj_float_divmod(zv_float_t *x, zv_float_t *y);
// The hash of a float before boxing: the value truncated to an integer,
// reduced like an int's hash when it is beyond a machine word; NaN is 0
// and the infinities are +-314159.
zv_int_t zv_float_hash(zv_float_t f);
// x rounded half to even at ndigits decimal places (round(x, n)): x itself
// when 10**n overflows or x * 10**n does, a zero of x's sign when 10**n
// underflows.
zv_float_t zv_float_round(zv_float_t x, zv_int_t ndigits);

zv_obj_t zv_obj_new_complex(zv_float_t real, zv_float_t imag);
void zv_obj_complex_get(zv_obj_t self, zv_float_t *real, zv_float_t *imag);
// The complex operation of (lhs_real + lhs_imag j) with any number on the
// right; null when not supported.
zv_obj_t zv_obj_complex_binary_op(zv_binary_op_t op, zv_float_t lhs_real, zv_float_t lhs_imag, zv_obj_t rhs);

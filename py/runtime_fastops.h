// Binary operators on small ints and inline floats answered without a call
// and without allocating: by the interpreter loop, and first thing by
// zv_binary_op for every other caller.
//
// Each answers false when it has no answer without allocating (an
// overflowing result, a zero divisor, an operator it does not handle); the
// caller then takes the general path, which gives the full answer or the
// error. Where they answer, the result is the one the general path of
// zv_binary_op computes for these operands: for two small ints the int
// type's arithmetic (a comparison or equality of two small ints is one of
// their values, floor division and modulo round toward minus infinity, true
// division is the quotient of the two values as floats); for floats the
// float type's.
#pragma once

#include "py/obj.h"

// Floor division and modulo rounding toward minus infinity, as
// zv_small_int_floor_divide and zv_small_int_modulo compute them (d != 0).
inline zv_int_t zv_small_int_floor_divide_inline(zv_int_t n, zv_int_t d) {
    zv_int_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) {
        --q;
    }
    return q;
}

inline zv_int_t zv_small_int_modulo_inline(zv_int_t n, zv_int_t d) {
    zv_int_t r = n % d;
    if (r != 0 && ((r < 0) != (d < 0))) {
        r += d;
    }
    return r;
}

__attribute__((always_inline)) inline bool zv_small_int_op_fast(zv_binary_op_t op, zv_int_t a, zv_int_t b,
                                                              zv_obj_t *res) {
    zv_int_t r;
    switch (op) {
        case ZV_BINARY_OP_LESS:
            *res = zv_obj_new_bool(a < b);
            return true;
        case ZV_BINARY_OP_MORE:
            *res = zv_obj_new_bool(a > b);
            return true;
        case ZV_BINARY_OP_EQUAL:
            *res = zv_obj_new_bool(a == b);
            return true;
        case ZV_BINARY_OP_LESS_EQUAL:
            *res = zv_obj_new_bool(a <= b);
            return true;
        case ZV_BINARY_OP_MORE_EQUAL:
            *res = zv_obj_new_bool(a >= b);
            return true;
        case ZV_BINARY_OP_NOT_EQUAL:
            *res = zv_obj_new_bool(a != b);
            return true;
        case ZV_BINARY_OP_OR:
        case ZV_BINARY_OP_INPLACE_OR:
            r = a | b;
            break;
        case ZV_BINARY_OP_XOR:
        case ZV_BINARY_OP_INPLACE_XOR:
            r = a ^ b;
            break;
        case ZV_BINARY_OP_AND:
        case ZV_BINARY_OP_INPLACE_AND:
            r = a & b;
            break;
        case ZV_BINARY_OP_LSHIFT:
        case ZV_BINARY_OP_INPLACE_LSHIFT:
            // A negative count raises, a result beyond 31 bits is promoted:
            // both in zv_binary_op.
            if (b < 0 || b >= 31 || a < (ZV_SMALL_INT_MIN >> b) || a > (ZV_SMALL_INT_MAX >> b)) {
                return false;
            }
            r = static_cast<zv_int_t>(static_cast<zv_uint_t>(a) << b);
            break;
        case ZV_BINARY_OP_RSHIFT:
        case ZV_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                return false;
            }
            r = a >> (b > 30 ? 31 : b);
            break;
        case ZV_BINARY_OP_ADD:
        case ZV_BINARY_OP_INPLACE_ADD:
            r = a + b;
            break;
        case ZV_BINARY_OP_SUBTRACT:
        case ZV_BINARY_OP_INPLACE_SUBTRACT:
            r = a - b;
            break;
        case ZV_BINARY_OP_MULTIPLY:
        case ZV_BINARY_OP_INPLACE_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return false;
            }
            break;
        case ZV_BINARY_OP_FLOOR_DIVIDE:
        case ZV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (b == 0) {
                return false;
            }
            r = zv_small_int_floor_divide_inline(a, b);
            break;
        case ZV_BINARY_OP_MODULO:
        case ZV_BINARY_OP_INPLACE_MODULO:
            if (b == 0) {
                return false;
            }
            r = zv_small_int_modulo_inline(a, b);
            break;
        case ZV_BINARY_OP_TRUE_DIVIDE:
        case ZV_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b == 0) {
                return false;
            }
            *res = zv_obj_new_float(static_cast<zv_float_t>(a) / static_cast<zv_float_t>(b));
            return true;
        default:
            return false;
    }
    // Two 31-bit operands: the sum, difference, quotient and product
    // computed above are exact in 32 bits; only a result that fits 31
    // bits is a small int.
    if (!zv_small_int_fits(r)) {
        return false;
    }
    *res = zv_obj_new_small_int(r);
    return true;
}

// Both operands are inline floats, or one is and the other a small int
// (not both small ints: those are zv_small_int_op_fast's).
inline bool zv_float_operands(zv_obj_t lhs, zv_obj_t rhs) {
    if (zv_obj_is_small_int(lhs)) {
        return !zv_obj_is_small_int(rhs) && zv_obj_is_float(rhs);
    }
    return zv_obj_is_float(lhs) && (zv_obj_is_small_int(rhs) || zv_obj_is_float(rhs));
}

// A small int converted exactly (as zv_binary_op converts it), or the float.
inline zv_float_t zv_float_operand_value(zv_obj_t o) {
    return zv_obj_is_small_int(o) ? static_cast<zv_float_t>(zv_obj_small_int_value(o)) : zv_obj_float_get(o);
}

__attribute__((always_inline)) inline bool zv_float_op_fast(zv_binary_op_t op, zv_float_t a, zv_float_t b,
                                                          zv_obj_t *res) {
    switch (op) {
        case ZV_BINARY_OP_LESS:
            *res = zv_obj_new_bool(a < b);
            return true;
        case ZV_BINARY_OP_MORE:
            *res = zv_obj_new_bool(a > b);
            return true;
        case ZV_BINARY_OP_LESS_EQUAL:
            *res = zv_obj_new_bool(a <= b);
            return true;
        case ZV_BINARY_OP_MORE_EQUAL:
            *res = zv_obj_new_bool(a >= b);
            return true;
        case ZV_BINARY_OP_ADD:
        case ZV_BINARY_OP_INPLACE_ADD:
            *res = zv_obj_new_float(a + b);
            return true;
        case ZV_BINARY_OP_SUBTRACT:
        case ZV_BINARY_OP_INPLACE_SUBTRACT:
            *res = zv_obj_new_float(a - b);
            return true;
        case ZV_BINARY_OP_MULTIPLY:
        case ZV_BINARY_OP_INPLACE_MULTIPLY:
            *res = zv_obj_new_float(a * b);
            return true;
        case ZV_BINARY_OP_TRUE_DIVIDE:
        case ZV_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b == 0) {
                return false;
            }
            *res = zv_obj_new_float(a / b);
            return true;
        default:
            return false;
    }
}

// The float type: single-precision values carried inline in the handle.
#include "py/objfloat.h"

#include <cmath>
#include <cstring>

#include "py/formatfloat.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Builds, prints, hashes, rounds and computes with single-precision floats. Operators enter
// through float_binary_op, which unboxes the left side and passes it on to zv_obj_float_binary_op;
// that function converts the right side, hands complex cases over and answers ZV_OBJ_NULL for what
// it does not support. Floor division and divmod share zv_obj_float_divmod, whose callers must
// rule out a zero divisor first. No state is kept between calls.
zv_obj_t float_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    (void)type;
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 1, false));
    if (n_args == 0) {
        return zv_obj_new_float(0);
    }
    zv_obj_t arg = args[0];
    if (zv_obj_is_float(arg)) {
        return arg;
    }
    zv_buffer_info_t info;
    // Tried before the numeric conversion, so text and bytes are parsed as decimal digits.
    if (zv_get_buffer(arg, &info, ZV_BUFFER_READ)) {
        return zv_parse_num_decimal(static_cast<const char *>(info.buf), info.len, false, false, nullptr);
    }
    return zv_obj_new_float(zv_obj_get_float(arg));
}

// Both str and repr: the shortest text that reads back, always with a
// decimal point or exponent (1.0, not 1).
void float_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    (void)kind;
    zv_print_float(print, zv_obj_float_get(self), 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, ZV_FLOAT_REPR_PREC);
}

zv_obj_t float_unary_op(zv_unary_op_t op, zv_obj_t self) {
    zv_float_t f = zv_obj_float_get(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            // NaN differs from 0 and so is true, while -0.0 is false.
            return zv_obj_new_bool(f != 0);
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(zv_float_hash(f));
        case ZV_UNARY_OP_POSITIVE:
        case ZV_UNARY_OP_FLOAT_MAYBE:
            return self;
        case ZV_UNARY_OP_NEGATIVE:
            return zv_obj_new_float(-f);
        case ZV_UNARY_OP_ABS:
            // Tests the sign bit because -0.0 < 0 is false; abs(-0.0) must still give 0.0.
            return std::signbit(f) ? zv_obj_new_float(-f) : self;
        default:
            return ZV_OBJ_NULL;
    }
}

zv_obj_t float_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    return zv_obj_float_binary_op(op, zv_obj_float_get(lhs), rhs);
}

}  // namespace

zv_int_t zv_float_hash(zv_float_t f) {
    if (f != f) {
        return 0;
    }
    if (std::isinf(f)) {
        return f > 0 ? 314159 : -314159;
    }
    zv_float_t t = std::trunc(f);
    // The upper bound is strict because 2147483647 has no float of its own. Casting a value
    // outside this range would be undefined.
    if (t >= -2147483648.0f && t < 2147483648.0f) {
        return static_cast<zv_int_t>(t);
    }
    // Beyond a machine word: as the equal integer hashes, the low 32 bits
    // of the magnitude (which is mantissa << shift, shift >= 8), negated for
    // a negative value.
    uint32_t bits;
    memcpy(&bits, &t, sizeof(bits));
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    int shift = static_cast<int>((bits >> 23) & 0xff) - 127 - 23;
    // For 4294967808 (2**32 + 512) the exponent field is 159, so shift is 9; mant 0x800001 moved
    // left by 9 keeps 512 in the low word. From shift 32 on no mantissa bit is left there, and the
    // C++ shift itself would be undefined.
    uint32_t low = shift < 32 ? mant << shift : 0;
    return static_cast<zv_int_t>(std::signbit(t) ? 0u - low : low);
}

zv_float_t zv_float_round(zv_float_t x, zv_int_t ndigits) {
    // Must come first: with a very negative ndigits, infinity would otherwise reach the zero
    // return below.
    if (!std::isfinite(x)) {
        return x;
    }
    zv_float_t m = powf(10.0f, static_cast<zv_float_t>(ndigits));
    if (std::isinf(m)) {
        return x;  // x has no digits that far right of the point
    }
    if (m == 0) {
        return std::copysign(0.0f, x);  // rounded away entirely
    }
    zv_float_t y = x * m;
    if (std::isinf(y)) {
        return x;
    }
    // In the default rounding mode ties go to even: 0.125 at 2 digits scales to 12.5, becomes 12
    // and returns 0.12. A negative ndigits works alike: 1234 at -2 gives 12.34, then 12, then
    // 1200.
    return std::nearbyint(y) / m;
}

void zv_obj_float_divmod(zv_float_t *x, zv_float_t *y) {
    zv_float_t a = *x;
    zv_float_t b = *y;
    // fmod takes the sign of the dividend, so the results are corrected below. For -7 and 2, mod
    // is -1 and div is -3; the signs differ, so mod becomes 1 and div -4, and 2 * -4 + 1 is still
    // -7.
    zv_float_t mod = std::fmod(a, b);
    zv_float_t div = (a - mod) / b;
    if (mod == 0) {
        mod = std::copysign(0.0f, b);
    } else if ((mod < 0) != (b < 0)) {
        mod += b;
        div -= 1;
    }
    zv_float_t floordiv;
    if (div != 0) {
        floordiv = std::floor(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1;  // the division came out just below a whole number
        }
    } else {
        // A zero quotient gets the sign of the true quotient, so -0.0 divided by 2 stays -0.0.
        floordiv = std::copysign(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

zv_obj_t zv_obj_float_binary_op(zv_binary_op_t op, zv_float_t lhs, zv_obj_t rhs_in) {
    // A number inside an instance of a Python subclass takes part as that
    // number.
    rhs_in = zv_obj_native_arg(rhs_in, nullptr);
    if (zv_obj_is_exact_type(rhs_in, &zv_type_complex)) {
        return zv_obj_complex_binary_op(op, lhs, 0, rhs_in);
    }
    zv_float_t rhs;
    if (!zv_obj_get_float_maybe(rhs_in, &rhs)) {
        return ZV_OBJ_NULL;
    }
    // The shift relies on both runs of operators having the same order. Floats are immutable, so
    // an in-place operator is just the plain one.
    if (op >= ZV_BINARY_OP_INPLACE_OR && op <= ZV_BINARY_OP_INPLACE_POWER) {
        op = static_cast<zv_binary_op_t>(op + (ZV_BINARY_OP_OR - ZV_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case ZV_BINARY_OP_ADD:
            return zv_obj_new_float(lhs + rhs);
        case ZV_BINARY_OP_SUBTRACT:
            return zv_obj_new_float(lhs - rhs);
        case ZV_BINARY_OP_MULTIPLY:
            return zv_obj_new_float(lhs * rhs);
        case ZV_BINARY_OP_TRUE_DIVIDE:
            // Also catches -0.0. Without the check, IEEE division would yield an infinity or NaN
            // instead of an exception.
            if (rhs == 0) {
                zv_raise_ZeroDivisionError();
            }
            return zv_obj_new_float(lhs / rhs);
        case ZV_BINARY_OP_FLOOR_DIVIDE:
            if (rhs == 0) {
                zv_raise_ZeroDivisionError();
            }
            zv_obj_float_divmod(&lhs, &rhs);
            return zv_obj_new_float(lhs);
        case ZV_BINARY_OP_MODULO: {
            if (rhs == 0) {
                zv_raise_ZeroDivisionError();
            }
            zv_float_t r = std::fmod(lhs, rhs);
            // The same sign correction as in zv_obj_float_divmod, without the quotient: -7 % 2
            // goes from -1 to 1.
            if (r == 0) {
                r = std::copysign(0.0f, rhs);
            } else if ((r < 0) != (rhs < 0)) {
                r += rhs;
            }
            return zv_obj_new_float(r);
        }
        case ZV_BINARY_OP_DIVMOD: {
            if (rhs == 0) {
                zv_raise_ZeroDivisionError();
            }
            zv_obj_float_divmod(&lhs, &rhs);
            zv_obj_t items[2] = {zv_obj_new_float(lhs), zv_obj_new_float(rhs)};
            return zv_obj_new_tuple(2, items);
        }
        case ZV_BINARY_OP_POWER:
            // A zero base with exponent minus infinity is let through, and powf answers infinity.
            if (lhs == 0 && rhs < 0 && !std::isinf(rhs)) {
                zv_raise_ZeroDivisionError();
            }
            // rhs == rhs keeps NaN out, since NaN also differs from its floor. Infinite exponents
            // equal their floor and go to powf.
            if (lhs < 0 && rhs != std::floor(rhs) && rhs == rhs) {
                // A negative base with a fractional exponent: a complex power.
                return zv_obj_complex_binary_op(ZV_BINARY_OP_POWER, lhs, 0, rhs_in);
            }
            return zv_obj_new_float(powf(lhs, rhs));
        case ZV_BINARY_OP_LESS:
            return zv_obj_new_bool(lhs < rhs);
        case ZV_BINARY_OP_MORE:
            return zv_obj_new_bool(lhs > rhs);
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(lhs == rhs);
        case ZV_BINARY_OP_NOT_EQUAL:
            return zv_obj_new_bool(lhs != rhs);
        case ZV_BINARY_OP_LESS_EQUAL:
            return zv_obj_new_bool(lhs <= rhs);
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(lhs >= rhs);
        default:
            return ZV_OBJ_NULL;
    }
}

// Identity does not prove equality here: a NaN compares unequal even to itself, hence the
// irreflexive flag.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_float, ZV_QSTR_float,
                         ZV_TYPE_FLAG_EQ_IRREFLEXIVE | ZV_TYPE_FLAG_EQ_ANY_TYPE | ZV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, float_make_new,
                         print, float_print,
                         unary_op, float_unary_op,
                         binary_op, float_binary_op);

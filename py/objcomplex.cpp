// The complex type: heap objects of two single-precision parts.
#include <cmath>

#include "py/formatfloat.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements complex numbers as heap objects holding a pair of floats that nothing here changes
// after construction. Unary operators and attribute reads work on the pair directly, while binary
// operators pass through zv_obj_complex_binary_op, which takes the left operand as two bare floats
// so that a caller needs no complex object for it. Right operands and constructor arguments are
// first unwrapped by zv_obj_native_arg, so instances of Python subclasses count as the numbers
// they hold. An operation that is not supported answers ZV_OBJ_NULL instead of raising, except
// floor division, which raises TypeError.
static_assert(std::is_trivially_destructible_v<zv_obj_complex_t>);

zv_obj_t zv_obj_new_complex(zv_float_t real, zv_float_t imag) {
    zv_obj_complex_t *c = zv_obj_malloc<zv_obj_complex_t>(&zv_type_complex);
    c->real = real;
    c->imag = imag;
    return ZV_OBJ_FROM_PTR(c);
}

// Reads the parts without checking the type, so self must already be a native complex object.
void zv_obj_complex_get(zv_obj_t self, zv_float_t *real, zv_float_t *imag) {
    const zv_obj_complex_t *c = ZV_OBJ_TO_PTR<zv_obj_complex_t>(self);
    *real = c->real;
    *imag = c->imag;
}

namespace {

// A part of a complex number in repr-mode text, with the given sign
// character for non-negative values.
void print_part(const zv_print_t *print, zv_float_t f, char sign) {
    char buf[32];
    int len = zv_format_float(f, buf, sizeof(buf), 'g', ZV_FLOAT_REPR_PREC, sign);
    print->print_strn(print->data, buf, static_cast<size_t>(len));
}

void complex_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    (void)kind;
    const zv_obj_complex_t *c = ZV_OBJ_TO_PTR<zv_obj_complex_t>(self);
    // A zero real part, -0.0 included, is dropped together with the parentheses. A NaN real part
    // compares unequal to zero and takes the long form.
    if (c->real == 0) {
        print_part(print, c->imag, '\0');
        zv_print_str(print, "j");
    } else {
        zv_print_str(print, "(");
        print_part(print, c->real, '\0');
        // The forced '+' doubles as the separator between the parts; a negative imaginary part
        // brings its own minus.
        print_part(print, c->imag, '+');
        zv_print_str(print, "j)");
    }
}

zv_obj_t complex_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    (void)type;
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 2, false));
    if (n_args == 0) {
        return zv_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        // A text or number inside an instance of a Python subclass counts
        // as that text or number.
        zv_obj_t arg = zv_obj_native_arg(args[0], nullptr);
        // Only the one-argument form parses text; the two-argument form below has no such branch.
        if (zv_obj_is_str(arg)) {
            size_t len;
            const uint8_t *data = zv_obj_str_get_data(arg, &len);
            return zv_parse_num_decimal(reinterpret_cast<const char *>(data), len, true, true, nullptr);
        }
        // The same object can be handed back because its parts never change.
        if (zv_obj_is_exact_type(arg, &zv_type_complex)) {
            return arg;
        }
        zv_float_t real, imag;
        zv_obj_get_complex(arg, &real, &imag);
        return zv_obj_new_complex(real, imag);
    }
    // a + b j, componentwise: a complex b contributes -b.imag to the real
    // part and b.real to the imaginary part.
    zv_float_t ar, ai, br, bi;
    zv_obj_get_complex(zv_obj_native_arg(args[0], nullptr), &ar, &ai);
    zv_obj_get_complex(zv_obj_native_arg(args[1], nullptr), &br, &bi);
    // For a = 1+2j and b = 3+4j this gives 1 - 4 = -3 and 2 + 3 = 5, so -3+5j.
    return zv_obj_new_complex(ar - bi, ai + br);
}

zv_obj_t complex_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_complex_t *c = ZV_OBJ_TO_PTR<zv_obj_complex_t>(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(c->real != 0 || c->imag != 0);
        case ZV_UNARY_OP_HASH:
            // Swapped parts such as 1+2j and 2+1j share a hash, and equal parts hash to 0;
            // equality tells such keys apart.
            return zv_obj_new_small_int(zv_float_hash(c->real) ^ zv_float_hash(c->imag));
        case ZV_UNARY_OP_POSITIVE:
            return self;
        case ZV_UNARY_OP_NEGATIVE:
            return zv_obj_new_complex(-c->real, -c->imag);
        case ZV_UNARY_OP_ABS:
            // The magnitude is a float object, not a complex one. hypot avoids the overflow that
            // squaring large parts could cause.
            return zv_obj_new_float(std::hypot(c->real, c->imag));
        default:
            return ZV_OBJ_NULL;
    }
}

// lhs is read as a native complex without a check; only rhs may be of another type.
zv_obj_t complex_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    const zv_obj_complex_t *c = ZV_OBJ_TO_PTR<zv_obj_complex_t>(lhs);
    return zv_obj_complex_binary_op(op, c->real, c->imag, rhs);
}

// real and imag, read-only.
void complex_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;  // stores and deletes are not handled
    }
    const zv_obj_complex_t *c = ZV_OBJ_TO_PTR<zv_obj_complex_t>(self);
    if (attr == ZV_QSTR_real) {
        dest[0] = zv_obj_new_float(c->real);
    } else if (attr == ZV_QSTR_imag) {
        dest[0] = zv_obj_new_float(c->imag);
    }
}

}  // namespace

zv_obj_t zv_obj_complex_binary_op(zv_binary_op_t op, zv_float_t lr, zv_float_t li, zv_obj_t rhs_in) {
    zv_float_t rr, ri;
    if (!zv_obj_get_complex_maybe(zv_obj_native_arg(rhs_in, nullptr), &rr, &ri)) {
        return ZV_OBJ_NULL;
    }
    // An in-place operator computes the same new object as its plain form. The shift needs both
    // operator ranges to be listed in the same order, so that one constant distance maps each onto
    // its partner.
    if (op >= ZV_BINARY_OP_INPLACE_OR && op <= ZV_BINARY_OP_INPLACE_POWER) {
        op = static_cast<zv_binary_op_t>(op + (ZV_BINARY_OP_OR - ZV_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case ZV_BINARY_OP_EQUAL:
            // A NaN in either part makes this false, even for a number compared with itself.
            return zv_obj_new_bool(lr == rr && li == ri);
        case ZV_BINARY_OP_ADD:
            return zv_obj_new_complex(lr + rr, li + ri);
        case ZV_BINARY_OP_SUBTRACT:
            return zv_obj_new_complex(lr - rr, li - ri);
        case ZV_BINARY_OP_MULTIPLY:
            // (1+2j) * (3+4j) gives 3 - 8 = -5 and 4 + 6 = 10, so -5+10j.
            return zv_obj_new_complex(lr * rr - li * ri, lr * ri + li * rr);
        case ZV_BINARY_OP_TRUE_DIVIDE:
            // A real divisor only scales both parts, and this is also where a zero divisor is
            // caught.
            if (ri == 0) {
                if (rr == 0) {
                    zv_raise_msg(&zv_type_ZeroDivisionError, ZV_ERROR_TEXT("complex divide by zero"));
                }
                return zv_obj_new_complex(lr / rr, li / rr);
            }
            if (rr == 0) {
                // (a + bj) / (dj) = b/d - (a/d) j
                return zv_obj_new_complex(li / ri, -lr / ri);
            } else {
                // Times the reciprocal (rr - ri j) / (rr^2 + ri^2).
                zv_float_t den = rr * rr + ri * ri;
                // (1+2j) / (1+1j) has den = 2, inv_r = 0.5 and inv_i = -0.5, which gives 1.5+0.5j.
                zv_float_t inv_r = rr / den;
                zv_float_t inv_i = -ri / den;
                return zv_obj_new_complex(lr * inv_r - li * inv_i, lr * inv_i + li * inv_r);
            }
        case ZV_BINARY_OP_FLOOR_DIVIDE:
            zv_raise_TypeError(ZV_ERROR_TEXT("can't truncate-divide a complex number"));
        case ZV_BINARY_OP_POWER: {
            // The logarithm of a zero magnitude is not finite, so a zero base is settled before
            // the polar form. 0 to the power 0 is 1, a positive real exponent gives 0, and a
            // negative or non-real one raises.
            if (lr == 0 && li == 0) {
                if (ri == 0 && rr >= 0) {
                    return zv_obj_new_complex(rr == 0 ? 1.0f : 0.0f, 0);
                }
                zv_raise_msg(&zv_type_ZeroDivisionError, ZV_ERROR_TEXT("0.0 to a complex power"));
            }
            // Polar form: z1^z2 = exp(z2 * (ln|z1| + i arg z1)).
            zv_float_t ln_mag = std::log(std::hypot(lr, li));
            zv_float_t angle = std::atan2(li, lr);
            // For 1j ** 2, ln_mag is 0 and angle is pi/2, so x = 0, y = pi and the result is about
            // -1.
            zv_float_t x = rr * ln_mag - ri * angle;
            zv_float_t y = ri * ln_mag + rr * angle;
            zv_float_t mag = std::exp(x);
            return zv_obj_new_complex(mag * std::cos(y), mag * std::sin(y));
        }
        default:
            return ZV_OBJ_NULL;
    }
}

// The irreflexive flag matches NaN parts, which make a number unequal to itself; the any-type flag
// lets equality reach right operands that merely convert to complex.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_complex, ZV_QSTR_complex, ZV_TYPE_FLAG_EQ_IRREFLEXIVE | ZV_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, complex_make_new,
                         print, complex_print,
                         unary_op, complex_unary_op,
                         binary_op, complex_binary_op,
                         attr, complex_attr);

// The core of float (inline single-precision values) and complex.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"

static uint32_t float_bits_masked(zv_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits & ~3u;
}

// Shortest decimal text that reads back as the same value, ignoring the two
// mantissa bits an inline float does not keep.
static void float_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_float_t f = zv_obj_float_get(self);
    char buf[32];
    for (int prec = 1; prec <= 9; ++prec) {
        snprintf(buf, sizeof(buf), "%.*g", prec, static_cast<double>(f));
        if (f != f || float_bits_masked(strtof(buf, nullptr)) == float_bits_masked(f)) {
            break;
        }
    }
    zv_print_str(print, buf);
    if (strpbrk(buf, ".en") == nullptr) {
        zv_print_str(print, ".0");
    }
}

// Hashes agree with int hashes for integral values, so 1 and 1.0 are one
// dictionary key. Infinities, NaN and values beyond the small-int range get
// defined answers instead of an out-of-range conversion.
static zv_int_t float_hash(zv_float_t f) {
    if (f != f) {
        return 0;
    }
    if (std::isinf(f)) {
        return f > 0 ? 314159 : -314159;
    }
    if (f == std::floor(f) && f >= static_cast<zv_float_t>(ZV_SMALL_INT_MIN) &&
        f < static_cast<zv_float_t>(ZV_SMALL_INT_MAX)) {
        return static_cast<zv_int_t>(f);
    }
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return static_cast<zv_int_t>((bits ^ (bits >> 7)) & ZV_SMALL_INT_MAX);
}

static zv_obj_t float_unary_op(zv_unary_op_t op, zv_obj_t self) {
    zv_float_t f = zv_obj_float_get(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(f != 0);
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(float_hash(f));
        case ZV_UNARY_OP_POSITIVE:
        case ZV_UNARY_OP_FLOAT_MAYBE:
            return self;
        case ZV_UNARY_OP_NEGATIVE:
            return zv_obj_new_float(-f);
        case ZV_UNARY_OP_ABS:
            return zv_obj_new_float(std::fabs(f));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t float_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    zv_float_t a = zv_obj_float_get(lhs);
    zv_float_t b;
    if (!zv_obj_get_float_maybe(rhs, &b)) {
        return ZV_OBJ_NULL;
    }
    switch (op) {
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(a == b);
        case ZV_BINARY_OP_NOT_EQUAL:
            return zv_obj_new_bool(a != b);
        case ZV_BINARY_OP_LESS:
            return zv_obj_new_bool(a < b);
        case ZV_BINARY_OP_MORE:
            return zv_obj_new_bool(a > b);
        case ZV_BINARY_OP_LESS_EQUAL:
            return zv_obj_new_bool(a <= b);
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(a >= b);
        default:
            return ZV_OBJ_NULL;
    }
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_float, ZV_QSTR_float,
                         ZV_TYPE_FLAG_EQ_IRREFLEXIVE | ZV_TYPE_FLAG_EQ_ANY_TYPE | ZV_TYPE_FLAG_JSON_PRINTABLE,
                         print, float_print,
                         unary_op, float_unary_op,
                         binary_op, float_binary_op);

static zv_obj_t complex_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    const zv_obj_complex_t *a = ZV_OBJ_TO_PTR<zv_obj_complex_t>(lhs);
    zv_float_t br, bi;
    if (!zv_obj_get_complex_maybe(rhs, &br, &bi)) {
        return ZV_OBJ_NULL;
    }
    switch (op) {
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(a->real == br && a->imag == bi);
        case ZV_BINARY_OP_NOT_EQUAL:
            return zv_obj_new_bool(!(a->real == br && a->imag == bi));
        default:
            return ZV_OBJ_NULL;
    }
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_complex, ZV_QSTR_complex, ZV_TYPE_FLAG_EQ_IRREFLEXIVE | ZV_TYPE_FLAG_EQ_ANY_TYPE,
                         binary_op, complex_binary_op);

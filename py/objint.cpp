// The int type: small ints and the core of int objects.
#include "py/objint.h"

#include <cstring>

#include "py/print.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Int objects

static zv_obj_int_t *int_new_from_magnitude(unsigned long long mag, bool neg) {
    size_t n = 0;
    for (unsigned long long m = mag; m != 0; m >>= MPZ_DIG_SIZE) {
        ++n;
    }
    zv_obj_int_t *o = zv_obj_malloc<zv_obj_int_t>(&zv_type_int);
    o->mpz.dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(n * sizeof(mpz_dig_t)));
    o->mpz.alloc = n;
    o->mpz.len = n;
    o->mpz.fixed_dig = 0;
    o->mpz.neg = neg && mag != 0;
    for (size_t i = 0; i < n; ++i) {
        o->mpz.dig[i] = static_cast<mpz_dig_t>(mag >> (MPZ_DIG_SIZE * i));
    }
    return o;
}

zv_obj_t zv_obj_new_int_from_ll(long long value) {
    if (value >= ZV_SMALL_INT_MIN && value <= ZV_SMALL_INT_MAX) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(value));
    }
    bool neg = value < 0;
    unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    return ZV_OBJ_FROM_PTR(int_new_from_magnitude(mag, neg));
}

zv_obj_t zv_obj_new_int_from_ull(unsigned long long value) {
    if (value <= static_cast<unsigned long long>(ZV_SMALL_INT_MAX)) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(value));
    }
    return ZV_OBJ_FROM_PTR(int_new_from_magnitude(value, false));
}

zv_obj_t zv_obj_new_int(zv_int_t value) {
    if (zv_small_int_fits(value)) {
        return zv_obj_new_small_int(value);
    }
    return zv_obj_new_int_from_ll(value);
}

zv_obj_t zv_obj_new_int_from_uint(zv_uint_t value) {
    if (zv_small_int_fits_unsigned(value)) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(value));
    }
    return zv_obj_new_int_from_ull(value);
}

// The magnitude's low 64 bits, and whether any higher bit is set.
static unsigned long long int_low_bits(const mpz_t *z, bool *wider) {
    unsigned long long mag = 0;
    *wider = false;
    for (size_t i = 0; i < z->len; ++i) {
        if (i * MPZ_DIG_SIZE >= 64) {
            *wider |= z->dig[i] != 0;
        } else {
            mag |= static_cast<unsigned long long>(z->dig[i]) << (MPZ_DIG_SIZE * i);
        }
    }
    return mag;
}

zv_int_t zv_obj_int_get_checked(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        return zv_obj_small_int_value(self);
    }
    const mpz_t *z = &ZV_OBJ_TO_PTR<zv_obj_int_t>(self)->mpz;
    bool wider;
    unsigned long long mag = int_low_bits(z, &wider);
    unsigned long long limit = z->neg ? 0x80000000ull : 0x7fffffffull;
    if (wider || mag > limit) {
        zv_raise_msg(&zv_type_OverflowError, ZV_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return z->neg ? static_cast<zv_int_t>(0u - static_cast<uint32_t>(mag)) : static_cast<zv_int_t>(mag);
}

zv_int_t zv_obj_int_get_truncated(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        return zv_obj_small_int_value(self);
    }
    const mpz_t *z = &ZV_OBJ_TO_PTR<zv_obj_int_t>(self)->mpz;
    bool wider;
    uint32_t low = static_cast<uint32_t>(int_low_bits(z, &wider));
    return static_cast<zv_int_t>(z->neg ? 0u - low : low);
}

zv_float_t zv_obj_int_as_float(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        return static_cast<zv_float_t>(zv_obj_small_int_value(self));
    }
    const mpz_t *z = &ZV_OBJ_TO_PTR<zv_obj_int_t>(self)->mpz;
    double v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = v * 65536.0 + z->dig[i];
    }
    return static_cast<zv_float_t>(z->neg ? -v : v);
}

// Compares two ints (small or object): -1, 0 or 1.
static int int_compare(zv_obj_t a, zv_obj_t b) {
    auto to_parts = [](zv_obj_t o, bool *neg, unsigned long long *mag, size_t *len, const mpz_dig_t **dig) {
        if (zv_obj_is_small_int(o)) {
            zv_int_t v = zv_obj_small_int_value(o);
            *neg = v < 0;
            *mag = *neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            *len = 0;
            *dig = nullptr;
        } else {
            const mpz_t *z = &ZV_OBJ_TO_PTR<zv_obj_int_t>(o)->mpz;
            *neg = z->neg;
            *mag = 0;
            *len = z->len;
            *dig = z->dig;
        }
    };
    bool an, bn;
    unsigned long long am, bm;
    size_t al, bl;
    const mpz_dig_t *ad, *bd;
    to_parts(a, &an, &am, &al, &ad);
    to_parts(b, &bn, &bm, &bl, &bd);
    if (an != bn) {
        return an ? -1 : 1;
    }
    // Compare magnitudes digit by digit from the top.
    auto digit = [](unsigned long long m, size_t len, const mpz_dig_t *d, size_t i) -> unsigned {
        if (d == nullptr) {
            return i < 4 ? static_cast<unsigned>((m >> (MPZ_DIG_SIZE * i)) & 0xffff) : 0;
        }
        return i < len ? d[i] : 0;
    };
    size_t n = al > bl ? al : bl;
    if (n < 4) {
        n = 4;
    }
    int mag_cmp = 0;
    for (size_t i = n; i-- > 0;) {
        unsigned x = digit(am, al, ad, i), y = digit(bm, bl, bd, i);
        if (x != y) {
            mag_cmp = x < y ? -1 : 1;
            break;
        }
    }
    return an ? -mag_cmp : mag_cmp;
}

// ---------------------------------------------------------------------------
// The type

static void int_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    if (zv_obj_is_small_int(self)) {
        zv_printf(print, "%d", static_cast<int>(zv_obj_small_int_value(self)));
        return;
    }
    // Decimal digits by repeated division of a copy of the magnitude.
    const mpz_t *z = &ZV_OBJ_TO_PTR<zv_obj_int_t>(self)->mpz;
    size_t n = z->len;
    mpz_dig_t work[n > 0 ? n : 1];
    memcpy(work, z->dig, n * sizeof(mpz_dig_t));
    char text[n * 5 + 2];
    char *p = text + sizeof(text);
    while (n > 0) {
        uint32_t rem = 0;
        for (size_t i = n; i-- > 0;) {
            uint32_t cur = (rem << 16) | work[i];
            work[i] = static_cast<mpz_dig_t>(cur / 10);
            rem = cur % 10;
        }
        *--p = static_cast<char>('0' + rem);
        while (n > 0 && work[n - 1] == 0) {
            --n;
        }
    }
    if (z->neg) {
        *--p = '-';
    }
    print->print_strn(print->data, p, static_cast<size_t>(text + sizeof(text) - p));
}

static zv_obj_t int_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 2, false));
    if (n_args == 0) {
        return zv_obj_new_small_int(0);
    }
    zv_obj_t arg = args[0];
    if (zv_obj_is_small_int(arg) || zv_obj_is_exact_type(arg, &zv_type_int)) {
        return arg;
    }
    zv_int_t v;
    if (zv_obj_get_int_maybe(arg, &v)) {
        return zv_obj_new_int(v);
    }
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to int"), zv_obj_get_type_str(arg));
}

static zv_obj_t int_unary_op(zv_unary_op_t op, zv_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        zv_int_t v = zv_obj_small_int_value(self);
        switch (op) {
            case ZV_UNARY_OP_BOOL:
                return zv_obj_new_bool(v != 0);
            case ZV_UNARY_OP_HASH:
            case ZV_UNARY_OP_POSITIVE:
            case ZV_UNARY_OP_INT_MAYBE:
                return self;
            case ZV_UNARY_OP_NEGATIVE:
                return zv_obj_new_int(-v);
            case ZV_UNARY_OP_ABS:
                return zv_obj_new_int(v < 0 ? -v : v);
            case ZV_UNARY_OP_INVERT:
                return zv_obj_new_small_int(~v);
            case ZV_UNARY_OP_FLOAT_MAYBE:
                return zv_obj_new_float(static_cast<zv_float_t>(v));
            default:
                return ZV_OBJ_NULL;
        }
    }
    const mpz_t *z = &ZV_OBJ_TO_PTR<zv_obj_int_t>(self)->mpz;
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(z->len != 0);
        case ZV_UNARY_OP_POSITIVE:
        case ZV_UNARY_OP_INT_MAYBE:
            return self;
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(zv_obj_int_get_truncated(self) & ZV_SMALL_INT_MAX);
        case ZV_UNARY_OP_FLOAT_MAYBE:
            return zv_obj_new_float(zv_obj_int_as_float(self));
        default:
            return ZV_OBJ_NULL;
    }
}

static bool is_int(zv_obj_t o) {
    return zv_obj_is_small_int(o) || zv_obj_is_exact_type(o, &zv_type_int);
}

static zv_obj_t int_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    if (rhs == zv_const_false || rhs == zv_const_true) {
        rhs = zv_obj_new_small_int(rhs == zv_const_true);
    }
    if (!is_int(rhs)) {
        // Mixed int/float comparisons are answered by the float type.
        return ZV_OBJ_NULL;
    }
    int c = int_compare(lhs, rhs);
    switch (op) {
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(c == 0);
        case ZV_BINARY_OP_NOT_EQUAL:
            return zv_obj_new_bool(c != 0);
        case ZV_BINARY_OP_LESS:
            return zv_obj_new_bool(c < 0);
        case ZV_BINARY_OP_MORE:
            return zv_obj_new_bool(c > 0);
        case ZV_BINARY_OP_LESS_EQUAL:
            return zv_obj_new_bool(c <= 0);
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(c >= 0);
        default:
            return ZV_OBJ_NULL;
    }
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_int, ZV_QSTR_int, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, int_make_new,
                         print, int_print,
                         unary_op, int_unary_op,
                         binary_op, int_binary_op);

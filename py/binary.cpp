// Element codes, sizes and the conversions between Python numbers and
// packed bytes, shared by the array types and the struct module.
#include "py/binary.h"

#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

namespace {

constexpr bool host_big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

ZV_NORETURN void raise_bad_typecode(void) {
    zv_raise_ValueError(ZV_ERROR_TEXT("bad typecode"));
}

ZV_NORETURN void raise_does_not_fit(size_t size) {
    zv_raise_msg_varg(&zv_type_OverflowError, ZV_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(size));
}

// Lower-case codes are signed; the upper-case ones and the byte array's
// internal code are unsigned.
constexpr bool code_is_signed(char code) { return code > 'Z'; }

bool order_is_big_endian(char order) {
    return order == ZV_BINARY_ORDER_BIG || order == ZV_BINARY_ORDER_NETWORK ||
           (order == ZV_BINARY_ORDER_NATIVE && host_big_endian);
}

// The integer value into size bytes, after checking that it fits.
void int_to_bytes(zv_obj_t value, size_t size, bool is_signed, bool big_endian, uint8_t *buf) {
    if (zv_obj_is_exact_type(value, &zv_type_int)) {
        // A big integer: compare its magnitude's bits with the room the
        // element has. A negative value v fits when ~v (that is -v - 1)
        // fits the positive range.
        size_t room = 8 * size - (is_signed ? 1 : 0);
        size_t bits;
        if (zv_obj_int_sign(value) < 0) {
            if (!is_signed) {
                raise_does_not_fit(size);
            }
            bits = zv_obj_int_bit_length_impl(zv_unary_op(ZV_UNARY_OP_INVERT, value));
        } else {
            bits = zv_obj_int_bit_length_impl(value);
        }
        if (bits > room) {
            raise_does_not_fit(size);
        }
        zv_obj_int_to_bytes_impl(value, big_endian, size, buf);
        return;
    }
    zv_int_t v = zv_obj_get_int(value);
    if (!is_signed) {
        if (v < 0 || (size < 4 && static_cast<zv_uint_t>(v) >> (8 * size) != 0)) {
            raise_does_not_fit(size);
        }
    } else if (size < 4) {
        zv_int_t limit = static_cast<zv_int_t>(1) << (8 * size - 1);
        if (v < -limit || v >= limit) {
            raise_does_not_fit(size);
        }
    }
    // Sign-extended to 64 bits, so that the high half of an 8-byte signed
    // element is all ones for a negative value.
    zv_binary_set_int(size, big_endian, buf, static_cast<unsigned long long>(static_cast<long long>(v)));
}

// Converts value to the element's bytes in buf (at least size bytes).
void encode(char code, size_t size, bool big_endian, uint8_t *buf, zv_obj_t value) {
    switch (code) {
        case 'f': {
            float f = zv_obj_get_float(value);
            uint32_t bits;
            memcpy(&bits, &f, sizeof(bits));
            zv_binary_set_int(4, big_endian, buf, bits);
            break;
        }
        case 'd': {
            // Only single precision exists: the double holds it exactly.
            double d = zv_obj_get_float(value);
            uint64_t bits;
            memcpy(&bits, &d, sizeof(bits));
            zv_binary_set_int(8, big_endian, buf, bits);
            break;
        }
        case 'e':
            zv_binary_set_int(2, big_endian, buf, zv_binary_float_to_half(zv_obj_get_float(value)));
            break;
        default:
            int_to_bytes(value, size, code_is_signed(code), big_endian, buf);
            break;
    }
}

zv_obj_t decode(char code, size_t size, bool big_endian, const uint8_t *src) {
    switch (code) {
        case 'f': {
            uint32_t bits = static_cast<uint32_t>(zv_binary_get_int(4, false, big_endian, src));
            float f;
            memcpy(&f, &bits, sizeof(f));
            return zv_obj_new_float(f);
        }
        case 'd': {
            uint64_t bits = static_cast<uint64_t>(zv_binary_get_int(8, false, big_endian, src));
            double d;
            memcpy(&d, &bits, sizeof(d));
            return zv_obj_new_float(static_cast<float>(d));
        }
        case 'e':
            return zv_obj_new_float(
                zv_binary_half_to_float(static_cast<uint16_t>(zv_binary_get_int(2, false, big_endian, src))));
        default:
            break;
    }
    bool is_signed = code_is_signed(code);
    long long v = zv_binary_get_int(size, is_signed, big_endian, src);
    if (!is_signed && size == 8) {
        unsigned long long u = static_cast<unsigned long long>(v);
        return u <= static_cast<unsigned long long>(ZV_SMALL_INT_MAX) ? zv_obj_new_small_int(static_cast<zv_int_t>(u))
                                                                       : zv_obj_new_int_from_ull(u);
    }
    if (v >= ZV_SMALL_INT_MIN && v <= ZV_SMALL_INT_MAX) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(v));
    }
    if (size == 8) {
        return zv_obj_new_int_from_ll(v);
    }
    // Four bytes, outside the small-int range.
    return is_signed ? zv_obj_new_int(static_cast<zv_int_t>(v))
                     : zv_obj_new_int_from_uint(static_cast<zv_uint_t>(v));
}

// The position of the next element: native order aligns it relative to
// base (alignments are powers of two).
inline size_t aligned_offset(char order, size_t offset, size_t align) {
    if (order == ZV_BINARY_ORDER_NATIVE) {
        offset = (offset + align - 1) & ~(align - 1);
    }
    return offset;
}

}  // namespace

size_t zv_binary_get_size(char order, char code, size_t *align) {
    if (order == ZV_BINARY_ORDER_EQUALS) {
        raise_bad_typecode();
    }
    size_t size;
    switch (code) {
        case ZV_BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'x':
            size = 1;
            break;
        case 'h':
        case 'H':
        case 'e':
            size = 2;
            break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            size = 4;
            break;
        case 'q':
        case 'Q':
        case 'd':
            size = 8;
            break;
        default:
            raise_bad_typecode();
    }
    if (align != nullptr) {
        *align = order == ZV_BINARY_ORDER_NATIVE ? size : 1;
    }
    return size;
}

long long zv_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    unsigned long long u = 0;
    for (size_t i = 0; i < size; ++i) {
        u = (u << 8) | src[big_endian ? i : size - 1 - i];
    }
    if (is_signed && size < 8 && ((u >> (8 * size - 1)) & 1) != 0) {
        u |= ~0ull << (8 * size);
    }
    return static_cast<long long>(u);
}

void zv_binary_set_int(size_t size, bool big_endian, uint8_t *dest, unsigned long long value) {
    for (size_t i = 0; i < size; ++i) {
        dest[big_endian ? size - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

zv_obj_t zv_binary_get_val_array(char code, const void *items, size_t index) {
    if (code == ZV_BYTEARRAY_TYPECODE || code == 'B') {
        return zv_obj_new_small_int(static_cast<const uint8_t *>(items)[index]);
    }
    size_t size = zv_binary_get_size(ZV_BINARY_ORDER_NATIVE, code, nullptr);
    return decode(code, size, host_big_endian, static_cast<const uint8_t *>(items) + index * size);
}

void zv_binary_set_val_array(char code, void *items, size_t index, zv_obj_t value) {
    if ((code == ZV_BYTEARRAY_TYPECODE || code == 'B') && zv_obj_is_small_int(value) &&
        static_cast<zv_uint_t>(zv_obj_small_int_value(value)) <= 0xff) {
        // An unsigned byte that fits: stored as it is.
        static_cast<uint8_t *>(items)[index] = static_cast<uint8_t>(zv_obj_small_int_value(value));
        return;
    }
    size_t size = zv_binary_get_size(ZV_BINARY_ORDER_NATIVE, code, nullptr);
    uint8_t buf[8];
    encode(code, size, host_big_endian, buf, value);
    memcpy(static_cast<uint8_t *>(items) + index * size, buf, size);
}

zv_obj_t zv_binary_get_val(char order, char code, const uint8_t *base, const uint8_t **ptr) {
    size_t align;
    size_t size = zv_binary_get_size(order, code, &align);
    const uint8_t *p = base + aligned_offset(order, static_cast<size_t>(*ptr - base), align);
    *ptr = p + size;
    return decode(code, size, order_is_big_endian(order), p);
}

void zv_binary_set_val(char order, char code, zv_obj_t value, const uint8_t *base, uint8_t **ptr) {
    size_t align;
    size_t size = zv_binary_get_size(order, code, &align);
    uint8_t *p = const_cast<uint8_t *>(base) + aligned_offset(order, static_cast<size_t>(*ptr - base), align);
    uint8_t buf[8];
    encode(code, size, order_is_big_endian(order), buf, value);
    memcpy(p, buf, size);
    *ptr = p + size;
}

// ---------------------------------------------------------------------------
// Half precision

uint16_t zv_binary_float_to_half(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    uint32_t e = (bits >> 23) & 0xff;
    uint32_t m = bits & 0x7fffff;
    if (e == 255) {
        // Infinity, or a NaN that keeps at least its quiet bit.
        uint32_t half_m = m >> 13;
        if (m != 0 && half_m == 0) {
            half_m = 0x200;
        }
        return static_cast<uint16_t>(sign | 0x7c00 | half_m);
    }
    if (e >= 143) {
        return static_cast<uint16_t>(sign | 0x7c00);  // too large: infinity
    }
    // The top ten mantissa bits, rounded half up on the next lower bit. The
    // rounding may carry out of the ten bits (0x400).
    uint32_t half_m = (m >> 13) + ((m >> 12) & 1);
    if (e >= 113) {
        // The carry is added into the exponent, not merged into it: a
        // mantissa that rounds up past its top makes the next power of two
        // (and from the largest exponent, infinity).
        return static_cast<uint16_t>(sign | (((e - 112) << 10) + half_m));
    }
    if (e >= 101) {
        // Subnormal: the significand with its implicit bit, shifted down
        // and rounded half up. A result of 0x400 is the smallest normal.
        uint32_t significand = 0x400 + half_m;
        uint32_t shift = 113 - e;
        return static_cast<uint16_t>(sign | ((significand + (1u << (shift - 1))) >> shift));
    }
    return sign;  // underflow, zeros and single-precision subnormals
}

float zv_binary_half_to_float(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    uint32_t f = (half >> 10) & 0x1f;
    uint32_t m = half & 0x3ff;
    uint32_t bits;
    if (f == 31) {
        bits = sign | 0x7f800000 | (m << 13);
    } else if (f == 0) {
        if (m == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise, one exponent step per shift.
            uint32_t e = 113;
            while ((m & 0x400) == 0) {
                m <<= 1;
                --e;
            }
            bits = sign | (e << 23) | ((m & 0x3ff) << 13);
        }
    } else {
        bits = sign | ((f + 112) << 23) | (m << 13);
    }
    float out;
    memcpy(&out, &bits, sizeof(out));
    return out;
}

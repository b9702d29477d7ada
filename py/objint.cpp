// The int type: small ints in the handle, int objects holding big numbers.
//
// Results are computed into numbers on the machine stack and only then
// turned into objects, so that every heap block in use during a computation
// is referenced by its head address from the stack (the collector keeps
// nothing alive through interior pointers), and results that fit a small
// int allocate no object at all.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/map.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Shared by the checked conversion to a machine integer and by big-number shifts whose count does
// not fit one. It does not return, so callers go on as if the value were in range.
[[noreturn]] void raise_word_overflow() {
    zv_raise_msg(&zv_type_OverflowError, ZV_ERROR_TEXT("overflow converting long int to machine word"));
}

[[noreturn]] void raise_negative_shift() {
    zv_raise_ValueError(ZV_ERROR_TEXT("negative shift count"));
}

// Accepts the two forms an int can take. The type test is exact, so bools and instances of Python
// subclasses fail it, and callers that want those must unwrap or convert them first.
bool is_int(zv_const_obj_t o) {
    return zv_obj_is_small_int(o) || zv_obj_is_exact_type(o, &zv_type_int);
}

// An int object is stored in one of two forms. The general one holds its
// number's record, whose digits are a block of their own. The compact one,
// made for values that fit 64 bits, is a single unscanned block: the
// record's first word says so (fixed digits, none allocated, which no
// general number has) and its two other words hold the four digits of the
// magnitude in place of the length and the digit pointer.
constexpr size_t COMPACT_DIGITS = 4;
static_assert(offsetof(mpz_t, dig) == offsetof(mpz_t, len) + sizeof(size_t));
static_assert(2 * sizeof(size_t) >= COMPACT_DIGITS * sizeof(mpz_dig_t));

inline bool int_is_compact(const zv_obj_int_t *o) {
    return o->mpz.fixed_dig && o->mpz.alloc == 0;
}

inline const mpz_dig_t *compact_digits(const zv_obj_int_t *o) {
    return reinterpret_cast<const mpz_dig_t *>(&o->mpz.len);
}

// Digits in use of a compact magnitude (never zero: zero is a small int).
inline size_t compact_len(const mpz_dig_t *d) {
    return d[3] != 0 ? 4 : d[2] != 0 ? 3 : d[1] != 0 ? 2 : 1;
}

// The number of an int object: its own record, or for the compact form a
// copy of its digits in dig (COMPACT_DIGITS of them) described by view.
// The copy lives on the machine stack, so that the number stays valid even
// where nothing else keeps the object alive (the collector keeps nothing
// alive through interior pointers).
const mpz_t *int_mpz(zv_const_obj_t o, mpz_t *view, mpz_dig_t *dig) {
    const zv_obj_int_t *io = ZV_OBJ_TO_PTR<const zv_obj_int_t>(o);
    if (!int_is_compact(io)) {
        return &io->mpz;
    }
    memcpy(dig, compact_digits(io), COMPACT_DIGITS * sizeof(mpz_dig_t));
    view->neg = io->mpz.neg;
    view->fixed_dig = 1;
    view->alloc = COMPACT_DIGITS;
    view->len = compact_len(dig);
    view->dig = dig;
    return view;
}

// Room for the number of an int object in either form.
struct int_view_t {
    mpz_t z;
    mpz_dig_t dig[COMPACT_DIGITS];
};

inline const mpz_t *int_mpz(zv_const_obj_t o, int_view_t *view) {
    return int_mpz(o, &view->z, view->dig);
}

// An int operand as a number: an int object's own, or a small int or a
// compact object's digits in the operand's stack buffer.
struct int_operand_t {
    mpz_t fixed;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT > COMPACT_DIGITS ? MPZ_NUM_DIG_FOR_INT : COMPACT_DIGITS];

    const mpz_t *of(zv_const_obj_t o) {
        if (zv_obj_is_small_int(o)) {
            mpz_init_fixed_from_int(&fixed, dig, MPZ_NUM_DIG_FOR_INT, zv_obj_small_int_value(o));
            return &fixed;
        }
        return int_mpz(o, &fixed, dig);
    }
    const mpz_t *of_value(zv_int_t v) {
        mpz_init_fixed_from_int(&fixed, dig, MPZ_NUM_DIG_FOR_INT, v);
        return &fixed;
    }
};

// A number on the machine stack, released on every normal path.
struct mpz_temp_t {
    // There is no destructor, which the assertion below holds in place. Each path that has put
    // digits here must therefore either hand them to an object or call mpz_deinit itself.
    mpz_t z;
    mpz_temp_t() { mpz_init_zero(&z); }
};
static_assert(std::is_trivially_destructible_v<mpz_temp_t>);

// An int object that takes over the digits of z (z is left zero).
zv_obj_t int_object_from_mpz(mpz_t *z) {
    // The object is allocated before z is touched, so the digit block is still referenced from the
    // caller's z if this allocation collects.
    zv_obj_int_t *o = zv_obj_int_new_mpz();
    if (z->fixed_dig) {
        // Digits in a fixed buffer belong to someone else's storage, often a stack frame, so they
        // are copied. Heap digits are simply moved by copying the struct.
        mpz_set(&o->mpz, z);
    } else {
        o->mpz = *z;
    }
    // After a move, two structs would point at the same digit block. Zeroing z leaves the object
    // as its one owner, so a later release of z cannot free digits still in use.
    mpz_init_zero(z);
    return ZV_OBJ_FROM_PTR(o);
}

// A new int object of a 64-bit magnitude, in the compact form: one block
// that holds no handles and is not scanned. Zero keeps the general form.
__attribute__((noinline)) zv_obj_t int_object_from_magnitude(unsigned long long mag, bool neg) {
    if (mag == 0) {
        zv_obj_int_t *o = zv_obj_malloc<zv_obj_int_t>(&zv_type_int);
        mpz_init_zero(&o->mpz);
        return ZV_OBJ_FROM_PTR(o);
    }
    zv_obj_int_t *o = static_cast<zv_obj_int_t *>(m_malloc_without_collect(sizeof(zv_obj_int_t)));
    o->base.type = &zv_type_int;
    o->mpz.neg = neg;
    o->mpz.fixed_dig = 1;
    o->mpz.alloc = 0;
    mpz_dig_t *d = reinterpret_cast<mpz_dig_t *>(&o->mpz.len);
    uint32_t lo = static_cast<uint32_t>(mag);
    uint32_t hi = static_cast<uint32_t>(mag >> 32);
    d[0] = static_cast<mpz_dig_t>(lo);
    d[1] = static_cast<mpz_dig_t>(lo >> MPZ_DIG_SIZE);
    d[2] = static_cast<mpz_dig_t>(hi);
    d[3] = static_cast<mpz_dig_t>(hi >> MPZ_DIG_SIZE);
    return ZV_OBJ_FROM_PTR(o);
}

// A 64-bit result boxed: a small int when it fits, else a big integer.
__attribute__((always_inline)) inline zv_obj_t box_ll(long long v) {
    if (v >= ZV_SMALL_INT_MIN && v <= ZV_SMALL_INT_MAX) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(v));
    }
    bool neg = v < 0;
    // The magnitude is formed by unsigned subtraction because negating -2^63 as a signed value
    // would overflow. For -5, u is 2^64 - 5 and 0 - u wraps to 5; for -2^63 the result is 2^63.
    unsigned long long u = static_cast<unsigned long long>(v);
    return int_object_from_magnitude(neg ? 0ull - u : u, neg);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

zv_obj_int_t *zv_obj_int_new_mpz(void) {
    // The object starts as zero with no digits, ready for a caller to set or replace its number.
    zv_obj_int_t *o = zv_obj_malloc<zv_obj_int_t>(&zv_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

// Consumes z: its digits are either released or moved into the new object, so the caller must not
// release them again. This is where big-number results shrink back to small ints, for example when
// two large values subtract to 7.
zv_obj_t zv_obj_new_int_from_mpz(mpz_t *z) {
    zv_int_t v;
    if (mpz_as_int_checked(z, &v) && zv_small_int_fits(v)) {
        mpz_deinit(z);
        return zv_obj_new_small_int(v);
    }
    return int_object_from_mpz(z);
}

// Builds an int object without trying the small form. Callers that want the small form when it
// fits go through zv_obj_new_int or box_ll instead.
zv_obj_t zv_obj_new_int_from_ll(long long value) {
    bool neg = value < 0;
    unsigned long long u = static_cast<unsigned long long>(value);
    return int_object_from_magnitude(neg ? 0ull - u : u, neg);
}

zv_obj_t zv_obj_new_int_from_ull(unsigned long long value) {
    return int_object_from_magnitude(value, false);
}

// The usual way to box a machine integer. Values between the small-int range and the machine
// word's limits, such as 2^30, become int objects.
zv_obj_t zv_obj_new_int(zv_int_t value) {
    if (zv_small_int_fits(value)) {
        return zv_obj_new_small_int(value);
    }
    return zv_obj_new_int_from_ll(value);
}

// Needs its own range test because a large unsigned value would turn negative if it were cast to
// zv_int_t first.
zv_obj_t zv_obj_new_int_from_uint(zv_uint_t value) {
    if (zv_small_int_fits_unsigned(value)) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(value));
    }
    return zv_obj_new_int_from_ull(value);
}

zv_obj_t zv_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    mpz_temp_t t;
    // The return value is the number of characters consumed, and the caller's pointer is moved
    // past them so that it can see where the digits stopped. The result stays an int object even
    // when the parsed value is small.
    size_t n = mpz_set_from_str(&t.z, *str, len, neg, base);
    *str += n;
    return int_object_from_mpz(&t.z);
}

zv_obj_t zv_obj_new_int_from_float(zv_float_t value) {
    // NaN is the one value that differs from itself. It and the infinities must be turned away
    // before the cast below, which is undefined for them.
    if (value != value) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(value)) {
        zv_raise_msg_varg(&zv_type_OverflowError, ZV_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The bounds are -2^30 inclusive and 2^30 exclusive, both exact as floats. Inside them the
    // cast drops the fraction toward zero, so -2.7 gives -2. Everything else goes through a big
    // number.
    if (value >= -1073741824.0f && value < 1073741824.0f) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(value));
    }
    mpz_temp_t t;
    mpz_set_from_float(&t.z, value);
    return int_object_from_mpz(&t.z);
}

// ---------------------------------------------------------------------------
// Conversion and queries

zv_int_t zv_obj_int_get_checked(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        return zv_obj_small_int_value(self);
    }
    zv_int_t v;
    int_view_t view;
    if (!mpz_as_int_checked(int_mpz(self, &view), &v)) {
        raise_word_overflow();
    }
    return v;
}

zv_int_t zv_obj_int_get_truncated(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        return zv_obj_small_int_value(self);
    }
    int_view_t view;
    return mpz_as_int_truncated(int_mpz(self, &view));
}

int zv_obj_int_sign(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        zv_int_t v = zv_obj_small_int_value(self);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    int_view_t view;
    const mpz_t *z = int_mpz(self, &view);
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

zv_float_t zv_obj_int_as_float_impl(zv_const_obj_t self) {
    if (zv_obj_is_small_int(self)) {
        return static_cast<zv_float_t>(zv_obj_small_int_value(self));
    }
    int_view_t view;
    return mpz_as_float(int_mpz(self, &view));
}

size_t zv_obj_int_bit_length_impl(zv_const_obj_t self) {
    // The operand buffer lets a small int be measured by the same function as a big one, so both
    // kinds agree on the bit length.
    int_operand_t op;
    return mpz_num_bits(op.of(self));
}

// Gives an upper bound for the text, not its exact length. Using the floor of log2 makes each
// digit account for too few bits, so the digit count errs upward. With 31 bits in base 10 this is
// 31 / 3 = 10 digits, plus 3 commas if asked for, plus 3 extra bytes. The base must be 2 to 16, as
// the entry for 1 is zero and is used as a divisor.
size_t zv_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    // floor(log2(base)) for bases 1 to 16.
    static const uint8_t log_base2_floor[16] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
    size_t digits = num_bits / log_base2_floor[base - 1];
    size_t size = digits;
    if (comma != 0) {
        // Decimal digits are grouped by three and those of other bases by four. A short top group
        // makes this count at worst slightly high.
        size += digits / (base == 10 ? 3 : 4);
    }
    // Sign, terminating NUL and one digit of rounding. A size beyond the
    // address space answers the largest size, which no allocation meets.
    size_t extra = (prefix != nullptr ? strlen(prefix) : 0) + 3;
    if (zv_size_add_overflows(size, extra, &size)) {
        return SIZE_MAX;
    }
    return size;
}

// Writes into the caller's buffer if it is large enough, otherwise replaces *buf and *buf_size
// with a heap block. The old buffer is not freed, and the caller must compare pointers afterwards
// to learn whether it has a block to free. The returned pointer is the start of the text and
// fmt_size its length.
char *zv_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zv_const_obj_t self, int base,
                           const char *prefix, char base_char, char comma) {
    int_operand_t op;
    const mpz_t *z = op.of(self);
    // A small int is sized by the bits its value has, so that its text in
    // any base fits a 16-byte stack buffer of the printers.
    size_t num_bits;
    if (zv_obj_is_small_int(self)) {
        // An int object is sized by whole digits instead, which may overstate the bits by up to 15
        // but needs no look at the top digit. If that product overflows, it is reported as a
        // failed allocation.
        num_bits = mpz_num_bits(z);
    } else if (zv_size_mul_overflows(z->len, MPZ_DIG_SIZE, &num_bits)) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t needed = zv_int_format_size(num_bits, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, static_cast<unsigned>(base), prefix, base_char, comma, *buf);
    return *buf;
}

zv_obj_t zv_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    // Leading zero bytes do not count; up to 30 bits make a small int.
    size_t significant = len;
    // Walks from the most significant byte down, which is at the front for big-endian and at the
    // back for little-endian. For the big-endian bytes 00 00 01 02, significant falls from 4 to 2
    // and stops at the 01. Empty or all-zero input ends at 0.
    while (significant > 0 && buf[big_endian ? len - significant : significant - 1] == 0) {
        --significant;
    }
    if (significant <= 4) {
        uint32_t v = 0;
        // Here i counts bytes from the least significant one, so the loop runs from high to low in
        // either byte order. For 00 00 01 02 it reads buf[2], then buf[3], and gives 0x0102. With
        // no significant bytes v stays 0.
        for (size_t i = significant; i-- > 0;) {
            v = (v << 8) | buf[big_endian ? len - 1 - i : i];
        }
        // Four bytes can exceed the small-int range, so this call may still allocate an int
        // object. The bytes are read as unsigned, and the result is not negative.
        return zv_obj_new_int_from_uint(v);
    }
    mpz_temp_t t;
    mpz_set_from_bytes(&t.z, big_endian, len, buf);
    return int_object_from_mpz(&t.z);
}

void zv_obj_int_to_bytes_impl(zv_obj_t self, bool big_endian, size_t len, uint8_t *buf) {
    if (zv_obj_is_small_int(self)) {
        zv_int_t v = zv_obj_small_int_value(self);
        memset(buf, v < 0 ? 0xff : 0x00, len);
        uint32_t u = static_cast<uint32_t>(v);
        size_t n = len < 4 ? len : 4;
        for (size_t i = 0; i < n; ++i, u >>= 8) {
            buf[big_endian ? len - 1 - i : i] = static_cast<uint8_t>(u);
        }
        return;
    }
    int_view_t view;
    mpz_as_bytes(int_mpz(self, &view), big_endian, true, len, buf);
}

// C++ division truncates toward zero, while the language's `//` rounds down. When there is a
// remainder and the signs differ, the quotient is one too high: -7 / 2 gives -3 and is corrected
// to -4. The divisor must not be zero, which callers check.
zv_int_t zv_small_int_floor_divide(zv_int_t n, zv_int_t d) {
    zv_int_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) {
        --q;
    }
    return q;
}

// Pairs with the floor division so that n == q * d + r holds and r takes the sign of the divisor.
// For -7 and 2, the remainder -1 becomes 1; for 7 and -2, the remainder 1 becomes -1. The divisor
// must not be zero.
zv_int_t zv_small_int_modulo(zv_int_t n, zv_int_t d) {
    zv_int_t r = n % d;
    if (r != 0 && ((r < 0) != (d < 0))) {
        r += d;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Operators

static zv_binary_op_t plain_op(zv_binary_op_t op) {
    // Ints are immutable, so `a += b` computes the same as `a + b`. The mapping adds a constant
    // offset, which depends on the in-place operators standing in the enum in the same order as
    // the plain ones.
    if (op >= ZV_BINARY_OP_INPLACE_OR && op <= ZV_BINARY_OP_INPLACE_POWER) {
        return static_cast<zv_binary_op_t>(op + (ZV_BINARY_OP_OR - ZV_BINARY_OP_INPLACE_OR));
    }
    return op;
}

// An int as a 64-bit value: small ints always, int objects whose magnitude
// is below 2^63.
__attribute__((always_inline)) static inline bool int_as_ll(zv_const_obj_t o, long long *v) {
    if (zv_obj_is_small_int(o)) {
        *v = zv_obj_small_int_value(o);
        return true;
    }
    const zv_obj_int_t *io = ZV_OBJ_TO_PTR<const zv_obj_int_t>(o);
    if (int_is_compact(io)) {
        const mpz_dig_t *d = compact_digits(io);
        if (d[3] >= 0x8000) {
            return false;
        }
        unsigned long long m = (static_cast<unsigned long long>((static_cast<uint32_t>(d[3]) << 16) | d[2]) << 32) |
                               (static_cast<uint32_t>(d[1]) << 16) | d[0];
        *v = io->mpz.neg ? -static_cast<long long>(m) : static_cast<long long>(m);
        return true;
    }
    const mpz_t *z = &io->mpz;
    const mpz_dig_t *d = z->dig;
    unsigned long long m;
    switch (z->len) {
        case 0:
            m = 0;
            break;
        case 1:
            m = d[0];
            break;
        case 2:
            m = (static_cast<uint32_t>(d[1]) << 16) | d[0];
            break;
        case 3:
            m = (static_cast<unsigned long long>(d[2]) << 32) | (static_cast<uint32_t>(d[1]) << 16) | d[0];
            break;
        case 4:
            if (d[3] >= 0x8000) {
                return false;
            }
            m = (static_cast<unsigned long long>((static_cast<uint32_t>(d[3]) << 16) | d[2]) << 32) |
                (static_cast<uint32_t>(d[1]) << 16) | d[0];
            break;
        default:
            return false;
    }
    *v = z->neg ? -static_cast<long long>(m) : static_cast<long long>(m);
    return true;
}

// The operators int_mpz_binary_op computes, on values that fit 64 bits,
// where the result fits too; false leaves the operation to the big numbers
// (which also raise the errors: zero divisors, negative or huge shifts).
static bool ll_binary_op(zv_binary_op_t op, long long a, long long b, zv_obj_t *res) {
    // The operator must already be in its plain form: in-place ones reach the default case and are
    // refused. Power, true division and divmod are refused as well and go to the big-number arm.
    long long r;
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
        // Operands strictly between -2^63 and 2^63: 64-bit two's
        // complement is the infinite two's complement of the big numbers.
        case ZV_BINARY_OP_OR:
            // A result may be exactly -2^63 although no operand is, as in (-2^63 + 1) & -2. box_ll
            // copes with that value.
            r = a | b;
            break;
        case ZV_BINARY_OP_XOR:
            r = a ^ b;
            break;
        case ZV_BINARY_OP_AND:
            r = a & b;
            break;
        case ZV_BINARY_OP_ADD:
            // The builtin reports whether the exact sum fits. When it does not, r holds a wrapped
            // value that must be dropped, so the operation is done again on big numbers.
            if (__builtin_add_overflow(a, b, &r)) {
                return false;
            }
            break;
        case ZV_BINARY_OP_SUBTRACT:
            if (__builtin_sub_overflow(a, b, &r)) {
                return false;
            }
            break;
        case ZV_BINARY_OP_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return false;
            }
            break;
        case ZV_BINARY_OP_LSHIFT:
            if (b < 0 || b >= 63) {
                return false;
            }
            r = static_cast<long long>(static_cast<unsigned long long>(a) << b);
            // Shifting back must restore a, or something was lost. 3 << 62 wraps to -2^62, and
            // shifting that back gives -1 instead of 3, so the case is left to the big numbers.
            if ((r >> b) != a) {
                return false;  // bits (or the sign) shifted out
            }
            break;
        case ZV_BINARY_OP_RSHIFT:
            // Counts beyond 32 bits are left to the big-number arm, which raises for them. Smaller
            // ones are capped at 63, since shifting by the full width is undefined; at 63 what
            // remains is 0 or -1. As an example, -5 >> 1 gives -3.
            if (b < 0 || b > INT32_MAX) {
                return false;
            }
            // Arithmetic shift: rounds toward minus infinity.
            r = a >> (b > 63 ? 63 : b);
            break;
        case ZV_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                return false;
            }
            // Neither operand is -2^63, so the quotient cannot overflow.
            r = a / b;
            // The same floor correction as in the small-int helpers, on 64-bit values. The modulo
            // case below makes the matching correction to the remainder.
            if (a % b != 0 && ((a < 0) != (b < 0))) {
                --r;
            }
            break;
        case ZV_BINARY_OP_MODULO:
            if (b == 0) {
                return false;
            }
            r = a % b;
            if (r != 0 && ((r < 0) != (b < 0))) {
                r += b;
            }
            break;
        default:
            return false;
    }
    *res = box_ll(r);
    return true;
}

// The big-number arm: both operands are ints, given as numbers (lhs_in and
// rhs_in are their objects, for the float fallback of negative powers).
static zv_obj_t int_mpz_binary_op(zv_binary_op_t op, const mpz_t *zl, const mpz_t *zr, zv_obj_t rhs_in) {
    op = plain_op(op);
    switch (op) {
        case ZV_BINARY_OP_LESS:
            // Comparisons and true division are answered before the temporary result exists, so
            // these returns have no digits to release.
            return zv_obj_new_bool(mpz_cmp(zl, zr) < 0);
        case ZV_BINARY_OP_MORE:
            return zv_obj_new_bool(mpz_cmp(zl, zr) > 0);
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(mpz_cmp(zl, zr) == 0);
        case ZV_BINARY_OP_LESS_EQUAL:
            return zv_obj_new_bool(mpz_cmp(zl, zr) <= 0);
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(mpz_cmp(zl, zr) >= 0);
        case ZV_BINARY_OP_TRUE_DIVIDE:
            // Raised explicitly, because a float division by zero would give an infinity or NaN
            // and no error. Both operands are converted to float before dividing.
            if (mpz_is_zero(zr)) {
                zv_raise_ZeroDivisionError();
            }
            return zv_obj_new_float(mpz_as_float(zl) / mpz_as_float(zr));
        default:
            break;
    }
    // A range test that depends on the plain arithmetic operators from OR to DIVMOD standing
    // together in the enum. Null tells the caller that the operator is not supported.
    if (op < ZV_BINARY_OP_OR || op > ZV_BINARY_OP_DIVMOD) {
        return ZV_OBJ_NULL;
    }
    mpz_temp_t res;
    switch (op) {
        case ZV_BINARY_OP_OR:
            mpz_or_inpl(&res.z, zl, zr);
            break;
        case ZV_BINARY_OP_XOR:
            mpz_xor_inpl(&res.z, zl, zr);
            break;
        case ZV_BINARY_OP_AND:
            mpz_and_inpl(&res.z, zl, zr);
            break;
        case ZV_BINARY_OP_ADD:
            mpz_add_inpl(&res.z, zl, zr);
            break;
        case ZV_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&res.z, zl, zr);
            break;
        case ZV_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&res.z, zl, zr);
            break;
        case ZV_BINARY_OP_LSHIFT:
        case ZV_BINARY_OP_RSHIFT: {
            zv_int_t n;
            // The count must fit a machine integer for both directions, so even a right shift by a
            // larger count raises. The negative check follows, since the cast to size_t would turn
            // -1 into a huge count.
            if (!mpz_as_int_checked(zr, &n)) {
                raise_word_overflow();
            }
            if (n < 0) {
                raise_negative_shift();
            }
            if (op == ZV_BINARY_OP_LSHIFT) {
                mpz_shl_inpl(&res.z, zl, static_cast<size_t>(n));
            } else {
                mpz_shr_inpl(&res.z, zl, static_cast<size_t>(n));
            }
            break;
        }
        case ZV_BINARY_OP_FLOOR_DIVIDE:
        case ZV_BINARY_OP_MODULO:
        case ZV_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(zr)) {
                zv_raise_ZeroDivisionError();
            }
            mpz_temp_t rem;
            // Quotient and remainder come out of one division. `//` and `%` each keep one of them
            // and must release the other, while divmod boxes both.
            mpz_divmod_inpl(&res.z, &rem.z, zl, zr);
            if (op == ZV_BINARY_OP_MODULO) {
                mpz_deinit(&res.z);
                return zv_obj_new_int_from_mpz(&rem.z);
            }
            if (op == ZV_BINARY_OP_DIVMOD) {
                // The array sits on the stack, so the first item stays referenced while the second
                // one and then the tuple are allocated.
                zv_obj_t items[2];
                items[0] = zv_obj_new_int_from_mpz(&res.z);
                items[1] = zv_obj_new_int_from_mpz(&rem.z);
                return zv_obj_new_tuple(2, items);
            }
            mpz_deinit(&rem.z);
            break;
        }
        case ZV_BINARY_OP_POWER:
            // A negative exponent gives a fraction, so the float code takes over, with the right
            // operand as an object because that is the form it expects. res has no digits yet and
            // needs no release.
            if (mpz_is_neg(zr)) {
                return zv_obj_float_binary_op(ZV_BINARY_OP_POWER, mpz_as_float(zl), rhs_in);
            }
            mpz_pow_inpl(&res.z, zl, zr);
            break;
        default:
            // Matrix multiplication.
            return ZV_OBJ_NULL;
    }
    // Every case that breaks out of the switch ends here. The call takes over the digits of res
    // and returns a small int if the value fits.
    return zv_obj_new_int_from_mpz(&res.z);
}

// Both operands must be small ints, which is not checked. Results that can leave the small range
// go through zv_obj_new_int or box_ll; the others are packed directly, since their range is known.
zv_obj_t zv_small_int_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    zv_int_t a = zv_obj_small_int_value(lhs);
    zv_int_t b = zv_obj_small_int_value(rhs);
    op = plain_op(op);
    switch (op) {
        case ZV_BINARY_OP_LESS:
            return zv_obj_new_bool(a < b);
        case ZV_BINARY_OP_MORE:
            return zv_obj_new_bool(a > b);
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(a == b);
        case ZV_BINARY_OP_LESS_EQUAL:
            return zv_obj_new_bool(a <= b);
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(a >= b);
        case ZV_BINARY_OP_OR:
            // A small int is a sign-extended value, and a bitwise operation on two of them is
            // sign-extended in the same way. The result therefore fits without a test.
            return zv_obj_new_small_int(a | b);
        case ZV_BINARY_OP_XOR:
            return zv_obj_new_small_int(a ^ b);
        case ZV_BINARY_OP_AND:
            return zv_obj_new_small_int(a & b);
        case ZV_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // The limits are shifted instead of a, so the test itself cannot overflow. For b = 29
            // they become -2 and 1: 1 << 29 fits, while 2 << 29 would be 2^30 and does not. The
            // test on b comes first because the limits may not be shifted by the full width.
            if (b < 31 && a >= (ZV_SMALL_INT_MIN >> b) && a <= (ZV_SMALL_INT_MAX >> b)) {
                return zv_obj_new_small_int(a << b);
            }
            if (b <= 32) {
                // |a| < 2^30: the shifted value is exact in 64 bits.
                return box_ll(static_cast<long long>(static_cast<unsigned long long>(a) << b));
            }
            break;  // promoted below
        case ZV_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // A count of 32 or more would be undefined on the machine word, so large counts become
            // 31. That leaves 0 for non-negative values and -1 for negative ones.
            return zv_obj_new_small_int(a >> (b > 30 ? 31 : b));
        case ZV_BINARY_OP_ADD:
            // Two values between -2^30 and 2^30 - 1 cannot overflow a 32-bit word when added or
            // subtracted. The result may still be too big for a small int, so it is boxed with a
            // check.
            return zv_obj_new_int(a + b);
        case ZV_BINARY_OP_SUBTRACT:
            return zv_obj_new_int(a - b);
        case ZV_BINARY_OP_MULTIPLY: {
            // Two 31-bit factors: the product is exact in 64 bits.
            return box_ll(static_cast<long long>(a) * b);
        }
        case ZV_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                zv_raise_ZeroDivisionError();
            }
            // Needs the checked boxing because of one case: -2^30 // -1 is 2^30, just outside the
            // small range. The modulo needs no check, since its magnitude is below that of the
            // divisor.
            return zv_obj_new_int(zv_small_int_floor_divide(a, b));
        case ZV_BINARY_OP_MODULO:
            if (b == 0) {
                zv_raise_ZeroDivisionError();
            }
            return zv_obj_new_small_int(zv_small_int_modulo(a, b));
        case ZV_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                zv_raise_ZeroDivisionError();
            }
            return zv_obj_new_float(static_cast<zv_float_t>(a) / static_cast<zv_float_t>(b));
        case ZV_BINARY_OP_DIVMOD: {
            if (b == 0) {
                zv_raise_ZeroDivisionError();
            }
            zv_obj_t items[2];
            items[0] = zv_obj_new_int(zv_small_int_floor_divide(a, b));
            items[1] = zv_obj_new_small_int(zv_small_int_modulo(a, b));
            return zv_obj_new_tuple(2, items);
        }
        case ZV_BINARY_OP_POWER: {
            // A negative exponent yields a float, so the operation is passed on with the base
            // already converted.
            if (b < 0) {
                return zv_obj_float_binary_op(ZV_BINARY_OP_POWER, static_cast<zv_float_t>(a), rhs);
            }
            // Square and multiply, checked in 64 bits at every product.
            long long ans = 1;
            long long base = a;
            zv_int_t e = b;
            bool overflow = false;
            // Each set bit of the exponent multiplies the current square into ans. For 3 ** 5, ans
            // becomes 3, base goes to 9 and then 81, and ans ends as 3 * 81 = 243. With an
            // exponent of 0 the loop does not run and the result is 1, also for 0 ** 0.
            while (e > 0) {
                if ((e & 1) && __builtin_mul_overflow(ans, base, &ans)) {
                    overflow = true;
                    break;
                }
                e >>= 1;
                // Stops before a square that nobody would use. For 2 ** 32, ans is already 2^32
                // here, and squaring the base once more would overflow and force the slow path for
                // no reason.
                if (e == 0) {
                    break;
                }
                if (__builtin_mul_overflow(base, base, &base)) {
                    overflow = true;
                    break;
                }
            }
            if (!overflow) {
                return box_ll(ans);
            }
            break;  // promoted below
        }
        default:
            return ZV_OBJ_NULL;
    }
    // Overflow: the same operation on big numbers.
    int_operand_t l, r;
    return int_mpz_binary_op(op, l.of_value(a), r.of_value(b), rhs);
}

zv_obj_t zv_obj_int_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    if (rhs == zv_const_false || rhs == zv_const_true) {
        rhs = zv_obj_new_small_int(rhs == zv_const_true);
    }
    if (!is_int(rhs)) {
        // A number (or sequence) inside an instance of a Python subclass
        // takes part as that number.
        zv_obj_t native = zv_obj_native_arg(rhs, nullptr);
        if (native != rhs) {
            return zv_obj_int_binary_op(op, lhs, native);
        }
        if (zv_obj_is_float(rhs)) {
            return zv_obj_float_binary_op(op, zv_obj_int_as_float_impl(lhs), rhs);
        }
        if (zv_obj_is_exact_type(rhs, &zv_type_complex)) {
            return zv_obj_complex_binary_op(op, zv_obj_int_as_float_impl(lhs), 0, rhs);
        }
        if ((op == ZV_BINARY_OP_MULTIPLY || op == ZV_BINARY_OP_INPLACE_MULTIPLY) &&
            (zv_obj_is_str(rhs) || zv_obj_is_exact_type(rhs, &zv_type_bytes) ||
             zv_obj_is_exact_type(rhs, &zv_type_tuple) || zv_obj_is_exact_type(rhs, &zv_type_list))) {
            // n * sequence: the sequence's own repetition, never in place.
            const zv_obj_type_t *type = zv_obj_get_type(rhs);
            if (ZV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
                return ZV_OBJ_TYPE_GET_SLOT(type, binary_op)(ZV_BINARY_OP_MULTIPLY, rhs, lhs);
            }
        }
        return ZV_OBJ_NULL;
    }
    if (zv_obj_is_small_int(lhs) && zv_obj_is_small_int(rhs)) {
        return zv_small_int_binary_op(op, lhs, rhs);
    }
    // A big integer and a non-negative small int under `&`: the result is
    // at most the small int, and only the low 32 bits of the big integer in
    // two's complement take part (the truncated value gives exactly those).
    zv_binary_op_t plain = plain_op(op);
    if (plain == ZV_BINARY_OP_AND) {
        int_view_t view;
        if (zv_obj_is_small_int(rhs) && zv_obj_small_int_value(rhs) >= 0) {
            return zv_obj_new_small_int(mpz_as_int_truncated(int_mpz(lhs, &view)) & zv_obj_small_int_value(rhs));
        }
        if (zv_obj_is_small_int(lhs) && zv_obj_small_int_value(lhs) >= 0) {
            return zv_obj_new_small_int(mpz_as_int_truncated(int_mpz(rhs, &view)) & zv_obj_small_int_value(lhs));
        }
    }
    // Both values within 64 bits: machine arithmetic, unless the result
    // leaves 64 bits.
    long long a, b;
    zv_obj_t res;
    if (int_as_ll(lhs, &a) && int_as_ll(rhs, &b) && ll_binary_op(plain, a, b, &res)) {
        return res;
    }
    int_operand_t l, r;
    return int_mpz_binary_op(op, l.of(lhs), r.of(rhs), rhs);
}

zv_obj_t zv_obj_int_unary_op(zv_unary_op_t op, zv_obj_t self) {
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
                // -(-2^30) is a big integer.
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
    int_view_t view;
    const mpz_t *z = int_mpz(self, &view);
    mpz_temp_t res;
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(z->len != 0);
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(mpz_hash(z));
        case ZV_UNARY_OP_POSITIVE:
        case ZV_UNARY_OP_INT_MAYBE:
            return self;
        case ZV_UNARY_OP_FLOAT_MAYBE:
            return zv_obj_new_float(mpz_as_float(z));
        case ZV_UNARY_OP_NEGATIVE:
            mpz_neg_inpl(&res.z, z);
            break;
        case ZV_UNARY_OP_INVERT:
            mpz_not_inpl(&res.z, z);
            break;
        case ZV_UNARY_OP_ABS:
            if (!z->neg) {
                return self;
            }
            mpz_abs_inpl(&res.z, z);
            break;
        default:
            return ZV_OBJ_NULL;
    }
    return zv_obj_new_int_from_mpz(&res.z);
}

// ---------------------------------------------------------------------------
// Printing and construction

void zv_obj_int_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    (void)kind;
    // Enough for any small int: at most 31 bits, which is sized as 10 decimal digits plus 3 bytes,
    // or 13. Printing a small int therefore does not allocate.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, self, 10, nullptr, 'a', 0);
    print->print_strn(print->data, str, fmt_size);
    // The formatter swaps the pointer when the text needed a heap block, and comparing it with the
    // stack buffer is how that is noticed.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// Tries the possible sources in a fixed order: text with an explicit base, an int, a bool, the
// type's own conversion, readable bytes as decimal text, and finally a float. A TypeError follows
// when none applies.
zv_obj_t zv_obj_int_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    (void)type;
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 2, false));
    if (n_args == 0) {
        return zv_obj_new_small_int(0);
    }
    zv_obj_t arg = args[0];
    if (n_args == 2) {
        arg = zv_obj_native_arg(arg, &zv_type_str);
        // With a base given, only a string is accepted, so int(5, 10) raises even though int(5)
        // works.
        if (!zv_obj_is_str(arg)) {
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to int"), zv_obj_get_type_str(arg));
        }
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(arg, &len);
        return zv_parse_num_integer(reinterpret_cast<const char *>(data), len,
                                    static_cast<int>(zv_obj_get_int(args[1])), nullptr);
    }
    if (is_int(arg)) {
        // Ints are immutable, so the same object is returned instead of a copy.
        return arg;
    }
    if (arg == zv_const_false || arg == zv_const_true) {
        return zv_obj_new_small_int(arg == zv_const_true);
    }
    // The int-conversion query (classes with __int__ answer it).
    const zv_obj_type_t *arg_type = zv_obj_get_type(arg);
    if (ZV_OBJ_TYPE_HAS_SLOT(arg_type, unary_op)) {
        zv_obj_t answer = ZV_OBJ_TYPE_GET_SLOT(arg_type, unary_op)(ZV_UNARY_OP_INT_MAYBE, arg);
        // Null means the type does not answer the query, in which case the later conversions still
        // get their turn.
        if (answer != ZV_OBJ_NULL) {
            return answer;
        }
    }
    zv_buffer_info_t info;
    if (zv_get_buffer(arg, &info, ZV_BUFFER_READ)) {
        return zv_parse_num_integer(static_cast<const char *>(info.buf), info.len, 10, nullptr);
    }
    // A float, also inside an instance of a Python subclass.
    zv_obj_t number = zv_obj_native_arg(arg, &zv_type_float);
    // Checked last, after unwrapping. NaN and the infinities raise inside the conversion.
    if (zv_obj_is_float(number)) {
        return zv_obj_new_int_from_float(zv_obj_float_get(number));
    }
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to int"), zv_obj_get_type_str(arg));
}

// ---------------------------------------------------------------------------
// Methods

namespace {

// Matches positional and keyword arguments to parameter names: vals[i]
// receives the argument for names[i], or stays null. The first n_pos values
// come from args; a keyword must name a parameter not given positionally.
void bind_method_args(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args, size_t n_names, const qstr *names,
                      zv_obj_t *vals) {
    // Positional arguments beyond n_names are ignored here, so the limits must come from the
    // signature in the function object. Missing ones stay null, which the callers read as "use the
    // default".
    for (size_t i = 0; i < n_names; ++i) {
        vals[i] = i < n_args ? args[i] : ZV_OBJ_NULL;
    }
    // Walks all slots of the hash table, not just the number of entries, so the empty ones have to
    // be skipped.
    for (size_t k = 0; k < kw_args->alloc; ++k) {
        const zv_map_elem_t *e = &kw_args->table[k];
        if (!zv_map_slot_is_filled(e)) {
            continue;
        }
        qstr name = zv_obj_qstr_value(e->key);
        size_t i = 0;
        while (i < n_names && names[i] != name) {
            ++i;
        }
        if (i == n_names) {
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        // A non-null entry was already given by position, as with x.to_bytes(2, length=4).
        if (vals[i] != ZV_OBJ_NULL) {
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function got multiple values for argument '%q'"),
                              name);
        }
        vals[i] = e->value;
    }
}

// 'big' (the default) or 'little'.
bool byteorder_is_big(zv_obj_t arg) {
    if (arg == ZV_OBJ_NULL) {
        return true;
    }
    if (zv_obj_is_str(arg)) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(arg, &len);
        // The length is compared first, so memcmp does not read past a shorter string and a longer
        // one such as "bigger" is not accepted. Anything that is not a string falls through to the
        // error.
        if (len == 3 && memcmp(data, "big", 3) == 0) {
            return true;
        }
        if (len == 6 && memcmp(data, "little", 6) == 0) {
            return false;
        }
    }
    zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("Invalid %q"), static_cast<qstr>(ZV_QSTR_byteorder));
}

// Unwraps an instance of a Python subclass first, because the bit count works on the int itself.
zv_obj_t int_bit_length(zv_obj_t self) {
    return zv_obj_new_int_from_uint(zv_obj_int_bit_length_impl(zv_obj_native_self(self, &zv_type_int)));
}

// int.from_bytes(bytes, byteorder='big', *, signed=False), a class method:
// args[0] is the class.
zv_obj_t int_from_bytes(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    // The order must match the uses of vals below. `signed` is fourth while the signature allows
    // three positional arguments, which makes it keyword-only. The first two are required by the
    // signature and so are not null.
    static const qstr names[] = {ZV_QSTR_cls, ZV_QSTR_bytes, ZV_QSTR_byteorder, ZV_QSTR_signed};
    zv_obj_t vals[4];
    bind_method_args(n_args, args, kw_args, 4, names, vals);
    zv_buffer_info_t info;
    zv_get_buffer_raise(vals[1], &info, ZV_BUFFER_READ);
    bool big = byteorder_is_big(vals[2]);
    // Giving signed=False is accepted and changes nothing. A true value raises, since the bytes
    // are read as unsigned.
    if (vals[3] != ZV_OBJ_NULL && zv_obj_is_true(vals[3])) {
        zv_raise_msg_varg(&zv_type_NotImplementedError, ZV_ERROR_TEXT("%q=%q"), static_cast<qstr>(ZV_QSTR_signed),
                          static_cast<qstr>(ZV_QSTR_True));
    }
    zv_obj_t value = zv_obj_int_from_bytes_impl(big, info.len, static_cast<const uint8_t *>(info.buf));
    // The conversion itself yields a plain int, so a subclass is given the chance to build its own
    // instance from it.
    if (zv_obj_type_is_user_class(ZV_OBJ_TO_PTR<const zv_obj_type_t>(vals[0]))) {
        // On a Python subclass: the class called with the value.
        return zv_call_function_1(vals[0], value);
    }
    return value;
}

// Whether self fits `length` bytes (signed: two's complement).
bool int_fits_bytes(zv_obj_t self, size_t length, bool is_signed) {
    if (zv_obj_is_small_int(self)) {
        long long v = zv_obj_small_int_value(self);
        if (v == 0) {
            return true;
        }
        if (is_signed) {
            if (length >= 4) {
                return true;
            }
            if (length == 0) {
                return false;
            }
            long long half = 1ll << (8 * length - 1);
            return -half <= v && v < half;
        }
        if (v < 0) {
            return false;
        }
        return length >= 4 || v < (1ll << (8 * length));
    }
    int_view_t view;
    const mpz_t *z = int_mpz(self, &view);
    if (z->len == 0) {
        return true;
    }
    unsigned long long bits = mpz_num_bits(z);
    unsigned long long limit = 8ull * length;
    if (!is_signed) {
        return !z->neg && bits <= limit;
    }
    if (limit == 0) {
        return false;
    }
    if (!z->neg) {
        return bits <= limit - 1;
    }
    // -2^(limit-1) <= v: the magnitude is below 2^(limit-1), or exactly it.
    if (bits <= limit - 1) {
        return true;
    }
    if (bits != limit) {
        return false;
    }
    for (size_t i = 0; i + 1 < z->len; ++i) {
        if (z->dig[i] != 0) {
            return false;
        }
    }
    unsigned top = z->dig[z->len - 1];
    return (top & (top - 1)) == 0;
}

// x.to_bytes(length=1, byteorder='big', *, signed=False)
zv_obj_t int_to_bytes(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    static const qstr names[] = {ZV_QSTR_self, ZV_QSTR_length, ZV_QSTR_byteorder, ZV_QSTR_signed};
    zv_obj_t vals[4];
    bind_method_args(n_args, args, kw_args, 4, names, vals);
    zv_obj_t self = zv_obj_native_self(vals[0], &zv_type_int);
    // Unwrapping can leave something that is not an int by the exact type test. Its integer value
    // is boxed, since the functions below read self as a small int or an int object.
    if (!is_int(self)) {
        self = zv_obj_new_int(zv_obj_get_int(self));
    }
    zv_int_t length = vals[1] == ZV_OBJ_NULL ? 1 : zv_obj_get_int(vals[1]);
    if (length < 0) {
        zv_raise_msg(&zv_type_ValueError, nullptr);
    }
    bool big = byteorder_is_big(vals[2]);
    bool is_signed = vals[3] != ZV_OBJ_NULL && zv_obj_is_true(vals[3]);
    size_t len = static_cast<size_t>(length);
    // This must come before the conversion, which would silently cut off the upper bytes. It also
    // rejects negative values unless signed is true.
    if (!int_fits_bytes(self, len, is_signed)) {
        zv_raise_msg_varg(&zv_type_OverflowError, ZV_ERROR_TEXT("value must fit in %d byte(s)"),
                          static_cast<int>(length));
    }
    uint8_t stack_buf[32];
    // Up to 32 bytes are assembled on the stack and longer results in a heap block. The bytes
    // object gets its own copy, so the block can be freed once that object exists.
    uint8_t *buf = len <= sizeof(stack_buf) ? stack_buf : static_cast<uint8_t *>(m_malloc_without_collect(len));
    zv_obj_int_to_bytes_impl(self, big, len, buf);
    zv_obj_t result = zv_obj_new_str_copy(&zv_type_bytes, buf, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return result;
}

constexpr zv_obj_fun_builtin_fixed_t int_bit_length_obj = zv_fun(int_bit_length);
constexpr zv_obj_fun_builtin_var_t int_from_bytes_obj = zv_fun_var(2, 3, int_from_bytes);
constexpr zv_obj_fun_builtin_var_t int_to_bytes_obj = zv_fun_var(1, 3, int_to_bytes);

// from_bytes is a class method: the function takes the class first.
const zv_obj_static_class_method_t int_from_bytes_classmethod = {{&zv_type_classmethod},
                                                                 ZV_ROM_PTR(&int_from_bytes_obj)};

const zv_rom_map_elem_t int_locals_table[] = {
    ZV_ROW(ZV_QSTR_bit_length, int_bit_length_obj),
    ZV_ROW(ZV_QSTR_from_bytes, int_from_bytes_classmethod),
    ZV_ROW(ZV_QSTR_to_bytes, int_to_bytes_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(zv_int_locals_dict, int_locals_table);

// Ties the functions above to the type. No type flag or slot here does the small-int tests: each
// slot function handles both forms of int itself.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_int, ZV_QSTR_int, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, zv_obj_int_make_new,
                         print, zv_obj_int_print,
                         unary_op, zv_obj_int_unary_op,
                         binary_op, zv_obj_int_binary_op,
                         locals_dict, &zv_int_locals_dict);

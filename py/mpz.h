// Arbitrary-precision integers: a sign and a magnitude of 16-bit digits,
// least significant first. Negative values are kept in sign-magnitude form,
// never in two's complement; the bitwise operations convert on the fly.
//
// Every operation writes `dest`, which may be the same number as an operand.
// Digit storage comes from the collected heap (blocks that are not scanned);
// a number with `fixed_dig` set uses storage of the caller's (a two-digit
// buffer on the machine stack for small-int operands) and is never grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/zvconfig.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;
constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;

// Digits of a machine word and of a 64-bit value.
constexpr size_t MPZ_NUM_DIG_FOR_INT = (sizeof(zv_int_t) * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE;
constexpr size_t MPZ_NUM_DIG_FOR_LL = (sizeof(long long) * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE;
// Every number owns at least this many digits once it has storage.
constexpr size_t MPZ_MIN_ALLOC = 2;
// The largest digit count the 30-bit `alloc` field can record.
constexpr size_t MPZ_ALLOC_MAX = (size_t(1) << 30) - 1;

struct mpz_t {
    size_t neg : 1;        // set for negative values; zero is never negative
    size_t fixed_dig : 1;  // dig is caller storage, never reallocated or freed
    size_t alloc : 30;     // digits allocated
    size_t len;            // digits in use; the top one is never zero
    mpz_dig_t *dig;        // least significant first
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<mpz_t>);

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, zv_int_t val);
// A number over the caller's digit buffer (at least MPZ_NUM_DIG_FOR_INT digits).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, zv_int_t val);
void mpz_deinit(mpz_t *z);

// Numbers whose record itself lives on the heap.
mpz_t *mpz_zero(void);
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, zv_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// Truncated toward zero; `src` must be finite.
void mpz_set_from_float(mpz_t *z, zv_float_t src);
// Digits below `base` (2 to 36, letters in either case) and underscores;
// answers the number of characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// The unsigned value of `len` bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
inline bool mpz_is_odd(const mpz_t *z) { return z->len > 0 && (z->dig[0] & 1) != 0; }
// -1, 0 or 1 as lhs is below, equal to or above rhs.
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);
// The number of bits of the magnitude (0 for zero).
size_t mpz_num_bits(const mpz_t *z);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// A zero base or a negative exponent gives 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor division and modulo with the remainder taking the divisor's sign.
// `rhs` must be non-zero; the two destinations must be distinct numbers.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// The low 32 bits of the magnitude, negated for a negative value.
// Combining the digits from the top shifts all but the low two out of 32
// bits: only those two count.
inline zv_int_t mpz_hash(const mpz_t *z) {
    uint32_t val = 0;
    if (z->len >= 2) {
        val = (static_cast<uint32_t>(z->dig[1]) << MPZ_DIG_SIZE) | z->dig[0];
    } else if (z->len == 1) {
        val = z->dig[0];
    }
    return static_cast<zv_int_t>(z->neg ? 0u - val : val);
}
inline zv_int_t mpz_as_int_truncated(const mpz_t *z) { return mpz_hash(z); }
// False when the value is outside the machine word (-2^31 .. 2^31 - 1).
bool mpz_as_int_checked(const mpz_t *z, zv_int_t *value);
// `len` bytes, two's complement for a negative value; bytes beyond `len`
// are dropped. Answers whether every dropped byte was only sign fill.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
zv_float_t mpz_as_float(const mpz_t *z);
// Writes sign, prefix and digits (bases 2 to 16, `comma` the separator or
// 0) into str, NUL-terminated; answers the length. The caller sizes str
// with zv_int_format_size (py/objint.h).
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma,
                       char *str);

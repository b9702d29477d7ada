// Arbitrary-precision integers over 16-bit digits.
//
// The digit-array primitives (mpn_*) work on bare magnitudes; the mpz_*
// functions add signs, storage and aliasing of dest with the operands.
#include "py/mpz.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

namespace {

// Digit buffers of this many digits or fewer live on the machine stack.
constexpr size_t STACK_DIGITS = 32;

// A scratch digit array: on the machine stack when small, else a heap block
// freed by release() (a raise in between leaves it to the collector).
struct scratch_digits_t {
    mpz_dig_t local[STACK_DIGITS];
    mpz_dig_t *dig;

    mpz_dig_t *get(size_t n) {
        if (n <= STACK_DIGITS) {
            dig = local;
        } else {
            size_t bytes;
            if (zv_size_mul_overflows(n, sizeof(mpz_dig_t), &bytes)) {
                m_malloc_fail(SIZE_MAX);
            }
            dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(bytes));
        }
        return dig;
    }
    void release() {
        if (dig != local) {
            m_free(dig);
        }
        dig = nullptr;
    }
};

[[noreturn]] void mpz_fail_size(size_t digits) {
    size_t bytes;
    if (zv_size_mul_overflows(digits, sizeof(mpz_dig_t), &bytes)) {
        bytes = SIZE_MAX;
    }
    m_malloc_fail(bytes);
}

size_t size_add_or_fail(size_t a, size_t b) {
    size_t r;
    if (zv_size_add_overflows(a, b, &r)) {
        mpz_fail_size(SIZE_MAX);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Digit arrays

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        --len;
    }
    return len;
}

int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen < jlen ? -1 : 1;
    }
    for (size_t i = ilen; i-- > 0;) {
        if (idig[i] != jdig[i]) {
            return idig[i] < jdig[i] ? -1 : 1;
        }
    }
    return 0;
}

// i = j << n. i has room for jlen + n / 16 + 1 digits and may be j itself:
// the digits are produced from the top down. Answers the length of i.
size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    size_t ilen = jlen + n_whole + 1;
    for (size_t k = ilen; k-- > n_whole;) {
        size_t s = k - n_whole;
        mpz_dbl_dig_t hi = s < jlen ? jdig[s] : 0;
        mpz_dbl_dig_t lo = s > 0 ? jdig[s - 1] : 0;
        idig[k] = static_cast<mpz_dig_t>(((hi << n_part) | (lo >> (MPZ_DIG_SIZE - n_part))) & MPZ_DIG_MASK);
    }
    for (size_t k = 0; k < n_whole; ++k) {
        idig[k] = 0;
    }
    return mpn_remove_trailing_zeros(idig, ilen);
}

// i = j >> n, bits shifted out are lost. i may be j itself (produced from the
// bottom up). Answers the length of i.
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (n_whole >= jlen) {
        return 0;
    }
    size_t ilen = jlen - n_whole;
    for (size_t k = 0; k < ilen; ++k) {
        mpz_dbl_dig_t lo = jdig[k + n_whole];
        mpz_dbl_dig_t hi = k + n_whole + 1 < jlen ? jdig[k + n_whole + 1] : 0;
        idig[k] = static_cast<mpz_dig_t>(((lo >> n_part) | (hi << (MPZ_DIG_SIZE - n_part))) & MPZ_DIG_MASK);
    }
    return mpn_remove_trailing_zeros(idig, ilen);
}

// i = j + k with jlen >= klen; i has room for jlen + 1 digits and may be j
// or k. Answers the length of i.
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < klen; ++i) {
        carry += static_cast<mpz_dbl_dig_t>(jdig[i]) + kdig[i];
        idig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        carry += jdig[i];
        idig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        idig[i++] = static_cast<mpz_dig_t>(carry);
    }
    return i;
}

// i = j - k with j >= k in magnitude; i has room for jlen digits and may be
// j or k. Answers the length of i.
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < klen; ++i) {
        borrow += static_cast<mpz_dbl_dig_signed_t>(jdig[i]) - static_cast<mpz_dbl_dig_signed_t>(kdig[i]);
        idig[i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;  // arithmetic: 0 or -1
    }
    for (; i < jlen; ++i) {
        borrow += jdig[i];
        idig[i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_remove_trailing_zeros(idig, jlen);
}

// i += j * k (schoolbook). i holds jlen + klen zeroed digits and is neither
// j nor k. The background work runs after each digit of k, so that a long
// multiplication does not starve it.
void mpn_mul(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    for (size_t b = 0; b < klen; ++b) {
        mpz_dbl_dig_t kd = kdig[b];
        mpz_dbl_dig_t carry = 0;
        for (size_t a = 0; a < jlen; ++a) {
            // At most 0xffff + 0xffff + 0xffff * 0xffff: fits 32 bits.
            carry += static_cast<mpz_dbl_dig_t>(idig[a + b]) + static_cast<mpz_dbl_dig_t>(jdig[a]) * kd;
            idig[a + b] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
            carry >>= MPZ_DIG_SIZE;
        }
        idig[b + jlen] = static_cast<mpz_dig_t>(carry);
        zv_handle_pending_background();
    }
}

// Magnitude division: num (num_len digits, num >= den) by den (den_len
// digits, top digit non-zero). quo receives num_len - den_len + 1 digits and
// rem den_len digits (both untrimmed). Knuth's algorithm D: the divisor is
// normalised so that its top bit is set, each quotient digit is estimated
// from the top two digits of the dividend window over the divisor's top
// digit (at most two too large), and corrected by adding the divisor back.
void mpn_divmod(const mpz_dig_t *num, size_t num_len, const mpz_dig_t *den, size_t den_len, mpz_dig_t *quo,
                mpz_dig_t *rem) {
    unsigned s = __builtin_clz(static_cast<unsigned>(den[den_len - 1])) - (32 - MPZ_DIG_SIZE);
    scratch_digits_t nbuf, dbuf;
    mpz_dig_t *n = nbuf.get(num_len + 1);
    mpz_dig_t *d = dbuf.get(den_len);
    // Normalised copies; the dividend gets one extra top digit.
    for (size_t i = 0; i < den_len; ++i) {
        mpz_dbl_dig_t hi = den[i];
        mpz_dbl_dig_t lo = i > 0 ? den[i - 1] : 0;
        d[i] = static_cast<mpz_dig_t>(((hi << s) | (lo >> (MPZ_DIG_SIZE - s))) & MPZ_DIG_MASK);
    }
    for (size_t i = 0; i <= num_len; ++i) {
        mpz_dbl_dig_t hi = i < num_len ? num[i] : 0;
        mpz_dbl_dig_t lo = i > 0 ? num[i - 1] : 0;
        n[i] = static_cast<mpz_dig_t>(((hi << s) | (lo >> (MPZ_DIG_SIZE - s))) & MPZ_DIG_MASK);
    }
    mpz_dbl_dig_t d_top = d[den_len - 1];
    for (size_t j = num_len - den_len + 1; j-- > 0;) {
        mpz_dbl_dig_t top = (static_cast<mpz_dbl_dig_t>(n[j + den_len]) << MPZ_DIG_SIZE) | n[j + den_len - 1];
        mpz_dbl_dig_t qhat = top / d_top;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
        }
        // n[j .. j + den_len] -= qhat * d
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < den_len; ++i) {
            mpz_dbl_dig_t p = qhat * d[i] + carry;
            carry = p >> MPZ_DIG_SIZE;
            borrow += static_cast<mpz_dbl_dig_signed_t>(n[j + i]) - static_cast<mpz_dbl_dig_signed_t>(p & MPZ_DIG_MASK);
            n[j + i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
            borrow >>= MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_signed_t window_top =
            static_cast<mpz_dbl_dig_signed_t>(n[j + den_len]) - static_cast<mpz_dbl_dig_signed_t>(carry) + borrow;
        // Too large an estimate leaves the window negative: add back.
        while (window_top < 0) {
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < den_len; ++i) {
                c += static_cast<mpz_dbl_dig_t>(n[j + i]) + d[i];
                n[j + i] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
                c >>= MPZ_DIG_SIZE;
            }
            window_top += static_cast<mpz_dbl_dig_signed_t>(c);
        }
        n[j + den_len] = static_cast<mpz_dig_t>(window_top);
        quo[j] = static_cast<mpz_dig_t>(qhat);
    }
    // The remainder is the low den_len digits, shifted back.
    for (size_t i = 0; i < den_len; ++i) {
        mpz_dbl_dig_t lo = n[i];
        mpz_dbl_dig_t hi = n[i + 1];
        rem[i] = static_cast<mpz_dig_t>(((lo >> s) | (hi << (MPZ_DIG_SIZE - s))) & MPZ_DIG_MASK);
    }
    nbuf.release();
    dbuf.release();
}

enum class bitwise_op_t { AND, OR, XOR };

}  // namespace

// ---------------------------------------------------------------------------
// Storage

// Grows the digits of z to hold `need` (at least MPZ_MIN_ALLOC) digits;
// mpz_need_dig has found that they do not.
static void mpz_grow_dig(mpz_t *z, size_t need) {
    if (need < MPZ_MIN_ALLOC) {
        need = MPZ_MIN_ALLOC;
    }
    if (z->dig != nullptr && z->alloc >= need) {
        return;
    }
    if (need > MPZ_ALLOC_MAX) {
        mpz_fail_size(need);
    }
    size_t bytes = need * sizeof(mpz_dig_t);
    if (z->fixed_dig) {
        // Caller storage is never grown: move to the heap.
        mpz_dig_t *dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(bytes));
        if (z->len > 0) {
            memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
        }
        z->dig = dig;
        z->fixed_dig = 0;
    } else if (z->dig == nullptr) {
        z->dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(bytes));
    } else {
        z->dig = static_cast<mpz_dig_t *>(m_realloc(z->dig, bytes));
    }
    z->alloc = need;
}

// Makes room for `need` digits. The common case, a number that already has
// the room, is decided inline.
static inline void mpz_need_dig(mpz_t *z, size_t need) {
    if (need == 0) {
        return;  // zero needs no digits
    }
    if (z->dig != nullptr && z->alloc >= need && z->alloc >= MPZ_MIN_ALLOC) {
        return;
    }
    mpz_grow_dig(z, need);
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, zv_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, zv_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
    }
    if (z != nullptr) {
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
        z->neg = 0;
    }
}

mpz_t *mpz_zero(void) {
    mpz_t *z = m_new<mpz_t>(1);
    mpz_init_zero(z);
    return z;
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = mpz_zero();
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_del(z);
    }
}

// ---------------------------------------------------------------------------
// Setting

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

// The magnitude is split into its two 32-bit halves, so that a value of one
// machine word never goes through 64-bit shifts.
static void mpz_set_from_magnitude(mpz_t *z, unsigned long long mag, bool neg) {
    uint32_t lo = static_cast<uint32_t>(mag);
    uint32_t hi = static_cast<uint32_t>(mag >> 32);
    size_t n = hi != 0 ? (hi > MPZ_DIG_MASK ? 4 : 3) : (lo > MPZ_DIG_MASK ? 2 : lo != 0 ? 1 : 0);
    mpz_need_dig(z, n);
    mpz_dig_t *d = z->dig;
    switch (n) {
        case 4:
            d[3] = static_cast<mpz_dig_t>(hi >> MPZ_DIG_SIZE);
            [[fallthrough]];
        case 3:
            d[2] = static_cast<mpz_dig_t>(hi);
            [[fallthrough]];
        case 2:
            d[1] = static_cast<mpz_dig_t>(lo >> MPZ_DIG_SIZE);
            [[fallthrough]];
        case 1:
            d[0] = static_cast<mpz_dig_t>(lo);
            break;
        default:
            break;
    }
    z->len = n;
    z->neg = neg && n > 0;
}

void mpz_set_from_int(mpz_t *z, zv_int_t val) {
    zv_uint_t mag = val < 0 ? 0u - static_cast<zv_uint_t>(val) : static_cast<zv_uint_t>(val);
    mpz_set_from_magnitude(z, mag, val < 0);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    bool neg = is_signed && val < 0;
    unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(val) : static_cast<unsigned long long>(val);
    mpz_set_from_magnitude(z, mag, neg);
}

void mpz_set_from_float(mpz_t *z, zv_float_t src) {
    uint32_t bits;
    memcpy(&bits, &src, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int biased = static_cast<int>((bits >> 23) & 0xff);
    if (biased < 127 || biased == 255) {
        // Magnitudes below one (and the non-finite values, which callers
        // reject before) truncate to zero.
        mpz_set_from_int(z, 0);
        return;
    }
    // The 24-bit mantissa with its implicit leading one, placed at the bit
    // position the exponent gives: the value truncated toward zero.
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    int shift = biased - 127 - 23;
    if (shift < 0) {
        mpz_set_from_int(z, static_cast<zv_int_t>(mant >> -shift));
    } else {
        mpz_set_from_int(z, static_cast<zv_int_t>(mant));
        mpz_shl_inpl(z, z, static_cast<size_t>(shift));
    }
    z->neg = neg && z->len > 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    // Each character multiplies by at most 36 (under 6 bits), so len / 2 + 1
    // digits always suffice.
    mpz_need_dig(z, len / 2 + 1);
    z->len = 0;
    z->neg = 0;
    const char *cur = str;
    const char *top = str + len;
    for (; cur < top; ++cur) {
        unsigned c = static_cast<unsigned char>(*cur);
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c == '_') {
            continue;
        } else {
            c |= 0x20;
            if (c >= 'a' && c <= 'z') {
                d = c - 'a' + 10;
            } else {
                break;
            }
        }
        if (d >= base) {
            break;
        }
        mpz_dbl_dig_t carry = d;
        for (size_t i = 0; i < z->len; ++i) {
            carry += static_cast<mpz_dbl_dig_t>(z->dig[i]) * base;
            z->dig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry != 0) {
            z->dig[z->len++] = static_cast<mpz_dig_t>(carry);
        }
    }
    z->neg = neg && z->len > 0;
    return static_cast<size_t>(cur - str);
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t n = len / 2 + (len & 1);
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = 0;
    }
    // Consumed from the least significant end, two bytes per digit.
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] |= static_cast<mpz_dig_t>(b << (8 * (i & 1)));
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = 0;
}

// ---------------------------------------------------------------------------
// Queries

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

size_t mpz_num_bits(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    unsigned top = z->dig[z->len - 1];
    return (z->len - 1) * MPZ_DIG_SIZE + (32 - __builtin_clz(top));
}

// Digits are accumulated from the top, failing as soon as the value could
// no longer fit before another digit is shifted in. The whole machine-word
// range is accepted, -2^31 included.
bool mpz_as_int_checked(const mpz_t *z, zv_int_t *value) {
    uint32_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (val > 0xffff) {
            return false;
        }
        val = (val << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (val > (z->neg ? 0x80000000u : 0x7fffffffu)) {
        return false;
    }
    *value = static_cast<zv_int_t>(z->neg ? 0u - val : val);
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    (void)as_signed;  // a negative value is written in two's complement either way
    bool neg = z->neg;
    uint8_t fill = neg ? 0xff : 0x00;
    mpz_dbl_dig_t carry = 1;
    size_t pos = 0;
    bool dropped_nonzero = false;
    for (size_t i = 0; i < z->len; ++i) {
        mpz_dbl_dig_t d = z->dig[i];
        if (neg) {
            d = (~d & MPZ_DIG_MASK) + carry;
            carry = d >> MPZ_DIG_SIZE;
            d &= MPZ_DIG_MASK;
        }
        for (int k = 0; k < 2; ++k, ++pos) {
            uint8_t byte = static_cast<uint8_t>(d & 0xff);
            d >>= 8;
            if (pos < len) {
                buf[big_endian ? len - 1 - pos : pos] = byte;
            } else if (byte != fill) {
                dropped_nonzero = true;
            }
        }
    }
    for (; pos < len; ++pos) {
        buf[big_endian ? len - 1 - pos : pos] = fill;
    }
    return !dropped_nonzero;
}

zv_float_t mpz_as_float(const mpz_t *z) {
    zv_float_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        val = val * 65536.0f + static_cast<zv_float_t>(z->dig[i]);
    }
    return z->neg ? -val : val;
}

static size_t mpz_str_finish(const mpz_t *z, const char *prefix, char *str, char *s);

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma,
                       char *str) {
    char *s = str;
    if (z->len == 0) {
        if (prefix != nullptr) {
            while (*prefix) {
                *s++ = *prefix++;
            }
        }
        *s++ = '0';
        *s = '\0';
        return static_cast<size_t>(s - str);
    }
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    if (z->len <= 2) {
        // A magnitude of one machine word: divided directly, digits least
        // significant first (base 10, the common case, by a constant).
        uint32_t m = z->dig[0] | (z->len == 2 ? static_cast<uint32_t>(z->dig[1]) << MPZ_DIG_SIZE : 0u);
        while (m != 0) {
            if (comma != 0 && in_group == group) {
                *s++ = comma;
                in_group = 0;
            }
            unsigned d;
            if (base == 10) {
                d = m % 10;
                m /= 10;
            } else {
                d = m % base;
                m /= base;
            }
            *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
            ++in_group;
        }
        return mpz_str_finish(z, prefix, str, s);
    }
    // Divide a copy of the magnitude by the largest power of the base that
    // fits a digit (base^k <= 65536), so each pass yields k output digits.
    mpz_dbl_dig_t chunk = base;
    unsigned chunk_digits = 1;
    while (chunk * base <= 65536) {
        chunk *= base;
        ++chunk_digits;
    }
    scratch_digits_t wbuf;
    mpz_dig_t *work = wbuf.get(z->len);
    memcpy(work, z->dig, z->len * sizeof(mpz_dig_t));
    size_t wlen = z->len;
    // Digits least significant first; the text is reversed at the end.
    while (wlen > 0) {
        mpz_dbl_dig_t rem = 0;
        for (size_t i = wlen; i-- > 0;) {
            mpz_dbl_dig_t cur = (rem << MPZ_DIG_SIZE) | work[i];
            work[i] = static_cast<mpz_dig_t>(cur / chunk);
            rem = cur % chunk;
        }
        wlen = mpn_remove_trailing_zeros(work, wlen);
        for (unsigned k = 0; k < chunk_digits; ++k) {
            if (wlen == 0 && rem == 0) {
                break;  // no leading zeros from the top chunk
            }
            if (comma != 0 && in_group == group) {
                *s++ = comma;
                in_group = 0;
            }
            unsigned d = rem % base;
            rem /= base;
            *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
            ++in_group;
        }
    }
    wbuf.release();
    return mpz_str_finish(z, prefix, str, s);
}

// The text of mpz_as_str_inpl completed: the digits at str .. s are least
// significant first; prefix and sign are added and the whole is reversed.
static size_t mpz_str_finish(const mpz_t *z, const char *prefix, char *str, char *s) {
    if (prefix != nullptr) {
        size_t plen = strlen(prefix);
        for (size_t i = plen; i-- > 0;) {
            *s++ = prefix[i];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t len = static_cast<size_t>(s - str);
    for (size_t i = 0; i < len / 2; ++i) {
        char t = str[i];
        str[i] = str[len - 1 - i];
        str[len - 1 - i] = t;
    }
    str[len] = '\0';
    return len;
}

// ---------------------------------------------------------------------------
// Arithmetic

// Magnitude + 1, in place.
static void mpz_mag_inc(mpz_t *z) {
    mpz_need_dig(z, size_add_or_fail(z->len, 1));
    mpz_dig_t one = 1;
    z->len = mpn_add(z->dig, z->dig, z->len, &one, z->len > 0 ? 1 : 0);
    if (z->len == 0) {
        z->dig[0] = 1;
        z->len = 1;
    }
}

// Magnitude - 1, in place; the magnitude must be non-zero.
static void mpz_mag_dec(mpz_t *z) {
    mpz_dig_t one = 1;
    z->len = mpn_sub(z->dig, z->dig, z->len, &one, 1);
    if (z->len == 0) {
        z->neg = 0;
    }
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len > 0 && !dest->neg;
}

// -x - 1.
void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    if (dest->neg) {
        dest->neg = 0;
        mpz_mag_dec(dest);
    } else {
        mpz_mag_inc(dest);
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    bool neg = lhs->neg;
    mpz_need_dig(dest, size_add_or_fail(lhs->len, rhs / MPZ_DIG_SIZE + 1));
    dest->len = mpn_shl(dest->dig, lhs->dig, lhs->len, rhs);
    dest->neg = neg;
}

// Rounds toward minus infinity: a negative value that loses a one bit gets
// its magnitude increased by one (-1 >> 5 is -1).
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    bool neg = lhs->neg;
    bool lost_one = false;
    if (neg) {
        size_t n_whole = rhs / MPZ_DIG_SIZE;
        unsigned n_part = rhs % MPZ_DIG_SIZE;
        size_t below = n_whole < lhs->len ? n_whole : lhs->len;
        for (size_t i = 0; i < below && !lost_one; ++i) {
            lost_one = lhs->dig[i] != 0;
        }
        if (!lost_one && n_whole < lhs->len) {
            lost_one = (lhs->dig[n_whole] & ((1u << n_part) - 1)) != 0;
        }
    }
    mpz_need_dig(dest, lhs->len);
    dest->len = mpn_shr(dest->dig, lhs->dig, lhs->len, rhs);
    dest->neg = neg && dest->len > 0;
    if (lost_one) {
        mpz_mag_inc(dest);
        dest->neg = 1;
    }
}

// Compares magnitudes first, then adds them (same signs) or takes the
// smaller from the larger; the result has the larger operand's sign.
static void mpz_add_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool negate_rhs) {
    bool aneg = lhs->neg;
    bool bneg = rhs->len > 0 && (rhs->neg != negate_rhs);
    const mpz_t *a = lhs;
    const mpz_t *b = rhs;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        a = rhs;
        b = lhs;
        bool t = aneg;
        aneg = bneg;
        bneg = t;
    }
    mpz_need_dig(dest, size_add_or_fail(a->len, 1));
    if (aneg == bneg) {
        dest->len = mpn_add(dest->dig, a->dig, a->len, b->dig, b->len);
    } else {
        dest->len = mpn_sub(dest->dig, a->dig, a->len, b->dig, b->len);
    }
    dest->neg = aneg && dest->len > 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_sub(dest, lhs, rhs, false);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_sub(dest, lhs, rhs, true);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // An operand that is dest itself is cloned first.
    mpz_t lhs_copy, rhs_copy;
    mpz_init_zero(&lhs_copy);
    mpz_init_zero(&rhs_copy);
    if (dest == lhs) {
        mpz_set(&lhs_copy, lhs);
        if (rhs == lhs) {
            rhs = &lhs_copy;
        }
        lhs = &lhs_copy;
    }
    if (dest == rhs) {
        mpz_set(&rhs_copy, rhs);
        rhs = &rhs_copy;
    }
    bool neg = lhs->neg != rhs->neg;
    size_t n = size_add_or_fail(lhs->len, rhs->len);
    mpz_need_dig(dest, n);
    memset(dest->dig, 0, n * sizeof(mpz_dig_t));
    mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    dest->len = mpn_remove_trailing_zeros(dest->dig, n);
    dest->neg = neg;
    mpz_deinit(&lhs_copy);
    mpz_deinit(&rhs_copy);
}

// Right-to-left binary exponentiation on copies of both operands.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    mpz_t x, n;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_set(&x, lhs);
    mpz_set(&n, rhs);
    mpz_set_from_int(dest, 1);
    for (;;) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(dest, dest, &x);
        }
        n.len = mpn_shr(n.dig, n.dig, n.len, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
    }
    mpz_deinit(&x);
    mpz_deinit(&n);
}

// Bitwise operations in infinite two's complement: negative operands are
// converted digit by digit (invert, add one with carry), combined, and a
// negative result is converted back with a second carry chain.
static void mpz_bitwise(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitwise_op_t op) {
    bool jneg = lhs->neg;
    bool kneg = rhs->neg;
    bool rneg = op == bitwise_op_t::AND ? (jneg && kneg) : op == bitwise_op_t::OR ? (jneg || kneg) : (jneg != kneg);
    size_t jlen = lhs->len;
    size_t klen = rhs->len;
    size_t n = jlen > klen ? jlen : klen;
    // One more digit: converting a negative result back can carry out.
    mpz_need_dig(dest, size_add_or_fail(n, 1));
    const mpz_dig_t *jdig = lhs->dig;
    const mpz_dig_t *kdig = rhs->dig;
    mpz_dbl_dig_t cj = 1, ck = 1, cr = 1;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t dj = i < jlen ? jdig[i] : 0;
        mpz_dbl_dig_t dk = i < klen ? kdig[i] : 0;
        if (jneg) {
            dj = (~dj & MPZ_DIG_MASK) + cj;
            cj = dj >> MPZ_DIG_SIZE;
            dj &= MPZ_DIG_MASK;
        }
        if (kneg) {
            dk = (~dk & MPZ_DIG_MASK) + ck;
            ck = dk >> MPZ_DIG_SIZE;
            dk &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t r = op == bitwise_op_t::AND ? (dj & dk) : op == bitwise_op_t::OR ? (dj | dk) : (dj ^ dk);
        if (rneg) {
            r = (~r & MPZ_DIG_MASK) + cr;
            cr = r >> MPZ_DIG_SIZE;
            r &= MPZ_DIG_MASK;
        }
        dest->dig[i] = static_cast<mpz_dig_t>(r);
    }
    size_t len = n;
    if (rneg && cr != 0) {
        dest->dig[len++] = static_cast<mpz_dig_t>(cr);
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, len);
    dest->neg = rneg && dest->len > 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, bitwise_op_t::AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, bitwise_op_t::OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, bitwise_op_t::XOR);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        zv_raise_ZeroDivisionError();
    }
    bool lneg = lhs->neg;
    bool rneg = rhs->neg;
    // Magnitudes first, into temporaries, so the destinations may be the
    // operands themselves.
    mpz_t quo, rem;
    mpz_init_zero(&quo);
    mpz_init_zero(&rem);
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (c < 0) {
        mpz_set(&rem, lhs);
        rem.neg = 0;
    } else if (c == 0) {
        mpz_set_from_int(&quo, 1);
    } else {
        mpz_need_dig(&quo, lhs->len - rhs->len + 1);
        mpz_need_dig(&rem, rhs->len);
        mpn_divmod(lhs->dig, lhs->len, rhs->dig, rhs->len, quo.dig, rem.dig);
        quo.len = mpn_remove_trailing_zeros(quo.dig, lhs->len - rhs->len + 1);
        rem.len = mpn_remove_trailing_zeros(rem.dig, rhs->len);
    }
    // Python signs: the quotient rounds toward minus infinity and the
    // remainder takes the divisor's sign.
    if (lneg != rneg) {
        if (rem.len > 0) {
            mpz_mag_inc(&quo);
            // |rhs| - |rem|, with the divisor's sign.
            mpz_t mag;
            mpz_init_zero(&mag);
            mpz_abs_inpl(&mag, rhs);
            rem.neg = 0;
            mpz_sub_inpl(&rem, &mag, &rem);
            mpz_deinit(&mag);
        }
        quo.neg = quo.len > 0;
    }
    rem.neg = rneg && rem.len > 0;
    mpz_set(dest_quo, &quo);
    mpz_set(dest_rem, &rem);
    mpz_deinit(&quo);
    mpz_deinit(&rem);
}

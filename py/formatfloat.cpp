// Float to text: fixed, exponent and general formats, and the repr mode
// that finds the shortest text reading back as the same value.
//
// Digits are computed as an integer mantissa of n significant digits. A
// single-precision float cannot represent more than about 7 decimal digits,
// so a scaled value is only an estimate; every candidate is checked by
// reading it back the way the decimal scanner the parsers use reads its
// text, so the text always reads back as the value printed.
#include "py/formatfloat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "py/parsenum.h"

namespace {

constexpr uint32_t POW10[] = {1u,      10u,      100u,      1000u,      10000u,
                              100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// At most this many digits are computed; requested digits beyond it are 0.
constexpr int COMPUTED_DIGITS = 9;
// The search for a digit count that reads back starts here.
constexpr int FIRST_SEARCH_DIGITS = 6;
// The digit buffer (requests are also clamped to the output buffer).
constexpr int MAX_DIGITS = 40;

// The bits an inline float keeps: the two lowest mantissa bits are dropped.
uint32_t masked_bits(zv_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits & ~3u;
}

// The value of the text "<m>e<x>" as the decimal scanner reads it,
// computed without writing the text. The scanner holds trailing zeros back
// and adds them to the exponent, and every mantissa here is at most 10^9, so
// the digits before the last never exceed 99999999 and its 32-bit mantissa
// never fills: it reads m without its trailing zeros, scaled by 10 to the
// power x plus their count.
zv_float_t read_back(uint32_t m, int x) {
    if (m == 0) {
        return 0;
    }
    while (m % 10 == 0) {
        m /= 10;
        ++x;
    }
    return zv_decimal_exp(static_cast<zv_float_t>(m), x);
}

// The smallest m in [lo, hi] for which pred holds, for a monotone pred that
// holds at hi; the search gallops out from guess and then bisects.
template <typename P>
uint32_t first_true(uint32_t lo, uint32_t hi, uint32_t guess, P pred) {
    uint32_t yes;
    uint32_t no;
    if (pred(guess)) {
        yes = guess;
        uint32_t step = 1;
        for (;;) {
            if (yes == lo) {
                return lo;
            }
            uint32_t probe = yes - lo > step ? yes - step : lo;
            if (!pred(probe)) {
                no = probe;
                break;
            }
            yes = probe;
            step *= 2;
        }
    } else {
        no = guess;
        uint32_t step = 1;
        for (;;) {
            uint32_t probe = hi - no > step ? no + step : hi;
            if (pred(probe)) {
                yes = probe;
                break;
            }
            if (probe == hi) {
                return hi;
            }
            no = probe;
            step *= 2;
        }
    }
    while (yes - no > 1) {
        uint32_t mid = no + (yes - no) / 2;
        if (pred(mid)) {
            yes = mid;
        } else {
            no = mid;
        }
    }
    return yes;
}

// The decimal exponent e of f > 0: 10^e <= f < 10^(e+1), as computed by
// the same scaling the scanner uses. Estimated from the binary exponent,
// then corrected a step at a time.
int decimal_exponent(zv_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    int bexp = static_cast<int>((bits >> 23) & 0xff);
    int e = static_cast<int>(static_cast<zv_float_t>(bexp - 127) * 0.30103f);
    while (e > -46 && zv_decimal_exp(1, e) > f) {
        --e;
    }
    while (e < 38 && zv_decimal_exp(1, e + 1) <= f) {
        ++e;
    }
    return e;
}

// The first estimate of the n-digit mantissa: f scaled by 10^(n - e - 1)
// and rounded. Beyond 6 digits the scaled value is not exact, so when the
// scaling power is at least 2, 7 digits are computed as 6 times 10 and 8
// or 9 digits as 6 or 7 times 100.
uint32_t initial_mantissa(zv_float_t f, int e, int n) {
    int p = n - e - 1;
    int drop = 0;
    if (p >= 2) {
        drop = n == 7 ? 1 : n >= 8 ? 2 : 0;
    }
    zv_float_t s = zv_decimal_exp(f, p - drop) + 0.5f;
    uint32_t m = s < 4.0e9f ? static_cast<uint32_t>(s) : POW10[COMPUTED_DIGITS];
    return m * POW10[drop];
}

// The n-digit mantissa closest to f (f > 0, decimal exponent e) into *out;
// true when its text reads back as f in the bits an inline float keeps.
bool closest_mantissa(zv_float_t f, int e, int n, uint32_t *out) {
    uint32_t lo = POW10[n - 1];
    uint32_t hi = POW10[n];
    int x = e - n + 1;
    uint32_t guess = initial_mantissa(f, e, n);
    if (guess < lo) {
        guess = lo;
    } else if (guess > hi) {
        guess = hi;
    }
    // The first mantissa reading back at or above f, and the one below it.
    uint32_t c = first_true(lo, hi, guess, [&](uint32_t m) { return read_back(m, x) >= f; });
    zv_float_t vc = read_back(c, x);
    uint32_t target = c;
    if (vc == f) {
        // A run of mantissas reads back as f itself: take its middle.
        uint32_t after = first_true(c, hi, c, [&](uint32_t m) { return read_back(m, x) > f; });
        target = c + (after - 1 - c) / 2;
    } else if (c > lo) {
        zv_float_t below = f - read_back(c - 1, x);
        zv_float_t above = vc - f;
        if (below < above || (below == above && (c - 1) % 10 == 0)) {
            target = c - 1;
        }
    }
    uint32_t want = masked_bits(f);
    uint32_t got = masked_bits(read_back(target, x));
    *out = target;
    if (got == want) {
        return true;
    }
    // The closest text may fall just outside the kept bits while a
    // neighbour falls inside: step toward them until they are passed.
    bool up = got < want;
    uint32_t cand = target;
    for (int i = 0; i < 16; ++i) {
        if (up ? cand >= hi : cand <= lo) {
            break;
        }
        cand = up ? cand + 1 : cand - 1;
        got = masked_bits(read_back(cand, x));
        if (got == want) {
            *out = cand;
            return true;
        }
        if (up ? got > want : got < want) {
            break;
        }
    }
    return false;
}

// N significant digits of f (f >= 0, decimal exponent e) into digits;
// answers the decimal exponent after rounding (e + 1 when the rounding
// carried into a new digit, as 9.99 to 10.0).
int compute_digits(zv_float_t f, int e, int n_digits, char *digits) {
    for (int i = 0; i < n_digits; ++i) {
        digits[i] = '0';
    }
    if (f == 0) {
        return e;
    }
    int n_comp = n_digits < COMPUTED_DIGITS ? n_digits : COMPUTED_DIGITS;
    int n = n_comp < FIRST_SEARCH_DIGITS ? n_comp : FIRST_SEARCH_DIGITS;
    uint32_t m = 0;
    for (;; ++n) {
        if (closest_mantissa(f, e, n, &m) || n == n_comp) {
            break;
        }
    }
    if (m >= POW10[n]) {
        m /= 10;
        ++e;
    }
    for (int i = n; i-- > 0;) {
        digits[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    return e;
}

// The n digits of fixed notation with prec fraction digits when f (f > 0)
// times 10^prec is a whole number of exactly n digits, n at most 6: the
// value is then a decimal that single precision holds exactly, its first
// candidate in compute_digits is that number and reads back exactly, so
// those are the digits compute_digits answers (with the exponent
// unchanged). Found with integer arithmetic on the float's bits; false for
// any other value.
bool exact_fixed_digits(zv_float_t f, int n, int prec, char *digits) {
    if (n < 1 || n > FIRST_SEARCH_DIGITS || prec < 0 || prec > FIRST_SEARCH_DIGITS) {
        return false;
    }
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    int biased = static_cast<int>((bits >> 23) & 0xff);
    uint32_t mant = bits & 0x7fffff;
    if (biased == 0xff || (biased == 0 && mant == 0)) {
        return false;
    }
    if (biased == 0) {
        biased = 1;  // subnormal
    } else {
        mant |= 0x800000;
    }
    // f = mant * 2^shift; the product is below 2^24 * 10^6 < 2^44.
    int shift = biased - 150;
    uint64_t t = static_cast<uint64_t>(mant) * POW10[prec];
    if (shift >= 0) {
        if (shift > 20) {
            return false;
        }
        t <<= shift;
    } else {
        if (shift <= -64 || (t & ((uint64_t(1) << -shift) - 1)) != 0) {
            return false;
        }
        t >>= -shift;
    }
    if (t < POW10[n - 1] || t >= POW10[n]) {
        return false;
    }
    uint32_t m = static_cast<uint32_t>(t);
    for (int i = n; i-- > 0;) {
        digits[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    return true;
}

// Output that never runs past the buffer (keeping room for the NUL).
struct out_t {
    char *p;
    char *end;
    void put(char c) {
        if (p + 1 < end) {
            *p++ = c;
        }
    }
    void zeros(int n) {
        for (int i = 0; i < n; ++i) {
            put('0');
        }
    }
    // Removes trailing zeros after a decimal point, then a bare point.
    void strip(char *start) {
        if (memchr(start, '.', static_cast<size_t>(p - start)) == nullptr) {
            return;
        }
        while (p > start && p[-1] == '0') {
            --p;
        }
        if (p > start && p[-1] == '.') {
            --p;
        }
    }
    void exponent(int e, bool upper) {
        put(upper ? 'E' : 'e');
        put(e < 0 ? '-' : '+');
        int ae = e < 0 ? -e : e;
        if (ae >= 100) {
            put(static_cast<char>('0' + ae / 100));
        }
        put(static_cast<char>('0' + ae / 10 % 10));
        put(static_cast<char>('0' + ae % 10));
    }
};

// Lays the digits out: a point after the first digit ("e"), at the place
// the exponent gives ("f"), or either with trailing zeros removed ("g",
// fixed notation for exponents from -4 up to fixed_limit - 1).
void zv_format_mantissa(out_t *out, const char *digits, int n, int e, char mode, int prec, int fixed_limit,
                        bool upper) {
    char *start = out->p;
    if (mode == 'e') {
        out->put(digits[0]);
        if (n > 1) {
            out->put('.');
            for (int i = 1; i < n; ++i) {
                out->put(digits[i]);
            }
        }
        out->exponent(e, upper);
    } else if (mode == 'f') {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i) {
                out->put(i < n ? digits[i] : '0');
            }
        } else {
            out->put('0');
        }
        if (prec > 0) {
            out->put('.');
            if (e < 0) {
                out->zeros(-e - 1);
                for (int i = 0; i < n; ++i) {
                    out->put(digits[i]);
                }
            } else {
                for (int i = e + 1; i < n; ++i) {
                    out->put(digits[i]);
                }
            }
        }
    } else if (e >= -4 && e < 0) {
        out->put('0');
        out->put('.');
        out->zeros(-e - 1);
        for (int i = 0; i < n; ++i) {
            out->put(digits[i]);
        }
        out->strip(start);
    } else if (e >= 0 && e < fixed_limit) {
        for (int i = 0; i <= e; ++i) {
            out->put(i < n ? digits[i] : '0');
        }
        if (n > e + 1) {
            out->put('.');
            for (int i = e + 1; i < n; ++i) {
                out->put(digits[i]);
            }
        }
        out->strip(start);
    } else {
        out->put(digits[0]);
        if (n > 1) {
            out->put('.');
            for (int i = 1; i < n; ++i) {
                out->put(digits[i]);
            }
        }
        out->strip(start);
        out->exponent(e, upper);
    }
}

int clamp_digits(int n, size_t avail) {
    // A digit count of n needs at most n + 6 bytes: a point, an exponent
    // such as "e-45" and the NUL.
    int fit = avail > 7 ? static_cast<int>(avail) - 6 : 1;
    if (n > fit) {
        n = fit;
    }
    if (n > MAX_DIGITS) {
        n = MAX_DIGITS;
    }
    return n < 1 ? 1 : n;
}

}  // namespace

int zv_format_float(zv_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    if (buf_size == 0) {
        return 0;
    }
    out_t out{buf, buf + buf_size};
    bool is_nan = f != f;
    if (!is_nan && std::signbit(f)) {
        out.put('-');
        f = -f;
    } else if (sign != '\0') {
        out.put(sign);
    }
    // The buffer size from here on counts from after the sign.
    size_t avail = static_cast<size_t>(out.end - out.p);
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char mode = static_cast<char>(fmt | 0x20);
    if (is_nan || std::isinf(f)) {
        const char *word = is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        for (; *word; ++word) {
            out.put(*word);
        }
        *out.p = '\0';
        return static_cast<int>(out.p - buf);
    }
    bool repr = mode == 'g' && prec == ZV_FLOAT_REPR_PREC;
    if (prec < 0) {
        prec = 6;
    }
    int e = f == 0 ? 0 : decimal_exponent(f);
    char digits[MAX_DIGITS];

    if (mode == 'f') {
        // Integer digits, a point and prec fraction digits, and the NUL.
        auto fits = [&](int exp10) {
            long long int_len = exp10 >= 0 ? exp10 + 1 : 1;
            return int_len + (prec > 0 ? prec + 1ll : 0) + 1 <= static_cast<long long>(avail);
        };
        long long n_ll = static_cast<long long>(prec) + e + 1;
        if (fits(e) && n_ll <= MAX_DIGITS) {
            int n = static_cast<int>(n_ll);
            if (n <= 0) {
                // Below the last place shown: zero, or one unit of that place
                // when the value is more than half of it.
                zv_float_t scaled = zv_decimal_exp(f, prec);
                n = 0;
                if (scaled > 0.5f) {
                    digits[0] = '1';
                    n = 1;
                    e = -prec;
                } else {
                    e = -prec - 1;
                }
                zv_format_mantissa(&out, digits, n, e, 'f', prec, 0, upper);
                *out.p = '\0';
                return static_cast<int>(out.p - buf);
            }
            int e_out = exact_fixed_digits(f, n, prec, digits) ? e : compute_digits(f, e, n, digits);
            if (e_out == e || (fits(e_out) && n < MAX_DIGITS)) {
                if (e_out != e) {
                    digits[n++] = '0';  // the carry added an integer digit
                }
                zv_format_mantissa(&out, digits, n, e_out, 'f', prec, 0, upper);
                *out.p = '\0';
                return static_cast<int>(out.p - buf);
            }
        }
        // Too long for the buffer: general format instead.
        mode = 'g';
        repr = prec == ZV_FLOAT_REPR_PREC;
    }

    int n;
    int fixed_limit = 0;
    if (mode == 'e') {
        n = clamp_digits(prec + 1, avail);
    } else {
        n = clamp_digits(repr ? COMPUTED_DIGITS : (prec > 0 ? prec : 1), avail);
        fixed_limit = repr ? 16 : n;
    }
    e = compute_digits(f, e, n, digits);
    zv_format_mantissa(&out, digits, n, e, mode, prec, fixed_limit, upper);
    *out.p = '\0';
    return static_cast<int>(out.p - buf);
}

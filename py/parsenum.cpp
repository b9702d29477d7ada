// Number text to numbers: integers in any base, decimal floats and complex
// numbers.
#include "py/parsenum.h"

#include <cmath>
#include <cstring>

#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/runtime.h"

#if __has_include("py/lexer.h")
#include "py/lexer.h"
#define ZV_PARSENUM_HAVE_LEXER 1
#endif

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char *skip_space(const char *p, const char *top) {
    while (p < top && is_space(*p)) {
        ++p;
    }
    return p;
}

// Raises exc; for the compiler (a lexer given) the error is a SyntaxError
// with the same message, located at the lexer's current token.
[[noreturn]] void raise_number_error(zv_lexer_t *lex, zv_rom_error_text_t fmt, int base, bool with_base) {
    const zv_obj_type_t *type = &zv_type_ValueError;
#ifdef ZV_PARSENUM_HAVE_LEXER
    if (lex != nullptr) {
        type = &zv_type_SyntaxError;
    }
#else
    (void)lex;
#endif
    zv_obj_t exc = with_base ? zv_obj_new_exception_msg_varg(type, fmt, base) : zv_obj_new_exception_msg(type, fmt);
#ifdef ZV_PARSENUM_HAVE_LEXER
    if (lex != nullptr) {
        zv_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    }
#endif
    zv_raise_obj(exc);
}

// 5^k for k = 0 .. 10, all exact in single precision.
constexpr zv_float_t POW5[] = {1.0f, 5.0f, 25.0f, 125.0f, 625.0f, 3125.0f, 15625.0f, 78125.0f, 390625.0f,
                               1953125.0f, 9765625.0f};

// Matches one of the special words (in any letter case) at p.
size_t match_word(const char *p, const char *top, const char *word) {
    size_t n = strlen(word);
    if (static_cast<size_t>(top - p) < n) {
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((p[i] | 0x20) != word[i]) {
            return 0;
        }
    }
    return n;
}

// One unsigned real: inf, infinity, nan or digits. Answers the position
// after it (p itself when there is nothing), or null for an exponent marker
// without digits.
const char *scan_real(const char *p, const char *top, zv_float_t *out) {
    size_t n = match_word(p, top, "infinity");
    if (n == 0) {
        n = match_word(p, top, "inf");
    }
    if (n != 0) {
        *out = static_cast<zv_float_t>(INFINITY);
        return p + n;
    }
    n = match_word(p, top, "nan");
    if (n != 0) {
        *out = static_cast<zv_float_t>(NAN);
        return p + n;
    }
    return zv_parse_float_internal(p, static_cast<size_t>(top - p), out);
}

}  // namespace

zv_float_t zv_decimal_exp(zv_float_t x, int e) {
    if (x == 0 || e == 0) {
        return x;
    }
    // 10^e = 2^e * 5^e: the power of two is exact.
    x = std::ldexp(x, e);
    if (e < 0 && e >= -10) {
        return x / POW5[-e];
    }
    if (e > 0 && e <= 10) {
        return x * POW5[e];
    }
    return x * powf(5.0f, static_cast<zv_float_t>(e));
}

const char *zv_parse_float_internal(const char *str, size_t len, zv_float_t *res) {
    const char *p = str;
    const char *top = str + len;
    // The value is mant * 10^(exp10 + int_zeros); zeros are held back until
    // a non-zero digit follows, so trailing zeros cost no precision.
    uint32_t mant = 0;
    int64_t exp10 = 0;
    int64_t int_zeros = 0;   // pending zeros of the integer part
    int64_t frac_zeros = 0;  // pending zeros of the fraction
    bool in_frac = false;
    bool any_digit = false;
    bool full = false;  // one more digit could overflow the mantissa
    constexpr uint32_t MANT_LIMIT = 429496727;
    for (; p < top; ++p) {
        char c = *p;
        if (c == '_') {
            // Only between two digits.
            if (p > str && p[-1] >= '0' && p[-1] <= '9' && p + 1 < top && p[1] >= '0' && p[1] <= '9') {
                continue;
            }
            break;
        }
        if (c == '.' && !in_frac) {
            in_frac = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        any_digit = true;
        unsigned d = static_cast<unsigned>(c - '0');
        if (full) {
            // Integer digits only raise the exponent; fraction digits are dropped.
            if (!in_frac) {
                ++int_zeros;
            }
            continue;
        }
        if (d == 0) {
            if (in_frac) {
                ++frac_zeros;
            } else {
                ++int_zeros;
            }
            continue;
        }
        // A non-zero digit: the held-back zeros first.
        while (int_zeros > 0 && !full) {
            if (mant > MANT_LIMIT) {
                full = true;
            } else {
                mant *= 10;
                --int_zeros;
            }
        }
        while (frac_zeros > 0 && !full) {
            if (mant > MANT_LIMIT) {
                full = true;
            } else {
                mant *= 10;
                --exp10;
                --frac_zeros;
            }
        }
        if (!full && mant > MANT_LIMIT) {
            full = true;
        }
        if (full) {
            frac_zeros = 0;
            if (!in_frac) {
                ++int_zeros;
            }
            continue;
        }
        mant = mant * 10 + d;
        if (in_frac) {
            --exp10;
        }
    }
    if (!any_digit) {
        *res = 0;
        return str;
    }
    if (p < top && (*p | 0x20) == 'e') {
        const char *q = p + 1;
        bool neg = false;
        if (q < top && (*q == '+' || *q == '-')) {
            neg = *q == '-';
            ++q;
        }
        int64_t ev = 0;
        bool exp_digit = false;
        for (; q < top; ++q) {
            if (*q == '_' && exp_digit && q + 1 < top && q[1] >= '0' && q[1] <= '9') {
                continue;
            }
            if (*q < '0' || *q > '9') {
                break;
            }
            exp_digit = true;
            if (ev <= 107374180) {
                ev = ev * 10 + (*q - '0');
            }
        }
        if (!exp_digit) {
            return nullptr;
        }
        exp10 += neg ? -ev : ev;
        p = q;
    }
    int64_t e = exp10 + int_zeros;
    // Far beyond the range of single precision either way.
    if (e > 100000) {
        e = 100000;
    } else if (e < -100000) {
        e = -100000;
    }
    *res = zv_decimal_exp(static_cast<zv_float_t>(mant), static_cast<int>(e));
    return p;
}

zv_obj_t zv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, zv_lexer_t *lex) {
    const char *p = skip_space(str, str + len);
    const char *top = str + len;
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    zv_float_t value;
    const char *q = scan_real(p, top, &value);
    if (q == nullptr) {
        raise_number_error(lex, ZV_ERROR_TEXT("invalid syntax for number"), 0, false);
    }
    bool have_digits = q != p;
    p = q;
    if (neg) {
        value = -value;
    }
    zv_float_t real = value;
    zv_float_t imag = 0;
    bool is_imag = false;
    if (allow_imag && p < top && (*p | 0x20) == 'j') {
        if (!have_digits) {
            real = neg ? -1.0f : 1.0f;  // a bare j is 1j
        }
        imag = real;
        real = 0;
        is_imag = true;
        ++p;
    } else if (!have_digits) {
        raise_number_error(lex, ZV_ERROR_TEXT("invalid syntax for number"), 0, false);
    } else if (force_complex && p < top && (*p == '+' || *p == '-')) {
        // A real part followed by a signed imaginary part.
        bool ineg = *p == '-';
        ++p;
        zv_float_t iv;
        q = scan_real(p, top, &iv);
        if (q == nullptr || q >= top || (*q | 0x20) != 'j') {
            raise_number_error(lex, ZV_ERROR_TEXT("invalid syntax for number"), 0, false);
        }
        if (q == p) {
            iv = 1.0f;
        }
        imag = ineg ? -iv : iv;
        is_imag = true;
        p = q + 1;
    }
    p = skip_space(p, top);
    if (p != top) {
        raise_number_error(lex, ZV_ERROR_TEXT("invalid syntax for number"), 0, false);
    }
    if (is_imag || force_complex) {
        return zv_obj_new_complex(real, imag);
    }
    return zv_obj_new_float(real);
}

zv_obj_t zv_parse_num_integer(const char *str, size_t len, int base, zv_lexer_t *lex) {
    if (base != 0 && (base < 2 || base > 36)) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q must be %d-%d"), static_cast<qstr>(ZV_QSTR_base), 2,
                          36);
    }
    const char *top = str + len;
    const char *p = skip_space(str, top);
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    // A 0x, 0o or 0b prefix selects the base when it is 0 or that same base.
    // With base 0 any other leading zero allows only zeros.
    bool zeros_only = false;
    if (top - p >= 2 && p[0] == '0') {
        char c = static_cast<char>(p[1] | 0x20);
        int prefix_base = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (prefix_base != 0 && (base == 0 || base == prefix_base)) {
            base = prefix_base;
            p += 2;
        } else if (base == 0) {
            zeros_only = true;
        }
    }
    if (base == 0) {
        base = 10;
    }
    const char *digits = p;
    zv_int_t value = 0;
    bool any_digit = false;
    zv_obj_t result = ZV_OBJ_NULL;
    for (; p < top; ++p) {
        unsigned c = static_cast<unsigned char>(*p);
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c == '_') {
            continue;
        } else {
            c |= 0x20;
            if (c < 'a' || c > 'z') {
                break;
            }
            d = c - 'a' + 10;
        }
        if (d >= static_cast<unsigned>(base)) {
            break;
        }
        any_digit = true;
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, static_cast<zv_int_t>(d), &value) ||
            !zv_small_int_fits(value)) {
            // Beyond the small-int range: the whole digit string again as a
            // big number.
            p = digits;
            result = zv_obj_new_int_from_str_len(&p, static_cast<size_t>(top - digits), neg, static_cast<unsigned>(base));
            break;
        }
    }
    p = skip_space(p, top);
    if (p != top || !any_digit || (zeros_only && (value != 0 || result != ZV_OBJ_NULL))) {
        raise_number_error(lex, ZV_ERROR_TEXT("invalid syntax for integer with base %d"), zeros_only ? 0 : base, true);
    }
    if (result == ZV_OBJ_NULL) {
        return zv_obj_new_small_int(neg ? -value : value);
    }
    // A big number that fits after all (-2^30) is a small int.
    zv_int_t small;
    if (mpz_as_int_checked(&ZV_OBJ_TO_PTR<zv_obj_int_t>(result)->mpz, &small) && zv_small_int_fits(small)) {
        return zv_obj_new_small_int(small);
    }
    return result;
}

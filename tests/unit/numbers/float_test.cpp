// Floats: parsing, the formatter and its repr mode, arithmetic, hashing and
// rounding. Single precision differs from Python's doubles, so expected
// values come from the rules for single precision; where a model is
// needed, the C library's correctly rounded strtof and strtod serve as one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "number_support.h"
#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/objtuple.h"

namespace {

// Tests single-precision floats from text to value and back, and then as operands. Bit-level
// helpers and random generators with fixed seeds feed the parser, the repr and the formatter,
// whose results are checked against tables, against each other, or against the C library. The
// arithmetic tests then call the float type's operators, hash, constructor and rounding helper.
// Many comparisons are between object handles and not float values, so they demand the identical
// stored value. Storing a float in a handle can alter its lowest bits, which is why some expected
// values are stored first.
uint32_t bits_of(zv_float_t f) {
    uint32_t b;
    // Copying the bytes is the defined way to view a float as an integer; a pointer cast would
    // break the aliasing rules.
    memcpy(&b, &f, sizeof(b));
    return b;
}

zv_float_t float_of_bits(uint32_t b) {
    zv_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// The value a float has once stored in a handle.
zv_float_t stored(zv_float_t f) {
    // The round trip can change the value: 2/3 is about 0.66666669 as a float, yet the repr table
    // expects 0.6666666 once it has been stored.
    return zv_obj_float_get(zv_obj_new_float(f));
}

std::string format(zv_float_t f, char fmt, int prec, char sign = '\0', size_t size = 32) {
    char buf[64];
    int n = zv_format_float(f, buf, size, fmt, prec, sign);
    // The returned length excludes the terminator and must match the text actually written.
    EXPECT_EQ(static_cast<size_t>(n), strlen(buf));
    return buf;
}

// Significant digits of a repr text (leading zeros and the exponent apart).
int significant_digits(const std::string &text) {
    // The exponent is cut off, then sign and point are dropped, and what counts is the span
    // between the first and last non-zero digit: "0.0001" gives 1, "100.5" gives 4 and
    // "1000000000000000.0" gives 1. A zero has no such digit and counts as 1.
    std::string m = text.substr(0, text.find('e'));
    std::string d;
    for (char c : m) {
        if (isdigit(static_cast<unsigned char>(c))) {
            d += c;
        }
    }
    size_t first = d.find_first_not_of('0');
    if (first == std::string::npos) {
        return 1;
    }
    size_t last = d.find_last_not_of('0');
    // Trailing zeros of an integer part are significant only up to the point.
    return static_cast<int>(last - first + 1);
}

}  // namespace

class FloatTest : public NumberFixture {
protected:
    static zv_obj_t parse(const std::string &s) {
        return zv_parse_num_decimal(s.data(), s.size(), false, false, nullptr);
    }
    static zv_obj_t fop(zv_binary_op_t op, zv_float_t a, zv_float_t b) {
        // The left operand goes in as a raw float and keeps all its bits; the right one passes
        // through a handle first.
        return zv_obj_float_binary_op(op, a, zv_obj_new_float(b));
    }
    static zv_float_t fval(zv_obj_t o) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // be used in a function that returns one.
        EXPECT_TRUE(zv_obj_is_float(o));
        return zv_obj_float_get(o);
    }
    template <typename F>
    static std::string error_of(F f) {
        zv_obj_t exc = catch_exception(f);
        return exc == ZV_OBJ_NULL ? "" : message_of(exc);
    }
};

TEST_F(FloatTest, ReprTable) {
    struct {
        zv_float_t value;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},
        {1e16f, "1e+16"},
        {1e15f, "1000000000000000.0"},
        {1e-05f, "1e-05"},
        {0.0001f, "0.0001"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.5f, "1.5"},
        {-2.25f, "-2.25"},
        {100.0f, "100.0"},
        {123456.0f, "123456.0"},
        {1234567.0f, "1234567.0"},
        {0.3f, "0.3"},
        {2.0f / 3.0f, "0.6666666"},
        {3.14159265f, "3.141592"},
        {1e38f, "1e+38"},
        {3.4028235e38f, "3.402823e+38"},
        {1.1754944e-38f, "1.1754944e-38"},
        {65504.0f, "65504.0"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
    };
    // The table fixes where repr changes notation: 1e15 is written out and 1e16 uses an exponent,
    // while 0.0001 is written out and 1e-05 is not. Whole numbers in plain notation get ".0".
    for (auto &c : cases) {
        EXPECT_EQ(repr(zv_obj_new_float(c.value)), c.text) << std::hexfloat << c.value;
    }
}

TEST_F(FloatTest, ReprReadsBackAndIsShortest) {
    std::mt19937 rng(12345);
    int checked = 0;
    for (int i = 0; i < 40000; ++i) {
        uint32_t bits = rng();
        // Three values in four are raw random bit patterns, which spread evenly over all exponents
        // and so are mostly huge or tiny. The fourth lies between 0.5 * 2**-30 and 1.5 * 2**29.
        if (i % 4 == 0) {
            // Values of ordinary magnitude, through a double as a program
            // would write them: rounded to single precision, then stored.
            double d = std::ldexp(static_cast<double>(rng()) / 4294967296.0 + 0.5, static_cast<int>(rng() % 60) - 30);
            bits = bits_of(static_cast<zv_float_t>(d));
        }
        zv_float_t f = float_of_bits(bits);
        // Random patterns include NaNs and infinities, which have no digits to check.
        if (std::isnan(f) || std::isinf(f)) {
            continue;
        }
        zv_obj_t h = zv_obj_new_float(f);
        std::string text = repr(h);
        ASSERT_EQ(parse(text), h) << text << " from bits " << std::hex << bits;
        // No correctly rounded text with fewer digits reads back. (Below
        // the normal range several texts of the first digit count tried
        // read back, and the closest is not always the shortest.)
        zv_float_t v = zv_obj_float_get(h);
        int digits = significant_digits(text);
        if (std::isnormal(v) && digits > 1) {
            char shorter[40];
            // "%.*e" prints one digit before the point, so a precision of digits - 2 yields digits
            // - 1 significant digits: a text of 3 digits is challenged with one of 2, such as
            // 1.2e+00. One-digit texts are excluded above, as their precision would be negative.
            snprintf(shorter, sizeof(shorter), "%.*e", digits - 2, static_cast<double>(v));
            EXPECT_NE(parse(shorter), h) << text << " but " << shorter << " reads back too";
        }
        ++checked;
    }
    // Guards against the loop passing because nearly all of its values were skipped.
    EXPECT_GT(checked, 30000);
}

TEST_F(FloatTest, ParsingTable) {
    struct {
        const char *text;
        zv_float_t value;
    } cases[] = {
        {"1_000.5", 1000.5f},
        {"1_0.2_5e1_0", 1.025e11f},
        {"  +1.5e3  ", 1500.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-0", -0.0f},
        {"0.000", 0.0f},
        {"1e38", 1e38f},
        {"1e39", INFINITY},
        {"1e-46", 0.0f},
        {"1e999999999999999999", INFINITY},
        {"1e-999999999999999999", 0.0f},
        {" -InFiniTy ", -INFINITY},
        {"inf", INFINITY},
        {"-INF", -INFINITY},
        {"100000000000000000000000000000", 1e29f},
        {"0.00000000000000000000000000000000000001", 1e-38f},
        {"4294967295.9999", 4294967295.0f},
        {"1E5", 100000.0f},
        {"2.5e-3", 0.0025f},
    };
    for (auto &c : cases) {
        zv_obj_t h = parse(c.text);
        ASSERT_TRUE(zv_obj_is_float(h)) << c.text;
        // Some expected literals round too: 4294967295.0f is really 2**32, the nearest
        // single-precision value. The underscore case "1_0.2_5e1_0" reads as 10.25e10.
        EXPECT_EQ(h, zv_obj_new_float(c.value)) << c.text << " read as " << zv_obj_float_get(h);
        // The sign is checked apart because -0.0 and 0.0 compare equal as floats.
        EXPECT_EQ(std::signbit(zv_obj_float_get(h)), std::signbit(c.value)) << c.text;
    }
    // NaN has a single handle, and a minus sign in the text makes no difference.
    EXPECT_EQ(parse("nan"), ZV_OBJ_FLOAT_NAN);
    EXPECT_EQ(parse(" -NaN"), ZV_OBJ_FLOAT_NAN);
    // An underscore has to stand between two digits, so "1_.5", "1e_5" and "1__0" are all refused.
    for (const char *bad : {"", " ", ".", "1e", "1e+", "1.2.3", "e5", "1x", "1j", "--1", "infinit", "nanx", "_",
                            "1_", "_1", "1__0", "1_.5", "1e_5", "1e5_"}) {
        EXPECT_EQ(error_of([&] { parse(bad); }), "ValueError: invalid syntax for number") << "'" << bad << "'";
    }
}

TEST_F(FloatTest, DigitScanner) {
    zv_float_t v;
    const char *s = "1.5abc";
    // The scanner returns a pointer just past the number and leaves the rest to the caller, so the
    // junk after "1.5" is not an error here.
    EXPECT_EQ(zv_parse_float_internal(s, strlen(s), &v), s + 3);
    EXPECT_EQ(v, 1.5f);
    s = "25e-1x";
    EXPECT_EQ(zv_parse_float_internal(s, strlen(s), &v), s + 5);
    EXPECT_EQ(v, 2.5f);
    s = "7e";
    // An exponent mark without digits is malformed and gives nullptr, whereas text with no number
    // at all gives back the start pointer. Callers have to tell these two apart.
    EXPECT_EQ(zv_parse_float_internal(s, strlen(s), &v), nullptr);
    s = "abc";
    EXPECT_EQ(zv_parse_float_internal(s, strlen(s), &v), s);
    // Only the first len characters are read.
    s = "12345";
    EXPECT_EQ(zv_parse_float_internal(s, 2, &v), s + 2);
    EXPECT_EQ(v, 12.0f);
    // Trailing zeros spend no precision: a long run still reads exactly.
    std::string zeros = "1" + std::string(30, '0') + "e-30";
    EXPECT_EQ(zv_parse_float_internal(zeros.data(), zeros.size(), &v), zeros.data() + zeros.size());
    EXPECT_EQ(v, 1.0f);
    // Forty zeros and then 25 make 25e-42, and e41 brings that to 2.5. Neither the leading zeros
    // nor the large exponent may push the value to zero or infinity on the way.
    std::string frac = "0." + std::string(40, '0') + "25e41";
    zv_parse_float_internal(frac.data(), frac.size(), &v);
    EXPECT_EQ(v, 2.5f);
    // Digits beyond the mantissa's capacity only scale the value.
    std::string many = "123456789123456789123456789";
    zv_parse_float_internal(many.data(), many.size(), &v);
    // The ratio turns the tolerance into a relative one; an absolute difference near 1e26 would be
    // far larger than any small bound.
    EXPECT_NEAR(v / 1.23456789e26f, 1.0f, 1e-6f);
    // Powers of ten by the scaling helper.
    EXPECT_EQ(zv_decimal_exp(3.0f, 0), 3.0f);
    EXPECT_EQ(zv_decimal_exp(0.0f, 10), 0.0f);
    EXPECT_EQ(zv_decimal_exp(1.0f, 10), 1e10f);
    EXPECT_EQ(zv_decimal_exp(5.0f, -1), 0.5f);
    EXPECT_EQ(zv_decimal_exp(1.0f, -3), 0.001f);
}

TEST_F(FloatTest, ParsingIsCloseToCorrectRounding) {
    // Against strtof: random decimal texts of up to 12 digits over the whole
    // range read within two units in the last place of the correctly
    // rounded value.
    std::mt19937 rng(777);
    for (int i = 0; i < 20000; ++i) {
        int ndig = 1 + static_cast<int>(rng() % 12);
        std::string digits;
        for (int k = 0; k < ndig; ++k) {
            // The first digit is never zero, so the text really has ndig significant digits.
            digits += static_cast<char>('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
        }
        size_t point = rng() % (digits.size() + 1);
        // The point may fall before the first digit or after the last, which gives forms such as
        // ".123e5" and "123.e5". Exponents run from -42 to 37.
        std::string text = digits.substr(0, point) + "." + digits.substr(point) + "e" +
                           std::to_string(static_cast<int>(rng() % 80) - 42);
        zv_float_t want = strtof(text.c_str(), nullptr);
        zv_float_t got;
        ASSERT_NE(zv_parse_float_internal(text.data(), text.size(), &got), nullptr) << text;
        if (want == 0 || std::isinf(want) || !std::isnormal(want)) {
            continue;  // the extremes are checked by the table
        }
        // Neighbouring floats of the same sign have consecutive bit patterns, so the integer
        // difference counts units in the last place. The texts have no minus sign, so both
        // patterns belong to non-negative values.
        int32_t ulps = static_cast<int32_t>(bits_of(got)) - static_cast<int32_t>(bits_of(want));
        EXPECT_LE(std::abs(ulps), 2) << text << " read " << got << ", correctly " << want;
    }
}

TEST_F(FloatTest, FormatterModes) {
    struct {
        zv_float_t value;
        char fmt;
        int prec;
        char sign;
        const char *text;
    } cases[] = {
        {1.5f, 'e', 6, 0, "1.500000e+00"},
        {1.5f, 'E', 2, 0, "1.50E+00"},
        {1.5f, 'e', 0, 0, "2e+00"},
        {1234.4f, 'e', 3, '+', "+1.234e+03"},
        {0.000123f, 'e', 2, ' ', " 1.23e-04"},
        {1e-40f, 'e', 2, 0, "1.00e-40"},
        {2.675f, 'f', 2, 0, "2.67"},
        {0.7f, 'f', 0, 0, "1"},
        {0.3f, 'f', 0, 0, "0"},
        {0.0004f, 'f', 3, 0, "0.000"},
        {0.0006f, 'f', 3, 0, "0.001"},
        {-0.001f, 'f', 2, 0, "-0.00"},
        {9.96f, 'f', 1, 0, "10.0"},
        {99.99f, 'f', 1, 0, "100.0"},
        {1e10f, 'f', 6, 0, "10000000000.000000"},
        {1e20f, 'f', 3, 0, "100000000000000000000.000"},
        {123456789.0f, 'g', 6, 0, "1.23457e+08"},
        {999999.5f, 'g', 6, 0, "1e+06"},
        {0.0001f, 'g', 6, 0, "0.0001"},
        {0.00001f, 'g', 6, 0, "1e-05"},
        {1e-10f, 'G', 6, 0, "1E-10"},
        {100.0f, 'g', -1, 0, "100"},
        {0.5f, 'g', 0, 0, "0.5"},
        {0.0f, 'e', 3, 0, "0.000e+00"},
        {0.0f, 'f', 2, 0, "0.00"},
        {-0.0f, 'g', 6, 0, "-0"},
        {INFINITY, 'E', 2, 0, "INF"},
        {-INFINITY, 'f', 2, '+', "-inf"},
        {NAN, 'g', 6, '+', "+nan"},
        {-NAN, 'F', 6, 0, "NAN"},
    };
    // Several rows depend on rounding. 2.675f is really about 2.67499995 and so gives 2.67; 9.96
    // and 99.99 carry into a new leading digit; 999999.5 carries under 'g' and moves to exponent
    // form. A value that rounds to zero keeps its minus, while the sign of a NaN is not shown
    // unless one is requested.
    for (auto &c : cases) {
        EXPECT_EQ(format(c.value, c.fmt, c.prec, c.sign), c.text)
            << c.value << " as %" << (c.sign ? std::string(1, c.sign) : "") << "." << c.prec << c.fmt;
    }
}

TEST_F(FloatTest, FormatterStaysInsideTheBuffer) {
    // Requests far beyond the buffer in every mode; a guard area after the
    // 19 usable bytes must stay untouched, and the text must be complete.
    struct {
        zv_float_t value;
        char fmt;
        int prec;
        const char *text;
    } cases[] = {
        {1.5f, 'e', 50, "-1.50000000000e+00"},
        {1.5f, 'g', 50, "-1.5"},
        {1.5f, 'f', 50, "-1.5"},
        {1e30f, 'f', 2, "-1e+30"},
        {1e11f, 'f', 6, "-1e+11"},
        {1e15f, 'g', ZV_FLOAT_REPR_PREC, "-1000000000000000"},
        {1.17549435e-38f, 'e', 40, "-1.17549440000e-38"},
        {3.4e38f, 'g', 40, "-3.4e+38"},
    };
    for (auto &c : cases) {
        char buf[64];
        memset(buf, '#', sizeof(buf));
        // The size of 19 includes the terminator, leaving 18 characters, and the negated value
        // makes the minus use one of them. "-1.50000000000e+00" fills them exactly; fixed notation
        // that would not fit gives way to a shorter form, as 1e11 with six decimals does.
        int n = zv_format_float(-c.value, buf, 19, c.fmt, c.prec, '\0');
        EXPECT_EQ(std::string(buf), c.text) << c.fmt << " " << c.prec;
        EXPECT_EQ(static_cast<size_t>(n), strlen(c.text));
        for (size_t i = 19; i < sizeof(buf); ++i) {
            ASSERT_EQ(buf[i], '#') << "written past the buffer at " << i << " for " << c.fmt << c.prec;
        }
    }
    // Rounded texts: the digits are the closest for the requested count.
    std::mt19937 rng(99);
    for (int i = 0; i < 5000; ++i) {
        zv_float_t f = std::ldexp(static_cast<float>(rng() % 1000000) / 1000000.0f + 1.0f, static_cast<int>(rng() % 40) - 20);
        int prec = static_cast<int>(rng() % 5);
        std::string text = format(f, 'e', prec);
        double got = strtod(text.c_str(), nullptr);
        // This is the place value of the last printed digit: for 3.14e+00 with precision 2 it is
        // 0.01. A correct rounding is off by at most half of that, and the extra term allows about
        // two steps of single precision for the formatter's own arithmetic.
        double unit = std::pow(10.0, std::floor(std::log10(std::fabs(got))) - prec);
        EXPECT_LE(std::fabs(got - f), unit / 2 + std::fabs(f) * 2.4e-7) << text << " for " << f;
    }
}

TEST_F(FloatTest, Arithmetic) {
    // The remainder takes the sign of the divisor, paired with a quotient rounded down: -7 is -4 *
    // 2 + 1, and 7 is -4 * -2 - 1. A zero remainder follows the same rule, hence the negative zero
    // below.
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_MODULO, -7.0f, 2.0f)), 1.0f);
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_MODULO, 7.0f, -2.0f)), -1.0f);
    zv_float_t z = fval(fop(ZV_BINARY_OP_MODULO, 0.0f, -2.0f));
    EXPECT_EQ(z, 0.0f);
    EXPECT_TRUE(std::signbit(z));
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_FLOOR_DIVIDE, 7.0f, 2.0f)), 3.0f);
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_FLOOR_DIVIDE, -7.0f, 2.0f)), -4.0f);
    // 0.1f is slightly more than a tenth, so ten of them do not fit into 1.0 and the floor is 9.
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_FLOOR_DIVIDE, 1.0f, 0.1f)), 9.0f);
    z = fval(fop(ZV_BINARY_OP_FLOOR_DIVIDE, -0.0f, 5.0f));
    EXPECT_EQ(z, 0.0f);
    EXPECT_TRUE(std::signbit(z));
    EXPECT_EQ(repr(fop(ZV_BINARY_OP_DIVMOD, -7.5f, 2.0f)), "(-4.0, 0.5)");
    zv_float_t x = 5.0f, y = -3.0f;
    // Both arguments are overwritten, x with the quotient and y with the remainder: 5 is -2 * -3 -
    // 1.
    zv_obj_float_divmod(&x, &y);
    EXPECT_EQ(x, -2.0f);
    EXPECT_EQ(y, -1.0f);
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_INPLACE_ADD, 0.5f, 0.25f)), 0.75f);
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_TRUE_DIVIDE, 1.0f, 4.0f)), 0.25f);
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_POWER, 2.0f, 0.5f)), stored(powf(2.0f, 0.5f)));
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_POWER, -2.0f, 3.0f)), -8.0f);
    // A negative base with a fractional exponent is a complex power.
    zv_obj_t c = fop(ZV_BINARY_OP_POWER, -8.0f, 1.0f / 3.0f);
    ASSERT_TRUE(zv_obj_is_exact_type(c, &zv_type_complex));
    zv_float_t re, im;
    // The principal cube root of -8 has magnitude 2 and angle 60 degrees, which gives 1 + 1.732j
    // and not the real root -2.
    zv_obj_complex_get(c, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
    for (zv_binary_op_t op : {ZV_BINARY_OP_TRUE_DIVIDE, ZV_BINARY_OP_FLOOR_DIVIDE, ZV_BINARY_OP_MODULO,
                              ZV_BINARY_OP_DIVMOD}) {
        EXPECT_EQ(error_of([&] { fop(op, 1.0f, 0.0f); }), "ZeroDivisionError: division by zero") << op;
    }
    EXPECT_EQ(error_of([] { fop(ZV_BINARY_OP_POWER, 0.0f, -1.0f); }), "ZeroDivisionError: division by zero");
    // An exponent of minus infinity is an exception to the rule above: it gives infinity where -1
    // raises.
    EXPECT_EQ(fval(fop(ZV_BINARY_OP_POWER, 0.0f, -INFINITY)), INFINITY);
    // Comparisons are IEEE: nothing compares with NaN.
    for (zv_binary_op_t op : {ZV_BINARY_OP_LESS, ZV_BINARY_OP_MORE, ZV_BINARY_OP_EQUAL, ZV_BINARY_OP_LESS_EQUAL,
                              ZV_BINARY_OP_MORE_EQUAL}) {
        EXPECT_EQ(fop(op, NAN, 1.0f), zv_const_false) << op;
        EXPECT_EQ(fop(op, NAN, NAN), zv_const_false) << op;
    }
    EXPECT_EQ(fop(ZV_BINARY_OP_LESS_EQUAL, 1.0f, 1.0f), zv_const_true);
    zv_obj_t nan = zv_obj_new_float(NAN);
    // Even the very same handle is unequal to itself when it holds NaN, so equality must not take
    // a shortcut on identity.
    EXPECT_FALSE(zv_obj_equal(nan, nan));
    // Any number on the right; other objects are not supported.
    EXPECT_EQ(fval(zv_obj_float_binary_op(ZV_BINARY_OP_MULTIPLY, 1.5f, si(4))), 6.0f);
    EXPECT_EQ(fval(zv_obj_float_binary_op(ZV_BINARY_OP_SUBTRACT, 1.5f, zv_const_true)), 0.5f);
    // 0x10000000000 is 2**40, where neighbouring floats are 131072 apart. The added 1 is lost, and
    // the expected literal rounds to 2**40 as well.
    EXPECT_EQ(fval(zv_obj_float_binary_op(ZV_BINARY_OP_ADD, 1.0f, int_of("0x10000000000"))), 1099511627777.0f);
    EXPECT_EQ(zv_obj_float_binary_op(ZV_BINARY_OP_ADD, 1.0f, str("1")), ZV_OBJ_NULL);
    EXPECT_EQ(zv_obj_float_binary_op(ZV_BINARY_OP_LSHIFT, 1.0f, si(1)), ZV_OBJ_NULL);
    // A complex right operand turns the whole operation complex.
    EXPECT_EQ(repr(zv_obj_float_binary_op(ZV_BINARY_OP_ADD, 1.0f, zv_obj_new_complex(0, 2))), "(1+2j)");
}

TEST_F(FloatTest, UnaryHashAndConstructor) {
    auto unary = ZV_OBJ_TYPE_GET_SLOT(&zv_type_float, unary_op);
    zv_obj_t one = zv_obj_new_float(1.0f);
    EXPECT_EQ(unary(ZV_UNARY_OP_ABS, one), one);
    EXPECT_EQ(unary(ZV_UNARY_OP_ABS, zv_obj_new_float(-0.0f)), zv_obj_new_float(0.0f));
    EXPECT_EQ(unary(ZV_UNARY_OP_NEGATIVE, one), zv_obj_new_float(-1.0f));
    EXPECT_EQ(unary(ZV_UNARY_OP_BOOL, zv_obj_new_float(-0.0f)), zv_const_false);
    EXPECT_EQ(unary(ZV_UNARY_OP_POSITIVE, one), one);
    struct {
        zv_float_t value;
        zv_int_t hash;
    } hashes[] = {
        {1.5f, 1},
        {-2.5f, -2},
        {0.0f, 0},
        {NAN, 0},
        {INFINITY, 314159},
        {-INFINITY, -314159},
        {-1073741824.0f, -1073741824},
        // Beyond a machine word: the low 32 bits of the integer's magnitude.
        {2147483648.0f, static_cast<zv_int_t>(0x80000000u)},
        {2147483904.0f, static_cast<zv_int_t>(0x80000100u)},
        {-2147483904.0f, -static_cast<zv_int_t>(0x80000100u)},
        {1099511627776.0f, 0},
        {3.0e20f, 0},
        {3.4028235e38f, 0},
    };
    for (auto &h : hashes) {
        // The fraction is cut towards zero, so -2.5 hashes to -2. 2147483904 is 0x80000100 and
        // keeps those bits, while 2**40 has nothing set in its low 32 bits and hashes to 0.
        EXPECT_EQ(zv_float_hash(h.value), h.hash) << h.value;
        zv_obj_t handle = zv_obj_new_float(h.value);
        // The slot sees the value as stored, which may differ from the table's literal, so it is
        // compared with the hash of what the handle holds.
        EXPECT_EQ(unary(ZV_UNARY_OP_HASH, handle), zv_obj_new_small_int(zv_float_hash(zv_obj_float_get(handle))));
    }
    auto make = [](std::initializer_list<zv_obj_t> args) {
        return ZV_OBJ_TYPE_GET_SLOT(&zv_type_float, make_new)(&zv_type_float, args.size(), 0, args.begin());
    };
    EXPECT_EQ(make({}), zv_obj_new_float(0.0f));
    EXPECT_EQ(make({str(" 1.5 ")}), zv_obj_new_float(1.5f));
    EXPECT_EQ(make({bytes("2.5e1")}), zv_obj_new_float(25.0f));
    EXPECT_EQ(make({si(3)}), zv_obj_new_float(3.0f));
    EXPECT_EQ(make({zv_const_true}), zv_obj_new_float(1.0f));
    EXPECT_EQ(make({int_of("0x10000000000")}), zv_obj_new_float(1099511627776.0f));
    // A float argument is handed back with the same handle.
    EXPECT_EQ(make({one}), one);
    EXPECT_EQ(error_of([&] { make({str("abc")}); }), "ValueError: invalid syntax for number");
    EXPECT_EQ(error_of([&] { make({str("1j")}); }), "ValueError: invalid syntax for number");
    EXPECT_EQ(error_of([&] { make({zv_const_none}); }), "TypeError: can't convert NoneType to float");
}

TEST_F(FloatTest, RoundHelper) {
    struct {
        zv_float_t x;
        zv_int_t n;
        zv_float_t want;
    } cases[] = {
        {2.5f, 0, 2.0f},
        {3.5f, 0, 4.0f},
        {-2.5f, 0, -2.0f},
        {1.25f, 1, 1.2f},
        {123.456f, -1, 120.0f},
        {125.0f, -1, 120.0f},
        {0.125f, 2, 0.12f},
        {1.5f, 39, 1.5f},              // 10**39 overflows: x itself
        {1.5f, 1000000, 1.5f},
        {1e30f, 10, 1e30f},            // x * 10**10 overflows: x itself
        {123.0f, -46, 0.0f},           // 10**-46 underflows: zero
        {-123.0f, -1000, -0.0f},
    };
    for (auto &c : cases) {
        // Ties go to the even digit: 2.5 gives 2, 3.5 gives 4, and 125 rounded to tens gives 120.
        zv_float_t r = zv_float_round(c.x, c.n);
        EXPECT_EQ(r, c.want) << "round(" << c.x << ", " << c.n << ")";
        // A negative number rounded away to nothing has to become -0.0, which the plain comparison
        // would not notice.
        EXPECT_EQ(std::signbit(r), std::signbit(c.want)) << "round(" << c.x << ", " << c.n << ")";
        // Scaling by an overflowed power and back would compute infinity over infinity, which is
        // NaN; the rows with n of 39 and 1000000 aim at that.
        EXPECT_FALSE(std::isnan(r));
    }
    EXPECT_TRUE(std::isinf(zv_float_round(INFINITY, 2)));
    EXPECT_TRUE(std::isnan(zv_float_round(NAN, 2)));
}

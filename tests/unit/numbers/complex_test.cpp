// Complex numbers: construction and parsing, arithmetic and its errors,
// unary operations, attributes and printing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "number_support.h"
#include "py/objfloat.h"

// Exercises the complex type through its slots (make_new, binary_op, unary_op, attr) and through
// the number parser, without running any script code. The small static helpers wrap those entry
// points, and most results are compared through repr, so printing has to work for the other tests
// to mean anything. Two outcomes are kept apart: a raised exception, which error_of turns into its
// message, and ZV_OBJ_NULL, by which a slot reports that it does not handle the request.
class ComplexTest : public NumberFixture {
protected:
    static zv_obj_t cx(zv_float_t r, zv_float_t i) { return zv_obj_new_complex(r, i); }
    static zv_obj_t make(std::initializer_list<zv_obj_t> args) {
        // The zero is the number of keyword arguments. The pointer from begin() is valid just for
        // the duration of the call, as the list's array belongs to the caller's expression.
        return ZV_OBJ_TYPE_GET_SLOT(&zv_type_complex, make_new)(&zv_type_complex, args.size(), 0, args.begin());
    }
    static zv_obj_t cop(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
        return ZV_OBJ_TYPE_GET_SLOT(&zv_type_complex, binary_op)(op, lhs, rhs);
    }
    static zv_obj_t unary(zv_unary_op_t op, zv_obj_t o) {
        return ZV_OBJ_TYPE_GET_SLOT(&zv_type_complex, unary_op)(op, o);
    }
    static zv_obj_t parse(const std::string &s, bool allow_imag, bool force_complex) {
        return zv_parse_num_decimal(s.data(), s.size(), allow_imag, force_complex, nullptr);
    }
    template <typename F>
    static std::string error_of(F f) {
        zv_obj_t exc = catch_exception(f);
        // An empty string means that nothing was raised, so comparing with a message also fails
        // when the expected error is absent.
        return exc == ZV_OBJ_NULL ? "" : message_of(exc);
    }
};

TEST_F(ComplexTest, Printing) {
    struct {
        zv_float_t r, i;
        const char *text;
    } cases[] = {
        {0, 2, "2j"},
        {-0.0f, 1, "1j"},
        {0, 0, "0j"},
        {0, -1.5f, "-1.5j"},
        {1, 2, "(1+2j)"},
        {1, -2, "(1-2j)"},
        {1, 0, "(1+0j)"},
        {1, -0.0f, "(1-0j)"},
        {-2.5f, 0.1f, "(-2.5+0.1j)"},
        {1.5f, NAN, "(1.5+nanj)"},
        {1, INFINITY, "(1+infj)"},
        {1e20f, 1e-10f, "(1e+20+1e-10j)"},
    };
    // A zero real part of either sign is dropped together with the parentheses, as in "1j" for
    // (-0.0, 1). A zero imaginary part stays and shows its sign, as in "(1-0j)".
    for (auto &c : cases) {
        EXPECT_EQ(repr(cx(c.r, c.i)), c.text);
    }
}

TEST_F(ComplexTest, ParsingAndConstruction) {
    struct {
        const char *text;
        const char *value;
    } cases[] = {
        {"1+2j", "(1+2j)"},
        {" -1.5-2.5e1J ", "(-1.5-25j)"},
        {"1+j", "(1+1j)"},
        {"1-j", "(1-1j)"},
        {"j", "1j"},
        {"-j", "-1j"},
        {"3.5j", "3.5j"},
        {"1.5", "(1.5+0j)"},
        {"inf+nanj", "(inf+nanj)"},
        {"-InF", "(-inf+0j)"},
        {"1e5+1e-5j", "(100000+1e-05j)"},
    };
    for (auto &c : cases) {
        // Going back through repr normalises the spelling, so "-2.5e1J" is expected as -25j and a
        // lone "j" as 1j.
        zv_obj_t v = make({str(c.text)});
        EXPECT_TRUE(zv_obj_is_exact_type(v, &zv_type_complex)) << c.text;
        EXPECT_EQ(repr(v), c.value) << c.text;
    }
    // The real part has to come first and the second part must end in j, so "2j+1" and "1+2" fail.
    // The parenthesised form that repr prints is refused as well.
    for (const char *bad : {"", "1+", "1+2", "(1+2j)", "1+2jj", "1 + 2j", "2j+1", "1e+j", "jj", "+"}) {
        EXPECT_EQ(error_of([&] { make({str(bad)}); }), "ValueError: invalid syntax for number") << "'" << bad << "'";
    }
    // The lexer's view: an imaginary literal, no real part allowed, and
    // plain reals stay floats.
    EXPECT_EQ(repr(parse("5j", true, false)), "5j");
    EXPECT_TRUE(zv_obj_is_float(parse("5.5", true, false)));
    EXPECT_EQ(error_of([&] { parse("1+2j", true, false); }), "ValueError: invalid syntax for number");
    EXPECT_EQ(error_of([&] { parse("5j", false, false); }), "ValueError: invalid syntax for number");
    // Constructor forms.
    EXPECT_EQ(repr(make({})), "0j");
    EXPECT_EQ(repr(make({si(1), si(2)})), "(1+2j)");
    EXPECT_EQ(repr(make({zv_obj_new_float(1.5f)})), "(1.5+0j)");
    // Two arguments combine as first + second * 1j even when both are complex: 1j + 1j * 1j is
    // -1+1j, and (1+2j) + (3+4j) * 1j is -3+5j.
    EXPECT_EQ(repr(make({cx(0, 1), cx(0, 1)})), "(-1+1j)");
    EXPECT_EQ(repr(make({cx(1, 2), cx(3, 4)})), "(-3+5j)");
    zv_obj_t c = cx(1, 2);
    // A value that is already complex comes back as the same object, which the handle comparison
    // checks.
    EXPECT_EQ(make({c}), c);
    EXPECT_EQ(error_of([&] { make({zv_const_none}); }), "TypeError: can't convert NoneType to complex");
}

TEST_F(ComplexTest, Arithmetic) {
    zv_obj_t a = cx(1, 2);
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_ADD, a, cx(3, -1))), "(4+1j)");
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_SUBTRACT, a, si(1))), "2j");
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_MULTIPLY, a, cx(3, -1))), "(5+5j)");
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_INPLACE_MULTIPLY, a, zv_obj_new_float(0.5f))), "(0.5+1j)");
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_TRUE_DIVIDE, a, si(2))), "(0.5+1j)");
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_TRUE_DIVIDE, a, cx(0, 2))), "(1-0.5j)");
    // (1+2j)/(1+1j) is (1+2j)(1-1j)/2, that is (3+1j)/2.
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_TRUE_DIVIDE, a, cx(1, 1))), "(1.5+0.5j)");
    EXPECT_EQ(error_of([&] { cop(ZV_BINARY_OP_TRUE_DIVIDE, a, cx(0, 0)); }),
              "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(error_of([&] { cop(ZV_BINARY_OP_TRUE_DIVIDE, a, si(0)); }),
              "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(error_of([&] { cop(ZV_BINARY_OP_FLOOR_DIVIDE, a, si(2)); }),
              "TypeError: can't truncate-divide a complex number");
    // Powers: polar form, and the powers of zero.
    zv_float_t re, im;
    // Powers pass through an angle and a magnitude and pick up rounding error, so they are
    // compared within a tolerance. The square root of 1+1j below has magnitude 2**0.25 and angle
    // pi/8.
    zv_obj_complex_get(cop(ZV_BINARY_OP_POWER, cx(0, 1), si(2)), &re, &im);
    EXPECT_NEAR(re, -1.0f, 1e-6f);
    EXPECT_NEAR(im, 0.0f, 1e-6f);
    zv_obj_complex_get(cop(ZV_BINARY_OP_POWER, cx(1, 1), cx(0.5f, 0)), &re, &im);
    EXPECT_NEAR(re, 1.0986841f, 1e-5f);
    EXPECT_NEAR(im, 0.4550899f, 1e-5f);
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_POWER, cx(0, 0), si(0))), "(1+0j)");
    EXPECT_EQ(repr(cop(ZV_BINARY_OP_POWER, cx(0, 0), zv_obj_new_float(2.5f))), "0j");
    EXPECT_EQ(error_of([&] { cop(ZV_BINARY_OP_POWER, cx(0, 0), si(-1)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(error_of([&] { cop(ZV_BINARY_OP_POWER, cx(0, 0), cx(1, 1)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    // Equality against any number; ordering is not supported.
    EXPECT_EQ(cop(ZV_BINARY_OP_EQUAL, cx(2, 0), si(2)), zv_const_true);
    EXPECT_EQ(cop(ZV_BINARY_OP_EQUAL, cx(2, 1), si(2)), zv_const_false);
    // With the int on the left, equality still has to find its way to the complex comparison.
    EXPECT_TRUE(zv_obj_equal(si(2), cx(2, 0)));
    EXPECT_TRUE(zv_obj_equal(zv_obj_new_float(0.5f), cx(0.5f, 0)));
    EXPECT_EQ(cop(ZV_BINARY_OP_LESS, a, a), ZV_OBJ_NULL);
    EXPECT_EQ(cop(ZV_BINARY_OP_MODULO, a, si(2)), ZV_OBJ_NULL);
    EXPECT_EQ(cop(ZV_BINARY_OP_ADD, a, str("x")), ZV_OBJ_NULL);
}

TEST_F(ComplexTest, UnaryAndAttributes) {
    zv_obj_t c = cx(3, -4);
    EXPECT_EQ(unary(ZV_UNARY_OP_POSITIVE, c), c);
    EXPECT_EQ(repr(unary(ZV_UNARY_OP_NEGATIVE, c)), "(-3+4j)");
    // The parts 3 and -4 give exactly 5, so the float handles can be compared directly with no
    // tolerance.
    EXPECT_EQ(unary(ZV_UNARY_OP_ABS, c), zv_obj_new_float(5.0f));
    EXPECT_EQ(unary(ZV_UNARY_OP_BOOL, c), zv_const_true);
    EXPECT_EQ(unary(ZV_UNARY_OP_BOOL, cx(0, 0)), zv_const_false);
    EXPECT_EQ(unary(ZV_UNARY_OP_BOOL, cx(0, -1)), zv_const_true);
    // The hash is the XOR of the hashes of both parts, each cut towards zero: 3 ^ -4 is -1. For
    // the next line, infinity hashes to 314159 and NaN to 0.
    EXPECT_EQ(unary(ZV_UNARY_OP_HASH, cx(3.5f, -4.5f)), si(3 ^ -4));
    EXPECT_EQ(unary(ZV_UNARY_OP_HASH, cx(INFINITY, NAN)), si(314159));
    EXPECT_EQ(unary(ZV_UNARY_OP_LEN, c), ZV_OBJ_NULL);
    auto attr = ZV_OBJ_TYPE_GET_SLOT(&zv_type_complex, attr);
    // dest[0] carries the request and the answer: ZV_OBJ_NULL asks for a load, and a found
    // attribute replaces it. It must be reset between calls, or an old result would hide a lookup
    // that found nothing.
    zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    attr(c, ZV_QSTR_real, dest);
    EXPECT_EQ(dest[0], zv_obj_new_float(3.0f));
    dest[0] = ZV_OBJ_NULL;
    attr(c, ZV_QSTR_imag, dest);
    EXPECT_EQ(dest[0], zv_obj_new_float(-4.0f));
    dest[0] = ZV_OBJ_NULL;
    attr(c, ZV_QSTR_int, dest);
    EXPECT_EQ(dest[0], ZV_OBJ_NULL);
    // Read-only: a store request is left unhandled.
    dest[0] = ZV_OBJ_SENTINEL;
    // A store is requested by the sentinel in dest[0] with the new value in dest[1]. A handler
    // that accepted it would change dest[0].
    dest[1] = si(1);
    attr(c, ZV_QSTR_real, dest);
    EXPECT_EQ(dest[0], ZV_OBJ_SENTINEL);
    zv_float_t re, im;
    zv_obj_complex_get(c, &re, &im);
    EXPECT_EQ(re, 3.0f);
}

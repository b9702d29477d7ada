// The int type beyond plain arithmetic: the two representations and the
// conversions between them, parsing and its errors, the methods, hashing,
// and the sizes that must fail cleanly instead of wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "number_support.h"
#include "py/gc_test.h"
#include "py/lexer.h"
#include "py/objfloat.h"
#include "py/objtuple.h"
#include "py/vstr.h"

// Drives the integer code directly through its C entry points and checks both the value and the
// representation of what comes back. A small int, from -2**30 to 2**30-1, lives in the handle
// itself, so comparing two handles with EXPECT_EQ proves the result is small, while comparing repr
// text proves only its value. Errors travel by longjmp: tests run the raising call inside
// catch_exception, then turn the exception object into text once control is back. The helpers here
// therefore pass plain C text and heap objects, and build a std::string only where nothing can
// raise any more. The later tests go on to exhaust the heap, fail single allocations and feed
// tokens from a lexer to the number parsers.
class IntTest : public NumberFixture {
protected:
    // Calls the int arm without the runtime's dispatch, so an unsupported operator shows up as a
    // null handle instead of a TypeError.
    static zv_obj_t op(zv_binary_op_t o, zv_obj_t a, zv_obj_t b) { return zv_obj_int_binary_op(o, a, b); }
    // repr(o) as a str object printed into the heap.
    static zv_obj_t repr_obj(zv_obj_t o) {
        vstr_t v;
        zv_print_t print;
        vstr_init_print(&v, 16, &print);
        zv_obj_print_helper(&print, o, PRINT_REPR);
        return zv_obj_new_str_from_vstr(&v);
    }
    // Takes plain text: a temporary std::string would be skipped by a raise.
    static zv_obj_t parse(const char *s, int base) { return zv_parse_num_integer(s, strlen(s), base, nullptr); }
    // The exception text of f(), or "" when it returned.
    template <typename F>
    static std::string error_of(F f) {
        // The message starts with the exception's type name even when its text is empty, as in
        // "ValueError: ", so "" can only mean that f returned.
        zv_obj_t exc = catch_exception(f);
        return exc == ZV_OBJ_NULL ? "" : message_of(exc);
    }
};

TEST_F(IntTest, ResultsFitAreSmallIntsAgain) {
    zv_obj_t two30 = op(ZV_BINARY_OP_POWER, si(2), si(30));
    EXPECT_FALSE(zv_obj_is_small_int(two30));
    EXPECT_EQ(repr(two30), "1073741824");
    // 2**30 - 1 is the largest small int. The left operand is an object, so the result has to be
    // brought back into a handle for this comparison to hold.
    EXPECT_EQ(op(ZV_BINARY_OP_SUBTRACT, two30, si(1)), si(1073741823));
    zv_obj_t two40 = op(ZV_BINARY_OP_LSHIFT, si(1), si(40));
    zv_obj_t two20 = op(ZV_BINARY_OP_LSHIFT, si(1), si(20));
    // 2**40 // 2**20 is 2**20: the dividend is an object, yet the quotient fits a handle again.
    EXPECT_EQ(op(ZV_BINARY_OP_FLOOR_DIVIDE, two40, two20), si(1048576));
    // Overflow of each small-int fast path is promoted, not wrapped.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_LSHIFT, si(1), si(30))), "1073741824");
    // 2**29 * 2 is 2**30, the first value past the small range, so this hits the limit exactly.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_MULTIPLY, si(1 << 29), si(2))), "1073741824");
    // (2**30 - 1)**2 is 2**60 - 2**31 + 1, which needs far more than 32 bits, so the product can't
    // be formed in one machine word.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_MULTIPLY, si(1073741823), si(1073741823))), "1152921502459363329");
    // The sum is 2**31 - 2. It still fits a signed 32-bit word but not a small int, so a check for
    // machine overflow alone would miss it.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_ADD, si(1073741823), si(1073741823))), "2147483646");
    EXPECT_EQ(repr(op(ZV_BINARY_OP_POWER, si(3), si(40))), "12157665459056928801");
    EXPECT_EQ(repr(op(ZV_BINARY_OP_INPLACE_ADD, si(1073741823), si(1))), "1073741824");
    // The small range has one more negative value than positive ones, so negating its minimum, or
    // taking its absolute value, leaves the range.
    EXPECT_EQ(repr(zv_obj_int_unary_op(ZV_UNARY_OP_NEGATIVE, si(-1073741824))), "1073741824");
    EXPECT_EQ(repr(zv_obj_int_unary_op(ZV_UNARY_OP_ABS, si(-1073741824))), "1073741824");
    // -2**30 // -1 is 2**30, the one small-int division whose quotient does not fit the small
    // range.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_FLOOR_DIVIDE, si(-1073741824), si(-1))), "1073741824");
    // The count exceeds the width of a word, where a C shift is undefined. The result must be what
    // shifting forever gives: -1 for a negative value and 0 for the others.
    EXPECT_EQ(op(ZV_BINARY_OP_RSHIFT, si(-1), si(100)), si(-1));
    EXPECT_EQ(op(ZV_BINARY_OP_RSHIFT, si(5), si(31)), si(0));
    // True is 1 on the right.
    EXPECT_EQ(op(ZV_BINARY_OP_ADD, si(2), zv_const_true), si(3));
}

TEST_F(IntTest, PythonRoundingOfDivision) {
    // Quotients round toward minus infinity and the remainder takes the sign of the divisor, so
    // that a == quo * b + rem. For -7 and 2 that is -4 * 2 + 1. The 2**70 rows do the same with
    // objects: 2**70 leaves 1 when divided by 3, so its negative leaves 2. In the last row -5 is
    // -1 * 2**70 + (2**70 - 5).
    struct {
        const char *a, *b;
        const char *quo, *rem;
    } cases[] = {
        {"-7", "2", "-4", "1"},
        {"7", "-2", "-4", "-1"},
        {"-7", "-2", "3", "-1"},
        {"-1180591620717411303424", "3", "-393530540239137101142", "2"},  // -(2**70) // 3
        {"1180591620717411303424", "-3", "-393530540239137101142", "-2"},
        {"-5", "1180591620717411303424", "-1", "1180591620717411303419"},
    };
    for (auto &c : cases) {
        zv_obj_t a = int_of(c.a), b = int_of(c.b);
        EXPECT_EQ(repr(op(ZV_BINARY_OP_FLOOR_DIVIDE, a, b)), c.quo) << c.a << " // " << c.b;
        EXPECT_EQ(repr(op(ZV_BINARY_OP_MODULO, a, b)), c.rem) << c.a << " % " << c.b;
        zv_obj_t t = op(ZV_BINARY_OP_DIVMOD, a, b);
        ASSERT_TRUE(zv_obj_is_exact_type(t, &zv_type_tuple));
        EXPECT_EQ(repr(t), std::string("(") + c.quo + ", " + c.rem + ")");
    }
    // These helpers take and return plain C integers. C's own division truncates, giving -3 for -7
    // / 2 and 1 for 7 % -2, so both results need the correction toward the floor.
    EXPECT_EQ(zv_small_int_floor_divide(-7, 2), -4);
    EXPECT_EQ(zv_small_int_modulo(7, -2), -1);
}

// Objects hold a sign and a magnitude, but shifts and bitwise operators must act as if negatives
// were two's complement with endless leading ones.
TEST_F(IntTest, ShiftsAndBitwiseOnNegatives) {
    zv_obj_t two70 = int_of("1180591620717411303424");
    zv_obj_t neg70 = zv_obj_int_unary_op(ZV_UNARY_OP_NEGATIVE, two70);
    // -2**70 / 2**69 is exactly -2. At a count of 1000 all the value bits are gone and only the
    // sign is left, which gives -1 and not 0.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_RSHIFT, neg70, si(69))), "-2");
    EXPECT_EQ(repr(op(ZV_BINARY_OP_RSHIFT, neg70, si(1000))), "-1");
    // ~x is -x - 1, so ~2**70 is -(2**70 + 1).
    EXPECT_EQ(repr(zv_obj_int_unary_op(ZV_UNARY_OP_INVERT, two70)), "-1180591620717411303425");
    // The low 70 bits of -2**70 are zero, so masking with 0xffff leaves 0, and that comes back as
    // a small int.
    EXPECT_EQ(op(ZV_BINARY_OP_AND, neg70, si(0xffff)), si(0));
    // -1 is all ones at any width, so the small operand has to be extended to cover bit 70 of the
    // other one.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_AND, si(-1), two70)), "1180591620717411303424");
    // Bit 0 of -2**70 is clear, so setting it adds 1 and brings the magnitude down to 2**70 - 1.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_OR, neg70, si(1))), "-1180591620717411303423");
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_INVERT, si(0)), si(-1));
}

TEST_F(IntTest, ArithmeticErrors) {
    zv_obj_t big = int_of("0x10000000000000000");
    EXPECT_EQ(error_of([] { op(ZV_BINARY_OP_LSHIFT, si(1), si(-1)); }), "ValueError: negative shift count");
    EXPECT_EQ(error_of([&] { op(ZV_BINARY_OP_RSHIFT, big, si(-3)); }), "ValueError: negative shift count");
    // The count itself has to fit a machine word, and 2**64 does not. This fails on the
    // conversion, before any memory is asked for; a count that fits but is huge gives MemoryError
    // instead, as HugeSizesFailCleanly shows.
    EXPECT_EQ(error_of([&] { op(ZV_BINARY_OP_LSHIFT, si(1), big); }),
              "OverflowError: overflow converting long int to machine word");
    // Each operator sees a zero divisor with a small int and with an object on the left, so
    // neither representation can skip the check.
    for (zv_binary_op_t o : {ZV_BINARY_OP_FLOOR_DIVIDE, ZV_BINARY_OP_MODULO, ZV_BINARY_OP_TRUE_DIVIDE,
                             ZV_BINARY_OP_DIVMOD}) {
        EXPECT_EQ(error_of([&] { op(o, si(5), si(0)); }), "ZeroDivisionError: division by zero") << o;
        EXPECT_EQ(error_of([&] { op(o, big, si(0)); }), "ZeroDivisionError: division by zero") << o;
    }
    // Unsupported operators answer null for the runtime to report.
    EXPECT_EQ(op(ZV_BINARY_OP_MAT_MULTIPLY, big, si(1)), ZV_OBJ_NULL);
    // The operator is supported here but the right operand is not a number; that too answers null
    // and does not raise.
    EXPECT_EQ(op(ZV_BINARY_OP_ADD, big, zv_const_none), ZV_OBJ_NULL);
}

TEST_F(IntTest, MixedWithFloatAndComplex) {
    // A negative exponent and true division go to float.
    zv_obj_t half = op(ZV_BINARY_OP_POWER, si(2), si(-1));
    ASSERT_TRUE(zv_obj_is_float(half));
    EXPECT_EQ(zv_obj_float_get(half), 0.5f);
    EXPECT_EQ(zv_obj_float_get(op(ZV_BINARY_OP_TRUE_DIVIDE, si(7), si(2))), 3.5f);
    zv_obj_t big = int_of("1099511627776");  // 2**40
    // Powers of two are exact in single precision, so 2**40 / 2**20 can be compared for equality
    // without a tolerance.
    EXPECT_EQ(zv_obj_float_get(op(ZV_BINARY_OP_TRUE_DIVIDE, big, si(1 << 20))), 1048576.0f);
    // 2**40 is about 1.0995e12, which is below 1.5e12.
    EXPECT_EQ(op(ZV_BINARY_OP_LESS, big, zv_obj_new_float(1.5e12f)), zv_const_true);
    EXPECT_EQ(zv_obj_float_get(op(ZV_BINARY_OP_ADD, si(1), zv_obj_new_float(0.5f))), 1.5f);
    zv_obj_t c = op(ZV_BINARY_OP_MULTIPLY, si(2), zv_obj_new_complex(1, 2));
    ASSERT_TRUE(zv_obj_is_exact_type(c, &zv_type_complex));
    EXPECT_EQ(repr(c), "(2+4j)");
    // Floats compare equal to ints of the same value.
    EXPECT_TRUE(zv_obj_equal(big, zv_obj_new_float(1099511627776.0f)));
}

TEST_F(IntTest, ParsingBasesPrefixesAndErrors) {
    // Base 0 takes the base from the prefix and defaults to 10; an explicit base accepts its own
    // prefix, so "0x1f" works with 16 and fails with 10. A leading zero under base 0 is allowed
    // only when the whole number is zero: "00" parses, "010" does not. "0x" under base 0 reports
    // base 16, the base in force once the prefix is read. "zz" in base 36 is 35 * 36 + 35 = 1295.
    struct {
        const char *text;
        int base;
        const char *value;  // or the error text
    } cases[] = {
        {"0x1f", 0, "31"},
        {"0x1f", 16, "31"},
        {"0X1F", 0, "31"},
        {"-0b101", 0, "-5"},
        {"0o17", 8, "15"},
        {"00", 0, "0"},
        {"0_0", 0, "0"},
        {"1_000", 10, "1000"},
        {"1_000_000_000_000", 10, "1000000000000"},
        {" 12 ", 10, "12"},
        {"\t-12\n", 0, "-12"},
        {"zz", 36, "1295"},
        {"-1073741824", 10, "-1073741824"},
        {"1073741824", 10, "1073741824"},
        {"0x1f", 10, "ValueError: invalid syntax for integer with base 10"},
        {"010", 0, "ValueError: invalid syntax for integer with base 0"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"-", 10, "ValueError: invalid syntax for integer with base 10"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"123456789012345678901234567890x", 10, "ValueError: invalid syntax for integer with base 10"},
        {"5", 1, "ValueError: base must be 2-36"},
        {"5", 37, "ValueError: base must be 2-36"},
    };
    for (auto &c : cases) {
        std::string got;
        // parse runs before repr makes its temporary string, and got lives outside the lambda, so
        // a parse error jumps over no C++ destructor.
        zv_obj_t exc = catch_exception([&] { got = repr(parse(c.text, c.base)); });
        if (exc != ZV_OBJ_NULL) {
            got = message_of(exc);
        }
        EXPECT_EQ(got, c.value) << "int('" << c.text << "', " << c.base << ")";
    }
    // -2**30 parses through the big path but is a small int.
    EXPECT_EQ(parse("-1073741824", 10), si(-1073741824));
    // The big-number entry advances the text past the digits it used.
    const char *s = "123456789012345678901234567890!";
    // The text carries no minus sign: the true argument is what makes the result negative. Unlike
    // parse, this entry does not reject the trailing "!" but stops there and leaves it to the
    // caller.
    zv_obj_t v = zv_obj_new_int_from_str_len(&s, strlen(s), true, 10);
    EXPECT_EQ(repr(v), "-123456789012345678901234567890");
    EXPECT_STREQ(s, "!");
}

TEST_F(IntTest, Constructor) {
    auto make = [](std::initializer_list<zv_obj_t> args) {
        return zv_obj_int_make_new(&zv_type_int, args.size(), 0, args.begin());
    };
    EXPECT_EQ(make({}), si(0));
    EXPECT_EQ(make({str("  -42 ")}), si(-42));
    EXPECT_EQ(make({bytes("17")}), si(17));
    EXPECT_EQ(make({str("ff"), si(16)}), si(255));
    EXPECT_EQ(make({zv_const_true}), si(1));
    // Conversion from float truncates toward zero, so -1.5 gives -1, where floor division would
    // give -2.
    EXPECT_EQ(make({zv_obj_new_float(-1.5f)}), si(-1));
    EXPECT_EQ(repr(make({zv_obj_new_float(1099511627776.0f)})), "1099511627776");
    // The float as a handle keeps all but its two lowest mantissa bits.
    EXPECT_EQ(repr(make({zv_obj_new_float(-3.0e20f)})), "-299999970827891113984");
    // The message is the same for both infinities; the sign is not reported.
    EXPECT_EQ(error_of([&] { make({zv_obj_new_float(INFINITY)}); }), "OverflowError: can't convert inf to int");
    EXPECT_EQ(error_of([&] { make({zv_obj_new_float(-INFINITY)}); }), "OverflowError: can't convert inf to int");
    EXPECT_EQ(error_of([&] { make({zv_obj_new_float(NAN)}); }), "ValueError: can't convert NaN to int");
    EXPECT_EQ(error_of([&] { make({zv_const_none}); }), "TypeError: can't convert NoneType to int");
    // With a base given, the first argument has to be text. An int is refused even though it would
    // convert by itself.
    EXPECT_EQ(error_of([&] { make({si(5), si(10)}); }), "TypeError: can't convert int to int");
    EXPECT_EQ(error_of([&] { make({str("12.5")}); }), "ValueError: invalid syntax for integer with base 10");
    zv_obj_t args3[] = {si(1), si(2), si(3)};
    // Only the fact that three arguments raise is checked; the wording is left open.
    EXPECT_NE(error_of([&] { zv_obj_int_make_new(&zv_type_int, 3, 0, args3); }), "");
    // The float conversion near the small-int boundary.
    EXPECT_EQ(zv_obj_new_int_from_float(-1073741824.0f), si(-1073741824));
    EXPECT_EQ(repr(zv_obj_new_int_from_float(1073741824.0f)), "1073741824");
    EXPECT_EQ(zv_obj_new_int_from_float(0.999f), si(0));
}

TEST_F(IntTest, MachineWordConversions) {
    // A machine word is wider than a small int: -1073741825 is -2**30 - 1, which needs an object
    // yet still fits 32 bits. 0x100000000 has all its low 32 bits clear, so a check that looked
    // only at the truncated word would take it for 0.
    struct {
        const char *text;
        bool fits;
        zv_int_t value;
    } cases[] = {
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"0x100000000", false, 0},
        {"-1073741825", true, -1073741825},
    };
    for (auto &c : cases) {
        zv_obj_t v = int_of(c.text);
        zv_int_t got = 0;
        zv_obj_t exc = catch_exception([&] { got = zv_obj_int_get_checked(v); });
        EXPECT_EQ(exc == ZV_OBJ_NULL, c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(got, c.value) << c.text;
        } else {
            EXPECT_EQ(message_of(exc), "OverflowError: overflow converting long int to machine word");
        }
    }
    // Truncation keeps the low 32 bits of the magnitude, negated.
    EXPECT_EQ(zv_obj_int_get_truncated(int_of("0x1234567890")), 0x34567890);
    EXPECT_EQ(zv_obj_int_get_truncated(int_of("-0x1234567890")), -0x34567890);
    EXPECT_EQ(zv_obj_int_sign(int_of("-0x1234567890")), -1);
    // A newly made object has no digits yet and counts as zero, although it is not the small int
    // 0.
    EXPECT_EQ(zv_obj_int_sign(ZV_OBJ_FROM_PTR(zv_obj_int_new_mpz())), 0);
    // 64-bit construction always makes an object.
    EXPECT_FALSE(zv_obj_is_small_int(zv_obj_new_int_from_ll(5)));
    // The magnitude 2**63 has no positive counterpart in a signed 64-bit integer, so it can't be
    // reached by a plain signed negation.
    EXPECT_EQ(repr(zv_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(repr(zv_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    EXPECT_TRUE(zv_obj_is_small_int(zv_obj_new_int_from_uint(0x3fffffff)));
    EXPECT_EQ(repr(zv_obj_new_int_from_uint(0x40000000)), "1073741824");
    // To float: accumulated in single precision from the top digit.
    EXPECT_EQ(zv_obj_int_as_float_impl(int_of("0x10000000000")), 1099511627776.0f);
    EXPECT_EQ(zv_obj_int_as_float_impl(int_of("-0x10000000000")), -1099511627776.0f);
    // 2**200 is beyond the largest single-precision value, about 2**128. The conversion gives
    // infinity instead of raising.
    EXPECT_TRUE(std::isinf(zv_obj_int_as_float_impl(op(ZV_BINARY_OP_LSHIFT, si(1), si(200)))));
}

TEST_F(IntTest, IdIsTheAddressSmallOnlyWhenItFits) {
    zv_obj_t o = bytes("abc");
    zv_obj_t id = zv_obj_id(o);
    // Both sides are compared as unsigned, because an address of 0x80000000 or more would read as
    // negative in a signed word.
    EXPECT_EQ(static_cast<zv_uint_t>(zv_obj_get_int_truncated(id)), static_cast<zv_uint_t>(o));
    EXPECT_EQ(zv_obj_is_small_int(id), o < 0x40000000u);
    EXPECT_GE(zv_obj_int_sign(id), 0);
    // An address above the small-int range is a non-negative big integer.
    zv_obj_t high = zv_obj_new_int_from_uint(0xfffffff0u);
    EXPECT_FALSE(zv_obj_is_small_int(high));
    EXPECT_EQ(repr(high), "4294967280");
}

TEST_F(IntTest, Hash) {
    auto hash = [](zv_obj_t o) { return zv_obj_int_unary_op(ZV_UNARY_OP_HASH, o); };
    EXPECT_EQ(hash(si(-5)), si(-5));
    // An int object equal to a small value hashes like it.
    EXPECT_EQ(hash(zv_obj_new_int_from_ll(-5)), si(-5));
    // The hash comes from the truncated word: the low 32 bits of 0x123456789 are 0x23456789, which
    // is below 0x40000000 and so fits a small int.
    EXPECT_EQ(hash(int_of("0x123456789")), zv_obj_new_small_int(0x23456789));
    EXPECT_EQ(hash(int_of("-0x123456789")), zv_obj_new_small_int(-0x23456789));
    // Integral floats hash like the equal int, also beyond a machine word.
    for (zv_float_t v : {1099511627776.0f, -1099511627776.0f, 3.0e20f, 2147483648.0f, 6442450944.0f, 1.5e9f,
                         -2.5e9f, 3.4028235e38f}) {
        zv_obj_t f = zv_obj_new_float(v);
        // The float is read back from the object instead of using v, because the handle drops the
        // two lowest mantissa bits. An int made from v could differ from the value that is hashed.
        zv_obj_t i = zv_obj_new_int_from_float(zv_obj_float_get(f));
        EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(&zv_type_float, unary_op)(ZV_UNARY_OP_HASH, f),
                  zv_obj_is_small_int(i) ? i : hash(i))
            << v;
        EXPECT_TRUE(zv_obj_equal(f, i)) << v;
    }
}

TEST_F(IntTest, UnaryOperators) {
    zv_obj_t big = int_of("0x123456789abcdef");
    // Handles are compared, so a value that needs no change must come back as the same object, not
    // as an equal copy.
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_POSITIVE, big), big);
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_ABS, big), big);
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_INT_MAYBE, big), big);
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_BOOL, big), zv_const_true);
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_BOOL, si(0)), zv_const_false);
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_LEN, big), ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_is_true(big));
    EXPECT_FALSE(zv_obj_is_true(ZV_OBJ_FROM_PTR(zv_obj_int_new_mpz())));
    // The negation of an int object that fits is a small int.
    EXPECT_EQ(zv_obj_int_unary_op(ZV_UNARY_OP_NEGATIVE, int_of("1073741824")), si(-1073741824));
    // bool delegates to the int arm.
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(&zv_type_bool, binary_op)(ZV_BINARY_OP_ADD, zv_const_true, si(1)), si(2));
}

TEST_F(IntTest, BitLength) {
    zv_obj_t bit_length = int_method(ZV_QSTR_bit_length);
    ASSERT_NE(bit_length, ZV_OBJ_NULL);
    // The length is that of the magnitude, without the sign: 2**30 is a one followed by 30 zeros,
    // which makes 31 bits, and 2**70 likewise makes 71.
    EXPECT_EQ(call(bit_length, {si(-1073741824)}), si(31));
    EXPECT_EQ(call(bit_length, {op(ZV_BINARY_OP_LSHIFT, si(1), si(70))}), si(71));
    EXPECT_EQ(call(bit_length, {si(0)}), si(0));
    EXPECT_EQ(call(bit_length, {int_of("-0xffffffff")}), si(32));
}

TEST_F(IntTest, ToBytes) {
    zv_obj_t to_bytes = int_method(ZV_QSTR_to_bytes);
    ASSERT_NE(to_bytes, ZV_OBJ_NULL);
    // One signed byte holds -128 to 127, so the rows step over each end, and the 2**39 rows do the
    // same for five bytes. Negative values fill with 0xff: -2**40 in eight little-endian bytes is
    // five zeros and then three 0xff. The repr shows printable bytes as characters, so 12 34 56 78
    // 9a reads as \x12, then 4Vx, then \x9a. Zero fits in no bytes at all, but 1 does not.
    struct {
        const char *value;
        int length;
        const char *order;
        bool is_signed;
        const char *result;  // the bytes, or the error text
    } cases[] = {
        {"255", 1, "big", false, "b'\\xff'"},
        {"255", 1, "big", true, "OverflowError: value must fit in 1 byte(s)"},
        {"-1", 2, "little", true, "b'\\xff\\xff'"},
        {"-1", 2, "little", false, "OverflowError: value must fit in 2 byte(s)"},
        {"-128", 1, "big", true, "b'\\x80'"},
        {"-129", 1, "big", true, "OverflowError: value must fit in 1 byte(s)"},
        {"127", 1, "big", true, "b'\\x7f'"},
        {"128", 1, "big", true, "OverflowError: value must fit in 1 byte(s)"},
        {"0", 0, "big", false, "b''"},
        {"1", 0, "big", false, "OverflowError: value must fit in 0 byte(s)"},
        {"258", 4, "little", false, "b'\\x02\\x01\\x00\\x00'"},
        {"-2", 6, "big", true, "b'\\xff\\xff\\xff\\xff\\xff\\xfe'"},
        {"0x123456789a", 5, "big", false, "b'\\x124Vx\\x9a'"},
        {"0x123456789a", 4, "big", false, "OverflowError: value must fit in 4 byte(s)"},
        {"-0x8000000000", 5, "big", true, "b'\\x80\\x00\\x00\\x00\\x00'"},
        {"-0x8000000001", 5, "big", true, "OverflowError: value must fit in 5 byte(s)"},
        {"0x8000000000", 5, "big", true, "OverflowError: value must fit in 5 byte(s)"},
        {"-0x10000000000", 8, "little", true, "b'\\x00\\x00\\x00\\x00\\x00\\xff\\xff\\xff'"},
        {"-0x10000000000", 8, "little", false, "OverflowError: value must fit in 8 byte(s)"},
        {"5", -1, "big", false, "ValueError: "},
        {"5", 1, "middle", false, "ValueError: Invalid byteorder"},
    };
    for (auto &c : cases) {
        std::string got;
        zv_obj_t exc = catch_exception([&] {
            got = repr(call(to_bytes, {int_of(c.value), si(c.length), str(c.order)},
                            {{ZV_QSTR_signed, zv_obj_new_bool(c.is_signed)}}));
        });
        if (exc != ZV_OBJ_NULL) {
            got = message_of(exc);
        }
        EXPECT_EQ(got, c.result) << c.value << ".to_bytes(" << c.length << ", " << c.order << ")";
    }
    // Defaults: one byte, big-endian; keywords by name.
    EXPECT_EQ(repr(call(to_bytes, {si(65)})), "b'A'");
    // 258 is 0x0102, so the little-endian text starts with 02.
    EXPECT_EQ(repr(call(to_bytes, {si(258)}, {{ZV_QSTR_length, si(2)}, {ZV_QSTR_byteorder, str("little")}})),
              "b'\\x02\\x01'");
    // base is a known name but not a parameter of this method, so the lookup of keywords has to
    // reject it.
    EXPECT_EQ(error_of([&] { call(to_bytes, {si(1)}, {{ZV_QSTR_base, si(2)}}); }),
              "TypeError: unexpected keyword argument 'base'");
    // The second positional argument already fills length, so giving it again by name is an error
    // even though both values agree.
    EXPECT_EQ(error_of([&] { call(to_bytes, {si(1), si(2)}, {{ZV_QSTR_length, si(2)}}); }),
              "TypeError: function got multiple values for argument 'length'");
    // A length far beyond the heap fails with MemoryError, not a wrapped size.
    EXPECT_EQ(type_name(catch_exception([&] { call(to_bytes, {si(1), si(0x3fffffff)}); })), "MemoryError");
}

TEST_F(IntTest, FromBytes) {
    // A class method: loaded from the class it comes bound to it.
    zv_obj_t method[2];
    // The lookup fills two slots, the function and its self. Because the tests then call the bare
    // function, they pass the class as first argument themselves.
    zv_load_method(ZV_OBJ_FROM_PTR(&zv_type_int), ZV_QSTR_from_bytes, method);
    EXPECT_EQ(method[1], ZV_OBJ_FROM_PTR(&zv_type_int));
    zv_obj_t from_bytes = method[0];
    ASSERT_NE(from_bytes, ZV_OBJ_NULL);
    zv_obj_t cls = ZV_OBJ_FROM_PTR(&zv_type_int);
    // The explicit length keeps the NUL byte, which a plain literal would lose. The same two bytes
    // read 1 as little-endian and 256 in the default big-endian order.
    EXPECT_EQ(call(from_bytes, {cls, bytes(std::string("\x01\x00", 2)), str("little")}), si(1));
    EXPECT_EQ(call(from_bytes, {cls, bytes(std::string("\x01\x00", 2))}), si(256));
    EXPECT_EQ(call(from_bytes, {cls, bytes("")}), si(0));
    // The seven bytes are 0x40000000 after three leading zeros, one past the small range. The
    // eight bytes below hold 0x3fffffff and give a small int, so the value decides the
    // representation, not the number of bytes.
    zv_obj_t v = call(from_bytes, {cls, bytes(std::string("\x00\x00\x00\x40\x00\x00\x00", 7))});
    EXPECT_FALSE(zv_obj_is_small_int(v));
    EXPECT_EQ(repr(v), "1073741824");
    EXPECT_EQ(call(from_bytes, {cls, bytes(std::string("\x00\x00\x00\x00\x3f\xff\xff\xff", 8))}), si(0x3fffffff));
    EXPECT_EQ(error_of([&] { call(from_bytes, {cls, bytes("\x01"), str("middle")}); }),
              "ValueError: Invalid byteorder");
    // signed=True is refused outright, whatever the bytes are; signed=False is accepted and
    // changes nothing.
    EXPECT_EQ(error_of([&] { call(from_bytes, {cls, bytes("\x01"), str("big")}, {{ZV_QSTR_signed, zv_const_true}}); }),
              "NotImplementedError: signed=True");
    EXPECT_EQ(call(from_bytes, {cls, bytes("\x01")}, {{ZV_QSTR_signed, zv_const_false}}), si(1));
    EXPECT_EQ(error_of([&] { call(from_bytes, {cls, si(3)}); }),
              "TypeError: object with buffer protocol required");
}

TEST_F(IntTest, PrintingAndFormattedText) {
    EXPECT_EQ(repr(si(-1073741824)), "-1073741824");
    EXPECT_EQ(repr(int_of("-0x8000000000000000")), "-9223372036854775808");
    // Text of a number needing more than the caller's buffer: a heap buffer
    // is handed back.
    zv_obj_t big = op(ZV_BINARY_OP_POWER, si(7), si(100));
    // 7**100 has 85 digits, so eight bytes can't hold it and the formatter has to replace buf.
    char small[8];
    char *buf = small;
    size_t buf_size = sizeof(small);
    size_t fmt_size;
    // buf and buf_size go in as the caller's buffer and may come back as another one. The text is
    // reached through the returned pointer and fmt_size, while buf is the block to free.
    char *text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, big, 10, nullptr, 'a', 0);
    EXPECT_NE(buf, small);
    EXPECT_EQ(std::string(text, fmt_size),
              "3234476509624757991344647769100216810857203198904625400933895331391691459636928060001");
    // The replacement buffer belongs to the caller. What is freed is buf, since text need not
    // point to the start of the block.
    m_free(buf);
    // Prefix and sign, upper-case digits, separators.
    char sb[64];
    buf = sb;
    buf_size = sizeof(sb);
    text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, si(-31), 16, "0x", 'a', 0);
    EXPECT_STREQ(text, "-0x1f");
    // Hexadecimal digits are grouped by four from the right and decimal digits by three, as in
    // -1,234,567 below, so the leading group may be short.
    text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, int_of("0xabcdef012"), 16, nullptr, 'A', '_');
    EXPECT_STREQ(text, "A_BCDE_F012");
    // Zero still prints one digit, and a single digit gets no separator.
    text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, si(0), 2, "0b", 'a', ',');
    EXPECT_STREQ(text, "0b0");
    text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, si(-1234567), 10, nullptr, 'a', ',');
    EXPECT_STREQ(text, "-1,234,567");
    // Small ints format into a 16-byte stack buffer in every base when the
    // text fits it; the widest texts of big ints fit the size rule (octal
    // needs a digit more than bits / 3 rounds down to).
    struct {
        const char *value;
        int base;
        const char *prefix;
        char comma;
        const char *text;
    } small_cases[] = {
        {"5", 2, "0b", 0, "0b101"},
        {"-1073741824", 10, nullptr, ',', "-1,073,741,824"},
        {"1073741823", 8, "0o", 0, "0o7777777777"},
        {"-1073741824", 16, "0x", '_', "-0x4000_0000"},
        {"4095", 2, nullptr, 0, "111111111111"},
        {"0", 2, "0b", ',', "0b0"},
    };
    for (auto &c : small_cases) {
        char stack16[16];
        buf = stack16;
        buf_size = sizeof(stack16);
        text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, int_of(c.value), c.base, c.prefix, 'a', c.comma);
        EXPECT_STREQ(text, c.text);
        // An unchanged pointer shows that no heap buffer was taken. The longest text here,
        // -1,073,741,824, has 14 characters, which with its terminator leaves one byte of the 16
        // spare.
        EXPECT_EQ(buf, stack16) << c.text;
    }
    for (int base : {2, 8, 10, 16}) {
        for (const char *t : {"-0xffffffff", "0xffffffffffff", "-0x7fffffffffffffff", "0x40000000"}) {
            zv_obj_t x = int_of(t);
            // Only an int object has an mpz to look into; the cast below would be wrong for a
            // small int.
            ASSERT_FALSE(zv_obj_is_small_int(x));
            // The size is worked out from whole 16-bit digits, not from the exact bit length:
            // 0x40000000 needs 31 bits but counts as 32. The buffer passed on is exactly this
            // large, so a rule that came out too low would show as a changed buf.
            size_t need = zv_int_format_size(ZV_OBJ_TO_PTR<zv_obj_int_t>(x)->mpz.len * 16, base, nullptr, ',');
            char exact[160];
            ASSERT_LE(need, sizeof(exact));
            buf = exact;
            buf_size = need;
            text = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, x, base, nullptr, 'a', ',');
            EXPECT_EQ(buf, exact) << t << " base " << base;
            // Strictly less, because the terminator needs a byte of its own.
            EXPECT_LT(fmt_size, need) << t << " base " << base;
        }
    }
}

TEST_F(IntTest, HugeSizesFailCleanly) {
    // Results beyond the heap raise MemoryError: nothing wraps.
    EXPECT_EQ(type_name(catch_exception([] { op(ZV_BINARY_OP_LSHIFT, si(1), int_of("0x7fffffff")); })),
              "MemoryError");
    EXPECT_EQ(type_name(catch_exception([] { op(ZV_BINARY_OP_POWER, si(3), si(100000000)); })), "MemoryError");
    // The value has 33 bits, and 33 + 0x7ffffff0 is 2147483665, past the signed 32-bit limit of
    // 2147483647. The total of bits must not wrap to a small or negative size.
    EXPECT_EQ(type_name(catch_exception([] { op(ZV_BINARY_OP_LSHIFT, int_of("0x123456789"), int_of("0x7ffffff0")); })),
              "MemoryError");
    // The heap is usable afterwards.
    EXPECT_EQ(repr(op(ZV_BINARY_OP_LSHIFT, si(1), si(64))), "18446744073709551616");
}

TEST_F(IntTest, AllocationFailureAtEveryStep) {
    // Each operation is run with its n-th allocation failing, for every n
    // until it completes: a failure must surface as MemoryError, leave the
    // heap coherent, and a later run must give the right answer.
    zv_obj_t a = int_of("0x123456789abcdef0123456789abcdef0123456789abcdef");
    zv_obj_t b = int_of("-0xfedcba9876543210fedcba987");
    // Each step answers its result's text as a str object printed into the
    // heap, so the printing runs under the failure too; the text becomes a
    // C++ string only once the step has returned (a raise longjmps past C++
    // destructors, so no C++ object may live across one).
    struct step_t {
        const char *name;
        zv_obj_t (*run)(zv_obj_t, zv_obj_t);
    } steps[] = {
        {"mul", [](zv_obj_t x, zv_obj_t y) { return repr_obj(zv_obj_int_binary_op(ZV_BINARY_OP_MULTIPLY, x, y)); }},
        {"divmod", [](zv_obj_t x, zv_obj_t y) { return repr_obj(zv_obj_int_binary_op(ZV_BINARY_OP_DIVMOD, x, y)); }},
        {"pow", [](zv_obj_t x, zv_obj_t) { return repr_obj(zv_obj_int_binary_op(ZV_BINARY_OP_POWER, x, si(5))); }},
        {"xor", [](zv_obj_t x, zv_obj_t y) { return repr_obj(zv_obj_int_binary_op(ZV_BINARY_OP_XOR, x, y)); }},
        {"shift", [](zv_obj_t x, zv_obj_t) { return repr_obj(zv_obj_int_binary_op(ZV_BINARY_OP_LSHIFT, x, si(77))); }},
        {"parse", [](zv_obj_t, zv_obj_t) {
             static const char t[] = "-123456789012345678901234567890123456789012345678901234567890";
             return repr_obj(zv_parse_num_integer(t, sizeof t - 1, 10, nullptr));
         }},
        {"hex", [](zv_obj_t x, zv_obj_t) {
             vstr_t v;
             zv_print_t print;
             vstr_init_print(&v, 16, &print);
             zv_print_zv_int(&print, x, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0);
             return zv_obj_new_str_from_vstr(&v);
         }},
        {"to_bytes", [](zv_obj_t x, zv_obj_t) {
             return repr_obj(call(int_method(ZV_QSTR_to_bytes), {x, si(40)}, {{ZV_QSTR_signed, zv_const_true}}));
         }},
    };
    auto text_of = [](zv_obj_t str) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(str, &len);
        return std::string(reinterpret_cast<const char *>(data), len);
    };
    for (const step_t &s : steps) {
        // The expected text comes from a run with no failure armed, so the test compares the code
        // with itself; the other tests check the values.
        std::string want = text_of(s.run(a, b));
        bool completed = false;
        int memory_errors = 0;
        // n grows by one each round, so the failure moves through the step one allocation at a
        // time. The limit of 200 only stops a step that never completes.
        for (size_t n = 1; n < 200 && !completed; ++n) {
            gc_test_fail_allocation_at(n);
            zv_obj_t result = ZV_OBJ_NULL;
            zv_obj_t exc = catch_exception([&] { result = s.run(a, b); });
            // Read before disarming. A failure still pending means the step made fewer than n
            // allocations, so it finished without meeting one and no larger n can change anything.
            bool armed_still = gc_test_pending_failure() != 0;
            // Disarmed before the check and the text comparison, so a leftover failure can't
            // strike outside the step.
            gc_test_fail_allocation_at(0);
            const char *problem = nullptr;
            ASSERT_TRUE(gc_check_consistency(&problem)) << s.name << " failing at " << n << ": " << problem;
            if (exc == ZV_OBJ_NULL) {
                EXPECT_EQ(text_of(result), want) << s.name << " failing at " << n;
                // A step may also return normally after its n-th allocation failed. Its answer
                // must then still be right, but the loop goes on, because later allocations are
                // not covered yet.
                completed = armed_still;
            } else {
                EXPECT_EQ(type_name(exc), "MemoryError") << s.name << " failing at " << n;
                ++memory_errors;
            }
        }
        EXPECT_TRUE(completed) << s.name;
        // Guards against a vacuous pass: at least one round must really have raised.
        EXPECT_GT(memory_errors, 0) << s.name;
        EXPECT_EQ(text_of(s.run(a, b)), want) << s.name;
    }
}

TEST_F(IntTest, CompilerErrorsAreSyntaxErrorsAtTheToken) {
    // Number literals that the lexer accepts but the parsers reject: the
    // error names the source and the line of the token, with no block.
    struct {
        const char *source;
        bool integer;
        const char *message;
    } cases[] = {
        {"a\nb\n0x\n", true, "SyntaxError: invalid syntax for integer with base 16"},
        {"a\nb\n0b12\n", true, "SyntaxError: invalid syntax for integer with base 2"},
        {"a\nb\n1e\n", false, "SyntaxError: invalid syntax for number"},
    };
    qstr source = qstr_from_str("numbers.py");
    for (auto &c : cases) {
        zv_lexer_t *lex = zv_lexer_new_from_str_len(source, c.source, strlen(c.source), 0);
        // Skips the names and newlines in front of the number. The end token stops the loop if no
        // number is found, and the line check below then guards the rest.
        while (lex->tok_kind != ZV_TOKEN_INTEGER && lex->tok_kind != ZV_TOKEN_FLOAT_OR_IMAG &&
               lex->tok_kind != ZV_TOKEN_END) {
            zv_lexer_to_next(lex);
        }
        ASSERT_EQ(lex->tok_line, 3u) << c.source;
        zv_obj_t exc = catch_exception([&] {
            // The text is borrowed from the lexer's buffer, which holds the current token, so the
            // lexer must not advance or be freed before the parser is done.
            const char *text = vstr_str(&lex->vstr);
            size_t len = vstr_len(&lex->vstr);
            if (c.integer) {
                // Base 0 lets the prefix choose, which is why the messages name base 16 for 0x and
                // base 2 for 0b12.
                zv_parse_num_integer(text, len, 0, lex);
            } else {
                zv_parse_num_decimal(text, len, true, false, lex);
            }
        });
        ASSERT_NE(exc, ZV_OBJ_NULL) << c.source;
        EXPECT_EQ(message_of(exc), c.message);
        size_t n;
        size_t *tb;
        zv_obj_exception_get_traceback(exc, &n, &tb);
        // One traceback entry is three words: source, line and block. A count of 3 thus means a
        // single entry, and its block is 0 because no code was running.
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(tb[0], source);
        EXPECT_EQ(tb[1], 3u);
        EXPECT_EQ(tb[2], 0u);
        zv_lexer_free(lex);
    }
}

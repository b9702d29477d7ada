// Integer operators whose operands and results lie within 64 bits are
// computed in machine arithmetic; a result beyond 64 bits falls back to the
// big numbers. These cases sit on both sides of each limit: the 31-bit
// small int, the 64-bit range (-2^63 itself included), shift counts that
// move bits out of 64 bits, and `&` of a big integer with a small mask.
// Each result must be right and be a small int exactly when it fits one.
#include <gtest/gtest.h>

#include <string>

#include "number_support.h"

namespace {

class MachineWord : public NumberFixture {
protected:
    static zv_obj_t op(zv_binary_op_t o, zv_obj_t a, zv_obj_t b) { return zv_obj_int_binary_op(o, a, b); }
    // A decimal text as an int: a small int when it fits.
    static zv_obj_t num(const std::string &text) { return int_of(text); }
    // The same value always as an int object, even when it is small.
    static zv_obj_t object(const std::string &text) {
        bool neg = text[0] == '-';
        const char *p = text.c_str() + (neg ? 1 : 0);
        return zv_obj_new_int_from_str_len(&p, text.size() - (neg ? 1 : 0), neg, 10);
    }
    static bool fits_small(const std::string &text) {
        long long v = std::stoll(text);
        return v >= ZV_SMALL_INT_MIN && v <= ZV_SMALL_INT_MAX;
    }
};

const char *const two63 = "9223372036854775808";
const char *const two63m1 = "9223372036854775807";
const char *const neg_two63 = "-9223372036854775808";

TEST_F(MachineWord, ResultsOnBothSidesOfEachLimit) {
    struct {
        zv_binary_op_t op;
        const char *a, *b, *want;
    } cases[] = {
        // Small times small: exact in 64 bits, a big integer only when needed.
        {ZV_BINARY_OP_MULTIPLY, "1073741823", "-1073741824", "-1152921503533105152"},
        {ZV_BINARY_OP_MULTIPLY, "32768", "32768", "1073741824"},
        {ZV_BINARY_OP_MULTIPLY, "32767", "32768", "1073709056"},
        {ZV_BINARY_OP_INPLACE_MULTIPLY, "-1073741824", "-1073741824", "1152921504606846976"},
        {ZV_BINARY_OP_LSHIFT, "1", "32", "4294967296"},
        {ZV_BINARY_OP_LSHIFT, "-1073741824", "32", "-4611686018427387904"},
        {ZV_BINARY_OP_LSHIFT, "-1073741824", "33", "-9223372036854775808"},
        {ZV_BINARY_OP_LSHIFT, "1073741823", "34", "18446744056529682432"},
        // Big with small or big, within 64 bits and just past them.
        {ZV_BINARY_OP_ADD, two63m1, "0", two63m1},
        {ZV_BINARY_OP_ADD, two63m1, "1", two63},
        {ZV_BINARY_OP_SUBTRACT, "-9223372036854775807", "1", neg_two63},
        {ZV_BINARY_OP_SUBTRACT, "-9223372036854775807", "2", "-9223372036854775809"},
        {ZV_BINARY_OP_ADD, "4611686018427387904", "4611686018427387904", two63},
        {ZV_BINARY_OP_MULTIPLY, "4294967296", "-2147483648", neg_two63},
        {ZV_BINARY_OP_MULTIPLY, "4294967296", "2147483648", two63},
        {ZV_BINARY_OP_MULTIPLY, "4294967296", "4294967296", "18446744073709551616"},
        {ZV_BINARY_OP_INPLACE_ADD, "1073741824", "-1", "1073741823"},
        {ZV_BINARY_OP_SUBTRACT, "1099511627781", "1099511627776", "5"},
        {ZV_BINARY_OP_AND, "-9223372036854775807", "-2", neg_two63},
        {ZV_BINARY_OP_OR, "-1099511627776", "1099511627775", "-1"},
        {ZV_BINARY_OP_XOR, two63m1, "-1", neg_two63},
        {ZV_BINARY_OP_XOR, "1099511627776", "1099511627776", "0"},
        {ZV_BINARY_OP_LSHIFT, "1099511627776", "22", "4611686018427387904"},
        {ZV_BINARY_OP_LSHIFT, "1099511627776", "23", two63},
        {ZV_BINARY_OP_LSHIFT, "-1099511627776", "23", neg_two63},
        {ZV_BINARY_OP_LSHIFT, "-1099511627777", "23", "-9223372036863164416"},
        {ZV_BINARY_OP_LSHIFT, "1099511627776", "63", "10141204801825835211973625643008"},
        {ZV_BINARY_OP_RSHIFT, "-1099511627777", "40", "-2"},
        {ZV_BINARY_OP_RSHIFT, "-1099511627776", "40", "-1"},
        {ZV_BINARY_OP_RSHIFT, "-1099511627776", "64", "-1"},
        {ZV_BINARY_OP_RSHIFT, "1099511627776", "2147483647", "0"},
        {ZV_BINARY_OP_RSHIFT, two63m1, "32", "2147483647"},
        {ZV_BINARY_OP_FLOOR_DIVIDE, "-1099511627777", "1048576", "-1048577"},
        {ZV_BINARY_OP_MODULO, "-1099511627777", "1048576", "1048575"},
        {ZV_BINARY_OP_MODULO, "1099511627777", "-1048576", "-1048575"},
        {ZV_BINARY_OP_FLOOR_DIVIDE, "-9223372036854775807", "-1", two63m1},
        {ZV_BINARY_OP_FLOOR_DIVIDE, "1099511627776", "1099511627776", "1"},
        {ZV_BINARY_OP_MODULO, "-1099511627776", "1099511627776", "0"},
        // Beyond 64 bits on either side: the big numbers answer.
        {ZV_BINARY_OP_ADD, two63, "-1", two63m1},
        {ZV_BINARY_OP_SUBTRACT, two63, two63, "0"},
        {ZV_BINARY_OP_AND, "-18446744073709551617", "18446744073709551615", "18446744073709551615"},
        // `&` with a non-negative small mask takes the low bits of the two's
        // complement, however long the big integer is.
        {ZV_BINARY_OP_AND, "-1180591620717411303424", "65535", "0"},
        {ZV_BINARY_OP_AND, "-1180591620717411303425", "255", "255"},
        {ZV_BINARY_OP_AND, "1180591620717411307060", "65535", "3636"},
        {ZV_BINARY_OP_AND, "1073741823", "-1180591620717411303425", "1073741823"},
        {ZV_BINARY_OP_INPLACE_AND, "-4294967297", "1073741823", "1073741823"},
        {ZV_BINARY_OP_AND, "-4294967297", "0", "0"},
        {ZV_BINARY_OP_AND, "-4294967297", "-1073741824", "-5368709120"},
    };
    for (auto &c : cases) {
        zv_obj_t a = num(c.a), b = num(c.b);
        std::string want = c.want;
        bool small = want.size() < 12 && fits_small(want);
        for (int form = 0; form < 2; ++form) {
            // Each case with its operands as they are, then as int objects.
            zv_obj_t l = form == 0 ? a : object(c.a);
            zv_obj_t r = form == 0 ? b : object(c.b);
            zv_obj_t got = op(c.op, l, r);
            EXPECT_EQ(repr(got), want) << c.a << " op" << c.op << " " << c.b << " form " << form;
            EXPECT_EQ(zv_obj_is_small_int(got), small) << c.a << " op" << c.op << " " << c.b << " form " << form;
        }
    }
}

TEST_F(MachineWord, ComparisonsAcrossTheLimit) {
    const char *ordered[] = {"-18446744073709551616", neg_two63, "-9223372036854775807", "-1073741825",
                             "-1073741824", "0", "1073741823", "1073741824", two63m1, two63};
    size_t n = sizeof(ordered) / sizeof(ordered[0]);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            zv_obj_t a = object(ordered[i]), b = num(ordered[j]);
            EXPECT_EQ(op(ZV_BINARY_OP_LESS, a, b), zv_obj_new_bool(i < j)) << ordered[i] << " < " << ordered[j];
            EXPECT_EQ(op(ZV_BINARY_OP_MORE_EQUAL, a, b), zv_obj_new_bool(i >= j)) << ordered[i] << " >= " << ordered[j];
            EXPECT_EQ(op(ZV_BINARY_OP_EQUAL, a, b), zv_obj_new_bool(i == j)) << ordered[i] << " == " << ordered[j];
        }
    }
}

TEST_F(MachineWord, ErrorsAreTheBigNumbers) {
    zv_obj_t two40 = num("1099511627776");
    struct {
        zv_binary_op_t op;
        zv_obj_t a, b;
        const char *want;
    } cases[] = {
        {ZV_BINARY_OP_FLOOR_DIVIDE, two40, si(0), "ZeroDivisionError: division by zero"},
        {ZV_BINARY_OP_MODULO, two40, si(0), "ZeroDivisionError: division by zero"},
        {ZV_BINARY_OP_MODULO, si(5), object("0"), "ZeroDivisionError: division by zero"},
        {ZV_BINARY_OP_RSHIFT, two40, si(-1), "ValueError: negative shift count"},
        {ZV_BINARY_OP_LSHIFT, two40, si(-1), "ValueError: negative shift count"},
        {ZV_BINARY_OP_RSHIFT, two40, num("2147483648"),
         "OverflowError: overflow converting long int to machine word"},
        {ZV_BINARY_OP_RSHIFT, si(-1), num("-2147483649"),
         "OverflowError: overflow converting long int to machine word"},
    };
    for (auto &c : cases) {
        zv_obj_t exc = catch_exception([&] { op(c.op, c.a, c.b); });
        ASSERT_NE(exc, ZV_OBJ_NULL) << c.want;
        EXPECT_EQ(message_of(exc), c.want);
    }
}

TEST_F(MachineWord, SmallIntTextInEveryBase) {
    // The text of one-word magnitudes, with and without separators and
    // prefixes, against the same value held by a multi-digit number.
    struct {
        const char *value;
        int base;
        const char *prefix;
        char comma;
        const char *want;
    } cases[] = {
        {"0", 10, nullptr, ',', "0"},
        {"0", 16, "0x", 0, "0x0"},
        {"7", 10, nullptr, ',', "7"},
        {"-999", 10, nullptr, ',', "-999"},
        {"1000", 10, nullptr, ',', "1,000"},
        {"-1073741824", 10, nullptr, ',', "-1,073,741,824"},
        {"1073741823", 10, nullptr, 0, "1073741823"},
        {"4294967295", 10, nullptr, '_', "4_294_967_295"},
        {"-65536", 16, "0x", '_', "-0x1_0000"},
        {"65535", 16, nullptr, 0, "ffff"},
        {"255", 2, "0b", '_', "0b1111_1111"},
        {"-8", 8, "0o", 0, "-0o10"},
        {"12345", 7, nullptr, 0, "50664"},
        {"4294967296", 10, nullptr, ',', "4,294,967,296"},
    };
    for (auto &c : cases) {
        for (zv_obj_t x : {num(c.value), object(c.value)}) {
            char stack_buf[16];
            char *buf = stack_buf;
            size_t buf_size = sizeof(stack_buf), fmt_size;
            char *s = zv_obj_int_formatted(&buf, &buf_size, &fmt_size, x, c.base, c.prefix, 'a', c.comma);
            EXPECT_EQ(std::string(s, fmt_size), c.want) << c.value << " base " << c.base;
            if (buf != stack_buf) {
                m_free(buf);
            }
        }
    }
}

}  // namespace

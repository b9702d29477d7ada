// Element conversion: half-precision packing and unpacking, the range
// checks of integer elements (small and big values), what reading gives
// back, sizes and alignment, and the byte order of sequential packing.
#include <gtest/gtest.h>

#include <cmath>

#include "binary_support.h"

namespace {

// The tests feed known values to the element converters over small byte buffers and check the
// stored bytes, the value read back or the exception text. The half-precision cases use two plain
// functions and run without the fixture; the rest need it because they create objects and let
// conversions raise. There raised() runs a call and answers the exception as text, or an empty
// string when nothing was raised. Array access takes an element index, while sequential access
// takes a base and a cursor that each call moves forward. Several byte checks expect native order
// to be little-endian.
class Conversion : public BinaryFixture {};

// Copying the bytes reinterprets the bits without breaking the aliasing rules, which a pointer
// cast would do.
float bits_to_float(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Finite halves near the top are 32 apart, so the midpoint above 65504 is 65520: 65519 falls back
// to 0x7bff and 65520 goes up to infinity. The ties at half a subnormal step and at 1 + 1/2048
// tell rounding half up from rounding half to even, which would give 0x0000 and 0x3c00.
TEST(HalfFloat, PackRoundsHalfUpAndCarriesIntoTheExponent) {
    struct Case {
        float value;
        uint16_t half;
    };
    // For 2047.9 the exponent field is 25 and the mantissa rounds up to 1024. The carry must be
    // added, giving field 26 and 0x6800; merged with OR it would vanish, because 25 already has
    // its lowest bit set.
    const Case cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.333251953125f, 0x3555},
        {65504.0f, 0x7bff},  // the largest finite half
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},  // rounds past the largest: infinity
        {1e6f, 0x7c00},      // exponent too large
        {INFINITY, 0x7c00},
        {-INFINITY, 0xfc00},
        {NAN, 0x7e00},
        // A mantissa that rounds up past its top carries into an odd
        // exponent field: 2047.9 becomes 2048, not 1024.
        {2047.9f, 0x6800},
        {0.99999f, 0x3c00},
        {1.0f + 1.0f / 2048, 0x3c01},  // exactly half way: up
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {6.103515625e-05f, 0x0400},           // the smallest normal
        {5.9604644775390625e-08f, 0x0001},    // the smallest subnormal
        {8.940696716308594e-08f, 0x0002},     // 1.5 subnormal steps: up
        {2.9802322387695312e-08f, 0x0001},    // half a step: up
        {2.2351741790771484e-08f, 0x0000},    // below half a step
        {-5.9604644775390625e-08f, 0x8001},
        {1e-10f, 0x0000},
        {-1e-10f, 0x8000},
        {bits_to_float(0x00000001), 0x0000},  // a single-precision subnormal
    };
    for (const Case &c : cases) {
        // The packed bits are compared, not the values, so the two zeros stay distinct and NaN can
        // be checked by equality.
        EXPECT_EQ(zv_binary_float_to_half(c.value), c.half) << "value " << c.value;
    }
}

// With an exponent field of 0 there is no implied leading one, so 0x03ff is 1023 steps of 2^-24,
// and 0x0400, the first normal, is exactly one step more. For 0x3555 the field is 13 and the
// mantissa 341, giving (1 + 341/1024) / 4 = 0.333251953125.
TEST(HalfFloat, UnpackGivesExactValues) {
    EXPECT_EQ(zv_binary_half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(zv_binary_half_to_float(0x03ff), std::ldexp(1023.0f, -24));
    EXPECT_EQ(zv_binary_half_to_float(0x0400), std::ldexp(1.0f, -14));
    EXPECT_EQ(zv_binary_half_to_float(0x7bff), 65504.0f);
    EXPECT_EQ(zv_binary_half_to_float(0x3555), 0.333251953125f);
    EXPECT_EQ(zv_binary_half_to_float(0x7c00), INFINITY);
    EXPECT_EQ(zv_binary_half_to_float(0xfc00), -INFINITY);
    // NaN is unequal to itself, so equality can't be used here.
    EXPECT_TRUE(std::isnan(zv_binary_half_to_float(0x7e00)));
    float neg_zero = zv_binary_half_to_float(0x8000);
    EXPECT_EQ(neg_zero, 0.0f);
    // -0.0 equals 0.0, so the comparison before this passes for either sign; only the sign bit
    // shows that it was kept.
    EXPECT_TRUE(std::signbit(neg_zero));
}

TEST(HalfFloat, EveryPatternSurvivesARoundTrip) {
    // The counter is wider than a half on purpose: a 16-bit one would wrap from 0xffff to 0 and
    // the loop would not end.
    for (uint32_t h = 0; h <= 0xffff; ++h) {
        float f = zv_binary_half_to_float(static_cast<uint16_t>(h));
        uint16_t back = zv_binary_float_to_half(f);
        // A full exponent with a nonzero mantissa is NaN. Such patterns need only stay NaN, since
        // their payload bits may change on the way; the infinities have a zero mantissa and take
        // the exact branch.
        if ((h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0) {
            EXPECT_TRUE(std::isnan(f)) << std::hex << h;
            EXPECT_EQ(back & 0x7c00, 0x7c00) << std::hex << h;
            // A zero mantissa here would mean that the NaN had turned into infinity.
            EXPECT_NE(back & 0x3ff, 0) << std::hex << h;
        } else {
            // ASSERT ends the test at the first mismatch, so a broken converter doesn't print
            // thousands of failures.
            ASSERT_EQ(back, h) << std::hex << h;
        }
    }
}

// Each limit is tried together with its neighbour just outside, and unsigned codes also with a
// negative value. The message names the element's width, so it depends on the size and not on the
// code.
TEST_F(Conversion, IntegerElementsCheckTheirRange) {
    struct Case {
        char code;
        const char *value;  // decimal digits
        const char *error;  // "" when the value fits
    };
    const Case cases[] = {
        {'b', "127", ""},
        {'b', "-128", ""},
        {'b', "128", "OverflowError: value must fit in 1 byte(s)"},
        {'b', "-129", "OverflowError: value must fit in 1 byte(s)"},
        {'B', "255", ""},
        {'B', "256", "OverflowError: value must fit in 1 byte(s)"},
        {'B', "-1", "OverflowError: value must fit in 1 byte(s)"},
        {ZV_BYTEARRAY_TYPECODE, "256", "OverflowError: value must fit in 1 byte(s)"},
        {'h', "-32768", ""},
        {'h', "32768", "OverflowError: value must fit in 2 byte(s)"},
        {'H', "65535", ""},
        {'H', "-1", "OverflowError: value must fit in 2 byte(s)"},
        {'i', "2147483647", ""},
        {'i', "-2147483648", ""},
        {'i', "2147483648", "OverflowError: value must fit in 4 byte(s)"},
        {'i', "-2147483649", "OverflowError: value must fit in 4 byte(s)"},
        {'I', "4294967295", ""},
        {'I', "4294967296", "OverflowError: value must fit in 4 byte(s)"},
        {'I', "-1", "OverflowError: value must fit in 4 byte(s)"},
        {'L', "-5", "OverflowError: value must fit in 4 byte(s)"},
        {'q', "9223372036854775807", ""},
        {'q', "-9223372036854775808", ""},
        {'q', "9223372036854775808", "OverflowError: value must fit in 8 byte(s)"},
        {'q', "-9223372036854775809", "OverflowError: value must fit in 8 byte(s)"},
        {'Q', "18446744073709551615", ""},
        {'Q', "18446744073709551616", "OverflowError: value must fit in 8 byte(s)"},
        {'Q', "-1", "OverflowError: value must fit in 8 byte(s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.value);
        // The same value as a big-number object and, where it fits, as a
        // small int: both paths must agree.
        zv_obj_t as_big = big(c.value);
        zv_obj_t as_small = ZV_OBJ_NULL;
        // strtoll clamps values beyond 64 bits instead of failing, so the result alone can't be
        // trusted for the longest inputs. The length test excludes them; a small int needs at most
        // 11 characters, as in -1073741824.
        long long v = strtoll(c.value, nullptr, 10);
        if (v >= ZV_SMALL_INT_MIN && v <= ZV_SMALL_INT_MAX && strlen(c.value) < 12) {
            as_small = si(static_cast<zv_int_t>(v));
        }
        for (zv_obj_t value : {as_big, as_small}) {
            // The value has no small-int form, so only the big-number path is tested.
            if (value == ZV_OBJ_NULL) {
                continue;
            }
            // Room for two elements of the widest size: index 1 of an 8-byte code occupies bytes 8
            // to 15.
            uint8_t items[16];
            memset(items, 0xee, sizeof(items));
            // Index 1 rather than 0 also checks that the index is scaled by the element size.
            std::string got = raised([&] { zv_binary_set_val_array(c.code, items, 1, value); });
            EXPECT_EQ(got, c.error);
            size_t size = zv_binary_get_size('@', c.code, nullptr);
            if (got.empty()) {
                EXPECT_EQ(text(zv_binary_get_val_array(c.code, items, 1)), c.value);
            } else {
                // These are the bytes of element 1, for example 4 to 7 for 'i'. They keep the fill
                // pattern only if the range is checked before anything is written.
                for (size_t i = size; i < 2 * size; ++i) {
                    EXPECT_EQ(items[i], 0xee) << "a refused value leaves the element alone";
                }
            }
        }
    }
}

// Comparing with si() compares object words, so it passes only when the reader returns a small
// int. Values past 1073741823 are compared as text instead. Elements are often written with one
// code and read with another of the same width, to show that only the code decides how the bits
// are taken.
TEST_F(Conversion, ReadingGivesSmallIntsWhereTheyFit) {
    uint8_t items[8];
    zv_binary_set_val_array('I', items, 0, big("4294967295"));
    zv_obj_t u32 = zv_binary_get_val_array('I', items, 0);
    EXPECT_TRUE(zv_obj_is_exact_type(u32, &zv_type_int));
    EXPECT_EQ(zv_binary_get_val_array('i', items, 0), si(-1));
    zv_binary_set_val_array('I', items, 0, si(1073741823));
    EXPECT_EQ(zv_binary_get_val_array('I', items, 0), si(1073741823));
    zv_binary_set_val_array('I', items, 0, big("1073741824"));
    EXPECT_EQ(text(zv_binary_get_val_array('I', items, 0)), "1073741824");

    zv_binary_set_val_array('q', items, 0, si(-7));
    EXPECT_EQ(zv_binary_get_val_array('q', items, 0), si(-7));
    // The bits of -7 read as unsigned are 2^64 - 7.
    EXPECT_EQ(text(zv_binary_get_val_array('Q', items, 0)), "18446744073709551609");
    zv_binary_set_val_array('Q', items, 0, si(5));
    EXPECT_EQ(zv_binary_get_val_array('Q', items, 0), si(5));
    // A small int stored into a 64-bit element fills the high half with
    // its sign.
    zv_binary_set_val_array('q', items, 0, si(-2));
    // Byte 0 is the lowest, so bytes 1 to 7 hold nothing but the extended sign.
    for (size_t i = 1; i < 8; ++i) {
        EXPECT_EQ(items[i], 0xff);
    }
    EXPECT_EQ(items[0], 0xfe);

    zv_binary_set_val_array('b', items, 0, si(-3));
    EXPECT_EQ(zv_binary_get_val_array('b', items, 0), si(-3));
    // -3 is stored as 0xfd, which is 253 unsigned.
    EXPECT_EQ(zv_binary_get_val_array('B', items, 0), si(253));
    EXPECT_EQ(zv_binary_get_val_array(ZV_BYTEARRAY_TYPECODE, items, 0), si(253));

    // Booleans are integers; other objects are refused.
    zv_binary_set_val_array('h', items, 0, zv_const_true);
    EXPECT_EQ(zv_binary_get_val_array('h', items, 0), si(1));
    EXPECT_EQ(raised([&] { zv_binary_set_val_array('h', items, 0, zv_obj_new_float(1.5f)); }),
              "TypeError: can't convert float to int");
    EXPECT_EQ(raised([&] { zv_binary_set_val_array('f', items, 0, str("x")); }),
              "TypeError: can't convert str to float");
}

// Floats are compared as object words too, which relies on equal values having equal words even
// when created separately.
TEST_F(Conversion, FloatElements) {
    uint8_t items[8];
    zv_obj_t tenth = zv_obj_new_float(0.1f);
    for (char code : {'f', 'd'}) {
        zv_binary_set_val_array(code, items, 0, tenth);
        EXPECT_EQ(zv_binary_get_val_array(code, items, 0), tenth) << code;
    }
    // A double holds the single-precision value exactly.
    zv_binary_set_val_array('d', items, 0, zv_obj_new_float(0.5f));
    double d;
    memcpy(&d, items, sizeof(d));
    EXPECT_EQ(d, 0.5);
    // An integer is accepted by a float element, and one too large for a half becomes infinity
    // instead of raising OverflowError.
    zv_binary_set_val_array('e', items, 0, si(65520));
    EXPECT_EQ(zv_binary_get_val_array('e', items, 0), zv_obj_new_float(INFINITY));
    zv_binary_set_val_array('e', items, 0, zv_obj_new_float(0.333251953125f));
    EXPECT_EQ(items[0] | items[1] << 8, 0x3555);
}

TEST_F(Conversion, SizesAlignmentAndCodes) {
    struct Case {
        char code;
        size_t size;
    };
    const Case cases[] = {{'b', 1}, {'B', 1}, {ZV_BYTEARRAY_TYPECODE, 1}, {'x', 1}, {'h', 2}, {'H', 2},
                          {'e', 2}, {'i', 4}, {'I', 4}, {'l', 4}, {'L', 4}, {'f', 4},
                          {'q', 8}, {'Q', 8}, {'d', 8}};
    for (const Case &c : cases) {
        size_t align = 0;
        EXPECT_EQ(zv_binary_get_size('@', c.code, &align), c.size) << c.code;
        EXPECT_EQ(align, c.size) << "native order aligns to the size";
        for (char order : {'<', '>', '!'}) {
            // align still holds the native value on the first round, so for wider codes the check
            // after this call proves that 1 was really written.
            EXPECT_EQ(zv_binary_get_size(order, c.code, &align), c.size);
            EXPECT_EQ(align, 1u) << "explicit orders are unaligned";
        }
        // '=' is refused with every code in the table, even those that the other orders accept.
        EXPECT_EQ(raised([&] { zv_binary_get_size('=', c.code, nullptr); }), "ValueError: bad typecode");
    }
    // 's' has no size of its own here, although struct formats accept it with a count.
    for (char code : {'P', 'z', 's', '?', 'n', '\0'}) {
        EXPECT_EQ(raised([&] { zv_binary_get_size('@', code, nullptr); }), "ValueError: bad typecode") << code;
    }
}

TEST_F(Conversion, SequentialPackingAlignsToTheBaseAndHonoursOrder) {
    uint8_t buf[16] = {};
    // Starting one byte past the base makes native alignment visible: offset 1 is rounded up to 4,
    // the int fills bytes 4 to 7 and the cursor ends at 8.
    uint8_t *p = buf + 1;
    zv_binary_set_val('@', 'i', si(0x01020304), buf, &p);
    EXPECT_EQ(p, buf + 8) << "aligned to 4 relative to the base";
    EXPECT_EQ(zv_binary_get_int(4, false, false, buf + 4), 0x01020304);
    p = buf + 1;
    // An explicit order doesn't align, so the int is written right at offset 1, highest byte
    // first.
    zv_binary_set_val('>', 'i', si(0x01020304), buf, &p);
    EXPECT_EQ(p, buf + 5);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
    p = buf + 1;
    zv_binary_set_val('<', 'h', si(-2), buf, &p);
    EXPECT_EQ(buf[1], 0xfe);
    EXPECT_EQ(buf[2], 0xff);

    const uint8_t *q = buf + 1;
    EXPECT_EQ(zv_binary_get_val('<', 'h', buf, &q), si(-2));
    EXPECT_EQ(q, buf + 3);
    q = buf + 1;
    // The bytes fe ff, written as a little-endian -2, read as 0xfeff in network order.
    EXPECT_EQ(zv_binary_get_val('!', 'H', buf, &q), si(0xfeff));

    // Sign extension of every width.
    const uint8_t ff[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    EXPECT_EQ(zv_binary_get_int(1, true, false, ff), -1);
    EXPECT_EQ(zv_binary_get_int(3, true, true, ff), -1);
    EXPECT_EQ(zv_binary_get_int(3, false, true, ff), 0xffffff);
    EXPECT_EQ(zv_binary_get_int(8, true, false, ff), 0x7fffffffffffffffll);
    // The last byte, 0x7f, reveals the order at full width: read big-endian it is the lowest byte
    // and the value is -129, read little-endian it is the top byte and the value is positive.
    EXPECT_EQ(zv_binary_get_int(8, true, true, ff), -129);
    uint8_t out[8];
    zv_binary_set_int(8, true, out, 0x0102030405060708ull);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[7], 8);
}

}  // namespace

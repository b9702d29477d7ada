// The struct module: sizes with and without alignment, packing into and
// unpacking from buffers at offsets (never outside them), the format rules
// and the error texts.
#include <gtest/gtest.h>

#include "binary_support.h"

namespace {

// The tests call the module's functions by name through struct_call and compare results as text,
// as raw bytes or as exception text. Packed objects are handed on to unpack with the same format,
// so both directions are checked against one layout. In the pack_into test a single bytearray is
// changed step by step, so its calls and checks depend on their order. Native formats are expected
// to be little-endian.
class Struct : public BinaryFixture {
protected:
    // The size is answered as text so that results beyond the small-int range compare in the same
    // way.
    static std::string calcsize(const char *fmt) { return text(struct_call("calcsize", {str(fmt)})); }
};

TEST_F(Struct, CalcsizeAlignsOnlyInNativeOrder) {
    struct Case {
        const char *fmt;
        const char *size;
    };
    // Padding goes before an item: in "hbh" the second h moves from offset 3 to 4, giving 6. A
    // zero count still aligns, so "b0i" is 4, while "s" and "x" need no alignment. A lone "=" is
    // accepted because no code follows it.
    const Case cases[] = {
        {"", "0"},       {"b", "1"},     {"bi", "8"},      {"@bi", "8"},   {"<bi", "5"},   {">bi", "5"},
        {"!bi", "5"},    {"bq", "16"},   {"bd", "16"},     {"be", "4"},    {"b0i", "4"},   {"3x", "3"},
        {"x3s", "4"},    {"10s", "10"},  {"0s", "0"},      {"2h3i", "16"}, {"<2h3i", "16"}, {"hbh", "6"},
        {"@ll", "8"},    {"<qQ", "16"},  {"=", "0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(calcsize(c.fmt), c.size) << c.fmt;
    }
    // A count with no code after it is an error too, whether it stands alone or ends the format.
    for (const char *bad : {"=b", "=s", "z", "@P", "3", "<b2"}) {
        EXPECT_EQ(raised([&] { struct_call("calcsize", {str(bad)}); }), "ValueError: bad typecode") << bad;
    }
    // Sizes that wrap the machine word are refused rather than wrapped.
    for (const char *huge : {"2147483648s", "1073741824i", "99999999999999999999b", "2147483647sb"}) {
        // The limit is passed in different ways: by the count itself, by the product 1073741824 *
        // 4 = 2^32, and by one more byte added to a sum of 2147483647.
        EXPECT_EQ(raised([&] { struct_call("calcsize", {str(huge)}); }), "OverflowError: small int overflow") << huge;
    }
    EXPECT_EQ(calcsize("2147483647x"), "2147483647");
}

TEST_F(Struct, PackAndUnpackEveryCode) {
    zv_obj_t packed = struct_call("pack", {str("<bBhHiIqQ"), si(-1), si(255), si(-2), si(65535), si(-3),
                                           big("4294967295"), big("-9223372036854775808"),
                                           big("18446744073709551615")});
    // The explicit lengths matter because the data contains zero bytes. The first 14 bytes cover
    // the codes up to I; then come -2^63, with its 0x80 in the last byte, and the all-ones Q.
    EXPECT_EQ(data_of(packed), std::string("\xff\xff\xfe\xff\xff\xff\xfd\xff\xff\xff\xff\xff\xff\xff", 14) +
                                   std::string(7, '\0') + "\x80" + std::string(8, '\xff'));
    EXPECT_EQ(text(struct_call("unpack", {str("<bBhHiIqQ"), packed})),
              "(-1, 255, -2, 65535, -3, 4294967295, -9223372036854775808, 18446744073709551615)");
    zv_obj_t be = struct_call("pack", {str(">hi2s3x"), si(0x102), si(0x3040506), bytes("xyz")});
    // "2s" cuts "xyz" down to two bytes, and "3x" writes three zeros without taking a value.
    EXPECT_EQ(data_of(be), std::string("\x01\x02\x03\x04\x05\x06xy\0\0\0", 11));
    EXPECT_EQ(text(struct_call("unpack", {str(">hi2s3x"), be})), "(258, 50595078, b'xy')");
    // "s" zero-fills a short value; native order pads for alignment.
    zv_obj_t native = struct_call("pack", {str("b4si"), si(1), bytes("a"), si(7)});
    // The string fills bytes 1 to 4, and three pad bytes bring the int to offset 8. The literal is
    // split after \x01 because the hex escape would otherwise take in the letter a.
    EXPECT_EQ(data_of(native), std::string("\x01" "a\0\0\0\0\0\0\x07\0\0\0", 12));
    EXPECT_EQ(text(struct_call("unpack", {str("b4si"), native})), "(1, b'a\\x00\\x00\\x00', 7)");
    zv_obj_t halves = struct_call("pack", {str(">eef"), zv_obj_new_float(65520.0f), zv_obj_new_float(-1.5f),
                                           zv_obj_new_float(0.25f)});
    EXPECT_EQ(data_of(halves), std::string("\x7c\x00\xbe\x00\x3e\x80\x00\x00", 8));
    EXPECT_EQ(text(struct_call("unpack", {str("<e"), bytes("\x01\x00", 2)})), "(5.960465e-08,)");
    EXPECT_EQ(text(struct_call("unpack", {str(""), bytes("")})), "()");
}

// A repeated number takes one value per item, "s" takes one value whatever its count, and "x"
// takes none. So "<2hx" needs 2 values and "3s" needs 1.
TEST_F(Struct, ValueCountMustMatch) {
    EXPECT_EQ(raised([&] { struct_call("pack", {str("<h"), si(1), si(2)}); }), "ValueError: values length must be 1");
    EXPECT_EQ(raised([&] { struct_call("pack", {str("<2hx"), si(1)}); }), "ValueError: values length must be 2");
    EXPECT_EQ(raised([&] { struct_call("pack", {str("3s")}); }), "ValueError: values length must be 1");
    EXPECT_EQ(raised([&] { struct_call("pack", {str("<b"), si(128)}); }),
              "OverflowError: value must fit in 1 byte(s)");
    EXPECT_EQ(raised([&] { struct_call("pack", {str("s"), si(1)}); }),
              "TypeError: object with buffer protocol required");
}

TEST_F(Struct, UnpackFromNeverReadsOutsideTheBuffer) {
    zv_obj_t four = bytes("\x01\x02\x03\x04", 4);
    // A negative offset counts from the end: 4 - 2 = 2, and the bytes 03 04 give 0x0403 = 1027.
    EXPECT_EQ(text(struct_call("unpack_from", {str("<H"), four, si(-2)})), "(1027,)") << "from the third byte";
    EXPECT_EQ(text(struct_call("unpack_from", {str("<H"), four, si(2)})), "(1027,)");
    EXPECT_EQ(text(struct_call("unpack_from", {str("<H"), four})), "(513,)");
    // An offset equal to the length is allowed as long as the format needs no bytes.
    EXPECT_EQ(text(struct_call("unpack_from", {str(""), four, si(4)})), "()");
    // The view starts at the second byte, so its offset 1 is the third byte of the object.
    EXPECT_EQ(text(struct_call("unpack_from", {str("<2b"), subscr(memoryview(four), slice(1, 4)), si(1)})),
              "(3, 4)");
    // Offset 3 leaves one byte where two are needed; the last value is the largest small int.
    for (zv_int_t offset : {3, 4, 5, 100, 0x3fffffff}) {
        EXPECT_EQ(raised([&] { struct_call("unpack_from", {str("<H"), four, si(offset)}); }),
                  "RuntimeError: buffer too small")
            << offset;
    }
    EXPECT_EQ(raised([&] { struct_call("unpack_from", {str("<b"), four, si(5)}); }), "RuntimeError: buffer too small")
        << "an offset past the end leaves no bytes, even for a small format";
    // An offset before the start has its own message, which differs in the capital letter.
    EXPECT_EQ(raised([&] { struct_call("unpack_from", {str("b"), four, si(-5)}); }), "RuntimeError: Buffer too small");
    EXPECT_EQ(raised([&] { struct_call("unpack", {str("<i"), bytes("abc")}); }),
              "RuntimeError: buffer size must match format");
    // unpack wants the exact size, so a buffer that is too long is refused just like a short one.
    EXPECT_EQ(raised([&] { struct_call("unpack", {str("<h"), bytes("abc")}); }),
              "RuntimeError: buffer size must match format");

    // The keyword form.
    zv_obj_t globals = ZV_OBJ_FROM_PTR(zv_obj_module_get_globals(ZV_OBJ_FROM_PTR(&zv_module_struct)));
    zv_obj_t fun = zv_obj_dict_get(globals, zv_obj_new_qstr(qstr_from_str("unpack_from")));
    // Two positional arguments come first, then the keyword as a name and value pair; the counts 2
    // and 1 in the call describe this layout.
    zv_obj_t args[4] = {str("<b"), four, zv_obj_new_qstr(qstr_from_str("offset")), si(3)};
    EXPECT_EQ(text(zv_call_function_n_kw(fun, 2, 1, args)), "(4,)");
}

TEST_F(Struct, PackIntoStaysInsideTheBuffer) {
    zv_obj_t b = bytearray("........");
    // Offset 6 is the last at which two bytes fit into eight.
    EXPECT_EQ(struct_call("pack_into", {str(">h"), b, si(6), si(0x4142)}), zv_const_none);
    EXPECT_EQ(data_of(b), "......AB");
    // -8 is the very start of the buffer, the lowest offset accepted.
    struct_call("pack_into", {str("<h"), b, si(-8), si(0x4443)});
    EXPECT_EQ(data_of(b), "CD....AB");
    struct_call("pack_into", {str("bx"), b, si(2), si('E')});
    EXPECT_EQ(data_of(b), std::string("CDE\0..AB", 8)) << "pad bytes are written as zeros";
    // The offsets fail on both sides: 7 leaves one byte, 8 none, and -9 lies before the start. The
    // message is the same for both.
    for (zv_int_t offset : {7, 8, 9, 1000, 0x3fffffff, -9, -1000}) {
        EXPECT_EQ(raised([&] { struct_call("pack_into", {str(">h"), b, si(offset), si(1)}); }),
                  "RuntimeError: Buffer too small")
            << offset;
    }
    // An offset past the end is refused even though the empty format would write nothing.
    EXPECT_EQ(raised([&] { struct_call("pack_into", {str(""), b, si(9)}); }), "RuntimeError: Buffer too small");
    // None of the refused calls changed a byte.
    EXPECT_EQ(data_of(b), std::string("CDE\0..AB", 8));
    // Through a view, from its offset; a read-only target is refused.
    zv_obj_t view = subscr(memoryview(b), slice(4, 8));
    struct_call("pack_into", {str("<h"), view, si(0), si(0x3231)});
    EXPECT_EQ(data_of(b), std::string("CDE\0" "12AB", 8));
    // The view is four bytes long, so only three remain after offset 1.
    EXPECT_EQ(raised([&] { struct_call("pack_into", {str("<i"), view, si(1), si(1)}); }),
              "RuntimeError: Buffer too small");
    EXPECT_EQ(raised([&] { struct_call("pack_into", {str("b"), bytes("ro"), si(0), si(1)}); }),
              "TypeError: object with buffer protocol required");
}

}  // namespace

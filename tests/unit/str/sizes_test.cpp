// Size arithmetic that could wrap around the 32-bit word: repetition,
// concatenation, joins, replacement, hex text and widths. The operands claim
// lengths near the limits over a one-byte buffer, so an unchecked size would
// allocate a small block and then copy far past both buffers; the checked
// paths raise before touching any byte.
#include <gtest/gtest.h>

#include "py/objint.h"
#include "str_support.h"

namespace {

class StrSizes : public StrFixture {
protected:
    static bool starts_with(const std::string &s, const std::string &prefix) {
        return s.compare(0, prefix.size(), prefix) == 0;
    }

    // A failed huge allocation can leave the heap nearly full of a buffer
    // that a stale word on the machine stack still seems to point to (the
    // collector scans the stack conservatively); a case that must start
    // from a usable heap gets a new one.
    void fresh_heap() {
        TearDown();
        SetUp();
    }
};

TEST_F(StrSizes, RepetitionThatWrapsRaisesOverflow) {
    for (const zv_obj_type_t *type : {&zv_type_str, &zv_type_bytes}) {
        // 0x10000 * 0x10001 is 0x10000 modulo 2^32.
        zv_obj_t big = huge(type, 0x10000);
        EXPECT_EQ(raised([&] { zv_obj_str_binary_op(ZV_BINARY_OP_MULTIPLY, big, si(0x10001)); }),
                  "OverflowError: small int overflow");
        EXPECT_EQ(raised([&] { zv_obj_str_binary_op(ZV_BINARY_OP_INPLACE_MULTIPLY, big, si(0x10001)); }),
                  "OverflowError: small int overflow");
    }
    // A real text: 4 * 0x40000001 is 4 modulo 2^32.
    EXPECT_EQ(raised([&] { zv_obj_str_binary_op(ZV_BINARY_OP_MULTIPLY, str("abcd"), zv_obj_new_int(0x40000001)); }),
              "OverflowError: small int overflow");
    // Zero and negative counts, and an empty text, need no memory at all.
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_MULTIPLY, huge(&zv_type_str, 0x7fffffff), si(0)),
              zv_obj_new_qstr(ZV_QSTR_));
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_MULTIPLY, huge(&zv_type_bytes, 0x7fffffff), si(-3)),
              zv_const_empty_bytes);
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_MULTIPLY, str(""), si(0x3fffffff)), zv_obj_new_qstr(ZV_QSTR_));
    // Far beyond the heap, without wrapping: the heap's own failure.
    EXPECT_TRUE(starts_with(raised([&] { zv_obj_str_binary_op(ZV_BINARY_OP_MULTIPLY, str("ab"), si(0x20000000)); }),
                            "MemoryError: memory allocation failed"));
}

TEST_F(StrSizes, ConcatenationThatWrapsRaisesMemoryError) {
    for (const zv_obj_type_t *type : {&zv_type_str, &zv_type_bytes}) {
        zv_obj_t a = huge(type, 0x80000000u);
        zv_obj_t b = huge(type, 0x80000000u);
        EXPECT_TRUE(starts_with(raised([&] { zv_obj_str_binary_op(ZV_BINARY_OP_ADD, a, b); }),
                                "MemoryError: memory allocation failed"));
    }
}

TEST_F(StrSizes, JoinThatWrapsRaisesMemoryError) {
    // Three items of 0x60000000 bytes: 0x120000000 in all.
    zv_obj_t items[3] = {huge(&zv_type_str, 0x60000000), huge(&zv_type_str, 0x60000000),
                         huge(&zv_type_str, 0x60000000)};
    zv_obj_t list = zv_obj_new_list(3, items);
    EXPECT_TRUE(starts_with(raised([&] { call(str(""), "join", {list}); }), "MemoryError: memory allocation failed"));
    // The separators alone push two items of 0x7fffffff bytes past 2^32.
    zv_obj_t pair[2] = {huge(&zv_type_bytes, 0x7fffffff), huge(&zv_type_bytes, 0x7fffffff)};
    zv_obj_t tuple = zv_obj_new_tuple(2, pair);
    EXPECT_TRUE(starts_with(raised([&] { call(bytes("--"), "join", {tuple}); }),
                            "MemoryError: memory allocation failed"));
}

TEST_F(StrSizes, ReplacementThatWrapsRaisesMemoryError) {
    // Four replacements by 0x40000001 bytes each: 0x100000004 in all.
    zv_obj_t big = huge(&zv_type_str, 0x40000001);
    EXPECT_TRUE(starts_with(raised([&] { call(str("aaaa"), "replace", {str("a"), big}); }),
                            "MemoryError: memory allocation failed"));
    EXPECT_TRUE(starts_with(raised([&] { call(str("aaa"), "replace", {str(""), big}); }),
                            "MemoryError: memory allocation failed"));
}

TEST_F(StrSizes, HexTextThatWrapsRaisesMemoryError) {
    zv_obj_t big = huge(&zv_type_bytes, 0x80000001u);
    EXPECT_TRUE(starts_with(raised([&] { call(big, "hex"); }), "MemoryError: memory allocation failed"));
    zv_obj_t third = huge(&zv_type_bytes, 0x55555556u);  // two digits and a separator each
    EXPECT_TRUE(starts_with(raised([&] { call(third, "hex", {str(":")}); }), "MemoryError: memory allocation failed"));
}

// Widths and precisions written in a format are read without overflowing
// (they saturate); a width beyond the heap is the heap's failure (raised
// without its text when the heap is too full to hold one).
TEST_F(StrSizes, HugeWidthsInFormatsRaiseMemoryError) {
    for (const char *fmt : {"%99999999999d", "%99999999999s", "%099999999999.2f"}) {
        SCOPED_TRACE(fmt);
        fresh_heap();
        zv_obj_t format = str(fmt);
        EXPECT_TRUE(starts_with(raised([&] { zv_obj_str_binary_op(ZV_BINARY_OP_MODULO, format, si(1)); }),
                                "MemoryError"));
    }
    fresh_heap();
    zv_obj_t args[2] = {str("{:99999999999}|{:>4294967297}"), si(1)};
    EXPECT_TRUE(starts_with(raised([&] { zv_obj_str_format(2, args, nullptr); }),
                            "MemoryError"));
    fresh_heap();
    zv_obj_t text = str("ab");
    EXPECT_TRUE(starts_with(raised([&] { call(text, "center", {si(0x3fffffff)}); }),
                            "MemoryError"));
}

TEST_F(StrSizes, HugePrecisionsKeepTheWholeText) {
    EXPECT_EQ(data_of(zv_obj_str_binary_op(ZV_BINARY_OP_MODULO, str("%.99999999999s"), str("abc"))), "abc");
    zv_obj_t prec[2] = {str("{:.4294967296}"), str("xyz")};
    EXPECT_EQ(data_of(zv_obj_str_format(2, prec, nullptr)), "xyz");
}

}  // namespace

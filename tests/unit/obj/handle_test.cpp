// The handle encoding: the kinds' tests in order, inline floats, small ints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "py/obj.h"

// Pins down the handle words that stand for floats, small ints, interned strings and immediates.
// The tests encode a value, ask the kind predicates about the handle and decode it again. Floats
// are compared as raw bits through the two memcpy helpers, because == can't tell 0.0 from -0.0 and
// a NaN never equals itself. The last tests go from a handle to its type record and check the slot
// indices and flags there.
static uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

static float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

struct FloatCase {
    float value;
    uint32_t handle;
    uint32_t read_back_bits;
};

// The rows fit this arithmetic: add 0x80800000 to the float's bits modulo 2**32, then replace the
// low two bits with binary 10. For 1.0, 0x3f800000 becomes 0xc0000000 and then 0xc0000002. For
// 0.1, 0x3dcccccd becomes 0xbe4ccccd and then 0xbe4cccce, so two mantissa bits are lost. Reading
// back fills them with a copy of the two bits above, which is why 0.1 returns as 0x3dcccccf while
// 1.0 returns unchanged.
TEST(Handle, FloatEncodingExamples) {
    const FloatCase cases[] = {
        {1.0f, 0xc0000002, 0x3f800000},
        {0.0f, 0x80800002, 0x00000000},
        {-0.0f, 0x00800002, 0x80000000},
        {std::numeric_limits<float>::infinity(), 0x00000002, 0x7f800000},
        {-std::numeric_limits<float>::infinity(), 0x80000002, 0xff800000},
        {bits_float(0x3dcccccd) /* 0.1 */, 0xbe4cccce, 0x3dcccccf},
    };
    for (const FloatCase &c : cases) {
        zv_obj_t h = zv_obj_new_float(c.value);
        EXPECT_EQ(h, c.handle) << c.value;
        EXPECT_TRUE(zv_obj_is_float(h));
        EXPECT_FALSE(zv_obj_is_small_int(h));
        EXPECT_FALSE(zv_obj_is_qstr(h));
        EXPECT_FALSE(zv_obj_is_obj(h));
        EXPECT_EQ(float_bits(zv_obj_float_get(h)), c.read_back_bits) << c.value;
    }
}

TEST(Handle, EveryNanIsOneHandle) {
    // Both signs and several payloads must fold into one NaN before encoding. By the arithmetic of
    // the float examples, 0x7f800001 would otherwise become 0x00000002, the handle of infinity,
    // and 0x7fffffff would become 0x007ffffe, among the words whose top nine bits are zero.
    const uint32_t nans[] = {0x7fc00000, 0xffc00000, 0x7f800001, 0x7fffffff, 0xffbfffff};
    for (uint32_t bits : nans) {
        zv_obj_t h = zv_obj_new_float(bits_float(bits));
        EXPECT_EQ(h, 0x00400002u) << std::hex << bits;
        EXPECT_EQ(float_bits(zv_obj_float_get(h)), 0x7fc00000u);
        EXPECT_TRUE(zv_obj_is_float(h));
    }
}

TEST(Handle, NoFloatLooksLikeAnInternedStringOrImmediate) {
    // Walk a spread of float bit patterns, including the top-nine-bits-zero
    // region where interned strings and immediates live.
    for (uint64_t b = 0; b <= 0xffffffffull; b += 0x00012345ull) {
        // The counter is 64 bits wide because a 32-bit one would wrap and never pass 0xffffffff.
        // The step is odd, so the low tag bits of the input vary too.
        zv_obj_t h = zv_obj_new_float(bits_float(static_cast<uint32_t>(b)));
        ASSERT_TRUE(zv_obj_is_float(h)) << std::hex << b;
        ASSERT_FALSE(zv_obj_is_qstr(h));
        ASSERT_FALSE(zv_obj_is_immediate_obj(h));
    }
}

TEST(Handle, SmallIntBoundary) {
    struct {
        zv_int_t v;
        bool fits;
    } cases[] = {
        {0, true}, {1, true}, {-1, true},
        {1073741823, true}, {-1073741824, true},
        {1073741824, false}, {-1073741825, false},
        {INTPTR_MAX, false}, {INTPTR_MIN, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(zv_small_int_fits(c.v), c.fits) << c.v;
        // Only values that fit may be encoded. The range is -2**30 to 2**30 - 1.
        if (c.fits) {
            zv_obj_t h = zv_obj_new_small_int(c.v);
            EXPECT_TRUE(zv_obj_is_small_int(h));
            EXPECT_EQ(zv_obj_small_int_value(h), c.v);
        }
    }
    EXPECT_TRUE(zv_small_int_fits_unsigned(0x3fffffffu));
    EXPECT_FALSE(zv_small_int_fits_unsigned(0x40000000u));
}

TEST(Handle, ImmediatesAndQstrs) {
    EXPECT_EQ(zv_const_none, 0x0eu);
    EXPECT_EQ(zv_const_false, 0x1eu);
    EXPECT_EQ(zv_const_true, 0x3eu);
    for (zv_obj_t h : {zv_const_none, zv_const_false, zv_const_true}) {
        EXPECT_TRUE(zv_obj_is_immediate_obj(h));
        EXPECT_FALSE(zv_obj_is_qstr(h));
        EXPECT_FALSE(zv_obj_is_float(h));
        EXPECT_FALSE(zv_obj_is_small_int(h));
    }
    for (qstr q : {qstr(1), qstr(216), qstr(0x7ffff)}) {
        zv_obj_t h = zv_obj_new_qstr(q);
        EXPECT_TRUE(zv_obj_is_qstr(h));
        EXPECT_FALSE(zv_obj_is_float(h));
        EXPECT_EQ(zv_obj_qstr_value(h), q);
    }
    // The reserved words are none of the kinds a value can be.
    for (zv_obj_t h : {ZV_OBJ_NULL, ZV_OBJ_SENTINEL}) {
        EXPECT_FALSE(zv_obj_is_small_int(h));
        EXPECT_FALSE(zv_obj_is_qstr(h));
        EXPECT_FALSE(zv_obj_is_float(h));
    }
}

TEST(Handle, TypeOfEachKind) {
    // A small int, float or interned string handle holds no pointer to a type record, so the type
    // has to come from the handle's bits.
    EXPECT_EQ(zv_obj_get_type(zv_obj_new_small_int(5)), &zv_type_int);
    EXPECT_EQ(zv_obj_get_type(zv_obj_new_float(2.5f)), &zv_type_float);
    EXPECT_EQ(zv_obj_get_type(zv_obj_new_float(NAN)), &zv_type_float);
    EXPECT_EQ(zv_obj_get_type(zv_obj_new_qstr(ZV_QSTR_print)), &zv_type_str);
    EXPECT_EQ(zv_obj_get_type(zv_const_none), &zv_type_NoneType);
    EXPECT_EQ(zv_obj_get_type(zv_const_true), &zv_type_bool);
    EXPECT_EQ(zv_obj_get_type(zv_const_false), &zv_type_bool);
    EXPECT_EQ(zv_obj_get_type(zv_const_empty_tuple), &zv_type_tuple);
}

TEST(TypeRecord, SlotIndicesFollowDefinitionOrder) {
    // bool names make_new, print, unary_op, binary_op in that order.
    EXPECT_EQ(zv_type_bool.slot_index_make_new, 1);
    EXPECT_EQ(zv_type_bool.slot_index_print, 2);
    EXPECT_EQ(zv_type_bool.slot_index_unary_op, 3);
    EXPECT_EQ(zv_type_bool.slot_index_binary_op, 4);
    // Slot indices count from 1, and 0 means that the type doesn't define the slot.
    EXPECT_EQ(zv_type_bool.slot_index_call, 0);
    EXPECT_EQ(zv_type_bool.slot_index_locals_dict, 0);
    EXPECT_EQ(zv_type_bool.flags, 0x0808);
    EXPECT_EQ(zv_type_NoneType.slot_index_print, 1);
    EXPECT_EQ(zv_type_NoneType.flags, 0x0800);
    EXPECT_EQ(zv_type_float.flags, 0x080c);
    EXPECT_EQ(zv_type_fun_builtin_1.flags, 0x0060);
    EXPECT_EQ(zv_type_fun_builtin_1.slot_index_call, 1);
}

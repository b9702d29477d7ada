// Slice objects, their resolution against a length, and the sequence
// helpers: normalisation for walking, extraction, comparison, repetition.
#include <cstring>

#include "py/objslice.h"
#include "py/sequence.h"
#include "seq_support.h"

// A type derived from slice.
ZV_DEFINE_CONST_OBJ_TYPE(slice_subclass, ZV_QSTR_slice, ZV_TYPE_FLAG_NONE, parent, &zv_type_slice);

class SliceTest : public SeqTest {
protected:
    // Marks an omitted bound in the case tables; h() turns it into None. No case can therefore use
    // 2147483647 as a real bound.
    static constexpr zv_int_t NONE = 0x7fffffff;
    static zv_obj_t h(zv_int_t v) { return v == NONE ? zv_const_none : si(v); }
};

// A negative bound first gets the length added, then both bounds are clamped: to 0..len when
// walking forward, to -1..len-1 when walking backward. For {10, -10, -2} on length 5, start 10
// clamps to 4, and stop -10 + 5 = -5 clamps to -1, which means "before the first item", not the
// last one.
TEST_F(SliceTest, Resolution) {
    struct Case {
        zv_int_t start, stop, step;
        size_t len;
        zv_int_t want_start, want_stop, want_step;
    };
    const Case cases[] = {
        {-100, NONE, NONE, 5, 0, 5, 1},   {NONE, NONE, -1, 5, 4, -1, -1},  {1, 3, NONE, 5, 1, 3, 1},
        {-2, -1, NONE, 5, 3, 4, 1},       {7, 9, NONE, 5, 5, 5, 1},        {-7, -6, NONE, 5, 0, 0, 1},
        {10, -10, -2, 5, 4, -1, -2},      {-1, -100, -1, 5, 4, -1, -1},    {-10, NONE, -1, 5, -1, -1, -1},
        {NONE, NONE, NONE, 0, 0, 0, 1},   {NONE, NONE, -1, 0, -1, -1, -1}, {2, 2, 3, 5, 2, 2, 3},
    };
    for (const Case &c : cases) {
        zv_obj_t s = zv_obj_new_slice(h(c.start), h(c.stop), h(c.step));
        zv_bound_slice_t b;
        zv_obj_slice_indices(s, c.len, &b);
        EXPECT_EQ(b.start, c.want_start) << repr(s) << " len " << c.len;
        EXPECT_EQ(b.stop, c.want_stop) << repr(s) << " len " << c.len;
        EXPECT_EQ(b.step, c.want_step) << repr(s) << " len " << c.len;
    }
    // Building the slice sits outside the checked call: a zero step or a text bound is accepted by
    // the constructor and rejected when the slice is resolved.
    zv_obj_t zero = zv_obj_new_slice(zv_const_none, zv_const_none, si(0));
    zv_bound_slice_t b;
    EXPECT_EQ(raised_by([&] { zv_obj_slice_indices(zero, 3, &b); }), "ValueError: slice step cannot be zero");
    zv_obj_t bad = zv_obj_new_slice(qs("a"), zv_const_none, zv_const_none);
    EXPECT_EQ(raised_by([&] { zv_obj_slice_indices(bad, 3, &b); }), "TypeError: can't convert str to int");
}

// The result is true for step 1 alone. Going forward, a stop below start is raised to it, so {3,
// 1} becomes 3, 3 and is empty. Going backward, stop becomes the lowest index still taken: {3, 1,
// -1} gives 3, 2 and walks items 3 and 2. An empty backward walk ends with stop one above start,
// as in 1, 2.
TEST_F(SliceTest, FastIndexesForWalking) {
    struct Case {
        zv_int_t start, stop, step;
        bool fast;
        zv_int_t want_start, want_stop;
    };
    // Length 5 throughout.
    const Case cases[] = {
        {1, 3, NONE, true, 1, 3},     {3, 1, NONE, true, 3, 3},      {NONE, NONE, -1, false, 4, 0},
        {3, 1, -1, false, 3, 2},      {1, 3, -1, false, 1, 2},       {NONE, NONE, 2, false, 0, 5},
        {-100, NONE, -1, false, -1, 0},
    };
    for (const Case &c : cases) {
        zv_obj_t s = zv_obj_new_slice(h(c.start), h(c.stop), h(c.step));
        zv_bound_slice_t b;
        // A false result is no failure: the bounds are filled in then too, and the next two checks
        // rely on that.
        EXPECT_EQ(zv_seq_get_fast_slice_indexes(5, s, &b), c.fast) << repr(s);
        EXPECT_EQ(b.start, c.want_start) << repr(s);
        EXPECT_EQ(b.stop, c.want_stop) << repr(s);
    }
}

TEST_F(SliceTest, ObjectsAttributesAndIndices) {
    EXPECT_EQ(repr(call("slice", {si(3)})), "slice(None, 3, None)");
    EXPECT_EQ(repr(call("slice", {si(1), si(3)})), "slice(1, 3, None)");
    // The constructor takes any object as a bound, so 'x' is stored and printed unchanged.
    zv_obj_t s = call("slice", {si(1), qs("x"), si(-1)});
    EXPECT_EQ(repr(s), "slice(1, 'x', -1)");
    EXPECT_EQ(zv_load_attr(s, qstr_from_str("start")), si(1));
    EXPECT_EQ(zv_load_attr(s, qstr_from_str("stop")), qs("x"));
    EXPECT_EQ(zv_load_attr(s, qstr_from_str("step")), si(-1));
    // Tests just the prefix, leaving the wording of the argument count error free.
    EXPECT_EQ(raised_by([&] { call("slice", {}); }).rfind("TypeError: ", 0), 0u);
    EXPECT_EQ(raised_by([&] { zv_store_attr(s, qstr_from_str("start"), si(0)); }),
              "AttributeError: can't set attribute 'start'");

    // The stop of -1 in this result is already resolved. Put back into a slice of length 5 it
    // would count from the end, become 4 and select nothing.
    zv_obj_t t = call("slice", {zv_const_none, zv_const_none, si(-1)});
    EXPECT_EQ(repr(method(t, "indices", {si(5)})), "(4, -1, -1)");
    zv_obj_t u = call("slice", {si(-100), zv_const_none});
    EXPECT_EQ(repr(method(u, "indices", {si(5)})), "(0, 5, 1)");
    EXPECT_EQ(raised_by([&] { method(u, "indices", {si(-1)}); }), "ValueError: length should not be negative");

    // A subclass of slice cannot be instantiated.
    zv_obj_t arg = si(1);
    // Calls the constructor slot directly with the derived type as the requested type, which is
    // what tells it that a subclass is being made.
    EXPECT_EQ(raised_by([&] { ZV_OBJ_TYPE_GET_SLOT(&zv_type_slice, make_new)(&slice_subclass, 1, 0, &arg); }),
              "NotImplementedError: Cannot subclass slice");
}

TEST_F(SliceTest, Extraction) {
    zv_obj_t items[6];
    for (int i = 0; i < 6; ++i) {
        items[i] = si(i * 10);
    }
    // Backward bounds in the walking form: indexes 5, 3 and 1 are taken, and the next one, -1,
    // lies below the stop.
    zv_bound_slice_t b = {5, 0, -2};
    EXPECT_EQ(repr(zv_seq_extract_slice(items, &b)), "[50, 30, 10]");
    // Forward, the stop is excluded: 0 and 4 are taken, 8 is past 6.
    b = {0, 6, 4};
    EXPECT_EQ(repr(zv_seq_extract_slice(items, &b)), "[0, 40]");
    b = {2, 2, 1};
    EXPECT_EQ(repr(zv_seq_extract_slice(items, &b)), "[]");
    // A step as large as a machine word takes one item, without wrapping.
    b = {1, 6, INTPTR_MAX};
    // Adding the step to index 1 would overflow; a wrapped, negative index would still compare
    // below the stop of 6 and read outside the array.
    EXPECT_EQ(repr(zv_seq_extract_slice(items, &b)), "[10]");
    // INTPTR_MIN has no positive counterpart in its type, so negating the step to count items
    // would overflow.
    b = {5, 0, INTPTR_MIN};
    EXPECT_EQ(repr(zv_seq_extract_slice(items, &b)), "[50]");
}

TEST_F(SliceTest, Comparison) {
    struct Case {
        zv_binary_op_t op;
        const char *a;
        const char *b;
        bool want;
    };
    // The first unequal item decides, so "b" is above "abc" although it is shorter. Length matters
    // when one text is a prefix of the other: "ab" is below "abc".
    const Case cases[] = {
        {ZV_BINARY_OP_LESS, "ab", "abc", true},        {ZV_BINARY_OP_LESS, "abc", "ab", false},
        {ZV_BINARY_OP_LESS, "ab", "ab", false},        {ZV_BINARY_OP_LESS_EQUAL, "ab", "ab", true},
        {ZV_BINARY_OP_MORE, "ab", "ab", false},        {ZV_BINARY_OP_MORE_EQUAL, "ab", "ab", true},
        {ZV_BINARY_OP_MORE, "b", "abc", true},         {ZV_BINARY_OP_LESS_EQUAL, "b", "abc", false},
        {ZV_BINARY_OP_EQUAL, "ab", "abc", false},      {ZV_BINARY_OP_EQUAL, "abc", "abc", true},
        {ZV_BINARY_OP_EQUAL, "abd", "abc", false},     {ZV_BINARY_OP_MORE_EQUAL, "", "", true},
        {ZV_BINARY_OP_LESS, "", "a", true},            {ZV_BINARY_OP_MORE, "a", "", true},
    };
    for (const Case &c : cases) {
        size_t la = strlen(c.a), lb = strlen(c.b);
        EXPECT_EQ(zv_seq_cmp_bytes(c.op, reinterpret_cast<const uint8_t *>(c.a), la,
                                   reinterpret_cast<const uint8_t *>(c.b), lb),
                  c.want)
            << "bytes op " << c.op << " '" << c.a << "' '" << c.b << "'";
        // The same comparison over handles of the characters' codes.
        zv_obj_t ha[4], hb[4];
        for (size_t i = 0; i < la; ++i) {
            ha[i] = si(c.a[i]);
        }
        for (size_t i = 0; i < lb; ++i) {
            hb[i] = si(c.b[i]);
        }
        EXPECT_EQ(zv_seq_cmp_objs(c.op, ha, la, hb, lb), c.want)
            << "objs op " << c.op << " '" << c.a << "' '" << c.b << "'";
    }
    // At the first unequal pair, the ordering is the items' own.
    zv_obj_t x[2] = {si(1), qs("a")};
    zv_obj_t y[2] = {si(1), si(2)};
    // Less-than is asked as greater-than with the operands swapped: x < y becomes y[1] > x[1], or
    // 2 > 'a'. Hence __gt__ and the int named first.
    EXPECT_EQ(raised_by([&] { zv_seq_cmp_objs(ZV_BINARY_OP_LESS, x, 2, y, 2); }),
              "TypeError: unsupported types for __gt__: 'int', 'str'");
    // Equality needs no ordering of the items, so the same mixed pair is simply unequal and
    // nothing is raised.
    EXPECT_FALSE(zv_seq_cmp_objs(ZV_BINARY_OP_EQUAL, x, 2, y, 2));
}

TEST_F(SliceTest, Repetition) {
    EXPECT_EQ(zv_seq_multiply_len(4, 5), 20u);
    EXPECT_EQ(zv_seq_multiply_len(1, INTPTR_MAX), static_cast<size_t>(INTPTR_MAX));
    // INTPTR_MAX is odd, so this product is exactly INTPTR_MAX + 1, the first length that is too
    // large.
    EXPECT_EQ(raised_by([] { zv_seq_multiply_len(2, static_cast<size_t>(INTPTR_MAX) / 2 + 1); }),
              "OverflowError: small int overflow");
    // This product exceeds even size_t and would wrap to SIZE_MAX - 2.
    EXPECT_EQ(raised_by([] { zv_seq_multiply_len(SIZE_MAX, 3); }), "OverflowError: small int overflow");
    // The copies fill 1 * 2 * 3 = 6 bytes; the seventh, zeroed here, ends the text for the string
    // comparison.
    char out[7] = {};
    zv_seq_multiply("ab", 1, 2, 3, out);
    EXPECT_STREQ(out, "ababab");
}

// range objects: construction, length without wrap-around, truth,
// indexing, slicing, printing, attributes and iteration at the ends of the
// machine word.
#include "py/objint.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "seq_support.h"

// Checks range objects mostly at the edges of a 32-bit machine word, where computing a length, an
// index or the next value could wrap. Ranges are built by calling the range type, then measured,
// indexed, sliced and iterated. Large results are compared as printed text, because values outside
// the small-int range are separate int objects whose handles need not match.
class RangeTest : public SeqTest {
protected:
    static zv_obj_t range(std::initializer_list<zv_int_t> args) {
        zv_obj_t buf[3];
        size_t n = 0;
        for (zv_int_t a : args) {
            // Making general int objects lets the word limits through, which small ints cannot
            // hold. The buffer has room for three arguments, so callers must not pass more.
            buf[n++] = zv_obj_new_int(a);
        }
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_range), n, 0, buf);
    }
};

TEST_F(RangeTest, LengthAndTruth) {
    struct Case {
        zv_int_t start, stop, step;
        zv_int_t len;
    };
    // The length is the distance divided by the step, rounded up: 0 to 10 by 3 gives 4, but 0 to 9
    // by 3 gives 3, because the stop is excluded. With INTPTR_MAX as the step, rounding up by
    // first adding step - 1 to the distance is already at the edge of the word. In the last case
    // the distance is 2**32 - 1, which a step of 2**30 covers in 4 items.
    const Case cases[] = {
        {0, 10, 1, 10}, {10, 0, -3, 4}, {0, 0, 1, 0},   {5, 0, 1, 0},   {0, 5, -1, 0},
        {0, 10, 3, 4},  {0, 9, 3, 3},   {9, 0, -3, 3},  {-5, 5, 2, 5},  {3, -4, -7, 1},
        {0, 1, INTPTR_MAX, 1}, {INTPTR_MAX, INTPTR_MIN, -1073741824, 4},
    };
    for (const Case &c : cases) {
        zv_obj_t r = range({c.start, c.stop, c.step});
        EXPECT_EQ(zv_obj_len(r), si(c.len)) << repr(r);
        EXPECT_EQ(zv_obj_is_true(r), c.len > 0) << repr(r);
    }
    EXPECT_FALSE(zv_obj_is_true(range({0})));

    // stop - start does not fit a machine word: the length is computed
    // without wrapping; too long for a small int it cannot be taken.
    zv_obj_t huge = range({INTPTR_MIN, INTPTR_MAX});
    // The distance from -2**31 to 2**31 - 1 is 2**32 - 1, which needs a 64-bit result.
    EXPECT_EQ(zv_obj_range_len(ZV_OBJ_TO_PTR<zv_obj_range_t>(huge)), (int64_t(1) << 32) - 1);
    EXPECT_TRUE(zv_obj_is_true(huge));
    EXPECT_EQ(raised_by([&] { zv_obj_len(huge); }), "OverflowError: small int overflow");
    // It can still be indexed, against its full length.
    EXPECT_EQ(repr(subscr(huge, si(-1))), "2147483646");
    EXPECT_EQ(repr(subscr(huge, zv_obj_new_int(INTPTR_MAX))), "-1");
    // Adding the length to the index gives 2**32 - 1 - (2**31 - 1) = 2**31, and the item that far
    // from the start is 0.
    EXPECT_EQ(repr(subscr(huge, zv_obj_new_int(INTPTR_MIN + 1))), "0");
    zv_obj_t upto_max = range({0, INTPTR_MAX});
    EXPECT_EQ(repr(subscr(upto_max, zv_obj_new_int(INTPTR_MIN + 1))), "0");
    // The length is 2**31 - 1, so the index -2**31 ends up at -1, one before the first item.
    EXPECT_EQ(raised_by([&] { subscr(upto_max, zv_obj_new_int(INTPTR_MIN)); }), "IndexError: index out of range");
    EXPECT_EQ(raised_by([&] { subscr(huge, qs("a")); }), "TypeError: range indices must be integers, not str");
    zv_obj_t down = range({INTPTR_MAX, INTPTR_MIN, -1});
    EXPECT_EQ(zv_obj_range_len(ZV_OBJ_TO_PTR<zv_obj_range_t>(down)), (int64_t(1) << 32) - 1);
    EXPECT_TRUE(zv_obj_is_true(down));

    EXPECT_EQ(raised_by([&] { range({1, 2, 0}); }), "ValueError: range step cannot be zero");
    EXPECT_EQ(raised_by([&] { call("range", {}); }).rfind("TypeError: ", 0), 0u);
    EXPECT_EQ(raised_by([&] { call("range", {qs("a")}); }), "TypeError: can't convert str to int");
}

TEST_F(RangeTest, IndexingSlicingPrinting) {
    zv_obj_t r = range({0, 10, 3});
    EXPECT_EQ(repr(r), "range(0, 10, 3)");
    EXPECT_EQ(repr(range({5})), "range(0, 5)");
    EXPECT_EQ(repr(range({-2, 2, 1})), "range(-2, 2)");
    EXPECT_EQ(subscr(r, si(0)), si(0));
    EXPECT_EQ(subscr(r, si(-1)), si(9));
    // The items are 0, 3, 6 and 9, so index 4 is the first one outside.
    EXPECT_EQ(raised_by([&] { subscr(r, si(4)); }), "IndexError: index out of range");

    struct Case {
        zv_obj_t start, stop, step;
        const char *want;
    };
    zv_obj_t N = zv_const_none;
    // Slice positions are mapped back through start + position * step. For [1:] the stop position
    // is the length 4, giving 12 rather than the original 10. Reversed, the positions run from 3
    // to -1, giving 9 and -3. An empty slice keeps its mapped bounds.
    const Case cases[] = {
        {N, N, si(-1), "range(9, -3, -3)"},
        {si(1), N, N, "range(3, 12, 3)"},
        {si(1), si(3), N, "range(3, 9, 3)"},
        {N, N, si(2), "range(0, 12, 6)"},
        {si(3), si(1), N, "range(9, 3, 3)"},
    };
    for (const Case &c : cases) {
        zv_obj_t got = subscr(r, zv_obj_new_slice(c.start, c.stop, c.step));
        EXPECT_EQ(repr(got), c.want);
    }
    EXPECT_EQ(items_of(subscr(r, zv_obj_new_slice(N, N, si(-1)))), "[9, 6, 3, 0]");
    EXPECT_EQ(items_of(subscr(r, zv_obj_new_slice(si(3), si(1), N))), "[]");
    // A step of the new range beyond the machine word.
    zv_obj_t wide = range({0, 2, 1073741824});
    // The new step would be 2**30 * 4 = 2**32. It is refused even though the result would hold a
    // single item.
    EXPECT_EQ(raised_by([&] { subscr(wide, zv_obj_new_slice(N, N, si(4))); }), "OverflowError: small int overflow");

    EXPECT_EQ(zv_load_attr(r, qstr_from_str("start")), si(0));
    EXPECT_EQ(zv_load_attr(r, qstr_from_str("stop")), si(10));
    EXPECT_EQ(zv_load_attr(r, qstr_from_str("step")), si(3));
    EXPECT_EQ(binop(ZV_BINARY_OP_IN, si(6), r), zv_const_true);
    // 7 lies within the bounds but falls between the items 6 and 9.
    EXPECT_EQ(binop(ZV_BINARY_OP_IN, si(7), r), zv_const_false);
}

TEST_F(RangeTest, Iteration) {
    EXPECT_EQ(items_of(range({10, 0, -3})), "[10, 7, 4, 1]");
    EXPECT_EQ(items_of(range({3})), "[0, 1, 2]");
    EXPECT_EQ(items_of(range({3, 3})), "[]");
    // Values beyond the small-int range come out as int objects.
    EXPECT_EQ(items_of(range({1073741822, 1073741825})), "[1073741822, 1073741823, 1073741824]");
    // A step past the end of the machine word ends the iteration instead of
    // wrapping round to the far end.
    EXPECT_EQ(items_of(range({INTPTR_MAX - 10, INTPTR_MAX, 6})), "[2147483637, 2147483643]");
    EXPECT_EQ(items_of(range({INTPTR_MAX - 1, INTPTR_MAX})), "[2147483646]");
    // The step after -2147483647 would be -2147483649, below the smallest word value, so the
    // downward direction needs the same care.
    EXPECT_EQ(items_of(range({INTPTR_MIN + 3, INTPTR_MIN, -2})), "[-2147483645, -2147483647]");
    zv_obj_t r = range({0, 2});
    zv_obj_t it = zv_getiter(r, nullptr);
    EXPECT_EQ(zv_iternext(it), si(0));
    EXPECT_EQ(zv_iternext(it), si(1));
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
    // An exhausted iterator keeps answering with the null handle.
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
}

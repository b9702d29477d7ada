// Lists: the growth policy, the methods and their errors, slicing and
// slice assignment, operators and comparisons, the sort, construction and
// printing.
#include <cstring>

#include "py/native.h"
#include "py/objslice.h"
#include "py/sequence.h"
#include "seq_support.h"

// Checks lists from two sides: through Python-level operations whose results are printed, and
// through the raw structure, where length, capacity and slots are read directly. Many steps change
// a list and then inspect it again, so their order matters and later expectations build on earlier
// ones. A recurring rule is that the slots between the length and the capacity hold null handles
// after the list shrinks or grows. The sort tests use key functions defined at file level, one of
// which counts its calls in a shared static counter.
class ListTest : public SeqTest {
protected:
    // The const covers the length, the capacity and the items pointer, but not the slots behind
    // that pointer, so a test can still fill items through it.
    static const zv_obj_list_t *L(zv_obj_t l) { return ZV_OBJ_TO_PTR<zv_obj_list_t>(l); }
    // Every slot from len to alloc - 1 holds the null handle.
    static bool tail_is_null(zv_obj_t l) {
        // A full list has no spare slots, so the loop does not run and the answer is true.
        for (size_t i = L(l)->len; i < L(l)->alloc; ++i) {
            if (L(l)->items[i] != ZV_OBJ_NULL) {
                return false;
            }
        }
        return true;
    }
    static zv_obj_t slice(zv_obj_t start, zv_obj_t stop, zv_obj_t step = zv_const_none) {
        return zv_obj_new_slice(start, stop, step);
    }
    static constexpr zv_obj_t N = zv_const_none;
};

TEST_F(ListTest, GrowthByAppendExtendAndPop) {
    zv_obj_t l = zv_obj_new_list(0, nullptr);
    // Even an empty list starts with four slots.
    EXPECT_EQ(L(l)->alloc, 4u);
    for (int i = 0; i < 4; ++i) {
        zv_obj_list_append(l, si(i));
    }
    // Filling the last slot does not grow the list; growth waits for the append that finds no
    // room.
    EXPECT_EQ(L(l)->alloc, 4u);
    zv_obj_list_append(l, si(4));
    EXPECT_EQ(L(l)->alloc, 8u) << "the fifth item doubles the capacity";
    EXPECT_TRUE(tail_is_null(l));

    // extend from a list: exactly len + other_len + 4 when it does not fit.
    zv_obj_t other = ints_list({5, 6, 7, 8});
    zv_obj_list_extend(l, other);
    EXPECT_EQ(L(l)->len, 9u);
    // The list holds 5 items in 8 slots. Adding 4 needs 9, so the new capacity is 5 + 4 + 4 = 13.
    EXPECT_EQ(L(l)->alloc, 13u);
    EXPECT_TRUE(tail_is_null(l));
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 4, 5, 6, 7, 8]");

    // Capacity 16 popped down to 7 items halves to 8, then 3 items to 4,
    // never below 4.
    zv_obj_t p = zv_obj_new_list(16, nullptr);
    for (int i = 0; i < 16; ++i) {
        // The list was created with length 16 but without items, so the slots are filled directly
        // before anything reads them.
        L(p)->items[i] = si(i);
    }
    while (L(p)->len > 8) {
        zv_obj_list_pop(p, si(-1));
    }
    // Eight items are exactly half of 16, which is not yet few enough to shrink. The next pop
    // leaves 7 and halves the storage.
    EXPECT_EQ(L(p)->alloc, 16u);
    // Popping at the front also moves the remaining items down, so the freed slot is at the end,
    // where the null check looks.
    zv_obj_list_pop(p, si(0));
    EXPECT_EQ(L(p)->len, 7u);
    EXPECT_EQ(L(p)->alloc, 8u);
    EXPECT_TRUE(tail_is_null(p));
    while (L(p)->len > 0) {
        zv_obj_list_pop(p, si(-1));
    }
    EXPECT_EQ(L(p)->alloc, 4u);

    // clear shrinks to four null slots.
    zv_obj_list_clear(l);
    EXPECT_EQ(L(l)->len, 0u);
    EXPECT_EQ(L(l)->alloc, 4u);
    EXPECT_TRUE(tail_is_null(l));
}

TEST_F(ListTest, CInterface) {
    zv_obj_t l = ints_list({1, 2, 3});
    size_t len;
    zv_obj_t *items;
    zv_obj_list_get(l, &len, &items);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(items[2], si(3));
    zv_obj_list_store(l, si(-1), si(30));
    // Cutting the list to one item has to null both dropped slots, including the one that was just
    // given 30.
    zv_obj_list_set_len(l, 1);
    EXPECT_EQ(repr(l), "[1]");
    EXPECT_TRUE(tail_is_null(l));
    // Growing past the capacity: the storage grows to exactly len, with the
    // new slots null for the caller to fill.
    zv_obj_list_set_len(l, 6);
    EXPECT_EQ(L(l)->alloc, 6u);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(L(l)->items[i], ZV_OBJ_NULL);
    }
    // Shrinking again takes the unfilled null slots out of the live part before insert and remove
    // work on the items.
    zv_obj_list_set_len(l, 1);
    // The insert gives [0, 1]; the remove that follows searches by value, not by index, and leaves
    // [0].
    zv_obj_list_insert(l, si(0), si(0));
    zv_obj_list_remove(l, si(1));
    EXPECT_EQ(repr(l), "[0]");
}

TEST_F(ListTest, ExtendWithItselfAndIterables) {
    zv_obj_t l = ints_list({1, 2, 3});
    // The source grows together with the target here, so the copy has to stop at the original
    // three items.
    zv_obj_list_extend(l, l);
    EXPECT_EQ(repr(l), "[1, 2, 3, 1, 2, 3]");
    zv_obj_t r = binop(ZV_BINARY_OP_INPLACE_ADD, l, tuple({si(9)}));
    EXPECT_EQ(r, l) << "+= extends in place";
    EXPECT_EQ(repr(l), "[1, 2, 3, 1, 2, 3, 9]");
    // A range is neither a list nor a tuple, so this covers extending from a general iterable.
    method(l, "extend", {call("range", {si(2)})});
    EXPECT_EQ(repr(l), "[1, 2, 3, 1, 2, 3, 9, 0, 1]");
    EXPECT_EQ(raised_by([&] { method(l, "extend", {si(5)}); }), "TypeError: 'int' object isn't iterable");
}

TEST_F(ListTest, InsertRemovePopIndexCount) {
    zv_obj_t l = ints_list({1, 2, 3});
    // Insert clamps positions instead of raising: with three items, -100 becomes 0. The following
    // 100 becomes the end, and -1 then means before the last item.
    method(l, "insert", {si(-100), si(0)});
    method(l, "insert", {si(100), si(9)});
    method(l, "insert", {si(-1), si(7)});
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 7, 9]");
    method(l, "insert", {si(2), si(2)});
    EXPECT_EQ(repr(l), "[0, 1, 2, 2, 3, 7, 9]");

    EXPECT_EQ(method(l, "count", {si(2)}), si(2));
    EXPECT_EQ(method(l, "index", {si(2)}), si(2));
    EXPECT_EQ(method(l, "index", {si(2), si(3)}), si(3));
    // With seven items, -2 means position 5, so the search covers 5 and 6. The result is counted
    // from the start of the list, not from the start of the search.
    EXPECT_EQ(method(l, "index", {si(9), si(-2), si(7)}), si(6));
    EXPECT_EQ(raised_by([&] { method(l, "index", {si(2), si(100)}); }), "ValueError: object not in sequence")
        << "a start beyond the end finds nothing";
    // The stop is exclusive: -1 becomes 6, which is just where the 9 sits, so it is not found.
    EXPECT_EQ(raised_by([&] { method(l, "index", {si(9), si(0), si(-1)}); }),
              "ValueError: object not in sequence");

    // Of the two equal items the first one goes, and the other 2 stays.
    method(l, "remove", {si(2)});
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 7, 9]");
    EXPECT_EQ(raised_by([&] { method(l, "remove", {si(42)}); }), "ValueError: object not in sequence");

    EXPECT_EQ(method(l, "pop"), si(9));
    EXPECT_EQ(method(l, "pop", {si(0)}), si(0));
    // The list is [1, 2, 3, 7] by now, so -2 selects the 3.
    EXPECT_EQ(method(l, "pop", {si(-2)}), si(3));
    EXPECT_EQ(repr(l), "[1, 2, 7]");
    EXPECT_EQ(raised_by([&] { method(l, "pop", {si(3)}); }), "IndexError: index out of range");
    zv_obj_t empty = zv_obj_new_list(0, nullptr);
    EXPECT_EQ(raised_by([&] { method(empty, "pop"); }), "IndexError: pop from empty list");

    method(l, "reverse");
    EXPECT_EQ(repr(l), "[7, 2, 1]");
    zv_obj_t c = method(l, "copy");
    EXPECT_NE(c, l);
    // Clearing the original after the copy shows that the two do not share their items.
    method(l, "clear");
    EXPECT_EQ(repr(l), "[]");
    EXPECT_EQ(repr(c), "[7, 2, 1]");
}

TEST_F(ListTest, IndexingAndDeletion) {
    zv_obj_t l = ints_list({10, 11, 12});
    EXPECT_EQ(subscr(l, si(-1)), si(12));
    EXPECT_EQ(raised_by([&] { subscr(l, si(3)); }), "IndexError: index out of range");
    EXPECT_EQ(raised_by([&] { subscr(l, qs("a")); }), "TypeError: list indices must be integers, not str");
    zv_obj_subscr(l, si(0), si(5));
    // A null handle as the value asks for deletion: the 11 goes and the 12 moves down over it.
    zv_obj_subscr(l, si(1), ZV_OBJ_NULL);
    EXPECT_EQ(repr(l), "[5, 12]");
    EXPECT_TRUE(tail_is_null(l));
}

TEST_F(ListTest, SliceReads) {
    struct Case {
        zv_int_t start, stop, step;  // 99 stands for None
        const char *want;
    };
    // Bounds outside the list are clamped in the direction of the step. For {-1, -100, -3} the
    // positions are 4 and 1, and the next, -2, lies before the list. For {-100, 99, -1} the start
    // already lies before the list, so nothing is taken. The last two cases use the largest and
    // smallest small ints as steps, where one step leaves the list.
    const Case cases[] = {
        {1, 3, 99, "[1, 2]"},          {99, 99, 2, "[0, 2, 4]"},      {99, 99, -1, "[4, 3, 2, 1, 0]"},
        {3, 1, -1, "[3, 2]"},          {1, 3, -1, "[]"},              {-100, 99, 99, "[0, 1, 2, 3, 4]"},
        {99, 100, 99, "[0, 1, 2, 3, 4]"}, {-2, 99, 99, "[3, 4]"},     {5, 2, 99, "[]"},
        {99, 99, -2, "[4, 2, 0]"},     {-1, -100, -3, "[4, 1]"},      {99, -100, -1, "[4, 3, 2, 1, 0]"},
        {-100, 99, -1, "[]"},          {1, 99, 1073741823, "[1]"},    {99, 99, -1073741824, "[4]"},
    };
    zv_obj_t l = ints_list({0, 1, 2, 3, 4});
    for (const Case &c : cases) {
        auto h = [](zv_int_t v) { return v == 99 ? zv_const_none : si(v); };
        zv_obj_t s = slice(h(c.start), h(c.stop), h(c.step));
        zv_obj_t got = subscr(l, s);
        EXPECT_EQ(repr(got), c.want) << repr(s);
        // A list made by slicing has to keep the null-tail rule too, not just a list changed in
        // place.
        EXPECT_TRUE(tail_is_null(got));
    }
    EXPECT_EQ(raised_by([&] { subscr(l, slice(N, N, si(0))); }), "ValueError: slice step cannot be zero");
}

TEST_F(ListTest, SliceAssignmentAndDeletion) {
    zv_obj_t l = ints_list({0, 1, 2, 3});
    // Three items into a one-item slice: the list grows by two, to exactly
    // the new length.
    zv_obj_subscr(l, slice(si(1), si(2)), ints_list({7, 8, 9}));
    EXPECT_EQ(repr(l), "[0, 7, 8, 9, 2, 3]");
    // Four items minus one plus three make 6, more than the four slots, and the storage gets no
    // spare room.
    EXPECT_EQ(L(l)->alloc, 6u);
    // Fewer items than the slice: the tail moves down and is nulled.
    zv_obj_subscr(l, slice(si(1), si(4)), tuple({si(5)}));
    // Three of six items are replaced by one, which leaves 6 - 3 + 1 = 4.
    EXPECT_EQ(repr(l), "[0, 5, 2, 3]");
    EXPECT_TRUE(tail_is_null(l));
    zv_obj_subscr(l, slice(N, si(2)), ZV_OBJ_NULL);
    EXPECT_EQ(repr(l), "[2, 3]");
    EXPECT_TRUE(tail_is_null(l));
    // An empty slice inserts; a list assigned into itself is read before it moves.
    zv_obj_subscr(l, slice(si(1), si(1)), l);
    // Inserting [2, 3] at position 1 of itself gives 2, then 2 and 3, then the old 3. Moving the
    // tail before reading the source would spoil the inserted items.
    EXPECT_EQ(repr(l), "[2, 2, 3, 3]");
    zv_obj_subscr(l, slice(N, N), zv_obj_new_list(0, nullptr));
    EXPECT_EQ(repr(l), "[]");

    zv_obj_t m = ints_list({0, 1, 2, 3});
    // Two items would match the two positions the slice selects, yet any step other than 1 or None
    // tested here is refused, for assignment and for deletion.
    EXPECT_EQ(raised_by([&] { zv_obj_subscr(m, slice(N, N, si(2)), ints_list({1, 2})); }), "NotImplementedError: ");
    EXPECT_EQ(raised_by([&] { zv_obj_subscr(m, slice(N, N, si(-1)), ZV_OBJ_NULL); }), "NotImplementedError: ");
    EXPECT_EQ(raised_by([&] { zv_obj_subscr(m, slice(N, si(1)), si(5)); }),
              "TypeError: object 'int' isn't a tuple or list");
    // The refused operations must leave the list as it was.
    EXPECT_EQ(repr(m), "[0, 1, 2, 3]");
}

TEST_F(ListTest, OperatorsAndComparisons) {
    zv_obj_t a = ints_list({1, 2});
    zv_obj_t b = ints_list({1, 2, 0});
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_ADD, a, b)), "[1, 2, 1, 2, 0]");
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_MULTIPLY, a, si(3))), "[1, 2, 1, 2, 1, 2]");
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_MULTIPLY, si(2), a)), "[1, 2, 1, 2]");
    // A negative count behaves like zero and gives an empty list.
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_MULTIPLY, a, si(-1))), "[]");
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_MULTIPLY, a, si(0))), "[]");
    // Plain + refuses a tuple, whereas += accepts one because it extends the list in place.
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_ADD, a, tuple({si(1)})); }),
              "TypeError: unsupported types for __add__: 'list', 'tuple'");

    // The common items are equal, so the length decides and the shorter list is the smaller one.
    EXPECT_EQ(binop(ZV_BINARY_OP_LESS, a, b), zv_const_true);
    EXPECT_EQ(binop(ZV_BINARY_OP_MORE, a, b), zv_const_false);
    EXPECT_EQ(binop(ZV_BINARY_OP_LESS_EQUAL, a, a), zv_const_true);
    // The second items differ, 3 against 2, and that settles the order before the lengths matter.
    EXPECT_EQ(binop(ZV_BINARY_OP_MORE_EQUAL, ints_list({1, 3}), b), zv_const_true);
    EXPECT_EQ(binop(ZV_BINARY_OP_EQUAL, a, ints_list({1, 2})), zv_const_true);
    // Equality with another type is simply false, while ordering against it raises TypeError.
    EXPECT_EQ(binop(ZV_BINARY_OP_EQUAL, a, tuple({si(1), si(2)})), zv_const_false);
    EXPECT_EQ(binop(ZV_BINARY_OP_NOT_EQUAL, a, tuple({si(1), si(2)})), zv_const_true);
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_LESS, a, tuple({si(1)})); }),
              "TypeError: unsupported types for __lt__: 'list', 'tuple'");
    EXPECT_EQ(binop(ZV_BINARY_OP_IN, si(2), a), zv_const_true);
    EXPECT_EQ(binop(ZV_BINARY_OP_IN, si(3), a), zv_const_false);
    EXPECT_EQ(zv_obj_len(b), si(3));
    EXPECT_FALSE(zv_obj_is_true(zv_obj_new_list(0, nullptr)));
    EXPECT_EQ(raised_by([&] { zv_unary_op(ZV_UNARY_OP_HASH, a); }), "TypeError: unsupported type for __hash__: 'list'");
}

TEST_F(ListTest, RepetitionAndGrowthThatWouldWrap) {
    zv_obj_t two = ints_list({1, 2});
    // 2 * 2**30 items do not fit a signed machine word.
    zv_obj_t big = binop(ZV_BINARY_OP_POWER, si(2), si(30));
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_MULTIPLY, two, big); }), "OverflowError: small int overflow");
    // 2**30 items fit the word but their byte size wraps: out of memory.
    zv_obj_t one = ints_list({1});
    // With four-byte handles, 2**30 items need 2**32 bytes, which wraps to 0. The size has to be
    // checked before allocating, or a tiny block would be taken for a huge list.
    std::string msg = raised_by([&] { binop(ZV_BINARY_OP_MULTIPLY, one, big); });
    EXPECT_EQ(msg.rfind("MemoryError: ", 0), 0u) << msg;
    // A list whose capacity cannot double again.
    zv_obj_t l = zv_obj_new_list(0, nullptr);
    zv_obj_list_t *raw = ZV_OBJ_TO_PTR<zv_obj_list_t>(l);
    zv_obj_t *saved = raw->items;
    // Equal length and capacity make the list look full, so the append must try to grow. Doubling
    // this value wraps to 0, which has to be caught.
    raw->len = raw->alloc = SIZE_MAX / 2 + 1;
    msg = raised_by([&] { zv_obj_list_append(l, si(1)); });
    // The real storage, length and capacity are put back before the result is checked, so that
    // nothing later walks a list claiming slots it does not have.
    raw->items = saved;
    raw->len = 0;
    raw->alloc = 4;
    EXPECT_EQ(msg.rfind("MemoryError: ", 0), 0u) << msg;
}

// A key function that counts its calls.
static int key_calls;
static zv_obj_t counting_key(zv_obj_t x) {
    ++key_calls;
    return x;
}
static constexpr zv_obj_fun_builtin_fixed_t counting_key_obj = zv_fun(counting_key);

// The key of a pair: its first item.
static zv_obj_t first_item(zv_obj_t x) {
    return ZV_OBJ_TO_PTR<zv_obj_tuple_t>(x)->items[0];
}
static constexpr zv_obj_fun_builtin_fixed_t first_item_obj = zv_fun(first_item);

TEST_F(ListTest, Sort) {
    zv_obj_t l = ints_list({5, 3, 8, 1, 9, 2});
    method(l, "sort");
    EXPECT_EQ(repr(l), "[1, 2, 3, 5, 8, 9]");
    method(l, "sort", {}, {{"reverse", zv_const_true}});
    EXPECT_EQ(repr(l), "[9, 8, 5, 3, 2, 1]");

    // Keys are computed afresh for every comparison: this list takes 13
    // calls (one per pivot and one per visited item), not 6.
    zv_obj_t k = ints_list({5, 3, 8, 1, 9, 2});
    // The counter is static and keeps its value between sorts, so it is reset right before the one
    // being measured.
    key_calls = 0;
    method(k, "sort", {}, {{"key", ZV_OBJ_FROM_PTR(&counting_key_obj)}});
    EXPECT_EQ(repr(k), "[1, 2, 3, 5, 8, 9]");
    // The exact number also pins how the sort walks the list: another choice of pivot can change
    // it even when the order comes out right.
    EXPECT_EQ(key_calls, 13);

    // Equal keys are not kept in order: with reverse=True the two 0 keys
    // swap places.
    zv_obj_t pairs = list({tuple({si(0), qs("a")}), tuple({si(0), qs("b")}), tuple({si(1), qs("c")})});
    method(pairs, "sort", {}, {{"key", ZV_OBJ_FROM_PTR(&first_item_obj)}, {"reverse", zv_const_true}});
    // A stable sort would have kept 'a' before 'b' here.
    EXPECT_EQ(repr(pairs), "[(1, 'c'), (0, 'b'), (0, 'a')]");

    // Longer lists with many equal items, both orders.
    zv_obj_t many = zv_obj_new_list(0, nullptr);
    for (int i = 0; i < 200; ++i) {
        // 37 and 11 share no factor, so the values run through 0 to 10 again and again, each
        // appearing 18 or 19 times.
        zv_obj_list_append(many, si((i * 37) % 11));
    }
    method(many, "sort");
    for (size_t i = 1; i < 200; ++i) {
        // ASSERT stops at the first pair out of order instead of reporting the same failure for
        // the rest of the list.
        ASSERT_LE(zv_obj_small_int_value(L(many)->items[i - 1]), zv_obj_small_int_value(L(many)->items[i]));
    }
    // The input is now sorted exactly the wrong way round, which exercises the sort on ordered
    // data as well.
    method(many, "sort", {}, {{"reverse", zv_const_true}});
    for (size_t i = 1; i < 200; ++i) {
        ASSERT_GE(zv_obj_small_int_value(L(many)->items[i - 1]), zv_obj_small_int_value(L(many)->items[i]));
    }

    // Lengths 0 and 1 are never compared.
    zv_obj_t single = list({qs("x")});
    key_calls = 0;
    method(single, "sort", {}, {{"key", ZV_OBJ_FROM_PTR(&counting_key_obj)}});
    EXPECT_EQ(key_calls, 0);

    zv_obj_t mixed = list({si(1), qs("a")});
    EXPECT_EQ(raised_by([&] { method(mixed, "sort"); }), "TypeError: unsupported types for __lt__: 'int', 'str'");
    EXPECT_EQ(raised_by([&] { method(l, "sort", {zv_const_none}); }).rfind("TypeError: ", 0), 0u)
        << "key and reverse are keyword-only";
}

TEST_F(ListTest, SortedBuiltin) {
    zv_obj_t src = tuple({si(3), si(1), si(2)});
    // The source is a tuple, which cannot be reordered, so the sorted items have to come back in a
    // new list.
    EXPECT_EQ(repr(call("sorted", {src})), "[1, 2, 3]");
    EXPECT_EQ(repr(call("sorted", {src}, {{"reverse", zv_const_true}})), "[3, 2, 1]");
    // A positional key gets a message of its own rather than the general argument-count error.
    EXPECT_EQ(raised_by([&] { call("sorted", {src, ZV_OBJ_FROM_PTR(&counting_key_obj)}); }),
              "TypeError: must use keyword argument for key function");
}

TEST_F(ListTest, ConstructionIterationAndPrinting) {
    EXPECT_EQ(repr(call("list", {})), "[]");
    EXPECT_EQ(repr(call("list", {tuple({si(1), qs("a")})})), "[1, 'a']");
    EXPECT_EQ(repr(call("list", {call("range", {si(3)})})), "[0, 1, 2]");
    EXPECT_EQ(raised_by([&] { call("list", {si(1), si(2)}); }).rfind("TypeError: ", 0), 0u);

    // The iterator reads the length at every step.
    zv_obj_t l = ints_list({1});
    zv_obj_t it = zv_getiter(l, nullptr);
    EXPECT_EQ(zv_iternext(it), si(1));
    // After its first step the iterator stands at the end of the list, so the appended item is
    // delivered next. A length remembered from the start would end the iteration here.
    zv_obj_list_append(l, si(2));
    EXPECT_EQ(zv_iternext(it), si(2));
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);

    // Nested printing, and the JSON form with the sink's separator.
    zv_obj_t nested = list({si(1), tuple({si(2)}), zv_obj_new_list(0, nullptr), qs("s")});
    EXPECT_EQ(repr(nested), "[1, (2,), [], 's']");
    CapturePrint cap;
    // The separators carry no spaces, so the expected text has none either. In this form a tuple
    // prints like a list and None prints as null.
    zv_print_ext_t json = {cap.print, ",", ":"};
    zv_obj_print_helper(&json.base, list({si(1), tuple({si(2), si(3)}), zv_const_none}), PRINT_JSON);
    EXPECT_EQ(cap.text, "[1,[2,3],null]");
}

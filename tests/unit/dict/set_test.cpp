// set and frozenset: construction, printing, the algebra as methods and
// operators, the in-place forms, hashing and the loop's entry points.
#include "dict_support.h"
#include "py/gc_test.h"

namespace {

// The helpers build sets along two routes: set_of hands a raw array to zv_obj_new_set, frozen_of
// calls the type with one list. eq compares contents, while EXPECT_EQ on two set objects compares
// the objects themselves, which is how the in-place tests tell "same object" from "equal object".
class Set : public DictTest {
protected:
    static zv_obj_t set_of(std::initializer_list<zv_obj_t> items) {
        // Bounds a literal to kMaxArgs items. The call below takes the count from copy_args and
        // the address of the array, so it does not matter which argument is evaluated first.
        zv_obj_t a[kMaxArgs];
        return zv_obj_new_set(copy_args(items, a), a);
    }
    static zv_obj_t frozen_of(std::initializer_list<zv_obj_t> items) {
        return new_of(&zv_type_frozenset, {list(items)});
    }
    static bool eq(zv_obj_t a, zv_obj_t b) { return zv_obj_equal(a, b); }
    // zv_obj_len answers with a small int object, which has to be unwrapped before it can be
    // compared with a plain number.
    static size_t len(zv_obj_t s) { return static_cast<size_t>(zv_obj_small_int_value(zv_obj_len(s))); }
};

TEST_F(Set, ConstructionAndPrinting) {
    // An empty set needs its own form, since {} is how an empty dict prints.
    EXPECT_EQ(repr(new_of(&zv_type_set)), "set()");
    EXPECT_EQ(repr(new_of(&zv_type_frozenset)), "frozenset()");
    EXPECT_EQ(repr(set_of({qs("a")})), "{'a'}");
    EXPECT_EQ(repr(frozen_of({si(7)})), "frozenset({7})");
    EXPECT_EQ(print_as(frozen_of({si(7)}), PRINT_STR), "frozenset({7})");
    EXPECT_EQ(repr(new_of(&zv_type_set, {tuple({si(1), si(0), si(1)})})), "{0, 1}") << "from any iterable, duplicates once";
    // Items print in table order: small ints sit at their own slot.
    zv_obj_t s = new_of(&zv_type_set);
    zv_obj_set_store(s, si(3));
    zv_obj_set_store(s, si(1));
    zv_obj_set_store(s, si(3));
    EXPECT_EQ(repr(s), "{1, 3}");
    EXPECT_EQ(len(s), 2u);
    // The count passed below is that of the array, not of distinct items: three entries with 2
    // twice give a set of two.
    zv_obj_t display[] = {si(2), si(2), si(0)};
    EXPECT_EQ(repr(zv_obj_new_set(3, display)), "{0, 2}");

    EXPECT_EQ(raised_by([&] { new_of(&zv_type_set, {si(1), si(2)}); }),
              "TypeError: function expected at most 1 arguments, got 2");
    // A single argument passes the count check and fails later, when the constructor asks it for
    // an iterator.
    EXPECT_EQ(raised_by([&] { new_of(&zv_type_set, {si(5)}); }), "TypeError: 'int' object isn't iterable");
    // Items must be hashable. The empty list is refused while the set is being built, so no set
    // comes back.
    EXPECT_EQ(raised_by([&] { set_of({list({})}); }), "TypeError: unsupported type for __hash__: 'list'");
}

TEST_F(Set, PopRemoveDiscardAndClear) {
    zv_obj_t s = set_of({si(4), si(5)});
    // remove and discard differ just in the absent case: remove raises KeyError carrying the item,
    // discard does nothing.
    EXPECT_EQ(raised_by([&] { call(s, "remove", {si(6)}); }), "KeyError: 6");
    call(s, "discard", {si(6)});
    call(s, "remove", {si(4)});
    EXPECT_TRUE(eq(s, set_of({si(5)})));
    // With 4 removed the set holds 5 alone, so the result of pop is certain; with two items it
    // would depend on table order.
    EXPECT_EQ(call(s, "pop"), si(5));
    EXPECT_EQ(raised_by([&] { call(s, "pop"); }), "KeyError: pop from empty set");
    call(s, "add", {qs("x")});
    call(s, "clear");
    EXPECT_EQ(repr(s), "set()");
    call(s, "add", {qs("y")});
    EXPECT_EQ(repr(s), "{'y'}") << "a cleared set takes items again";
    // The mutating methods are absent from frozenset, so the failure comes from the attribute
    // lookup and is an AttributeError, not a TypeError.
    EXPECT_EQ(raised_by([&] { call(frozen_of({si(1)}), "add", {si(2)}); }),
              "AttributeError: 'frozenset' object has no attribute 'add'");
}

TEST_F(Set, ComparisonOperators) {
    zv_obj_t one = set_of({si(1)});
    zv_obj_t two = set_of({si(1), si(2)});
    zv_obj_t two_again = frozen_of({si(2), si(1)});
    zv_obj_t other = set_of({si(3)});
    zv_obj_t empty = new_of(&zv_type_set);
    zv_obj_t empty_frozen = new_of(&zv_type_frozenset);
    // One row per expression "a op b". Mixed pairs stand in both orders because each operand's
    // type may take part in the comparison, and a set must equal a frozenset with the same items.
    struct Case {
        zv_obj_t a;
        zv_binary_op_t op;
        zv_obj_t b;
        bool expected;
    } cases[] = {
        {one, ZV_BINARY_OP_LESS, two, true},
        {one, ZV_BINARY_OP_LESS_EQUAL, two, true},
        {two, ZV_BINARY_OP_LESS, two_again, false},  // not a proper subset of an equal set
        {two, ZV_BINARY_OP_LESS_EQUAL, two_again, true},
        {two, ZV_BINARY_OP_MORE, one, true},
        {two_again, ZV_BINARY_OP_MORE_EQUAL, two, true},
        {two, ZV_BINARY_OP_MORE, two_again, false},
        {one, ZV_BINARY_OP_MORE_EQUAL, two, false},
        {other, ZV_BINARY_OP_LESS, two, false},
        {two, ZV_BINARY_OP_EQUAL, two_again, true},
        {two_again, ZV_BINARY_OP_EQUAL, two, true},
        {empty_frozen, ZV_BINARY_OP_EQUAL, empty, true},
        {empty, ZV_BINARY_OP_EQUAL, empty_frozen, true},
        {one, ZV_BINARY_OP_EQUAL, other, false},
        {one, ZV_BINARY_OP_NOT_EQUAL, other, true},
        {two, ZV_BINARY_OP_NOT_EQUAL, two_again, false},
        {one, ZV_BINARY_OP_EQUAL, list({si(1)}), false},
        {empty, ZV_BINARY_OP_LESS_EQUAL, one, true},
    };
    for (const Case &c : cases) {
        // The result is compared with the bool object itself, so an operator that returned some
        // other true value would fail here.
        EXPECT_EQ(binop(c.op, c.a, c.b), zv_obj_new_bool(c.expected))
            << repr(c.a) << " op " << c.op << " " << repr(c.b);
    }
    // Equality with a list is just false, as a row above has it, but ordering against a list has
    // no answer and raises.
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_LESS, one, list({si(1)})); }),
              "TypeError: unsupported types for __lt__: 'set', 'list'");
    // The item is the left operand and the container the right one, as in "2 in two_again".
    EXPECT_TRUE(truth(binop(ZV_BINARY_OP_IN, si(2), two_again)));
    EXPECT_FALSE(truth(binop(ZV_BINARY_OP_IN, si(3), two)));
    EXPECT_TRUE(truth(call(two, "__contains__", {si(1)})));
}

TEST_F(Set, AlgebraAsMethodsAndOperators) {
    zv_obj_t a = set_of({si(1), si(2), si(3)});
    zv_obj_t b = frozen_of({si(3), si(4)});
    // The results are computed while the table is being filled, before any check runs. An
    // operation that changed a or b would therefore spoil later rows as well. The type follows the
    // left operand: a | b is a set, b | a a frozenset.
    struct Case {
        zv_obj_t result;
        zv_obj_t expected;
        const zv_obj_type_t *type;
    } cases[] = {
        {binop(ZV_BINARY_OP_OR, a, b), set_of({si(1), si(2), si(3), si(4)}), &zv_type_set},
        {binop(ZV_BINARY_OP_OR, b, a), set_of({si(1), si(2), si(3), si(4)}), &zv_type_frozenset},
        {binop(ZV_BINARY_OP_AND, a, b), set_of({si(3)}), &zv_type_set},
        {binop(ZV_BINARY_OP_SUBTRACT, a, b), set_of({si(1), si(2)}), &zv_type_set},
        {binop(ZV_BINARY_OP_SUBTRACT, b, a), set_of({si(4)}), &zv_type_frozenset},
        {binop(ZV_BINARY_OP_XOR, a, b), set_of({si(1), si(2), si(4)}), &zv_type_set},
        {call(a, "union", {list({si(9)}), tuple({si(8)})}), set_of({si(1), si(2), si(3), si(8), si(9)}), &zv_type_set},
        {call(a, "union"), a, &zv_type_set},
        {call(a, "intersection", {list({si(2), si(3), si(7)})}), set_of({si(2), si(3)}), &zv_type_set},
        {call(b, "intersection", {a}), set_of({si(3)}), &zv_type_frozenset},
        {call(a, "difference", {list({si(1)}), b}), set_of({si(2)}), &zv_type_set},
        {call(a, "difference", {a}), new_of(&zv_type_set), &zv_type_set},
        {call(a, "symmetric_difference", {list({si(3), si(5)})}), set_of({si(1), si(2), si(5)}), &zv_type_set},
        {call(b, "copy"), b, &zv_type_frozenset},
    };
    for (const Case &c : cases) {
        // Equality ignores the kind of set, so the type needs its own check on the next line.
        EXPECT_TRUE(eq(c.result, c.expected)) << repr(c.result) << " != " << repr(c.expected);
        EXPECT_EQ(zv_obj_get_type(c.result), c.type) << repr(c.result);
    }
    EXPECT_TRUE(eq(a, set_of({si(1), si(2), si(3)}))) << "the left operand is untouched: " << repr(a);
    // The operators want a set on both sides, while the methods take any iterable: a.union([9])
    // works above, a | [1] raises.
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_OR, a, list({si(1)})); }),
              "TypeError: unsupported types for __or__: 'set', 'list'");

    EXPECT_TRUE(truth(call(a, "isdisjoint", {list({si(7), si(8)})})));
    EXPECT_FALSE(truth(call(a, "isdisjoint", {b})));
    EXPECT_TRUE(truth(call(set_of({si(1)}), "issubset", {list({si(1), si(2)})})));
    // 3 is in a but not in the tuple, so a is no subset of it.
    EXPECT_FALSE(truth(call(a, "issubset", {tuple({si(1), si(2)})})));
    EXPECT_TRUE(truth(call(a, "issuperset", {list({si(1), si(1), si(3)})})));
    EXPECT_TRUE(truth(call(new_of(&zv_type_set), "issubset", {list({})})));
}

TEST_F(Set, UpdateFormsChangeSetsAndRebuildFrozensets) {
    zv_obj_t s = set_of({si(1), si(2), si(3)});
    call(s, "update", {list({si(4)}), tuple({qs("a"), qs("b")})});
    EXPECT_TRUE(eq(s, set_of({si(1), si(2), si(3), si(4), qs("a"), qs("b")})));
    call(s, "difference_update", {tuple({qs("a"), qs("b")}), list({si(4)})});
    EXPECT_TRUE(eq(s, set_of({si(1), si(2), si(3)})));
    // Here the argument is the set being changed. An implementation that dropped its old items
    // before reading the argument would end up empty.
    call(s, "intersection_update", {s});
    EXPECT_EQ(len(s), 3u) << "intersecting with itself changes nothing";
    // Kept for its address alone: after the next call the old table may be gone, so nothing reads
    // through this pointer.
    zv_obj_t *old_table = ZV_OBJ_TO_PTR<zv_obj_set_t>(s)->set.table;
    call(s, "intersection_update", {list({si(3), si(2), si(9)})});
    EXPECT_TRUE(eq(s, set_of({si(2), si(3)})));
    EXPECT_NE(ZV_OBJ_TO_PTR<zv_obj_set_t>(s)->set.table, old_table) << "the new table is taken over";
    // From {2, 3}, the shared 3 goes and the new 5 comes in, which leaves {2, 5}.
    call(s, "symmetric_difference_update", {list({si(3), si(5)})});
    EXPECT_TRUE(eq(s, set_of({si(2), si(5)})));
    // An item the argument holds twice counts once.
    call(s, "symmetric_difference_update", {list({si(7), si(7)})});
    // Toggling item by item would add 7 and then take it out again, giving {2, 5}. The argument's
    // duplicates have to be merged first.
    EXPECT_TRUE(eq(s, set_of({si(2), si(5), si(7)}))) << repr(s);
    // Each item is on both sides, so nothing remains, though the set is read and emptied in one
    // call.
    call(s, "symmetric_difference_update", {s});
    EXPECT_EQ(len(s), 0u);
    call(s, "difference_update", {s});
    EXPECT_EQ(len(s), 0u);

    // In-place operators: a set changes in place, a frozenset gets a new object.
    zv_obj_t t = set_of({si(1), si(2)});
    zv_obj_t two = set_of({si(2), si(3)});
    // Compares object identity: the operator must hand back t itself, or other references to the
    // set would miss the change.
    EXPECT_EQ(binop(ZV_BINARY_OP_INPLACE_OR, t, two), t);
    EXPECT_TRUE(eq(t, set_of({si(1), si(2), si(3)})));
    EXPECT_EQ(binop(ZV_BINARY_OP_INPLACE_AND, t, two), t);
    EXPECT_TRUE(eq(t, two));
    EXPECT_EQ(binop(ZV_BINARY_OP_INPLACE_XOR, t, set_of({si(3), si(4)})), t);
    EXPECT_TRUE(eq(t, set_of({si(2), si(4)})));
    EXPECT_EQ(binop(ZV_BINARY_OP_INPLACE_SUBTRACT, t, set_of({si(4)})), t);
    EXPECT_TRUE(eq(t, set_of({si(2)})));

    zv_obj_t f = frozen_of({si(1), si(2)});
    const zv_binary_op_t ops[] = {ZV_BINARY_OP_INPLACE_OR, ZV_BINARY_OP_INPLACE_AND, ZV_BINARY_OP_INPLACE_XOR,
                                  ZV_BINARY_OP_INPLACE_SUBTRACT};
    for (zv_binary_op_t op : ops) {
        zv_obj_t r = binop(op, f, two);
        EXPECT_NE(r, f);
        EXPECT_EQ(zv_obj_get_type(r), &zv_type_frozenset);
        // Adding 13 turns an in-place operator into its plain counterpart, so this line depends on
        // the order of the operator enum. Inserting an operator between the two groups would break
        // it.
        EXPECT_TRUE(eq(r, binop(static_cast<zv_binary_op_t>(op + 13), f, two)));
    }
    EXPECT_TRUE(eq(f, set_of({si(1), si(2)})));
    // The message names __or__ for the in-place form too.
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_INPLACE_OR, t, list({si(1)})); }),
              "TypeError: unsupported types for __or__: 'set', 'list'");
}

TEST_F(Set, FrozensetsHashByContentAndSetsAreUnhashable) {
    zv_obj_t a = frozen_of({si(1), si(2), qs("x"), si(1000)});
    zv_obj_t b = new_of(&zv_type_frozenset);
    for (zv_obj_t item : {si(1000), qs("x"), si(2), si(1)}) {
        zv_obj_set_store(b, item);  // another insertion order, another table size
    }
    // The items went in as 1, 2, "x", 1000 for a and in reverse for b, so the hash must not depend
    // on the order in which the table is walked.
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_HASH, a), zv_unary_op(ZV_UNARY_OP_HASH, b));
    EXPECT_NE(zv_unary_op(ZV_UNARY_OP_HASH, a), zv_unary_op(ZV_UNARY_OP_HASH, frozen_of({si(1)})));
    EXPECT_TRUE(zv_obj_is_small_int(zv_unary_op(ZV_UNARY_OP_HASH, a)));
    // So a frozenset works as a key, found by an equal one.
    zv_obj_t d = zv_obj_new_dict(0);
    zv_obj_dict_store(d, a, qs("found"));
    // The lookup needs both halves: equal hashes to reach the entry, then equal contents to accept
    // b for the stored key a.
    EXPECT_EQ(zv_obj_dict_get(d, b), qs("found"));
    EXPECT_EQ(raised_by([&] { zv_unary_op(ZV_UNARY_OP_HASH, set_of({})); }),
              "TypeError: unsupported type for __hash__: 'set'");
    // The inner set is refused as an item of the outer one; a frozenset in the same place is
    // accepted below.
    EXPECT_EQ(raised_by([&] { set_of({set_of({})}); }), "TypeError: unsupported type for __hash__: 'set'");
    EXPECT_EQ(repr(set_of({frozen_of({})})), "{frozenset()}");
}

TEST_F(Set, IterationSeesEachItemOnceAfterGrowthAndRemovals) {
    zv_obj_t s = new_of(&zv_type_set);
    for (int i = 0; i < 100; ++i) {
        zv_obj_set_store(s, si(i * 13));
    }
    // Takes out the even multiples of 13, that is the multiples of 26. What stays is odd: 3 * 13 =
    // 39, and 39 % 26 = 13. The removals leave gaps that the iterator has to step over.
    for (int i = 0; i < 100; i += 2) {
        call(s, "remove", {si(i * 13)});
    }
    zv_obj_t seen = new_of(&zv_type_set);
    // The iterator may keep its state in here, so the buffer has to outlive the loop.
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(s, &buf);
    size_t n = 0;
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL; ++n) {
        EXPECT_EQ(zv_obj_small_int_value(item) % 26, 13);
        // Tested before the item is stored in seen. The count alone would miss one item given
        // twice while another is skipped.
        EXPECT_FALSE(truth(binop(ZV_BINARY_OP_IN, item, seen)));
        zv_obj_set_store(seen, item);
    }
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(len(s), 50u);
    EXPECT_TRUE(zv_obj_is_set_or_frozenset(s));
    EXPECT_FALSE(zv_obj_is_set_or_frozenset(list({})));
}

// A finaliser run by the collection that a copy's allocation starts empties
// the set being copied: the copy is taken from the set as it is then.
zv_set_t *g_emptied_by_finaliser;
// Counts how often the set was emptied, not how often the finaliser was called.
int g_finaliser_runs;

void empty_the_set(void *) {
    // Acts once: the first call clears the pointer, so the finalisers of the other garbage blocks
    // do nothing and the count stays at 1.
    if (g_emptied_by_finaliser != nullptr) {
        zv_set_clear(g_emptied_by_finaliser);
        g_emptied_by_finaliser = nullptr;
        ++g_finaliser_runs;
    }
}

// Kept out of line so that the block pointers live in this function's own frame, which is gone on
// return. The collector can then find the blocks unreferenced.
__attribute__((noinline)) void make_garbage_with_finalisers() {
    for (int i = 0; i < 8; ++i) {
        void **obj = static_cast<void **>(m_malloc_with_finaliser(16));
        // The type pointer in the first word makes the block pass for a set object. The rest stays
        // unset, which is fine because empty_the_set ignores its argument.
        obj[0] = const_cast<zv_obj_type_t *>(&zv_type_set);
    }
}

// Overwrites the stack area that the previous call used, so that stale pointers left there do not
// keep the garbage alive. It needs a frame of its own, hence noinline.
__attribute__((noinline)) void scrub_stack() {
    volatile char buf[4096];
    for (char &c : const_cast<char(&)[4096]>(buf)) {
        c = 0;
    }
}

// The order of the setup matters: fill the set, install the finaliser, make the garbage, and
// switch stress on last, so that the collection falls inside copy and not in an earlier
// allocation.
TEST_F(Set, CopyReadsTheSetAfterItsAllocation) {
    zv_obj_t s = new_of(&zv_type_set);
    for (zv_int_t i = 0; i < 17; ++i) {
        zv_obj_set_store(s, si(i));
    }
    g_emptied_by_finaliser = &ZV_OBJ_TO_PTR<zv_obj_set_t>(s)->set;
    g_finaliser_runs = 0;
    gc_test_set_finaliser(empty_the_set);
    make_garbage_with_finalisers();
    scrub_stack();
    gc_test_set_stress(true);
    zv_obj_t c = call(s, "copy");
    // Switched off before the checks, which allocate themselves when they print.
    gc_test_set_stress(false);
    gc_test_set_finaliser(nullptr);
    g_emptied_by_finaliser = nullptr;
    // If no collection emptied the set during the copy, the checks below would prove nothing, so
    // the test stops here.
    ASSERT_EQ(g_finaliser_runs, 1) << "the finaliser ran during the copy";
    EXPECT_EQ(len(s), 0u);
    // A copy that took the count of 17 before allocating would now claim items that the source no
    // longer has.
    EXPECT_EQ(len(c), 0u);
    EXPECT_EQ(repr(c), "set()");
    zv_obj_set_store(c, si(3));
    EXPECT_EQ(repr(c), "{3}") << "the copy works on";
    const char *problem = nullptr;
    EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
}

}  // namespace

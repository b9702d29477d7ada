// Tuples: the empty constant, construction, hashing, operators, slicing
// and the methods.
#include "py/objslice.h"
#include "seq_support.h"

class TupleTest : public SeqTest {};

// The checks compare handles, not contents, so each of these paths must return the constant itself
// rather than a newly made empty tuple.
TEST_F(TupleTest, EmptyTupleIsOneConstant) {
    zv_obj_t t = tuple({si(1), si(2)});
    EXPECT_EQ(zv_obj_new_tuple(0, nullptr), zv_const_empty_tuple);
    EXPECT_EQ(call("tuple", {}), zv_const_empty_tuple);
    EXPECT_EQ(call("tuple", {zv_obj_new_list(0, nullptr)}), zv_const_empty_tuple);
    EXPECT_EQ(binop(ZV_BINARY_OP_MULTIPLY, t, si(0)), zv_const_empty_tuple);
    // A negative repeat count is treated as zero.
    EXPECT_EQ(binop(ZV_BINARY_OP_MULTIPLY, t, si(-3)), zv_const_empty_tuple);
    // The start lies past the stop, so the slice selects nothing.
    EXPECT_EQ(subscr(t, zv_obj_new_slice(si(2), si(1), zv_const_none)), zv_const_empty_tuple);
    EXPECT_EQ(binop(ZV_BINARY_OP_ADD, zv_const_empty_tuple, zv_const_empty_tuple), zv_const_empty_tuple);
}

TEST_F(TupleTest, Construction) {
    zv_obj_t t = tuple({si(1), si(2)});
    EXPECT_EQ(call("tuple", {t}), t) << "an exact tuple is returned itself";
    // More items than the temporary buffer's first four slots.
    zv_obj_t from_range = call("tuple", {call("range", {si(10)})});
    EXPECT_EQ(repr(from_range), "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)");
    zv_obj_t l = ints_list({3});
    zv_obj_t copy = call("tuple", {l});
    // Growing the list after the conversion shows that the tuple holds its own items.
    zv_obj_list_append(l, si(4));
    EXPECT_EQ(repr(copy), "(3,)");
    EXPECT_EQ(raised_by([&] { call("tuple", {si(1)}); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(raised_by([&] { call("tuple", {t, t}); }).rfind("TypeError: ", 0), 0u);
}

TEST_F(TupleTest, PrintingAndHash) {
    EXPECT_EQ(repr(zv_const_empty_tuple), "()");
    EXPECT_EQ(repr(tuple({si(1)})), "(1,)");
    EXPECT_EQ(repr(tuple({si(1), tuple({qs("a")}), ints_list({})})), "(1, ('a',), [])");

    // Two separately built tuples, down to the nested one, so equal hashes must come from the
    // contents and not from addresses.
    zv_obj_t a = tuple({si(1), qs("x"), tuple({si(2)})});
    zv_obj_t b = tuple({si(1), qs("x"), tuple({si(2)})});
    zv_obj_t h = zv_unary_op(ZV_UNARY_OP_HASH, a);
    // Small ints are compared by handle below, so this check is what makes those comparisons ones
    // of hash values.
    EXPECT_TRUE(zv_obj_is_small_int(h));
    EXPECT_EQ(h, zv_unary_op(ZV_UNARY_OP_HASH, b)) << "equal tuples hash alike";
    EXPECT_NE(h, zv_unary_op(ZV_UNARY_OP_HASH, tuple({si(1), qs("x"), tuple({si(3)})})));
    // Hashing a tuple hashes its items, so the error names the list inside it, not the tuple.
    EXPECT_EQ(raised_by([&] { zv_unary_op(ZV_UNARY_OP_HASH, tuple({ints_list({})})); }),
              "TypeError: unsupported type for __hash__: 'list'");
}

TEST_F(TupleTest, OperatorsAndComparisons) {
    zv_obj_t a = tuple({si(1), si(2)});
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_ADD, a, tuple({si(3)}))), "(1, 2, 3)");
    // In-place addition builds a new tuple; the check of a on the next line proves that the
    // operand is unchanged.
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_INPLACE_ADD, a, tuple({si(3)}))), "(1, 2, 3)");
    EXPECT_EQ(repr(a), "(1, 2)");
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_MULTIPLY, a, si(2))), "(1, 2, 1, 2)");
    // With the int on the left, the multiplication must still reach the tuple's code.
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_MULTIPLY, si(2), tuple({si(0)}))), "(0, 0)");
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_ADD, a, ints_list({3})); }),
              "TypeError: unsupported types for __add__: 'tuple', 'list'");
    // Repeating two items 2**30 times would need 2**31 items. This has to raise instead of
    // wrapping to a small length or attempting the allocation.
    zv_obj_t big = binop(ZV_BINARY_OP_POWER, si(2), si(30));
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_MULTIPLY, a, big); }), "OverflowError: small int overflow");

    EXPECT_EQ(binop(ZV_BINARY_OP_LESS, a, tuple({si(1), si(2), si(0)})), zv_const_true);
    EXPECT_EQ(binop(ZV_BINARY_OP_LESS, tuple({si(1), si(3)}), a), zv_const_false);
    EXPECT_EQ(binop(ZV_BINARY_OP_MORE_EQUAL, a, tuple({si(1), si(2)})), zv_const_true);
    // A tuple and a list with equal items are merely unequal, while ordering the two types, as
    // below, is an error.
    EXPECT_EQ(binop(ZV_BINARY_OP_EQUAL, a, ints_list({1, 2})), zv_const_false);
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_MORE, a, ints_list({1})); }),
              "TypeError: unsupported types for __gt__: 'tuple', 'list'");
    // The item sought is the left operand and the container the right one, as in the source
    // expression.
    EXPECT_EQ(binop(ZV_BINARY_OP_IN, si(2), a), zv_const_true);
    EXPECT_EQ(binop(ZV_BINARY_OP_IN, si(5), a), zv_const_false);
}

TEST_F(TupleTest, IndexingSlicingAndMethods) {
    zv_obj_t t = tuple({si(0), si(1), si(2), si(1)});
    EXPECT_EQ(subscr(t, si(-1)), si(1));
    EXPECT_EQ(raised_by([&] { subscr(t, si(4)); }), "IndexError: index out of range");
    EXPECT_EQ(repr(subscr(t, zv_obj_new_slice(si(1), zv_const_none, zv_const_none))), "(1, 2, 1)");
    // On length 4, start -2 becomes 2 and stop 100 is cut to 4, leaving items 2 and 3. An explicit
    // step of 1 is accepted like None.
    EXPECT_EQ(repr(subscr(t, zv_obj_new_slice(si(-2), si(100), si(1)))), "(2, 1)");
    EXPECT_EQ(raised_by([&] { subscr(t, zv_obj_new_slice(zv_const_none, zv_const_none, si(2))); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    // The third argument selects the operation: the sentinel used by subscr() loads, while an
    // ordinary value asks for a store.
    EXPECT_EQ(raised_by([&] { zv_obj_subscr(t, si(0), si(5)); }),
              "TypeError: 'tuple' object doesn't support item assignment");
    EXPECT_EQ(method(t, "count", {si(1)}), si(2));
    // The search starts at position 2, skipping the match at 1, but the answer counts from the
    // start of the tuple.
    EXPECT_EQ(method(t, "index", {si(1), si(2)}), si(3));
    EXPECT_EQ(raised_by([&] { method(t, "index", {si(7)}); }), "ValueError: object not in sequence");
    EXPECT_EQ(zv_obj_len(t), si(4));
    EXPECT_FALSE(zv_obj_is_true(zv_const_empty_tuple));

    size_t len;
    zv_obj_t *items;
    zv_obj_tuple_get(t, &len, &items);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(items[2], si(2));
}

// The lazy iterators (enumerate, zip, map, filter, reversed), the fallback
// iterator over __getitem__, and the built-ins over iterables (all, any,
// min, max, sum).
#include "py/native.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "seq_support.h"

// Checks lazy iterators and the built-ins that consume iterables by calling them by name and
// comparing the printed items, the returned handle or the raised error text. The constant function
// objects in the unnamed namespace serve as callables for map, filter and the key arguments, and
// objects of getitem_type supply iteration without an iterator of their own. Building an iterator
// and stepping it are tested apart, because some errors belong to the call and others appear
// during the iteration.
class IterTest : public SeqTest {};

namespace {

zv_obj_t add2(zv_obj_t a, zv_obj_t b) { return zv_binary_op(ZV_BINARY_OP_ADD, a, b); }
constexpr zv_obj_fun_builtin_fixed_t add2_obj = zv_fun(add2);
zv_obj_t is_odd(zv_obj_t a) { return zv_obj_new_bool(zv_obj_small_int_value(a) & 1); }
constexpr zv_obj_fun_builtin_fixed_t is_odd_obj = zv_fun(is_odd);
zv_obj_t negate(zv_obj_t a) { return zv_unary_op(ZV_UNARY_OP_NEGATIVE, a); }
constexpr zv_obj_fun_builtin_fixed_t negate_obj = zv_fun(negate);
zv_obj_t len_of(zv_obj_t a) { return zv_obj_len(a); }
constexpr zv_obj_fun_builtin_fixed_t len_obj = zv_fun(len_of);
zv_obj_t sum_all(size_t n, const zv_obj_t *args) {
    zv_obj_t total = zv_obj_new_small_int(0);
    for (size_t i = 0; i < n; ++i) {
        total = zv_binary_op(ZV_BINARY_OP_ADD, total, args[i]);
    }
    return total;
}
constexpr zv_obj_fun_builtin_var_t sum_all_obj = zv_fun_var(0, sum_all);

// An object whose only iteration support is __getitem__, which raises
// IndexError from index 3 on (or, for a negative limit, ValueError).
struct getitem_obj_t {
    // The header comes first so that a pointer to the struct can also be used as an object handle.
    zv_obj_base_t base;
    // A limit of 3 gives the items 0, 100 and 200. A limit of -2 gives 0 and 100, and then index 2
    // raises ValueError.
    zv_int_t limit;
};
zv_obj_t getitem_method(zv_obj_t self, zv_obj_t index) {
    zv_int_t limit = ZV_OBJ_TO_PTR<getitem_obj_t>(self)->limit;
    zv_int_t i = zv_obj_small_int_value(index);
    if (limit < 0 && i == -limit) {
        zv_raise_ValueError(ZV_ERROR_TEXT("bad item"));
    }
    if (i >= (limit < 0 ? -limit + 1 : limit)) {
        zv_raise_IndexError(ZV_ERROR_TEXT("index out of range"));
    }
    return zv_obj_new_small_int(i * 100);
}
constexpr zv_obj_fun_builtin_fixed_t getitem_method_obj = zv_fun(getitem_method);
// A sequence with __reversed__, which answers a fixed tuple's iterator.
zv_obj_t reversed_method(zv_obj_t self) {
    zv_obj_t items[2] = {zv_obj_new_qstr(qstr_from_str("own")), zv_obj_new_qstr(qstr_from_str("order"))};
    return zv_getiter(zv_obj_new_tuple(2, items), nullptr);
}
constexpr zv_obj_fun_builtin_fixed_t reversed_method_obj = zv_fun(reversed_method);
const zv_rom_map_elem_t getitem_locals_table[] = {
    ZV_ROW(ZV_QSTR___getitem__, getitem_method_obj),
    ZV_ROW(ZV_QSTR___reversed__, reversed_method_obj),
};
}  // namespace

ZV_DEFINE_CONST_DICT(getitem_locals, getitem_locals_table);
ZV_DEFINE_CONST_OBJ_TYPE(getitem_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, locals_dict, &getitem_locals);

TEST_F(IterTest, Enumerate) {
    zv_obj_t l = list({qs("a"), qs("b")});
    EXPECT_EQ(items_of(call("enumerate", {l})), "[(0, 'a'), (1, 'b')]");
    EXPECT_EQ(items_of(call("enumerate", {l}, {{"start", si(-1)}})), "[(-1, 'a'), (0, 'b')]");
    // 1073741823 is the largest small int, so the second count has to become an int object instead
    // of wrapping.
    EXPECT_EQ(items_of(call("enumerate", {l, si(1073741823)})), "[(1073741823, 'a'), (1073741824, 'b')]");
    EXPECT_EQ(items_of(call("enumerate", {zv_const_empty_tuple})), "[]");
    // The argument is checked by the call itself: the error appears although no item is requested.
    EXPECT_EQ(raised_by([&] { call("enumerate", {si(1)}); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(raised_by([&] { call("enumerate", {}); }), "TypeError: 'iterable' argument required");
    zv_obj_t e = call("enumerate", {l});
    EXPECT_EQ(zv_getiter(e, nullptr), e) << "an enumerate object is its own iterator";
}

TEST_F(IterTest, ZipAndMap) {
    zv_obj_t a = ints_list({1, 2, 3});
    zv_obj_t b = tuple({qs("x"), qs("y")});
    // The shorter input ends the result, so the 3 in the first list is left without a partner.
    EXPECT_EQ(items_of(call("zip", {a, b})), "[(1, 'x'), (2, 'y')]");
    EXPECT_EQ(items_of(call("zip", {a})), "[(1,), (2,), (3,)]");
    // Without inputs nothing could ever run out, so zip has to end at once rather than yield empty
    // tuples forever.
    EXPECT_EQ(items_of(call("zip", {})), "[]");
    EXPECT_EQ(items_of(call("zip", {a, zv_obj_new_list(0, nullptr)})), "[]");
    EXPECT_EQ(raised_by([&] { call("zip", {a, si(3)}); }), "TypeError: 'int' object isn't iterable");

    zv_obj_t ten = ints_list({10, 20});
    EXPECT_EQ(items_of(call("map", {ZV_OBJ_FROM_PTR(&negate_obj), a})), "[-1, -2, -3]");
    // The sums are 1 + 10 and 2 + 20; the two-item list stops the iteration before 3 is used.
    EXPECT_EQ(items_of(call("map", {ZV_OBJ_FROM_PTR(&add2_obj), a, ten})), "[11, 22]");
    // Finding the prefix at position 0 is a starts-with test, which leaves the rest of the message
    // open.
    EXPECT_EQ(raised_by([&] { call("map", {ZV_OBJ_FROM_PTR(&negate_obj)}); }).rfind("TypeError: ", 0), 0u);
    // The function's errors come out of the iteration.
    zv_obj_t m = call("map", {ZV_OBJ_FROM_PTR(&negate_obj), list({si(1), qs("s")})});
    // The bad second item does not disturb the first result, because the function runs one step at
    // a time.
    EXPECT_EQ(zv_iternext(m), si(-1));
    EXPECT_EQ(raised_by([&] { zv_iternext(m); }), "TypeError: unsupported type for __neg__: 'str'");
}

TEST_F(IterTest, MapWithManyIterables) {
    // More iterables than the call's arguments gathered on the machine
    // stack take: ten lists, the shortest of length 2.
    zv_obj_t lists = zv_obj_new_list(0, nullptr);
    for (int i = 0; i < 10; ++i) {
        zv_obj_t l = ints_list({i, 10 * i, 7});
        // Removing the last item of list 4 makes it the shortest, so the map ends after two
        // results.
        if (i == 4) {
            zv_obj_list_pop(l, si(-1));
        }
        zv_obj_list_append(lists, l);
    }
    zv_obj_t args[11];
    args[0] = ZV_OBJ_FROM_PTR(&sum_all_obj);
    for (int i = 0; i < 10; ++i) {
        args[i + 1] = ZV_OBJ_TO_PTR<zv_obj_list_t>(lists)->items[i];
    }
    zv_obj_t m = zv_call_function_n_kw(builtin("map"), 11, 0, args);
    // The first items add up to 0 + 1 + ... + 9 = 45 and the second items to ten times that, 450.
    EXPECT_EQ(items_of(m), "[45, 450]");
}

TEST_F(IterTest, FilterAndReversed) {
    zv_obj_t a = ints_list({0, 1, 2, 3, 4, 5});
    EXPECT_EQ(items_of(call("filter", {ZV_OBJ_FROM_PTR(&is_odd_obj), a})), "[1, 3, 5]");
    // With None in place of a function, the truth of the item itself decides, so 0, the empty
    // string and None drop out.
    EXPECT_EQ(items_of(call("filter", {zv_const_none, list({si(0), qs(""), si(7), zv_const_none, qs("t")})})),
              "[7, 't']");

    EXPECT_EQ(items_of(call("reversed", {a})), "[5, 4, 3, 2, 1, 0]");
    EXPECT_EQ(items_of(call("reversed", {tuple({si(1)})})), "[1]");
    EXPECT_EQ(items_of(call("reversed", {call("range", {si(1), si(7), si(2)})})), "[5, 3, 1]");
    EXPECT_EQ(items_of(call("reversed", {zv_const_empty_tuple})), "[]");
    getitem_obj_t obj = {{&getitem_type}, 3};
    EXPECT_EQ(items_of(call("reversed", {ZV_OBJ_FROM_PTR(&obj)})), "['own', 'order']")
        << "__reversed__ is used when present";
    EXPECT_EQ(raised_by([&] { call("reversed", {si(1)}); }), "TypeError: object of type 'int' has no len()");
    // The length is taken once: items appended later are not seen.
    zv_obj_t l = ints_list({1, 2});
    zv_obj_t r = call("reversed", {l});
    zv_obj_list_append(l, si(3));
    EXPECT_EQ(items_of(r), "[2, 1]");
}

TEST_F(IterTest, GetitemFallback) {
    getitem_obj_t obj = {{&getitem_type}, 3};
    // Indices 0 to 2 give the items, and the IndexError at index 3 is taken as the normal end.
    EXPECT_EQ(items_of(ZV_OBJ_FROM_PTR(&obj)), "[0, 100, 200]");
    getitem_obj_t bad = {{&getitem_type}, -2};
    EXPECT_EQ(raised_by([&] { items_of(ZV_OBJ_FROM_PTR(&bad)); }), "ValueError: bad item")
        << "only IndexError and StopIteration end the iteration";
}

TEST_F(IterTest, AllAnySum) {
    EXPECT_EQ(call("all", {zv_const_empty_tuple}), zv_const_true);
    EXPECT_EQ(call("any", {zv_const_empty_tuple}), zv_const_false);
    EXPECT_EQ(call("all", {ints_list({1, 2, 0})}), zv_const_false);
    EXPECT_EQ(call("any", {ints_list({0, 0, 3})}), zv_const_true);
    // They stop at the deciding item: the rest is never reached.
    zv_obj_t m = call("map", {ZV_OBJ_FROM_PTR(&negate_obj), list({si(0), qs("s")})});
    // Negating 0 gives a false value, which settles the answer. Going on to 's' would raise
    // TypeError.
    EXPECT_EQ(call("all", {m}), zv_const_false);
    zv_obj_t m2 = call("map", {ZV_OBJ_FROM_PTR(&negate_obj), list({si(1), qs("s")})});
    EXPECT_EQ(call("any", {m2}), zv_const_true);

    EXPECT_EQ(call("sum", {ints_list({1, 2, 3})}), si(6));
    EXPECT_EQ(call("sum", {ints_list({1, 2, 3}), si(10)}), si(16));
    EXPECT_EQ(call("sum", {zv_const_empty_tuple}), si(0));
    // The start value replaces 0, so the additions become list + list and join the items.
    EXPECT_EQ(repr(call("sum", {list({ints_list({1}), ints_list({2})}), zv_obj_new_list(0, nullptr)})), "[1, 2]");
    // The default start is the left operand of the first addition, hence 'int' before 'str'.
    EXPECT_EQ(raised_by([&] { call("sum", {list({qs("a")})}); }),
              "TypeError: unsupported types for __add__: 'int', 'str'");
}

TEST_F(IterTest, MinMax) {
    EXPECT_EQ(call("min", {ints_list({3, 1, 2})}), si(1));
    EXPECT_EQ(call("max", {ints_list({3, 1, 2})}), si(3));
    EXPECT_EQ(call("min", {si(4), si(2), si(8)}), si(2));
    // The first of equal items wins.
    zv_obj_t three_f = zv_obj_new_float(3.0f);
    // 3 and 3.0 compare equal, so the handles must be compared to see which of the two was kept.
    EXPECT_EQ(call("max", {si(1), si(3), three_f}), si(3));
    EXPECT_EQ(call("max", {si(1), three_f, si(3)}), three_f);
    EXPECT_EQ(call("min", {three_f, si(3)}), three_f);
    zv_obj_t words = list({qs("ccc"), qs("a"), qs("bb"), qs("dd")});
    // The key affects the comparison but not the result: 'a' comes back, not its length 1.
    EXPECT_EQ(call("min", {words}, {{"key", ZV_OBJ_FROM_PTR(&len_obj)}}), qs("a"));
    EXPECT_EQ(call("max", {words}, {{"key", ZV_OBJ_FROM_PTR(&len_obj)}}), qs("ccc"));
    EXPECT_EQ(call("max", {qs("bb"), qs("dd")}, {{"key", ZV_OBJ_FROM_PTR(&len_obj)}}), qs("bb"));

    EXPECT_EQ(raised_by([&] { call("min", {zv_obj_new_list(0, nullptr)}); }), "ValueError: arg is an empty sequence");
    EXPECT_EQ(call("min", {zv_obj_new_list(0, nullptr)}, {{"default", si(5)}}), si(5));
    EXPECT_EQ(call("max", {ints_list({7})}, {{"default", si(5)}}), si(7));
    // The new item stands on the left of the comparison with the best so far, which puts 'str'
    // first in the message.
    EXPECT_EQ(raised_by([&] { call("max", {si(1), qs("a")}); }),
              "TypeError: unsupported types for __gt__: 'str', 'int'");
    EXPECT_EQ(raised_by([&] { call("max", {ints_list({1})}, {{"nope", si(1)}}); }),
              "TypeError: unexpected keyword argument 'nope'");
}

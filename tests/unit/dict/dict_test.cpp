// dict and OrderedDict: the methods, the constant-table guard, equality
// across the two types, printing (repr and JSON) and the views.
#include <cstring>

#include "dict_support.h"
#include "py/native.h"
#include "py/objtuple.h"

namespace {

// Fixture for the tests below. Both builders fill a dictionary through zv_obj_dict_store, so the
// two kinds differ in the object they start from and not in how pairs get in. Tests that care
// about order compare the repr text of an ordered dictionary; tests on a plain one with several
// keys mostly use eq, since its print order follows table slots.
class Dict : public DictTest {
protected:
    // An ordered dictionary with the given (key, value) pairs, in order.
    static zv_obj_t ordered(std::initializer_list<std::pair<zv_obj_t, zv_obj_t>> pairs) {
        // Calling the type gives an empty OrderedDict, so the order of the stores below becomes
        // the order that repr, popitem and move_to_end work on.
        zv_obj_t d = new_of(&zv_type_ordereddict);
        for (auto &p : pairs) {
            zv_obj_dict_store(d, p.first, p.second);
        }
        return d;
    }
    static zv_obj_t plain(std::initializer_list<std::pair<zv_obj_t, zv_obj_t>> pairs) {
        // Starts with no requested capacity, so the table has to grow as pairs are stored. Where a
        // key lands then depends on its hash and the table size.
        zv_obj_t d = zv_obj_new_dict(0);
        for (auto &p : pairs) {
            zv_obj_dict_store(d, p.first, p.second);
        }
        return d;
    }
    // Argument order matters: a is the left operand, and with one ordered and one plain dictionary
    // swapping the two can change the answer.
    static bool eq(zv_obj_t a, zv_obj_t b) { return zv_obj_equal(a, b); }
};

TEST_F(Dict, GetPopAndSetdefaultShareOneLookup) {
    zv_obj_t d = plain({{si(1), qs("a")}});
    // EXPECT_EQ on zv_obj_t compares handles, not contents. That works here because interned
    // strings and small ints with the same value give the same handle.
    EXPECT_EQ(call(d, "get", {si(1)}), qs("a"));
    EXPECT_EQ(call(d, "get", {si(2)}), zv_const_none);
    EXPECT_EQ(call(d, "get", {si(2), si(5)}), si(5));
    EXPECT_EQ(zv_obj_dict_len(d), 1u) << "get never adds";

    EXPECT_EQ(call(d, "setdefault", {si(2)}), zv_const_none);
    // Reading the key back with the raising lookup tells a stored None apart from a None that was
    // merely returned.
    EXPECT_EQ(zv_obj_dict_get(d, si(2)), zv_const_none) << "the default None is stored";
    EXPECT_EQ(call(d, "setdefault", {si(3), si(7)}), si(7));
    EXPECT_EQ(call(d, "setdefault", {si(3), si(8)}), si(7)) << "an existing value wins";

    EXPECT_EQ(call(d, "pop", {si(1)}), qs("a"));
    EXPECT_FALSE(truth(binop(ZV_BINARY_OP_IN, si(1), d)));
    // The key went away two lines up, so the given default comes back. Without a default the same
    // call raises, as the next line checks.
    EXPECT_EQ(call(d, "pop", {si(1), si(0)}), si(0));
    EXPECT_EQ(raised_by([&] { call(d, "pop", {si(1)}); }), "KeyError: 1");
    // A string key appears without quotes in the message, because the exception is printed with
    // PRINT_EXC and not as a repr.
    EXPECT_EQ(raised_by([&] { zv_obj_dict_get(d, qs("nope")); }), "KeyError: nope");
    EXPECT_EQ(raised_by([&] { zv_obj_dict_delete(d, si(99)); }), "KeyError: 99");
    // Keys 2 and 3 are left, both added by setdefault. The failed pop, get and delete changed
    // nothing.
    EXPECT_EQ(zv_obj_dict_len(d), 2u);
}

TEST_F(Dict, PopitemTakesNewestWhenOrderedAndFirstSlotOtherwise) {
    zv_obj_t od = ordered({{qs("x"), si(1)}, {qs("y"), si(2)}, {qs("z"), si(3)}});
    EXPECT_EQ(repr(call(od, "popitem")), "('z', 3)");
    EXPECT_EQ(repr(call(od, "popitem")), "('y', 2)");
    // Two of three entries are gone, so this store shows that the popped positions are given up:
    // 'w' lands right behind 'x'.
    zv_obj_dict_store(od, qs("w"), si(4));
    EXPECT_EQ(repr(od), "OrderedDict({'x': 1, 'w': 4})") << "a new key goes after the survivors";

    // Small ints hash to themselves: in a four-slot table 3 sits in slot 3
    // and 1 in slot 1, so table order is not insertion order.
    zv_obj_t d = zv_obj_new_dict(4);
    zv_obj_dict_store(d, si(3), qs("three"));
    zv_obj_dict_store(d, si(1), qs("one"));
    EXPECT_EQ(repr(d), "{1: 'one', 3: 'three'}");
    // Key 3 was stored first, yet 1 comes out first, because the search for an entry starts at the
    // lowest slot.
    EXPECT_EQ(repr(call(d, "popitem")), "(1, 'one')");
    EXPECT_EQ(repr(call(d, "popitem")), "(3, 'three')");
    EXPECT_EQ(raised_by([&] { call(d, "popitem"); }), "KeyError: pop from empty dict");
    // Both calls sit in one lambda: clear must succeed on the two remaining entries, and the
    // popitem after it then fails with the same message as for a plain dict.
    EXPECT_EQ(raised_by([&] { call(od, "clear"); call(od, "popitem"); }), "KeyError: pop from empty dict");
}

TEST_F(Dict, UpdateTakesDictionariesPairsAndKeywords) {
    zv_obj_t d = plain({{si(1), si(10)}});
    // Key 1 exists and changes from 10 to 11; key 2 is new.
    call(d, "update", {ordered({{si(1), si(11)}, {si(2), si(20)}})});
    // A source that is not a dictionary is iterated for pairs, and each pair may be a tuple or a
    // list. This adds keys 3, 4 and 'a', for five in all.
    call(d, "update", {list({tuple({si(3), si(30)}), list({si(4), si(40)}), tuple({qs("a"), qs("b")})})});
    EXPECT_TRUE(eq(d, plain({{si(1), si(11)}, {si(2), si(20)}, {si(3), si(30)}, {si(4), si(40)},
                             {qs("a"), qs("b")}})))
        << repr(d);

    // Source and target are the same table here, so the update reads entries while storing them.
    // Each key is already present, so the count must stay at five.
    call(d, "update", {d});
    EXPECT_EQ(zv_obj_dict_len(d), 5u) << "updating with itself changes nothing";

    // Lengths 3, 1 and 0 cover too long, too short and empty; a pair must have exactly two items.
    for (zv_obj_t bad : {tuple({si(1), si(2), si(3)}), tuple({si(1)}), tuple({})}) {
        EXPECT_EQ(raised_by([&] { call(d, "update", {list({bad})}); }),
                  "ValueError: dict update sequence has wrong length")
            << repr(bad);
    }
    EXPECT_EQ(raised_by([&] { call(d, "update", {si(5)}); }), "TypeError: 'int' object isn't iterable");
    // The count includes the dictionary itself as self: 1 + 2 arguments make 3, against a limit of
    // 2.
    EXPECT_EQ(raised_by([&] { call(d, "update", {si(1), si(2)}); }),
              "TypeError: function expected at most 2 arguments, got 3");

    // Construction: positional, then keyword pairs.
    zv_obj_t args[] = {list({tuple({qs("k"), si(1)})}), qs("k"), si(2), qs("j"), si(3)};
    // One positional argument and two keyword pairs, laid out flat as name then value, so args
    // holds 1 + 2 * 2 = 5 objects.
    zv_obj_t made = zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_ordereddict), 1, 2, args);
    // The positional list stores 'k' as 1 first; the keyword then replaces the value with 2 but
    // leaves 'k' in first place.
    EXPECT_EQ(repr(made), "OrderedDict({'k': 2, 'j': 3})");
}

zv_obj_t fixed_value(zv_obj_t x) {
    return x;
}
constexpr zv_obj_fun_builtin_fixed_t fixed_fun = zv_fun(fixed_value);
// The first key is deliberately the name of a dict method, so that the test can tell a method
// lookup from a lookup in the table.
const zv_rom_map_elem_t fixed_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR_get), ZV_ROM_PTR(&fixed_fun)},
    {ZV_ROM_QSTR(ZV_QSTR_value), ZV_ROM_INT(7)},
};
ZV_DEFINE_CONST_DICT(fixed_dict, fixed_table);

TEST_F(Dict, ConstantTablesRefuseEveryChangeWithABareTypeError) {
    zv_obj_t d = ZV_OBJ_FROM_PTR(&fixed_dict);
    EXPECT_EQ(zv_obj_dict_get(d, qs("value")), si(7));
    // Reaches the dict method and not the table entry of the same name: fixed_value would have
    // returned the string 'value' instead of 7.
    EXPECT_EQ(call(d, "get", {qs("value")}), si(7));
    EXPECT_EQ(call(d, "get", {qs("absent"), si(1)}), si(1));

    // Some of these would alter nothing even on an ordinary dictionary: popping an absent key with
    // a default, setdefault on a present key, and an in-place union with an empty one. They must
    // raise all the same, so the guard cannot depend on whether the call would really make a
    // change.
    const std::function<void()> changes[] = {
        [&] { call(d, "update", {plain({{si(1), si(2)}})}); },
        [&] { call(d, "pop", {qs("value")}); },
        [&] { call(d, "pop", {qs("absent"), si(0)}); },
        [&] { call(d, "setdefault", {qs("value")}); },
        [&] { call(d, "popitem"); },
        [&] { call(d, "clear"); },
        [&] { zv_obj_dict_store(d, qs("value"), si(8)); },
        [&] { zv_obj_dict_delete(d, qs("value")); },
        [&] { binop(ZV_BINARY_OP_INPLACE_OR, d, plain({})); },
    };
    for (const auto &change : changes) {
        zv_obj_t exc = catch_exception(change);
        // Bare means exactly TypeError with an empty args tuple, so a subclass or an exception
        // carrying a message fails here.
        EXPECT_TRUE(is_bare(exc, &zv_type_TypeError)) << message_of(exc);
    }
    // Checked after all the attempts, so a change that wrote first and raised afterwards would
    // show up in the count or the value.
    EXPECT_EQ(fixed_dict.map.used, 2u);
    EXPECT_EQ(zv_obj_dict_get(d, qs("value")), si(7));

    // A copy is an ordinary ordered dictionary that may change.
    zv_obj_t copy = zv_obj_dict_copy(d);
    // The copy must drop is_fixed but keep is_ordered; with is_fixed carried over, the store below
    // would raise.
    EXPECT_FALSE(zv_obj_dict_get_map(copy)->is_fixed);
    EXPECT_TRUE(zv_obj_dict_get_map(copy)->is_ordered);
    zv_obj_dict_store(copy, qs("more"), si(1));
    EXPECT_EQ(zv_obj_dict_len(copy), 3u);
    EXPECT_EQ(fixed_dict.map.used, 2u);
}

TEST_F(Dict, CopyKeepsTypeCapacityPositionsAndFlags) {
    zv_obj_t d = zv_obj_new_dict(0);
    for (int i = 0; i < 9; ++i) {
        // Keys are 0, 7, 14 up to 56, nine in all, which makes the table grow several times from
        // its empty start.
        zv_obj_dict_store(d, si(i * 7), si(i));
    }
    // Removes the key stored for i = 2, so that the copy is taken from a table with a deletion in
    // its past and not from a freshly filled one.
    zv_obj_dict_delete(d, si(14));
    zv_obj_dict_store(d, heap_str("text"), si(100));
    zv_obj_t c = zv_obj_dict_copy(d);
    const zv_map_t *a = zv_obj_dict_get_map(d);
    const zv_map_t *b = zv_obj_dict_get_map(c);
    // An ASSERT and not an EXPECT, because the memcmp below reads a->alloc elements from both
    // tables and would run past the end of a smaller copy.
    ASSERT_EQ(b->alloc, a->alloc);
    EXPECT_EQ(b->used, a->used);
    EXPECT_EQ(b->all_keys_are_qstrs, a->all_keys_are_qstrs);
    EXPECT_EQ(memcmp(a->table, b->table, a->alloc * sizeof(zv_map_elem_t)), 0) << "slot for slot, markers included";
    EXPECT_NE(a->table, b->table);
    EXPECT_EQ(repr(c), repr(d));
    zv_obj_dict_store(c, si(1000), si(1));
    // Nine keys, less the deleted 14, plus "text" gives 9; the key 1000 went into the copy alone.
    EXPECT_EQ(zv_obj_dict_len(d), 9u) << "the copy is independent";

    zv_obj_t od = ordered({{si(2), si(1)}, {si(1), si(2)}});
    // Uses the method this time, where the first half called zv_obj_dict_copy directly; type, flag
    // and order must survive this way too.
    zv_obj_t oc = call(od, "copy");
    EXPECT_EQ(zv_obj_get_type(oc), &zv_type_ordereddict);
    EXPECT_TRUE(zv_obj_dict_get_map(oc)->is_ordered);
    EXPECT_EQ(repr(oc), "OrderedDict({2: 1, 1: 2})");
}

TEST_F(Dict, OrderedLeftOperandDecidesEqualityAcrossTheTwoTypes) {
    zv_obj_t od = ordered({{qs("a"), si(1)}, {qs("b"), si(2)}});
    zv_obj_t od_reversed = ordered({{qs("b"), si(2)}, {qs("a"), si(1)}});
    zv_obj_t d = plain({{qs("b"), si(2)}, {qs("a"), si(1)}});
    struct Case {
        zv_obj_t lhs, rhs;
        bool equal;
    } cases[] = {
        {od, d, true},             // ordered on the left: pairs looked up
        {d, od, false},            // a plain dict wants exactly a dict
        {od, od_reversed, false},  // two ordered ones compare in order
        {od, ordered({{qs("a"), si(1)}, {qs("b"), si(2)}}), true},
        {d, plain({{qs("a"), si(1)}, {qs("b"), si(2)}}), true},
        {d, plain({{qs("a"), si(1)}, {qs("b"), si(3)}}), false},
        {d, plain({{qs("a"), si(1)}}), false},
        {od, ordered({{qs("a"), si(1)}}), false},
        {d, list({}), false},
        {plain({}), zv_obj_new_dict(8), true},
    };
    // The table includes the same pair of objects both ways round, with opposite results, so
    // equality here is not symmetric. Its last row has two empty dictionaries made with different
    // capacities, which must still be equal.
    for (const Case &c : cases) {
        EXPECT_EQ(eq(c.lhs, c.rhs), c.equal) << repr(c.lhs) << " == " << repr(c.rhs);
        // Inequality has to be the exact opposite of equality in each case, including the lopsided
        // one.
        EXPECT_EQ(binop(ZV_BINARY_OP_NOT_EQUAL, c.lhs, c.rhs), zv_obj_new_bool(!c.equal));
    }
}

TEST_F(Dict, PrintingWrapsOtherTypesAndJsonQuotesNonStringKeys) {
    zv_obj_t inner = plain({{qs("x"), list({si(1), qs("s")})}});
    zv_obj_t od = ordered({{si(1), qs("one")}, {qs("k"), inner}, {tuple({si(1), si(2)}), si(3)}});
    EXPECT_EQ(repr(od), "OrderedDict({1: 'one', 'k': {'x': [1, 's']}, (1, 2): 3})");
    EXPECT_EQ(print_as(od, PRINT_STR), repr(od)) << "str of a dictionary is its repr";
    EXPECT_EQ(repr(plain({})), "{}");
    EXPECT_EQ(repr(new_of(&zv_type_ordereddict)), "OrderedDict({})");

    // A print sink that collects text. The separators live in the extended struct around base, and
    // the printer is handed just a pointer to base, so base must be part of a full zv_print_ext_t
    // when printing as JSON.
    struct JsonCapture {
        zv_print_ext_t sink;
        std::string text;
    } cap;
    // The first member is the data pointer that the callback gets back. Output may arrive in
    // pieces, so the callback appends.
    cap.sink.base = {&cap, [](void *data, const char *str, size_t len) {
                         static_cast<JsonCapture *>(data)->text.append(str, len);
                     }};
    cap.sink.item_separator = ",";
    cap.sink.key_separator = ":";
    // Covers int, interned and heap string keys plus a nested ordered dictionary. The ints 1 and
    // -5 become quoted keys, and no OrderedDict( ) wrapper appears at either level.
    zv_obj_t doc = ordered({{si(1), si(2)}, {qs("k"), qs("v")}, {heap_str("h"), ordered({{si(-5), si(0)}})}});
    zv_obj_print_helper(&cap.sink.base, doc, PRINT_JSON);
    EXPECT_EQ(cap.text, "{\"1\":2,\"k\":\"v\",\"h\":{\"-5\":0}}");

    // The callback appends, so the text of the first document must go before the second is
    // printed.
    cap.text.clear();
    // Separators are written exactly as given, spaces included; the printer adds none of its own.
    cap.sink.item_separator = " ;; ";
    cap.sink.key_separator = " => ";
    zv_obj_print_helper(&cap.sink.base, ordered({{qs("a"), si(1)}, {qs("b"), si(2)}}), PRINT_JSON);
    EXPECT_EQ(cap.text, "{\"a\" => 1 ;; \"b\" => 2}");
}

TEST_F(Dict, ViewsFollowTheLiveDictionary) {
    zv_obj_t od = ordered({{qs("a"), si(1)}, {qs("b"), si(2)}});
    // The three views are made once, here, and used through the changes below, so each later check
    // reads the dictionary through an old view.
    zv_obj_t keys = call(od, "keys");
    zv_obj_t values = call(od, "values");
    zv_obj_t items = call(od, "items");
    EXPECT_EQ(repr(keys), "dict_keys(['a', 'b'])");
    EXPECT_EQ(repr(values), "dict_values([1, 2])");
    EXPECT_EQ(repr(items), "dict_items([('a', 1), ('b', 2)])");
    zv_obj_dict_store(od, qs("c"), si(3));
    EXPECT_EQ(repr(keys), "dict_keys(['a', 'b', 'c'])") << "a view is not a snapshot";
    EXPECT_EQ(zv_obj_len(values), si(3));
    call(od, "clear");
    EXPECT_EQ(repr(items), "dict_items([])");
    // The truth of a view follows the current number of entries: false after clear, true again
    // once 'z' is stored.
    EXPECT_FALSE(truth(items));
    zv_obj_dict_store(od, qs("z"), si(26));
    EXPECT_TRUE(truth(keys));

    EXPECT_TRUE(truth(binop(ZV_BINARY_OP_IN, qs("z"), keys)));
    EXPECT_FALSE(truth(binop(ZV_BINARY_OP_IN, qs("y"), keys)));
    EXPECT_TRUE(truth(binop(ZV_BINARY_OP_IN, si(26), values))) << "other views search by iterating";
    // The tuple is built just for this check, so it has to match by value and not by identity.
    EXPECT_TRUE(truth(binop(ZV_BINARY_OP_IN, tuple({qs("z"), si(26)}), items)));

    // Only the values view is hashable, by identity.
    zv_obj_t other_values = call(od, "values");
    zv_obj_t h = zv_unary_op(ZV_UNARY_OP_HASH, values);
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_HASH, values), h);
    // Both views show the same dictionary with the same contents, so differing hashes mean that
    // the contents play no part.
    EXPECT_NE(zv_unary_op(ZV_UNARY_OP_HASH, other_values), h);
    EXPECT_NE(values, other_values);
    EXPECT_EQ(raised_by([&] { zv_unary_op(ZV_UNARY_OP_HASH, keys); }),
              "TypeError: unsupported type for __hash__: 'dict_view'");
    EXPECT_EQ(raised_by([&] { zv_unary_op(ZV_UNARY_OP_HASH, items); }),
              "TypeError: unsupported type for __hash__: 'dict_view'");
    EXPECT_EQ(raised_by([&] { zv_unary_op(ZV_UNARY_OP_HASH, od); }),
              "TypeError: unsupported type for __hash__: 'OrderedDict'");
    // Storing needs the key's hash, so using a dictionary as a key fails with the same error as
    // hashing it directly.
    EXPECT_EQ(raised_by([&] { zv_obj_dict_store(zv_obj_new_dict(0), plain({}), si(1)); }),
              "TypeError: unsupported type for __hash__: 'dict'");
}

TEST_F(Dict, MoveToEndShiftsTheEntriesBetween) {
    zv_obj_t od = ordered({{qs("a"), si(1)}, {qs("b"), si(2)}, {qs("c"), si(3)}, {qs("d"), si(4)}});
    // 'b' goes from position 1 to position 3, and 'c' and 'd' each move one place left to close
    // the gap.
    call(od, "move_to_end", {qs("b")});
    EXPECT_EQ(repr(od), "OrderedDict({'a': 1, 'c': 3, 'd': 4, 'b': 2})");
    // With last false the entry goes to the front: 'd' leaves position 2, and 'a' and 'c' each
    // move one place right.
    call(od, "move_to_end", {qs("d"), zv_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({'d': 4, 'a': 1, 'c': 3, 'b': 2})");
    call(od, "move_to_end", {qs("b")});
    call(od, "move_to_end", {qs("d"), zv_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({'d': 4, 'a': 1, 'c': 3, 'b': 2})") << "already in place";
    EXPECT_EQ(zv_obj_dict_get(od, qs("c")), si(3)) << "lookups still find the moved entries";

    // last given by keyword.
    zv_obj_t frame[2 + 3];
    zv_load_method(od, qstr_from_str("move_to_end"), frame);
    frame[2] = qs("a");
    frame[3] = qs("last");
    frame[4] = zv_const_false;
    zv_call_method_n_kw(1, 1, frame);
    EXPECT_EQ(repr(od), "OrderedDict({'a': 1, 'd': 4, 'c': 3, 'b': 2})");

    EXPECT_EQ(raised_by([&] { call(od, "move_to_end", {qs("zz")}); }), "KeyError: zz");
    // The method can be looked up on a plain dict as well; it is the check on self that refuses
    // the call.
    EXPECT_EQ(raised_by([&] { call(plain({{qs("a"), si(1)}}), "move_to_end", {qs("a")}); }),
              "TypeError: self must be of type OrderedDict, not dict");
}

TEST_F(Dict, FromkeysMakesAnObjectOfTheCallingClass) {
    zv_obj_t d = call(ZV_OBJ_FROM_PTR(&zv_type_dict), "fromkeys", {list({si(1), si(2)})});
    EXPECT_EQ(zv_obj_get_type(d), &zv_type_dict);
    EXPECT_TRUE(eq(d, plain({{si(1), zv_const_none}, {si(2), zv_const_none}})));
    // Two keys give a table of exactly two slots, so the request is not rounded up.
    EXPECT_EQ(zv_obj_dict_get_map(d)->alloc, 2u) << "sized from the iterable's length";

    zv_obj_t od = call(ZV_OBJ_FROM_PTR(&zv_type_ordereddict), "fromkeys", {list({qs("c"), qs("a"), qs("b")}), si(0)});
    EXPECT_EQ(repr(od), "OrderedDict({'c': 0, 'a': 0, 'b': 0})");
    EXPECT_TRUE(zv_obj_dict_get_map(od)->is_ordered);
    // Called on an instance, whose own contents must not leak in: the result holds just the key 5,
    // with None as the default value.
    zv_obj_t from_instance = call(od, "fromkeys", {tuple({si(5)})});
    EXPECT_EQ(repr(from_instance), "OrderedDict({5: None})") << "the class of the instance";
}

TEST_F(Dict, UnionMakesACopyAndInPlaceUnionUpdates) {
    zv_obj_t a = ordered({{si(1), si(1)}, {si(2), si(2)}});
    zv_obj_t b = plain({{si(2), si(20)}, {si(3), si(30)}});
    zv_obj_t u = binop(ZV_BINARY_OP_OR, a, b);
    // Key 2 takes its value from the right operand but keeps its place from the left; key 3, new,
    // goes to the end.
    EXPECT_EQ(repr(u), "OrderedDict({1: 1, 2: 20, 3: 30})");
    EXPECT_EQ(repr(a), "OrderedDict({1: 1, 2: 2})");
    EXPECT_EQ(raised_by([&] { binop(ZV_BINARY_OP_OR, a, list({})); }),
              "TypeError: unsupported types for __or__: 'OrderedDict', 'list'");
    // The in-place form accepts a list of pairs, as update does, while the plain | above refuses a
    // list. It must hand back the left object itself.
    zv_obj_t same = binop(ZV_BINARY_OP_INPLACE_OR, a, list({tuple({si(9), si(90)})}));
    EXPECT_EQ(same, a);
    EXPECT_EQ(repr(a), "OrderedDict({1: 1, 2: 2, 9: 90})");
}

TEST_F(Dict, IterationWalksTablePositions) {
    zv_obj_t d = zv_obj_new_dict(0);
    for (int i = 0; i < 40; ++i) {
        zv_obj_dict_store(d, si(i), si(i * i));
    }
    // Deletes 0, 3, 6 up to 39, which is 14 keys and leaves 26, with gaps spread through the table
    // for the iterator to skip.
    for (int i = 0; i < 40; i += 3) {
        zv_obj_dict_delete(d, si(i));
    }
    // Every key once, and nothing but the live keys.
    zv_obj_t seen = zv_obj_new_dict(0);
    // Storage for the iterator, handed to zv_getiter, so it has to stay in scope for as long as
    // the loop runs.
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(d, &buf);
    size_t count = 0;
    // A null object ends the iteration. count goes up after each body, so it equals the number of
    // keys delivered.
    for (zv_obj_t k; (k = zv_iternext(it)) != ZV_OBJ_NULL; ++count) {
        EXPECT_NE(zv_obj_small_int_value(k) % 3, 0);
        // seen records the keys delivered so far; a key already in it would mean that one entry
        // was visited twice.
        EXPECT_FALSE(truth(binop(ZV_BINARY_OP_IN, k, seen)));
        zv_obj_dict_store(seen, k, zv_const_true);
    }
    EXPECT_EQ(count, zv_obj_dict_len(d));
    EXPECT_TRUE(zv_obj_is_dict_or_ordereddict(d));
    EXPECT_TRUE(zv_obj_is_dict_or_ordereddict(new_of(&zv_type_ordereddict)));
    EXPECT_FALSE(zv_obj_is_dict_or_ordereddict(list({})));
    EXPECT_FALSE(zv_obj_is_dict_or_ordereddict(si(1)));
}

}  // namespace

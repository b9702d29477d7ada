// The collections module: deque (ring with maxlen + 1 slots) and
// namedtuple (run-time tuple types with field names); and the errno tables.
#include <cstring>

#include "py/modcollections.h"
#include "py/moderrno.h"
#include "py/objdeque.h"
#include "py/objnamedtuple.h"
#include "py/objslice.h"
#include "seq_support.h"

// Tests the collections module through the objects in its globals table, and the errno tables
// beside it. The deque and namedtuple helpers fetch the constructor by name with module_attr and
// call it, so the table entry is exercised together with the type behind it. Results are mostly
// compared as printed text, and raised_by turns an exception into its type name and message so
// that both are checked at once.
class CollectionsTest : public SeqTest {
protected:
    static zv_obj_t module_attr(const zv_obj_dict_t &globals, const char *name) {
        // A plain lookup adds no entry, which matters because the table is const and the cast only
        // satisfies the signature. A missing name comes back as ZV_OBJ_NULL.
        zv_map_elem_t *e = zv_map_lookup(const_cast<zv_map_t *>(&globals.map), qs(name), ZV_MAP_LOOKUP);
        return e == nullptr ? ZV_OBJ_NULL : e->value;
    }
    static zv_obj_t deque(std::initializer_list<zv_obj_t> args) {
        return call(module_attr(zv_module_collections_globals, "deque"), args);
    }
    static zv_obj_t namedtuple(zv_obj_t name, zv_obj_t fields) {
        return call(module_attr(zv_module_collections_globals, "namedtuple"), {name, fields});
    }
};

TEST_F(CollectionsTest, ModuleTable) {
    EXPECT_EQ(module_attr(zv_module_collections_globals, "__name__"), qs("collections"));
    EXPECT_EQ(module_attr(zv_module_collections_globals, "deque"), ZV_OBJ_FROM_PTR(&zv_type_deque));
    EXPECT_NE(module_attr(zv_module_collections_globals, "namedtuple"), ZV_OBJ_NULL);
    EXPECT_EQ(module_attr(zv_module_collections_globals, "OrderedDict"), ZV_OBJ_FROM_PTR(&zv_type_ordereddict));
    // The four names above are the whole table, so a new module entry has to be counted here too.
    EXPECT_EQ(zv_obj_len(ZV_OBJ_FROM_PTR(&zv_module_collections_globals)), si(4));
}

TEST_F(CollectionsTest, DequeDropsAtTheOtherEnd) {
    zv_obj_t d = deque({zv_const_empty_tuple, si(2)});
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_deque_t>(d)->alloc, 3u) << "maxlen + 1 slots";
    EXPECT_FALSE(zv_obj_is_true(d));
    method(d, "append", {si(1)});
    method(d, "append", {si(2)});
    EXPECT_EQ(zv_obj_len(d), si(2));
    // With maxlen 2 and [1, 2] inside, appending 3 pushes out 1. The appendleft of 0 below then
    // works on [2, 3] and pushes out 3.
    method(d, "append", {si(3)});
    EXPECT_EQ(items_of(d), "[2, 3]") << "the oldest item is dropped";
    method(d, "appendleft", {si(0)});
    EXPECT_EQ(items_of(d), "[0, 2]") << "appendleft drops the newest";
    // Dropped items do not stay in the ring.
    const zv_obj_deque_t *raw = ZV_OBJ_TO_PTR<zv_obj_deque_t>(d);
    // Runs over all alloc slots, not just the live ones, because a stale reference in a vacated
    // slot would keep the dropped object reachable for the collector.
    for (size_t i = 0; i < raw->alloc; ++i) {
        EXPECT_NE(raw->items[i], si(3));
    }
    EXPECT_EQ(subscr(d, si(0)), si(0));
    EXPECT_EQ(subscr(d, si(-1)), si(2));
    zv_obj_subscr(d, si(1), si(9));
    EXPECT_EQ(items_of(d), "[0, 9]");
    EXPECT_EQ(raised_by([&] { subscr(d, si(2)); }), "IndexError: index out of range");
    // ZV_OBJ_NULL as the value asks for deletion, where an object stores.
    EXPECT_EQ(raised_by([&] { zv_obj_subscr(d, si(0), ZV_OBJ_NULL); }),
              "TypeError: 'deque' object doesn't support item deletion");

    // One item leaves from each end, which empties the deque for the two failing calls after it.
    EXPECT_EQ(method(d, "pop"), si(9));
    EXPECT_EQ(method(d, "popleft"), si(0));
    EXPECT_EQ(raised_by([&] { method(d, "pop"); }), "IndexError: empty");
    EXPECT_EQ(raised_by([&] { method(d, "popleft"); }), "IndexError: empty");
    // Many times round the ring.
    for (int i = 0; i < 10; ++i) {
        // Each step from the third on drops the item added just before it: [0], [0, 1], [2, 0],
        // [0, 3], [4, 0] and so on. The 0 is never at the end that loses an item, so the last
        // append of 9 leaves [0, 9].
        method(d, i % 2 ? "append" : "appendleft", {si(i)});
    }
    EXPECT_EQ(items_of(d), "[0, 9]");
    EXPECT_EQ(method(d, "popleft"), si(0));
    EXPECT_EQ(method(d, "popleft"), si(9));
}

TEST_F(CollectionsTest, DequeFlagsAndConstruction) {
    // The third argument, 1, makes an add to a full deque raise instead of dropping an item. It
    // already applies while the iterable is being read, as the three-item case below shows.
    zv_obj_t d = deque({ints_list({1, 2}), si(2), si(1)});
    EXPECT_EQ(items_of(d), "[1, 2]") << "the iterable is appended at construction";
    EXPECT_EQ(raised_by([&] { method(d, "append", {si(3)}); }), "IndexError: full");
    EXPECT_EQ(raised_by([&] { method(d, "appendleft", {si(0)}); }), "IndexError: full");
    EXPECT_EQ(items_of(d), "[1, 2]");
    EXPECT_EQ(raised_by([&] { deque({ints_list({1, 2, 3}), si(2), si(1)}); }), "IndexError: full");

    zv_obj_t e = deque({zv_const_empty_tuple, si(5)});
    // Without the flag, extend drops like append: 0 to 6 go into five places, so 0 and 1 are lost.
    method(e, "extend", {call("range", {si(7)})});
    EXPECT_EQ(items_of(e), "[2, 3, 4, 5, 6]");
    zv_obj_t zero = deque({ints_list({1, 2}), si(0)});
    EXPECT_EQ(zv_obj_len(zero), si(0)) << "maxlen 0 keeps nothing";
    method(zero, "appendleft", {si(1)});
    EXPECT_EQ(zv_obj_len(zero), si(0));

    EXPECT_EQ(raised_by([&] { deque({zv_const_empty_tuple, si(-1)}); }), "ValueError: ");
    // rfind with position 0 tests only whether the text starts with the prefix, so the wording
    // after it is left open.
    EXPECT_EQ(raised_by([&] { deque({zv_const_empty_tuple}); }).rfind("TypeError: ", 0), 0u);
    // maxlen + 1 slots whose size wraps: out of memory, not a tiny ring.
    zv_obj_t max_word = zv_binary_op(ZV_BINARY_OP_SUBTRACT, zv_binary_op(ZV_BINARY_OP_POWER, si(2), si(31)), si(1));
    // max_word is 2^31 - 1, so maxlen + 1 is 2^31 and no longer fits a signed 32-bit integer.
    std::string msg = raised_by([&] { deque({zv_const_empty_tuple, max_word}); });
    EXPECT_EQ(msg.rfind("MemoryError: ", 0), 0u) << msg;
    // Here the count itself fits, 2^30 slots, but at 4 bytes a slot the size is 2^32, which is 0
    // in 32 bits.
    msg = raised_by([&] { deque({zv_const_empty_tuple, si(1073741823)}); });
    EXPECT_EQ(msg.rfind("MemoryError: ", 0), 0u) << msg;
}

TEST_F(CollectionsTest, NamedTuple) {
    // The double space must not produce an empty field name between x and y.
    zv_obj_t point = namedtuple(qs("Point"), qs("x  y"));
    EXPECT_EQ(repr(point), "<class 'Point'>");
    // Keywords come in the reverse of the field order, so the values have to be placed by name.
    zv_obj_t p = call(point, {}, {{"y", si(2)}, {"x", si(1)}});
    EXPECT_EQ(repr(p), "Point(x=1, y=2)");
    EXPECT_EQ(zv_load_attr(p, qstr_from_str("x")), si(1));
    EXPECT_EQ(zv_load_attr(p, qstr_from_str("y")), si(2));
    EXPECT_EQ(subscr(p, si(1)), si(2));
    // A slice is a plain tuple without the type name, since it need not have all the fields.
    EXPECT_EQ(repr(subscr(p, zv_obj_new_slice(si(1), zv_const_none, zv_const_none))), "(2,)");
    EXPECT_EQ(binop(ZV_BINARY_OP_EQUAL, p, tuple({si(1), si(2)})), zv_const_true);
    // Tried with the operands both ways round, because the left one's type usually decides how the
    // comparison is done.
    EXPECT_EQ(binop(ZV_BINARY_OP_EQUAL, tuple({si(1), si(2)}), p), zv_const_true);
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_ADD, tuple({si(0)}), p)), "(0, 1, 2)");
    EXPECT_EQ(repr(binop(ZV_BINARY_OP_ADD, p, p)), "(1, 2, 1, 2)");
    // Objects that compare equal must hash equal, or a dict would treat the two as different keys.
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_HASH, p), zv_unary_op(ZV_UNARY_OP_HASH, tuple({si(1), si(2)})));
    EXPECT_EQ(items_of(p), "[1, 2]");
    EXPECT_EQ(call("isinstance", {p, ZV_OBJ_FROM_PTR(&zv_type_tuple)}), zv_const_true);
    size_t len;
    zv_obj_t *items;
    zv_obj_get_array(p, &len, &items);
    EXPECT_EQ(len, 2u);

    EXPECT_EQ(repr(call(point, {si(3), qs("s")})), "Point(x=3, y='s')");
    EXPECT_EQ(raised_by([&] { call(point, {si(1)}); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    // The count covers positional and keyword arguments together, 2 + 1 = 3, and is checked before
    // any name is matched. That is why this is not reported as a second value for x.
    EXPECT_EQ(raised_by([&] { call(point, {si(1), si(2)}, {{"x", si(3)}}); }),
              "TypeError: function takes 2 positional arguments but 3 were given");
    // The total of two is right in this case and the next, so the error comes from matching the
    // keyword: z is no field, and x is already filled by position.
    EXPECT_EQ(raised_by([&] { call(point, {si(1)}, {{"z", si(3)}}); }),
              "TypeError: unexpected keyword argument 'z'");
    EXPECT_EQ(raised_by([&] { call(point, {si(1)}, {{"x", si(3)}}); }),
              "TypeError: function got multiple values for argument 'x'");
    EXPECT_EQ(raised_by([&] { zv_store_attr(p, qstr_from_str("x"), si(5)); }), "AttributeError: can't set attribute");
    // Deleting is refused like storing, and w is not even a field, so the message does not depend
    // on the name.
    EXPECT_EQ(raised_by([&] { zv_store_attr(p, qstr_from_str("w"), ZV_OBJ_NULL); }),
              "AttributeError: can't set attribute");
    EXPECT_EQ(raised_by([&] { zv_load_attr(p, qstr_from_str("z")); }),
              "AttributeError: 'Point' object has no attribute 'z'");

    // Fields from a list or a tuple; a type with no fields.
    zv_obj_t rgb = namedtuple(qs("RGB"), list({qs("r"), qs("g"), qs("b")}));
    EXPECT_EQ(repr(call(rgb, {si(1), si(2), si(3)})), "RGB(r=1, g=2, b=3)");
    zv_obj_t pair = namedtuple(qs("Pair"), tuple({qs("a"), qs("b")}));
    EXPECT_EQ(repr(call(pair, {zv_const_none, ints_list({})})), "Pair(a=None, b=[])");
    zv_obj_t none = namedtuple(qs("Nothing"), qs(""));
    zv_obj_t n = call(none, {});
    EXPECT_EQ(repr(n), "Nothing()");
    // The object returned by namedtuple is itself the type of its instances. The outcome is turned
    // into text so that a failure prints readable words.
    EXPECT_EQ(repr(zv_obj_get_type(n) == ZV_OBJ_TO_PTR<zv_obj_type_t>(none) ? qs("ok") : qs("wrong type")), "'ok'");
    // More fields than the record builder gathers on the machine stack.
    zv_obj_t wide = namedtuple(qs("Wide"), qs(" a b c d e f g h i j "));
    // Nine positional values and one keyword fill the ten fields; the spaces around the field
    // string add none.
    zv_obj_t w = call(wide, {si(0), si(1), si(2), si(3), si(4), si(5), si(6), si(7), si(8)}, {{"j", si(9)}});
    EXPECT_EQ(repr(w), "Wide(a=0, b=1, c=2, d=3, e=4, f=5, g=6, h=7, i=8, j=9)");
    EXPECT_EQ(zv_load_attr(w, qstr_from_str("j")), si(9));
    EXPECT_EQ(raised_by([&] { namedtuple(qs("Bad"), list({si(1)})); }),
              "TypeError: Type names and field names must be strings");
    EXPECT_EQ(raised_by([&] { namedtuple(si(1), qs("a")); }),
              "TypeError: Type names and field names must be strings");
}

TEST_F(CollectionsTest, ErrnoTables) {
    struct Row {
        const char *name;
        zv_int_t value;
    };
    const Row rows[] = {
        {"EPERM", 1},        {"ENOENT", 2},        {"EIO", 5},           {"EBADF", 9},
        {"EAGAIN", 11},      {"ENOMEM", 12},       {"EACCES", 13},       {"EEXIST", 17},
        {"ENODEV", 19},      {"EISDIR", 21},       {"EINVAL", 22},       {"ENOSPC", 28},
        {"EROFS", 30},       {"EOPNOTSUPP", 95},   {"ECONNRESET", 104},  {"ENOBUFS", 105},
        {"ECONNREFUSED", 111}, {"EADDRINUSE", 112}, {"ECONNABORTED", 113}, {"ETIMEDOUT", 116},
        {"EHOSTUNREACH", 118}, {"EINPROGRESS", 119}, {"EALREADY", 120},  {"ENOTCONN", 128},
    };
    zv_obj_t errorcode = module_attr(zv_module_errno_globals, "errorcode");
    // Equal counts, together with the lookups below, mean errorcode holds exactly these rows and
    // nothing else.
    EXPECT_EQ(zv_obj_len(errorcode), si(ZV_ARRAY_SIZE(rows)));
    for (const Row &r : rows) {
        EXPECT_EQ(module_attr(zv_module_errno_globals, r.name), si(r.value)) << r.name;
        // ZV_OBJ_SENTINEL as the value asks for a load.
        EXPECT_EQ(zv_obj_subscr(errorcode, si(r.value), ZV_OBJ_SENTINEL), qs(r.name)) << r.name;
        EXPECT_STREQ(qstr_str(zv_errno_to_str(r.value)), r.name);
    }
    EXPECT_EQ(module_attr(zv_module_errno_globals, "__name__"), qs("errno"));
    // 3 is in none of the rows: the function answers with the null id 0, while the dict raises.
    EXPECT_EQ(zv_errno_to_str(3), 0u);
    EXPECT_EQ(raised_by([&] { zv_obj_subscr(errorcode, si(3), ZV_OBJ_SENTINEL); }), "KeyError: 3");

    char buf[40];
    EXPECT_STREQ(zv_common_errno_to_str(2, buf, sizeof(buf)), "No such file or directory");
    EXPECT_STREQ(zv_common_errno_to_str(30, buf, sizeof(buf)), "Read-only file system");
    EXPECT_STREQ(zv_common_errno_to_str(11, buf, sizeof(buf)), "EAGAIN") << "no description: the name";
    // The description needs 25 characters and a terminator, so 10 bytes cannot hold it and the
    // name is returned instead of a cut-off text.
    EXPECT_STREQ(zv_common_errno_to_str(2, buf, 10), "ENOENT") << "a buffer too short: the name";
    // A number without even a name gives a null pointer, which callers have to check before
    // printing.
    EXPECT_EQ(zv_common_errno_to_str(12345, buf, sizeof(buf)), nullptr);
}

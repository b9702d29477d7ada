// Element access of byte buffers by a small-int index: the direct helpers
// a caller may try first (bytearray only, answering false and doing nothing
// whenever the type's subscript must decide), and the subscripts of every
// byte-element type, whose answers and errors must be the same either way.
#include <gtest/gtest.h>

#include <vector>

#include "binary_support.h"

namespace {

class ByteAccess : public BinaryFixture {};

TEST_F(ByteAccess, DirectHelpersAnswerOnlyWhatTheSubscriptWould) {
    zv_obj_t b = bytearray("abc");
    zv_obj_t mv = memoryview(b);
    zv_obj_t h = array("B", {si(1), si(2)});
    struct {
        const char *what;
        zv_obj_t obj, index;
        bool answers;
        zv_int_t item;
    } loads[] = {
        {"first", b, si(0), true, 'a'},
        {"last", b, si(2), true, 'c'},
        {"from the end", b, si(-1), true, 'c'},
        {"first from the end", b, si(-3), true, 'a'},
        {"past the end", b, si(3), false, 0},
        {"before the start", b, si(-4), false, 0},
        {"bool index", b, zv_const_true, false, 0},
        {"slice", b, slice(0, 1), false, 0},
        {"memory view", mv, si(0), false, 0},
        {"array of B", h, si(0), false, 0},
        {"not an object", si(5), si(0), false, 0},
    };
    for (auto &c : loads) {
        zv_obj_t got = ZV_OBJ_NULL;
        EXPECT_EQ(zv_obj_bytearray_load_fast(c.obj, c.index, &got), c.answers) << c.what;
        if (c.answers) {
            EXPECT_EQ(got, si(c.item)) << c.what;
            EXPECT_EQ(subscr(c.obj, c.index), got) << c.what << ": same as the subscript";
        } else {
            EXPECT_EQ(got, ZV_OBJ_NULL) << c.what << ": nothing written";
        }
    }

    struct {
        const char *what;
        zv_obj_t index, value;
        bool answers;
    } stores[] = {
        {"zero", si(0), si(0), true},
        {"largest byte, from the end", si(-1), si(255), true},
        {"256", si(1), si(256), false},
        {"negative", si(1), si(-1), false},
        {"bool value", si(1), zv_const_true, false},
        {"out of range", si(3), si(1), false},
    };
    zv_obj_t s = bytearray("abc");
    for (auto &c : stores) {
        std::string before = data_of(s);
        bool answered = zv_obj_bytearray_store_fast(s, c.index, c.value);
        EXPECT_EQ(answered, c.answers) << c.what;
        if (!answered) {
            EXPECT_EQ(data_of(s), before) << c.what << ": nothing written";
        }
    }
    EXPECT_EQ(data_of(s), std::string("\0b\xff", 3));
    EXPECT_FALSE(zv_obj_bytearray_store_fast(mv, si(0), si(1))) << "views are the subscript's";
}

TEST_F(ByteAccess, SubscriptsOfByteTypesAgree) {
    // The same reads, writes and failures through a bytearray, a writable
    // view with an offset, and an array of unsigned bytes.
    zv_obj_t ba = bytearray("\x00xyz", 4);
    zv_obj_t view = subscr(memoryview(ba), slice(1, 4));
    zv_obj_t arrb = array("B", {si('x'), si('y'), si('z')});
    zv_obj_t plain = bytearray("xyz");
    for (zv_obj_t o : {view, arrb, plain}) {
        SCOPED_TRACE(text(o));
        EXPECT_EQ(subscr(o, si(0)), si('x'));
        EXPECT_EQ(subscr(o, si(-1)), si('z'));
        EXPECT_EQ(raised([&] { subscr(o, si(3)); }), "IndexError: index out of range");
        EXPECT_EQ(raised([&] { subscr(o, si(-4)); }), "IndexError: index out of range");
        store(o, si(1), si(0xff));
        EXPECT_EQ(subscr(o, si(1)), si(0xff));
        store(o, si(-3), si(0));
        EXPECT_EQ(subscr(o, si(0)), si(0));
        EXPECT_EQ(raised([&] { store(o, si(2), si(256)); }), "OverflowError: value must fit in 1 byte(s)");
        EXPECT_EQ(raised([&] { store(o, si(2), si(-1)); }), "OverflowError: value must fit in 1 byte(s)");
        EXPECT_EQ(subscr(o, si(2)), si('z')) << "a failed store leaves the element";
        EXPECT_EQ(raised([&] { store(o, si(3), si(1)); }), "IndexError: index out of range");
        // A bool index and a big-integer value that fits take the general path.
        store(o, zv_const_true, big("7"));
        EXPECT_EQ(subscr(o, zv_const_true), si(7));
    }
    EXPECT_EQ(data_of(ba), std::string("\x00\x00\x07z", 4)) << "the view wrote through its offset";
    // Signed bytes keep their own range and sign.
    zv_obj_t sb = array("b", {si(-128), si(127)});
    EXPECT_EQ(subscr(sb, si(0)), si(-128));
    EXPECT_EQ(raised([&] { store(sb, si(0), si(128)); }), "OverflowError: value must fit in 1 byte(s)");
    store(sb, si(1), si(-1));
    EXPECT_EQ(subscr(sb, si(1)), si(-1));
    // A read-only view refuses the store without changing the bytes.
    zv_obj_t ro = memoryview(bytes("ab"));
    EXPECT_EQ(raised([&] { store(ro, si(0), si(1)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    EXPECT_EQ(subscr(ro, si(0)), si('a'));
}

TEST_F(ByteAccess, IterationOfByteTypes) {
    zv_obj_t b = bytearray("\x00\x7f\x80\xff", 4);
    zv_obj_t view = subscr(memoryview(b), slice(2, 4));
    zv_obj_t sb = array("b", {si(-1), si(1)});
    struct {
        zv_obj_t obj;
        std::vector<zv_int_t> items;
    } cases[] = {
        {b, {0, 127, 128, 255}},
        {view, {128, 255}},
        {sb, {-1, 1}},
    };
    for (auto &c : cases) {
        zv_obj_t it = zv_getiter(c.obj, nullptr);
        for (zv_int_t want : c.items) {
            EXPECT_EQ(zv_iternext(it), si(want)) << text(c.obj);
        }
        EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL) << text(c.obj);
    }
}

}  // namespace

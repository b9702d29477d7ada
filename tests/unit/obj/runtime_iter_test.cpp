// Iteration, unpacking and attribute loads through the runtime.
#include <gtest/gtest.h>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// Drives the runtime's entry points for stepping through iterators, unpacking sequences and
// loading or storing attributes. Unpacking runs over tuples, lists and bare iterators, because an
// iterator doesn't tell its length in advance and yet must give the same results and messages.
// Results land in caller-owned arrays, filled in reverse so that the first element has the highest
// index. Errors are caught by the fixture and compared as text.
class RuntimeIter : public VmFixture {
protected:
    static std::string message_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }
    // Builds a list or a tuple of small ints. The scratch array holds 16 items and nothing checks
    // the count, so callers must not pass more.
    static zv_obj_t ints(std::initializer_list<int> values, bool as_list) {
        zv_obj_t items[16];
        size_t n = 0;
        for (int v : values) {
            items[n++] = zv_obj_new_small_int(v);
        }
        return as_list ? zv_obj_new_list(n, items) : zv_obj_new_tuple(n, items);
    }
    // Wrapping a sequence hides its length, which forces unpacking to fetch the items one at a
    // time.
    static zv_obj_t iterator_over(zv_obj_t seq) {
        return zv_getiter(seq, nullptr);
    }
};

TEST_F(RuntimeIter, IterationEndsWithNull) {
    zv_obj_t it = zv_getiter(ints({4, 5}, true), nullptr);
    EXPECT_EQ(zv_iternext(it), zv_obj_new_small_int(4));
    EXPECT_EQ(zv_iternext(it), zv_obj_new_small_int(5));
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
    // An iterator is its own iterator.
    EXPECT_EQ(zv_getiter(it, nullptr), it);
    zv_obj_t exc = catch_exception([] { zv_getiter(zv_obj_new_small_int(3), nullptr); });
    EXPECT_EQ(message_of(exc), "TypeError: 'int' object isn't iterable");
    // next() at the end raises StopIteration; it has no default form.
    zv_obj_t args[2] = {it, zv_const_none};
    exc = catch_exception([&] { zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_builtin_next_obj), 1, 0, args); });
    EXPECT_EQ(zv_obj_get_type(exc), &zv_type_StopIteration);
    exc = catch_exception([&] { zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_builtin_next_obj), 2, 0, args); });
    EXPECT_EQ(zv_obj_get_type(exc), &zv_type_TypeError);
}

TEST_F(RuntimeIter, UnpackSequence) {
    for (bool as_list : {false, true}) {
        zv_obj_t items[3];
        zv_unpack_sequence(ints({1, 2, 3}, as_list), 3, items);
        // Reversed storage suits a stack machine: the first name to be assigned finds its value on
        // top.
        EXPECT_EQ(items[2], zv_obj_new_small_int(1)) << "the first element on top";
        EXPECT_EQ(items[0], zv_obj_new_small_int(3));
        zv_obj_t exc = catch_exception([&] { zv_unpack_sequence(ints({1, 2, 3}, as_list), 2, items); });
        EXPECT_EQ(message_of(exc), "ValueError: too many values to unpack (expected 2)");
        // The number in this message is how many items there were, while the one for too many
        // values is how many were expected.
        exc = catch_exception([&] { zv_unpack_sequence(ints({1}, as_list), 2, items); });
        EXPECT_EQ(message_of(exc), "ValueError: need more than 1 values to unpack");
    }
    // The same rules through an iterator.
    zv_obj_t items[3];
    zv_unpack_sequence(iterator_over(ints({7, 8}, true)), 2, items);
    EXPECT_EQ(items[1], zv_obj_new_small_int(7));
    // Only by asking for a third item can the runtime learn that an iterator holds more than the
    // two wanted.
    zv_obj_t exc = catch_exception([&] { zv_unpack_sequence(iterator_over(ints({1, 2, 3}, true)), 2, items); });
    EXPECT_EQ(message_of(exc), "ValueError: too many values to unpack (expected 2)");
    exc = catch_exception([&] { zv_unpack_sequence(iterator_over(ints({1}, true)), 3, items); });
    EXPECT_EQ(message_of(exc), "ValueError: need more than 1 values to unpack");
}

TEST_F(RuntimeIter, UnpackWithStar) {
    // a, *b, c = seq: one name left of the star, one right.
    const size_t u = 1 | (1 << 8);
    for (int kind = 0; kind < 3; ++kind) {
        // Kind 0 is a tuple, 1 a list and 2 an iterator over a list.
        zv_obj_t seq = ints({1, 2, 3, 4}, kind != 0);
        if (kind == 2) {
            seq = iterator_over(seq);
        }
        zv_obj_t items[3];
        zv_unpack_ex(seq, u, items);
        EXPECT_EQ(items[2], zv_obj_new_small_int(1)) << kind;
        EXPECT_EQ(items[0], zv_obj_new_small_int(4)) << kind;
        // The starred part is a list for every kind of source. Comparing with a list checks that
        // too, since a tuple never equals one.
        EXPECT_TRUE(zv_obj_equal(items[1], ints({2, 3}, true))) << kind;
    }
    zv_obj_t items[3];
    // One name on each side needs at least two items; the starred part may be empty.
    zv_obj_t exc = catch_exception([&] { zv_unpack_ex(ints({1}, false), u, items); });
    EXPECT_EQ(message_of(exc), "ValueError: need more than 1 values to unpack");
    exc = catch_exception([&] { zv_unpack_ex(iterator_over(ints({1}, true)), u, items); });
    EXPECT_EQ(message_of(exc), "ValueError: need more than 1 values to unpack");
    // An empty middle.
    zv_unpack_ex(ints({5, 6}, false), u, items);
    EXPECT_TRUE(zv_obj_equal(items[1], zv_obj_new_list(0, nullptr)));
}

TEST_F(RuntimeIter, AttributeLoads) {
    // A load fills two entries: the attribute or function first, then the object it is bound to,
    // if there is one.
    zv_obj_t dest[2];
    zv_obj_t exc_obj = zv_obj_new_exception_arg1(&zv_type_ValueError, zv_obj_new_small_int(3));
    zv_load_method(exc_obj, ZV_QSTR_args, dest);
    EXPECT_TRUE(zv_obj_equal(dest[0], ints({3}, false)));
    zv_load_method(exc_obj, ZV_QSTR___class__, dest);
    EXPECT_EQ(dest[0], ZV_OBJ_FROM_PTR(&zv_type_ValueError));
    zv_obj_t exc = catch_exception([&] { zv_load_method(zv_obj_new_small_int(1), ZV_QSTR_append, dest); });
    EXPECT_EQ(message_of(exc), "AttributeError: 'int' object has no attribute 'append'");
    exc = catch_exception([&] { zv_load_method(ZV_OBJ_FROM_PTR(&zv_type_int), ZV_QSTR_append, dest); });
    EXPECT_EQ(message_of(exc), "AttributeError: type object 'int' has no attribute 'append'");
    // This variant reports a missing attribute as null in the first entry, where zv_load_method
    // raises.
    zv_load_method_protected(zv_obj_new_small_int(1), ZV_QSTR_append, dest, false);
    EXPECT_EQ(dest[0], ZV_OBJ_NULL);
    // __next__ of a native iterator is the built-in next bound to it.
    zv_obj_t it = iterator_over(ints({9}, true));
    zv_load_method(it, ZV_QSTR___next__, dest);
    EXPECT_EQ(dest[0], ZV_OBJ_FROM_PTR(&zv_builtin_next_obj));
    // No arguments are passed. The iterator reaches the function through the second entry of dest.
    EXPECT_EQ(zv_call_method_n_kw(0, 0, dest), zv_obj_new_small_int(9));
    // Stores go through the attribute slot; anything else is refused.
    zv_store_attr(exc_obj, ZV_QSTR___suppress_context__, zv_const_true);
    EXPECT_TRUE(zv_obj_exception_get_native(exc_obj)->suppress_context);
    exc = catch_exception([&] { zv_store_attr(exc_obj, ZV_QSTR_append, zv_const_none); });
    EXPECT_EQ(message_of(exc), "AttributeError: can't set attribute 'append'");
    // The TypeError is returned here, not raised, so it can be printed without catch_exception.
    EXPECT_EQ(message_of(zv_make_raise_obj(zv_obj_new_small_int(1))),
              "TypeError: exceptions must derive from BaseException");
    // Given an exception class, the function makes an instance of it.
    EXPECT_EQ(zv_obj_get_type(zv_make_raise_obj(ZV_OBJ_FROM_PTR(&zv_type_KeyError))), &zv_type_KeyError);
    exc = catch_exception([] { zv_call_function_0(ZV_OBJ_FROM_PTR(&zv_type_NoneType)); });
    EXPECT_EQ(message_of(exc), "TypeError: can't create 'NoneType' instances");
}

// Generic object operations: equality, truth, length, indices, printing of
// objects and exceptions with their tracebacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// Exercises the generic operations that work on an object of whatever type: comparing, truth,
// length, indexing, conversion, buffers and printing. Most tests build small objects, call one
// operation and compare the returned handle or the printed text. Failures are provoked inside
// catch_exception, which hands back the raised object, or ZV_OBJ_NULL if nothing was raised, and
// message_of turns that object into text. The later tests set up tracebacks and links between
// exceptions by hand and compare the whole printed output.
class ObjOps : public VmFixture {
protected:
    // Prints into a capture buffer and returns the text. The kind can be overridden, so the same
    // helper also serves the JSON and STR forms.
    static std::string repr(zv_obj_t o, zv_print_kind_t kind = PRINT_REPR) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, kind);
        return cap.text;
    }

    // PRINT_EXC gives the type name, a colon and the message, so one string comparison checks both
    // the exception's class and its wording.
    static std::string message_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }

    // The length is taken with strlen, so it is a count of bytes and a literal with an embedded
    // zero byte would be cut short there.
    static zv_obj_t str(const char *s) {
        return zv_obj_new_str_copy(&zv_type_str, reinterpret_cast<const uint8_t *>(s), strlen(s));
    }
    static zv_obj_t bytes(const char *s) {
        return zv_obj_new_str_copy(&zv_type_bytes, reinterpret_cast<const uint8_t *>(s), strlen(s));
    }
};

// A type whose equality answer counts calls: identical handles of a type
// without EQ_IRREFLEXIVE must be equal without asking it.
static int counting_eq_calls;
// Answers false whatever the operands are. If equality asked it about identical handles, both the
// result and the counter would show it.
static zv_obj_t counting_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    ++counting_eq_calls;
    return zv_const_false;
}
ZV_DEFINE_CONST_OBJ_TYPE(counting_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, binary_op, counting_binary_op);
// A type with no slots at all, used to reach the fallbacks for equality, truth and printing.
ZV_DEFINE_CONST_OBJ_TYPE(bare_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE);

TEST_F(ObjOps, Equality) {
    zv_obj_t nan = zv_obj_new_float(NAN);
    // Both operands are the same word, so a shortcut on identical handles would answer true.
    // Floats have to get past that shortcut to the numeric comparison.
    EXPECT_FALSE(zv_obj_equal(nan, nan)) << "NaN is irreflexive although the handles are the same";
    EXPECT_TRUE(zv_obj_equal(zv_obj_new_small_int(1), zv_obj_new_float(1.0f)));
    // Mixed types are tried in both orders, since the answer must not depend on which operand is
    // on the left.
    EXPECT_TRUE(zv_obj_equal(zv_obj_new_float(1.0f), zv_obj_new_small_int(1)));
    EXPECT_FALSE(zv_obj_equal(zv_obj_new_small_int(1), zv_obj_new_small_int(2)));
    EXPECT_TRUE(zv_obj_equal(zv_const_true, zv_obj_new_small_int(1)));
    EXPECT_TRUE(zv_obj_equal(zv_obj_new_small_int(1), zv_const_true));
    EXPECT_TRUE(zv_obj_equal(zv_const_true, zv_obj_new_float(1.0f)));
    EXPECT_FALSE(zv_obj_equal(str("abc"), bytes("abc")));
    EXPECT_FALSE(zv_obj_equal(bytes("abc"), str("abc")));
    // A str built from bytes and an interned handle must compare by content, however each of them
    // is stored.
    EXPECT_TRUE(zv_obj_equal(str("print"), zv_obj_new_qstr(ZV_QSTR_print)));
    EXPECT_TRUE(zv_obj_equal(bytes("abc"), bytes("abc")));
    EXPECT_FALSE(zv_obj_equal(zv_const_none, zv_obj_new_small_int(0)));

    zv_obj_t items[] = {zv_obj_new_small_int(1), str("x")};
    zv_obj_t t1 = zv_obj_new_tuple(2, items);
    zv_obj_t t2 = zv_obj_new_tuple(2, items);
    EXPECT_TRUE(zv_obj_equal(t1, t2));
    zv_obj_t l1 = zv_obj_new_list(2, items);
    // The items are the same, but a tuple and a list are never equal here. Other tests rely on
    // this to tell which of the two they were given.
    EXPECT_FALSE(zv_obj_equal(t1, l1));
    EXPECT_TRUE(zv_obj_equal(l1, zv_obj_new_list(2, items)));

    // NOT_EQUAL turns an EQUAL answer around.
    EXPECT_EQ(zv_obj_equal_not_equal(ZV_BINARY_OP_NOT_EQUAL, t1, t2), zv_const_false);
    EXPECT_EQ(zv_obj_equal_not_equal(ZV_BINARY_OP_NOT_EQUAL, nan, nan), zv_const_true);

    zv_obj_base_t *counted = zv_obj_malloc<zv_obj_base_t>(&counting_type);
    // The counter is a static shared by the whole program, so it is cleared right before the call
    // it measures.
    counting_eq_calls = 0;
    EXPECT_TRUE(zv_obj_equal(ZV_OBJ_FROM_PTR(counted), ZV_OBJ_FROM_PTR(counted)));
    EXPECT_EQ(counting_eq_calls, 0);
    // Objects of a type without binary_op are equal only to themselves.
    zv_obj_t a = ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_base_t>(&bare_type));
    zv_obj_t b = ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_base_t>(&bare_type));
    EXPECT_FALSE(zv_obj_equal(a, b));
    EXPECT_TRUE(zv_obj_equal(a, a));
}

TEST_F(ObjOps, TruthAndLength) {
    EXPECT_FALSE(zv_obj_is_true(zv_const_none));
    EXPECT_FALSE(zv_obj_is_true(zv_const_false));
    EXPECT_TRUE(zv_obj_is_true(zv_const_true));
    EXPECT_FALSE(zv_obj_is_true(zv_obj_new_small_int(0)));
    EXPECT_TRUE(zv_obj_is_true(zv_obj_new_small_int(-3)));
    EXPECT_FALSE(zv_obj_is_true(zv_obj_new_float(0.0f)));
    EXPECT_FALSE(zv_obj_is_true(zv_obj_new_list(0, nullptr)));
    // The length decides, not the contents: a list holding only None is true. The address of the
    // constant serves as an array of one item.
    EXPECT_TRUE(zv_obj_is_true(zv_obj_new_list(1, &zv_const_none)));
    EXPECT_FALSE(zv_obj_is_true(zv_obj_new_qstr(ZV_QSTR_)));
    EXPECT_FALSE(zv_obj_is_true(zv_const_empty_bytes));
    // Neither a BOOL answer nor a length: true.
    EXPECT_TRUE(zv_obj_is_true(ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_base_t>(&bare_type))));

    EXPECT_EQ(zv_obj_len(bytes("abcd")), zv_obj_new_small_int(4));
    // A str counts characters, not bytes.
    EXPECT_EQ(zv_obj_len(str("a\xc3\xa9z")), zv_obj_new_small_int(3));
    // The maybe form reports a missing length as null, where zv_obj_len raises a TypeError for the
    // same value.
    EXPECT_EQ(zv_obj_len_maybe(zv_obj_new_small_int(3)), ZV_OBJ_NULL);
    zv_obj_t exc = catch_exception([] { zv_obj_len(zv_obj_new_small_int(3)); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_EQ(zv_obj_get_type(exc), &zv_type_TypeError);
    EXPECT_EQ(message_of(exc), "TypeError: object of type 'int' has no len()");
}

// A negative index has the length added once: with length 5, -1 becomes 4 and -5 becomes 0, while
// -6 becomes -1 and is out of range. For a slice bound the result is clamped to 0..len instead of
// raising, so 7 gives 5, -7 gives 0 and -2 gives 3. The length itself is a valid slice bound but
// not a valid index.
TEST_F(ObjOps, GetIndex) {
    struct {
        size_t len;
        zv_int_t index;
        bool is_slice;
        zv_int_t expect;  // -1: IndexError
    } cases[] = {
        {5, 0, false, 0}, {5, 4, false, 4}, {5, -1, false, 4}, {5, -5, false, 0},
        {5, 5, false, -1}, {5, -6, false, -1}, {0, 0, false, -1}, {0, -1, false, -1},
        {5, 7, true, 5}, {5, -7, true, 0}, {5, -2, true, 3}, {0, 3, true, 0}, {0, -3, true, 0},
    };
    for (auto &c : cases) {
        size_t got = 0;
        zv_obj_t exc = catch_exception([&] {
            got = zv_get_index(&zv_type_list, c.len, zv_obj_new_small_int(c.index), c.is_slice);
        });
        // The marker is tested before the cast below, since -1 as a size_t would be a huge number.
        if (c.expect < 0) {
            ASSERT_NE(exc, ZV_OBJ_NULL) << c.len << " " << c.index;
            EXPECT_EQ(message_of(exc), "IndexError: index out of range");
        } else {
            ASSERT_EQ(exc, ZV_OBJ_NULL) << c.len << " " << c.index;
            EXPECT_EQ(got, static_cast<size_t>(c.expect)) << c.len << " " << c.index;
        }
    }
    // True counts as 1; a str index is a TypeError naming the sequence type.
    EXPECT_EQ(zv_get_index(&zv_type_tuple, 3, zv_const_true, false), 1u);
    // The type argument supplies the name in the message, so no actual tuple is needed.
    zv_obj_t exc = catch_exception([] { zv_get_index(&zv_type_tuple, 3, zv_obj_new_qstr(ZV_QSTR_end), false); });
    EXPECT_EQ(message_of(exc), "TypeError: tuple indices must be integers, not str");
}

TEST_F(ObjOps, IntegerConversions) {
    zv_int_t v = 0;
    EXPECT_TRUE(zv_obj_get_int_maybe(zv_const_true, &v));
    EXPECT_EQ(v, 1);
    // This is above the small int range, so the value needs an integer object. It still fits a
    // machine word, and zv_obj_get_int must return it whole.
    zv_obj_t big = zv_obj_new_int(INTPTR_MAX);
    EXPECT_FALSE(zv_obj_is_small_int(big));
    EXPECT_EQ(zv_obj_get_int(big), INTPTR_MAX);
    EXPECT_EQ(zv_obj_get_int(zv_obj_new_int(INTPTR_MIN)), INTPTR_MIN);
    zv_obj_t too_big = zv_obj_new_int_from_ll(1ll << 40);
    zv_obj_t exc = catch_exception([&] { zv_obj_get_int(too_big); });
    EXPECT_EQ(message_of(exc), "OverflowError: overflow converting long int to machine word");
    // Truncation keeps the low 32 bits. They are all zero in 2**40, and in -(2**40) - 5 they are
    // 0xfffffffb, which reads as -5 when signed.
    EXPECT_EQ(zv_obj_get_int_truncated(too_big), 0);
    EXPECT_EQ(zv_obj_get_int_truncated(zv_obj_new_int_from_ll(-(1ll << 40) - 5)), -5);
    exc = catch_exception([] { zv_obj_get_int(zv_const_none); });
    EXPECT_EQ(message_of(exc), "TypeError: can't convert NoneType to int");
    zv_float_t f = 0;
    EXPECT_TRUE(zv_obj_get_float_maybe(too_big, &f));
    // 2**40 is a power of two, so a float holds it exactly and a plain equality check is sound.
    EXPECT_EQ(f, 1099511627776.0f);
    exc = catch_exception([] { zv_obj_get_float(zv_obj_new_qstr(ZV_QSTR_end)); });
    EXPECT_EQ(message_of(exc), "TypeError: can't convert str to float");
    // Both start at 1 so that the zero expected in im proves it was written.
    zv_float_t re = 1, im = 1;
    EXPECT_TRUE(zv_obj_get_complex_maybe(zv_obj_new_small_int(3), &re, &im));
    EXPECT_EQ(re, 3.0f);
    EXPECT_EQ(im, 0.0f);
}

TEST_F(ObjOps, Arrays) {
    zv_obj_t items[] = {zv_obj_new_small_int(7), zv_const_none};
    size_t len;
    zv_obj_t *got;
    zv_obj_get_array(zv_obj_new_tuple(2, items), &len, &got);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(got[0], items[0]);
    zv_obj_get_array(zv_obj_new_list(2, items), &len, &got);
    EXPECT_EQ(len, 2u);
    zv_obj_t exc = catch_exception([] {
        size_t n;
        zv_obj_t *it;
        zv_obj_get_array(zv_obj_new_small_int(1), &n, &it);
    });
    EXPECT_EQ(message_of(exc), "TypeError: object 'int' isn't a tuple or list");
    // The object's length must match the requested one exactly. Asking for 3 items of a pair
    // raises instead of returning a short array.
    exc = catch_exception([&] { zv_obj_get_array_fixed_n(zv_obj_new_tuple(2, items), 3, &got); });
    EXPECT_EQ(message_of(exc), "ValueError: requested length 3 but object has length 2");
}

TEST_F(ObjOps, SubscriptErrorsAndGenericIterator) {
    // The third argument selects the operation: ZV_OBJ_SENTINEL loads, ZV_OBJ_NULL deletes, and
    // any other value is stored. The three messages below differ accordingly.
    zv_obj_t exc = catch_exception([] { zv_obj_subscr(zv_obj_new_small_int(1), zv_obj_new_small_int(0), ZV_OBJ_SENTINEL); });
    EXPECT_EQ(message_of(exc), "TypeError: 'int' object isn't subscriptable");
    exc = catch_exception([] { zv_obj_subscr(zv_const_empty_tuple, zv_obj_new_small_int(0), zv_const_none); });
    EXPECT_EQ(message_of(exc), "TypeError: 'tuple' object doesn't support item assignment");
    exc = catch_exception([] { zv_obj_subscr(zv_const_empty_tuple, zv_obj_new_small_int(0), ZV_OBJ_NULL); });
    EXPECT_EQ(message_of(exc), "TypeError: 'tuple' object doesn't support item deletion");

    // The generic iterator asks for the length at every step, so items
    // appended during iteration are seen.
    zv_obj_t list = zv_obj_new_list(1, &zv_const_none);
    // The caller lends this buffer to the iterator, so it must stay in scope for as long as the
    // iterator is used.
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_obj_generic_subscript_getiter(list, &buf);
    zv_iternext_fun_t next = ZV_OBJ_TYPE_GET_SLOT_AS(zv_obj_get_type(it), iter, iternext);
    EXPECT_EQ(next(it), zv_const_none);
    // The list grows from 1 to 2 items after its only item was returned. The next step finds index
    // 1 below the new length and returns 9, and the one after that finds index 2 at the end and
    // returns null.
    zv_obj_list_append(list, zv_obj_new_small_int(9));
    EXPECT_EQ(next(it), zv_obj_new_small_int(9));
    EXPECT_EQ(next(it), ZV_OBJ_NULL);
}

TEST_F(ObjOps, Buffers) {
    zv_buffer_info_t info;
    EXPECT_TRUE(zv_get_buffer(bytes("xyz"), &info, ZV_BUFFER_READ));
    EXPECT_EQ(info.len, 3u);
    EXPECT_EQ(memcmp(info.buf, "xyz", 3), 0);
    // A bytes object can be read through a buffer but refuses a writable one. Without the RAISE
    // flag a refusal is just a false result.
    EXPECT_FALSE(zv_get_buffer(bytes("xyz"), &info, ZV_BUFFER_WRITE));
    EXPECT_FALSE(zv_get_buffer(zv_obj_new_small_int(1), &info, ZV_BUFFER_READ));
    zv_obj_t exc = catch_exception([&] { zv_get_buffer(zv_obj_new_small_int(1), &info, ZV_BUFFER_READ | ZV_BUFFER_RAISE); });
    EXPECT_EQ(message_of(exc), "TypeError: object with buffer protocol required");
}

TEST_F(ObjOps, Printing) {
    EXPECT_EQ(repr(zv_const_none), "None");
    EXPECT_EQ(repr(zv_const_none, PRINT_JSON), "null");
    EXPECT_EQ(repr(zv_const_true, PRINT_JSON), "true");
    EXPECT_EQ(repr(zv_const_false), "False");
    EXPECT_EQ(repr(zv_obj_new_small_int(-42)), "-42");
    EXPECT_EQ(repr(zv_obj_new_int_from_ll(-12345678901234ll)), "-12345678901234");
    EXPECT_EQ(repr(zv_obj_new_float(1.0f)), "1.0");
    // The inline handle of 0.1f reads back slightly larger, as 0x3dcccccf instead of 0x3dcccccd.
    // The printer must round to few enough digits to hide that.
    EXPECT_EQ(repr(zv_obj_new_float(0.1f)), "0.1");
    EXPECT_EQ(repr(ZV_OBJ_NULL), "(nil)");
    EXPECT_EQ(repr(ZV_OBJ_FROM_PTR(&zv_const_ellipsis_obj)), "Ellipsis");
    EXPECT_EQ(repr(ZV_OBJ_FROM_PTR(&zv_type_int)), "<class 'int'>");
    zv_obj_t one = zv_obj_new_small_int(1);
    // The trailing comma keeps a tuple of one item distinct from a parenthesised value.
    EXPECT_EQ(repr(zv_obj_new_tuple(1, &one)), "(1,)");
    zv_obj_t items[] = {str("it's"), bytes("a\n")};
    // Items are printed in their repr form. The str holds a single quote, so it gets double
    // quotes, and the newline in the bytes comes out as a backslash and an n.
    EXPECT_EQ(repr(zv_obj_new_list(2, items)), "[\"it's\", b'a\\n']");
    // No print slot: the type name in angle brackets.
    EXPECT_EQ(repr(ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_base_t>(&bare_type))), "<object>");
    // A type that is not JSON-printable refuses the JSON kind.
    zv_obj_t exc = catch_exception([] {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, zv_const_empty_bytes, PRINT_JSON);
    });
    EXPECT_EQ(message_of(exc), "TypeError: can't convert bytes to json");
}

TEST_F(ObjOps, IdentityOfHeapObjects) {
    zv_obj_t o = zv_obj_new_list(0, nullptr);
    zv_obj_t id = zv_obj_id(o);
    zv_int_t dummy;
    // The address as a non-negative integer (a long int above 2**30).
    if (o <= static_cast<zv_uint_t>(ZV_SMALL_INT_MAX)) {
        EXPECT_EQ(id, zv_obj_new_small_int(static_cast<zv_int_t>(o)));
    } else {
        EXPECT_FALSE(zv_obj_is_small_int(id));
        // The expected text is built from an unsigned type, because an address with the top bit
        // set would otherwise look negative.
        EXPECT_EQ(repr(id), std::to_string(static_cast<unsigned long>(o)));
        (void)dummy;
    }
    // The id of a small int isn't its value: 3 gives 7, which is 3 * 2 + 1.
    EXPECT_EQ(zv_obj_id(zv_obj_new_small_int(3)), zv_obj_new_small_int(7));
}

// Three frames: innermost <f> line 30, then <g> line 20, outermost <module> line 10.
static zv_obj_t three_frame_exception(void) {
    zv_obj_t exc = zv_obj_new_exception_msg(&zv_type_ValueError, ZV_ERROR_TEXT("bad"));
    // Entries are added from the innermost frame outwards, the order in which an exception passes
    // through frames while unwinding.
    zv_obj_exception_add_traceback(exc, ZV_QSTR__lt_stdin_gt_, 30, ZV_QSTR_abs);
    zv_obj_exception_add_traceback(exc, ZV_QSTR__lt_stdin_gt_, 20, ZV_QSTR_all);
    // A block name of 0 makes the printed line end after the line number, without the "in" part.
    zv_obj_exception_add_traceback(exc, ZV_QSTR__lt_stdin_gt_, 10, 0);
    return exc;
}

TEST_F(ObjOps, TracebackLimits) {
    struct {
        zv_int_t limit;
        const char *lines;
    } cases[] = {
        {0, "  File \"<stdin>\", line 10\n  File \"<stdin>\", line 20, in all\n  File \"<stdin>\", line 30, in abs\n"},
        {1, "  File \"<stdin>\", line 10\n"},
        {2, "  File \"<stdin>\", line 10\n  File \"<stdin>\", line 20, in all\n"},
        {5, "  File \"<stdin>\", line 10\n  File \"<stdin>\", line 20, in all\n  File \"<stdin>\", line 30, in abs\n"},
        {-1, "  File \"<stdin>\", line 30, in abs\n"},
        {-2, "  File \"<stdin>\", line 30, in abs\n  File \"<stdin>\", line 20, in all\n"},
        {-9, "  File \"<stdin>\", line 30, in abs\n  File \"<stdin>\", line 20, in all\n  File \"<stdin>\", line 10\n"},
    };
    for (auto &c : cases) {
        CapturePrint cap;
        zv_obj_print_exception_with_limit(&cap.print, three_frame_exception(), c.limit);
        EXPECT_EQ(cap.text, std::string("Traceback (most recent call last):\n") + c.lines + "ValueError: bad\n")
            << "limit " << c.limit;
    }
}

TEST_F(ObjOps, ExceptionForms) {
    // Without arguments the message is empty, but the colon and the space after it remain.
    EXPECT_EQ(message_of(zv_obj_new_exception(&zv_type_ValueError)), "ValueError: ");
    EXPECT_EQ(repr(zv_obj_new_exception(&zv_type_ValueError), PRINT_STR), "");
    zv_obj_t arg = zv_obj_new_qstr(ZV_QSTR_end);
    EXPECT_EQ(repr(zv_obj_new_exception_arg1(&zv_type_KeyError, arg)), "KeyError('end',)");
    zv_obj_t two[] = {zv_obj_new_small_int(1), arg};
    // With two arguments the message is the printed tuple of both. A single message argument is
    // printed on its own, without parentheses.
    EXPECT_EQ(message_of(zv_obj_new_exception_args(&zv_type_RuntimeError, 2, two)), "RuntimeError: (1, 'end')");
    EXPECT_TRUE(zv_obj_exception_match(zv_obj_new_exception(&zv_type_IndexError), &zv_type_LookupError));
    EXPECT_TRUE(zv_obj_exception_match(zv_obj_new_exception(&zv_type_BrokenPipeError), &zv_type_OSError));
    // KeyboardInterrupt doesn't derive from Exception, so a handler for Exception must let it
    // through.
    EXPECT_FALSE(zv_obj_exception_match(zv_obj_new_exception(&zv_type_KeyboardInterrupt), &zv_type_Exception));
}

TEST_F(ObjOps, ChainedExceptionsPrintOnceEachThroughACycle) {
    zv_obj_t a = zv_obj_new_exception_msg(&zv_type_ValueError, ZV_ERROR_TEXT("bad"));
    zv_obj_t b = zv_obj_new_exception_msg(&zv_type_TypeError, ZV_ERROR_TEXT("bad"));
    // The two contexts point at each other. Printing follows a, b and a again, stops there and
    // writes the deepest entry first, so the text of a stands at both ends with b in the middle.
    // No traceback was added, hence no header line.
    zv_obj_exception_get_native(a)->context = b;
    zv_obj_exception_get_native(b)->context = a;
    CapturePrint cap;
    zv_obj_print_exception(&cap.print, a);
    const std::string during =
        "\nDuring handling of the above exception, another exception occurred:\n\n";
    EXPECT_EQ(cap.text, "ValueError: bad\n" + during + "TypeError: bad\n" + during + "ValueError: bad\n");

    // A cause replaces the context and is introduced by its own text.
    zv_obj_t c = zv_obj_new_exception(&zv_type_KeyError);
    zv_obj_exception_get_native(c)->cause = b;
    zv_obj_exception_get_native(c)->suppress_context = true;
    // This cuts the cycle made above. With it left in place, the context of b would lead back to a
    // and print more text ahead of the TypeError.
    zv_obj_exception_get_native(b)->context = ZV_OBJ_NULL;
    CapturePrint cap2;
    zv_obj_print_exception(&cap2.print, c);
    EXPECT_EQ(cap2.text,
              "TypeError: bad\n\nThe above exception was the direct cause of the following exception:\n\nKeyError: \n");
}

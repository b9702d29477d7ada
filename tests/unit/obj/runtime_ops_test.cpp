// Operator dispatch: identity, equality, exception matching, `in` by
// iteration, and the unsupported-operation errors.
#include <gtest/gtest.h>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// Checks that the unary and binary operator entry points pick the right behaviour for their
// operands. Results are compared as handles, which works for truth values because True and False
// are constants. Much of the coverage is of fallbacks: membership by stepping through the
// container, truth for objects that give no answer, and the error raised when neither operand
// supports an operator.
class RuntimeOps : public VmFixture {
protected:
    static std::string message_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }
};

TEST_F(RuntimeOps, IdentityAndEquality) {
    zv_obj_t l = zv_obj_new_list(0, nullptr);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IS, l, l), zv_const_true);
    // Two empty lists are equal but are separate objects, so the identity test says no.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IS, l, zv_obj_new_list(0, nullptr)), zv_const_false);
    // Equality goes by numeric value across types, although the two handles differ.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EQUAL, zv_obj_new_small_int(2), zv_obj_new_float(2.0f)), zv_const_true);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_NOT_EQUAL, zv_obj_new_small_int(2), zv_obj_new_float(2.0f)), zv_const_false);
}

TEST_F(RuntimeOps, ExceptionMatch) {
    zv_obj_t exc = zv_obj_new_exception(&zv_type_KeyError);
    zv_obj_t lookup = ZV_OBJ_FROM_PTR(&zv_type_LookupError);
    zv_obj_t type_error = ZV_OBJ_FROM_PTR(&zv_type_TypeError);
    // KeyError derives from LookupError, so a handler for the base class matches.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EXCEPTION_MATCH, exc, lookup), zv_const_true);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EXCEPTION_MATCH, exc, type_error), zv_const_false);
    // A tuple matches at the first matching class, before any bad element.
    zv_obj_t good_then_bad[] = {type_error, lookup, zv_obj_new_small_int(3)};
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EXCEPTION_MATCH, exc, zv_obj_new_tuple(3, good_then_bad)), zv_const_true);
    // The same three elements with the last two swapped. TypeError doesn't match, so the search
    // reaches the int before it gets to LookupError, and raises.
    zv_obj_t bad_reached[] = {type_error, zv_obj_new_small_int(3), lookup};
    zv_obj_t raised = catch_exception([&] {
        zv_binary_op(ZV_BINARY_OP_EXCEPTION_MATCH, exc, zv_obj_new_tuple(3, bad_reached));
    });
    ASSERT_NE(raised, ZV_OBJ_NULL);
    // Exception matching has no method name to show, which leaves the gap before the colon. The
    // second type named is that of the whole right operand, not of the bad element.
    EXPECT_EQ(message_of(raised), "TypeError: unsupported types for : 'KeyError', 'tuple'");
}

TEST_F(RuntimeOps, MembershipByIteration) {
    zv_obj_t items[] = {zv_obj_new_small_int(1), zv_obj_new_float(2.5f)};
    zv_obj_t list = zv_obj_new_list(2, items);
    // The value looked for is on the left and the container on the right. The float 1.0 is found
    // through the small int 1, so the search uses equality and not identity.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, zv_obj_new_float(1.0f), list), zv_const_true);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, zv_obj_new_small_int(3), list), zv_const_false);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, zv_obj_new_float(2.5f), zv_obj_new_tuple(2, items)), zv_const_true);
    zv_obj_t raised = catch_exception([] {
        zv_binary_op(ZV_BINARY_OP_IN, zv_obj_new_small_int(1), zv_const_none);
    });
    // None offers no iterator, so the error is the one for iteration and not for an unsupported
    // operator.
    EXPECT_EQ(message_of(raised), "TypeError: 'NoneType' object isn't iterable");
}

TEST_F(RuntimeOps, UnaryOperators) {
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_NOT, zv_obj_new_list(0, nullptr)), zv_const_true);
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_NEGATIVE, zv_obj_new_small_int(5)), zv_obj_new_small_int(-5));
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_HASH, zv_obj_new_qstr(ZV_QSTR_json)), zv_obj_new_small_int(253));
    // No answer to BOOL means true; the conversion queries answer null.
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_BOOL, zv_obj_new_exception(&zv_type_ValueError)), zv_const_true);
    // Null lets a caller try a conversion without having to handle an exception. The negation
    // below has no such escape and raises.
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_INT_MAYBE, zv_const_none), ZV_OBJ_NULL);
    zv_obj_t raised = catch_exception([] { zv_unary_op(ZV_UNARY_OP_NEGATIVE, zv_const_none); });
    EXPECT_EQ(message_of(raised), "TypeError: unsupported type for __neg__: 'NoneType'");
    raised = catch_exception([] { zv_binary_op(ZV_BINARY_OP_ADD, zv_const_none, zv_obj_new_list(0, nullptr)); });
    // The message names the types in operand order, left and then right.
    EXPECT_EQ(message_of(raised), "TypeError: unsupported types for __add__: 'NoneType', 'list'");
    raised = catch_exception([] { zv_binary_op(ZV_BINARY_OP_INPLACE_ADD, zv_const_none, zv_const_none); });
    EXPECT_EQ(message_of(raised), "TypeError: unsupported types for __add__: 'NoneType', 'NoneType'")
        << "an in-place operator reports the plain one it fell back to";
}

TEST_F(RuntimeOps, SmallIntWithFloatKeepsEveryBitOfTheInt) {
    // 16777215 needs all 24 mantissa bits; through an inline float it
    // would lose two of them before the addition.
    zv_obj_t r = zv_binary_op(ZV_BINARY_OP_ADD, zv_obj_new_small_int(16777215), zv_obj_new_float(0.5f));
    // 16777215.5 lies halfway between two floats and rounds to the even one, 16777216, whose bits
    // 0x4b800000 end in zeros and so survive the handle. The expected value takes the same trip
    // through a handle as the result.
    EXPECT_EQ(zv_obj_float_get(r), zv_obj_float_get(zv_obj_new_float(16777215.0f + 0.5f)));
    // The operands are neighbouring floats, so an error of a single unit in the converted int
    // would make them equal and turn the answer to false.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_LESS, zv_obj_new_small_int(16777215), zv_obj_new_float(16777216.0f)),
              zv_const_true);
}

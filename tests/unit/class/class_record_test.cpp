// Run-time class records (their fixed slot positions and flags), the native
// part of instances of subclasses of native types, the class lookup's
// native-slot answer, and the subclass tests: what Python code cannot see.
#include <gtest/gtest.h>

#include <string>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "vm_fixture.h"

namespace {

// A native type with a protocol record, to be subclassed.
struct test_protocol_t {
    uint16_t name;
};
const test_protocol_t test_protocol = {ZV_QSTR_json};

// The result is a plain list of the positional arguments, whatever type was asked for; keyword
// arguments are ignored. The test that uses this type only derives classes from it and never makes
// an instance.
zv_obj_t protocol_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    return zv_obj_new_list(n_args, args);
}

// Only make_new and protocol are filled in, so a protocol slot in a derived class can be traced
// back to this record.
ZV_DEFINE_CONST_OBJ_TYPE(test_type_with_protocol, ZV_QSTR_object, ZV_TYPE_FLAG_NONE,
                         make_new, protocol_make_new,
                         protocol, &test_protocol);

class ClassRecord : public VmFixture {
protected:
    // type(name, bases, namespace).
    static zv_obj_t make_class(const char *name, std::initializer_list<zv_obj_t> bases, zv_obj_t ns = ZV_OBJ_NULL) {
        // A caller may name at most four bases, since the loop below fills this array without
        // checking its size.
        zv_obj_t base_items[4];
        size_t n = 0;
        for (zv_obj_t b : bases) {
            base_items[n++] = b;
        }
        // The order is that of Python's type(name, bases, namespace). Without a namespace each
        // class gets a fresh dictionary, because the record keeps the dictionary it is given and
        // two classes would otherwise share attributes.
        zv_obj_t args[3] = {zv_obj_new_qstr(qstr_from_str(name)), zv_obj_new_tuple(n, base_items),
                            ns == ZV_OBJ_NULL ? zv_obj_new_dict(0) : ns};
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_type), 3, 0, args);
    }
    // A plain pointer cast with no check: the object must be a class, not an instance or a small
    // integer.
    static const zv_obj_type_t *as_type(zv_obj_t o) {
        return ZV_OBJ_TO_PTR<const zv_obj_type_t>(o);
    }
    // Prints the exception in its PRINT_EXC form into a capturing printer, which gives the "Type:
    // message" text the tests compare against.
    static std::string text_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }
};

TEST_F(ClassRecord, FixedSlotPositionsAndFlags) {
    zv_obj_t ns = zv_obj_new_dict(0);
    zv_obj_t a = make_class("A", {}, ns);
    const zv_obj_type_t *t = as_type(a);
    EXPECT_EQ(t->base.type, &zv_type_type);
    // The comparison is exact, so it has to run before B names A as a base: that marks A as
    // subclassed and changes its flags.
    EXPECT_EQ(t->flags, 0x021c);
    EXPECT_STREQ(qstr_str(t->name), "A");
    // Positions count from 1 and 0 means the slot is absent. A has no base and no protocol, hence
    // the two zeros; locals_dict still takes 10, ahead of parent at 11 and protocol at 12 in the
    // classes that have them.
    const uint8_t want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 10};
    const uint8_t got[] = {t->slot_index_make_new, t->slot_index_print, t->slot_index_call,
                           t->slot_index_unary_op, t->slot_index_binary_op, t->slot_index_attr,
                           t->slot_index_subscr, t->slot_index_iter, t->slot_index_buffer,
                           t->slot_index_protocol, t->slot_index_parent, t->slot_index_locals_dict};
    for (size_t i = 0; i < sizeof(want); ++i) {
        EXPECT_EQ(got[i], want[i]) << "slot index byte " << i;
    }
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, make_new), zv_obj_instance_make_new);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, print), instance_print);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, call), zv_obj_instance_call);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, unary_op), instance_unary_op);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, binary_op), instance_binary_op);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, attr), zv_obj_instance_attr);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, subscr), instance_subscr);
    // The iter slot can hold more than one kind of pointer, so it is read as a getiter function
    // before the comparison.
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT_AS(t, iter, getiter), zv_obj_instance_getiter);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(t, buffer), instance_get_buffer);
    // The namespace is the dictionary given, not a copy.
    EXPECT_EQ(ZV_OBJ_FROM_PTR(ZV_OBJ_TYPE_GET_SLOT(t, locals_dict)), ns);

    // One base: parent at 11 holds the base itself; several: the tuple.
    zv_obj_t b = make_class("B", {a});
    EXPECT_EQ(as_type(b)->slot_index_parent, 11);
    EXPECT_EQ(as_type(b)->slot_index_protocol, 0);
    EXPECT_EQ(ZV_OBJ_FROM_PTR(ZV_OBJ_TYPE_GET_SLOT(as_type(b), parent)), a);
    zv_obj_t c = make_class("C", {a, b});
    const zv_obj_tuple_t *parents = static_cast<const zv_obj_tuple_t *>(ZV_OBJ_TYPE_GET_SLOT(as_type(c), parent));
    // With a single base the same slot points to a type record instead, so the object's type must
    // be known before len and items are read; a mismatch ends the test here.
    ASSERT_EQ(parents->base.type, &zv_type_tuple);
    EXPECT_EQ(parents->len, 2u);
    // The tuple keeps the order in which the bases were named.
    EXPECT_EQ(parents->items[1], b);

    // The bases that were named are marked as subclassed; the leaf is not.
    EXPECT_TRUE(as_type(a)->flags & ZV_TYPE_FLAG_SUBCLASSED);
    EXPECT_TRUE(as_type(b)->flags & ZV_TYPE_FLAG_SUBCLASSED);
    EXPECT_FALSE(as_type(c)->flags & ZV_TYPE_FLAG_SUBCLASSED);
}

TEST_F(ClassRecord, ProtocolComesFromTheFirstBaseOnly) {
    zv_obj_t native = ZV_OBJ_FROM_PTR(&test_type_with_protocol);
    zv_obj_t p = make_class("P", {native});
    EXPECT_EQ(as_type(p)->slot_index_parent, 11);
    EXPECT_EQ(as_type(p)->slot_index_protocol, 12);
    // The slot holds the base's own protocol pointer, not a copy of the record.
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(as_type(p), protocol), &test_protocol);
    // The same native type is now the second base. The first one, Plain, has no protocol, so Q
    // gets none although a later base carries one.
    zv_obj_t q = make_class("Q", {make_class("Plain", {}), native});
    EXPECT_EQ(as_type(q)->slot_index_protocol, 0);
}

TEST_F(ClassRecord, AccessorFlagFromNamespaceAndBases) {
    zv_obj_t ns = zv_obj_new_dict(0);
    // None is enough as the getter: nothing here reads the property, and its mere presence in the
    // namespace sets the flag.
    zv_obj_t prop_args[1] = {zv_const_none};
    zv_obj_dict_store(ns, zv_obj_new_qstr(qstr_from_str("p")),
                      zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_property), 1, 0, prop_args));
    zv_obj_t with_prop = make_class("WithProp", {}, ns);
    // The flags of a plain class, 0x021c, with the accessor bit 0x0002 added give 0x021e.
    EXPECT_EQ(as_type(with_prop)->flags, 0x021e);
    // Heir's own namespace is empty, so the flag can only have come from its base.
    EXPECT_TRUE(as_type(make_class("Heir", {with_prop}))->flags & ZV_TYPE_FLAG_HAS_ACCESSORS);

    // A __setattr__ key qualifies whatever its value.
    zv_obj_t ns2 = zv_obj_new_dict(0);
    zv_obj_dict_store(ns2, zv_obj_new_qstr(ZV_QSTR___setattr__), zv_obj_new_small_int(1));
    EXPECT_TRUE(as_type(make_class("Hooks", {}, ns2))->flags & ZV_TYPE_FLAG_HAS_ACCESSORS);
    // The counter-case: with neither a property nor a hook in the namespace, and no base, the flag
    // stays clear.
    EXPECT_FALSE(as_type(make_class("Bare", {}))->flags & ZV_TYPE_FLAG_HAS_ACCESSORS);
}

TEST_F(ClassRecord, NativePartOfAnInstance) {
    zv_obj_t list_class = make_class("L", {ZV_OBJ_FROM_PTR(&zv_type_list)});
    const zv_obj_type_t *native_base = nullptr;
    // This makes the bare instance without going through a call of the class, so its native part
    // is still unbuilt. The native base found on the way is reported through the second argument.
    zv_obj_instance_t *raw = zv_obj_new_instance(as_type(list_class), &native_base);
    EXPECT_EQ(native_base, &zv_type_list);
    zv_obj_t raw_obj = ZV_OBJ_FROM_PTR(raw);
    // Until the native part is built, its place holds this wrapper object as a marker.
    EXPECT_EQ(raw->subobj[0], ZV_OBJ_FROM_PTR(&native_base_init_wrapper_obj));
    EXPECT_EQ(raw->members.used, 0u);
    // Before the native part exists, using it raises.
    zv_obj_t native = zv_obj_cast_to_native_base(raw_obj, &zv_type_list);
    zv_obj_t raised = catch_exception([&] { zv_obj_assert_native_inited(native); });
    EXPECT_EQ(text_of(raised), "NotImplementedError: Call super().__init__() before accessing native object.");

    // Calling the class builds it from the arguments.
    zv_obj_t items[2] = {zv_obj_new_small_int(7), zv_obj_new_small_int(8)};
    zv_obj_t arg = zv_obj_new_tuple(2, items);
    // One positional argument, the tuple (7, 8), works as list((7, 8)) would: the inner list ends
    // up with two items, not with the tuple as its single item.
    zv_obj_t inst = zv_call_function_n_kw(list_class, 1, 0, &arg);
    zv_obj_t inner = zv_obj_cast_to_native_base(inst, &zv_type_list);
    // The inner object must be a real list before its items are fetched, and the length must be
    // right before got[1] is read, so both checks stop the test on failure.
    ASSERT_TRUE(zv_obj_is_exact_type(inner, &zv_type_list));
    size_t len;
    zv_obj_t *got;
    zv_obj_list_get(inner, &len, &got);
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(got[1], items[1]);

    // The cast: the object itself for the exact type, nothing for others.
    EXPECT_EQ(zv_obj_cast_to_native_base(inner, &zv_type_list), inner);
    // A small integer has no object header to point to, yet the cast still recognises its exact
    // type.
    EXPECT_EQ(zv_obj_cast_to_native_base(zv_obj_new_small_int(3), &zv_type_int), zv_obj_new_small_int(3));
    // The instance does have a native part, but a list is no dict, so the answer is null.
    EXPECT_EQ(zv_obj_cast_to_native_base(inst, &zv_type_dict), ZV_OBJ_NULL);
    // N has no native base at all. The null second argument shows that a caller may decline the
    // report of the native base.
    EXPECT_EQ(zv_obj_cast_to_native_base(ZV_OBJ_FROM_PTR(zv_obj_new_instance(as_type(make_class("N", {})), nullptr)),
                                         &zv_type_list),
              ZV_OBJ_NULL);

    // A subclass of a subclass of an exception type reaches the native
    // exception for its base's base too.
    zv_obj_t err = make_class("E", {make_class("E0", {ZV_OBJ_FROM_PTR(&zv_type_KeyError)})});
    zv_obj_t msg = zv_obj_new_qstr(qstr_from_str("m"));
    zv_obj_t e = zv_call_function_n_kw(err, 1, 0, &msg);
    // The chain is E, E0, KeyError, LookupError. Asking for LookupError yields the same native
    // object that the exception code uses.
    EXPECT_EQ(zv_obj_cast_to_native_base(e, &zv_type_LookupError), ZV_OBJ_FROM_PTR(zv_obj_exception_get_native(e)));
    // The native part keeps the type it was built with, KeyError, even when it is reached through
    // LookupError.
    EXPECT_EQ(zv_obj_exception_get_native(e)->base.type, &zv_type_KeyError);
}

TEST_F(ClassRecord, LookupAnswersNativeSlotsWithTheSentinel) {
    zv_obj_t list_class = make_class("L", {ZV_OBJ_FROM_PTR(&zv_type_list)});
    zv_obj_t inst = zv_call_function_n_kw(list_class, 0, 0, nullptr);
    struct Case {
        size_t slot_offset;
        qstr attr;
        zv_obj_t want;
    };
    const Case cases[] = {
        {ZV_TYPE_SLOT_OFFSET(subscr), ZV_QSTR___getitem__, ZV_OBJ_SENTINEL},
        {ZV_TYPE_SLOT_OFFSET(iter), ZV_QSTR___iter__, ZV_OBJ_SENTINEL},
        {ZV_TYPE_SLOT_OFFSET(print), ZV_QSTR___repr__, ZV_OBJ_SENTINEL},
        // list has no buffer and no call slot, and no such members.
        {ZV_TYPE_SLOT_OFFSET(buffer), ZV_QSTR___getitem__, ZV_OBJ_NULL},
        {ZV_TYPE_SLOT_OFFSET(call), ZV_QSTR___call__, ZV_OBJ_NULL},
    };
    // __getitem__ appears twice: with the subscr position it gives the sentinel, with the buffer
    // position null. The slot position asked for decides the answer, not the name alone.
    for (const Case &c : cases) {
        // Cleared for every case, so that an answer left from the one before cannot pass for this
        // one.
        zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
        class_lookup_data lookup = {inst, c.attr, c.slot_offset, dest, false};
        zv_obj_class_lookup(&lookup, as_type(list_class));
        EXPECT_EQ(dest[0], c.want) << qstr_str(c.attr);
    }
    // Without a slot position a native method is found and bound to the
    // instance itself.
    zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    // A slot position of 0 asks for an ordinary lookup by name, so the result is a real method
    // rather than the sentinel.
    class_lookup_data lookup = {inst, ZV_QSTR_append, 0, dest, false};
    zv_obj_class_lookup(&lookup, as_type(list_class));
    EXPECT_NE(dest[0], ZV_OBJ_NULL);
    // The self value is the L instance, not the list held inside it.
    EXPECT_EQ(dest[1], inst);
}

TEST_F(ClassRecord, SubclassTests) {
    zv_obj_t a = make_class("A", {});
    zv_obj_t b = make_class("B", {});
    zv_obj_t c = make_class("C", {a, b});
    zv_obj_t d = make_class("D", {c});
    zv_obj_t object = ZV_OBJ_FROM_PTR(&zv_type_object);
    // B is the second base of C, so reaching it from D takes a step through a single parent and
    // then through a tuple of parents.
    EXPECT_TRUE(zv_obj_is_subclass_fast(d, b));
    EXPECT_TRUE(zv_obj_is_subclass_fast(d, a));
    EXPECT_FALSE(zv_obj_is_subclass_fast(a, d));
    // object is nobody's explicit base: only the full test answers for it.
    EXPECT_FALSE(zv_obj_is_subclass_fast(d, object));
    EXPECT_TRUE(zv_obj_is_subclass(d, object));
    zv_obj_t choices[2] = {ZV_OBJ_FROM_PTR(&zv_type_int), b};
    // One match in the tuple is enough: D is no int but does derive from B. A, checked next,
    // derives from neither.
    EXPECT_TRUE(zv_obj_is_subclass(d, zv_obj_new_tuple(2, choices)));
    EXPECT_FALSE(zv_obj_is_subclass(a, zv_obj_new_tuple(2, choices)));
    // A small integer is neither a class nor a tuple, so the test raises instead of answering
    // false.
    zv_obj_t raised = catch_exception([&] { zv_obj_is_subclass(d, zv_obj_new_small_int(1)); });
    EXPECT_EQ(text_of(raised), "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

}  // namespace

// The native part of an instance as native methods and operators reach it
// (zv_obj_native_self, zv_obj_native_arg), the finaliser lookup on
// instances, and the iterator buffer for instances: what Python code cannot
// see directly.
#include <gtest/gtest.h>

#include <string>

#include "py/gc_test.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "vm_fixture.h"

namespace {

// Records the argument of every call.
zv_obj_t recorded[4];
// Counts every call, including those past the four slots of `recorded`, so a test also notices
// surplus calls. Entries of `recorded` at or above this count are left from an earlier test and
// must not be read.
size_t n_recorded;

zv_obj_t record(zv_obj_t arg) {
    if (n_recorded < 4) {
        recorded[n_recorded] = arg;
    }
    ++n_recorded;
    return zv_const_none;
}
constexpr zv_obj_fun_builtin_fixed_t record_obj = zv_fun(record);

// A native type with its own __del__ in its member table.
zv_obj_t with_del_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);
const zv_rom_map_elem_t with_del_locals_table[] = {
    ZV_ROW(ZV_QSTR___del__, record_obj),
};
ZV_DEFINE_CONST_DICT(with_del_locals_dict, with_del_locals_table);
// The type needs its constructor and the constructor needs the type's address, which is why
// with_del_make_new is declared ahead of both.
ZV_DEFINE_CONST_OBJ_TYPE(test_type_with_del, ZV_QSTR_object, ZV_TYPE_FLAG_NONE,
                         make_new, with_del_make_new,
                         locals_dict, &with_del_locals_dict);
zv_obj_t with_del_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // `type` is ignored: the result has exactly test_type_with_del as its type, which is how its
    // __del__ is found later. Arguments are ignored too, so no call is rejected for its count.
    return ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_base_t>(&test_type_with_del));
}

// An __iter__ that answers an iterator made beforehand, allocating nothing.
zv_obj_t prepared_iterator;
zv_obj_t answer_prepared(void) {
    return prepared_iterator;
}
constexpr zv_obj_fun_builtin_fixed_t answer_prepared_obj = zv_fun(answer_prepared);

class NativeSelf : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        // The counter is static and outlives a test, and the tests below expect exact totals. The
        // recorded objects need no clearing because only entries below the counter are read.
        n_recorded = 0;
    }
    // Builds a class the way Python's three-argument type(name, bases, namespace) does. `bases`
    // may hold at most four entries, the size of the local array. Without `ns`, each class gets a
    // new dictionary of its own.
    static zv_obj_t make_class(const char *name, std::initializer_list<zv_obj_t> bases, zv_obj_t ns = ZV_OBJ_NULL) {
        zv_obj_t base_items[4];
        size_t n = 0;
        for (zv_obj_t b : bases) {
            base_items[n++] = b;
        }
        zv_obj_t args[3] = {zv_obj_new_qstr(qstr_from_str(name)), zv_obj_new_tuple(n, base_items),
                            ns == ZV_OBJ_NULL ? zv_obj_new_dict(0) : ns};
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_type), 3, 0, args);
    }
    static zv_obj_t with_member(qstr name, zv_obj_t value) {
        zv_obj_t ns = zv_obj_new_dict(0);
        zv_obj_dict_store(ns, zv_obj_new_qstr(name), value);
        return ns;
    }
    static zv_obj_t call(zv_obj_t cls) {
        return zv_call_function_n_kw(cls, 0, 0, nullptr);
    }
    // Renders an exception as "Type: message". The null object is what catch_exception leaves when
    // nothing was raised, so it is answered before any printing.
    static std::string text_of(zv_obj_t exc) {
        if (exc == ZV_OBJ_NULL) {
            return "(nothing raised)";
        }
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }
};

TEST_F(NativeSelf, AnswersTheNativePartOrTheObjectItself) {
    zv_obj_t list = ZV_OBJ_FROM_PTR(&zv_type_list);
    zv_obj_t l_class = make_class("L", {list});
    // The list base is two levels away and not in the first position: LL has the bases Mixin and
    // L, and only L leads to list. The search has to go past Mixin and then up through L.
    zv_obj_t ll_class = make_class("LL", {make_class("Mixin", {}), l_class});
    zv_obj_t od_class = make_class("OD", {ZV_OBJ_FROM_PTR(&zv_type_ordereddict)});
    zv_obj_t plain_class = make_class("Plain", {});

    zv_obj_t l = call(l_class);
    zv_obj_t ll = call(ll_class);
    zv_obj_t od = call(od_class);
    zv_obj_t plain = call(plain_class);
    // The expected native parts come from a separate cast. Checking their exact type first stops
    // the test here if the cast answered something else, so the table never compares against a
    // wrong object.
    zv_obj_t l_native = zv_obj_cast_to_native_base(l, &zv_type_list);
    ASSERT_TRUE(zv_obj_is_exact_type(l_native, &zv_type_list));
    zv_obj_t ll_native = zv_obj_cast_to_native_base(ll, &zv_type_list);
    ASSERT_TRUE(zv_obj_is_exact_type(ll_native, &zv_type_list));
    zv_obj_t od_native = zv_obj_cast_to_native_base(od, &zv_type_ordereddict);
    ASSERT_TRUE(zv_obj_is_exact_type(od_native, &zv_type_ordereddict));
    // These three are not instances of Python classes, so both functions must hand them back
    // unchanged, even if the requested type does not match: the exact list asked for as a dict is
    // still answered as itself.
    zv_obj_t exact = zv_obj_new_list(0, nullptr);
    zv_obj_t small = zv_obj_new_small_int(5);
    zv_obj_t interned = zv_obj_new_qstr(ZV_QSTR_self);

    struct Case {
        const char *what;
        zv_obj_t obj;
        // Null asks for whatever native base the class has.
        const zv_obj_type_t *type;
        zv_obj_t self_answer;  // of zv_obj_native_self (null: it raises)
        zv_obj_t arg_answer;   // of zv_obj_native_arg
    };
    // The two functions differ only where the class has no matching native base. For `l` asked for
    // as a dict, zv_obj_native_self raises, while zv_obj_native_arg answers `l` itself and leaves
    // the type check to its caller.
    const Case cases[] = {
        {"exact type", exact, &zv_type_list, exact, exact},
        {"small int", small, &zv_type_int, small, small},
        {"interned string", interned, &zv_type_str, interned, interned},
        {"another native type", exact, &zv_type_dict, exact, exact},
        {"subclass instance", l, &zv_type_list, l_native, l_native},
        {"through a Python base", ll, &zv_type_list, ll_native, ll_native},
        {"any native base", l, nullptr, l_native, l_native},
        {"native base derives from the type", od, &zv_type_dict, od_native, od_native},
        {"class of another native type", l, &zv_type_dict, ZV_OBJ_NULL, l},
        {"class without a native base", plain, &zv_type_list, ZV_OBJ_NULL, plain},
        {"no native base, any type", plain, nullptr, ZV_OBJ_NULL, plain},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zv_obj_native_arg(c.obj, c.type), c.arg_answer) << c.what;
        // Reset for each row, because a call that raises never reaches the assignment in the
        // lambda.
        zv_obj_t got = ZV_OBJ_NULL;
        zv_obj_t raised = catch_exception([&] { got = zv_obj_native_self(c.obj, c.type); });
        if (c.self_answer != ZV_OBJ_NULL) {
            EXPECT_EQ(raised, ZV_OBJ_NULL) << c.what << ": " << text_of(raised);
            EXPECT_EQ(got, c.self_answer) << c.what;
        } else {
            EXPECT_TRUE(zv_obj_exception_match(raised, &zv_type_TypeError)) << c.what << ": " << text_of(raised);
        }
    }
    // The wrong self is named in the message, as the checked functions do.
    zv_obj_t raised = catch_exception([&] { zv_obj_native_self(l, &zv_type_dict); });
    // The message names the Python class L, not the list inside it.
    EXPECT_EQ(text_of(raised), "TypeError: self must be of type dict, not L");
}

TEST_F(NativeSelf, PlaceholderRaisesForSelfAndArguments) {
    zv_obj_t l_class = make_class("L", {ZV_OBJ_FROM_PTR(&zv_type_list)});
    // Creating the instance directly, instead of calling the class, skips __init__, so the native
    // part is still the placeholder.
    zv_obj_t raw = ZV_OBJ_FROM_PTR(zv_obj_new_instance(ZV_OBJ_TO_PTR<const zv_obj_type_t>(l_class), nullptr));
    const char *want = "NotImplementedError: Call super().__init__() before accessing native object.";
    EXPECT_EQ(text_of(catch_exception([&] { zv_obj_native_self(raw, &zv_type_list); })), want);
    EXPECT_EQ(text_of(catch_exception([&] { zv_obj_native_arg(raw, &zv_type_list); })), want);
    EXPECT_EQ(text_of(catch_exception([&] { zv_obj_native_arg(raw, nullptr); })), want);
    // Another type's argument does not look inside.
    EXPECT_EQ(zv_obj_native_arg(raw, &zv_type_dict), raw);
}

TEST_F(NativeSelf, FinaliserIsFoundInBaseClasses) {
    zv_obj_t a = make_class("A", {}, with_member(ZV_QSTR___del__, ZV_OBJ_FROM_PTR(&record_obj)));
    zv_obj_t b = make_class("B", {a});
    // C reaches __del__ only by passing M, which has none, then B, then A.
    zv_obj_t c = make_class("C", {make_class("M", {}), b});
    zv_obj_t objs[3] = {call(a), call(b), call(c)};
    for (zv_obj_t o : objs) {
        // Called directly, so the result does not depend on when a collection happens.
        zv_finalise_obj(o);
    }
    // An assertion, because the loop below reads three entries that are valid only after three
    // calls.
    ASSERT_EQ(n_recorded, 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorded[i], objs[i]) << i;
    }
    // Without __del__ anywhere, nothing is called.
    zv_finalise_obj(call(make_class("Bare", {})));
    EXPECT_EQ(n_recorded, 3u);
}

TEST_F(NativeSelf, NativeBaseFinaliserIsLeftToTheNativePart) {
    zv_obj_t native_type = ZV_OBJ_FROM_PTR(&test_type_with_del);
    // The native object itself: its own __del__.
    zv_obj_t native = call(native_type);
    zv_finalise_obj(native);
    ASSERT_EQ(n_recorded, 1u);
    EXPECT_EQ(recorded[0], native);
    // An instance of a subclass: not with the instance (whose layout the
    // native __del__ does not know).
    zv_obj_t inst = call(make_class("N", {native_type}));
    zv_finalise_obj(inst);
    // Still the one call made for `native`: the lookup on an instance does not take __del__ from a
    // native base's member table.
    EXPECT_EQ(n_recorded, 1u);
}

TEST_F(NativeSelf, IteratorBufferOnlyWhenTheInstanceNeedsOne) {
    zv_obj_t items[3] = {zv_obj_new_small_int(1), zv_obj_new_small_int(2), zv_obj_new_small_int(3)};
    // Kept in a local too: the static is not seen by the collector.
    zv_obj_t prepared = zv_getiter(zv_obj_new_list(3, items), nullptr);
    prepared_iterator = prepared;
    zv_obj_t with_iter =
        make_class("WithIter", {}, with_member(ZV_QSTR___iter__, ZV_OBJ_FROM_PTR(&answer_prepared_obj)));
    zv_obj_t inst = call(with_iter);
    // Taken after the class, the instance and the prepared iterator exist, so the difference
    // covers zv_getiter alone. With a null buffer, zv_getiter has to allocate one itself if it
    // needs it.
    size_t before = gc_test_allocation_count();
    zv_obj_t it = zv_getiter(inst, nullptr);
    EXPECT_EQ(gc_test_allocation_count() - before, 0u);
    EXPECT_EQ(it, prepared);

    // A native base's iterator still gets a buffer, and iterates the native
    // part.
    zv_obj_t l_class = make_class("L", {ZV_OBJ_FROM_PTR(&zv_type_list)});
    zv_obj_t arg = zv_obj_new_list(3, items);
    zv_obj_t l = zv_call_function_n_kw(l_class, 1, 0, &arg);
    it = zv_getiter(l, nullptr);
    for (zv_obj_t want : items) {
        // Compares object handles, which works because the items are small ints.
        EXPECT_EQ(zv_iternext(it), want);
    }
    // The end of the iteration is reported as the null object, not as an exception.
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
}

}  // namespace

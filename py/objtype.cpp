// The type of type records (printing, calling, class attributes, making
// classes at run time), the object base type, the singletons, staticmethod
// and classmethod, the subclass tests and the class builder.
#include "py/objtype.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/native.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "py/state.h"

namespace {

const zv_obj_type_t *as_type(zv_const_obj_t o) {
    return ZV_OBJ_TO_PTR<const zv_obj_type_t>(o);
}

// Heap records of user classes are the only ones whose flags change.
zv_obj_type_t *mutable_type(const zv_obj_type_t *type) {
    // Casting const away is sound just for heap records; a native type's record is a constant.
    // type_new_class tests for a user class first, and type_attr_store gets here only once it has
    // found a namespace that is not fixed.
    return const_cast<zv_obj_type_t *>(type);
}

// The comparison is exact: an object counts as a class when its type is zv_type_type itself.
// as_type may be used on a handle only after this has answered true.
bool is_class(zv_const_obj_t o) {
    return zv_obj_is_exact_type(o, &zv_type_type);
}

// A parent slot holds either one type record or a tuple of bases. Both begin with a zv_obj_base_t,
// so the type field can be read before it is known which of the two it is.
bool parent_is_tuple(const void *parent) {
    return static_cast<const zv_obj_base_t *>(parent)->type == &zv_type_tuple;
}

// A new dictionary with the entries of map, marked read-only.
zv_obj_t read_only_copy(const zv_map_t *map) {
    zv_obj_t copy = zv_obj_new_dict(map->used);
    zv_map_t *dst = zv_obj_dict_get_map(copy);
    // The walk covers alloc, not used, because filled slots may lie anywhere in the table with
    // gaps between them.
    for (size_t i = 0; i < map->alloc; ++i) {
        const zv_map_elem_t *elem = &map->table[i];
        if (zv_map_slot_is_filled(elem)) {
            zv_map_lookup(dst, elem->key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
        }
    }
    // Set last, once the additions are done. type_attr_store takes a map with this mark as
    // read-only.
    dst->is_fixed = 1;
    return copy;
}

// Whether the value stored under key makes attribute access of the class
// look for accessors: the attribute hooks, properties and descriptors.
bool check_for_special_accessors(zv_obj_t key, zv_obj_t value) {
    // The two hooks are recognised by name alone, whatever value is stored. Comparing handles is
    // enough because the same qstr gives the same handle.
    if (key == zv_obj_new_qstr(ZV_QSTR___setattr__) || key == zv_obj_new_qstr(ZV_QSTR___delattr__)) {
        return true;
    }
    if (zv_obj_is_exact_type(value, &zv_type_property)) {
        return true;
    }
    if (is_class(value)) {
        // A class's methods are for its instances: a class stored in a
        // namespace is never a descriptor itself.
        return false;
    }
    static const uint16_t descriptor_names[] = {ZV_QSTR___get__, ZV_QSTR___set__, ZV_QSTR___delete__};
    for (uint16_t name : descriptor_names) {
        zv_obj_t dest[2];
        zv_load_method_protected(value, name, dest, true);
        if (dest[0] != ZV_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Making a class: type(name, bases, dict)

// The fixed slot positions of a run-time class record.
enum : uint8_t {
    // Positions count from 1 and the slots array from 0, hence the "- 1" at each access. The order
    // matters: parent (11) and protocol (12) are optional and stand last, so a record without them
    // can end early. A new slot that every class has must go before locals_dict, or the size
    // computed in type_new_class would not cover it.
    CLASS_SLOT_make_new = 1,
    CLASS_SLOT_print,
    CLASS_SLOT_call,
    CLASS_SLOT_unary_op,
    CLASS_SLOT_binary_op,
    CLASS_SLOT_attr,
    CLASS_SLOT_subscr,
    CLASS_SLOT_iter,
    CLASS_SLOT_buffer,
    CLASS_SLOT_locals_dict,
    CLASS_SLOT_parent,
    CLASS_SLOT_protocol,
};
constexpr uint16_t CLASS_INITIAL_FLAGS =
    ZV_TYPE_FLAG_USER_CLASS | ZV_TYPE_FLAG_EQ_IRREFLEXIVE | ZV_TYPE_FLAG_EQ_ANY_TYPE | ZV_TYPE_FLAG_EQ_HAS_NE;
// Pins the combined value, so a change to one of the flag constants that alters it stops the build
// here.
static_assert(CLASS_INITIAL_FLAGS == 0x021c);

// Works in a fixed order: check the arguments, collect flags from the bases, build the record,
// scan the namespace, check the native layout, wrap __new__, then call the __set_name__ hooks.
// dict_in becomes the namespace of the class itself and is not copied, so later stores into the
// class change that same dictionary.
zv_obj_t type_new_class(zv_obj_t name_in, zv_obj_t bases_in, zv_obj_t dict_in) {
    if (!zv_obj_is_str(name_in) || !zv_obj_is_exact_type(bases_in, &zv_type_tuple) ||
        !zv_obj_is_dict_or_ordereddict(dict_in)) {
        zv_raise_TypeError(nullptr);
    }
    qstr name = zv_obj_str_get_qstr(name_in);
    const zv_obj_tuple_t *bases = ZV_OBJ_TO_PTR<const zv_obj_tuple_t>(bases_in);

    uint16_t flags = CLASS_INITIAL_FLAGS;
    for (size_t i = 0; i < bases->len; ++i) {
        zv_obj_t base = bases->items[i];
        if (!is_class(base)) {
            zv_raise_TypeError(nullptr);
        }
        const zv_obj_type_t *base_type = as_type(base);
        // A base must be able to make instances. A type that defines no make_new, such as the one
        // behind Ellipsis, is refused here.
        if (!ZV_OBJ_TYPE_HAS_SLOT(base_type, make_new)) {
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                              static_cast<qstr>(base_type->name));
        }
        // The mark lets type_attr_store refuse a first accessor on this base later, when
        // subclasses have already copied its flags. Native records are constant and are left
        // alone.
        if (zv_obj_type_is_user_class(base_type)) {
            mutable_type(base_type)->flags |= ZV_TYPE_FLAG_SUBCLASSED;
        }
        // A subclass reaches the accessors of its bases through lookup, so one base with the flag
        // is enough to set it here.
        flags |= base_type->flags & ZV_TYPE_FLAG_HAS_ACCESSORS;
    }

    // The record: every slot at its fixed position; parent only with bases,
    // protocol only when the first base has one.
    const void *protocol = nullptr;
    if (bases->len > 0) {
        const zv_obj_type_t *first = as_type(bases->items[0]);
        protocol = ZV_OBJ_TYPE_HAS_SLOT(first, protocol) ? ZV_OBJ_TYPE_GET_SLOT(first, protocol) : nullptr;
    }
    // The block is sized to the last slot in use: 10 slots without bases, 11 with a base but no
    // protocol, 12 when the first base brings a protocol.
    size_t n_slots = bases->len == 0 ? CLASS_SLOT_locals_dict : protocol == nullptr ? CLASS_SLOT_parent : CLASS_SLOT_protocol;
    // slot_index_parent and slot_index_protocol are assigned further down only when they apply, so
    // the record must come from the allocator with these indexes cleared for the slot tests to
    // report them absent.
    zv_obj_type_t *type = static_cast<zv_obj_type_t *>(
        zv_obj_malloc_helper(sizeof(zv_obj_type_t) + n_slots * sizeof(zv_slot_t), &zv_type_type));
    type->flags = flags;
    type->name = static_cast<uint16_t>(name);
    type->slot_index_make_new = CLASS_SLOT_make_new;
    type->slot_index_print = CLASS_SLOT_print;
    type->slot_index_call = CLASS_SLOT_call;
    type->slot_index_unary_op = CLASS_SLOT_unary_op;
    type->slot_index_binary_op = CLASS_SLOT_binary_op;
    type->slot_index_attr = CLASS_SLOT_attr;
    type->slot_index_subscr = CLASS_SLOT_subscr;
    type->slot_index_iter = CLASS_SLOT_iter;
    type->slot_index_buffer = CLASS_SLOT_buffer;
    type->slot_index_locals_dict = CLASS_SLOT_locals_dict;
    type->slots[CLASS_SLOT_make_new - 1].make_new = zv_obj_instance_make_new;
    type->slots[CLASS_SLOT_print - 1].print = instance_print;
    type->slots[CLASS_SLOT_call - 1].call = zv_obj_instance_call;
    type->slots[CLASS_SLOT_unary_op - 1].unary_op = instance_unary_op;
    type->slots[CLASS_SLOT_binary_op - 1].binary_op = instance_binary_op;
    type->slots[CLASS_SLOT_attr - 1].attr = zv_obj_instance_attr;
    type->slots[CLASS_SLOT_subscr - 1].subscr = instance_subscr;
    type->slots[CLASS_SLOT_iter - 1].getiter = zv_obj_instance_getiter;
    type->slots[CLASS_SLOT_buffer - 1].buffer = instance_get_buffer;
    type->slots[CLASS_SLOT_locals_dict - 1].locals_dict = ZV_OBJ_TO_PTR<const zv_obj_dict_t>(dict_in);
    if (bases->len > 0) {
        type->slot_index_parent = CLASS_SLOT_parent;
        // A single base is stored directly and several as the caller's tuple, in their given
        // order. For class C(A) the slot points to A, for class C(A, B) to the tuple (A, B).
        // Readers tell the two apart with parent_is_tuple.
        type->slots[CLASS_SLOT_parent - 1].parent = bases->len == 1 ? ZV_OBJ_TO_PTR(bases->items[0]) : bases;
    }
    if (protocol != nullptr) {
        type->slot_index_protocol = CLASS_SLOT_protocol;
        type->slots[CLASS_SLOT_protocol - 1].protocol = protocol;
    }
    zv_obj_t cls = ZV_OBJ_FROM_PTR(type);

    // The namespace: accessors, and the values that want to hear their name
    // (remembered as bound __set_name__, key; called once the class is
    // complete).
    zv_obj_t set_name_calls = ZV_OBJ_NULL;
    zv_obj_dict_t *dict = ZV_OBJ_TO_PTR<zv_obj_dict_t>(dict_in);
    size_t cur = 0;
    for (zv_map_elem_t *elem; (elem = zv_dict_iter_next(dict, &cur)) != nullptr;) {
        zv_obj_t key = elem->key;
        zv_obj_t value = elem->value;
        if (check_for_special_accessors(key, value)) {
            type->flags |= ZV_TYPE_FLAG_HAS_ACCESSORS;
        }
        zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
        // Classes are skipped for the reason given in check_for_special_accessors: a __set_name__
        // found on a class is meant for its instances.
        if (!is_class(value)) {
            zv_load_method_maybe(value, ZV_QSTR___set_name__, dest);
        }
        if (dest[0] != ZV_OBJ_NULL) {
            if (set_name_calls == ZV_OBJ_NULL) {
                set_name_calls = zv_obj_new_list(0, nullptr);
            }
            // The list alternates callable and name, so two hooks give [f, "a", g, "b"]. A method
            // that comes with a self is bound to it first, so that one entry holds both.
            zv_obj_list_append(set_name_calls,
                               dest[1] == ZV_OBJ_NULL ? dest[0] : zv_obj_new_bound_meth(dest[0], dest[1]));
            zv_obj_list_append(set_name_calls, key);
        }
    }

    // Counted on the finished record because the count starts from the type and needs its parent
    // slot. A class deriving from both list and dict, for example, has two native bases and is
    // refused.
    if (zv_obj_instance_count_native_bases(type, nullptr) > 1) {
        zv_raise_TypeError(ZV_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    // A plain function as __new__ is a static method.
    zv_map_elem_t *new_elem = zv_map_lookup(&dict->map, zv_obj_new_qstr(ZV_QSTR___new__), ZV_MAP_LOOKUP);
    // The test goes by the name of the value's type, so a __new__ that is already a staticmethod
    // does not match and is not wrapped twice.
    if (new_elem != nullptr && zv_obj_is_obj(new_elem->value) &&
        zv_obj_get_type(new_elem->value)->name == ZV_QSTR_function) {
        zv_obj_static_class_method_t *sm = zv_obj_malloc<zv_obj_static_class_method_t>(&zv_type_staticmethod);
        sm->fun = zv_obj_dict_get(dict_in, zv_obj_new_qstr(ZV_QSTR___new__));
        // Replaces the value under the same key, after the namespace walk has ended. From here on,
        // looking up __new__ gives the function without binding it, and the class is passed
        // explicitly.
        zv_obj_dict_store(dict_in, zv_obj_new_qstr(ZV_QSTR___new__), ZV_OBJ_FROM_PTR(sm));
    }

    if (set_name_calls != ZV_OBJ_NULL) {
        size_t n;
        zv_obj_t *items;
        zv_obj_get_array(set_name_calls, &n, &items);
        // Steps over whole pairs; i + 1 < n keeps the name that belongs to items[i] within range.
        for (size_t i = 0; i + 1 < n; i += 2) {
            // Re-read: a call may have grown the list.
            zv_obj_get_array(set_name_calls, &n, &items);
            zv_call_function_2(items[i], cls, items[i + 1]);
        }
    }
    return cls;
}

// ---------------------------------------------------------------------------
// The type type's slots

void type_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    // The kind is not consulted, so str and repr give the same text, for example <class 'A'>.
    zv_printf(print, "<class '%q'>", static_cast<qstr>(as_type(self)->name));
}

// type(obj) is the type of obj; type(name, bases, dict) makes a class.
zv_obj_t type_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // The signature can only express a range, so 2 arguments pass this check and are turned away
    // separately below. Keywords are refused.
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 3, false));
    if (n_args == 1) {
        return ZV_OBJ_FROM_PTR(zv_obj_get_type(args[0]));
    }
    if (n_args == 2) {
        zv_raise_TypeError(ZV_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    return type_new_class(args[0], args[1], args[2]);
}

// Calling a class makes an instance through its make_new slot.
zv_obj_t type_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_type_t *type = as_type(self);
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't create '%q' instances"),
                          static_cast<qstr>(type->name));
    }
    // The type is handed on to its own make_new, which lets one function serve many types: user
    // classes share zv_obj_instance_make_new, and staticmethod and classmethod share one function
    // too.
    return ZV_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

// Gives () for object, (object,) for a type without a parent slot, (A,) for a class with the
// single base A, and the stored tuple itself for several bases.
zv_obj_t type_bases(const zv_obj_type_t *type) {
    if (type == &zv_type_object) {
        return zv_const_empty_tuple;
    }
    zv_obj_t base = ZV_OBJ_FROM_PTR(&zv_type_object);
    if (ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            return ZV_OBJ_FROM_PTR(parent);
        }
        base = ZV_OBJ_FROM_PTR(parent);
    }
    return zv_obj_new_tuple(1, &base);
}

// On entry dest[1] is the new value, or null for a delete. Setting dest[0] to null reports
// success; the early returns leave it as it was, which tells the caller that nothing was done.
void type_attr_store(const zv_obj_type_t *type, qstr attr, zv_obj_t *dest) {
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return;
    }
    zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
    if (locals->map.is_fixed) {
        // A constant table (native types): read-only.
        return;
    }
    zv_obj_t key = zv_obj_new_qstr(attr);
    zv_obj_t value = dest[1];
    if (value == ZV_OBJ_NULL) {
        // Deleting a name that is absent leaves dest[0] set. Removing the last accessor does not
        // clear ZV_TYPE_FLAG_HAS_ACCESSORS.
        if (zv_map_lookup(&locals->map, key, ZV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = ZV_OBJ_NULL;
        }
        return;
    }
    // The value is examined only while the flag is still off. The error comes before the map is
    // touched, so a refused store leaves the class as it was. Example: with class B(A) already
    // made and no accessor in A, A.x = property(f) raises; before B existed it would have set the
    // flag on A.
    if (!(type->flags & ZV_TYPE_FLAG_HAS_ACCESSORS) && check_for_special_accessors(key, value)) {
        // Subclasses copied the flags when they were made; they would not
        // see the new accessor.
        if (type->flags & ZV_TYPE_FLAG_SUBCLASSED) {
            zv_raise_AttributeError(ZV_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        mutable_type(type)->flags |= ZV_TYPE_FLAG_HAS_ACCESSORS;
    }
    zv_map_lookup(&locals->map, key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = ZV_OBJ_NULL;
}

// Class attributes: the name, a read-only copy of the namespace, the bases,
// and members of the class and its bases (converted without an instance).
// Stores and deletes go to the class's own namespace.
void type_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    const zv_obj_type_t *type = as_type(self);
    // A dest[0] that is not null on entry marks a store or delete; null asks for a load.
    if (dest[0] != ZV_OBJ_NULL) {
        type_attr_store(type, attr, dest);
        return;
    }
    // The three special names are answered before the lookup, so an entry of the same name in the
    // namespace does not change what the class reports.
    if (attr == ZV_QSTR___name__) {
        dest[0] = zv_obj_new_qstr(type->name);
        return;
    }
    if (attr == ZV_QSTR___dict__) {
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            zv_map_t empty;
            zv_map_init(&empty, 0);
            dest[0] = read_only_copy(&empty);
            return;
        }
        zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
        // A fixed dictionary cannot be altered through the result and is handed out as it is. Any
        // other is copied, so the copy does not follow later changes to the class.
        dest[0] = locals->map.is_fixed ? ZV_OBJ_FROM_PTR(locals) : read_only_copy(&locals->map);
        return;
    }
    if (attr == ZV_QSTR___bases__) {
        dest[0] = type_bases(type);
        return;
    }
    class_lookup_data lookup = {self, attr, 0, dest, true};
    zv_obj_class_lookup(&lookup, type);
}

}  // namespace

// This type has neither a parent nor a locals_dict slot, so its __bases__ is (object,), its
// __dict__ is an empty dictionary, and type_attr_store refuses to store into it.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_type, ZV_QSTR_type, ZV_TYPE_FLAG_NONE,
                         make_new, type_make_new,
                         print, type_print,
                         call, type_call,
                         attr, type_attr);

// ---------------------------------------------------------------------------
// object

namespace {

zv_obj_t object_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 0, false));
    // The object is nothing but its header, with no members map. That is why object_members
    // refuses the result of a plain object().
    zv_obj_base_t *o = zv_obj_malloc<zv_obj_base_t>(type);
    return ZV_OBJ_FROM_PTR(o);
}

// Does nothing, so a chain of super().__init__() calls can end here. It takes self and no further
// argument.
zv_obj_t object___init__(zv_obj_t self) {
    return zv_const_none;
}

zv_obj_t object___new__(zv_obj_t cls) {
    // is_class must come first, as as_type is valid only for a class. Native types are refused
    // because zv_obj_new_instance is meant for user classes.
    if (!is_class(cls) || !zv_obj_type_is_user_class(as_type(cls))) {
        zv_raise_TypeError(ZV_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    return ZV_OBJ_FROM_PTR(zv_obj_new_instance(as_type(cls), nullptr));
}

// The members map of an instance, for the direct accessors.
zv_map_t *object_members(zv_obj_t self, zv_obj_t name) {
    // The cast below is valid only for instances of user classes; any other object has a different
    // layout and no members map.
    if (!zv_obj_is_obj(self) || !zv_obj_type_is_user_class(zv_obj_get_type(self))) {
        zv_raise_TypeError(ZV_ERROR_TEXT("arg must be user-type"));
    }
    if (!zv_obj_is_str(name)) {
        zv_raise_TypeError(nullptr);
    }
    // Points into the instance itself, so the callers change it directly without going through its
    // attribute hooks. A class's own __setattr__ can therefore call object.__setattr__ without
    // ending up in itself again.
    return &ZV_OBJ_TO_PTR<zv_obj_instance_t>(self)->members;
}

zv_obj_t object___setattr__(zv_obj_t self, zv_obj_t name, zv_obj_t value) {
    zv_map_t *members = object_members(self, name);
    zv_obj_t key = zv_obj_new_qstr(zv_obj_str_get_qstr(name));
    zv_map_lookup(members, key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return zv_const_none;
}

zv_obj_t object___delattr__(zv_obj_t self, zv_obj_t name) {
    zv_map_t *members = object_members(self, name);
    zv_obj_t key = zv_obj_new_qstr(zv_obj_str_get_qstr(name));
    // The removal returns null when the name was not among the instance's own members. Class
    // attributes are not considered.
    if (zv_map_lookup(members, key, ZV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        zv_raise_AttributeError(ZV_ERROR_TEXT("no such attribute"));
    }
    return zv_const_none;
}

constexpr zv_obj_fun_builtin_fixed_t object___init___obj = zv_fun(object___init__);
constexpr zv_obj_fun_builtin_fixed_t object___new___fun_obj = zv_fun(object___new__);
// Wrapped as a staticmethod so that lookup does not bind it; callers pass the class themselves, as
// in object.__new__(A).
const zv_obj_static_class_method_t object___new___obj = {{&zv_type_staticmethod},
                                                         ZV_OBJ_FROM_PTR(&object___new___fun_obj)};
constexpr zv_obj_fun_builtin_fixed_t object___setattr___obj = zv_fun(object___setattr__);
constexpr zv_obj_fun_builtin_fixed_t object___delattr___obj = zv_fun(object___delattr__);

const zv_rom_map_elem_t object_locals_table[] = {
    ZV_ROW(ZV_QSTR___init__, object___init___obj),
    ZV_ROW(ZV_QSTR___new__, object___new___obj),
    ZV_ROW(ZV_QSTR___setattr__, object___setattr___obj),
    ZV_ROW(ZV_QSTR___delattr__, object___delattr___obj),
};
ZV_DEFINE_CONST_DICT(object_locals_dict, object_locals_table);

}  // namespace

// There is no parent slot, so walks up the bases end here.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_object, ZV_QSTR_object, ZV_TYPE_FLAG_NONE,
                         make_new, object_make_new,
                         locals_dict, &object_locals_dict);

// ---------------------------------------------------------------------------
// Singletons

static void singleton_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    // One type serves every singleton, so the printed text comes from the object and not from its
    // type.
    zv_printf(print, "%q", ZV_OBJ_TO_PTR<zv_obj_singleton_t>(self)->name);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_singleton, ZV_QSTR_, ZV_TYPE_FLAG_NONE,
                         print, singleton_print);

const zv_obj_singleton_t zv_const_ellipsis_obj = {{&zv_type_singleton}, ZV_QSTR_Ellipsis};
const zv_obj_singleton_t zv_const_notimplemented_obj = {{&zv_type_singleton}, ZV_QSTR_NotImplemented};

// ---------------------------------------------------------------------------
// staticmethod(f) and classmethod(f) take exactly one argument; what they
// do is decided by attribute lookup (member conversion).

static zv_obj_t static_class_method_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 1, false));
    // The type passed in becomes the type of the wrapper. This is the only thing that tells a
    // staticmethod from a classmethod, since both store just the function.
    zv_obj_static_class_method_t *o = zv_obj_malloc<zv_obj_static_class_method_t>(type);
    o->fun = args[0];
    return ZV_OBJ_FROM_PTR(o);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_staticmethod, ZV_QSTR_staticmethod, ZV_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_classmethod, ZV_QSTR_classmethod, ZV_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);

// ---------------------------------------------------------------------------
// Subclass tests

bool zv_obj_is_subclass_fast(zv_const_obj_t cls, zv_const_obj_t classinfo) {
    // Searches the bases depth first, from left to right. All bases but the last are searched by
    // recursion, and the last continues the loop. For class D(B, C), B is searched by a nested
    // call and then C takes the place of cls, so a chain of single bases uses no extra stack.
    for (;;) {
        // Compares handles, so classinfo must be one class here; tuples are taken apart by
        // zv_obj_is_subclass.
        if (cls == classinfo) {
            return true;
        }
        if (!is_class(cls)) {
            return false;
        }
        const zv_obj_type_t *type = as_type(cls);
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            // Without this test bases->len - 1 below would wrap around for an empty tuple.
            if (bases->len == 0) {
                return false;
            }
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (zv_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            cls = bases->items[bases->len - 1];
        } else {
            cls = ZV_OBJ_FROM_PTR(parent);
        }
    }
}

bool zv_obj_is_subclass(zv_obj_t cls, zv_obj_t classinfo) {
    size_t len;
    const zv_obj_t *items;
    if (is_class(classinfo)) {
        len = 1;
        // A single class is treated as an array of one, using the address of the parameter, which
        // stays valid until the function returns.
        items = &classinfo;
    } else if (zv_obj_is_exact_type(classinfo, &zv_type_tuple)) {
        len = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(classinfo)->len;
        items = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(classinfo)->items;
    } else {
        zv_raise_TypeError(ZV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    // One match is enough, and an empty tuple answers false.
    for (size_t i = 0; i < len; ++i) {
        // Nothing names object as a base explicitly, yet everything is one.
        if (items[i] == ZV_OBJ_FROM_PTR(&zv_type_object) || zv_obj_is_subclass_fast(cls, items[i])) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// __build_class__(body, name, *bases)

static zv_obj_t builtin___build_class__(size_t n_args, const zv_obj_t *args) {
    zv_obj_t body = args[0];
    zv_obj_t namespace_dict = zv_obj_new_dict(0);

    // The body runs with the new namespace as its locals; the previous ones
    // come back also when the body raises.
    zv_globals_locals_saved_t saved;
    // Only the locals change; the current globals are pushed again. The saved state lives in this
    // stack frame, so it must be popped before the function returns.
    zv_globals_locals_push(&saved, ZV_STATE_THREAD(dict_globals), ZV_OBJ_TO_PTR<zv_obj_dict_t>(namespace_dict));
    zv_obj_t cell = zv_call_function_0(body);
    nlr_pop_jump_callback(true);

    // With args = {body, "C", A, B}, n_args is 4 and the bases become (A, B). With just body and
    // name, the count is 0 and the bases are the empty tuple.
    zv_obj_t meta_args[3] = {args[1], zv_obj_new_tuple(n_args - 2, args + 2), namespace_dict};
    // The first base decides the metaclass, and without bases it is type. For type, the call below
    // runs through type_call and type_make_new into type_new_class.
    zv_obj_t metaclass = n_args == 2 ? ZV_OBJ_FROM_PTR(&zv_type_type) : ZV_OBJ_FROM_PTR(zv_obj_get_type(args[2]));
    zv_obj_t cls = zv_call_function_n_kw(metaclass, 3, 0, meta_args);

    // A method referring to __class__ (or super()) closes over this cell.
    if (zv_obj_is_exact_type(cell, &zv_type_cell)) {
        // The cell is filled after the class has been made, so __set_name__ hooks, which run
        // during the call above, come before it is set.
        zv_obj_cell_set(cell, cls);
    }
    return cls;
}

// The minimum of 2 arguments guarantees the body and the name, and keeps n_args - 2 from wrapping
// around.
constexpr zv_obj_fun_builtin_var_t zv_builtin___build_class___obj = zv_fun_var(2, builtin___build_class__);

// Instances of classes defined in Python: the class lookup that finds their
// special methods, construction (including the native part of a class that
// derives from a native type), attributes with properties, descriptors and
// the attribute hooks, and the slots that turn operators, printing, calls,
// subscripts, iteration and buffers into special-method calls.
#include <cassert>
#include <cstring>

#include "py/map.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_attr.h"

namespace {

bool is_native_type(const zv_obj_type_t *type) {
    return !zv_obj_type_is_user_class(type);
}

bool slot_filled(const zv_obj_type_t *type, size_t slot_offset) {
    return reinterpret_cast<const uint8_t *>(type)[slot_offset] != 0;
}

bool parent_is_tuple(const void *parent) {
    return static_cast<const zv_obj_base_t *>(parent)->type == &zv_type_tuple;
}

// Whether o is an instance of a user class (and so has a members map).
bool is_instance(zv_obj_t o) {
    return o != ZV_OBJ_NULL && zv_obj_is_obj(o) && zv_obj_type_is_user_class(zv_obj_get_type(o));
}

zv_obj_instance_t *instance_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_instance_t>(self);
}

// The constructed native sub-object of an instance whose class has a
// native base.
zv_obj_t instance_native(zv_obj_t self) {
    zv_obj_t native = instance_of(self)->subobj[0];
    zv_obj_assert_native_inited(native);
    return native;
}

// The first native type from type up its (single) parents that fills the
// slot: slots are not inherited, so a native type may leave one to its base.
const zv_obj_type_t *native_type_with_slot(const zv_obj_type_t *type, size_t slot_offset) {
    while (type != nullptr) {
        if (slot_filled(type, slot_offset)) {
            return type;
        }
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return nullptr;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            return nullptr;
        }
        type = static_cast<const zv_obj_type_t *>(parent);
    }
    return nullptr;
}

// The class lookup with the name's hash kept across the maps it searches
// (*hash as for zv_attr_find_name).
void class_lookup(class_lookup_data *lookup, const zv_obj_type_t *type, size_t *hash);

// The class of an instance (self is a pointer handle).
const zv_obj_type_t *class_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_base_t>(self)->type;
}

// The class lookup in instance mode (obj the instance, or null) from type:
// the steps of class_lookup for Python classes along a line of single
// bases, with the common members answered in place. A Python class is just
// its dictionary here (the slot looked for matters only on a native type,
// and a Python class has no native part of its own to ask); whatever else
// comes up (several bases, a native base) is left to class_lookup from
// there.
[[gnu::always_inline]] inline void lookup_from_class(zv_obj_t obj, qstr attr, size_t slot_offset, zv_obj_t *dest,
                                                     const zv_obj_type_t *type, size_t *hash) {
    while (zv_obj_type_is_user_class(type)) {
        if (ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
            zv_map_elem_t *elem = zv_attr_find_name(&locals->map, attr, hash);
            if (elem != nullptr) {
                zv_obj_t member = elem->value;
                if (zv_obj_is_obj(member)) {
                    const zv_obj_type_t *member_type = ZV_OBJ_TO_PTR<zv_obj_base_t>(member)->type;
                    if ((member_type->flags & (ZV_TYPE_FLAG_BINDS_SELF | ZV_TYPE_FLAG_NATIVE_FUN)) ==
                        ZV_TYPE_FLAG_BINDS_SELF) {
                        dest[0] = member;
                        dest[1] = obj;
                        return;
                    }
                    if (member_type == &zv_type_property) {
                        dest[0] = member;
                        return;
                    }
                }
                zv_convert_member_lookup(obj, type, member, dest);
                return;
            }
        }
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            // Depth first, left to right, object skipped.
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                const zv_obj_type_t *base = ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[i]);
                if (base == &zv_type_object) {
                    continue;
                }
                class_lookup_data lookup = {obj, attr, slot_offset, dest, false};
                class_lookup(&lookup, base, hash);
                if (dest[0] != ZV_OBJ_NULL) {
                    return;
                }
            }
            return;
        }
        type = static_cast<const zv_obj_type_t *>(parent);
        if (type == &zv_type_object) {
            return;
        }
    }
    class_lookup_data lookup = {obj, attr, slot_offset, dest, false};
    class_lookup(&lookup, type, hash);
}

// Looks attr up in the class of the instance self (instance mode).
[[gnu::always_inline]] inline void instance_lookup(zv_obj_t self, qstr attr, size_t slot_offset, zv_obj_t *dest,
                                                   size_t *hash) {
    dest[0] = ZV_OBJ_NULL;
    dest[1] = ZV_OBJ_NULL;
    lookup_from_class(self, attr, slot_offset, dest, class_of(self), hash);
}

void instance_lookup(zv_obj_t self, qstr attr, size_t slot_offset, zv_obj_t *dest) {
    size_t hash = 0;
    instance_lookup(self, attr, slot_offset, dest, &hash);
}

// Calls what a lookup found: a function with the self it was bound to, or
// an unbound callable.
zv_obj_t call_found(const zv_obj_t *dest, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    if (dest[1] != ZV_OBJ_NULL) {
        return zv_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
    }
    return zv_call_function_n_kw(dest[0], n_args, n_kw, args);
}

const zv_obj_t *property_proxy(zv_obj_t property) {
    size_t n;
    return zv_obj_property_get(property, &n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Accessors

void zv_obj_instance_apply_accessor(zv_obj_t instance, zv_obj_t *dest) {
    zv_obj_t member = dest[0];
    if (zv_obj_is_exact_type(member, &zv_type_property)) {
        zv_obj_t getter = property_proxy(member)[0];
        if (getter == zv_const_none) {
            zv_raise_AttributeError(ZV_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = zv_call_function_1(getter, instance);
        return;
    }
    // Classes are not descriptors (their methods are for their instances),
    // nor are bound members.
    if (dest[1] != ZV_OBJ_NULL || !zv_obj_is_obj(member) || zv_obj_is_exact_type(member, &zv_type_type)) {
        return;
    }
    zv_obj_t get[4];
    zv_load_method_maybe(member, ZV_QSTR___get__, get);
    if (get[0] != ZV_OBJ_NULL) {
        get[2] = instance;
        get[3] = ZV_OBJ_FROM_PTR(zv_obj_get_type(instance));
        dest[0] = zv_call_method_n_kw(2, 0, get);
    }
}

// ---------------------------------------------------------------------------
// Native bases and the placeholder

size_t zv_obj_instance_count_native_bases(const zv_obj_type_t *type, const zv_obj_type_t **native_base) {
    size_t count = 0;
    for (;;) {
        if (type == &zv_type_object) {
            return count;
        }
        if (is_native_type(type)) {
            if (native_base != nullptr) {
                *native_base = type;
            }
            return count + 1;
        }
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return count;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                count += zv_obj_instance_count_native_bases(ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[i]),
                                                            native_base);
            }
            return count;
        }
        type = static_cast<const zv_obj_type_t *>(parent);
    }
}

// The placeholder, called as super().__init__(...) on an instance whose
// class derives from a native type: builds the native part now.
static zv_obj_t native_base_init_wrapper(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    zv_obj_t self = args[0];
    const zv_obj_type_t *native_base = nullptr;
    if (!is_instance(self) || zv_obj_instance_count_native_bases(zv_obj_get_type(self), &native_base) == 0) {
        zv_raise_TypeError(nullptr);
    }
    size_t n_pos = n_args - 1;
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    zv_obj_t native;
    if (n_kw == 0) {
        native = ZV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_pos, 0, args + 1);
    } else {
        // The positional values, then the keyword pairs, in one array.
        zv_obj_t *all = m_new<zv_obj_t>(n_pos + 2 * n_kw);
        memcpy(all, args + 1, n_pos * sizeof(zv_obj_t));
        zv_obj_t *pair = all + n_pos;
        for (size_t i = 0; i < kw_args->alloc; ++i) {
            const zv_map_elem_t *elem = &kw_args->table[i];
            if (zv_map_slot_is_filled(elem)) {
                *pair++ = elem->key;
                *pair++ = elem->value;
            }
        }
        native = ZV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_pos, n_kw, all);
        m_del(all);
    }
    instance_of(self)->subobj[0] = native;
    return zv_const_none;
}

constexpr zv_obj_fun_builtin_var_t native_base_init_wrapper_obj = zv_fun_var(1, native_base_init_wrapper);

void zv_obj_assert_native_inited(zv_obj_t native_obj) {
    if (native_obj == ZV_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

zv_obj_t zv_obj_cast_to_native_base(zv_obj_t obj, const zv_obj_type_t *native_type) {
    const zv_obj_type_t *type = zv_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    if (!zv_obj_type_is_user_class(type)) {
        return ZV_OBJ_NULL;
    }
    const zv_obj_type_t *native_base = nullptr;
    if (zv_obj_instance_count_native_bases(type, &native_base) == 0 ||
        !zv_obj_is_subclass_fast(ZV_OBJ_FROM_PTR(native_base), ZV_OBJ_FROM_PTR(native_type))) {
        return ZV_OBJ_NULL;
    }
    return instance_of(obj)->subobj[0];
}

zv_obj_t zv_obj_instance_native_part(zv_obj_t instance, const zv_obj_type_t *native_type, bool is_self) {
    const zv_obj_type_t *type = zv_obj_get_type(instance);
    const zv_obj_type_t *native_base = nullptr;
    bool derives = zv_obj_instance_count_native_bases(type, &native_base) != 0 &&
                   (native_type == nullptr ||
                    zv_obj_is_subclass_fast(ZV_OBJ_FROM_PTR(native_base), ZV_OBJ_FROM_PTR(native_type)));
    if (!derives) {
        if (!is_self) {
            return instance;
        }
        if (native_type == nullptr) {
            zv_raise_TypeError(nullptr);
        }
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q, not %q"),
                          static_cast<qstr>(ZV_QSTR_self), static_cast<qstr>(native_type->name),
                          static_cast<qstr>(type->name));
    }
    zv_obj_t native = instance_of(instance)->subobj[0];
    zv_obj_assert_native_inited(native);
    return native;
}

// ---------------------------------------------------------------------------
// Class lookup

namespace {

void class_lookup(class_lookup_data *lookup, const zv_obj_type_t *type, size_t *hash) {
    zv_obj_t *dest = lookup->dest;
    assert(dest[0] == ZV_OBJ_NULL);
    for (;;) {
        // A native type that implements the slot: the caller uses it.
        if (lookup->slot_offset != 0 && is_native_type(type)) {
            bool stream_iter = lookup->slot_offset == ZV_TYPE_SLOT_OFFSET(iter) &&
                               (type->flags & ZV_TYPE_FLAG_ITER_MASK) == ZV_TYPE_FLAG_ITER_STREAM;
            if (slot_filled(type, lookup->slot_offset) || stream_iter) {
                dest[0] = ZV_OBJ_SENTINEL;
                return;
            }
        }

        if (ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
            zv_map_elem_t *elem = zv_attr_find_name(&locals->map, lookup->attr, hash);
            if (elem != nullptr) {
                if (lookup->is_type) {
                    // Class methods bind to the class the lookup started from.
                    zv_convert_member_lookup(ZV_OBJ_NULL, ZV_OBJ_TO_PTR<const zv_obj_type_t>(lookup->obj), elem->value,
                                             dest);
                    return;
                }
                zv_obj_t member = elem->value;
                if (zv_obj_is_obj(member)) {
                    const zv_obj_type_t *member_type = ZV_OBJ_TO_PTR<zv_obj_base_t>(member)->type;
                    if ((member_type->flags & (ZV_TYPE_FLAG_BINDS_SELF | ZV_TYPE_FLAG_NATIVE_FUN)) ==
                        ZV_TYPE_FLAG_BINDS_SELF) {
                        // A function defined in Python: the member conversion
                        // binds it to the instance (or leaves it unbound
                        // when there is none).
                        dest[0] = member;
                        dest[1] = lookup->obj;
                        return;
                    }
                    if (member_type == &zv_type_property) {
                        // The caller applies it.
                        dest[0] = member;
                        return;
                    }
                }
                zv_convert_member_lookup(lookup->obj, type, member, dest);
                return;
            }
        }

        // Attributes that a native base's attribute slot answers, on the
        // instance's native part.
        if (!lookup->is_type && is_native_type(type) && type != &zv_type_object && is_instance(lookup->obj)) {
            zv_load_method_maybe(instance_of(lookup->obj)->subobj[0], lookup->attr, dest);
            if (dest[0] != ZV_OBJ_NULL) {
                return;
            }
        }

        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            // Depth first, left to right; the last base continues the loop.
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                const zv_obj_type_t *base = ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[i]);
                if (base == &zv_type_object) {
                    continue;
                }
                class_lookup(lookup, base, hash);
                if (dest[0] != ZV_OBJ_NULL) {
                    return;
                }
            }
            if (bases->len == 0) {
                return;
            }
            type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const zv_obj_type_t *>(parent);
        }
        if (type == &zv_type_object) {
            return;
        }
    }
}

}  // namespace

void zv_obj_class_lookup(class_lookup_data *lookup, const zv_obj_type_t *type) {
    size_t hash = 0;
    if (!lookup->is_type) {
        lookup_from_class(lookup->obj, lookup->attr, lookup->slot_offset, lookup->dest, type, &hash);
        return;
    }
    class_lookup(lookup, type, &hash);
}

// ---------------------------------------------------------------------------
// Construction

zv_obj_instance_t *zv_obj_new_instance(const zv_obj_type_t *cls, const zv_obj_type_t **native_base) {
    const zv_obj_type_t *base = nullptr;
    size_t num_native = zv_obj_instance_count_native_bases(cls, &base);
    assert(num_native <= 1);
    size_t bytes = sizeof(zv_obj_instance_t) + num_native * sizeof(zv_obj_t);

    // Instances of a class with __del__ are finalised by the collector.
    zv_obj_t del[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    class_lookup_data lookup = {ZV_OBJ_NULL, ZV_QSTR___del__, 0, del, false};
    zv_obj_class_lookup(&lookup, cls);
    zv_obj_instance_t *o = static_cast<zv_obj_instance_t *>(
        del[0] != ZV_OBJ_NULL ? zv_obj_malloc_with_finaliser_helper(bytes, cls) : zv_obj_malloc_helper(bytes, cls));
    zv_map_init(&o->members, 0);
    if (num_native != 0) {
        o->subobj[0] = ZV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    if (native_base != nullptr) {
        *native_base = base;
    }
    return o;
}

zv_obj_t zv_obj_instance_make_new(const zv_obj_type_t *cls, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    assert(zv_obj_type_is_user_class(cls));
    zv_obj_t cls_obj = ZV_OBJ_FROM_PTR(cls);

    // __new__: a Python one makes the object (an object of another class is
    // returned as it is); otherwise a new, empty instance.
    zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    class_lookup_data lookup = {ZV_OBJ_NULL, ZV_QSTR___new__, ZV_TYPE_SLOT_OFFSET(make_new), dest, false};
    zv_obj_class_lookup(&lookup, cls);
    zv_obj_t self;
    const zv_obj_type_t *native_base = nullptr;
    if (dest[0] == ZV_OBJ_NULL || dest[0] == ZV_OBJ_SENTINEL) {
        self = ZV_OBJ_FROM_PTR(zv_obj_new_instance(cls, &native_base));
    } else {
        zv_obj_t new_fun = dest[1] == ZV_OBJ_NULL ? dest[0] : zv_obj_new_bound_meth(dest[0], dest[1]);
        self = zv_call_method_self_n_kw(new_fun, cls_obj, n_args, n_kw, args);
        if (zv_obj_get_type(self) != cls) {
            return self;
        }
        zv_obj_instance_count_native_bases(cls, &native_base);
    }

    instance_lookup(self, ZV_QSTR___init__, 0, dest);
    if (dest[0] != ZV_OBJ_NULL) {
        zv_obj_t result = call_found(dest, n_args, n_kw, args);
        if (result != zv_const_none) {
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("__init__() should return None, not '%s'"),
                              zv_obj_get_type_str(result));
        }
    }

    // The class's __init__ did not build the native part through
    // super().__init__(): build it from the call's arguments.
    if (native_base != nullptr && instance_of(self)->subobj[0] == ZV_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        zv_obj_t native = ZV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
        instance_of(self)->subobj[0] = native;
    }
    return self;
}

// ---------------------------------------------------------------------------
// Attributes

namespace {

// Names that never fall back to __getattr__ (looking them up must not
// recurse into it).
bool skips_getattr(qstr attr) {
    switch (attr) {
        case ZV_QSTR___getattr__:
        case ZV_QSTR___delete__:
        case ZV_QSTR___get__:
        case ZV_QSTR___set__:
        case ZV_QSTR___delattr__:
        case ZV_QSTR___set_name__:
        case ZV_QSTR___setattr__:
            return true;
        default:
            return false;
    }
}

// Calls the hook method (found with self bound) with name, and value for a
// store.
void call_attr_hook(const zv_obj_t *found, zv_obj_t name_or_self, zv_obj_t value, bool is_store) {
    zv_obj_t call[4] = {found[0], found[1], name_or_self, value};
    zv_call_method_n_kw(is_store ? 2 : 1, 0, call);
}

}  // namespace

// Everything an instance attribute load does after the members (runtime_attr.h
// has the first step); hash as zv_attr_find_name left it.
void zv_obj_instance_load_attr_not_member(zv_obj_t self, qstr attr, zv_obj_t *dest, size_t hash) {
    zv_obj_instance_t *inst = instance_of(self);
    if (attr == ZV_QSTR___dict__) {
        // A read-only copy of the members.
        zv_obj_t copy = zv_obj_new_dict(inst->members.used);
        zv_map_t *map = zv_obj_dict_get_map(copy);
        inst = instance_of(self);
        for (size_t i = 0; i < inst->members.alloc; ++i) {
            const zv_map_elem_t *member = &inst->members.table[i];
            if (zv_map_slot_is_filled(member)) {
                zv_map_lookup(map, member->key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = member->value;
            }
        }
        map->is_fixed = 1;
        dest[0] = copy;
        return;
    }

    const zv_obj_type_t *type = class_of(self);
    instance_lookup(self, attr, 0, dest, &hash);
    if (dest[0] != ZV_OBJ_NULL) {
        if (type->flags & ZV_TYPE_FLAG_HAS_ACCESSORS) {
            zv_obj_instance_apply_accessor(self, dest);
        }
        return;
    }

    if (skips_getattr(attr)) {
        return;
    }
    zv_obj_t getattr[3];
    instance_lookup(self, ZV_QSTR___getattr__, 0, getattr);
    if (getattr[0] != ZV_OBJ_NULL) {
        getattr[2] = zv_obj_new_qstr(attr);
        dest[0] = zv_call_method_n_kw(1, 0, getattr);
    }
}

// Stores value (deletes when null); answers whether that succeeded.
bool zv_obj_instance_store_attr_general(zv_obj_t self, qstr attr, zv_obj_t value) {
    const zv_obj_type_t *type = class_of(self);
    bool is_store = value != ZV_OBJ_NULL;

    if (type->flags & ZV_TYPE_FLAG_HAS_ACCESSORS) {
        zv_obj_t member[2];
        instance_lookup(self, attr, 0, member);
        if (member[0] != ZV_OBJ_NULL) {
            if (zv_obj_is_exact_type(member[0], &zv_type_property)) {
                const zv_obj_t *proxy = property_proxy(member[0]);
                zv_obj_t fun = is_store ? proxy[1] : proxy[2];
                if (fun == zv_const_none) {
                    return false;
                }
                if (is_store) {
                    zv_call_function_2(fun, self, value);
                } else {
                    zv_call_function_1(fun, self);
                }
                return true;
            }
            if (member[1] == ZV_OBJ_NULL && zv_obj_is_obj(member[0]) &&
                !zv_obj_is_exact_type(member[0], &zv_type_type)) {
                // A descriptor: __set__(instance, value) or __delete__(instance).
                zv_obj_t desc[2];
                zv_load_method_maybe(member[0], is_store ? ZV_QSTR___set__ : ZV_QSTR___delete__, desc);
                if (desc[0] != ZV_OBJ_NULL) {
                    call_attr_hook(desc, self, value, is_store);
                    return true;
                }
            }
        }
        zv_obj_t hook[2];
        zv_load_method_maybe(self, is_store ? ZV_QSTR___setattr__ : ZV_QSTR___delattr__, hook);
        if (hook[0] != ZV_OBJ_NULL) {
            call_attr_hook(hook, zv_obj_new_qstr(attr), value, is_store);
            return true;
        }
    }

    // The chaining and traceback fields of an exception live in its native
    // part, where raising and the traceback printer use them.
    if (zv_obj_instance_attr_is_exception_field(attr)) {
        if (zv_obj_is_exception_instance(self)) {
            zv_obj_t native_dest[2] = {ZV_OBJ_SENTINEL, value};
            zv_obj_exception_attr(ZV_OBJ_FROM_PTR(zv_obj_exception_get_native(self)), attr, native_dest);
            if (native_dest[0] == ZV_OBJ_NULL) {
                return true;
            }
        }
    }

    zv_map_t *members = &instance_of(self)->members;
    zv_obj_t key = zv_obj_new_qstr(attr);
    if (!is_store) {
        return zv_map_lookup(members, key, ZV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
    }
    zv_map_lookup(members, key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

void zv_obj_instance_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    if (dest[0] == ZV_OBJ_NULL) {
        zv_obj_instance_load_attr(self, attr, dest);
    } else if (zv_obj_instance_store_attr(self, attr, dest[1])) {
        dest[0] = ZV_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Printing, operators, calls, subscripts, iteration, buffers

void instance_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    int k = kind & ~PRINT_EXC_SUBCLASS;
    zv_obj_t dest[2];
    instance_lookup(self, k == PRINT_STR ? ZV_QSTR___str__ : ZV_QSTR___repr__, ZV_TYPE_SLOT_OFFSET(print), dest);
    if (dest[0] == ZV_OBJ_NULL && k == PRINT_STR) {
        instance_lookup(self, ZV_QSTR___repr__, ZV_TYPE_SLOT_OFFSET(print), dest);
    }
    if (dest[0] == ZV_OBJ_SENTINEL) {
        zv_obj_t native = instance_native(self);
        if (zv_obj_is_native_exception_instance(native) && (k == PRINT_REPR || k == PRINT_EXC)) {
            // The class's name, not the native one (which the exception's
            // printer then leaves out).
            zv_printf(print, "%q", static_cast<qstr>(zv_obj_get_type(self)->name));
            kind = static_cast<zv_print_kind_t>(kind | PRINT_EXC_SUBCLASS);
        }
        zv_obj_print_helper(print, native, kind);
        return;
    }
    if (dest[0] != ZV_OBJ_NULL) {
        zv_obj_t text = call_found(dest, 0, 0, nullptr);
        zv_obj_print_helper(print, text, PRINT_STR);
        return;
    }
    zv_printf(print, "<%q object at %p>", static_cast<qstr>(zv_obj_get_type(self)->name), ZV_OBJ_TO_PTR(self));
}

zv_obj_t instance_unary_op(zv_unary_op_t op, zv_obj_t self) {
    qstr name = zv_unary_op_method_name[op];
    if (name == ZV_QSTR_) {
        return ZV_OBJ_NULL;
    }
    zv_obj_t dest[2];
    instance_lookup(self, name, ZV_TYPE_SLOT_OFFSET(unary_op), dest);
    if (dest[0] == ZV_OBJ_SENTINEL) {
        zv_obj_t native = instance_native(self);
        const zv_obj_type_t *type = native_type_with_slot(zv_obj_get_type(native), ZV_TYPE_SLOT_OFFSET(unary_op));
        return type == nullptr ? ZV_OBJ_NULL : ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, native);
    }
    if (dest[0] != ZV_OBJ_NULL) {
        zv_obj_t value = call_found(dest, 0, 0, nullptr);
        if (op == ZV_UNARY_OP_HASH) {
            return zv_obj_new_int(zv_obj_get_int_truncated(value));
        }
        if (op == ZV_UNARY_OP_INT_MAYBE && !zv_obj_is_small_int(value) && !zv_obj_is_exact_type(value, &zv_type_int)) {
            zv_raise_TypeError(nullptr);
        }
        return value;
    }
    if (op == ZV_UNARY_OP_HASH) {
        // A class that defines equality but not a hash is unhashable; any
        // other hashes by identity.
        instance_lookup(self, ZV_QSTR___eq__, 0, dest);
        if (dest[0] == ZV_OBJ_NULL) {
            return zv_obj_new_small_int(static_cast<zv_int_t>(self));
        }
    }
    return ZV_OBJ_NULL;
}

zv_obj_t instance_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    qstr name = zv_binary_op_method_name[op];
    if (name == ZV_QSTR_) {
        return ZV_OBJ_NULL;
    }
    zv_obj_t dest[2];
    instance_lookup(lhs, name, ZV_TYPE_SLOT_OFFSET(binary_op), dest);
    if (dest[0] == ZV_OBJ_SENTINEL) {
        zv_obj_t native = instance_native(lhs);
        zv_obj_t result;
        if (op == ZV_BINARY_OP_EQUAL || op == ZV_BINARY_OP_NOT_EQUAL) {
            result = zv_obj_equal_not_equal(op, native, rhs);
        } else {
            const zv_obj_type_t *type = native_type_with_slot(zv_obj_get_type(native), ZV_TYPE_SLOT_OFFSET(binary_op));
            result = type == nullptr ? ZV_OBJ_NULL : ZV_OBJ_TYPE_GET_SLOT(type, binary_op)(op, native, rhs);
        }
        // An in-place operation answers the object it changed: that is the
        // instance, not its native part.
        bool in_place = op >= ZV_BINARY_OP_INPLACE_OR && op <= ZV_BINARY_OP_INPLACE_POWER;
        return in_place && zv_obj_is_obj(native) && result == native ? lhs : result;
    }
    if (dest[0] == ZV_OBJ_NULL) {
        return ZV_OBJ_NULL;
    }
    zv_obj_t result = call_found(dest, 1, 0, &rhs);
    if (result == ZV_OBJ_FROM_PTR(&zv_const_notimplemented_obj)) {
        return ZV_OBJ_NULL;
    }
    if (op == ZV_BINARY_OP_CONTAINS) {
        return zv_obj_new_bool(zv_obj_is_true(result));
    }
    return result;
}

zv_obj_t zv_obj_instance_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_obj_t dest[2];
    instance_lookup(self, ZV_QSTR___call__, ZV_TYPE_SLOT_OFFSET(call), dest);
    if (dest[0] == ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%q' object isn't callable"),
                          static_cast<qstr>(zv_obj_get_type(self)->name));
    }
    if (dest[0] == ZV_OBJ_SENTINEL) {
        return zv_call_function_n_kw(instance_native(self), n_args, n_kw, args);
    }
    return call_found(dest, n_args, n_kw, args);
}

bool zv_obj_instance_is_callable(zv_obj_t self) {
    zv_obj_t dest[2];
    instance_lookup(self, ZV_QSTR___call__, ZV_TYPE_SLOT_OFFSET(call), dest);
    return dest[0] != ZV_OBJ_NULL;
}

zv_obj_t instance_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    qstr name = value == ZV_OBJ_SENTINEL ? ZV_QSTR___getitem__
                : value == ZV_OBJ_NULL   ? ZV_QSTR___delitem__
                                         : ZV_QSTR___setitem__;
    zv_obj_t dest[2];
    instance_lookup(self, name, ZV_TYPE_SLOT_OFFSET(subscr), dest);
    if (dest[0] == ZV_OBJ_SENTINEL) {
        // The native subscript function is given the instance itself; it
        // reaches its native part through zv_obj_cast_to_native_base.
        instance_native(self);
        const zv_obj_type_t *native_base = nullptr;
        zv_obj_instance_count_native_bases(zv_obj_get_type(self), &native_base);
        const zv_obj_type_t *type = native_type_with_slot(native_base, ZV_TYPE_SLOT_OFFSET(subscr));
        return type == nullptr ? ZV_OBJ_NULL : ZV_OBJ_TYPE_GET_SLOT(type, subscr)(self, index, value);
    }
    if (dest[0] == ZV_OBJ_NULL) {
        return ZV_OBJ_NULL;
    }
    if (value == ZV_OBJ_SENTINEL) {
        return call_found(dest, 1, 0, &index);
    }
    zv_obj_t item_args[2] = {index, value};
    call_found(dest, value == ZV_OBJ_NULL ? 1 : 2, 0, item_args);
    return zv_const_none;
}

zv_obj_t zv_obj_instance_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    zv_obj_t dest[2];
    instance_lookup(self, ZV_QSTR___iter__, ZV_TYPE_SLOT_OFFSET(iter), dest);
    if (dest[0] == ZV_OBJ_NULL) {
        // The runtime then tries __getitem__.
        return ZV_OBJ_NULL;
    }
    if (dest[0] != ZV_OBJ_SENTINEL) {
        return call_found(dest, 0, 0, nullptr);
    }
    zv_obj_t native = instance_native(self);
    const zv_obj_type_t *native_type = zv_obj_get_type(native);
    uint16_t iter_kind = native_type->flags & ZV_TYPE_FLAG_ITER_MASK;
    if (iter_kind == ZV_TYPE_FLAG_ITER_NEXT || iter_kind == ZV_TYPE_FLAG_ITER_STREAM) {
        // Its own iterator.
        return native;
    }
    const zv_obj_type_t *type = native_type_with_slot(native_type, ZV_TYPE_SLOT_OFFSET(iter));
    if (type == nullptr) {
        return ZV_OBJ_NULL;
    }
    if (iter_buf == nullptr) {
        iter_buf = zv_obj_malloc<zv_obj_iter_buf_t>(&zv_type_polymorph_iter);
    }
    zv_getiter_fun_t getiter = (type->flags & ZV_TYPE_FLAG_ITER_MASK) == ZV_TYPE_FLAG_ITER_CUSTOM
                                   ? ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, iter_custom)->getiter
                                   : ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, getiter);
    return getiter(native, iter_buf);
}

zv_int_t instance_get_buffer(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags) {
    const zv_obj_type_t *native_base = nullptr;
    if (zv_obj_instance_count_native_bases(zv_obj_get_type(self), &native_base) == 0) {
        return 1;
    }
    zv_obj_t native = instance_native(self);
    const zv_obj_type_t *type = native_type_with_slot(zv_obj_get_type(native), ZV_TYPE_SLOT_OFFSET(buffer));
    if (type == nullptr) {
        return 1;
    }
    return ZV_OBJ_TYPE_GET_SLOT(type, buffer)(native, info, flags);
}

// Attribute access: method loads without bound-method objects, member
// conversion, stores and deletes.
#include "py/gc.h"
#include "py/map.h"
#include "py/map_cache.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/runtime_attr.h"
#include "py/state.h"

// A built-in function looked up on a native class without an instance:
// calling it checks that the first argument has that class.
struct zv_obj_checked_fun_t {
    zv_obj_base_t base;
    const zv_obj_type_t *type;
    zv_obj_t fun;
};

static zv_obj_t checked_fun_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_checked_fun_t *self = ZV_OBJ_TO_PTR<zv_obj_checked_fun_t>(self_in);
    if (n_args > 0 && zv_obj_get_type(args[0]) != self->type) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q, not %q"),
                          static_cast<qstr>(ZV_QSTR_self), static_cast<qstr>(self->type->name),
                          zv_obj_get_type_qstr(args[0]));
    }
    return zv_call_function_n_kw(self->fun, n_args, n_kw, args);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_checked_fun, ZV_QSTR_function, ZV_TYPE_FLAG_BINDS_SELF, call, checked_fun_call);

void zv_convert_member_lookup(zv_obj_t self, const zv_obj_type_t *type, zv_obj_t member, zv_obj_t *dest) {
    if (!zv_obj_is_obj(member)) {
        dest[0] = member;
        return;
    }
    const zv_obj_type_t *member_type = ZV_OBJ_TO_PTR<zv_obj_base_t>(member)->type;
    if (member_type->flags & ZV_TYPE_FLAG_BINDS_SELF) {
        bool native = member_type->flags & ZV_TYPE_FLAG_NATIVE_FUN;
        if (native && (type->flags & ZV_TYPE_FLAG_USER_CLASS)) {
            dest[0] = member;
        } else if (native && self == ZV_OBJ_NULL && type != &zv_type_object) {
            zv_obj_checked_fun_t *checked = zv_obj_malloc<zv_obj_checked_fun_t>(&zv_type_checked_fun);
            checked->type = type;
            checked->fun = member;
            dest[0] = ZV_OBJ_FROM_PTR(checked);
        } else {
            dest[0] = member;
            dest[1] = self;
        }
        return;
    }
    if (member_type == &zv_type_staticmethod) {
        dest[0] = ZV_OBJ_TO_PTR<zv_obj_static_class_method_t>(member)->fun;
        return;
    }
    if (member_type == &zv_type_classmethod) {
        // Bound to the class: self's type, self when it is a class itself,
        // or the type the lookup was made on.
        zv_obj_t cls = ZV_OBJ_FROM_PTR(type);
        if (self != ZV_OBJ_NULL) {
            cls = zv_obj_is_exact_type(self, &zv_type_type) ? self : ZV_OBJ_FROM_PTR(zv_obj_get_type(self));
        }
        dest[0] = ZV_OBJ_TO_PTR<zv_obj_static_class_method_t>(member)->fun;
        dest[1] = cls;
        return;
    }
    // Properties are converted by the class layer, which owns that type;
    // anything else is returned unbound.
    dest[0] = member;
}

// The type of an object, read directly for a pointer handle.
static inline const zv_obj_type_t *type_of(zv_obj_t obj) {
    return zv_obj_is_obj(obj) ? ZV_OBJ_TO_PTR<zv_obj_base_t>(obj)->type : zv_obj_get_type(obj);
}

// The records of native types and their member tables are constant data
// of the firmware: they never change, so where a name led on one of them
// stays true for good. A small direct-mapped cache keyed by type and name
// keeps the methods found that way, which answers the method loads of
// native objects (list.append, str.split, ...) without the walk below. Only
// what the walk ends with for the method of a type that has neither an
// attribute slot nor a record or table on the collected heap (a heap
// record can be freed and its memory reused) is kept: the method, bound to
// the object. Nothing kept is on the heap, so the collector need not see
// the cache (it is one of the map caches, py/map_cache.h).
namespace {

// Whether ptr is in the live part of the machine stack (which grows down
// from stack_top).
bool on_stack(const void *ptr) {
    volatile char here = 0;
    const char *p = static_cast<const char *>(ptr);
    return p >= const_cast<const char *>(&here) && p < ZV_STATE_THREAD(stack_top);
}

// Whether memory at ptr may be freed and reused: on the collected heap or
// the machine stack.
bool is_transient(const void *ptr) {
    return gc_ptr_on_heap(ptr) || on_stack(ptr);
}

// Keeps method (found in the member table of type, whose slots the walk
// went past) when the type qualifies.
ZV_NOINLINE void keep_native_method(const zv_obj_type_t *type, const zv_map_t *members, qstr attr,
                                    zv_obj_t method) {
    if (ZV_OBJ_TYPE_HAS_SLOT(type, attr) || !members->is_fixed || !members->is_ordered || is_transient(type) ||
        is_transient(members->table) || !zv_obj_is_obj(method) || is_transient(ZV_OBJ_TO_PTR<void>(method))) {
        return;
    }
    *zv_native_method_entry(type, attr) = zv_native_method_t{type, attr, method};
}

}  // namespace

// zv_load_method_maybe, inlined into the raising form that every method
// load and attribute load of the byte code goes through.
[[gnu::always_inline]] static inline void load_method_maybe(zv_obj_t obj, qstr attr, zv_obj_t *dest) {
    dest[0] = ZV_OBJ_NULL;
    dest[1] = ZV_OBJ_NULL;
    const zv_obj_type_t *type = type_of(obj);
    if (attr == ZV_QSTR___class__) {
        dest[0] = ZV_OBJ_FROM_PTR(type);
        return;
    }
    if (type->flags & ZV_TYPE_FLAG_USER_CLASS) {
        // An instance of a Python class: its type has no iteration flags
        // and its attribute slot is the instance one, whose load half never
        // declines (answers ZV_OBJ_SENTINEL in dest[1]).
        zv_obj_instance_load_attr(obj, attr, dest);
        return;
    }
    const zv_native_method_t *kept = zv_native_method_entry(type, attr);
    if (kept->type == type && kept->attr == attr) {
        dest[0] = kept->method;
        dest[1] = obj;
        return;
    }
    if (attr == ZV_QSTR___next__ && (type->flags & ZV_TYPE_FLAG_ITER_MASK) != 0 &&
        type_get_iternext(type) != nullptr) {
        dest[0] = ZV_OBJ_FROM_PTR(&zv_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (ZV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ZV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != ZV_OBJ_SENTINEL) {
            return;
        }
        dest[1] = ZV_OBJ_NULL;
    }
    if (ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
        size_t hash = 0;
        zv_map_elem_t *elem = zv_attr_find_name(&locals->map, attr, &hash);
        if (elem == nullptr) {
            return;
        }
        zv_obj_t member = elem->value;
        if (zv_obj_is_obj(member) && (ZV_OBJ_TO_PTR<zv_obj_base_t>(member)->type->flags & ZV_TYPE_FLAG_BINDS_SELF)) {
            // A method of this native type on one of its objects (not a
            // class: the type type answers through its attribute slot),
            // as the member conversion binds it.
            dest[0] = member;
            dest[1] = obj;
            if (attr != ZV_QSTR___next__) {
                keep_native_method(type, &locals->map, attr, member);
            }
            return;
        }
        zv_convert_member_lookup(obj, type, member, dest);
    }
}

void zv_load_method_maybe(zv_obj_t obj, qstr attr, zv_obj_t *dest) {
    load_method_maybe(obj, attr, dest);
}

[[noreturn]] ZV_NOINLINE static void raise_no_attribute(zv_obj_t obj, qstr attr) {
    if (zv_obj_is_exact_type(obj, &zv_type_type)) {
        zv_raise_msg_varg(&zv_type_AttributeError, ZV_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          static_cast<qstr>(ZV_OBJ_TO_PTR<zv_obj_type_t>(obj)->name), attr);
    }
    zv_raise_msg_varg(&zv_type_AttributeError, ZV_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      zv_obj_get_type_str(obj), attr);
}

void zv_load_method(zv_obj_t obj, qstr attr, zv_obj_t *dest) {
    load_method_maybe(obj, attr, dest);
    if (dest[0] == ZV_OBJ_NULL) {
        raise_no_attribute(obj, attr);
    }
}

void zv_load_method_protected(zv_obj_t obj, qstr attr, zv_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        zv_obj_t exc = ZV_OBJ_FROM_PTR(nlr.ret_val);
        if (!catch_all_exc && !zv_obj_exception_match(exc, &zv_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
        dest[0] = ZV_OBJ_NULL;
        dest[1] = ZV_OBJ_NULL;
    }
}

void zv_store_attr(zv_obj_t obj, qstr attr, zv_obj_t value) {
    const zv_obj_type_t *type = type_of(obj);
    if (type->flags & ZV_TYPE_FLAG_USER_CLASS) {
        // The store half of the instance attribute slot.
        if (zv_obj_instance_store_attr(obj, attr, value)) {
            return;
        }
    } else if (ZV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        zv_obj_t dest[2] = {ZV_OBJ_SENTINEL, value};
        ZV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == ZV_OBJ_NULL) {
            return;
        }
    }
    zv_raise_msg_varg(&zv_type_AttributeError, ZV_ERROR_TEXT("can't set attribute '%q'"), attr);
}

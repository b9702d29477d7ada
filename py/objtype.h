// Classes defined in Python and their instances: run-time type records,
// the class lookup, instances with an optional native sub-object, super,
// property, the subclass tests and the class builder.
#pragma once

#include <cstddef>
#include <type_traits>

#include "py/map.h"
#include "py/obj.h"

// ---------------------------------------------------------------------------
// Instances

// An instance of a class defined in Python. subobj has one slot when the
// class derives from a native type (other than object): the native object
// the native methods work on, or native_base_init_wrapper_obj until it has
// been constructed. Without a native base there is no slot.
struct zv_obj_instance_t {
    zv_obj_base_t base;
    zv_map_t members;
    zv_obj_t subobj[];
};
static_assert(std::is_trivially_destructible_v<zv_obj_instance_t>);

// The placeholder in subobj[0]; calling it (self first) constructs the
// native part with the native base's make_new and the remaining arguments.
extern const zv_obj_fun_builtin_var_t native_base_init_wrapper_obj;

// Whether the type was made by a class statement (or type(name, bases, dict)).
inline bool zv_obj_type_is_user_class(const zv_obj_type_t *type) {
    return (type->flags & ZV_TYPE_FLAG_USER_CLASS) != 0;
}

// A new instance of the user class cls with no members; its native slot (if
// any) holds the placeholder. *native_base (when given) receives the native
// base type, or null.
zv_obj_instance_t *zv_obj_new_instance(const zv_obj_type_t *cls, const zv_obj_type_t **native_base);
// The number of native bases (other than object) over the whole base graph
// of type: a native class counts one and ends its branch. *native_base
// receives the last one found (null when there is none).
size_t zv_obj_instance_count_native_bases(const zv_obj_type_t *type, const zv_obj_type_t **native_base);

// The slots of every user class record.
zv_obj_t zv_obj_instance_make_new(const zv_obj_type_t *cls, size_t n_args, size_t n_kw, const zv_obj_t *args);
void instance_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind);
zv_obj_t zv_obj_instance_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args);
zv_obj_t instance_unary_op(zv_unary_op_t op, zv_obj_t self);
zv_obj_t instance_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
void zv_obj_instance_attr(zv_obj_t self, qstr attr, zv_obj_t *dest);
zv_obj_t instance_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value);
zv_obj_t zv_obj_instance_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf);
zv_int_t instance_get_buffer(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags);

// Whether calling the instance is possible: its class provides __call__
// (or derives from a callable native type).
bool zv_obj_instance_is_callable(zv_obj_t self);

// obj itself when its type is exactly native_type; the native sub-object when
// obj is an instance of a Python subclass of native_type; else null. Native
// methods use it to accept instances of Python subclasses.
zv_obj_t zv_obj_cast_to_native_base(zv_obj_t obj, const zv_obj_type_t *native_type);
// Raises NotImplementedError while native_obj is still the placeholder (the
// subclass's __init__ has not called super().__init__() yet).
void zv_obj_assert_native_inited(zv_obj_t native_obj);

// The class lookup binds the methods of a native base to the instance
// itself, and an instance's subscripts reach the native base's subscript
// function with the instance, so native code that takes such an argument
// turns it into the object of its own layout with the two helpers below.
// Whatever is not an instance of a Python class is answered as it is, at
// the cost of one type compare for the native type itself.

// The constructed native part of an instance of a Python class (raising
// NotImplementedError while it is still the placeholder), when the class
// derives from native_type, or from any native type when native_type is
// null. Otherwise: with is_self, TypeError "%q must be of type %q, not %q"
// (self, native_type's name, the class's name); without it, the instance
// itself.
zv_obj_t zv_obj_instance_native_part(zv_obj_t instance, const zv_obj_type_t *native_type, bool is_self);

// The object a native method of native_type works on, given its self
// argument. Code shared by several native types (str and bytes, set and
// frozenset, the array types) passes null and checks the type itself.
inline zv_obj_t zv_obj_native_self(zv_obj_t self, const zv_obj_type_t *native_type) {
    if (zv_obj_is_obj(self)) {
        const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(self)->type;
        if (type != native_type && (type->flags & ZV_TYPE_FLAG_USER_CLASS)) [[unlikely]] {
            return zv_obj_instance_native_part(self, native_type, true);
        }
    }
    return self;
}

// An argument (an operand, an item) that may be an instance of a Python
// subclass of native_type (of any native type when null): its native part;
// anything else as it is. arg must be a value, not null or the sentinel.
inline zv_obj_t zv_obj_native_arg(zv_obj_t arg, const zv_obj_type_t *native_type) {
    if (zv_obj_is_obj(arg)) {
        const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(arg)->type;
        if (type != native_type && (type->flags & ZV_TYPE_FLAG_USER_CLASS)) [[unlikely]] {
            return zv_obj_instance_native_part(arg, native_type, false);
        }
    }
    return arg;
}

// ---------------------------------------------------------------------------
// Class lookup

// The position of a slot index byte in the type record, as used for
// class_lookup_data::slot_offset.
#define ZV_TYPE_SLOT_OFFSET(slot) offsetof(zv_obj_type_t, slot_index_##slot)

// The parameters of one class lookup.
struct class_lookup_data {
    // The instance (instance mode), the class the lookup started from (class
    // mode), or null.
    zv_obj_t obj;
    qstr attr;
    // 0, or ZV_TYPE_SLOT_OFFSET of a slot: a native type on the way that
    // fills it answers ZV_OBJ_SENTINEL in dest[0] (use the native code).
    size_t slot_offset;
    zv_obj_t *dest;
    // The lookup is on a class, not an instance.
    bool is_type;
};

// A class member found for an instance (in dest, as the lookup left it): a
// property is replaced by its getter's result, a member with __get__ by
// member.__get__(instance, type(instance)); bound members stay as they are.
void zv_obj_instance_apply_accessor(zv_obj_t instance, zv_obj_t *dest);

// Searches type and its bases depth first, left to right (never object);
// dest[0] and dest[1] must be null on entry and hold the result (null: not
// found).
void zv_obj_class_lookup(class_lookup_data *lookup, const zv_obj_type_t *type);

// ---------------------------------------------------------------------------
// Subclass tests

// Whether cls is classinfo or reaches it through the parent slots.
bool zv_obj_is_subclass_fast(zv_const_obj_t cls, zv_const_obj_t classinfo);
// classinfo is a class or a tuple of classes (TypeError otherwise); true
// when one of them is object or a class cls derives from.
bool zv_obj_is_subclass(zv_obj_t cls, zv_obj_t classinfo);

// ---------------------------------------------------------------------------
// super, property, staticmethod, classmethod

struct zv_obj_super_t {
    zv_obj_base_t base;
    zv_const_obj_t type;  // the class whose bases are searched
    zv_obj_t obj;         // the instance (or class) to bind to
};
extern const zv_obj_type_t zv_type_super;

// dest holds (the super function, class, self): leaves (method, self) in
// dest[0] and dest[1], as the method load on super(class, self) would.
void zv_load_super_method(qstr attr, zv_obj_t *dest);

struct zv_obj_property_t {
    zv_obj_base_t base;
    zv_obj_t proxy[3];  // getter, setter, deleter: callables or None
};
static_assert(std::is_trivially_destructible_v<zv_obj_property_t>);
extern const zv_obj_type_t zv_type_property;

// The getter, setter and deleter of a property; *n_proxy receives 3.
const zv_obj_t *zv_obj_property_get(zv_obj_t self, size_t *n_proxy);

// ---------------------------------------------------------------------------
// The class builder

// __build_class__(body, name, *bases): runs the class body with a new
// namespace and makes the class from it.
extern const zv_obj_fun_builtin_var_t zv_builtin___build_class___obj;

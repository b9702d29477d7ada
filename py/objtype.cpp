// The type of type records, the object base type, and the singletons.
#include "py/map.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

static void type_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(self);
    zv_printf(print, "<class '%q'>", static_cast<qstr>(type->name));
}

// Finds attr in the namespaces of type and its bases, depth first.
static zv_obj_t type_lookup_member(const zv_obj_type_t *type, qstr attr) {
    while (type != nullptr) {
        if (ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
            zv_map_elem_t *elem = zv_map_lookup(&locals->map, zv_obj_new_qstr(attr), ZV_MAP_LOOKUP);
            if (elem != nullptr) {
                return elem->value;
            }
        }
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return ZV_OBJ_NULL;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (static_cast<const zv_obj_base_t *>(parent)->type == &zv_type_tuple) {
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                zv_obj_t found = type_lookup_member(ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[i]), attr);
                if (found != ZV_OBJ_NULL) {
                    return found;
                }
            }
            type = bases->len == 0 ? nullptr : ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const zv_obj_type_t *>(parent);
        }
    }
    return ZV_OBJ_NULL;
}

// Loading an attribute of a class: its name, or a member of its namespace
// (or a base's) converted without an instance. Stores into class
// namespaces come with classes defined in Python.
static void type_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(self_in);
    if (dest[0] != ZV_OBJ_NULL) {
        return;
    }
    if (attr == ZV_QSTR___name__) {
        dest[0] = zv_obj_new_qstr(type->name);
        return;
    }
    zv_obj_t member = type_lookup_member(type, attr);
    if (member != ZV_OBJ_NULL) {
        zv_convert_member_lookup(ZV_OBJ_NULL, type, member, dest);
    }
}

// Calling a class makes an instance through its make_new slot.
static zv_obj_t type_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(self);
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't create '%q' instances"),
                          static_cast<qstr>(type->name));
    }
    return ZV_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

// type(obj) is the type of obj; type(name, bases, dict) makes a class,
// which comes with classes defined in Python.
static zv_obj_t type_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 3, false));
    if (n_args == 1) {
        return ZV_OBJ_FROM_PTR(zv_obj_get_type(args[0]));
    }
    if (n_args == 2) {
        zv_raise_TypeError(ZV_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    zv_raise_NotImplementedError(ZV_ERROR_TEXT("classes made by type()"));
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_type, ZV_QSTR_type, ZV_TYPE_FLAG_NONE,
                         make_new, type_make_new,
                         print, type_print,
                         call, type_call,
                         attr, type_attr);

static zv_obj_t object_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 0, false));
    zv_obj_base_t *o = zv_obj_malloc<zv_obj_base_t>(type);
    return ZV_OBJ_FROM_PTR(o);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_object, ZV_QSTR_object, ZV_TYPE_FLAG_NONE,
                         make_new, object_make_new);

static void singleton_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_printf(print, "%q", ZV_OBJ_TO_PTR<zv_obj_singleton_t>(self)->name);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_singleton, ZV_QSTR_, ZV_TYPE_FLAG_NONE,
                         print, singleton_print);

const zv_obj_singleton_t zv_const_ellipsis_obj = {{&zv_type_singleton}, ZV_QSTR_Ellipsis};
const zv_obj_singleton_t zv_const_notimplemented_obj = {{&zv_type_singleton}, ZV_QSTR_NotImplemented};

// staticmethod(f) and classmethod(f) take exactly one argument; what they
// do is decided by attribute lookup (member conversion).
static zv_obj_t static_class_method_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 1, false));
    zv_obj_static_class_method_t *o = zv_obj_malloc<zv_obj_static_class_method_t>(type);
    o->fun = args[0];
    return ZV_OBJ_FROM_PTR(o);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_staticmethod, ZV_QSTR_staticmethod, ZV_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_classmethod, ZV_QSTR_classmethod, ZV_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);

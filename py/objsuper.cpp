// super(type, obj): attribute loads that search the bases of type, bound to
// obj; and the method load of super().m(...) without a super object.
#include "py/argcheck.h"
#include "py/print.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Checks the two arguments of super(type, obj) and fills a super object.
void super_init(zv_obj_super_t *self, zv_obj_t type, zv_obj_t obj) {
    if (!zv_obj_is_exact_type(type, &zv_type_type)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("first argument to super() must be type"));
    }
    // obj is an instance of type (or a subclass), or such a class itself.
    zv_obj_t obj_class = zv_obj_is_exact_type(obj, &zv_type_type) ? obj : ZV_OBJ_FROM_PTR(zv_obj_get_type(obj));
    if (!zv_obj_is_subclass_fast(obj_class, type)) {
        zv_raise_TypeError(nullptr);
    }
    self->base.type = &zv_type_super;
    self->type = type;
    self->obj = obj;
}

zv_obj_t super_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // super() without arguments is given them by the compiler.
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(2, 2, false));
    zv_obj_super_t *self = zv_obj_malloc<zv_obj_super_t>(&zv_type_super);
    super_init(self, args[0], args[1]);
    return ZV_OBJ_FROM_PTR(self);
}

void super_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind) {
    const zv_obj_super_t *self = ZV_OBJ_TO_PTR<zv_obj_super_t>(self_in);
    zv_print_str(print, "<super: ");
    zv_obj_print_helper(print, self->type, PRINT_STR);
    zv_print_str(print, ", ");
    zv_obj_print_helper(print, self->obj, PRINT_STR);
    zv_print_str(print, ">");
}

// Loads only: the bases of super.type are searched (never object first),
// bound to super.obj; __init__ reaches a native base's constructor; then
// object's namespace.
void super_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;
    }
    const zv_obj_super_t *self = ZV_OBJ_TO_PTR<zv_obj_super_t>(self_in);
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(self->type);
    class_lookup_data lookup = {self->obj, attr, attr == ZV_QSTR___init__ ? ZV_TYPE_SLOT_OFFSET(make_new) : 0,
                                dest, false};
    if (ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        if (static_cast<const zv_obj_base_t *>(parent)->type == &zv_type_tuple) {
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len && dest[0] == ZV_OBJ_NULL; ++i) {
                const zv_obj_type_t *base = ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[i]);
                if (base != &zv_type_object) {
                    zv_obj_class_lookup(&lookup, base);
                }
            }
        } else if (parent != &zv_type_object) {
            zv_obj_class_lookup(&lookup, static_cast<const zv_obj_type_t *>(parent));
        }
    }
    if (dest[0] == ZV_OBJ_SENTINEL) {
        // A native base's constructor: the placeholder builds the native part.
        dest[0] = ZV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == ZV_OBJ_NULL) {
        // object is not a native base: its make_new never stands for
        // __init__ (its own __init__ does nothing).
        lookup.slot_offset = 0;
        zv_obj_class_lookup(&lookup, &zv_type_object);
    }
    if (dest[0] != ZV_OBJ_NULL) {
        zv_obj_instance_apply_accessor(self->obj, dest);
    }
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_super, ZV_QSTR_super, ZV_TYPE_FLAG_NONE,
                         make_new, super_make_new,
                         print, super_print,
                         attr, super_attr);

void zv_load_super_method(qstr attr, zv_obj_t *dest) {
    // A super object for the duration of the load only.
    zv_obj_super_t super;
    super_init(&super, dest[1], dest[2]);
    zv_load_method(ZV_OBJ_FROM_PTR(&super), attr, dest);
}

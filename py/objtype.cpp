// The type of type records, the object base type, and the singletons.
#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"

static void type_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(self);
    zv_printf(print, "<class '%q'>", static_cast<qstr>(type->name));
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

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_type, ZV_QSTR_type, ZV_TYPE_FLAG_NONE,
                         print, type_print,
                         call, type_call);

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

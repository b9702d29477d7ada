// property(fget, fset, fdel, doc): a getter, setter and deleter applied by
// the attribute code of classes; getter(), setter() and deleter() answer a
// copy with one function replaced (the decorator forms).
#include "py/argcheck.h"
#include "py/map.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Keeps three function objects in the proxy array, in the order getter, setter, deleter, with None
// in the place of one that was not given. Construction fills the array from the parsed arguments,
// while the decorator methods all go through property_with, which allocates a new object so that
// the property they are called on stays unchanged. Nothing here calls the functions:
// zv_obj_property_get only hands the array out.
zv_obj_property_t *property_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_property_t>(self);
}

zv_obj_t property_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // These constants index vals, so their order must match the rows of allowed below.
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_fget, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_fset, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_fdel, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_doc, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all_kw_array(n_args, n_kw, args, allowed, vals);
    zv_obj_property_t *p = zv_obj_malloc<zv_obj_property_t>(type);
    p->proxy[0] = vals[ARG_fget].u_obj;
    p->proxy[1] = vals[ARG_fset].u_obj;
    p->proxy[2] = vals[ARG_fdel].u_obj;
    // The documentation string is accepted and not kept.
    return ZV_OBJ_FROM_PTR(p);
}

// A new property like self with function `which` replaced by fun.
zv_obj_t property_with(zv_obj_t self, size_t which, zv_obj_t fun) {
    // The copy is a plain property whatever type self has.
    zv_obj_property_t *p = zv_obj_malloc<zv_obj_property_t>(&zv_type_property);
    const zv_obj_property_t *from = property_of(self);
    for (size_t i = 0; i < 3; ++i) {
        p->proxy[i] = from->proxy[i];
    }
    // Must follow the loop, which would otherwise put the old function back. With which = 1, (f,
    // None, None) becomes (f, fun, None).
    p->proxy[which] = fun;
    return ZV_OBJ_FROM_PTR(p);
}

zv_obj_t property_getter(zv_obj_t self, zv_obj_t fun) {
    return property_with(self, 0, fun);
}

zv_obj_t property_setter(zv_obj_t self, zv_obj_t fun) {
    return property_with(self, 1, fun);
}

zv_obj_t property_deleter(zv_obj_t self, zv_obj_t fun) {
    return property_with(self, 2, fun);
}

constexpr zv_obj_fun_builtin_fixed_t property_getter_obj = zv_fun(property_getter);
constexpr zv_obj_fun_builtin_fixed_t property_setter_obj = zv_fun(property_setter);
constexpr zv_obj_fun_builtin_fixed_t property_deleter_obj = zv_fun(property_deleter);

const zv_rom_map_elem_t property_locals_table[] = {
    ZV_ROW(ZV_QSTR_getter, property_getter_obj),
    ZV_ROW(ZV_QSTR_setter, property_setter_obj),
    ZV_ROW(ZV_QSTR_deleter, property_deleter_obj),
};
ZV_DEFINE_CONST_DICT(property_locals_dict, property_locals_table);

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_property, ZV_QSTR_property, ZV_TYPE_FLAG_NONE,
                         make_new, property_make_new,
                         locals_dict, &property_locals_dict);

// Returns a pointer into the property itself, not a copy, so it is valid only while self is alive.
const zv_obj_t *zv_obj_property_get(zv_obj_t self, size_t *n_proxy) {
    *n_proxy = 3;
    return property_of(self)->proxy;
}

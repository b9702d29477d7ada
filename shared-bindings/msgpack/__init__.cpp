// The msgpack module: pack(obj, stream, *, default=None),
// unpack(stream, *, ext_hook=None, use_list=True) and the ExtType type.
#include "py/argcheck.h"
#include "py/native.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-module/msgpack/__init__.h"

namespace {

// default and ext_hook are called with Python values: only a Python
// function or a bound method is taken (a native built-in is refused).
bool is_python_function(zv_obj_t o) {
    return zv_obj_is_exact_type(o, &zv_type_fun_bc) || zv_obj_is_exact_type(o, &zv_type_bound_meth);
}

// The setter's range test; the constructor uses the argument validator.
int32_t exttype_code_for_store(zv_obj_t value) {
    // Converts first and then tests, raising instead of clamping: 127 is returned, while 128 and
    // -1 raise AttributeError. The caller assigns only what is returned, so a refused value leaves
    // the old code in place.
    zv_int_t code = zv_obj_get_int(value);
    if (code < 0 || code > 127) {
        zv_raise_msg(&zv_type_AttributeError, ZV_ERROR_TEXT("code outside range 0~127"));
    }
    return static_cast<int32_t>(code);
}

// Builds an ExtType from code and data. Only code is checked here. data is stored whatever its
// type, and an object without a readable buffer is noticed only when pack_value asks for its
// bytes.
zv_obj_t exttype_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    (void)type;
    enum { ARG_code, ARG_data };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_code, ZV_ARG_REQUIRED | ZV_ARG_INT, {.u_int = 0}},
        {ZV_QSTR_data, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all_kw_array(n_args, n_kw, args, allowed, vals);
    zv_int_t code = zv_arg_validate_int_range(vals[ARG_code].u_int, 0, 127, ZV_QSTR_code);
    return mod_msgpack_new_exttype(static_cast<int32_t>(code), vals[ARG_data].u_obj);
}

// Serves load, store and delete through dest: a null dest[0] on entry asks for a load, otherwise
// dest[1] holds the value to store, or null for a delete. Names other than code and data leave
// dest untouched.
void exttype_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    auto *ext = ZV_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self);
    if (attr != ZV_QSTR_code && attr != ZV_QSTR_data) {
        return;
    }
    if (dest[0] == ZV_OBJ_NULL) {
        dest[0] = attr == ZV_QSTR_code ? zv_obj_new_small_int(ext->code) : ext->data;
        return;
    }
    if (dest[1] == ZV_OBJ_NULL) {
        // Deleting either attribute is not supported.
        return;
    }
    if (attr == ZV_QSTR_code) {
        // May raise, and does so before the field or dest[0] has changed.
        ext->code = exttype_code_for_store(dest[1]);
    } else {
        ext->data = dest[1];
    }
    // Clearing dest[0] marks the store as done; the delete path above returns without clearing it.
    dest[0] = ZV_OBJ_NULL;
}

zv_obj_t msgpack_pack_fun(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_obj, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_stream, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_default, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);
    zv_obj_t default_fn = vals[ARG_default].u_obj;
    // None becomes the null object, which pack_value tests before it raises "no default packer". A
    // given function is checked here, before the stream is touched, so a bad default writes
    // nothing. What the function returns is packed with no default at all, so its result must
    // consist of types the encoder knows.
    if (default_fn == zv_const_none) {
        default_fn = ZV_OBJ_NULL;
    } else if (!is_python_function(default_fn)) {
        zv_raise_ValueError(ZV_ERROR_TEXT("default is not a function"));
    }
    common_hal_msgpack_pack(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, default_fn);
    return zv_const_none;
}

zv_obj_t msgpack_unpack_fun(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_stream, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_ext_hook, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_use_list, ZV_ARG_KW_ONLY | ZV_ARG_BOOL, {.u_bool = true}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);
    zv_obj_t ext_hook = vals[ARG_ext_hook].u_obj;
    // With a null hook, read_ext builds an ExtType. Otherwise it calls the hook with the code and
    // the data bytes, and the hook's result takes the place of the value.
    if (ext_hook == zv_const_none) {
        ext_hook = ZV_OBJ_NULL;
    } else if (!is_python_function(ext_hook)) {
        zv_raise_ValueError(ZV_ERROR_TEXT("ext_hook is not a function"));
    }
    // use_list is passed down to every nesting level: true keeps arrays as lists, false turns each
    // into a tuple.
    return common_hal_msgpack_unpack(vals[ARG_stream].u_obj, ext_hook, vals[ARG_use_list].u_bool);
}

// The bounds follow the argument tables: pack requires two of its three arguments, unpack one of
// its three.
constexpr zv_obj_fun_builtin_var_t msgpack_pack_obj = zv_fun_var(2, 3, msgpack_pack_fun);
constexpr zv_obj_fun_builtin_var_t msgpack_unpack_obj = zv_fun_var(1, 3, msgpack_unpack_fun);

}  // namespace

// Shared by the constructor and the decoder, and checks nothing itself. The constructor passes 0
// to 127, but read_ext passes a signed byte, so 0xff from a stream is stored as -1.
zv_obj_t mod_msgpack_new_exttype(int32_t code, zv_obj_t data) {
    auto *ext = zv_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    ext->code = code;
    ext->data = data;
    return ZV_OBJ_FROM_PTR(ext);
}

ZV_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, ZV_QSTR_ExtType, ZV_TYPE_FLAG_NONE,
                         make_new, exttype_make_new,
                         attr, exttype_attr);

namespace {

const zv_rom_map_elem_t msgpack_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_msgpack)},
    ZV_ROW(ZV_QSTR_ExtType, mod_msgpack_exttype_type),
    ZV_ROW(ZV_QSTR_pack, msgpack_pack_obj),
    ZV_ROW(ZV_QSTR_unpack, msgpack_unpack_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_msgpack, msgpack_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_msgpack, zv_module_msgpack, 270);

// Native function objects with fixed arity and with a packed signature.
#include "py/map.h"
#include "py/obj.h"
#include "py/runtime.h"

static zv_obj_t fun_builtin_0_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 0, false));
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._0();
}

static zv_obj_t fun_builtin_1_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 1, false));
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._1(args[0]);
}

static zv_obj_t fun_builtin_2_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(2, 2, false));
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._2(args[0], args[1]);
}

static zv_obj_t fun_builtin_3_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(3, 3, false));
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._3(args[0], args[1], args[2]);
}

static zv_obj_t fun_builtin_var_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_fun_builtin_var_t *self = ZV_OBJ_TO_PTR<zv_obj_fun_builtin_var_t>(self_in);
    zv_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        // The (key, value) pairs after the positional arguments are read as
        // a constant table: no copy is needed.
        zv_map_t kw_args;
        zv_map_init_fixed_table(&kw_args, n_kw, reinterpret_cast<const zv_rom_map_elem_t *>(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

constexpr uint16_t FUN_BUILTIN_FLAGS = ZV_TYPE_FLAG_BINDS_SELF | ZV_TYPE_FLAG_NATIVE_FUN;
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_0, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_1, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_2, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_3, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_var, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);

// The built-in names table and the built-in functions that are thin uses of
// the runtime. Types and exception classes are defined in their own files.
#include "py/modbuiltins.h"

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"

namespace {

zv_obj_t builtin_abs(zv_obj_t x) {
    return zv_unary_op(ZV_UNARY_OP_ABS, x);
}

zv_obj_t builtin_hash(zv_obj_t x) {
    return zv_unary_op(ZV_UNARY_OP_HASH, x);
}

zv_obj_t builtin_divmod(zv_obj_t a, zv_obj_t b) {
    return zv_binary_op(ZV_BINARY_OP_DIVMOD, a, b);
}

zv_obj_t builtin_pow(size_t n_args, const zv_obj_t *args) {
    if (n_args == 3) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("3-arg pow() not supported"));
    }
    return zv_binary_op(ZV_BINARY_OP_POWER, args[0], args[1]);
}

zv_obj_t builtin_iter(zv_obj_t x) {
    return zv_getiter(x, nullptr);
}

zv_obj_t builtin_callable(zv_obj_t x) {
    return zv_obj_new_bool(zv_obj_is_callable(x));
}

zv_obj_t builtin_id(zv_obj_t x) {
    return zv_obj_id(x);
}

zv_obj_t builtin_len(zv_obj_t x) {
    return zv_obj_len(x);
}

zv_obj_t builtin_globals() {
    return ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_globals));
}

zv_obj_t builtin_locals() {
    return ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_locals));
}

zv_obj_t builtin_repr(zv_obj_t x) {
    vstr_t vstr;
    zv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    zv_obj_print_helper(&print, x, PRINT_REPR);
    zv_obj_t s = zv_obj_new_str(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

qstr attr_name(zv_obj_t name) {
    if (!zv_obj_is_str(name)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("attribute name must be a string"));
    }
    size_t len;
    const uint8_t *data = zv_obj_str_get_data(name, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(data), len);
}

zv_obj_t builtin_getattr(size_t n_args, const zv_obj_t *args) {
    qstr attr = attr_name(args[1]);
    zv_obj_t dest[2];
    if (n_args == 3) {
        zv_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == ZV_OBJ_NULL) {
            return args[2];
        }
    } else {
        zv_load_method(args[0], attr, dest);
    }
    return dest[1] == ZV_OBJ_NULL ? dest[0] : zv_obj_new_bound_meth(dest[0], dest[1]);
}

zv_obj_t builtin_setattr(zv_obj_t obj, zv_obj_t name, zv_obj_t value) {
    zv_store_attr(obj, attr_name(name), value);
    return zv_const_none;
}

zv_obj_t builtin_delattr(zv_obj_t obj, zv_obj_t name) {
    zv_store_attr(obj, attr_name(name), ZV_OBJ_NULL);
    return zv_const_none;
}

zv_obj_t builtin_hasattr(zv_obj_t obj, zv_obj_t name) {
    zv_obj_t dest[2];
    zv_load_method_protected(obj, attr_name(name), dest, false);
    return zv_obj_new_bool(dest[0] != ZV_OBJ_NULL);
}

// Whether type derives from classinfo (a class or a tuple of classes).
bool is_subclass(const zv_obj_type_t *type, zv_obj_t classinfo) {
    if (zv_obj_is_exact_type(classinfo, &zv_type_tuple)) {
        const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(classinfo);
        for (size_t i = 0; i < t->len; ++i) {
            if (is_subclass(type, t->items[i])) {
                return true;
            }
        }
        return false;
    }
    if (!zv_obj_is_exact_type(classinfo, &zv_type_type)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    const zv_obj_type_t *cls = ZV_OBJ_TO_PTR<const zv_obj_type_t>(classinfo);
    return cls == &zv_type_object || zv_obj_type_is_subclass_of(type, cls);
}

zv_obj_t builtin_isinstance(zv_obj_t obj, zv_obj_t classinfo) {
    return zv_obj_new_bool(is_subclass(zv_obj_get_type(obj), classinfo));
}

zv_obj_t builtin_issubclass(zv_obj_t cls, zv_obj_t classinfo) {
    if (!zv_obj_is_exact_type(cls, &zv_type_type)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return zv_obj_new_bool(is_subclass(ZV_OBJ_TO_PTR<const zv_obj_type_t>(cls), classinfo));
}

// print(*objects, sep=' ', end='\n', flush=False, file=sys.stdout)
zv_obj_t builtin_print(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_sep, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_obj_new_qstr(ZV_QSTR__space_)}},
        {ZV_QSTR_end, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_obj_new_qstr(ZV_QSTR__0x0a_)}},
        {ZV_QSTR_flush, ZV_ARG_KW_ONLY | ZV_ARG_BOOL, {.u_bool = false}},
        {ZV_QSTR_file, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(0, args, kw_args, ZV_ARRAY_SIZE(allowed), allowed, vals);
    if (!zv_obj_is_str(vals[ARG_sep].u_obj) || !zv_obj_is_str(vals[ARG_end].u_obj)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("sep and end must be strings"));
    }
    if (vals[ARG_file].u_obj != zv_const_none) {
        // Streams other than the standard output come with the stream layer.
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("print to a file"));
    }
    const zv_print_t *print = &zv_sys_stdout_print;
    size_t sep_len, end_len;
    const char *sep = reinterpret_cast<const char *>(zv_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len));
    const char *end = reinterpret_cast<const char *>(zv_obj_str_get_data(vals[ARG_end].u_obj, &end_len));
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0 && sep_len > 0) {
            print->print_strn(print->data, sep, sep_len);
        }
        zv_obj_print_helper(print, args[i], PRINT_STR);
    }
    if (end_len > 0) {
        print->print_strn(print->data, end, end_len);
    }
    return zv_const_none;
}

#define FUN1(name, fn) const zv_obj_fun_builtin_fixed_t name = {{&zv_type_fun_builtin_1}, {._1 = fn}}
#define FUN2(name, fn) const zv_obj_fun_builtin_fixed_t name = {{&zv_type_fun_builtin_2}, {._2 = fn}}
#define FUN3(name, fn) const zv_obj_fun_builtin_fixed_t name = {{&zv_type_fun_builtin_3}, {._3 = fn}}
FUN1(builtin_abs_obj, builtin_abs);
FUN1(builtin_hash_obj, builtin_hash);
FUN2(builtin_divmod_obj, builtin_divmod);
FUN1(builtin_iter_obj, builtin_iter);
FUN1(builtin_callable_obj, builtin_callable);
FUN1(builtin_id_obj, builtin_id);
FUN1(builtin_len_obj, builtin_len);
FUN1(builtin_repr_obj, builtin_repr);
FUN3(builtin_setattr_obj, builtin_setattr);
FUN2(builtin_delattr_obj, builtin_delattr);
FUN2(builtin_hasattr_obj, builtin_hasattr);
FUN2(builtin_isinstance_obj, builtin_isinstance);
FUN2(builtin_issubclass_obj, builtin_issubclass);
const zv_obj_fun_builtin_fixed_t builtin_globals_obj = {{&zv_type_fun_builtin_0}, {._0 = builtin_globals}};
const zv_obj_fun_builtin_fixed_t builtin_locals_obj = {{&zv_type_fun_builtin_0}, {._0 = builtin_locals}};
const zv_obj_fun_builtin_var_t builtin_pow_obj = {{&zv_type_fun_builtin_var}, zv_fun_sig(2, 3, false), {.var = builtin_pow}};
const zv_obj_fun_builtin_var_t builtin_getattr_obj = {
    {&zv_type_fun_builtin_var}, zv_fun_sig(2, 3, false), {.var = builtin_getattr}};
const zv_obj_fun_builtin_var_t builtin_print_obj = {
    {&zv_type_fun_builtin_var}, zv_fun_sig(0, ZV_OBJ_FUN_ARGS_MAX, true), {.kw = builtin_print}};

#define ROW(name, obj) {ZV_ROM_QSTR(name), ZV_ROM_PTR(&obj)}
// The names that exist so far, in the table's order; the container types,
// the remaining functions and __build_class__/__import__ join them with
// their own work.
const zv_rom_map_elem_t builtins_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_builtins)},
    ROW(ZV_QSTR_bool, zv_type_bool),
    ROW(ZV_QSTR_bytes, zv_type_bytes),
    ROW(ZV_QSTR_complex, zv_type_complex),
    ROW(ZV_QSTR_dict, zv_type_dict),
    ROW(ZV_QSTR_float, zv_type_float),
    ROW(ZV_QSTR_int, zv_type_int),
    ROW(ZV_QSTR_list, zv_type_list),
    ROW(ZV_QSTR_object, zv_type_object),
    ROW(ZV_QSTR_str, zv_type_str),
    ROW(ZV_QSTR_tuple, zv_type_tuple),
    ROW(ZV_QSTR_type, zv_type_type),
    ROW(ZV_QSTR_classmethod, zv_type_classmethod),
    ROW(ZV_QSTR_staticmethod, zv_type_staticmethod),
    ROW(ZV_QSTR_Ellipsis, zv_const_ellipsis_obj),
    ROW(ZV_QSTR_NotImplemented, zv_const_notimplemented_obj),
    ROW(ZV_QSTR_abs, builtin_abs_obj),
    ROW(ZV_QSTR_callable, builtin_callable_obj),
    ROW(ZV_QSTR_delattr, builtin_delattr_obj),
    ROW(ZV_QSTR_divmod, builtin_divmod_obj),
    ROW(ZV_QSTR_getattr, builtin_getattr_obj),
    ROW(ZV_QSTR_setattr, builtin_setattr_obj),
    ROW(ZV_QSTR_globals, builtin_globals_obj),
    ROW(ZV_QSTR_hasattr, builtin_hasattr_obj),
    ROW(ZV_QSTR_hash, builtin_hash_obj),
    ROW(ZV_QSTR_id, builtin_id_obj),
    ROW(ZV_QSTR_isinstance, builtin_isinstance_obj),
    ROW(ZV_QSTR_issubclass, builtin_issubclass_obj),
    ROW(ZV_QSTR_iter, builtin_iter_obj),
    ROW(ZV_QSTR_len, builtin_len_obj),
    ROW(ZV_QSTR_locals, builtin_locals_obj),
    ROW(ZV_QSTR_next, zv_builtin_next_obj),
    ROW(ZV_QSTR_pow, builtin_pow_obj),
    ROW(ZV_QSTR_print, builtin_print_obj),
    ROW(ZV_QSTR_repr, builtin_repr_obj),
    ROW(ZV_QSTR_BaseException, zv_type_BaseException),
    ROW(ZV_QSTR_ArithmeticError, zv_type_ArithmeticError),
    ROW(ZV_QSTR_AssertionError, zv_type_AssertionError),
    ROW(ZV_QSTR_AttributeError, zv_type_AttributeError),
    ROW(ZV_QSTR_EOFError, zv_type_EOFError),
    ROW(ZV_QSTR_Exception, zv_type_Exception),
    ROW(ZV_QSTR_GeneratorExit, zv_type_GeneratorExit),
    ROW(ZV_QSTR_ImportError, zv_type_ImportError),
    ROW(ZV_QSTR_IndentationError, zv_type_IndentationError),
    ROW(ZV_QSTR_IndexError, zv_type_IndexError),
    ROW(ZV_QSTR_KeyboardInterrupt, zv_type_KeyboardInterrupt),
    ROW(ZV_QSTR_ReloadException, zv_type_ReloadException),
    ROW(ZV_QSTR_KeyError, zv_type_KeyError),
    ROW(ZV_QSTR_LookupError, zv_type_LookupError),
    ROW(ZV_QSTR_MemoryError, zv_type_MemoryError),
    ROW(ZV_QSTR_NameError, zv_type_NameError),
    ROW(ZV_QSTR_NotImplementedError, zv_type_NotImplementedError),
    ROW(ZV_QSTR_OSError, zv_type_OSError),
    ROW(ZV_QSTR_TimeoutError, zv_type_TimeoutError),
    ROW(ZV_QSTR_ConnectionError, zv_type_ConnectionError),
    ROW(ZV_QSTR_BrokenPipeError, zv_type_BrokenPipeError),
    ROW(ZV_QSTR_OverflowError, zv_type_OverflowError),
    ROW(ZV_QSTR_RuntimeError, zv_type_RuntimeError),
    ROW(ZV_QSTR_StopAsyncIteration, zv_type_StopAsyncIteration),
    ROW(ZV_QSTR_StopIteration, zv_type_StopIteration),
    ROW(ZV_QSTR_SyntaxError, zv_type_SyntaxError),
    ROW(ZV_QSTR_SystemExit, zv_type_SystemExit),
    ROW(ZV_QSTR_TypeError, zv_type_TypeError),
    ROW(ZV_QSTR_UnicodeError, zv_type_UnicodeError),
    ROW(ZV_QSTR_ValueError, zv_type_ValueError),
    ROW(ZV_QSTR_ZeroDivisionError, zv_type_ZeroDivisionError),
    ROW(ZV_QSTR_Warning, zv_type_Warning),
    ROW(ZV_QSTR_FutureWarning, zv_type_FutureWarning),
};

}  // namespace

ZV_DEFINE_CONST_DICT(zv_builtins_globals, builtins_table);

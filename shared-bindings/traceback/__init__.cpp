// The traceback module: print_exception and format_exception, which print
// an exception the way an uncaught one is printed.
#include "py/native.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-module/traceback/__init__.h"

namespace {

// The rows after the positional-only exception; format_exception's table
// is the same without file.
enum { ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

// The arguments after the exception, parsed.
struct print_args_t {
    zv_obj_t exc;
    traceback_entries_t which;
    zv_obj_t tb;
    zv_int_t limit;
    bool chain;
};

// exc is args[0]; value, tb, limit and chain come from vals (indexed by
// the ARG_ names, with file's slot unused by format_exception).
print_args_t check_args(zv_obj_t exc, zv_obj_t value, zv_obj_t tb, zv_obj_t limit, bool chain) {
    print_args_t out;
    if (value != zv_const_none) {
        exc = value;
    }
    // The printer changes the exception's own fields for the time of the
    // print: it must be an exception.
    if (!zv_obj_is_exception_instance(exc)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("invalid exception"));
    }
    out.exc = exc;
    // No limit prints every entry; the printer's limit 0 means the same,
    // so an explicit 0 is carried out by printing no entries.
    out.limit = limit == zv_const_none ? 0 : zv_obj_get_int(limit);
    out.tb = ZV_OBJ_NULL;
    if (limit != zv_const_none && out.limit == 0) {
        out.which = traceback_entries_t::none;
    } else if (tb == ZV_OBJ_NULL) {
        out.which = traceback_entries_t::own;
    } else if (tb == zv_const_none) {
        out.which = traceback_entries_t::none;
    } else {
        out.tb = zv_arg_validate_type(tb, &zv_type_traceback, ZV_QSTR_tb);
        out.which = traceback_entries_t::given;
    }
    out.chain = chain;
    return out;
}

// print_exception(exc, /, value=None, tb=<its own>, limit=None, file=None, chain=True)
zv_obj_t traceback_print_exception(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_value, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_tb, ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_limit, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_file, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_chain, ZV_ARG_BOOL, {.u_bool = true}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args - 1, args + 1, kw_args, allowed, vals);
    print_args_t a = check_args(args[0], vals[ARG_value].u_obj, vals[ARG_tb].u_obj, vals[ARG_limit].u_obj,
                                vals[ARG_chain].u_bool);
    const zv_print_t *print = &zv_sys_stdout_print;
    zv_print_t file_print;
    zv_obj_t file = vals[ARG_file].u_obj;
    if (file != zv_const_none) {
        zv_get_stream_raise(file, ZV_STREAM_OP_WRITE);
        file_print = {reinterpret_cast<void *>(file), zv_stream_write_adaptor};
        print = &file_print;
    }
    shared_module_traceback_print(print, a.exc, a.which, a.tb, a.limit, a.chain);
    return zv_const_none;
}

// format_exception(exc, /, value=None, tb=<its own>, limit=None, chain=True):
// a list holding the whole printed text as one string.
zv_obj_t traceback_format_exception(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { F_value, F_tb, F_limit, F_chain };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_value, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_tb, ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_limit, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_chain, ZV_ARG_BOOL, {.u_bool = true}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args - 1, args + 1, kw_args, allowed, vals);
    print_args_t a = check_args(args[0], vals[F_value].u_obj, vals[F_tb].u_obj, vals[F_limit].u_obj,
                                vals[F_chain].u_bool);
    vstr_t vstr;
    zv_print_t print;
    vstr_init_print(&vstr, 64, &print);
    shared_module_traceback_print(&print, a.exc, a.which, a.tb, a.limit, a.chain);
    zv_obj_t text = zv_obj_new_str_from_vstr(&vstr);
    return zv_obj_new_list(1, &text);
}

constexpr zv_obj_fun_builtin_var_t traceback_print_exception_obj = zv_fun_var(1, 6, traceback_print_exception);
constexpr zv_obj_fun_builtin_var_t traceback_format_exception_obj = zv_fun_var(1, 5, traceback_format_exception);

const zv_rom_map_elem_t traceback_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_traceback)},
    ZV_ROW(ZV_QSTR_format_exception, traceback_format_exception_obj),
    ZV_ROW(ZV_QSTR_print_exception, traceback_print_exception_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_traceback, traceback_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_traceback, zv_module_traceback, 410);

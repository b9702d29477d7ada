// The kit for native code: function objects, argument parsing, constant
// tables, constant modules and their registration. A file that defines a
// native function, method table, type or module includes this header and
// nothing else of the object layer it does not use itself.
//
//   Function objects (constant data, the call path of the function types):
//     constexpr zv_obj_fun_builtin_fixed_t f_obj = zv_fun(f);
//         f is zv_obj_t f(), f(zv_obj_t), f(zv_obj_t, zv_obj_t) or
//         f(zv_obj_t, zv_obj_t, zv_obj_t): its parameter list fixes the
//         argument count (0 to 3), and a call with another count raises
//         the standard TypeError. A parameter of another type does not
//         compile (zv_obj_t is a machine word, so size_t passes for it).
//     constexpr zv_obj_fun_builtin_var_t g_obj = zv_fun_var(n_min, n_max, g);
//     constexpr zv_obj_fun_builtin_var_t h_obj = zv_fun_var(n_min, g);  // no maximum
//         g is zv_obj_t g(size_t n_args, const zv_obj_t *args), or, to take
//         keywords, zv_obj_t g(size_t n_args, const zv_obj_t *args,
//         zv_map_t *kw_args): the third parameter alone says whether the
//         function accepts keyword arguments.
//
//   Keyword arguments: a table of zv_arg_t rows in parameter order, parsed
//   by zv_arg_parse_all(n_pos, pos, kw_args, allowed, vals), which checks
//   at compile time that vals has one slot per row (py/argcheck.h has the
//   validators and the row flags).
//
//   Tables and modules:
//     ZV_ROW(ZV_QSTR_name, obj)   one row of a constant table: name -> &obj
//     ZV_DEFINE_CONST_DICT(dict, table)          a constant dictionary (a
//                                                type's locals_dict)
//     ZV_DEFINE_CONST_MODULE(module, table)      a constant module whose
//                                                globals are the table
//     ZV_REGISTER_MODULE(ZV_QSTR_name, module, order_key);
//     ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_name, module, order_key);
//         makes module importable as name from the main table, or from the
//         table of modules that a file on sys.path may replace. The
//         declaration stays in the module's own file; tools/gen_modules.py
//         collects every declaration at build time into the constant
//         tables (genhdr/moduledefs.generated.h) in ascending order_key.
//
//   Type records: ZV_DEFINE_CONST_OBJ_TYPE (py/obj.h).
//
// docs/native-modules.md walks through each form with a worked example.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runstate.h"

// ---------------------------------------------------------------------------
// Function objects

// Never defined as constexpr: reaching it while a function object is being
// built at compile time is the error for a signature whose minimum exceeds
// its maximum or whose maximum exceeds ZV_OBJ_FUN_ARGS_MAX.
void zv_native_signature_out_of_range(void);

// A fixed-arity function object; the arity is the length of fn's parameter
// list, every parameter an object handle.
template <typename... Args>
constexpr zv_obj_fun_builtin_fixed_t zv_fun(zv_obj_t (*fn)(Args...)) {
    static_assert((std::is_same_v<Args, zv_obj_t> && ...),
                  "a fixed-arity native function takes only zv_obj_t parameters; "
                  "(size_t, const zv_obj_t *) functions are built with zv_fun_var");
    static_assert(sizeof...(Args) <= 3, "at most 3 fixed arguments; use zv_fun_var for more");
    if constexpr (sizeof...(Args) == 0) {
        return {{&zv_type_fun_builtin_0}, {._0 = fn}};
    } else if constexpr (sizeof...(Args) == 1) {
        return {{&zv_type_fun_builtin_1}, {._1 = fn}};
    } else if constexpr (sizeof...(Args) == 2) {
        return {{&zv_type_fun_builtin_2}, {._2 = fn}};
    } else {
        return {{&zv_type_fun_builtin_3}, {._3 = fn}};
    }
}

constexpr uint32_t zv_native_checked_sig(uint32_t n_min, uint32_t n_max, bool takes_kw) {
    if (n_min > n_max || n_max > ZV_OBJ_FUN_ARGS_MAX) {
        zv_native_signature_out_of_range();
    }
    return zv_fun_sig(n_min, n_max, takes_kw);
}

// A variable-count function object taking n_min to n_max positional
// arguments and no keywords.
constexpr zv_obj_fun_builtin_var_t zv_fun_var(uint32_t n_min, uint32_t n_max, zv_fun_var_t fn) {
    return {{&zv_type_fun_builtin_var}, zv_native_checked_sig(n_min, n_max, false), {.var = fn}};
}

// The same taking keyword arguments, which fn receives as a read-only map
// over the call's (name, value) pairs (always given, empty when the call
// passed none).
constexpr zv_obj_fun_builtin_var_t zv_fun_var(uint32_t n_min, uint32_t n_max, zv_fun_kw_t fn) {
    return {{&zv_type_fun_builtin_var}, zv_native_checked_sig(n_min, n_max, true), {.kw = fn}};
}

// At least n_min positional arguments, no upper bound.
constexpr zv_obj_fun_builtin_var_t zv_fun_var(uint32_t n_min, zv_fun_var_t fn) {
    return zv_fun_var(n_min, ZV_OBJ_FUN_ARGS_MAX, fn);
}
constexpr zv_obj_fun_builtin_var_t zv_fun_var(uint32_t n_min, zv_fun_kw_t fn) {
    return zv_fun_var(n_min, ZV_OBJ_FUN_ARGS_MAX, fn);
}

// ---------------------------------------------------------------------------
// Keyword arguments: the table parser with the value array's size checked
// against the table's.

template <size_t N>
inline void zv_arg_parse_all(size_t n_pos, const zv_obj_t *pos, zv_map_t *kw_args, const zv_arg_t (&allowed)[N],
                             zv_arg_val_t (&out_vals)[N]) {
    zv_arg_parse_all(n_pos, pos, kw_args, N, allowed, out_vals);
}

template <size_t N>
inline void zv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zv_obj_t *args, const zv_arg_t (&allowed)[N],
                                      zv_arg_val_t (&out_vals)[N]) {
    zv_arg_parse_all_kw_array(n_pos, n_kw, args, N, allowed, out_vals);
}

// ---------------------------------------------------------------------------
// Constant tables

// One (interned name, object) row of a constant table: a method table, a
// module's globals, a class's constants.
#define ZV_ROW(name, obj) {ZV_ROM_QSTR(name), ZV_ROM_PTR(&(obj))}

// A constant module over a constant globals table (whose first row is
// conventionally __name__); the dictionary is defined beside it as
// <module>_globals. The leading declaration gives the module external
// linkage, so that the generated module tables can refer to it.
#define ZV_DEFINE_CONST_MODULE(module_name, table_name)                                     \
    extern const zv_obj_module_t module_name;                                               \
    ZV_DEFINE_CONST_DICT(module_name##_globals, table_name);                                \
    const zv_obj_module_t module_name = {                                                   \
        {&zv_type_module}, const_cast<zv_obj_dict_t *>(&module_name##_globals)}

// ---------------------------------------------------------------------------
// Built-in module registration
//
// The declaration compiles to a check of its parts only; the tables are
// made by tools/gen_modules.py, which reads every firmware source for the
// exact form
//     ZV_REGISTER_MODULE(ZV_QSTR_<name>, <module object>, <order key>);
// (or ZV_REGISTER_EXTENSIBLE_MODULE) outside comments, and stops the build
// on any other use of these names, on a name or a module registered twice,
// and on two modules of one table with the same order key. The module
// object must be defined at namespace scope with external linkage (as
// ZV_DEFINE_CONST_MODULE defines it), not in an anonymous namespace.
//
// Order keys: the main table lists its modules in a fixed order, and each
// module's key is ten times its position in that order (1-based), so that
// the generated table keeps the order with no list kept anywhere else:
//     10 harlowe_bus_device, 20 harlowe_bus_device.i2c_device,
//     30 harlowe_bus_device.spi_device, 40 aesio, 50 bitmapfilter,
//     60 bitmaptools, 70 board, 80 builtins, 90 busdisplay, 100 busio,
//     110 digitalio, 120 displayio, 130 epaperdisplay, 140 fontio,
//     150 fourwire, 160 framebufferio, 170 gc, 180 getpass, 190 gifio,
//     200 hashlib, 210 i2cdisplaybus, 220 jpegio, 230 lvfontio, 240 math,
//     250 microcontroller, 260 zevra, 270 msgpack, 280 os, 290 rainbowio,
//     300 random, 310 rotaryio, 320 sdcardio, 330 sharpdisplay,
//     340 storage, 350 struct, 360 supervisor, 370 sys, 380 terminalio,
//     390 tilepalettemapper, 400 time, 410 traceback, 420 usb_cdc,
//     430 vectorio, 440 warnings, 450 zlib, 460 _bleio, 470 __future__,
//     480 __main__.
// The extensible table: 10 array, 20 collections, 30 errno, 40 io,
// 50 json.

constexpr bool zv_native_module_declaration(unsigned name, const zv_obj_module_t *module, unsigned long order) {
    return name != 0 && module != nullptr && order > 0;
}

#define ZV_REGISTER_MODULE(name, module, order)                                    \
    static_assert(zv_native_module_declaration((name), &(module), (order)),         \
                  "ZV_REGISTER_MODULE(ZV_QSTR_<name>, <module>, <order key>)")
#define ZV_REGISTER_EXTENSIBLE_MODULE(name, module, order)                         \
    static_assert(zv_native_module_declaration((name), &(module), (order)),         \
                  "ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_<name>, <module>, <order key>)")

// ---------------------------------------------------------------------------
// Collector roots and run-end resets
//
// A module whose static storage points into the collected heap declares it
// with ZV_REGISTER_ROOT(slots, n_words), and a routine that puts its
// run-scoped state back with ZV_RUN_END_RESET(fun), both at file scope in
// its own file; py/runstate.h describes both.

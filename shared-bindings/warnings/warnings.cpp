// The warnings module: warn(message, category=Warning) and
// simplefilter(action) with the actions "error", "ignore" and "always".
#include "py/native.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runstate.h"
#include "py/runtime.h"

#include <cstdint>

namespace {

// ACTION_DEFAULT and ACTION_ALWAYS behave alike in warnings_warn. simplefilter has no row for the
// default, so after a change only the reset brings it back.
enum : uint8_t {
    ACTION_DEFAULT = 0,  // print
    ACTION_ERROR = 1,
    ACTION_IGNORE = 2,
    ACTION_ALWAYS = 3,  // print
};

// The filter's action; every run starts with the default.
uint8_t warnings_action = ACTION_DEFAULT;

void warnings_reset(void) {
    warnings_action = ACTION_DEFAULT;
}
// The action is a static variable and would otherwise carry over, so a run that chose "error"
// would make the next one raise.
ZV_RUN_END_RESET(warnings_reset);

zv_obj_t warnings_warn(size_t n_args, const zv_obj_t *args) {
    zv_obj_t message = args[0];
    zv_obj_t category = n_args > 1 ? args[1] : ZV_OBJ_FROM_PTR(&zv_type_Warning);
    // The exact type test comes first, so the subclass test and the cast below see a real type
    // object. Both run before the action is looked at: a bad category raises TypeError even under
    // "ignore".
    if (!zv_obj_is_exact_type(category, &zv_type_type) ||
        !zv_obj_is_subclass_fast(category, ZV_OBJ_FROM_PTR(&zv_type_Warning))) {
        zv_raise_TypeError_varg(ZV_ERROR_TEXT("%q must be a subclass of %q"), static_cast<qstr>(ZV_QSTR_category),
                                static_cast<qstr>(ZV_QSTR_Warning));
    }
    switch (warnings_action) {
        case ACTION_IGNORE:
            return zv_const_none;
        case ACTION_ERROR:
            // Calls the category with the message to build the exception. The raise does not
            // return, so control never reaches the printing branch.
            zv_raise_obj(zv_call_function_1(category, message));
        default: {
            const zv_obj_type_t *cat = ZV_OBJ_TO_PTR<const zv_obj_type_t>(category);
            zv_printf(&zv_sys_stdout_print, "%q: ", static_cast<qstr>(cat->name));
            // PRINT_STR prints a string message without quotes, giving a line such as "Warning:
            // low memory".
            zv_obj_print_helper(&zv_sys_stdout_print, message, PRINT_STR);
            zv_print_str(&zv_sys_stdout_print, "\n");
            return zv_const_none;
        }
    }
}

// Matches the whole name, case included: "Error" and "errors" both raise ValueError, and the
// current action then stays as it was.
zv_obj_t warnings_simplefilter(zv_obj_t action_in) {
    size_t len;
    const char *action = reinterpret_cast<const char *>(zv_obj_str_get_data(action_in, &len));
    struct row_t {
        const char *name;
        size_t len;
        uint8_t action;
    };
    static const row_t rows[] = {
        {"error", 5, ACTION_ERROR},
        {"ignore", 6, ACTION_IGNORE},
        {"always", 6, ACTION_ALWAYS},
    };
    for (const row_t &r : rows) {
        // Comparing lengths first keeps memcmp inside both strings. Each row's len must therefore
        // equal the length of its name.
        if (len == r.len && __builtin_memcmp(action, r.name, len) == 0) {
            warnings_action = r.action;
            return zv_const_none;
        }
    }
    zv_raise_type(&zv_type_ValueError);
}

constexpr zv_obj_fun_builtin_var_t warnings_warn_obj = zv_fun_var(1, 2, warnings_warn);
constexpr zv_obj_fun_builtin_fixed_t warnings_simplefilter_obj = zv_fun(warnings_simplefilter);

const zv_rom_map_elem_t warnings_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_warnings)},
    ZV_ROW(ZV_QSTR_warn, warnings_warn_obj),
    ZV_ROW(ZV_QSTR_simplefilter, warnings_simplefilter_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_warnings, warnings_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_warnings, zv_module_warnings, 440);

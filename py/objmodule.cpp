// Module objects: printing, attributes, creation and registration, and the
// tables of built-in modules.
#include "py/objmodule.h"

#include "py/modbuiltins.h"
#include "py/native.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

static zv_map_elem_t *globals_lookup(zv_obj_dict_t *globals, qstr name) {
    return zv_map_lookup(&globals->map, zv_obj_new_qstr(name), ZV_MAP_LOOKUP);
}

// <module 'name'>, or <module 'name' from 'file'> for a module loaded from
// a file.
static void module_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind) {
    zv_obj_dict_t *globals = zv_obj_module_get_globals(self_in);
    zv_print_str(print, "<module '");
    zv_map_elem_t *name = globals_lookup(globals, ZV_QSTR___name__);
    if (name != nullptr) {
        zv_obj_print_helper(print, name->value, PRINT_STR);
    }
    zv_map_elem_t *file = globals_lookup(globals, ZV_QSTR___file__);
    if (file != nullptr) {
        zv_print_str(print, "' from '");
        zv_obj_print_helper(print, file->value, PRINT_STR);
    }
    zv_print_str(print, "'>");
}

// A store or delete on `builtins` changes the override dictionary, which
// is consulted before the built-in table.
static void builtins_store(qstr attr, zv_obj_t value) {
    zv_obj_dict_t *override = ZV_STATE_VM(zv_module_builtins_override_dict);
    if (override == nullptr) {
        override = ZV_OBJ_TO_PTR<zv_obj_dict_t>(zv_obj_new_dict(1));
        ZV_STATE_VM(zv_module_builtins_override_dict) = override;
    }
    if (value == ZV_OBJ_NULL) {
        zv_obj_dict_delete(ZV_OBJ_FROM_PTR(override), zv_obj_new_qstr(attr));
    } else {
        zv_obj_dict_store(ZV_OBJ_FROM_PTR(override), zv_obj_new_qstr(attr), value);
    }
}

static void module_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    const zv_obj_module_t *self = ZV_OBJ_TO_PTR<zv_obj_module_t>(self_in);
    zv_obj_dict_t *globals = self->globals;
    if (dest[0] == ZV_OBJ_NULL) {
        zv_map_elem_t *elem = nullptr;
        if (self == &zv_module_builtins && ZV_STATE_VM(zv_module_builtins_override_dict) != nullptr) {
            // What was stored into builtins reads back, as name lookups see
            // it: the override shadows the built-in table.
            elem = globals_lookup(ZV_STATE_VM(zv_module_builtins_override_dict), attr);
        }
        if (elem == nullptr) {
            elem = globals_lookup(globals, attr);
        }
        if (elem != nullptr) {
            dest[0] = elem->value;
            return;
        }
        if (attr == ZV_QSTR___dict__) {
            dest[0] = ZV_OBJ_FROM_PTR(globals);
            return;
        }
        if (attr != ZV_QSTR___getattr__) {
            // A module-level __getattr__ answers for missing names.
            zv_map_elem_t *getattr = globals_lookup(globals, ZV_QSTR___getattr__);
            if (getattr != nullptr) {
                dest[0] = zv_call_function_1(getattr->value, zv_obj_new_qstr(attr));
                return;
            }
        }
        if (self == &zv_module_sys) {
            zv_module_sys_attr(attr, dest);
        }
        return;
    }
    if (globals->map.is_fixed) {
        // A constant module: only builtins and sys take changes.
        if (self == &zv_module_builtins) {
            builtins_store(attr, dest[1]);
            dest[0] = ZV_OBJ_NULL;
        } else if (self == &zv_module_sys) {
            zv_module_sys_attr(attr, dest);
        }
        return;
    }
    if (dest[1] == ZV_OBJ_NULL) {
        zv_obj_dict_delete(ZV_OBJ_FROM_PTR(globals), zv_obj_new_qstr(attr));
    } else {
        zv_obj_dict_store(ZV_OBJ_FROM_PTR(globals), zv_obj_new_qstr(attr), dest[1]);
    }
    dest[0] = ZV_OBJ_NULL;
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_module, ZV_QSTR_module, ZV_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

zv_obj_t zv_obj_new_module(qstr module_name) {
    zv_obj_t modules = ZV_OBJ_FROM_PTR(&ZV_STATE_VM(zv_loaded_modules_dict));
    zv_obj_t key = zv_obj_new_qstr(module_name);
    zv_map_elem_t *elem = zv_map_lookup(zv_obj_dict_get_map(modules), key, ZV_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    // Built completely before it is registered, so that a MemoryError
    // leaves sys.modules as it was.
    zv_obj_module_t *o = zv_obj_malloc<zv_obj_module_t>(&zv_type_module);
    zv_obj_t module = ZV_OBJ_FROM_PTR(o);
    zv_obj_t globals = zv_obj_new_dict(1);
    o->globals = ZV_OBJ_TO_PTR<zv_obj_dict_t>(globals);
    zv_obj_dict_store(globals, zv_obj_new_qstr(ZV_QSTR___name__), key);
    zv_obj_dict_store(modules, key, module);
    return module;
}

zv_obj_t zv_module_get_builtin(qstr module_name, bool extensible) {
    const zv_map_t *table = extensible ? &zv_builtin_extensible_module_map : &zv_builtin_module_map;
    zv_map_elem_t *elem = zv_map_lookup(const_cast<zv_map_t *>(table), zv_obj_new_qstr(module_name), ZV_MAP_LOOKUP);
    if (elem == nullptr) {
        if (!extensible && module_name == ZV_QSTR_usys) {
            return ZV_OBJ_FROM_PTR(&zv_module_sys);
        }
        return ZV_OBJ_NULL;
    }
    zv_obj_t module = elem->value;
    zv_map_elem_t *init = globals_lookup(zv_obj_module_get_globals(module), ZV_QSTR___init__);
    if (init != nullptr) {
        zv_call_function_0(init->value);
    }
    return module;
}

void zv_module_generic_attr(qstr attr, zv_obj_t *dest, const uint16_t *keys, zv_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; ++i) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == ZV_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != ZV_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = ZV_OBJ_NULL;
        }
        return;
    }
}

// The __main__ module: its globals are the main dictionary of the VM state,
// the name space a program runs in.
const zv_obj_module_t zv_module___main__ = {{&zv_type_module}, &zv_state_ctx.vm.dict_main};
ZV_REGISTER_MODULE(ZV_QSTR___main__, zv_module___main__, 480);

// The two tables are made at build time from every module's
// ZV_REGISTER_MODULE or ZV_REGISTER_EXTENSIBLE_MODULE declaration, in the
// order of their keys (py/native.h explains the keys).
#include "genhdr/moduledefs.generated.h"

namespace {

template <size_t N>
constexpr zv_map_t const_map(const zv_rom_map_elem_t (&table)[N]) {
    return zv_map_t{1, 1, 1, N, N, const_cast<zv_map_elem_t *>(table)};
}

const zv_rom_map_elem_t builtin_module_table[] = {ZV_BUILTIN_MODULE_ROWS};
#if ZV_BUILTIN_EXTENSIBLE_MODULE_COUNT > 0
const zv_rom_map_elem_t builtin_extensible_module_table[] = {ZV_BUILTIN_EXTENSIBLE_MODULE_ROWS};
#endif

}  // namespace

const zv_map_t zv_builtin_module_map = const_map(builtin_module_table);
#if ZV_BUILTIN_EXTENSIBLE_MODULE_COUNT > 0
const zv_map_t zv_builtin_extensible_module_map = const_map(builtin_extensible_module_table);
#else
const zv_map_t zv_builtin_extensible_module_map = {1, 1, 1, 0, 0, nullptr};
#endif

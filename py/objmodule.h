// Module objects and the built-in module tables.
//
// A module is an object holding a globals dictionary. A built-in module is
// a constant object whose globals are a constant dictionary, defined and
// registered in its own file with the native kit (py/native.h):
//
//   const zv_rom_map_elem_t struct_module_globals_table[] = {
//       {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_struct)},
//       ZV_ROW(ZV_QSTR_pack, struct_pack_obj),
//   };
//   ZV_DEFINE_CONST_MODULE(zv_module_struct, struct_module_globals_table);
//   ZV_REGISTER_MODULE(ZV_QSTR_struct, zv_module_struct, 350);
//
// The build collects the registrations into the two tables below.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objdict.h"

struct zv_obj_module_t {
    zv_obj_base_t base;
    zv_obj_dict_t *globals;
};

extern const zv_obj_type_t zv_type_module;

inline zv_obj_dict_t *zv_obj_module_get_globals(zv_obj_t module) {
    return ZV_OBJ_TO_PTR<zv_obj_module_t>(module)->globals;
}

inline bool zv_obj_is_module(zv_const_obj_t o) {
    return zv_obj_is_exact_type(o, &zv_type_module);
}

// The module registered under module_name in sys.modules, or a new one
// (globals holding only __name__) that is registered there.
zv_obj_t zv_obj_new_module(qstr module_name);

// The built-in module of that name from the main table, or with extensible
// from the table of modules that files may replace; null when there is
// none. A module found there that has an __init__ is called on every such
// lookup. In the main table "usys" is also "sys".
zv_obj_t zv_module_get_builtin(qstr module_name, bool extensible);

// For modules with a few writable attributes: keys is a zero-terminated
// list of names and values their slots. A load (dest[0] null) answers the
// value; a store (dest[0] the sentinel) replaces it and reports success by
// clearing dest[0]. Deleting is refused, and other names are left alone.
void zv_module_generic_attr(qstr attr, zv_obj_t *dest, const uint16_t *keys, zv_obj_t *values);

// Name to module object, in their table order: the main table, and the
// modules that a file on the filesystem may replace. Generated from the
// modules' ZV_REGISTER_MODULE and ZV_REGISTER_EXTENSIBLE_MODULE
// declarations (tools/gen_modules.py).
extern const zv_map_t zv_builtin_module_map;
extern const zv_map_t zv_builtin_extensible_module_map;

// Built-in modules that other core code refers to by address.
extern const zv_obj_module_t zv_module_builtins;
extern const zv_obj_module_t zv_module_sys;
extern const zv_obj_module_t zv_module___main__;
extern const zv_obj_module_t zv_module_collections;
extern const zv_obj_module_t zv_module_errno;

// The sys module's writable attributes (path), for the module attribute
// routine.
void zv_module_sys_attr(qstr attr, zv_obj_t *dest);

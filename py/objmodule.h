// Module objects and the built-in module tables.
//
// A module is an object holding a globals dictionary. A built-in module is
// a constant object whose globals are a constant dictionary:
//
//   const zv_rom_map_elem_t struct_module_globals_table[] = {
//       {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_struct)},
//       {ZV_ROM_QSTR(ZV_QSTR_pack), ZV_ROM_PTR(&struct_pack_obj)},
//   };
//   ZV_DEFINE_CONST_MODULE(zv_module_struct, struct_module_globals_table);
//
// and becomes importable by a row in one of the two tables (py/objmodule.cpp).
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

struct zv_obj_module_t {
    zv_obj_base_t base;
    zv_obj_dict_t *globals;
};

extern const zv_obj_type_t zv_type_module;

// A constant module over a constant globals table; the dictionary is
// defined beside the module as <module>_globals.
#define ZV_DEFINE_CONST_MODULE(module_name, table_name)                                     \
    ZV_DEFINE_CONST_DICT(module_name##_globals, table_name);                                \
    const zv_obj_module_t module_name = {                                                   \
        {&zv_type_module}, const_cast<zv_obj_dict_t *>(&module_name##_globals)}

inline zv_obj_dict_t *zv_obj_module_get_globals(zv_obj_t module) {
    return ZV_OBJ_TO_PTR<zv_obj_module_t>(module)->globals;
}

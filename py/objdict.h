// The dictionary object: an object header and the map it wraps.
#pragma once

#include <cstddef>
#include <type_traits>

#include "py/map.h"
#include "py/obj.h"

struct zv_obj_dict_t {
    zv_obj_base_t base;
    zv_map_t map;
};
static_assert(offsetof(zv_obj_dict_t, map) == sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_obj_dict_t>);

extern const zv_obj_type_t zv_type_dict;

// A constant dictionary over a constant array of (key, value) pairs: the map
// is fixed (and ordered, and keyed by interned strings), used = alloc = the
// array's length, and the array is never written or freed. This is what a
// constant type's locals_dict and a built-in module's globals point to:
//
//   const zv_rom_map_elem_t int_locals_table[] = {
//       {ZV_ROM_QSTR(ZV_QSTR_from_bytes), ZV_ROM_PTR(&int_from_bytes_obj)},
//       {ZV_ROM_QSTR(ZV_QSTR_to_bytes), ZV_ROM_PTR(&int_to_bytes_obj)},
//   };
//   ZV_DEFINE_CONST_DICT(int_locals_dict, int_locals_table);
template <size_t N>
constexpr zv_obj_dict_t zv_const_dict(const zv_obj_type_t *type,
                                      const zv_rom_map_elem_t (&table)[N]) {
    static_assert(N < (size_t(1) << 29), "a constant table is too long for the map header");
    return zv_obj_dict_t{
        {type},
        {1, 1, 1, N, N, const_cast<zv_map_elem_t *>(table)},
    };
}

#define ZV_DEFINE_CONST_DICT(dict_name, table_name) \
    constinit const zv_obj_dict_t dict_name = zv_const_dict(&zv_type_dict, table_name)

// A new, empty dictionary with room for n entries.
zv_obj_t zv_obj_new_dict(size_t n);
// d[key] = value, d[key], del d[key] (the last two raise KeyError).
zv_obj_t zv_obj_dict_store(zv_obj_t self, zv_obj_t key, zv_obj_t value);
zv_obj_t zv_obj_dict_get(zv_obj_t self, zv_obj_t key);
zv_obj_t zv_obj_dict_delete(zv_obj_t self, zv_obj_t key);
inline zv_map_t *zv_obj_dict_get_map(zv_obj_t self) {
    return &ZV_OBJ_TO_PTR<zv_obj_dict_t>(self)->map;
}

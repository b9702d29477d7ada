// Dictionaries, ordered dictionaries and their key, value and item views:
// object layers over the hash map of py/map.h.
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

// dict, and OrderedDict (a dict whose map is in the ordered form). The two
// share every slot routine.
extern const zv_obj_type_t zv_type_dict;
extern const zv_obj_type_t zv_type_ordereddict;

// A constant dictionary over a constant array of (key, value) pairs: the map
// is fixed (and ordered, and keyed by interned strings), used = alloc = the
// array's length, and the array is never written or freed. This is what a
// constant type's locals_dict and a built-in module's globals point to
// (rows written with ZV_ROW of py/native.h):
//
//   const zv_rom_map_elem_t int_locals_table[] = {
//       ZV_ROW(ZV_QSTR_from_bytes, int_from_bytes_obj),
//       ZV_ROW(ZV_QSTR_to_bytes, int_to_bytes_obj),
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
// Makes *dict an empty dict with room for n entries (for dictionaries
// embedded in other objects).
void zv_obj_dict_init(zv_obj_dict_t *dict, size_t n);
size_t zv_obj_dict_len(zv_obj_t self);
// d[key] = value, d[key], del d[key] (the last two raise KeyError carrying
// the key). Changing a constant dictionary raises TypeError.
zv_obj_t zv_obj_dict_store(zv_obj_t self, zv_obj_t key, zv_obj_t value);
zv_obj_t zv_obj_dict_get(zv_obj_t self, zv_obj_t key);
zv_obj_t zv_obj_dict_delete(zv_obj_t self, zv_obj_t key);
// A new dictionary of the same type, capacity, positions and flags (never
// fixed).
zv_obj_t zv_obj_dict_copy(zv_obj_t self);
// Whether o is a dict or an OrderedDict (its type's constructor is the
// dictionary constructor).
bool zv_obj_is_dict_or_ordereddict(zv_obj_t o);
// Raises TypeError (no message) when the dictionary is a constant table;
// every changing operation calls it first.
void zv_ensure_not_fixed(const zv_obj_dict_t *dict);
inline zv_map_t *zv_obj_dict_get_map(zv_obj_t self) {
    return &ZV_OBJ_TO_PTR<zv_obj_dict_t>(self)->map;
}
// The next filled entry at or after table position *cur (advancing *cur
// past it), or null at the end: iteration in the table's order.
zv_map_elem_t *zv_dict_iter_next(zv_obj_dict_t *dict, size_t *cur);

// ---------------------------------------------------------------------------
// Views

enum zv_dict_view_kind_t : uint8_t {
    ZV_DICT_VIEW_ITEMS = 0,
    ZV_DICT_VIEW_KEYS = 1,
    ZV_DICT_VIEW_VALUES = 2,
};

struct zv_obj_dict_view_t {
    zv_obj_base_t base;
    zv_obj_t dict;
    zv_dict_view_kind_t kind;
};
static_assert(std::is_trivially_destructible_v<zv_obj_dict_view_t>);

extern const zv_obj_type_t zv_type_dict_view;
// "dict_items", "dict_keys", "dict_values", by kind.
extern const qstr_short_t zv_dict_view_names[3];

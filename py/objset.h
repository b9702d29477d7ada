// set and frozenset: object layers over the hash set of py/map.h.
#pragma once

#include <cstddef>
#include <type_traits>

#include "py/map.h"
#include "py/obj.h"

struct zv_obj_set_t {
    zv_obj_base_t base;
    zv_set_t set;
};
static_assert(std::is_trivially_destructible_v<zv_obj_set_t>);

extern const zv_obj_type_t zv_type_set;
extern const zv_obj_type_t zv_type_frozenset;

// A new set holding the n given items (the loop's set display).
zv_obj_t zv_obj_new_set(size_t n, const zv_obj_t *items);
// Adds item to a set (the loop's set comprehension).
void zv_obj_set_store(zv_obj_t self, zv_obj_t item);
// Whether o is a set or a frozenset.
bool zv_obj_is_set_or_frozenset(zv_obj_t o);

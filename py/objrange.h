// range objects and their iterator.
#pragma once

#include <type_traits>

#include "py/obj.h"

struct zv_obj_range_t {
    zv_obj_base_t base;
    zv_int_t start;
    zv_int_t stop;
    zv_int_t step;
};
static_assert(std::is_trivially_destructible_v<zv_obj_range_t>);

extern const zv_obj_type_t zv_type_range;

// The number of values, computed in 64 bits so that no stop - start wraps.
int64_t zv_obj_range_len(const zv_obj_range_t *r);

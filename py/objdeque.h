// deque(iterable, maxlen[, flags]): a ring of maxlen + 1 slots, so that a
// full ring and an empty one differ.
#pragma once

#include <type_traits>

#include "py/obj.h"

struct zv_obj_deque_t {
    zv_obj_base_t base;
    size_t alloc;  // slots: maxlen + 1
    size_t i_get;  // the oldest item
    size_t i_put;  // the next free slot
    zv_int_t flags;
    zv_obj_t *items;
};
static_assert(std::is_trivially_destructible_v<zv_obj_deque_t>);

// Flag bit: appending to a full deque raises IndexError instead of
// dropping the item at the other end.
constexpr zv_int_t ZV_DEQUE_FLAG_CHECK_OVERFLOW = 1;

extern const zv_obj_type_t zv_type_deque;

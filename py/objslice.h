// Slice objects and their resolution against a sequence length.
#pragma once

#include <type_traits>

#include "py/obj.h"

// start, stop and step are handles, None when absent. The interpreter loop
// builds objects of this layout on the machine stack for a slice subscript
// that is fused with BUILD_SLICE, so the layout must not change.
struct zv_obj_slice_t {
    zv_obj_base_t base;
    zv_obj_t start;
    zv_obj_t stop;
    zv_obj_t step;
};
static_assert(sizeof(zv_obj_slice_t) == 4 * sizeof(zv_obj_t));
static_assert(std::is_trivially_destructible_v<zv_obj_slice_t>);

// A slice resolved against a length: machine integers.
struct zv_bound_slice_t {
    zv_int_t start;
    zv_int_t stop;
    zv_int_t step;
};

extern const zv_obj_type_t zv_type_slice;

zv_obj_t zv_obj_new_slice(zv_obj_t start, zv_obj_t stop, zv_obj_t step);
// Resolves a slice against a sequence of `length` items: a step of None is
// 1, 0 raises ValueError; with a positive step, missing bounds are 0 and
// length and both are clamped to 0 .. length; with a negative step missing
// bounds are length - 1 and -1 and both are clamped to -1 .. length - 1.
// Negative bounds count from the end first.
void zv_obj_slice_indices(zv_obj_t self, size_t length, zv_bound_slice_t *result);

// The two steps of zv_obj_slice_indices. Converting the bounds runs their
// __index__ or __int__, which may change the sequence being sliced, so a
// mutable sequence unpacks first and reads its length only afterwards.
struct zv_unpacked_slice_t {
    zv_int_t start;
    zv_int_t stop;
    zv_int_t step;
    bool has_start;  // false: the bound was None
    bool has_stop;
};
void zv_obj_slice_unpack(zv_obj_t self, zv_unpacked_slice_t *result);
void zv_obj_slice_resolve(const zv_unpacked_slice_t *slice, size_t length, zv_bound_slice_t *result);
// The raw start, stop and step handles.
void zv_obj_slice_get(zv_obj_t self, zv_obj_t *start, zv_obj_t *stop, zv_obj_t *step);

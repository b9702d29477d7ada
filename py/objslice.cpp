// Slice objects: slice(stop), slice(start, stop[, step]), their attributes,
// and the resolution of a slice against a sequence length that every
// sequence type uses.
#include "py/objslice.h"

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Keeps the bounds of a slice exactly as given and turns them into machine integers only once a
// length is known. Construction, printing and attribute reads work on the raw handles, so a bound
// that is not an integer is not rejected until the slice is resolved. zv_obj_slice_indices does
// that resolving, for C++ callers directly and for Python through slice.indices, which wraps the
// result in a tuple. Nothing here changes a slice once it is built, so one object can be resolved
// against different lengths.
zv_obj_t zv_obj_new_slice(zv_obj_t start, zv_obj_t stop, zv_obj_t step) {
    zv_obj_slice_t *s = zv_obj_malloc<zv_obj_slice_t>(&zv_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return ZV_OBJ_FROM_PTR(s);
}

void zv_obj_slice_get(zv_obj_t self, zv_obj_t *start, zv_obj_t *stop, zv_obj_t *step) {
    const zv_obj_slice_t *s = ZV_OBJ_TO_PTR<zv_obj_slice_t>(self);
    *start = s->start;
    *stop = s->stop;
    *step = s->step;
}

// A bound given for a negative step: counted from the end when negative,
// then kept within -1 .. length - 1.
static zv_int_t clamp_for_negative_step(zv_int_t v, zv_int_t length) {
    // With length 5, -2 becomes 3, while -7 becomes -2 and ends at -1, the position just before
    // the first item.
    if (v < 0) {
        v += length;
        if (v < 0) {
            v = -1;
        }
    } else if (v >= length) {
        // For length 0 this gives -1, the same as the default stop, so the range is empty.
        v = length - 1;
    }
    return v;
}

// A bound given for a positive step: counted from the end when negative,
// then kept within 0 .. length.
static zv_int_t clamp_for_positive_step(zv_int_t v, zv_int_t length) {
    // With length 5, -2 becomes 3, -7 becomes 0 and 9 becomes 5, one past the last item.
    if (v < 0) {
        v += length;
        if (v < 0) {
            v = 0;
        }
    } else if (v > length) {
        v = length;
    }
    return v;
}

void zv_obj_slice_unpack(zv_obj_t self, zv_unpacked_slice_t *result) {
    const zv_obj_slice_t *s = ZV_OBJ_TO_PTR<zv_obj_slice_t>(self);
    zv_int_t step = 1;
    if (s->step != zv_const_none) {
        step = zv_obj_get_int(s->step);
        if (step == 0) {
            zv_raise_ValueError_varg(ZV_ERROR_TEXT("%q step cannot be zero"), static_cast<qstr>(ZV_QSTR_slice));
        }
    }
    result->step = step;
    result->has_start = s->start != zv_const_none;
    result->start = result->has_start ? zv_obj_get_int(s->start) : 0;
    result->has_stop = s->stop != zv_const_none;
    result->stop = result->has_stop ? zv_obj_get_int(s->stop) : 0;
}

void zv_obj_slice_resolve(const zv_unpacked_slice_t *s, size_t length_in, zv_bound_slice_t *result) {
    zv_int_t length = static_cast<zv_int_t>(length_in);
    zv_int_t step = s->step;
    zv_int_t start, stop;
    if (step > 0) {
        start = s->has_start ? clamp_for_positive_step(s->start, length) : 0;
        stop = s->has_stop ? clamp_for_positive_step(s->stop, length) : length;
    } else {
        start = s->has_start ? clamp_for_negative_step(s->start, length) : length - 1;
        stop = s->has_stop ? clamp_for_negative_step(s->stop, length) : -1;
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

void zv_obj_slice_indices(zv_obj_t self, size_t length, zv_bound_slice_t *result) {
    zv_unpacked_slice_t s;
    zv_obj_slice_unpack(self, &s);
    zv_obj_slice_resolve(&s, length, result);
}

static void slice_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_slice_t *s = ZV_OBJ_TO_PTR<zv_obj_slice_t>(self);
    zv_print_str(print, "slice(");
    // All three parts are printed whatever the constructor was given, so slice(3) shows as
    // slice(None, 3, None).
    zv_obj_print_helper(print, s->start, PRINT_REPR);
    zv_print_str(print, ", ");
    zv_obj_print_helper(print, s->stop, PRINT_REPR);
    zv_print_str(print, ", ");
    zv_obj_print_helper(print, s->step, PRINT_REPR);
    zv_print_str(print, ")");
}

// slice.indices(length): the resolved (start, stop, step).
static zv_obj_t slice_indices(zv_obj_t self, zv_obj_t length_in) {
    zv_int_t length = zv_obj_get_int(length_in);
    // Must come before the cast to size_t, which would turn a negative length into a huge one.
    if (length < 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("length should not be negative"));
    }
    zv_bound_slice_t b;
    zv_obj_slice_indices(self, static_cast<size_t>(length), &b);
    zv_obj_t items[3] = {zv_obj_new_int(b.start), zv_obj_new_int(b.stop), zv_obj_new_int(b.step)};
    return zv_obj_new_tuple(3, items);
}

static constexpr zv_obj_fun_builtin_fixed_t slice_indices_obj = zv_fun(slice_indices);

static void slice_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    // A non-null dest[0] on entry marks a store or delete; returning with dest untouched leaves it
    // unhandled.
    if (dest[0] != ZV_OBJ_NULL) {
        // Slices are read-only.
        return;
    }
    const zv_obj_slice_t *s = ZV_OBJ_TO_PTR<zv_obj_slice_t>(self);
    switch (attr) {
        case ZV_QSTR_start:
            dest[0] = s->start;
            break;
        case ZV_QSTR_stop:
            dest[0] = s->stop;
            break;
        case ZV_QSTR_step:
            dest[0] = s->step;
            break;
        case ZV_QSTR_indices:
            dest[0] = ZV_OBJ_FROM_PTR(&slice_indices_obj);
            // Filling dest[1] binds the function to this slice, which then arrives as the first
            // argument of slice_indices.
            dest[1] = self;
            break;
        default:
            break;
    }
}

// slice(stop) or slice(start, stop[, step]).
static zv_obj_t slice_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    if (type != &zv_type_slice) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("Cannot subclass slice"));
    }
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 3, false));
    // A lone argument is the stop, not the start.
    if (n_args == 1) {
        return zv_obj_new_slice(zv_const_none, args[0], zv_const_none);
    }
    return zv_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : zv_const_none);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_slice, ZV_QSTR_slice, ZV_TYPE_FLAG_NONE,
                         make_new, slice_make_new,
                         print, slice_print,
                         attr, slice_attr);

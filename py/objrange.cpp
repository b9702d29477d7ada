// range(stop), range(start, stop[, step]): length, truth, indexing, slicing,
// printing, the start/stop/step attributes and the iterator.
#include "py/objrange.h"

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

int64_t zv_obj_range_len(const zv_obj_range_t *r) {
    // The difference of two machine words and the step fit 64 bits, so
    // neither stop - start nor the rounding can wrap (not even for step -1).
    int64_t span = static_cast<int64_t>(r->stop) - r->start;
    int64_t step = r->step;
    int64_t len;
    if (step > 0) {
        len = span <= 0 ? 0 : (span + step - 1) / step;
    } else {
        len = span >= 0 ? 0 : (span + step + 1) / step;
    }
    return len;
}

// The length as a sequence length: lengths beyond what a small int holds
// cannot be used for len(), indices or slices.
static size_t range_len_checked(const zv_obj_range_t *r) {
    int64_t len = zv_obj_range_len(r);
    if (len > ZV_SMALL_INT_MAX) {
        zv_raise_OverflowError_varg(ZV_ERROR_TEXT("small int overflow"));
    }
    return static_cast<size_t>(len);
}

// A value computed for a new range that must fit a machine word.
static zv_int_t range_word(int64_t v) {
    if (v > INTPTR_MAX || v < INTPTR_MIN) {
        zv_raise_OverflowError_varg(ZV_ERROR_TEXT("small int overflow"));
    }
    return static_cast<zv_int_t>(v);
}

static zv_obj_t range_new(zv_int_t start, zv_int_t stop, zv_int_t step) {
    zv_obj_range_t *r = zv_obj_malloc<zv_obj_range_t>(&zv_type_range);
    r->start = start;
    r->stop = stop;
    r->step = step;
    return ZV_OBJ_FROM_PTR(r);
}

static zv_obj_t range_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 3, false));
    zv_int_t start = 0;
    zv_int_t stop;
    zv_int_t step = 1;
    if (n_args == 1) {
        stop = zv_obj_get_int(args[0]);
    } else {
        start = zv_obj_get_int(args[0]);
        stop = zv_obj_get_int(args[1]);
        if (n_args == 3) {
            step = zv_obj_get_int(args[2]);
            if (step == 0) {
                zv_raise_ValueError_varg(ZV_ERROR_TEXT("%q step cannot be zero"), static_cast<qstr>(ZV_QSTR_range));
            }
        }
    }
    return range_new(start, stop, step);
}

static void range_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_range_t *r = ZV_OBJ_TO_PTR<zv_obj_range_t>(self);
    zv_printf(print, "range(%d, %d", static_cast<int>(r->start), static_cast<int>(r->stop));
    if (r->step == 1) {
        zv_print_str(print, ")");
    } else {
        zv_printf(print, ", %d)", static_cast<int>(r->step));
    }
}

static zv_obj_t range_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_range_t *r = ZV_OBJ_TO_PTR<zv_obj_range_t>(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(zv_obj_range_len(r) > 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(range_len_checked(r)));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t range_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value != ZV_OBJ_SENTINEL) {
        return ZV_OBJ_NULL;
    }
    // An instance of a Python subclass of range: its native range.
    self = zv_obj_native_self(self, &zv_type_range);
    const zv_obj_range_t *r = ZV_OBJ_TO_PTR<zv_obj_range_t>(self);
    if (zv_obj_is_exact_type(index, &zv_type_slice)) {
        zv_bound_slice_t b;
        zv_obj_slice_indices(index, range_len_checked(r), &b);
        int64_t start = r->start + static_cast<int64_t>(b.start) * r->step;
        int64_t stop = r->start + static_cast<int64_t>(b.stop) * r->step;
        int64_t step = static_cast<int64_t>(b.step) * r->step;
        // The values of the new range all lie inside this one; a stop beyond
        // the machine word is moved to its end, which selects the same values.
        if (stop > INTPTR_MAX) {
            stop = INTPTR_MAX;
        } else if (stop < INTPTR_MIN) {
            stop = INTPTR_MIN;
        }
        return range_new(range_word(start), static_cast<zv_int_t>(stop), range_word(step));
    }
    // The index rules of sequences, against the 64-bit length: a range too
    // long for len() can still be indexed.
    zv_int_t i;
    if (!zv_obj_get_int_maybe(index, &i)) {
        zv_raise_TypeError_varg(ZV_ERROR_TEXT("%q indices must be integers, not %s"),
                                static_cast<qstr>(ZV_QSTR_range), zv_obj_get_type_str(index));
    }
    int64_t len = zv_obj_range_len(r);
    int64_t pos = i < 0 ? i + len : i;
    if (pos < 0 || pos >= len) {
        zv_raise_IndexError_varg(ZV_ERROR_TEXT("%q out of range"), static_cast<qstr>(ZV_QSTR_index));
    }
    return zv_obj_new_int(static_cast<zv_int_t>(r->start + pos * r->step));
}

static void range_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;
    }
    const zv_obj_range_t *r = ZV_OBJ_TO_PTR<zv_obj_range_t>(self);
    switch (attr) {
        case ZV_QSTR_start:
            dest[0] = zv_obj_new_int(r->start);
            break;
        case ZV_QSTR_stop:
            dest[0] = zv_obj_new_int(r->stop);
            break;
        case ZV_QSTR_step:
            dest[0] = zv_obj_new_int(r->step);
            break;
        default:
            break;
    }
}

// The iterator: the current value, the stop and the step.
struct zv_obj_range_it_t {
    zv_obj_base_t base;
    zv_int_t cur;
    zv_int_t stop;
    zv_int_t step;
};
static_assert(sizeof(zv_obj_range_it_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t range_it_iternext(zv_obj_t self_in) {
    zv_obj_range_it_t *it = ZV_OBJ_TO_PTR<zv_obj_range_it_t>(self_in);
    zv_int_t cur = it->cur;
    if (it->step > 0 ? cur >= it->stop : cur <= it->stop) {
        return ZV_OBJ_NULL;
    }
    // A step past the end of the machine word ends the iteration instead of
    // wrapping round to the other end.
    if (__builtin_add_overflow(cur, it->step, &it->cur)) {
        it->cur = it->stop;
    }
    return zv_obj_new_int(cur);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_range_it, ZV_QSTR_iterator, ZV_TYPE_FLAG_ITER_NEXT,
                         iternext, range_it_iternext);

static zv_obj_t range_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    const zv_obj_range_t *r = ZV_OBJ_TO_PTR<zv_obj_range_t>(self);
    zv_obj_range_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_range_it_t *>(iter_buf)
                                                : zv_obj_malloc<zv_obj_range_it_t>(&zv_type_range_it);
    it->base.type = &zv_type_range_it;
    it->cur = r->start;
    it->stop = r->stop;
    it->step = r->step;
    return ZV_OBJ_FROM_PTR(it);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_range, ZV_QSTR_range, ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, range_make_new,
                         print, range_print,
                         unary_op, range_unary_op,
                         attr, range_attr,
                         subscr, range_subscr,
                         getiter, range_getiter);

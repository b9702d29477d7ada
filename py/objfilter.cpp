// filter(function, iterable): the items for which the function answers a
// true value; with None, the items that are true themselves.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Filters lazily: construction only takes an iterator and stores it beside the function, and each
// filter_iternext call pulls items until one passes. Nothing is buffered, so rejected items are
// gone for good.
struct zv_obj_filter_t {
    zv_obj_base_t base;
    zv_obj_t fun;
    zv_obj_t iter;
};

zv_obj_t filter_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(2, 2, false));
    // Done before the allocation, so an argument that cannot be iterated raises before a filter
    // object exists.
    zv_obj_t iter = zv_getiter(args[1], nullptr);
    zv_obj_filter_t *f = zv_obj_malloc<zv_obj_filter_t>(&zv_type_filter);
    f->fun = args[0];
    f->iter = iter;
    return ZV_OBJ_FROM_PTR(f);
}

zv_obj_t filter_iternext(zv_obj_t self_in) {
    zv_obj_filter_t *f = ZV_OBJ_TO_PTR<zv_obj_filter_t>(self_in);
    for (;;) {
        zv_obj_t item = zv_iternext(f->iter);
        if (item == ZV_OBJ_NULL) {
            return ZV_OBJ_NULL;
        }
        // None is recognised by its handle and not called; the item then serves as its own
        // verdict.
        zv_obj_t verdict = f->fun == zv_const_none ? item : zv_call_function_1(f->fun, item);
        if (zv_obj_is_true(verdict)) {
            return item;
        }
    }
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_filter, ZV_QSTR_filter, ZV_TYPE_FLAG_ITER_NEXT,
                         make_new, filter_make_new,
                         iternext, filter_iternext);

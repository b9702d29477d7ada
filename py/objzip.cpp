// zip(*iterables): tuples of one item from each iterator, up to the
// shortest.
#include "py/argcheck.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Construction turns the arguments into iterators, kept in order in the trailing array; each step
// then draws from them in that order into a new tuple, stopping at the first one that runs out.
struct zv_obj_zip_t {
    zv_obj_base_t base;
    size_t n_iters;
    zv_obj_t iters[];
};

zv_obj_t zip_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, ZV_OBJ_FUN_ARGS_MAX, false));
    size_t extra;
    if (zv_size_mul_overflows(n_args, sizeof(zv_obj_t), &extra)) {
        m_malloc_fail(SIZE_MAX);
    }
    zv_obj_zip_t *z = zv_obj_malloc<zv_obj_zip_t>(&zv_type_zip, extra);
    z->n_iters = 0;
    // n_iters rises only once a slot is filled, so it never counts an unset one, even if
    // zv_getiter raises.
    for (size_t i = 0; i < n_args; ++i) {
        z->iters[i] = zv_getiter(args[i], nullptr);
        z->n_iters = i + 1;
    }
    return ZV_OBJ_FROM_PTR(z);
}

zv_obj_t zip_iternext(zv_obj_t self_in) {
    zv_obj_zip_t *z = ZV_OBJ_TO_PTR<zv_obj_zip_t>(self_in);
    // Without this, zip() would yield empty tuples forever.
    if (z->n_iters == 0) {
        return ZV_OBJ_NULL;
    }
    zv_obj_t tuple = zv_obj_new_tuple(z->n_iters, nullptr);
    zv_obj_t *items = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < z->n_iters; ++i) {
        zv_obj_t item = zv_iternext(z->iters[i]);
        // Items already drawn are lost: zip([1, 2], [3]) takes the 2 before it ends.
        if (item == ZV_OBJ_NULL) {
            // Nobody else has seen the tuple.
            zv_obj_tuple_del(tuple);
            return ZV_OBJ_NULL;
        }
        items[i] = item;
    }
    return tuple;
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_zip, ZV_QSTR_zip, ZV_TYPE_FLAG_ITER_NEXT,
                         make_new, zip_make_new,
                         iternext, zip_iternext);

// enumerate(iterable, start=0): yields (count, item) tuples.
#include "py/argcheck.h"
#include "py/native.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Pairs each item of another iterator with a running count. Construction takes the iterator and
// the start value; each step then pulls one item, builds the tuple and moves the count on, so a
// start of 5 over "ab" gives (5, 'a') and (6, 'b').
struct zv_obj_enumerate_t {
    zv_obj_base_t base;
    zv_obj_t iter;
    zv_int_t cur;
};

zv_obj_t enumerate_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_iterable, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_start, ZV_ARG_INT, {.u_int = 0}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all_kw_array(n_args, n_kw, args, allowed, vals);
    // No scratch buffer is passed: the iterator is kept in the new object and must outlive this
    // call, which a buffer on this stack frame would not.
    zv_obj_t iter = zv_getiter(vals[ARG_iterable].u_obj, nullptr);
    zv_obj_enumerate_t *e = zv_obj_malloc<zv_obj_enumerate_t>(&zv_type_enumerate);
    e->iter = iter;
    e->cur = vals[ARG_start].u_int;
    return ZV_OBJ_FROM_PTR(e);
}

zv_obj_t enumerate_iternext(zv_obj_t self_in) {
    zv_obj_enumerate_t *e = ZV_OBJ_TO_PTR<zv_obj_enumerate_t>(self_in);
    zv_obj_t item = zv_iternext(e->iter);
    // The item is fetched before the count is touched, so reaching the end neither advances the
    // count nor builds a tuple.
    if (item == ZV_OBJ_NULL) {
        return ZV_OBJ_NULL;
    }
    zv_obj_t pair[2] = {zv_obj_new_int(e->cur), item};
    e->cur += 1;
    return zv_obj_new_tuple(2, pair);
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_enumerate, ZV_QSTR_enumerate, ZV_TYPE_FLAG_ITER_NEXT,
                         make_new, enumerate_make_new,
                         iternext, enumerate_iternext);

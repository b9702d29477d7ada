// reversed(sequence): the object's own __reversed__ when it has one,
// otherwise an iterator that reads the length once and yields the items by
// index from the end.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

struct zv_obj_reversed_t {
    zv_obj_base_t base;
    zv_obj_t seq;
    size_t remaining;
};

zv_obj_t reversed_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 1, false));
    zv_obj_t dest[2];
    zv_load_method_maybe(args[0], ZV_QSTR___reversed__, dest);
    if (dest[0] != ZV_OBJ_NULL) {
        return zv_call_method_n_kw(0, 0, dest);
    }
    zv_obj_t len = zv_obj_len(args[0]);
    zv_obj_reversed_t *r = zv_obj_malloc<zv_obj_reversed_t>(&zv_type_reversed);
    r->seq = args[0];
    r->remaining = static_cast<size_t>(zv_obj_small_int_value(len));
    return ZV_OBJ_FROM_PTR(r);
}

zv_obj_t reversed_iternext(zv_obj_t self_in) {
    zv_obj_reversed_t *r = ZV_OBJ_TO_PTR<zv_obj_reversed_t>(self_in);
    if (r->remaining == 0) {
        return ZV_OBJ_NULL;
    }
    r->remaining -= 1;
    // A list that shrank below the next index while it was iterated ends
    // the iteration there, as an index past the end of a sequence does.
    if (zv_obj_is_exact_type(r->seq, &zv_type_list) && r->remaining >= ZV_OBJ_TO_PTR<zv_obj_list_t>(r->seq)->len) {
        r->remaining = 0;
        return ZV_OBJ_NULL;
    }
    return zv_obj_subscr(r->seq, zv_obj_new_small_int(static_cast<zv_int_t>(r->remaining)), ZV_OBJ_SENTINEL);
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_reversed, ZV_QSTR_reversed, ZV_TYPE_FLAG_ITER_NEXT,
                         make_new, reversed_make_new,
                         iternext, reversed_iternext);

// map(function, iterable, ...): the function applied to one item of each
// iterator, until any of them is exhausted.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Steps several iterators in parallel and passes their items to a function as positional
// arguments. Construction turns each iterable into an iterator once and keeps it in the array at
// the object's tail. Each later step pulls from them in order, so the iterators hold the progress
// and the object stays unchanged.
struct zv_obj_map_t {
    zv_obj_base_t base;
    zv_obj_t fun;
    size_t n_iters;
    zv_obj_t iters[];
};

zv_obj_t map_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(2, ZV_OBJ_FUN_ARGS_MAX, false));
    size_t extra;
    // The argument check guarantees at least two arguments, so n_args - 1 cannot wrap; map(f, a,
    // b) reserves room for 2 handles.
    if (zv_size_mul_overflows(n_args - 1, sizeof(zv_obj_t), &extra)) {
        m_malloc_fail(SIZE_MAX);
    }
    zv_obj_map_t *m = zv_obj_malloc<zv_obj_map_t>(&zv_type_map, extra);
    m->fun = args[0];
    m->n_iters = 0;
    for (size_t i = 1; i < n_args; ++i) {
        m->iters[i - 1] = zv_getiter(args[i], nullptr);
        // Raised after each store, so n_iters covers only filled slots if a later zv_getiter
        // raises.
        m->n_iters = i;
    }
    return ZV_OBJ_FROM_PTR(m);
}

// Arguments of up to this many iterators are gathered on the machine stack.
constexpr size_t MAP_STACK_ARGS = 8;

zv_obj_t map_iternext(zv_obj_t self_in) {
    zv_obj_map_t *m = ZV_OBJ_TO_PTR<zv_obj_map_t>(self_in);
    zv_obj_t stack_args[MAP_STACK_ARGS] = {};
    zv_obj_t *call_args = stack_args;
    if (m->n_iters > MAP_STACK_ARGS) {
        call_args = static_cast<zv_obj_t *>(m_malloc(m->n_iters * sizeof(zv_obj_t)));
    }
    for (size_t i = 0; i < m->n_iters; ++i) {
        zv_obj_t item = zv_iternext(m->iters[i]);
        // Items already pulled in this round are dropped: if the second iterator is exhausted, the
        // first has still moved on by one.
        if (item == ZV_OBJ_NULL) {
            if (call_args != stack_args) {
                m_free(call_args);
            }
            return ZV_OBJ_NULL;
        }
        call_args[i] = item;
    }
    zv_obj_t result = zv_call_function_n_kw(m->fun, m->n_iters, 0, call_args);
    if (call_args != stack_args) {
        m_free(call_args);
    }
    return result;
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_map, ZV_QSTR_map, ZV_TYPE_FLAG_ITER_NEXT,
                         make_new, map_make_new,
                         iternext, map_iternext);

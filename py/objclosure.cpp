// Closures: a function together with the cells of the variables it closed
// over, which it receives as its first arguments.
#include <cstring>

#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"

// Calls up to this many words of combined arguments use an array on the
// machine stack; longer ones a heap block freed after the call.
constexpr size_t CLOSURE_STACK_ARGS = 5;

// The closure's cells, then the caller's arguments.
static void combine_args(zv_obj_t *combined, const zv_obj_closure_t *self, size_t n_words, const zv_obj_t *args) {
    memcpy(combined, self->closed, self->n_closed * sizeof(zv_obj_t));
    if (n_words > self->n_closed) {
        memcpy(combined + self->n_closed, args, (n_words - self->n_closed) * sizeof(zv_obj_t));
    }
}

static zv_obj_t closure_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_closure_t *self = ZV_OBJ_TO_PTR<zv_obj_closure_t>(self_in);
    size_t n_closed = self->n_closed;
    if (n_kw == 0 && zv_obj_is_exact_type(self->fun, &zv_type_fun_bc)) {
        // A byte-code function that takes the cells and the values as its
        // positional parameters: they are bound into its frame from where
        // they are, with no combined array (null: it does not take them so).
        zv_obj_t result = zv_fun_bc_call_positional(self->fun, n_closed, self->closed, n_args, args);
        if (result != ZV_OBJ_NULL) {
            return result;
        }
    }
    size_t n_words = n_closed + n_args + 2 * n_kw;
    if (n_words <= CLOSURE_STACK_ARGS) {
        zv_obj_t combined[CLOSURE_STACK_ARGS];
        combine_args(combined, self, n_words, args);
        return zv_call_function_n_kw(self->fun, n_closed + n_args, n_kw, combined);
    }
    zv_obj_t *combined = m_new<zv_obj_t>(n_words);
    combine_args(combined, self, n_words, args);
    zv_obj_t result = zv_call_function_n_kw(self->fun, n_closed + n_args, n_kw, combined);
    m_del(combined);
    return result;
}

static void closure_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind) {
    const zv_obj_closure_t *self = ZV_OBJ_TO_PTR<zv_obj_closure_t>(self_in);
    if (zv_obj_is_exact_type(self->fun, &zv_type_fun_bc)) {
        // To Python code a closure is the function it wraps.
        zv_printf(print, "<function %q at %p>", zv_obj_fun_get_name(self->fun), ZV_OBJ_TO_PTR(self_in));
    } else {
        zv_obj_print_helper(print, self->fun, kind);
    }
}

// Attribute loads are answered by the wrapped function.
static void closure_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;
    }
    zv_load_method_maybe(ZV_OBJ_TO_PTR<zv_obj_closure_t>(self_in)->fun, attr, dest);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_closure, ZV_QSTR_closure, ZV_TYPE_FLAG_BINDS_SELF,
                         call, closure_call,
                         print, closure_print,
                         attr, closure_attr);

zv_obj_t zv_obj_new_closure(zv_obj_t fun, size_t n_closed, const zv_obj_t *closed) {
    size_t extra;
    if (zv_size_mul_overflows(n_closed, sizeof(zv_obj_t), &extra)) {
        m_malloc_fail(SIZE_MAX);
    }
    zv_obj_closure_t *o = zv_obj_malloc<zv_obj_closure_t>(&zv_type_closure, extra);
    o->fun = fun;
    o->n_closed = n_closed;
    if (n_closed != 0) {
        memcpy(o->closed, closed, extra);
    }
    return ZV_OBJ_FROM_PTR(o);
}

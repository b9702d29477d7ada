// Bound methods: a function and the object it is called on.
#include <cstring>

#include "py/objfun.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

zv_obj_t zv_call_method_self_n_kw(zv_obj_t meth, zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // The combined array is a strictly nested temporary, so it comes from
    // the Python stack. On an exception the handler that catches it resets
    // the Python stack, which releases the array too.
    size_t n_words = 1 + n_args + 2 * n_kw;
    zv_obj_t *combined = static_cast<zv_obj_t *>(zv_pystack_alloc(n_words * sizeof(zv_obj_t)));
    combined[0] = self;
    if (n_words > 1) {
        memcpy(combined + 1, args, (n_words - 1) * sizeof(zv_obj_t));
    }
    zv_obj_t result = zv_call_function_n_kw(meth, n_args + 1, n_kw, combined);
    zv_pystack_free(combined);
    return result;
}

static zv_obj_t bound_meth_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_bound_meth_t *self = ZV_OBJ_TO_PTR<zv_obj_bound_meth_t>(self_in);
    return zv_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind) {
    const zv_obj_bound_meth_t *self = ZV_OBJ_TO_PTR<zv_obj_bound_meth_t>(self_in);
    zv_printf(print, "<bound_method %p ", ZV_OBJ_TO_PTR(self_in));
    zv_obj_print_helper(print, self->self, PRINT_REPR);
    zv_print_str(print, ".");
    zv_obj_print_helper(print, self->meth, PRINT_REPR);
    zv_print_str(print, ">");
}

static zv_obj_t bound_meth_unary_op(zv_unary_op_t op, zv_obj_t self_in) {
    if (op != ZV_UNARY_OP_HASH) {
        return ZV_OBJ_NULL;
    }
    const zv_obj_bound_meth_t *self = ZV_OBJ_TO_PTR<zv_obj_bound_meth_t>(self_in);
    // Truncated to the 31 bits of a small int.
    return zv_obj_new_small_int(static_cast<zv_int_t>(self->meth ^ self->self));
}

static zv_obj_t bound_meth_binary_op(zv_binary_op_t op, zv_obj_t lhs_in, zv_obj_t rhs_in) {
    if (op != ZV_BINARY_OP_EQUAL || !zv_obj_is_exact_type(rhs_in, &zv_type_bound_meth)) {
        return ZV_OBJ_NULL;
    }
    const zv_obj_bound_meth_t *lhs = ZV_OBJ_TO_PTR<zv_obj_bound_meth_t>(lhs_in);
    const zv_obj_bound_meth_t *rhs = ZV_OBJ_TO_PTR<zv_obj_bound_meth_t>(rhs_in);
    return zv_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Attribute loads are answered by the method.
static void bound_meth_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;
    }
    zv_load_method_maybe(ZV_OBJ_TO_PTR<zv_obj_bound_meth_t>(self_in)->meth, attr, dest);
}

// Already bound: a bound method kept in a class is returned as it is, not
// bound a second time, so the record does not carry BINDS_SELF.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bound_meth, ZV_QSTR_bound_method, ZV_TYPE_FLAG_NONE,
                         print, bound_meth_print,
                         call, bound_meth_call,
                         unary_op, bound_meth_unary_op,
                         binary_op, bound_meth_binary_op,
                         attr, bound_meth_attr);

zv_obj_t zv_obj_new_bound_meth(zv_obj_t meth, zv_obj_t self) {
    zv_obj_bound_meth_t *o = zv_obj_malloc<zv_obj_bound_meth_t>(&zv_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return ZV_OBJ_FROM_PTR(o);
}

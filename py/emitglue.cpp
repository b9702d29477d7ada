// Code objects.
#include "py/emitglue.h"

#include <cassert>

#include "py/bc.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objgenerator.h"

// Turns compiled scopes into callable objects in stages: a code object is first reserved, then
// filled with byte code and child code objects, and later wrapped as a function or closure.
// Filling must come before wrapping, which reads the byte code, children and generator flags.
// Closures are built on top of the plain function path.
zv_raw_code_t *zv_emit_glue_new_raw_code(void) {
    // The heap hands out zeroed memory: proto_fun_indicator is 0, 0.
    zv_raw_code_t *rc = m_new<zv_raw_code_t>(1);
    rc->kind = ZV_CODE_RESERVED;
    return rc;
}

void zv_emit_glue_assign_bytecode(zv_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  zv_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    rc->kind = ZV_CODE_BYTECODE;
    rc->is_generator = (scope_flags & ZV_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & ZV_SCOPE_FLAG_ASYNC) != 0;
    // Only the pointers are stored, so both tables must stay valid while rc is in use.
    rc->fun_data = fun_data;
    rc->fun_data_len = fun_data_len;
    rc->children = children;
    rc->n_children = n_children;
}

zv_obj_t zv_make_function_from_proto_fun(const zv_raw_code_t *rc, const zv_module_context_t *context,
                                         const zv_obj_t *def_args) {
    // Defaults must be a tuple (positional) and a dict (keyword), or absent.
    if (def_args != nullptr) {
        assert(def_args[0] == ZV_OBJ_NULL || zv_obj_is_exact_type(def_args[0], &zv_type_tuple));
        assert(def_args[1] == ZV_OBJ_NULL || zv_obj_is_exact_type(def_args[1], &zv_type_dict));
    }
    zv_obj_t fun = zv_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    if (rc->is_generator) {
        // Only the type is swapped on the finished function object. is_async matters only here, so
        // without the generator flag it changes nothing.
        ZV_OBJ_TO_PTR<zv_obj_base_t>(fun)->type = rc->is_async ? &zv_type_coro_wrap : &zv_type_gen_wrap;
    }
    return fun;
}

zv_obj_t zv_make_closure_from_proto_fun(const zv_raw_code_t *rc, const zv_module_context_t *context,
                                        zv_uint_t n_closed_over, const zv_obj_t *args) {
    zv_obj_t fun;
    if (n_closed_over & 0x100) {
        fun = zv_make_function_from_proto_fun(rc, context, args);
        // With n_closed_over 0x102, args[0] and args[1] are the defaults, and the two cells start
        // at args[2].
        args += 2;
    } else {
        fun = zv_make_function_from_proto_fun(rc, context, nullptr);
    }
    return zv_obj_new_closure(fun, n_closed_over & 0xff, args);
}

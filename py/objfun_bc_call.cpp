// The call slot of byte-code functions: one Python-stack frame per call,
// run by the interpreter loop.
#include "py/bc.h"
#include "py/objfun.h"
#include "py/objfun_bind.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vm.h"
#include "supervisor/safe_mode.h"

// The machine-stack check of every call, measured at the caller's frame,
// then a frame on the Python stack for self, sized by its signature.
static inline zv_code_state_t *frame_new(const zv_obj_fun_bc_t *self, const zv_positional_sig_t *sig,
                                         const void *frame_address) {
    zv_fun_cstack_check(frame_address);
    zv_code_state_t *frame =
        static_cast<zv_code_state_t *>(zv_pystack_alloc(zv_code_state_size(sig->n_state, sig->n_exc_stack)));
    frame->fun_bc = const_cast<zv_obj_fun_bc_t *>(self);
    frame->n_state = static_cast<uint16_t>(sig->n_state);
    return frame;
}

// Runs the bound frame with the function's module globals current, frees
// it, and answers the result or raises the exception.
static inline zv_obj_t frame_run(const zv_obj_fun_bc_t *self, zv_code_state_t *frame) {
    zv_obj_dict_t *old_globals = ZV_STATE_THREAD(dict_globals);
    frame->old_globals = old_globals;
    ZV_STATE_THREAD(dict_globals) = self->context->globals;
    zv_vm_return_kind_t kind = zv_execute_bytecode(frame, ZV_OBJ_NULL);
    ZV_STATE_THREAD(dict_globals) = old_globals;

    // A plain function never yields (only generator functions, with their
    // own call slot, do): damaged byte code.
    if (kind == ZV_VM_RETURN_YIELD) [[unlikely]] {
        reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
    }
    zv_obj_t result = kind == ZV_VM_RETURN_NORMAL ? *frame->sp : frame->state[0];
    zv_pystack_free(frame);
    if (kind != ZV_VM_RETURN_NORMAL) [[unlikely]] {
        zv_raise_obj(result);
    }
    return result;
}

ZV_FRAME_BINDER zv_obj_t zv_fun_bc_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_fun_bc_t *self = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(self_in);
    if (zv_frame_is_simple_call(self->bytecode, n_args, n_kw)) {
        return zv_fun_bc_call_simple(self, n_args, args);
    }
    zv_positional_sig_t sig;
    zv_positional_sig_decode(self->bytecode, &sig);
    zv_code_state_t *frame = frame_new(self, &sig, __builtin_frame_address(0));
    // zv_setup_code_state, its common case inline. A binding error leaves
    // the frame to the handler that catches it, which resets the Python
    // stack.
    if (n_kw == 0 && zv_positional_sig_takes(&sig, n_args)) {
        zv_bind_positional(frame, &sig, n_args, args, 0, nullptr);
    } else {
        zv_setup_code_state_general(frame, n_args, n_kw, args);
    }
    return frame_run(self, frame);
}

ZV_FRAME_BINDER zv_obj_t zv_fun_bc_call_positional(zv_obj_t self_in, size_t n_first, const zv_obj_t *first,
                                                   size_t n_rest, const zv_obj_t *rest) {
    const zv_obj_fun_bc_t *self = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(self_in);
    zv_positional_sig_t sig;
    zv_positional_sig_decode(self->bytecode, &sig);
    if (!zv_positional_sig_takes(&sig, n_first + n_rest)) {
        return ZV_OBJ_NULL;
    }
    zv_code_state_t *frame = frame_new(self, &sig, __builtin_frame_address(0));
    zv_bind_positional(frame, &sig, n_first, first, n_rest, rest);
    return frame_run(self, frame);
}

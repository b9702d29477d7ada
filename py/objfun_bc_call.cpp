// The call slot of byte-code functions: one Python-stack frame per call,
// run by the interpreter loop.
#include "py/bc.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vm.h"
#include "supervisor/safe_mode.h"

zv_obj_t zv_fun_bc_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_cstack_check();
    zv_obj_fun_bc_t *self = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(self_in);
    size_t n_state;
    size_t n_exc_stack;
    zv_code_state_decode_size(self->bytecode, &n_state, &n_exc_stack);

    zv_code_state_t *frame = static_cast<zv_code_state_t *>(zv_pystack_alloc(zv_code_state_size(n_state, n_exc_stack)));
    frame->fun_bc = self;
    frame->n_state = static_cast<uint16_t>(n_state);
    // A binding error leaves the frame to the handler that catches it,
    // which resets the Python stack.
    zv_setup_code_state(frame, n_args, n_kw, args);

    frame->old_globals = ZV_STATE_THREAD(dict_globals);
    ZV_STATE_THREAD(dict_globals) = self->context->globals;
    zv_vm_return_kind_t kind = zv_execute_bytecode(frame, ZV_OBJ_NULL);
    ZV_STATE_THREAD(dict_globals) = frame->old_globals;

    // A plain function never yields (only generator functions, with their
    // own call slot, do): damaged byte code.
    if (kind == ZV_VM_RETURN_YIELD) {
        reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
    }
    zv_obj_t result = kind == ZV_VM_RETURN_NORMAL ? *frame->sp : frame->state[0];
    zv_pystack_free(frame);
    if (kind != ZV_VM_RETURN_NORMAL) {
        zv_raise_obj(result);
    }
    return result;
}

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

// The commonest call: a prelude of one signature byte and one size byte
// with no cell (at most 16 slots, at most one exception block, up to three
// positional parameters and nothing else: the flags, keyword-only
// parameters and defaults live in further signature bytes), called with
// exactly its parameters and no keywords. Decoded and bound as
// zv_positional_sig_decode and zv_bind_positional do it for that case:
// the parameters in the top slots, every other slot empty.
static inline bool frame_is_simple_call(const uint8_t *bytecode, size_t n_args, size_t n_kw) {
    uint8_t sig = bytecode[0];
    uint8_t size = bytecode[1];
    return ((sig | size) & 0x80) == 0 && (size & 1) == 0 && n_kw == 0 && n_args == (sig & 3u);
}

ZV_FRAME_BINDER static zv_obj_t frame_run_simple(const zv_obj_fun_bc_t *self, size_t n_args, const zv_obj_t *args,
                                                 const void *frame_address) {
    const uint8_t *bytecode = self->bytecode;
    const size_t n_state = ((bytecode[0] >> 3) & 0xf) + 1;
    const size_t n_exc_stack = (bytecode[0] >> 2) & 1;
    const size_t n_info = (bytecode[1] >> 1) & 0x3f;
    zv_fun_cstack_check(frame_address);
    zv_code_state_t *frame =
        static_cast<zv_code_state_t *>(zv_pystack_alloc(zv_code_state_size(n_state, n_exc_stack)));
    frame->fun_bc = const_cast<zv_obj_fun_bc_t *>(self);
    frame->ip = bytecode + 2 + n_info;
    frame->sp = &frame->state[0] - 1;
    frame->n_state = static_cast<uint16_t>(n_state);
    frame->exc_sp_idx = 0;
    // Parameter i in slot n_state - 1 - i (at most three), then the slots
    // below them cleared.
    zv_obj_t *top = &frame->state[n_state - 1];
    switch (n_args) {
        case 3:
            top[-2] = args[2];
            [[fallthrough]];
        case 2:
            top[-1] = args[1];
            [[fallthrough]];
        case 1:
            top[0] = args[0];
            [[fallthrough]];
        default:
            break;
    }
    // At most 16 slots: one jump into a run of stores, cheaper than a loop.
    zv_obj_t *const slot = frame->state;
    switch (n_state - n_args) {
#define FRAME_CLEAR(n)            \
    case n:                       \
        slot[n - 1] = ZV_OBJ_NULL; \
        [[fallthrough]];
        FRAME_CLEAR(16)
        FRAME_CLEAR(15)
        FRAME_CLEAR(14)
        FRAME_CLEAR(13)
        FRAME_CLEAR(12)
        FRAME_CLEAR(11)
        FRAME_CLEAR(10)
        FRAME_CLEAR(9)
        FRAME_CLEAR(8)
        FRAME_CLEAR(7)
        FRAME_CLEAR(6)
        FRAME_CLEAR(5)
        FRAME_CLEAR(4)
        FRAME_CLEAR(3)
        FRAME_CLEAR(2)
        FRAME_CLEAR(1)
#undef FRAME_CLEAR
        default:
            break;
    }
    return frame_run(self, frame);
}

ZV_FRAME_BINDER zv_obj_t zv_fun_bc_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_fun_bc_t *self = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(self_in);
    if (frame_is_simple_call(self->bytecode, n_args, n_kw)) {
        return frame_run_simple(self, n_args, args, __builtin_frame_address(0));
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
    zv_code_state_t *frame = frame_new(self, &sig, __builtin_frame_address(0));
    zv_bind_positional(frame, &sig, n_first, first, n_rest, rest);
    return frame_run(self, frame);
}

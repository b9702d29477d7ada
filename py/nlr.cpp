// Non-local return: the handler chain, the jump and its clean-up callbacks.
#include "py/nlr.h"

#include "py/state.h"
#include "supervisor/safe_mode.h"

#if defined(TM_SANITIZE)
#include <sanitizer/asan_interface.h>
#endif

void nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = ZV_STATE_THREAD(nlr_top);
    nlr->pystack = ZV_STATE_THREAD(pystack_cur);
    ZV_STATE_THREAD(nlr_top) = nlr;
}

void nlr_pop(void) {
    ZV_STATE_THREAD(nlr_top) = ZV_STATE_THREAD(nlr_top)->prev;
}

// Runs, newest first, the callbacks registered after nlr was set up. Both
// live on the downward-growing machine stack, so a node at a lower address
// than the handler belongs to a deeper frame.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top = ZV_STATE_THREAD(nlr_jump_callback_top);
    while (top != nullptr && reinterpret_cast<uintptr_t>(top) < reinterpret_cast<uintptr_t>(nlr)) {
        ZV_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
        top = ZV_STATE_THREAD(nlr_jump_callback_top);
    }
}

ZV_NOINLINE void nlr_jump(void *val) {
    nlr_buf_t *top = ZV_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // Release every Python-stack block taken since the handler was set up.
    ZV_STATE_THREAD(pystack_cur) = top->pystack;
    ZV_STATE_THREAD(nlr_top) = top->prev;
#if defined(TM_SANITIZE)
    // The frames being skipped keep their poisoned red zones otherwise.
    __asan_handle_no_return();
#endif
    __builtin_longjmp(top->regs, 1);
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
    __builtin_unreachable();
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = ZV_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    ZV_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = ZV_STATE_THREAD(nlr_jump_callback_top);
    ZV_STATE_THREAD(nlr_jump_callback_top) = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

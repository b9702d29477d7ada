// Non-local return: how exceptions cross native code without error codes.
//
// nlr_push saves the resume point, the callee-saved state and the stack
// pointer of the calling frame; nlr_jump restores them, so the push returns a
// second time with 1. It is setjmp-style: locals changed inside the protected
// region and read after a jump must be volatile (-Wclobbered checks this).
#pragma once

#include <cstdint>

#include "py/zvconfig.h"

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;  // the value delivered by the jump (the exception object)
    void *regs[10];
    uint8_t *pystack;  // the Python stack's top when the handler was set up
};

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(nlr_jump_callback_node_t *node);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links buf in front of the handler chain; the resume point is taken by the
// nlr_push macro itself, in the caller's frame.
void nlr_push_tail(nlr_buf_t *buf);
#define nlr_push(buf) (nlr_push_tail(buf), __builtin_setjmp((buf)->regs))
void nlr_pop(void);
ZV_NORETURN void nlr_jump(void *val);
ZV_NORETURN void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

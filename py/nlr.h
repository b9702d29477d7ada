// Non-local return: how exceptions cross native code without error codes.
//
// nlr_push records the resume point of the calling frame (through
// __builtin_setjmp: the frame pointer, the resume address and the stack
// pointer); nlr_jump returns there, so the push returns a second time with 1.
// It is setjmp-style, and the compiler checks none of its rules: -Wclobbered
// warns only about the library's setjmp, never about the builtin, and the
// compiler documents no promise for locals across the builtin. So the rule of
// setjmp is kept: a local or parameter of the function that calls nlr_push,
// changed after the push and read after a jump (in the handler, after the
// protected region, or again in an enclosing loop), is declared volatile.
// tools/check_firmware.py (rule nlr-volatile) checks this for direct
// assignments; stores through pointers and into struct members are kept by
// review.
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

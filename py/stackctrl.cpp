/*
 * Measures machine-stack use as the distance from a recorded top down to a local variable's
 * address, and raises once that reaches the limit. Top and limit live in the thread state and must
 * be set before the first check.
 */
#include "py/stackctrl.h"

#include "py/runtime.h"
#include "py/state.h"

// The caller's frame becomes the top: the stack grows down from here.
ZV_NOINLINE void zv_stack_ctrl_init(void) {
    volatile int stack_dummy = 0;
    ZV_STATE_THREAD(stack_top) = const_cast<char *>(reinterpret_cast<volatile char *>(&stack_dummy));
}

void zv_stack_set_top(void *top) {
    ZV_STATE_THREAD(stack_top) = static_cast<char *>(top);
}

void zv_stack_set_limit(size_t limit) {
    ZV_STATE_THREAD(stack_limit) = limit;
}

// Not inlined, so the dummy sits in a frame of its own.
ZV_NOINLINE size_t zv_stack_usage(void) {
    volatile char stack_dummy = 0;
    return static_cast<size_t>(ZV_STATE_THREAD(stack_top) - const_cast<char *>(&stack_dummy));
}

bool zv_cstack_has_room(void) {
    return zv_stack_usage() < ZV_STATE_THREAD(stack_limit);
}

void zv_cstack_check(void) {
    if (!zv_cstack_has_room()) {
        zv_raise_recursion_depth();
    }
}

// The frame of a running byte-code function, the interpreter loop's entry
// point, and the check for exceptions raised from other contexts
// (the interrupt character, reload requests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/obj.h"
#include "py/state.h"

struct zv_obj_fun_bc_t;
struct zv_obj_dict_t;

// One entry of a frame's exception-block stack.
struct zv_exc_stack_t {
    const uint8_t *handler;
    // The value-stack pointer when the block was entered; bit 1 is set for
    // a finally or with block (clear the two low bits for the pointer).
    zv_obj_t *val_sp;
    // The exception this block's handler is handling, or null.
    zv_obj_t prev_exc;
};
static_assert(sizeof(zv_exc_stack_t) == 3 * sizeof(void *));

// One frame: five header words, then n_state slots, then n_exc_stack
// exception-block entries, all in one Python-stack block (or, for a
// generator, inside the generator object).
struct zv_code_state_t {
    zv_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    // The top item of the value stack; one slot below state[0] when empty.
    zv_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    zv_obj_dict_t *old_globals;
    // Local i is state[n_state - 1 - i]; the value stack grows up from
    // state[0].
    zv_obj_t state[];
};
static_assert(offsetof(zv_code_state_t, state) == 5 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_code_state_t>);

// Bytes of a frame with n_state slots and n_exc_stack exception blocks.
constexpr size_t zv_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(zv_code_state_t) + n_state * sizeof(zv_obj_t) + n_exc_stack * sizeof(zv_exc_stack_t);
}

// n_state and n_exc_stack of a function, from the start of its prelude
// signature (nothing else is decoded): the first byte holds four bits of
// n_state - 1 and one of n_exc_stack, each further byte two and one more.
inline void zv_code_state_decode_size(const uint8_t *ip, size_t *n_state, size_t *n_exc_stack) {
    uint8_t z = *ip++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        S |= static_cast<size_t>((z >> 4) & 3) << (4 + 2 * n);
        E |= static_cast<size_t>((z >> 1) & 1) << (1 + n);
    }
    *n_state = S + 1;
    *n_exc_stack = E;
}

enum zv_vm_return_kind_t {
    ZV_VM_RETURN_NORMAL = 0,     // the return value is *sp
    ZV_VM_RETURN_YIELD = 1,      // the yielded value is *sp; ip, sp, exc_sp_idx saved
    ZV_VM_RETURN_EXCEPTION = 2,  // the exception is state[0]
};

// Runs the frame prepared by zv_setup_code_state (or left by a yield), with
// inject_exc (null, or an exception instance or class) thrown in at ip.
zv_vm_return_kind_t zv_execute_bytecode(zv_code_state_t *code_state, zv_obj_t inject_exc);

// ---------------------------------------------------------------------------
// Pending exceptions
//
// zv_pending_exception is written from other contexts (the console's
// receive path, the reload machinery) while Python code runs. The loop and
// waiting loops look at it with a plain load; zv_handle_pending_internal
// takes it and clears it in one indivisible step, so an exception stored in
// between cannot be lost.

enum zv_handle_pending_behavior_t {
    // There is no queue of scheduled Python callbacks in this system: nothing
    // to do.
    ZV_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    // Take the pending exception and raise it.
    ZV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    // Take the pending exception and discard it.
    ZV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

void zv_handle_pending_internal(zv_handle_pending_behavior_t behavior);

inline bool zv_pending_exception_is_set(void) {
    return ZV_STATE_THREAD(zv_pending_exception) != ZV_OBJ_NULL;
}

// raise_exc true raises a pending exception; false discards it.
inline void zv_handle_pending(bool raise_exc) {
    if (zv_pending_exception_is_set()) {
        zv_handle_pending_internal(raise_exc ? ZV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                             : ZV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

// Publishes the preallocated KeyboardInterrupt (with an empty traceback) as
// the pending exception. Safe to call at any time from another thread, a
// signal handler or interrupt context: before the first run, between runs
// and after teardown it does nothing (there is no program to stop, and the
// next run starts with nothing pending).
void zv_sched_keyboard_interrupt(void);
// The same for the preallocated ReloadException: what a reload request
// publishes to stop the running program. Equally safe at any time.
void zv_sched_reload(void);
// Publishes any exception object as the pending exception. Only the
// interpreter's own thread may publish an object on the heap.
void zv_sched_exception(zv_obj_t exc);
// Sets up the two preallocated exceptions in the interpreter state and
// makes the two paths above live (zv_init calls it; the run's end makes
// them do nothing again).
void zv_init_interrupt_exceptions(void);

// The common case of binding the arguments of a call, inline for the call
// slot of byte-code functions and for the binder itself (py/objfun.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/vm.h"

// The functions that clear frame slots in place: a library call would cost
// more than the few stores (and callers must carry the same options for
// zv_bind_positional to be inlined into them).
#define ZV_FRAME_BINDER __attribute__((optimize("no-tree-loop-distribute-patterns")))

// Everything zv_bind_positional does not bind: keywords, *args, **kwargs,
// keyword-only parameters, keyword defaults, and the errors.
void zv_setup_code_state_general(zv_code_state_t *code_state, size_t n_args, size_t n_kw, const zv_obj_t *args);

// The prelude signature as the common case of binding needs it, decoded in
// one pass (as prelude_decode and zv_code_state_decode_size decode it): the
// frame's size, A and D, and whether K or the scope flags that rule the
// case out (F bits 1 to 3, from the second to fourth further bytes) are set.
struct zv_positional_sig_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t n_pos_args;
    size_t n_def_pos_args;
    bool other;              // keyword-only parameters, *args, **kwargs or keyword defaults
    const uint8_t *after;    // the prelude size that follows
};

inline void zv_positional_sig_decode(const uint8_t *ip, zv_positional_sig_t *sig) {
    static_assert(ZV_SCOPE_FLAG_VARKEYWORDS == 1 << 1 && ZV_SCOPE_FLAG_VARARGS == 1 << 2 &&
                  ZV_SCOPE_FLAG_DEFKWARGS == 1 << 3);
    uint8_t z = *ip++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    size_t A = z & 3;
    size_t D = 0;
    unsigned other = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        other |= (z & 0x08) | ((n - 1 < 3 ? z : 0) & 0x40);
        S |= static_cast<size_t>((z >> 4) & 3) << (4 + 2 * n);
        E |= static_cast<size_t>((z >> 1) & 1) << (1 + n);
        A |= static_cast<size_t>((z >> 2) & 1) << (2 + n);
        D |= static_cast<size_t>(z & 1) << n;
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->n_pos_args = A;
    sig->n_def_pos_args = D;
    sig->other = other != 0;
    sig->after = ip;
}

// Whether a call with n_args positional values and no keywords is the
// common case: no keyword-only parameters, *args, **kwargs or keyword
// defaults, and enough values for the parameters without a default.
inline bool zv_positional_sig_takes(const zv_positional_sig_t *sig, size_t n_args) {
    return !sig->other && n_args <= sig->n_pos_args && n_args + sig->n_def_pos_args >= sig->n_pos_args;
}

// Binds n_first values from first, then n_rest from rest, into a frame of
// the function whose signature is sig, for a call that
// zv_positional_sig_takes: exactly as zv_setup_code_state_general binds it,
// without its tests. The slots that no value goes to start empty.
ZV_FRAME_BINDER inline void zv_bind_positional(zv_code_state_t *code_state, const zv_positional_sig_t *sig,
                                               size_t n_first, const zv_obj_t *first, size_t n_rest,
                                               const zv_obj_t *rest) {
    const zv_obj_fun_bc_t *self = code_state->fun_bc;
    const size_t n_args = n_first + n_rest;
    const size_t n_pos_args = sig->n_pos_args;
    const uint8_t *ip = sig->after;
    uint8_t z = *ip++;
    size_t n_info = (z >> 1) & 0x3f;
    size_t n_cell = z & 1;
    for (unsigned n = 1; z & 0x80; ++n) {
        z = *ip++;
        n_info |= static_cast<size_t>((z >> 1) & 0x3f) << (6 * n);
        n_cell |= static_cast<size_t>(z & 1) << n;
    }
    const uint8_t *cells = ip + n_info;

    zv_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    zv_obj_t *slot = fastn;
    for (const zv_obj_t *arg = first, *end = first + n_first; arg != end; ++arg) {
        *slot-- = *arg;
    }
    for (const zv_obj_t *arg = rest, *end = rest + n_rest; arg != end; ++arg) {
        *slot-- = *arg;
    }
    const size_t n_required = n_pos_args - sig->n_def_pos_args;
    for (size_t i = n_args; i < n_pos_args; ++i) {
        *slot-- = self->extra_args[i - n_required];
    }
    // Below the parameters: the other locals and the value stack, a few
    // slots, cleared in place (a library call would cost more).
    for (zv_obj_t *end = code_state->state - 1; slot != end; --slot) {
        *slot = ZV_OBJ_NULL;
    }
    for (size_t c = 0; c < n_cell; ++c) {
        zv_obj_t &local = fastn[-static_cast<ptrdiff_t>(cells[c])];
        local = zv_obj_new_cell(local);
    }
    code_state->ip = cells + n_cell;
}

// The commonest call: a prelude of one signature byte and one size byte
// with no cell (at most 16 slots, at most one exception block, up to three
// positional parameters and nothing else: the flags, keyword-only
// parameters and defaults live in further signature bytes), called with
// exactly its parameters and no keywords. Decoded and bound as
// zv_positional_sig_decode and zv_bind_positional do it for that case:
// the parameters in the top slots, every other slot empty.
// zv_frame_new_simple makes the frame of such a call, after the machine-stack
// check measured at frame_address, ready to run.
inline bool zv_frame_is_simple_call(const uint8_t *bytecode, size_t n_args, size_t n_kw) {
    uint8_t sig = bytecode[0];
    uint8_t size = bytecode[1];
    return ((sig | size) & 0x80) == 0 && (size & 1) == 0 && n_kw == 0 && n_args == (sig & 3u);
}

// zv_fun_bc_call for a call that zv_frame_is_simple_call (py/vm.cpp).
zv_obj_t zv_fun_bc_call_simple(const zv_obj_fun_bc_t *self, size_t n_args, const zv_obj_t *args);

ZV_FRAME_BINDER __attribute__((always_inline)) inline zv_code_state_t *zv_frame_new_simple(
    const zv_obj_fun_bc_t *self, size_t n_args, const zv_obj_t *args, const void *frame_address) {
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
    return frame;
}

// The common case of binding the arguments of a call, inline for the call
// slot of byte-code functions and for the binder itself (py/objfun.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/objfun.h"
#include "py/vm.h"

// The functions that clear frame slots in place: a library call would cost
// more than the few stores (and callers must carry the same options for
// zv_bind_positional to be inlined into them).
#define ZV_FRAME_BINDER __attribute__((optimize("no-tree-loop-distribute-patterns")))

// Everything zv_bind_positional does not bind: keywords, *args, **kwargs,
// keyword-only parameters, keyword defaults, and the errors.
void zv_setup_code_state_general(zv_code_state_t *code_state, size_t n_args, size_t n_kw, const zv_obj_t *args);

// The common case of binding: positional values only, to a function
// without *args, **kwargs, keyword-only parameters or keyword defaults, and
// enough of them for the parameters without a default. It binds exactly as
// zv_setup_code_state_general does in that case, without its tests.
//
// The signature is decoded as in prelude_decode, keeping only A and D and
// noting K and the scope flags that rule this case out (F bits 1 to 3 come
// from the second to fourth further bytes). Answers the position after the
// signature, or null when the function does not take n_args values this way.
inline const uint8_t *zv_positional_sig(const zv_obj_fun_bc_t *fun, size_t n_args, size_t *n_pos_args_out,
                                       size_t *n_def_pos_args_out) {
    static_assert(ZV_SCOPE_FLAG_VARKEYWORDS == 1 << 1 && ZV_SCOPE_FLAG_VARARGS == 1 << 2 &&
                  ZV_SCOPE_FLAG_DEFKWARGS == 1 << 3);
    const uint8_t *ip = fun->bytecode;
    uint8_t z = *ip++;
    size_t n_pos_args = z & 3;
    size_t n_def_pos_args = 0;
    unsigned other = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        other |= (z & 0x08) | ((n - 1 < 3 ? z : 0) & 0x40);
        n_pos_args |= static_cast<size_t>((z >> 2) & 1) << (2 + n);
        n_def_pos_args |= static_cast<size_t>(z & 1) << n;
    }
    if (other != 0 || n_args > n_pos_args || n_args + n_def_pos_args < n_pos_args) {
        return nullptr;
    }
    *n_pos_args_out = n_pos_args;
    *n_def_pos_args_out = n_def_pos_args;
    return ip;
}

// Binds n_first values from first, then n_rest from rest, when the function
// takes them as positional values (zv_positional_sig); false, with nothing
// done, otherwise. The slots that no value goes to start empty.
ZV_FRAME_BINDER inline bool zv_bind_positional(zv_code_state_t *code_state, size_t n_first, const zv_obj_t *first,
                                               size_t n_rest, const zv_obj_t *rest) {
    const zv_obj_fun_bc_t *self = code_state->fun_bc;
    const size_t n_args = n_first + n_rest;
    size_t n_pos_args;
    size_t n_def_pos_args;
    const uint8_t *ip = zv_positional_sig(self, n_args, &n_pos_args, &n_def_pos_args);
    if (ip == nullptr) {
        return false;
    }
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
    const size_t n_required = n_pos_args - n_def_pos_args;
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
    return true;
}

// Callable objects: byte-code functions, closures, bound methods and the
// cells that hold closed-over variables; and the binder that puts the
// arguments of a call into a new frame's local slots.
//
// The native-function records (fixed and variable arity) are in py/obj.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/obj.h"
#include "py/runtime.h"
#include "py/state.h"

struct zv_module_context_t;
struct zv_raw_code_t;
struct zv_code_state_t;

// ---------------------------------------------------------------------------
// Byte-code functions

struct zv_obj_fun_bc_t {
    zv_obj_base_t base;
    const zv_module_context_t *context;
    zv_raw_code_t *const *child_table;
    // The function's byte string: prelude, source information, cell list,
    // instructions.
    const uint8_t *bytecode;
    // The positional defaults in order, then the keyword-defaults dictionary
    // when the function has keyword-only defaults.
    zv_obj_t extra_args[];
};
static_assert(offsetof(zv_obj_fun_bc_t, extra_args) == 4 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_obj_fun_bc_t>);

extern const zv_obj_type_t zv_type_fun_bc;

// def_args is null or points to two handles: a tuple of positional defaults
// (or null) and a dictionary of keyword defaults (or null).
zv_obj_t zv_obj_new_fun_bc(const zv_obj_t *def_args, const uint8_t *bytecode, const zv_module_context_t *context,
                           zv_raw_code_t *const *child_table);
// Printing and attribute loads of byte-code functions, shared by the
// generator-function types.
void zv_obj_fun_bc_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind);
void zv_obj_fun_bc_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest);
// The function's name, read from its prelude.
qstr zv_obj_fun_get_name(zv_const_obj_t fun);

// The machine-stack check of zv_cstack_check, made inline at every call of
// a byte-code function and every resumption of a generator, measured at the
// frame whose address is given.
inline void zv_fun_cstack_check(const void *frame_address) {
    size_t used = static_cast<size_t>(ZV_STATE_THREAD(stack_top) - static_cast<const char *>(frame_address));
    if (used >= ZV_STATE_THREAD(stack_limit)) [[unlikely]] {
        zv_raise_recursion_depth();
    }
}

// The call slot of byte-code functions: binds the arguments into a frame on
// the Python stack and runs it through the interpreter loop.
zv_obj_t zv_fun_bc_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args);

// Binds n_args positional values followed by n_kw (interned name, value)
// pairs into the local slots of code_state, whose fun_bc and n_state are
// set. Leaves ip at the first instruction and the value stack empty.
void zv_setup_code_state(zv_code_state_t *code_state, size_t n_args, size_t n_kw, const zv_obj_t *args);

// Whether the byte-code function fun takes n_args values (and no keywords)
// as plain positional parameters: no *args, **kwargs, keyword-only
// parameters or keyword defaults, and enough values for the parameters
// without a default. Such a call cannot fail to bind.
bool zv_fun_bc_takes_positional(zv_obj_t fun, size_t n_args);
// zv_fun_bc_call for such a call, with the values in two parts (a closure's
// cells, then the caller's values); null, with nothing called, when fun
// does not take them so.
zv_obj_t zv_fun_bc_call_positional(zv_obj_t self_in, size_t n_first, const zv_obj_t *first, size_t n_rest,
                                   const zv_obj_t *rest);

// ---------------------------------------------------------------------------
// Closures, bound methods, cells

struct zv_obj_closure_t {
    zv_obj_base_t base;
    zv_obj_t fun;
    size_t n_closed;
    zv_obj_t closed[];
};
static_assert(std::is_trivially_destructible_v<zv_obj_closure_t>);

struct zv_obj_bound_meth_t {
    zv_obj_base_t base;
    zv_obj_t meth;
    zv_obj_t self;
};
static_assert(std::is_trivially_destructible_v<zv_obj_bound_meth_t>);

struct zv_obj_cell_t {
    zv_obj_base_t base;
    zv_obj_t obj;  // null while the variable is unbound
};
static_assert(std::is_trivially_destructible_v<zv_obj_cell_t>);

extern const zv_obj_type_t zv_type_closure;
extern const zv_obj_type_t zv_type_bound_meth;
extern const zv_obj_type_t zv_type_cell;

zv_obj_t zv_obj_new_closure(zv_obj_t fun, size_t n_closed, const zv_obj_t *closed);
zv_obj_t zv_obj_new_bound_meth(zv_obj_t meth, zv_obj_t self);
zv_obj_t zv_obj_new_cell(zv_obj_t obj);
inline zv_obj_t zv_obj_cell_get(zv_obj_t cell) { return ZV_OBJ_TO_PTR<zv_obj_cell_t>(cell)->obj; }
inline void zv_obj_cell_set(zv_obj_t cell, zv_obj_t obj) { ZV_OBJ_TO_PTR<zv_obj_cell_t>(cell)->obj = obj; }

// Calls meth with self before the n_args positional values and n_kw pairs.
zv_obj_t zv_call_method_self_n_kw(zv_obj_t meth, zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args);

// Runtime operations shared by the whole interpreter: raising exceptions,
// and the entry points the heap and the object layer call back into.
#pragma once

#include <cstdarg>

#include "py/obj.h"

// Exception types (the whole hierarchy is in py/objexcept.h).
extern const zv_obj_type_t zv_type_BaseException;
extern const zv_obj_type_t zv_type_TypeError;
extern const zv_obj_type_t zv_type_ValueError;
extern const zv_obj_type_t zv_type_IndexError;
extern const zv_obj_type_t zv_type_KeyError;
extern const zv_obj_type_t zv_type_RuntimeError;
extern const zv_obj_type_t zv_type_MemoryError;
extern const zv_obj_type_t zv_type_OverflowError;

// Raising: each builds the exception (never failing for lack of memory) and
// jumps to the innermost handler.
ZV_NORETURN void zv_raise_obj(zv_obj_t exc);
ZV_NORETURN void zv_raise_type(const zv_obj_type_t *exc_type);
ZV_NORETURN void zv_raise_type_arg(const zv_obj_type_t *exc_type, zv_obj_t arg);
ZV_NORETURN void zv_raise_msg(const zv_obj_type_t *exc_type, zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_msg_varg(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_TypeError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_ValueError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_recursion_depth(void);

// Called by the collector for each unreachable object allocated with a
// finaliser, while the heap is locked: runs the object's __del__ if it has
// one; an exception it raises is printed and ignored.
void zv_finalise_obj(zv_obj_t obj);

// Background work and the pending exception, run by the printer and waiting
// loops (the supervisor's ticks fill these in).
void zv_handle_pending_background(void);
bool zv_keyboard_interrupt_pending(void);

// Calls any callable object through its type's call slot.
zv_obj_t zv_call_function_n_kw(zv_obj_t fun, size_t n_args, size_t n_kw, const zv_obj_t *args);
zv_obj_t zv_call_function_1(zv_obj_t fun, zv_obj_t arg);

// Argument-count checks of native functions (the standard messages).
void zv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

// Operators: dispatch through the types' slots with the fallbacks of the
// language (in-place to plain, plain to reflected, `in` to __contains__).
zv_obj_t zv_unary_op(zv_unary_op_t op, zv_obj_t arg);
zv_obj_t zv_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
extern const uint8_t zv_unary_op_method_name[12];
extern const uint8_t zv_binary_op_method_name[50];

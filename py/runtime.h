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
// loops (the supervisor's ticks fill these in). The background-callback
// queue is not there yet, so there is nothing to run: inline, as the loop
// calls it after every branch and return.
inline void zv_handle_pending_background(void) {}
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

// Raising helpers of the native layer.
ZV_NORETURN void zv_raise_msg_vlist(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, va_list args);
ZV_NORETURN void zv_raise_msg_str(const zv_obj_type_t *exc_type, const char *text);
ZV_NORETURN void zv_raise_AttributeError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_RuntimeError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_IndexError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_NotImplementedError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_ConnectionError(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_OSError_msg(zv_rom_error_text_t msg);
ZV_NORETURN void zv_raise_ValueError_varg(zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_TypeError_varg(zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_RuntimeError_varg(zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_IndexError_varg(zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_NotImplementedError_varg(zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_OverflowError_varg(zv_rom_error_text_t fmt, ...);
ZV_NORETURN void zv_raise_StopIteration(zv_obj_t arg);
ZV_NORETURN void zv_raise_OSError(int errno_);
ZV_NORETURN void zv_raise_OSError_errno_str(int errno_, zv_obj_t text);
ZV_NORETURN void zv_raise_TypeError_int_conversion(zv_obj_t obj);
ZV_NORETURN void zv_raise_ZeroDivisionError(void);
// The exception to raise for `raise o`.
zv_obj_t zv_make_raise_obj(zv_obj_t o);

// Attributes.
void zv_load_method_maybe(zv_obj_t obj, qstr attr, zv_obj_t *dest);
void zv_load_method(zv_obj_t obj, qstr attr, zv_obj_t *dest);
void zv_load_method_protected(zv_obj_t obj, qstr attr, zv_obj_t *dest, bool catch_all_exc);
void zv_convert_member_lookup(zv_obj_t self, const zv_obj_type_t *type, zv_obj_t member, zv_obj_t *dest);
void zv_store_attr(zv_obj_t obj, qstr attr, zv_obj_t value);

// Calls.
zv_obj_t zv_call_function_0(zv_obj_t fun);
zv_obj_t zv_call_function_2(zv_obj_t fun, zv_obj_t arg1, zv_obj_t arg2);
zv_obj_t zv_call_method_n_kw(size_t n_args, size_t n_kw, const zv_obj_t *args);
// A call with star arguments: args holds the function, self or null
// when have_self, the positional values, the keyword pairs (a null name: a `**`
// mapping) and a small-int bitmap of the `*` positional values.
zv_obj_t zv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const zv_obj_t *args);
void zv_call_function_1_protected(zv_obj_t fun, zv_obj_t arg);

// Iteration and unpacking. The end of iteration is ZV_OBJ_NULL.
zv_obj_t zv_getiter(zv_obj_t obj, zv_obj_iter_buf_t *iter_buf);
zv_iternext_fun_t type_get_iternext(const zv_obj_type_t *type);
zv_obj_t zv_iternext(zv_obj_t it);
zv_obj_t zv_iternext_allow_raise(zv_obj_t it);
void zv_unpack_sequence(zv_obj_t seq, size_t num, zv_obj_t *items);
void zv_unpack_ex(zv_obj_t seq, size_t num, zv_obj_t *items);

// Protocol records: the first field names the protocol.
struct zv_proto_base_t {
    uint16_t name;
};
const void *zv_proto_get(uint16_t name, zv_obj_t obj);
const void *zv_proto_get_or_throw(uint16_t name, zv_obj_t obj);

// The built-in next(), also what `__next__` of a native iterator loads.
extern const zv_obj_fun_builtin_fixed_t zv_builtin_next_obj;

// Names: locals, then globals, then the built-in table.
zv_obj_t zv_load_name(qstr qst);
zv_obj_t zv_load_global(qstr qst);
void zv_store_name(qstr qst, zv_obj_t obj);
void zv_store_global(qstr qst, zv_obj_t obj);
void zv_delete_name(qstr qst);
void zv_delete_global(qstr qst);
zv_obj_t zv_load_build_class(void);
// A method's loaded (function, self) made into one callable.
zv_obj_t zv_load_attr(zv_obj_t obj, qstr attr);

// Imports: IMPORT_NAME (through an __import__ stored into builtins, else
// the default importer), IMPORT_FROM, IMPORT_STAR.
zv_obj_t zv_import_name(qstr name, zv_obj_t fromlist, zv_obj_t level);
zv_obj_t zv_import_from(zv_obj_t module, qstr name);
void zv_import_all(zv_obj_t module);

// The interpreter state of one run.
void zv_init(void);
void zv_deinit(void);

// Exception objects, their traceback records and the built-in hierarchy.
#pragma once

#include <cstdarg>

#include "py/obj.h"

// Lays out exception objects and the traceback records they point to, and declares the functions
// that build, print, match and read them. The creating functions hand back an object handle, so
// raising it is a separate step. An exception refers to its traceback by pointer, and the
// functions that add, clear and get entries take the exception's handle rather than the record.
// The built-in types are constant objects passed by address, both to choose what to create and to
// say what to match.
struct zv_obj_traceback_t {
    zv_obj_base_t base;
    uint16_t alloc;  // words
    // Counts words, not records: two records make len 6 and fill data[0] to data[5]. It has to
    // stay a multiple of three and no larger than alloc. At 16 bits it can reach 65535 words,
    // which is 21845 whole records.
    uint16_t len;    // words: triples of (file qstr, line, block qstr or 0)
    size_t *data;
};

struct zv_obj_exception_t {
    zv_obj_base_t base;
    zv_obj_tuple_t *args;
    zv_obj_traceback_t *traceback;
    zv_obj_t cause;
    zv_obj_t context;
    bool suppress_context;
    bool marked;
    // Arguments were given but there was no memory to keep them: the
    // exception shows none, and a SystemExit must not pass for success.
    bool args_lost;
};
// Storage can be reclaimed without running a destructor. A member that frees its own memory, such
// as a std::vector, would stop the build here.
static_assert(std::is_trivially_destructible_v<zv_obj_exception_t>);

extern const zv_obj_type_t zv_type_traceback;
// Being const, it must not be written to, even through a non-const pointer; records belong in a
// separate traceback object.
extern const zv_obj_traceback_t zv_const_empty_traceback_obj;

extern const zv_obj_type_t zv_type_BaseException;
extern const zv_obj_type_t zv_type_Exception;
extern const zv_obj_type_t zv_type_GeneratorExit;
extern const zv_obj_type_t zv_type_KeyboardInterrupt;
extern const zv_obj_type_t zv_type_ReloadException;
extern const zv_obj_type_t zv_type_SystemExit;
extern const zv_obj_type_t zv_type_ArithmeticError;
extern const zv_obj_type_t zv_type_OverflowError;
extern const zv_obj_type_t zv_type_ZeroDivisionError;
extern const zv_obj_type_t zv_type_AssertionError;
extern const zv_obj_type_t zv_type_AttributeError;
extern const zv_obj_type_t zv_type_EOFError;
extern const zv_obj_type_t zv_type_ImportError;
extern const zv_obj_type_t zv_type_SyntaxError;
extern const zv_obj_type_t zv_type_IndentationError;
extern const zv_obj_type_t zv_type_Warning;
extern const zv_obj_type_t zv_type_FutureWarning;
extern const zv_obj_type_t zv_type_LookupError;
extern const zv_obj_type_t zv_type_IndexError;
extern const zv_obj_type_t zv_type_KeyError;
extern const zv_obj_type_t zv_type_MemoryError;
extern const zv_obj_type_t zv_type_NameError;
extern const zv_obj_type_t zv_type_OSError;
extern const zv_obj_type_t zv_type_ConnectionError;
extern const zv_obj_type_t zv_type_BrokenPipeError;
extern const zv_obj_type_t zv_type_TimeoutError;
extern const zv_obj_type_t zv_type_RuntimeError;
extern const zv_obj_type_t zv_type_NotImplementedError;
extern const zv_obj_type_t zv_type_StopAsyncIteration;
extern const zv_obj_type_t zv_type_StopIteration;
extern const zv_obj_type_t zv_type_TypeError;
extern const zv_obj_type_t zv_type_ValueError;
extern const zv_obj_type_t zv_type_UnicodeError;

zv_obj_t zv_obj_exception_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zv_obj_t *args);
void zv_obj_exception_print(const zv_print_t *print, zv_obj_t o, zv_print_kind_t kind);
void zv_obj_exception_attr(zv_obj_t self, qstr attr, zv_obj_t *dest);

zv_obj_t zv_obj_new_exception(const zv_obj_type_t *exc_type);
zv_obj_t zv_obj_new_exception_args(const zv_obj_type_t *exc_type, size_t n_args, const zv_obj_t *args);
zv_obj_t zv_obj_new_exception_arg1(const zv_obj_type_t *exc_type, zv_obj_t arg);
zv_obj_t zv_obj_new_exception_msg(const zv_obj_type_t *exc_type, zv_rom_error_text_t msg);
// Variadic arguments are not converted to what fmt expects, so a size_t meant for %d has to be
// cast to int first.
zv_obj_t zv_obj_new_exception_msg_varg(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, ...);
// Once the callee has read from args its value is indeterminate: the caller may only va_end it,
// not read on.
zv_obj_t zv_obj_new_exception_msg_vlist(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt,
                                        va_list args);

// The caller supplies the storage for exc, unlike the creating functions above, which return a
// handle.
void zv_obj_exception_initialize0(zv_obj_exception_t *exc, const zv_obj_type_t *type);
void zv_obj_exception_clear_traceback(zv_obj_t self);
void zv_obj_exception_add_traceback(zv_obj_t self, qstr file, size_t line, qstr block);
void zv_obj_exception_get_traceback(zv_obj_t self, size_t *n, size_t **values);

bool zv_obj_is_exception_type(zv_obj_t o);
bool zv_obj_is_exception_instance(zv_obj_t o);
bool zv_obj_is_native_exception_instance(zv_obj_t o);
bool zv_obj_exception_match(zv_obj_t exc, const zv_obj_type_t *exc_type);
zv_obj_exception_t *zv_obj_exception_get_native(zv_obj_t self);
zv_obj_t zv_obj_exception_get_value(zv_obj_t self);

// Whether type is t or derives from it through the parent slots.
bool zv_obj_type_is_subclass_of(const zv_obj_type_t *type, const zv_obj_type_t *t);

// Code objects: the compiled form of one scope, made by the compiler or the
// compiled-module loader and turned into functions at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/obj.h"

enum : uint8_t {
    ZV_CODE_UNUSED = 0,
    ZV_CODE_RESERVED = 1,
    ZV_CODE_BYTECODE = 2,
    // 3 to 5 are the native-code kinds, which this system neither produces
    // nor accepts.
    ZV_CODE_NATIVE_PY = 3,
    ZV_CODE_NATIVE_VIPER = 4,
    ZV_CODE_NATIVE_ASM = 5,
};

struct zv_raw_code_t {
    // Both 0: tells a code object from other function prototypes.
    uint8_t proto_fun_indicator[2];
    uint8_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    zv_raw_code_t **children;
    // Lengths of the two tables above, for the verifier, the disassembler
    // and the compiled-module writer.
    size_t fun_data_len;
    size_t n_children;
};
static_assert(offsetof(zv_raw_code_t, kind) == 2);
static_assert(offsetof(zv_raw_code_t, fun_data) == 4);
static_assert(offsetof(zv_raw_code_t, children) == 8);
static_assert(std::is_trivially_destructible_v<zv_raw_code_t>);

// A fresh code object of kind ZV_CODE_RESERVED.
zv_raw_code_t *zv_emit_glue_new_raw_code(void);
// Makes rc a byte-code object over fun_data (fun_data_len bytes, a block the
// collector does not scan) and its children; is_generator and is_async
// follow ZV_SCOPE_FLAG_GENERATOR and ZV_SCOPE_FLAG_ASYNC.
void zv_emit_glue_assign_bytecode(zv_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  zv_raw_code_t **children, size_t n_children, uint16_t scope_flags);

struct zv_module_context_t;

// A function object over rc: a byte-code function, or a generator (or
// coroutine) function when rc is a generator. def_args is null or points to
// the positional-defaults tuple and keyword-defaults dictionary (each may
// be null).
zv_obj_t zv_make_function_from_proto_fun(const zv_raw_code_t *rc, const zv_module_context_t *context,
                                         const zv_obj_t *def_args);
// The same closing over cells: the low 8 bits of n_closed_over count the
// cells in args; bit 8 says the two default slots lead them.
zv_obj_t zv_make_closure_from_proto_fun(const zv_raw_code_t *rc, const zv_module_context_t *context,
                                        zv_uint_t n_closed_over, const zv_obj_t *args);

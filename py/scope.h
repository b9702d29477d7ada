// Scopes and identifiers of the compiler: what the byte-code emitter reads
// from the scope it is emitting (its name, flags, parameter and local counts,
// identifiers, stack sizes and code object).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/qstr.h"

struct zv_raw_code_t;

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;  // slot of a local, cell or free variable
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    uintptr_t pn;  // the parse node that defines the scope
    zv_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

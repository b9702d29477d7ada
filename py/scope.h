// Scopes and identifiers of the compiler.
//
// A module compiles as a list of scopes (module, class, function, lambda,
// comprehension), one per code object. The compiler's first pass records
// every identifier a scope uses and how (loaded, stored, declared global or
// nonlocal); resolution then decides, per identifier, whether it lives in a
// local slot, a closure cell, a free variable passed in by the enclosing
// function, or the globals. The emitter reads the result: the scope's name,
// flags, parameter and local counts, identifiers, stack sizes and code object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Function-like scopes have fast locals.
constexpr bool scope_is_func_like(scope_kind_t k) { return k >= SCOPE_LAMBDA; }
// Comprehensions and generator expressions.
constexpr bool scope_is_comp_like(scope_kind_t k) { return k >= SCOPE_LIST_COMP && k <= SCOPE_GEN_EXPR; }

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // used, never assigned here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // assigned at module or class level
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,           // declared global, or a global used in a function
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,                      // a local that an inner scope closes over
    ID_INFO_KIND_FREE = 6,                      // a variable of an enclosing function
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

// Which code generator a scope is compiled with (set by the built-in
// decorators); byte code is the only one.
enum : uint16_t {
    ZV_EMIT_OPT_NONE = 0,
    ZV_EMIT_OPT_BYTECODE = 1,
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
    scope_t *next;      // all scopes of a module, in creation order
    uintptr_t pn;       // the parse node that defines the scope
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
static_assert(std::is_trivially_destructible_v<scope_t>);

// A new scope for parse node pn (its name read from the node for classes and
// functions), with a fresh code object. Raises MemoryError.
scope_t *scope_new(scope_kind_t kind, uintptr_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);

// The identifier qst of the scope, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The identifier qst, added with kind if the scope does not know it yet
// (*added says which, when not null). Adding may move the scope's other
// identifiers: pointers to them are stale afterwards.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added = nullptr);
// The module scope's identifier qst, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);

// For an identifier of scope used but not assigned there: if the nearest
// enclosing function-level scope that knows the name has it as a local, cell
// or free variable, it becomes free here and is closed over in every scope
// in between.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

enum scope_resolve_result_t : uint8_t {
    SCOPE_RESOLVE_OK,
    // A cell ended up in a slot above 255 (the cell list holds one byte each).
    SCOPE_RESOLVE_CELL_SLOT_TOO_HIGH,
    // More than 255 free variables (the closure's count is one byte).
    SCOPE_RESOLVE_TOO_MANY_FREE,
};

// After the first pass: moves the *args parameter behind the keyword-only
// ones, numbers locals, cells and free variables, and turns the unassigned
// globals of function-like scopes into explicit globals.
scope_resolve_result_t scope_resolve(scope_t *scope);

// What the compiler's source files share: the compiler state, the helpers
// every compile function uses, and the compile function of each rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/compile.h"
#include "py/emitbc.h"
#include "py/misc.h"
#include "py/parse.h"
#include "py/scope.h"

struct compiler_t {
    uint8_t is_repl;    // compiling a prompt line
    uint8_t pass;       // ZV_PASS_*
    uint8_t have_star;  // a * was seen in the parameter list being processed
    zv_obj_t compile_error;  // the first SyntaxError found, or null
    size_t compile_error_line;
    uint16_t next_label;  // next free label of the current scope
    uint16_t num_dict_params;     // keyword-only defaults of the definition being compiled
    uint16_t num_default_params;  // positional defaults of the definition being compiled
    uint16_t break_label;         // of the innermost loop; ZV_LABEL_INVALID outside loops
    uint16_t continue_label;
    uint16_t cur_except_level;             // exception blocks open here
    uint16_t break_continue_except_level;  // exception blocks open at the innermost loop's start
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    zv_emit_common_t emit_common;
};
static_assert(std::is_trivially_destructible_v<compiler_t>);

// The compile function of a rule: n is a struct node of that rule.
typedef void (*compile_function_t)(compiler_t *comp, zv_parse_node_struct_t *pns);

// ---------------------------------------------------------------------------
// Shared helpers (compile.cpp)

inline bool comp_has_error(const compiler_t *comp) { return comp->compile_error != ZV_OBJ_NULL; }
size_t comp_next_label(compiler_t *comp);
// Records a SyntaxError with msg and pn's line, unless one is recorded.
void compile_syntax_error(compiler_t *comp, zv_parse_node_t pn, zv_rom_error_text_t msg);

// A null node emits nothing; leaves load their value; struct nodes record
// their line and go to their rule's compile function.
void compile_node(compiler_t *comp, zv_parse_node_t pn);
// Each child in turn, stopping at the first error.
void compile_generic_all_nodes(compiler_t *comp, zv_parse_node_struct_t *pns);
// The children as a tuple.
void compile_generic_tuple(compiler_t *comp, zv_parse_node_struct_t *pns);
// The struct node's children, or pn itself as a one-element list (null
// gives none); f is applied to each.
void apply_to_single_or_list(compiler_t *comp, zv_parse_node_t pn, size_t rule_id,
                             void (*f)(compiler_t *, zv_parse_node_t));

// Identifier references: pass 1 records the use, later passes emit the
// access the identifier resolved to.
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// Pass 1: the identifier as assigned in scope (local in a function-like
// scope, an assigned global elsewhere).
id_info_t *compile_id_for_modification(scope_t *scope, qstr qst);

// A new scope of kind for pn, appended to the module's list (pass 1).
scope_t *compile_new_scope(compiler_t *comp, scope_kind_t kind, zv_parse_node_t pn, uint16_t emit_options);

// ---------------------------------------------------------------------------
// Statement helpers (compile_stmt.cpp)

enum assign_kind_t {
    ASSIGN_STORE = 0,
    ASSIGN_AUG_LOAD = 1,
    ASSIGN_AUG_STORE = 2,
};
void c_assign(compiler_t *comp, zv_parse_node_t pn, assign_kind_t kind);
// Jumps to label when pn's truth value is jump_if.
void c_if_cond(compiler_t *comp, zv_parse_node_t pn, bool jump_if, size_t label);
// global / nonlocal declarations of one name (pass 1).
void compile_declare_global(compiler_t *comp, zv_parse_node_t pn, id_info_t *id);
void compile_declare_nonlocal(compiler_t *comp, zv_parse_node_t pn, id_info_t *id);
// Declares the parameters of a function or lambda scope (pass 1).
void compile_scope_params(compiler_t *comp, zv_parse_node_t pn_params, size_t list_rule);

// ---------------------------------------------------------------------------
// Expression helpers (compile_expr.cpp)

// The call of the callable (and receiver, for a method call) on the stack
// with the arguments of pn_arglist; n_positional_extra arguments are
// already pushed.
void compile_trailer_paren_helper(compiler_t *comp, zv_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
// A comprehension or generator expression; pns holds the element and the
// comp_for node.
void compile_comprehension(compiler_t *comp, zv_parse_node_struct_t *pns, scope_kind_t kind);
// name := value.
void compile_namedexpr_helper(compiler_t *comp, zv_parse_node_t pn_name, zv_parse_node_t pn_expr);
// Defaults, closure and MAKE_FUNCTION of a def (answers its name).
qstr compile_funcdef_helper(compiler_t *comp, zv_parse_node_struct_t *pns, uint16_t emit_options);
// LOAD_BUILD_CLASS and the call that builds a class (answers its name).
qstr compile_classdef_helper(compiler_t *comp, zv_parse_node_struct_t *pns, uint16_t emit_options);
// The loops and element of a comprehension's own scope.
void compile_scope_comp_iter(compiler_t *comp, zv_parse_node_struct_t *pns_comp_for, zv_parse_node_t pn_inner_expr,
                             size_t for_depth);

// ---------------------------------------------------------------------------
// The compile function of each rule that has one.

#define ZV_COMPILE_DECLARE_(name) void compile_##name(compiler_t *comp, zv_parse_node_struct_t *pns);
// Statements.
ZV_COMPILE_DECLARE_(decorated)
ZV_COMPILE_DECLARE_(funcdef)
ZV_COMPILE_DECLARE_(expr_stmt)
ZV_COMPILE_DECLARE_(del_stmt)
ZV_COMPILE_DECLARE_(break_cont_stmt)
ZV_COMPILE_DECLARE_(return_stmt)
ZV_COMPILE_DECLARE_(yield_stmt)
ZV_COMPILE_DECLARE_(raise_stmt)
ZV_COMPILE_DECLARE_(import_name)
ZV_COMPILE_DECLARE_(import_from)
ZV_COMPILE_DECLARE_(global_nonlocal_stmt)
ZV_COMPILE_DECLARE_(assert_stmt)
ZV_COMPILE_DECLARE_(async_stmt)
ZV_COMPILE_DECLARE_(if_stmt)
ZV_COMPILE_DECLARE_(while_stmt)
ZV_COMPILE_DECLARE_(for_stmt)
ZV_COMPILE_DECLARE_(try_stmt)
ZV_COMPILE_DECLARE_(with_stmt)
ZV_COMPILE_DECLARE_(classdef)
// Expressions.
ZV_COMPILE_DECLARE_(namedexpr_test)
ZV_COMPILE_DECLARE_(test_if_expr)
ZV_COMPILE_DECLARE_(lambdef)
ZV_COMPILE_DECLARE_(or_and_test)
ZV_COMPILE_DECLARE_(not_test_2)
ZV_COMPILE_DECLARE_(comparison)
ZV_COMPILE_DECLARE_(star_expr)
ZV_COMPILE_DECLARE_(binary_op_list)
ZV_COMPILE_DECLARE_(binary_op_alternating)
ZV_COMPILE_DECLARE_(factor_2)
ZV_COMPILE_DECLARE_(power)
ZV_COMPILE_DECLARE_(atom_expr_await)
ZV_COMPILE_DECLARE_(atom_expr_normal)
ZV_COMPILE_DECLARE_(atom_paren)
ZV_COMPILE_DECLARE_(atom_bracket)
ZV_COMPILE_DECLARE_(atom_brace)
ZV_COMPILE_DECLARE_(trailer_paren)
ZV_COMPILE_DECLARE_(trailer_bracket)
ZV_COMPILE_DECLARE_(trailer_period)
ZV_COMPILE_DECLARE_(subscript)
ZV_COMPILE_DECLARE_(dictorsetmaker_item)
ZV_COMPILE_DECLARE_(yield_expr)
ZV_COMPILE_DECLARE_(const_object)
#undef ZV_COMPILE_DECLARE_

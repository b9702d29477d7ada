// The compiler's driver: scopes, passes, identifier access and the dispatch
// of parse nodes to the compile functions of their rules.
//
// Every scope is compiled four times from the same tree: pass 1 finds the
// identifiers and the nested scopes (and every syntax error), then, after
// resolution, pass 2 measures the stack, pass 3 the code size, and pass 4
// emits (repeated while the emitter reports that jumps came out shorter).
// Each pass must make the same emitter calls in the same order and allocate
// the same labels, so code that depends on resolution (closures, the class
// cell) differs only in what it emits, never in its labels.
#include <cassert>

#include "py/compile_internal.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---------------------------------------------------------------------------
// Errors and labels

size_t comp_next_label(compiler_t *comp) { return comp->next_label++; }

void compile_syntax_error(compiler_t *comp, zv_parse_node_t pn, zv_rom_error_text_t msg) {
    if (comp_has_error(comp)) {
        return;
    }
    // The error is created first; only then is the line recorded beside it.
    zv_obj_t exc = zv_obj_new_exception_msg(&zv_type_SyntaxError, msg);
    comp->compile_error = exc;
    comp->compile_error_line = zv_parse_node_is_struct(pn) ? zv_parse_node_struct(pn)->source_line : 0;
}

// ---------------------------------------------------------------------------
// Identifiers

id_info_t *compile_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = scope_is_func_like(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

enum id_op_t { ID_OP_LOAD, ID_OP_STORE, ID_OP_DELETE };

static void compile_id_op(compiler_t *comp, qstr qst, id_op_t op) {
    if (comp->pass == ZV_PASS_SCOPE) {
        if (op == ID_OP_LOAD) {
            scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
        } else {
            compile_id_for_modification(comp->scope_cur, qst);
        }
        return;
    }
    const id_info_t *id = scope_find(comp->scope_cur, qst);
    assert(id != nullptr);
    emit_t *emit = comp->emit;
    uint8_t kind = id->kind;
    if (kind == ID_INFO_KIND_LOCAL && comp->scope_cur->kind == SCOPE_CLASS) {
        // The only local of a class body is its __class__ entry, which has
        // no slot unless a method closes over it: the body's own uses of
        // the name are the namespace's.
        kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    }
    switch (kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
        case ID_INFO_KIND_GLOBAL_EXPLICIT: {
            int global_kind = kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? 1 : 0;
            if (op == ID_OP_LOAD) {
                zv_emit_bc_load_global(emit, qst, global_kind);
            } else if (op == ID_OP_STORE) {
                zv_emit_bc_store_global(emit, qst, global_kind);
            } else {
                zv_emit_bc_delete_global(emit, qst, global_kind);
            }
            break;
        }
        default: {
            assert(kind == ID_INFO_KIND_LOCAL || kind == ID_INFO_KIND_CELL || kind == ID_INFO_KIND_FREE);
            int local_kind = kind == ID_INFO_KIND_LOCAL ? 0 : 1;
            if (op == ID_OP_LOAD) {
                zv_emit_bc_load_local(emit, qst, id->local_num, local_kind);
            } else if (op == ID_OP_STORE) {
                zv_emit_bc_store_local(emit, qst, id->local_num, local_kind);
            } else {
                zv_emit_bc_delete_local(emit, qst, id->local_num, local_kind);
            }
            break;
        }
    }
}

void compile_load_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_OP_LOAD); }
void compile_store_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_OP_STORE); }
void compile_delete_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_OP_DELETE); }

scope_t *compile_new_scope(compiler_t *comp, scope_kind_t kind, zv_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// ---------------------------------------------------------------------------
// Nodes

void compile_generic_all_nodes(compiler_t *comp, zv_parse_node_struct_t *pns) {
    size_t n = zv_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
        compile_node(comp, pns->nodes[i]);
    }
}

void compile_generic_tuple(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_generic_all_nodes(comp, pns);
    zv_emit_bc_build(comp->emit, zv_parse_node_struct_num_nodes(pns), ZV_EMIT_BUILD_TUPLE);
}

void apply_to_single_or_list(compiler_t *comp, zv_parse_node_t pn, size_t rule_id,
                             void (*f)(compiler_t *, zv_parse_node_t)) {
    zv_parse_node_t *nodes;
    size_t n = zv_parse_node_extract_list(&pn, rule_id, &nodes);
    for (size_t i = 0; i < n; ++i) {
        f(comp, nodes[i]);
    }
}

static void compile_generic_all_nodes_fn(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_generic_all_nodes(comp, pns);
}

static void compile_generic_tuple_fn(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_generic_tuple(comp, pns);
}

// The compile function of each rule id up to const_object; null for the
// rules that only appear inside their parents' nodes.
struct compile_table_t {
    compile_function_t f[RULE_const_object + 1];
};

static consteval compile_table_t make_compile_table() {
    compile_table_t t{};
    t.f[RULE_file_input] = compile_generic_all_nodes_fn;
    t.f[RULE_file_input_2] = compile_generic_all_nodes_fn;
    t.f[RULE_decorated] = compile_decorated;
    t.f[RULE_funcdef] = compile_funcdef;
    t.f[RULE_simple_stmt_2] = compile_generic_all_nodes_fn;
    t.f[RULE_expr_stmt] = compile_expr_stmt;
    t.f[RULE_testlist_star_expr] = compile_generic_tuple_fn;
    t.f[RULE_del_stmt] = compile_del_stmt;
    t.f[RULE_pass_stmt] = compile_generic_all_nodes_fn;
    t.f[RULE_break_stmt] = compile_break_cont_stmt;
    t.f[RULE_continue_stmt] = compile_break_cont_stmt;
    t.f[RULE_return_stmt] = compile_return_stmt;
    t.f[RULE_yield_stmt] = compile_yield_stmt;
    t.f[RULE_raise_stmt] = compile_raise_stmt;
    t.f[RULE_import_name] = compile_import_name;
    t.f[RULE_import_from] = compile_import_from;
    t.f[RULE_global_stmt] = compile_global_nonlocal_stmt;
    t.f[RULE_nonlocal_stmt] = compile_global_nonlocal_stmt;
    t.f[RULE_assert_stmt] = compile_assert_stmt;
    t.f[RULE_async_stmt] = compile_async_stmt;
    t.f[RULE_if_stmt] = compile_if_stmt;
    t.f[RULE_while_stmt] = compile_while_stmt;
    t.f[RULE_for_stmt] = compile_for_stmt;
    t.f[RULE_try_stmt] = compile_try_stmt;
    t.f[RULE_with_stmt] = compile_with_stmt;
    t.f[RULE_suite_block_stmts] = compile_generic_all_nodes_fn;
    t.f[RULE_namedexpr_test] = compile_namedexpr_test;
    t.f[RULE_test_if_expr] = compile_test_if_expr;
    t.f[RULE_lambdef] = compile_lambdef;
    t.f[RULE_lambdef_nocond] = compile_lambdef;
    t.f[RULE_or_test] = compile_or_and_test;
    t.f[RULE_and_test] = compile_or_and_test;
    t.f[RULE_not_test_2] = compile_not_test_2;
    t.f[RULE_comparison] = compile_comparison;
    t.f[RULE_star_expr] = compile_star_expr;
    t.f[RULE_expr] = compile_binary_op_list;
    t.f[RULE_xor_expr] = compile_binary_op_list;
    t.f[RULE_and_expr] = compile_binary_op_list;
    t.f[RULE_shift_expr] = compile_binary_op_alternating;
    t.f[RULE_arith_expr] = compile_binary_op_alternating;
    t.f[RULE_term] = compile_binary_op_alternating;
    t.f[RULE_factor_2] = compile_factor_2;
    t.f[RULE_power] = compile_power;
    t.f[RULE_atom_expr_await] = compile_atom_expr_await;
    t.f[RULE_atom_expr_normal] = compile_atom_expr_normal;
    t.f[RULE_atom_paren] = compile_atom_paren;
    t.f[RULE_atom_bracket] = compile_atom_bracket;
    t.f[RULE_atom_brace] = compile_atom_brace;
    t.f[RULE_trailer_paren] = compile_trailer_paren;
    t.f[RULE_trailer_bracket] = compile_trailer_bracket;
    t.f[RULE_trailer_period] = compile_trailer_period;
    t.f[RULE_subscriptlist] = compile_generic_tuple_fn;
    t.f[RULE_subscript_2] = compile_subscript;
    t.f[RULE_subscript_3] = compile_subscript;
    t.f[RULE_testlist] = compile_generic_tuple_fn;
    t.f[RULE_dictorsetmaker_item] = compile_dictorsetmaker_item;
    t.f[RULE_classdef] = compile_classdef;
    t.f[RULE_yield_expr] = compile_yield_expr;
    t.f[RULE_const_object] = compile_const_object;
    return t;
}

static constexpr compile_table_t compile_table = make_compile_table();
static_assert(RULE_const_object == 58 && RULE_yield_expr == 57);

void compile_node(compiler_t *comp, zv_parse_node_t pn) {
    // Deeply nested source recurses here: the machine stack's limit turns
    // it into RuntimeError instead of an overflow.
    zv_cstack_check();
    emit_t *emit = comp->emit;
    if (zv_parse_node_is_null(pn)) {
        return;
    }
    if (zv_parse_node_is_small_int(pn)) {
        zv_emit_bc_load_const_small_int(emit, zv_parse_node_leaf_small_int(pn));
        return;
    }
    if (zv_parse_node_is_leaf(pn)) {
        uintptr_t arg = zv_parse_node_leaf_arg(pn);
        if (zv_parse_node_is_id(pn)) {
            compile_load_id(comp, arg);
        } else if (zv_parse_node_is_string(pn)) {
            zv_emit_bc_load_const_str(emit, arg);
        } else {
            assert(zv_parse_node_is_token(pn));
            if (arg != ZV_TOKEN_NEWLINE) {
                zv_emit_bc_load_const_tok(emit, static_cast<zv_token_kind_t>(arg));
            }
        }
        return;
    }
    zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    zv_emit_bc_set_source_line(emit, pns->source_line);
    size_t kind = zv_parse_node_struct_kind(pns);
    compile_function_t f = kind <= RULE_const_object ? compile_table.f[kind] : nullptr;
    assert(f != nullptr);
    if (f != nullptr) {
        f(comp, pns);
    }
}

// ---------------------------------------------------------------------------
// Scopes

static void compile_scope_module(compiler_t *comp, scope_t *scope) {
    zv_parse_node_t pn = scope->pn;
    if (zv_parse_node_is_struct_kind(pn, RULE_eval_input)) {
        // The expression's value is the result.
        compile_node(comp, zv_parse_node_struct(pn)->nodes[0]);
    } else {
        compile_node(comp, pn);
        zv_emit_bc_load_const_tok(comp->emit, ZV_TOKEN_KW_NONE);
    }
}

static void compile_scope_function(compiler_t *comp, scope_t *scope) {
    zv_parse_node_struct_t *pns = zv_parse_node_struct(scope->pn);
    assert(zv_parse_node_struct_kind(pns) == RULE_funcdef);
    if (comp->pass == ZV_PASS_SCOPE) {
        compile_scope_params(comp, pns->nodes[1], RULE_typedargslist);
    }
    // nodes[2] is the return annotation, which is not compiled.
    compile_node(comp, pns->nodes[3]);
    zv_emit_bc_load_const_tok(comp->emit, ZV_TOKEN_KW_NONE);
}

static void compile_scope_lambda(compiler_t *comp, scope_t *scope) {
    zv_parse_node_struct_t *pns = zv_parse_node_struct(scope->pn);
    zv_emit_bc_set_source_line(comp->emit, pns->source_line);
    if (comp->pass == ZV_PASS_SCOPE) {
        compile_scope_params(comp, pns->nodes[0], RULE_varargslist);
    }
    compile_node(comp, pns->nodes[1]);
    if (scope->scope_flags & ZV_SCOPE_FLAG_GENERATOR) {
        // A generator lambda returns None, not its expression's value.
        zv_emit_bc_pop_top(comp->emit);
        zv_emit_bc_load_const_tok(comp->emit, ZV_TOKEN_KW_NONE);
    }
}

static void compile_scope_class(compiler_t *comp, scope_t *scope) {
    zv_parse_node_struct_t *pns = zv_parse_node_struct(scope->pn);
    assert(zv_parse_node_struct_kind(pns) == RULE_classdef);
    emit_t *emit = comp->emit;
    if (comp->pass == ZV_PASS_SCOPE) {
        scope_find_or_add_id(scope, ZV_QSTR___class__, ID_INFO_KIND_LOCAL);
    }
    compile_load_id(comp, ZV_QSTR___name__);
    compile_store_id(comp, ZV_QSTR___module__);
    zv_emit_bc_load_const_str(emit, zv_parse_node_leaf_arg(pns->nodes[0]));
    compile_store_id(comp, ZV_QSTR___qualname__);
    compile_node(comp, pns->nodes[2]);
    // The body's result: the __class__ cell when a method closes over it
    // (the class builder fills it), else None.
    const id_info_t *id = scope_find(scope, ZV_QSTR___class__);
    assert(id != nullptr);
    if (comp->pass == ZV_PASS_SCOPE || id->kind == ID_INFO_KIND_LOCAL) {
        zv_emit_bc_load_const_tok(emit, ZV_TOKEN_KW_NONE);
    } else {
        zv_emit_bc_load_local(emit, ZV_QSTR___class__, id->local_num, 0);
    }
}

static void compile_scope_comprehension(compiler_t *comp, scope_t *scope) {
    emit_t *emit = comp->emit;
    zv_parse_node_struct_t *pns = zv_parse_node_struct(scope->pn);
    assert(zv_parse_node_struct_num_nodes(pns) == 2);
    assert(zv_parse_node_is_struct_kind(pns->nodes[1], RULE_comp_for));
    zv_parse_node_struct_t *pns_comp_for = zv_parse_node_struct(pns->nodes[1]);

    // The one parameter receives the outermost iterable (for a generator
    // expression already an iterator). Its name, the empty string, cannot
    // clash with a name of the program.
    qstr qstr_arg = ZV_QSTR_;
    if (comp->pass == ZV_PASS_SCOPE) {
        id_info_t *id = scope_find_or_add_id(scope, qstr_arg, ID_INFO_KIND_LOCAL);
        id->flags = ID_FLAG_IS_PARAM;
        scope->num_pos_args = 1;
    }
    zv_emit_bc_set_source_line(emit, pns->source_line);
    switch (scope->kind) {
        case SCOPE_LIST_COMP:
            zv_emit_bc_build(emit, 0, ZV_EMIT_BUILD_LIST);
            break;
        case SCOPE_DICT_COMP:
            zv_emit_bc_build(emit, 0, ZV_EMIT_BUILD_MAP);
            break;
        case SCOPE_SET_COMP:
            zv_emit_bc_build(emit, 0, ZV_EMIT_BUILD_SET);
            break;
        default:
            break;
    }
    if (scope->kind == SCOPE_GEN_EXPR) {
        // The four-slot iterator form, with the iterator object in the
        // second slot.
        zv_emit_bc_load_null(emit);
        compile_load_id(comp, qstr_arg);
        zv_emit_bc_load_null(emit);
        zv_emit_bc_load_null(emit);
    } else {
        compile_load_id(comp, qstr_arg);
        zv_emit_bc_get_iter(emit, true);
    }
    compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
    if (scope->kind == SCOPE_GEN_EXPR) {
        zv_emit_bc_load_const_tok(emit, ZV_TOKEN_KW_NONE);
    }
}

// One pass over one scope; answers what the emitter's end of pass answers
// (false: pass 4 must run again).
static bool compile_scope(compiler_t *comp, scope_t *scope, uint8_t pass, size_t *n_children) {
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->have_star = 0;
    comp->break_label = ZV_LABEL_INVALID;
    comp->continue_label = ZV_LABEL_INVALID;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;

    zv_emit_common_t *ec = &comp->emit_common;
    ec->pass = pass;
    if (pass == ZV_PASS_CODE_SIZE) {
        // One slot per child counted in the stack-size pass; pass 4 fills
        // the same table again on each run.
        ec->children = m_new<zv_raw_code_t *>(*n_children ? *n_children : 1);
    }
    ec->ct_cur_child = 0;
    zv_emit_bc_start_pass(comp->emit, pass, scope);
    if (pass == ZV_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    switch (scope->kind) {
        case SCOPE_MODULE:
            compile_scope_module(comp, scope);
            break;
        case SCOPE_CLASS:
            compile_scope_class(comp, scope);
            break;
        case SCOPE_FUNCTION:
            compile_scope_function(comp, scope);
            break;
        case SCOPE_LAMBDA:
            compile_scope_lambda(comp, scope);
            break;
        default:
            compile_scope_comprehension(comp, scope);
            break;
    }
    zv_emit_bc_return_value(comp->emit);
    assert(comp_has_error(comp) || comp->cur_except_level == 0);

    if (pass == ZV_PASS_STACK_SIZE) {
        *n_children = ec->ct_cur_child;
    }
    return zv_emit_bc_end_pass(comp->emit);
}

// ---------------------------------------------------------------------------
// The driver

namespace {

// What the clean-up frees, on a normal end and when an exception unwinds
// through the compiler.
struct compile_cleanup_t {
    nlr_jump_callback_node_t node;
    compiler_t *comp;
    zv_parse_tree_t *tree;
};

void compile_cleanup(nlr_jump_callback_node_t *node) {
    compile_cleanup_t *c = reinterpret_cast<compile_cleanup_t *>(node);
    compiler_t *comp = c->comp;
    if (comp->emit != nullptr) {
        zv_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    zv_parse_tree_clear(c->tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    comp->scope_cur = nullptr;
}

// The error of a scope that resolution found too large.
void compile_resolve_error(compiler_t *comp, scope_t *scope, scope_resolve_result_t r) {
    if (r == SCOPE_RESOLVE_TOO_MANY_FREE) {
        compile_syntax_error(comp, scope->pn, ZV_ERROR_TEXT("too many closed-over variables"));
    } else {
        compile_syntax_error(comp, scope->pn, ZV_ERROR_TEXT("too many locals before a closed-over variable"));
    }
}

// Runs the passes; answers the module's code object, or null with
// comp->compile_error set (comp->scope_cur is then the failing scope).
zv_raw_code_t *compile_module(compiler_t *comp, zv_parse_node_t root, zv_module_context_t *context,
                              zv_compile_scope_visitor_t visit, void *visit_data) {
    scope_t *module_scope = compile_new_scope(comp, SCOPE_MODULE, root, ZV_EMIT_OPT_NONE);
    comp->emit = zv_emit_bc_new(&comp->emit_common);

    // Pass 1 over every scope; the list grows as nested scopes are found.
    size_t max_num_labels = 0;
    size_t unused = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && !comp_has_error(comp); s = s->next) {
        compile_scope(comp, s, ZV_PASS_SCOPE, &unused);
        // Names used here but assigned nowhere in this scope may belong to
        // an enclosing function.
        for (size_t i = 0; i < s->id_info_len; ++i) {
            id_info_t *id = &s->id_info[i];
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }

    for (scope_t *s = comp->scope_head; s != nullptr && !comp_has_error(comp); s = s->next) {
        scope_resolve_result_t r = scope_resolve(s);
        if (r != SCOPE_RESOLVE_OK) {
            comp->scope_cur = s;
            compile_resolve_error(comp, s, r);
        }
    }
    if (comp_has_error(comp)) {
        return nullptr;
    }

    zv_emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    for (scope_t *s = comp->scope_head; s != nullptr && !comp_has_error(comp); s = s->next) {
        size_t n_children = 0;
        compile_scope(comp, s, ZV_PASS_STACK_SIZE, &n_children);
        if (!comp_has_error(comp)) {
            compile_scope(comp, s, ZV_PASS_CODE_SIZE, &n_children);
        }
        while (!comp_has_error(comp) && !compile_scope(comp, s, ZV_PASS_EMIT, &n_children)) {
        }
    }
    if (comp_has_error(comp)) {
        return nullptr;
    }

    if (visit != nullptr) {
        for (const scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            visit(visit_data, s);
        }
    }
    context->base.type = &zv_type_module;
    context->globals = ZV_STATE_THREAD(dict_globals);
    zv_emit_common_get_constants(&comp->emit_common, &context->constants);
    return module_scope->raw_code;
}

}  // namespace

zv_raw_code_t *zv_compile_to_raw_code(zv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      zv_module_context_t *context, zv_compile_scope_visitor_t visit,
                                      void *visit_data) {
    compiler_t comp = {};
    comp.is_repl = is_repl;
    comp.break_label = ZV_LABEL_INVALID;
    comp.continue_label = ZV_LABEL_INVALID;
    comp.compile_error = ZV_OBJ_NULL;

    compile_cleanup_t cleanup;
    cleanup.comp = &comp;
    cleanup.tree = parse_tree;
    nlr_push_jump_callback(&cleanup.node, compile_cleanup);

    zv_emit_common_init(&comp.emit_common, source_file);
    zv_raw_code_t *rc = compile_module(&comp, parse_tree->root, context, visit, visit_data);

    if (comp_has_error(&comp)) {
        // The traceback entry: the source file, the error's line (the failing
        // scope's line when the node gave none) and the scope's name.
        size_t line = comp.compile_error_line;
        qstr block = ZV_QSTR_;
        if (comp.scope_cur != nullptr) {
            if (line == 0 && zv_parse_node_is_struct(comp.scope_cur->pn)) {
                line = zv_parse_node_struct(comp.scope_cur->pn)->source_line;
            }
            block = comp.scope_cur->simple_name;
        }
        zv_obj_exception_add_traceback(comp.compile_error, source_file, line, block);
    }
    zv_obj_t error = comp.compile_error;
    nlr_pop_jump_callback(true);
    if (error != ZV_OBJ_NULL) {
        zv_raise_obj(error);
    }
    return rc;
}

namespace {

struct tree_guard_t {
    nlr_jump_callback_node_t node;
    zv_parse_tree_t *tree;
};

void free_tree(nlr_jump_callback_node_t *node) {
    zv_parse_tree_clear(reinterpret_cast<tree_guard_t *>(node)->tree);
}

}  // namespace

zv_compile_check_fun_t zv_compile_check_hook = nullptr;

zv_obj_t zv_compile(zv_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    // The tree is freed also when the context cannot be allocated.
    tree_guard_t guard;
    guard.tree = parse_tree;
    nlr_push_jump_callback(&guard.node, free_tree);
    zv_module_context_t *context = m_new<zv_module_context_t>(1);
    *context = zv_module_context_t{};
    zv_raw_code_t *rc = zv_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    nlr_pop_jump_callback(false);
    if (zv_compile_check_hook != nullptr) {
        zv_compile_check_hook(rc, context);
    }
    return zv_make_function_from_proto_fun(rc, context, nullptr);
}

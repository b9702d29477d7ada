// The compiler: expressions, calls, displays, comprehensions, and the
// making of functions, lambdas, closures and classes.
#include <cassert>

#include "py/compile_internal.h"

namespace {

bool is_struct_kind(zv_parse_node_t pn, size_t rule) { return zv_parse_node_is_struct_kind(pn, rule); }

// Works only on a struct node with more than i children and checks neither, so callers test the
// node's kind first, as `is_struct_kind(pn, r) && is_struct_kind(child(pn, 0), ...)` does.
zv_parse_node_t child(zv_parse_node_t pn, size_t i) { return zv_parse_node_struct(pn)->nodes[i]; }

// A struct node is represented by its own address, so a handler that holds the struct can pass it
// on as a plain node, mostly to say where a syntax error lies.
zv_parse_node_t as_node(zv_parse_node_struct_t *pns) { return reinterpret_cast<zv_parse_node_t>(pns); }

// The kind of the second child matters as much as the count: `a, b` has two children as well, but
// its second is an ordinary expression. The count comes first so that nodes[1] is read only when
// it exists.
bool testlist_comp_is_comprehension(zv_parse_node_struct_t *pns) {
    return zv_parse_node_struct_num_nodes(pns) == 2 && is_struct_kind(pns->nodes[1], RULE_comp_for);
}

// Positions of * arguments go into a small int's bits.
constexpr size_t STAR_ARG_POSITIONS = 30;
// The call instructions hold each count in one byte.
constexpr size_t CALL_MAX_COUNT = 255;

}  // namespace

// ---------------------------------------------------------------------------
// Operators

void compile_or_and_test(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The value is the deciding operand itself, not a bool. All the jumps of `a or b or c` go to
    // one end label: each operand but the last either stays on the stack as the result and jumps,
    // or is popped before the next one is compiled. The last needs no test, since its value is the
    // result either way.
    emit_t *e = comp->emit;
    bool is_or = zv_parse_node_struct_kind(pns) == RULE_or_test;
    size_t l_end = comp_next_label(comp);
    size_t n = zv_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            // `or` leaves on a true operand and `and` on a false one, so is_or doubles as the
            // condition to jump on.
            zv_emit_bc_jump_if_or_pop(e, is_or, l_end);
        }
    }
    zv_emit_bc_label_assign(e, l_end);
}

void compile_not_test_2(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    zv_emit_bc_unary_op(comp->emit, ZV_UNARY_OP_NOT);
}

// An operator comes in one of three shapes: a single token (`<`, `==`, `in` and the like), a
// struct for `not in`, and a struct for `is` whose child is filled in only for `is not`.
static zv_binary_op_t comparison_op(zv_parse_node_t pn_op) {
    if (zv_parse_node_is_token(pn_op)) {
        size_t tok = zv_parse_node_leaf_arg(pn_op);
        if (tok == ZV_TOKEN_KW_IN) {
            return ZV_BINARY_OP_IN;
        }
        assert(tok >= ZV_TOKEN_OP_LESS && tok <= ZV_TOKEN_OP_NOT_EQUAL);
        // The offset from the first token is used as the offset from the first operator, so the
        // comparison tokens and the comparison operators must be declared in the same order. A
        // value inserted in just one of the two lists would make later tokens select the wrong
        // operator.
        return static_cast<zv_binary_op_t>(ZV_BINARY_OP_LESS + (tok - ZV_TOKEN_OP_LESS));
    }
    if (is_struct_kind(pn_op, RULE_comp_op_not_in)) {
        return ZV_BINARY_OP_NOT_IN;
    }
    assert(is_struct_kind(pn_op, RULE_comp_op_is));
    return zv_parse_node_is_null(child(pn_op, 0)) ? ZV_BINARY_OP_IS : ZV_BINARY_OP_IS_NOT;
}

// Operands sit at even positions and operators at odd ones: `a < b` has n = 3 and `a < b < c` has
// n = 5. In a chain each test but the last leaves the chain as soon as it is false, so later
// operands are not evaluated.
void compile_comparison(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    size_t n = zv_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // a < b < c: b is evaluated once; a copy of it stays for the next test.
    bool chain = n > 3;
    size_t l_fail = chain ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool last = i + 2 >= n;
        if (!last) {
            // Traced for `a < b < c`: the stack a b becomes a b b, then b a b. The comparison
            // leaves b and its result. If that is false it stays and control goes to l_fail;
            // otherwise it is popped and b is the left operand of the next test.
            zv_emit_bc_dup_top(e);
            zv_emit_bc_rot_three(e);
        }
        zv_emit_bc_binary_op(e, comparison_op(pns->nodes[i]));
        if (!last) {
            zv_emit_bc_jump_if_or_pop(e, false, l_fail);
        }
    }
    if (chain) {
        size_t l_end = comp_next_label(comp);
        // A chain that reaches its last test has used up every kept copy and holds only the
        // result, so it must jump over the clean-up below. The failing path arrives with one value
        // more, and the emitter's depth count has to be told so by hand.
        zv_emit_bc_jump(e, l_end);
        zv_emit_bc_label_assign(e, l_fail);
        // The false result lies above the kept copy: drop the copy.
        zv_emit_bc_adjust_stack_size(e, 1);
        // Swapping brings the kept operand to the top, where the pop removes it. Both paths then
        // meet at l_end with exactly one value on the stack.
        zv_emit_bc_rot_two(e);
        zv_emit_bc_pop_top(e);
        zv_emit_bc_label_assign(e, l_end);
    }
}

// Compiling a starred expression as a value is itself the error. A `*a` in a call does not come
// here: it has a rule of its own, which compile_trailer_paren_helper handles.
void compile_star_expr(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_syntax_error(comp, as_node(pns), ZV_ERROR_TEXT("*x must be assignment target"));
}

// |, ^ and &: operands only.
void compile_binary_op_list(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The distance of the node's rule from RULE_expr picks the operator: RULE_expr gives 0 and so
    // OR, and the rules after it give the operators after OR. Both enumerations must keep the same
    // order.
    zv_binary_op_t op = static_cast<zv_binary_op_t>(zv_parse_node_struct_kind(pns) - RULE_expr + ZV_BINARY_OP_OR);
    size_t n = zv_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Applying the operator right after each further operand groups to the left: `a | b | c`
    // becomes a, b, |, c, |, with the running result always as the left operand.
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        zv_emit_bc_binary_op(comp->emit, op);
    }
}

// Shifts, sums and terms: operands alternate with operator tokens.
void compile_binary_op_alternating(compiler_t *comp, zv_parse_node_struct_t *pns) {
    size_t n = zv_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // The right operand precedes its operator in the code though it follows it in the tree. `a - b
    // + c` has n = 5: i = 1 compiles b and emits the minus, i = 3 compiles c and emits the plus.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = zv_parse_node_leaf_arg(pns->nodes[i]);
        // The same offset mapping as for comparisons: the operator tokens from `<<` on and the
        // binary operators from LSHIFT on must be declared in step.
        zv_binary_op_t op = static_cast<zv_binary_op_t>(ZV_BINARY_OP_LSHIFT + (tok - ZV_TOKEN_OP_DBL_LESS));
        zv_emit_bc_binary_op(comp->emit, op);
    }
}

// The operator token is the first child and the operand the second, so the operand is compiled
// first. INVERT is the starting choice and stands for `~`, the one token left once plus and minus
// are ruled out.
void compile_factor_2(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    zv_unary_op_t op = ZV_UNARY_OP_INVERT;
    if (zv_parse_node_is_token_kind(pns->nodes[0], ZV_TOKEN_OP_PLUS)) {
        op = ZV_UNARY_OP_POSITIVE;
    } else if (zv_parse_node_is_token_kind(pns->nodes[0], ZV_TOKEN_OP_MINUS)) {
        op = ZV_UNARY_OP_NEGATIVE;
    } else {
        assert(zv_parse_node_is_token_kind(pns->nodes[0], ZV_TOKEN_OP_TILDE));
    }
    zv_emit_bc_unary_op(comp->emit, op);
}

void compile_power(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    zv_emit_bc_binary_op(comp->emit, ZV_BINARY_OP_POWER);
}

void compile_test_if_expr(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    assert(is_struct_kind(pns->nodes[1], RULE_test_if_else));
    zv_parse_node_t pn_if_else = pns->nodes[1];
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // The condition is written in the middle but must run first, since it decides which of the two
    // values is evaluated at all. A false condition jumps to l_else; a true one falls through to
    // the first value.
    c_if_cond(comp, child(pn_if_else, 0), false, l_else);
    compile_node(comp, pns->nodes[0]);
    zv_emit_bc_jump(e, l_end);
    zv_emit_bc_label_assign(e, l_else);
    // Only one of the two values is pushed.
    zv_emit_bc_adjust_stack_size(e, -1);
    compile_node(comp, child(pn_if_else, 1));
    zv_emit_bc_label_assign(e, l_end);
}

// ---------------------------------------------------------------------------
// Named expressions

void compile_namedexpr_helper(compiler_t *comp, zv_parse_node_t pn_name, zv_parse_node_t pn_expr) {
    // The check is made here and not left to the grammar, because a call argument such as `f(x.y
    // := 1)` also reaches this function with whatever stands left of the `:=`.
    if (!zv_parse_node_is_id(pn_name)) {
        compile_syntax_error(comp, pn_name, ZV_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_expr);
    // The store at the end takes one copy; the other stays on the stack as the value of the whole
    // expression.
    zv_emit_bc_dup_top(comp->emit);
    qstr target = zv_parse_node_leaf_arg(pn_name);

    // In a comprehension the name is bound in the enclosing scope, honouring
    // that scope's global declarations.
    scope_t *scope = comp->scope_cur;
    // Identifier kinds are settled in the scope pass, so the declarations are made only there.
    // Later passes just emit the store, which follows whatever was decided.
    if (comp->pass == ZV_PASS_SCOPE && scope_is_comp_like(scope->kind)) {
        id_info_t *parent_id = compile_id_for_modification(scope->parent, target);
        // A `global y` in the enclosing scope must carry over to the comprehension. Otherwise the
        // comprehension would look for a variable of the enclosing scope that does not exist
        // there.
        if (parent_id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(scope, target, ID_INFO_KIND_GLOBAL_EXPLICIT);
        } else {
            id_info_t *id = scope_find_or_add_id(scope, target, ID_INFO_KIND_UNDECIDED);
            // A scope without a parent is the module, so a comprehension directly inside it binds
            // a global. Anywhere else the name is declared nonlocal: for `[y := f(x) for x in d]`
            // in a function, y then belongs to the function and is still there after the
            // comprehension has run.
            bool is_global = scope->parent->parent == nullptr;
            if (!is_global && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Read before this point in the comprehension: the read is
                // of the same (enclosing) variable.
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            if (is_global) {
                compile_declare_global(comp, pn_name, id);
            } else {
                compile_declare_nonlocal(comp, pn_name, id);
            }
        }
    }
    compile_store_id(comp, target);
}

void compile_namedexpr_test(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// ---------------------------------------------------------------------------
// Displays

void compile_atom_paren(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // `()` has no child at all and is the empty tuple, so this test must come before the child is
    // looked at.
    if (zv_parse_node_is_null(pns->nodes[0])) {
        zv_emit_bc_build(comp->emit, 0, ZV_EMIT_BUILD_TUPLE);
        return;
    }
    // A tuple or a generator expression is all that is expected inside non-empty parentheses; both
    // come as a testlist_comp, and only the comp_for child tells them apart.
    assert(is_struct_kind(pns->nodes[0], RULE_testlist_comp));
    zv_parse_node_struct_t *pns1 = zv_parse_node_struct(pns->nodes[0]);
    if (testlist_comp_is_comprehension(pns1)) {
        compile_comprehension(comp, pns1, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns1);
    }
}

// The child takes three forms: null for `[]`, a testlist_comp for several items or a
// comprehension, and otherwise the single item itself, as in `[x]`. In the displays all items are
// pushed left to right before the build takes them.
void compile_atom_bracket(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    zv_parse_node_t pn = pns->nodes[0];
    if (zv_parse_node_is_null(pn)) {
        zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_LIST);
    } else if (is_struct_kind(pn, RULE_testlist_comp)) {
        zv_parse_node_struct_t *pns1 = zv_parse_node_struct(pn);
        if (testlist_comp_is_comprehension(pns1)) {
            compile_comprehension(comp, pns1, SCOPE_LIST_COMP);
        } else {
            compile_generic_all_nodes(comp, pns1);
            zv_emit_bc_build(e, zv_parse_node_struct_num_nodes(pns1), ZV_EMIT_BUILD_LIST);
        }
    } else {
        compile_node(comp, pn);
        zv_emit_bc_build(e, 1, ZV_EMIT_BUILD_LIST);
    }
}

// Whether the contents of a brace display (pn, the atom_brace's child) make
// a dictionary display: empty, or key: value items (not a comprehension).
static bool brace_is_dict_display(zv_parse_node_t pn) {
    // A single `k: v` is not wrapped in a dictorsetmaker node, so it has to be recognised on its
    // own beside the empty display.
    if (zv_parse_node_is_null(pn) || is_struct_kind(pn, RULE_dictorsetmaker_item)) {
        return true;
    }
    // Both children are tested because `{k: v for ...}` begins with the same kind of item. Such a
    // comprehension makes its own mapping in its own scope and cannot add to one already on the
    // stack.
    return is_struct_kind(pn, RULE_dictorsetmaker) && is_struct_kind(child(pn, 0), RULE_dictorsetmaker_item) &&
           is_struct_kind(child(pn, 1), RULE_dictorsetmaker_list);
}

// The contents of a brace display; with create_map false, a dictionary
// display's items go into the mapping already on the stack.
static void compile_atom_brace_helper(compiler_t *comp, zv_parse_node_t pn, bool create_map) {
    emit_t *e = comp->emit;
    // With create_map false nothing is emitted for empty braces: the mapping the caller left on
    // the stack is already the result.
    if (zv_parse_node_is_null(pn)) {
        if (create_map) {
            zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_MAP);
        }
        return;
    }
    if (is_struct_kind(pn, RULE_dictorsetmaker_item)) {
        if (create_map) {
            // The map is made before its items are evaluated, so the number says how many entries
            // will follow, not how many values to take from the stack. Each store then uses up one
            // key and value and leaves the map on top.
            zv_emit_bc_build(e, 1, ZV_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn);
        zv_emit_bc_store_map(e);
        return;
    }
    if (!is_struct_kind(pn, RULE_dictorsetmaker)) {
        // {x}: a set of one.
        compile_node(comp, pn);
        zv_emit_bc_build(e, 1, ZV_EMIT_BUILD_SET);
        return;
    }
    zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    bool is_dict = is_struct_kind(pns->nodes[0], RULE_dictorsetmaker_item);
    // This test comes before the list is unpacked, since the second child is either a comp_for or
    // a list of further items. The kind of the first item alone tells a dictionary comprehension
    // from a set comprehension.
    if (is_struct_kind(pns->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    assert(is_struct_kind(pns->nodes[1], RULE_dictorsetmaker_list));
    zv_parse_node_struct_t *pns_list = zv_parse_node_struct(pns->nodes[1]);
    zv_parse_node_t *rest;
    size_t n = zv_parse_node_extract_list(&pns_list->nodes[0], RULE_dictorsetmaker_list2, &rest);
    // The first item decides between a dictionary and a set.
    if (is_dict) {
        if (create_map) {
            // n counts the items after the first, so `{a: 1, b: 2, c: 3}` has n = 2 and the map is
            // announced with 3 entries.
            zv_emit_bc_build(e, 1 + n, ZV_EMIT_BUILD_MAP);
        }
        compile_node(comp, pns->nodes[0]);
        zv_emit_bc_store_map(e);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    // Every later item must be of the same kind as the first, because the two displays use the
    // stack differently. Dictionary items are stored one by one, while set values pile up until
    // the build after the loop takes all 1 + n of them.
    for (size_t i = 0; i < n; ++i) {
        bool is_key_value = is_struct_kind(rest[i], RULE_dictorsetmaker_item);
        if (is_dict && !is_key_value) {
            compile_syntax_error(comp, pn, ZV_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!is_dict && is_key_value) {
            compile_syntax_error(comp, pn, ZV_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, rest[i]);
        if (is_dict) {
            zv_emit_bc_store_map(e);
        }
    }
    if (!is_dict) {
        zv_emit_bc_build(e, 1 + n, ZV_EMIT_BUILD_SET);
    }
}

void compile_atom_brace(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_atom_brace_helper(comp, pns->nodes[0], true);
}

// key: value, evaluated value first.
void compile_dictorsetmaker_item(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // This leaves the key above the value, the order in which zv_emit_bc_store_map takes them. The
    // keyword-only defaults of a function push value and then name for the same reason.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

void compile_const_object(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The child slot holds an object here and not a parse node, so it is cast and loaded directly.
    // It must not be handed to compile_node, which would read it as a node.
    zv_emit_bc_load_const_obj(comp->emit, static_cast<zv_obj_t>(pns->nodes[0]));
}

// ---------------------------------------------------------------------------
// Subscripts and slices

void compile_trailer_bracket(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The container is already on the stack, left by the atom or the trailer before this one, so
    // only the index is compiled here.
    compile_node(comp, pns->nodes[0]);
    zv_emit_bc_subscr(comp->emit, 0);
}

void compile_trailer_period(compiler_t *comp, zv_parse_node_struct_t *pns) {
    zv_emit_bc_attr(comp->emit, zv_parse_node_leaf_arg(pns->nodes[0]), 0);
}

void compile_trailer_paren(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

// A slice: start (or None), stop (or None), and a step only when written
// after a second colon.
void compile_subscript(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    zv_parse_node_t pn = as_node(pns);
    // A subscript_2 carries a start followed by the rest; without a start the node is itself the
    // rest, and None takes the first place. Start and stop are therefore always both pushed:
    // `x[::2]` pushes None, None and 2, then builds from 3.
    if (zv_parse_node_struct_kind(pns) == RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        pn = pns->nodes[1];
    } else {
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    }
    assert(is_struct_kind(pn, RULE_subscript_3));
    zv_parse_node_t pn_rest = child(pn, 0);
    if (zv_parse_node_is_null(pn_rest)) {
        // [a:]
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_SLICE);
    } else if (is_struct_kind(pn_rest, RULE_subscript_3c)) {
        // [a::] or [a::c]
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_parse_node_t pn_step = child(pn_rest, 0);
        // A second colon with nothing after it adds no step, so `[a::]` builds the same two-part
        // slice as `[a:]`.
        if (zv_parse_node_is_null(pn_step)) {
            zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_SLICE);
        }
    } else if (is_struct_kind(pn_rest, RULE_subscript_3d)) {
        // [a:b:] or [a:b:c]
        compile_node(comp, child(pn_rest, 0));
        zv_parse_node_t pn_sliceop = child(pn_rest, 1);
        assert(is_struct_kind(pn_sliceop, RULE_sliceop));
        zv_parse_node_t pn_step = child(pn_sliceop, 0);
        // In the same way `[a:b:]` ends up as `[a:b]`.
        if (zv_parse_node_is_null(pn_step)) {
            zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_SLICE);
        }
    } else {
        // [a:b]
        compile_node(comp, pn_rest);
        zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_SLICE);
    }
}

// ---------------------------------------------------------------------------
// Calls

void compile_trailer_paren_helper(compiler_t *comp, zv_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    // Expects the callable, or the pair left by a method load, to be on the stack already with
    // n_positional_extra values above it. The first loop checks the order of the arguments and
    // emits the positional ones; the second emits the keyword ones. Null for pn_arglist means no
    // arguments.
    emit_t *e = comp->emit;
    zv_parse_node_t *args;
    size_t n_args = zv_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);

    // The call takes its positional values below its keyword pairs, so the
    // positional arguments (plain, *a, named expressions, a generator
    // expression) are compiled first, in order, and the keyword ones (k=v,
    // **m) after them, in order. Only *a may be written after a keyword
    // argument; it is then evaluated before the keyword values, as the
    // language orders it. The order errors are those of the arguments as
    // written.
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    bool star_single = false;
    bool star_double = false;
    zv_uint_t star_args = 0;
    for (size_t i = 0; i < n_args && !comp_has_error(comp); ++i) {
        zv_parse_node_t pn = args[i];
        if (is_struct_kind(pn, RULE_arglist_star)) {
            if (star_double) {
                compile_syntax_error(comp, pn, ZV_ERROR_TEXT("* arg after **"));
                return;
            }
            // The position becomes a bit number in a small int, so 29 is the highest place a `*`
            // argument may have. Plain arguments are not held to this limit.
            if (n_positional >= STAR_ARG_POSITIONS) {
                compile_syntax_error(comp, pn, ZV_ERROR_TEXT("too many args"));
                return;
            }
            star_single = true;
            // The iterable is passed unexpanded as one positional value, and its bit marks it for
            // unpacking. `f(a, *b, c, *d)` sets bits 1 and 3, which makes the mask 10.
            star_args |= zv_uint_t(1) << n_positional;
            compile_node(comp, child(pn, 0));
            ++n_positional;
        } else if (is_struct_kind(pn, RULE_arglist_dbl_star)) {
            // Only counted here; the mapping is compiled in the second loop, so that it lands
            // above all positional values.
            star_double = true;
            ++n_keyword;
        } else if (is_struct_kind(pn, RULE_argument)) {
            // An argument node serves three forms, told apart by its second child: `x := v`, a
            // bare generator expression, and `k=v`. The first two are positional values.
            zv_parse_node_t pn_value = child(pn, 1);
            if (is_struct_kind(pn_value, RULE_argument_3)) {
                compile_namedexpr_helper(comp, child(pn, 0), child(pn_value, 0));
                ++n_positional;
            } else if (is_struct_kind(pn_value, RULE_comp_for)) {
                // The argument node has the element and the comp_for as its two children, just the
                // shape compile_comprehension wants, so it is passed whole.
                compile_comprehension(comp, zv_parse_node_struct(pn), SCOPE_GEN_EXPR);
                ++n_positional;
            } else {
                // The second loop reads this child as an identifier without testing it again, so
                // anything else must be refused here.
                if (!zv_parse_node_is_id(child(pn, 0))) {
                    compile_syntax_error(comp, pn, ZV_ERROR_TEXT("LHS of keyword arg must be an id"));
                    return;
                }
                ++n_keyword;
            }
        } else {
            if (star_double) {
                compile_syntax_error(comp, pn, ZV_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (n_keyword > 0) {
                compile_syntax_error(comp, pn, ZV_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            compile_node(comp, pn);
            ++n_positional;
        }
    }
    // The conditions below have to select exactly the arguments counted in n_keyword above. If the
    // two loops disagreed, the call would take a different number of stack values from the number
    // pushed.
    for (size_t i = 0; i < n_args && !comp_has_error(comp); ++i) {
        zv_parse_node_t pn = args[i];
        if (is_struct_kind(pn, RULE_arglist_dbl_star)) {
            // A mapping to unpack: a keyword pair with a null name.
            zv_emit_bc_load_null(e);
            compile_node(comp, child(pn, 0));
        } else if (is_struct_kind(pn, RULE_argument) && !is_struct_kind(child(pn, 1), RULE_argument_3) &&
                   !is_struct_kind(child(pn, 1), RULE_comp_for)) {
            zv_emit_bc_load_const_str(e, zv_parse_node_leaf_arg(child(pn, 0)));
            compile_node(comp, child(pn, 1));
        }
    }
    // Both loops also end early on an error, with arguments left out, so no call may be emitted
    // from the counts.
    if (comp_has_error(comp)) {
        return;
    }
    if (n_positional > CALL_MAX_COUNT || n_keyword > CALL_MAX_COUNT) {
        // The call instruction has one byte for each count.
        compile_syntax_error(comp, pn_arglist, ZV_ERROR_TEXT("too many args"));
        return;
    }
    unsigned star_flags = (star_single ? 1u : 0u) | (star_double ? 2u : 0u);
    // The call expects the mask whenever either star flag is set. `f(**m)` therefore pushes it
    // too, with the value 0.
    if (star_flags != 0) {
        zv_emit_bc_load_const_small_int(e, static_cast<zv_int_t>(star_args));
    }
    if (is_method_call) {
        zv_emit_bc_call_method(e, n_positional, n_keyword, star_flags);
    } else {
        zv_emit_bc_call_function(e, n_positional, n_keyword, star_flags);
    }
}

// The atom, then its trailers: a call of .name right after it becomes a
// method call; super() and OrderedDict({...}) have their own forms.
static void compile_atom_and_trailers(compiler_t *comp, zv_parse_node_t pn_atom, zv_parse_node_t pn_trailers) {
    emit_t *e = comp->emit;
    // The atom is loaded before the special forms are looked for, so in both of them `super` or
    // `OrderedDict` already lies on the stack, below what is added.
    compile_node(comp, pn_atom);
    if (zv_parse_node_is_null(pn_trailers)) {
        return;
    }
    zv_parse_node_t *trail;
    size_t n = zv_parse_node_extract_list(&pn_trailers, RULE_atom_expr_trailers, &trail);
    size_t i = 0;

    // 0 stands for an atom that is not a plain name and matches neither of the names tested below.
    // Reading trail[0] is fine because null trailers have already returned, leaving at least one.
    qstr atom_name = zv_parse_node_is_id(pn_atom) ? zv_parse_node_leaf_arg(pn_atom) : 0;
    bool first_is_call = is_struct_kind(trail[0], RULE_trailer_paren);
    // Only an empty `super()` directly in a def is completed here. With arguments, or in a lambda
    // or a comprehension, it is compiled as an ordinary call.
    if (atom_name == ZV_QSTR_super && first_is_call && zv_parse_node_is_null(child(trail[0], 0)) &&
        comp->scope_cur->kind == SCOPE_FUNCTION) {
        // super() in a method: super(__class__, first parameter), where
        // __class__ is the enclosing class's cell.
        compile_load_id(comp, ZV_QSTR___class__);
        qstr self = 0;
        const scope_t *scope = comp->scope_cur;
        // The first identifier flagged as a parameter is taken, whatever it is called. A def with
        // no parameters leaves self at 0 and gets the error.
        for (size_t k = 0; k < scope->id_info_len; ++k) {
            if (scope->id_info[k].flags & ID_FLAG_IS_PARAM) {
                self = scope->id_info[k].qst;
                break;
            }
        }
        if (self == 0) {
            compile_syntax_error(comp, trail[0], ZV_ERROR_TEXT("super() can't find self"));
            return;
        }
        compile_load_id(comp, self);
        // The length test guards the reads of trail[1] and trail[2]. For `super().m(1).x` the
        // first three trailers are used up here and the loop below goes on at `.x`; for
        // `super().x` only the first is.
        if (n >= 3 && is_struct_kind(trail[1], RULE_trailer_period) && is_struct_kind(trail[2], RULE_trailer_paren)) {
            // super().m(...) without making the super object.
            zv_emit_bc_load_method(e, zv_parse_node_leaf_arg(child(trail[1], 0)), true);
            compile_trailer_paren_helper(comp, child(trail[2], 0), true, 0);
            i = 3;
        } else {
            zv_emit_bc_call_function(e, 2, 0, 0);
            i = 1;
        }
    } else if (atom_name == ZV_QSTR_OrderedDict && first_is_call && is_struct_kind(child(trail[0], 0), RULE_atom_brace) &&
               brace_is_dict_display(child(child(trail[0], 0), 0))) {
        // OrderedDict({k: v, ...}): the items go into the new mapping in
        // the order written.
        zv_emit_bc_call_function(e, 0, 0, 0);
        compile_atom_brace_helper(comp, child(child(trail[0], 0), 0), false);
        i = 1;
    }

    for (; i < n && !comp_has_error(comp); ++i) {
        // A name directly followed by parentheses takes both trailers in one turn, hence the extra
        // increment. In `a.b.c(1)`, `.b` is a plain attribute read, while `.c` and `(1)` together
        // become a method call.
        if (i + 1 < n && is_struct_kind(trail[i], RULE_trailer_period) &&
            is_struct_kind(trail[i + 1], RULE_trailer_paren)) {
            zv_emit_bc_load_method(e, zv_parse_node_leaf_arg(child(trail[i], 0)), false);
            compile_trailer_paren_helper(comp, child(trail[i + 1], 0), true, 0);
            ++i;
        } else {
            compile_node(comp, trail[i]);
        }
    }
}

void compile_atom_expr_normal(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_atom_and_trailers(comp, pns->nodes[0], pns->nodes[1]);
}

void compile_atom_expr_await(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // Modules, class bodies and comprehension scopes are all refused, including a comprehension
    // that stands inside an async function.
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, as_node(pns), ZV_ERROR_TEXT("'await' outside function"));
        return;
    }
    // The scope suspends here, so it runs as a generator (async def sets
    // the flag already; a plain def or lambda that awaits gets it here).
    comp->scope_cur->scope_flags |= ZV_SCOPE_FLAG_GENERATOR;
    emit_t *e = comp->emit;
    compile_atom_and_trailers(comp, pns->nodes[0], pns->nodes[1]);
    // What `__await__` returns is delegated to directly. The None and the yield with argument 1
    // are the same ending as for `yield from`: None is the first value sent in, and the final
    // value of the delegation is the value of the await.
    zv_emit_bc_load_method(e, ZV_QSTR___await__, false);
    zv_emit_bc_call_method(e, 0, 0, 0);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_yield(e, 1);
}

// ---------------------------------------------------------------------------
// yield

void compile_yield_expr(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_FUNCTION && scope->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, as_node(pns), ZV_ERROR_TEXT("'yield' outside function"));
        return;
    }
    // The flag goes on the scope as soon as a yield is compiled, whether or not that yield can
    // ever run: one in a branch never taken still makes the function a generator.
    scope->scope_flags |= ZV_SCOPE_FLAG_GENERATOR;
    zv_parse_node_t arg = pns->nodes[0];
    // A bare `yield` is the same as `yield None`, so a value is always on the stack for the
    // instruction to take.
    if (zv_parse_node_is_null(arg)) {
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_yield(e, 0);
    } else if (is_struct_kind(arg, RULE_yield_arg_from)) {
        if (scope->scope_flags & ZV_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, arg, ZV_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, child(arg, 0));
        // Unlike await, `yield from` accepts any iterable, so an iterator is made first.
        zv_emit_bc_get_iter(e, false);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_yield(e, 1);
    } else {
        compile_node(comp, arg);
        zv_emit_bc_yield(e, 0);
    }
}

// ---------------------------------------------------------------------------
// Functions, closures and classes

// MAKE_FUNCTION or MAKE_CLOSURE of this_scope's code, with its defaults (if
// any) already on the stack. The closure receives the cells of the current
// scope that this_scope uses, in the current scope's identifier order, which
// is the order this_scope numbers its free variables in.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                     size_t n_kw_defaults) {
    emit_t *e = comp->emit;
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= ZV_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = static_cast<uint16_t>(n_pos_defaults);

    size_t n_free = 0;
    const scope_t *cur = comp->scope_cur;
    // Module names are globals and have no cells, so a function made at module level never needs a
    // closure here.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            const id_info_t *id = &cur->id_info[i];
            // CELL is a variable of the current scope that an inner one uses; FREE is one the
            // current scope itself received from further out. Both must be handed on, or a
            // function nested two levels deep could not reach the outermost variable.
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                const id_info_t *id2 = &this_scope->id_info[j];
                // The outer loop walks the current scope, so the cells are pushed in its order.
                // Swapping the two loops would push them in the inner scope's order, and the
                // closure could then bind its names to the wrong cells.
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    // The cell object itself, from its slot.
                    zv_emit_bc_load_local(e, id->qst, id->local_num, 0);
                    ++n_free;
                }
            }
        }
    }
    if (n_free == 0) {
        zv_emit_bc_make_function(e, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        // Resolution refuses more than 255 free variables.
        assert(n_free <= 255);
        zv_emit_bc_make_closure(e, this_scope, n_free, n_pos_defaults, n_kw_defaults);
    }
}

// One parameter's default, in the scope that defines the function.
static void compile_funcdef_lambdef_param(compiler_t *comp, zv_parse_node_t pn) {
    emit_t *e = comp->emit;
    // This is called back for one parameter after another, so after an error the remaining ones
    // must do nothing.
    if (comp_has_error(comp)) {
        return;
    }
    zv_parse_node_t pn_id = pn;
    zv_parse_node_t pn_default = ZV_PARSE_NODE_NULL;
    if (zv_parse_node_is_struct(pn)) {
        zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        switch (zv_parse_node_struct_kind(pns)) {
            case RULE_typedargslist_star:
            case RULE_varargslist_star:
                // Both a bare `*` and `*args` arrive here. Every parameter after it is
                // keyword-only, which changes how its default is stored and lifts the rule on the
                // order of defaults.
                comp->have_star = true;
                return;
            case RULE_typedargslist_dbl_star:
            case RULE_varargslist_dbl_star:
                return;
            case RULE_typedargslist_name:
                // name, annotation (not compiled), default
                pn_id = pns->nodes[0];
                pn_default = pns->nodes[2];
                break;
            default:
                assert(zv_parse_node_struct_kind(pns) == RULE_varargslist_name);
                pn_id = pns->nodes[0];
                pn_default = pns->nodes[1];
                break;
        }
    }
    if (zv_parse_node_is_null(pn_default)) {
        // `def f(a=1, b)` is refused, while `def f(*, a=1, b)` is accepted: keyword-only
        // parameters are matched by name, so their order does not matter.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, ZV_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        // Positional defaults stay on the stack as loose values, in order, until they are gathered
        // into a tuple by the first keyword-only default or by compile_funcdef_lambdef.
        comp->num_default_params++;
        compile_node(comp, pn_default);
        return;
    }
    // A keyword-only default: the positional defaults become their tuple
    // (or null) and a dictionary starts, before the first such default.
    comp->num_dict_params++;
    if (comp->num_dict_params == 1) {
        if (comp->num_default_params > 0) {
            zv_emit_bc_build(e, comp->num_default_params, ZV_EMIT_BUILD_TUPLE);
        } else {
            zv_emit_bc_load_null(e);
        }
        zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_MAP);
    }
    compile_node(comp, pn_default);
    // The name goes above the value, as zv_emit_bc_store_map wants it, and the dictionary stays on
    // top for the next default.
    zv_emit_bc_load_const_str(e, zv_parse_node_leaf_arg(pn_id));
    zv_emit_bc_store_map(e);
}

// The defaults of a def or lambda and the function made from its scope.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, zv_parse_node_t pn_params, size_t list_rule) {
    // A default may hold a lambda, which comes back here: keep the outer
    // definition's counts.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    // For `def f(a=1, *, b=2)` this emits 1, a tuple of one, an empty map, then 2, 'b' and the
    // store. The function is then made with counts 1 and 1.
    apply_to_single_or_list(comp, pn_params, list_rule, compile_funcdef_lambdef_param);
    if (!comp_has_error(comp)) {
        // With keyword-only defaults the tuple and the dictionary already exist. Without them the
        // tuple is still to be built, and null takes the dictionary's place, because the two
        // travel as a pair. With no defaults at all nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            zv_emit_bc_build(comp->emit, comp->num_default_params, ZV_EMIT_BUILD_TUPLE);
            zv_emit_bc_load_null(comp->emit);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }
    // Restored after an error too, since the outer definition goes on with its own parameters.
    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

qstr compile_funcdef_helper(compiler_t *comp, zv_parse_node_struct_t *pns, uint16_t emit_options) {
    // The scope is created once, in the scope pass, and its pointer is kept in a child slot of the
    // def node. Later passes read it back from there, so they find the same scope with its
    // identifiers already resolved.
    if (comp->pass == ZV_PASS_SCOPE) {
        pns->nodes[4] = reinterpret_cast<zv_parse_node_t>(compile_new_scope(comp, SCOPE_FUNCTION, as_node(pns), emit_options));
    }
    scope_t *scope = reinterpret_cast<scope_t *>(pns->nodes[4]);
    compile_funcdef_lambdef(comp, scope, pns->nodes[1], RULE_typedargslist);
    // Only the making of the function is emitted here, not its body. The function object is left
    // on the stack, and the name is returned so that the caller can store it.
    return scope->simple_name;
}

void compile_lambdef(compiler_t *comp, zv_parse_node_struct_t *pns) {
    if (comp->pass == ZV_PASS_SCOPE) {
        // As for a def, but the slot is a different one and the emit options are inherited from
        // the current scope instead of being passed in.
        pns->nodes[2] = reinterpret_cast<zv_parse_node_t>(
            compile_new_scope(comp, SCOPE_LAMBDA, as_node(pns), comp->scope_cur->emit_options));
    }
    scope_t *scope = reinterpret_cast<scope_t *>(pns->nodes[2]);
    compile_funcdef_lambdef(comp, scope, pns->nodes[0], RULE_varargslist);
}

qstr compile_classdef_helper(compiler_t *comp, zv_parse_node_struct_t *pns, uint16_t emit_options) {
    emit_t *e = comp->emit;
    if (comp->pass == ZV_PASS_SCOPE) {
        pns->nodes[3] = reinterpret_cast<zv_parse_node_t>(compile_new_scope(comp, SCOPE_CLASS, as_node(pns), emit_options));
    }
    scope_t *cscope = reinterpret_cast<scope_t *>(pns->nodes[3]);
    // A class statement is a call of the class builder with the body function, the name, the bases
    // and the keywords. `class C(A, metaclass=M)` passes 3 positional values and 1 keyword pair,
    // and leaves the class on the stack.
    zv_emit_bc_load_build_class(e);
    close_over_variables_etc(comp, cscope, 0, 0);
    zv_emit_bc_load_const_str(e, cscope->simple_name);
    // The bases and keywords, after the body function and the name; empty
    // parentheses are no arguments.
    zv_parse_node_t parents = pns->nodes[1];
    if (is_struct_kind(parents, RULE_classdef_2)) {
        parents = ZV_PARSE_NODE_NULL;
    }
    compile_trailer_paren_helper(comp, parents, false, 2);
    return cscope->simple_name;
}

// ---------------------------------------------------------------------------
// Comprehensions

void compile_comprehension(compiler_t *comp, zv_parse_node_struct_t *pns, scope_kind_t kind) {
    // A comprehension is a function of one parameter that is made and called on the spot. This
    // keeps its loop variables out of the enclosing scope; the call leaves the collection or the
    // generator on the stack.
    emit_t *e = comp->emit;
    assert(zv_parse_node_struct_num_nodes(pns) == 2);
    assert(is_struct_kind(pns->nodes[1], RULE_comp_for));
    zv_parse_node_struct_t *pns_comp_for = zv_parse_node_struct(pns->nodes[1]);
    if (comp->pass == ZV_PASS_SCOPE) {
        scope_t *s = compile_new_scope(comp, kind, as_node(pns), comp->scope_cur->emit_options);
        if (kind == SCOPE_GEN_EXPR) {
            s->scope_flags |= ZV_SCOPE_FLAG_GENERATOR;
        }
        // The scope is kept in the comp_for node because the node around it differs between
        // displays and call arguments and has only its two children.
        pns_comp_for->nodes[3] = reinterpret_cast<zv_parse_node_t>(s);
    }
    scope_t *this_scope = reinterpret_cast<scope_t *>(pns_comp_for->nodes[3]);
    close_over_variables_etc(comp, this_scope, 0, 0);
    // The outermost iterable is evaluated here, in the enclosing scope; a
    // generator expression takes an iterator, so a non-iterable fails now.
    compile_node(comp, pns_comp_for->nodes[1]);
    // The other kinds are passed the iterable itself. Either way the call has exactly one
    // argument.
    if (kind == SCOPE_GEN_EXPR) {
        zv_emit_bc_get_iter(e, false);
    }
    zv_emit_bc_call_function(e, 1, 0, 0);
}

// Emits one for clause and everything inside it; on entry the iterator of this level is already on
// the stack. Further for clauses recurse with for_depth one higher, so the innermost call is the
// one that emits the element.
void compile_scope_comp_iter(compiler_t *comp, zv_parse_node_struct_t *pns_comp_for, zv_parse_node_t pn_inner_expr,
                             size_t for_depth) {
    emit_t *e = comp->emit;
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    zv_emit_bc_label_assign(e, l_top);
    zv_emit_bc_for_iter(e, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    zv_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Conditions are handled in a loop, without nesting. The walk ends either at the element or at
    // a further for clause, whose recursive call takes over all that remains.
    for (;;) {
        if (zv_parse_node_is_null(pn_iter)) {
            // The element.
            compile_node(comp, pn_inner_expr);
            // A generator yields the element and must then pop the value sent back in, or the
            // stack would grow at every turn. The others store it in the collection, whose
            // distance is 5 for a single loop (the element and four slots) and 9 inside a second
            // one.
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                zv_emit_bc_yield(e, 0);
                zv_emit_bc_pop_top(e);
            } else {
                // The collection lies below the element and four iterator
                // slots per loop level.
                zv_emit_bc_store_comp(e, comp->scope_cur->kind, 4 * for_depth + 5);
            }
            break;
        }
        if (is_struct_kind(pn_iter, RULE_comp_if)) {
            // A false condition goes straight back to this level's l_top for the next item, so
            // neither later conditions nor inner loops run for it.
            c_if_cond(comp, child(pn_iter, 0), false, l_top);
            pn_iter = child(pn_iter, 1);
            continue;
        }
        assert(is_struct_kind(pn_iter, RULE_comp_for));
        zv_parse_node_struct_t *pns_for2 = zv_parse_node_struct(pn_iter);
        // An inner iterable is evaluated inside the comprehension's own scope and again for each
        // item of the outer loop, so it may use the outer loop variable, as in `[y for x in d for
        // y in x]`.
        compile_node(comp, pns_for2->nodes[1]);
        zv_emit_bc_get_iter(e, true);
        compile_scope_comp_iter(comp, pns_for2, pn_inner_expr, for_depth + 1);
        break;
    }
    zv_emit_bc_jump(e, l_top);
    // for_iter comes here once the iterator is exhausted. For an inner loop, control then runs on
    // into the outer level's jump back to its own top.
    zv_emit_bc_label_assign(e, l_end);
    zv_emit_bc_for_iter_end(e);
}

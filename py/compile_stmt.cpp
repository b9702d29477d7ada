// The compiler: statements, assignment targets, conditions and exception
// blocks.
#include <cassert>
#include <cstring>

#include "py/compile_internal.h"
#include "py/pystack.h"
#include "py/stackctrl.h"

// ---------------------------------------------------------------------------
// Loops and exception blocks

namespace {

// The loop labels and level in force outside the loop being compiled.
struct loop_state_t {
    uint16_t break_label;
    uint16_t continue_label;
    // The exception-block depth at the outer loop's start. It has to come back together with the
    // labels, since a break or continue unwinds down to this depth before it lands on one of them.
    uint16_t except_level;
};

// Makes the two labels the targets of break and continue and answers the previous state, which the
// caller keeps in a local variable and hands to end_loop. Nested loops thus restore their states
// in reverse order.
loop_state_t start_loop(compiler_t *comp, size_t break_label, size_t continue_label) {
    loop_state_t old = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = static_cast<uint16_t>(break_label);
    comp->continue_label = static_cast<uint16_t>(continue_label);
    // Blocks already open here stay open on a break; those opened in the loop body are unwound.
    // For a loop inside one try, the recorded depth is 1, and a break from two further blocks
    // unwinds 3 - 1 = 2.
    comp->break_continue_except_level = comp->cur_except_level;
    return old;
}

void end_loop(compiler_t *comp, loop_state_t old) {
    comp->break_label = old.break_label;
    comp->continue_label = old.continue_label;
    comp->break_continue_except_level = old.except_level;
}

// Counts one more open block and keeps exc_stack_size at the deepest nesting reached. Blocks that
// follow each other share a level: two try statements in a row need 1, one inside the other needs
// 2. The async with code calls this directly because it opens its block with a different emitter
// call.
void open_except_level(compiler_t *comp) {
    comp->cur_except_level++;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Needs one matching compile_decrease_except_level, also where compiling stops early for an error,
// or the level stays too high for the code that follows.
void compile_increase_except_level(compiler_t *comp, size_t label, int kind) {
    zv_emit_bc_setup_block(comp->emit, label, kind);
    open_except_level(comp);
}

void compile_decrease_except_level(compiler_t *comp) {
    assert(comp->cur_except_level > 0);
    comp->cur_except_level--;
    zv_emit_bc_end_finally(comp->emit);
}

// Awaiting method m of the object on the stack: m(), then drive the
// awaitable it answers.
void compile_await_object_method(compiler_t *comp, qstr method) {
    // load_method uses up the object, so a caller that still needs it afterwards must duplicate it
    // first.
    emit_t *e = comp->emit;
    zv_emit_bc_load_method(e, method, false);
    zv_emit_bc_call_method(e, 0, 0, 0);
    zv_emit_bc_get_iter(e, false);
    // The None is the first value sent into the iterator. The yield of kind 1 then delegates to it
    // and leaves its result on the stack for the caller to store or drop.
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_yield(e, 1);
}

bool is_struct_kind(zv_parse_node_t pn, size_t rule) { return zv_parse_node_is_struct_kind(pn, rule); }

zv_parse_node_t child(zv_parse_node_t pn, size_t i) { return zv_parse_node_struct(pn)->nodes[i]; }

// A testlist_comp node that holds a comprehension: the element and a
// comp_for node.
bool testlist_comp_is_comprehension(zv_parse_node_struct_t *pns) {
    return zv_parse_node_struct_num_nodes(pns) == 2 && is_struct_kind(pns->nodes[1], RULE_comp_for);
}

}  // namespace

// ---------------------------------------------------------------------------
// Assignment targets

static void c_assign_tuple(compiler_t *comp, size_t n, zv_parse_node_t *nodes) {
    // The value n is no valid index and stands for "no starred target".
    size_t star = n;
    for (size_t i = 0; i < n; ++i) {
        if (is_struct_kind(nodes[i], RULE_star_expr)) {
            if (star != n) {
                compile_syntax_error(comp, nodes[i], ZV_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == n) {
        zv_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // The two numbers are the targets before and after the star. For a, *b, c the star is at
        // 1, so the call gets 1 and 3 - 1 - 1 = 1, and b takes whatever lies between the first and
        // the last item.
        zv_emit_bc_unpack_ex(comp->emit, star, n - star - 1);
    }
    // The targets are stored from left to right, each taking one value, so the unpacking has to
    // leave the first item on top. A nested target such as (b, c) takes its item and unpacks it
    // again through c_assign.
    for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
        if (i == star) {
            c_assign(comp, child(nodes[i], 0), ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// An attribute or subscript target: the base and every trailer but the
// last, then the store (or, for an augmented assignment, the load that keeps
// what the store needs, and later the store itself).
static void c_assign_atom_expr(compiler_t *comp, zv_parse_node_struct_t *pns, assign_kind_t kind) {
    // An augmented assignment comes here twice for the same target. For f().x[i] += v the load
    // evaluates f(), .x and i and keeps what the store needs; the store must not compile them
    // again, or f would be called twice.
    emit_t *e = comp->emit;
    if (kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    zv_parse_node_t pn_last = pns->nodes[1];
    if (is_struct_kind(pn_last, RULE_atom_expr_trailers)) {
        zv_parse_node_struct_t *pns1 = zv_parse_node_struct(pn_last);
        size_t n = zv_parse_node_struct_num_nodes(pns1);
        if (kind != ASSIGN_AUG_STORE) {
            for (size_t i = 0; i + 1 < n; ++i) {
                compile_node(comp, pns1->nodes[i]);
            }
        }
        // The last trailer is the place to store to, so it is not compiled as a load. In a.b[0]
        // the base is a, the loop loads .b, and [0] selects the subscript branch.
        pn_last = pns1->nodes[n - 1];
    }
    if (is_struct_kind(pn_last, RULE_trailer_bracket)) {
        if (kind == ASSIGN_AUG_STORE) {
            // The stack is (base, index, result), but a subscript store takes (value, base,
            // index), so the result moves below the other two.
            zv_emit_bc_rot_three(e);
            zv_emit_bc_subscr(e, 1);
        } else {
            compile_node(comp, child(pn_last, 0));
            if (kind == ASSIGN_AUG_LOAD) {
                // (base, index) becomes (base, index, base, index). The load uses up the upper
                // pair and leaves (base, index, old value), ready for the operation and the later
                // store.
                zv_emit_bc_dup_top_two(e);
                zv_emit_bc_subscr(e, 0);
            } else {
                // In a plain store the value was on the stack before the base and the index were
                // compiled, so the order is right without a rotation.
                zv_emit_bc_subscr(e, 1);
            }
        }
        return;
    }
    if (is_struct_kind(pn_last, RULE_trailer_period)) {
        qstr attr = zv_parse_node_leaf_arg(child(pn_last, 0));
        if (kind == ASSIGN_AUG_LOAD) {
            // (base) becomes (base, old value); the lower base waits for the store.
            zv_emit_bc_dup_top(e);
            zv_emit_bc_attr(e, attr, 0);
        } else {
            if (kind == ASSIGN_AUG_STORE) {
                // The stack is (base, result); the attribute store takes the base from the top
                // with the value below it.
                zv_emit_bc_rot_two(e);
            }
            zv_emit_bc_attr(e, attr, 1);
        }
        return;
    }
    // Reached when the last trailer is neither a subscript nor an attribute, such as the call in
    // f() = 1.
    compile_syntax_error(comp, reinterpret_cast<zv_parse_node_t>(pns), ZV_ERROR_TEXT("can't assign to expression"));
}

// Stores the value on top of the stack into a target, going down through nested tuples and lists.
// The kind splits an augmented assignment into two halves: ASSIGN_AUG_LOAD runs before the
// right-hand side is compiled, ASSIGN_AUG_STORE after the operation.
void c_assign(compiler_t *comp, zv_parse_node_t pn, assign_kind_t kind) {
    // Targets nest as deeply as the source text does, so each level of the recursion checks the C
    // stack.
    zv_cstack_check();
    assert(!zv_parse_node_is_null(pn));
    if (zv_parse_node_is_id(pn)) {
        qstr q = zv_parse_node_leaf_arg(pn);
        if (kind == ASSIGN_AUG_LOAD) {
            // Unlike an attribute or a subscript, a name needs nothing kept on the stack for the
            // later store.
            compile_load_id(comp, q);
        } else {
            compile_store_id(comp, q);
        }
        return;
    }
    if (zv_parse_node_is_struct(pn)) {
        zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        switch (zv_parse_node_struct_kind(pns)) {
            case RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case RULE_testlist_star_expr:
            case RULE_exprlist:
                // A sequence of targets has no single old value to load, so a, b += 1 leaves the
                // switch and ends in the error below.
                if (kind != ASSIGN_STORE) {
                    break;
                }
                c_assign_tuple(comp, zv_parse_node_struct_num_nodes(pns), pns->nodes);
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket: {
                if (kind != ASSIGN_STORE) {
                    break;
                }
                zv_parse_node_t inner = pns->nodes[0];
                if (zv_parse_node_is_null(inner)) {
                    // () or []: a target of no items.
                    c_assign_tuple(comp, 0, nullptr);
                    return;
                }
                if (is_struct_kind(inner, RULE_testlist_comp)) {
                    zv_parse_node_struct_t *pns1 = zv_parse_node_struct(inner);
                    // A comprehension has the shape of a list of two nodes. Without this test its
                    // element and its comp_for would be treated as two targets.
                    if (testlist_comp_is_comprehension(pns1)) {
                        break;
                    }
                    c_assign_tuple(comp, zv_parse_node_struct_num_nodes(pns1), pns1->nodes);
                    return;
                }
                // [a]: a list of one target (the parser keeps parentheses
                // around one item only as a testlist_comp).
                assert(zv_parse_node_struct_kind(pns) == RULE_atom_bracket);
                c_assign_tuple(comp, 1, &pns->nodes[0]);
                return;
            }
            // A star_expr that gets here stands outside a target list, because c_assign_tuple
            // takes the star off before it calls back. It is refused like a call result or an
            // operator expression.
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, ZV_ERROR_TEXT("can't assign to expression"));
}

// ---------------------------------------------------------------------------
// Conditions

void c_if_cond(compiler_t *comp, zv_parse_node_t pn, bool jump_if, size_t label) {
    // Emits code that jumps to label when the truth of pn equals jump_if and falls through
    // otherwise. It follows the structure of and, or and not, so that these produce jumps and no
    // intermediate values.
    zv_cstack_check();
    emit_t *e = comp->emit;
    if (zv_parse_node_is_const_false(pn)) {
        // A constant needs no test: the jump is either unconditional or left out.
        if (!jump_if) {
            zv_emit_bc_jump(e, label);
        }
        return;
    }
    if (zv_parse_node_is_const_true(pn)) {
        if (jump_if) {
            zv_emit_bc_jump(e, label);
        }
        return;
    }
    if (zv_parse_node_is_struct(pn)) {
        zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        size_t kind = zv_parse_node_struct_kind(pns);
        size_t n = zv_parse_node_struct_num_nodes(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // `or` jumping when true (and `and` jumping when false): any
            // operand decides. The other way round, every operand but the
            // last skips past the test when it decides the opposite.
            bool each_decides = (kind == RULE_or_test) == jump_if;
            if (each_decides) {
                // For a or b with jump_if true, a true a jumps to label at once, and so does a
                // true b. For a and b with jump_if false it is the same with false operands. If no
                // operand decides, control falls through.
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // For a or b with jump_if false, a true a settles that there is no jump, so it
                // goes to label2 just behind the test. If a is false, b alone decides, and a false
                // b jumps to label.
                size_t label2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, label2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                zv_emit_bc_label_assign(e, label2);
            }
            return;
        }
        if (kind == RULE_not_test_2) {
            // The operator costs no code: not a jumping when false is a jumping when true.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    zv_emit_bc_pop_jump_if(e, jump_if, label);
}

// ---------------------------------------------------------------------------
// Simple statements

void compile_expr_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The kind of nodes[1] tells the statement apart: null for a bare expression, an annotation,
    // an augmented assignment, a chain of targets, or else the value of a plain assignment.
    emit_t *e = comp->emit;
    zv_parse_node_t pn_lhs = pns->nodes[0];
    zv_parse_node_t pn_rhs = pns->nodes[1];
    if (zv_parse_node_is_null(pn_rhs)) {
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // A prompt line shows the value of its expression.
            compile_load_id(comp, ZV_QSTR___repl_print__);
            // A call finds the function below its argument, so the function is loaded before the
            // expression is evaluated. An expression statement inside a function typed at the
            // prompt is in another scope and does not come here.
            compile_node(comp, pn_lhs);
            zv_emit_bc_call_function(e, 1, 0, 0);
            zv_emit_bc_pop_top(e);
        } else if ((zv_parse_node_is_leaf(pn_lhs) && !zv_parse_node_is_id(pn_lhs)) ||
                   is_struct_kind(pn_lhs, RULE_const_object)) {
            // A lone constant does nothing. (A lone name is still loaded:
            // an undefined one raises.)
        } else {
            compile_node(comp, pn_lhs);
            zv_emit_bc_pop_top(e);
        }
        return;
    }

    if (zv_parse_node_is_struct(pn_rhs)) {
        zv_parse_node_struct_t *pns1 = zv_parse_node_struct(pn_rhs);
        switch (zv_parse_node_struct_kind(pns1)) {
            case RULE_annassign:
                // The annotation (nodes[0]) is not compiled.
                if (zv_parse_node_is_null(pns1->nodes[1])) {
                    // x: T declares x a local of a function.
                    if (comp->pass == ZV_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION &&
                        zv_parse_node_is_id(pn_lhs)) {
                        // The scope pass is where the kind of a name is settled, so the later
                        // passes have nothing to do here. Without this entry a function that only
                        // annotates x would not treat x as its own.
                        compile_id_for_modification(comp->scope_cur, zv_parse_node_leaf_arg(pn_lhs));
                    }
                    return;
                }
                // From here x: T = v is compiled like x = v.
                pn_rhs = pns1->nodes[1];
                break;
            case RULE_expr_stmt_augassign: {
                // The order is old value, right-hand side, operation, store. For a[i] += v the
                // stack goes through (a, i, old), (a, i, old, v) and (a, i, new) before the second
                // c_assign uses it up.
                c_assign(comp, pn_lhs, ASSIGN_AUG_LOAD);
                compile_node(comp, pns1->nodes[1]);
                assert(zv_parse_node_is_token(pns1->nodes[0]));
                size_t tok = zv_parse_node_leaf_arg(pns1->nodes[0]);
                // The operator is found by its distance from the first one, so the compound
                // assignment tokens and the in-place operators must be declared in the same order.
                // A token two places after the |= token picks the operator two places after
                // ZV_BINARY_OP_INPLACE_OR.
                zv_emit_bc_binary_op(e, static_cast<zv_binary_op_t>(ZV_BINARY_OP_INPLACE_OR + (tok - ZV_TOKEN_DEL_PIPE_EQUAL)));
                c_assign(comp, pn_lhs, ASSIGN_AUG_STORE);
                return;
            }
            case RULE_expr_stmt_assign_list: {
                // t1 = t2 = ... = value: one copy of the value per further
                // target, stored from left to right.
                size_t n = zv_parse_node_struct_num_nodes(pns1);
                // The value is the last node, and the n - 1 nodes before it are the targets after
                // pn_lhs. For a = b = c the list is (b, c) and n is 2, so one copy is made, and a
                // and b take one value each.
                compile_node(comp, pns1->nodes[n - 1]);
                for (size_t i = 0; i + 1 < n; ++i) {
                    zv_emit_bc_dup_top(e);
                }
                c_assign(comp, pn_lhs, ASSIGN_STORE);
                for (size_t i = 0; i + 1 < n && !comp_has_error(comp); ++i) {
                    c_assign(comp, pns1->nodes[i], ASSIGN_STORE);
                }
                return;
            }
            default:
                break;
        }
    }

    // a, b = c, d: two values swapped on the stack instead of a tuple built
    // and unpacked.
    if (is_struct_kind(pn_rhs, RULE_testlist_star_expr) && is_struct_kind(pn_lhs, RULE_testlist_star_expr)) {
        zv_parse_node_struct_t *pns0 = zv_parse_node_struct(pn_lhs);
        zv_parse_node_struct_t *pns1 = zv_parse_node_struct(pn_rhs);
        if (zv_parse_node_struct_num_nodes(pns0) == 2 && zv_parse_node_struct_num_nodes(pns1) == 2 &&
            !is_struct_kind(pns0->nodes[0], RULE_star_expr) && !is_struct_kind(pns0->nodes[1], RULE_star_expr)) {
            // Both values are evaluated before either store, which is what makes a, b = b, a work.
            // The stack (c, d) is turned into (d, c), so the first target takes c and the second
            // takes d. A star on the left needs a real unpacking and is kept out by the condition
            // above.
            compile_node(comp, pns1->nodes[0]);
            compile_node(comp, pns1->nodes[1]);
            zv_emit_bc_rot_two(e);
            c_assign(comp, pns0->nodes[0], ASSIGN_STORE);
            c_assign(comp, pns0->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_lhs, ASSIGN_STORE);
}

// The counterpart of c_assign for deletion. It goes down through lists until it reaches names,
// attributes and subscripts, so del (a, [b, c.d]) becomes three deletions in that order.
static void c_del_stmt(compiler_t *comp, zv_parse_node_t pn) {
    zv_cstack_check();
    emit_t *e = comp->emit;
    if (zv_parse_node_is_id(pn)) {
        compile_delete_id(comp, zv_parse_node_leaf_arg(pn));
        return;
    }
    if (is_struct_kind(pn, RULE_atom_expr_normal)) {
        zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        // As with a store, all but the last trailer are loaded: del a.b[0] loads a.b and removes
        // item 0 from it.
        compile_node(comp, pns->nodes[0]);
        zv_parse_node_t pn_last = pns->nodes[1];
        if (is_struct_kind(pn_last, RULE_atom_expr_trailers)) {
            zv_parse_node_struct_t *pns1 = zv_parse_node_struct(pn_last);
            size_t n = zv_parse_node_struct_num_nodes(pns1);
            for (size_t i = 0; i + 1 < n; ++i) {
                compile_node(comp, pns1->nodes[i]);
            }
            pn_last = pns1->nodes[n - 1];
        }
        if (is_struct_kind(pn_last, RULE_trailer_bracket)) {
            compile_node(comp, child(pn_last, 0));
            // The number 2 selects deletion, where c_assign_atom_expr passes 0 to load and 1 to
            // store. The attribute call below uses the same numbers.
            zv_emit_bc_subscr(e, 2);
            return;
        }
        if (is_struct_kind(pn_last, RULE_trailer_period)) {
            zv_emit_bc_attr(e, zv_parse_node_leaf_arg(child(pn_last, 0)), 2);
            return;
        }
    } else if (is_struct_kind(pn, RULE_atom_paren) || is_struct_kind(pn, RULE_atom_bracket)) {
        // Each element of a parenthesised or bracketed list.
        zv_parse_node_t inner = child(pn, 0);
        // del () and del [] are accepted and emit nothing.
        if (zv_parse_node_is_null(inner)) {
            return;
        }
        if (is_struct_kind(inner, RULE_testlist_comp)) {
            zv_parse_node_struct_t *pns1 = zv_parse_node_struct(inner);
            if (!testlist_comp_is_comprehension(pns1)) {
                size_t n = zv_parse_node_struct_num_nodes(pns1);
                for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
                    c_del_stmt(comp, pns1->nodes[i]);
                }
                return;
            }
        } else if (is_struct_kind(pn, RULE_atom_bracket)) {
            // [a] holds its one element directly, without a testlist_comp around it.
            c_del_stmt(comp, inner);
            return;
        }
    } else if (is_struct_kind(pn, RULE_exprlist)) {
        zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        size_t n = zv_parse_node_struct_num_nodes(pns);
        for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
            c_del_stmt(comp, pns->nodes[i]);
        }
        return;
    }
    // Branches that find no deletable form fall through to here: del f() because its last trailer
    // is a call, and del of a comprehension because it is not a list of targets.
    compile_syntax_error(comp, pn, ZV_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) { c_del_stmt(comp, pns->nodes[0]); }

// Both statements become the same unwinding jump and differ in the label alone. In a general for
// loop the break label carries the ZV_LABEL_BREAK_FROM_FOR flag, which is handed on to the emitter
// with it.
void compile_break_cont_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    uint16_t label = zv_parse_node_struct_kind(pns) == RULE_break_stmt ? comp->break_label : comp->continue_label;
    if (label == ZV_LABEL_INVALID) {
        compile_syntax_error(comp, reinterpret_cast<zv_parse_node_t>(pns),
                             ZV_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    assert(comp->cur_except_level >= comp->break_continue_except_level);
    // The difference is the number of exception blocks between this statement and its loop, which
    // have to be left before the jump lands. In a while loop at level 0, a break in the body of
    // except E as e is inside the except block and the block that clears e, so the count is 2.
    zv_emit_bc_unwind_jump(comp->emit, label, comp->cur_except_level - comp->break_continue_except_level);
}

// SCOPE_FUNCTION is the one scope kind accepted, so a return in a module or class body is an
// error. A bare return loads None, because the return instruction takes a value in either case.
void compile_return_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, reinterpret_cast<zv_parse_node_t>(pns), ZV_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (zv_parse_node_is_null(pns->nodes[0])) {
        zv_emit_bc_load_const_tok(comp->emit, ZV_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    zv_emit_bc_return_value(comp->emit);
}

// A yield is an expression that leaves the value sent in on the stack. As a statement it has no
// user for that value, and keeping it would shift the stack depth of all that follows.
void compile_yield_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    zv_emit_bc_pop_top(comp->emit);
}

// The number given to raise_varargs is how many values it takes: none for a bare raise, one for
// raise X, and two for raise X from Y, with Y on top.
void compile_raise_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    zv_parse_node_t arg = pns->nodes[0];
    if (zv_parse_node_is_null(arg)) {
        zv_emit_bc_raise_varargs(comp->emit, 0);
    } else if (is_struct_kind(arg, RULE_raise_stmt_arg)) {
        compile_node(comp, child(arg, 0));
        compile_node(comp, child(arg, 1));
        zv_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, arg);
        zv_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// ---------------------------------------------------------------------------
// Imports

// IMPORT_NAME of a (possibly dotted, possibly empty) module name; answers in
// *q_base the name to bind: the top package, or for `as` the alias (after
// loading the submodule through the attributes of the packages).
static void do_import_name(compiler_t *comp, zv_parse_node_t pn, qstr *q_base) {
    // Expects the level and the from-list on the stack, pushed in that order by the caller, and
    // leaves the imported module in their place.
    emit_t *e = comp->emit;
    bool is_as = false;
    if (is_struct_kind(pn, RULE_dotted_as_name)) {
        *q_base = zv_parse_node_leaf_arg(child(pn, 1));
        // The alias is noted above; from here the module name is handled by the same code as an
        // import without one.
        pn = child(pn, 0);
        is_as = true;
    }
    if (zv_parse_node_is_null(pn)) {
        // from . import x: the package itself.
        *q_base = ZV_QSTR_;
        zv_emit_bc_import(e, ZV_QSTR_, 0);
        return;
    }
    if (zv_parse_node_is_id(pn)) {
        qstr q = zv_parse_node_leaf_arg(pn);
        if (!is_as) {
            *q_base = q;
        }
        zv_emit_bc_import(e, q, 0);
        return;
    }
    assert(is_struct_kind(pn, RULE_dotted_name));
    zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    size_t n = zv_parse_node_struct_num_nodes(pns);
    if (!is_as) {
        *q_base = zv_parse_node_leaf_arg(pns->nodes[0]);
    }
    // The parts joined with dots, built on the Python stack and interned.
    size_t len = n - 1;
    // The sum starts with the n - 1 dots. For os.path it is 1 + 2 + 4 = 7, which is just what the
    // second loop writes. No closing zero is added, since the length is passed along with the
    // buffer.
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(zv_parse_node_leaf_arg(pns->nodes[i]));
    }
    char *buf = static_cast<char *>(zv_pystack_alloc(len ? len : 1));
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(zv_parse_node_leaf_arg(pns->nodes[i]), &part_len);
        memcpy(p, part, part_len);
        p += part_len;
    }
    qstr q_full = qstr_from_strn(buf, len);
    // The name is interned by now, so the buffer goes back before any further code is emitted.
    zv_pystack_free(buf);
    zv_emit_bc_import(e, q_full, 0);
    if (is_as) {
        // Without a from-list the import answers the top package. For import a.b.c as x that is a,
        // so .b and then .c are loaded from it, and x is bound to the submodule. Part 0 is already
        // on the stack, hence the start at 1.
        for (size_t i = 1; i < n; ++i) {
            zv_emit_bc_attr(e, zv_parse_node_leaf_arg(pns->nodes[i]), 0);
        }
    }
}

static void compile_dotted_as_name(compiler_t *comp, zv_parse_node_t pn) {
    // Level 0 makes the import absolute, and None as the from-list asks for no names.
    // do_import_name relies on both being there, the level below the from-list.
    zv_emit_bc_load_const_small_int(comp->emit, 0);
    zv_emit_bc_load_const_tok(comp->emit, ZV_TOKEN_KW_NONE);
    qstr q_base = ZV_QSTR_;
    do_import_name(comp, pn, &q_base);
    compile_store_id(comp, q_base);
}

// In import a, b as c each item is imported and stored before the next one starts.
void compile_import_name(compiler_t *comp, zv_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], RULE_dotted_as_names, compile_dotted_as_name);
}

// Pushes the level and a tuple of the wanted names, imports the module, then loads and stores the
// names one at a time.
void compile_import_from(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    zv_parse_node_t pn_source = pns->nodes[0];

    // The level of a relative import: the leading dots (an ellipsis token
    // counts three).
    size_t level = 0;
    zv_parse_node_t pn_rel = ZV_PARSE_NODE_NULL;
    // The source has three forms. Dots alone, as in from . import x, leave no module name. Dots
    // with a name, as in from ..a import x, are split into both parts. A name alone leaves pn_rel
    // null, which gives level 0.
    if (zv_parse_node_is_token(pn_source) || is_struct_kind(pn_source, RULE_one_or_more_period_or_ellipsis)) {
        pn_rel = pn_source;
        pn_source = ZV_PARSE_NODE_NULL;
    } else if (is_struct_kind(pn_source, RULE_import_from_2b)) {
        pn_rel = child(pn_source, 0);
        pn_source = child(pn_source, 1);
    }
    zv_parse_node_t *dots;
    size_t n_dots = zv_parse_node_extract_list(&pn_rel, RULE_one_or_more_period_or_ellipsis, &dots);
    for (size_t i = 0; i < n_dots; ++i) {
        // In from ....a import x the four dots are an ellipsis and a period, so the level is 3 + 1
        // = 4.
        level += zv_parse_node_is_token_kind(dots[i], ZV_TOKEN_DEL_PERIOD) ? 1 : 3;
    }

    qstr unused;
    if (zv_parse_node_is_token_kind(pns->nodes[1], ZV_TOKEN_OP_STAR)) {
        // A star import binds names that are known only at run time, whereas the variables of a
        // function are settled while it is compiled.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, reinterpret_cast<zv_parse_node_t>(pns),
                                 ZV_ERROR_TEXT("import * not at module level"));
            return;
        }
        zv_emit_bc_load_const_small_int(e, static_cast<zv_int_t>(level));
        zv_emit_bc_load_const_str(e, ZV_QSTR__star_);
        zv_emit_bc_build(e, 1, ZV_EMIT_BUILD_TUPLE);
        do_import_name(comp, pn_source, &unused);
        // This kind of import takes the module off the stack, so no pop follows as it does for
        // named imports.
        zv_emit_bc_import(e, ZV_QSTR__star_, 2);
        return;
    }

    zv_emit_bc_load_const_small_int(e, static_cast<zv_int_t>(level));
    zv_parse_node_t pn_names = pns->nodes[1];
    zv_parse_node_t *names;
    size_t n = zv_parse_node_extract_list(&pn_names, RULE_import_as_names, &names);
    // The tuple holds the names as the module knows them, not the aliases: from m import a as b
    // asks m for a.
    for (size_t i = 0; i < n; ++i) {
        assert(is_struct_kind(names[i], RULE_import_as_name));
        zv_emit_bc_load_const_str(e, zv_parse_node_leaf_arg(child(names[i], 0)));
    }
    zv_emit_bc_build(e, n, ZV_EMIT_BUILD_TUPLE);
    // With a non-empty from-list a dotted import answers the submodule itself, so from a.b import
    // x needs no attribute loads to get from a to b.
    do_import_name(comp, pn_source, &unused);
    for (size_t i = 0; i < n; ++i) {
        qstr name = zv_parse_node_leaf_arg(child(names[i], 0));
        // This kind pushes the attribute and keeps the module below it for the next name. The pop
        // after the loop removes the module.
        zv_emit_bc_import(e, name, 1);
        zv_parse_node_t alias = child(names[i], 1);
        compile_store_id(comp, zv_parse_node_is_null(alias) ? name : zv_parse_node_leaf_arg(alias));
    }
    zv_emit_bc_pop_top(e);
}

// ---------------------------------------------------------------------------
// global and nonlocal

void compile_declare_global(compiler_t *comp, zv_parse_node_t pn, id_info_t *id) {
    // An undecided name is one the scope has not used before. After x = 1 a global x is therefore
    // an error, while declaring the same name global twice is accepted.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, ZV_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The module's own uses of the name go to the globals directly too.
    id_info_t *gid = scope_find_global(comp->scope_cur, id->qst);
    // There is no entry when the module scope has not recorded the name, and then there is nothing
    // to change.
    if (gid != nullptr) {
        gid->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void compile_declare_nonlocal(compiler_t *comp, zv_parse_node_t pn, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        // The name starts out as a global, and scope_check_to_close_over makes it a free variable
        // if an enclosing function binds it. A kind other than free afterwards means that no such
        // binding exists.
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, pn, ZV_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        // A repeated nonlocal finds the name already free and passes. A name that is a parameter
        // or has been assigned in this scope is refused.
        compile_syntax_error(comp, pn, ZV_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

void compile_global_nonlocal_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The declarations change the scope's table of names and emit no code, so one pass is enough.
    if (comp->pass != ZV_PASS_SCOPE) {
        return;
    }
    zv_parse_node_t pn = reinterpret_cast<zv_parse_node_t>(pns);
    bool is_global = zv_parse_node_struct_kind(pns) == RULE_global_stmt;
    // The module scope has no enclosing function whose variable could be meant.
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, ZV_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    zv_parse_node_t *names;
    size_t n = zv_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
        // An unknown name is added as undecided, which is how the two functions above tell a first
        // mention from a name already in use.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, zv_parse_node_leaf_arg(names[i]), ID_INFO_KIND_UNDECIDED);
        if (is_global) {
            compile_declare_global(comp, pn, id);
        } else {
            compile_declare_nonlocal(comp, pn, id);
        }
    }
}

// ---------------------------------------------------------------------------
// assert, if, while, for

void compile_assert_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // assert c, m is compiled as a jump past a raise. The message comes after the test, so it is
    // evaluated only when the assertion fails.
    emit_t *e = comp->emit;
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    zv_emit_bc_load_global(e, ZV_QSTR_AssertionError, 1);
    // Without a message the class itself is raised, with no call to make an instance.
    if (!zv_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        zv_emit_bc_call_function(e, 1, 0, 0);
    }
    zv_emit_bc_raise_varargs(e, 1);
    zv_emit_bc_label_assign(e, l_end);
}

// Each condition jumps to its own l_fail when false, which is placed right before the next test,
// and each finished body goes to the common l_end. The else clause is what remains when every test
// has failed.
void compile_if_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    size_t l_end = comp_next_label(comp);
    zv_parse_node_t *elifs;
    size_t n_elif = zv_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    zv_parse_node_t pn_else = pns->nodes[3];

    // The if branch and the elif branches alike: condition i, body i.
    for (size_t i = 0; i <= n_elif; ++i) {
        // Index 0 is the if itself, so the branch with index i is elifs[i - 1]: with two elif
        // clauses i runs from 0 to 2.
        zv_parse_node_t cond = i == 0 ? pns->nodes[0] : child(elifs[i - 1], 0);
        zv_parse_node_t body = i == 0 ? pns->nodes[1] : child(elifs[i - 1], 1);
        if (zv_parse_node_is_const_false(cond)) {
            // A branch that can never run is not compiled at all.
            continue;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, cond, false, l_fail);
        compile_node(comp, body);
        // c_if_cond emitted nothing for a constant true condition, so no jump refers to l_fail and
        // it needs no place. In if x: A elif True: B else: C the body C is not compiled.
        if (zv_parse_node_is_const_true(cond)) {
            // Every later branch is unreachable.
            zv_emit_bc_label_assign(e, l_end);
            return;
        }
        // The last branch falls through to l_end by itself when there is no else clause to skip.
        if (i < n_elif || !zv_parse_node_is_null(pn_else)) {
            zv_emit_bc_jump(e, l_end);
        }
        zv_emit_bc_label_assign(e, l_fail);
    }
    // The node is null when there is no else clause, so this relies on compile_node emitting
    // nothing for a null node.
    compile_node(comp, pn_else);
    zv_emit_bc_label_assign(e, l_end);
}

// The test stands below the body, so a round costs one conditional jump back to l_top. The first
// entry jumps down to the test, and continue lands on it too.
void compile_while_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_cont = comp_next_label(comp);
    loop_state_t old = start_loop(comp, l_break, l_cont);
    zv_parse_node_t cond = pns->nodes[0];
    // For a constant false condition neither the body nor the test is emitted, and the else clause
    // is all that runs.
    if (!zv_parse_node_is_const_false(cond)) {
        // A constant true condition needs no first test, and the c_if_cond below turns into a
        // plain jump back to the top.
        if (!zv_parse_node_is_const_true(cond)) {
            zv_emit_bc_jump(e, l_cont);
        }
        size_t l_top = comp_next_label(comp);
        zv_emit_bc_label_assign(e, l_top);
        compile_node(comp, pns->nodes[1]);
        zv_emit_bc_label_assign(e, l_cont);
        c_if_cond(comp, cond, true, l_top);
    }
    // break and continue in the else clause belong to an outer loop.
    end_loop(comp, old);
    compile_node(comp, pns->nodes[2]);
    // A break lands behind the else clause, while a failed test falls into it.
    zv_emit_bc_label_assign(e, l_break);
}

// for var in range(start, end, step) with a nonzero small-int step: the
// counter (and the end, unless it is a small-int constant) live on the
// stack, and no range or iterator object is made.
static void compile_for_stmt_optimised_range(compiler_t *comp, zv_parse_node_t pn_var, zv_parse_node_t pn_start,
                                             zv_parse_node_t pn_end, zv_parse_node_t pn_step,
                                             zv_parse_node_t pn_body, zv_parse_node_t pn_else) {
    // The code is laid out as start values, jump to l_cond, body, step, test. Going to the test
    // first keeps an empty range from running the body: range(0) compares 0 < 0 and leaves without
    // touching the variable.
    emit_t *e = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_cont = comp_next_label(comp);
    loop_state_t old = start_loop(comp, l_break, l_cont);
    size_t l_body = comp_next_label(comp);
    size_t l_cond = comp_next_label(comp);

    // The stack holds (end, counter) while the loop runs. The start is
    // evaluated before the end, as the call's arguments would be; only when
    // the start is a constant, whose evaluation nobody can observe, is the
    // end simply computed first.
    bool end_on_stack = !zv_parse_node_is_small_int(pn_end);
    if (end_on_stack) {
        if (zv_parse_node_is_const(pn_start)) {
            compile_node(comp, pn_end);
            compile_node(comp, pn_start);
        } else {
            // Evaluation gives (start, end), and the swap brings the counter to the top.
            compile_node(comp, pn_start);
            compile_node(comp, pn_end);
            zv_emit_bc_rot_two(e);
        }
    } else {
        compile_node(comp, pn_start);
    }
    zv_emit_bc_jump(e, l_cond);

    zv_emit_bc_label_assign(e, l_body);
    // The variable gets a copy, so assigning to it in the body does not disturb the counting.
    // After range(3) it is left at 2, although the counter has gone on to 3.
    zv_emit_bc_dup_top(e);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);

    zv_emit_bc_label_assign(e, l_cont);
    // The body leaves the stack as it found it, so the counter is on top again, also when continue
    // comes here. The step is added in place of the old counter.
    compile_node(comp, pn_step);
    zv_emit_bc_binary_op(e, ZV_BINARY_OP_INPLACE_ADD);

    zv_emit_bc_label_assign(e, l_cond);
    if (end_on_stack) {
        // (end, counter) becomes (end, counter, end, counter) and, after the swap, (end, counter,
        // counter, end). The comparison uses up the upper pair and reads counter against end.
        zv_emit_bc_dup_top_two(e);
        zv_emit_bc_rot_two(e);
    } else {
        zv_emit_bc_dup_top(e);
        compile_node(comp, pn_end);
    }
    assert(zv_parse_node_is_small_int(pn_step));
    // The sign of the step is known here, so the direction of the comparison is chosen once.
    // range(5, 0, -2) gives 5, 3 and 1, then stops because -1 > 0 is false. With a positive step
    // the loop goes on while the counter is less than the end.
    zv_emit_bc_binary_op(e, zv_parse_node_leaf_small_int(pn_step) >= 0 ? ZV_BINARY_OP_LESS : ZV_BINARY_OP_MORE);
    zv_emit_bc_pop_jump_if(e, true, l_body);

    end_loop(comp, old);

    size_t l_end = 0;
    if (!zv_parse_node_is_null(pn_else)) {
        // The counter (and end) go before the else clause, which may break
        // out of an outer loop.
        zv_emit_bc_pop_top(e);
        if (end_on_stack) {
            zv_emit_bc_pop_top(e);
        }
        compile_node(comp, pn_else);
        l_end = comp_next_label(comp);
        zv_emit_bc_jump(e, l_end);
        // Code after the jump is reached only by a break, with the loop's slots still on the
        // stack, while the emitter has just counted them as popped. The correction sets its count
        // right again, by 2 or by 1.
        zv_emit_bc_adjust_stack_size(e, end_on_stack ? 2 : 1);
    }
    zv_emit_bc_label_assign(e, l_break);
    // A break arrives with the loop's slots in place, because its label lacks the flag of the
    // general for loop, so they are dropped here. A finished loop without an else clause falls
    // into the same pops.
    zv_emit_bc_pop_top(e);
    if (end_on_stack) {
        zv_emit_bc_pop_top(e);
    }
    if (!zv_parse_node_is_null(pn_else)) {
        zv_emit_bc_label_assign(e, l_end);
    }
}

// An argument of range(...) that is a plain expression (not *a, **k, k=v,
// a generator expression or a named expression).
static bool is_plain_argument(zv_parse_node_t pn) {
    // The excluded forms do not stand for one positional value each, so they cannot fill the
    // start, end or step and are left to a real call.
    return !(is_struct_kind(pn, RULE_arglist_star) || is_struct_kind(pn, RULE_arglist_dbl_star) ||
             is_struct_kind(pn, RULE_argument));
}

// Recognises a loop over a range call whose variable is a plain name. Each false answer comes
// before any code is emitted or a label drawn, so the caller can start the general loop as if
// nothing had been tried.
static bool compile_for_stmt_try_range(compiler_t *comp, zv_parse_node_struct_t *pns) {
    if (!zv_parse_node_is_id(pns->nodes[0]) || !is_struct_kind(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    zv_parse_node_struct_t *pns_it = zv_parse_node_struct(pns->nodes[1]);
    // The call must be the only trailer. Something like range(9)[2:] has a list of trailers here
    // and goes to the general loop.
    if (!zv_parse_node_is_id(pns_it->nodes[0]) || zv_parse_node_leaf_arg(pns_it->nodes[0]) != ZV_QSTR_range ||
        !is_struct_kind(pns_it->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    zv_parse_node_t pn_args = child(pns_it->nodes[1], 0);
    zv_parse_node_t *args;
    size_t n_args = zv_parse_node_extract_list(&pn_args, RULE_arglist, &args);
    // A wrong number of arguments is left to the real call, which reports it at run time.
    if (n_args < 1 || n_args > 3) {
        return false;
    }
    for (size_t i = 0; i < n_args; ++i) {
        if (!is_plain_argument(args[i])) {
            return false;
        }
    }
    // Defaults for what the call leaves out: range(4) counts from 0 to the end 4 in steps of 1,
    // and range(2, 4) replaces the start.
    zv_parse_node_t pn_start = zv_parse_node_new_small_int(0);
    zv_parse_node_t pn_end;
    zv_parse_node_t pn_step = zv_parse_node_new_small_int(1);
    if (n_args == 1) {
        pn_end = args[0];
    } else {
        pn_start = args[0];
        pn_end = args[1];
        if (n_args == 3) {
            pn_step = args[2];
            // A step that is not a constant would leave the direction of the comparison open. A
            // step of zero has to raise an error, which the real call does.
            if (!zv_parse_node_is_small_int(pn_step) || zv_parse_node_leaf_small_int(pn_step) == 0) {
                return false;
            }
        }
    }
    compile_for_stmt_optimised_range(comp, pns->nodes[0], pn_start, pn_end, pn_step, pns->nodes[2], pns->nodes[3]);
    return true;
}

void compile_for_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    if (compile_for_stmt_try_range(comp, pns)) {
        return;
    }
    emit_t *e = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_cont = comp_next_label(comp);
    // A break leaves the loop's four iterator slots behind.
    loop_state_t old = start_loop(comp, l_break | ZV_LABEL_BREAK_FROM_FOR, l_cont);
    size_t l_end = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    // With true the iterator is kept in stack slots for for_iter to use in each round; the await
    // code passes false because it wants one object.
    zv_emit_bc_get_iter(e, true);
    zv_emit_bc_label_assign(e, l_cont);
    zv_emit_bc_for_iter(e, l_end);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    zv_emit_bc_jump(e, l_cont);
    zv_emit_bc_label_assign(e, l_end);
    // From here the iterator no longer counts as being on the stack, so the else clause starts at
    // the depth the statement began with. l_break below has that depth too.
    zv_emit_bc_for_iter_end(e);

    end_loop(comp, old);
    compile_node(comp, pns->nodes[3]);
    zv_emit_bc_label_assign(e, l_break);
}

// ---------------------------------------------------------------------------
// try

static void compile_try_except(compiler_t *comp, zv_parse_node_t pn_body, size_t n_except,
                               zv_parse_node_t *pn_excepts, zv_parse_node_t pn_else) {
    // The code is laid out as body, handlers in source order, re-raise, else clause. The block
    // stays open while the handlers are compiled, so a break or continue inside one has this block
    // in its unwind count.
    emit_t *e = comp->emit;
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);

    compile_increase_except_level(comp, l_handler, ZV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    // A body that ends normally leaves the block and skips the handlers. The else clause lies
    // outside the block, so these handlers do not catch what it raises.
    zv_emit_bc_pop_except_jump(e, l_else);

    zv_emit_bc_label_assign(e, l_handler);
    // The exception is on the stack from here.
    zv_emit_bc_start_except_handler(e);
    size_t l_end = comp_next_label(comp);

    for (size_t i = 0; i < n_except; ++i) {
        assert(is_struct_kind(pn_excepts[i], RULE_try_stmt_except));
        zv_parse_node_struct_t *pns_except = zv_parse_node_struct(pn_excepts[i]);
        size_t l_next = comp_next_label(comp);
        qstr name = 0;
        zv_parse_node_t pn_match = pns_except->nodes[0];
        if (zv_parse_node_is_null(pn_match)) {
            // A bare except matches everything, so a handler after it could not be reached.
            if (i + 1 != n_except) {
                compile_syntax_error(comp, pn_excepts[i], ZV_ERROR_TEXT("default 'except' must be last"));
                // The level goes down on this path too, so that an enclosing finally block closes
                // at its own level.
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            if (is_struct_kind(pn_match, RULE_try_stmt_as_name)) {
                name = zv_parse_node_leaf_arg(child(pn_match, 1));
                pn_match = child(pn_match, 0);
            }
            // The match uses up its left operand, so a copy is tested and the exception stays for
            // the name, the pop or the next handler.
            zv_emit_bc_dup_top(e);
            compile_node(comp, pn_match);
            zv_emit_bc_binary_op(e, ZV_BINARY_OP_EXCEPTION_MATCH);
            zv_emit_bc_pop_jump_if(e, false, l_next);
        }

        size_t l_finally = 0;
        if (name == 0) {
            zv_emit_bc_pop_top(e);
        } else {
            // except E as e: the body runs in a finally block that clears e
            // afterwards, also when the body raises.
            compile_store_id(comp, name);
            l_finally = comp_next_label(comp);
            compile_increase_except_level(comp, l_finally, ZV_EMIT_SETUP_BLOCK_FINALLY);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (name != 0) {
            // The None tells the finally block that the body ended normally. When the body raises,
            // the exception takes its place, so l_finally is entered at one depth either way.
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_label_assign(e, l_finally);
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            // The name is bound to None before it is deleted, so the deletion finds a binding even
            // when the handler's body has deleted the name itself.
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            compile_decrease_except_level(comp);
        }
        // A finished handler skips the remaining handlers and also the else clause, which belongs
        // to a body that did not raise.
        zv_emit_bc_pop_except_jump(e, l_end);
        zv_emit_bc_label_assign(e, l_next);
        // A handler that did not match leaves the exception for the next.
        zv_emit_bc_adjust_stack_size(e, 1);
    }

    // No handler matched: re-raise.
    compile_decrease_except_level(comp);
    // Pairs with start_except_handler. Control does not run on from here into the else clause,
    // since the end-finally just before it raises the exception again.
    zv_emit_bc_end_except_handler(e);

    zv_emit_bc_label_assign(e, l_else);
    compile_node(comp, pn_else);
    zv_emit_bc_label_assign(e, l_end);
}

static void compile_try_finally(compiler_t *comp, zv_parse_node_t pn_body, size_t n_except,
                                zv_parse_node_t *pn_excepts, zv_parse_node_t pn_else, zv_parse_node_t pn_finally) {
    // With handlers present the whole try, except and else part is compiled inside the finally
    // block. The finally clause therefore also runs when a handler or the else clause raises.
    emit_t *e = comp->emit;
    size_t l_finally = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally, ZV_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        assert(zv_parse_node_is_null(pn_else));
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    // The finally clause is emitted once and entered with one value on the stack, None after a
    // normal end or the exception otherwise. The end-finally that closes the block uses that value
    // to go on or to raise again.
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_label_assign(e, l_finally);
    compile_node(comp, pn_finally);
    compile_decrease_except_level(comp);
}

void compile_try_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // nodes[1] has three shapes: a finally clause alone, except clauses combined with an else or a
    // finally clause, and except clauses alone, which is the case left after both tests.
    zv_parse_node_t pn2 = pns->nodes[1];
    if (is_struct_kind(pn2, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, ZV_PARSE_NODE_NULL, child(pn2, 0));
        return;
    }
    zv_parse_node_t *excepts;
    if (is_struct_kind(pn2, RULE_try_stmt_except_and_more)) {
        zv_parse_node_struct_t *pns2 = zv_parse_node_struct(pn2);
        size_t n_except = zv_parse_node_extract_list(&pns2->nodes[0], RULE_try_stmt_except_list, &excepts);
        if (zv_parse_node_is_null(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n_except, excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n_except, excepts, pns2->nodes[1], child(pns2->nodes[2], 0));
        }
        return;
    }
    size_t n_except = zv_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &excepts);
    compile_try_except(comp, pns->nodes[0], n_except, excepts, ZV_PARSE_NODE_NULL);
}

// ---------------------------------------------------------------------------
// with

void compile_with_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // with a as x, b as y is compiled as two nested statements: enter a, store x, enter b, store
    // y, run the body, then clean up b and after it a.
    emit_t *e = comp->emit;
    zv_parse_node_t *items;
    size_t n = zv_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    // One cleanup label per item; the items nest, the first outermost.
    size_t first_label = comp->next_label;
    // The labels are reserved as one run, so that item i can use first_label + i. Labels drawn by
    // the targets and the body come after the run.
    comp->next_label = static_cast<uint16_t>(comp->next_label + n);
    for (size_t i = 0; i < n; ++i) {
        if (is_struct_kind(items[i], RULE_with_item)) {
            compile_node(comp, child(items[i], 0));
            // The block is opened before the target is stored, so a store that fails still runs
            // the cleanup of this item. Opening it leaves the value for the target on the stack,
            // which the other branch pops.
            compile_increase_except_level(comp, first_label + i, ZV_EMIT_SETUP_BLOCK_WITH);
            c_assign(comp, child(items[i], 1), ASSIGN_STORE);
        } else {
            compile_node(comp, items[i]);
            compile_increase_except_level(comp, first_label + i, ZV_EMIT_SETUP_BLOCK_WITH);
            zv_emit_bc_pop_top(e);
        }
    }
    compile_node(comp, pns->nodes[1]);
    // Counts from n - 1 down to 0, as the comparison comes before the decrement and the unsigned
    // index is not used after wrapping. The innermost block must close first, because each
    // decrease closes the one opened last.
    for (size_t i = n; i-- > 0;) {
        zv_emit_bc_with_cleanup(e, first_label + i);
        compile_decrease_except_level(comp);
    }
}

// ---------------------------------------------------------------------------
// async

static void compile_async_for_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    size_t l_else = comp_next_label(comp);        // L: the iterator is exhausted
    size_t l_handler = comp_next_label(comp);     // L+1: __anext__ raised
    size_t l_body = comp_next_label(comp);        // L+2: the next item is stored
    size_t l_reraise = comp_next_label(comp);     // L+3: another exception
    size_t l_break = comp_next_label(comp);
    size_t l_cont = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    // The asynchronous iterator stays on the stack during the loop.
    zv_emit_bc_load_method(e, ZV_QSTR___aiter__, false);
    zv_emit_bc_call_method(e, 0, 0, 0);

    zv_emit_bc_label_assign(e, l_cont);
    // The block covers the fetch and the store of one item and is opened anew each round. The loop
    // body lies outside it, so a StopAsyncIteration raised there is not mistaken for the end of
    // the loop.
    compile_increase_except_level(comp, l_handler, ZV_EMIT_SETUP_BLOCK_EXCEPT);
    // The await uses up its object, and the copy below it serves the next round.
    zv_emit_bc_dup_top(e);
    compile_await_object_method(comp, ZV_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    zv_emit_bc_pop_except_jump(e, l_body);

    zv_emit_bc_label_assign(e, l_handler);
    zv_emit_bc_start_except_handler(e);
    zv_emit_bc_dup_top(e);
    zv_emit_bc_load_global(e, ZV_QSTR_StopAsyncIteration, 1);
    zv_emit_bc_binary_op(e, ZV_BINARY_OP_EXCEPTION_MATCH);
    zv_emit_bc_pop_jump_if(e, false, l_reraise);
    // The match used up the copy; the exception itself is dropped here, since it only signals the
    // end of the loop.
    zv_emit_bc_pop_top(e);
    zv_emit_bc_pop_except_jump(e, l_else);

    zv_emit_bc_label_assign(e, l_reraise);
    // Arrived with the exception still on the stack.
    zv_emit_bc_adjust_stack_size(e, 1);
    compile_decrease_except_level(comp);
    zv_emit_bc_end_except_handler(e);

    zv_emit_bc_label_assign(e, l_body);
    // The loop state starts after the block around __anext__ is closed. A break or continue in the
    // body therefore does not count that block, but only those opened in the body itself.
    loop_state_t old = start_loop(comp, l_break, l_cont);
    compile_node(comp, pns->nodes[2]);
    zv_emit_bc_jump(e, l_cont);
    end_loop(comp, old);

    zv_emit_bc_label_assign(e, l_else);
    compile_node(comp, pns->nodes[3]);
    zv_emit_bc_label_assign(e, l_break);
    // Exhaustion and break both arrive with the asynchronous iterator still on the stack, so one
    // pop serves both. The break label needs no for-loop flag for that reason.
    zv_emit_bc_pop_top(e);
}

static void compile_async_with_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    emit_t *e = comp->emit;
    zv_parse_node_t *items;
    size_t n = zv_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    // Four labels per item (F, F+1, F+2, F+3); the items nest, the first
    // outermost.
    size_t first_label = comp->next_label;
    // Item i owns the labels from first_label + 4 * i on, so the second item starts at first_label
    // + 4. Within an item f is the finally block, f + 1 the exit call without an exception, f + 2
    // the entry for a return or unwind jump, and f + 3 the common end.
    comp->next_label = static_cast<uint16_t>(comp->next_label + 4 * n);
    for (size_t i = 0; i < n; ++i) {
        size_t f = first_label + 4 * i;
        zv_parse_node_t pn_ctx = items[i];
        zv_parse_node_t pn_target = ZV_PARSE_NODE_NULL;
        if (is_struct_kind(items[i], RULE_with_item)) {
            pn_ctx = child(items[i], 0);
            pn_target = child(items[i], 1);
        }
        compile_node(comp, pn_ctx);
        // The await of __aenter__ uses up one reference, and the other is kept for __aexit__.
        zv_emit_bc_dup_top(e);
        compile_await_object_method(comp, ZV_QSTR___aenter__);
        if (zv_parse_node_is_null(pn_target)) {
            zv_emit_bc_pop_top(e);
        } else {
            c_assign(comp, pn_target, ASSIGN_STORE);
        }
        // The context manager stays on the stack during the body.
        zv_emit_bc_async_with_setup_finally(e, f);
        // The emitter call above has opened the block, so only the level is counted here.
        // compile_decrease_except_level closes it after the exit code.
        open_except_level(comp);
    }
    compile_node(comp, pns->nodes[1]);
    for (size_t i = n; i-- > 0;) {
        size_t f = first_label + 4 * i;
        // The body ended normally: (None, ctx) and on to the call of
        // __aexit__(None, None, None).
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        // The None goes below ctx so that it remains when the exit call has used up ctx, and the
        // end of the block then finds nothing left to raise.
        zv_emit_bc_rot_two(e);
        zv_emit_bc_jump(e, f + 1);

        // The finally block: (ctx, exception), or (ctx, X, unwind marker)
        // for a return or an unwind jump.
        zv_emit_bc_label_assign(e, f);
        zv_emit_bc_dup_top(e);
        zv_emit_bc_load_global(e, ZV_QSTR_BaseException, 1);
        zv_emit_bc_binary_op(e, ZV_BINARY_OP_EXCEPTION_MATCH);
        zv_emit_bc_pop_jump_if(e, false, f + 2);
        // An exception: await ctx.__aexit__(type, exception, None).
        zv_emit_bc_dup_top(e);
        // (ctx, exc, exc) becomes (exc, ctx, exc) and then (exc, exc, ctx). That puts ctx on top
        // for the method load, with one exception for the arguments and one to keep in case it has
        // to go on.
        zv_emit_bc_rot_three(e);
        zv_emit_bc_rot_two(e);
        zv_emit_bc_load_method(e, ZV_QSTR___aexit__, false);
        // The load gives (exc, exc, method, self), and the call needs the second exception above
        // the method pair. Each rotation moves the top below the two values under it: first (exc,
        // self, exc, method), then (exc, method, self, exc).
        zv_emit_bc_rot_three(e);
        zv_emit_bc_rot_three(e);
        zv_emit_bc_dup_top(e);
        zv_emit_bc_attr(e, ZV_QSTR___class__, 0);
        // (exc, type) becomes (type, exc), the argument order of __aexit__, and the None after it
        // stands in the traceback's place.
        zv_emit_bc_rot_two(e);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_call_method(e, 3, 0, 0);
        zv_emit_bc_get_iter(e, false);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_yield(e, 1);
        // A false answer lets the exception go on; a true one swallows it.
        zv_emit_bc_pop_jump_if(e, false, f + 3);
        // To swallow the exception, None takes its slot, and the end of the block then goes on as
        // after a normal body.
        zv_emit_bc_pop_top(e);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_jump(e, f + 3);

        // A return or unwind jump: bring ctx to the top, above X and the
        // marker.
        zv_emit_bc_label_assign(e, f + 2);
        zv_emit_bc_adjust_stack_size(e, 1);
        // (ctx, X, marker) becomes (marker, ctx, X) and then (X, marker, ctx), which leaves X and
        // the marker in their order for the end of the block.
        zv_emit_bc_rot_three(e);
        zv_emit_bc_rot_three(e);
        // await ctx.__aexit__(None, None, None).
        zv_emit_bc_label_assign(e, f + 1);
        zv_emit_bc_load_method(e, ZV_QSTR___aexit__, false);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        // One None and two copies make up the three arguments.
        zv_emit_bc_dup_top(e);
        zv_emit_bc_dup_top(e);
        zv_emit_bc_call_method(e, 3, 0, 0);
        zv_emit_bc_get_iter(e, false);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_yield(e, 1);
        // The answer matters only when there is an exception to swallow, so here it is dropped.
        // What lay below ctx, None or (X, marker), is on top again.
        zv_emit_bc_pop_top(e);

        // The end of the finally block, reached with None, the exception
        // or (X, marker). The emitter counts the marker's slot for the
        // block's whole body, so the depth it closes the block at is the one
        // it was opened at.
        zv_emit_bc_label_assign(e, f + 3);
        zv_emit_bc_adjust_stack_size(e, 1);
        compile_decrease_except_level(comp);
        zv_emit_bc_adjust_stack_size(e, -1);
    }
}

void compile_async_stmt(compiler_t *comp, zv_parse_node_struct_t *pns) {
    zv_parse_node_t pn0 = pns->nodes[0];
    assert(zv_parse_node_is_struct(pn0));
    zv_parse_node_struct_t *pns0 = zv_parse_node_struct(pn0);
    if (zv_parse_node_struct_kind(pns0) == RULE_funcdef) {
        compile_funcdef(comp, pns0);
        scope_t *fscope = reinterpret_cast<scope_t *>(pns0->nodes[4]);
        // An async function is run as a generator, because its awaits are emitted as yields.
        fscope->scope_flags |= ZV_SCOPE_FLAG_GENERATOR | ZV_SCOPE_FLAG_ASYNC;
        return;
    }
    // Both statements await with yields, so the scope they stand in must be marked as a generator,
    // as the branch above does for an async def.
    if (!(comp->scope_cur->scope_flags & ZV_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, pn0, ZV_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (zv_parse_node_struct_kind(pns0) == RULE_for_stmt) {
        compile_async_for_stmt(comp, pns0);
    } else {
        assert(zv_parse_node_struct_kind(pns0) == RULE_with_stmt);
        compile_async_with_stmt(comp, pns0);
    }
}

// ---------------------------------------------------------------------------
// Definitions

void compile_funcdef(compiler_t *comp, zv_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    // The name is bound only when the helper has gone through without an error.
    if (!comp_has_error(comp)) {
        compile_store_id(comp, name);
    }
}

void compile_classdef(compiler_t *comp, zv_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    if (!comp_has_error(comp)) {
        compile_store_id(comp, name);
    }
}

// @zevra.<name>: built into the compiler, never called. Answers whether the
// decorator is one (an unknown name is an error).
static bool compile_built_in_decorator(compiler_t *comp, size_t n, zv_parse_node_t *names, uint16_t *emit_options) {
    // @zevra alone and names that start with anything else are ordinary decorators, evaluated at
    // run time. The length test comes first and also makes the later use of names[1] valid.
    if (n < 2 || zv_parse_node_leaf_arg(names[0]) != ZV_QSTR_zevra) {
        return false;
    }
    if (n != 2 || zv_parse_node_leaf_arg(names[1]) != ZV_QSTR_bytecode) {
        // The answer is true in spite of the error, because the name belongs to the compiler and
        // must not be compiled as an expression. The recorded error then ends the caller's loop.
        compile_syntax_error(comp, names[1], ZV_ERROR_TEXT("invalid zevra decorator"));
        return true;
    }
    *emit_options = ZV_EMIT_OPT_BYTECODE;
    return true;
}

void compile_decorated(compiler_t *comp, zv_parse_node_struct_t *pns) {
    // The decorators are evaluated from top to bottom and stay on the stack below the function or
    // class. For @a, @b and def f the stack is (a, b, f), and the calls make b(f) and then a of
    // that result.
    emit_t *e = comp->emit;
    zv_parse_node_t *decorators;
    size_t n = zv_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    // The definition takes over the options of the enclosing scope, and a built-in decorator
    // changes them for this definition alone.
    uint16_t emit_options = comp->scope_cur->emit_options;

    size_t n_built_in = 0;
    for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
        assert(is_struct_kind(decorators[i], RULE_decorator));
        zv_parse_node_struct_t *pns_dec = zv_parse_node_struct(decorators[i]);
        zv_parse_node_t *names;
        size_t n_names = zv_parse_node_extract_list(&pns_dec->nodes[0], RULE_dotted_name, &names);
        if (compile_built_in_decorator(comp, n_names, names, &emit_options)) {
            // A built-in decorator pushes nothing, so it must not get a call either. With @a,
            // @zevra.bytecode and @b, n is 3 and one is built in, so 3 - 1 = 2 calls are emitted.
            ++n_built_in;
            continue;
        }
        compile_node(comp, names[0]);
        for (size_t j = 1; j < n_names; ++j) {
            zv_emit_bc_attr(e, zv_parse_node_leaf_arg(names[j]), 0);
        }
        if (!zv_parse_node_is_null(pns_dec->nodes[1])) {
            // @d(args): the call makes the decorator.
            compile_node(comp, pns_dec->nodes[1]);
        }
    }
    if (comp_has_error(comp)) {
        return;
    }

    zv_parse_node_struct_t *pns_body = zv_parse_node_struct(pns->nodes[1]);
    qstr name;
    switch (zv_parse_node_struct_kind(pns_body)) {
        case RULE_funcdef:
            name = compile_funcdef_helper(comp, pns_body, emit_options);
            break;
        case RULE_async_funcdef: {
            zv_parse_node_struct_t *pns0 = zv_parse_node_struct(pns_body->nodes[0]);
            name = compile_funcdef_helper(comp, pns0, emit_options);
            scope_t *fscope = reinterpret_cast<scope_t *>(pns0->nodes[4]);
            if (fscope != nullptr) {
                fscope->scope_flags |= ZV_SCOPE_FLAG_GENERATOR | ZV_SCOPE_FLAG_ASYNC;
            }
            break;
        }
        default:
            assert(zv_parse_node_struct_kind(pns_body) == RULE_classdef);
            name = compile_classdef_helper(comp, pns_body, emit_options);
            break;
    }
    if (comp_has_error(comp)) {
        return;
    }
    // The decorator nearest the definition first.
    for (size_t i = 0; i < n - n_built_in; ++i) {
        // Each call takes the value and the decorator right below it and leaves the result as the
        // argument for the next decorator.
        zv_emit_bc_call_function(e, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---------------------------------------------------------------------------
// Parameters

static void compile_scope_param(compiler_t *comp, zv_parse_node_t pn) {
    // Handles one parameter, in source order. What it needs to know about the earlier ones is
    // carried in comp->have_star and in the scope's flags.
    scope_t *scope = comp->scope_cur;
    if (comp_has_error(comp)) {
        return;
    }
    if (scope->scope_flags & ZV_SCOPE_FLAG_VARKEYWORDS) {
        // Nothing may follow **name.
        compile_syntax_error(comp, pn, ZV_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name = 0;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // Marks the parameters that are counted; *args and **kwargs set scope flags instead.
    bool plain = false;
    if (zv_parse_node_is_id(pn)) {
        name = zv_parse_node_leaf_arg(pn);
        plain = true;
    } else {
        assert(zv_parse_node_is_struct(pn));
        zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        switch (zv_parse_node_struct_kind(pns)) {
            case RULE_typedargslist_name:
            case RULE_varargslist_name:
                name = zv_parse_node_leaf_arg(pns->nodes[0]);
                plain = true;
                break;
            case RULE_typedargslist_star:
            case RULE_varargslist_star: {
                // A second star is refused whether it is bare or has a name, as in f(*a, *b) or
                // f(*, *b).
                if (comp->have_star) {
                    compile_syntax_error(comp, pn, ZV_ERROR_TEXT("invalid syntax"));
                    return;
                }
                comp->have_star = true;
                flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
                zv_parse_node_t pn_name = pns->nodes[0];
                if (zv_parse_node_is_null(pn_name)) {
                    // A bare * only starts the keyword-only parameters.
                    return;
                }
                if (is_struct_kind(pn_name, RULE_tfpdef)) {
                    // In *args: T the name is wrapped together with its annotation, which is not
                    // used here.
                    pn_name = child(pn_name, 0);
                }
                name = zv_parse_node_leaf_arg(pn_name);
                scope->scope_flags |= ZV_SCOPE_FLAG_VARARGS;
                break;
            }
            default:
                assert(zv_parse_node_struct_kind(pns) == RULE_typedargslist_dbl_star ||
                       zv_parse_node_struct_kind(pns) == RULE_varargslist_dbl_star);
                name = zv_parse_node_leaf_arg(pns->nodes[0]);
                flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
                scope->scope_flags |= ZV_SCOPE_FLAG_VARKEYWORDS;
                break;
        }
    }
    if (plain) {
        // For def f(a, b, *c, d, **k) the names a and b count as positional and d as keyword-only,
        // because the star came before it. c and k are not counted.
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    }
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_UNDECIDED);
    // A parameter must be the first mention of its name in the scope: the second a in f(a, a)
    // finds the kind the first one set. For the same reason the parameters have to be declared
    // once, before the body adds its names.
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, ZV_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

void compile_scope_params(compiler_t *comp, zv_parse_node_t pn_params, size_t list_rule) {
    // The flag lives in the compiler and not in the scope, so it is cleared for each parameter
    // list. Otherwise a star in one function would make the plain parameters of the next one
    // keyword-only.
    comp->have_star = false;
    apply_to_single_or_list(comp, pn_params, list_rule, compile_scope_param);
}

// The parser: a table-driven top-down parser with two explicit stacks.
//
// The rule stack holds the rules in progress, each with the index of the
// argument to process next; the result stack holds the nodes built so far.
// A rule that cannot start at the current token fails softly and the parser
// backtracks to the rule's parent, which tries its next alternative (OR),
// takes its optional argument as absent (AND) or ends the list (LIST). A
// rule that fails after it has consumed a token is a syntax error: the
// grammar is written so that no backtracking over consumed tokens is needed.
//
// Nodes are simplified as they are built (see push_result_rule): the tree
// the compiler sees is already free of grouping parentheses, folded
// constants, and constant-only and/or/not operands.
#include "py/parse.h"

#include <cassert>
#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_GROW = 16;
constexpr size_t CHUNK_MIN = 16;
// Strings of up to this many bytes are interned; longer ones only when an
// interned string with their bytes already exists.
constexpr size_t STRING_INTERN_MAX = 10;

struct rule_stack_t {
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i;  // the index of the rule's argument to process next
};

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    zv_parse_node_t *result_stack;

    zv_lexer_t *lexer;
    zv_parse_tree_t tree;
    zv_parse_chunk_t *cur_chunk;
    // Identifiers defined by NAME = const(...): qstr handle -> value.
    zv_map_t consts;
    zv_parse_input_kind_t input_kind;
};

// The clean-up of a parse that raises: the parser owns its lexer.
struct lexer_free_node_t {
    nlr_jump_callback_node_t node;
    zv_lexer_t *lexer;
};

void lexer_free_callback(nlr_jump_callback_node_t *node) {
    zv_lexer_free(reinterpret_cast<lexer_free_node_t *>(node)->lexer);
}

const uint8_t *rule_act_table = zv_grammar_tables.rule_act_table;

// ---------------------------------------------------------------------------
// Node memory

void retire_chunk(parser_t *parser) {
    zv_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    size_t used = chunk->union_.used;
    // Shrinking in place always works; the result is the same block.
    (void)m_realloc_maybe(chunk, sizeof(zv_parse_chunk_t) + used, false);
    chunk->alloc = used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

void *parser_alloc(parser_t *parser, size_t num_bytes) {
    zv_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow the chunk where it is, or start a new one.
        if (m_realloc_maybe(chunk, sizeof(zv_parse_chunk_t) + chunk->alloc + num_bytes, false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            retire_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN;
        chunk = static_cast<zv_parse_chunk_t *>(m_malloc(sizeof(zv_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    void *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

size_t struct_node_bytes(const zv_parse_node_struct_t *pns) {
    return sizeof(zv_parse_node_struct_t) + zv_parse_node_struct_num_nodes(pns) * sizeof(zv_parse_node_t);
}

// Hands the memory of a struct node that is no longer referenced back to
// the current chunk, when it is the chunk's most recent allocation.
void give_back_node(parser_t *parser, zv_parse_node_t pn) {
    zv_parse_chunk_t *chunk = parser->cur_chunk;
    if (!zv_parse_node_is_struct(pn) || chunk == nullptr) {
        return;
    }
    const zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    size_t bytes = struct_node_bytes(pns);
    if (reinterpret_cast<const uint8_t *>(pns) + bytes == chunk->data + chunk->union_.used) {
        chunk->union_.used -= bytes;
    }
}

// ---------------------------------------------------------------------------
// The two stacks

void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack = m_renew(parser->rule_stack, parser->rule_stack_alloc + STACK_GROW);
        parser->rule_stack_alloc += STACK_GROW;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

// Pushes the rule named by a rule argument, starting at the current token.
void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    assert((arg & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_RULE || (arg & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, arg & ZV_RULE_ARG_ARG_MASK, 0);
}

size_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

void push_result_node(parser_t *parser, zv_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew(parser->result_stack, parser->result_stack_alloc + STACK_GROW);
        parser->result_stack_alloc += STACK_GROW;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

zv_parse_node_t pop_result(parser_t *parser) {
    assert(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

zv_parse_node_t peek_result(const parser_t *parser, size_t pos) {
    assert(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---------------------------------------------------------------------------
// Leaves and constant nodes

zv_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, zv_obj_t obj) {
    zv_parse_node_struct_t *pns =
        static_cast<zv_parse_node_struct_t *>(parser_alloc(parser, sizeof(zv_parse_node_struct_t) + sizeof(zv_obj_t)));
    pns->source_line = src_line;
    pns->kind_num_nodes = RULE_const_object | (1 << 8);
    pns->nodes[0] = obj;
    return reinterpret_cast<zv_parse_node_t>(pns);
}

// A small int as a small-int node (the encodings are the same), anything
// else in a const_object node.
zv_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, zv_obj_t obj) {
    if (zv_obj_is_small_int(obj)) {
        return static_cast<zv_parse_node_t>(obj);
    }
    return make_node_const_object(parser, src_line, obj);
}

void push_result_token(parser_t *parser, size_t rule_id) {
    zv_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    zv_parse_node_t pn;
    switch (lex->tok_kind) {
        case ZV_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            pn = zv_parse_node_new_leaf(ZV_PARSE_NODE_ID, id);
            if (rule_id == RULE_atom) {
                // A name defined with const() stands for its value.
                zv_map_elem_t *elem = zv_map_lookup(&parser->consts, zv_obj_new_qstr(id), ZV_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case ZV_TOKEN_INTEGER:
            pn = make_node_const_object_optimised(parser, lex->tok_line, zv_parse_num_integer(text, len, 0, lex));
            break;
        case ZV_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line, zv_parse_num_decimal(text, len, true, false, lex));
            break;
        case ZV_TOKEN_STRING: {
            qstr q = len <= STRING_INTERN_MAX ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (q != 0) {
                pn = zv_parse_node_new_leaf(ZV_PARSE_NODE_STRING, q);
            } else {
                zv_obj_t s = zv_obj_new_str_copy(&zv_type_str, reinterpret_cast<const uint8_t *>(text), len);
                pn = make_node_const_object(parser, lex->tok_line, s);
            }
            break;
        }
        case ZV_TOKEN_BYTES: {
            zv_obj_t b = zv_obj_new_str_copy(&zv_type_bytes, reinterpret_cast<const uint8_t *>(text), len);
            pn = make_node_const_object(parser, lex->tok_line, b);
            break;
        }
        default:
            pn = zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---------------------------------------------------------------------------
// Build-time optimisations

bool is_int_obj(zv_obj_t o) { return zv_obj_is_small_int(o) || zv_obj_is_exact_type(o, &zv_type_int); }

// One operation of a fold, under a handler: false when it raised (division
// by zero, an unsupported operand, no memory), so the expression is left
// to raise when it runs.
bool fold_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs, zv_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_obj_t r = zv_binary_op(op, lhs, rhs);
        nlr_pop();
        *result = r;
        return true;
    }
    return false;
}

bool fold_unary_op(zv_unary_op_t op, zv_obj_t arg, zv_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_obj_t r = zv_unary_op(op, arg);
        nlr_pop();
        *result = r;
        return true;
    }
    return false;
}

// Modules whose number attributes are folded at compile time: NAME.attr
// becomes the value of the attribute. Only the errno module is known.
bool fold_known_module_attr(qstr module_name, qstr attr, zv_obj_t *result) {
    if (module_name != ZV_QSTR_errno) {
        return false;
    }
    zv_obj_t module = ZV_OBJ_FROM_PTR(&zv_module_errno);
    const zv_obj_type_t *type = zv_obj_get_type(module);
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        return false;
    }
    zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    ZV_OBJ_TYPE_GET_SLOT(type, attr)(module, attr, dest);
    // A bound method has dest[1] set; only plain numbers are folded.
    if (dest[0] == ZV_OBJ_NULL || dest[1] != ZV_OBJ_NULL) {
        return false;
    }
    zv_obj_t value = dest[0];
    if (!is_int_obj(value) && !zv_obj_is_float(value)) {
        return false;
    }
    *result = value;
    return true;
}

// Folds an operator rule whose operands are all numbers into its value;
// false (and nothing changed) when it cannot.
bool fold_constants(parser_t *parser, size_t rule_id, size_t num_args) {
    zv_obj_t acc = ZV_OBJ_NULL;
    zv_obj_t arg;
    switch (rule_id) {
        case RULE_expr:
        case RULE_xor_expr:
        case RULE_and_expr: {
            // Operands only: | ^ & from first to last.
            for (size_t i = 0; i < num_args; ++i) {
                if (!zv_parse_node_get_number_maybe(peek_result(parser, i), &arg)) {
                    return false;
                }
            }
            zv_binary_op_t op = rule_id == RULE_expr       ? ZV_BINARY_OP_OR
                                : rule_id == RULE_xor_expr ? ZV_BINARY_OP_XOR
                                                           : ZV_BINARY_OP_AND;
            zv_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &acc);
            for (size_t i = num_args - 1; i-- > 0;) {
                zv_parse_node_get_number_maybe(peek_result(parser, i), &arg);
                if (!fold_binary_op(op, acc, arg, &acc)) {
                    return false;
                }
            }
            break;
        }
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term: {
            // Operands at even positions from the first, operator tokens between.
            for (size_t i = 0; i < num_args; i += 2) {
                if (!zv_parse_node_get_number_maybe(peek_result(parser, i), &arg)) {
                    return false;
                }
            }
            zv_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &acc);
            for (size_t i = num_args - 1; i > 1; i -= 2) {
                zv_parse_node_t op_tok = peek_result(parser, i - 1);
                assert(zv_parse_node_is_token(op_tok));
                // The operator tokens << >> + - * @ // / % are 36 above their operations.
                zv_binary_op_t op = static_cast<zv_binary_op_t>(zv_parse_node_leaf_arg(op_tok) - 36);
                zv_parse_node_get_number_maybe(peek_result(parser, i - 2), &arg);
                if (!fold_binary_op(op, acc, arg, &acc)) {
                    return false;
                }
            }
            break;
        }
        case RULE_power: {
            zv_obj_t exponent;
            if (!zv_parse_node_get_number_maybe(peek_result(parser, 1), &acc) ||
                !zv_parse_node_get_number_maybe(peek_result(parser, 0), &exponent)) {
                return false;
            }
            if (!fold_binary_op(ZV_BINARY_OP_POWER, acc, exponent, &acc)) {
                return false;
            }
            break;
        }
        case RULE_factor_2: {
            zv_parse_node_t op_tok = peek_result(parser, 1);
            if (!zv_parse_node_get_number_maybe(peek_result(parser, 0), &arg)) {
                return false;
            }
            zv_unary_op_t op;
            if (zv_parse_node_is_token_kind(op_tok, ZV_TOKEN_OP_PLUS)) {
                op = ZV_UNARY_OP_POSITIVE;
            } else if (zv_parse_node_is_token_kind(op_tok, ZV_TOKEN_OP_MINUS)) {
                op = ZV_UNARY_OP_NEGATIVE;
            } else {
                assert(zv_parse_node_is_token_kind(op_tok, ZV_TOKEN_OP_TILDE));
                if (!is_int_obj(arg)) {
                    return false;
                }
                op = ZV_UNARY_OP_INVERT;
            }
            if (!fold_unary_op(op, arg, &acc)) {
                return false;
            }
            break;
        }
        case RULE_atom_expr_normal: {
            // NAME.attr of a known module.
            zv_parse_node_t pn_base = peek_result(parser, 1);
            zv_parse_node_t pn_trailer = peek_result(parser, 0);
            if (!zv_parse_node_is_id(pn_base) || !zv_parse_node_is_struct_kind(pn_trailer, RULE_trailer_period)) {
                return false;
            }
            zv_parse_node_t pn_attr = zv_parse_node_struct(pn_trailer)->nodes[0];
            if (!fold_known_module_attr(zv_parse_node_leaf_arg(pn_base), zv_parse_node_leaf_arg(pn_attr), &acc)) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    if (zv_obj_is_exact_type(acc, &zv_type_complex)) {
        return false;
    }
    for (size_t i = 0; i < num_args; ++i) {
        pop_result(parser);
    }
    push_result_node(parser, make_node_const_object_optimised(parser, 0, acc));
    return true;
}

// Replaces the top num_args results by one const_object node holding the
// tuple of their values, when every one of them is constant.
bool build_const_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    for (size_t i = 0; i < num_args; ++i) {
        if (!zv_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    zv_obj_t tuple = zv_obj_new_tuple(num_args, nullptr);
    zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(tuple);
    for (size_t i = 0; i < num_args; ++i) {
        t->items[i] = zv_parse_node_convert_to_obj(peek_result(parser, num_args - 1 - i));
    }
    // Newest first, so that a run of constant nodes at the end of the chunk
    // is given back whole.
    for (size_t i = 0; i < num_args; ++i) {
        give_back_node(parser, pop_result(parser));
    }
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

ZV_NORETURN void raise_with_line(zv_obj_t exc, qstr source_name, size_t line) {
    zv_obj_exception_add_traceback(exc, source_name, line, 0);
    zv_raise_obj(exc);
}

// NAME = const(value): records the value for the name, and drops the
// definition (names starting with an underscore) or turns it into a plain
// assignment of the value. Answers true when the statement became pass.
bool handle_const_definition(parser_t *parser, size_t src_line) {
    zv_parse_node_t pn_target = peek_result(parser, 1);
    zv_parse_node_t pn_value = peek_result(parser, 0);
    if (!zv_parse_node_is_id(pn_target) || !zv_parse_node_is_struct_kind(pn_value, RULE_atom_expr_normal)) {
        return false;
    }
    zv_parse_node_struct_t *pns_call = zv_parse_node_struct(pn_value);
    if (zv_parse_node_struct_num_nodes(pns_call) != 2 ||
        pns_call->nodes[0] != zv_parse_node_new_leaf(ZV_PARSE_NODE_ID, ZV_QSTR_const) ||
        !zv_parse_node_is_struct_kind(pns_call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    zv_parse_node_t pn_arg = zv_parse_node_struct(pns_call->nodes[1])->nodes[0];
    if (!zv_parse_node_is_const(pn_arg)) {
        raise_with_line(zv_obj_new_exception_msg(&zv_type_SyntaxError, ZV_ERROR_TEXT("not a constant")),
                        parser->lexer->source_name, pns_call->source_line);
    }
    qstr id = zv_parse_node_leaf_arg(pn_target);
    zv_map_elem_t *elem = zv_map_lookup(&parser->consts, zv_obj_new_qstr(id), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = zv_parse_node_convert_to_obj(pn_arg);
    if (qstr_str(id)[0] == '_') {
        // A private constant needs no global at all.
        pop_result(parser);
        pop_result(parser);
        zv_parse_node_struct_t *pns =
            static_cast<zv_parse_node_struct_t *>(parser_alloc(parser, sizeof(zv_parse_node_struct_t)));
        pns->source_line = src_line;
        pns->kind_num_nodes = RULE_pass_stmt;
        push_result_node(parser, reinterpret_cast<zv_parse_node_t>(pns));
        return true;
    }
    pop_result(parser);
    push_result_node(parser, pn_arg);
    return false;
}

// Builds the node of a rule from its top num_args results, after the
// simplifications that make some nodes unnecessary.
void push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    switch (rule_id) {
        case RULE_atom_paren: {
            // (x) only groups: x stands alone. () and (a, b) or (a for ...) stay.
            zv_parse_node_t pn = peek_result(parser, 0);
            if (!zv_parse_node_is_null(pn) && !zv_parse_node_is_struct_kind(pn, RULE_testlist_comp)) {
                return;
            }
            break;
        }
        case RULE_testlist_comp: {
            assert(num_args == 2);
            zv_parse_node_t pn = peek_result(parser, 0);
            if (zv_parse_node_is_struct_kind(pn, RULE_testlist_comp_3b)) {
                // One element and a trailing comma.
                pop_result(parser);
                --num_args;
            } else if (zv_parse_node_is_struct_kind(pn, RULE_testlist_comp_3c)) {
                // Several elements: the tail node already holds them all
                // (it took the first one in), and sits below its own copy.
                pop_result(parser);
                assert(peek_result(parser, 0) == pn);
                zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
                pns->kind_num_nodes = RULE_testlist_comp | (zv_parse_node_struct_num_nodes(pns) << 8);
                return;
            }
            // Inside parentheses a tuple of constants is a constant.
            if (parser->rule_stack_top > 0 &&
                parser->rule_stack[parser->rule_stack_top - 1].rule_id == RULE_atom_paren &&
                build_const_tuple(parser, src_line, num_args)) {
                return;
            }
            break;
        }
        case RULE_testlist_comp_3c: {
            // The first element of the display precedes the tail on the stack.
            ++num_args;
            // Parenthesised: the rule stack reads atom_paren, testlist_comp,
            // testlist_comp_3b from the bottom up (the OR rules between them
            // were replaced by their last alternative).
            size_t top = parser->rule_stack_top;
            if (top >= 3 && parser->rule_stack[top - 3].rule_id == RULE_atom_paren &&
                build_const_tuple(parser, src_line, num_args)) {
                assert(parser->rule_stack[top - 1].rule_id == RULE_testlist_comp_3b);
                assert(parser->rule_stack[top - 2].rule_id == RULE_testlist_comp);
                parser->rule_stack_top -= 2;
                return;
            }
            break;
        }
        case RULE_or_test:
        case RULE_and_test: {
            // Drop operands that cannot decide the result, and everything
            // after one that always does; the last operand always stays.
            bool is_or = rule_id == RULE_or_test;
            size_t base = parser->result_stack_top - num_args;
            size_t kept = 0;
            for (size_t i = 0; i < num_args; ++i) {
                zv_parse_node_t pn = parser->result_stack[base + i];
                bool last = i + 1 == num_args;
                if (!last && (is_or ? zv_parse_node_is_const_false(pn) : zv_parse_node_is_const_true(pn))) {
                    continue;
                }
                parser->result_stack[base + kept++] = pn;
                if (is_or ? zv_parse_node_is_const_true(pn) : zv_parse_node_is_const_false(pn)) {
                    break;
                }
            }
            parser->result_stack_top = base + kept;
            num_args = kept;
            if (num_args == 1) {
                return;
            }
            break;
        }
        case RULE_not_test_2: {
            zv_parse_node_t pn = peek_result(parser, 0);
            if (zv_parse_node_is_const_false(pn)) {
                pop_result(parser);
                push_result_node(parser, zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_KW_TRUE));
                return;
            }
            if (zv_parse_node_is_const_true(pn)) {
                pop_result(parser);
                push_result_node(parser, zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_KW_FALSE));
                return;
            }
            break;
        }
        case RULE_expr_stmt:
            if (!zv_parse_node_is_null(peek_result(parser, 0)) && handle_const_definition(parser, src_line)) {
                return;
            }
            break;
        case RULE_expr:
        case RULE_xor_expr:
        case RULE_and_expr:
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
        case RULE_power:
        case RULE_factor_2:
        case RULE_atom_expr_normal:
            if (fold_constants(parser, rule_id, num_args)) {
                return;
            }
            break;
        case RULE_testlist_star_expr:
        case RULE_testlist:
        case RULE_subscriptlist:
            if (build_const_tuple(parser, src_line, num_args)) {
                return;
            }
            break;
        default:
            break;
    }

    zv_parse_node_struct_t *pns = static_cast<zv_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(zv_parse_node_struct_t) + num_args * sizeof(zv_parse_node_t)));
    pns->source_line = src_line;
    pns->kind_num_nodes = rule_id | (num_args << 8);
    for (size_t i = num_args; i > 0; --i) {
        pns->nodes[i - 1] = pop_result(parser);
    }
    if (rule_id == RULE_testlist_comp_3c) {
        // One copy for the enclosing testlist_comp to relabel, one standing
        // in for the element taken in.
        push_result_node(parser, reinterpret_cast<zv_parse_node_t>(pns));
    }
    push_result_node(parser, reinterpret_cast<zv_parse_node_t>(pns));
}

// The statement is a constant that does nothing (a docstring, a bare number).
bool is_lone_constant(zv_parse_node_t pn) {
    return (zv_parse_node_is_leaf(pn) && !zv_parse_node_is_id(pn)) || zv_parse_node_is_struct_kind(pn, RULE_const_object);
}

void *alloc_stack_maybe(size_t *n, size_t elem_bytes) {
    for (;;) {
        void *p = m_malloc_maybe(*n * elem_bytes);
        if (p != nullptr || *n <= 2) {
            return p;
        }
        *n /= 2;
    }
}

zv_parse_rule_id_t start_rule(zv_parse_input_kind_t input_kind) {
    switch (input_kind) {
        case ZV_PARSE_SINGLE_INPUT:
            return RULE_single_input;
        case ZV_PARSE_EVAL_INPUT:
            return RULE_eval_input;
        default:
            return RULE_file_input;
    }
}

ZV_NORETURN void raise_syntax_error(parser_t *parser) {
    zv_lexer_t *lex = parser->lexer;
    zv_obj_t exc;
    if (lex->tok_kind == ZV_TOKEN_INDENT) {
        exc = zv_obj_new_exception_msg(&zv_type_IndentationError, ZV_ERROR_TEXT("unexpected indent"));
    } else if (lex->tok_kind == ZV_TOKEN_DEDENT_MISMATCH) {
        exc = zv_obj_new_exception_msg(&zv_type_IndentationError,
                                       ZV_ERROR_TEXT("unindent doesn't match any outer indent level"));
    } else {
        exc = zv_obj_new_exception_msg(&zv_type_SyntaxError, ZV_ERROR_TEXT("invalid syntax"));
    }
    raise_with_line(exc, lex->source_name, lex->tok_line);
}

}  // namespace

// ---------------------------------------------------------------------------
// The parser

zv_parse_tree_t zv_parse(zv_lexer_t *lex, zv_parse_input_kind_t input_kind) {
    // From here on the lexer is ours: freed on every way out.
    lexer_free_node_t lexer_free;
    lexer_free.lexer = lex;
    nlr_push_jump_callback(&lexer_free.node, lexer_free_callback);

    parser_t parser;
    memset(&parser, 0, sizeof(parser));
    parser.lexer = lex;
    parser.input_kind = input_kind;
    parser.rule_stack_alloc = RULE_STACK_INIT;
    parser.rule_stack = static_cast<rule_stack_t *>(alloc_stack_maybe(&parser.rule_stack_alloc, sizeof(rule_stack_t)));
    parser.result_stack_alloc = RESULT_STACK_INIT;
    parser.result_stack =
        static_cast<zv_parse_node_t *>(alloc_stack_maybe(&parser.result_stack_alloc, sizeof(zv_parse_node_t)));
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        zv_raise_msg(&zv_type_MemoryError, ZV_ERROR_TEXT("Unable to init parser"));
    }
    zv_map_init(&parser.consts, 0);

    push_rule(&parser, lex->tok_line, start_rule(input_kind), 0);

    // Whether the rule that just finished failed (without consuming input).
    bool backtrack = false;

    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t rule_src_line;
        size_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t act = rule_act_table[rule_id];
        const uint16_t *rule_arg = zv_grammar_rule_args(rule_id);
        size_t n = act & ZV_RULE_ACT_ARG_MASK;

        switch (act & ZV_RULE_ACT_KIND_MASK) {
            case ZV_RULE_ACT_OR: {
                if (i > 0 && !backtrack) {
                    // An alternative matched: it makes the result.
                    break;
                }
                backtrack = false;
                bool done = false;
                for (; i < n && !done; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & ZV_RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            zv_lexer_to_next(lex);
                            done = true;
                        }
                    } else {
                        // Come back for the next alternative, unless this
                        // is the last one: then its outcome is ours.
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, arg);
                        done = true;
                    }
                }
                if (!done) {
                    backtrack = true;
                }
                break;
            }

            case ZV_RULE_ACT_AND: {
                if (backtrack) {
                    assert(i > 0);
                    if ((rule_arg[i - 1] & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_OPT_RULE) {
                        // An absent optional part.
                        push_result_node(&parser, ZV_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i == 1) {
                        // The first argument did not match: the rule fails.
                        break;
                    } else {
                        raise_syntax_error(&parser);
                    }
                }
                bool descended = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_TOK) {
                        zv_token_kind_t tok = static_cast<zv_token_kind_t>(arg & ZV_RULE_ARG_ARG_MASK);
                        if (lex->tok_kind != tok) {
                            if (i > 0) {
                                raise_syntax_error(&parser);
                            }
                            backtrack = true;
                            break;
                        }
                        if (tok == ZV_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        zv_lexer_to_next(lex);
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        descended = true;
                        break;
                    }
                }
                if (backtrack || descended) {
                    break;
                }

                // Every argument matched: complete the rule.
                if (input_kind != ZV_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                    zv_parse_node_is_null(peek_result(&parser, 0)) && is_lone_constant(peek_result(&parser, 1))) {
                    // A lone constant does nothing outside the prompt.
                    pop_result(&parser);
                    pop_result(&parser);
                    push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                    break;
                }

                // The results of this rule: one per rule argument and one
                // per NAME token.
                size_t num_results = 0;
                size_t num_not_null = 0;
                for (size_t x = n; x > 0;) {
                    --x;
                    uint16_t arg = rule_arg[x];
                    if ((arg & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_TOK) {
                        if ((arg & ZV_RULE_ARG_ARG_MASK) == ZV_TOKEN_NAME) {
                            ++num_results;
                            ++num_not_null;
                        }
                    } else {
                        if (!zv_parse_node_is_null(peek_result(&parser, num_results))) {
                            ++num_not_null;
                        }
                        ++num_results;
                    }
                }

                if ((act & ZV_RULE_ACT_ALLOW_IDENT) && num_not_null == 1) {
                    // The one real result passes up on its own.
                    zv_parse_node_t pn = ZV_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_results; ++x) {
                        zv_parse_node_t pn2 = pop_result(&parser);
                        if (!zv_parse_node_is_null(pn2)) {
                            pn = pn2;
                        }
                    }
                    push_result_node(&parser, pn);
                } else if (act & ZV_RULE_ACT_ADD_BLANK) {
                    push_result_node(&parser, ZV_PARSE_NODE_NULL);
                    push_result_rule(&parser, rule_src_line, rule_id, num_results + 1);
                } else {
                    push_result_rule(&parser, rule_src_line, rule_id, num_results);
                }
                break;
            }

            default: {
                assert((act & ZV_RULE_ACT_KIND_MASK) == ZV_RULE_ACT_LIST);
                // n is the list form. Positions count items: elements at
                // even positions and, in separated lists, separators at odd
                // ones (a one-or-more list has only elements).
                bool separated = n != ZV_RULE_LIST_ONE_OR_MORE;
                bool had_trailing_sep = false;
                bool finished = false;
                if (backtrack) {
                    // The item at position i - 1 did not match.
                    if (i == 1) {
                        // Not even one element: the list fails.
                        break;
                    }
                    backtrack = false;
                    if (separated && (i & 1) == 1) {
                        // Ended after a separator.
                        if (n != ZV_RULE_LIST_SEP_WITH_END) {
                            raise_syntax_error(&parser);
                        }
                        had_trailing_sep = true;
                    }
                    finished = true;
                }
                while (!finished) {
                    bool at_sep = separated && (i & 1) == 1;
                    uint16_t arg = rule_arg[at_sep ? 1 : 0];
                    if ((arg & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & ZV_RULE_ARG_ARG_MASK)) {
                            // Separator tokens are not kept.
                            if (!at_sep) {
                                push_result_token(&parser, rule_id);
                            }
                            zv_lexer_to_next(lex);
                            ++i;
                        } else {
                            // The item at position i does not match.
                            ++i;
                            if (i == 1) {
                                backtrack = true;
                                break;
                            }
                            if (separated && (i & 1) == 1) {
                                if (n != ZV_RULE_LIST_SEP_WITH_END) {
                                    raise_syntax_error(&parser);
                                }
                                had_trailing_sep = true;
                            }
                            finished = true;
                        }
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        break;
                    }
                }
                if (!finished) {
                    break;
                }

                // i - 1 positions were matched.
                size_t num_items = i - 1;
                if (separated && (rule_arg[1] & ZV_RULE_ARG_KIND_MASK) == ZV_RULE_ARG_TOK) {
                    // Only the elements were kept.
                    num_items = (num_items + 1) / 2;
                }
                if (num_items > 1 || had_trailing_sep) {
                    push_result_rule(&parser, rule_src_line, rule_id, num_items);
                }
                // A single item without a trailing separator passes up alone.
                break;
            }
        }
    }

    zv_map_deinit(&parser.consts);
    retire_chunk(&parser);

    if (lex->tok_kind != ZV_TOKEN_END || parser.result_stack_top != 1) {
        raise_syntax_error(&parser);
    }

    zv_parse_tree_t tree = parser.tree;
    tree.root = parser.result_stack[0];
    m_del(parser.rule_stack);
    m_del(parser.result_stack);
    // Free the lexer now.
    nlr_pop_jump_callback(true);
    return tree;
}

void zv_parse_tree_clear(zv_parse_tree_t *tree) {
    zv_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        zv_parse_chunk_t *next = chunk->union_.next;
        m_del(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
    tree->root = ZV_PARSE_NODE_NULL;
}

// ---------------------------------------------------------------------------
// Reading nodes

size_t zv_parse_node_extract_list(zv_parse_node_t *pn, size_t rule_id, zv_parse_node_t **nodes) {
    if (zv_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (zv_parse_node_is_struct_kind(*pn, rule_id)) {
        zv_parse_node_struct_t *pns = zv_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return zv_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}

static bool is_const_token(zv_parse_node_t pn) {
    return zv_parse_node_is_token_kind(pn, ZV_TOKEN_ELLIPSIS) || zv_parse_node_is_token_kind(pn, ZV_TOKEN_KW_FALSE) ||
           zv_parse_node_is_token_kind(pn, ZV_TOKEN_KW_NONE) || zv_parse_node_is_token_kind(pn, ZV_TOKEN_KW_TRUE);
}

static bool is_empty_tuple_node(zv_parse_node_t pn) {
    if (!zv_parse_node_is_struct_kind(pn, RULE_atom_paren)) {
        return false;
    }
    const zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    return zv_parse_node_struct_num_nodes(pns) == 1 && zv_parse_node_is_null(pns->nodes[0]);
}

bool zv_parse_node_is_const(zv_parse_node_t pn) {
    return zv_parse_node_is_small_int(pn) || zv_parse_node_is_string(pn) || is_const_token(pn) ||
           zv_parse_node_is_struct_kind(pn, RULE_const_object) || is_empty_tuple_node(pn);
}

zv_obj_t zv_parse_node_convert_to_obj(zv_parse_node_t pn) {
    if (zv_parse_node_is_small_int(pn) || zv_parse_node_is_string(pn)) {
        // The same encodings as the objects.
        return static_cast<zv_obj_t>(pn);
    }
    if (zv_parse_node_is_token(pn)) {
        switch (zv_parse_node_leaf_arg(pn)) {
            case ZV_TOKEN_ELLIPSIS:
                return ZV_OBJ_FROM_PTR(&zv_const_ellipsis_obj);
            case ZV_TOKEN_KW_FALSE:
                return zv_const_false;
            case ZV_TOKEN_KW_TRUE:
                return zv_const_true;
            default:
                assert(zv_parse_node_is_token_kind(pn, ZV_TOKEN_KW_NONE));
                return zv_const_none;
        }
    }
    if (zv_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return static_cast<zv_obj_t>(zv_parse_node_struct(pn)->nodes[0]);
    }
    assert(is_empty_tuple_node(pn));
    return zv_const_empty_tuple;
}

bool zv_parse_node_is_const_false(zv_parse_node_t pn) {
    return zv_parse_node_is_const(pn) && !zv_obj_is_true(zv_parse_node_convert_to_obj(pn));
}

bool zv_parse_node_is_const_true(zv_parse_node_t pn) {
    return zv_parse_node_is_const(pn) && zv_obj_is_true(zv_parse_node_convert_to_obj(pn));
}

bool zv_parse_node_get_number_maybe(zv_parse_node_t pn, zv_obj_t *o) {
    if (zv_parse_node_is_small_int(pn)) {
        *o = static_cast<zv_obj_t>(pn);
        return true;
    }
    if (zv_parse_node_is_struct_kind(pn, RULE_const_object)) {
        zv_obj_t obj = static_cast<zv_obj_t>(zv_parse_node_struct(pn)->nodes[0]);
        if (is_int_obj(obj) || (!zv_obj_is_small_int(obj) && zv_obj_is_float(obj))) {
            *o = obj;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Printing

static const char *const rule_names[] = {
#define ZV_GRAMMAR_NAME_(name, ...) #name,
    ZV_GRAMMAR(ZV_GRAMMAR_NAME_)
#undef ZV_GRAMMAR_NAME_
};
static_assert(ZV_ARRAY_SIZE(rule_names) == RULE_number_of);

const char *zv_parse_rule_name(size_t rule_id) {
    return rule_id < RULE_number_of ? rule_names[rule_id] : "?";
}

// The text of every token kind, as the printers show token leaves.
static const char *const token_texts[] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE", "INDENT",
    "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "...",
    // keywords
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import",
    "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
    // operators
    ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-", "*", "@", "//", "/", "%",
    "**",
    // delimiters
    "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=", "**=", "(", ")", "[", "]", "{",
    "}", ",", ":", ".", ";", "=", "->",
};
static_assert(ZV_ARRAY_SIZE(token_texts) == ZV_TOKEN_NUMBER_OF);

static void print_leaf(const zv_print_t *print, zv_parse_node_t pn) {
    if (zv_parse_node_is_small_int(pn)) {
        zv_printf(print, "%d", static_cast<int>(zv_parse_node_leaf_small_int(pn)));
    } else if (zv_parse_node_is_id(pn)) {
        zv_print_str(print, qstr_str(zv_parse_node_leaf_arg(pn)));
    } else if (zv_parse_node_is_string(pn)) {
        zv_print_str(print, "'");
        size_t len;
        const uint8_t *data = qstr_data(zv_parse_node_leaf_arg(pn), &len);
        zv_print_strn(print, reinterpret_cast<const char *>(data), len, 0, ' ', 0);
        zv_print_str(print, "'");
    } else {
        uintptr_t kind = zv_parse_node_leaf_arg(pn);
        zv_print_str(print, kind < ZV_TOKEN_NUMBER_OF ? token_texts[kind] : "?");
    }
}

void zv_parse_node_print(const zv_print_t *print, zv_parse_node_t pn, size_t indent) {
    zv_cstack_check();
    for (size_t i = 0; i < indent; ++i) {
        zv_print_str(print, " ");
    }
    if (zv_parse_node_is_null(pn)) {
        zv_print_str(print, "NULL\n");
        return;
    }
    if (zv_parse_node_is_leaf(pn)) {
        if (zv_parse_node_is_small_int(pn)) {
            zv_print_str(print, "int(");
        } else if (zv_parse_node_is_id(pn)) {
            zv_print_str(print, "id(");
        } else if (zv_parse_node_is_string(pn)) {
            zv_print_str(print, "str(");
        } else {
            zv_print_str(print, "tok(");
        }
        print_leaf(print, pn);
        zv_print_str(print, ")\n");
        return;
    }
    const zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    size_t kind = zv_parse_node_struct_kind(pns);
    size_t n = zv_parse_node_struct_num_nodes(pns);
    if (kind == RULE_const_object) {
        zv_printf(print, "[%4u] const_object(", static_cast<unsigned>(pns->source_line));
        zv_obj_print_helper(print, static_cast<zv_obj_t>(pns->nodes[0]), PRINT_REPR);
        zv_print_str(print, ")\n");
        return;
    }
    zv_printf(print, "[%4u] %s (n=%u)\n", static_cast<unsigned>(pns->source_line), zv_parse_rule_name(kind),
              static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i) {
        zv_parse_node_print(print, pns->nodes[i], indent + 2);
    }
}

void zv_parse_node_print_compact(const zv_print_t *print, zv_parse_node_t pn) {
    zv_cstack_check();
    if (zv_parse_node_is_null(pn)) {
        zv_print_str(print, "_");
        return;
    }
    if (zv_parse_node_is_leaf(pn)) {
        print_leaf(print, pn);
        return;
    }
    const zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
    size_t kind = zv_parse_node_struct_kind(pns);
    if (kind == RULE_const_object) {
        zv_print_str(print, "const(");
        zv_obj_print_helper(print, static_cast<zv_obj_t>(pns->nodes[0]), PRINT_REPR);
        zv_print_str(print, ")");
        return;
    }
    zv_print_str(print, zv_parse_rule_name(kind));
    zv_print_str(print, "(");
    size_t n = zv_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            zv_print_str(print, ", ");
        }
        zv_parse_node_print_compact(print, pns->nodes[i]);
    }
    zv_print_str(print, ")");
}

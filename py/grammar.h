// The grammar of the language: one definition of every rule, in id order.
//
// Everything the parser knows about the syntax comes from ZV_GRAMMAR below:
// the rule-id enumeration, the rule names used by the tree printer, and the
// three constant tables the parser is driven by:
// - rule_act_table: one byte per rule: bits 0-3 the argument count (for
//   LIST rules the list form), bits 4-5 the kind (1 OR, 2 AND, 3 LIST),
//   bit 6 ALLOW_IDENT, bit 7 ADD_BLANK;
// - rule_arg_combined_table: one half-word per argument: bits 12-15 the
//   argument kind (1 token, 2 rule, 3 optional rule), bits 0-11 the token
//   kind or the rule id;
// - rule_arg_offset_table: one byte per rule, the index of its first
//   argument; rules with ids from 100 on add 256 to it.
// They are computed here at compile time, and checked with static_assert.
//
// Each entry is X(name, kind, arguments...), where kind is
//   AND            a sequence of arguments: builds a node of its results;
//   AND_IDENT      the same, but a single non-null result passes up alone;
//   AND_BLANK      the same, with one extra null child after the others
//                  (where the compiler keeps the scope the node creates);
//   OR             alternatives, tried in order: the first match stands;
//   LIST           element (separator element)*;
//   ONE_OR_MORE    element element*;
//   LIST_WITH_END  element (separator element)* [separator];
//   NONE           a pseudo-rule the parser builds itself (constant objects).
// and each argument is tok(KIND) (a token kind without its ZV_TOKEN_ prefix),
// rule(name) or opt_rule(name).
//
// Rules 0 to 57 are those the compiler has a compile function for; 58 is the
// pseudo-rule for constant objects; rules 59 to 175 are only ever seen inside
// their parents' nodes, or vanish while the tree is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/lexer.h"

// clang-format off
#define ZV_GRAMMAR(X) \
/* 0 */   X(file_input, AND_IDENT, opt_rule(file_input_2))                                            \
          X(file_input_2, ONE_OR_MORE, rule(file_input_3))                                            \
          X(decorated, AND_IDENT, rule(decorators), rule(decorated_body))                             \
          X(funcdef, AND_BLANK, tok(KW_DEF), tok(NAME), tok(DEL_PAREN_OPEN), opt_rule(typedargslist), \
              tok(DEL_PAREN_CLOSE), opt_rule(funcdefrettype), tok(DEL_COLON), rule(suite))            \
          X(simple_stmt_2, LIST_WITH_END, rule(small_stmt), tok(DEL_SEMICOLON))                       \
          X(expr_stmt, AND, rule(testlist_star_expr), opt_rule(expr_stmt_2))                          \
          X(testlist_star_expr, LIST_WITH_END, rule(testlist_star_expr_2), tok(DEL_COMMA))            \
          X(del_stmt, AND, tok(KW_DEL), rule(exprlist))                                               \
          X(pass_stmt, AND, tok(KW_PASS))                                                             \
          X(break_stmt, AND, tok(KW_BREAK))                                                           \
/* 10 */  X(continue_stmt, AND, tok(KW_CONTINUE))                                                     \
          X(return_stmt, AND, tok(KW_RETURN), opt_rule(testlist))                                     \
          X(yield_stmt, AND, rule(yield_expr))                                                        \
          X(raise_stmt, AND, tok(KW_RAISE), opt_rule(raise_stmt_arg))                                 \
          X(import_name, AND, tok(KW_IMPORT), rule(dotted_as_names))                                  \
          X(import_from, AND, tok(KW_FROM), rule(import_from_2), tok(KW_IMPORT),                      \
              rule(import_from_3))                                                                    \
          X(global_stmt, AND, tok(KW_GLOBAL), rule(name_list))                                        \
          X(nonlocal_stmt, AND, tok(KW_NONLOCAL), rule(name_list))                                    \
          X(assert_stmt, AND, tok(KW_ASSERT), rule(test), opt_rule(assert_stmt_extra))                \
          X(async_stmt, AND, tok(KW_ASYNC), rule(async_stmt_2))                                       \
/* 20 */  X(if_stmt, AND, tok(KW_IF), rule(namedexpr_test), tok(DEL_COLON), rule(suite),              \
              opt_rule(if_stmt_elif_list), opt_rule(else_stmt))                                       \
          X(while_stmt, AND, tok(KW_WHILE), rule(namedexpr_test), tok(DEL_COLON), rule(suite),        \
              opt_rule(else_stmt))                                                                    \
          X(for_stmt, AND, tok(KW_FOR), rule(exprlist), tok(KW_IN), rule(testlist), tok(DEL_COLON),   \
              rule(suite), opt_rule(else_stmt))                                                       \
          X(try_stmt, AND, tok(KW_TRY), tok(DEL_COLON), rule(suite), rule(try_stmt_2))                \
          X(with_stmt, AND, tok(KW_WITH), rule(with_stmt_list), tok(DEL_COLON), rule(suite))          \
          X(suite_block_stmts, ONE_OR_MORE, rule(stmt))                                               \
          X(namedexpr_test, AND_IDENT, rule(test), opt_rule(namedexpr_test_2))                        \
          X(test_if_expr, AND_IDENT, rule(or_test), opt_rule(test_if_else))                           \
          X(lambdef, AND_BLANK, tok(KW_LAMBDA), opt_rule(varargslist), tok(DEL_COLON), rule(test))    \
          X(lambdef_nocond, AND_BLANK, tok(KW_LAMBDA), opt_rule(varargslist), tok(DEL_COLON),         \
              rule(test_nocond))                                                                      \
/* 30 */  X(or_test, LIST, rule(and_test), tok(KW_OR))                                                \
          X(and_test, LIST, rule(not_test), tok(KW_AND))                                              \
          X(not_test_2, AND, tok(KW_NOT), rule(not_test))                                             \
          X(comparison, LIST, rule(expr), rule(comp_op))                                              \
          X(star_expr, AND, tok(OP_STAR), rule(expr))                                                 \
          X(expr, LIST, rule(xor_expr), tok(OP_PIPE))                                                 \
          X(xor_expr, LIST, rule(and_expr), tok(OP_CARET))                                            \
          X(and_expr, LIST, rule(shift_expr), tok(OP_AMPERSAND))                                      \
          X(shift_expr, LIST, rule(arith_expr), rule(shift_op))                                       \
          X(arith_expr, LIST, rule(term), rule(arith_op))                                             \
/* 40 */  X(term, LIST, rule(factor), rule(term_op))                                                  \
          X(factor_2, AND_IDENT, rule(factor_op), rule(factor))                                       \
          X(power, AND_IDENT, rule(atom_expr), opt_rule(power_dbl_star))                              \
          X(atom_expr_await, AND, tok(KW_AWAIT), rule(atom), opt_rule(atom_expr_trailers))            \
          X(atom_expr_normal, AND_IDENT, rule(atom), opt_rule(atom_expr_trailers))                    \
          X(atom_paren, AND, tok(DEL_PAREN_OPEN), opt_rule(atom_2b), tok(DEL_PAREN_CLOSE))            \
          X(atom_bracket, AND, tok(DEL_BRACKET_OPEN), opt_rule(testlist_comp),                        \
              tok(DEL_BRACKET_CLOSE))                                                                 \
          X(atom_brace, AND, tok(DEL_BRACE_OPEN), opt_rule(dictorsetmaker), tok(DEL_BRACE_CLOSE))     \
          X(trailer_paren, AND, tok(DEL_PAREN_OPEN), opt_rule(arglist), tok(DEL_PAREN_CLOSE))         \
          X(trailer_bracket, AND, tok(DEL_BRACKET_OPEN), rule(subscriptlist),                         \
              tok(DEL_BRACKET_CLOSE))                                                                 \
/* 50 */  X(trailer_period, AND, tok(DEL_PERIOD), tok(NAME))                                          \
          X(subscriptlist, LIST_WITH_END, rule(subscript), tok(DEL_COMMA))                            \
          X(subscript_2, AND_IDENT, rule(test), opt_rule(subscript_3))                                \
          X(subscript_3, AND, tok(DEL_COLON), opt_rule(subscript_3b))                                 \
          X(testlist, LIST_WITH_END, rule(test), tok(DEL_COMMA))                                      \
          X(dictorsetmaker_item, AND_IDENT, rule(test), opt_rule(generic_colon_test))                 \
          X(classdef, AND_BLANK, tok(KW_CLASS), tok(NAME), opt_rule(classdef_2), tok(DEL_COLON),      \
              rule(suite))                                                                            \
/* 57 */  X(yield_expr, AND, tok(KW_YIELD), opt_rule(yield_arg))                                      \
/* 58 */  X(const_object, NONE)                                                                       \
/* 59 */  X(generic_colon_test, AND_IDENT, tok(DEL_COLON), rule(test))                                \
/* 60 */  X(generic_equal_test, AND_IDENT, tok(DEL_EQUAL), rule(test))                                \
          X(single_input, OR, tok(NEWLINE), rule(simple_stmt), rule(compound_stmt))                   \
          X(file_input_3, OR, tok(NEWLINE), rule(stmt))                                               \
          X(eval_input, AND_IDENT, rule(testlist), opt_rule(eval_input_2))                            \
          X(eval_input_2, AND, tok(NEWLINE))                                                          \
          X(decorator, AND, tok(OP_AT), rule(dotted_name), opt_rule(trailer_paren), tok(NEWLINE))     \
          X(decorators, ONE_OR_MORE, rule(decorator))                                                 \
          X(decorated_body, OR, rule(classdef), rule(funcdef), rule(async_funcdef))                   \
          X(async_funcdef, AND, tok(KW_ASYNC), rule(funcdef))                                         \
          X(funcdefrettype, AND_IDENT, tok(DEL_MINUS_MORE), rule(test))                               \
/* 70 */  X(typedargslist, LIST_WITH_END, rule(typedargslist_item), tok(DEL_COMMA))                   \
          X(typedargslist_item, OR, rule(typedargslist_name), rule(typedargslist_star),               \
              rule(typedargslist_dbl_star))                                                           \
          X(typedargslist_name, AND_IDENT, tok(NAME), opt_rule(generic_colon_test),                   \
              opt_rule(generic_equal_test))                                                           \
          X(typedargslist_star, AND, tok(OP_STAR), opt_rule(tfpdef))                                  \
          X(typedargslist_dbl_star, AND, tok(OP_DBL_STAR), tok(NAME), opt_rule(generic_colon_test))   \
          X(tfpdef, AND, tok(NAME), opt_rule(generic_colon_test))                                     \
          X(varargslist, LIST_WITH_END, rule(varargslist_item), tok(DEL_COMMA))                       \
          X(varargslist_item, OR, rule(varargslist_name), rule(varargslist_star),                     \
              rule(varargslist_dbl_star))                                                             \
          X(varargslist_name, AND_IDENT, tok(NAME), opt_rule(generic_equal_test))                     \
          X(varargslist_star, AND, tok(OP_STAR), opt_rule(vfpdef))                                    \
/* 80 */  X(varargslist_dbl_star, AND, tok(OP_DBL_STAR), tok(NAME))                                   \
          X(vfpdef, AND_IDENT, tok(NAME))                                                             \
          X(stmt, OR, rule(compound_stmt), rule(simple_stmt))                                         \
          X(simple_stmt, AND_IDENT, rule(simple_stmt_2), tok(NEWLINE))                                \
          X(small_stmt, OR, rule(del_stmt), rule(pass_stmt), rule(flow_stmt), rule(import_stmt),      \
              rule(global_stmt), rule(nonlocal_stmt), rule(assert_stmt), rule(expr_stmt))             \
          X(expr_stmt_2, OR, rule(annassign), rule(expr_stmt_augassign),                              \
              rule(expr_stmt_assign_list))                                                            \
          X(expr_stmt_augassign, AND_IDENT, rule(augassign), rule(expr_stmt_6))                       \
          X(expr_stmt_assign_list, ONE_OR_MORE, rule(expr_stmt_assign))                               \
          X(expr_stmt_assign, AND_IDENT, tok(DEL_EQUAL), rule(expr_stmt_6))                           \
          X(expr_stmt_6, OR, rule(yield_expr), rule(testlist_star_expr))                              \
/* 90 */  X(testlist_star_expr_2, OR, rule(star_expr), rule(test))                                    \
          X(annassign, AND, tok(DEL_COLON), rule(test), opt_rule(expr_stmt_assign))                   \
          X(augassign, OR, tok(DEL_PLUS_EQUAL), tok(DEL_MINUS_EQUAL), tok(DEL_STAR_EQUAL),            \
              tok(DEL_AT_EQUAL), tok(DEL_SLASH_EQUAL), tok(DEL_PERCENT_EQUAL),                        \
              tok(DEL_AMPERSAND_EQUAL), tok(DEL_PIPE_EQUAL), tok(DEL_CARET_EQUAL),                    \
              tok(DEL_DBL_LESS_EQUAL), tok(DEL_DBL_MORE_EQUAL), tok(DEL_DBL_STAR_EQUAL),              \
              tok(DEL_DBL_SLASH_EQUAL))                                                               \
          X(flow_stmt, OR, rule(break_stmt), rule(continue_stmt), rule(return_stmt),                  \
              rule(raise_stmt), rule(yield_stmt))                                                     \
          X(raise_stmt_arg, AND_IDENT, rule(test), opt_rule(raise_stmt_from))                         \
          X(raise_stmt_from, AND_IDENT, tok(KW_FROM), rule(test))                                     \
          X(import_stmt, OR, rule(import_name), rule(import_from))                                    \
          X(import_from_2, OR, rule(dotted_name), rule(import_from_2b))                               \
          X(import_from_2b, AND_IDENT, rule(one_or_more_period_or_ellipsis), opt_rule(dotted_name))   \
/* 99 */  X(import_from_3, OR, tok(OP_STAR), rule(import_as_names_paren), rule(import_as_names))      \
/* 100 */ X(import_as_names_paren, AND_IDENT, tok(DEL_PAREN_OPEN), rule(import_as_names),             \
              tok(DEL_PAREN_CLOSE))                                                                   \
          X(one_or_more_period_or_ellipsis, ONE_OR_MORE, rule(period_or_ellipsis))                    \
          X(period_or_ellipsis, OR, tok(DEL_PERIOD), tok(ELLIPSIS))                                   \
          X(import_as_name, AND, tok(NAME), opt_rule(as_name))                                        \
          X(dotted_as_name, AND_IDENT, rule(dotted_name), opt_rule(as_name))                          \
          X(as_name, AND_IDENT, tok(KW_AS), tok(NAME))                                                \
          X(import_as_names, LIST_WITH_END, rule(import_as_name), tok(DEL_COMMA))                     \
          X(dotted_as_names, LIST, rule(dotted_as_name), tok(DEL_COMMA))                              \
          X(dotted_name, LIST, tok(NAME), tok(DEL_PERIOD))                                            \
          X(name_list, LIST, tok(NAME), tok(DEL_COMMA))                                               \
/* 110 */ X(assert_stmt_extra, AND_IDENT, tok(DEL_COMMA), rule(test))                                 \
          X(compound_stmt, OR, rule(if_stmt), rule(while_stmt), rule(for_stmt), rule(try_stmt),       \
              rule(with_stmt), rule(funcdef), rule(classdef), rule(decorated), rule(async_stmt))      \
          X(async_stmt_2, OR, rule(funcdef), rule(with_stmt), rule(for_stmt))                         \
          X(if_stmt_elif_list, ONE_OR_MORE, rule(if_stmt_elif))                                       \
          X(if_stmt_elif, AND, tok(KW_ELIF), rule(namedexpr_test), tok(DEL_COLON), rule(suite))       \
          X(try_stmt_2, OR, rule(try_stmt_except_and_more), rule(try_stmt_finally))                   \
          X(try_stmt_except_and_more, AND_IDENT, rule(try_stmt_except_list), opt_rule(else_stmt),     \
              opt_rule(try_stmt_finally))                                                             \
          X(try_stmt_except, AND, tok(KW_EXCEPT), opt_rule(try_stmt_as_name), tok(DEL_COLON),         \
              rule(suite))                                                                            \
          X(try_stmt_as_name, AND_IDENT, rule(test), opt_rule(as_name))                               \
          X(try_stmt_except_list, ONE_OR_MORE, rule(try_stmt_except))                                 \
/* 120 */ X(try_stmt_finally, AND, tok(KW_FINALLY), tok(DEL_COLON), rule(suite))                      \
          X(else_stmt, AND_IDENT, tok(KW_ELSE), tok(DEL_COLON), rule(suite))                          \
          X(with_stmt_list, LIST, rule(with_item), tok(DEL_COMMA))                                    \
          X(with_item, AND_IDENT, rule(test), opt_rule(with_item_as))                                 \
          X(with_item_as, AND_IDENT, tok(KW_AS), rule(expr))                                          \
          X(suite, OR, rule(suite_block), rule(simple_stmt))                                          \
          X(suite_block, AND_IDENT, tok(NEWLINE), tok(INDENT), rule(suite_block_stmts), tok(DEDENT))  \
          X(namedexpr_test_2, AND_IDENT, tok(OP_ASSIGN), rule(test))                                  \
          X(test, OR, rule(lambdef), rule(test_if_expr))                                              \
          X(test_if_else, AND, tok(KW_IF), rule(or_test), tok(KW_ELSE), rule(test))                   \
/* 130 */ X(test_nocond, OR, rule(lambdef_nocond), rule(or_test))                                     \
          X(not_test, OR, rule(not_test_2), rule(comparison))                                         \
          X(comp_op, OR, tok(OP_LESS), tok(OP_MORE), tok(OP_DBL_EQUAL), tok(OP_LESS_EQUAL),           \
              tok(OP_MORE_EQUAL), tok(OP_NOT_EQUAL), tok(KW_IN), rule(comp_op_not_in),                \
              rule(comp_op_is))                                                                       \
          X(comp_op_not_in, AND, tok(KW_NOT), tok(KW_IN))                                             \
          X(comp_op_is, AND, tok(KW_IS), opt_rule(comp_op_is_not))                                    \
          X(comp_op_is_not, AND, tok(KW_NOT))                                                         \
          X(shift_op, OR, tok(OP_DBL_LESS), tok(OP_DBL_MORE))                                         \
          X(arith_op, OR, tok(OP_PLUS), tok(OP_MINUS))                                                \
          X(term_op, OR, tok(OP_STAR), tok(OP_AT), tok(OP_SLASH), tok(OP_PERCENT),                    \
              tok(OP_DBL_SLASH))                                                                      \
          X(factor, OR, rule(factor_2), rule(power))                                                  \
/* 140 */ X(factor_op, OR, tok(OP_PLUS), tok(OP_MINUS), tok(OP_TILDE))                                \
          X(atom_expr, OR, rule(atom_expr_await), rule(atom_expr_normal))                             \
          X(atom_expr_trailers, ONE_OR_MORE, rule(trailer))                                           \
          X(power_dbl_star, AND_IDENT, tok(OP_DBL_STAR), rule(factor))                                \
          X(atom, OR, tok(NAME), tok(INTEGER), tok(FLOAT_OR_IMAG), tok(STRING), tok(BYTES),           \
              tok(ELLIPSIS), tok(KW_NONE), tok(KW_TRUE), tok(KW_FALSE), rule(atom_paren),             \
              rule(atom_bracket), rule(atom_brace))                                                   \
          X(atom_2b, OR, rule(yield_expr), rule(testlist_comp))                                       \
          X(testlist_comp, AND_IDENT, rule(testlist_comp_2), opt_rule(testlist_comp_3))               \
          X(testlist_comp_2, OR, rule(star_expr), rule(namedexpr_test))                               \
          X(testlist_comp_3, OR, rule(comp_for), rule(testlist_comp_3b))                              \
          X(testlist_comp_3b, AND_IDENT, tok(DEL_COMMA), opt_rule(testlist_comp_3c))                  \
/* 150 */ X(testlist_comp_3c, LIST_WITH_END, rule(testlist_comp_2), tok(DEL_COMMA))                   \
          X(trailer, OR, rule(trailer_paren), rule(trailer_bracket), rule(trailer_period))            \
          X(subscript, OR, rule(subscript_3), rule(subscript_2))                                      \
          X(subscript_3b, OR, rule(subscript_3c), rule(subscript_3d))                                 \
          X(subscript_3c, AND, tok(DEL_COLON), opt_rule(test))                                        \
          X(subscript_3d, AND_IDENT, rule(test), opt_rule(sliceop))                                   \
          X(sliceop, AND, tok(DEL_COLON), opt_rule(test))                                             \
          X(exprlist, LIST_WITH_END, rule(exprlist_2), tok(DEL_COMMA))                                \
          X(exprlist_2, OR, rule(star_expr), rule(expr))                                              \
          X(dictorsetmaker, AND_IDENT, rule(dictorsetmaker_item), opt_rule(dictorsetmaker_tail))      \
/* 160 */ X(dictorsetmaker_tail, OR, rule(comp_for), rule(dictorsetmaker_list))                       \
          X(dictorsetmaker_list, AND, tok(DEL_COMMA), opt_rule(dictorsetmaker_list2))                 \
          X(dictorsetmaker_list2, LIST_WITH_END, rule(dictorsetmaker_item), tok(DEL_COMMA))           \
          X(classdef_2, AND_IDENT, tok(DEL_PAREN_OPEN), opt_rule(arglist), tok(DEL_PAREN_CLOSE))      \
          X(arglist, LIST_WITH_END, rule(arglist_2), tok(DEL_COMMA))                                  \
          X(arglist_2, OR, rule(arglist_star), rule(arglist_dbl_star), rule(argument))                \
          X(arglist_star, AND, tok(OP_STAR), rule(test))                                              \
          X(arglist_dbl_star, AND, tok(OP_DBL_STAR), rule(test))                                      \
          X(argument, AND_IDENT, rule(test), opt_rule(argument_2))                                    \
          X(argument_2, OR, rule(comp_for), rule(generic_equal_test), rule(argument_3))               \
/* 170 */ X(argument_3, AND, tok(OP_ASSIGN), rule(test))                                              \
          X(comp_iter, OR, rule(comp_for), rule(comp_if))                                             \
          X(comp_for, AND_BLANK, tok(KW_FOR), rule(exprlist), tok(KW_IN), rule(or_test),              \
              opt_rule(comp_iter))                                                                    \
          X(comp_if, AND, tok(KW_IF), rule(test_nocond), opt_rule(comp_iter))                         \
          X(yield_arg, OR, rule(yield_arg_from), rule(testlist))                                      \
/* 175 */ X(yield_arg_from, AND, tok(KW_FROM), rule(test))

// clang-format on

// Rule ids.
enum zv_parse_rule_id_t : uint8_t {
// Takes only the name and drops the kind and arguments, so tok, rule and opt_rule need not exist
// yet when the list is expanded here. Rule ids have to come first anyway, because those argument
// macros refer to them.
#define ZV_GRAMMAR_ENUM_(name, ...) RULE_##name,
    // The position of an entry in the list is its id: file_input becomes 0 and yield_arg_from 175,
    // which leaves RULE_number_of at 176. Moving or inserting an entry renumbers everything after
    // it, and the static_asserts near the end of the file pin the boundaries that matter. The enum
    // is one byte wide, so ids cannot go past 255.
    ZV_GRAMMAR(ZV_GRAMMAR_ENUM_)
#undef ZV_GRAMMAR_ENUM_
    RULE_number_of,
};

// ---------------------------------------------------------------------------
// The tables

// Bits of an act byte.
constexpr uint8_t ZV_RULE_ACT_ARG_MASK = 0x0f;
// The kind is a two-bit number and not a pair of flags. LIST (0x30) contains the bits of both OR
// and AND, so code has to mask with this and compare the whole field; testing the AND bit alone
// would also accept lists.
constexpr uint8_t ZV_RULE_ACT_KIND_MASK = 0x30;
// Set only for AND_IDENT rules. It lies outside both the count and the kind mask, so it can be
// tested by itself.
constexpr uint8_t ZV_RULE_ACT_ALLOW_IDENT = 0x40;
// Set only for AND_BLANK rules. The extra child is not part of the argument count: funcdef has
// this bit and still counts 8 arguments.
constexpr uint8_t ZV_RULE_ACT_ADD_BLANK = 0x80;
// Kind values start at 1, so an act byte whose kind field is 0 is none of the three. The
// pseudo-rule const_object is stored that way.
constexpr uint8_t ZV_RULE_ACT_OR = 0x10;
// Shared by AND, AND_IDENT and AND_BLANK, which differ only in the two top bits of the act byte.
constexpr uint8_t ZV_RULE_ACT_AND = 0x20;
// With this kind the low four bits hold one of the list forms below and not a count, so the number
// of arguments has to be worked out from the form.
constexpr uint8_t ZV_RULE_ACT_LIST = 0x30;

// The list forms, in the argument bits of a LIST rule.
constexpr uint8_t ZV_RULE_LIST_SEP = 1;            // element (sep element)*
// The only form with a single argument; the other two have an element followed by a separator. A
// complete act byte of this form is 0x32.
constexpr uint8_t ZV_RULE_LIST_ONE_OR_MORE = 2;    // element element*
// Differs from the plain separated form only in accepting a separator after the last element, as
// in a tuple or an argument list that ends with a comma.
constexpr uint8_t ZV_RULE_LIST_SEP_WITH_END = 3;   // element (sep element)* [sep]

// Bits of an argument.
constexpr uint16_t ZV_RULE_ARG_KIND_MASK = 0xf000;
// Twelve bits leave room for values up to 4095, far more than the one-byte rule ids need.
constexpr uint16_t ZV_RULE_ARG_ARG_MASK = 0x0fff;
// Argument kinds start at 1, so an all-zero half-word is not a valid argument. The unused slots of
// a rule_def_t are zero and cannot be mistaken for a real one.
constexpr uint16_t ZV_RULE_ARG_TOK = 0x1000;
// A rule that has to match. As with the act byte, compare the whole kind field: the bit of this
// value is also set in the optional kind.
constexpr uint16_t ZV_RULE_ARG_RULE = 0x2000;
// A rule that may be absent. It equals the token and rule kinds combined, so testing single bits
// would confuse the three.
constexpr uint16_t ZV_RULE_ARG_OPT_RULE = 0x3000;

namespace zv_grammar_detail {

// How each kind of entry turns into an act byte, given its argument count.
enum rule_kind_t : uint8_t { AND, AND_IDENT, AND_BLANK, OR, LIST, ONE_OR_MORE, LIST_WITH_END, NONE };

// The token kind is merged in without a mask, so a value of 0x1000 or more would spill into the
// argument kind. The range checks in rules_are_well_formed reject a token outside the lexer's own
// enumeration.
constexpr uint16_t tok_arg(zv_token_kind_t kind) { return ZV_RULE_ARG_TOK | kind; }
// For example rule(small_stmt), whose id is 84 (0x54), becomes 0x2054. An id fits in eight bits,
// so it cannot reach the kind field.
constexpr uint16_t rule_arg(zv_parse_rule_id_t id) { return ZV_RULE_ARG_RULE | id; }
// For example opt_rule(file_input_2), whose id is 1, becomes 0x3001.
constexpr uint16_t opt_rule_arg(zv_parse_rule_id_t id) { return ZV_RULE_ARG_OPT_RULE | id; }

// One rule as written: its kind and its arguments (13 at most: augassign).
constexpr size_t MAX_ARGS = 13;
// An intermediate form that exists to compute the tables. Its argument array has a fixed size so
// that rules of different lengths can share one array, rule_defs; build_tables later packs them
// without the gaps.
struct rule_def_t {
    // The kind as written in the grammar, with all eight variants still distinct. act_byte folds
    // them into three kinds plus flag bits.
    rule_kind_t kind;
    // How many slots of args are in use. The rest are zero, and a loop over args must stop here.
    uint8_t num_args;
    // Encoded arguments in source order, which is also the order they take in the combined table.
    uint16_t args[MAX_ARGS];
};

// Never defined: reaching a call of it during constant evaluation stops the
// build, with its name as the reason.
void grammar_rule_has_too_many_arguments();

// Packs one grammar entry. Being consteval, it runs only in the compiler, which is what turns a
// call of the undefined function below into a build error instead of a link error.
template <typename... A>
consteval rule_def_t make_rule(rule_kind_t kind, A... args) {
    // With up to 13 arguments the branch is not evaluated and the missing definition does no harm.
    // A longer rule needs MAX_ARGS raised first, and the act byte sets the outer limit at 15
    // because its count has four bits.
    if (sizeof...(args) > MAX_ARGS) {
        grammar_rule_has_too_many_arguments();
    }
    // Slots with no matching argument are zero-initialised. An entry without arguments, such as
    // const_object, therefore gets a count of 0 and an all-zero array.
    return rule_def_t{kind, static_cast<uint8_t>(sizeof...(args)), {static_cast<uint16_t>(args)...}};
}

// These three short names exist only while rule_defs is being expanded and are undefined straight
// after it, so they do not leak into files that include this header. The argument is pasted onto
// the prefix, so a misspelt token name fails to compile as an unknown identifier.
#define tok(t) ::zv_grammar_detail::tok_arg(ZV_TOKEN_##t)
// Needs the rule enumeration to be complete, because a rule may refer to one further down the
// list: file_input_2 (1) names file_input_3 (62).
#define rule(r) ::zv_grammar_detail::rule_arg(RULE_##r)
// Differs from the macro above only in the kind bits; whether a missing match is acceptable is a
// property of the argument and not of the rule it names.
#define opt_rule(r) ::zv_grammar_detail::opt_rule_arg(RULE_##r)
// The name is dropped here, so position alone ties a definition to its id. The comma before the
// arguments appears only when there are some, so the const_object entry expands to
// make_rule(NONE). The bare kind names resolve to rule_kind_t because the expansion takes place
// inside this namespace.
#define ZV_GRAMMAR_DEF_(name, kind, ...) make_rule(kind __VA_OPT__(, ) __VA_ARGS__),
// Expanded from the same list as the enumeration, so rule_defs[id] is the definition of the rule
// with that id. The functions below all rely on this match.
inline constexpr rule_def_t rule_defs[] = {ZV_GRAMMAR(ZV_GRAMMAR_DEF_)};
#undef ZV_GRAMMAR_DEF_
#undef tok
#undef rule
#undef opt_rule

// Counted from the array and not taken from RULE_number_of; both are compared with 176 below.
constexpr size_t NUM_RULES = sizeof(rule_defs) / sizeof(rule_defs[0]);

// Adds up the arguments of all rules, which is the exact length of the packed argument table.
// const_object adds nothing.
consteval size_t count_args() {
    size_t n = 0;
    for (const rule_def_t &r : rule_defs) {
        n += r.num_args;
    }
    return n;
}
// Has to be a constant before tables_t is declared, since it is an array bound there.
constexpr size_t NUM_ARGS = count_args();

// Encodes a rule's kind and shape in one byte. file_input (AND_IDENT, one argument) gives 0x20 |
// 0x40 | 1 = 0x61, and funcdef (AND_BLANK, eight arguments) gives 0x20 | 0x80 | 8 = 0xa8. The
// count is merged in without a mask, so correctness depends on rules_are_well_formed keeping it
// within four bits.
consteval uint8_t act_byte(const rule_def_t &r) {
    switch (r.kind) {
        case AND:
            return ZV_RULE_ACT_AND | r.num_args;
        case AND_IDENT:
            return ZV_RULE_ACT_AND | ZV_RULE_ACT_ALLOW_IDENT | r.num_args;
        case AND_BLANK:
            return ZV_RULE_ACT_AND | ZV_RULE_ACT_ADD_BLANK | r.num_args;
        // The longest case is augassign: thirteen alternatives give 0x10 | 13 = 0x1d.
        case OR:
            return ZV_RULE_ACT_OR | r.num_args;
        // From here on num_args is left out on purpose: the low bits carry the form. Merging in
        // the count of 2 as well would turn form 1 into 3, a list that allows a trailing
        // separator.
        case LIST:
            return ZV_RULE_ACT_LIST | ZV_RULE_LIST_SEP;
        case ONE_OR_MORE:
            return ZV_RULE_ACT_LIST | ZV_RULE_LIST_ONE_OR_MORE;
        case LIST_WITH_END:
            return ZV_RULE_ACT_LIST | ZV_RULE_LIST_SEP_WITH_END;
        // A pseudo-rule falls through to the 0 below, so its act byte has neither a kind nor a
        // count.
        case NONE:
            break;
    }
    return 0;
}

// The constant data the parser reads. The two byte tables are indexed by rule id, and the third by
// the offset found in the second. The byte tables together have an even length, so the half-words
// after them are aligned without padding.
struct tables_t {
    uint8_t rule_act_table[NUM_RULES];
    // Holds only the low eight bits of each offset. Read it through zv_grammar_rule_arg_offset,
    // which puts back the missing 256.
    uint8_t rule_arg_offset_table[NUM_RULES];
    // All arguments back to back, with no end mark between rules. Where a rule's arguments stop
    // has to be derived from its act byte.
    uint16_t rule_arg_combined_table[NUM_ARGS];
};

// Fills the three tables in one pass over rule_defs, with a running offset that marks where the
// next rule's arguments start. The first rules have 1, 1, 2 and 8 arguments, so they start at 0,
// 1, 2 and 4, and simple_stmt_2 (id 4) starts at 12.
consteval tables_t build_tables() {
    tables_t t{};
    size_t offset = 0;
    for (size_t id = 0; id < NUM_RULES; ++id) {
        const rule_def_t &r = rule_defs[id];
        t.rule_act_table[id] = act_byte(r);
        // Drops the ninth bit of the offset. import_from_3 (99) starts at 253 and is stored as is;
        // import_as_names_paren (100) starts at 256 and is stored as 0; the rule after it starts
        // at 259 and is stored as 3.
        t.rule_arg_offset_table[id] = static_cast<uint8_t>(offset & 0xff);
        for (size_t i = 0; i < r.num_args; ++i) {
            t.rule_arg_combined_table[offset + i] = r.args[i];
        }
        // const_object does not move the offset, so it shares the start 147 with
        // generic_colon_test, the rule after it.
        offset += r.num_args;
    }
    return t;
}

// The shape checks: every rule well formed for its kind, every argument
// naming a real token or rule.
consteval bool rules_are_well_formed() {
    // The answer is only true or false, so a failed static_assert does not say which rule is
    // wrong. Look first at the entry changed last.
    for (size_t id = 0; id < NUM_RULES; ++id) {
        const rule_def_t &r = rule_defs[id];
        switch (r.kind) {
            case AND:
            case AND_IDENT:
            case AND_BLANK:
            case OR:
                // The upper bound is the four-bit count field. MAX_ARGS is lower at present, so
                // this test starts to matter if MAX_ARGS is raised past 15. A rule without
                // arguments is refused because only the pseudo-rule may be empty.
                if (r.num_args < 1 || r.num_args > ZV_RULE_ACT_ARG_MASK) {
                    return false;
                }
                break;
            case LIST:
            case LIST_WITH_END:
                // An element and a separator, neither optional.
                if (r.num_args != 2) {
                    return false;
                }
                break;
            case ONE_OR_MORE:
                // With no separator in this form, a second argument would be stored in the table
                // but nothing in the act byte would show that it is there.
                if (r.num_args != 1) {
                    return false;
                }
                break;
            case NONE:
                // The act byte of a pseudo-rule is 0, so arguments given to it could not be found
                // again.
                if (r.num_args != 0) {
                    return false;
                }
                break;
        }
        // Stops at num_args; the unused zero slots after it would fail the kind test below.
        for (size_t i = 0; i < r.num_args; ++i) {
            uint16_t kind = r.args[i] & ZV_RULE_ARG_KIND_MASK;
            uint16_t arg = r.args[i] & ZV_RULE_ARG_ARG_MASK;
            if (kind == ZV_RULE_ARG_TOK) {
                // ZV_TOKEN_NUMBER_OF is itself refused, as it is the end of the token range and
                // not a token.
                if (arg >= ZV_TOKEN_NUMBER_OF) {
                    return false;
                }
            } else if (kind == ZV_RULE_ARG_RULE || kind == ZV_RULE_ARG_OPT_RULE) {
                // Optional arguments belong to AND rules only; nothing refers
                // to the constant-object pseudo-rule.
                if (arg >= NUM_RULES || rule_defs[arg].kind == NONE) {
                    // The range test has to stand before the lookup in the condition above: with
                    // an id past the end, rule_defs[arg] would be read out of bounds.
                    return false;
                }
                // Together with the count check above, this guarantees that both arguments of a
                // separated list are mandatory, and that every alternative of an OR rule is a
                // plain token or rule.
                if (kind == ZV_RULE_ARG_OPT_RULE && r.kind != AND && r.kind != AND_IDENT &&
                    r.kind != AND_BLANK) {
                    return false;
                }
            } else {
                // Reached when the kind field is 0 or above 3, which means the half-word was not
                // built by one of the three argument helpers.
                return false;
            }
        }
    }
    return true;
}

// The offset byte plus 256 from rule 100 on must give back the real offset:
// rules below 100 start below 256, the others in 256 to 511.
consteval bool offsets_fit() {
    // Repeats the running sum of build_tables without storing it. If the packing there changes,
    // this has to change in the same way, or the check no longer describes the real table.
    size_t offset = 0;
    for (size_t id = 0; id < NUM_RULES; ++id) {
        // The same reconstruction as in zv_grammar_rule_arg_offset, with the same threshold of
        // 100. Rule 100 starts at exactly 256, so there is little slack. One argument fewer among
        // rules 0 to 99 moves it to 255, which would be read back as 511; three more move rule 99
        // to 256, which would be read back as 0.
        size_t stored = (offset & 0xff) + (id >= 100 ? 256 : 0);
        if (stored != offset) {
            return false;
        }
        offset += rule_defs[id].num_args;
    }
    // Here offset is the total length, one past the last argument, so 512 is still allowed. The
    // grammar uses 452.
    return offset <= 512;
}

}  // namespace zv_grammar_detail

// Adding or removing a rule means updating this count and the related ones below, and checking
// that the ids pinned there still hold.
static_assert(zv_grammar_detail::NUM_RULES == 176, "the grammar has 176 rules");
// Ties the enumeration to the same number as the definitions, so an index valid for one is valid
// for the other.
static_assert(RULE_number_of == 176);
// Changes with any argument added to or removed from any rule, even when the number of rules stays
// the same.
static_assert(zv_grammar_detail::NUM_ARGS == 452, "the grammar has 452 rule arguments");
// Pins both sides of the pseudo-rule. A new rule with a compile function has to go before id 58
// and shifts the later ids, so this assertion and the threshold of 100 both need another look.
static_assert(RULE_yield_expr == 57 && RULE_const_object == 58 && RULE_generic_colon_test == 59,
              "rules 0 to 57 are compiled, 58 is the constant-object pseudo-rule");
// Checks the last id as well, so that a rule appended at the end is noticed here too.
static_assert(RULE_yield_arg_from == 175);
// Covers what act_byte takes for granted: counts that fit their field and lists with the number of
// arguments their form implies.
static_assert(zv_grammar_detail::rules_are_well_formed());
// If this fails after a grammar change, the split at rule 100 no longer matches the point where
// offsets pass 255. The threshold then has to move in offsets_fit and in
// zv_grammar_rule_arg_offset together.
static_assert(zv_grammar_detail::offsets_fit());

// Computed entirely by the compiler, so there is no start-up work and no order of initialisation
// to respect. Being inline, it is a single object shared by all files that include this header.
inline constexpr zv_grammar_detail::tables_t zv_grammar_tables = zv_grammar_detail::build_tables();
// 1256 bytes in all. Equality shows that the compiler added no padding between or after the three
// arrays.
static_assert(sizeof(zv_grammar_tables) == 176 + 176 + 2 * 452);

// The first argument of a rule in rule_arg_combined_table.
constexpr size_t zv_grammar_rule_arg_offset(size_t rule_id) {
    // Undoes the cut to one byte. For yield_arg_from (175) the table holds 194, and 194 + 256
    // gives 450, the start of the last two arguments. rule_id must be below 176; it is not checked
    // here.
    return zv_grammar_tables.rule_arg_offset_table[rule_id] + (rule_id >= 100 ? 256 : 0);
}
constexpr const uint16_t *zv_grammar_rule_args(size_t rule_id) {
    // Points into the shared table, and the caller has to know how far to read. For OR and AND
    // rules that is the low four bits of the act byte; for lists it is one argument in the
    // ONE_OR_MORE form and two in the others. For const_object the pointer leads to the arguments
    // of generic_colon_test, so its act byte of 0 has to be checked first.
    return &zv_grammar_tables.rule_arg_combined_table[zv_grammar_rule_arg_offset(rule_id)];
}

// What the parser simplifies while it builds: constant folding, constant
// tuples, const() definitions, and/or/not over constants, and lone
// constant statements.
#include <gtest/gtest.h>

#include "parse_support.h"
#include "py/objint.h"

namespace {

// A source text and the rendered tree expected for it. A node is written as its rule name with its
// children in parentheses, _ marks an absent child, and const(...) is a const_object node. A call
// to const() that stays in the tree looks different: atom_expr_normal(const, trailer_paren(5)).
// The error test below puts the exception text in tree instead.
struct TreeCase {
    const char *src;
    const char *tree;
};

class ParseOptTest : public ParseTest {};

// Folding replaces an operator node by its value only when every operand is a number and the
// operation succeeds. Otherwise the whole node stays: a + 1 + 2 is one flat arith_expr that starts
// with a name, so even 1 + 2 is left alone. Operands are folded first, which is why 2 * (1 / 0)
// keeps both term nodes.
TEST_F(ParseOptTest, ConstantFolding) {
    // Precedence shows in the values: in 1 | 2 ^ 3 & 4, 3 & 4 is 0, 2 ^ 0 is 2 and 1 | 2 is 3; 2
    // ** 3 ** 2 groups to the right as 2 ** 9. The small-int range ends between 1 << 30, a
    // const_object, and -(1 << 30), still a leaf. Only the final value counts, so 2 ** 100 - 2 **
    // 100 is the leaf 0. The sum 117 takes ETIMEDOUT as 116 and holds only on a platform with that
    // number.
    const TreeCase cases[] = {
        // Results that fit a small int are small-int leaves; others are
        // const_object nodes.
        {"x = 1 + 2 * 3 - 4\n", "expr_stmt(x, 3)"},
        {"x = 7 // 2 % 3\n", "expr_stmt(x, 0)"},
        {"x = 1 | 2 ^ 3 & 4\n", "expr_stmt(x, 3)"},
        {"x = 6 & 3 | 8\n", "expr_stmt(x, 10)"},
        {"x = 1 << 3 >> 1\n", "expr_stmt(x, 4)"},
        {"x = 2 ** 100\n", "expr_stmt(x, const(1267650600228229401496703205376))"},
        {"x = 1 << 40\n", "expr_stmt(x, const(1099511627776))"},
        {"x = 1 << 30\n", "expr_stmt(x, const(1073741824))"},
        {"x = -(1 << 30)\n", "expr_stmt(x, -1073741824)"},
        {"x = 2 ** 100 - 2 ** 100\n", "expr_stmt(x, 0)"},
        {"x = -(3)\n", "expr_stmt(x, -3)"},
        {"x = -(-5)\n", "expr_stmt(x, 5)"},
        {"x = +7\n", "expr_stmt(x, 7)"},
        {"x = ~5\n", "expr_stmt(x, -6)"},
        {"x = ~(2 ** 40)\n", "expr_stmt(x, const(-1099511627777))"},
        {"x = -2 ** 2\n", "expr_stmt(x, -4)"},
        {"x = 2 ** 3 ** 2\n", "expr_stmt(x, 512)"},
        {"x = 1.5 * 2\n", "expr_stmt(x, const(3.0))"},
        {"x = -1.5\n", "expr_stmt(x, const(-1.5))"},
        {"x = 3 / 2\n", "expr_stmt(x, const(1.5))"},
        {"x = (1 + 2) * 3\n", "expr_stmt(x, 9)"},
        {"x = f(1 + 1)\n", "expr_stmt(x, atom_expr_normal(f, trailer_paren(2)))"},
        // A fold that would raise is left for the program to raise.
        {"x = 1 / 0\n", "expr_stmt(x, term(1, /, 0))"},
        {"x = 1 // 0\n", "expr_stmt(x, term(1, //, 0))"},
        {"x = 1 % 0\n", "expr_stmt(x, term(1, %, 0))"},
        {"x = 2 * (1 / 0)\n", "expr_stmt(x, term(2, *, term(1, /, 0)))"},
        {"x = 1 << -1\n", "expr_stmt(x, shift_expr(1, <<, -1))"},
        {"x = 1.5 | 2\n", "expr_stmt(x, expr(const(1.5), 2))"},
        {"x = 2 @ 3\n", "expr_stmt(x, term(2, @, 3))"},
        // Only numbers are folded: not strings, booleans or names, and ~
        // only of an integer.
        {"x = 'a' + 'b'\n", "expr_stmt(x, arith_expr('a', +, 'b'))"},
        {"x = True + 1\n", "expr_stmt(x, arith_expr(True, +, 1))"},
        {"x = 1 + a\n", "expr_stmt(x, arith_expr(1, +, a))"},
        {"x = a + 1 + 2\n", "expr_stmt(x, arith_expr(a, +, 1, +, 2))"},
        {"x = ~1.5\n", "expr_stmt(x, factor_2(~, const(1.5)))"},
        {"x = -'a'\n", "expr_stmt(x, factor_2(-, 'a'))"},
        // A complex result or operand stops folding.
        {"x = 2j * 2\n", "expr_stmt(x, term(const(2j), *, 2))"},
        {"x = (-8) ** 0.5\n", "expr_stmt(x, power(-8, const(0.5)))"},
        // Comparisons are not folded.
        {"x = 1 < 2\n", "expr_stmt(x, comparison(1, <, 2))"},
        // errno.NAME folds to the platform's number; other attributes of
        // errno, and numbers of other modules, stay attribute loads.
        {"x = errno.ENOENT\n", "expr_stmt(x, 2)"},
        {"x = errno.ETIMEDOUT + 1\n", "expr_stmt(x, 117)"},
        {"x = errno.errorcode\n", "expr_stmt(x, atom_expr_normal(errno, trailer_period(errorcode)))"},
        {"x = os.ENOENT\n", "expr_stmt(x, atom_expr_normal(os, trailer_period(ENOENT)))"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
}

// A tuple becomes one const_object when all its elements are constants; a single name keeps the
// whole display as nodes. The comma makes the tuple, so (1) is plain 1 and (1,) is not. An empty
// () on its own stays atom_paren(_), yet counts as a constant element inside another tuple. Lists
// and sets are mutable and must be built anew at each evaluation, and call arguments are no tuple,
// so these stay nodes.
TEST_F(ParseOptTest, ConstantTuples) {
    const TreeCase cases[] = {
        {"x = (1, 2, 3)\n", "expr_stmt(x, const((1, 2, 3)))"},
        {"x = 1, 2, 3\n", "expr_stmt(x, const((1, 2, 3)))"},
        {"x = (1, 2)\n", "expr_stmt(x, const((1, 2)))"},
        {"x = (1, 2,)\n", "expr_stmt(x, const((1, 2)))"},
        {"x = (1,)\n", "expr_stmt(x, const((1,)))"},
        {"x = 1,\n", "expr_stmt(x, const((1,)))"},
        {"x = (1)\n", "expr_stmt(x, 1)"},
        {"x = ()\n", "expr_stmt(x, atom_paren(_))"},
        {"a[1, 2]\n", "expr_stmt(atom_expr_normal(a, trailer_bracket(const((1, 2)))), _)"},
        {"return 1, 'a'\n", "return_stmt(const((1, 'a')))"},
        {"for x in 1, 2: pass\n", "for_stmt(x, const((1, 2)), pass_stmt(), _)"},
        // Every kind of constant element, nested tuples and the empty tuple.
        {"x = (None, True, ..., 'a', 1.5, 2 ** 40)\n", "expr_stmt(x, const((None, True, Ellipsis, 'a', 1.5, 1099511627776)))"},
        {"x = ((1, 2), (), 3)\n", "expr_stmt(x, const(((1, 2), (), 3)))"},
        {"x = (1, 2), 3\n", "expr_stmt(x, const(((1, 2), 3)))"},
        {"x = (1 + 1, -2)\n", "expr_stmt(x, const((2, -2)))"},
        // Not constant: a name, a list, or no parentheses around a display.
        {"x = (a, 2)\n", "expr_stmt(x, atom_paren(testlist_comp(a, 2)))"},
        {"x = (1, 2, a)\n", "expr_stmt(x, atom_paren(testlist_comp(1, 2, a)))"},
        {"x = 1, [2]\n", "expr_stmt(x, testlist_star_expr(1, atom_bracket(2)))"},
        {"x = [1, 2]\n", "expr_stmt(x, atom_bracket(testlist_comp(1, 2)))"},
        {"x = [1, 2, 3]\n", "expr_stmt(x, atom_bracket(testlist_comp(1, 2, 3)))"},
        {"x = {1, 2}\n", "expr_stmt(x, atom_brace(dictorsetmaker(1, dictorsetmaker_list(2))))"},
        {"f(1, 2)\n", "expr_stmt(atom_expr_normal(f, trailer_paren(arglist(1, 2))), _)"},
        {"a, b = 1, 2\n", "expr_stmt(testlist_star_expr(a, b), const((1, 2)))"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
}

// A definition needs a plain name as target and a call of const as the entire right-hand side. The
// argument is simplified first: with X as 6, const(X + 1) sees 7. Replacement goes by name alone,
// without regard to scope, so X.X in a function with a parameter X becomes an attribute of 1. A
// stored string comes back as a const_object, while the defining statement keeps its string leaf.
// For _X the assignment turns into pass_stmt, but later uses still get the value.
TEST_F(ParseOptTest, ConstDefinitions) {
    const TreeCase cases[] = {
        // The value replaces the call, and every later use of the name.
        {"x = const(5)\ny = x\n", "file_input_2(expr_stmt(x, 5), expr_stmt(y, 5))"},
        {"X = const(5)\ny = X + 1\n", "file_input_2(expr_stmt(X, 5), expr_stmt(y, 6))"},
        {"X = const(1 << 40)\ny = X\n", "file_input_2(expr_stmt(X, const(1099511627776)), expr_stmt(y, const(1099511627776)))"},
        {"X = const('abc')\ny = X\n", "file_input_2(expr_stmt(X, 'abc'), expr_stmt(y, const('abc')))"},
        {"X = const(2 * 3)\nY = const(X + 1)\nz = Y\n",
         "file_input_2(expr_stmt(X, 6), expr_stmt(Y, 7), expr_stmt(z, 7))"},
        {"X = const((1, 2))\ny = X\n", "file_input_2(expr_stmt(X, const((1, 2))), expr_stmt(y, const((1, 2))))"},
        // A name starting with an underscore defines no global at all.
        {"_X = const(5)\n", "pass_stmt()"},
        {"_X = const(5)\ny = _X\n", "file_input_2(pass_stmt(), expr_stmt(y, 5))"},
        // Only names in expressions are replaced, not parameters or attributes.
        {"X = const(1)\ndef f(X): return X.X\n",
         "file_input_2(expr_stmt(X, 1), funcdef(f, X, _, return_stmt(atom_expr_normal(1, trailer_period(X))), _))"},
        // Not a definition: another target or another call.
        {"a.x = const(5)\n", "expr_stmt(atom_expr_normal(a, trailer_period(x)), atom_expr_normal(const, trailer_paren(5)))"},
        {"x = konst(5)\n", "expr_stmt(x, atom_expr_normal(konst, trailer_paren(5)))"},
        {"x = const(5).y\n",
         "expr_stmt(x, atom_expr_normal(const, atom_expr_trailers(trailer_paren(5), trailer_period(y))))"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
}

// const() takes exactly one argument, and it must be constant once simplified: none, two, a list
// or a call all raise. The number after @ is the source line, with blank lines counted, hence 3
// for the second case.
TEST_F(ParseOptTest, ConstOfANonConstantRaises) {
    const TreeCase cases[] = {
        {"x = const(a)\n", "SyntaxError: not a constant @1"},
        {"x = 1\n\nY = const([1])\n", "SyntaxError: not a constant @3"},
        {"x = const()\n", "SyntaxError: not a constant @1"},
        {"x = const(1, 2)\n", "SyntaxError: not a constant @1"},
        {"x = const(f(1))\n", "SyntaxError: not a constant @1"},
    };
    for (const TreeCase &c : cases) {
        ParseOutcome out = parse_text(c.src);
        EXPECT_TRUE(out.raised) << c.src;
        // For a parse that raised, text holds the exception and its line instead of a tree.
        EXPECT_EQ(out.text, c.tree) << "source: " << c.src;
    }
}

// In an or, a false constant is dropped unless it comes last, and a true one ends the chain; and
// works the other way round. In a or True or b, a is kept, True ends the chain and b goes. In a or
// b or 0 the final 0 stays, because it is the result when a and b are false. A single remaining
// operand replaces the node. not folds only over a constant: not not a must stay, since it gives a
// boolean and not a itself.
TEST_F(ParseOptTest, AndOrNotOverConstants) {
    const TreeCase cases[] = {
        {"x = a or True or b\n", "expr_stmt(x, or_test(a, True))"},
        {"x = False or y\n", "expr_stmt(x, y)"},
        {"x = 0 or '' or None or y\n", "expr_stmt(x, y)"},
        {"x = 0 or 0\n", "expr_stmt(x, 0)"},
        {"x = True or y\n", "expr_stmt(x, True)"},
        {"x = a or 0 or b\n", "expr_stmt(x, or_test(a, b))"},
        {"x = a or b or 0\n", "expr_stmt(x, or_test(a, b, 0))"},
        {"x = (1, 2) or z\n", "expr_stmt(x, const((1, 2)))"},
        {"x = () or z\n", "expr_stmt(x, z)"},
        {"x = 0.0 or z\n", "expr_stmt(x, z)"},
        {"x = a and 0 and b\n", "expr_stmt(x, and_test(a, 0))"},
        {"x = 1 and y\n", "expr_stmt(x, y)"},
        {"x = None and a\n", "expr_stmt(x, None)"},
        {"x = 'a' and 1 and b\n", "expr_stmt(x, b)"},
        {"x = a and b\n", "expr_stmt(x, and_test(a, b))"},
        {"x = not None\n", "expr_stmt(x, True)"},
        {"x = not 1\n", "expr_stmt(x, False)"},
        {"x = not ()\n", "expr_stmt(x, True)"},
        {"x = not 'a'\n", "expr_stmt(x, False)"},
        {"x = not not a\n", "expr_stmt(x, not_test_2(not_test_2(a)))"},
        {"x = not not 0\n", "expr_stmt(x, False)"},
        {"x = not a\n", "expr_stmt(x, not_test_2(a))"},
        // Folded operands take part.
        {"x = (1 - 1) or y\n", "expr_stmt(x, y)"},
        {"if not None: pass\n", "if_stmt(True, pass_stmt(), _, _)"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
}

// The value of such a statement is thrown away, so pass_stmt takes its place, docstrings included.
// Folding comes first, which makes 1 + 1 a lone constant too. A name is kept because loading it
// can raise.
TEST_F(ParseOptTest, LoneConstantStatements) {
    const TreeCase module_cases[] = {
        {"'''doc'''\nx = 1\n", "file_input_2(pass_stmt(), expr_stmt(x, 1))"},
        {"1\n", "pass_stmt()"},
        {"1 + 1\n", "pass_stmt()"},
        {"'a long docstring text'\n", "pass_stmt()"},
        {"...\nNone\nb''\n1.5\n", "file_input_2(pass_stmt(), pass_stmt(), pass_stmt(), pass_stmt())"},
        {"def f():\n    'doc'\n    return 1\n", "funcdef(f, _, _, suite_block_stmts(pass_stmt(), return_stmt(1)), _)"},
        // A name or a tuple display is no lone constant.
        {"x\n", "expr_stmt(x, _)"},
        {"()\n", "expr_stmt(atom_paren(_), _)"},
    };
    for (const TreeCase &c : module_cases) {
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
    // At the prompt the value is kept so that it can be printed.
    const TreeCase prompt_cases[] = {
        {"1 + 1\n", "expr_stmt(2, _)"},
        {"'doc'\n", "expr_stmt('doc', _)"},
        {"...\n", "expr_stmt(..., _)"},
        {"2 ** 40\n", "expr_stmt(const(1099511627776), _)"},
    };
    for (const TreeCase &c : prompt_cases) {
        // The input kind alone makes the difference: folding still turns 1 + 1 into 2, but the
        // statement is not replaced by pass_stmt.
        EXPECT_EQ(tree_of(c.src, ZV_PARSE_SINGLE_INPUT), c.tree) << "source: " << c.src;
    }
}

// The node readers the compiler relies on.
TEST_F(ParseOptTest, NodeReaders) {
    nlr_buf_t nlr;
    // An exception raised before the matching nlr_pop() comes back here as a nonzero return, which
    // fails the assertion and ends the test.
    ASSERT_EQ(nlr_push(&nlr), 0);
    // Names, not numbers: 1, 2, 3 would fold into one constant and leave no testlist to take
    // apart.
    const char *src = "a, b, c\n";
    zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0);
    // The parser takes over the lexer and closes it, so the test doesn't free it.
    zv_parse_tree_t tree = zv_parse(lex, ZV_PARSE_EVAL_INPUT);
    zv_parse_node_struct_t *root = zv_parse_node_struct(tree.root);
    ASSERT_EQ(zv_parse_node_struct_kind(root), RULE_eval_input);
    zv_parse_node_t *nodes = nullptr;
    EXPECT_EQ(zv_parse_node_extract_list(&root->nodes[0], RULE_testlist, &nodes), 3u);
    EXPECT_EQ(nodes[2], zv_parse_node_new_leaf(ZV_PARSE_NODE_ID, qstr_from_str("c")));
    // Another rule's node is a list of one: the node itself.
    EXPECT_EQ(zv_parse_node_extract_list(&root->nodes[0], RULE_exprlist, &nodes), 1u);
    // The address of the caller's own slot comes back, which is why the function takes a pointer
    // to the node.
    EXPECT_EQ(nodes, &root->nodes[0]);
    zv_parse_node_t null_node = ZV_PARSE_NODE_NULL;
    // An absent node is an empty list, so callers can loop over optional parts without a test for
    // null.
    EXPECT_EQ(zv_parse_node_extract_list(&null_node, RULE_testlist, &nodes), 0u);
    zv_parse_node_t leaf = zv_parse_node_new_small_int(3);
    EXPECT_EQ(zv_parse_node_extract_list(&leaf, RULE_testlist, &nodes), 1u);
    EXPECT_EQ(nodes[0], leaf);
    // root and nodes point into freed memory from here on; the checks below use only leaves built
    // by hand.
    zv_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);

    // Constants, their objects, truth and numbers.
    zv_obj_t o = ZV_OBJ_NULL;
    EXPECT_TRUE(zv_parse_node_get_number_maybe(zv_parse_node_new_small_int(-4), &o));
    EXPECT_EQ(o, zv_obj_new_small_int(-4));
    // True is a constant but not a number here, in line with True + 1 staying unfolded.
    EXPECT_FALSE(zv_parse_node_get_number_maybe(zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_KW_TRUE), &o));
    EXPECT_FALSE(zv_parse_node_get_number_maybe(zv_parse_node_new_leaf(ZV_PARSE_NODE_STRING, qstr_from_str("1")), &o));
    zv_parse_node_t tok_none = zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_KW_NONE);
    zv_parse_node_t tok_ellipsis = zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_ELLIPSIS);
    zv_parse_node_t tok_plus = zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_OP_PLUS);
    zv_parse_node_t id = zv_parse_node_new_leaf(ZV_PARSE_NODE_ID, qstr_from_str("x"));
    zv_parse_node_t empty_str = zv_parse_node_new_leaf(ZV_PARSE_NODE_STRING, qstr_from_str(""));
    EXPECT_EQ(zv_parse_node_convert_to_obj(tok_none), zv_const_none);
    EXPECT_EQ(zv_parse_node_convert_to_obj(tok_ellipsis), ZV_OBJ_FROM_PTR(&zv_const_ellipsis_obj));
    EXPECT_EQ(zv_parse_node_convert_to_obj(empty_str), zv_obj_new_qstr(qstr_from_str("")));
    EXPECT_TRUE(zv_parse_node_is_const_false(tok_none));
    EXPECT_TRUE(zv_parse_node_is_const_true(tok_ellipsis));
    EXPECT_TRUE(zv_parse_node_is_const_false(empty_str));
    EXPECT_TRUE(zv_parse_node_is_const_false(zv_parse_node_new_small_int(0)));
    EXPECT_TRUE(zv_parse_node_is_const_true(zv_parse_node_new_small_int(-1)));
    // For a node that is no constant both truth tests answer false, so "not false" must never be
    // read as "true". The and/or simplification depends on this to keep operands such as a name.
    for (zv_parse_node_t pn : {id, tok_plus, ZV_PARSE_NODE_NULL}) {
        EXPECT_FALSE(zv_parse_node_is_const(pn)) << pn;
        EXPECT_FALSE(zv_parse_node_is_const_false(pn)) << pn;
        EXPECT_FALSE(zv_parse_node_is_const_true(pn)) << pn;
    }
    nlr_pop();
}

// The node word encodings.
TEST_F(ParseOptTest, NodeEncodings) {
    // A small int is shifted left by one with the low bit set: 5 * 2 + 1 is 0xb.
    EXPECT_EQ(zv_parse_node_new_small_int(5), 0xbu);
    EXPECT_EQ(zv_parse_node_new_small_int(-1), 0xffffffffu);
    // Leaf and object share one encoding for small ints, as they do for strings below.
    EXPECT_EQ(zv_parse_node_new_small_int(-1), zv_obj_new_small_int(-1));
    // The lowest value shows that the sign survives the way back.
    EXPECT_EQ(zv_parse_node_leaf_small_int(zv_parse_node_new_small_int(ZV_SMALL_INT_MIN)), ZV_SMALL_INT_MIN);
    // Other leaves hold their argument above a 4-bit tag: 7 << 4 with tag 2 is 0x72 for a name,
    // with tag 6 0x76 for a string.
    EXPECT_EQ(zv_parse_node_new_leaf(ZV_PARSE_NODE_ID, 7), 0x72u);
    EXPECT_EQ(zv_parse_node_new_leaf(ZV_PARSE_NODE_STRING, 7), 0x76u);
    EXPECT_EQ(zv_parse_node_new_leaf(ZV_PARSE_NODE_STRING, 7), zv_obj_new_qstr(7));
    // Tag 0xa marks a token, and 0x10a >> 4 is 16, so this also fixes the number of
    // ZV_TOKEN_KW_TRUE; renumbering the tokens before it breaks this check and the 0x10a cases
    // below.
    EXPECT_EQ(zv_parse_node_new_leaf(ZV_PARSE_NODE_TOKEN, ZV_TOKEN_KW_TRUE), 0x10au);
    // Each nonzero word is a struct or a leaf of exactly one kind, and zero is neither. A leaf has
    // at least one of its two low bits set; a struct node is an aligned address with both clear.
    // 0x1000 only plays such an address, so nothing may read through it.
    const struct {
        zv_parse_node_t pn;
        bool is_null, is_leaf, is_struct, is_small_int, is_id, is_string, is_token;
    } cases[] = {
        {0, true, false, false, false, false, false, false},
        {0xb, false, true, false, true, false, false, false},
        {0x72, false, true, false, false, true, false, false},
        {0x76, false, true, false, false, false, true, false},
        {0x10a, false, true, false, false, false, false, true},
        {0x1000, false, false, true, false, false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zv_parse_node_is_null(c.pn), c.is_null) << c.pn;
        EXPECT_EQ(zv_parse_node_is_leaf(c.pn), c.is_leaf) << c.pn;
        EXPECT_EQ(zv_parse_node_is_struct(c.pn), c.is_struct) << c.pn;
        EXPECT_EQ(zv_parse_node_is_small_int(c.pn), c.is_small_int) << c.pn;
        EXPECT_EQ(zv_parse_node_is_id(c.pn), c.is_id) << c.pn;
        EXPECT_EQ(zv_parse_node_is_string(c.pn), c.is_string) << c.pn;
        EXPECT_EQ(zv_parse_node_is_token(c.pn), c.is_token) << c.pn;
    }
    EXPECT_EQ(zv_parse_node_leaf_arg(0x72), 7u);
    EXPECT_TRUE(zv_parse_node_is_token_kind(0x10a, ZV_TOKEN_KW_TRUE));
    EXPECT_FALSE(zv_parse_node_is_token_kind(0x10a, ZV_TOKEN_KW_NONE));
    // Struct nodes: rule id in the low 8 bits, child count above.
    alignas(4) uint32_t words[4] = {12, RULE_expr_stmt | (2 << 8), 0, 0};
    // The 4-byte alignment keeps the two low bits of the address clear; otherwise the word would
    // pass for a leaf. The array imitates a node with two null children.
    zv_parse_node_t pn = reinterpret_cast<zv_parse_node_t>(words);
    EXPECT_TRUE(zv_parse_node_is_struct_kind(pn, RULE_expr_stmt));
    // The second word holds 2 << 8 plus the rule id, so shifting out the low 8 bits gives 2.
    EXPECT_EQ(zv_parse_node_struct_num_nodes(zv_parse_node_struct(pn)), 2u);
    EXPECT_EQ(zv_parse_node_struct(pn)->source_line, 12u);
}

}  // namespace

// Parse trees of the language's constructs, as the compiler receives them:
// single-child rules vanish, tokens the grammar matches are dropped (except
// names and the operators and constants it keeps), optional parts that are
// absent are null (_), and AND_BLANK rules end with one blank slot.
#include <gtest/gtest.h>

#include "parse_support.h"

namespace {

// One row of a table: a source text and the exact compact rendering its parse must give. Both
// pointers refer to string literals, so the tables own nothing and need no cleanup.
struct TreeCase {
    // Becomes a std::string when passed to tree_of, so it must not be null, and the parser sees
    // the text only up to the first NUL.
    const char *src;
    // Compared character by character, spaces after commas included. Where an expected tree is
    // split over several literals the compiler joins them with nothing in between, so the ", " has
    // to stand inside one of the pieces.
    const char *tree;
};

// Adds no members. It gives these tests a suite name of their own and inherits ParseTest::SetUp,
// which replaces the heap and sets up the interned strings again before each test body.
class ParseTreeTest : public ParseTest {};

// Null slots keep the positions fixed: if_stmt holds condition, body, elif part and else part, so
// "if a: x" ends with two _, while while_stmt has three slots and for_stmt four. A body of one
// statement stands in its slot directly, but two or more are wrapped in suite_block_stmts.
// Trailing separators leave a trace as well: "x = 1;" gives a simple_stmt_2 with one child where
// "x = 1" gives the bare expr_stmt, and "a, = c" keeps testlist_star_expr(a), which tells a
// one-element unpacking from a plain assignment to a.
const TreeCase kStatementCases[] = {
    // Modules: an empty one keeps its file_input node; a single statement
    // passes up alone; several make a file_input_2 node.
    {"", "file_input(_)"},
    {"\n\n", "NEWLINE"},
    {"x = 1\n", "expr_stmt(x, 1)"},
    {"x = 1\ny\n", "file_input_2(expr_stmt(x, 1), expr_stmt(y, _))"},
    {"x = 1; y = 2\n", "simple_stmt_2(expr_stmt(x, 1), expr_stmt(y, 2))"},
    {"x = 1;\n", "simple_stmt_2(expr_stmt(x, 1))"},
    // Assignments.
    {"a = b = c\n", "expr_stmt(a, expr_stmt_assign_list(b, c))"},
    {"a, *b = c\n", "expr_stmt(testlist_star_expr(a, star_expr(b)), c)"},
    {"a, = c\n", "expr_stmt(testlist_star_expr(a), c)"},
    {"x += 1\n", "expr_stmt(x, expr_stmt_augassign(+=, 1))"},
    {"x **= y\n", "expr_stmt(x, expr_stmt_augassign(**=, y))"},
    {"x: int = 5\n", "expr_stmt(x, annassign(int, 5))"},
    {"x: int\n", "expr_stmt(x, annassign(int, _))"},
    {"x = yield\n", "expr_stmt(x, yield_expr(_))"},
    // Simple statements.
    {"del a, b[0]\n", "del_stmt(exprlist(a, atom_expr_normal(b, trailer_bracket(0))))"},
    {"pass\n", "pass_stmt()"},
    {"return\n", "return_stmt(_)"},
    {"return a, b\n", "return_stmt(testlist(a, b))"},
    {"raise\n", "raise_stmt(_)"},
    {"raise E\n", "raise_stmt(E)"},
    {"raise E from e\n", "raise_stmt(raise_stmt_arg(E, e))"},
    {"global a, b\n", "global_stmt(name_list(a, b))"},
    {"nonlocal x\n", "nonlocal_stmt(x)"},
    {"assert x\n", "assert_stmt(x, _)"},
    {"assert x, 'm'\n", "assert_stmt(x, 'm')"},
    {"yield x\n", "yield_stmt(yield_expr(x))"},
    {"yield from y\n", "yield_stmt(yield_expr(yield_arg_from(y)))"},
    // Imports.
    {"import a\n", "import_name(a)"},
    {"import a.b as c, d\n", "import_name(dotted_as_names(dotted_as_name(dotted_name(a, b), c), d))"},
    {"from a import *\n", "import_from(a, *)"},
    {"from . import x\n", "import_from(., import_as_name(x, _))"},
    {"from a.b import x as y, z\n",
     "import_from(dotted_name(a, b), import_as_names(import_as_name(x, y), import_as_name(z, _)))"},
    {"from ..m import (x as y, z,)\n",
     "import_from(import_from_2b(one_or_more_period_or_ellipsis(., .), m), "
     "import_as_names(import_as_name(x, y), import_as_name(z, _)))"},
    {"from ... import x\n", "import_from(..., import_as_name(x, _))"},
    // Compound statements.
    {"if a:\n    x\nelif b:\n    y\nelse:\n    z\n",
     "if_stmt(a, expr_stmt(x, _), if_stmt_elif(b, expr_stmt(y, _)), expr_stmt(z, _))"},
    {"if a: x\n", "if_stmt(a, expr_stmt(x, _), _, _)"},
    {"if a:\n    x\n    y\n", "if_stmt(a, suite_block_stmts(expr_stmt(x, _), expr_stmt(y, _)), _, _)"},
    {"if (n := 10) > 5: pass\n", "if_stmt(comparison(namedexpr_test(n, 10), >, 5), pass_stmt(), _, _)"},
    {"while x: break\n", "while_stmt(x, break_stmt(), _)"},
    {"while x:\n    continue\nelse:\n    pass\n", "while_stmt(x, continue_stmt(), pass_stmt())"},
    {"for i in range(3):\n    pass\nelse:\n    pass\n",
     "for_stmt(i, atom_expr_normal(range, trailer_paren(3)), pass_stmt(), pass_stmt())"},
    {"for a, b in c: pass\n", "for_stmt(exprlist(a, b), c, pass_stmt(), _)"},
    {"try:\n    a\nexcept E as e:\n    b\nexcept:\n    c\nelse:\n    d\nfinally:\n    f\n",
     "try_stmt(expr_stmt(a, _), try_stmt_except_and_more(try_stmt_except_list("
     "try_stmt_except(try_stmt_as_name(E, e), expr_stmt(b, _)), try_stmt_except(_, expr_stmt(c, _))), "
     "expr_stmt(d, _), try_stmt_finally(expr_stmt(f, _))))"},
    {"try:\n    a\nexcept E:\n    b\n",
     "try_stmt(expr_stmt(a, _), try_stmt_except(E, expr_stmt(b, _)))"},
    {"try:\n    a\nfinally:\n    b\n", "try_stmt(expr_stmt(a, _), try_stmt_finally(expr_stmt(b, _)))"},
    {"with a as b, c: pass\n", "with_stmt(with_stmt_list(with_item(a, b), c), pass_stmt())"},
    {"with a: pass\n", "with_stmt(a, pass_stmt())"},
    // Definitions: funcdef, lambdef and classdef end with their blank slot.
    {"def f(a, b=1, *c, d, **e):\n    return a\n",
     "funcdef(f, typedargslist(a, typedargslist_name(b, _, 1), typedargslist_star(tfpdef(c, _)), d, "
     "typedargslist_dbl_star(e, _)), _, return_stmt(a), _)"},
    {"def f(): pass\n", "funcdef(f, _, _, pass_stmt(), _)"},
    {"def f(x: int, *, k: str = 'a') -> bool: pass\n",
     "funcdef(f, typedargslist(typedargslist_name(x, int, _), typedargslist_star(_), "
     "typedargslist_name(k, str, 'a')), bool, pass_stmt(), _)"},
    {"def f(**kw,): pass\n", "funcdef(f, typedargslist(typedargslist_dbl_star(kw, _)), _, pass_stmt(), _)"},
    {"class C(B):\n    pass\n", "classdef(C, B, pass_stmt(), _)"},
    {"class C: pass\n", "classdef(C, _, pass_stmt(), _)"},
    {"class C(A, metaclass=M): pass\n", "classdef(C, arglist(A, argument(metaclass, M)), pass_stmt(), _)"},
    {"@d.e(1)\ndef f(): pass\n",
     "decorated(decorator(dotted_name(d, e), trailer_paren(1)), funcdef(f, _, _, pass_stmt(), _))"},
    {"@a\n@b\nclass C: pass\n",
     "decorated(decorators(decorator(a, _), decorator(b, _)), classdef(C, _, pass_stmt(), _))"},
    {"async def f():\n    await x\n",
     "async_stmt(funcdef(f, _, _, expr_stmt(atom_expr_await(x, _), _), _))"},
    {"async def f():\n    async for a in b: pass\n    async with c: pass\n",
     "async_stmt(funcdef(f, _, _, suite_block_stmts(async_stmt(for_stmt(a, b, pass_stmt(), _)), "
     "async_stmt(with_stmt(c, pass_stmt()))), _))"},
    {"@d\nasync def f(): pass\n", "decorated(decorator(d, _), async_funcdef(funcdef(f, _, _, pass_stmt(), _)))"},
};

// Nesting in the expected text is what checks precedence: "-a ** b" puts power inside factor_2,
// and "a ** -b" puts factor_2 inside power. A trailing comma shows only where it makes a
// difference to the node: "(a)" is just a and "(a,)" is atom_paren(testlist_comp(a)), yet "(a, b,
// c,)" equals "(a, b, c)". Constant operands are folded during the parse: 0o17 + 0b101 is 15 + 5
// and arrives as the single leaf 20, and "True, False" arrives as one tuple object, whereas [1, 2,
// 3] remains a node with three children.
const TreeCase kExpressionCases[] = {
    // Operators keep their operator tokens between the operands; chains of
    // the same precedence make one node.
    {"x = a + b - c\n", "expr_stmt(x, arith_expr(a, +, b, -, c))"},
    {"x = a * b @ c // d / e % f\n", "expr_stmt(x, term(a, *, b, @, c, //, d, /, e, %, f))"},
    {"x = a << b >> c\n", "expr_stmt(x, shift_expr(a, <<, b, >>, c))"},
    {"x = a | b ^ c & d\n", "expr_stmt(x, expr(a, xor_expr(b, and_expr(c, d))))"},
    {"x = -a ** b\n", "expr_stmt(x, factor_2(-, power(a, b)))"},
    {"x = a ** -b\n", "expr_stmt(x, power(a, factor_2(-, b)))"},
    {"x = ~a\n", "expr_stmt(x, factor_2(~, a))"},
    {"a < b < c\n", "expr_stmt(comparison(a, <, b, <, c), _)"},
    {"a == b != c >= d <= e > f\n", "expr_stmt(comparison(a, ==, b, !=, c, >=, d, <=, e, >, f), _)"},
    {"a in b\n", "expr_stmt(comparison(a, in, b), _)"},
    {"a not in b\n", "expr_stmt(comparison(a, comp_op_not_in(), b), _)"},
    {"a is b\n", "expr_stmt(comparison(a, comp_op_is(_), b), _)"},
    {"a is not b\n", "expr_stmt(comparison(a, comp_op_is(comp_op_is_not()), b), _)"},
    {"x = a or b and c\n", "expr_stmt(x, or_test(a, and_test(b, c)))"},
    {"x = not a\n", "expr_stmt(x, not_test_2(a))"},
    {"x = a if b else c\n", "expr_stmt(x, test_if_expr(a, test_if_else(b, c)))"},
    {"x = lambda: 0\n", "expr_stmt(x, lambdef(_, 0, _))"},
    {"x = lambda a, *b, c=1, **d: a\n",
     "expr_stmt(x, lambdef(varargslist(a, varargslist_star(b), varargslist_name(c, 1), "
     "varargslist_dbl_star(d)), a, _))"},
    {"x = lambda *, k: k\n", "expr_stmt(x, lambdef(varargslist(varargslist_star(_), k), k, _))"},
    {"(y := 5)\n", "expr_stmt(namedexpr_test(y, 5), _)"},
    {"x = await y\n", "expr_stmt(x, atom_expr_await(y, _))"},
    {"x = await y.z()\n", "expr_stmt(x, atom_expr_await(y, atom_expr_trailers(trailer_period(z), trailer_paren(_))))"},
    // Parentheses only group, except for the empty tuple, tuples and
    // generator expressions.
    {"x = (a)\n", "expr_stmt(x, a)"},
    {"x = ((a))\n", "expr_stmt(x, a)"},
    {"x = ()\n", "expr_stmt(x, atom_paren(_))"},
    {"x = (a,)\n", "expr_stmt(x, atom_paren(testlist_comp(a)))"},
    {"x = (a, 2)\n", "expr_stmt(x, atom_paren(testlist_comp(a, 2)))"},
    {"x = (a, b, c)\n", "expr_stmt(x, atom_paren(testlist_comp(a, b, c)))"},
    {"x = (a, b, c,)\n", "expr_stmt(x, atom_paren(testlist_comp(a, b, c)))"},
    {"x = (*a, b)\n", "expr_stmt(x, atom_paren(testlist_comp(star_expr(a), b)))"},
    {"x = (yield a)\n", "expr_stmt(x, yield_expr(a))"},
    {"x = (a for a in b)\n", "expr_stmt(x, atom_paren(testlist_comp(a, comp_for(a, b, _, _))))"},
    // Lists, dictionaries and sets.
    {"x = []\n", "expr_stmt(x, atom_bracket(_))"},
    {"x = [a]\n", "expr_stmt(x, atom_bracket(a))"},
    {"x = [a,]\n", "expr_stmt(x, atom_bracket(testlist_comp(a)))"},
    {"x = [a, b]\n", "expr_stmt(x, atom_bracket(testlist_comp(a, b)))"},
    {"x = [a, b, c]\n", "expr_stmt(x, atom_bracket(testlist_comp(a, b, c)))"},
    {"x = [1, 2, 3]\n", "expr_stmt(x, atom_bracket(testlist_comp(1, 2, 3)))"},
    {"x = [*a]\n", "expr_stmt(x, atom_bracket(star_expr(a)))"},
    {"[x for x in y if x]\n", "expr_stmt(atom_bracket(testlist_comp(x, comp_for(x, y, comp_if(x, _), _))), _)"},
    {"[x for a in b for x in a]\n",
     "expr_stmt(atom_bracket(testlist_comp(x, comp_for(a, b, comp_for(x, a, _, _), _))), _)"},
    {"[x for x in y if x if x]\n",
     "expr_stmt(atom_bracket(testlist_comp(x, comp_for(x, y, comp_if(x, comp_if(x, _)), _))), _)"},
    {"[a for a, b in c]\n", "expr_stmt(atom_bracket(testlist_comp(a, comp_for(exprlist(a, b), c, _, _))), _)"},
    {"x = {}\n", "expr_stmt(x, atom_brace(_))"},
    {"x = {a}\n", "expr_stmt(x, atom_brace(a))"},
    {"x = {a: b}\n", "expr_stmt(x, atom_brace(dictorsetmaker_item(a, b)))"},
    {"x = {1: 2, 3: 4}\n",
     "expr_stmt(x, atom_brace(dictorsetmaker(dictorsetmaker_item(1, 2), "
     "dictorsetmaker_list(dictorsetmaker_item(3, 4)))))"},
    {"x = {a, b, c}\n", "expr_stmt(x, atom_brace(dictorsetmaker(a, dictorsetmaker_list(dictorsetmaker_list2(b, c)))))"},
    {"x = {a,}\n", "expr_stmt(x, atom_brace(dictorsetmaker(a, dictorsetmaker_list(_))))"},
    {"x = {k: v for k in a}\n",
     "expr_stmt(x, atom_brace(dictorsetmaker(dictorsetmaker_item(k, v), comp_for(k, a, _, _))))"},
    // Trailers: calls, subscripts, slices, attributes.
    {"f()\n", "expr_stmt(atom_expr_normal(f, trailer_paren(_)), _)"},
    {"f(a)\n", "expr_stmt(atom_expr_normal(f, trailer_paren(a)), _)"},
    {"f(a,)\n", "expr_stmt(atom_expr_normal(f, trailer_paren(arglist(a))), _)"},
    {"f(a, *b, c=1, **d)\n",
     "expr_stmt(atom_expr_normal(f, trailer_paren(arglist(a, arglist_star(b), argument(c, 1), "
     "arglist_dbl_star(d)))), _)"},
    {"f(x for x in y)\n", "expr_stmt(atom_expr_normal(f, trailer_paren(argument(x, comp_for(x, y, _, _)))), _)"},
    {"f(a := 1)\n", "expr_stmt(atom_expr_normal(f, trailer_paren(argument(a, argument_3(1)))), _)"},
    {"a.b.c\n", "expr_stmt(atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_period(c))), _)"},
    {"a.b(c)[d]\n",
     "expr_stmt(atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_paren(c), "
     "trailer_bracket(d))), _)"},
    {"a[1:2, ::3]\n",
     "expr_stmt(atom_expr_normal(a, trailer_bracket(subscriptlist(subscript_2(1, subscript_3(2)), "
     "subscript_3(subscript_3c(3))))), _)"},
    {"a[:]\n", "expr_stmt(atom_expr_normal(a, trailer_bracket(subscript_3(_))), _)"},
    {"a[i:]\n", "expr_stmt(atom_expr_normal(a, trailer_bracket(subscript_2(i, subscript_3(_)))), _)"},
    {"a[i:j:k]\n",
     "expr_stmt(atom_expr_normal(a, trailer_bracket(subscript_2(i, subscript_3(subscript_3d(j, sliceop(k)))))), _)"},
    {"a[:j:]\n", "expr_stmt(atom_expr_normal(a, trailer_bracket(subscript_3(subscript_3d(j, sliceop(_))))), _)"},
    {"a[i, j]\n", "expr_stmt(atom_expr_normal(a, trailer_bracket(subscriptlist(i, j))), _)"},
    // Atoms.
    {"x = ...\n", "expr_stmt(x, ...)"},
    {"x = None\n", "expr_stmt(x, None)"},
    {"x = True, False\n", "expr_stmt(x, const((True, False)))"},
    {"x = __debug__\n", "expr_stmt(x, True)"},
    {"x = 'abc'\n", "expr_stmt(x, 'abc')"},
    {"x = 'abc' 'def'\n", "expr_stmt(x, 'abcdef')"},
    {"x = ''\n", "expr_stmt(x, '')"},
    // Strings over 10 bytes are interned only when already known.
    {"x = 'a long string'\n", "expr_stmt(x, const('a long string'))"},
    {"x = 'AssertionError'\n", "expr_stmt(x, 'AssertionError')"},
    {"x = b'ab'\n", "expr_stmt(x, const(b'ab'))"},
    {"x = 1.5\n", "expr_stmt(x, const(1.5))"},
    {"x = 12345678901234567890\n", "expr_stmt(x, const(12345678901234567890))"},
    {"x = 1073741823\n", "expr_stmt(x, 1073741823)"},
    {"x = 1073741824\n", "expr_stmt(x, const(1073741824))"},
    {"x = 0x1f\n", "expr_stmt(x, 31)"},
    {"x = 0o17 + 0b101\n", "expr_stmt(x, 20)"},
    // An f-string is a call of the format method of its literal.
    {"f'a{x}b'\n",
     "expr_stmt(atom_expr_normal('a{}b', atom_expr_trailers(trailer_period(format), trailer_paren(arglist(x)))), _)"},
};

// The whole table runs in one test, so SetUp runs once and not per row. The rows share one heap
// and one set of interned strings, and a string interned by an early row is still known to the
// later ones.
TEST_F(ParseTreeTest, Statements) {
    for (const TreeCase &c : kStatementCases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. If a
        // row raises, tree_of has already recorded a failure and returns the exception text, which
        // then differs from the tree and gives a second message.
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
}

// The rendering also tells how a literal is stored. The integer 1073741823, which is 2^30 - 1,
// prints bare as a leaf, and 1073741824 prints as const(...), a separate object. For strings, 'a
// long string' has 13 bytes and becomes an object, while 'AssertionError' has 14 and is still a
// leaf because the name is already interned.
TEST_F(ParseTreeTest, Expressions) {
    for (const TreeCase &c : kExpressionCases) {
        EXPECT_EQ(tree_of(c.src), c.tree) << "source: " << c.src;
    }
}

// The start rules of the three input kinds.
TEST_F(ParseTreeTest, InputKinds) {
    // The empty eval_input_2 node is there whether or not a newline follows the expression: this
    // source has none, the next one ends with one.
    EXPECT_EQ(tree_of("1 + x", ZV_PARSE_EVAL_INPUT), "eval_input(arith_expr(1, +, x), eval_input_2())");
    EXPECT_EQ(tree_of("a, b\n", ZV_PARSE_EVAL_INPUT), "eval_input(testlist(a, b), eval_input_2())");
    EXPECT_EQ(tree_of("x\n", ZV_PARSE_SINGLE_INPUT), "expr_stmt(x, _)");
    EXPECT_EQ(tree_of("\n", ZV_PARSE_SINGLE_INPUT), "NEWLINE");
    // The empty line after the block closes the compound statement, as it does at an interactive
    // prompt, and leaves nothing in the tree.
    EXPECT_EQ(tree_of("if x:\n    y\n\n", ZV_PARSE_SINGLE_INPUT), "if_stmt(x, expr_stmt(y, _), _, _)");
    // Only one statement at the prompt.
    EXPECT_TRUE(parse_text("x\ny\n", ZV_PARSE_SINGLE_INPUT).raised);
    // A statement is no expression.
    EXPECT_TRUE(parse_text("x = 1\n", ZV_PARSE_EVAL_INPUT).raised);
}

// The multi-line printer shows lines, counts and leaf kinds.
TEST_F(ParseTreeTest, IndentedPrinter) {
    nlr_buf_t nlr;
    // The first return gives 0 and the test goes on. If the lexer, parser or printer raises,
    // control comes back to this line with a nonzero value, and the assertion then fails and
    // leaves the test body.
    ASSERT_EQ(nlr_push(&nlr), 0);
    const char *src = "x = 1\n\nif y:\n    f('s', 2.5)\n";
    zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0);
    zv_parse_tree_t tree = zv_parse(lex, ZV_PARSE_FILE_INPUT);
    CapturePrint cp;
    // The last argument is the starting indent. With 0 the root line begins at the margin, and
    // each level below it moves in by two spaces.
    zv_parse_node_print(&cp.print, tree.root, 0);
    // Clearing the tree here is fine for the comparison below, since cp.text holds its own copy of
    // the output.
    zv_parse_tree_clear(&tree);
    nlr_pop();
    EXPECT_EQ(cp.text,
              "[   1] file_input_2 (n=2)\n"
              "  [   1] expr_stmt (n=2)\n"
              "    id(x)\n"
              "    int(1)\n"
              "  [   3] if_stmt (n=4)\n"
              "    id(y)\n"
              "    [   4] expr_stmt (n=2)\n"
              "      [   4] atom_expr_normal (n=2)\n"
              "        id(f)\n"
              "        [   4] trailer_paren (n=1)\n"
              "          [   4] arglist (n=2)\n"
              "            str('s')\n"
              "            [   4] const_object(2.5)\n"
              "      NULL\n"
              "    NULL\n"
              "    NULL\n");
}

}  // namespace

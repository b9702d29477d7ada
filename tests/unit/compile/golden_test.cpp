// Compiled code for the compiler's worked cases, checked instruction by
// instruction. Each expected listing was written out from the compiler's
// recipes (which instructions a construct becomes, in which order) and the
// byte-code format (each instruction's size, so each offset, and the short
// jump forms), not taken from a run. Every listing's code also passes the
// verifier (listing_of checks it).
#include <gtest/gtest.h>

#include "compile_support.h"

namespace {

struct Golden {
    const char *name;
    const char *src;
    const char *listing;
    zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT;
    bool repl = false;
};

const Golden kGolden[] = {
    {"GlobalsReadInAFunctionAndAtModuleLevel",
     "x = 1\n"
     "def f():\n"
     "    return x\n"
     "y = x\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 1
  1 STORE_NAME x
  3 MAKE_FUNCTION child=0
  5 STORE_NAME f
  7 LOAD_NAME x
  9 STORE_NAME y
  11 LOAD_CONST_NONE
  12 RETURN_VALUE
child 0: code f
  args:
  cells:
  0 LOAD_GLOBAL x
  2 RETURN_VALUE
)"},

    // The loop variable is a cell numbered after the plain locals (n, fs);
    // the lambda receives it as its free variable 0.
    {"ClosureOverALoopVariable",
     "def f(n):\n"
     "    fs = []\n"
     "    for i in n:\n"
     "        fs.append(lambda: i)\n"
     "    return fs\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME f
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code f
  args: n
  cells: 2
  0 BUILD_LIST 0
  2 STORE_FAST_MULTI 1
  3 LOAD_FAST_MULTI 0
  4 GET_ITER_STACK
  5 FOR_ITER 21
  7 STORE_DEREF 2
  9 LOAD_FAST_MULTI 1
  10 LOAD_METHOD append
  12 LOAD_FAST_MULTI 2
  13 MAKE_CLOSURE child=0 n_closed=1
  16 CALL_METHOD n_pos=1 n_kw=0
  18 POP_TOP
  19 JUMP 5
  21 LOAD_FAST_MULTI 1
  22 RETURN_VALUE
child 0.0: code <lambda>
  args: *
  cells:
  0 LOAD_DEREF 0
  2 RETURN_VALUE
)"},

    // a 0, b 1, args 2: *args goes after the keyword-only parameter.
    {"StarArgsSlotAfterKeywordOnly",
     "def f(a, *args, b):\n"
     "    return a, b, args\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME f
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code f
  args: a b
  cells:
  0 LOAD_FAST_MULTI 0
  1 LOAD_FAST_MULTI 1
  2 LOAD_FAST_MULTI 2
  3 BUILD_TUPLE 3
  5 RETURN_VALUE
)"},

    {"CountingLoopDownwards",
     "for i in range(10, 0, -2):\n"
     "    pass\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 10
  1 JUMP 8
  3 DUP_TOP
  4 STORE_NAME i
  6 LOAD_CONST_SMALL_INT_MULTI -2
  7 BINARY_OP_MULTI 14 INPLACE_ADD
  8 DUP_TOP
  9 LOAD_CONST_SMALL_INT_MULTI 0
  10 BINARY_OP_MULTI 1 MORE
  11 POP_JUMP_IF_TRUE 3
  13 POP_TOP
  14 LOAD_CONST_NONE
  15 RETURN_VALUE
)"},

    // The end on the stack below the counter; the else clause runs after
    // both are dropped, the break drops them at its own label.
    {"CountingLoopWithEndOnTheStackBreakAndElse",
     "for i in range(n):\n"
     "    break\n"
     "else:\n"
     "    e\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME n
  2 LOAD_CONST_SMALL_INT_MULTI 0
  3 JUMP 12
  5 DUP_TOP
  6 STORE_NAME i
  8 JUMP 24
  10 LOAD_CONST_SMALL_INT_MULTI 1
  11 BINARY_OP_MULTI 14 INPLACE_ADD
  12 DUP_TOP_TWO
  13 ROT_TWO
  14 BINARY_OP_MULTI 0 LESS
  15 POP_JUMP_IF_TRUE 5
  17 POP_TOP
  18 POP_TOP
  19 LOAD_NAME e
  21 POP_TOP
  22 JUMP 26
  24 POP_TOP
  25 POP_TOP
  26 LOAD_CONST_NONE
  27 RETURN_VALUE
)"},

    // A step that is not a constant: the general loop over range's iterator.
    {"RangeWithVariableStepIsTheGeneralLoop",
     "for i in range(0, n, step):\n"
     "    pass\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME range
  2 LOAD_CONST_SMALL_INT_MULTI 0
  3 LOAD_NAME n
  5 LOAD_NAME step
  7 CALL_FUNCTION n_pos=3 n_kw=0
  9 GET_ITER_STACK
  10 FOR_ITER 16
  12 STORE_NAME i
  14 JUMP 10
  16 LOAD_CONST_NONE
  17 RETURN_VALUE
)"},

    {"BreakFromForInsideTryUnwindsOneBlockAndTheIterator",
     "for x in y:\n"
     "    try:\n"
     "        break\n"
     "    finally:\n"
     "        z\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME y
  2 GET_ITER_STACK
  3 FOR_ITER 18
  5 STORE_NAME x
  7 SETUP_FINALLY 12
  9 UNWIND_JUMP 18 blocks=1 for
  12 LOAD_NAME z
  14 POP_TOP
  15 END_FINALLY
  16 JUMP 3
  18 LOAD_CONST_NONE
  19 RETURN_VALUE
)"},

    {"WhileTrueHasNoTest",
     "while True:\n"
     "    f()\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME f
  2 CALL_FUNCTION n_pos=0 n_kw=0
  4 POP_TOP
  5 JUMP 0
  7 LOAD_CONST_NONE
  8 RETURN_VALUE
)"},

    // The handler body runs in a finally block that sets e to None and
    // deletes it, also when the body raises.
    {"ExceptAsNameClearsTheName",
     "try:\n"
     "    f()\n"
     "except E as e:\n"
     "    g(e)\n",
     R"(code <module>
  args:
  cells:
  0 SETUP_EXCEPT 9
  2 LOAD_NAME f
  4 CALL_FUNCTION n_pos=0 n_kw=0
  6 POP_TOP
  7 POP_EXCEPT_JUMP 36
  9 DUP_TOP
  10 LOAD_NAME E
  12 BINARY_OP_MULTI 8 EXCEPTION_MATCH
  13 POP_JUMP_IF_FALSE 35
  15 STORE_NAME e
  17 SETUP_FINALLY 27
  19 LOAD_NAME g
  21 LOAD_NAME e
  23 CALL_FUNCTION n_pos=1 n_kw=0
  25 POP_TOP
  26 LOAD_CONST_NONE
  27 LOAD_CONST_NONE
  28 STORE_NAME e
  30 DELETE_NAME e
  32 END_FINALLY
  33 POP_EXCEPT_JUMP 36
  35 END_FINALLY
  36 LOAD_CONST_NONE
  37 RETURN_VALUE
)"},

    // At the prompt an expression statement prints its (folded) value.
    {"PromptLinePrintsThroughReplPrint", "1 + 1\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME __repl_print__
  2 LOAD_CONST_SMALL_INT_MULTI 2
  3 CALL_FUNCTION n_pos=1 n_kw=0
  5 POP_TOP
  6 LOAD_CONST_NONE
  7 RETURN_VALUE
)",
     ZV_PARSE_SINGLE_INPUT, true},

    {"ModuleLineOfAConstantCompilesToNothing", "1 + 1\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_NONE
  1 RETURN_VALUE
)"},

    {"EvalInputReturnsItsValue", "a + 1",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME a
  2 LOAD_CONST_SMALL_INT_MULTI 1
  3 BINARY_OP_MULTI 27 ADD
  4 RETURN_VALUE
)",
     ZV_PARSE_EVAL_INPUT},

    // x is evaluated once; a false first test drops the kept copy.
    {"ChainedComparison", "r = 1 < x < 10\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 1
  1 LOAD_NAME x
  3 DUP_TOP
  4 ROT_THREE
  5 BINARY_OP_MULTI 0 LESS
  6 JUMP_IF_FALSE_OR_POP 12
  8 LOAD_CONST_SMALL_INT_MULTI 10
  9 BINARY_OP_MULTI 0 LESS
  10 JUMP 14
  12 ROT_TWO
  13 POP_TOP
  14 STORE_NAME r
  16 LOAD_CONST_NONE
  17 RETURN_VALUE
)"},

    // Bitmap 0b11 for the two * arguments; **d is a pair with a null name.
    // (A call with keyword arguments has an operand of two bytes.)
    // In f(k=1, *a) the * argument is positional argument 0 and goes below
    // the keyword pair.
    {"StarArgumentBitmaps",
     "f(*a, *b, k=1, **d)\n"
     "f(k=1, *a)\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME f
  2 LOAD_NAME a
  4 LOAD_NAME b
  6 LOAD_CONST_STRING k
  8 LOAD_CONST_SMALL_INT_MULTI 1
  9 LOAD_NULL
  10 LOAD_NAME d
  12 LOAD_CONST_SMALL_INT_MULTI 3
  13 CALL_FUNCTION_VAR_KW n_pos=2 n_kw=2
  16 POP_TOP
  17 LOAD_NAME f
  19 LOAD_NAME a
  21 LOAD_CONST_STRING k
  23 LOAD_CONST_SMALL_INT_MULTI 1
  24 LOAD_CONST_SMALL_INT_MULTI 1
  25 CALL_FUNCTION_VAR_KW n_pos=1 n_kw=1
  28 POP_TOP
  29 LOAD_CONST_NONE
  30 RETURN_VALUE
)"},

    {"DictionaryDisplayValueBeforeKey", "d = {k(): v()}\n",
     R"(code <module>
  args:
  cells:
  0 BUILD_MAP 1
  2 LOAD_NAME v
  4 CALL_FUNCTION n_pos=0 n_kw=0
  6 LOAD_NAME k
  8 CALL_FUNCTION n_pos=0 n_kw=0
  10 STORE_MAP
  11 STORE_NAME d
  13 LOAD_CONST_NONE
  14 RETURN_VALUE
)"},

    // At module level the comprehension reads k and v as globals.
    {"DictionaryComprehensionValueBeforeKey", "d = {k(): v() for x in y}\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 LOAD_NAME y
  4 CALL_FUNCTION n_pos=1 n_kw=0
  6 STORE_NAME d
  8 LOAD_CONST_NONE
  9 RETURN_VALUE
child 0: code <dictcomp>
  args: 
  cells:
  0 BUILD_MAP 0
  2 LOAD_FAST_MULTI 0
  3 GET_ITER_STACK
  4 FOR_ITER 19
  6 STORE_FAST_MULTI 1
  7 LOAD_GLOBAL v
  9 CALL_FUNCTION n_pos=0 n_kw=0
  11 LOAD_GLOBAL k
  13 CALL_FUNCTION n_pos=0 n_kw=0
  15 STORE_COMP dict index=6
  17 JUMP 4
  19 RETURN_VALUE
)"},

    // Inside a function the comprehension closes over n, the function's
    // parameter and cell.
    {"ComprehensionClosesOverAFunctionLocal",
     "def f(n, y):\n"
     "    return [x + n for x in y]\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME f
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code f
  args: n y
  cells: 0
  0 LOAD_FAST_MULTI 0
  1 MAKE_CLOSURE child=0 n_closed=1
  4 LOAD_FAST_MULTI 1
  5 CALL_FUNCTION n_pos=1 n_kw=0
  7 RETURN_VALUE
child 0.0: code <listcomp>
  args: * 
  cells:
  0 BUILD_LIST 0
  2 LOAD_FAST_MULTI 1
  3 GET_ITER_STACK
  4 FOR_ITER 15
  6 STORE_FAST_MULTI 2
  7 LOAD_FAST_MULTI 2
  8 LOAD_DEREF 0
  10 BINARY_OP_MULTI 27 ADD
  11 STORE_COMP list index=5
  13 JUMP 4
  15 RETURN_VALUE
)"},

    {"GeneratorExpression", "g = (x for x in y)\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 LOAD_NAME y
  4 GET_ITER
  5 CALL_FUNCTION n_pos=1 n_kw=0
  7 STORE_NAME g
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
child 0: code <genexpr>
  args: 
  cells:
  0 LOAD_NULL
  1 LOAD_FAST_MULTI 0
  2 LOAD_NULL
  3 LOAD_NULL
  4 FOR_ITER 12
  6 STORE_FAST_MULTI 1
  7 LOAD_FAST_MULTI 1
  8 YIELD_VALUE
  9 POP_TOP
  10 JUMP 4
  12 LOAD_CONST_NONE
  13 RETURN_VALUE
)"},

    // The call with arguments makes the decorator; the decorator is then
    // called on the function.
    {"DecoratorWithArguments",
     "@d(1)\n"
     "def f(): pass\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME d
  2 LOAD_CONST_SMALL_INT_MULTI 1
  3 CALL_FUNCTION n_pos=1 n_kw=0
  5 MAKE_FUNCTION child=0
  7 CALL_FUNCTION n_pos=1 n_kw=0
  9 STORE_NAME f
  11 LOAD_CONST_NONE
  12 RETURN_VALUE
child 0: code f
  args:
  cells:
  0 LOAD_CONST_NONE
  1 RETURN_VALUE
)"},

    {"ZevraBytecodeDecoratorIsNotCalled",
     "@zevra.bytecode\n"
     "def f(): pass\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME f
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code f
  args:
  cells:
  0 LOAD_CONST_NONE
  1 RETURN_VALUE
)"},

    {"GeneratorLambdaReturnsNone", "g = lambda: (yield)\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME g
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code <lambda>
  args:
  cells:
  0 LOAD_CONST_NONE
  1 YIELD_VALUE
  2 POP_TOP
  3 LOAD_CONST_NONE
  4 RETURN_VALUE
)"},

    // super() loads the class cell (a free variable of the method, a cell of
    // the class body, which returns it) and the first parameter.
    {"SuperMethodCall",
     "class C:\n"
     "    def f(self):\n"
     "        return super().m(1)\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_BUILD_CLASS
  1 MAKE_FUNCTION child=0
  3 LOAD_CONST_STRING C
  5 CALL_FUNCTION n_pos=2 n_kw=0
  7 STORE_NAME C
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
child 0: code C
  args:
  cells: 0
  0 LOAD_NAME __name__
  2 STORE_NAME __module__
  4 LOAD_CONST_STRING C
  6 STORE_NAME __qualname__
  8 LOAD_FAST_MULTI 0
  9 MAKE_CLOSURE child=0 n_closed=1
  12 STORE_NAME f
  14 LOAD_FAST_MULTI 0
  15 RETURN_VALUE
child 0.0: code f
  args: * self
  cells:
  0 LOAD_GLOBAL super
  2 LOAD_DEREF 0
  4 LOAD_FAST_MULTI 1
  5 LOAD_SUPER_METHOD m
  7 LOAD_CONST_SMALL_INT_MULTI 1
  8 CALL_METHOD n_pos=1 n_kw=0
  10 RETURN_VALUE
)"},

    {"FStringIsAFormatCall", "s = f'a{x}b'\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_STRING a{}b
  2 LOAD_METHOD format
  4 LOAD_NAME x
  6 CALL_METHOD n_pos=1 n_kw=0
  8 STORE_NAME s
  10 LOAD_CONST_NONE
  11 RETURN_VALUE
)"},

    // Positional defaults as a tuple, then the keyword-only defaults in a
    // dictionary.
    {"DefaultsPositionalAndKeywordOnly", "def f(a, b=1, *, c, d=2): pass\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 1
  1 BUILD_TUPLE 1
  3 BUILD_MAP 0
  5 LOAD_CONST_SMALL_INT_MULTI 2
  6 LOAD_CONST_STRING d
  8 STORE_MAP
  9 MAKE_FUNCTION_DEFARGS child=0
  11 STORE_NAME f
  13 LOAD_CONST_NONE
  14 RETURN_VALUE
child 0: code f
  args: a b c d
  cells:
  0 LOAD_CONST_NONE
  1 RETURN_VALUE
)"},

    {"DefaultsPositionalOnly", "def f(a, b=1): pass\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 1
  1 BUILD_TUPLE 1
  3 LOAD_NULL
  4 MAKE_FUNCTION_DEFARGS child=0
  6 STORE_NAME f
  8 LOAD_CONST_NONE
  9 RETURN_VALUE
child 0: code f
  args: a b
  cells:
  0 LOAD_CONST_NONE
  1 RETURN_VALUE
)"},

    {"Imports",
     "import a.b.c\n"
     "import a.b.c as d\n"
     "from .. import x as y\n"
     "from m import *\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 0
  1 LOAD_CONST_NONE
  2 IMPORT_NAME a.b.c
  4 STORE_NAME a
  6 LOAD_CONST_SMALL_INT_MULTI 0
  7 LOAD_CONST_NONE
  8 IMPORT_NAME a.b.c
  10 LOAD_ATTR b
  12 LOAD_ATTR c
  14 STORE_NAME d
  16 LOAD_CONST_SMALL_INT_MULTI 2
  17 LOAD_CONST_STRING x
  19 BUILD_TUPLE 1
  21 IMPORT_NAME 
  23 IMPORT_FROM x
  25 STORE_NAME y
  27 POP_TOP
  28 LOAD_CONST_SMALL_INT_MULTI 0
  29 LOAD_CONST_STRING *
  31 BUILD_TUPLE 1
  33 IMPORT_NAME m
  35 IMPORT_STAR
  36 LOAD_CONST_NONE
  37 RETURN_VALUE
)"},

    // The constant-false elif is left out; the others jump to the end.
    {"IfElifElseWithAConstantBranch",
     "if x:\n"
     "    a\n"
     "elif False:\n"
     "    b\n"
     "elif y:\n"
     "    c\n"
     "else:\n"
     "    d\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME x
  2 POP_JUMP_IF_FALSE 9
  4 LOAD_NAME a
  6 POP_TOP
  7 JUMP 21
  9 LOAD_NAME y
  11 POP_JUMP_IF_FALSE 18
  13 LOAD_NAME c
  15 POP_TOP
  16 JUMP 21
  18 LOAD_NAME d
  20 POP_TOP
  21 LOAD_CONST_NONE
  22 RETURN_VALUE
)"},

    {"IfTrueIgnoresTheElse",
     "if True:\n"
     "    a\n"
     "else:\n"
     "    b\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME a
  2 POP_TOP
  3 LOAD_CONST_NONE
  4 RETURN_VALUE
)"},

    // a or b jumping when false: every operand but the last skips the test.
    {"ConditionWithOrAndNot",
     "if not (a or b):\n"
     "    c\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME a
  2 POP_JUMP_IF_TRUE 11
  4 LOAD_NAME b
  6 POP_JUMP_IF_TRUE 11
  8 LOAD_NAME c
  10 POP_TOP
  11 LOAD_CONST_NONE
  12 RETURN_VALUE
)"},

    {"SwapWithoutATuple", "a, b = b, a\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME b
  2 LOAD_NAME a
  4 ROT_TWO
  5 STORE_NAME a
  7 STORE_NAME b
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
)"},

    {"ChainedAssignmentStoresLeftToRight", "a = b[0] = c\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME c
  2 DUP_TOP
  3 STORE_NAME a
  5 LOAD_NAME b
  7 LOAD_CONST_SMALL_INT_MULTI 0
  8 STORE_SUBSCR
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
)"},

    {"StarredUnpacking", "a, *b, c = d\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME d
  2 UNPACK_EX before=1 after=1
  5 STORE_NAME a
  7 STORE_NAME b
  9 STORE_NAME c
  11 LOAD_CONST_NONE
  12 RETURN_VALUE
)"},

    {"AugmentedAssignmentToSubscriptAndAttribute",
     "x[i] += 1\n"
     "o.a **= 2\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME x
  2 LOAD_NAME i
  4 DUP_TOP_TWO
  5 LOAD_SUBSCR
  6 LOAD_CONST_SMALL_INT_MULTI 1
  7 BINARY_OP_MULTI 14 INPLACE_ADD
  8 ROT_THREE
  9 STORE_SUBSCR
  10 LOAD_NAME o
  12 DUP_TOP
  13 LOAD_ATTR a
  15 LOAD_CONST_SMALL_INT_MULTI 2
  16 BINARY_OP_MULTI 21 INPLACE_POWER
  17 ROT_TWO
  18 STORE_ATTR a
  20 LOAD_CONST_NONE
  21 RETURN_VALUE
)"},

    {"Delete", "del a, b[1], c.d\n",
     R"(code <module>
  args:
  cells:
  0 DELETE_NAME a
  2 LOAD_NAME b
  4 LOAD_CONST_SMALL_INT_MULTI 1
  5 LOAD_NULL
  6 ROT_THREE
  7 STORE_SUBSCR
  8 LOAD_NAME c
  10 LOAD_NULL
  11 ROT_TWO
  12 STORE_ATTR d
  14 LOAD_CONST_NONE
  15 RETURN_VALUE
)"},

    {"Assert", "assert x, 'm'\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME x
  2 POP_JUMP_IF_TRUE 11
  4 LOAD_GLOBAL AssertionError
  6 LOAD_CONST_STRING m
  8 CALL_FUNCTION n_pos=1 n_kw=0
  10 RAISE_OBJ
  11 LOAD_CONST_NONE
  12 RETURN_VALUE
)"},

    // Code after the raise is unreachable and not written.
    {"RaiseFrom", "raise E from c\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME E
  2 LOAD_NAME c
  4 RAISE_FROM
)"},

    {"With",
     "with a as b:\n"
     "    c\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME a
  2 SETUP_WITH 10
  4 STORE_NAME b
  6 LOAD_NAME c
  8 POP_TOP
  9 LOAD_CONST_NONE
  10 WITH_CLEANUP
  11 END_FINALLY
  12 LOAD_CONST_NONE
  13 RETURN_VALUE
)"},

    {"ClassWithBasesAndKeywords", "class C(A, metaclass=M): pass\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_BUILD_CLASS
  1 MAKE_FUNCTION child=0
  3 LOAD_CONST_STRING C
  5 LOAD_NAME A
  7 LOAD_CONST_STRING metaclass
  9 LOAD_NAME M
  11 CALL_FUNCTION n_pos=3 n_kw=1
  14 STORE_NAME C
  16 LOAD_CONST_NONE
  17 RETURN_VALUE
child 0: code C
  args:
  cells:
  0 LOAD_NAME __name__
  2 STORE_NAME __module__
  4 LOAD_CONST_STRING C
  6 STORE_NAME __qualname__
  8 LOAD_CONST_NONE
  9 RETURN_VALUE
)"},

    // The display's items go into the new OrderedDict in their written order.
    {"OrderedDictOfADisplay", "d = OrderedDict({1: 2})\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME OrderedDict
  2 CALL_FUNCTION n_pos=0 n_kw=0
  4 LOAD_CONST_SMALL_INT_MULTI 2
  5 LOAD_CONST_SMALL_INT_MULTI 1
  6 STORE_MAP
  7 STORE_NAME d
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
)"},

    {"SlicesWithAndWithoutStep", "x = a[1:], a[:2:3], a[::]\n",
     R"(code <module>
  args:
  cells:
  0 LOAD_NAME a
  2 LOAD_CONST_SMALL_INT_MULTI 1
  3 LOAD_CONST_NONE
  4 BUILD_SLICE 2
  6 LOAD_SUBSCR
  7 LOAD_NAME a
  9 LOAD_CONST_NONE
  10 LOAD_CONST_SMALL_INT_MULTI 2
  11 LOAD_CONST_SMALL_INT_MULTI 3
  12 BUILD_SLICE 3
  14 LOAD_SUBSCR
  15 LOAD_NAME a
  17 LOAD_CONST_NONE
  18 LOAD_CONST_NONE
  19 BUILD_SLICE 2
  21 LOAD_SUBSCR
  22 BUILD_TUPLE 3
  24 STORE_NAME x
  26 LOAD_CONST_NONE
  27 RETURN_VALUE
)"},

    {"YieldAndYieldFrom",
     "def g():\n"
     "    x = yield 1\n"
     "    yield from y\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME g
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code g
  args:
  cells:
  0 LOAD_CONST_SMALL_INT_MULTI 1
  1 YIELD_VALUE
  2 STORE_FAST_MULTI 0
  3 LOAD_GLOBAL y
  5 GET_ITER
  6 LOAD_CONST_NONE
  7 YIELD_FROM
  8 POP_TOP
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
)"},

    {"Await",
     "async def f():\n"
     "    await x\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME f
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code f
  args:
  cells:
  0 LOAD_GLOBAL x
  2 LOAD_METHOD __await__
  4 CALL_METHOD n_pos=0 n_kw=0
  6 LOAD_CONST_NONE
  7 YIELD_FROM
  8 POP_TOP
  9 LOAD_CONST_NONE
  10 RETURN_VALUE
)"},

    {"AsyncFor",
     "async def f():\n"
     "    async for x in y:\n"
     "        g(x)\n"
     "    else:\n"
     "        h()\n",
     R"(code <module>
  args:
  cells:
  0 MAKE_FUNCTION child=0
  2 STORE_NAME f
  4 LOAD_CONST_NONE
  5 RETURN_VALUE
child 0: code f
  args:
  cells:
  0 LOAD_GLOBAL y
  2 LOAD_METHOD __aiter__
  4 CALL_METHOD n_pos=0 n_kw=0
  6 SETUP_EXCEPT 19
  8 DUP_TOP
  9 LOAD_METHOD __anext__
  11 CALL_METHOD n_pos=0 n_kw=0
  13 GET_ITER
  14 LOAD_CONST_NONE
  15 YIELD_FROM
  16 STORE_FAST_MULTI 0
  17 POP_EXCEPT_JUMP 29
  19 DUP_TOP
  20 LOAD_GLOBAL StopAsyncIteration
  22 BINARY_OP_MULTI 8 EXCEPTION_MATCH
  23 POP_JUMP_IF_FALSE 28
  25 POP_TOP
  26 POP_EXCEPT_JUMP 37
  28 END_FINALLY
  29 LOAD_GLOBAL g
  31 LOAD_FAST_MULTI 0
  32 CALL_FUNCTION n_pos=1 n_kw=0
  34 POP_TOP
  35 JUMP 6
  37 LOAD_GLOBAL h
  39 CALL_FUNCTION n_pos=0 n_kw=0
  41 POP_TOP
  42 POP_TOP
  43 LOAD_CONST_NONE
  44 RETURN_VALUE
)"},
};

class GoldenTest : public CompileTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenTest, Listing) {
    const Golden &g = GetParam();
    EXPECT_EQ(listing_of(g.src, g.kind, g.repl), g.listing) << "source:\n" << g.src;
}

INSTANTIATE_TEST_SUITE_P(Compiler, GoldenTest, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<Golden> &info) { return std::string(info.param.name); });

// The prelude of def f(a, *args, b): two parameter names (a, then the
// keyword-only b), the *args flag, n_state = 3 locals + a stack of 3.
TEST_F(CompileTest, PreludeOfStarArgsFunction) {
    CompileResult r = compile_source("def f(a, *args, b):\n    return a, b, args\n");
    ASSERT_FALSE(r.raised) << r.error;
    EXPECT_NE(r.full_listing.find("child 0: code f: "), std::string::npos);
    EXPECT_NE(r.full_listing.find("  n_state 6, n_exc_stack 0, flags 0x04, pos_args 1, kwonly_args 1, def_pos_args 0\n"),
              std::string::npos)
        << r.full_listing;
}

// async with: the recipe's instructions, item by item, and the verifier
// accepts them (it knows the handler's opening match against BaseException
// cannot fail for an exception, so the no-match branch at 49 is followed
// only by returns and jumps unwinding through the block).
TEST_F(CompileTest, AsyncWithListing) {
    CompileResult r = compile_source(
        "async def f():\n"
        "    async with a as b:\n"
        "        c\n");
    ASSERT_FALSE(r.raised) << r.error;
    EXPECT_TRUE(r.verified) << r.verify_error;
    EXPECT_EQ(code_block(r.listing, "child 0: code f"), R"(  0 LOAD_GLOBAL a
  2 DUP_TOP
  3 LOAD_METHOD __aenter__
  5 CALL_METHOD n_pos=0 n_kw=0
  7 GET_ITER
  8 LOAD_CONST_NONE
  9 YIELD_FROM
  10 STORE_FAST_MULTI 0
  11 SETUP_FINALLY 20
  13 LOAD_GLOBAL c
  15 POP_TOP
  16 LOAD_CONST_NONE
  17 ROT_TWO
  18 JUMP 51
  20 DUP_TOP
  21 LOAD_GLOBAL BaseException
  23 BINARY_OP_MULTI 8 EXCEPTION_MATCH
  24 POP_JUMP_IF_FALSE 49
  26 DUP_TOP
  27 ROT_THREE
  28 ROT_TWO
  29 LOAD_METHOD __aexit__
  31 ROT_THREE
  32 ROT_THREE
  33 DUP_TOP
  34 LOAD_ATTR __class__
  36 ROT_TWO
  37 LOAD_CONST_NONE
  38 CALL_METHOD n_pos=3 n_kw=0
  40 GET_ITER
  41 LOAD_CONST_NONE
  42 YIELD_FROM
  43 POP_JUMP_IF_FALSE 62
  45 POP_TOP
  46 LOAD_CONST_NONE
  47 JUMP 62
  49 ROT_THREE
  50 ROT_THREE
  51 LOAD_METHOD __aexit__
  53 LOAD_CONST_NONE
  54 DUP_TOP
  55 DUP_TOP
  56 CALL_METHOD n_pos=3 n_kw=0
  58 GET_ITER
  59 LOAD_CONST_NONE
  60 YIELD_FROM
  61 POP_TOP
  62 END_FINALLY
  63 LOAD_CONST_NONE
  64 RETURN_VALUE
)");
}

// async with in the shapes that reach its cleanup in every way: an
// exception, a return and a break or continue unwinding through it, nested
// items, and the block at the bottom of the stack or above a for loop's
// iterator. The verifier accepts the code of each.
TEST_F(CompileTest, AsyncWithShapesVerify) {
    const char *sources[] = {
        "async def f():\n    async with a:\n        pass\n",
        "async def f():\n    async with a as b:\n        return b\n",
        "async def f():\n    async with a as b, c as d:\n        raise b\n",
        "async def f():\n    for x in y:\n        async with a:\n            if x:\n                break\n"
        "            continue\n",
        "async def f():\n    while 1:\n        async with a:\n            async with b:\n                break\n",
        "async def f():\n    try:\n        async with a:\n            return 1\n    finally:\n        g()\n",
        "async def f():\n    async with a:\n        try:\n            g()\n        except E as e:\n"
        "            return e\n",
        "async def f():\n    async for x in y:\n        async with a:\n            continue\n",
    };
    for (const char *src : sources) {
        SCOPED_TRACE(src);
        CompileResult r = compile_source(src);
        ASSERT_FALSE(r.raised) << r.error;
        EXPECT_TRUE(r.verified) << r.verify_error;
    }
}

}  // namespace

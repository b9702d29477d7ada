// Small programs compiled and run end to end: lexer, parser, compiler,
// interpreter loop and runtime. Where the language is the same as the
// reference implementation's, the reference runs the program too and the
// outputs must agree; where this system's compiler is defined to differ, the
// expected output is written out from its rules.
#include <gtest/gtest.h>

#include "compile_support.h"
#include "py/compile.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

namespace {

std::string g_out;

void capture(const char *str, size_t len) { g_out.append(str, len); }

class RunTest : public CompileTest {
protected:
    void SetUp() override {
        CompileTest::SetUp();
        // Room for a few nested calls' frames.
        zv_pystack_init(pystack_big_, pystack_big_ + sizeof(pystack_big_));
        zv_init();
    }

    // What the program prints; an uncaught exception is appended as
    // "!Type: message".
    static std::string run_program(const std::string &src) {
        CompileResult c = compile_source(src);
        EXPECT_TRUE(c.raised || c.verified) << c.verify_error;
        g_out.clear();
        zv_sys_stdout_set_writer(capture);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
            zv_parse_tree_t tree = zv_parse(lex, ZV_PARSE_FILE_INPUT);
            zv_obj_t f = zv_compile(&tree, qstr_from_str("<test>"), false);
            zv_call_function_0(f);
            nlr_pop();
        } else {
            CapturePrint cp;
            zv_obj_print_helper(&cp.print, ZV_OBJ_FROM_PTR(nlr.ret_val), PRINT_EXC);
            g_out += "!" + cp.text;
        }
        zv_sys_stdout_set_writer(nullptr);
        return g_out;
    }

    alignas(8) uint8_t pystack_big_[32 * 1024];
};

// Programs whose output the reference decides.
const char *const kPrograms[] = {
    // Counting loops, up and down, with break and else.
    "t = 0\n"
    "for i in range(10):\n"
    "    t += i\n"
    "for i in range(10, 0, -3):\n"
    "    print(i)\n"
    "for i in range(3):\n"
    "    if i == 1:\n"
    "        break\n"
    "else:\n"
    "    print('not reached')\n"
    "for i in range(2):\n"
    "    pass\n"
    "else:\n"
    "    print('else', i)\n"
    "print(t, i)\n",

    // Closures, nonlocal, cells read before and after assignment.
    "def counter():\n"
    "    n = 0\n"
    "    def inc():\n"
    "        nonlocal n\n"
    "        n += 1\n"
    "        return n\n"
    "    return inc\n"
    "c = counter()\n"
    "c()\n"
    "c()\n"
    "print(c())\n"
    "def f():\n"
    "    def g():\n"
    "        return x\n"
    "    x = 7\n"
    "    return g()\n"
    "print(f())\n"
    "def make():\n"
    "    for i in range(3):\n"
    "        if i == 0:\n"
    "            first = lambda: i\n"
    "    return first, lambda: i\n"
    "fs = make()\n"
    "print(fs[0](), fs[1]())\n",

    // Parameters: *args after positional parameters (the slots the values
    // are bound to), keyword-only parameters and their defaults.
    "def f(a, b, *args):\n"
    "    return a, b, args\n"
    "print(f(1, 2, 3, 4))\n"
    "print(f(1, 2))\n"
    "def g(a, *args, k, j=5):\n"
    "    return a, args, k, j\n"
    "print(g(1, 2, 3, k=4))\n"
    "def h(*args, a, b):\n"
    "    return args, a, b\n"
    "print(h(1, 2, b=3, a=4))\n"
    "def d(a, b=2, *, c=3, e):\n"
    "    return a + b + c + e\n"
    "print(d(1, e=4), d(1, 5, c=0, e=1))\n",

    // Calls with unpacking: the * argument after a keyword argument is
    // evaluated first and passed positionally.
    "def f(*a, **k):\n"
    "    return a, len(k)\n"
    "print(f(*[1, 2], *(3,)))\n"
    "def g():\n"
    "    print('g')\n"
    "    return [9]\n"
    "def v():\n"
    "    print('v')\n"
    "    return 1\n"
    "print(f(k=v(), *g()))\n",

    // Comprehensions and generators.
    "print([x * x for x in (1, 2, 3) if x != 2])\n"
    "print([(a, b) for a in (1, 2) for b in (3, 4) if a + b != 5])\n"
    "def gen(n):\n"
    "    for i in range(n):\n"
    "        yield i\n"
    "    yield from (10, 20)\n"
    "for v in gen(3):\n"
    "    print(v)\n"
    "for v in (x + 1 for x in [1, 2]):\n"
    "    print(v)\n"
    "def f(n):\n"
    "    return [i + n for i in (1, 2)], (lambda: [n for _ in (1, 2)])()\n"
    "print(f(3))\n",

    // Exceptions: handlers, finally on return, the except name cleared.
    "def f(x):\n"
    "    try:\n"
    "        if x:\n"
    "            raise ValueError(x)\n"
    "        return 'no'\n"
    "    except ValueError as e:\n"
    "        return 'caught'\n"
    "    finally:\n"
    "        print('finally', x)\n"
    "print(f(0))\n"
    "print(f(1))\n"
    "try:\n"
    "    raise KeyError(1)\n"
    "except ValueError:\n"
    "    print('wrong')\n"
    "except KeyError as e:\n"
    "    print('key')\n"
    "try:\n"
    "    print(e)\n"
    "except NameError:\n"
    "    print('cleared')\n",

    // break and continue through finally blocks.
    "for i in range(5):\n"
    "    try:\n"
    "        if i == 1:\n"
    "            continue\n"
    "        if i == 3:\n"
    "            break\n"
    "        print(i)\n"
    "    finally:\n"
    "        print('f', i)\n"
    "for x in [1, 2, 3]:\n"
    "    try:\n"
    "        break\n"
    "    finally:\n"
    "        print('left', x)\n"
    "n = 0\n"
    "while n < 3:\n"
    "    n += 1\n"
    "else:\n"
    "    print('else', n)\n",

    // range's start is evaluated before its end.
    "def s():\n"
    "    print('start')\n"
    "    return 0\n"
    "def e():\n"
    "    print('end')\n"
    "    return 3\n"
    "for i in range(s(), e()):\n"
    "    print(i)\n"
    "for i in range(s(), e(), 2):\n"
    "    print(i)\n",

    // Chained comparisons evaluate the middle operand once.
    "def v(x):\n"
    "    print('v', x)\n"
    "    return x\n"
    "print(1 < v(5) < 10, 1 < v(0) < 10, v(1) == 1 == v(1))\n",

    // Assignments and expressions.
    "a, *b, c = [1, 2, 3, 4]\n"
    "print(a, b, c)\n"
    "x, y = 1, 2\n"
    "x, y = y, x\n"
    "print(x, y, (n := 5) * 2, n)\n"
    "print('yes' if x > y else 'no', not x, x and y, 0 or y)\n"
    "l = [1, 2, 3]\n"
    "l[1] += 10\n"
    "l[0], l[2] = l[2], l[0]\n"
    "print(l)\n"
    "del x\n"
    "try:\n"
    "    x\n"
    "except NameError:\n"
    "    print('deleted')\n"
    "p = q = [0]\n"
    "print(p is q)\n",

    // Globals and decorators.
    "g = 1\n"
    "def setg():\n"
    "    global g\n"
    "    g = 5\n"
    "setg()\n"
    "print(g)\n"
    "def deco(tag):\n"
    "    def wrap(fn):\n"
    "        def inner(*a):\n"
    "            return [tag, fn(*a)]\n"
    "        return inner\n"
    "    return wrap\n"
    "@deco('r')\n"
    "def add(a, b):\n"
    "    return a + b\n"
    "print(add(2, 3))\n",
};

class ProgramTest : public RunTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ProgramTest, OutputAgreesWithReference) {
    std::string src = GetParam();
    std::string want = ask_reference("run", {src});
    EXPECT_EQ(run_program(src), want) << src;
}

INSTANTIATE_TEST_SUITE_P(Compiler, ProgramTest, ::testing::ValuesIn(kPrograms));

// Where the compiler's rules make the order differ from the reference: a
// dictionary display and a dictionary comprehension evaluate each value
// before its key.
TEST_F(RunTest, DictionaryValuesBeforeKeys) {
    const char *src =
        "def k(x):\n"
        "    print('k', x)\n"
        "    return x\n"
        "d = {k(1): k(2), k(3): k(4)}\n"
        "e = {k(i): k(i + 10) for i in [5]}\n";
    EXPECT_EQ(run_program(src), "k 2\nk 1\nk 4\nk 3\nk 15\nk 5\n");
}

// A plain function that awaits runs as a generator: calling it makes the
// generator instead of running into a yield the call cannot take.
TEST_F(RunTest, AwaitInPlainFunctionMakesAGenerator) {
    const char *src =
        "def f():\n"
        "    print('running')\n"
        "    await x\n"
        "g = f()\n"
        "print('made')\n"
        "try:\n"
        "    next(g)\n"
        "except NameError:\n"
        "    print('x')\n";
    EXPECT_EQ(run_program(src), "made\nrunning\nx\n");
    CompileResult r = compile_source("def f():\n    await x\n");
    ASSERT_FALSE(r.raised);
    const ScopeDump *s = r.scope("f@1");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->scope_flags & 0x01);
}

// A compile error surfaces as the SyntaxError, and nothing runs.
TEST_F(RunTest, SyntaxErrorStopsTheProgram) {
    EXPECT_EQ(run_program("print(1)\nbreak\n"), "!SyntaxError: 'break'/'continue' outside loop");
}

}  // namespace

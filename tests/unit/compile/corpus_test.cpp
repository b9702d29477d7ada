// Accept/reject verdicts of the whole front end (lexer, parser, compiler)
// on a corpus of snippets inside the language the grammar defines (the
// features it leaves out are listed with the parser's tests), compared with
// the reference implementation's compile(). A second list holds the cases
// where this system's rules decide otherwise than the reference: there the
// verdict is the one the compiler's rules give, and the reference is checked
// to disagree, so the list stays a list of real differences.
#include <gtest/gtest.h>

#include "compile_support.h"

namespace {

struct Snippet {
    const char *src;
    zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT;
};

const Snippet kAgree[] = {
    // Accepted.
    {"x = 1\ny = x + 2\n"},
    {"def f(a, b=2, *args, c, d=4, **kw):\n    return a, b, args, c, d, kw\n"},
    {"def f(*, a): pass\n"},
    {"f = lambda a, *b, c=1, **d: (a, b, c, d)\n"},
    {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x += 1\n    return g\n"},
    {"def f():\n    global g\n    g = 1\n"},
    {"global x\nx = 1\n"},
    {"class C(B, metaclass=M):\n    x = 1\n    def m(self):\n        return super().m(x)\n"},
    {"class C():\n    pass\n"},
    {"@a.b(1, k=2)\n@c\ndef f(): pass\n"},
    {"@zevra.bytecode\ndef f(): pass\n"},
    {"for i in range(10):\n    if i: continue\n    break\nelse:\n    pass\n"},
    {"for i in range(1, 10, 2): pass\nfor j in range(a, b, c): pass\n"},
    {"while x:\n    try:\n        break\n    finally:\n        continue\n"},
    {"try:\n    pass\nexcept (A, B) as e:\n    raise\nexcept C:\n    raise D from e\nexcept:\n    pass\nelse:\n    pass\n"
     "finally:\n    pass\n"},
    {"with a as (b, [c, *d]), e:\n    pass\n"},
    {"import a.b.c as d, e\nfrom .. import (f, g as h)\nfrom .i import *\n"},
    {"del a, (b, [c]), d.e, f[g], []\n"},
    {"() = []\n[] = ()\n[a] = b\n(a,) = b\n"},
    {"a, *b, c = d\n*a, = b\n[*a, b] = c\n"},
    {"a = b = c = d\na[0] += 1\na.b -= 1\n"},
    {"x: int = 5\ny: int\n"},
    {"def f():\n    x: int\n    return x\n"},
    {"x = [i for i in y if i for j in i]\nx = {k: v for k, v in y}\nx = {s for s in y}\nx = (g for g in y)\n"},
    {"f(*a, *b, k=1, **d, **e)\nf(k=1, *a)\nf(x for x in y)\nf(a := 1)\n"},
    {"x = a if b else c\nx = not a or b and c\nx = a < b <= c\n"},
    {"x = {1: 2}\nx = {1, 2}\nx = {}\nx = {1: 2, 3: 4,}\n"},
    {"x = a[1:2, ::3, ...]\n"},
    {"def g():\n    x = yield\n    yield from x\n"},
    {"x = lambda: (yield)\n"},
    // (async with is left out: see the compiler's listing test.)
    {"async def f():\n    await x\n    async for a in b:\n        pass\n"},
    {"def f():\n    return [y := i for i in x], y\n"},
    {"if (n := 10) > 5: pass\n"},
    {"x = f'{a!r:>{w}}'\n"},
    {"print(*a)\n"},
    {"x = super()\n"},
    {"def f(a):\n    def g(b=a):\n        return b\n"},
    {"1 + 1\n", ZV_PARSE_SINGLE_INPUT},
    {"a, b", ZV_PARSE_EVAL_INPUT},
    {"[x for x in y]", ZV_PARSE_EVAL_INPUT},
    // Rejected.
    {"return 1\n"},
    {"class C:\n    return\n"},
    {"break\n"},
    {"continue\n"},
    {"def f():\n    for x in y:\n        def g():\n            break\n"},
    {"yield 1\n"},
    {"class C:\n    yield\n"},
    {"def f():\n    return [(yield) for i in y]\n"},
    {"await x\n"},
    {"async def f():\n    yield from x\n"},
    {"async for x in y:\n    pass\n"},
    {"def f():\n    async with a:\n        pass\n"},
    {"nonlocal x\n"},
    {"def f():\n    def g():\n        nonlocal x\n"},
    {"x = 1\ndef f():\n    nonlocal x\n"},
    {"class C:\n    nonlocal x\n"},
    {"def f(x):\n    global x\n"},
    {"def f(a):\n    nonlocal a\n"},
    {"def f():\n    x = 1\n    global x\n"},
    {"def f():\n    print(x)\n    global x\n"},
    {"def f():\n    x = 1\n    def g():\n        print(x)\n        nonlocal x\n"},
    {"def f():\n    from m import *\n"},
    {"def f(a, a): pass\n"},
    {"f = lambda a, a: 0\n"},
    {"def f(*a, *b): pass\n"},
    {"def f(**a, b): pass\n"},
    {"def f(**a, *b): pass\n"},
    {"def f(a=1, b): pass\n"},
    {"f = lambda a=1, b: 0\n"},
    {"f(a=1, b)\n"},
    {"f(**a, b)\n"},
    {"f(**a, *b)\n"},
    {"f(a.b=1)\n"},
    {"f(1=2)\n"},
    {"x = {1: 2, 3}\n"},
    {"x = {1, 2: 3}\n"},
    {"1 = 2\n"},
    {"f() = 3\n"},
    {"a + b = c\n"},
    {"[x for x in y] = 1\n"},
    {"(x for x in y) = 1\n"},
    {"(yield) = 1\n"},
    {"a, *b, *c = d\n"},
    {"*a = b\n"},
    {"x = *a\n"},
    {"(a, b) += 1\n"},
    {"[a] += 1\n"},
    {"f() += 1\n"},
    {"del f()\n"},
    {"del 1\n"},
    {"del *a\n"},
    {"del [x for x in y]\n"},
    {"x = (a.b := 1)\n"},
    {"[y := 1 for y in z]\n"},
    {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n"},
    {"x = 1", ZV_PARSE_EVAL_INPUT},
};

// Where the compiler's rules differ from the reference, with this system's
// verdict.
struct Divergence {
    const char *src;
    bool accepted;
};

const Divergence kDivergent[] = {
    // Starred items are targets only: displays and tuples cannot unpack.
    {"x = [*a, b]\n", false},
    {"x = *a, b\n", false},
    // Checks the reference makes and this compiler leaves to run time or
    // does not make.
    {"f(x=1, x=2)\n", true},
    {"def f(*): pass\n", true},
    {"def f(a, *, **k): pass\n", true},
    {"class A(x for x in y): pass\n", true},
    {"f(a for a in b, c)\n", true},
    {"a, b: int\n", true},
    {"f(): int\n", true},
    // await is allowed in any function or lambda; async for and with in
    // any generator.
    {"x = lambda: await y\n", true},
    {"def f():\n    await x\n", true},
    {"def g():\n    yield 1\n    async for x in y:\n        pass\n", true},
    // Built-in decorators and super() are checked here.
    {"@zevra.native\ndef f(): pass\n", false},
    {"def f():\n    return super()\n", false},
};

const char *mode_of(zv_parse_input_kind_t kind) {
    return kind == ZV_PARSE_SINGLE_INPUT ? "single" : kind == ZV_PARSE_EVAL_INPUT ? "eval" : "exec";
}

// The reference's verdicts ('1'/'0'), asked once per input mode.
std::string verdicts(const std::vector<Snippet> &v) {
    std::string out(v.size(), '?');
    for (zv_parse_input_kind_t kind : {ZV_PARSE_FILE_INPUT, ZV_PARSE_SINGLE_INPUT, ZV_PARSE_EVAL_INPUT}) {
        std::vector<std::string> srcs;
        std::vector<size_t> where;
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i].kind == kind) {
                srcs.push_back(v[i].src);
                where.push_back(i);
            }
        }
        if (srcs.empty()) {
            continue;
        }
        std::string got;
        for (char c : ask_reference("verdict", srcs, mode_of(kind))) {
            if (c == '0' || c == '1') {
                got += c;
            }
        }
        EXPECT_EQ(got.size(), srcs.size());
        for (size_t j = 0; j < where.size() && j < got.size(); ++j) {
            out[where[j]] = got[j];
        }
    }
    return out;
}

class CorpusTest : public CompileTest {
protected:
    // This front end's verdict; accepted code must also verify.
    static bool accepts(const Snippet &s) {
        CompileResult r = compile_source(s.src, s.kind, s.kind == ZV_PARSE_SINGLE_INPUT);
        EXPECT_TRUE(r.raised || r.verified) << r.verify_error << "\n" << s.src;
        // A rejection is a syntax error, never another failure.
        EXPECT_TRUE(!r.raised || r.error.rfind("SyntaxError", 0) == 0 || r.error.rfind("IndentationError", 0) == 0)
            << r.error << "\n" << s.src;
        return !r.raised;
    }
};

TEST_F(CorpusTest, AgreesWithReference) {
    std::vector<Snippet> snippets(std::begin(kAgree), std::end(kAgree));
    std::string ref = verdicts(snippets);
    size_t accepted = 0;
    for (size_t i = 0; i < snippets.size(); ++i) {
        accepted += ref[i] == '1';
        EXPECT_EQ(accepts(snippets[i]), ref[i] == '1') << mode_of(snippets[i].kind) << " snippet:\n" << snippets[i].src;
    }
    // Both verdicts are exercised.
    EXPECT_GT(accepted, 30u);
    EXPECT_GT(snippets.size() - accepted, 40u);
}

TEST_F(CorpusTest, KnownDifferencesFromReference) {
    std::vector<Snippet> snippets;
    for (const Divergence &d : kDivergent) {
        snippets.push_back({d.src});
    }
    std::string ref = verdicts(snippets);
    for (size_t i = 0; i < snippets.size(); ++i) {
        EXPECT_EQ(accepts(snippets[i]), kDivergent[i].accepted) << snippets[i].src;
        EXPECT_EQ(ref[i] == '1', !kDivergent[i].accepted) << "the reference agrees after all: " << snippets[i].src;
    }
}

}  // namespace

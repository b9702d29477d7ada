// Accept/reject verdicts on a corpus of snippets, compared with those of the
// reference implementation's parser (python3's compile() asked for the
// syntax tree only, run by cpython_verdicts.py beside this file).
//
// Three groups:
// - snippets inside the language this grammar defines, where both parsers
//   must agree (the reference decides what the verdict is);
// - features the grammar does not have: the reference accepts them, this
//   parser rejects them;
// - input the reference's parser rejects but this grammar accepts, because
//   here the compiler refuses it (invalid targets, argument order, default
//   parameters, displays mixing dictionary and set items).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parse_support.h"

namespace {

// One source text and the kind of input to parse it as. The default kind lets a table entry such
// as {"x = 1\n"} mean file input. src is read up to its terminating zero byte, so a snippet can't
// contain one.
struct Snippet {
    const char *src;
    zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT;
};

// The Accepted and Rejected labels only sort the entries for the reader: the test takes each
// verdict from the reference, so a snippet under the wrong label still passes if both parsers
// agree. The test does demand a minimum number of each verdict.
const Snippet kAgree[] = {
    // Accepted.
    {""},
    {"\n\n# comment\n\n"},
    {"x = 1\n"},
    {"x = 1"},
    {"pass; pass\n"},
    {"def f(a, b=2, *args, c, d=4, **kw):\n    return a\n"},
    {"def f(a: int = 1, *b: str, **c: float) -> None: pass\n"},
    {"def f(a,): pass\n"},
    {"def f(*, a): pass\n"},
    {"def f(**k,): pass\n"},
    {"class A(B, metaclass=M):\n    def m(self): pass\n"},
    {"class A: x = 1\n"},
    {"if a:\n    pass\nelif b:\n    pass\nelse:\n    pass\n"},
    {"if a:\n\n    # comment\n    pass\n"},
    {"if x: y = 1; z = 2\n"},
    {"while 1:\n    break\nelse:\n    pass\n"},
    {"for a, *b in c:\n    continue\n"},
    {"for x in 1, 2: pass\n"},
    {"try:\n    pass\nexcept (A, B) as e:\n    raise\nexcept:\n    pass\nelse:\n    pass\nfinally:\n    pass\n"},
    {"try:\n    pass\nfinally:\n    pass\n"},
    {"with a as b, c as d:\n    pass\n"},
    {"with a.b() as c[0]: pass\n"},
    {"import a.b.c as d, e\n"},
    {"from .. import (a, b as c,)\n"},
    {"from .m import *\n"},
    {"from ...a.b import c\n"},
    {"global a, b\n"},
    {"def f():\n    nonlocal x\n"},
    {"assert x, 'msg'\n"},
    {"del a, b[1], c.d\n"},
    {"del (a, b), [c]\n"},
    {"return 1\n"},
    {"x = lambda a, *, b=1, **c: (a, b, c)\n"},
    {"x = lambda: (yield)\n"},
    {"x = [i * 2 for i in range(10) if i % 2 if i for j in k]\n"},
    {"x = {k: v for k, v in d.items()}\n"},
    {"x = {a for a in b}\n"},
    {"x = (a for a in b)\n"},
    {"f(*a, *b, k=1, **d, **e)\n"},
    {"f(x for x in y)\n"},
    {"f(a, b=1, *c)\n"},
    {"x = a if b else c if d else e\n"},
    {"x = a if b else lambda: c\n"},
    {"x = not a or b and not c\n"},
    {"x = a < b <= c != d is not e in f not in g\n"},
    {"x = a | b ^ c & d << e >> f + g - h * i @ j / k // l % m ** -n\n"},
    {"x = ~a + -b - +c\n"},
    {"x = a[1:2, ::3, ...]\n"},
    {"x = a[:]\n"},
    {"x = a[::]\n"},
    {"x = a.b[c].d(e)(f)\n"},
    {"x, y = y, x\n"},
    {"a = b = c = 1\n"},
    {"*a, b = c\n"},
    {"x += 1; y -= 2; z *= 3\n"},
    {"x @= y\nx //= 2\nx **= 2\nx >>= 1\nx <<= 1\nx |= 1\nx ^= 1\nx &= 1\nx %= 1\nx /= 1\n"},
    {"x: int\n"},
    {"x: List[int] = []\n"},
    {"@dec\n@dec2(1, a=2)\ndef f(): pass\n"},
    {"@a.b.c\nclass C: pass\n"},
    {"async def f():\n    await x\n    async for a in b: pass\n    async with c as d: pass\n"},
    {"def g():\n    x = yield\n    y = yield from z\n    yield a, b\n"},
    {"if (n := len(a)) > 10: pass\n"},
    {"f(a := 1)\n"},
    {"x = [y := 5, y ** 2]\n"},
    {"x = f'{a}b{c!r}'\n"},
    {"x = 'a' 'b' \"c\"\n"},
    {"x = b'a' b'b'\n"},
    {"x = r'\\d' + u'x' + rb'y' + br'z'\n"},
    {"x = '''a\nb'''\n"},
    {"x = 0x1F + 0o17 + 0b1 + 1_000 + 1.5e-3 + 2j + .5\n"},
    {"x = ...\n"},
    {"x = ()\n"},
    {"x = (1,)\n"},
    {"x = [*a, *b]\n"},
    {"x = (*a, *b)\n"},
    {"x = {}\n"},
    {"x = {1: 2,}\n"},
    {"x = {1, 2,}\n"},
    {"x = 1 \\\n + 2\n"},
    {"x = (1 +\n     2)\n"},
    {"\xc3\xa9t\xc3\xa9 = 1\n"},
    {"if x:\n\tpass\n"},
    {"1 + 2", ZV_PARSE_EVAL_INPUT},
    {"a if b else c\n", ZV_PARSE_EVAL_INPUT},
    {"lambda x: x", ZV_PARSE_EVAL_INPUT},
    {"[x for x in y]", ZV_PARSE_EVAL_INPUT},
    {"a, b", ZV_PARSE_EVAL_INPUT},
    {"x = 1\n", ZV_PARSE_SINGLE_INPUT},
    {"if x:\n    pass\n\n", ZV_PARSE_SINGLE_INPUT},
    {"1 + 1\n", ZV_PARSE_SINGLE_INPUT},
    // Rejected.
    {"x = = 1\n"},
    {"def f(:\n    pass\n"},
    {"def f()\n    pass\n"},
    {"  x = 1\n"},
    {"x = 1\n  y = 2\n"},
    {"if x:\npass\n"},
    {"if x:\n    a\n  b\n"},
    {"x = (1,\n2 3)\n"},
    {"for x in y\n    pass\n"},
    {"f(a,,b)\n"},
    {"import a.\n"},
    {"import *\n"},
    {"from import a\n"},
    {"from a import\n"},
    {"try:\n    pass\n"},
    {"try:\n    pass\nelse:\n    pass\n"},
    {"else: pass\n"},
    {"x = 'abc\n"},
    {"x = '''abc\n"},
    {"x = $\n"},
    {"x = a ! b\n"},
    {"a < b <\n"},
    {"class\n"},
    {"lambda x\n"},
    {"x = [1, 2\n"},
    {"x = )\n"},
    {"return return\n"},
    {"a b\n"},
    {"1 +\n"},
    {"x = 1 if y\n"},
    {"with a, : pass\n"},
    {"global a,\n"},
    {"print 'x'\n"},
    {"def f(a b): pass\n"},
    {"@dec\nx = 1\n"},
    {"x = 1", ZV_PARSE_EVAL_INPUT},
    {"", ZV_PARSE_EVAL_INPUT},
    {"1 2", ZV_PARSE_EVAL_INPUT},
    {"if x: pass", ZV_PARSE_EVAL_INPUT},
    {"x\ny\n", ZV_PARSE_SINGLE_INPUT},
};

// Python features the grammar leaves out.
const Snippet kNotInGrammar[] = {
    {"match x:\n    case 1:\n        pass\n"},                 // match statement
    {"def f(a, /, b): pass\n"},                               // positional-only parameters
    {"x = lambda a, /: a\n"},
    {"@a[0]\ndef f(): pass\n"},                               // decorators beyond name(args)
    {"@(lambda f: f)\ndef f(): pass\n"},
    {"@a.b(1).c\ndef f(): pass\n"},
    {"x = {**a, 'b': 1}\n"},                                  // unpacking in dict and set displays
    {"x = {*a, 1}\n"},
    {"x = a[*b]\n"},                                          // starred subscripts
    {"try:\n    pass\nexcept* E:\n    pass\n"},              // exception groups
    {"with (a as b, c as d):\n    pass\n"},                  // parenthesised context managers
    {"def f():\n    return *a, b\n"},                         // unparenthesised starred tuples
    {"def f():\n    yield *a, b\n"},
    {"for x in *a, *b:\n    pass\n"},
    {"x = a[y := 1]\n"},                                      // walrus in a subscript
    {"x = [a async for a in b]\n"},                           // asynchronous comprehensions
    {"x = R'a'\n"},                                           // upper-case string prefixes
    {"x = B'a'\n"},
};

// Refused by the reference's parser, left to this system's compiler.
const Snippet kLeftToCompiler[] = {
    {"1 = 2\n"},
    {"f() = 3\n"},
    {"[x for x in y] = 1\n"},
    {"del f()\n"},
    {"a, b += 1\n"},
    {"f(**a, b)\n"},
    {"f(a=1, b)\n"},
    {"f(a for a in b, c)\n"},
    {"def f(a=1, b): pass\n"},
    {"x = {1: 2, 3}\n"},
    {"x = {1, 2: 3}\n"},
};

// Gives the mode word that compile() takes for an input kind; file input is the default branch.
// The same word goes into the script's arguments and into failure messages.
const char *mode_name(zv_parse_input_kind_t kind) {
    switch (kind) {
        case ZV_PARSE_SINGLE_INPUT:
            return "single";
        case ZV_PARSE_EVAL_INPUT:
            return "eval";
        default:
            return "exec";
    }
}

// The reference's verdicts ('1' accepted, '0' rejected) for a list of
// snippets, in order.
std::string reference_verdicts(const std::vector<Snippet> &snippets) {
    // The script is looked for beside this source, by the path in __FILE__:
    // tests/unit/parse/parse_corpus_test.cpp gives tests/unit/parse/cpython_verdicts.py. With no
    // slash in the path, npos + 1 wraps to 0 and the bare script name is left. A relative path is
    // resolved from the directory the test runs in.
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "cpython_verdicts.py";
    std::string cmd = "python3 '" + script + "'";
    static const char hex[] = "0123456789abcdef";
    for (const Snippet &s : snippets) {
        // Each snippet becomes one argument, its mode and hex bytes joined by a colon: "x = 1\n"
        // as file input is sent as exec:78203d20310a. In hex, newlines, quotes and backslashes
        // pass through the shell unchanged. An empty snippet still sends its mode and colon, so
        // verdicts and snippets stay in step.
        cmd += " ";
        cmd += mode_name(s.kind);
        cmd += ":";
        for (const char *p = s.src; *p; ++p) {
            // Plain char may be signed, and a byte such as 0xc3 would then be negative and index
            // before the table. As unsigned it splits into 12 and 3, giving c3.
            cmd += hex[static_cast<unsigned char>(*p) >> 4];
            cmd += hex[static_cast<unsigned char>(*p) & 15];
        }
    }
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    // popen starts a shell, so a missing python3 shows up as a nonzero status from pclose, not as
    // a null stream. The fatal macros can't be used in a function that returns a string; the empty
    // result stops the caller at its size check instead.
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run python3";
        return out;
    }
    // An int keeps EOF distinct from every byte value.
    int c;
    while ((c = fgetc(p)) != EOF) {
        // Line ends and other output are skipped, so that character i of the result belongs to
        // snippet i.
        if (c == '0' || c == '1') {
            out += static_cast<char>(c);
        }
    }
    // Waits for the script to end; zero means a normal exit with status 0.
    EXPECT_EQ(pclose(p), 0) << "the reference run failed";
    EXPECT_EQ(out.size(), snippets.size()) << "the reference gave no verdict for some snippets";
    return out;
}

// Fixture for the three corpus tests. accepts() counts any exception as a rejection, whatever its
// type or text, so the corpus pins down verdicts and not messages.
class ParseCorpusTest : public ParseTest {
protected:
    // This parser's verdict.
    static bool accepts(const Snippet &s) { return !parse_text(s.src, s.kind).raised; }
};

TEST_F(ParseCorpusTest, AgreesWithReference) {
    std::vector<Snippet> snippets(std::begin(kAgree), std::end(kAgree));
    std::string ref = reference_verdicts(snippets);
    // Fatal, unlike the same check inside reference_verdicts(): the loop indexes ref by snippet
    // number and would run past its end if verdicts were missing.
    ASSERT_EQ(ref.size(), snippets.size());
    size_t accepted = 0;
    for (size_t i = 0; i < snippets.size(); ++i) {
        bool ref_accepts = ref[i] == '1';
        accepted += ref_accepts;
        // Called directly and not through accepts(), because the failure message needs out.text,
        // the tree or error this parser came to.
        ParseOutcome out = parse_text(snippets[i].src, snippets[i].kind);
        EXPECT_EQ(!out.raised, ref_accepts) << mode_name(snippets[i].kind) << " snippet: " << snippets[i].src
                                            << "\nhere: " << out.text;
    }
    // The corpus exercises both verdicts.
    EXPECT_GT(accepted, 40u);
    // Together with the check above, this catches a reference that answers the same for every
    // snippet: all accepted makes this difference 0, all rejected makes accepted 0. The
    // subtraction can't wrap, as accepted grows by at most one per snippet.
    EXPECT_GT(snippets.size() - accepted, 30u);
}

TEST_F(ParseCorpusTest, FeaturesOutsideTheGrammar) {
    std::vector<Snippet> snippets(std::begin(kNotInGrammar), std::end(kNotInGrammar));
    std::string ref = reference_verdicts(snippets);
    ASSERT_EQ(ref.size(), snippets.size());
    for (size_t i = 0; i < snippets.size(); ++i) {
        // Tests the snippet itself first: if the reference refuses it, say because the installed
        // python3 is too old for match or except*, a rejection here would prove nothing about the
        // grammar.
        EXPECT_EQ(ref[i], '1') << "the reference rejects: " << snippets[i].src;
        // Fails once the grammar learns the feature; the snippet then belongs in kAgree.
        EXPECT_FALSE(accepts(snippets[i])) << "accepted here: " << snippets[i].src;
    }
}

TEST_F(ParseCorpusTest, LeftToTheCompiler) {
    std::vector<Snippet> snippets(std::begin(kLeftToCompiler), std::end(kLeftToCompiler));
    std::string ref = reference_verdicts(snippets);
    ASSERT_EQ(ref.size(), snippets.size());
    for (size_t i = 0; i < snippets.size(); ++i) {
        // The mirror image of the test before. For "1 = 2\n" the reference must answer '0' while
        // this parser builds a tree; a snippet that both refuse belongs in kAgree.
        EXPECT_EQ(ref[i], '0') << "the reference accepts: " << snippets[i].src;
        EXPECT_TRUE(accepts(snippets[i])) << "rejected here: " << snippets[i].src;
    }
}

}  // namespace

// How identifiers resolve: exact slots and kinds for the tricky cases, and,
// over a corpus, agreement with the reference implementation's symbol
// tables on where each name lives (local, cell, free, global, or looked up
// by name).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "compile_support.h"
#include "py/scope.h"

namespace {

struct ScopeCase {
    const char *src;
    const char *path;     // the scope, as name@line/name@line
    const char *summary;  // ScopeDump::summary()
};

const ScopeCase kScopes[] = {
    // *args comes after the keyword-only parameters, which keep their order.
    {"def f(a, *args, b):\n    pass\n", "f@1", "a=local0(p) b=local1(p) args=local2(p)"},
    {"def f(*args, a, b, **kw):\n    pass\n", "f@1", "a=local0(p) b=local1(p) args=local2(p) kw=local3(p)"},
    {"f = lambda x, *y, z=1, **w: 0\n", "<lambda>@1", "x=local0(p) z=local1(p) y=local2(p) w=local3(p)"},
    // A function's global reads become explicit globals; its assignments
    // are locals.
    {"def f(a):\n    b = a + g\n    return b\n", "f@1", "a=local0(p) g=global b=local1"},
    // A loop variable closed over: a cell numbered after the plain locals;
    // the inner function gets it as free variable 0.
    {"def f(n):\n    fs = []\n    for i in n:\n        fs.append(lambda: i)\n", "f@1",
     "n=local0(p) fs=local1 i=cell2"},
    {"def f(n):\n    fs = []\n    for i in n:\n        fs.append(lambda: i)\n", "f@1/<lambda>@4", "i=free0"},
    // A parameter that is closed over keeps its parameter slot.
    {"def f(a, b):\n    return lambda: b\n", "f@1", "a=local0(p) b=cell1(p)"},
    // Free variables in the order the enclosing scope lists its cells.
    {"def f():\n    a = 1\n    b = 2\n    def g():\n        return b, a\n", "f@1/g@4", "b=free1 a=free0"},
    // A scope in between passes the variable through as a free variable.
    {"def f():\n    x = 1\n    def g():\n        def h():\n            return x\n", "f@1/g@3", "h=local1 x=free0"},
    {"def f():\n    x = 1\n    def g():\n        def h():\n            return x\n", "f@1/g@3/h@4", "x=free0"},
    // Class attributes are not seen by methods...
    {"class C:\n    x = 1\n    def m(self):\n        return x\n", "C@1/m@3", "self=local0(p) x=global"},
    // ...but a class body can read its function's variables.
    {"def f():\n    x = 1\n    class C:\n        y = x\n", "f@1/C@3",
     "__class__=local1 __name__=name __module__=name __qualname__=name x=free0 y=name"},
    // global and nonlocal.
    {"def f():\n    global x\n    x = 1\n", "f@1", "x=global"},
    {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n", "f@1", "x=cell1 g=local0"},
    {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n", "f@1/g@3", "x=free0"},
    // A named expression in a comprehension binds in the enclosing scope.
    {"def f(z):\n    [y := i for i in z]\n    return y\n", "f@1", "z=local0(p) y=cell1"},
    {"def f(z):\n    [y := i for i in z]\n    return y\n", "f@1/<listcomp>@2", "''=local1(p) i=local2 y=free0"},
    {"[y := i for i in z]\n", "<listcomp>@1", "''=local0(p) i=local1 y=global"},
    // An annotation without a value declares a local.
    {"def f():\n    x: int\n    return x\n", "f@1", "x=local0"},
    // super() closes over the class cell.
    {"class C:\n    def m(self):\n        return super()\n", "C@1",
     "__class__=cell0 __name__=name __module__=name __qualname__=name m=name"},
    {"class C:\n    def m(self):\n        return super()\n", "C@1/m@2", "self=local1(p) super=global __class__=free0"},
    // Comprehension variables stay in the comprehension.
    {"def f(y):\n    return [x for x in y]\n", "f@1", "y=local0(p)"},
};

class ScopeTest : public CompileTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeTest, Resolution) {
    const ScopeCase &c = GetParam();
    CompileResult r = compile_source(c.src);
    ASSERT_FALSE(r.raised) << r.error << "\n" << c.src;
    EXPECT_TRUE(r.verified) << r.verify_error;
    const ScopeDump *s = r.scope(c.path);
    ASSERT_NE(s, nullptr) << "no scope " << c.path << " in:\n" << c.src;
    EXPECT_EQ(s->summary(), c.summary) << c.src;
}

INSTANTIATE_TEST_SUITE_P(Compiler, ScopeTest, ::testing::ValuesIn(kScopes));

// ---------------------------------------------------------------------------
// Agreement with the reference's symbol tables.

// Snippets inside the language both compilers accept, without annotations
// (which the reference evaluates and this compiler ignores).
const char *const kSymtableCorpus[] = {
    "def f(a, b=1, *c, d, **e):\n    return a + b + d + g\n",
    "def f():\n    x = 1\n    def g():\n        return x\n    return g\n",
    "def f():\n    x = 1\n    def g():\n        def h():\n            return x\n        return h\n",
    "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x += 1\n",
    "def f():\n    global y\n    y = 1\n    def g():\n        return y\n",
    "def f(n):\n    return [i * n for i in range(n) if i % n]\n",
    "def f(n):\n    return {k: v for k, v in n}, {s for s in n}, (g for g in n)\n",
    "def f(n):\n    return [[i + j for j in n] for i in n]\n",
    "def f(n):\n    return lambda x, *y, **z: (x, y, z, n)\n",
    "class C:\n    a = 1\n    def m(self):\n        return a\n",
    "def f():\n    x = 1\n    class C:\n        y = x\n        def m(self):\n            return x\n",
    "class C:\n    def m(self):\n        return super().m()\n",
    "def f(z):\n    [y := i for i in z]\n    return y\n",
    "def f():\n    try:\n        pass\n    except E as e:\n        return e\n",
    "def f():\n    with a as (b, c):\n        for d, *e in b:\n            del d\n",
    "def f():\n    import a.b\n    from c import d as e\n    return a, e\n",
    "def f(a):\n    def g(b=a):\n        return b\n    return g\n",
    "@d\ndef f():\n    @e\n    def g():\n        return f\n",
    "async def f(a):\n    async for b in a:\n        await b\n",
    "def f():\n    x = 1\n    def g():\n        x = 2\n        def h():\n            return x\n",
    "def f():\n    def g():\n        return x\n    x = 1\n",
    "def f(x):\n    def g():\n        return [x for _ in x]\n",
    "x = [a for a in b]\ny = (c for c in d)\n",
    "def outer():\n    a = 1\n    def mid():\n        b = 2\n        def inner():\n            return a, b\n",
    "def f(*args):\n    return lambda: args\n",
};

// The reference's answer, per scope: name -> category.
using ScopeTable = std::map<std::string, std::map<std::string, std::string>>;

ScopeTable parse_reference(const std::string &block) {
    ScopeTable t;
    std::istringstream in(block);
    std::string line;
    std::string cur;
    while (std::getline(in, line)) {
        if (line.rfind("scope ", 0) == 0) {
            cur = line.substr(6);
            t[cur];
        } else if (line.rfind("  ", 0) == 0) {
            std::istringstream f(line);
            std::string name, cat;
            f >> name >> cat;
            t[cur][name] = cat;
        }
    }
    return t;
}

// Scope names without the angle brackets of <lambda>, <listcomp>, ...,
// as the reference writes them.
std::string reference_path(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c != '<' && c != '>') {
            out += c;
        }
    }
    return out;
}

ScopeTable our_table(const CompileResult &r) {
    ScopeTable t;
    for (const ScopeDump &s : r.scopes) {
        if (s.path.empty()) {
            continue;  // the module, which the reference's dump leaves out
        }
        auto &names = t[reference_path(s.path)];
        bool name_scope = s.kind == SCOPE_CLASS;
        for (const IdDump &id : s.ids) {
            // The compiler's own names: the comprehension's parameter and
            // the class body's bookkeeping.
            if (id.name.empty() || (name_scope && (id.name == "__class__" || id.name == "__module__" ||
                                                   id.name == "__qualname__" || id.name == "__name__"))) {
                continue;
            }
            std::string cat;
            switch (id.kind) {
                case ID_INFO_KIND_LOCAL:
                    cat = "local";
                    break;
                case ID_INFO_KIND_CELL:
                    cat = "cell";
                    break;
                case ID_INFO_KIND_FREE:
                    cat = "free";
                    break;
                case ID_INFO_KIND_GLOBAL_EXPLICIT:
                    cat = "global";
                    break;
                default:
                    cat = name_scope ? "name" : "global";
                    break;
            }
            names[id.name] = cat;
        }
    }
    return t;
}

std::string render(const ScopeTable &t) {
    std::string out;
    for (const auto &[scope, names] : t) {
        out += "scope " + scope + "\n";
        for (const auto &[name, cat] : names) {
            out += "  " + name + " " + cat + "\n";
        }
    }
    return out;
}

TEST_F(CompileTest, ScopesAgreeWithReferenceSymbolTables) {
    std::vector<std::string> snippets(std::begin(kSymtableCorpus), std::end(kSymtableCorpus));
    std::string ref = ask_reference("symtable", snippets);
    std::vector<std::string> blocks;
    size_t pos = 0;
    for (size_t end; (end = ref.find("end\n", pos)) != std::string::npos; pos = end + 4) {
        blocks.push_back(ref.substr(pos, end - pos));
    }
    ASSERT_EQ(blocks.size(), snippets.size());
    for (size_t i = 0; i < snippets.size(); ++i) {
        ScopeTable want = parse_reference(blocks[i]);
        // The reference lists the class cell implicitly only in methods.
        for (auto &[scope, names] : want) {
            names.erase(".0");
        }
        CompileResult r = compile_source(snippets[i]);
        ASSERT_FALSE(r.raised) << r.error << "\n" << snippets[i];
        EXPECT_TRUE(r.verified) << r.verify_error;
        EXPECT_EQ(render(our_table(r)), render(want)) << snippets[i];
    }
}

}  // namespace

// The compile-time errors: each message, the line it is reported at (the
// offending node's, or the scope's when the node is a leaf) and the scope
// named in the traceback entry.
#include <gtest/gtest.h>

#include "compile_support.h"
#include "py/compile.h"
#include "py/objexcept.h"

namespace {

// message leaves out the "SyntaxError: " prefix, which the test adds. Lines count from 1, and
// block is "<module>" for code outside any function or class.
struct CompileError {
    const char *src;
    const char *message;
    size_t line;
    const char *block;
};

const CompileError kErrors[] = {
    // Parameters.
    {"def f(*a, *b): pass\n", "invalid syntax", 1, "f"},
    {"def f(**k, a): pass\n", "invalid syntax", 1, "f"},
    {"f = lambda *a, *b: 0\n", "invalid syntax", 1, "<lambda>"},
    {"def f(a, b, a): pass\n", "argument name reused", 1, "f"},
    {"f = lambda a, a: 0\n", "argument name reused", 1, "<lambda>"},
    {"def f(a=1, b): pass\n", "non-default argument follows default argument", 1, "<module>"},
    // b is a leaf with no line of its own: the scope's line is reported.
    {"def g():\n    f = lambda a=1, b: 0\n", "non-default argument follows default argument", 1, "g"},
    // Assignment targets.
    {"a, *b, *c = d\n", "multiple *x in assignment", 1, "<module>"},
    {"x = 1\n1 = 2\n", "can't assign to expression", 1, "<module>"},
    {"x = 1\nf() = 3\n", "can't assign to expression", 2, "<module>"},
    {"[x for x in y] = 1\n", "can't assign to expression", 1, "<module>"},
    {"(a, b) += 1\n", "can't assign to expression", 1, "<module>"},
    {"a + b = 1\n", "can't assign to expression", 1, "<module>"},
    {"x = (a.b := 1)\n", "can't assign to expression", 1, "<module>"},
    {"x = *a\n", "*x must be assignment target", 1, "<module>"},
    {"print(*a, [*b])\n", "*x must be assignment target", 1, "<module>"},
    {"del f()\n", "can't delete expression", 1, "<module>"},
    {"del 1\n", "can't delete expression", 1, "<module>"},
    {"del [x for x in y]\n", "can't delete expression", 1, "<module>"},
    // Flow.
    {"x = 1\nreturn 5\n", "'return' outside function", 2, "<module>"},
    {"class C:\n    return\n", "'return' outside function", 2, "C"},
    {"break\n", "'break'/'continue' outside loop", 1, "<module>"},
    {"def f():\n    for x in y:\n        def g():\n            continue\n", "'break'/'continue' outside loop", 4, "g"},
    {"while x:\n    pass\nelse:\n    break\n", "'break'/'continue' outside loop", 4, "<module>"},
    {"yield 1\n", "'yield' outside function", 1, "<module>"},
    {"class C:\n    x = yield\n", "'yield' outside function", 2, "C"},
    {"def f():\n    return [(yield) for i in y]\n", "'yield' outside function", 2, "<listcomp>"},
    {"async def f():\n    yield from x\n", "'yield from' inside async function", 2, "f"},
    {"await x\n", "'await' outside function", 1, "<module>"},
    {"def f():\n    return [await x for i in y]\n", "'await' outside function", 2, "<listcomp>"},
    {"async for x in y: pass\n", "async for/with outside async function", 1, "<module>"},
    {"def f():\n    async with a: pass\n", "async for/with outside async function", 2, "f"},
    {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3, "<module>"},
    // Names.
    {"def f():\n    from m import *\n", "import * not at module level", 2, "f"},
    {"nonlocal x\n", "can't declare nonlocal in outer code", 1, "<module>"},
    {"def f():\n    x = 1\n    def g():\n        nonlocal y\n", "no binding for nonlocal found", 4, "g"},
    {"x = 1\ndef f():\n    nonlocal x\n", "no binding for nonlocal found", 3, "f"},
    {"def f(x):\n    global x\n", "identifier redefined as global", 2, "f"},
    {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3, "f"},
    {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "identifier redefined as nonlocal", 5, "g"},
    {"def f():\n    global x\n    nonlocal x\n", "identifier redefined as nonlocal", 3, "f"},
    // Displays.
    {"x = {1: 2, 3}\n", "expecting key:value for dict", 1, "<module>"},
    {"x = {1, 2: 3}\n", "expecting just a value for set", 1, "<module>"},
    // Calls.
    {"f(a=1, 2)\n", "positional arg after keyword arg", 1, "<module>"},
    {"f(**d, a)\n", "positional arg after **", 1, "<module>"},
    {"f(**d, *a)\n", "* arg after **", 1, "<module>"},
    {"f(a.b=1)\n", "LHS of keyword arg must be an id", 1, "<module>"},
    {"class C(a=1, B): pass\n", "positional arg after keyword arg", 1, "<module>"},
    {"def f():\n    return super()\n", "super() can't find self", 2, "f"},
    // Decorators.
    {"@zevra.native\ndef f(): pass\n", "invalid zevra decorator", 1, "<module>"},
    {"@zevra.bytecode.x\ndef f(): pass\n", "invalid zevra decorator", 1, "<module>"},
};

// The fixture base gives each row its own freshly set up heap and string table, so one failed
// compilation cannot affect the next row.
class CompileErrorTest : public CompileTest, public ::testing::WithParamInterface<CompileError> {};

TEST_P(CompileErrorTest, MessageLineAndScope) {
    const CompileError &c = GetParam();
    CompileResult r = compile_source(c.src);
    // This has to stop the test, because error, error_line and error_block are filled in only when
    // something was raised.
    ASSERT_TRUE(r.raised) << "compiled without error:\n" << c.src;
    // The whole text is compared, so an exception of another type fails even if its message is the
    // same.
    EXPECT_EQ(r.error, std::string("SyntaxError: ") + c.message) << c.src;
    EXPECT_EQ(r.error_line, c.line) << c.src;
    EXPECT_EQ(r.error_block, c.block) << c.src;
}

// Each row becomes a test of its own, so adding a case takes nothing more than a new line in the
// table.
INSTANTIATE_TEST_SUITE_P(Compiler, CompileErrorTest, ::testing::ValuesIn(kErrors));

// Only the first error is reported.
TEST_F(CompileTest, FirstErrorWins) {
    CompileResult r = compile_source("def f():\n    return\nbreak\nx = *a\n");
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error, "SyntaxError: 'break'/'continue' outside loop");
    EXPECT_EQ(r.error_line, 3u);
}

// The traceback entry names the source file.
TEST_F(CompileTest, ErrorNamesTheSourceFile) {
    // The test sets up its own handler because compile_source always uses the name "<test>" and
    // does not keep the file entry of the traceback.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const char *src = "break\n";
        // The 6 is the length of "break\n", five letters and the newline, and has to change
        // together with src.
        zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("prog.py"), src, 6, 0);
        zv_parse_tree_t tree = zv_parse(lex, ZV_PARSE_FILE_INPUT);
        zv_compile(&tree, qstr_from_str("prog.py"), false);
        // FAIL returns from the function, so the handler in this frame has to be unlinked first.
        nlr_pop();
        FAIL() << "no error";
    } else {
        size_t n = 0;
        size_t *values = nullptr;
        zv_obj_exception_get_traceback(ZV_OBJ_FROM_PTR(nlr.ret_val), &n, &values);
        // Exactly one entry is expected, holding file, line and block. Stopping here when the
        // count differs also protects the reads below, since values starts as null.
        ASSERT_EQ(n, 3u);
        EXPECT_STREQ(qstr_str(values[0]), "prog.py");
        EXPECT_EQ(values[1], 1u);
    }
}

}  // namespace

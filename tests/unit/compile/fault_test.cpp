// Faults the compiler's rules would have if read literally, and the limits
// of the byte-code format, each with the behaviour built instead.
#include <gtest/gtest.h>

#include "compile_support.h"
#include "py/compile.h"
#include "py/gc_test.h"
#include "py/objexcept.h"
#include "py/scope.h"

namespace {

class FaultTest : public CompileTest {
protected:
    void TearDown() override {
        gc_test_fail_allocation_at(0);
        const char *problem = nullptr;
        EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
        CompileTest::TearDown();
    }

    // Compiles src with zv_compile; answers the exception's text (empty when
    // none) and whether the parse tree was freed.
    static std::string compile_with_zv_compile(const std::string &src, bool *tree_freed) {
        // The tree lives in memory the collector scans (this frame), and is
        // read back after a jump: its address is taken, so it is not kept in
        // a register.
        zv_parse_tree_t trees[1] = {};
        std::string error;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
            trees[0] = zv_parse(lex, ZV_PARSE_FILE_INPUT);
            zv_compile(&trees[0], qstr_from_str("<test>"), false);
            nlr_pop();
        } else {
            CapturePrint cp;
            zv_obj_print_helper(&cp.print, ZV_OBJ_FROM_PTR(nlr.ret_val), PRINT_EXC);
            error = cp.text;
        }
        *tree_freed = trees[0].chunk == nullptr && trees[0].root == ZV_PARSE_NODE_NULL;
        return error;
    }
};

// ---------------------------------------------------------------------------
// The *args slot.

// Read literally, "move *args to the place of the last plain parameter"
// would swap args with b in def f(a, b, *args) and bind the second
// positional argument to the wrong slot. The move is only made past
// keyword-only parameters.
TEST_F(FaultTest, StarArgsAfterPositionalParametersStaysInPlace) {
    const struct {
        const char *src;
        const char *summary;
    } cases[] = {
        {"def f(a, b, *args):\n    pass\n", "a=local0(p) b=local1(p) args=local2(p)"},
        {"def f(a, b, *args, **kw):\n    pass\n", "a=local0(p) b=local1(p) args=local2(p) kw=local3(p)"},
        {"def f(a, *args, b, c):\n    pass\n", "a=local0(p) b=local1(p) c=local2(p) args=local3(p)"},
        {"def f(*args):\n    pass\n", "args=local0(p)"},
    };
    for (const auto &c : cases) {
        CompileResult r = compile_source(c.src);
        ASSERT_FALSE(r.raised) << r.error;
        const ScopeDump *s = r.scope("f@1");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->summary(), c.summary) << c.src;
    }
    // The parameter names in the prelude follow the slots.
    EXPECT_NE(listing_of("def f(a, b, *args):\n    pass\n").find("child 0: code f\n  args: a b\n"), std::string::npos);
    EXPECT_NE(listing_of("def f(a, *args, b, c):\n    pass\n").find("child 0: code f\n  args: a b c\n"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Deep nesting.

std::string nested(const char *open, const char *middle, const char *close, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += open;
    }
    s += middle;
    for (size_t i = 0; i < n; ++i) {
        s += close;
    }
    return s;
}

// Each shape recurses in a different part of the compiler: expressions,
// assignment targets and delete targets. (A chain of `not` in a condition
// is compiled by a tail call, which needs no stack per level.) A smaller
// stack limit keeps the sources, and the parser's memory for them, small.
TEST_F(FaultTest, DeepNestingRaisesTheRecursionError) {
    zv_stack_set_limit(64 * 1024);
    const size_t n = 3000;
    const std::string sources[] = {
        "x = " + nested("[", "1", "]", n) + "\n",
        "x = " + nested("-", "y", "", n) + "\n",
        "x = " + nested("(", "y", ",)", n) + "\n",
        nested("(", "a", ",)", n) + " = b\n",
        "del " + nested("(", "a", ",)", n) + "\n",
        "for " + nested("[", "a", "]", n) + " in b:\n    pass\n",
    };
    for (const std::string &src : sources) {
        bool freed = false;
        EXPECT_EQ(compile_with_zv_compile(src, &freed), "RuntimeError: maximum recursion depth exceeded")
            << src.substr(0, 40);
        EXPECT_TRUE(freed) << "the parse tree was not freed";
    }
    // Moderate nesting compiles.
    EXPECT_NE(listing_of("x = " + nested("[", "1", "]", 50) + "\n").find("BUILD_LIST 1"), std::string::npos);
    zv_stack_set_limit(256 * 1024);
}

// ---------------------------------------------------------------------------
// Closure limits: the closure's cell count and each cell's slot are one
// byte in the byte code.

std::string closure_source(size_t n_closed, size_t n_plain_locals_before) {
    std::string src = "def f():\n";
    for (size_t i = 0; i < n_plain_locals_before; ++i) {
        src += "    p" + std::to_string(i) + " = 0\n";
    }
    for (size_t i = 0; i < n_closed; ++i) {
        src += "    c" + std::to_string(i) + " = 0\n";
    }
    src += "    def g():\n        return (";
    for (size_t i = 0; i < n_closed; ++i) {
        src += "c" + std::to_string(i) + ", ";
    }
    src += ")\n    return g\n";
    return src;
}

// Free variables that come from two enclosing functions, 128 cells in each
// (so no cell needs a slot above 255), reach past 255 in the innermost.
std::string two_level_closure_source(size_t n_outer, size_t n_inner) {
    std::string src = "def f():\n";
    for (size_t i = 0; i < n_outer; ++i) {
        src += "    c" + std::to_string(i) + " = 0\n";
    }
    src += "    def g():\n";
    for (size_t i = 0; i < n_inner; ++i) {
        src += "        d" + std::to_string(i) + " = 0\n";
    }
    src += "        return lambda: (";
    for (size_t i = 0; i < n_outer; ++i) {
        src += "c" + std::to_string(i) + ", ";
    }
    for (size_t i = 0; i < n_inner; ++i) {
        src += "d" + std::to_string(i) + ", ";
    }
    return src + ")\n    return g\n";
}

TEST_F(FaultTest, MoreThan255ClosedOverVariablesIsASyntaxError) {
    CompileResult one = compile_source(closure_source(255, 0));
    ASSERT_FALSE(one.raised) << one.error;
    EXPECT_TRUE(one.verified) << one.verify_error;
    EXPECT_NE(one.listing.find("MAKE_CLOSURE child=0 n_closed=255"), std::string::npos);

    CompileResult two = compile_source(two_level_closure_source(128, 127));
    ASSERT_FALSE(two.raised) << two.error;
    EXPECT_TRUE(two.verified) << two.verify_error;
    EXPECT_NE(two.listing.find("MAKE_CLOSURE child=0 n_closed=255"), std::string::npos);

    CompileResult bad = compile_source(two_level_closure_source(128, 128));
    ASSERT_TRUE(bad.raised);
    EXPECT_EQ(bad.error, "SyntaxError: too many closed-over variables");
    EXPECT_EQ(bad.error_block, "<lambda>");
    EXPECT_EQ(bad.error_line, 3 + 128 + 128u);
}

// f's locals come first (the plain ones, then g), then its cells: with 254
// plain locals and g, the only cell takes slot 255, the last a cell can
// have; one more local pushes it to 256.
TEST_F(FaultTest, CellSlotAbove255IsASyntaxError) {
    CompileResult ok = compile_source(closure_source(1, 254));
    ASSERT_FALSE(ok.raised) << ok.error;
    EXPECT_TRUE(ok.verified) << ok.verify_error;
    const ScopeDump *f = ok.scope("f@1");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->find("c0"), nullptr);
    EXPECT_EQ(f->find("c0")->kind, ID_INFO_KIND_CELL);
    EXPECT_EQ(f->find("c0")->local_num, 255);
    EXPECT_NE(ok.listing.find("  cells: 255\n"), std::string::npos);

    CompileResult bad = compile_source(closure_source(1, 255));
    ASSERT_TRUE(bad.raised);
    EXPECT_EQ(bad.error, "SyntaxError: too many locals before a closed-over variable");
    EXPECT_EQ(bad.error_block, "f");
    EXPECT_EQ(bad.error_line, 1u);
}

// ---------------------------------------------------------------------------
// The counting loop evaluates range's arguments left to right.

TEST_F(FaultTest, CountingLoopEvaluatesStartBeforeEnd) {
    // Start, end, then ROT_TWO leaves (end, counter) as the loop needs.
    EXPECT_EQ(code_block(listing_of("for i in range(a, b):\n    pass\n"), "code <module>"), R"(  0 LOAD_NAME a
  2 LOAD_NAME b
  4 ROT_TWO
  5 JUMP 12
  7 DUP_TOP
  8 STORE_NAME i
  10 LOAD_CONST_SMALL_INT_MULTI 1
  11 BINARY_OP_MULTI 14 INPLACE_ADD
  12 DUP_TOP_TWO
  13 ROT_TWO
  14 BINARY_OP_MULTI 0 LESS
  15 POP_JUMP_IF_TRUE 7
  17 POP_TOP
  18 POP_TOP
  19 LOAD_CONST_NONE
  20 RETURN_VALUE
)");
    // A constant start cannot be observed: no ROT_TWO.
    const std::string prefix = "  0 LOAD_NAME b\n  2 LOAD_CONST_SMALL_INT_MULTI 0\n  3 JUMP 10\n";
    EXPECT_EQ(code_block(listing_of("for i in range(b):\n    pass\n"), "code <module>").substr(0, prefix.size()), prefix);
}

// ---------------------------------------------------------------------------
// Call limits: each count of a call instruction is one byte; the * argument
// positions go into a small int.

std::string call_source(size_t n_pos, size_t n_kw) {
    std::string src = "f(";
    for (size_t i = 0; i < n_pos; ++i) {
        src += "0, ";
    }
    for (size_t i = 0; i < n_kw; ++i) {
        src += "k" + std::to_string(i) + "=0, ";
    }
    return src + ")\n";
}

TEST_F(FaultTest, CallCountsAboveOneByteAreASyntaxError) {
    EXPECT_NE(listing_of(call_source(255, 0)).find("CALL_FUNCTION n_pos=255 n_kw=0"), std::string::npos);
    EXPECT_NE(listing_of(call_source(0, 255)).find("CALL_FUNCTION n_pos=0 n_kw=255"), std::string::npos);
    for (auto [pos, kw] : {std::pair<size_t, size_t>{256, 0}, {0, 256}}) {
        CompileResult r = compile_source(call_source(pos, kw));
        ASSERT_TRUE(r.raised) << pos << " " << kw;
        EXPECT_EQ(r.error, "SyntaxError: too many args");
    }
}

TEST_F(FaultTest, StarArgumentPositionLimit) {
    auto src = [](size_t before) {
        std::string s = "f(";
        for (size_t i = 0; i < before; ++i) {
            s += "0, ";
        }
        return s + "*a)\n";
    };
    EXPECT_NE(listing_of(src(29)).find("LOAD_CONST_SMALL_INT 536870912"), std::string::npos);
    CompileResult r = compile_source(src(30));
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.error, "SyntaxError: too many args");
}

// ---------------------------------------------------------------------------
// OrderedDict of a display: only a dictionary display's items can be stored
// into the new mapping; other braces are an ordinary call.

TEST_F(FaultTest, OrderedDictOfASetOrComprehensionIsAPlainCall) {
    EXPECT_EQ(code_block(listing_of("d = OrderedDict({1, 2})\n"), "code <module>"), R"(  0 LOAD_NAME OrderedDict
  2 LOAD_CONST_SMALL_INT_MULTI 1
  3 LOAD_CONST_SMALL_INT_MULTI 2
  4 BUILD_SET 2
  6 CALL_FUNCTION n_pos=1 n_kw=0
  8 STORE_NAME d
  10 LOAD_CONST_NONE
  11 RETURN_VALUE
)");
    EXPECT_NE(listing_of("d = OrderedDict({k: 1 for k in y})\n").find("CALL_FUNCTION n_pos=1 n_kw=0\n  "),
              std::string::npos);
    EXPECT_NE(listing_of("d = OrderedDict({})\n").find("CALL_FUNCTION n_pos=0 n_kw=0\n  4 STORE_NAME d"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// A class body's __class__ is a placeholder local without a slot (a cell
// only when a method closes over it): the body's own uses of the name must
// not become a fast store into a frame with no local slots.

TEST_F(FaultTest, ClassBodyUsesOfClassNameTheNamespace) {
    EXPECT_EQ(code_block(listing_of("class C:\n    __class__ = 1\n    x = __class__\n"), "child 0: code C"),
              R"(  0 LOAD_NAME __name__
  2 STORE_NAME __module__
  4 LOAD_CONST_STRING C
  6 STORE_NAME __qualname__
  8 LOAD_CONST_SMALL_INT_MULTI 1
  9 STORE_NAME __class__
  11 LOAD_NAME __class__
  13 STORE_NAME x
  15 LOAD_CONST_NONE
  16 RETURN_VALUE
)");
    // With a method using it, the body's uses are of the cell.
    std::string with_cell = listing_of("class C:\n    x = __class__\n    def m(self):\n        return __class__\n");
    EXPECT_NE(code_block(with_cell, "child 0: code C").find("  8 LOAD_DEREF 0\n  10 STORE_NAME x\n"),
              std::string::npos)
        << with_cell;
}

// ---------------------------------------------------------------------------
// Running out of memory anywhere in the compiler raises MemoryError, frees
// the parse tree and leaves the heap sound.

TEST_F(FaultTest, OutOfMemoryAnywhereIsAMemoryError) {
    const std::string src =
        "import m\n"
        "class C(B):\n"
        "    def f(self, a, *b, c=1, **d):\n"
        "        x = [i + a for i in b if i]\n"
        "        try:\n"
        "            return super().f(lambda: x, *b, k=c)\n"
        "        except E as e:\n"
        "            raise\n"
        "def g():\n"
        "    for i in range(3):\n"
        "        yield i\n";
    // The parse must succeed; only the compiler's allocations fail.
    bool reached_end = false;
    size_t failures = 0;
    for (size_t n = 1; n < 5000 && !reached_end; ++n) {
        zv_parse_tree_t trees[1] = {};
        std::string error;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
            trees[0] = zv_parse(lex, ZV_PARSE_FILE_INPUT);
            gc_test_fail_allocation_at(n);
            zv_compile(&trees[0], qstr_from_str("<test>"), false);
            reached_end = gc_test_pending_failure() != 0;
            gc_test_fail_allocation_at(0);
            nlr_pop();
        } else {
            gc_test_fail_allocation_at(0);
            CapturePrint cp;
            zv_obj_print_helper(&cp.print, ZV_OBJ_FROM_PTR(nlr.ret_val), PRINT_EXC);
            error = cp.text;
            ++failures;
            EXPECT_EQ(error.rfind("MemoryError", 0), 0u) << "allocation " << n << ": " << error;
        }
        EXPECT_TRUE(trees[0].chunk == nullptr) << "allocation " << n << ": the parse tree was not freed";
        const char *problem = nullptr;
        ASSERT_TRUE(gc_check_consistency(&problem)) << "allocation " << n << ": " << problem;
    }
    EXPECT_TRUE(reached_end);
    EXPECT_GT(failures, 20u);
}

}  // namespace

// Lines, indentation, brackets, continuation lines and line ends.
#include <gtest/gtest.h>

#include <string>

#include "lexer_support.h"

namespace {
struct Case {
    const char *src;
    const char *tokens;
};

size_t count_kind(const std::vector<Tok> &toks, zv_token_kind_t kind) {
    size_t n = 0;
    for (const Tok &t : toks) {
        n += t.kind == kind;
    }
    return n;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, from.size(), to);
    }
    return s;
}
}  // namespace

class LexerIndent : public LexerTest {};

TEST_F(LexerIndent, BlocksAndDedents) {
    static const Case cases[] = {
        {"if x:\n    y\nz\n",
         "KW_IF NAME(x) DEL_COLON NEWLINE INDENT NAME(y) NEWLINE DEDENT NAME(z) NEWLINE END"},
        // Several levels closed by one line, and the rest at the end of input.
        {"a:\n b:\n  c\nd:\n e\n",
         "NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEL_COLON NEWLINE INDENT NAME(c) NEWLINE "
         "DEDENT DEDENT NAME(d) DEL_COLON NEWLINE INDENT NAME(e) NEWLINE DEDENT END"},
        // The last line has no newline: NEWLINE is supplied, then the dedents.
        {"if a:\n  b", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE DEDENT END"},
        {"x", "NAME(x) NEWLINE END"},
        {"x\n", "NAME(x) NEWLINE END"},
        {"", "END"},
        {"\n", "NEWLINE END"},
        {"   ", "NEWLINE END"},
        {"# only a comment", "NEWLINE END"},
        // Blank lines, and comment lines at any indentation, change nothing.
        {"if a:\n    b\n\n  # c\n      \n    d\n",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(d) NEWLINE DEDENT END"},
        {"x = 1 # c\n\n\ny # c\n", "NAME(x) DEL_EQUAL INTEGER(1) NEWLINE NAME(y) NEWLINE END"},
        // Dedent to a column that was never a level.
        {"if a:\n    b\n  c\n",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEDENT_MISMATCH DEDENT NAME(c) NEWLINE END"},
        // An indented first line is reported as INDENT.
        {"  x = 1\n", "INDENT DEL_EQUAL INTEGER(1) NEWLINE END"},
        // After a blank first line the indentation is an ordinary one.
        {"\n  x\n", "NEWLINE INDENT NAME(x) NEWLINE DEDENT END"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lexed(c.src), c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerIndent, DeepNestingGrowsTheStack) {
    // 25 levels: past the initial room of 10 and several growth steps.
    std::string src;
    for (int i = 0; i < 25; ++i) {
        src += std::string(i * 2, ' ') + "if a:\n";
    }
    src += std::string(50, ' ') + "b\n";
    src += "c\n";
    std::vector<Tok> toks = lex_all(src);
    EXPECT_EQ(count_kind(toks, ZV_TOKEN_INDENT), 25u);
    EXPECT_EQ(count_kind(toks, ZV_TOKEN_DEDENT), 25u);
    ASSERT_GE(toks.size(), 4u);
    // All 25 dedents come together before c.
    size_t n = toks.size();
    EXPECT_EQ(toks[n - 3].kind, ZV_TOKEN_NAME);
    EXPECT_EQ(toks[n - 3].text, "c");
    for (size_t i = n - 28; i < n - 3; ++i) {
        EXPECT_EQ(toks[i].kind, ZV_TOKEN_DEDENT) << i;
    }
    // And back up again to a level popped before, then a mismatch at 3.
    EXPECT_EQ(lexed("a:\n  b:\n    c\n  d:\n    e\n   f\n"),
              "NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEL_COLON NEWLINE INDENT NAME(c) NEWLINE "
              "DEDENT NAME(d) DEL_COLON NEWLINE INDENT NAME(e) DEDENT_MISMATCH DEDENT NAME(f) NEWLINE "
              "DEDENT END");
}

TEST_F(LexerIndent, TabsMoveToTheNextMultipleOfEight) {
    // A tab at column 1 moves to column 9: eight spaces are the same level.
    EXPECT_EQ(lexed("if a:\n\tb\n        c\n"),
              "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END");
    // Two spaces and a tab also reach column 9.
    EXPECT_EQ(lexed("if a:\n  \tb\n\tc\n"),
              "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END");
    // Nine spaces are deeper than one tab.
    EXPECT_EQ(lexed("if a:\n\tb\n         c\n"),
              "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE INDENT NAME(c) NEWLINE DEDENT DEDENT END");
    std::vector<Tok> toks = lex_all("if a:\n\tb\n");
    ASSERT_GE(toks.size(), 6u);
    EXPECT_EQ(toks[5].text, "b");
    EXPECT_EQ(toks[5].column, 9u);
    // Tabs inside a line: stops at 9, 17, ...
    toks = lex_all("x =\t1\t\t2");
    ASSERT_GE(toks.size(), 4u);
    EXPECT_EQ(toks[2].column, 9u);
    EXPECT_EQ(toks[3].column, 25u);
}

TEST_F(LexerIndent, BracketsAndContinuationLinesHideLineEnds) {
    static const Case cases[] = {
        {"x = (1,\n     2)\ny",
         "NAME(x) DEL_EQUAL DEL_PAREN_OPEN INTEGER(1) DEL_COMMA INTEGER(2) DEL_PAREN_CLOSE NEWLINE "
         "NAME(y) NEWLINE END"},
        // Inside brackets indentation means nothing, comments and blank lines neither.
        {"f([\n{a:\n        b}, # c\n\n  ])\nz",
         "NAME(f) DEL_PAREN_OPEN DEL_BRACKET_OPEN DEL_BRACE_OPEN NAME(a) DEL_COLON NAME(b) "
         "DEL_BRACE_CLOSE DEL_COMMA DEL_BRACKET_CLOSE DEL_PAREN_CLOSE NEWLINE NAME(z) NEWLINE END"},
        {"x = 1 + \\\n        2\ny",
         "NAME(x) DEL_EQUAL INTEGER(1) OP_PLUS INTEGER(2) NEWLINE NAME(y) NEWLINE END"},
        {"if a:\n    x = \\\n1\n    y\n",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(x) DEL_EQUAL INTEGER(1) NEWLINE NAME(y) NEWLINE "
         "DEDENT END"},
        // A backslash not before a line end is a stray character.
        {"a \\ b", "NAME(a) INVALID NAME(b) NEWLINE END"},
        // Unclosed bracket: the line ends inside it, up to the end of input.
        {"f(a,\nb", "NAME(f) DEL_PAREN_OPEN NAME(a) DEL_COMMA NAME(b) END"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lexed(c.src), c.tokens) << "source: " << c.src;
    }
    // Lines keep counting through joined lines.
    std::vector<Tok> toks = lex_all("a = (1,\n2,\n3) + \\\n4\nb\n");
    ASSERT_GE(toks.size(), 2u);
    EXPECT_EQ(toks[toks.size() - 3].text, "b");
    EXPECT_EQ(toks[toks.size() - 3].line, 5u);
}

TEST_F(LexerIndent, LineEndsAreNormalised) {
    static const char *sources[] = {
        "if a:\n    b = (1,\n      2)\n\n    c = '''x\ny'''\nd = 'p\\\nq'\ne \\\n  f\n",
        "x = 1\n# c\n\n\n  \ny\n",
        "if a:\n  b\n c\n",
        "s = 'a'\n",
        "a\nb",
    };
    for (const char *src : sources) {
        std::vector<Tok> want = lex_all(src);
        std::string crlf = replace_all(src, "\n", "\r\n");
        std::string cr = replace_all(src, "\n", "\r");
        for (const std::string &variant : {crlf, cr}) {
            std::vector<Tok> got = lex_all(variant);
            ASSERT_EQ(render(got), render(want)) << "source: " << src;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].line, want[i].line) << i << " in " << src;
                EXPECT_EQ(got[i].column, want[i].column) << i << " in " << src;
            }
        }
    }
    // A string keeps a plain newline for either line end.
    EXPECT_EQ(lexed("'''a\r\nb\rc'''"), "STRING(a\\x0ab\\x0ac) NEWLINE END");
    // \r\r\n is two line ends, \n\r two as well.
    std::vector<Tok> toks = lex_all("a\r\r\nb\n\rc");
    ASSERT_EQ(render(toks), "NAME(a) NEWLINE NAME(b) NEWLINE NAME(c) NEWLINE END");
    EXPECT_EQ(toks[2].line, 3u);
    EXPECT_EQ(toks[4].line, 5u);
    // A lone carriage return at the very end is the final newline.
    toks = lex_all("a\r");
    ASSERT_EQ(render(toks), "NAME(a) NEWLINE END");
    EXPECT_EQ(toks[2].line, 2u);
}

TEST_F(LexerIndent, NewlineAndEndPositions) {
    // NEWLINE sits on the line end, END after the last line, also when the
    // final newline had to be supplied.
    for (const char *src : {"ab\ncd\n", "ab\ncd"}) {
        std::vector<Tok> toks = lex_all(src);
        ASSERT_EQ(render(toks), "NAME(ab) NEWLINE NAME(cd) NEWLINE END") << src;
        EXPECT_EQ(toks[1].line, 1u);
        EXPECT_EQ(toks[1].column, 3u);
        EXPECT_EQ(toks[3].line, 2u);
        EXPECT_EQ(toks[3].column, 3u);
        EXPECT_EQ(toks[4].line, 3u);
        EXPECT_EQ(toks[4].column, 1u);
    }
}

// String and bytes literals: prefixes, joining, escapes, unterminated
// literals, and the rewriting of f-strings into a format call.
#include <gtest/gtest.h>

#include <string>

#include "lexer_support.h"
#include "py/objexcept.h"
#include "py/print.h"

namespace {
struct Case {
    const char *src;
    const char *tokens;
};

void check_cases(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(lexed(cases[i].src), cases[i].tokens) << "source: " << cases[i].src;
    }
}

// The tokens of ".format(" ... ")" around the given argument tokens.
std::string format_call(const std::string &args) {
    return "DEL_PERIOD NAME(format) DEL_PAREN_OPEN " + (args.empty() ? "" : args + " ") + "DEL_PAREN_CLOSE";
}
}  // namespace

class LexerStrings : public LexerTest {};

TEST_F(LexerStrings, Prefixes) {
    static const Case cases[] = {
        {"'a' \"b\"", "STRING(ab) NEWLINE END"},
        {"b'a'", "BYTES(a) NEWLINE END"},
        {"u'a'", "STRING(a) NEWLINE END"},
        {"r'\\n'", "STRING(\\x5cn) NEWLINE END"},
        {"br'\\n' rb\"\\t\"", "BYTES(\\x5cn\\x5ct) NEWLINE END"},
        // Prefixes are lower case only, and only these combinations.
        {"B'a'", "NAME(B) STRING(a) NEWLINE END"},
        {"R'a'", "NAME(R) STRING(a) NEWLINE END"},
        {"ur'a'", "NAME(ur) STRING(a) NEWLINE END"},
        {"bu'a'", "NAME(bu) STRING(a) NEWLINE END"},
        {"bb'a'", "NAME(bb) STRING(a) NEWLINE END"},
        {"bf'a'", "NAME(bf) STRING(a) NEWLINE END"},
        // A name that starts like a prefix.
        {"br + rb + f", "NAME(br) OP_PLUS NAME(rb) OP_PLUS NAME(f) NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
    // Every f-string prefix gives a format call.
    for (const char *src : {"f'a'", "rf'a'", "fr'a'"}) {
        EXPECT_EQ(lexed(src), "STRING(a) " + format_call("") + " NEWLINE END") << src;
    }
}

TEST_F(LexerStrings, QuotesAndTripleQuotes) {
    static const Case cases[] = {
        {"''", "STRING() NEWLINE END"},
        {"\"\"\"\"\"\"", "STRING() NEWLINE END"},
        {"'\"'", "STRING(\") NEWLINE END"},
        {"\"'\"", "STRING(') NEWLINE END"},
        {"\"\"\"a\"b\"\"c\"\"\"", "STRING(a\"b\"\"c) NEWLINE END"},
        {"'''a\nb'''", "STRING(a\\x0ab) NEWLINE END"},
        {"'''it's'''", "STRING(it's) NEWLINE END"},
        // An escaped quote does not count towards the closing ones.
        {"'''a\\''''", "STRING(a') NEWLINE END"},
        {"\"a\\\"b\"", "STRING(a\"b) NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
    // Lines inside a literal are counted.
    std::vector<Tok> toks = lex_all("x = '''a\nb\nc'''\ny\n");
    ASSERT_EQ(render(toks), "NAME(x) DEL_EQUAL STRING(a\\x0ab\\x0ac) NEWLINE NAME(y) NEWLINE END");
    EXPECT_EQ(toks[2].line, 1u);
    EXPECT_EQ(toks[2].column, 5u);
    EXPECT_EQ(toks[3].line, 3u);
    EXPECT_EQ(toks[4].line, 4u);
}

TEST_F(LexerStrings, AdjacentLiteralsJoinWhileOfOneKind) {
    static const Case cases[] = {
        {"'a' 'b'", "STRING(ab) NEWLINE END"},
        {"'a' b'b'", "STRING(a) BYTES(b) NEWLINE END"},
        {"b'a' b'b' 'c' 'd'", "BYTES(ab) STRING(cd) NEWLINE END"},
        {"('a'\n   'b' # c\n\n 'c')", "DEL_PAREN_OPEN STRING(abc) DEL_PAREN_CLOSE NEWLINE END"},
        {"'a' \\\n 'b'", "STRING(ab) NEWLINE END"},
        // Outside brackets a line end separates them.
        {"'a'\n'b'", "STRING(a) NEWLINE STRING(b) NEWLINE END"},
        {"'a' # c\n'b'", "STRING(a) NEWLINE STRING(b) NEWLINE END"},
        {"'a''b'", "STRING(ab) NEWLINE END"},
        {"'a'r'\\b'u'c'", "STRING(a\\x5cbc) NEWLINE END"},
        {"'a'.b", "STRING(a) DEL_PERIOD NAME(b) NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
    std::vector<Tok> toks = lex_all("x = ('a'\n 'b')");
    ASSERT_GE(toks.size(), 4u);
    EXPECT_EQ(toks[3].line, 1u);
    EXPECT_EQ(toks[3].column, 6u);
}

TEST_F(LexerStrings, EscapesInStrings) {
    static const Case cases[] = {
        {"'\\\\ \\' \\\"'", "STRING(\\x5c ' \") NEWLINE END"},
        {"'\\a\\b\\f\\n\\r\\t\\v'", "STRING(\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b) NEWLINE END"},
        {"'\\0'", "STRING(\\x00) NEWLINE END"},
        {"'\\101\\1012\\18'", "STRING(AA2\\x018) NEWLINE END"},
        {"'\\777'", "STRING(\\xc7\\xbf) NEWLINE END"},
        {"'\\x41\\x7e'", "STRING(A~) NEWLINE END"},
        {"'\\x80'", "STRING(\\xc2\\x80) NEWLINE END"},
        {"'\\u00e9\\u20AC'", "STRING(\\xc3\\xa9\\xe2\\x82\\xac) NEWLINE END"},
        {"'\\U0001F600'", "STRING(\\xf0\\x9f\\x98\\x80) NEWLINE END"},
        {"'\\U0010ffff'", "STRING(\\xf4\\x8f\\xbf\\xbf) NEWLINE END"},
        // Not an escape: the backslash stays.
        {"'\\q\\8\\ '", "STRING(\\x5cq\\x5c8\\x5c ) NEWLINE END"},
        // Backslash-newline continues the literal on the next line.
        {"'a\\\nb'", "STRING(ab) NEWLINE END"},
        {"'''a\\\nb'''", "STRING(ab) NEWLINE END"},
        // Source bytes outside ASCII pass through.
        {"'\xc3\xa9'", "STRING(\\xc3\\xa9) NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

TEST_F(LexerStrings, EscapesInBytes) {
    static const Case cases[] = {
        {"b'\\x41\\x80\\xff'", "BYTES(A\\x80\\xff) NEWLINE END"},
        {"b'\\x100'", "BYTES(\\x100) NEWLINE END"},
        {"b'\\377\\0'", "BYTES(\\xff\\x00) NEWLINE END"},
        {"b'\\n\\t\\\\'", "BYTES(\\x0a\\x09\\x5c) NEWLINE END"},
        // \u and \U are no escapes in bytes: all six characters stay.
        {"b'\\u0041'", "BYTES(\\x5cu0041) NEWLINE END"},
        {"b'\\U00000041'", "BYTES(\\x5cU00000041) NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

TEST_F(LexerStrings, BadEscapesAndUnterminatedLiterals) {
    static const Case cases[] = {
        {"'\\x4g'", "INVALID NEWLINE END"},
        {"'\\x4'", "INVALID NEWLINE END"},
        {"'\\x'", "INVALID NEWLINE END"},
        {"'\\u12'", "INVALID NEWLINE END"},
        {"'\\u12345'", "STRING(\\xe1\\x88\\xb45) NEWLINE END"},
        {"'\\U00110000'", "INVALID NEWLINE END"},
        {"'\\Uffffffff'", "INVALID NEWLINE END"},
        {"b'\\400'", "INVALID NEWLINE END"},
        {"b'\\777'", "INVALID NEWLINE END"},
        // The rest of a line after a bad literal is lexed as usual.
        {"'\\xz' + 1", "INVALID OP_PLUS INTEGER(1) NEWLINE END"},
        {"'abc", "LONELY_STRING_OPEN NEWLINE END"},
        {"'abc\n'", "LONELY_STRING_OPEN NEWLINE LONELY_STRING_OPEN NEWLINE END"},
        {"'''abc", "LONELY_STRING_OPEN END"},
        {"'''abc''", "LONELY_STRING_OPEN END"},
        {"'\\", "LONELY_STRING_OPEN END"},
        {"'a\\'", "LONELY_STRING_OPEN NEWLINE END"},
        {"b'abc", "LONELY_STRING_OPEN NEWLINE END"},
        {"r'\\'", "LONELY_STRING_OPEN NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

TEST_F(LexerStrings, RawLiterals) {
    static const Case cases[] = {
        {"r'\\''", "STRING(\\x5c') NEWLINE END"},
        {"r'\\\\'", "STRING(\\x5c\\x5c) NEWLINE END"},
        {"r\"\\\"\"", "STRING(\\x5c\") NEWLINE END"},
        {"r'\\x4g\\u12\\N{x}'", "STRING(\\x5cx4g\\x5cu12\\x5cN{x}) NEWLINE END"},
        {"r'a\\\nb'", "STRING(a\\x5c\\x0ab) NEWLINE END"},
        {"rb'\\x00\\''", "BYTES(\\x5cx00\\x5c') NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

TEST_F(LexerStrings, NamedEscapesRaiseNotImplementedError) {
    for (const char *src : {"x = '\\N{DASH}'", "b'\\N{DASH}'", "'''a\n\\N{DASH}'''"}) {
        zv_obj_t exc = catch_exception([&] {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0);
            while (lex->tok_kind != ZV_TOKEN_END) {
                zv_lexer_to_next(lex);
            }
            zv_lexer_free(lex);
        });
        ASSERT_NE(exc, ZV_OBJ_NULL) << src;
        EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_NotImplementedError)) << src;
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        EXPECT_EQ(cap.text, "NotImplementedError: unicode name escapes") << src;
    }
}

TEST_F(LexerStrings, FStringsBecomeAFormatCall) {
    static const Case cases[] = {
        {"f'a{x}b{y!r:>4}'",
         "STRING(a{}b{!r:>4}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(y) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{x=}'",
         "STRING(x={}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{{}}'", "STRING({{}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{x!s}{y!r}'",
         "STRING({!s}{!r}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(y) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // != is an operator of the expression, not a conversion.
        {"f'{a!=b}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) OP_NOT_EQUAL NAME(b) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // A field inside the format spec is a field of its own.
        {"f'{x:{w}}'",
         "STRING({:{}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(w) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // Colons and braces nested in [ ] or { } belong to the expression.
        {"f'{d[1:2]}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(d) DEL_BRACKET_OPEN "
         "INTEGER(1) DEL_COLON INTEGER(2) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE "
         "NEWLINE END"},
        {"f'{ {1:2}[1] }'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN DEL_BRACE_OPEN INTEGER(1) "
         "DEL_COLON INTEGER(2) DEL_BRACE_CLOSE DEL_BRACKET_OPEN INTEGER(1) DEL_BRACKET_CLOSE "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // A '=' that is not the last character of the expression is no request to show it.
        {"f'{x:=^7}'",
         "STRING({:=^7}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // Two f-strings joined share one argument list.
        {"f'{a}' f'{b}'",
         "STRING({}{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // A bytes literal after an f-string is the token after the format call.
        {"f'{a}' b'x'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE BYTES(x) NEWLINE END"},
        // Escapes work in the literal part; raw f-strings keep backslashes.
        {"f'\\t{x}'",
         "STRING(\\x09{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"rf'\\t{x}'",
         "STRING(\\x5ct{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // A triple-quoted f-string may hold the other quote and line ends in a field.
        {"f'''{d[\"a\"]}'''",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(d) DEL_BRACKET_OPEN "
         "STRING(a) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'''{x +\n y}'''",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) OP_PLUS NAME(y) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

// The text of plain literals joined to an f-string, and braces written as
// escapes, are text of the format string: their braces are doubled.
TEST_F(LexerStrings, BracesThatAreTextAreDoubled) {
    const std::string x_arg = format_call("DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA");
    static const Case plain[] = {
        // Without an f-string nothing changes.
        {"'{}' '{}'", "STRING({}{}) NEWLINE END"},
        {"'{' '}'", "STRING({}) NEWLINE END"},
    };
    check_cases(plain, ZV_ARRAY_SIZE(plain));
    struct {
        const char *src;
        const char *text;
    } cases[] = {
        {"'{}' f'{x}'", "{{}}{}"},
        {"f'{x}' '{}'", "{}{{}}"},
        {"'}{' f'{x}' '{'", "}}{{{}{{"},
        {"r'{\\n}' f'{x}'", "{{\\x5cn}}{}"},
        {"'\\x7b' f'{x}'", "{{{}"},
        {"f'\\x7b{x}\\x7d'", "{{{}}}"},
        {"f'\\173{x}\\u007d'", "{{{}}}"},
        {"'a' f'{x}' 'b{'", "a{}b{{"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(lexed(c.src), "STRING(" + std::string(c.text) + ") " + x_arg + " NEWLINE END") << c.src;
    }
    // The shown text of {expr=} is text too.
    EXPECT_EQ(lexed("f'{ {1:2}[1]=}'"),
              "STRING( {{1:2}}[1]={}) " +
                  format_call("DEL_PAREN_OPEN DEL_BRACE_OPEN INTEGER(1) DEL_COLON INTEGER(2) DEL_BRACE_CLOSE "
                              "DEL_BRACKET_OPEN INTEGER(1) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA") +
                  " NEWLINE END");
}

// A replacement field that is never closed ends at the end of its literal
// (or of the input) with an error token, and no format call follows.
TEST_F(LexerStrings, UnclosedReplacementField) {
    static const Case cases[] = {
        {"f'{x'", "MALFORMED_FSTRING NEWLINE END"},
        {"f'{x' + 1", "MALFORMED_FSTRING OP_PLUS INTEGER(1) NEWLINE END"},
        {"f'{x!r'", "MALFORMED_FSTRING NEWLINE END"},
        {"f'{x[}'", "MALFORMED_FSTRING NEWLINE END"},
        {"f'''{x'''", "MALFORMED_FSTRING NEWLINE END"},
        {"'a' f'{x' 'b'", "MALFORMED_FSTRING STRING(b) NEWLINE END"},
        // The literal is unterminated too: at a line end, or at the end of input.
        {"f'{x", "LONELY_STRING_OPEN NEWLINE END"},
        {"f'{x\ny = 1\n", "LONELY_STRING_OPEN NEWLINE NAME(y) DEL_EQUAL INTEGER(1) NEWLINE END"},
        {"f'''{x", "LONELY_STRING_OPEN END"},
        {"f'''{x\n\n", "LONELY_STRING_OPEN END"},
        {"f'{", "LONELY_STRING_OPEN NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

TEST_F(LexerStrings, PositionsAfterAnFString) {
    // The format call's text moves neither the line nor the column of the
    // source, even when a field spans lines.
    std::vector<Tok> toks = lex_all("a = f'''{x\n}'''\nb = 1\n");
    ASSERT_GE(toks.size(), 6u);
    size_t i = 0;
    while (i < toks.size() && !(toks[i].kind == ZV_TOKEN_NAME && toks[i].text == "b")) {
        ++i;
    }
    ASSERT_LT(i + 1, toks.size()) << render(toks);
    EXPECT_EQ(toks[i].line, 3u);
    EXPECT_EQ(toks[i].column, 1u);
    EXPECT_EQ(toks[i + 1].line, 3u);
    EXPECT_EQ(toks[i + 1].column, 3u);
    // Tokens of the same line after an f-string keep their columns.
    toks = lex_all("f'{x}' + y");
    ASSERT_EQ(render(toks), "STRING({}) " + format_call("DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA") +
                                " OP_PLUS NAME(y) NEWLINE END");
    EXPECT_EQ(toks[9].column, 8u);
    EXPECT_EQ(toks[10].column, 10u);
}

// An f-string inside a field is not supported; it must still end.
TEST_F(LexerStrings, NestedFStringEnds) {
    std::vector<Tok> toks = lex_all("f'{f\"{x}\"}'\ny\n", 1000);
    ASSERT_FALSE(toks.empty());
    EXPECT_EQ(toks.back().kind, ZV_TOKEN_END) << render(toks);
}

// Names, keywords, numbers, operators and delimiters.
#include <gtest/gtest.h>

#include <string>

#include "lexer_support.h"

namespace {
// One row of a test table: a source text and the exact rendering expected for it. NEWLINE and END
// close the expected stream even though the source has no line break, so every row has to state
// them.
struct Case {
    // Read as a C string, so a source holding a NUL byte cannot be a row: it would be cut at the
    // NUL. Such a source needs a std::string built with an explicit length.
    const char *src;
    const char *tokens;
};

// The check inside is EXPECT, not ASSERT, so one wrong row does not hide the rows after it. As all
// rows fail at the same place in the code, the message carries the source to tell them apart.
void check_cases(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(lexed(cases[i].src), cases[i].tokens) << "source: " << cases[i].src;
    }
}
}  // namespace

class LexerTokens : public LexerTest {};

// At each position the longest operator wins, and the rest is lexed afresh. In ">>>=" the third
// character rules out ">>=", so ">>" is taken and ">=" remains. ".." falls short of an ellipsis
// and gives two periods. A stray character costs one INVALID token and lexing goes on behind it,
// as "a!b" shows.
TEST_F(LexerTokens, OperatorExamples) {
    static const Case cases[] = {
        {"x:=1", "NAME(x) OP_ASSIGN INTEGER(1) NEWLINE END"},
        {"a->b", "NAME(a) DEL_MINUS_MORE NAME(b) NEWLINE END"},
        {"a<<=b", "NAME(a) DEL_DBL_LESS_EQUAL NAME(b) NEWLINE END"},
        {"..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"!", "INVALID NEWLINE END"},
        {"a!b", "NAME(a) INVALID NAME(b) NEWLINE END"},
        {"a != b", "NAME(a) OP_NOT_EQUAL NAME(b) NEWLINE END"},
        {"...", "ELLIPSIS NEWLINE END"},
        {"....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"x[...]", "NAME(x) DEL_BRACKET_OPEN ELLIPSIS DEL_BRACKET_CLOSE NEWLINE END"},
        // Longest match, one token at a time.
        {"<<<", "OP_DBL_LESS OP_LESS NEWLINE END"},
        {">>>=", "OP_DBL_MORE OP_MORE_EQUAL NEWLINE END"},
        {"***", "OP_DBL_STAR OP_STAR NEWLINE END"},
        {"**==", "DEL_DBL_STAR_EQUAL DEL_EQUAL NEWLINE END"},
        {"///", "OP_DBL_SLASH OP_SLASH NEWLINE END"},
        {"->=", "DEL_MINUS_MORE DEL_EQUAL NEWLINE END"},
        {"-=>", "DEL_MINUS_EQUAL OP_MORE NEWLINE END"},
        {":==", "OP_ASSIGN DEL_EQUAL NEWLINE END"},
        {"===", "OP_DBL_EQUAL DEL_EQUAL NEWLINE END"},
        {"!==", "OP_NOT_EQUAL DEL_EQUAL NEWLINE END"},
        {"<>", "OP_LESS OP_MORE NEWLINE END"},
        {"a.b", "NAME(a) DEL_PERIOD NAME(b) NEWLINE END"},
        // Characters that are no token.
        {"$", "INVALID NEWLINE END"},
        {"a?b", "NAME(a) INVALID NAME(b) NEWLINE END"},
        {"`", "INVALID NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
    // A NUL byte in the source is a stray character, not the end of the
    // encoding table.
    EXPECT_EQ(lexed(std::string("a\0b", 3)), "NAME(a) INVALID NAME(b) NEWLINE END");
}

// Every operator and delimiter kind comes from its text, alone and between
// two names.
TEST_F(LexerTokens, EveryOperatorKindFromItsText) {
    // Relies on the operator and delimiter kinds being contiguous in the enum. A kind without
    // source text inside this range would make kind_source_text return null, which must not reach
    // the std::string below.
    for (int k = ZV_TOKEN_OP_ASSIGN; k <= ZV_TOKEN_DEL_MINUS_MORE; ++k) {
        zv_token_kind_t kind = static_cast<zv_token_kind_t>(k);
        std::string text = kind_source_text(kind);
        // No spaces around the operator, so the lexer has to find both of its ends itself. Only
        // the first three tokens are checked, which leaves open how a source with an unclosed
        // bracket, such as "a(b", ends.
        std::vector<Tok> toks = lex_all("a" + text + "b");
        // Guards the indexing below; being an ASSERT, it ends the whole test at the first kind
        // that yields too few tokens.
        ASSERT_GE(toks.size(), 3u) << text;
        EXPECT_EQ(toks[0].kind, ZV_TOKEN_NAME) << text;
        EXPECT_EQ(toks[1].kind, kind) << text << " gave " << kind_name(toks[1].kind);
        EXPECT_EQ(toks[1].column, 2u) << text;
        EXPECT_EQ(toks[2].kind, ZV_TOKEN_NAME) << text;
        // Columns count from 1: "a" is in column 1, the operator starts in column 2, and the
        // second name follows it directly. For "<<=" that is column 2 + 3 = 5.
        EXPECT_EQ(toks[2].column, 2 + text.size()) << text;
    }
}

TEST_F(LexerTokens, EveryKeywordAndDebugIsTrue) {
    for (int k = ZV_TOKEN_KW_FALSE; k <= ZV_TOKEN_KW_YIELD; ++k) {
        zv_token_kind_t kind = static_cast<zv_token_kind_t>(k);
        // The keyword is the entire source, so it must be recognised at the end of the input with
        // no delimiter after it.
        std::vector<Tok> toks = lex_all(kind_source_text(kind));
        ASSERT_FALSE(toks.empty());
        // __debug__ has a kind and a source text of its own, yet the lexer reports it as KW_TRUE.
        // It is the one kind in the range that does not come back as itself.
        zv_token_kind_t want = kind == ZV_TOKEN_KW___DEBUG__ ? ZV_TOKEN_KW_TRUE : kind;
        EXPECT_EQ(toks[0].kind, want) << kind_source_text(kind) << " gave " << kind_name(toks[0].kind);
    }
    EXPECT_EQ(lexed("x = __debug__"), "NAME(x) DEL_EQUAL KW_TRUE NEWLINE END");
}

TEST_F(LexerTokens, NamesThatAreNotKeywords) {
    // Near misses of keywords: shortened, lengthened or in another case. The doubled backslashes
    // in the expected text are deliberate, since render writes a byte such as 0xc3 as four visible
    // characters.
    static const Case cases[] = {
        {"i iff ifx _if If", "NAME(i) NAME(iff) NAME(ifx) NAME(_if) NAME(If) NEWLINE END"},
        {"Tru Truex true TRUE", "NAME(Tru) NAME(Truex) NAME(true) NAME(TRUE) NEWLINE END"},
        {"__debug __debug__x", "NAME(__debug) NAME(__debug__x) NEWLINE END"},
        {"a zzz yields nonlocals", "NAME(a) NAME(zzz) NAME(yields) NAME(nonlocals) NEWLINE END"},
        {"A Z _ __ x1_2", "NAME(A) NAME(Z) NAME(_) NAME(__) NAME(x1_2) NEWLINE END"},
        {"match case", "NAME(match) NAME(case) NEWLINE END"},
        // Names are UTF-8 bytes.
        {"caf\xc3\xa9 = \xce\xbb", "NAME(caf\\xc3\\xa9) DEL_EQUAL NAME(\\xce\\xbb) NEWLINE END"},
        {"not in is not", "KW_NOT KW_IN KW_IS KW_NOT NEWLINE END"},
        {"ab2cd.ef", "NAME(ab2cd) DEL_PERIOD NAME(ef) NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

// The token text is slightly normalised: underscores are dropped and an exponent "E" becomes "e",
// while the "X" of a prefix, hex digits and a final "J" keep their case. After 0x an "e" is a
// digit, so "0x1e+5" splits at the plus, whereas "1e+5" stays one token.
TEST_F(LexerTokens, Numbers) {
    static const Case cases[] = {
        {"0x1e5", "INTEGER(0x1e5) NEWLINE END"},
        {"0X1E5", "INTEGER(0X1E5) NEWLINE END"},
        {"1e5", "FLOAT_OR_IMAG(1e5) NEWLINE END"},
        {"1E5", "FLOAT_OR_IMAG(1e5) NEWLINE END"},
        {"1_000.5", "FLOAT_OR_IMAG(1000.5) NEWLINE END"},
        {"1_000", "INTEGER(1000) NEWLINE END"},
        {"5j", "FLOAT_OR_IMAG(5j) NEWLINE END"},
        {"5J", "FLOAT_OR_IMAG(5J) NEWLINE END"},
        {"1e+5 1E-5", "FLOAT_OR_IMAG(1e+5) FLOAT_OR_IMAG(1e-5) NEWLINE END"},
        {"1.5e-3j", "FLOAT_OR_IMAG(1.5e-3j) NEWLINE END"},
        {"0b101 0B1 0o17 0O7", "INTEGER(0b101) INTEGER(0B1) INTEGER(0o17) INTEGER(0O7) NEWLINE END"},
        {"0xdead_beef", "INTEGER(0xdeadbeef) NEWLINE END"},
        {"123 0 00", "INTEGER(123) INTEGER(0) INTEGER(00) NEWLINE END"},
        {".5 1. 1.e3", "FLOAT_OR_IMAG(.5) FLOAT_OR_IMAG(1.) FLOAT_OR_IMAG(1.e3) NEWLINE END"},
        {"0e0", "FLOAT_OR_IMAG(0e0) NEWLINE END"},
        // Text only: malformed numbers are for the number parsers to reject.
        {"1.2.3", "FLOAT_OR_IMAG(1.2.3) NEWLINE END"},
        {"0x1.8", "FLOAT_OR_IMAG(0x1.8) NEWLINE END"},
        {"12abc", "INTEGER(12abc) NEWLINE END"},
        {"1e", "FLOAT_OR_IMAG(1e) NEWLINE END"},
        // A sign only right after the exponent letter.
        {"1+2", "INTEGER(1) OP_PLUS INTEGER(2) NEWLINE END"},
        {"1e5+2", "FLOAT_OR_IMAG(1e5) OP_PLUS INTEGER(2) NEWLINE END"},
        {"0x1e+5", "INTEGER(0x1e) OP_PLUS INTEGER(5) NEWLINE END"},
        // A period not followed by a digit is no number.
        {"x.5", "NAME(x) FLOAT_OR_IMAG(.5) NEWLINE END"},
        {"-1", "OP_MINUS INTEGER(1) NEWLINE END"},
        {"a[1:2]", "NAME(a) DEL_BRACKET_OPEN INTEGER(1) DEL_COLON INTEGER(2) DEL_BRACKET_CLOSE NEWLINE END"},
    };
    check_cases(cases, ZV_ARRAY_SIZE(cases));
}

TEST_F(LexerTokens, TokenPositions) {
    std::vector<Tok> toks = lex_all("ab  = 12\n  \ncd(x)\n");
    struct {
        zv_token_kind_t kind;
        size_t line, column;
    } want[] = {
        {ZV_TOKEN_NAME, 1, 1}, {ZV_TOKEN_DEL_EQUAL, 1, 5}, {ZV_TOKEN_INTEGER, 1, 7},
        {ZV_TOKEN_NEWLINE, 1, 9}, {ZV_TOKEN_NAME, 3, 1}, {ZV_TOKEN_DEL_PAREN_OPEN, 3, 3},
        {ZV_TOKEN_NAME, 3, 4}, {ZV_TOKEN_DEL_PAREN_CLOSE, 3, 5}, {ZV_TOKEN_NEWLINE, 3, 6},
        {ZV_TOKEN_END, 4, 1},
    };
    // Must come before the loop, which indexes want by the positions of toks.
    ASSERT_EQ(toks.size(), ZV_ARRAY_SIZE(want)) << render(toks);
    for (size_t i = 0; i < toks.size(); ++i) {
        EXPECT_EQ(toks[i].kind, want[i].kind) << i;
        EXPECT_EQ(toks[i].line, want[i].line) << i;
        EXPECT_EQ(toks[i].column, want[i].column) << i;
    }
}

// The values of the kinds are fixed (the grammar tables hold them): each
// constant has the value the table of names gives it.
TEST_F(LexerTokens, KindConstantsHaveTheirFixedValues) {
// The order of this list does not matter to the checks; each entry is tested by itself.
#define ALL_KINDS(X) \
    X(END) X(INVALID) X(DEDENT_MISMATCH) X(LONELY_STRING_OPEN) X(MALFORMED_FSTRING) X(NEWLINE) \
    X(INDENT) X(DEDENT) X(NAME) X(INTEGER) X(FLOAT_OR_IMAG) X(STRING) X(BYTES) X(ELLIPSIS) \
    X(KW_FALSE) X(KW_NONE) X(KW_TRUE) X(KW___DEBUG__) X(KW_AND) X(KW_AS) X(KW_ASSERT) X(KW_ASYNC) \
    X(KW_AWAIT) X(KW_BREAK) X(KW_CLASS) X(KW_CONTINUE) X(KW_DEF) X(KW_DEL) X(KW_ELIF) X(KW_ELSE) \
    X(KW_EXCEPT) X(KW_FINALLY) X(KW_FOR) X(KW_FROM) X(KW_GLOBAL) X(KW_IF) X(KW_IMPORT) X(KW_IN) \
    X(KW_IS) X(KW_LAMBDA) X(KW_NONLOCAL) X(KW_NOT) X(KW_OR) X(KW_PASS) X(KW_RAISE) X(KW_RETURN) \
    X(KW_TRY) X(KW_WHILE) X(KW_WITH) X(KW_YIELD) X(OP_ASSIGN) X(OP_TILDE) X(OP_LESS) X(OP_MORE) \
    X(OP_DBL_EQUAL) X(OP_LESS_EQUAL) X(OP_MORE_EQUAL) X(OP_NOT_EQUAL) X(OP_PIPE) X(OP_CARET) \
    X(OP_AMPERSAND) X(OP_DBL_LESS) X(OP_DBL_MORE) X(OP_PLUS) X(OP_MINUS) X(OP_STAR) X(OP_AT) \
    X(OP_DBL_SLASH) X(OP_SLASH) X(OP_PERCENT) X(OP_DBL_STAR) X(DEL_PIPE_EQUAL) X(DEL_CARET_EQUAL) \
    X(DEL_AMPERSAND_EQUAL) X(DEL_DBL_LESS_EQUAL) X(DEL_DBL_MORE_EQUAL) X(DEL_PLUS_EQUAL) \
    X(DEL_MINUS_EQUAL) X(DEL_STAR_EQUAL) X(DEL_AT_EQUAL) X(DEL_DBL_SLASH_EQUAL) X(DEL_SLASH_EQUAL) \
    X(DEL_PERCENT_EQUAL) X(DEL_DBL_STAR_EQUAL) X(DEL_PAREN_OPEN) X(DEL_PAREN_CLOSE) \
    X(DEL_BRACKET_OPEN) X(DEL_BRACKET_CLOSE) X(DEL_BRACE_OPEN) X(DEL_BRACE_CLOSE) X(DEL_COMMA) \
    X(DEL_COLON) X(DEL_PERIOD) X(DEL_SEMICOLON) X(DEL_EQUAL) X(DEL_MINUS_MORE)
#define CHECK_KIND(name) EXPECT_STREQ(kind_name(ZV_TOKEN_##name), #name);
    // These checks only tie each constant to the table of names. If both shifted together they
    // would still pass, so the plain numbers below pin a few positions.
    ALL_KINDS(CHECK_KIND)
#undef CHECK_KIND
#undef ALL_KINDS
    EXPECT_STREQ(kind_name(static_cast<zv_token_kind_t>(16)), "KW_TRUE");
    EXPECT_STREQ(kind_name(static_cast<zv_token_kind_t>(57)), "OP_NOT_EQUAL");
    EXPECT_STREQ(kind_name(static_cast<zv_token_kind_t>(92)), "DEL_PERIOD");
    // One more than the last kind: DEL_PERIOD is 92, then DEL_SEMICOLON 93, DEL_EQUAL 94 and
    // DEL_MINUS_MORE 95. A kind added before the end marker changes this number.
    EXPECT_EQ(static_cast<int>(ZV_TOKEN_NUMBER_OF), 96);
}

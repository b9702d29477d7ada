/*
 * Turns source text into a compact string of tokens that tests can compare with one expected line.
 * Source goes through a fresh lexer, each token is copied into a list, and the list is rendered
 * with names from a static table indexed by token kind. An exception raised while lexing is caught
 * here and becomes a test failure, so callers get a list either way.
 */
#include "lexer_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"

namespace {
struct KindInfo {
    const char *name;
    const char *text;
};

// Indexed directly by kind value, so entries must stay in the order of the enum; one out of place
// mislabels tokens. The second member is null for kinds with no single fixed spelling, such as
// names and literals.
const KindInfo kinds[ZV_TOKEN_NUMBER_OF] = {
    {"END", nullptr}, {"INVALID", nullptr}, {"DEDENT_MISMATCH", nullptr},
    {"LONELY_STRING_OPEN", nullptr}, {"MALFORMED_FSTRING", nullptr}, {"NEWLINE", nullptr},
    {"INDENT", nullptr}, {"DEDENT", nullptr}, {"NAME", nullptr}, {"INTEGER", nullptr},
    {"FLOAT_OR_IMAG", nullptr}, {"STRING", nullptr}, {"BYTES", nullptr}, {"ELLIPSIS", "..."},
    {"KW_FALSE", "False"}, {"KW_NONE", "None"}, {"KW_TRUE", "True"}, {"KW___DEBUG__", "__debug__"},
    {"KW_AND", "and"}, {"KW_AS", "as"}, {"KW_ASSERT", "assert"}, {"KW_ASYNC", "async"},
    {"KW_AWAIT", "await"}, {"KW_BREAK", "break"}, {"KW_CLASS", "class"},
    {"KW_CONTINUE", "continue"}, {"KW_DEF", "def"}, {"KW_DEL", "del"}, {"KW_ELIF", "elif"},
    {"KW_ELSE", "else"}, {"KW_EXCEPT", "except"}, {"KW_FINALLY", "finally"}, {"KW_FOR", "for"},
    {"KW_FROM", "from"}, {"KW_GLOBAL", "global"}, {"KW_IF", "if"}, {"KW_IMPORT", "import"},
    {"KW_IN", "in"}, {"KW_IS", "is"}, {"KW_LAMBDA", "lambda"}, {"KW_NONLOCAL", "nonlocal"},
    {"KW_NOT", "not"}, {"KW_OR", "or"}, {"KW_PASS", "pass"}, {"KW_RAISE", "raise"},
    {"KW_RETURN", "return"}, {"KW_TRY", "try"}, {"KW_WHILE", "while"}, {"KW_WITH", "with"},
    {"KW_YIELD", "yield"},
    {"OP_ASSIGN", ":="}, {"OP_TILDE", "~"}, {"OP_LESS", "<"}, {"OP_MORE", ">"},
    {"OP_DBL_EQUAL", "=="}, {"OP_LESS_EQUAL", "<="}, {"OP_MORE_EQUAL", ">="},
    {"OP_NOT_EQUAL", "!="}, {"OP_PIPE", "|"}, {"OP_CARET", "^"}, {"OP_AMPERSAND", "&"},
    {"OP_DBL_LESS", "<<"}, {"OP_DBL_MORE", ">>"}, {"OP_PLUS", "+"}, {"OP_MINUS", "-"},
    {"OP_STAR", "*"}, {"OP_AT", "@"}, {"OP_DBL_SLASH", "//"}, {"OP_SLASH", "/"},
    {"OP_PERCENT", "%"}, {"OP_DBL_STAR", "**"},
    {"DEL_PIPE_EQUAL", "|="}, {"DEL_CARET_EQUAL", "^="}, {"DEL_AMPERSAND_EQUAL", "&="},
    {"DEL_DBL_LESS_EQUAL", "<<="}, {"DEL_DBL_MORE_EQUAL", ">>="}, {"DEL_PLUS_EQUAL", "+="},
    {"DEL_MINUS_EQUAL", "-="}, {"DEL_STAR_EQUAL", "*="}, {"DEL_AT_EQUAL", "@="},
    {"DEL_DBL_SLASH_EQUAL", "//="}, {"DEL_SLASH_EQUAL", "/="}, {"DEL_PERCENT_EQUAL", "%="},
    {"DEL_DBL_STAR_EQUAL", "**="}, {"DEL_PAREN_OPEN", "("}, {"DEL_PAREN_CLOSE", ")"},
    {"DEL_BRACKET_OPEN", "["}, {"DEL_BRACKET_CLOSE", "]"}, {"DEL_BRACE_OPEN", "{"},
    {"DEL_BRACE_CLOSE", "}"}, {"DEL_COMMA", ","}, {"DEL_COLON", ":"}, {"DEL_PERIOD", "."},
    {"DEL_SEMICOLON", ";"}, {"DEL_EQUAL", "="}, {"DEL_MINUS_MORE", "->"},
};
}  // namespace

const char *kind_name(zv_token_kind_t kind) {
    return kind < ZV_TOKEN_NUMBER_OF ? kinds[kind].name : "?";
}

// Null means either no fixed spelling or a kind out of range, so check before building a string
// from it.
const char *kind_source_text(zv_token_kind_t kind) {
    return kind < ZV_TOKEN_NUMBER_OF ? kinds[kind].text : nullptr;
}

std::vector<Tok> lex_all(const std::string &src, size_t max_tokens) {
    std::vector<Tok> out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The final 0 keeps the reader from freeing the buffer, which belongs to src.
        zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        // The new lexer already holds its first token, hence record first, advance after. Reaching
        // max_tokens ends the loop without an END token, which bounds input that might never
        // finish.
        for (size_t i = 0; i < max_tokens; ++i) {
            // Copying by length keeps zero bytes inside literals, and must happen before the lexer
            // moves on.
            out.push_back({lex->tok_kind, lex->tok_line, lex->tok_column,
                           std::string(lex->vstr.buf, lex->vstr.len)});
            if (lex->tok_kind == ZV_TOKEN_END) {
                break;
            }
            zv_lexer_to_next(lex);
        }
        zv_lexer_free(lex);
        nlr_pop();
    } else {
        ADD_FAILURE() << "the lexer raised on: " << src;
    }
    return out;
}

std::string render(const std::vector<Tok> &toks) {
    std::string s;
    for (const Tok &t : toks) {
        if (!s.empty()) {
            s += ' ';
        }
        s += kind_name(t.kind);
        bool has_text = t.kind == ZV_TOKEN_NAME || t.kind == ZV_TOKEN_INTEGER ||
                        t.kind == ZV_TOKEN_FLOAT_OR_IMAG || t.kind == ZV_TOKEN_STRING ||
                        t.kind == ZV_TOKEN_BYTES;
        if (has_text) {
            s += '(';
            // Unsigned, because a negative char would be sign-extended and print as more than two
            // hex digits.
            for (unsigned char c : t.text) {
                // The backslash is escaped too, so r'\n' renders as STRING(\x5cn) and cannot be
                // mistaken for a newline byte, shown as \x0a.
                if (c < 0x20 || c >= 0x7f || c == '\\') {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\x%02x", c);
                    s += buf;
                } else {
                    s += static_cast<char>(c);
                }
            }
            s += ')';
        }
    }
    return s;
}

std::string lexed(const std::string &src) { return render(lex_all(src)); }

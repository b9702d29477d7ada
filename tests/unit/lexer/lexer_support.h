// Helpers for the lexer's tests: run a source through the lexer and render
// the token stream as text that tables can state directly.
#pragma once

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "py/lexer.h"
#include "vm_fixture.h"

struct Tok {
    zv_token_kind_t kind;
    size_t line;
    size_t column;
    std::string text;
};

// The name of a token kind without its ZV_TOKEN_ prefix ("NAME", "KW_IF",
// "DEL_PAREN_OPEN").
const char *kind_name(zv_token_kind_t kind);
// The source text of an operator, delimiter or keyword kind; null for the
// others.
const char *kind_source_text(zv_token_kind_t kind);

// Lexes src to the END token (or at most max_tokens tokens) and frees the
// lexer. Runs under a handler: an exception fails the calling test.
std::vector<Tok> lex_all(const std::string &src, size_t max_tokens = 100000);

// The stream as "KIND KIND(text) ...": text of names, numbers and literals
// in parentheses, with bytes outside printable ASCII and the backslash
// written as \xNN.
std::string render(const std::vector<Tok> &toks);
// render(lex_all(src)).
std::string lexed(const std::string &src);

// Every test of the lexer runs against a fresh heap, and a lexer that stops
// making progress ends the program instead of hanging the suite.
class LexerTest : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        alarm(30);
    }
    void TearDown() override {
        alarm(0);
        VmFixture::TearDown();
    }
};

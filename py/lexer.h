// The lexer: Python source text to a stream of tokens for the parser.
//
// Input comes one byte at a time from a reader, with three characters of
// look-ahead. Indentation becomes INDENT and DEDENT tokens, adjacent string
// literals of one kind are joined into one token, and f-strings are
// rewritten on the fly into a str.format call: the literal becomes the
// format string and the embedded expressions are fed back into the token
// stream as the text of a ".format(...)" argument list.
//
// Malformed input never raises: it gives one of the error token kinds, which
// the parser turns into SyntaxError or IndentationError. The only exceptions
// are NotImplementedError for a \N{...} escape and MemoryError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

// Token kinds. The values are part of the parser's grammar tables.
enum zv_token_kind_t : uint8_t {
    ZV_TOKEN_END,                  // 0
    ZV_TOKEN_INVALID,              // stray character, bad escape
    ZV_TOKEN_DEDENT_MISMATCH,      // dedent to a column that is no open level
    ZV_TOKEN_LONELY_STRING_OPEN,   // literal without its closing quotes
    ZV_TOKEN_MALFORMED_FSTRING,    // f-string replacement field without its end
    ZV_TOKEN_NEWLINE,              // 5
    ZV_TOKEN_INDENT,
    ZV_TOKEN_DEDENT,
    ZV_TOKEN_NAME,
    ZV_TOKEN_INTEGER,
    ZV_TOKEN_FLOAT_OR_IMAG,        // 10
    ZV_TOKEN_STRING,
    ZV_TOKEN_BYTES,
    ZV_TOKEN_ELLIPSIS,

    ZV_TOKEN_KW_FALSE,             // 14
    ZV_TOKEN_KW_NONE,
    ZV_TOKEN_KW_TRUE,
    ZV_TOKEN_KW___DEBUG__,
    ZV_TOKEN_KW_AND,
    ZV_TOKEN_KW_AS,
    ZV_TOKEN_KW_ASSERT,
    ZV_TOKEN_KW_ASYNC,
    ZV_TOKEN_KW_AWAIT,
    ZV_TOKEN_KW_BREAK,
    ZV_TOKEN_KW_CLASS,
    ZV_TOKEN_KW_CONTINUE,
    ZV_TOKEN_KW_DEF,
    ZV_TOKEN_KW_DEL,
    ZV_TOKEN_KW_ELIF,
    ZV_TOKEN_KW_ELSE,
    ZV_TOKEN_KW_EXCEPT,
    ZV_TOKEN_KW_FINALLY,
    ZV_TOKEN_KW_FOR,
    ZV_TOKEN_KW_FROM,
    ZV_TOKEN_KW_GLOBAL,
    ZV_TOKEN_KW_IF,
    ZV_TOKEN_KW_IMPORT,
    ZV_TOKEN_KW_IN,
    ZV_TOKEN_KW_IS,
    ZV_TOKEN_KW_LAMBDA,
    ZV_TOKEN_KW_NONLOCAL,
    ZV_TOKEN_KW_NOT,
    ZV_TOKEN_KW_OR,
    ZV_TOKEN_KW_PASS,
    ZV_TOKEN_KW_RAISE,
    ZV_TOKEN_KW_RETURN,
    ZV_TOKEN_KW_TRY,
    ZV_TOKEN_KW_WHILE,
    ZV_TOKEN_KW_WITH,
    ZV_TOKEN_KW_YIELD,             // 49

    ZV_TOKEN_OP_ASSIGN,            // 50  :=
    ZV_TOKEN_OP_TILDE,
    ZV_TOKEN_OP_LESS,
    ZV_TOKEN_OP_MORE,
    ZV_TOKEN_OP_DBL_EQUAL,
    ZV_TOKEN_OP_LESS_EQUAL,
    ZV_TOKEN_OP_MORE_EQUAL,
    ZV_TOKEN_OP_NOT_EQUAL,
    ZV_TOKEN_OP_PIPE,
    ZV_TOKEN_OP_CARET,
    ZV_TOKEN_OP_AMPERSAND,         // 60
    ZV_TOKEN_OP_DBL_LESS,
    ZV_TOKEN_OP_DBL_MORE,
    ZV_TOKEN_OP_PLUS,
    ZV_TOKEN_OP_MINUS,
    ZV_TOKEN_OP_STAR,
    ZV_TOKEN_OP_AT,
    ZV_TOKEN_OP_DBL_SLASH,
    ZV_TOKEN_OP_SLASH,
    ZV_TOKEN_OP_PERCENT,
    ZV_TOKEN_OP_DBL_STAR,          // 70

    ZV_TOKEN_DEL_PIPE_EQUAL,       // 71
    ZV_TOKEN_DEL_CARET_EQUAL,
    ZV_TOKEN_DEL_AMPERSAND_EQUAL,
    ZV_TOKEN_DEL_DBL_LESS_EQUAL,
    ZV_TOKEN_DEL_DBL_MORE_EQUAL,
    ZV_TOKEN_DEL_PLUS_EQUAL,
    ZV_TOKEN_DEL_MINUS_EQUAL,
    ZV_TOKEN_DEL_STAR_EQUAL,
    ZV_TOKEN_DEL_AT_EQUAL,
    ZV_TOKEN_DEL_DBL_SLASH_EQUAL,  // 80
    ZV_TOKEN_DEL_SLASH_EQUAL,
    ZV_TOKEN_DEL_PERCENT_EQUAL,
    ZV_TOKEN_DEL_DBL_STAR_EQUAL,
    ZV_TOKEN_DEL_PAREN_OPEN,
    ZV_TOKEN_DEL_PAREN_CLOSE,
    ZV_TOKEN_DEL_BRACKET_OPEN,
    ZV_TOKEN_DEL_BRACKET_CLOSE,
    ZV_TOKEN_DEL_BRACE_OPEN,
    ZV_TOKEN_DEL_BRACE_CLOSE,
    ZV_TOKEN_DEL_COMMA,            // 90
    ZV_TOKEN_DEL_COLON,
    ZV_TOKEN_DEL_PERIOD,
    ZV_TOKEN_DEL_SEMICOLON,
    ZV_TOKEN_DEL_EQUAL,
    ZV_TOKEN_DEL_MINUS_MORE,       // 95  ->

    ZV_TOKEN_NUMBER_OF,            // 96
};

static_assert(ZV_TOKEN_NEWLINE == 5 && ZV_TOKEN_ELLIPSIS == 13);
static_assert(ZV_TOKEN_KW_FALSE == 14 && ZV_TOKEN_KW_YIELD == 49);
static_assert(ZV_TOKEN_OP_ASSIGN == 50 && ZV_TOKEN_OP_DBL_STAR == 70);
static_assert(ZV_TOKEN_DEL_PIPE_EQUAL == 71 && ZV_TOKEN_DEL_MINUS_MORE == 95);
static_assert(ZV_TOKEN_NUMBER_OF == 96);

struct zv_lexer_t {
    qstr source_name;  // file name, or a pseudo-name such as <stdin>
    zv_reader_t reader;

    // The current character and two of look-ahead; ZV_READER_EOF at the end.
    unichar chr0, chr1, chr2;
    // The look-ahead of the real input while f-string arguments are lexed.
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;    // position of chr0, both from 1
    size_t column;

    zv_int_t emit_dent;             // pending INDENTs (> 0) or DEDENTs (< 0)
    zv_int_t nested_bracket_level;  // open ( [ {: newlines inside are no tokens

    // The indentation stack: column offsets of the open levels.
    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    // The current token.
    size_t tok_line;
    size_t tok_column;
    zv_token_kind_t tok_kind;
    vstr_t vstr;  // its text: names, numbers, string contents

    // The ".format(...)" argument text of the f-strings of the last token,
    // and the read position while it is being lexed (0: it is not).
    vstr_t fstring_args;
    size_t fstring_args_idx;

    // The last byte taken from the reader was a carriage return, so a
    // newline right after it belongs to the same line end.
    bool after_cr;
};
static_assert(std::is_trivially_destructible_v<zv_lexer_t>);

// A lexer over a reader, positioned on the first token. It owns the reader
// from here on: zv_lexer_free closes it, and so does this function when it
// raises (MemoryError, or a \N{...} escape in the first token).
zv_lexer_t *zv_lexer_new(qstr source_name, zv_reader_t reader);
// A lexer over len bytes of text; free_len as for zv_reader_new_mem.
zv_lexer_t *zv_lexer_new_from_str_len(qstr source_name, const char *text, size_t len, size_t free_len);
// A lexer over a file, named by its file name. Provided with the file
// reader by the filesystem layer.
zv_lexer_t *zv_lexer_new_from_file(qstr filename);

// Advance to the next token: tok_kind, tok_line, tok_column and vstr.
void zv_lexer_to_next(zv_lexer_t *lex);
// Close the reader and free the lexer with all its buffers.
void zv_lexer_free(zv_lexer_t *lex);

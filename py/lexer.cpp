// The lexer. One pass over the input with three characters of look-ahead
// and no backtracking.
#include "py/lexer.h"

#include <cstring>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// Keywords, in ascending byte order: entry i is token kind
// ZV_TOKEN_KW_FALSE + i, and the search stops at the first entry that sorts
// after the name.

constexpr const char *tok_kw[] = {
    "False", "None",   "True",     "__debug__", "and",    "as",     "assert", "async", "await",
    "break", "class",  "continue", "def",       "del",    "elif",   "else",   "except", "finally",
    "for",   "from",   "global",   "if",        "import", "in",     "is",     "lambda", "nonlocal",
    "not",   "or",     "pass",     "raise",     "return", "try",    "while",  "with",   "yield",
};
static_assert(ZV_ARRAY_SIZE(tok_kw) == ZV_TOKEN_OP_ASSIGN - ZV_TOKEN_KW_FALSE,
              "one keyword per keyword token kind");

constexpr int kw_compare(const char *a, size_t a_len, const char *b) {
    for (size_t i = 0; i < a_len; ++i) {
        if (b[i] == 0) {
            return 1;
        }
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return b[a_len] == 0 ? 0 : -1;
}

constexpr size_t kw_length(const char *s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

consteval bool keywords_sorted() {
    for (size_t i = 1; i < ZV_ARRAY_SIZE(tok_kw); ++i) {
        if (kw_compare(tok_kw[i - 1], kw_length(tok_kw[i - 1]), tok_kw[i]) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(keywords_sorted(), "the keyword search relies on byte order");
static_assert(kw_compare("__debug__", 9, tok_kw[ZV_TOKEN_KW___DEBUG__ - ZV_TOKEN_KW_FALSE]) == 0);
static_assert(kw_compare("yield", 5, tok_kw[ZV_TOKEN_KW_YIELD - ZV_TOKEN_KW_FALSE]) == 0);

// ---------------------------------------------------------------------------
// Operators and delimiters. A plain character is a base token; a group of
// 'e' or 'c' and a character extends the entry before it by that character.
// An 'e' extension ends the token when it matches (when it does not, the
// next extension is tried); a 'c' extension continues with the extensions
// after it when it matches and ends the token when it does not. The final
// '!' and '.' have no kind entry and are handled apart.

constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

constexpr uint8_t tok_enc_kind[] = {
    ZV_TOKEN_DEL_PAREN_OPEN,      ZV_TOKEN_DEL_PAREN_CLOSE,
    ZV_TOKEN_DEL_BRACKET_OPEN,    ZV_TOKEN_DEL_BRACKET_CLOSE,
    ZV_TOKEN_DEL_BRACE_OPEN,      ZV_TOKEN_DEL_BRACE_CLOSE,
    ZV_TOKEN_DEL_COMMA,           ZV_TOKEN_DEL_SEMICOLON,
    ZV_TOKEN_OP_TILDE,
    ZV_TOKEN_DEL_COLON,           ZV_TOKEN_OP_ASSIGN,
    ZV_TOKEN_OP_LESS,             ZV_TOKEN_OP_LESS_EQUAL,
    ZV_TOKEN_OP_DBL_LESS,         ZV_TOKEN_DEL_DBL_LESS_EQUAL,
    ZV_TOKEN_OP_MORE,             ZV_TOKEN_OP_MORE_EQUAL,
    ZV_TOKEN_OP_DBL_MORE,         ZV_TOKEN_DEL_DBL_MORE_EQUAL,
    ZV_TOKEN_OP_STAR,             ZV_TOKEN_DEL_STAR_EQUAL,
    ZV_TOKEN_OP_DBL_STAR,         ZV_TOKEN_DEL_DBL_STAR_EQUAL,
    ZV_TOKEN_OP_PLUS,             ZV_TOKEN_DEL_PLUS_EQUAL,
    ZV_TOKEN_OP_MINUS,            ZV_TOKEN_DEL_MINUS_EQUAL,
    ZV_TOKEN_DEL_MINUS_MORE,
    ZV_TOKEN_OP_AMPERSAND,        ZV_TOKEN_DEL_AMPERSAND_EQUAL,
    ZV_TOKEN_OP_PIPE,             ZV_TOKEN_DEL_PIPE_EQUAL,
    ZV_TOKEN_OP_SLASH,            ZV_TOKEN_DEL_SLASH_EQUAL,
    ZV_TOKEN_OP_DBL_SLASH,        ZV_TOKEN_DEL_DBL_SLASH_EQUAL,
    ZV_TOKEN_OP_PERCENT,          ZV_TOKEN_DEL_PERCENT_EQUAL,
    ZV_TOKEN_OP_CARET,            ZV_TOKEN_DEL_CARET_EQUAL,
    ZV_TOKEN_OP_AT,               ZV_TOKEN_DEL_AT_EQUAL,
    ZV_TOKEN_DEL_EQUAL,           ZV_TOKEN_OP_DBL_EQUAL,
};

constexpr bool enc_is_extension(char c) { return c == 'e' || c == 'c'; }

// Entries of the encoding with a kind: every base character and extension
// group except the final '!' and '.'.
consteval size_t enc_entries_with_kind() {
    size_t n = 0;
    for (size_t i = 0; tok_enc[i] != 0; ++n) {
        i += enc_is_extension(tok_enc[i]) ? 2 : 1;
    }
    return n - 2;
}
static_assert(enc_entries_with_kind() == ZV_ARRAY_SIZE(tok_enc_kind), "one kind per encoded entry");
static_assert(ZV_ARRAY_SIZE(tok_enc_kind) == 44);
static_assert(tok_enc[sizeof(tok_enc) - 3] == '!' && tok_enc[sizeof(tok_enc) - 2] == '.');

// Every operator and delimiter kind is produced exactly once: by the kind
// table, or (not-equal and period) by the special cases.
consteval bool enc_kinds_complete() {
    int seen[ZV_TOKEN_NUMBER_OF] = {};
    for (uint8_t k : tok_enc_kind) {
        seen[k]++;
    }
    seen[ZV_TOKEN_OP_NOT_EQUAL]++;
    seen[ZV_TOKEN_DEL_PERIOD]++;
    for (int k = 0; k < ZV_TOKEN_NUMBER_OF; ++k) {
        int want = (k >= ZV_TOKEN_OP_ASSIGN && k <= ZV_TOKEN_DEL_MINUS_MORE) ? 1 : 0;
        if (seen[k] != want) {
            return false;
        }
    }
    return true;
}
static_assert(enc_kinds_complete());

// ---------------------------------------------------------------------------
// Character classes. Characters are bytes; bytes of 0x80 and above (UTF-8
// sequences) count as letters in names.

constexpr bool is_end(unichar c) { return c == ZV_READER_EOF; }
constexpr bool is_space(unichar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
constexpr bool is_letter(unichar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(unichar c) { return c >= '0' && c <= '9'; }
constexpr bool is_octal(unichar c) { return c >= '0' && c <= '7'; }
constexpr bool is_hex(unichar c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr unichar hex_value(unichar c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
constexpr bool is_quote(unichar c) { return c == '\'' || c == '"'; }
constexpr bool is_name_head(unichar c) { return is_letter(c) || c == '_' || (c >= 0x80 && !is_end(c)); }
constexpr bool is_name_tail(unichar c) { return is_name_head(c) || is_digit(c); }

// ---------------------------------------------------------------------------
// Character input

// The next input character. While f-string arguments are lexed they are
// the input, and a 0 follows them. Otherwise bytes come from the reader
// with line ends normalised, and a missing final newline supplied (prev is
// the character before the one being read).
unichar read_input(zv_lexer_t *lex, unichar prev) {
    if (lex->fstring_args_idx > 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            return static_cast<uint8_t>(lex->fstring_args.buf[lex->fstring_args_idx++]);
        }
        return 0;
    }
    unichar c = lex->reader.readbyte(lex->reader.data);
    if (c == '\n' && lex->after_cr) {
        c = lex->reader.readbyte(lex->reader.data);
    }
    lex->after_cr = c == '\r';
    if (c == '\r') {
        c = '\n';
    }
    if (is_end(c) && prev != '\n' && !is_end(prev)) {
        c = '\n';
    }
    return c;
}

void next_char(zv_lexer_t *lex) {
    // The position follows the real input only: characters of f-string
    // arguments being lexed do not move it.
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            lex->line += 1;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + 7) & ~static_cast<size_t>(7)) + 1;
        } else {
            lex->column += 1;
        }
    }
    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = read_input(lex, lex->chr1);
    if (lex->chr0 == 0 && lex->fstring_args_idx > 0) {
        // The arguments are used up: back to the real input.
        lex->chr0 = lex->chr0_saved;
        lex->chr1 = lex->chr1_saved;
        lex->chr2 = lex->chr2_saved;
        vstr_reset(&lex->fstring_args);
        lex->fstring_args_idx = 0;
    }
}

void add_chr0_and_next(zv_lexer_t *lex) {
    vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
    next_char(lex);
}

// Skips white space, comments and backslash-newline pairs. With
// stop_at_newline, stops at a newline outside brackets and answers true;
// answers false at the end of input or at any other character.
bool skip_whitespace(zv_lexer_t *lex, bool stop_at_newline) {
    for (;;) {
        unichar c = lex->chr0;
        if (c == '\n') {
            if (stop_at_newline && lex->nested_bracket_level <= 0) {
                return true;
            }
            next_char(lex);
        } else if (is_space(c)) {
            next_char(lex);
        } else if (c == '#') {
            while (lex->chr0 != '\n' && !is_end(lex->chr0)) {
                next_char(lex);
            }
        } else if (c == '\\' && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// Indentation stack

void indent_push(zv_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew<uint16_t>(lex->indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = static_cast<uint16_t>(indent);
}

size_t indent_top(const zv_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }

// ---------------------------------------------------------------------------
// String and bytes literals

bool is_string_or_bytes(const zv_lexer_t *lex) {
    unichar c0 = lex->chr0;
    unichar c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && is_quote(c1)) {
        return true;
    }
    bool two = ((c0 == 'b' || c0 == 'f') && c1 == 'r') || (c0 == 'r' && (c1 == 'b' || c1 == 'f'));
    return two && is_quote(lex->chr2);
}

// Appends a character of literal text; with double_braces a brace is
// written twice, so the format string of an f-string keeps it as text.
void add_text_char(vstr_t *vstr, unichar c, bool is_bytes, bool double_braces) {
    if (is_bytes) {
        vstr_add_byte(vstr, static_cast<uint8_t>(c));
        return;
    }
    vstr_add_char(vstr, c);
    if (double_braces && (c == '{' || c == '}')) {
        vstr_add_byte(vstr, static_cast<uint8_t>(c));
    }
}

// Doubles every brace in vstr: the text of plain literals that turn out to
// be joined to an f-string becomes part of its format string.
void double_braces_in(vstr_t *vstr) {
    size_t n = 0;
    for (size_t i = 0; i < vstr->len; ++i) {
        n += vstr->buf[i] == '{' || vstr->buf[i] == '}';
    }
    if (n == 0) {
        return;
    }
    size_t old_len = vstr->len;
    vstr_add_len(vstr, n);
    char *buf = vstr->buf;
    size_t dst = vstr->len;
    for (size_t src = old_len; src-- > 0;) {
        buf[--dst] = buf[src];
        if (buf[src] == '{' || buf[src] == '}') {
            buf[--dst] = buf[src];
        }
    }
}

// Reads n hexadecimal digits into *value; false (nothing consumed past the
// first non-digit) when one is missing.
bool read_hex_digits(zv_lexer_t *lex, size_t n, unichar *value) {
    unichar v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_hex(lex->chr0)) {
            return false;
        }
        v = (v << 4) | hex_value(lex->chr0);
        next_char(lex);
    }
    *value = v;
    return true;
}

struct literal_flags_t {
    bool is_bytes;
    bool is_raw;
    bool is_fstring;
    bool in_format;  // a plain literal joined to an f-string: braces are text
};

// Scans the expression of an f-string replacement field (chr0 is just past
// its '{') into fstring_args. Answers false when the literal or the input
// ends first; the caller's scan then meets that end itself.
bool scan_fstring_field(zv_lexer_t *lex, unichar quote, size_t num_quotes) {
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    zv_int_t nesting = 0;
    for (;;) {
        unichar c = lex->chr0;
        if (is_end(c) || (c == '\n' && num_quotes == 1)) {
            return false;
        }
        if (c == quote && (num_quotes == 1 || (lex->chr1 == quote && lex->chr2 == quote))) {
            return false;
        }
        if (nesting == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            ++nesting;
        } else if (c == ']' || c == '}') {
            --nesting;
        }
        vstr_add_byte(args, static_cast<uint8_t>(c));
        next_char(lex);
    }
    if (args->len > expr_start && args->buf[args->len - 1] == '=') {
        // {expr=}: the expression's text, with its '=', is shown before the value.
        // Braces in it are text of the format string.
        for (size_t i = expr_start; i < args->len; ++i) {
            char b = args->buf[i];
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(b));
            if (b == '{' || b == '}') {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(b));
            }
        }
        vstr_cut_tail_bytes(args, 1);
    }
    vstr_add_str(args, "),");
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// The value of a one-letter escape (\n, \t, ...), or 0 for any other letter.
constexpr unichar simple_escape_value(unichar c) {
    switch (c) {
        case 'a': return 0x07;
        case 'b': return 0x08;
        case 'f': return 0x0c;
        case 'n': return 0x0a;
        case 'r': return 0x0d;
        case 't': return 0x09;
        case 'v': return 0x0b;
        default: return 0;
    }
}

// Handles a backslash in a literal that is not raw (chr0 is the backslash).
// Answers false for a malformed escape.
bool lex_escape(zv_lexer_t *lex, const literal_flags_t &f) {
    next_char(lex);
    unichar c = lex->chr0;
    unichar value;
    if (c == '\n') {
        // A line end after a backslash is dropped with it.
        next_char(lex);
        return true;
    } else if (c == '\\' || is_quote(c)) {
        add_chr0_and_next(lex);
        return true;
    } else if ((value = simple_escape_value(c)) != 0) {
        next_char(lex);
    } else if (c == 'N') {
        zv_raise_msg(&zv_type_NotImplementedError, ZV_ERROR_TEXT("unicode name escapes"));
    } else if (c == 'x') {
        next_char(lex);
        if (!read_hex_digits(lex, 2, &value)) {
            return false;
        }
    } else if ((c == 'u' || c == 'U') && !f.is_bytes) {
        next_char(lex);
        if (!read_hex_digits(lex, c == 'u' ? 4 : 8, &value) || value >= 0x110000) {
            return false;
        }
    } else if (is_octal(c)) {
        value = 0;
        for (int i = 0; i < 3 && is_octal(lex->chr0); ++i) {
            value = (value << 3) | (lex->chr0 - '0');
            next_char(lex);
        }
        if (f.is_bytes && value > 0xff) {
            return false;
        }
    } else {
        // Not an escape (\u and \U among them in bytes): the backslash
        // stays, and the character after it is read as usual (it may also
        // be the end of the input).
        vstr_add_byte(&lex->vstr, '\\');
        return true;
    }
    // In an f-string a brace written as an escape is text, not a field.
    add_text_char(&lex->vstr, value, f.is_bytes, f.is_fstring || f.in_format);
    return true;
}

// Reads one literal from its opening quote (the prefix is consumed) and
// appends its text to vstr. Answers ZV_TOKEN_END on success, else the
// error kind of the token.
zv_token_kind_t lex_one_literal(zv_lexer_t *lex, const literal_flags_t &f) {
    unichar quote = lex->chr0;
    size_t num_quotes = 1;
    next_char(lex);
    if (lex->chr0 == quote && lex->chr1 == quote) {
        num_quotes = 3;
        next_char(lex);
        next_char(lex);
    }

    bool bad_escape = false;
    bool bad_field = false;
    size_t n_closing = 0;
    while (n_closing < num_quotes) {
        unichar c = lex->chr0;
        if (is_end(c) || (c == '\n' && num_quotes == 1)) {
            break;
        }
        if (c == quote) {
            ++n_closing;
            add_chr0_and_next(lex);
            continue;
        }
        n_closing = 0;
        if (c == '\\') {
            if (!f.is_raw) {
                bad_escape |= !lex_escape(lex, f);
                continue;
            }
            // Raw: the backslash stays, and a quote, backslash or newline
            // after it is taken with it (so it neither ends the literal nor
            // escapes what follows).
            add_chr0_and_next(lex);
            if (is_quote(lex->chr0) || lex->chr0 == '\\' || lex->chr0 == '\n') {
                add_chr0_and_next(lex);
            }
        } else if (f.is_fstring && c == '{') {
            if (lex->chr1 == '{') {
                add_chr0_and_next(lex);
                add_chr0_and_next(lex);
            } else {
                next_char(lex);
                bad_field |= !scan_fstring_field(lex, quote, num_quotes);
            }
        } else if (f.in_format && (c == '{' || c == '}')) {
            add_text_char(&lex->vstr, c, false, true);
            next_char(lex);
        } else {
            add_chr0_and_next(lex);
        }
    }

    if (n_closing < num_quotes) {
        return ZV_TOKEN_LONELY_STRING_OPEN;
    }
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
    if (bad_field) {
        return ZV_TOKEN_MALFORMED_FSTRING;
    }
    if (bad_escape) {
        return ZV_TOKEN_INVALID;
    }
    return ZV_TOKEN_END;
}

// A run of adjacent literals of one kind (STRING or BYTES) as one token.
void lex_strings(zv_lexer_t *lex) {
    bool has_fstring = false;
    bool kind_set = false;
    zv_token_kind_t error = ZV_TOKEN_END;
    do {
        literal_flags_t f = {false, false, false, false};
        size_t n_prefix = 0;
        if (!is_quote(lex->chr0)) {
            n_prefix = is_quote(lex->chr1) ? 1 : 2;
            unichar prefix[2] = {lex->chr0, lex->chr1};
            for (size_t i = 0; i < n_prefix; ++i) {
                f.is_bytes |= prefix[i] == 'b';
                f.is_raw |= prefix[i] == 'r';
                f.is_fstring |= prefix[i] == 'f';
            }
        }
        zv_token_kind_t kind = f.is_bytes ? ZV_TOKEN_BYTES : ZV_TOKEN_STRING;
        if (kind_set && kind != lex->tok_kind) {
            // A literal of the other kind starts the next token.
            break;
        }
        lex->tok_kind = kind;
        kind_set = true;
        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }
        if (f.is_fstring && !has_fstring) {
            has_fstring = true;
            vstr_add_str(&lex->fstring_args, ".format(");
            // Text of plain literals before it becomes part of the format string.
            double_braces_in(&lex->vstr);
        }
        f.in_format = has_fstring && !f.is_fstring;
        error = lex_one_literal(lex, f);
        if (error != ZV_TOKEN_END) {
            break;
        }
        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    if (error != ZV_TOKEN_END) {
        lex->tok_kind = error;
        // The format call of a broken literal is never lexed.
        if (lex->fstring_args_idx == 0) {
            vstr_reset(&lex->fstring_args);
        }
    }
}

// ---------------------------------------------------------------------------
// Names, numbers, operators

void lex_name(zv_lexer_t *lex) {
    lex->tok_kind = ZV_TOKEN_NAME;
    do {
        add_chr0_and_next(lex);
    } while (is_name_tail(lex->chr0));

    const char *name = lex->vstr.buf;
    size_t len = lex->vstr.len;
    for (size_t i = 0; i < ZV_ARRAY_SIZE(tok_kw); ++i) {
        int cmp = kw_compare(name, len, tok_kw[i]);
        if (cmp == 0) {
            size_t kind = ZV_TOKEN_KW_FALSE + i;
            // __debug__ is the constant True.
            lex->tok_kind = kind == ZV_TOKEN_KW___DEBUG__ ? ZV_TOKEN_KW_TRUE : static_cast<zv_token_kind_t>(kind);
            return;
        }
        if (cmp < 0) {
            return;
        }
    }
}

void lex_number(zv_lexer_t *lex) {
    bool forced_integer = false;
    if (lex->chr0 == '.') {
        lex->tok_kind = ZV_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = ZV_TOKEN_INTEGER;
        unichar c1 = lex->chr1 | 0x20;
        forced_integer = lex->chr0 == '0' && (c1 == 'b' || c1 == 'o' || c1 == 'x');
    }
    add_chr0_and_next(lex);
    for (;;) {
        unichar c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = ZV_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (lex->chr0 == '+' || lex->chr0 == '-') {
                add_chr0_and_next(lex);
            }
        } else if (is_letter(c) || is_digit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = ZV_TOKEN_FLOAT_OR_IMAG;
            }
            add_chr0_and_next(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

void lex_operator(zv_lexer_t *lex) {
    const char *t = tok_enc;
    size_t entry = 0;
    while (*t != 0 && static_cast<unichar>(static_cast<uint8_t>(*t)) != lex->chr0) {
        t += enc_is_extension(*t) ? 2 : 1;
        ++entry;
    }
    if (*t == 0) {
        lex->tok_kind = ZV_TOKEN_INVALID;
        next_char(lex);
        return;
    }
    next_char(lex);
    if (*t == '!') {
        if (lex->chr0 == '=') {
            lex->tok_kind = ZV_TOKEN_OP_NOT_EQUAL;
            next_char(lex);
        } else {
            lex->tok_kind = ZV_TOKEN_INVALID;
        }
        return;
    }
    if (*t == '.') {
        if (lex->chr0 == '.' && lex->chr1 == '.') {
            lex->tok_kind = ZV_TOKEN_ELLIPSIS;
            next_char(lex);
            next_char(lex);
        } else {
            lex->tok_kind = ZV_TOKEN_DEL_PERIOD;
        }
        return;
    }
    uint8_t kind = tok_enc_kind[entry];
    ++t;
    ++entry;
    while (enc_is_extension(*t)) {
        if (lex->chr0 == static_cast<unichar>(static_cast<uint8_t>(t[1]))) {
            next_char(lex);
            kind = tok_enc_kind[entry];
            if (*t == 'e') {
                break;
            }
        } else if (*t == 'c') {
            break;
        }
        t += 2;
        ++entry;
    }
    lex->tok_kind = static_cast<zv_token_kind_t>(kind);
    if (kind == ZV_TOKEN_DEL_PAREN_OPEN || kind == ZV_TOKEN_DEL_BRACKET_OPEN || kind == ZV_TOKEN_DEL_BRACE_OPEN) {
        lex->nested_bracket_level += 1;
    } else if (kind == ZV_TOKEN_DEL_PAREN_CLOSE || kind == ZV_TOKEN_DEL_BRACKET_CLOSE ||
               kind == ZV_TOKEN_DEL_BRACE_CLOSE) {
        lex->nested_bracket_level -= 1;
    }
}

// Closes the reader when zv_lexer_new raises before it can hand the lexer
// (and so the reader) to its caller.
struct reader_guard_t {
    nlr_jump_callback_node_t node;
    zv_reader_t *reader;
};

void reader_guard_close(nlr_jump_callback_node_t *node) {
    zv_reader_t *reader = reinterpret_cast<reader_guard_t *>(node)->reader;
    reader->close(reader->data);
}

}  // namespace

void zv_lexer_to_next(zv_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        // The last token was an f-string: its argument list is lexed next,
        // with the real look-ahead put aside until it is used up.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        const char *args = lex->fstring_args.buf;
        lex->chr0 = static_cast<uint8_t>(args[0]);
        lex->chr1 = static_cast<uint8_t>(args[1]);
        lex->chr2 = static_cast<uint8_t>(args[2]);
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = ZV_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = ZV_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        skip_whitespace(lex, false);
        lex->tok_kind = ZV_TOKEN_NEWLINE;
        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
            // same level
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            lex->emit_dent += 1;
        } else {
            while (num_spaces < indent_top(lex)) {
                lex->num_indent_level -= 1;
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = ZV_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex->chr0)) {
        lex->tok_kind = ZV_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        lex_strings(lex);
    } else if (is_name_head(lex->chr0)) {
        lex_name(lex);
    } else if (is_digit(lex->chr0) || (lex->chr0 == '.' && is_digit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

zv_lexer_t *zv_lexer_new(qstr source_name, zv_reader_t reader) {
    reader_guard_t guard;
    guard.reader = &reader;
    nlr_push_jump_callback(&guard.node, reader_guard_close);

    zv_lexer_t *lex = m_new<zv_lexer_t>(1);
    memset(lex, 0, sizeof(*lex));
    lex->source_name = source_name;
    lex->reader = reader;
    guard.reader = &lex->reader;
    lex->line = 1;
    lex->column = 1;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->alloc_indent_level = 10;
    lex->indent_level = m_new<uint16_t>(lex->alloc_indent_level);
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;

    lex->chr0 = read_input(lex, ZV_READER_EOF);
    lex->chr1 = read_input(lex, lex->chr0);
    lex->chr2 = read_input(lex, lex->chr1);

    zv_lexer_to_next(lex);
    // An indented first line: the parser reports it at this INDENT.
    if (lex->tok_column != 1 && lex->tok_kind != ZV_TOKEN_NEWLINE) {
        lex->tok_kind = ZV_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

zv_lexer_t *zv_lexer_new_from_str_len(qstr source_name, const char *text, size_t len, size_t free_len) {
    zv_reader_t reader;
    zv_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(text), len, free_len);
    return zv_lexer_new(source_name, reader);
}

void zv_lexer_free(zv_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_del(lex->indent_level);
    m_del(lex);
}

// The lexer against the reference interpreter: token streams of a corpus of
// constructs both languages share, and the values of rewritten f-strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "lexer_support.h"

namespace {
// The directory of this source file, as the compiler was given it; the script and the corpus are
// found from there.
std::string here() {
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/'));
}

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, which
// CorpusTokenStreamsMatch rejects.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a command and answers its standard output; fails the test on a
// non-zero exit.
std::string run(const std::string &cmd) {
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return "";
    }
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose: closing the pipe early could kill a child that
    // is still writing and turn its status non-zero.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    int status = pclose(p);
    EXPECT_EQ(status, 0) << cmd;
    return out;
}

std::string hex(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char keeps bytes from 0x80 up from becoming negative indexes: 0xc3 picks digits 12
    // and 3, giving "c3".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The stream in the form the script prints.
std::string stream_lines(const std::vector<Tok> &toks) {
    std::string out;
    for (const Tok &t : toks) {
        out += kind_name(t.kind);
        out += ' ' + std::to_string(t.line) + ' ';
        // Lexer columns count from 1, those in the script's form from 0. The column of an INDENT
        // is left out of the comparison.
        out += t.kind == ZV_TOKEN_INDENT ? "-" : std::to_string(t.column - 1);
        bool has_text = t.kind == ZV_TOKEN_NAME || t.kind == ZV_TOKEN_INTEGER ||
                        t.kind == ZV_TOKEN_FLOAT_OR_IMAG || t.kind == ZV_TOKEN_STRING ||
                        t.kind == ZV_TOKEN_BYTES;
        // Text goes out as hex so that a string holding spaces or newlines stays one field on one
        // line; `x` becomes 78. An empty string gives "-", as a kind without text does.
        out += ' ' + (!has_text || t.text.empty() ? std::string("-") : hex(t.text)) + '\n';
    }
    return out;
}

// Compares line by line so that a difference is reported where it starts.
void expect_same_stream(const std::string &want, const std::string &got, const std::string &what) {
    std::istringstream w(want), g(got);
    std::string wl, gl;
    size_t n = 0;
    for (;;) {
        bool more_w = static_cast<bool>(std::getline(w, wl));
        bool more_g = static_cast<bool>(std::getline(g, gl));
        ++n;
        if (!more_w && !more_g) {
            return;
        }
        if (!more_w || !more_g || wl != gl) {
            ADD_FAILURE() << what << ": token " << n << " differs: reference '" << (more_w ? wl : "<none>")
                          << "', lexer '" << (more_g ? gl : "<none>") << "'";
            return;
        }
    }
}

const char *const corpus[] = {
    "operators.py", "numbers.py", "strings.py", "blocks.py", "names.py", "no_final_newline.py",
};
}  // namespace

class LexerCPython : public LexerTest {};

TEST_F(LexerCPython, CorpusTokenStreamsMatch) {
    for (const char *name : corpus) {
        std::string path = here() + "/corpus/" + name;
        std::string src = read_file(path);
        ASSERT_FALSE(src.empty()) << path;
        std::string want = run("python3 '" + here() + "/cpython_tokens.py' tokens '" + path + "'");
        ASSERT_FALSE(want.empty()) << path;
        expect_same_stream(want, stream_lines(lex_all(src)), name);
    }
}

// Each f-string expression, rewritten by the lexer, is evaluated by the
// reference interpreter next to the original: both must give the same value.
TEST_F(LexerCPython, RewrittenFStringsGiveTheSameValues) {
    // C++ undoes one level of escapes first: `\\x7b` reaches the lexer as a backslash and x7b,
    // which has to end up as a literal brace and not as the start of a field.
    static const char *const cases[] = {
        "f'a{x}b{y!r:>4}'",
        "f'{x=}'",
        "f'{x=!r:>5}'",
        "f'{{}}'",
        "f'{{x}} {x}{{'",
        "f'{x!s:^10}|{y!r}'",
        "f'{x:{w}}'",
        "f'{pi:>{w}.{p}f}'",
        "f'{x:=^7}'",
        "f'{x:#x} {x:08b}'",
        "f'{d[\"a\"]} {items[1:3]}'",
        "f'{ {\"a\": 1}[\"a\"] }'",
        "f'{ {\"a\": 1}[\"a\"]=}'",
        "f'{a!=b} {a==b}'",
        "f'{x + 1}{y * 2}'",
        "f'{name}!'",
        "f'caf\\u00e9 {name:>6}'",
        "f\"{x}\" f'{y}' f'''{w}'''",
        "f'''{d[\"a\"]}\n{x}'''",
        "f'''{x +\n 1}'''",
        "rf'\\d{x}\\n'",
        "fr'{x}\\''",
        "'{}' f'{x}'",
        "f'{x}' '{}'",
        "'{' f'{x}' '}'",
        "'a{b}c' f'{x}' r'{\\n}' 'd'",
        "f'\\x7b{x}\\x7d'",
        "f'\\173{x}\\175'",
        "f'{3.5:.2f} {10:5d}'",
        "f'{\"\".join(y)}'",
        "(f'{x}'\n f'{y}')",
        "f'{x}'.upper() + f'{y}'",
    };
    std::string input;
    std::vector<std::string> originals;
    for (const char *src : cases) {
        std::vector<Tok> toks = lex_all(src);
        std::string rewritten;
        for (const Tok &t : toks) {
            // Left out so that what remains is a single expression.
            if (t.kind == ZV_TOKEN_NEWLINE || t.kind == ZV_TOKEN_END) {
                continue;
            }
            if (t.kind == ZV_TOKEN_STRING) {
                // Hex avoids having to escape the quotes, backslashes and newlines a decoded
                // string may hold. Tokens that follow, such as a method call, apply to the
                // parenthesised value.
                rewritten += "(bytes.fromhex('" + hex(t.text) + "').decode('utf-8'))";
            } else if (t.kind == ZV_TOKEN_BYTES) {
                rewritten += "bytes.fromhex('" + hex(t.text) + "')";
            } else if (t.kind == ZV_TOKEN_NAME || t.kind == ZV_TOKEN_INTEGER || t.kind == ZV_TOKEN_FLOAT_OR_IMAG) {
                rewritten += t.text;
            } else if (kind_source_text(t.kind) != nullptr) {
                rewritten += kind_source_text(t.kind);
            } else {
                // A kind with neither text nor a fixed spelling has no place in these expressions;
                // it fails the test, but the loop goes on to the next token.
                ADD_FAILURE() << src << " gave " << kind_name(t.kind);
            }
            rewritten += ' ';
        }
        // Hex keeps each case on one line even where its source spans two, so answers can be
        // matched to `originals` by line number.
        input += hex(src) + ' ' + hex(rewritten) + '\n';
        originals.push_back(src);
    }
    std::string tmpl_text = testing::TempDir() + "lexer_fstrings_XXXXXX";
    std::vector<char> tmpl(tmpl_text.begin(), tmpl_text.end());
    // mkstemp overwrites the X's in place and needs a writable buffer that ends in a null byte.
    tmpl.push_back(0);
    int fd = mkstemp(tmpl.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    std::string out = run("python3 '" + here() + "/cpython_tokens.py' fstrings '" + tmpl.data() + "'");
    unlink(tmpl.data());
    std::istringstream lines(out);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        // Stops surplus output from indexing past the originals; the check after the loop catches
        // too few lines.
        ASSERT_LT(i, originals.size());
        EXPECT_EQ(line, "ok") << originals[i];
        ++i;
    }
    EXPECT_EQ(i, originals.size());
}

// The corpus lexes the same with any line ends.
TEST_F(LexerCPython, CorpusWithOtherLineEnds) {
    for (const char *name : corpus) {
        std::string src = read_file(here() + "/corpus/" + name);
        std::string want = stream_lines(lex_all(src));
        std::string crlf, cr;
        for (char c : src) {
            // `a\nb` becomes `a\r\nb` here and `a\rb` below. The streams carry line, column and
            // string text, so a CR LF counted as two lines, or a carriage return kept inside a
            // string, would show as a difference.
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            cr += c == '\n' ? '\r' : c;
        }
        expect_same_stream(want, stream_lines(lex_all(crlf)), std::string(name) + " with CR LF");
        expect_same_stream(want, stream_lines(lex_all(cr)), std::string(name) + " with CR");
    }
}

// Syntax errors: the exception, its text and the line of its single
// traceback entry, which is that of the token where the parser stopped.
#include <gtest/gtest.h>

#include "parse_support.h"
#include "py/objexcept.h"
#include "py/reader.h"

namespace {

struct ErrorCase {
    const char *src;
    zv_parse_input_kind_t kind;
    const char *error;
};

class ParseErrorTest : public ParseTest {};

TEST_F(ParseErrorTest, Messages) {
    const ErrorCase cases[] = {
        // Indentation.
        {"  x = 1\n", ZV_PARSE_FILE_INPUT, "IndentationError: unexpected indent @1"},
        {"x = 1\n    y = 2\n", ZV_PARSE_FILE_INPUT, "IndentationError: unexpected indent @2"},
        // The inconsistent dedent is found at the end of the line before.
        {"if x:\n    a\n  b\n", ZV_PARSE_FILE_INPUT,
         "IndentationError: unindent doesn't match any outer indent level @2"},
        {" 1\n", ZV_PARSE_EVAL_INPUT, "IndentationError: unexpected indent @1"},
        {"  x\n", ZV_PARSE_SINGLE_INPUT, "IndentationError: unexpected indent @1"},
        // A block without its indented body is an ordinary syntax error.
        {"if x:\npass\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @2"},
        // Tokens out of place.
        {"x = = 1\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = (1,\n2 3)\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @2"},
        {"def f(:\n    pass\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = 1 +\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"a\n\n\n)\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @4"},
        {"else:\n    pass\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"try:\n    pass\nx = 1\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @3"},
        {"for x in y\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"f(a,,b)\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        // A separated list without a trailing separator may not end in one.
        {"a < b <\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"global a,\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"import a.\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"with a, : pass\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        // Lexer errors reach the parser as tokens nothing matches.
        {"x = 'abc\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = 1\ny = $\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @2"},
        {"x = a ! b\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        // Input kinds: nothing at all, or more than they take.
        {"", ZV_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax @1"},
        {"1 2\n", ZV_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = 1\ny = 2\n", ZV_PARSE_SINGLE_INPUT, "SyntaxError: invalid syntax @2"},
        {")\n", ZV_PARSE_SINGLE_INPUT, "SyntaxError: invalid syntax @1"},
        // Number literals the number parsers reject.
        {"x = 0x\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax for integer with base 16 @1"},
        {"x = 1\ny = 1.2.3\n", ZV_PARSE_FILE_INPUT, "SyntaxError: invalid syntax for number @2"},
    };
    for (const ErrorCase &c : cases) {
        ParseOutcome out = parse_text(c.src, c.kind);
        EXPECT_TRUE(out.raised) << "source: " << c.src << " parsed as " << out.text;
        EXPECT_EQ(out.text, c.error) << "source: " << c.src;
    }
}

// The parser owns its lexer: the reader is closed when parsing ends, both
// on success and on every kind of failure.
struct CountingReader {
    zv_reader_t inner;
    int closes = 0;
};

unichar counting_readbyte(void *data) {
    CountingReader *r = static_cast<CountingReader *>(data);
    return r->inner.readbyte(r->inner.data);
}

void counting_close(void *data) {
    CountingReader *r = static_cast<CountingReader *>(data);
    r->inner.close(r->inner.data);
    ++r->closes;
}

TEST_F(ParseErrorTest, LexerFreedOnEveryExit) {
    const char *sources[] = {
        "x = 1\n",              // success
        "x = = 1\n",            // syntax error
        "  x\n",                // indentation error
        "x = const(a)\n",       // not a constant
        "x = 0b2\n",            // number error
    };
    for (const char *src : sources) {
        CountingReader r;
        zv_reader_new_mem(&r.inner, reinterpret_cast<const uint8_t *>(src), strlen(src), 0);
        zv_reader_t reader = {&r, counting_readbyte, counting_close};
        bool raised = false;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zv_lexer_t *lex = zv_lexer_new(qstr_from_str("<test>"), reader);
            zv_parse_tree_t tree = zv_parse(lex, ZV_PARSE_FILE_INPUT);
            zv_parse_tree_clear(&tree);
            nlr_pop();
        } else {
            raised = true;
        }
        EXPECT_EQ(raised, src != sources[0]) << src;
        EXPECT_EQ(r.closes, 1) << src;
        // No jump callback is left behind.
        EXPECT_EQ(ZV_STATE_THREAD(nlr_jump_callback_top), nullptr) << src;
    }
}

}  // namespace

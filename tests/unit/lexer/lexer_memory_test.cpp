// Readers, ownership and the lexer on the collected heap: closing and
// freeing, collections at every allocation, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lexer_support.h"
#include "py/gc.h"
#include "py/gc_test.h"
#include "py/objexcept.h"

namespace {
// A reader over a C string that counts how it is used.
struct CountingReader {
    const char *text;
    size_t pos;
    size_t len;
    int closes;

    zv_reader_t reader() {
        zv_reader_t r;
        r.data = this;
        r.readbyte = [](void *data) -> unichar {
            CountingReader *self = static_cast<CountingReader *>(data);
            if (self->pos < self->len) {
                return static_cast<uint8_t>(self->text[self->pos++]);
            }
            return ZV_READER_EOF;
        };
        r.close = [](void *data) { static_cast<CountingReader *>(data)->closes++; };
        return r;
    }
};

// Source that touches every growing buffer: a name and a literal longer
// than the initial token buffer, f-strings with long argument lists, and
// more indentation levels than the initial stack holds.
std::string busy_source() {
    std::string src = "long_name_" + std::string(60, 'x') + " = '" + std::string(100, 's') + "'\n";
    src += "v = f'{alpha} {beta!r} {gamma:>{width}} {delta=}' '{}' f'{" + std::string(40, 'e') + "}'\n";
    for (int i = 0; i < 14; ++i) {
        src += std::string(i * 4, ' ') + "if a" + std::to_string(i) + ":\n";
    }
    src += std::string(56, ' ') + "b = (1,\n2) + 0x1f + 1.5e3j\n";
    src += "c = b'\\x00' b\"\\xff\"\n";
    return src;
}
}  // namespace

class LexerMemory : public LexerTest {};

TEST_F(LexerMemory, FreeClosesTheReaderOnce) {
    CountingReader cr{"x = 1\n", 0, 6, 0};
    zv_lexer_t *lex = zv_lexer_new(qstr_from_str("<counting>"), cr.reader());
    EXPECT_EQ(lex->tok_kind, ZV_TOKEN_NAME);
    EXPECT_STREQ(qstr_str(lex->source_name), "<counting>");
    while (lex->tok_kind != ZV_TOKEN_END) {
        zv_lexer_to_next(lex);
    }
    EXPECT_EQ(cr.closes, 0);
    zv_lexer_free(lex);
    EXPECT_EQ(cr.closes, 1);
}

TEST_F(LexerMemory, ReaderBytesAboveAsciiAreNotTheEnd) {
    // 0xff is a byte like any other; only ZV_READER_EOF ends the input.
    CountingReader cr{"\xc3\xa9\xff = 1", 0, 7, 0};
    zv_lexer_t *lex = zv_lexer_new(qstr_from_str("<counting>"), cr.reader());
    EXPECT_EQ(lex->tok_kind, ZV_TOKEN_NAME);
    EXPECT_EQ(std::string(lex->vstr.buf, lex->vstr.len), "\xc3\xa9\xff");
    zv_lexer_free(lex);
}

TEST_F(LexerMemory, ANewLexerThatRaisesClosesItsReader) {
    CountingReader cr{"'\\N{DASH}'", 0, 10, 0};
    zv_reader_t r = cr.reader();
    zv_obj_t exc = catch_exception([&] { zv_lexer_new(qstr_from_str("<counting>"), r); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_NotImplementedError));
    EXPECT_EQ(cr.closes, 1);
}

TEST_F(LexerMemory, MemoryReaderFreesItsBufferOnlyWhenAsked) {
    const char text[] = "x = 'abc'\n";
    size_t len = strlen(text);
    for (size_t free_len : {size_t(0), len, static_cast<size_t>(-1)}) {
        char *buf = static_cast<char *>(m_malloc(len));
        memcpy(buf, text, len);
        zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<mem>"), buf, len, free_len);
        while (lex->tok_kind != ZV_TOKEN_END) {
            zv_lexer_to_next(lex);
        }
        zv_lexer_free(lex);
        bool freed = gc_nbytes(buf) == 0;
        EXPECT_EQ(freed, free_len == len) << free_len;
        if (!freed) {
            m_free(buf);
        }
    }
}

TEST_F(LexerMemory, StreamSurvivesACollectionBeforeEveryAllocation) {
    std::string src = busy_source();
    std::string want = lexed(src);
    ASSERT_NE(want.find("INDENT"), std::string::npos);
    size_t collections = gc_collection_count();
    bool was_stressed = gc_test_stress();
    gc_test_set_stress(true);
    std::string got = lexed(src);
    gc_test_set_stress(was_stressed);
    EXPECT_GT(gc_collection_count(), collections + 10);
    EXPECT_EQ(got, want);
    // And with a collection between every two tokens, the source buffer on
    // the heap held only by the reader.
    char *buf = static_cast<char *>(m_malloc(src.size()));
    memcpy(buf, src.data(), src.size());
    zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<heap>"), buf, src.size(), src.size());
    buf = nullptr;
    std::vector<Tok> toks;
    for (;;) {
        gc_collect();
        toks.push_back({lex->tok_kind, lex->tok_line, lex->tok_column, std::string(lex->vstr.buf, lex->vstr.len)});
        if (lex->tok_kind == ZV_TOKEN_END) {
            break;
        }
        zv_lexer_to_next(lex);
    }
    zv_lexer_free(lex);
    EXPECT_EQ(render(toks), want);
    const char *problem = nullptr;
    EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
}

TEST_F(LexerMemory, AllocationFailureAnywhereRaisesMemoryError) {
    std::string src = busy_source();
    std::string want = lexed(src);
    size_t failures = 0;
    for (size_t k = 1; k < 1000; ++k) {
        // Nothing with a destructor lives inside the protected region.
        std::string got;
        std::vector<Tok> toks;
        gc_test_fail_allocation_at(k);
        zv_obj_t exc = catch_exception([&] {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<oom>"), src.data(), src.size(), 0);
            for (;;) {
                toks.push_back({lex->tok_kind, lex->tok_line, lex->tok_column,
                                std::string(lex->vstr.buf, lex->vstr.len)});
                if (lex->tok_kind == ZV_TOKEN_END) {
                    break;
                }
                zv_lexer_to_next(lex);
            }
            zv_lexer_free(lex);
            got = render(toks);
        });
        bool armed_failure_left = gc_test_pending_failure() != 0;
        gc_test_fail_allocation_at(0);
        const char *problem = nullptr;
        ASSERT_TRUE(gc_check_consistency(&problem)) << "after failing allocation " << k << ": " << problem;
        if (exc != ZV_OBJ_NULL) {
            EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_MemoryError)) << k;
            ++failures;
            gc_collect();
            continue;
        }
        // No failure hit: the lexer made fewer than k allocations.
        EXPECT_TRUE(armed_failure_left) << k;
        EXPECT_EQ(got, want) << k;
        break;
    }
    // The source needs several buffers to grow: the failure hit each of them.
    EXPECT_GT(failures, 5u);
}

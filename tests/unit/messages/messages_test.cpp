// The stored message texts: every message of the build decodes to its text;
// the decoder follows the stored format on hand-made tables; a second table
// generated over a fixed list covers what the build's own messages may lack.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "genhdr/test_messages.generated.h"
#include "py/compressed_string.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "vm_fixture.h"

namespace {

constexpr char kGuard = '#';
constexpr size_t kGuardBytes = 16;

// Decodes into a buffer of exactly the size the message asks for, followed
// by guard bytes that must stay untouched.
std::string decode_guarded(const zv_message_tables_t *tables, const uint8_t *message) {
    size_t n = message[0] + 1;
    std::vector<char> buf(n + kGuardBytes, kGuard);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        char *out = zv_decompress_with(tables, message, buf.data());
        nlr_pop();
        EXPECT_EQ(out, buf.data());
    } else {
        ADD_FAILURE() << "decoding raised";
    }
    EXPECT_EQ(buf[n - 1], '\0');
    for (size_t i = n; i < buf.size(); ++i) {
        EXPECT_EQ(buf[i], kGuard) << "byte " << i - n << " past the buffer was written";
    }
    return std::string(buf.data(), n - 1);
}

// Decodes a message that may sit at the end of readable memory.
std::string decode_in_place(const zv_message_tables_t *tables, const uint8_t *message) {
    std::vector<char> buf(message[0] + 1);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_decompress_with(tables, message, buf.data());
        nlr_pop();
    } else {
        ADD_FAILURE() << "decoding raised";
    }
    return std::string(buf.data(), buf.size() - 1);
}

// Two pages, the second inaccessible: bytes copied to the very end of the
// first are the last readable bytes, so a read past them faults.
class PageEnd {
public:
    PageEnd() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base_ = static_cast<uint8_t *>(p);
        EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    }
    ~PageEnd() { munmap(base_, 2 * page_); }
    const uint8_t *place(const uint8_t *bytes, size_t n) {
        uint8_t *at = base_ + page_ - n;
        memcpy(at, bytes, n);
        return at;
    }

private:
    size_t page_ = 0;
    uint8_t *base_ = nullptr;
};

}  // namespace

class MessagesTest : public VmFixture {};

// ---------------------------------------------------------------------------
// The build's own table

TEST_F(MessagesTest, EveryMessageOfTheBuildDecodesToItsText) {
    namespace t = zv_message_table;
    ASSERT_GE(t::count, 2u);  // this file's own messages are among them
    for (size_t i = 0; i < t::count; ++i) {
        const t::entry &e = t::entries[i];
        zv_rom_error_text_t message = &zv_compressed_messages[e.offset];
        std::string text(e.text, e.text_len);
        ASSERT_EQ(decompress_length(message), e.text_len + 1u) << text;
        EXPECT_EQ(decode_guarded(&zv_message_tables, reinterpret_cast<const uint8_t *>(message)), text);
        // The public entry point gives the same.
        std::vector<char> buf(e.text_len + 1);
        char *out = nullptr;
        EXPECT_EQ(catch_exception([&] { out = decompress(message, buf.data()); }), ZV_OBJ_NULL) << text;
        EXPECT_EQ(out, buf.data());
        EXPECT_EQ(std::string(buf.data(), e.text_len), text);
    }
}

TEST_F(MessagesTest, MacroIsAConstantAddressOfTheStoredMessage) {
    constexpr zv_rom_error_text_t m = ZV_ERROR_TEXT("written only by the messages test: %q");
    static_assert(m == ZV_ERROR_TEXT("written only by the " "messages test: %q"),
                  "adjacent literals form one message");
    static_assert(m != ZV_ERROR_TEXT("written only by the messages test"));
    char buf[64];
    ASSERT_EQ(decompress_length(m), sizeof("written only by the messages test: %q"));
    EXPECT_STREQ(decompress(m, buf), "written only by the messages test: %q");
}

TEST_F(MessagesTest, EmptyMessage) {
    zv_rom_error_text_t m = ZV_ERROR_TEXT("");
    EXPECT_EQ(decompress_length(m), 1u);
    char buf[1] = {'x'};
    EXPECT_EQ(decompress(m, buf), buf);
    EXPECT_EQ(buf[0], '\0');
}

// Every bit string decodes to some symbol (the code is complete), so no
// message, however damaged, makes the decoder index past its tables.
TEST(MessagesTables, FirmwareCodeIsCompleteAndConsistent) {
    const zv_message_tables_t &t = zv_message_tables;
    ASSERT_GE(t.lengths_count, 1u);
    ASSERT_LT(t.lengths_count, 32u);
    uint64_t kraft = 0;
    size_t codes = 0;
    for (size_t k = 0; k < t.lengths_count; ++k) {
        kraft += static_cast<uint64_t>(t.lengths[k]) << (t.lengths_count - 1 - k);
        codes += t.lengths[k];
    }
    EXPECT_EQ(kraft, uint64_t{1} << t.lengths_count);
    EXPECT_EQ(codes, t.values_count);
    size_t words = 0;
    for (size_t j = 0; j < t.wlencount_count; ++j) {
        words += t.wlencount[j];
    }
    EXPECT_EQ(words, t.words_count);
    EXPECT_LE(t.words_count, 128u);
}

// ---------------------------------------------------------------------------
// Hand-made tables: the stored format, independently of the generator.
//
// Codes (canonical, lengths {1, 1, 2}): 0 'a', 10 interned string,
// 110 word 129, 111 'é' (0xe9). Words: 128 = "bc" (2 bytes), 129 = 128 'd' 'e'
// (3 bytes, holding word 128), so 129 expands to "bcde".

namespace {

const uint8_t kLengths[] = {1, 1, 2};
const uint8_t kValues[] = {'a', 1, 129, 0xe9};
const uint8_t kWords[] = {'b', 'c', 128, 'd', 'e'};
const uint8_t kWlencount[] = {1, 1};
const zv_message_tables_t kTables = {kLengths, 3, kValues, 4, kWords, kWlencount, 2, 2};

// A stored message from its length byte and a string of '0'/'1' (spaces
// ignored), padded with zero bits.
std::vector<uint8_t> pack(uint8_t length, const std::string &bits) {
    std::vector<uint8_t> out{length};
    int n = 0;
    for (char c : bits) {
        if (c == ' ') {
            continue;
        }
        if (n % 8 == 0) {
            out.push_back(0);
        }
        if (c == '1') {
            out.back() |= 0x80 >> (n % 8);
        }
        n++;
    }
    return out;
}

std::string id_bits(qstr q) {
    std::string s;
    for (int i = 10; i >= 0; --i) {
        s += ((q >> i) & 1) ? '1' : '0';
    }
    return s;
}

}  // namespace

TEST_F(MessagesTest, HandMadeTableDecodesEachKindOfSymbol) {
    static_assert(ZV_QSTR_print < 2048 && ZV_QSTR_KeyboardInterrupt < 2048);
    struct Case {
        const char *what;
        std::string text;
        std::string bits;
    };
    const Case cases[] = {
        {"one-bit code", "a", "0"},
        {"Latin-1 character in UTF-8", "\xc3\xa9", "111"},
        {"word holding a word", "bcde", "110"},
        {"interned string", "print", "10 " + id_bits(ZV_QSTR_print)},
        {"interned string of the static pool", "KeyboardInterrupt", "10 " + id_bits(ZV_QSTR_KeyboardInterrupt)},
        {"everything in a row", "abcdeprint\xc3\xa9" "a", "0 110 10 " + id_bits(ZV_QSTR_print) + " 111 0"},
        {"code bits end on a byte boundary", "bcdebcdeaa", "110 110 0 0"},
        {"two bytes exactly", "aaaaaaaabcdebcdea", "0000 0000 110 110 0 0"},
    };
    PageEnd page;
    for (const Case &c : cases) {
        std::vector<uint8_t> stored = pack(static_cast<uint8_t>(c.text.size()), c.bits);
        EXPECT_EQ(decode_guarded(&kTables, stored.data()), c.text) << c.what;
        // Again with the message's last byte the last readable byte.
        EXPECT_EQ(decode_in_place(&kTables, page.place(stored.data(), stored.size())), c.text) << c.what;
    }
    // The empty message has no code bits at all: only its length byte.
    const uint8_t empty = 0;
    EXPECT_EQ(decode_in_place(&kTables, page.place(&empty, 1)), "");
}

// A message whose symbols expand beyond its stored length (a table that does
// not belong to it) must not write past length + 1 bytes: it raises
// RuntimeError, having written at most that much.
TEST_F(MessagesTest, ExpansionBeyondTheLengthRaisesWithoutOverrunning) {
    struct Case {
        const char *what;
        uint8_t length;
        std::string bits;
        const char *written;  // the bytes in the buffer when it raised
    };
    const Case cases[] = {
        {"word longer than the rest", 2, "110", "bcd"},
        {"word twice", 5, "110 110", "bcde" "bc"},
        {"interned string longer than the rest", 3, "0 10 " + id_bits(ZV_QSTR_print), "a"},
        // Fills all length + 1 bytes; the terminating NUL has no room.
        {"character of two bytes at the end", 1, "111", "\xc3\xa9"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> stored = pack(c.length, c.bits);
        std::vector<char> buf(c.length + 1 + kGuardBytes, kGuard);
        zv_obj_t exc = catch_exception([&] { zv_decompress_with(&kTables, stored.data(), buf.data()); });
        ASSERT_NE(exc, ZV_OBJ_NULL) << c.what;
        EXPECT_EQ(zv_obj_get_type(exc), &zv_type_RuntimeError) << c.what;
        EXPECT_EQ(std::string(buf.data(), strlen(c.written)), c.written) << c.what;
        for (size_t i = c.length + 1; i < buf.size(); ++i) {
            EXPECT_EQ(buf[i], kGuard) << c.what << ": byte " << i << " written";
        }
    }
}

// ---------------------------------------------------------------------------
// The generated test table (tests/unit/messages/synthetic_messages.txt)

namespace {

namespace tm = zv_test_messages;

const zv_message_tables_t kTestTables = {
    tm::lengths, tm::lengths_size, tm::values, tm::values_size,
    tm::words, tm::wlencount, tm::wlencount_size, tm::words_count,
};

}  // namespace

TEST_F(MessagesTest, GeneratedTestTableDecodesEveryText) {
    PageEnd page;
    for (size_t i = 0; i < tm::count; ++i) {
        const tm::entry &e = tm::entries[i];
        std::string text(e.text, e.text_len);
        size_t end = i + 1 < tm::count ? tm::entries[i + 1].offset : tm::data_size;
        size_t stored = end - e.offset;
        // Exactly the bytes the code bits need, nothing more.
        EXPECT_EQ(stored, 1 + (e.code_bits + 7u) / 8) << text;
        EXPECT_EQ(tm::data[e.offset], e.text_len) << text;
        EXPECT_EQ(decode_guarded(&kTestTables, tm::data + e.offset), text);
        EXPECT_EQ(decode_in_place(&kTestTables, page.place(tm::data + e.offset, stored)), text);
    }
}

// The list must keep exercising what the tests above rely on; if a change of
// the encoder or of the list loses a case, this says which.
TEST(MessagesTestTable, CoversTheCasesThatMatter) {
    bool empty = false, byte_boundary = false, qstr_ref = false, nested = false, latin1 = false,
         longest = false;
    for (size_t i = 0; i < tm::count; ++i) {
        const tm::entry &e = tm::entries[i];
        empty |= e.text_len == 0;
        byte_boundary |= e.code_bits > 0 && e.code_bits % 8 == 0;
        qstr_ref |= e.uses_qstr;
        nested |= e.uses_nested_word;
        latin1 |= std::string(e.text, e.text_len).find("\xc3") != std::string::npos;
        longest |= e.text_len == 255;
    }
    EXPECT_TRUE(empty);
    EXPECT_TRUE(byte_boundary);
    EXPECT_TRUE(qstr_ref);
    EXPECT_TRUE(nested);
    EXPECT_TRUE(latin1);
    EXPECT_TRUE(longest);
}

// Text whose bytes are not well-formed UTF-8 (from a file, a serial port or
// a C caller) is held in exactly-sized outside buffers here: every routine
// must bound its scan by the byte length, which AddressSanitizer checks in
// the sanitizer build, and must treat the text consistently: a character
// starts at every byte that is not a continuation byte, and at the start.
#include <gtest/gtest.h>

#include <algorithm>

#include "py/objslice.h"
#include "str_support.h"

namespace {

// Malformed texts, each with the pieces its characters are made of.
struct malformed_t {
    const char *name;
    std::string bytes;
    // The pieces joined in order must give bytes again, and there must be at least one, since the
    // tests below take both the first and the last piece.
    std::vector<std::string> chars;
};

// A character runs from its start up to the next byte that is not a continuation byte, so three
// continuation bytes alone form one character. The method checks further down also need a last
// piece that occurs just once in its text, no whitespace or line breaks, and at least one byte
// that is not an ASCII letter; a new row has to keep to this.
const malformed_t kMalformed[] = {
    {"truncated 3-byte at end", "a\xe2\x82", {"a", "\xe2\x82"}},
    {"lead byte at end", "ab\xf0", {"a", "b", "\xf0"}},
    {"only continuation bytes", "\x80\x80\xbf", {"\x80\x80\xbf"}},
    {"starts with continuation", "\x80z\xc3\xa9", {"\x80", "z", "\xc3\xa9"}},
    {"invalid bytes", "\xff\xfe" "x", {"\xff", "\xfe", "x"}},
    {"surplus continuation", "\xc3\xa9\xa9\xa9", {"\xc3\xa9\xa9\xa9"}},
    {"lone lead", "\xc3", {"\xc3"}},
};

class Utf8Bounds : public StrFixture {};

TEST_F(Utf8Bounds, LengthIndexingAndIterationAgree) {
    for (const auto &m : kMalformed) {
        SCOPED_TRACE(m.name);
        zv_obj_t s = ustr(m.bytes);
        zv_int_t n = static_cast<zv_int_t>(m.chars.size());
        EXPECT_EQ(zv_obj_len(s), si(n));
        for (zv_int_t i = 0; i < n; ++i) {
            EXPECT_EQ(data_of(zv_obj_subscr(s, si(i), ZV_OBJ_SENTINEL)), m.chars[i]) << i;
            // The same character is reached from the end: with n = 3, i = 0 asks for index -3, the
            // first character.
            EXPECT_EQ(data_of(zv_obj_subscr(s, si(i - n), ZV_OBJ_SENTINEL)), m.chars[i]) << i - n;
        }
        // The first index outside on each side and one further out; for n = 3 these are 3, 4, -4
        // and -8.
        for (zv_int_t i : {n, n + 1, -n - 1, -n - 5}) {
            EXPECT_EQ(raised([&] { zv_obj_subscr(s, si(i), ZV_OBJ_SENTINEL); }),
                      "IndexError: string index out of range")
                << i;
        }
        std::vector<std::string> items;
        zv_obj_iter_buf_t buf;
        zv_obj_t it = zv_getiter(s, &buf);
        for (zv_obj_t x; (x = zv_iternext(it)) != ZV_OBJ_NULL;) {
            items.push_back(data_of(x));
        }
        // Comparing the whole lists also catches an iteration that stops early or yields an extra
        // item.
        EXPECT_EQ(items, m.chars);
    }
}

TEST_F(Utf8Bounds, SlicesAreRunsOfCharacters) {
    for (const auto &m : kMalformed) {
        SCOPED_TRACE(m.name);
        zv_obj_t s = ustr(m.bytes);
        zv_int_t n = static_cast<zv_int_t>(m.chars.size());
        // Both bounds run two places beyond either end, so for n = 3 each goes from -5 to 5, which
        // covers clamped, empty and reversed slices.
        for (zv_int_t i = -n - 2; i <= n + 2; ++i) {
            for (zv_int_t j = -n - 2; j <= n + 2; ++j) {
                // The expected bounds follow Python's rule: a negative bound counts from the end,
                // then both are clamped to 0..n. With n = 3, -1 becomes 2, -5 becomes -2 and then
                // 0, and 5 becomes 3.
                zv_int_t a = std::max<zv_int_t>(0, std::min(n, i < 0 ? i + n : i));
                zv_int_t b = std::max<zv_int_t>(0, std::min(n, j < 0 ? j + n : j));
                std::string want;
                // When a is not below b the loop does not run, so a reversed slice is expected to
                // be empty.
                for (zv_int_t k = a; k < b; ++k) {
                    want += m.chars[k];
                }
                zv_obj_t slice = zv_obj_new_slice(si(i), si(j), zv_const_none);
                EXPECT_EQ(data_of(zv_obj_subscr(s, slice, ZV_OBJ_SENTINEL)), want) << i << ":" << j;
            }
        }
    }
}

TEST_F(Utf8Bounds, PrintingEscapesBytesThatStartNoCharacter) {
    // One input with its expected renderings. A str repr escapes only bytes that belong to no
    // valid character, JSON passes those through raw, and a bytes repr escapes everything outside
    // ASCII. In the second row the stray 0x80 is escaped in the repr while the valid pair c3 a9
    // stays, and the double quote needs a backslash only in JSON, because the reprs are delimited
    // by single quotes.
    struct {
        std::string bytes;
        const char *repr;
        const char *json;
        const char *bytes_repr;
    } cases[] = {
        {"a\xe2\x82", "'a\\xe2\\x82'", "\"a\xe2\x82\"", "b'a\\xe2\\x82'"},
        {"\x80\x01\xc3\xa9\"", "'\\x80\\x01\xc3\xa9\"'", "\"\x80\\u0001\xc3\xa9\\\"\"", "b'\\x80\\x01\\xc3\\xa9\"'"},
        // Above U+10FFFF, a surrogate, an overlong form, a lone lead byte.
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'", "\"\xf4\x90\x80\x80\"", "b'\\xf4\\x90\\x80\\x80'"},
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'", "\"\xed\xa0\x80\"", "b'\\xed\\xa0\\x80'"},
        {"\xc0\xaf", "'\\xc0\\xaf'", "\"\xc0\xaf\"", "b'\\xc0\\xaf'"},
        {"\xf0", "'\\xf0'", "\"\xf0\"", "b'\\xf0'"},
    };
    for (const auto &c : cases) {
        zv_obj_t s = ustr(c.bytes);
        EXPECT_EQ(text(s, PRINT_REPR), c.repr);
        EXPECT_EQ(text(s, PRINT_JSON), c.json);
        // Plain printing must hand the bytes on unchanged, malformed or not.
        EXPECT_EQ(text(s, PRINT_STR), c.bytes);
        EXPECT_EQ(text(ubytes(c.bytes), PRINT_REPR), c.bytes_repr);
    }
}

TEST_F(Utf8Bounds, ConversionFromBytesRejectsEveryMalformedText) {
    for (const auto &m : kMalformed) {
        SCOPED_TRACE(m.name);
        zv_obj_t args[2] = {ubytes(m.bytes), zv_obj_new_qstr(ZV_QSTR_utf_hyphen_8)};
        EXPECT_EQ(raised([&] { zv_obj_str_make_new(&zv_type_str, 2, 0, args); }), "UnicodeError: ");
    }
    // Well-formed texts at the edges of what the decoder accepts: the empty text, lengths of one
    // to four bytes, the highest code point U+10FFFF, and U+D7FF and U+E000 on either side of the
    // surrogates.
    for (const char *good : {"", "a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
                             "\xed\x9f\xbf", "\xee\x80\x80"}) {
        zv_obj_t args[2] = {ubytes(good), zv_obj_new_qstr(ZV_QSTR_utf_hyphen_8)};
        EXPECT_EQ(data_of(zv_obj_str_make_new(&zv_type_str, 2, 0, args)), good);
    }
}

// Every method and engine over every malformed text: the results are
// checked where they follow from the character model, and the sanitizer
// build checks that nothing reads outside the buffers.
TEST_F(Utf8Bounds, MethodsAndEnginesStayInsideTheText) {
    for (const auto &m : kMalformed) {
        SCOPED_TRACE(m.name);
        zv_obj_t s = ustr(m.bytes);
        zv_int_t n = static_cast<zv_int_t>(m.chars.size());
        const std::string &last = m.chars.back();
        zv_obj_t last_s = ustr(last);

        // An empty needle matches before each character and once at the end, so two characters
        // give 3 whatever their byte lengths.
        EXPECT_EQ(call(s, "count", {str("")}), si(n + 1));
        // Positions are counted in characters, and the last piece occurs once, so searching from
        // either end gives the same index.
        EXPECT_EQ(call(s, "find", {last_s}), si(n - 1));
        EXPECT_EQ(call(s, "rfind", {last_s}), si(n - 1));
        EXPECT_EQ(call(s, "endswith", {last_s}), zv_const_true);
        // The bounds 0 and 1 are character positions too, so a first character of several bytes
        // still fits between them.
        EXPECT_EQ(call(s, "startswith", {ustr(m.chars[0]), si(0), si(1)}), zv_const_true);
        // The needle is one byte longer than the text, so a comparison that trusted the needle's
        // length would run past the buffer.
        EXPECT_EQ(call(s, "find", {ustr(m.bytes + "!")}), si(-1));
        // A needle that is a bare continuation byte is matched byte by byte: the text 80 80 bf is
        // one character but counts 2.
        zv_int_t lone_conts = static_cast<zv_int_t>(std::count(m.bytes.begin(), m.bytes.end(), '\x80'));
        EXPECT_EQ(call(s, "count", {ustr("\x80")}), si(lone_conts));

        // Whole characters are stripped, replaced and split at.
        std::string head = m.bytes.substr(0, m.bytes.size() - last.size());
        EXPECT_EQ(data_of(call(s, "rstrip", {last_s})), head);
        std::string tail = m.bytes;
        // Builds the expected lstrip result by removing copies of the first character for as long
        // as one stands in front.
        while (tail.compare(0, m.chars[0].size(), m.chars[0]) == 0 && !tail.empty()) {
            tail.erase(0, m.chars[0].size());
        }
        EXPECT_EQ(data_of(call(s, "lstrip", {ustr(m.chars[0])})), tail);
        EXPECT_EQ(data_of(call(s, "strip")), m.bytes);

        // Replacing the empty text puts a dash before each character and one at the end, never
        // inside one: the pieces a and e2 82 become -a-, e2 82, and a final dash.
        std::string dashed = "-";
        for (const auto &c : m.chars) {
            dashed += c + "-";
        }
        EXPECT_EQ(data_of(call(s, "replace", {str(""), str("-")})), dashed);
        EXPECT_EQ(data_of(call(s, "replace", {last_s, str("")})), head);

        // The one occurrence lies at the end, so the split gives the head and an empty second
        // part.
        zv_obj_t parts = call(s, "split", {last_s});
        ASSERT_EQ(zv_obj_len(parts), si(2));
        EXPECT_EQ(data_of(zv_obj_subscr(parts, si(0), ZV_OBJ_SENTINEL)), head);
        EXPECT_EQ(data_of(zv_obj_subscr(call(s, "split"), si(0), ZV_OBJ_SENTINEL)), m.bytes);
        EXPECT_EQ(data_of(call(str(""), "join", {call(s, "splitlines")})), m.bytes);
        zv_obj_t part = call(s, "partition", {last_s});
        EXPECT_EQ(data_of(zv_obj_subscr(part, si(0), ZV_OBJ_SENTINEL)), head);
        EXPECT_EQ(data_of(zv_obj_subscr(part, si(2), ZV_OBJ_SENTINEL)), "");
        part = call(s, "rpartition", {last_s});
        EXPECT_EQ(data_of(zv_obj_subscr(part, si(0), ZV_OBJ_SENTINEL)), head);
        // Only the size is compared, because ASCII letters do change here while the byte count
        // must not.
        EXPECT_EQ(data_of(call(s, "upper")).size(), m.bytes.size());
        // The width that center() pads to is counted in bytes, unlike the widths in the formats
        // below. A text of 3 bytes in 2 characters gets width 7 and so exactly two spaces on each
        // side.
        EXPECT_EQ(data_of(call(s, "center", {si(static_cast<zv_int_t>(m.bytes.size() + 4))})),
                  "  " + m.bytes + "  ");
        // Only ASCII letters count as cased. Bytes from 0x80 up fail both range tests whether char
        // is signed or not.
        bool has_lower = false, has_upper = false;
        for (char c : m.bytes) {
            has_lower |= c >= 'a' && c <= 'z';
            has_upper |= c >= 'A' && c <= 'Z';
        }
        EXPECT_EQ(call(s, "isalpha"), zv_const_false);
        EXPECT_EQ(call(s, "islower"), zv_obj_new_bool(has_lower && !has_upper));
        // The fixture stores a hash of 0 in the object, so the value has to be computed here, over
        // exactly the bytes of the text.
        EXPECT_EQ(zv_obj_hash(s), static_cast<zv_int_t>(qstr_compute_hash(
                                      reinterpret_cast<const uint8_t *>(m.bytes.data()), m.bytes.size())));

        // The formatting engines cut and pad by characters.
        zv_obj_t one_char_args[2] = {str("{:.1}|{:>6}"), s};
        // Slot 0 is the format and the other two are its arguments; the % case reuses just those
        // two through both + 1.
        zv_obj_t both[3] = {one_char_args[0], s, s};
        std::string formatted = data_of(zv_obj_str_format(3, both, nullptr));
        // Here the padding is counted in characters: 2 characters in a field of 6 get 4 spaces,
        // however many bytes they take.
        std::string pad(static_cast<size_t>(std::max<zv_int_t>(0, 6 - n)), ' ');
        EXPECT_EQ(formatted, m.chars[0] + "|" + pad + m.bytes);
        std::string percent = data_of(zv_obj_str_binary_op(ZV_BINARY_OP_MODULO, str("%.1s|%-6s|"),
                                                           zv_obj_new_tuple(2, both + 1)));
        EXPECT_EQ(percent, m.chars[0] + "|" + m.bytes + pad + "|");
        EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_CONTAINS, s, last_s), zv_const_true);
    }
}

// A well-formed character is decoded, so e2 82 ac gives 0x20ac, but the truncated e2 82 gives its
// raw first byte 0xe2.
TEST_F(Utf8Bounds, OrdOfOneMalformedCharacterIsItsFirstByte) {
    zv_obj_t ord = ZV_OBJ_FROM_PTR(&zv_builtin_ord_obj);
    EXPECT_EQ(zv_call_function_1(ord, ustr("\xc3")), si(0xc3));
    EXPECT_EQ(zv_call_function_1(ord, ustr("\xe2\x82")), si(0xe2));
    EXPECT_EQ(zv_call_function_1(ord, ustr("\xe2\x82\xac")), si(0x20ac));
    // Built outside the lambda because ustr() takes a std::string, whose destructor the raise
    // would skip. The text has 3 bytes, yet the error reports its 2 characters.
    zv_obj_t two = ustr("a\xe2\x82");
    EXPECT_EQ(raised([&] { zv_call_function_1(ord, two); }),
              "TypeError: ord() expected a character, but string of length 2 found");
}

// Bytes objects over outside buffers: the byte-wise paths.
TEST_F(Utf8Bounds, BytesMethodsStayInsideTheBuffer) {
    // The explicit length keeps the NUL in the middle; without it the string would end after the
    // first byte.
    zv_obj_t b = ubytes(std::string("\xff\x00 a\xfe", 5));
    EXPECT_EQ(call(b, "find", {ubytes("\xfe")}), si(4));
    EXPECT_EQ(call(b, "rfind", {ubytes("\xff")}), si(0));
    // For bytes an empty needle matches at each byte position and at the end: 5 + 1.
    EXPECT_EQ(call(b, "count", {ubytes("")}), si(6));
    EXPECT_EQ(text(call(b, "split")), "[b'\\xff\\x00', b'a\\xfe']");
    // The argument is a set of bytes to strip, not a prefix: ff goes from the front and fe from
    // the back.
    EXPECT_EQ(text(call(b, "strip", {ubytes("\xff\xfe")})), "b'\\x00 a'");
    EXPECT_EQ(text(call(b, "hex", {str(":")})), "'ff:00:20:61:fe'");
    EXPECT_EQ(text(zv_obj_subscr(b, zv_obj_new_slice(si(-2), zv_const_none, zv_const_none), ZV_OBJ_SENTINEL)),
              "b'a\\xfe'");
    EXPECT_EQ(text(zv_obj_str_binary_op(ZV_BINARY_OP_ADD, b, ubytes("!"))), "b'\\xff\\x00 a\\xfe!'");
    EXPECT_EQ(text(call(ubytes("0a 0B"), "fromhex", {ubytes("0a 0B")})), "b'\\n\\x0b'");
    // Three digits leave the last one without a partner, which must raise rather than read the
    // byte after the buffer.
    zv_obj_t odd = ubytes("0a0");
    EXPECT_EQ(raised([&] { call(b, "fromhex", {odd}); }), "ValueError: non-hex digit");
}

}  // namespace

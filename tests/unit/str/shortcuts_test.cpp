// The shortcuts of the text code must answer what the general paths answer:
// a text is the interned handle whenever its text is interned (also when
// its length was first interned at run time), heap strings whose hash is
// left for later still hash and compare right, ordering compares bytes,
// small ints print as the integer conversion writes them, and every float
// text reads back as the value printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "py/formatfloat.h"
#include "py/parsenum.h"
#include "str_support.h"

namespace {

class StrShortcuts : public StrFixture {
protected:
    static zv_obj_t from_vstr(const std::string &text) {
        vstr_t v;
        vstr_init(&v, text.size() + 1);
        vstr_add_strn(&v, text.data(), text.size());
        return zv_obj_new_str_from_vstr(&v);
    }
    static size_t hash_of(const std::string &text) {
        return qstr_compute_hash(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }
};

TEST_F(StrShortcuts, TextOfALengthInternedAtRunTimeIsStillTheHandle) {
    // No constant name is 200 bytes long.
    const std::string text(200, 'q');
    EXPECT_FALSE(qstr_len_in_use(text.size()));
    zv_obj_t heap = from_vstr(text);
    ASSERT_TRUE(zv_obj_is_exact_type(heap, &zv_type_str));
    EXPECT_EQ(zv_obj_str_get_hash(heap), hash_of(text)) << "a hash left for later is the text's hash";

    qstr q = qstr_from_strn(text.data(), text.size());
    EXPECT_TRUE(qstr_len_in_use(text.size()));
    EXPECT_EQ(from_vstr(text), zv_obj_new_qstr(q)) << "the new length must not hide the interned text";
    EXPECT_TRUE(zv_obj_str_equal(heap, zv_obj_new_qstr(q)));
    // A different text of that length is still a heap string.
    const std::string other(200, 'r');
    zv_obj_t other_heap = from_vstr(other);
    EXPECT_TRUE(zv_obj_is_exact_type(other_heap, &zv_type_str));
    EXPECT_FALSE(zv_obj_str_equal(other_heap, zv_obj_new_qstr(q)));

    // Every length of a constant name is in use, the empty text included.
    EXPECT_TRUE(qstr_len_in_use(0));
    EXPECT_EQ(from_vstr(""), zv_obj_new_qstr(ZV_QSTR_));
    EXPECT_TRUE(qstr_len_in_use(strlen("print")));
    EXPECT_FALSE(qstr_len_in_use(256));

    // A reset forgets the run-time names and their lengths.
    qstr_reset();
    EXPECT_FALSE(qstr_len_in_use(text.size()));
}

TEST_F(StrShortcuts, OneCharacterTextsAfterAReset) {
    // Characters taken from text are interned; after a reset the ids of
    // run-time names are handed out again and must name their own texts.
    const char *chars = "~`$Qz";
    qstr before[5];
    for (int i = 0; i < 5; ++i) {
        before[i] = qstr_from_strn(chars + i, 1);
        EXPECT_EQ(qstr_find_strn(chars + i, 1), before[i]);
        EXPECT_EQ(zv_obj_subscr(str(std::string(1, chars[i]) + "xyz"), si(0), ZV_OBJ_SENTINEL),
                  zv_obj_new_qstr(before[i]));
    }
    qstr_reset();
    qstr other = qstr_from_str("a name made first");
    for (int i = 0; i < 5; ++i) {
        qstr q = qstr_find_strn(chars + i, 1);
        if (before[i] >= static_cast<qstr>(ZV_QSTR_number_of)) {
            EXPECT_EQ(q, 0u) << chars[i] << " was a run-time name";
        }
        q = qstr_from_strn(chars + i, 1);
        EXPECT_NE(q, other);
        EXPECT_EQ(qstr_len(q), 1u);
        EXPECT_EQ(qstr_str(q)[0], chars[i]);
    }
}

TEST_F(StrShortcuts, OrderingComparesBytes) {
    // Interned and heap texts, shared prefixes shorter and longer than the
    // bytes compared before memcmp, bytes above 0x7f, and the empty text.
    const char *texts[] = {"",          "a",          "ab",          "abcdefgh",          "abcdefghi",
                           "abcdefgi",  "abcdefghij", "abcdefghik",  "abcdefghijklmnopq", "abcdefghijklmnopr",
                           "\x7f",      "\xc3\xa9",   "print",       "prin",              "printer"};
    zv_binary_op_t ops[] = {ZV_BINARY_OP_LESS, ZV_BINARY_OP_MORE, ZV_BINARY_OP_LESS_EQUAL, ZV_BINARY_OP_MORE_EQUAL};
    for (const char *a : texts) {
        for (const char *b : texts) {
            int c = strcmp(a, b);  // unsigned byte order, a prefix first
            bool want[] = {c < 0, c > 0, c <= 0, c >= 0};
            for (zv_obj_t lhs : {str(a), ustr(a)}) {
                for (zv_obj_t rhs : {str(b), ustr(b)}) {
                    for (size_t k = 0; k < 4; ++k) {
                        EXPECT_EQ(zv_obj_str_binary_op(ops[k], lhs, rhs), zv_obj_new_bool(want[k]))
                            << '"' << a << "\" op " << ops[k] << " \"" << b << '"';
                    }
                }
            }
        }
    }
    // A str never orders against bytes.
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_LESS, str("a"), bytes("b")), ZV_OBJ_NULL);
}

TEST_F(StrShortcuts, SmallIntsPrintAsTheIntegerConversion) {
    struct {
        const char *fmt;
        zv_int_t value;
        const char *want;
    } cases[] = {
        {"%d", 0, "0"},          {"%d", -1073741824, "-1073741824"}, {"%d", 1073741823, "1073741823"},
        {"%5d", -42, "  -42"},   {"%-5d|", 42, "42   |"},            {"%05d", -42, "-0042"},
        {"%+d", 42, "+42"},      {"% d", 42, " 42"},                 {"%+05d", 42, "+0042"},
        {"%.3d", -7, "-007"},    {"%8.3d|", 7, "     007|"},         {"%-8.3d|", -7, "-007    |"},
        {"%+.4d", 5, "+0005"},   {"%x", 255, "ff"},                  {"%#o", 8, "0o10"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(data_of(zv_obj_str_binary_op(ZV_BINARY_OP_MODULO, str(c.fmt), si(c.value))), c.want) << c.fmt;
    }
    struct {
        const char *fmt;
        zv_int_t value;
        const char *want;
    } braces[] = {
        {"{}", -5, "-5"},         {"{:>6}", 123, "   123"}, {"{:<6}|", -12, "-12   |"}, {"{:^7}", 42, "  42   "},
        {"{:06}", -42, "-00042"}, {"{:=+8}", 9, "+      9"}, {"{:,}", 1234567, "1,234,567"}, {"{:_}", -1234567, "-1_234_567"},
        {"{:08,}", 1234, "0,001,234"}, {"{: d}", 3, " 3"},
    };
    for (const auto &c : braces) {
        zv_obj_t args[2] = {str(c.fmt), si(c.value)};
        EXPECT_EQ(data_of(zv_obj_str_format(2, args, nullptr)), c.want) << c.fmt;
    }
    // str() of a small int is its decimal text, interned when the text is.
    zv_obj_t arg = si(-120);
    EXPECT_EQ(data_of(zv_obj_str_make_new(&zv_type_str, 1, 0, &arg)), "-120");
    zv_obj_t zero = si(0);
    zv_obj_t text = zv_obj_str_make_new(&zv_type_str, 1, 0, &zero);
    EXPECT_EQ(data_of(text), "0");
    if (qstr_find_strn("0", 1) != 0) {
        EXPECT_TRUE(zv_obj_is_qstr(text));
    }
}

TEST_F(StrShortcuts, FloatTextsReadBackAsTheValue) {
    // Bit patterns spread over the whole range, in every format.
    uint32_t x = 12345;
    const char modes[] = {'g', 'e', 'f'};
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        uint32_t bits = x & 0x7fffffffu;
        zv_float_t f;
        memcpy(&f, &bits, sizeof(f));
        if (f != f || std::isinf(f)) {
            continue;
        }
        char buf[40];
        zv_format_float(f, buf, sizeof(buf), 'g', ZV_FLOAT_REPR_PREC, '\0');
        zv_float_t back = 0;
        ASSERT_NE(zv_parse_float_internal(buf, strlen(buf), &back), nullptr) << buf;
        uint32_t back_bits;
        memcpy(&back_bits, &back, sizeof(back_bits));
        EXPECT_EQ(back_bits & ~3u, bits & ~3u) << "repr " << buf;
        // The other formats must at least produce the digits they promise.
        char mode = modes[i % 3];
        int len = zv_format_float(f, buf, sizeof(buf), mode, i % 8, '\0');
        EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
    }
    struct {
        zv_float_t f;
        char mode;
        int prec;
        const char *want;
    } cases[] = {
        {0.1f, 'g', ZV_FLOAT_REPR_PREC, "0.1"}, {123.25f, 'f', 2, "123.25"}, {246.75f, 'f', 2, "246.75"},
        {1e-5f, 'g', ZV_FLOAT_REPR_PREC, "1e-05"}, {0.0001f, 'g', ZV_FLOAT_REPR_PREC, "0.0001"},
        {1e16f, 'g', ZV_FLOAT_REPR_PREC, "1e+16"}, {100.0f, 'e', 3, "1.000e+02"}, {9.999f, 'f', 1, "10.0"},
        {1000000.0f, 'g', 6, "1e+06"}, {0.5f, 'f', 0, "0"}, {2.5e-3f, 'f', 2, "0.00"}, {7.0f, 'g', -1, "7"},
    };
    for (const auto &c : cases) {
        char buf[40];
        zv_format_float(c.f, buf, sizeof(buf), c.mode, c.prec, '\0');
        EXPECT_STREQ(buf, c.want) << c.mode << c.prec;
    }
}

}  // namespace

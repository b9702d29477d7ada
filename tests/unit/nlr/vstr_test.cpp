// Growable strings and the ring buffer.
#include <gtest/gtest.h>

#include <string>

#include "py/objexcept.h"
#include "py/ringbuf.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "vm_fixture.h"

// Drives the vstr and ringbuf functions directly and compares length, capacity and contents after
// each step. Requests that cannot be met are expected to raise inside the runtime, so they run
// under catch_exception, which hands back the exception object or ZV_OBJ_NULL. The vstr tests that
// own a heap buffer end with vstr_clear, while the one over a stack array does not.
class Vstr : public VmFixture {};

TEST_F(Vstr, GrowthLeavesSlackRoundedToEight) {
    vstr_t v;
    vstr_init(&v, 16);
    vstr_add_strn(&v, "0123456789", 10);
    EXPECT_EQ(v.alloc, 16u);
    vstr_ensure_extra(&v, 7);
    // Ten bytes used plus seven wanted is 17, one more than the 16 available, so the buffer grows;
    // 40 is a multiple of eight with room to spare.
    EXPECT_EQ(v.alloc, 40u);
    EXPECT_EQ(v.len, 10u);
    EXPECT_EQ(std::string(v.buf, v.len), "0123456789");
    // Room already there: no change.
    vstr_ensure_extra(&v, 30);
    EXPECT_EQ(v.alloc, 40u);
    vstr_clear(&v);
}

TEST_F(Vstr, Utf8Encoding) {
    struct {
        unichar c;
        const char *bytes;
    } cases[] = {
        {0x41, "A"}, {0x7f, "\x7f"}, {0x80, "\xc2\x80"}, {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"}, {0xffff, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    // The code points sit on both sides of each change in encoded length: 0x7f and 0x80, 0x7ff and
    // 0x800, 0xffff and 0x10000.
    for (auto &c : cases) {
        vstr_t v;
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(std::string(v.buf, v.len), c.bytes) << std::hex << c.c;
        vstr_clear(&v);
    }
    const uint8_t text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_EQ(utf8_charlen(text, sizeof(text) - 1), 4u);
    // A truncated sequence at the end is counted without reading past it.
    EXPECT_EQ(utf8_charlen(text, 2), 2u);
}

TEST_F(Vstr, EditingOperations) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "hello");
    vstr_ins_byte(&v, 0, '>');
    vstr_ins_byte(&v, 100, '!');  // clamped to the end
    EXPECT_EQ(std::string(v.buf, v.len), ">hello!");
    vstr_ins_char(&v, 1, 0xe9);
    EXPECT_EQ(std::string(v.buf, v.len), ">\xc3\xa9hello!");
    // Positions and counts are in bytes, so taking out the single character 0xe9 needs a count of
    // 2.
    vstr_cut_out_bytes(&v, 1, 2);
    EXPECT_EQ(std::string(v.buf, v.len), ">hello!");
    vstr_cut_out_bytes(&v, 50, 2);  // beyond the end: nothing
    EXPECT_EQ(v.len, 7u);
    vstr_cut_out_bytes(&v, 3, SIZE_MAX);  // a count that would wrap cuts at pos
    EXPECT_EQ(std::string(v.buf, v.len), ">he");
    vstr_cut_tail_bytes(&v, 10);
    EXPECT_EQ(v.len, 0u);
    vstr_add_str(&v, "abcd");
    vstr_cut_head_bytes(&v, 1);
    EXPECT_STREQ(vstr_null_terminated_str(&v), "bcd");
    vstr_clear(&v);
}

TEST_F(Vstr, OverflowingSizesRaiseMemoryError) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "abc");
    // With three bytes used, the first two values wrap when added to the length (to 2 and 0); the
    // third reaches SIZE_MAX - 17, which fits but leaves too little for growth's rounding and
    // slack.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 2, SIZE_MAX - 20}) {
        zv_obj_t exc = catch_exception([&] { vstr_ensure_extra(&v, n); });
        ASSERT_NE(exc, ZV_OBJ_NULL) << n;
        EXPECT_EQ(zv_obj_get_type(exc), &zv_type_MemoryError) << n;
        exc = catch_exception([&] { vstr_extend(&v, n); });
        ASSERT_NE(exc, ZV_OBJ_NULL) << n;
        EXPECT_EQ(zv_obj_get_type(exc), &zv_type_MemoryError) << n;
    }
    EXPECT_EQ(std::string(v.buf, v.len), "abc");
    zv_obj_t exc = catch_exception([] {
        vstr_t w;
        vstr_init_len(&w, SIZE_MAX);
    });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_EQ(zv_obj_get_type(exc), &zv_type_MemoryError);
    vstr_clear(&v);
}

TEST_F(Vstr, FixedBufferRefusesToGrow) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_strn(&v, "abcd", 4);
    zv_obj_t exc = catch_exception([&] { vstr_add_byte(&v, 'e'); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_EQ(zv_obj_get_type(exc), &zv_type_RuntimeError);
    EXPECT_EQ(zv_obj_exception_get_native(exc)->args->len, 0u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST_F(Vstr, PrintSinkAppends) {
    vstr_t v;
    zv_print_t print;
    vstr_init_print(&v, 4, &print);
    zv_printf(&print, "%s=%d %q", "x", -12, static_cast<qstr>(ZV_QSTR_print));
    EXPECT_EQ(std::string(v.buf, v.len), "x=-12 print");
    vstr_clear(&v);
}

TEST_F(Vstr, RingBufferFullAndEmpty) {
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_alloc(&r, 4));
    EXPECT_EQ(ringbuf_get(&r), -1);
    // Values from 200 up show that bytes come back unsigned, which keeps -1 free to mean an empty
    // buffer.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ringbuf_put(&r, static_cast<uint8_t>(200 + i)), 0);
    }
    EXPECT_EQ(ringbuf_put(&r, 1), -1) << "the fifth byte does not fit";
    EXPECT_EQ(ringbuf_num_filled(&r), 4u);
    EXPECT_EQ(ringbuf_get(&r), 200);
    EXPECT_EQ(ringbuf_put(&r, 7), 0);  // wraps
    uint8_t out[8];
    EXPECT_EQ(ringbuf_get_n(&r, out, sizeof(out)), 4u);
    EXPECT_EQ(out[0], 201);
    EXPECT_EQ(out[3], 7);
    const uint8_t in[] = {1, 2, 3, 4, 5, 6};
    // A bulk put stores what fits and returns that count: 1 to 4 go in, 5 and 6 are left out.
    EXPECT_EQ(ringbuf_put_n(&r, in, sizeof(in)), 4u);
    EXPECT_EQ(ringbuf_get(&r), 1);
}

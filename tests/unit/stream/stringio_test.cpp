// io.StringIO and io.BytesIO at the native level: how the buffer is made
// and shared, copy on write, growth and gap filling, the seeking rules, the
// errors a closed stream gives, and print's file= argument.
#include <string>

#include "py/modbuiltins.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstringio.h"
#include "stream_support.h"

namespace {

class StringIOTest : public StreamTest {
protected:
    static zv_obj_t make(const zv_obj_type_t *type, std::initializer_list<zv_obj_t> args = {}) {
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(type), args.size(), 0, args.begin());
    }
    static zv_obj_stringio_t *native(zv_obj_t o) { return ZV_OBJ_TO_PTR<zv_obj_stringio_t>(o); }
    static std::string contents(zv_obj_t o) {
        const vstr_t *v = native(o)->vstr;
        return std::string(v->buf, v->len);
    }
};

TEST_F(StringIOTest, ConstructionForms) {
    // No argument: 16 bytes of room. An integer: that much room.
    zv_obj_t empty = make(&zv_type_stringio);
    EXPECT_EQ(native(empty)->vstr->alloc, 16u);
    EXPECT_EQ(native(empty)->vstr->len, 0u);
    zv_obj_t sized = make(&zv_type_bytesio, {si(100)});
    EXPECT_EQ(native(sized)->vstr->alloc, 100u);
    EXPECT_EQ(native(sized)->vstr->len, 0u);

    // A str, an interned str or bytes: their own bytes, not a copy.
    zv_obj_t heap_str = str("some text that is not interned");
    zv_obj_t interned = zv_obj_new_qstr(qstr_from_str("abc"));
    zv_obj_t b = bytes("xyz");
    for (zv_obj_t init : {heap_str, interned, b}) {
        zv_obj_t s = make(&zv_type_stringio, {init});
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(init, &len);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(native(s)->vstr->buf), data);
        EXPECT_EQ(native(s)->vstr->len, len);
        EXPECT_TRUE(native(s)->vstr->fixed_buf);
        EXPECT_EQ(native(s)->ref_obj, init);
        EXPECT_EQ(native(s)->pos, 0u);
    }

    // Anything else with a buffer: copied.
    FakeBufferObj *src = buffer(5);
    memcpy(src->data, "hello", 5);
    zv_obj_t copied = make(&zv_type_bytesio, {ZV_OBJ_FROM_PTR(src)});
    EXPECT_NE(native(copied)->vstr->buf, src->data);
    EXPECT_EQ(native(copied)->ref_obj, ZV_OBJ_NULL);
    memcpy(src->data, "HELLO", 5);
    EXPECT_EQ(contents(copied), "hello");
    EXPECT_EQ(native(copied)->pos, 0u);

    zv_obj_t list = zv_obj_new_list(0, nullptr);
    EXPECT_EQ(raised_by([&] { make(&zv_type_stringio, {list}); }),
              "TypeError: object with buffer protocol required");
}

TEST_F(StringIOTest, FirstWriteCopiesTheSharedBytes) {
    zv_obj_t init = str("shared text, long enough to be a heap string");
    zv_obj_t s = make(&zv_type_stringio, {init});
    // Reading and seeking keep sharing.
    EXPECT_EQ(data_of(method(s, "read", {si(6)})), "shared");
    method(s, "seek", {si(0)});
    EXPECT_TRUE(native(s)->vstr->fixed_buf);
    method(s, "write", {str("SH")});
    EXPECT_FALSE(native(s)->vstr->fixed_buf);
    EXPECT_EQ(native(s)->ref_obj, ZV_OBJ_NULL);
    EXPECT_EQ(data_of(init), "shared text, long enough to be a heap string");
    EXPECT_EQ(data_of(method(s, "getvalue")), "SHared text, long enough to be a heap string");
}

TEST_F(StringIOTest, WritingPastTheEndFillsTheGapWithZeros) {
    zv_obj_t s = make(&zv_type_bytesio, {bytes("abcd")});
    EXPECT_EQ(method(s, "seek", {si(10)}), si(10));
    EXPECT_EQ(method(s, "write", {bytes("x")}), si(1));
    EXPECT_EQ(contents(s), std::string("abcd\0\0\0\0\0\0x", 11));
    EXPECT_EQ(method(s, "tell"), si(11));
    // Many writes grow the buffer as needed.
    zv_obj_t g = make(&zv_type_bytesio);
    std::string want;
    for (int i = 0; i < 300; ++i) {
        method(g, "write", {bytes("0123456789")});
        want += "0123456789";
    }
    EXPECT_EQ(contents(g), want);
    EXPECT_GE(native(g)->vstr->alloc, want.size());
}

TEST_F(StringIOTest, SeekingRules) {
    zv_obj_t s = make(&zv_type_bytesio, {bytes("0123456789")});
    struct Case {
        zv_int_t offset;
        int whence;
        zv_int_t pos;
    };
    // (pos before each case is the previous result; the data is 10 bytes.)
    const Case cases[] = {
        {3, 0, 3},
        {2, 1, 5},
        {-100, 1, 0},  // back past the start: stops at 0
        {-4, 2, 6},
        {-100, 2, 0},
        {5, 2, 15},    // past the end is allowed
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(method(s, "seek", {si(c.offset), si(c.whence)}), si(c.pos)) << c.offset << "," << c.whence;
    }
    EXPECT_EQ(errno_of(catch_exception([&] { method(s, "seek", {si(-1)}); })), 22);
    // A forward seek that would wrap around the largest position.
    native(s)->pos = 0xfffffff0u;
    int err = 0;
    EXPECT_EQ(zv_stream_seek(s, 0x20, ZV_SEEK_CUR, &err), ZV_STREAM_ERROR);
    EXPECT_EQ(err, 22);
    EXPECT_EQ(native(s)->pos, 0xfffffff0u);
    // A write whose end does not fit: file too large.
    native(s)->pos = 0xfffffffeu;
    err = 0;
    char four[] = "abcd";
    EXPECT_EQ(zv_stream_rw(s, four, 4, &err, ZV_STREAM_RW_WRITE), ZV_STREAM_ERROR);
    EXPECT_EQ(err, 27);
    EXPECT_EQ(contents(s), "0123456789");
}

TEST_F(StringIOTest, TextAndBinaryResults) {
    zv_obj_t t = make(&zv_type_stringio, {str("\xc3\xa9\xc3\xa9\xc3\xa9")});
    zv_obj_t two = method(t, "read", {si(2)});
    EXPECT_TRUE(zv_obj_is_str(two));
    EXPECT_EQ(data_of(two), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(method(t, "tell"), si(4));
    EXPECT_TRUE(zv_obj_is_str(method(t, "getvalue")));
    zv_obj_t b = make(&zv_type_bytesio, {bytes("ab\ncd")});
    EXPECT_EQ(repr(method(b, "readline")), "b'ab\\n'");
    EXPECT_EQ(repr(method(b, "getvalue")), "b'ab\\ncd'");
    // Each step of an iteration is a line.
    zv_obj_t it = zv_getiter(b, nullptr);
    EXPECT_EQ(repr(zv_iternext(it)), "b'cd'");
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
}

TEST_F(StringIOTest, ClosedStreamRaises) {
    zv_obj_t s = make(&zv_type_stringio, {str("abc")});
    EXPECT_EQ(method(s, "close"), zv_const_none);
    EXPECT_EQ(native(s)->vstr, nullptr);
    EXPECT_EQ(native(s)->ref_obj, ZV_OBJ_NULL);
    const std::string closed = "ValueError: I/O operation on closed file";
    EXPECT_EQ(raised_by([&] { method(s, "read"); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "read", {si(1)}); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "readline"); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "write", {str("x")}); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "seek", {si(0)}); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "tell"); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "flush"); }), closed);
    EXPECT_EQ(raised_by([&] { method(s, "getvalue"); }), closed);
    EXPECT_EQ(raised_by([&] { zv_iternext(zv_getiter(s, nullptr)); }), closed);
    // Closing again is allowed.
    EXPECT_EQ(raised_by([&] { method(s, "close"); }), "(no exception)");
}

TEST_F(StringIOTest, Repr) {
    zv_obj_t s = make(&zv_type_stringio);
    zv_obj_t b = make(&zv_type_bytesio);
    char want[40];
    snprintf(want, sizeof(want), "<io.StringIO 0x%x>", static_cast<unsigned>(s));
    EXPECT_EQ(repr(s), want);
    snprintf(want, sizeof(want), "<io.BytesIO 0x%x>", static_cast<unsigned>(b));
    EXPECT_EQ(repr(b), want);
}

// print(..., file=f) writes through f's stream; a file that cannot be
// written is refused before anything is printed.
TEST_F(StringIOTest, PrintToAStream) {
    zv_map_t *map = const_cast<zv_map_t *>(&zv_builtins_globals.map);
    zv_obj_t print = zv_map_lookup(map, zv_obj_new_qstr(ZV_QSTR_print), ZV_MAP_LOOKUP)->value;
    zv_obj_t s = make(&zv_type_stringio);
    zv_obj_t args[6] = {si(1), str("two"), zv_obj_new_qstr(ZV_QSTR_sep), str("-"), zv_obj_new_qstr(ZV_QSTR_file), s};
    zv_call_function_n_kw(print, 2, 2, args);
    zv_obj_t args2[4] = {si(3), zv_obj_new_qstr(ZV_QSTR_file), s, 0};
    zv_call_function_n_kw(print, 1, 1, args2);
    EXPECT_EQ(data_of(method(s, "getvalue")), "1-two\n3\n");
    zv_obj_t ro = fake(&fake_type_read_only);
    zv_obj_t args3[2] = {zv_obj_new_qstr(ZV_QSTR_file), ro};
    EXPECT_EQ(raised_by([&] { zv_call_function_n_kw(print, 0, 1, args3); }),
              "OSError: stream operation not supported");
    zv_obj_t args4[2] = {zv_obj_new_qstr(ZV_QSTR_file), si(5)};
    EXPECT_EQ(raised_by([&] { zv_call_function_n_kw(print, 0, 1, args4); }),
              "OSError: stream operation not supported");
}

}  // namespace

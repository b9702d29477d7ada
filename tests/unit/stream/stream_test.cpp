// The stream protocol helpers and the shared Python stream methods, over
// scripted fake streams: repeated partial transfers, try-again handling,
// errors, the character counting of text reads and missing operations.
#include <string>
#include <vector>

#include "py/objlist.h"
#include "stream_support.h"

namespace {

constexpr int kEAGAIN = 11;
constexpr int kEIO = 5;
constexpr int kEINVAL = 22;

FakeStep data(const std::string &d, size_t chunk = 0) {
    return FakeStep{d, 0, chunk};
}
FakeStep error(int err) {
    return FakeStep{"", err, 0};
}
// An explicit end of stream (a read that answers 0) inside the script.
FakeStep end_of_stream() {
    return FakeStep{"", 0, 0};
}

// ---------------------------------------------------------------------------
// Finding the protocol

TEST_F(StreamTest, GetStreamFindsOnlyStreamProtocols) {
    EXPECT_NE(zv_get_stream(fake(&fake_type_rw)), nullptr);
    // Another family's protocol, an object without any, and handles that
    // are not pointers are not streams.
    EXPECT_EQ(zv_get_stream(fake(&fake_type_other_protocol)), nullptr);
    EXPECT_EQ(zv_get_stream(zv_obj_new_list(0, nullptr)), nullptr);
    EXPECT_EQ(zv_get_stream(si(3)), nullptr);
    EXPECT_EQ(zv_get_stream(zv_const_none), nullptr);
}

TEST_F(StreamTest, GetStreamRaiseChecksEachRequestedOperation) {
    struct Case {
        const zv_obj_type_t *type;
        int flags;
        bool ok;
    };
    const Case cases[] = {
        {&fake_type_rw, ZV_STREAM_OP_READ | ZV_STREAM_OP_WRITE | ZV_STREAM_OP_IOCTL, true},
        {&fake_type_read_only, ZV_STREAM_OP_READ, true},
        {&fake_type_read_only, ZV_STREAM_OP_WRITE, false},
        {&fake_type_read_only, ZV_STREAM_OP_IOCTL, false},
        {&fake_type_read_only, ZV_STREAM_OP_READ | ZV_STREAM_OP_WRITE, false},
        {&fake_type_write_only, ZV_STREAM_OP_WRITE, true},
        {&fake_type_write_only, ZV_STREAM_OP_READ, false},
        {&fake_type_other_protocol, 0, false},
    };
    for (const Case &c : cases) {
        zv_obj_t s = fake(c.type);
        std::string got = raised_by([&] { zv_get_stream_raise(s, c.flags); });
        EXPECT_EQ(got, c.ok ? "(no exception)" : "OSError: stream operation not supported")
            << "flags " << c.flags;
    }
    zv_obj_t list = zv_obj_new_list(0, nullptr);
    EXPECT_EQ(raised_by([&] { zv_get_stream_raise(list, ZV_STREAM_OP_READ); }),
              "OSError: stream operation not supported");
}

TEST_F(StreamTest, MethodsNeedTheirOperation) {
    zv_obj_t ro = fake(&fake_type_read_only);
    zv_obj_t wo = fake(&fake_type_write_only);
    zv_obj_t b = bytes("x");
    const std::string unsupported = "OSError: stream operation not supported";
    EXPECT_EQ(raised_by([&] { method(ro, "write", {b}); }), unsupported);
    EXPECT_EQ(raised_by([&] { method(wo, "read", {si(1)}); }), unsupported);
    EXPECT_EQ(raised_by([&] { method(wo, "readline"); }), unsupported);
    EXPECT_EQ(raised_by([&] { method(ro, "close"); }), unsupported);
    EXPECT_EQ(raised_by([&] { call(&zv_stream_seek_obj, {ro, si(0)}); }), unsupported);
    EXPECT_EQ(raised_by([&] { call(&zv_stream_flush_obj, {ro}); }), unsupported);
    EXPECT_EQ(raised_by([&] { call(&zv_stream_readinto_obj, {wo, zv_obj_new_list(0, nullptr)}); }), unsupported);
    // A print sink over a stream that cannot be written raises at the first
    // write.
    zv_print_t sink = {reinterpret_cast<void *>(ro), zv_stream_write_adaptor};
    EXPECT_EQ(raised_by([&] { zv_print_str(&sink, "x"); }), unsupported);
}

// ---------------------------------------------------------------------------
// zv_stream_rw

TEST_F(StreamTest, ReadRepeatsPartialTransfersUntilDone) {
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {data("ab"), data("cd"), data("efgh")};
    char buf[8] = {};
    int err = -1;
    EXPECT_EQ(zv_stream_rw(s, buf, 5, &err, ZV_STREAM_RW_READ), 5u);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    EXPECT_EQ(script.read_sizes, (std::vector<size_t>{5, 3, 1}));
}

TEST_F(StreamTest, ReadStopsAtTheEndOfTheStream) {
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {data("ab")};
    char buf[8];
    int err = -1;
    EXPECT_EQ(zv_stream_rw(s, buf, 6, &err, ZV_STREAM_RW_READ), 2u);
    EXPECT_EQ(script.read_sizes, (std::vector<size_t>{6, 4}));
}

TEST_F(StreamTest, OnceReturnsAfterTheFirstPartialTransfer) {
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {data("ab"), data("cd")};
    char buf[8];
    int err = -1;
    EXPECT_EQ(zv_stream_rw(s, buf, 4, &err, ZV_STREAM_RW_READ | ZV_STREAM_RW_ONCE), 2u);
    EXPECT_EQ(script.read_sizes, (std::vector<size_t>{4}));
    script.writes = {FakeStep{"", 0, 1}, FakeStep{"", 0, 1}};
    EXPECT_EQ(zv_stream_rw(s, buf, 4, &err, ZV_STREAM_RW_WRITE | ZV_STREAM_RW_ONCE), 1u);
    EXPECT_EQ(script.write_sizes, (std::vector<size_t>{4}));
}

TEST_F(StreamTest, TryAgainAndErrors) {
    struct Case {
        const char *what;
        std::vector<FakeStep> reads;
        zv_uint_t result;
        int errcode;
    };
    const Case cases[] = {
        // No data now before anything moved: the error, as it is.
        {"try-again first", {error(kEAGAIN)}, ZV_STREAM_ERROR, kEAGAIN},
        // After some bytes: the partial count, the error cleared.
        {"try-again later", {data("abc"), error(kEAGAIN)}, 3, 0},
        // Any other error is reported even after some bytes.
        {"error later", {data("abc"), error(kEIO)}, ZV_STREAM_ERROR, kEIO},
        {"error first", {error(kEIO)}, ZV_STREAM_ERROR, kEIO},
    };
    for (const Case &c : cases) {
        zv_obj_t s = fake(&fake_type_rw);
        script.reads.assign(c.reads.begin(), c.reads.end());
        char buf[8];
        int err = -1;
        EXPECT_EQ(zv_stream_rw(s, buf, 8, &err, ZV_STREAM_RW_READ), c.result) << c.what;
        EXPECT_EQ(err, c.errcode) << c.what;
    }
}

TEST_F(StreamTest, WriteRepeatsPartialTransfers) {
    zv_obj_t s = fake(&fake_type_rw);
    script.writes = {FakeStep{"", 0, 2}, FakeStep{"", 0, 3}};
    int err = -1;
    char text[] = "abcdefg";
    EXPECT_EQ(zv_stream_rw(s, text, 7, &err, ZV_STREAM_RW_WRITE), 7u);
    EXPECT_EQ(script.written, "abcdefg");
    EXPECT_EQ(script.write_sizes, (std::vector<size_t>{7, 5, 2}));
}

// ---------------------------------------------------------------------------
// zv_stream_write and the write method

TEST_F(StreamTest, StreamWriteAnswersCountNoneOrRaises) {
    zv_obj_t s = fake(&fake_type_rw);
    EXPECT_EQ(zv_stream_write(s, "hello", 5, ZV_STREAM_RW_WRITE), si(5));
    script.writes = {error(kEAGAIN)};
    EXPECT_EQ(zv_stream_write(s, "x", 1, ZV_STREAM_RW_WRITE), zv_const_none);
    script.writes = {FakeStep{"", 0, 2}, error(kEAGAIN)};
    EXPECT_EQ(zv_stream_write(s, "xyz", 3, ZV_STREAM_RW_WRITE), si(2));
    script.writes = {error(kEIO)};
    zv_obj_t exc = catch_exception([&] { zv_stream_write(s, "x", 1, ZV_STREAM_RW_WRITE); });
    EXPECT_EQ(errno_of(exc), kEIO);
    EXPECT_EQ(script.written, "helloxy");
}

TEST_F(StreamTest, WriteMethodLimitsAndOffsets) {
    struct Case {
        std::vector<zv_int_t> extra;  // arguments after the buffer
        const char *written;
    };
    const Case cases[] = {
        {{}, "abcdef"},
        {{3}, "abc"},
        {{10}, "abcdef"},
        {{-1}, "abcdef"},      // a negative limit is no limit
        {{2, 3}, "cde"},
        {{4, 10}, "ef"},
        {{9, 2}, ""},          // the offset is clamped to the buffer
        {{0, 0}, ""},
    };
    for (const Case &c : cases) {
        zv_obj_t s = fake(&fake_type_rw);
        script.written.clear();
        zv_obj_t args[4] = {s, bytes("abcdef"), 0, 0};
        for (size_t i = 0; i < c.extra.size(); ++i) {
            args[2 + i] = si(c.extra[i]);
        }
        zv_obj_t n = zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_stream_write_obj), 2 + c.extra.size(), 0, args);
        EXPECT_EQ(script.written, c.written);
        EXPECT_EQ(n, si(static_cast<zv_int_t>(strlen(c.written))));
    }
}

TEST_F(StreamTest, PrintSinkWritesThroughTheStream) {
    zv_obj_t s = fake(&fake_type_rw);
    zv_print_t sink = {reinterpret_cast<void *>(s), zv_stream_write_adaptor};
    zv_printf(&sink, "%d-%s", 42, "x");
    EXPECT_EQ(script.written, "42-x");
}

// ---------------------------------------------------------------------------
// read

TEST_F(StreamTest, BinaryReadOfNIsOneTransfer) {
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {data("abc", 2), end_of_stream(), data("z")};
    // Partial answers are repeated; the end of the stream gives a short result.
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(5)})), "abc");
    EXPECT_EQ(script.read_sizes, (std::vector<size_t>{5, 3, 2}));
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(0)})), "");
    zv_obj_t r = call(&zv_stream_read_obj, {s, si(4)});
    EXPECT_TRUE(zv_obj_is_bytes(r));
    EXPECT_EQ(data_of(r), "z");
}

TEST_F(StreamTest, ReadTryAgainGivesNoneAndErrorsRaise) {
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {error(kEAGAIN), error(kEAGAIN), data("ab"), error(kEAGAIN), error(kEIO), error(kEIO)};
    EXPECT_EQ(call(&zv_stream_read_obj, {s, si(4)}), zv_const_none);
    EXPECT_EQ(call(&zv_stream_read_obj, {s}), zv_const_none);
    // Data and then no more for now: what there was.
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s})), "ab");
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_read_obj, {s, si(4)}); })), kEIO);
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_read_obj, {s}); })), kEIO);
}

TEST_F(StreamTest, ReadAllGrowsIn256ByteSteps) {
    zv_obj_t s = fake(&fake_type_rw);
    std::string content;
    for (int i = 0; i < 600; ++i) {
        content += static_cast<char>('a' + i % 26);
    }
    script.reads = {data(content, 100)};
    zv_obj_t r = call(&zv_stream_read_obj, {s});
    EXPECT_EQ(data_of(r), content);
    // Each read asks for the room left; a full buffer grows by 256.
    EXPECT_EQ(script.read_sizes, (std::vector<size_t>{256, 156, 56, 256, 156, 56, 256, 168}));
    // -1 and any other negative size read everything as well.
    script.reads = {data("xyz")};
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(-1)})), "xyz");
    script.reads = {data("xyz")};
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(-7)})), "xyz");
}

// On a text stream n counts characters, and the stream is never read past
// the n-th one.
TEST_F(StreamTest, TextReadCountsCharacters) {
    struct Case {
        const char *what;
        std::string content;
        zv_int_t n;
        std::string result;
        std::vector<size_t> sizes;  // the bytes asked for by each read
    };
    const Case cases[] = {
        {"ascii", "abcdef", 4, "abcd", {4}},
        // Three two-byte characters, two wanted: 2 bytes give one
        // character, one more byte starts the second, one completes it.
        {"two-byte", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9", {2, 1, 1}},
        // A three-byte then a four-byte character.
        {"three and four", "\xe2\x82\xac\xf0\x9d\x84\x9ez", 2, "\xe2\x82\xac\xf0\x9d\x84\x9e", {2, 2, 3}},
        // The cut falls inside the second character: its missing byte plus
        // one per character still wanted.
        {"cut", "a\xc3\xa9" "bc", 3, "a\xc3\xa9" "b", {3, 1}},
        // The end of the stream ends the result early.
        {"short", "a\xc3\xa9", 5, "a\xc3\xa9", {5, 2}},
        {"zero", "abc", 0, "", {}},
    };
    for (const Case &c : cases) {
        zv_obj_t s = fake(&fake_type_text);
        script.reads = {data(c.content)};
        script.read_sizes.clear();
        zv_obj_t r = call(&zv_stream_read_obj, {s, si(c.n)});
        EXPECT_TRUE(zv_obj_is_str(r)) << c.what;
        EXPECT_EQ(data_of(r), c.result) << c.what;
        EXPECT_EQ(script.read_sizes, c.sizes) << c.what;
    }
}

TEST_F(StreamTest, TextReadLeavesTheRestInTheStream) {
    zv_obj_t s = fake(&fake_type_text);
    // Delivered one byte per call, so every request is split up as well.
    script.reads = {data("\xc3\xa9\xc3\xa9x\xc3\xa9", 1)};
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(2)})), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(1)})), "x");
    zv_obj_t rest = call(&zv_stream_read_obj, {s});
    EXPECT_TRUE(zv_obj_is_str(rest));
    EXPECT_EQ(data_of(rest), "\xc3\xa9");
}

TEST_F(StreamTest, TextReadTryAgain) {
    zv_obj_t s = fake(&fake_type_text);
    script.reads = {error(kEAGAIN), data("a\xc3"), error(kEAGAIN)};
    EXPECT_EQ(call(&zv_stream_read_obj, {s, si(3)}), zv_const_none);
    // What arrived before the stream ran dry, even half a character.
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(3)})), "a\xc3");
}

// ---------------------------------------------------------------------------
// readinto

TEST_F(StreamTest, ReadintoFillsTheBufferUpToTheLimit) {
    struct Case {
        std::vector<zv_int_t> limit;
        zv_int_t count;
        const char *contents;
    };
    const Case cases[] = {
        {{}, 6, "abcdef"},
        {{3}, 3, "abc..."},
        {{10}, 6, "abcdef"},  // never past the buffer
        {{0}, 0, "......"},
    };
    for (const Case &c : cases) {
        zv_obj_t s = fake(&fake_type_rw);
        script.reads = {data("abcdefgh")};
        FakeBufferObj *b = buffer(6);
        zv_obj_t args[3] = {s, ZV_OBJ_FROM_PTR(b), c.limit.empty() ? 0 : si(c.limit[0])};
        zv_obj_t n = zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_stream_readinto_obj), 2 + c.limit.size(), 0, args);
        EXPECT_EQ(n, si(c.count));
        EXPECT_EQ(std::string(b->data, 6), c.contents);
    }
    // The end of the stream gives a short count.
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {data("xy")};
    EXPECT_EQ(call(&zv_stream_readinto_obj, {s, ZV_OBJ_FROM_PTR(buffer(6))}), si(2));
}

TEST_F(StreamTest, ReadintoTryAgainAndErrors) {
    zv_obj_t s = fake(&fake_type_rw);
    zv_obj_t b = ZV_OBJ_FROM_PTR(buffer(4));
    script.reads = {error(kEAGAIN), data("ab"), error(kEAGAIN), error(kEIO)};
    EXPECT_EQ(call(&zv_stream_readinto_obj, {s, b}), zv_const_none);
    EXPECT_EQ(call(&zv_stream_readinto_obj, {s, b}), si(2));
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_readinto_obj, {s, b}); })), kEIO);
    // The buffer must be writable: bytes are not.
    zv_obj_t ro = zv_obj_new_bytes_of_zeros(6);
    EXPECT_EQ(raised_by([&] { call(&zv_stream_readinto_obj, {s, ro}); }),
              "TypeError: object with buffer protocol required");
}

// ---------------------------------------------------------------------------
// readline, readlines, iteration

TEST_F(StreamTest, ReadlineTakesOneByteAtATime) {
    zv_obj_t s = fake(&fake_type_rw);
    script.reads = {data("ab\ncdef\nlast")};
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s})), "ab\n");
    // Bytes after the newline stay in the stream.
    EXPECT_EQ(script.read_sizes, (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s, si(2)})), "cd");
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s, si(10)})), "ef\n");
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s, si(0)})), "");
    // The end of the stream ends the last line.
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s, si(-1)})), "last");
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s})), "");
}

TEST_F(StreamTest, ReadlineTryAgainAndErrors) {
    zv_obj_t s = fake(&fake_type_text);
    script.reads = {error(kEAGAIN), data("ab"), error(kEAGAIN), data("c\n"), data("d"), error(kEIO)};
    EXPECT_EQ(call(&zv_stream_readline_obj, {s}), zv_const_none);
    zv_obj_t part = call(&zv_stream_readline_obj, {s});
    EXPECT_TRUE(zv_obj_is_str(part));
    EXPECT_EQ(data_of(part), "ab");
    EXPECT_EQ(data_of(call(&zv_stream_readline_obj, {s})), "c\n");
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_readline_obj, {s}); })), kEIO);
}

TEST_F(StreamTest, ReadlinesAndIterationStopAtAnEmptyLine) {
    zv_obj_t s = fake(&fake_type_rw);
    // The first end ends the line "three", the second the list.
    script.reads = {data("one\ntwo\n\nthree"), end_of_stream(), end_of_stream(), data("after\n")};
    zv_obj_t lines = call(&zv_stream_readlines_obj, {s});
    EXPECT_EQ(repr(lines), "[b'one\\n', b'two\\n', b'\\n', b'three']");
    // The stream goes on after an end: iteration reads the next line.
    zv_obj_t it = zv_getiter(s, nullptr);
    EXPECT_EQ(it, s);
    zv_obj_t line = zv_iternext(it);
    ASSERT_NE(line, ZV_OBJ_NULL);
    EXPECT_EQ(data_of(line), "after\n");
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
    // No data now ends the iteration too.
    script.reads = {error(kEAGAIN), data("x\n")};
    EXPECT_EQ(zv_stream_unbuffered_iter(s), ZV_OBJ_NULL);
    EXPECT_EQ(data_of(zv_stream_unbuffered_iter(s)), "x\n");
}

// ---------------------------------------------------------------------------
// seek, tell, flush, close, __enter__, __exit__

TEST_F(StreamTest, SeekPassesOffsetAndWhence) {
    zv_obj_t s = fake(&fake_type_rw);
    script.seek_result = 7;
    EXPECT_EQ(call(&zv_stream_seek_obj, {s, si(5)}), si(7));
    EXPECT_EQ(script.last_seek.offset, 5);
    EXPECT_EQ(script.last_seek.whence, 0);
    EXPECT_EQ(call(&zv_stream_seek_obj, {s, si(-3), si(2)}), si(7));
    EXPECT_EQ(script.last_seek.offset, -3);
    EXPECT_EQ(script.last_seek.whence, 2);
    // tell is seek(0, 1).
    script.seek_result = 12;
    EXPECT_EQ(call(&zv_stream_tell_obj, {s}), si(12));
    EXPECT_EQ(script.last_seek.offset, 0);
    EXPECT_EQ(script.last_seek.whence, 1);
    // The position is unsigned.
    script.seek_result = static_cast<zv_int_t>(0x80000000u);
    EXPECT_EQ(repr(call(&zv_stream_tell_obj, {s})), "2147483648");
}

TEST_F(StreamTest, SeekErrors) {
    zv_obj_t s = fake(&fake_type_rw);
    // A negative absolute position is refused before the stream is asked.
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_seek_obj, {s, si(-1)}); })), kEINVAL);
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_seek_obj, {s, si(-1), si(0)}); })), kEINVAL);
    EXPECT_TRUE(script.requests.empty());
    script.ioctl_err = kEIO;
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_seek_obj, {s, si(1)}); })), kEIO);
    int err = -1;
    EXPECT_EQ(zv_stream_seek(s, 3, 1, &err), ZV_STREAM_ERROR);
    EXPECT_EQ(err, kEIO);
}

TEST_F(StreamTest, FlushCloseAndContextMethods) {
    zv_obj_t s = fake(&fake_type_rw);
    EXPECT_EQ(call(&zv_stream_flush_obj, {s}), zv_const_none);
    EXPECT_EQ(call(&zv_stream_close_obj, {s}), zv_const_none);
    EXPECT_EQ(call(&zv_stream___enter___obj, {s}), s);
    EXPECT_EQ(call(&zv_stream___exit___obj, {s, zv_const_none, zv_const_none, zv_const_none}), zv_const_none);
    EXPECT_EQ(script.requests, (std::vector<zv_uint_t>{ZV_STREAM_FLUSH, ZV_STREAM_CLOSE, ZV_STREAM_CLOSE}));
    script.ioctl_err = kEIO;
    EXPECT_EQ(errno_of(catch_exception([&] { call(&zv_stream_flush_obj, {s}); })), kEIO);
    EXPECT_EQ(errno_of(catch_exception([&] { zv_stream_close(s); })), kEIO);
}

// ---------------------------------------------------------------------------
// The serial-port variants

TEST_F(StreamTest, SerialVariants) {
    zv_obj_t s = fake(&fake_type_serial);
    // read() without a size reads one byte.
    script.reads = {data("abc")};
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s})), "a");
    // No data now: an empty result rather than None, also for read(n).
    script.reads = {error(kEAGAIN), error(kEAGAIN), error(kEAGAIN)};
    EXPECT_EQ(call(&zv_stream_read_obj, {s}), zv_const_empty_bytes);
    EXPECT_EQ(call(&zv_stream_read_obj, {s, si(4)}), zv_const_empty_bytes);
    // readinto answers 0 rather than None.
    script.reads = {error(kEAGAIN)};
    EXPECT_EQ(call(&zv_stream_readinto_obj, {s, ZV_OBJ_FROM_PTR(buffer(4))}), si(0));
    // read(n) still reads n bytes.
    script.reads = {data("abc")};
    EXPECT_EQ(data_of(call(&zv_stream_read_obj, {s, si(3)})), "abc");
}

}  // namespace

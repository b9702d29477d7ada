// The stdio objects over the console's byte I/O as it is today: input from
// the line source of input(), output to sys.stdout's writer.
#include <deque>
#include <string>

#include "py/modbuiltins.h"
#include "stream_support.h"
#include "supervisor/shared/stdio_stream.h"

namespace {

// Globals, because the reader and writer hooks are plain functions with no context argument. Lines
// are queued here without their newlines.
std::deque<std::string> g_lines;
std::string g_out;

// Hands over one queued line per call and reports the end once the queue is empty. The end is not
// final: a test may refill the queue and read on.
int test_reader(vstr_t *line) {
    if (g_lines.empty()) {
        return ZV_INPUT_END;
    }
    vstr_add_strn(line, g_lines.front().data(), g_lines.front().size());
    g_lines.pop_front();
    return ZV_INPUT_LINE;
}

void test_writer(const char *str, size_t len) {
    g_out.append(str, len);
}

class StdioTest : public StreamTest {
protected:
    // The order matters: the queue is emptied before the draining read, so that read takes only
    // what stdin still holds from an earlier test and then meets the end. The captured output is
    // cleared last.
    void SetUp() override {
        StreamTest::SetUp();
        zv_builtin_input_set_reader(test_reader);
        zv_sys_stdout_set_writer(test_writer);
        // Whatever an earlier test left unread goes first.
        g_lines.clear();
        method(in(), "read");
        g_out.clear();
    }
    void TearDown() override {
        zv_builtin_input_set_reader(nullptr);
        zv_sys_stdout_set_writer(nullptr);
        StreamTest::TearDown();
    }

    static zv_obj_t in() { return ZV_OBJ_FROM_PTR(&zv_sys_stdin_obj); }
    static zv_obj_t out() { return ZV_OBJ_FROM_PTR(&zv_sys_stdout_obj); }
    static zv_obj_t err() { return ZV_OBJ_FROM_PTR(&zv_sys_stderr_obj); }
};

TEST_F(StdioTest, Repr) {
    EXPECT_EQ(repr(in()), "<io.TextIOWrapper 0>");
    EXPECT_EQ(repr(out()), "<io.TextIOWrapper 1>");
    EXPECT_EQ(repr(err()), "<io.TextIOWrapper 2>");
}

TEST_F(StdioTest, WritesGoOutUnchanged) {
    // The count is in bytes, and the carriage return is neither dropped nor translated: a, \r, \n
    // and b make 4.
    EXPECT_EQ(method(out(), "write", {str("a\r\nb")}), si(4));
    EXPECT_EQ(method(err(), "write", {str("\nc")}), si(2));
    EXPECT_EQ(g_out, "a\r\nb\nc");
    // print(file=sys.stderr) goes the same way.
    zv_print_t sink = {reinterpret_cast<void *>(err()), zv_stream_write_adaptor};
    zv_printf(&sink, "%d\n", 7);
    EXPECT_EQ(g_out, "a\r\nb\nc7\n");
}

TEST_F(StdioTest, EachObjectOnlyItsDirection) {
    EXPECT_EQ(errno_of(catch_exception([&] { method(out(), "read", {si(1)}); })), 1);
    EXPECT_EQ(errno_of(catch_exception([&] { method(err(), "readline"); })), 1);
    EXPECT_EQ(errno_of(catch_exception([&] { method(in(), "write", {str("x")}); })), 1);
    EXPECT_EQ(g_out, "");
}

TEST_F(StdioTest, ReadsExactlyTheBytesAskedFor) {
    g_lines = {"x", "y", "z"};
    // The line source's lines arrive with their newlines.
    EXPECT_EQ(data_of(method(in(), "read", {si(3)})), "x\ny");
    EXPECT_EQ(data_of(method(in(), "read", {si(1)})), "\n");
    EXPECT_EQ(data_of(method(in(), "readline")), "z\n");
    EXPECT_EQ(g_lines.size(), 0u);
    // The host's input ended: an empty result.
    EXPECT_EQ(data_of(method(in(), "read", {si(2)})), "");
}

TEST_F(StdioTest, CarriageReturnBecomesLineFeed) {
    // With the added newlines the input is a \r b \n \r \n. Each \r turns into \n by itself, and
    // \r\n is not merged, so six bytes stay six.
    g_lines = {"a\rb", "\r"};
    EXPECT_EQ(data_of(method(in(), "read", {si(6)})), "a\nb\n\n\n");
}

TEST_F(StdioTest, TextReadsCountCharacters) {
    g_lines = {"\xc3\xa9t\xc3\xa9"};
    // Two characters here are three bytes, c3 a9 and t; the rest, with its newline, waits for the
    // next read.
    zv_obj_t r = method(in(), "read", {si(2)});
    EXPECT_TRUE(zv_obj_is_str(r));
    EXPECT_EQ(data_of(r), "\xc3\xa9t");
    EXPECT_EQ(data_of(method(in(), "read")), "\xc3\xa9\n");
}

TEST_F(StdioTest, LinesAndIteration) {
    g_lines = {"one", "two", "three"};
    EXPECT_EQ(data_of(method(in(), "readline")), "one\n");
    EXPECT_EQ(repr(method(in(), "readlines")), "['two\\n', 'three\\n']");
    // The readlines() call above ran into the end of input, so this also shows that refilled lines
    // are picked up afterwards.
    g_lines = {"a", "b"};
    // No iterator buffer is passed, as the stream object is its own iterator.
    zv_obj_t it = zv_getiter(in(), nullptr);
    EXPECT_EQ(it, in());
    EXPECT_EQ(data_of(zv_iternext(it)), "a\n");
    EXPECT_EQ(data_of(zv_iternext(it)), "b\n");
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
}

TEST_F(StdioTest, ControlRequests) {
    const zv_stream_p_t *s = zv_get_stream(in());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->is_text);
    int errcode = 0;
    // Poll: readable only while bytes wait.
    EXPECT_EQ(s->ioctl(in(), ZV_STREAM_POLL, ZV_STREAM_POLL_RD | ZV_STREAM_POLL_WR, &errcode), 0u);
    g_lines = {"hi"};
    // Reading one byte takes the whole line from the source, so "i\n" stays held in stdin and
    // makes the next poll report it readable.
    EXPECT_EQ(data_of(method(in(), "read", {si(1)})), "h");
    EXPECT_EQ(s->ioctl(in(), ZV_STREAM_POLL, ZV_STREAM_POLL_RD | ZV_STREAM_POLL_WR, &errcode), ZV_STREAM_POLL_RD);
    // Waiting input must not show up when only writability is asked for.
    EXPECT_EQ(s->ioctl(in(), ZV_STREAM_POLL, ZV_STREAM_POLL_WR, &errcode), 0u);
    // Close does nothing and succeeds; anything else is refused.
    EXPECT_EQ(s->ioctl(out(), ZV_STREAM_CLOSE, 0, &errcode), 0u);
    EXPECT_EQ(s->ioctl(out(), ZV_STREAM_FLUSH, 0, &errcode), ZV_STREAM_ERROR);
    EXPECT_EQ(errcode, 22);
    // close() and __enter__() answer the object; __exit__ closes (nothing).
    EXPECT_EQ(method(out(), "close"), out());
    EXPECT_EQ(method(out(), "__enter__"), out());
    EXPECT_EQ(method(out(), "__exit__", {zv_const_none, zv_const_none, zv_const_none}), zv_const_none);
    // The held bytes are still there, so the polls used up no input.
    EXPECT_EQ(data_of(method(in(), "read", {si(2)})), "i\n");
}

}  // namespace

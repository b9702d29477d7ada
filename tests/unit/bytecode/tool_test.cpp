// zvc-cross --dump-raw on byte strings a test emits: the tool's listing is
// the disassembler's, and its exit status tells verified code from bad.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tool_run.h"
#include <string>
#include <vector>

#include "bc_support.h"

namespace {

// Runs the zvc-cross program on files written by the test and checks its output and exit status.
// Freshly emitted bytes go through write_temp to a file and run_tool lists them, with the
// in-process disassembler giving the expected text. Status 0 means the code verified, 1 that it
// was read but did not verify, and 2 that the file or the arguments were unusable. Without a path
// to the program, a single skipped test takes the place of these.
class ToolTest : public BcFixture {};

#ifdef TM_ZVC_CROSS_PATH

ToolRun run_tool(const std::string &args) {
    return run_command(TM_ZVC_CROSS_PATH, args);
}

std::string write_temp(const std::vector<uint8_t> &bytes) {
    std::string tmpl = testing::TempDir() + "zvc_raw_XXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    // mkstemp writes the final name over the X characters, so it needs a writable buffer ending in
    // a null byte. The caller removes the file.
    path.push_back('\0');
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the bytes before the tool opens the file, and also closes fd, which the
    // stream took over.
    fclose(f);
    return path.data();
}

TEST_F(ToolTest, DumpRawListsAndVerifiesEmittedCode) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    emit_t *emit = zv_emit_bc_new(&ec);
    zv_emit_bc_set_max_num_labels(emit, 4);
    TestScope ts("f", 1, 1);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
    run_scope(emit, &ec, &ts.scope, 1, [](emit_t *e) {
        zv_emit_bc_set_source_line(e, 2);
        zv_emit_bc_load_local(e, Q("a"), 0, 0);
        // The load takes offset 0, this jump 1 and 2, LOAD_GLOBAL 3 and 4 and the return 5, so
        // label 0 lands on 6, the target looked for in the output below.
        zv_emit_bc_pop_jump_if(e, false, 0);
        zv_emit_bc_load_global(e, Q("g"), 1);
        zv_emit_bc_return_value(e);
        zv_emit_bc_label_assign(e, 0);
        zv_emit_bc_load_const_small_int(e, 1000);
        zv_emit_bc_return_value(e);
    });
    zv_emit_bc_free(emit);
    std::vector<uint8_t> bytes = bytes_of(ts.scope.raw_code);
    // Printed without constant tables, because the file given to the tool holds only the byte
    // string and its listing can show names only as indices.
    CapturePrint expect;
    zv_bc_print_fun_data(&expect.print, bytes.data(), bytes.size(), nullptr);

    std::string path = write_temp(bytes);
    ToolRun r = run_tool("--dump-raw " + path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, expect.text);
    EXPECT_NE(r.out.find("      1 POP_JUMP_IF_FALSE 6\n"), std::string::npos) << r.out;

    // The same code with its frame one slot short.
    ASSERT_EQ(bytes[0], 0x09);
    bytes[0] = 0x01;  // n_state 1: the parameter leaves no room for the stack
    std::string bad = write_temp(bytes);
    r = run_tool("--dump-raw " + bad);
    EXPECT_EQ(r.status, 1);
    // The first instruction already fails: it pushes the parameter, and the only slot of the frame
    // is the parameter's own.
    EXPECT_NE(r.out.find("does not verify: stack grows beyond the frame at offset 0\n"), std::string::npos) << r.out;
    remove(path.c_str());
    remove(bad.c_str());
}

TEST_F(ToolTest, UsageAndMissingFiles) {
    ToolRun r = run_tool("--dump /nonexistent/x.py");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("cannot read /nonexistent/x.py"), std::string::npos) << r.out;
    r = run_tool("--dump-raw /nonexistent/file");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("cannot read /nonexistent/file"), std::string::npos) << r.out;
    r = run_tool("--frobnicate x");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("usage: zvc-cross"), std::string::npos) << r.out;
}

#else

// Keeps the test's name in builds without the tool, so it is reported as skipped instead of being
// absent.
TEST_F(ToolTest, DumpRawListsAndVerifiesEmittedCode) {
    GTEST_SKIP() << "zvc-cross is not part of this build (cmake/zvc_cross.cmake not included)";
}

#endif

}  // namespace

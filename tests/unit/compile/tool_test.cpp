// zvc-cross --dump on source files: the listing of every code object and
// the verifier's verdict, or the syntax error with its place.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tool_run.h"
#include <string>
#include <vector>

#include "compile_support.h"

namespace {

#ifdef TM_ZVC_CROSS_PATH

ToolRun run_tool(const std::string &args) {
    return run_command(TM_ZVC_CROSS_PATH, args);
}

std::string write_source(const std::string &text) {
    std::string tmpl = testing::TempDir() + "zvc_src_XXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path.data();
}

// The tool's listing is the disassembler's over what the compiler makes:
// the same text the in-process compile gives, children included.
TEST_F(CompileTest, DumpListsEveryCodeObject) {
    const std::string src =
        "def f(a, *args, b=2):\n"
        "    return [x + a for x in args]\n"
        "class C:\n"
        "    def m(self):\n"
        "        return super().m()\n";
    std::string path = write_source(src);
    ToolRun r = run_tool("--dump " + path);
    EXPECT_EQ(r.status, 0) << r.out;
    CompileResult c = compile_source(src);
    ASSERT_FALSE(c.raised) << c.error;
    // Names are shown by value, so the file's name (name 0) does not show.
    EXPECT_EQ(r.out, c.full_listing);
    EXPECT_NE(r.out.find("child 0.0: code <listcomp>"), std::string::npos);
    EXPECT_NE(r.out.find("child 1.0: code m"), std::string::npos);
    remove(path.c_str());
}

TEST_F(CompileTest, DumpReportsSyntaxErrorsWithTheirLine) {
    std::string path = write_source("x = 1\ndef f():\n    nonlocal y\n");
    ToolRun r = run_tool("--dump " + path);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("zvc-cross: SyntaxError: no binding for nonlocal found (" + path + ", line 3)"),
              std::string::npos)
        << r.out;
    remove(path.c_str());
    r = run_tool("--dump /nonexistent/file.py");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("cannot read /nonexistent/file.py"), std::string::npos) << r.out;
}

#else

TEST_F(CompileTest, DumpListsEveryCodeObject) {
    GTEST_SKIP() << "zvc-cross is not part of this build (cmake/zvc_cross.cmake not included)";
}

#endif

}  // namespace

/*
 * Compiles the source file named by PROBE_SRC and prints the error state, the verification result,
 * a listing and one line for each scope. It asserts nothing about them, and without that variable
 * the test skips itself.
 */
#include "compile_support.h"
#include <cstdlib>
#include <fstream>
#include <sstream>
namespace {
class Probe : public CompileTest {};
TEST_F(Probe, Dump) {
    const char *path = getenv("PROBE_SRC");
    if (!path) GTEST_SKIP();
    std::ifstream f(path); std::stringstream ss; ss << f.rdbuf();
    const char *k = getenv("PROBE_KIND");
    zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT;
    bool repl = false;
    if (k && k[0]=='e') kind = ZV_PARSE_EVAL_INPUT;
    // Only the first letter counts: 's' also turns on the repl flag, and anything but 'e' or 's'
    // keeps file input.
    if (k && k[0]=='s') { kind = ZV_PARSE_SINGLE_INPUT; repl = true; }
    CompileResult r = compile_source(ss.str(), kind, repl);
    printf("raised=%d %s @%zu in %s\nverified=%d %s\n%s\n", r.raised, r.error.c_str(), r.error_line, r.error_block.c_str(), r.verified, r.verify_error.c_str(), getenv("PROBE_FULL") ? r.full_listing.c_str() : r.listing.c_str());
    for (auto &s : r.scopes) printf("scope [%s] kind=%d flags=%d pos=%d kw=%d locals=%d: %s\n", s.path.c_str(), s.kind, s.scope_flags, s.num_pos_args, s.num_kwonly_args, s.num_locals, s.summary().c_str());
}
}

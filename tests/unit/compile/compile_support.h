// Helpers of the compiler's tests: compile a text through the whole front
// end (lexer, parser, compiler), verify every code object it produced, and
// render the code, the scopes and any error as text a table can state.
#pragma once

#include <string>
#include <vector>

#include "py/parse.h"
#include "vm_fixture.h"

// One identifier of a scope, as resolution left it.
struct IdDump {
    std::string name;
    int kind;       // ID_INFO_KIND_*
    int flags;      // ID_FLAG_*
    int local_num;
};

// One scope, as resolution left it.
struct ScopeDump {
    std::string path;  // name@line of each enclosing scope below the module, joined by "/"
    int kind;          // SCOPE_*
    int scope_flags;
    int num_pos_args;
    int num_kwonly_args;
    int num_locals;
    std::vector<IdDump> ids;

    const IdDump *find(const std::string &name) const;
    // "name=local0 name=cell3(p) name=free0 name=global name=name": every
    // identifier in order, its kind, slot and (p) for a parameter.
    std::string summary() const;
};

struct CompileResult {
    bool raised = false;
    std::string error;        // "Type: message" of the exception
    size_t error_line = 0;    // from its traceback entry
    std::string error_block;  // the scope name in the traceback entry
    bool verified = false;    // every code object passed the verifier
    std::string verify_error;
    std::string listing;      // the instructions of every code object (see below)
    std::string full_listing; // the disassembler's whole output
    std::vector<ScopeDump> scopes;

    const ScopeDump *scope(const std::string &path) const;
};

// Compiles src (the source file is "<test>"). The listing shows, for each
// code object depth first, a line "code NAME" (children as "child 0.1: code
// NAME"), its "args:" and "cells:" lines, then one line per instruction:
// "  OFFSET MNEMONIC OPERAND", names and constants by value.
CompileResult compile_source(const std::string &src, zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT,
                             bool is_repl = false);

// The listing of src, which must compile and verify (the test fails
// otherwise).
std::string listing_of(const std::string &src, zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT,
                       bool is_repl = false);

// The instruction lines of one code object of a listing: the block that
// starts with the line `header` ("code f", "child 0: code g").
std::string code_block(const std::string &listing, const std::string &header);

// Asks the reference implementation (python3, through cpython_oracle.py
// beside this file) `what` about each snippet; answers its output.
std::string ask_reference(const char *what, const std::vector<std::string> &snippets, const char *mode = "exec");

// Every compiler test runs against a fresh heap large enough for deep
// nesting.
class CompileTest : public VmFixture {
protected:
    static constexpr size_t kCompileHeapBytes = 2 * 1024 * 1024;

    void SetUp() override {
        VmFixture::SetUp();
        gc_deinit();
        free(heap_);
        heap_ = static_cast<uint8_t *>(aligned_alloc(16, kCompileHeapBytes));
        gc_init(heap_, heap_ + kCompileHeapBytes);
        qstr_init();
    }
};

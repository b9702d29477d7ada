// Helpers for the parser's tests: parse a text and render the tree (or the
// exception raised) as one line that a table can state directly.
#pragma once

#include <string>

#include "py/parse.h"
#include "vm_fixture.h"

// What a parse produced: the compact rendering of the tree, or, when the
// parser raised, "Type: message @line" from the exception and its single
// traceback entry.
struct ParseOutcome {
    bool raised = false;
    std::string text;
};

ParseOutcome parse_text(const std::string &src, zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT);
// The compact tree of src; a test fails if the parser raises.
std::string tree_of(const std::string &src, zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT);
// The compact rendering of one node.
std::string render_node(zv_parse_node_t pn);
// "Type: message @line" of an exception raised by the parser.
std::string describe_exception(zv_obj_t exc);

// Every parser test runs against a fresh heap, larger than the default so
// that deeply nested input fits.
class ParseTest : public VmFixture {
protected:
    static constexpr size_t kParseHeapBytes = 512 * 1024;

    void SetUp() override {
        VmFixture::SetUp();
        gc_deinit();
        free(heap_);
        heap_ = static_cast<uint8_t *>(aligned_alloc(16, kParseHeapBytes));
        gc_init(heap_, heap_ + kParseHeapBytes);
        qstr_init();
    }
};

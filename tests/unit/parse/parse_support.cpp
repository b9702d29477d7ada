/*
 * Runs the parser on a piece of text and turns the result into one line that a test can compare.
 * parse_text lexes and parses inside a non-local return buffer, so an exception raised on the way
 * comes back as text in the outcome instead of ending the test run. tree_of builds on it and
 * records a test failure when the outcome is a raise.
 */
#include "parse_support.h"

#include <gtest/gtest.h>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"

std::string render_node(zv_parse_node_t pn) {
    CapturePrint cp;
    zv_parse_node_print_compact(&cp.print, pn);
    return cp.text;
}

std::string describe_exception(zv_obj_t exc) {
    CapturePrint cp;
    zv_obj_print_helper(&cp.print, exc, PRINT_EXC);
    size_t n = 0;
    size_t *values = nullptr;
    zv_obj_exception_get_traceback(exc, &n, &values);
    // A traceback entry takes three values: file, line and block name. So n == 3 means exactly one
    // entry, and n == 6 would print "(2 traceback entries)".
    if (n == 3) {
        cp.text += " @" + std::to_string(values[1]);
        if (values[0] != qstr_from_str("<test>")) {
            cp.text += " (wrong file)";
        }
        if (values[2] != 0) {
            cp.text += " (has a block name)";
        }
    } else {
        cp.text += " (" + std::to_string(n / 3) + " traceback entries)";
    }
    return cp.text;
}

ParseOutcome parse_text(const std::string &src, zv_parse_input_kind_t kind) {
    ParseOutcome out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        zv_parse_tree_t tree = zv_parse(lex, kind);
        out.text = render_node(tree.root);
        // The tree is rendered into a std::string before this call, because the nodes must not be
        // read once the tree is cleared.
        zv_parse_tree_clear(&tree);
        // Needed only on this path: a raise has already taken the buffer off the chain.
        nlr_pop();
    } else {
        out.raised = true;
        out.text = describe_exception(ZV_OBJ_FROM_PTR(nlr.ret_val));
    }
    return out;
}

std::string tree_of(const std::string &src, zv_parse_input_kind_t kind) {
    ParseOutcome out = parse_text(src, kind);
    EXPECT_FALSE(out.raised) << "parsing raised " << out.text << " on: " << src;
    return out.text;
}

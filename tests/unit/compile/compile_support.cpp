/*
 * Turns source text into strings, numbers and flags that tests can compare. compile_source runs
 * the lexer, parser and compiler under an nlr handler, while collect_scope, passed to the compiler
 * as a callback, copies scopes into the result. The code is then disassembled, shortened and
 * verified; if something raises, the exception's text and traceback entry are kept instead.
 * listing_of adds test expectations to that result, and code_block cuts one block out of its
 * listing. ask_reference stands apart: it runs a python3 script and returns what that prints.
 */
#include "compile_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "py/bcverify.h"
#include "py/compile.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/scope.h"
#include "py/showbc.h"

// The pointer leads into ids, so it is valid only while this dump lives and ids is unchanged. An
// unknown name gives null.
const IdDump *ScopeDump::find(const std::string &name) const {
    for (const IdDump &id : ids) {
        if (id.name == name) {
            return &id;
        }
    }
    return nullptr;
}

std::string ScopeDump::summary() const {
    std::string out;
    for (const IdDump &id : ids) {
        if (!out.empty()) {
            out += " ";
        }
        out += (id.name.empty() ? "''" : id.name) + "=";
        switch (id.kind) {
            case ID_INFO_KIND_LOCAL:
                out += "local" + std::to_string(id.local_num);
                break;
            case ID_INFO_KIND_CELL:
                out += "cell" + std::to_string(id.local_num);
                break;
            case ID_INFO_KIND_FREE:
                out += "free" + std::to_string(id.local_num);
                break;
            case ID_INFO_KIND_GLOBAL_EXPLICIT:
                out += "global";
                break;
            // Both implicit kinds print as "name", so a test that cares whether the scope assigns
            // the name must look at kind in ids.
            case ID_INFO_KIND_GLOBAL_IMPLICIT:
            case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
                out += "name";
                break;
            default:
                out += "undecided";
                break;
        }
        // The mark is added whatever the kind, so a parameter captured by an inner function can
        // read "a=cell0(p)".
        if (id.flags & ID_FLAG_IS_PARAM) {
            out += "(p)";
        }
    }
    return out;
}

// The path must match exactly, line numbers included, and the empty path selects the module. Two
// lambdas on one line share a path, and the first one collected is returned.
const ScopeDump *CompileResult::scope(const std::string &path) const {
    for (const ScopeDump &s : scopes) {
        if (s.path == path) {
            return &s;
        }
    }
    return nullptr;
}

namespace {

std::string exception_text(zv_obj_t exc) {
    CapturePrint cp;
    zv_obj_print_helper(&cp.print, exc, PRINT_EXC);
    return cp.text;
}

// name@line of a scope (the module has no path).
std::string scope_label(const scope_t *s) {
    size_t line = zv_parse_node_is_struct(s->pn) ? zv_parse_node_struct(s->pn)->source_line : 0;
    return std::string(qstr_str(s->simple_name)) + "@" + std::to_string(line);
}

void collect_scope(void *data, const scope_t *s) {
    std::vector<ScopeDump> *out = static_cast<std::vector<ScopeDump> *>(data);
    ScopeDump d;
    std::string path;
    for (const scope_t *p = s; p->parent != nullptr; p = p->parent) {
        path = scope_label(p) + (path.empty() ? "" : "/" + path);
    }
    d.path = path;
    d.kind = s->kind;
    d.scope_flags = s->scope_flags;
    d.num_pos_args = s->num_pos_args;
    d.num_kwonly_args = s->num_kwonly_args;
    d.num_locals = s->num_locals;
    for (size_t i = 0; i < s->id_info_len; ++i) {
        const id_info_t &id = s->id_info[i];
        d.ids.push_back({qstr_str(id.qst), id.kind, id.flags, id.local_num});
    }
    out->push_back(d);
}

// The disassembler's output without the byte counts and line tables, with
// instruction lines as "  OFFSET REST".
std::string compact_listing(const std::string &full) {
    std::istringstream in(full);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        if (line.rfind("  lines:", 0) == 0 || line.rfind("  n_state", 0) == 0) {
            continue;
        }
        size_t code = line.find("code ");
        if (code != std::string::npos && line.find(" bytes, prelude") != std::string::npos) {
            // The search starts at "code ", not at the start of the line, so the colon in a prefix
            // such as "child 0:" is kept and only the text after the code's name is cut.
            size_t colon = line.find(':', code);
            out += line.substr(0, colon) + "\n";
            continue;
        }
        if (line.rfind("  args:", 0) == 0 || line.rfind("  cells:", 0) == 0) {
            out += line + "\n";
            continue;
        }
        size_t start = line.find_first_not_of(' ');
        out += "  " + (start == std::string::npos ? std::string() : line.substr(start)) + "\n";
    }
    return out;
}

}  // namespace

CompileResult compile_source(const std::string &src, zv_parse_input_kind_t kind, bool is_repl) {
    CompileResult r;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        zv_parse_tree_t tree = zv_parse(lex, kind);
        zv_module_context_t context = {};
        // The compiler is given context, and the printer and the verifier then read its constants,
        // so it has to outlive all three calls.
        zv_raw_code_t *rc =
            zv_compile_to_raw_code(&tree, qstr_from_str("<test>"), is_repl, &context, collect_scope, &r.scopes);
        CapturePrint cp;
        zv_raw_code_print(&cp.print, rc, &context.constants);
        r.full_listing = cp.text;
        r.listing = compact_listing(cp.text);
        zv_bc_verify_result_t vr;
        const zv_raw_code_t *failed = nullptr;
        r.verified = zv_raw_code_verify(rc, &context.constants, &vr, &failed);
        if (!r.verified) {
            r.verify_error = std::string(zv_bc_verify_error_text(vr.error)) + " at offset " + std::to_string(vr.offset);
            if (failed != nullptr) {
                CapturePrint fp;
                zv_bc_print_fun_data(&fp.print, failed->fun_data, failed->fun_data_len, &context.constants);
                r.verify_error += " in\n" + fp.text;
            }
        }
        // The handler lives in this stack frame, so it must be unlinked before the function
        // returns normally.
        nlr_pop();
    } else {
        zv_obj_t exc = ZV_OBJ_FROM_PTR(nlr.ret_val);
        r.raised = true;
        r.error = exception_text(exc);
        size_t n = 0;
        size_t *values = nullptr;
        zv_obj_exception_get_traceback(exc, &n, &values);
        // An entry is three values: file, line and block. Without one, error_line stays 0 and
        // error_block stays empty.
        if (n >= 3) {
            r.error_line = values[1];
            r.error_block = values[2] ? qstr_str(values[2]) : "";
        }
    }
    return r;
}

std::string listing_of(const std::string &src, zv_parse_input_kind_t kind, bool is_repl) {
    CompileResult r = compile_source(src, kind, is_repl);
    EXPECT_FALSE(r.raised) << "compiling raised " << r.error << " @" << r.error_line << " on:\n" << src;
    // The raised case is let through because the line above has already reported it. Neither check
    // stops the test, and the listing is returned even after a failure.
    EXPECT_TRUE(r.raised || r.verified) << "the verifier rejects: " << r.verify_error << "\nsource:\n" << src;
    return r.listing;
}

// The header must equal the whole line. A child's code starts with its own header, so it is not
// part of its parent's block, and an unknown header gives an empty string.
std::string code_block(const std::string &listing, const std::string &header) {
    std::istringstream in(listing);
    std::string line;
    std::string out;
    bool inside = false;
    while (std::getline(in, line)) {
        bool is_header = line.rfind("code ", 0) == 0 || line.rfind("child ", 0) == 0;
        if (is_header) {
            inside = line == header;
            continue;
        }
        if (inside && line.rfind("  args:", 0) != 0 && line.rfind("  cells:", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

std::string ask_reference(const char *what, const std::vector<std::string> &snippets, const char *mode) {
    std::string script = __FILE__;
    // If the path has no slash, npos + 1 wraps to 0 and the script name is used relative to the
    // current directory.
    script = script.substr(0, script.find_last_of('/') + 1) + "cpython_oracle.py";
    std::string cmd = "python3 '" + script + "' " + what;
    static const char hex[] = "0123456789abcdef";
    for (const std::string &s : snippets) {
        cmd += " ";
        cmd += mode;
        cmd += ":";
        // Hex keeps quotes and newlines away from the shell: "a\n" in mode exec becomes
        // "exec:610a". Reading each byte as unsigned keeps the index c >> 4 within 0 to 15 for
        // non-ASCII text too.
        for (unsigned char c : s) {
            cmd += hex[c >> 4];
            cmd += hex[c & 15];
        }
    }
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run python3";
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    EXPECT_EQ(pclose(p), 0) << "the reference run failed: " << cmd.substr(0, 200);
    return out;
}

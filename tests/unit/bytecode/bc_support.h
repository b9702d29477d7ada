// Helpers of the byte-code tests: an interpreter state with a heap large
// enough for long code, scopes built by hand, a driver that runs a scope
// through the compiler's passes, and readers of the result.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/bcverify.h"
#include "py/emitbc.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "vm_fixture.h"

// An interpreter state with a heap large enough for long code.
class BcFixture : public VmFixture {
protected:
    BcFixture() : VmFixture(512 * 1024) {}
};

inline qstr Q(const char *s) { return qstr_from_str(s); }

// A scope with the given counts; identifiers are added with add_id. Lives on
// the test's stack (the collector scans it), as does its identifier array.
struct TestScope {
    scope_t scope{};
    id_info_t ids[32]{};

    explicit TestScope(const char *name, uint16_t num_locals = 0, uint16_t num_pos_args = 0,
                       uint16_t num_kwonly_args = 0, uint16_t scope_flags = 0, uint16_t exc_stack_size = 0) {
        scope.kind = SCOPE_FUNCTION;
        scope.simple_name = static_cast<uint16_t>(qstr_from_str(name));
        scope.num_locals = num_locals;
        scope.num_pos_args = num_pos_args;
        scope.num_kwonly_args = num_kwonly_args;
        scope.scope_flags = scope_flags;
        scope.exc_stack_size = exc_stack_size;
        scope.id_info = ids;
        scope.raw_code = zv_emit_glue_new_raw_code();
    }
    void add_id(const char *name, uint8_t kind, uint16_t local_num, uint8_t flags = 0) {
        id_info_t &id = ids[scope.id_info_len++];
        id.kind = kind;
        id.flags = flags;
        id.local_num = local_num;
        id.qst = qstr_from_str(name);
    }
};

// Runs a scope through passes 1 to 4 (pass 4 until the sizes agree), calling
// body(emit) in each; the body emits the whole scope. Answers the number of
// pass-4 runs.
template <typename Body>
int run_scope(emit_t *emit, zv_emit_common_t *ec, scope_t *scope, size_t n_children, Body body) {
    for (uint8_t pass = ZV_PASS_SCOPE; pass <= ZV_PASS_CODE_SIZE; ++pass) {
        ec->pass = pass;
        ec->ct_cur_child = 0;
        if (pass == ZV_PASS_CODE_SIZE) {
            ec->children = m_new<zv_raw_code_t *>(n_children ? n_children : 1);
        }
        zv_emit_bc_start_pass(emit, pass, scope);
        body(emit);
        EXPECT_TRUE(zv_emit_bc_end_pass(emit));
    }
    int runs = 0;
    bool done;
    do {
        ec->pass = ZV_PASS_EMIT;
        ec->ct_cur_child = 0;
        zv_emit_bc_start_pass(emit, ZV_PASS_EMIT, scope);
        body(emit);
        done = zv_emit_bc_end_pass(emit);
        ++runs;
    } while (!done && runs < 100);
    EXPECT_TRUE(done);
    return runs;
}

// The instructions of a code object.
inline std::vector<uint8_t> code_of(const zv_raw_code_t *rc) {
    zv_bc_prelude_t pre;
    EXPECT_TRUE(zv_bc_decode_prelude(rc->fun_data, rc->fun_data_len, &pre));
    return std::vector<uint8_t>(pre.code, pre.code_end);
}
inline std::vector<uint8_t> bytes_of(const zv_raw_code_t *rc) {
    return std::vector<uint8_t>(rc->fun_data, rc->fun_data + rc->fun_data_len);
}

inline std::string disassemble(const zv_raw_code_t *rc, const zv_module_constants_t *constants) {
    CapturePrint cap;
    zv_raw_code_print(&cap.print, rc, constants);
    return cap.text;
}

// The message of an exception object raised by a test.
inline std::string exception_text(zv_obj_t exc) {
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
    return cap.text;
}

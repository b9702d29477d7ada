// The verifier: crafted byte strings it must reject, and code emitted for
// the compiler's statement shapes (loops, exception blocks, with, unwinding
// breaks and returns) that it must accept at the emitter's frame size and
// reject one slot smaller.
#include <vector>

#include "bc_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using E = zv_bc_verify_error_t;

class VerifyTest : public BcFixture {};

// A byte string: signature, size, the name index 0, the given parameter
// names (all 0), extra source-information bytes, cells and instructions.
Bytes fun(zv_bc_prelude_sig_t sig, const Bytes &code, const Bytes &lines = {}, const Bytes &cells = {}) {
    uint8_t buf[ZV_BC_PRELUDE_SIG_MAX_BYTES];
    Bytes f(buf, buf + zv_bc_encode_prelude_sig(buf, &sig));
    size_t n_args = sig.n_pos_args + sig.n_kwonly_args;
    size_t n_info = 1 + n_args + lines.size();
    size_t n = zv_bc_encode_prelude_size(buf, n_info, cells.size());
    f.insert(f.end(), buf, buf + n);
    f.push_back(0);
    f.insert(f.end(), n_args, 0);
    f.insert(f.end(), lines.begin(), lines.end());
    f.insert(f.end(), cells.begin(), cells.end());
    f.insert(f.end(), code.begin(), code.end());
    return f;
}

zv_bc_verify_result_t verify(const Bytes &f, size_t n_qstr = 4, size_t n_obj = 2, size_t n_children = 1) {
    zv_bc_verify_result_t r;
    bool ok = zv_bc_verify(f.data(), f.size(), n_qstr, n_obj, n_children, &r);
    EXPECT_EQ(ok, r.error == E::OK);
    return r;
}

constexpr uint8_t NONE_ = ZV_BC_LOAD_CONST_NONE;
constexpr uint8_t RET = ZV_BC_RETURN_VALUE;
constexpr uint8_t POP = ZV_BC_POP_TOP;

TEST_F(VerifyTest, RejectsCraftedFaults) {
    const zv_bc_prelude_sig_t s1 = {1, 0, 0, 0, 0, 0};
    const zv_bc_prelude_sig_t s2 = {2, 0, 0, 0, 0, 0};
    const zv_bc_prelude_sig_t s2e = {2, 1, 0, 0, 0, 0};
    struct {
        const char *what;
        Bytes f;
        E error;
        size_t offset;
    } cases[] = {
        {"well formed", fun(s1, {NONE_, RET}), E::OK, 0},
        {"jump into an operand", fun(s2, {ZV_BC_JUMP, 0x41, ZV_BC_LOAD_CONST_SMALL_INT, 0x80, 0x64, POP, NONE_, RET}),
         E::BAD_JUMP_TARGET, 0},
        {"jump past the end", fun(s1, {NONE_, RET, ZV_BC_JUMP, 0x41}), E::BAD_JUMP_TARGET, 2},
        {"jump before the start", fun(s1, {ZV_BC_JUMP, 0x3d, NONE_, RET}), E::BAD_JUMP_TARGET, 0},
        {"deeper than the frame", fun(s1, {NONE_, NONE_, POP, RET}), E::STACK_OVERFLOW, 1},
        {"stack grows into a local", fun(s2, {ZV_BC_LOAD_FAST_MULTI + 1, RET}), E::STACK_OVERFLOW, 0},
        {"locals beyond n_state", fun(s2, {ZV_BC_LOAD_FAST_N, 2, RET}), E::LOCALS_EXCEED_STATE, 0},
        {"parameters beyond n_state", fun({1, 0, 0, 2, 0, 0}, {NONE_, RET}), E::LOCALS_EXCEED_STATE, 0},
        {"pop from an empty stack", fun(s1, {POP, NONE_, RET}), E::STACK_UNDERFLOW, 0},
        {"call with too few values", fun(s2, {NONE_, ZV_BC_CALL_FUNCTION, 0x01, RET}), E::STACK_UNDERFLOW, 1},
        {"comprehension store without its collection", fun(s2, {NONE_, ZV_BC_STORE_COMP, 1 << 2, NONE_, RET}),
         E::STACK_UNDERFLOW, 1},
        {"runs off the end", fun(s1, {NONE_, POP}), E::FALLS_OFF_END, 1},
        {"empty code", fun(s1, {}), E::FALLS_OFF_END, 0},
        {"not an opcode", fun(s1, {NONE_, 0x38, RET}), E::BAD_INSTRUCTION, 1},
        {"truncated operand", fun(s1, {NONE_, RET, ZV_BC_LOAD_NAME, 0x81}), E::BAD_INSTRUCTION, 2},
        {"name index", fun(s1, {ZV_BC_LOAD_NAME, 4, RET}), E::NAME_INDEX, 0},
        {"constant index", fun(s1, {ZV_BC_LOAD_CONST_OBJ, 2, RET}), E::CONST_INDEX, 0},
        {"child index", fun(s1, {ZV_BC_MAKE_FUNCTION, 1, RET}), E::CHILD_INDEX, 0},
        {"closure child index", fun(s1, {ZV_BC_MAKE_CLOSURE, 1, 0, RET}), E::CHILD_INDEX, 0},
        {"slice of four", fun({5, 0, 0, 0, 0, 0}, {NONE_, NONE_, NONE_, NONE_, ZV_BC_BUILD_SLICE, 4, RET}),
         E::BAD_OPERAND, 4},
        {"block popped that is not there", fun(s1, {ZV_BC_POP_EXCEPT_JUMP, 0x00, NONE_, RET}), E::BLOCK_UNDERFLOW, 0},
        {"END_FINALLY without a block", fun(s1, {NONE_, ZV_BC_END_FINALLY, NONE_, RET}), E::BLOCK_UNDERFLOW, 1},
        {"more blocks than the prelude allows", fun(s2, {ZV_BC_SETUP_EXCEPT, 0x00, NONE_, RET}),
         E::EXC_STACK_OVERFLOW, 0},
        {"unwinding more blocks than are open",
         fun(s2e, {ZV_BC_SETUP_FINALLY, 0x04, ZV_BC_UNWIND_JUMP, 0x42, 0x02, NONE_, ZV_BC_END_FINALLY, NONE_, RET}),
         E::BLOCK_UNDERFLOW, 6},
        // A return inside a finally block enters the finally with two
        // values on top: one frame slot is not enough, two are.
        {"return through finally, n_state 1",
         fun({1, 1, 0, 0, 0, 0}, {ZV_BC_SETUP_FINALLY, 0x02, NONE_, RET, ZV_BC_END_FINALLY, NONE_, RET}),
         E::STACK_OVERFLOW, 3},
        {"return through finally, n_state 2",
         fun({2, 1, 0, 0, 0, 0}, {ZV_BC_SETUP_FINALLY, 0x02, NONE_, RET, ZV_BC_END_FINALLY, NONE_, RET}), E::OK, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zv_bc_verify_result_t r = verify(c.f);
        EXPECT_EQ(r.error, c.error) << zv_bc_verify_error_text(r.error);
        EXPECT_EQ(r.offset, c.offset);
    }
}

TEST_F(VerifyTest, RejectsFaultsOutsideTheInstructions) {
    Bytes ok = fun({2, 0, 0, 1, 0, 0}, {NONE_, RET}, {0x20});
    EXPECT_EQ(verify(ok).error, E::OK);
    // Cut anywhere before the instructions.
    for (size_t len = 0; len < ok.size() - 2; ++len) {
        EXPECT_EQ(verify(Bytes(ok.begin(), ok.begin() + len)).error, E::BAD_PRELUDE) << len;
    }
    // A two-byte line entry cut off by the end of the source information.
    EXPECT_EQ(verify(fun({1, 0, 0, 0, 0, 0}, {NONE_, RET}, {0x20, 0x80})).error, E::BAD_LINE_TABLE);
    // The function's own name and a parameter name outside the table.
    Bytes bad_name = ok;
    bad_name[2] = 4;
    EXPECT_EQ(verify(bad_name).error, E::NAME_INDEX);
    Bytes bad_arg = ok;
    bad_arg[3] = 9;
    EXPECT_EQ(verify(bad_arg).error, E::NAME_INDEX);
    // Unknown table sizes skip those checks.
    zv_bc_verify_result_t r;
    EXPECT_TRUE(zv_bc_verify(bad_arg.data(), bad_arg.size(), ZV_BC_VERIFY_UNKNOWN, 0, 0, &r));
    // A cell numbered beyond the frame.
    EXPECT_EQ(verify(fun({2, 0, 0, 0, 0, 0}, {NONE_, RET}, {}, {2})).error, E::LOCALS_EXCEED_STATE);
    EXPECT_EQ(verify(fun({3, 0, 0, 0, 0, 0}, {NONE_, RET}, {}, {2})).error, E::STACK_OVERFLOW);
    EXPECT_EQ(verify(fun({4, 0, 0, 0, 0, 0}, {NONE_, RET}, {}, {2})).error, E::OK);
}

// ---------------------------------------------------------------------------
// Emitted statement shapes

// Emits one function and checks the verifier accepts it; when tight, also
// that it rejects it with the frame one slot smaller (every slot the
// emitter counted is needed on some path). Except handlers are not tight:
// the emitter reserves room for an unwind in each, used or not.
template <typename Body>
void expect_verifies(TestScope *ts, Body body, size_t n_labels = 16, bool tight = true) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    emit_t *emit = zv_emit_bc_new(&ec);
    zv_emit_bc_set_max_num_labels(emit, n_labels);
    run_scope(emit, &ec, &ts->scope, 1, body);
    zv_emit_bc_free(emit);
    zv_raw_code_t *rc = ts->scope.raw_code;
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);
    zv_bc_verify_result_t r;
    const zv_raw_code_t *failed = nullptr;
    EXPECT_TRUE(zv_raw_code_verify(rc, &consts, &r, &failed))
        << zv_bc_verify_error_text(r.error) << " at " << r.offset << "\n" << disassemble(rc, &consts);
    if (!tight) {
        return;
    }
    // One slot less: same signature length for the small frames used here.
    Bytes f = bytes_of(rc);
    zv_bc_prelude_t pre;
    ASSERT_TRUE(zv_bc_decode_prelude(f.data(), f.size(), &pre));
    zv_bc_prelude_sig_t sig = pre.sig;
    sig.n_state -= 1;
    uint8_t buf[ZV_BC_PRELUDE_SIG_MAX_BYTES];
    size_t n = zv_bc_encode_prelude_sig(buf, &sig);
    ASSERT_EQ(n, size_t(pre.info - f.data()) - 1);  // the size byte follows
    std::copy(buf, buf + n, f.begin());
    EXPECT_FALSE(zv_bc_verify(f.data(), f.size(), consts.n_qstr, consts.n_obj, rc->n_children, &r));
    EXPECT_EQ(r.error, E::STACK_OVERFLOW) << zv_bc_verify_error_text(r.error);
}

enum : size_t { L0, L1, L2, L3, L4, L5, L6, L7 };
const size_t FOR = ZV_LABEL_BREAK_FROM_FOR;

// for x in y: (body) -- the general loop; x is local 0, y a global.
template <typename Body>
void for_loop(emit_t *e, size_t lbreak, size_t lcont, size_t lend, Body body) {
    zv_emit_bc_load_global(e, Q("y"), 1);
    zv_emit_bc_get_iter(e, true);
    zv_emit_bc_label_assign(e, lcont);
    zv_emit_bc_for_iter(e, lend);
    zv_emit_bc_store_local(e, Q("x"), 0, 0);
    body();
    zv_emit_bc_jump(e, lcont);
    zv_emit_bc_label_assign(e, lend);
    zv_emit_bc_for_iter_end(e);
    zv_emit_bc_label_assign(e, lbreak);
}

void return_none(emit_t *e) {
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_return_value(e);
}

TEST_F(VerifyTest, BreakThroughFinallyInAForLoop) {
    // for x in y: try: break finally: pass
    // The break pushes its destination and count above the iterator; the
    // finally then runs with both: 6 slots where the plain depth is 5.
    TestScope ts("f", 1, 0, 0, 0, 1);
    expect_verifies(&ts, [](emit_t *e) {
        for_loop(e, L0, L1, L2, [&] {
            zv_emit_bc_setup_block(e, L3, ZV_EMIT_SETUP_BLOCK_FINALLY);
            zv_emit_bc_unwind_jump(e, L0 | FOR, 1);
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_label_assign(e, L3);
            zv_emit_bc_end_finally(e);
        });
        return_none(e);
    });
    EXPECT_EQ(ts.scope.stack_size, 6u);
}

TEST_F(VerifyTest, ReturnThroughFinallyInAForLoop) {
    // for x in y: try: return x finally: g()
    TestScope ts("f", 1, 0, 0, 0, 1);
    expect_verifies(&ts, [](emit_t *e) {
        for_loop(e, L0, L1, L2, [&] {
            zv_emit_bc_setup_block(e, L3, ZV_EMIT_SETUP_BLOCK_FINALLY);
            zv_emit_bc_load_local(e, Q("x"), 0, 0);
            zv_emit_bc_return_value(e);
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_label_assign(e, L3);
            zv_emit_bc_load_global(e, Q("g"), 1);
            zv_emit_bc_call_function(e, 0, 0, 0);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_end_finally(e);
        });
        return_none(e);
    });
}

TEST_F(VerifyTest, BreakInsideAFinallyEnteredByAReturn) {
    // for x in y: try: return 1 finally: break
    // The finally runs with (value, marker) on top; the break adds its own
    // two values: 4 + 2 + 2.
    TestScope ts("f", 1, 0, 0, 0, 1);
    expect_verifies(&ts, [](emit_t *e) {
        for_loop(e, L0, L1, L2, [&] {
            zv_emit_bc_setup_block(e, L3, ZV_EMIT_SETUP_BLOCK_FINALLY);
            zv_emit_bc_load_const_small_int(e, 1);
            zv_emit_bc_return_value(e);
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_label_assign(e, L3);
            zv_emit_bc_unwind_jump(e, L0 | FOR, 1);
            zv_emit_bc_end_finally(e);
        });
        return_none(e);
    });
    EXPECT_EQ(ts.scope.stack_size, 8u);
}

TEST_F(VerifyTest, WithBlockLeftByBreakAndReturn) {
    // while a: with a as b: if b: break; return b
    TestScope ts("f", 2, 1, 0, 0, 1);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
    ts.add_id("b", ID_INFO_KIND_LOCAL, 1);
    expect_verifies(&ts, [](emit_t *e) {
        zv_emit_bc_jump(e, L1);
        zv_emit_bc_label_assign(e, L2);
        zv_emit_bc_load_local(e, Q("a"), 0, 0);
        zv_emit_bc_setup_block(e, L3, ZV_EMIT_SETUP_BLOCK_WITH);
        zv_emit_bc_store_local(e, Q("b"), 1, 0);
        zv_emit_bc_load_local(e, Q("b"), 1, 0);
        zv_emit_bc_pop_jump_if(e, false, L4);
        zv_emit_bc_unwind_jump(e, L0, 1);
        zv_emit_bc_label_assign(e, L4);
        zv_emit_bc_load_local(e, Q("b"), 1, 0);
        zv_emit_bc_return_value(e);
        zv_emit_bc_with_cleanup(e, L3);
        zv_emit_bc_end_finally(e);
        zv_emit_bc_label_assign(e, L1);
        zv_emit_bc_load_local(e, Q("a"), 0, 0);
        zv_emit_bc_pop_jump_if(e, true, L2);
        zv_emit_bc_label_assign(e, L0);
        return_none(e);
    });
    // __exit__(None, None, None) is called from the exit slot: 1 + 4.
    EXPECT_EQ(ts.scope.stack_size, 5u);
}

TEST_F(VerifyTest, TryExceptWithNamedAndBareHandlersAndElse) {
    // try: x() except E as e: x = 1 except: pass else: x = 2
    // (Each handler that ends in POP_EXCEPT_JUMP leaves the exception for
    // the next: the compiler adds 1 back after it.)
    TestScope ts("f", 2, 0, 0, 0, 2);
    expect_verifies(&ts, [](emit_t *e) {
        qstr x = Q("x");
        qstr ename = Q("e");
        zv_emit_bc_setup_block(e, L0, ZV_EMIT_SETUP_BLOCK_EXCEPT);
        zv_emit_bc_load_local(e, x, 0, 0);
        zv_emit_bc_call_function(e, 0, 0, 0);
        zv_emit_bc_pop_top(e);
        zv_emit_bc_pop_except_jump(e, L1);
        zv_emit_bc_label_assign(e, L0);
        zv_emit_bc_start_except_handler(e);
        zv_emit_bc_dup_top(e);
        zv_emit_bc_load_global(e, Q("E"), 1);
        zv_emit_bc_binary_op(e, ZV_BINARY_OP_EXCEPTION_MATCH);
        zv_emit_bc_pop_jump_if(e, false, L3);
        zv_emit_bc_store_local(e, ename, 1, 0);
        zv_emit_bc_setup_block(e, L4, ZV_EMIT_SETUP_BLOCK_FINALLY);
        zv_emit_bc_load_const_small_int(e, 1);
        zv_emit_bc_store_local(e, x, 0, 0);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_label_assign(e, L4);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_store_local(e, ename, 1, 0);
        zv_emit_bc_delete_local(e, ename, 1, 0);
        zv_emit_bc_end_finally(e);
        zv_emit_bc_pop_except_jump(e, L2);
        zv_emit_bc_adjust_stack_size(e, 1);
        zv_emit_bc_label_assign(e, L3);
        zv_emit_bc_pop_top(e);
        zv_emit_bc_pop_except_jump(e, L2);
        zv_emit_bc_adjust_stack_size(e, 1);
        zv_emit_bc_label_assign(e, L5);
        zv_emit_bc_end_finally(e);
        zv_emit_bc_end_except_handler(e);
        zv_emit_bc_label_assign(e, L1);
        zv_emit_bc_load_const_small_int(e, 2);
        zv_emit_bc_store_local(e, x, 0, 0);
        zv_emit_bc_label_assign(e, L2);
        return_none(e);
    }, 8, false);
}

TEST_F(VerifyTest, BreakFromAnExceptHandlerAndFromAPlainLoop) {
    // for x in y: try: f() except: break ; for x in y: break
    TestScope ts("f", 1, 0, 0, 0, 1);
    expect_verifies(&ts, [](emit_t *e) {
        for_loop(e, L0, L1, L2, [&] {
            zv_emit_bc_setup_block(e, L3, ZV_EMIT_SETUP_BLOCK_EXCEPT);
            zv_emit_bc_load_global(e, Q("f"), 1);
            zv_emit_bc_call_function(e, 0, 0, 0);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_pop_except_jump(e, L4);
            zv_emit_bc_label_assign(e, L3);
            zv_emit_bc_start_except_handler(e);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_unwind_jump(e, L0 | FOR, 1);
            zv_emit_bc_pop_except_jump(e, L4);
            zv_emit_bc_adjust_stack_size(e, 1);
            zv_emit_bc_label_assign(e, L5);
            zv_emit_bc_end_finally(e);
            zv_emit_bc_end_except_handler(e);
            zv_emit_bc_label_assign(e, L4);
        });
        for_loop(e, L6, L7, L5 + 10, [&] { zv_emit_bc_unwind_jump(e, L6 | FOR, 0); });
        return_none(e);
    }, 16, false);
}

// ---------------------------------------------------------------------------
// A handler that opens by matching its exception against BaseException

// The cleanup shape of async with, cut down: the manager (parameter a) stays
// on the stack under a finally block. Normal exit: (None, mgr), to F+1.
// F: the exception, or a return's (value, marker), matched against `cls`;
// a match drops the manager and goes to F+3; no match (only an unwind) puts
// the manager on top at F+2 with two ROT_THREEs. F+1 drops the manager;
// F+3 ends the block. Options: a return in the body (an unwind entry), an
// extra POP_TOP on the matched path (a real underflow on the exception
// path), three extra POP_TOPs at F+2 (an underflow on the no-match path).
struct MatchShape {
    const char *cls = "BaseException";
    bool return_in_body = false;
    bool bad_match_path = false;
    bool bad_no_match_path = false;
};

zv_raw_code_t *emit_match_shape(TestScope *ts, const MatchShape &m, zv_module_constants_t *consts) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    emit_t *emit = zv_emit_bc_new(&ec);
    zv_emit_bc_set_max_num_labels(emit, 8);
    run_scope(emit, &ec, &ts->scope, 1, [&](emit_t *e) {
        zv_emit_bc_load_local(e, Q("a"), 0, 0);
        zv_emit_bc_setup_block(e, L0, ZV_EMIT_SETUP_BLOCK_FINALLY);
        if (m.return_in_body) {
            zv_emit_bc_load_local(e, Q("a"), 0, 0);
            zv_emit_bc_return_value(e);
        }
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_rot_two(e);
        zv_emit_bc_jump(e, L1);
        zv_emit_bc_label_assign(e, L0);
        zv_emit_bc_dup_top(e);
        zv_emit_bc_load_global(e, Q(m.cls), 1);
        zv_emit_bc_binary_op(e, ZV_BINARY_OP_EXCEPTION_MATCH);
        zv_emit_bc_pop_jump_if(e, false, L2);
        zv_emit_bc_rot_two(e);
        zv_emit_bc_pop_top(e);
        if (m.bad_match_path) {
            zv_emit_bc_pop_top(e);
        }
        zv_emit_bc_jump(e, L3);
        // The emitter counts depths in code order: back to the (None, mgr)
        // of the normal exit, and room for the extra pops.
        zv_emit_bc_label_assign(e, L2);
        zv_emit_bc_adjust_stack_size(e, m.bad_match_path ? 2 : 1);
        zv_emit_bc_rot_three(e);
        zv_emit_bc_rot_three(e);
        if (m.bad_no_match_path) {
            zv_emit_bc_adjust_stack_size(e, 3);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_pop_top(e);
        }
        zv_emit_bc_label_assign(e, L1);
        zv_emit_bc_pop_top(e);
        zv_emit_bc_label_assign(e, L3);
        zv_emit_bc_end_finally(e);
        return_none(e);
    });
    zv_emit_bc_free(emit);
    zv_emit_common_get_constants(&ec, consts);
    return ts->scope.raw_code;
}

// The offset of the nth instruction with opcode op (0 when there is none).
size_t offset_of(const zv_raw_code_t *rc, uint8_t op, int nth = 0) {
    Bytes code = code_of(rc);
    zv_bc_insn_t insn;
    for (size_t at = 0; at < code.size(); at += insn.len) {
        if (zv_bc_decode_insn(code.data(), code.size(), at, &insn) != zv_bc_decode_result_t::OK) {
            break;
        }
        if (insn.op == op && nth-- == 0) {
            return at;
        }
    }
    return 0;
}

TEST_F(VerifyTest, ExceptionAlwaysMatchesBaseException) {
    // The no-match branch is dropped only for an exception entry matched
    // against BaseException itself; another class, a real stack fault on a
    // followed path, or an unwind entry (whose marker never matches) still
    // gets every branch checked.
    struct {
        const char *what;
        MatchShape shape;
        E error;
        uint8_t op;  // where the fault lies: the first instruction with this opcode
        int nth;
    } cases[] = {
        {"exception entry, BaseException", {}, E::OK, 0, 0},
        {"exception and return entries, BaseException", {"BaseException", true}, E::OK, 0, 0},
        {"another class: the no-match branch is followed", {"Exception"}, E::STACK_UNDERFLOW, ZV_BC_ROT_THREE, 0},
        {"a subclass name: followed", {"BaseExceptionGroup"}, E::STACK_UNDERFLOW, ZV_BC_ROT_THREE, 0},
        {"BaseException, underflow on the matched path", {"BaseException", false, true}, E::STACK_UNDERFLOW,
         ZV_BC_END_FINALLY, 0},
        {"BaseException, fault on the no-match path, no unwind: never reached", {"BaseException", false, false, true},
         E::OK, 0, 0},
        {"BaseException, fault on the no-match path reached by the return", {"BaseException", true, false, true},
         E::STACK_UNDERFLOW, ZV_BC_POP_TOP, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestScope ts("f", 1, 1, 0, ZV_SCOPE_FLAG_GENERATOR, 1);
        ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
        zv_module_constants_t consts;
        zv_raw_code_t *rc = emit_match_shape(&ts, c.shape, &consts);
        zv_bc_verify_result_t r;
        bool ok = zv_raw_code_verify(rc, &consts, &r, nullptr);
        EXPECT_EQ(ok, c.error == E::OK);
        EXPECT_EQ(r.error, c.error) << zv_bc_verify_error_text(r.error) << " at " << r.offset << "\n"
                                    << disassemble(rc, &consts);
        if (c.error != E::OK) {
            EXPECT_EQ(r.offset, offset_of(rc, c.op, c.nth)) << disassemble(rc, &consts);
        }
    }
}

TEST_F(VerifyTest, BaseExceptionMatchNeedsTheNames) {
    TestScope ts("f", 1, 1, 0, ZV_SCOPE_FLAG_GENERATOR, 1);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
    zv_module_constants_t consts;
    zv_raw_code_t *rc = emit_match_shape(&ts, {}, &consts);
    zv_bc_verify_result_t r;
    EXPECT_TRUE(zv_bc_verify(rc->fun_data, rc->fun_data_len, consts.n_qstr, consts.n_obj, rc->n_children, &r,
                             consts.qstr_table));
    // Without the name table the global's name is unknown: both branches
    // are followed.
    EXPECT_FALSE(zv_bc_verify(rc->fun_data, rc->fun_data_len, consts.n_qstr, consts.n_obj, rc->n_children, &r));
    EXPECT_EQ(r.error, E::STACK_UNDERFLOW);
    EXPECT_EQ(r.offset, offset_of(rc, ZV_BC_ROT_THREE));
}

// A handler whose opening match is reached again by a jump back into it
// (with None, not the exception, on top) must have both branches checked:
// only the straight run from the exception entry counts. The no-match path
// pops one value too many; the normal exit skips the handler, so only the
// jump back can reach that path.
TEST_F(VerifyTest, BaseExceptionMatchReenteredByAJump) {
    for (bool back : {false, true}) {
        SCOPED_TRACE(back ? "jumps back into the match" : "leaves the handler");
        TestScope ts("f", 1, 1, 0, ZV_SCOPE_FLAG_GENERATOR, 1);
        ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
        zv_emit_common_t ec;
        zv_emit_common_init(&ec, Q("t.py"));
        emit_t *emit = zv_emit_bc_new(&ec);
        zv_emit_bc_set_max_num_labels(emit, 8);
        run_scope(emit, &ec, &ts.scope, 1, [&](emit_t *e) {
            // SETUP_FINALLY F; None; JUMP L3; F: DUP_TOP; L4: LOAD_GLOBAL
            // BaseException; EXCEPTION_MATCH; POP_JUMP_IF_FALSE L2; POP_TOP;
            // None; DUP_TOP; JUMP L4 (or L3); L2: POP_TOP; POP_TOP;
            // L3: END_FINALLY.
            zv_emit_bc_setup_block(e, L0, ZV_EMIT_SETUP_BLOCK_FINALLY);
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_jump(e, L3);
            zv_emit_bc_label_assign(e, L0);
            zv_emit_bc_dup_top(e);
            zv_emit_bc_label_assign(e, L4);
            zv_emit_bc_load_global(e, Q("BaseException"), 1);
            zv_emit_bc_binary_op(e, ZV_BINARY_OP_EXCEPTION_MATCH);
            zv_emit_bc_pop_jump_if(e, false, L2);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_dup_top(e);
            zv_emit_bc_jump(e, back ? L4 : L3);
            zv_emit_bc_label_assign(e, L2);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_pop_top(e);
            zv_emit_bc_adjust_stack_size(e, 1);  // the normal exit's None, in code order
            zv_emit_bc_label_assign(e, L3);
            zv_emit_bc_end_finally(e);
            return_none(e);
        });
        zv_emit_bc_free(emit);
        zv_module_constants_t consts;
        zv_emit_common_get_constants(&ec, &consts);
        zv_raw_code_t *rc = ts.scope.raw_code;
        zv_bc_verify_result_t r;
        EXPECT_EQ(zv_raw_code_verify(rc, &consts, &r, nullptr), !back);
        EXPECT_EQ(r.error, back ? E::STACK_UNDERFLOW : E::OK)
            << zv_bc_verify_error_text(r.error) << " at " << r.offset << "\n" << disassemble(rc, &consts);
        if (back) {
            EXPECT_EQ(r.offset, offset_of(rc, ZV_BC_POP_TOP, 2));
        }
    }
}

TEST_F(VerifyTest, ComprehensionStoresFindTheirCollection) {
    // [x for x in p], {x: x for x in p}: the collection lies under four
    // iterator slots and the element(s).
    for (scope_kind_t kind : {SCOPE_LIST_COMP, SCOPE_DICT_COMP, SCOPE_SET_COMP}) {
        SCOPED_TRACE(int(kind));
        TestScope ts("<comp>", 2, 1);
        ts.scope.kind = kind;
        ts.add_id("", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
        ts.add_id("x", ID_INFO_KIND_LOCAL, 1);
        expect_verifies(&ts, [&](emit_t *e) {
            zv_emit_bc_build(e, 0, kind == SCOPE_LIST_COMP ? ZV_EMIT_BUILD_LIST
                                   : kind == SCOPE_DICT_COMP ? ZV_EMIT_BUILD_MAP
                                                             : ZV_EMIT_BUILD_SET);
            zv_emit_bc_load_local(e, Q(""), 0, 0);
            zv_emit_bc_get_iter(e, true);
            zv_emit_bc_label_assign(e, L0);
            zv_emit_bc_for_iter(e, L1);
            zv_emit_bc_store_local(e, Q("x"), 1, 0);
            zv_emit_bc_load_local(e, Q("x"), 1, 0);
            if (kind == SCOPE_DICT_COMP) {
                zv_emit_bc_load_local(e, Q("x"), 1, 0);
            }
            zv_emit_bc_store_comp(e, kind, 5);
            zv_emit_bc_jump(e, L0);
            zv_emit_bc_label_assign(e, L1);
            zv_emit_bc_for_iter_end(e);
            zv_emit_bc_return_value(e);
        });
        zv_bc_insn_t insn;
        Bytes code = code_of(ts.scope.raw_code);
        size_t at = 0;
        while (code[at] != ZV_BC_STORE_COMP) {
            ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), at, &insn), zv_bc_decode_result_t::OK);
            at += insn.len;
        }
        ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), at, &insn), zv_bc_decode_result_t::OK);
        EXPECT_EQ(insn.arg, kind == SCOPE_DICT_COMP ? (6u << 2) | 1 : kind == SCOPE_LIST_COMP ? 5u << 2 : (5u << 2) | 2);
    }
}

}  // namespace

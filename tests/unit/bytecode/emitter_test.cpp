// The emitter: constant and local forms, the prelude and line table it
// writes, dead-code suppression, jump sizing over the passes, the module
// tables, child code objects and "bytecode overflow".
#include <cstring>
#include <random>
#include <vector>

#include "bc_support.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

using Bytes = std::vector<uint8_t>;

class EmitTest : public BcFixture {};

// One function scope emitted by body; answers its code object. Everything
// the collector must see lives on this frame or hangs off the code object.
template <typename Body>
zv_raw_code_t *emit_function(zv_emit_common_t *ec, TestScope *ts, Body body, int *pass4_runs = nullptr,
                             size_t n_labels = 16) {
    emit_t *emit = zv_emit_bc_new(ec);
    zv_emit_bc_set_max_num_labels(emit, n_labels);
    int runs = run_scope(emit, ec, &ts->scope, 4, body);
    if (pass4_runs) {
        *pass4_runs = runs;
    }
    zv_emit_bc_free(emit);
    return ts->scope.raw_code;
}

// The instructions of `body` followed by LOAD_CONST_NONE, RETURN_VALUE,
// without those two.
template <typename Body>
Bytes code_for(zv_emit_common_t *ec, uint16_t num_locals, Body body) {
    TestScope ts("f", num_locals);
    zv_raw_code_t *rc = emit_function(ec, &ts, [&](emit_t *e) {
        body(e);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_return_value(e);
    });
    Bytes c = code_of(rc);
    EXPECT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], ZV_BC_LOAD_CONST_NONE);
    EXPECT_EQ(c.back(), ZV_BC_RETURN_VALUE);
    c.resize(c.size() - 2);
    return c;
}

// ---------------------------------------------------------------------------
// Constant and local forms

TEST_F(EmitTest, SmallIntConstantForms) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    struct {
        zv_int_t value;
        Bytes code;
    } cases[] = {
        {0, {0x80}},
        {47, {0xaf}},
        {48, {0x22, 0x30}},
        {-16, {0x70}},
        {-17, {0x22, 0x6f}},
        {100, {0x22, 0x80, 0x64}},
        {-65, {0x22, 0xff, 0x3f}},
        {ZV_SMALL_INT_MAX, {0x22, 0x83, 0xff, 0xff, 0xff, 0x7f}},
        {ZV_SMALL_INT_MIN, {0x22, 0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(code_for(&ec, 0,
                           [&](emit_t *e) {
                               zv_emit_bc_load_const_small_int(e, c.value);
                               zv_emit_bc_pop_top(e);
                           }),
                  [&] {
                      Bytes b = c.code;
                      b.push_back(ZV_BC_POP_TOP);
                      return b;
                  }());
    }
}

TEST_F(EmitTest, LocalForms) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    // A function with 20 locals: 15 is one byte, 16 takes the _N form.
    Bytes c = code_for(&ec, 20, [](emit_t *e) {
        qstr x = Q("x");
        zv_emit_bc_load_local(e, x, 15, 0);
        zv_emit_bc_load_local(e, x, 16, 0);
        zv_emit_bc_store_local(e, x, 0, 0);
        zv_emit_bc_store_local(e, x, 19, 0);
        zv_emit_bc_load_local(e, x, 17, 1);
        zv_emit_bc_store_local(e, x, 3, 1);
        zv_emit_bc_delete_local(e, x, 2, 0);
        zv_emit_bc_delete_local(e, x, 18, 1);
    });
    EXPECT_EQ(c, (Bytes{0xbf, 0x24, 0x10, 0xc0, 0x26, 0x13, 0x25, 0x11, 0x27, 0x03, 0x28, 0x02, 0x29, 0x12}));
}

TEST_F(EmitTest, ConstantTokensAndConstantTable) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    zv_obj_t big = zv_obj_new_int_from_ll(1ll << 40);
    zv_obj_t big2 = zv_obj_new_int_from_ll(1ll << 40);
    zv_obj_t s1 = zv_obj_new_str_copy(&zv_type_str, reinterpret_cast<const uint8_t *>("a long string"), 13);
    zv_obj_t s2 = zv_obj_new_str_copy(&zv_type_str, reinterpret_cast<const uint8_t *>("a long string"), 13);
    zv_obj_t b1 = zv_obj_new_str_copy(&zv_type_bytes, reinterpret_cast<const uint8_t *>("a long string"), 13);
    zv_obj_t items1[] = {zv_obj_new_small_int(1), zv_obj_new_float(0.0f)};
    zv_obj_t items2[] = {zv_obj_new_small_int(1), zv_obj_new_float(-0.0f)};
    zv_obj_t items3[] = {zv_obj_new_small_int(1), zv_obj_new_float(0.0f)};
    zv_obj_t t1 = zv_obj_new_tuple(2, items1);
    zv_obj_t t2 = zv_obj_new_tuple(2, items2);
    zv_obj_t t3 = zv_obj_new_tuple(2, items3);
    Bytes c = code_for(&ec, 0, [&](emit_t *e) {
        zv_obj_t objs[] = {zv_obj_new_float(1.5f), zv_obj_new_float(1.5f), zv_obj_new_float(0.0f),
                           zv_obj_new_float(-0.0f), big, big2, s1, s2, b1, t1, t2, t3};
        for (zv_obj_t o : objs) {
            zv_emit_bc_load_const_obj(e, o);
        }
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_ELLIPSIS);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_FALSE);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_TRUE);
        zv_emit_bc_build(e, 15, ZV_EMIT_BUILD_TUPLE);
        zv_emit_bc_pop_top(e);
    });
    // 1.5 twice: one entry; 0.0 and -0.0: two; equal big ints and equal
    // strings share; bytes equal to a str do not; tuples are compared item
    // by item with the float rule.
    EXPECT_EQ(c, (Bytes{0x23, 0, 0x23, 0, 0x23, 1, 0x23, 2, 0x23, 3, 0x23, 3, 0x23, 4, 0x23, 4, 0x23, 5, 0x23, 6,
                        0x23, 7, 0x23, 6, 0x23, 8, ZV_BC_LOAD_CONST_FALSE, ZV_BC_LOAD_CONST_TRUE,
                        ZV_BC_BUILD_TUPLE, 15, ZV_BC_POP_TOP}));
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);
    ASSERT_EQ(consts.n_obj, 9u);
    EXPECT_EQ(consts.obj_table[0], zv_obj_new_float(1.5f));
    EXPECT_EQ(consts.obj_table[2], zv_obj_new_float(-0.0f));
    EXPECT_EQ(consts.obj_table[3], big);
    EXPECT_EQ(consts.obj_table[5], b1);
    EXPECT_EQ(consts.obj_table[8], ZV_OBJ_FROM_PTR(&zv_const_ellipsis_obj));
}

TEST_F(EmitTest, NameTableStartsWithTheSourceFile) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    Bytes c = code_for(&ec, 0, [](emit_t *e) {
        zv_emit_bc_load_global(e, Q("print"), 0);
        zv_emit_bc_load_global(e, Q("len"), 1);
        zv_emit_bc_load_global(e, Q("print"), 0);
        zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
        zv_emit_bc_pop_top(e);
    });
    // 0 t.py, 1 f (the scope's name), 2 print, 3 len.
    EXPECT_EQ(c, (Bytes{ZV_BC_LOAD_NAME, 2, ZV_BC_LOAD_GLOBAL, 3, ZV_BC_LOAD_NAME, 2, ZV_BC_BUILD_TUPLE, 3,
                        ZV_BC_POP_TOP}));
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);
    ASSERT_EQ(consts.n_qstr, 4u);
    EXPECT_STREQ(qstr_str(consts.qstr_table[0]), "t.py");
    EXPECT_STREQ(qstr_str(consts.qstr_table[1]), "f");
    EXPECT_STREQ(qstr_str(consts.qstr_table[2]), "print");
    EXPECT_STREQ(qstr_str(consts.qstr_table[3]), "len");
    // The name table is padded to whole words before the constant table.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(consts.obj_table) - reinterpret_cast<uint8_t *>(consts.qstr_table), 8);
}

TEST_F(EmitTest, OperatorsAndCompositeForms) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    Bytes c = code_for(&ec, 0, [](emit_t *e) {
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_null(e);
        zv_emit_bc_binary_op(e, ZV_BINARY_OP_NOT_IN);
        zv_emit_bc_load_null(e);
        zv_emit_bc_binary_op(e, ZV_BINARY_OP_IS_NOT);
        zv_emit_bc_unary_op(e, ZV_UNARY_OP_INVERT);
        zv_emit_bc_load_null(e);
        zv_emit_bc_binary_op(e, ZV_BINARY_OP_POWER);
        // del x.a, del x[i]: a null value stored.
        zv_emit_bc_load_null(e);
        zv_emit_bc_attr(e, Q("a"), 2);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_null(e);
        zv_emit_bc_subscr(e, 2);
        zv_emit_bc_pop_top(e);
    });
    EXPECT_EQ(c, (Bytes{0x53, 0x53, 0xd7 + 6, 0xd3, 0x53, 0xd7 + 7, 0xd3, 0xd2, 0x53, 0xf9, 0x53, 0x53, 0x5a,
                        0x18, 2, 0x53, 0x53, 0x53, 0x5b, 0x56, 0x59}));
}

TEST_F(EmitTest, CallsAndUnpacking) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    Bytes c = code_for(&ec, 0, [](emit_t *e) {
        // f(1, k=2) ; f(*a) with its bitmap ; o.m(**d) with its bitmap.
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_const_small_int(e, 1);
        zv_emit_bc_load_const_str(e, Q("k"));
        zv_emit_bc_load_const_small_int(e, 2);
        zv_emit_bc_call_function(e, 1, 1, 0);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_const_small_int(e, 1);
        zv_emit_bc_call_function(e, 1, 0, 1);
        zv_emit_bc_load_method(e, Q("m"), false);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_const_small_int(e, 0);
        zv_emit_bc_call_method(e, 0, 1, 2);
        zv_emit_bc_unpack_ex(e, 1, 2);
        zv_emit_bc_build(e, 5, ZV_EMIT_BUILD_LIST);
        zv_emit_bc_unpack_sequence(e, 2);
        zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_SLICE);
        zv_emit_bc_pop_top(e);
    });
    // Names: 0 t.py, 1 f, 2 k, 3 m.
    EXPECT_EQ(c, (Bytes{0x53, 0x81, 0x10, 2, 0x82, 0x34, 0x82, 0x01, 0x53, 0x53, 0x81, 0x35, 0x01, 0x14, 3, 0x53,
                        0x53, 0x80, 0x37, 0x82, 0x00, 0x31, 0x84, 0x01, 0x2b, 5, 0x30, 2, 0x2e, 2, 0x59}));
}

// ---------------------------------------------------------------------------
// Prelude, source information and line table

TEST_F(EmitTest, PreludeOfASmallFunction) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    // def f(a): return a  -- n_state 2 (1 local + stack 1), one parameter.
    TestScope ts("f", 1, 1);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
    zv_raw_code_t *rc = emit_function(&ec, &ts, [](emit_t *e) {
        zv_emit_bc_load_local(e, Q("a"), 0, 0);
        zv_emit_bc_return_value(e);
    });
    EXPECT_EQ(rc->kind, ZV_CODE_BYTECODE);
    EXPECT_EQ(ts.scope.stack_size, 1u);
    // Signature 0x09; size: n_info 2 (names f, a), no cells; f = 1, a = 2.
    EXPECT_EQ(bytes_of(rc), (Bytes{0x09, 0x04, 0x01, 0x02, 0xb0, 0x63}));
}

TEST_F(EmitTest, ParameterNamesCellsAndFlags) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    // def g(a, *args, b, **kw) closing over a free variable passed in as
    // slot 0: slots 0 (free: "*"), 1 a, 2 b, then args 3, kw 4, cell c 5.
    TestScope ts("g", 6, 2, 1, ZV_SCOPE_FLAG_VARARGS | ZV_SCOPE_FLAG_VARKEYWORDS | ZV_SCOPE_FLAG_GENERATOR, 1);
    ts.add_id("v", ID_INFO_KIND_FREE, 0);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 1, ID_FLAG_IS_PARAM);
    ts.add_id("args", ID_INFO_KIND_LOCAL, 3, ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM);
    ts.add_id("b", ID_INFO_KIND_CELL, 2, ID_FLAG_IS_PARAM);
    ts.add_id("kw", ID_INFO_KIND_LOCAL, 4, ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM);
    ts.add_id("c", ID_INFO_KIND_CELL, 5);
    zv_raw_code_t *rc = emit_function(&ec, &ts, [](emit_t *e) {
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_return_value(e);
    });
    EXPECT_TRUE(rc->is_generator);
    EXPECT_FALSE(rc->is_async);
    zv_bc_prelude_t pre;
    ASSERT_TRUE(zv_bc_decode_prelude(rc->fun_data, rc->fun_data_len, &pre));
    EXPECT_EQ(pre.sig.n_state, 7u);
    EXPECT_EQ(pre.sig.n_exc_stack, 1u);
    EXPECT_EQ(pre.sig.scope_flags, 0x07u);
    EXPECT_EQ(pre.sig.n_pos_args, 2u);
    EXPECT_EQ(pre.sig.n_kwonly_args, 1u);
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);
    const uint8_t *p = pre.arg_names;
    const char *expect[] = {"*", "a", "b"};
    for (const char *name : expect) {
        EXPECT_STREQ(qstr_str(consts.qstr_table[zv_bc_decode_uint(&p)]), name);
    }
    EXPECT_EQ(p, pre.line_info);
    ASSERT_EQ(pre.n_cell, 2u);
    EXPECT_EQ(pre.cells[0], 2);
    EXPECT_EQ(pre.cells[1], 5);
}

TEST_F(EmitTest, LineTableEntries) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope ts("f");
    zv_raw_code_t *rc = emit_function(&ec, &ts, [](emit_t *e) {
        // First instruction on line 10: the entry 0x80 0x09 (b 0, l 9).
        zv_emit_bc_set_source_line(e, 10);
        zv_emit_bc_load_const_small_int(e, 100);  // 3 bytes
        zv_emit_bc_set_source_line(e, 10);        // same line: nothing
        zv_emit_bc_set_source_line(e, 9);         // back: nothing
        zv_emit_bc_pop_top(e);                    // offset 3
        zv_emit_bc_set_source_line(e, 12);        // b 4, l 2: 0x44
        for (int i = 0; i < 20; ++i) {
            zv_emit_bc_load_null(e);
            zv_emit_bc_pop_top(e);
        }
        zv_emit_bc_set_source_line(e, 13);  // b 40, l 1: (31, 0), (9, 1)
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_return_value(e);
    });
    zv_bc_prelude_t pre;
    ASSERT_TRUE(zv_bc_decode_prelude(rc->fun_data, rc->fun_data_len, &pre));
    EXPECT_EQ(Bytes(pre.line_info, pre.line_info_end), (Bytes{0x80, 0x09, 0x44, 0x1f, 0x29}));
    EXPECT_EQ(zv_bc_get_line(pre.line_info, pre.line_info_end, 0), 10u);
    EXPECT_EQ(zv_bc_get_line(pre.line_info, pre.line_info_end, 3), 10u);
    EXPECT_EQ(zv_bc_get_line(pre.line_info, pre.line_info_end, 4), 12u);
    EXPECT_EQ(zv_bc_get_line(pre.line_info, pre.line_info_end, 43), 12u);
    EXPECT_EQ(zv_bc_get_line(pre.line_info, pre.line_info_end, 44), 13u);
}

// ---------------------------------------------------------------------------
// Dead code

TEST_F(EmitTest, CodeAfterAnUnconditionalExitIsDropped) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope ts("f", 1);
    zv_raw_code_t *rc = emit_function(&ec, &ts, [](emit_t *e) {
        zv_emit_bc_load_local(e, Q("x"), 0, 0);
        zv_emit_bc_pop_jump_if(e, true, 1);
        zv_emit_bc_load_const_small_int(e, 5);
        zv_emit_bc_return_value(e);
        // Unreachable until label 1: no bytes, jumps dropped, the stack
        // still counted (the jump's pop balances the load).
        zv_emit_bc_load_const_small_int(e, 1000);
        zv_emit_bc_pop_jump_if(e, false, 1);
        zv_emit_bc_jump(e, 0);
        zv_emit_bc_load_null(e);
        zv_emit_bc_raise_varargs(e, 1);
        zv_emit_bc_label_assign(e, 1);
        zv_emit_bc_load_local(e, Q("x"), 0, 0);
        zv_emit_bc_raise_varargs(e, 1);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_return_value(e);
        // Label 0 is only ever jumped to from dead code.
        zv_emit_bc_label_assign(e, 0);
        zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
        zv_emit_bc_return_value(e);
    });
    EXPECT_EQ(code_of(rc), (Bytes{0xb0, 0x43, 0x42, 0x85, 0x63, 0xb0, 0x65, 0x51, 0x63}));
}

// ---------------------------------------------------------------------------
// Jumps across the passes

// Offsets of the marker instructions (LOAD_CONST_SMALL_INT with a value of
// 1000 + n, then POP_TOP) put right after each label, by label number.
std::vector<long> marker_offsets(const Bytes &code) {
    std::vector<long> at(64, -1);
    for (size_t pos = 0; pos < code.size();) {
        zv_bc_insn_t insn;
        EXPECT_EQ(zv_bc_decode_insn(code.data(), code.size(), pos, &insn), zv_bc_decode_result_t::OK);
        if (insn.op == ZV_BC_LOAD_CONST_SMALL_INT && insn.sarg >= 1000 && insn.sarg < 1064) {
            at[insn.sarg - 1000] = static_cast<long>(pos);
        }
        pos += insn.len;
    }
    return at;
}
void label_with_marker(emit_t *e, size_t label) {
    zv_emit_bc_label_assign(e, label);
    zv_emit_bc_load_const_small_int(e, 1000 + static_cast<zv_int_t>(label));
    zv_emit_bc_pop_top(e);
}
// n bytes of code with no net stack effect (two values must be on the stack).
void filler(emit_t *e, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        zv_emit_bc_rot_two(e);
    }
}

TEST_F(EmitTest, ForwardJumpSizeAtItsBoundary) {
    // A forward-only jump (JUMP_IF_TRUE_OR_POP) skipping k bytes: the
    // operand is k in either form. The distance is measured with the label's
    // offset from the previous pass, in which this jump itself was still
    // long: k = 127, which the short form could hold, stays long.
    struct {
        size_t k;
        Bytes jump;
    } cases[] = {{1, {0x45, 0x01}},        {126, {0x45, 0x7e}},       {127, {0x45, 0xff, 0x00}},
                 {128, {0x45, 0x80, 0x01}}, {300, {0x45, 0xac, 0x02}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.k);
        zv_emit_common_t ec;
        zv_emit_common_init(&ec, Q("t.py"));
        TestScope ts("f", 0);
        zv_raw_code_t *rc = emit_function(&ec, &ts, [&](emit_t *e) {
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            zv_emit_bc_jump_if_or_pop(e, true, 0);
            // The jump keeps its value; falling through, one is pushed back.
            zv_emit_bc_load_null(e);
            filler(e, c.k - 1);
            zv_emit_bc_label_assign(e, 0);
            zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
            zv_emit_bc_return_value(e);
        });
        Bytes code = code_of(rc);
        ASSERT_GE(code.size(), 3 + c.jump.size());
        EXPECT_EQ(Bytes(code.begin() + 3, code.begin() + 3 + c.jump.size()), c.jump);
        zv_bc_insn_t insn;
        ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), 3, &insn), zv_bc_decode_result_t::OK);
        EXPECT_EQ(size_t(insn.target), 3 + insn.len + c.k);
        EXPECT_EQ(code[insn.target], ZV_BC_BUILD_TUPLE);
    }
}

TEST_F(EmitTest, BackwardJumpSizeAtItsBoundary) {
    // A loop whose body grows past 63 bytes back switches to the long form;
    // the code after it is laid out at the new offsets.
    for (size_t body = 56; body <= 68; ++body) {
        SCOPED_TRACE(body);
        zv_emit_common_t ec;
        zv_emit_common_init(&ec, Q("t.py"));
        TestScope ts("f", 0);
        zv_raw_code_t *rc = emit_function(&ec, &ts, [&](emit_t *e) {
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            label_with_marker(e, 0);  // 4 bytes: 22 87 68 59
            filler(e, body - 4);
            zv_emit_bc_load_null(e);
            zv_emit_bc_pop_jump_if(e, true, 0);
            label_with_marker(e, 1);
            zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_TUPLE);
            zv_emit_bc_return_value(e);
        });
        Bytes code = code_of(rc);
        std::vector<long> at = marker_offsets(code);
        ASSERT_EQ(at[0], 2);
        size_t jump_at = 2 + body + 1;
        ASSERT_EQ(code[jump_at], ZV_BC_POP_JUMP_IF_TRUE);
        zv_bc_insn_t insn;
        ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), jump_at, &insn), zv_bc_decode_result_t::OK);
        EXPECT_EQ(insn.target, at[0]);
        // o = label - (jump + 2) = -(body + 1) - 2 + ... ; short while o >= -64.
        long o = at[0] - long(jump_at + 2);
        EXPECT_EQ(insn.len, o >= -64 ? 2u : 3u) << o;
        EXPECT_EQ(at[1], long(jump_at + insn.len));
    }
}

TEST_F(EmitTest, ShorterJumpsInPassFourRunItAgain) {
    // J1 jumps forward over J2 and 118 filler bytes. Counted with pass 2's
    // (long) J2, J1's distance is 128: long in pass 3. Pass 3 makes J2
    // short, so in pass 4 J1 fits the short form (127): the code shrinks and
    // pass 4 runs again until the sizes agree.
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope ts("f", 0);
    int runs = 0;
    zv_raw_code_t *rc = emit_function(
        &ec, &ts,
        [&](emit_t *e) {
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            zv_emit_bc_jump_if_or_pop(e, true, 0);  // J1 at 3
            zv_emit_bc_load_null(e);
            zv_emit_bc_jump_if_or_pop(e, true, 1);  // J2
            zv_emit_bc_load_null(e);
            label_with_marker(e, 1);
            filler(e, 118);
            label_with_marker(e, 0);
            zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
            zv_emit_bc_return_value(e);
        },
        &runs);
    EXPECT_EQ(runs, 2);
    Bytes code = code_of(rc);
    std::vector<long> at = marker_offsets(code);
    zv_bc_insn_t j1, j2;
    ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), 3, &j1), zv_bc_decode_result_t::OK);
    ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), 3 + j1.len + 1, &j2), zv_bc_decode_result_t::OK);
    EXPECT_EQ(j1.len, 2u);
    EXPECT_EQ(j2.len, 2u);
    EXPECT_EQ(j1.target, at[0]);
    EXPECT_EQ(j2.target, at[1]);
    zv_bc_verify_result_t vr;
    EXPECT_TRUE(zv_bc_verify(rc->fun_data, rc->fun_data_len, ZV_BC_VERIFY_UNKNOWN, ZV_BC_VERIFY_UNKNOWN, 0, &vr))
        << zv_bc_verify_error_text(vr.error) << " at " << vr.offset;
}

TEST_F(EmitTest, RandomJumpLayoutsConverge) {
    // Many forward and backward jumps of every kind around filler of random
    // lengths near the form boundaries: every pass 4 ends with each jump
    // landing on its label's marker, and the code verifies.
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const size_t n_labels = 8 + rng() % 16;
        std::vector<size_t> fill(n_labels);
        for (auto &f : fill) {
            size_t base[] = {0, 20, 56, 60, 61, 62, 63, 64, 120, 124, 125, 126, 127, 128};
            f = base[rng() % 14] / (1 + rng() % 3);
        }
        struct Jump {
            size_t after_label;  // emitted after this label's filler
            size_t target;
            int kind;            // 0 JUMP_IF_TRUE_OR_POP (forward only), 1 POP_JUMP_IF_FALSE, 2 JUMP
        };
        std::vector<Jump> jumps;
        for (size_t l = 0; l < n_labels; ++l) {
            size_t nj = rng() % 3;
            for (size_t j = 0; j < nj; ++j) {
                Jump jp{l, rng() % n_labels, int(rng() % 3)};
                if (jp.kind == 0 && jp.target <= l) {
                    jp.target = l + 1 + rng() % (n_labels - l);
                    if (jp.target >= n_labels) {
                        jp.target = n_labels - 1;
                    }
                    if (jp.target <= l) {
                        jp.kind = 1;
                    }
                }
                jumps.push_back(jp);
            }
        }
        zv_emit_common_t ec;
        zv_emit_common_init(&ec, Q("t.py"));
        TestScope ts("f", 0);
        int runs = 0;
        zv_raw_code_t *rc = emit_function(
            &ec, &ts,
            [&](emit_t *e) {
                zv_emit_bc_load_null(e);
                zv_emit_bc_load_null(e);
                for (size_t l = 0; l < n_labels; ++l) {
                    label_with_marker(e, l);
                    filler(e, fill[l]);
                    for (const Jump &j : jumps) {
                        if (j.after_label != l) {
                            continue;
                        }
                        zv_emit_bc_load_null(e);
                        if (j.kind == 0) {
                            zv_emit_bc_jump_if_or_pop(e, true, j.target);
                        } else if (j.kind == 1) {
                            zv_emit_bc_pop_jump_if(e, false, j.target);
                        } else {
                            zv_emit_bc_pop_top(e);
                            zv_emit_bc_jump(e, j.target);
                        }
                    }
                }
                zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_TUPLE);
                zv_emit_bc_return_value(e);
            },
            &runs, 32);
        EXPECT_LE(runs, 8);
        Bytes code = code_of(rc);
        std::vector<long> at = marker_offsets(code);
        for (size_t pos = 0; pos < code.size();) {
            zv_bc_insn_t insn;
            ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), pos, &insn), zv_bc_decode_result_t::OK);
            if (zv_bc_operand_is_jump(insn.info->operand)) {
                // Targets are label markers.
                bool found = false;
                for (size_t l = 0; l < n_labels; ++l) {
                    found |= at[l] == insn.target;
                }
                EXPECT_TRUE(found) << "jump at " << pos << " to " << insn.target;
                // The short form whenever it fits.
                long o = insn.target - long(pos + 2);
                bool fits = insn.info->operand == zv_bc_operand_t::JUMP_FORWARD ? (o >= 0 && o <= 127)
                                                                               : (o >= -64 && o <= 63);
                if (fits) {
                    EXPECT_EQ(insn.len, 2u) << "jump at " << pos;
                }
            }
            pos += insn.len;
        }
    }
}

// ---------------------------------------------------------------------------
// "bytecode overflow"

// A jump over `bytes` of filler: forward (JUMP_IF_TRUE_OR_POP) or back
// (POP_JUMP_IF_TRUE).
zv_obj_t emit_long_jump(bool backward, size_t bytes) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope ts("f", 0);
    zv_obj_t exc = BcFixture::catch_exception([&] {
        emit_function(&ec, &ts, [&](emit_t *e) {
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            zv_emit_bc_load_null(e);
            if (backward) {
                zv_emit_bc_label_assign(e, 0);
                filler(e, bytes);
                zv_emit_bc_load_null(e);
                zv_emit_bc_pop_jump_if(e, true, 0);
            } else {
                zv_emit_bc_jump_if_or_pop(e, true, 0);
                zv_emit_bc_load_null(e);
                filler(e, bytes);
                zv_emit_bc_label_assign(e, 0);
            }
            zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
            zv_emit_bc_return_value(e);
        });
    });
    if (exc == ZV_OBJ_NULL) {
        // Fits: the jump lands where it should.
        Bytes code = code_of(ts.scope.raw_code);
        zv_bc_insn_t insn;
        size_t at = backward ? 3 + bytes + 1 : 3;
        EXPECT_EQ(zv_bc_decode_insn(code.data(), code.size(), at, &insn), zv_bc_decode_result_t::OK);
        EXPECT_EQ(insn.target, backward ? 3 : long(3 + 3 + 1 + bytes));
    }
    return exc;
}

TEST_F(EmitTest, BytecodeOverflowAtTheLongFormsLimit) {
    // Forward: the long operand is the bytes skipped, here the LOAD_NULL
    // and the filler: at most 0x7fff.
    EXPECT_EQ(emit_long_jump(false, 0x7ffe), ZV_OBJ_NULL);
    zv_obj_t exc = emit_long_jump(false, 0x7fff);
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_is_exact_type(exc, &zv_type_RuntimeError));
    EXPECT_EQ(exception_text(exc), "RuntimeError: bytecode overflow");
    // Backward: o = -(bytes + 3) from the end of the short form; the long
    // operand o - 1 + 0x4000 must not be negative.
    EXPECT_EQ(emit_long_jump(true, 0x4000 - 4), ZV_OBJ_NULL);
    exc = emit_long_jump(true, 0x4000 - 3);
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "RuntimeError: bytecode overflow");
}

// ---------------------------------------------------------------------------
// Children

TEST_F(EmitTest, FunctionsAndClosuresTakeChildIndices) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope inner1("g");
    TestScope inner2("h", 0, 0, 0, ZV_SCOPE_FLAG_GENERATOR | ZV_SCOPE_FLAG_ASYNC);
    for (TestScope *ts : {&inner1, &inner2}) {
        emit_function(&ec, ts, [](emit_t *e) {
            zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
            zv_emit_bc_return_value(e);
        });
    }
    EXPECT_FALSE(inner1.scope.raw_code->is_generator);
    EXPECT_TRUE(inner2.scope.raw_code->is_generator);
    EXPECT_TRUE(inner2.scope.raw_code->is_async);
    TestScope outer("f", 1);
    outer.add_id("c", ID_INFO_KIND_CELL, 0);
    zv_raw_code_t *rc = emit_function(&ec, &outer, [&](emit_t *e) {
        zv_emit_bc_make_function(e, &inner1.scope, 0, 0);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_null(e);
        zv_emit_bc_make_function(e, &inner2.scope, 1, 0);
        zv_emit_bc_load_local(e, Q("c"), 0, 0);
        zv_emit_bc_make_closure(e, &inner1.scope, 1, 0, 0);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_null(e);
        zv_emit_bc_load_local(e, Q("c"), 0, 0);
        zv_emit_bc_load_local(e, Q("c"), 0, 0);
        zv_emit_bc_make_closure(e, &inner2.scope, 2, 0, 1);
        zv_emit_bc_build(e, 4, ZV_EMIT_BUILD_TUPLE);
        zv_emit_bc_return_value(e);
    });
    EXPECT_EQ(code_of(rc), (Bytes{0x32, 0x00, 0x53, 0x53, 0x33, 0x01, 0xb0, 0x20, 0x02, 0x01, 0x53, 0x53, 0xb0,
                                  0xb0, 0x21, 0x03, 0x02, 0x2a, 0x04, 0x63}));
    ASSERT_EQ(rc->n_children, 4u);
    EXPECT_EQ(rc->children[0], inner1.scope.raw_code);
    EXPECT_EQ(rc->children[1], inner2.scope.raw_code);
    EXPECT_EQ(rc->children[2], inner1.scope.raw_code);
    EXPECT_EQ(rc->children[3], inner2.scope.raw_code);
    EXPECT_EQ(outer.scope.stack_size, 7u);
}

}  // namespace

// with statements over a native context manager: normal exit, exceptions
// swallowed or passed on, returns through the block, nesting, and errors of
// the manager itself.
#include <gtest/gtest.h>

#include "vm_support.h"

namespace {

class VmWith : public VmTest {
protected:
    static void log(Code &c, zv_obj_t v) {
        c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_const(v).call(1).op(ZV_BC_POP_TOP);
    }
    static void raise(Code &c, const zv_obj_type_t &t) {
        c.load_const(ZV_OBJ_FROM_PTR(&t)).op(ZV_BC_RAISE_OBJ);
    }
};

// def f(cm, x):
//     with cm as v:
//         log(v)
//         if x: raise x
//     return 5
zv_obj_t with_function(Code &c) {
    c.n_pos_args = 2;
    c.args({"cm", "x"});
    c.n_exc_stack = 1;
    c.line(2).load_fast(0).jump(ZV_BC_SETUP_WITH, 1).store_fast(2);
    c.line(3).load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_fast(2).call(1).op(ZV_BC_POP_TOP);
    c.line(4).load_fast(1).jump(ZV_BC_POP_JUMP_IF_FALSE, 2).load_fast(1).op(ZV_BC_RAISE_OBJ);
    c.label(2).op(ZV_BC_LOAD_CONST_NONE).label(1).op(ZV_BC_WITH_CLEANUP).op(ZV_BC_END_FINALLY);
    c.line(5).load_int(5).ret();
    return c.make_function();
}

TEST_F(VmWith, NormalExitCallsExitWithNones) {
    Module m;
    Code c(m, "f");
    zv_obj_t f = with_function(c);
    EXPECT_EQ(run(f, {new_test_cm(7, false), zv_const_none}), si(5));
    EXPECT_EQ(g_log, "enter7 7 exit7(None) ");
}

TEST_F(VmWith, ExitDecidesWhetherTheExceptionIsSwallowed) {
    Module m;
    Code c(m, "f");
    zv_obj_t f = with_function(c);
    EXPECT_EQ(run(f, {new_test_cm(1, true), ZV_OBJ_FROM_PTR(&zv_type_ValueError)}), si(5));
    EXPECT_EQ(g_log, "enter1 1 exit1(ValueError) ");

    g_log.clear();
    zv_obj_t raised = zv_obj_new_exception(&zv_type_IndexError);
    zv_obj_t exc = run_raises(f, {new_test_cm(2, false), raised});
    EXPECT_EQ(exc, raised) << "re-raised unchanged";
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:4:f"});
    EXPECT_EQ(g_log, "enter2 2 exit2(IndexError) ");
}

TEST_F(VmWith, ReturnInsideTheBlockRunsExit) {
    Module m;
    // with cm: return 3
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"cm"});
    c.n_exc_stack = 1;
    c.load_fast(0).jump(ZV_BC_SETUP_WITH, 1).op(ZV_BC_POP_TOP).load_int(3).ret();
    c.label(1).op(ZV_BC_WITH_CLEANUP).op(ZV_BC_END_FINALLY).load_int(4).ret();
    EXPECT_EQ(run(c.make_function(), {new_test_cm(1, false)}), si(3));
    EXPECT_EQ(g_log, "enter1 exit1(None) ");
}

TEST_F(VmWith, NestedBlocksExitInnermostFirst) {
    Module m;
    // with a:
    //     with b:
    //         raise ValueError
    //     log('between')
    // return 6
    Code c(m, "f");
    c.n_pos_args = 2;
    c.args({"a", "b"});
    c.n_exc_stack = 2;
    c.load_fast(0).jump(ZV_BC_SETUP_WITH, 1).op(ZV_BC_POP_TOP);
    c.load_fast(1).jump(ZV_BC_SETUP_WITH, 2).op(ZV_BC_POP_TOP);
    raise(c, zv_type_ValueError);
    c.op(ZV_BC_LOAD_CONST_NONE).label(2).op(ZV_BC_WITH_CLEANUP).op(ZV_BC_END_FINALLY);
    log(c, qs("between"));
    c.op(ZV_BC_LOAD_CONST_NONE).label(1).op(ZV_BC_WITH_CLEANUP).op(ZV_BC_END_FINALLY);
    c.load_int(6).ret();
    zv_obj_t f = c.make_function();

    // The inner manager swallows: the outer one sees a normal exit.
    EXPECT_EQ(run(f, {new_test_cm(1, false), new_test_cm(2, true)}), si(6));
    EXPECT_EQ(g_log, "enter1 enter2 exit2(ValueError) 'between' exit1(None) ");

    // Neither swallows: both see the exception, inner first.
    g_log.clear();
    zv_obj_t exc = run_raises(f, {new_test_cm(1, false), new_test_cm(2, false)});
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_ValueError));
    EXPECT_EQ(g_log, "enter1 enter2 exit2(ValueError) exit1(ValueError) ");
}

TEST_F(VmWith, ManagerErrorsPropagate) {
    Module m;
    Code c(m, "f");
    zv_obj_t f = with_function(c);
    // No __exit__ (looked up first): the attribute error.
    EXPECT_EQ(message_of(run_raises(f, {si(3), zv_const_none})),
              "AttributeError: 'int' object has no attribute '__exit__'");
    // __exit__ raising replaces whatever was in flight.
    zv_obj_t exc = run_raises(f, {new_test_cm(-1, false), zv_const_none});
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_KeyError)) << message_of(exc);
    g_log.clear();
    exc = run_raises(f, {new_test_cm(-2, true), ZV_OBJ_FROM_PTR(&zv_type_ValueError)});
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_KeyError)) << message_of(exc);
    EXPECT_EQ(g_log, "enter-2 -2 exit-2(ValueError) ");
}

}  // namespace

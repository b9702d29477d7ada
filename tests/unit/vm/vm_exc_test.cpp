// Exception blocks: except and finally handlers, unwinding returns and
// jumps through them, the raise forms with __context__ and __cause__, and
// the traceback entries the loop records from the line table.
#include <gtest/gtest.h>

#include "py/pystack.h"
#include "vm_support.h"

namespace {

class VmExc : public VmTest {
protected:
    static zv_obj_t cls(const zv_obj_type_t &t) { return ZV_OBJ_FROM_PTR(&t); }

    // log(v) as a statement.
    static void log(Code &c, zv_obj_t v) {
        c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_const(v).call(1).op(ZV_BC_POP_TOP);
    }

    // The test of one except clause: with the exception on top, jump to
    // `next` unless it matches `type`.
    static void match(Code &c, zv_obj_t type, int next) {
        c.op(ZV_BC_DUP_TOP).load_const(type).binary(ZV_BINARY_OP_EXCEPTION_MATCH).jump(ZV_BC_POP_JUMP_IF_FALSE, next);
    }

    static zv_obj_t context_of(zv_obj_t exc) { return zv_obj_exception_get_native(exc)->context; }
    static zv_obj_t cause_of(zv_obj_t exc) { return zv_obj_exception_get_native(exc)->cause; }
};

// try: raise x
// except <clause> as e: return e
// (anything else escapes through END_FINALLY)
TEST_F(VmExc, ExceptClausesMatchByClass) {
    struct Case {
        zv_obj_t raised;   // what `raise` gets
        zv_obj_t clause;   // the except clause's class or tuple
        bool caught;
    };
    // (Separate instances: a raised instance keeps collecting entries.)
    zv_obj_t key_error1 = zv_obj_new_exception(&zv_type_KeyError);
    zv_obj_t key_error2 = zv_obj_new_exception(&zv_type_KeyError);
    const Case cases[] = {
        {cls(zv_type_ValueError), cls(zv_type_ValueError), true},
        {key_error1, cls(zv_type_LookupError), true},
        {key_error2, cls(zv_type_IndexError), false},
        {cls(zv_type_TypeError), tuple({cls(zv_type_ValueError), cls(zv_type_TypeError)}), true},
        {cls(zv_type_ZeroDivisionError), tuple({cls(zv_type_ValueError)}), false},
    };
    for (const Case &k : cases) {
        Module m;
        Code c(m, "f");
        c.n_exc_stack = 1;
        c.line(2).jump(ZV_BC_SETUP_EXCEPT, 1);
        c.line(3).load_const(k.raised).op(ZV_BC_RAISE_OBJ);
        c.label(1).line(4);
        match(c, k.clause, 2);
        c.store_fast(0).line(5).load_fast(0).ret();
        c.label(2).op(ZV_BC_END_FINALLY);
        zv_obj_t exc;
        zv_obj_t r = call(c.make_function(), {}, &exc);
        if (k.caught) {
            ASSERT_EQ(exc, ZV_OBJ_NULL) << message_of(exc);
            EXPECT_TRUE(zv_obj_is_exception_instance(r));
            if (!zv_obj_is_exact_type(k.raised, &zv_type_type)) {
                EXPECT_EQ(r, k.raised) << "an instance is raised as it is";
            }
        } else {
            ASSERT_NE(exc, ZV_OBJ_NULL);
            EXPECT_TRUE(zv_obj_is_exception_instance(exc));
            // The re-raise by END_FINALLY adds nothing to the traceback.
            EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:3:f"});
        }
    }
}

TEST_F(VmExc, FinallyRunsOnNormalExitAndOnException) {
    Module m;
    // def f(x):
    //     try:
    //         if x: raise x
    //     finally:
    //         log('fin')
    //     return 7
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"x"});
    c.n_exc_stack = 1;
    c.line(2).jump(ZV_BC_SETUP_FINALLY, 1);
    c.line(3).load_fast(0).jump(ZV_BC_POP_JUMP_IF_FALSE, 2).load_fast(0).op(ZV_BC_RAISE_OBJ);
    c.label(2).op(ZV_BC_LOAD_CONST_NONE);
    c.label(1).line(5);
    log(c, qs("fin"));
    c.op(ZV_BC_END_FINALLY);
    c.line(6).load_int(7).ret();
    zv_obj_t f = c.make_function();

    EXPECT_EQ(run(f, {zv_const_none}), si(7));
    EXPECT_EQ(g_log, "'fin' ");
    g_log.clear();
    zv_obj_t exc = run_raises(f, {cls(zv_type_ValueError)});
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_ValueError));
    EXPECT_EQ(g_log, "'fin' ");
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:3:f"});
}

TEST_F(VmExc, ReturnThroughFinallyInsideForLoop) {
    Module m;
    // for x in seq:
    //     try:
    //         return x
    //     finally:
    //         log('fin')
    // return 0
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"seq"});
    c.n_exc_stack = 1;
    c.load_fast(0).op(ZV_BC_GET_ITER_STACK);
    c.label(1).jump(ZV_BC_FOR_ITER, 9).store_fast(1);
    c.jump(ZV_BC_SETUP_FINALLY, 2).load_fast(1).ret();
    c.label(2);
    log(c, qs("fin"));
    c.op(ZV_BC_END_FINALLY).jump(ZV_BC_JUMP, 1);
    c.label(9).load_int(0).ret();
    zv_obj_t f = c.make_function();
    EXPECT_EQ(run(f, {list({si(5), si(6)})}), si(5));
    EXPECT_EQ(g_log, "'fin' ") << "the finally ran once";
    g_log.clear();
    EXPECT_EQ(run(f, {list({})}), si(0));
    EXPECT_EQ(g_log, "");
}

TEST_F(VmExc, ReturnInFinallyOverridesTheEarlierReturn) {
    Module m;
    // try: return 1
    // finally: return 2
    Code c(m, "f");
    c.n_exc_stack = 1;
    c.jump(ZV_BC_SETUP_FINALLY, 1).load_int(1).ret();
    c.label(1).load_int(2).ret().op(ZV_BC_END_FINALLY);
    EXPECT_EQ(run(c.make_function()), si(2));

    // The same when the try block raised: the exception is silenced.
    Code d(m, "g");
    d.n_exc_stack = 1;
    d.jump(ZV_BC_SETUP_FINALLY, 1).load_const(cls(zv_type_ValueError)).op(ZV_BC_RAISE_OBJ);
    d.label(1).load_int(3).ret().op(ZV_BC_END_FINALLY);
    EXPECT_EQ(run(d.make_function()), si(3));
}

TEST_F(VmExc, ReturnRunsNestedFinallyBlocksInnermostFirst) {
    Module m;
    // try:
    //     try:
    //         return 'r'
    //     finally:
    //         log('inner')
    // finally:
    //     log('outer')
    Code c(m, "f");
    c.n_exc_stack = 2;
    c.jump(ZV_BC_SETUP_FINALLY, 1).jump(ZV_BC_SETUP_FINALLY, 2).op_name(ZV_BC_LOAD_CONST_STRING, "r").ret();
    c.label(2);
    log(c, qs("inner"));
    c.op(ZV_BC_END_FINALLY).op(ZV_BC_LOAD_CONST_NONE);
    c.label(1);
    log(c, qs("outer"));
    c.op(ZV_BC_END_FINALLY).op(ZV_BC_LOAD_CONST_NONE).ret();
    EXPECT_EQ(run(c.make_function()), qs("r"));
    EXPECT_EQ(g_log, "'inner' 'outer' ");
}

// for x in seq:
//     try:
//         with cm:
//             if x == 2: break
//             continue
//     finally:
//         log('fin')
// log('end')
zv_obj_t break_continue_function(Code &c, zv_obj_t cm) {
    c.n_pos_args = 1;
    c.args({"seq"});
    c.n_exc_stack = 2;
    c.load_fast(0).op(ZV_BC_GET_ITER_STACK);
    c.label(1).jump(ZV_BC_FOR_ITER, 9).store_fast(1);
    c.jump(ZV_BC_SETUP_FINALLY, 3);
    c.load_const(cm).jump(ZV_BC_SETUP_WITH, 2).op(ZV_BC_POP_TOP);
    c.load_fast(1).load_int(2).binary(ZV_BINARY_OP_EQUAL).jump(ZV_BC_POP_JUMP_IF_FALSE, 4);
    c.unwind_jump(9, 2 | ZV_BC_UNWIND_FOR_FLAG);
    c.label(4).unwind_jump(1, 2);
    c.op(ZV_BC_LOAD_CONST_NONE).label(2).op(ZV_BC_WITH_CLEANUP).op(ZV_BC_END_FINALLY);
    c.op(ZV_BC_LOAD_CONST_NONE).label(3);
    c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_const(zv_obj_new_qstr(qstr_from_str("fin"))).call(1);
    c.op(ZV_BC_POP_TOP).op(ZV_BC_END_FINALLY).jump(ZV_BC_JUMP, 1);
    c.label(9);
    c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_const(zv_obj_new_qstr(qstr_from_str("end"))).call(1);
    c.op(ZV_BC_POP_TOP).load_int(0).ret();
    return c.make_function();
}

TEST_F(VmExc, BreakAndContinueRunEveryExitAndFinally) {
    Module m;
    Code c(m, "f");
    zv_obj_t f = break_continue_function(c, new_test_cm(1, false));
    EXPECT_EQ(run(f, {list({si(1), si(2), si(3)})}), si(0));
    EXPECT_EQ(g_log, "enter1 exit1(None) 'fin' enter1 exit1(None) 'fin' 'end' ");
    g_log.clear();
    // No break: the loop ends by exhaustion after two continues.
    EXPECT_EQ(run(f, {list({si(5), si(6)})}), si(0));
    EXPECT_EQ(g_log, "enter1 exit1(None) 'fin' enter1 exit1(None) 'fin' 'end' ");
}

TEST_F(VmExc, BreakOutOfAnExceptHandler) {
    Module m;
    // for x in seq:
    //     try: raise ValueError
    //     except: break
    // return 9
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"seq"});
    c.n_exc_stack = 1;
    c.load_fast(0).op(ZV_BC_GET_ITER_STACK);
    c.label(1).jump(ZV_BC_FOR_ITER, 9).op(ZV_BC_POP_TOP);
    c.jump(ZV_BC_SETUP_EXCEPT, 2).load_const(cls(zv_type_ValueError)).op(ZV_BC_RAISE_OBJ);
    c.label(2).op(ZV_BC_POP_TOP).unwind_jump(9, 1 | ZV_BC_UNWIND_FOR_FLAG);
    c.label(9).load_int(9).ret();
    EXPECT_EQ(run(c.make_function(), {list({si(1), si(2)})}), si(9));
}

TEST_F(VmExc, ExceptionInsideExceptBlockIsNotCaughtThereAndGetsContext) {
    Module m;
    // try: raise ValueError
    // except: raise TypeError
    Code c(m, "f");
    c.n_exc_stack = 1;
    c.line(1).jump(ZV_BC_SETUP_EXCEPT, 1).line(2).load_const(cls(zv_type_ValueError)).op(ZV_BC_RAISE_OBJ);
    c.label(1).line(3).op(ZV_BC_POP_TOP).line(4).load_const(cls(zv_type_TypeError)).op(ZV_BC_RAISE_OBJ);
    c.jump(ZV_BC_POP_EXCEPT_JUMP, 2).label(2).load_int(1).ret();
    zv_obj_t exc = run_raises(c.make_function());
    ASSERT_TRUE(zv_obj_exception_match(exc, &zv_type_TypeError)) << message_of(exc);
    zv_obj_t ctx = context_of(exc);
    ASSERT_NE(ctx, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(ctx, &zv_type_ValueError));
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:4:f"});
}

TEST_F(VmExc, CaughtExceptionTakesTheHandledOneAsContext) {
    Module m;
    // try: raise KeyError
    // except:
    //     try: 1 // 0
    //     except ZeroDivisionError as e: return e
    Code c(m, "f");
    c.n_exc_stack = 2;
    c.jump(ZV_BC_SETUP_EXCEPT, 1).load_const(cls(zv_type_KeyError)).op(ZV_BC_RAISE_OBJ);
    c.label(1).op(ZV_BC_POP_TOP);
    c.jump(ZV_BC_SETUP_EXCEPT, 2).load_int(1).load_int(0).binary(ZV_BINARY_OP_FLOOR_DIVIDE).op(ZV_BC_POP_TOP);
    c.jump(ZV_BC_POP_EXCEPT_JUMP, 3);
    c.label(2);
    match(c, cls(zv_type_ZeroDivisionError), 4);
    c.ret();
    c.label(4).op(ZV_BC_END_FINALLY);
    c.label(3).op(ZV_BC_LOAD_CONST_NONE).ret();
    zv_obj_t e = run(c.make_function());
    ASSERT_TRUE(zv_obj_exception_match(e, &zv_type_ZeroDivisionError)) << message_of(e);
    zv_obj_t ctx = context_of(e);
    ASSERT_NE(ctx, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(ctx, &zv_type_KeyError));
}

TEST_F(VmExc, BareRaise) {
    Module m;
    {
        // raise  (nothing being handled)
        Code c(m, "f");
        c.op(ZV_BC_RAISE_LAST);
        EXPECT_EQ(message_of(run_raises(c.make_function())), "RuntimeError: no active exception to reraise");
    }
    {
        // try: raise ValueError('x')   (line 2)
        // except: log(1); raise        (line 4)
        Code c(m, "f");
        c.n_exc_stack = 1;
        zv_obj_t original = zv_obj_new_exception_arg1(&zv_type_ValueError, qs("x"));
        c.line(1).jump(ZV_BC_SETUP_EXCEPT, 1).line(2).load_const(original).op(ZV_BC_RAISE_OBJ);
        c.label(1).line(3).op(ZV_BC_POP_TOP);
        log(c, si(1));
        c.line(4).op(ZV_BC_RAISE_LAST);
        zv_obj_t exc = run_raises(c.make_function());
        EXPECT_EQ(exc, original) << "the handled exception itself";
        EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:2:f"}) << "no entry for the re-raise";
        EXPECT_EQ(g_log, "1 ");
    }
    {
        // After the handler has finished, nothing is active any more.
        Code c(m, "f");
        c.n_exc_stack = 1;
        c.jump(ZV_BC_SETUP_EXCEPT, 1).load_const(cls(zv_type_ValueError)).op(ZV_BC_RAISE_OBJ);
        c.label(1).op(ZV_BC_POP_TOP).jump(ZV_BC_POP_EXCEPT_JUMP, 2);
        c.label(2).op(ZV_BC_RAISE_LAST);
        EXPECT_EQ(message_of(run_raises(c.make_function())), "RuntimeError: no active exception to reraise");
    }
}

TEST_F(VmExc, RaiseFromSetsCause) {
    Module m;
    zv_obj_t cause = zv_obj_new_exception(&zv_type_KeyError);
    {
        Code c(m, "f");
        c.load_const(cls(zv_type_ValueError)).load_const(cause).op(ZV_BC_RAISE_FROM);
        zv_obj_t exc = run_raises(c.make_function());
        ASSERT_TRUE(zv_obj_exception_match(exc, &zv_type_ValueError));
        EXPECT_EQ(cause_of(exc), cause);
        EXPECT_TRUE(zv_obj_exception_get_native(exc)->suppress_context);
        EXPECT_EQ(context_of(exc), ZV_OBJ_NULL);
    }
    {
        // except: raise ValueError from None  -- the context is still
        // recorded, the cause cleared and the context suppressed.
        Code c(m, "g");
        c.n_exc_stack = 1;
        c.jump(ZV_BC_SETUP_EXCEPT, 1).load_const(cls(zv_type_IndexError)).op(ZV_BC_RAISE_OBJ);
        c.label(1).op(ZV_BC_POP_TOP).load_const(cls(zv_type_ValueError)).op(ZV_BC_LOAD_CONST_NONE);
        c.op(ZV_BC_RAISE_FROM);
        zv_obj_t exc = run_raises(c.make_function());
        ASSERT_TRUE(zv_obj_exception_match(exc, &zv_type_ValueError));
        EXPECT_EQ(cause_of(exc), ZV_OBJ_NULL);
        EXPECT_TRUE(zv_obj_exception_get_native(exc)->suppress_context);
        ASSERT_NE(context_of(exc), ZV_OBJ_NULL);
        EXPECT_TRUE(zv_obj_exception_match(context_of(exc), &zv_type_IndexError));
    }
}

TEST_F(VmExc, RaisingWhatIsNotAnExceptionIsATypeError) {
    Module m;
    Code c(m, "f");
    c.load_int(5).op(ZV_BC_RAISE_OBJ);
    EXPECT_EQ(message_of(run_raises(c.make_function())), "TypeError: exceptions must derive from BaseException");
}

TEST_F(VmExc, StopIterationRaisedInALoopBodyIsNotTheLoopsEnd) {
    Module m;
    // for x in seq: raise StopIteration
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"seq"});
    c.load_fast(0).op(ZV_BC_GET_ITER_STACK);
    c.label(1).jump(ZV_BC_FOR_ITER, 9).op(ZV_BC_POP_TOP);
    c.load_const(cls(zv_type_StopIteration)).op(ZV_BC_RAISE_OBJ).jump(ZV_BC_JUMP, 1);
    c.label(9).load_int(0).ret();
    zv_obj_t exc = run_raises(c.make_function(), {list({si(1)})});
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_StopIteration)) << message_of(exc);
}

TEST_F(VmExc, ExceptionInAFinallyReplacesTheOneInFlight) {
    Module m;
    // try: raise ValueError
    // finally: raise TypeError
    Code c(m, "f");
    c.n_exc_stack = 1;
    c.jump(ZV_BC_SETUP_FINALLY, 1).load_const(cls(zv_type_ValueError)).op(ZV_BC_RAISE_OBJ);
    c.label(1).load_const(cls(zv_type_TypeError)).op(ZV_BC_RAISE_OBJ).op(ZV_BC_END_FINALLY);
    zv_obj_t exc = run_raises(c.make_function());
    ASSERT_TRUE(zv_obj_exception_match(exc, &zv_type_TypeError)) << message_of(exc);
    ASSERT_NE(context_of(exc), ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(context_of(exc), &zv_type_ValueError));
}

// ---------------------------------------------------------------------------
// Traceback entries

TEST_F(VmExc, TracebackLinesFromTheLineTable) {
    // Each case: a run of (line, filler instructions) before the raising
    // instruction, which is on the last line given. Fillers make byte
    // advances beyond the one-entry limits (31 and 15 bytes).
    struct Step {
        size_t line;
        int filler;
    };
    struct Case {
        std::vector<Step> steps;
        size_t expect;
    };
    const Case cases[] = {
        {{{1, 0}}, 1},
        {{{10, 0}}, 10},                          // two-byte entry: l > 6, b 0
        {{{2, 3}, {3, 40}, {4, 1}}, 4},           // a 40-byte run: b > 31
        {{{5, 20}, {300, 0}}, 300},               // l beyond one byte
        {{{1, 2}, {2100, 5}, {2101, 0}}, 2101},   // l beyond one two-byte entry
        {{{7, 10}, {8, 100}}, 8},
    };
    for (const Case &k : cases) {
        Module m;
        Code c(m, "fn");
        for (const Step &s : k.steps) {
            c.line(s.line);
            for (int i = 0; i < s.filler; ++i) {
                c.op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_POP_TOP);
            }
        }
        c.load_int(1).load_int(0).binary(ZV_BINARY_OP_MODULO).ret();
        zv_obj_t exc = run_raises(c.make_function());
        EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:" + std::to_string(k.expect) + ":fn"});
    }
}

TEST_F(VmExc, OffsetBeyondTheLastLineEntryHasTheLastLine) {
    Module m("prog.py");
    Code c(m, "block");
    c.line(6).op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_POP_TOP).line(9);
    // Many instructions after the last entry, the raise far beyond it.
    for (int i = 0; i < 50; ++i) {
        c.op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_POP_TOP);
    }
    c.load_int(1).load_int(0).binary(ZV_BINARY_OP_TRUE_DIVIDE).ret();
    zv_obj_t exc = run_raises(c.make_function());
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"prog.py:9:block"});
}

TEST_F(VmExc, EachFrameAddsOneEntryInnermostFirst) {
    Module m;
    Code a(m, "a");
    a.line(11).load_int(1).load_int(0).binary(ZV_BINARY_OP_FLOOR_DIVIDE).ret();
    zv_obj_t fa = a.make_function();
    Code b(m, "b");
    b.line(21).op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_POP_TOP).line(22).load_const(fa).call(0).ret();
    zv_obj_t fb = b.make_function();
    Code c(m, "c");
    c.n_exc_stack = 1;
    // try: b() finally: pass  -- the frame passing the exception through a
    // finally adds one entry only.
    c.line(31).jump(ZV_BC_SETUP_FINALLY, 1).line(32).load_const(fb).call(0).op(ZV_BC_POP_TOP);
    c.op(ZV_BC_LOAD_CONST_NONE).label(1).line(33).op(ZV_BC_END_FINALLY).op(ZV_BC_LOAD_CONST_NONE).ret();
    zv_obj_t exc = run_raises(c.make_function());
    EXPECT_EQ(traceback_of(exc), (std::vector<std::string>{"test.py:11:a", "test.py:22:b", "test.py:32:c"}));
    EXPECT_EQ(zv_pystack_usage(), 0u);
}

}  // namespace

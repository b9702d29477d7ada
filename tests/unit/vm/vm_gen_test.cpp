// Generators: creation, next/send/throw/close/pend_throw, the running-state
// checks, StopIteration at the end and from the body, and `yield from`
// delegation to generators, native iterators and objects with send/throw.
#include <gtest/gtest.h>

#include "py/pystack.h"
#include "vm_support.h"

namespace {

// The helpers turn a raised exception into a plain value, so a test can examine it. next() and
// method() hand it out through *exc. The _ok forms record a failure if there is one and then carry
// on, so their result is null in that case.
class VmGen : public VmTest {
protected:
    // Emits the head of an except clause. The exception is duplicated because the comparison uses
    // up its operands, while the handler or a later END_FINALLY still needs the original. On a
    // match control falls through with the exception on top of the stack, and the handler has to
    // pop it. Otherwise control goes to label next with the stack in the same state.
    static void match(Code &c, const zv_obj_type_t &type, int next) {
        c.op(ZV_BC_DUP_TOP).load_const(ZV_OBJ_FROM_PTR(&type)).binary(ZV_BINARY_OP_EXCEPTION_MATCH);
        c.jump(ZV_BC_POP_JUMP_IF_FALSE, next);
    }

    // next(g): the value, or null with the exception in *exc.
    static zv_obj_t next(zv_obj_t g, zv_obj_t *exc) {
        // Stays null if the call raises, because the assignment inside the lambda is then never
        // reached.
        zv_obj_t r = ZV_OBJ_NULL;
        *exc = catch_exception([&] { r = zv_call_function_1(ZV_OBJ_FROM_PTR(&zv_builtin_next_obj), g); });
        return r;
    }
    static zv_obj_t next_ok(zv_obj_t g) {
        zv_obj_t exc;
        zv_obj_t r = next(g, &exc);
        EXPECT_EQ(exc, ZV_OBJ_NULL) << message_of(exc);
        return r;
    }
    // g.<name>(args...)
    static zv_obj_t method(zv_obj_t g, const char *name, std::initializer_list<zv_obj_t> args, zv_obj_t *exc) {
        zv_obj_t r = ZV_OBJ_NULL;
        *exc = catch_exception([&] {
            // Slot 0 takes the function and slot 1 its self, then come the arguments. There is
            // room for three, as many as throw(type, value, traceback) needs, so callers must not
            // pass more.
            zv_obj_t dest[2 + 3];
            zv_load_method(g, qstr_from_str(name), dest);
            size_t n = 0;
            for (zv_obj_t a : args) {
                dest[2 + n++] = a;
            }
            // n counts the explicit arguments alone, not the self in slot 1.
            r = zv_call_method_n_kw(n, 0, dest);
        });
        return r;
    }
    static zv_obj_t method_ok(zv_obj_t g, const char *name, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t exc;
        zv_obj_t r = method(g, name, args, &exc);
        EXPECT_EQ(exc, ZV_OBJ_NULL) << name << ": " << message_of(exc);
        return r;
    }
    // The value is compared by its repr, so the integer 5 is given as "5" and a string needs its
    // quotes. The null test comes first, so a missing exception gives false.
    static bool is_stop_iteration(zv_obj_t exc, const std::string &value_repr) {
        return exc != ZV_OBJ_NULL && zv_obj_exception_match(exc, &zv_type_StopIteration) &&
               repr(zv_obj_exception_get_value(exc)) == value_repr;
    }
    // A null saved instruction pointer marks a generator that has ended, whether by return, by an
    // exception or by close(). g must be a generator instance.
    static bool finished(zv_obj_t g) { return ZV_OBJ_TO_PTR<zv_obj_gen_instance_t>(g)->code_state.ip == nullptr; }
};

// def gen():
//     log('start')
//     x = yield 1
//     log(x)
//     yield 2
//     return 5
zv_obj_t simple_gen(Code &c) {
    c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).op_name(ZV_BC_LOAD_CONST_STRING, "start").call(1);
    c.op(ZV_BC_POP_TOP);
    // When the generator is resumed, the value sent in is on the stack where the yielded one was.
    // store_fast(0) therefore sets x to None after next() and to the argument after send().
    c.load_int(1).op(ZV_BC_YIELD_VALUE).store_fast(0);
    c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_fast(0).call(1).op(ZV_BC_POP_TOP);
    // The value sent to the second yield has no use, so it is popped to keep the stack level.
    c.load_int(2).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP);
    c.load_int(5).ret();
    return c.make_generator_function();
}

TEST_F(VmGen, NextSendAndTheReturnValue) {
    Module m;
    Code c(m, "gen");
    zv_obj_t gf = simple_gen(c);
    zv_obj_t g = run(gf);
    ASSERT_TRUE(zv_obj_is_exact_type(g, &zv_type_gen_instance));
    EXPECT_EQ(g_log, "") << "calling a generator function runs nothing";
    EXPECT_EQ(zv_pystack_usage(), 0u) << "the frame lives in the generator object";

    EXPECT_EQ(next_ok(g), si(1));
    EXPECT_EQ(g_log, "'start' ");
    EXPECT_EQ(*ZV_OBJ_TO_PTR<zv_obj_gen_instance_t>(g)->code_state.sp, zv_const_none)
        << "the suspended frame does not keep the yielded value";
    // This one send() stores 'v' in x, logs it and runs on to the second yield, which supplies the
    // 2.
    EXPECT_EQ(method_ok(g, "send", {qs("v")}), si(2));
    EXPECT_EQ(g_log, "'start' 'v' ");

    zv_obj_t exc;
    // Resuming after yield 2 reaches return 5, and next() reports that as StopIteration carrying
    // 5.
    EXPECT_EQ(next(g, &exc), ZV_OBJ_NULL);
    EXPECT_TRUE(is_stop_iteration(exc, "5")) << message_of(exc);
    EXPECT_TRUE(finished(g));
    // Finished: every further resumption is a plain end, StopIteration()
    // without a value.
    next(g, &exc);
    // An assertion that stops the test, because the lines below read through exc.
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_StopIteration));
    // The argument count is checked because StopIteration() and StopIteration(None) both have the
    // value None.
    EXPECT_EQ(zv_obj_exception_get_native(exc)->args->len, 0u);
    method(g, "send", {si(1)}, &exc);
    EXPECT_TRUE(exc != ZV_OBJ_NULL && zv_obj_exception_match(exc, &zv_type_StopIteration));
}

TEST_F(VmGen, IterationProtocolEndsWithTheStopMarker) {
    Module m;
    Code c(m, "gen");
    zv_obj_t g = run(simple_gen(c));
    EXPECT_EQ(zv_iternext(g), si(1));
    EXPECT_EQ(zv_iternext(g), si(2));
    // At this level the end is a null result and not a raised exception.
    EXPECT_EQ(zv_iternext(g), ZV_OBJ_NULL);
    EXPECT_EQ(ZV_STATE_THREAD(stop_iteration_arg), si(5)) << "the return value travels in stop_iteration_arg";
}

TEST_F(VmGen, SendingAValueFirstIsATypeError) {
    Module m;
    Code c(m, "gen");
    zv_obj_t g = run(simple_gen(c));
    zv_obj_t exc;
    // The refusal must come before the generator changes state: nothing is logged, and the same
    // object can still be started by send(None) below.
    method(g, "send", {si(1)}, &exc);
    EXPECT_EQ(message_of(exc), "TypeError: can't send non-None value to a just-started generator");
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(method_ok(g, "send", {zv_const_none}), si(1)) << "send(None) starts it";
}

TEST_F(VmGen, ForLoopOverAGenerator) {
    Module m;
    Code gc(m, "gen");
    zv_obj_t gf = simple_gen(gc);
    // s = 0; for x in gen(): s = s * 10 + x; return s
    Code c(m, "f");
    // Local 0 is s and local 1 is x. FOR_ITER goes to label 2 when the generator is exhausted.
    c.load_int(0).store_fast(0).load_const(gf).call(0).op(ZV_BC_GET_ITER_STACK);
    c.label(1).jump(ZV_BC_FOR_ITER, 2).store_fast(1);
    c.load_fast(0).load_int(10).binary(ZV_BINARY_OP_MULTIPLY).load_fast(1).binary(ZV_BINARY_OP_ADD).store_fast(0);
    c.jump(ZV_BC_JUMP, 1).label(2).load_fast(0).ret();
    // s goes from 0 to 0 * 10 + 1 = 1 and then to 1 * 10 + 2 = 12. The generator's return value 5
    // does not show up as an item.
    EXPECT_EQ(run(c.make_function()), si(12));
    // The loop resumes the generator without a value, so log(x) writes None.
    EXPECT_EQ(g_log, "'start' None ");
}

// def gen():
//     while True:
//         try:
//             yield 'ready'
//         except ValueError as e:
//             log(e)
//             yield 'caught'
zv_obj_t catching_gen(Code &c) {
    // One try block is open at a time, so a single exception-stack entry is enough.
    c.n_exc_stack = 1;
    c.label(1).jump(ZV_BC_SETUP_EXCEPT, 2);
    c.op_name(ZV_BC_LOAD_CONST_STRING, "ready").op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP);
    // The normal way out of the try block. It also drops the handler entry; without that, the next
    // pass through the loop would need a second one.
    c.jump(ZV_BC_POP_EXCEPT_JUMP, 4);
    c.label(2);
    // The same test as match() emits, except that a matching exception is taken off the stack by
    // store_fast(0) as e.
    c.op(ZV_BC_DUP_TOP).load_const(ZV_OBJ_FROM_PTR(&zv_type_ValueError)).binary(ZV_BINARY_OP_EXCEPTION_MATCH);
    c.jump(ZV_BC_POP_JUMP_IF_FALSE, 3).store_fast(0);
    c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_fast(0).call(1).op(ZV_BC_POP_TOP);
    // This yield is inside the handler. A generator suspended here is outside the protection of
    // its own try block until it has been resumed and has gone round the loop.
    c.op_name(ZV_BC_LOAD_CONST_STRING, "caught").op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP);
    c.jump(ZV_BC_POP_EXCEPT_JUMP, 4);
    // Reached with the unmatched exception still on the stack, and END_FINALLY raises it again.
    c.label(3).op(ZV_BC_END_FINALLY);
    c.label(4).jump(ZV_BC_JUMP, 1);
    return c.make_generator_function();
}

TEST_F(VmGen, ThrowRaisesAtTheSuspendedYield) {
    Module m;
    Code c(m, "gen");
    zv_obj_t g = run(catching_gen(c));
    EXPECT_EQ(next_ok(g), qs("ready"));
    // A class is instantiated.
    EXPECT_EQ(method_ok(g, "throw", {ZV_OBJ_FROM_PTR(&zv_type_ValueError)}), qs("caught"));
    EXPECT_EQ(g_log, "ValueError() ");
    // Leaves the handler and goes back into the try block, so that the next throw() can be caught
    // too.
    EXPECT_EQ(next_ok(g), qs("ready"));
    // With a value, the value is thrown (the traceback argument is ignored).
    g_log.clear();
    zv_obj_t inst = zv_obj_new_exception_arg1(&zv_type_ValueError, qs("x"));
    // The logged 'x' shows that inst itself arrived and not a new ValueError made from the class.
    EXPECT_EQ(method_ok(g, "throw", {ZV_OBJ_FROM_PTR(&zv_type_ValueError), inst, zv_const_none}), qs("caught"));
    EXPECT_EQ(g_log, "ValueError('x',) ");
    // An exception the generator does not catch comes out of throw() and
    // finishes it.
    next_ok(g);
    zv_obj_t exc;
    // KeyError fails the ValueError test at label 2, so END_FINALLY sends it on to the caller.
    method(g, "throw", {ZV_OBJ_FROM_PTR(&zv_type_KeyError)}, &exc);
    EXPECT_TRUE(exc != ZV_OBJ_NULL && zv_obj_exception_match(exc, &zv_type_KeyError)) << message_of(exc);
    EXPECT_TRUE(finished(g));
}

TEST_F(VmGen, ThrowIntoAnUnstartedGeneratorRaisesBeforeTheFirstStatement) {
    Module m;
    Code c(m, "gen");
    zv_obj_t g = run(simple_gen(c));
    zv_obj_t exc;
    // simple_gen has no try block, so the exception leaves at once and the generator ends without
    // having logged 'start'.
    method(g, "throw", {ZV_OBJ_FROM_PTR(&zv_type_ValueError)}, &exc);
    EXPECT_TRUE(exc != ZV_OBJ_NULL && zv_obj_exception_match(exc, &zv_type_ValueError));
    EXPECT_EQ(g_log, "");
    EXPECT_TRUE(finished(g));
}

// def gen():
//     try:
//         yield 1
//         yield 2
//     finally:
//         log('fin')
zv_obj_t finally_gen(Code &c) {
    c.n_exc_stack = 1;
    c.jump(ZV_BC_SETUP_FINALLY, 1);
    c.load_int(1).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP).load_int(2).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP);
    // Label 1 is entered in two ways: by falling through with this None on the stack, or with an
    // exception in its place. END_FINALLY looks at that entry and either goes on or raises the
    // exception again.
    c.op(ZV_BC_LOAD_CONST_NONE).label(1);
    c.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).op_name(ZV_BC_LOAD_CONST_STRING, "fin").call(1);
    // The result of log() must be popped first, so that END_FINALLY finds the None or the
    // exception on top.
    c.op(ZV_BC_POP_TOP).op(ZV_BC_END_FINALLY).op(ZV_BC_LOAD_CONST_NONE).ret();
    return c.make_generator_function();
}

TEST_F(VmGen, CloseRunsTheFinallyBlock) {
    Module m;
    Code c(m, "gen");
    zv_obj_t gf = finally_gen(c);
    zv_obj_t g = run(gf);
    EXPECT_EQ(next_ok(g), si(1));
    // close() raises GeneratorExit at yield 1. The finally block logs and raises it again, and
    // close() takes its return as success and answers None.
    EXPECT_EQ(method_ok(g, "close"), zv_const_none);
    EXPECT_EQ(g_log, "'fin' ");
    EXPECT_TRUE(finished(g));
    EXPECT_EQ(method_ok(g, "close"), zv_const_none) << "closing a finished generator";

    // Never started: nothing runs.
    g_log.clear();
    zv_obj_t g2 = run(gf);
    // The try block was not entered yet, so there is no finally block to run and the log stays
    // empty.
    EXPECT_EQ(method_ok(g2, "close"), zv_const_none);
    EXPECT_EQ(g_log, "");
    EXPECT_TRUE(finished(g2));
}

TEST_F(VmGen, CloseOfAGeneratorThatYieldsAgainIsARuntimeError) {
    Module m;
    // def gen():
    //     try: yield 1
    //     except GeneratorExit: yield 2
    Code c(m, "gen");
    c.n_exc_stack = 1;
    c.jump(ZV_BC_SETUP_EXCEPT, 1).load_int(1).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP).jump(ZV_BC_POP_EXCEPT_JUMP, 9);
    c.label(1);
    match(c, zv_type_GeneratorExit, 2);
    // The handler drops the GeneratorExit and yields again instead of ending, which close() must
    // report as an error.
    c.op(ZV_BC_POP_TOP).load_int(2).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP).jump(ZV_BC_POP_EXCEPT_JUMP, 9);
    c.label(2).op(ZV_BC_END_FINALLY);
    c.label(9).op(ZV_BC_LOAD_CONST_NONE).ret();
    zv_obj_t g = run(c.make_generator_function());
    next_ok(g);
    zv_obj_t exc;
    method(g, "close", {}, &exc);
    EXPECT_EQ(message_of(exc), "RuntimeError: generator ignored GeneratorExit");
}

TEST_F(VmGen, CloseLetsOtherExceptionsThrough) {
    Module m;
    // try: yield 1
    // finally: raise KeyError
    Code c(m, "gen");
    c.n_exc_stack = 1;
    c.jump(ZV_BC_SETUP_FINALLY, 1).load_int(1).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP).op(ZV_BC_LOAD_CONST_NONE);
    // The finally body needs no END_FINALLY, because the raise leaves it on both ways in.
    c.label(1).load_const(ZV_OBJ_FROM_PTR(&zv_type_KeyError)).op(ZV_BC_RAISE_OBJ);
    zv_obj_t g = run(c.make_generator_function());
    next_ok(g);
    zv_obj_t exc;
    method(g, "close", {}, &exc);
    // The checks below read through exc, so the test stops here if it is null.
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_KeyError)) << message_of(exc);
    // It was raised while the GeneratorExit was being handled.
    zv_obj_t ctx = zv_obj_exception_get_native(exc)->context;
    EXPECT_TRUE(ctx != ZV_OBJ_NULL && zv_obj_exception_match(ctx, &zv_type_GeneratorExit));
}

TEST_F(VmGen, PendThrow) {
    Module m;
    Code c(m, "gen");
    zv_obj_t gf = simple_gen(c);

    // Suspended: the next resumption raises at the yield.
    zv_obj_t g = run(gf);
    next_ok(g);
    zv_obj_t e1 = zv_obj_new_exception(&zv_type_ValueError);
    EXPECT_EQ(method_ok(g, "pend_throw", {e1}), zv_const_none) << "nothing was pending";
    zv_obj_t e2 = zv_obj_new_exception(&zv_type_IndexError);
    // There is room for one pending exception: e2 replaces e1, which is handed back and not raised
    // by the resumption below.
    EXPECT_EQ(method_ok(g, "pend_throw", {e2}), e1) << "answers what was pending before";
    zv_obj_t exc;
    next(g, &exc);
    // Compared by identity, so this must be the very object that was pended and not a copy of it.
    EXPECT_EQ(exc, e2);
    EXPECT_EQ(g_log, "'start' ") << "raised at the yield, before log(x)";
    EXPECT_TRUE(finished(g));

    // Not started: raised before the first statement.
    g_log.clear();
    zv_obj_t g2 = run(gf);
    // e1 can be used again here because it was displaced above before being raised.
    method_ok(g2, "pend_throw", {e1});
    next(g2, &exc);
    EXPECT_EQ(exc, e1);
    EXPECT_EQ(g_log, "");
}

// def gen(holder): yield <op>(holder[0]) -- a generator acting on itself.
zv_obj_t self_calling_gen(Code &c, bool pend_throw) {
    c.n_pos_args = 1;
    c.args({"holder"});
    if (pend_throw) {
        // load_method leaves the function and its self on the stack, so call_method counts just
        // the one argument.
        c.load_fast(0).load_int(0).op(ZV_BC_LOAD_SUBSCR).load_method("pend_throw");
        c.load_const(ZV_OBJ_FROM_PTR(&zv_type_ValueError)).call_method(1);
    } else {
        c.load_const(ZV_OBJ_FROM_PTR(&zv_builtin_next_obj)).load_fast(0).load_int(0).op(ZV_BC_LOAD_SUBSCR).call(1);
    }
    c.op(ZV_BC_YIELD_VALUE).ret();
    return c.make_generator_function();
}

TEST_F(VmGen, ARunningGeneratorCannotBeResumedOrPended) {
    for (bool pend : {false, true}) {
        Module m;
        Code c(m, "gen");
        zv_obj_t gf = self_calling_gen(c, pend);
        zv_obj_t holder = list({zv_const_none});
        zv_obj_t g = run(gf, {holder});
        // The generator's argument refers to this same list, so it sees the element although it
        // was created earlier.
        ZV_OBJ_TO_PTR<zv_obj_list_t>(holder)->items[0] = g;
        zv_obj_t exc;
        next(g, &exc);
        // The inner call raises ValueError inside the body. Nothing there catches it, so it also
        // ends the generator and comes out of the outer next().
        EXPECT_EQ(message_of(exc), "ValueError: generator already executing") << "pend_throw=" << pend;
        EXPECT_TRUE(finished(g));
    }
}

TEST_F(VmGen, StopIterationFromTheBodyBecomesRuntimeError) {
    Module m;
    Code c(m, "gen");
    c.load_const(ZV_OBJ_FROM_PTR(&zv_type_StopIteration)).op(ZV_BC_RAISE_OBJ).op(ZV_BC_YIELD_VALUE).ret();
    zv_obj_t g = run(c.make_generator_function());
    zv_obj_t exc;
    next(g, &exc);
    // Passed on unchanged, the StopIteration would look to the caller like a normal end of the
    // generator, so it is turned into another exception.
    EXPECT_EQ(message_of(exc), "RuntimeError: generator raised StopIteration");
}

TEST_F(VmGen, GeneratorFunctionBindsItsArgumentsAtTheCall) {
    Module m;
    // def gen(a, b): yield a - b
    Code c(m, "gen");
    c.n_pos_args = 2;
    c.args({"a", "b"});
    c.load_fast(0).load_fast(1).binary(ZV_BINARY_OP_SUBTRACT).op(ZV_BC_YIELD_VALUE).ret();
    zv_obj_t gf = c.make_generator_function();
    // run_raises() just calls the function, so the error comes from the call and not from a first
    // next().
    EXPECT_EQ(message_of(run_raises(gf, {si(1)})),
              "TypeError: function takes 2 positional arguments but 1 were given");
    zv_obj_t g = run(gf, {si(10), si(4)});
    // Arguments are locals 0 and 1, so the body computes 10 - 4 = 6.
    EXPECT_EQ(next_ok(g), si(6));
}

TEST_F(VmGen, PrintingAndCoroutines) {
    Module m;
    Code c(m, "numbers");
    zv_obj_t gf = simple_gen(c);
    zv_obj_t g = run(gf);
    // rfind with position 0 tests for a prefix, because the address that follows differs from run
    // to run.
    EXPECT_EQ(repr(g).rfind("<generator object 'numbers' at ", 0), 0u) << repr(g);

    Code k(m, "co");
    // Has to be set before make_generator_function(), which adds the generator flag and encodes
    // both into the prelude.
    k.scope_flags = ZV_SCOPE_FLAG_ASYNC;
    k.load_int(1).op(ZV_BC_YIELD_VALUE).ret();
    zv_obj_t cf = k.make_generator_function();
    // Replaces the generator type given by make_generator_function(). It must be done before the
    // call, since the function's type decides which kind of instance the call creates.
    ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(cf)->base.type = &zv_type_coro_wrap;
    zv_obj_t co = run(cf);
    ASSERT_TRUE(zv_obj_is_exact_type(co, &zv_type_coro_instance));
    EXPECT_EQ(repr(co).rfind("<coroutine object 'co' at ", 0), 0u) << repr(co);
    // The coroutine is its own awaitable iterator, so next() can drive it directly.
    EXPECT_EQ(method_ok(co, "__await__"), co);
    EXPECT_EQ(next_ok(co), si(1));
}

// ---------------------------------------------------------------------------
// yield from

// def outer(src):
//     r = yield from src
//     log(r)
//     yield 'after'
zv_obj_t delegating_gen(Code &c) {
    c.n_pos_args = 1;
    c.args({"src"});
    c.line(2).load_fast(0).op(ZV_BC_GET_ITER).op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_YIELD_FROM).store_fast(1);
    c.line(3).load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_fast(1).call(1).op(ZV_BC_POP_TOP);
    c.line(4).op_name(ZV_BC_LOAD_CONST_STRING, "after").op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP);
    c.op(ZV_BC_LOAD_CONST_NONE).ret();
    return c.make_generator_function();
}

TEST_F(VmGen, YieldFromAGeneratorPassesValuesBothWays) {
    Module m;
    // def inner():
    //     x = yield 'a'
    //     log(x)
    //     return 'ret'
    Code ic(m, "inner");
    ic.op_name(ZV_BC_LOAD_CONST_STRING, "a").op(ZV_BC_YIELD_VALUE).store_fast(0);
    ic.load_const(ZV_OBJ_FROM_PTR(&test_log_obj)).load_fast(0).call(1).op(ZV_BC_POP_TOP);
    ic.op_name(ZV_BC_LOAD_CONST_STRING, "ret").ret();
    // Created outside the outer generator, so that the test can check its state afterwards.
    zv_obj_t inner = run(ic.make_generator_function());
    Code oc(m, "outer");
    zv_obj_t g = run(delegating_gen(oc), {inner});

    EXPECT_EQ(next_ok(g), qs("a"));
    // One send() does all of this: inner gets 's', logs it and returns 'ret', then outer stores
    // and logs 'ret' and goes on to its own yield.
    EXPECT_EQ(method_ok(g, "send", {qs("s")}), qs("after"));
    EXPECT_EQ(g_log, "'s' 'ret' ") << "the sent value reached the inner generator, its return value the outer";
    EXPECT_TRUE(finished(inner));
}

TEST_F(VmGen, ThrowIsForwardedToTheDelegate) {
    Module m;
    Code ic(m, "inner");
    zv_obj_t inner = run(catching_gen(ic));
    Code oc(m, "outer");
    zv_obj_t g = run(delegating_gen(oc), {inner});
    EXPECT_EQ(next_ok(g), qs("ready"));
    // The outer generator has no try block, so 'caught' can only come from the handler in inner.
    EXPECT_EQ(method_ok(g, "throw", {ZV_OBJ_FROM_PTR(&zv_type_ValueError)}), qs("caught"));
    EXPECT_EQ(g_log, "ValueError() ");
    // Not caught by the delegate: it comes out of the outer generator.
    next_ok(g);
    zv_obj_t exc;
    // inner raises the KeyError again and outer does not catch it, so this one throw() ends both
    // generators.
    method(g, "throw", {ZV_OBJ_FROM_PTR(&zv_type_KeyError)}, &exc);
    EXPECT_TRUE(exc != ZV_OBJ_NULL && zv_obj_exception_match(exc, &zv_type_KeyError));
    EXPECT_TRUE(finished(g));
    EXPECT_TRUE(finished(inner));
}

TEST_F(VmGen, GeneratorExitIsRaisedAgainEvenWhenTheDelegateSwallowsIt) {
    Module m;
    // def inner():
    //     try: yield 1
    //     except GeneratorExit: return 'swallowed'
    Code ic(m, "inner");
    ic.n_exc_stack = 1;
    ic.jump(ZV_BC_SETUP_EXCEPT, 1).load_int(1).op(ZV_BC_YIELD_VALUE).op(ZV_BC_POP_TOP).jump(ZV_BC_POP_EXCEPT_JUMP, 9);
    ic.label(1);
    match(ic, zv_type_GeneratorExit, 2);
    // Returning straight from the handler turns the GeneratorExit into a normal end with a result.
    ic.op(ZV_BC_POP_TOP).op_name(ZV_BC_LOAD_CONST_STRING, "swallowed").ret();
    ic.label(2).op(ZV_BC_END_FINALLY);
    ic.label(9).op(ZV_BC_LOAD_CONST_NONE).ret();
    zv_obj_t inner = run(ic.make_generator_function());
    Code oc(m, "outer");
    zv_obj_t g = run(delegating_gen(oc), {inner});
    EXPECT_EQ(next_ok(g), si(1));
    // If outer took 'swallowed' as the result of its yield from, it would log it and yield
    // 'after', and close() would then fail with RuntimeError.
    EXPECT_EQ(method_ok(g, "close"), zv_const_none);
    EXPECT_EQ(g_log, "") << "the outer generator did not go on after the delegation";
    EXPECT_TRUE(finished(g));
    EXPECT_TRUE(finished(inner));
}

TEST_F(VmGen, YieldFromAnObjectWithSendThrowAndClose) {
    Module m;
    Code oc(m, "outer");
    zv_obj_t gf = delegating_gen(oc);

    // __next__ first, then send; its StopIteration(103) is the result.
    zv_obj_t d = new_delegate(2);
    zv_obj_t g = run(gf, {d});
    EXPECT_EQ(next_ok(g), si(1));
    EXPECT_EQ(method_ok(g, "send", {qs("x")}), si(2));
    // next() passes no value, so the delegate's __next__ is called and not send. It ends there,
    // and outer logs 103 before yielding 'after'.
    EXPECT_EQ(next_ok(g), qs("after"));
    EXPECT_EQ(g_log, "__next__() send('x') __next__() 103 ");

    // throw goes to its throw(), close to its close().
    g_log.clear();
    zv_obj_t g2 = run(gf, {new_delegate(5)});
    next_ok(g2);
    // The delegate answers a ValueError with -1, which is yielded like any other item, so the
    // delegation stays open for close().
    EXPECT_EQ(method_ok(g2, "throw", {ZV_OBJ_FROM_PTR(&zv_type_ValueError)}), si(-1));
    EXPECT_EQ(method_ok(g2, "close"), zv_const_none);
    // The log has throw(type) because the delegate receives the class ValueError itself and not an
    // instance.
    EXPECT_EQ(g_log, "__next__() throw(type) close() ");
    EXPECT_TRUE(finished(g2));
}

TEST_F(VmGen, YieldFromANativeIterator) {
    Module m;
    Code oc(m, "outer");
    zv_obj_t gf = delegating_gen(oc);
    zv_obj_t g = run(gf, {list({si(1), si(2)})});
    EXPECT_EQ(next_ok(g), si(1));
    EXPECT_EQ(next_ok(g), si(2));
    EXPECT_EQ(next_ok(g), qs("after"));
    EXPECT_EQ(g_log, "None ") << "a native iterator's result is None";

    // A native iterator takes no values: send() needs a send method.
    zv_obj_t g2 = run(gf, {list({si(1), si(2)})});
    next_ok(g2);
    zv_obj_t exc;
    // The error names the list's iterator, so the lookup of send is made on the delegate and not
    // on the generator.
    method(g2, "send", {si(3)}, &exc);
    EXPECT_EQ(message_of(exc), "AttributeError: 'iterator' object has no attribute 'send'");

    // Thrown exceptions it cannot take are raised in the delegating frame.
    zv_obj_t g3 = run(gf, {list({si(1), si(2)})});
    next_ok(g3);
    method(g3, "throw", {ZV_OBJ_FROM_PTR(&zv_type_IndexError)}, &exc);
    EXPECT_TRUE(exc != ZV_OBJ_NULL && zv_obj_exception_match(exc, &zv_type_IndexError)) << message_of(exc);
    // A single entry, for the line of the yield from: the native iterator adds no frame of its
    // own.
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:2:outer"});
}

}  // namespace

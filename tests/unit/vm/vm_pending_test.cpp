#include "py/native.h"
// The pending-exception slot: an exception published by another thread (the
// interrupt character, a reload request) stops the running code at its next
// branch or method call, and only there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vm_support.h"

namespace {

// ack(): counts that the code reached the protected loop.
std::atomic<int> g_acks{0};
zv_obj_t test_ack(void) {
    g_acks += 1;
    return zv_const_none;
}
constexpr zv_obj_fun_builtin_fixed_t test_ack_obj = zv_fun(test_ack);

class VmPending : public VmTest {
protected:
    static void call0(Code &c, const zv_obj_fun_builtin_fixed_t &f) {
        c.load_const(ZV_OBJ_FROM_PTR(&f)).call(0).op(ZV_BC_POP_TOP);
    }
    static void mark(Code &c, zv_int_t v) {
        c.load_const(ZV_OBJ_FROM_PTR(&test_mark_obj)).load_int(v).call(1).op(ZV_BC_POP_TOP);
    }
    static bool is_kbd(zv_obj_t exc) { return exc == ZV_STATE_VM(zv_kbd_exception); }
};

TEST_F(VmPending, ALongLoopStopsWhenAnotherThreadInterrupts) {
    Module m;
    // i = 0
    // while i < 1000000000: i += 1     (a minute or more if never stopped)
    Code c(m, "spin");
    c.line(1).load_int(0).store_fast(0);
    c.label(1).line(2).load_fast(0).load_int(1000000000).binary(ZV_BINARY_OP_LESS);
    c.jump(ZV_BC_POP_JUMP_IF_FALSE, 2);
    c.line(3).load_fast(0).load_int(1).binary(ZV_BINARY_OP_INPLACE_ADD).store_fast(0).jump(ZV_BC_JUMP, 1);
    c.label(2).load_fast(0).ret();
    zv_obj_t f = c.make_function();

    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        zv_sched_keyboard_interrupt();
    });
    auto start = std::chrono::steady_clock::now();
    zv_obj_t exc = run_raises(f);
    auto elapsed = std::chrono::steady_clock::now() - start;
    interrupter.join();

    EXPECT_TRUE(is_kbd(exc)) << message_of(exc);
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL) << "taken from the slot";
    // Stopped at one of the loop's two branches.
    std::vector<std::string> tb = traceback_of(exc);
    ASSERT_EQ(tb.size(), 1u);
    EXPECT_TRUE(tb[0] == "test.py:2:spin" || tb[0] == "test.py:3:spin") << tb[0];
}

TEST_F(VmPending, StraightLineCodeRunsOnUntilTheNextBranch) {
    Module m;
    // interrupt(); mark(1); <jump to the next line>; mark(2)
    Code c(m, "f");
    c.line(1);
    call0(c, test_interrupt_obj);
    c.line(2);
    mark(c, 1);
    c.line(3).jump(ZV_BC_JUMP, 1).label(1);
    c.line(4);
    mark(c, 2);
    c.op(ZV_BC_LOAD_CONST_NONE).ret();
    zv_obj_t exc = run_raises(c.make_function());
    EXPECT_TRUE(is_kbd(exc)) << message_of(exc);
    EXPECT_EQ(g_log, "1 ");
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:3:f"});
}

TEST_F(VmPending, AMethodCallIsACheckPoint) {
    Module m;
    // interrupt() as a method call (function and null self), then mark(1)
    Code c(m, "f");
    c.line(1).load_const(ZV_OBJ_FROM_PTR(&test_interrupt_obj)).op(ZV_BC_LOAD_NULL).call_method(0);
    c.op(ZV_BC_POP_TOP);
    c.line(2);
    mark(c, 1);
    c.op(ZV_BC_LOAD_CONST_NONE).ret();
    zv_obj_t exc = run_raises(c.make_function());
    EXPECT_TRUE(is_kbd(exc)) << message_of(exc);
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(traceback_of(exc), std::vector<std::string>{"test.py:1:f"});
}

TEST_F(VmPending, EveryInterruptIsDelivered) {
    // count = 0
    // while True:
    //     try:
    //         ack()
    //         while True: pass
    //     except KeyboardInterrupt:
    //         count += 1
    //         if count == N: return count
    constexpr int N = 50;
    Module m;
    Code c(m, "f");
    c.n_exc_stack = 1;
    c.load_int(0).store_fast(0);
    c.label(1).jump(ZV_BC_SETUP_EXCEPT, 3);
    call0(c, test_ack_obj);
    c.label(2).jump(ZV_BC_JUMP, 2);
    c.label(3).op(ZV_BC_DUP_TOP).load_const(ZV_OBJ_FROM_PTR(&zv_type_KeyboardInterrupt));
    c.binary(ZV_BINARY_OP_EXCEPTION_MATCH).jump(ZV_BC_POP_JUMP_IF_FALSE, 9).op(ZV_BC_POP_TOP);
    c.load_fast(0).load_int(1).binary(ZV_BINARY_OP_INPLACE_ADD).store_fast(0);
    c.load_fast(0).load_int(N).binary(ZV_BINARY_OP_EQUAL).jump(ZV_BC_POP_JUMP_IF_TRUE, 4);
    c.jump(ZV_BC_POP_EXCEPT_JUMP, 5);
    c.label(4).load_fast(0).ret();
    c.label(5).jump(ZV_BC_JUMP, 1);
    c.label(9).op(ZV_BC_END_FINALLY);
    zv_obj_t f = c.make_function();

    // Something the loop does not catch, for when an interrupt goes missing.
    zv_obj_t give_up = zv_obj_new_exception(&zv_type_SystemExit);
    std::atomic<bool> timed_out{false};
    std::atomic<bool> done{false};
    g_acks = 0;
    std::thread interrupter([&] {
        for (int i = 0; i < N; ++i) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The next one once the code is back inside the try block (an
            // interrupt arriving in the handler itself is not caught there).
            while (g_acks <= i) {
                if (std::chrono::steady_clock::now() > deadline) {
                    timed_out = true;
                    zv_sched_exception(give_up);
                    return;
                }
                std::this_thread::yield();
            }
            zv_sched_keyboard_interrupt();
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done) {
            if (std::chrono::steady_clock::now() > deadline) {
                // The loop should have returned by now.
                timed_out = true;
                zv_sched_exception(give_up);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    zv_obj_t exc;
    zv_obj_t r = call(f, {}, &exc);
    done = true;
    interrupter.join();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(exc, ZV_OBJ_NULL) << message_of(exc);
    EXPECT_EQ(r, si(N));
}

TEST_F(VmPending, HandlePendingRaisesOrDiscards) {
    zv_obj_t kbd = ZV_STATE_VM(zv_kbd_exception);
    zv_obj_exception_add_traceback(kbd, qstr_from_str("old.py"), 1, 0);

    zv_sched_keyboard_interrupt();
    size_t n;
    size_t *values;
    zv_obj_exception_get_traceback(kbd, &n, &values);
    EXPECT_EQ(n, 0u) << "a new interrupt starts with an empty traceback";

    zv_handle_pending_internal(ZV_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), kbd) << "callbacks only: the exception stays";

    zv_obj_t exc = catch_exception([] { zv_handle_pending(true); });
    EXPECT_EQ(exc, kbd);
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL);

    zv_sched_keyboard_interrupt();
    exc = catch_exception([] { zv_handle_pending(false); });
    EXPECT_EQ(exc, ZV_OBJ_NULL) << "discarded, not raised";
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL);

    exc = catch_exception([] { zv_handle_pending(true); });
    EXPECT_EQ(exc, ZV_OBJ_NULL) << "nothing pending";
}

TEST_F(VmPending, AnyPublishedExceptionStopsTheCode) {
    // The reload machinery publishes its own exception the same way.
    zv_obj_t reload = zv_obj_new_exception(&zv_type_ReloadException);
    zv_sched_exception(reload);
    Module m;
    Code c(m, "f");
    c.jump(ZV_BC_JUMP, 1).label(1).load_int(1).ret();
    EXPECT_EQ(run_raises(c.make_function()), reload);
}

}  // namespace

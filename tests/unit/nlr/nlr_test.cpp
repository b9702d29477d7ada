// Non-local return, jump callbacks, the stack limit and the Python stack.
#include <gtest/gtest.h>

#include <vector>

// The recursion below is deliberate: it ends by raising.
#pragma GCC diagnostic ignored "-Winfinite-recursion"

#include "py/objexcept.h"
#include "py/runtime.h"
#include "vm_fixture.h"

class Nlr : public VmFixture {};

static std::vector<int> callback_log;
// The node must stay the first member: the callback receives only a pointer to the node and casts
// it back to the whole structure.
struct LoggedCallback {
    nlr_jump_callback_node_t node;
    int id;
};
static void log_callback(nlr_jump_callback_node_t *node) {
    callback_log.push_back(reinterpret_cast<LoggedCallback *>(node)->id);
}

// Each level takes a block and never frees it. Called with depth 3 it makes four requests of 40
// bytes before raising, and only the jump can release them.
__attribute__((noinline)) static void take_pystack_and_raise(int depth) {
    zv_pystack_alloc(40);
    if (depth == 0) {
        zv_raise_msg(&zv_type_ValueError, ZV_ERROR_TEXT("bad"));
    }
    take_pystack_and_raise(depth - 1);
}

TEST_F(Nlr, JumpDeliversValueAndRestoresPythonStack) {
    void *before = zv_pystack_alloc(16);
    // Taken after the 16-byte block, so the jump must release what was allocated inside the region
    // but keep what was there before it.
    uint8_t *mark = ZV_STATE_THREAD(pystack_cur);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        take_pystack_and_raise(3);
        FAIL() << "the raise returned";
    } else {
        EXPECT_EQ(zv_obj_get_type(ZV_OBJ_FROM_PTR(nlr.ret_val)), &zv_type_ValueError);
        EXPECT_EQ(ZV_STATE_THREAD(pystack_cur), mark) << "frames' Python-stack blocks released";
        // The jump itself unlinks the handler it lands on, which is why this branch calls no
        // nlr_pop().
        EXPECT_EQ(ZV_STATE_THREAD(nlr_top), nullptr) << "handler unlinked";
    }
    zv_pystack_free(before);
    EXPECT_EQ(zv_pystack_usage(), 0u);
}

TEST_F(Nlr, NestedHandlersAndPop) {
    nlr_buf_t outer;
    // Changed between nlr_push() and the jump back to it; without volatile its value after the
    // second return could be stale.
    volatile int reached = 0;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            nlr_pop();  // leave the inner region normally
            reached = 1;
            // The value is only carried and compared, never dereferenced, so an arbitrary address
            // will do.
            nlr_jump(reinterpret_cast<void *>(0x1234));
        }
        FAIL() << "jump went to a popped handler";
    } else {
        EXPECT_EQ(reached, 1);
        EXPECT_EQ(outer.ret_val, reinterpret_cast<void *>(0x1234));
    }
    EXPECT_EQ(ZV_STATE_THREAD(nlr_top), nullptr);
}

__attribute__((noinline)) static void register_and_raise(void) {
    // Both nodes live in this frame, which the jump abandons, so the callbacks have to run while
    // its memory is still intact.
    LoggedCallback inner1{{}, 1};
    LoggedCallback inner2{{}, 2};
    nlr_push_jump_callback(&inner1.node, log_callback);
    nlr_push_jump_callback(&inner2.node, log_callback);
    zv_raise_type(&zv_type_RuntimeError);
}

// The protected region lives in its own frame, below the caller's.
__attribute__((noinline)) static void run_region_that_raises(void) {
    nlr_buf_t nlr;
    // The jump makes nlr_push() return a second time with a nonzero value; the branch is skipped
    // and the function returns normally to the test.
    if (nlr_push(&nlr) == 0) {
        register_and_raise();
        FAIL();
    }
}

TEST_F(Nlr, JumpCallbacksRunNewestFirstAndOnlyInsideTheRegion) {
    callback_log.clear();
    LoggedCallback outside{{}, 99};
    nlr_push_jump_callback(&outside.node, log_callback);
    run_region_that_raises();
    // The outer callback, 99, is absent: it was registered before the region's handler was pushed,
    // so the jump stops short of it and leaves it on top of the list.
    EXPECT_EQ(callback_log, (std::vector<int>{2, 1}));
    EXPECT_EQ(ZV_STATE_THREAD(nlr_jump_callback_top), &outside.node);
    // Popping with run=true calls it; run=false would not.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_log, (std::vector<int>{2, 1, 99}));
    EXPECT_EQ(ZV_STATE_THREAD(nlr_jump_callback_top), nullptr);
    LoggedCallback quiet{{}, 7};
    nlr_push_jump_callback(&quiet.node, log_callback);
    nlr_pop_jump_callback(false);
    EXPECT_EQ(callback_log.size(), 3u);
}

__attribute__((noinline)) static int recurse_forever(int n) {
    zv_cstack_check();
    // The volatile array, read again after the recursive call, keeps the compiler from turning the
    // recursion into a loop, so every level really uses stack.
    volatile char pad[64];
    pad[0] = static_cast<char>(n);
    return recurse_forever(n + 1) + pad[0];
}

TEST_F(Nlr, StackCheckRaisesRecursionError) {
    zv_stack_ctrl_init();
    // With at least 64 bytes of padding per level, 16 KiB is used up within 256 levels.
    zv_stack_set_limit(16 * 1024);
    zv_obj_t exc = catch_exception([] { recurse_forever(0); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
    EXPECT_EQ(cap.text, "RuntimeError: maximum recursion depth exceeded");
}

TEST_F(Nlr, PythonStackRoundingAndExhaustion) {
    uint8_t *start = ZV_STATE_THREAD(pystack_start);
    void *a = zv_pystack_alloc(1);
    EXPECT_EQ(a, start);
    EXPECT_EQ(zv_pystack_usage(), 8u) << "one byte takes 8";
    void *b = zv_pystack_alloc(9);
    // The second block starts at 8 and its 9 bytes take 16, which brings the usage to 24.
    EXPECT_EQ(b, start + 8);
    EXPECT_EQ(zv_pystack_usage(), 24u);
    // A request ending exactly at the end succeeds; one byte more fails.
    size_t room = kPystackBytes - zv_pystack_usage();
    zv_obj_t exc = catch_exception([&] { zv_pystack_alloc(room + 1); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
    EXPECT_EQ(cap.text, "RuntimeError: pystack exhausted");
    EXPECT_EQ(zv_pystack_usage(), 24u) << "a failed request takes nothing";
    // Rounding this size up to a multiple of 8 would wrap around to 0, so without an overflow
    // check it would look like a tiny request.
    exc = catch_exception([&] { zv_pystack_alloc(SIZE_MAX - 3); });
    EXPECT_NE(exc, ZV_OBJ_NULL) << "a request that would wrap fails too";
    void *c = zv_pystack_alloc(room);
    EXPECT_EQ(ZV_STATE_THREAD(pystack_cur), ZV_STATE_THREAD(pystack_end));
    // Freeing releases the block and everything after it.
    zv_pystack_free(b);
    // Only the 8 bytes of the first block remain; the third block went together with the second.
    EXPECT_EQ(zv_pystack_usage(), 8u);
    (void)c;
}

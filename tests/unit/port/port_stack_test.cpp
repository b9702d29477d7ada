// The stack bounds answered by the port, and a recursion check built on them.
#include <gtest/gtest.h>

#include <thread>

#include "ports/zephyr-tm/supervisor/port.h"
#include "py/stackctrl.h"

namespace {

uintptr_t frame() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

void expect_sound_bounds() {
    uintptr_t limit = port_stack_get_limit();
    uintptr_t top = port_stack_get_top();
    uintptr_t here = frame();
    EXPECT_LT(limit, top);
    EXPECT_LE(top - limit, PORT_MAIN_STACK_SIZE);
    EXPECT_GT(here, limit);
    EXPECT_LT(here, top);
    EXPECT_EQ(top % 16, 0u);
}

TEST(PortStack, BoundsEncloseTheCallersFrame) { expect_sound_bounds(); }

TEST(PortStack, BoundsAreThoseOfTheCallingThread) {
    uintptr_t main_top = port_stack_get_top();
    uintptr_t thread_top = 0;
    std::thread t([&] {
        expect_sound_bounds();
        thread_top = port_stack_get_top();
    });
    t.join();
    EXPECT_NE(thread_top, 0u);
    EXPECT_NE(thread_top, main_top);
}

// Recurses while the check built from the port's bounds (as the run cycle
// sets it up: the top, and the size less a 1024-byte margin) has room. Each
// level writes its frame, so running out of real stack would crash.
int descend(int depth, uintptr_t *deepest) {
    volatile char pad[256];
    for (size_t i = 0; i < sizeof(pad); i++) {
        pad[i] = (char)depth;
    }
    *deepest = frame();
    if (!zv_cstack_has_room()) {
        return depth;
    }
    int got = descend(depth + 1, deepest);
    return got + (pad[depth % sizeof(pad)] == (char)depth ? 0 : 1000000);
}

TEST(PortStack, RecursionCheckStopsWithinTheBounds) {
    uintptr_t limit = port_stack_get_limit();
    uintptr_t top = port_stack_get_top();
    zv_stack_set_top(reinterpret_cast<void *>(top));
    zv_stack_set_limit(top - limit - 1024);
    uintptr_t deepest = 0;
    int depth = descend(0, &deepest);
    EXPECT_GT(depth, 4);
    EXPECT_LT(depth, 1000000);
    // Stopped inside the stack, within the margin above the limit.
    EXPECT_GT(deepest, limit);
    EXPECT_LT(top - deepest, top - limit);
    EXPECT_GE(top - deepest + 2048, top - limit - 1024);
}

}  // namespace

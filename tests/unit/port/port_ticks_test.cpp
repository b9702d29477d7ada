// The port's clock and sleep behind supervisor/port.h: raw ticks from the
// kernel's uptime, the earliest requested deadline, and the wake-up event.
// The waits are checked against the kernel's uptime counter: at least as
// long as asked (exact), and ended by a wake-up long before their deadline
// (bounds far from the times involved).
#include <gtest/gtest.h>

#include <zephyr/kernel.h>

#include <chrono>
#include <thread>

#include "supervisor/port.h"

namespace {

// Kernel ticks (1/10000 s) that n supervisor ticks (1/1024 s) stand for.
int64_t kernel_ticks(uint32_t n) { return (int64_t)n * 10000 / 1024; }

TEST(PortTicks, RawTicksFollowTheUptime) {
    for (int i = 0; i < 50; i++) {
        int64_t before = k_uptime_ticks();
        uint8_t sub = 0xff;
        uint64_t ticks = port_get_raw_ticks(&sub);
        int64_t after = k_uptime_ticks();
        ASSERT_LT(sub, 32);
        uint64_t raw = ticks << 5 | sub;
        ASSERT_GE(raw, (uint64_t)before * 32768 / 10000);
        ASSERT_LE(raw, (uint64_t)after * 32768 / 10000);
        EXPECT_LE(port_get_raw_ticks(nullptr), (uint64_t)k_uptime_ticks() * 32768 / 10000 >> 5);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

TEST(PortTicks, IdleLastsUntilTheRequestedDeadline) {
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(20);
    port_idle_until_interrupt();
    EXPECT_GE(k_uptime_ticks() - start, kernel_ticks(20));
}

TEST(PortTicks, TheEarliestRequestWins) {
    // A later request does not push an earlier deadline back ...
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(10);
    port_interrupt_after_ticks(20000);  // about 20 s
    port_idle_until_interrupt();
    int64_t waited = k_uptime_ticks() - start;
    EXPECT_GE(waited, kernel_ticks(10));
    EXPECT_LT(waited, kernel_ticks(20000) / 2);
    // ... an earlier one brings a later one forward.
    start = k_uptime_ticks();
    port_interrupt_after_ticks(20000);
    port_interrupt_after_ticks(15);
    port_idle_until_interrupt();
    waited = k_uptime_ticks() - start;
    EXPECT_GE(waited, kernel_ticks(15));
    EXPECT_LT(waited, kernel_ticks(20000) / 2);
}

TEST(PortTicks, IdleForgetsItsDeadline) {
    port_interrupt_after_ticks(5);
    port_idle_until_interrupt();
    // The passed deadline is gone: the next wait lasts as long as asked.
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(30);
    port_idle_until_interrupt();
    EXPECT_GE(k_uptime_ticks() - start, kernel_ticks(30));
}

TEST(PortTicks, AWakeUpEndsTheWaitEarly) {
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(20000);  // about 20 s
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        port_wake_main_task();
    });
    port_idle_until_interrupt();
    waker.join();
    EXPECT_LT(k_uptime_ticks() - start, kernel_ticks(20000) / 2);
}

TEST(PortTicks, AWakeUpBeforeTheWaitDoesNotEndIt) {
    port_wake_main_task();
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(25);
    port_idle_until_interrupt();
    EXPECT_GE(k_uptime_ticks() - start, kernel_ticks(25));
}

}  // namespace

// The supervisor's clock and the main thread's sleep, over the kernel's
// uptime counter (10,000 ticks per second) and an event.
#include "ports/zephyr-tm/supervisor/port.h"

#include <zephyr/kernel.h>

namespace {

// Bit 0 wakes the main thread.
K_EVENT_DEFINE(main_needed);

// The earliest requested wake-up: an absolute deadline and the time-out
// that ends there. Touched by the main thread only.
k_timepoint_t next_timepoint = {UINT64_MAX};
k_timeout_t next_timeout = K_FOREVER;

}  // namespace

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t raw = (uint64_t)k_uptime_ticks() * 32768u / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = (uint8_t)(raw & 0x1f);
    }
    return raw >> 5;
}

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t kernel_ticks = (int64_t)ticks * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;
    k_timepoint_t deadline = sys_timepoint_calc(K_TICKS(kernel_ticks));
    if (sys_timepoint_cmp(deadline, next_timepoint) < 0) {
        next_timepoint = deadline;
        next_timeout = K_TIMEOUT_ABS_TICKS(deadline.tick);
    }
}

void port_idle_until_interrupt(void) {
    // With reset, the wait first clears every bit.
    k_event_wait(&main_needed, UINT32_MAX, true, next_timeout);
    next_timepoint = k_timepoint_t{UINT64_MAX};
    next_timeout = K_FOREVER;
}

void port_wake_main_task(void) { k_event_set(&main_needed, 1); }

// Inner workings of the simulated kernel, shared by its source files.
//
// Locks, in the order they may be taken (never the other way round):
//   scheduler lock  ->  interrupt lock  ->  kernel lock  ->  leaf locks
// The scheduler and interrupt locks are held across calls by threads (per
// thread nesting counts); the kernel lock guards the state of every kernel
// object and is held only inside kernel calls, never while calling out to
// handlers. Leaf locks (the allocator's, the log's, the interrupt lock's own
// bookkeeping) are taken with nothing needed after them.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <zephyr/kernel.h>

namespace zsim {

// Monotonic host time in nanoseconds, and the kernel's start on that clock.
uint64_t mono_ns();
uint64_t boot_ns();

constexpr uint64_t kNsPerTick = 100000;  // 10,000 ticks per second

// An absolute deadline on the monotonic clock.
struct Deadline {
  bool forever;
  uint64_t ns;
};
// The deadline a time-out stands for, counted from now. Inside an interrupt
// handler every time-out is K_NO_WAIT.
Deadline deadline_from(k_timeout_t timeout);
inline bool deadline_passed(const Deadline &d) { return !d.forever && mono_ns() >= d.ns; }

// The kernel lock and the condition every blocked kernel wait sleeps on.
extern pthread_cond_t g_wait_cond;
void kernel_lock();
void kernel_unlock();
// Wakes every blocked wait so that it looks at its condition again. Call with
// the kernel lock held, after changing what a wait may be waiting for.
void kernel_notify();
// One sleep on `cond` (the kernel lock held) until notified or `d` passes.
// Answers false when the deadline has passed.
bool kernel_sleep(pthread_cond_t *cond, const Deadline &d);

// Blocks until `try_take()` (called with the kernel lock held) answers true,
// or the deadline passes. The caller's interrupt and scheduler locks are
// given up while it blocks and taken back before returning. Answers whether
// `try_take` succeeded.
template <class TryTake>
bool kernel_wait(TryTake try_take, k_timeout_t timeout);

// Interrupt context.
bool in_isr();
// Gives up the calling thread's interrupt and scheduler locks (for a blocking
// wait) and takes them back.
struct HeldLocks {
  unsigned irq_depth;
  unsigned sched_depth;
};
HeldLocks release_thread_locks();
void restore_thread_locks(HeldLocks held);

// Enters and leaves interrupt context on the calling thread (the timer
// dispatcher and zsim_irq_run).
struct IsrFrame {
  unsigned saved_depth;
  unsigned saved_base;
  bool saved_in_isr;
  bool acquired;
};
IsrFrame isr_enter();
void isr_exit(const IsrFrame &frame);

// ------------------------------------------------------------ definitions

template <class TryTake>
bool kernel_wait(TryTake try_take, k_timeout_t timeout) {
  Deadline d = deadline_from(timeout);
  kernel_lock();
  if (try_take()) {
    kernel_unlock();
    return true;
  }
  if (deadline_passed(d)) {
    kernel_unlock();
    return false;
  }
  HeldLocks held = release_thread_locks();
  bool taken = false;
  for (;;) {
    bool in_time = kernel_sleep(&g_wait_cond, d);
    if (try_take()) {
      taken = true;
      break;
    }
    if (!in_time) break;
  }
  kernel_unlock();
  restore_thread_locks(held);
  return taken;
}

}  // namespace zsim

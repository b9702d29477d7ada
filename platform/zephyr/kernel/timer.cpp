// Kernel timers. One dispatcher thread plays the timer interrupt: it sleeps
// until the earliest deadline of the active timers and runs expiry functions
// in interrupt context (holding the interrupt lock), one at a time.

#include <pthread.h>

#include <zephyr/kernel.h>

#include "kernel_priv.h"

namespace zsim {
namespace {

pthread_cond_t g_timer_cond = PTHREAD_COND_INITIALIZER;  // the active list changed
pthread_cond_t g_timer_done = PTHREAD_COND_INITIALIZER;  // an expiry function returned
k_timer *g_active = nullptr;   // active timers, unordered
k_timer *g_running = nullptr;  // the timer whose expiry function runs now
// The timer whose expiry the dispatcher is about to deliver while it waits
// for the interrupt lock. A stop, start or init of that timer clears it, so
// the expiry is dropped and the dispatcher never looks at the timer again
// (its owner may reuse the memory as soon as k_timer_stop returns).
k_timer *g_pending = nullptr;
thread_local bool t_is_dispatcher = false;
pthread_once_t g_dispatcher_once = PTHREAD_ONCE_INIT;

// A periodic timer that falls further behind than this (the process was
// stalled or the interrupt lock was held that long) skips the expiries it
// missed instead of delivering them in a burst.
constexpr uint64_t kCatchUpNs = 100u * 1000000u;

void unlink_active(k_timer *t) {
  for (k_timer **p = &g_active; *p != nullptr; p = &(*p)->next_active) {
    if (*p == t) {
      *p = t->next_active;
      t->next_active = nullptr;
      return;
    }
  }
}

void *dispatcher_main(void *) {
  t_is_dispatcher = true;
  kernel_lock();
  for (;;) {
    k_timer *next = nullptr;
    for (k_timer *t = g_active; t != nullptr; t = t->next_active) {
      if (next == nullptr || t->deadline_ns < next->deadline_ns) next = t;
    }
    if (next == nullptr) {
      kernel_sleep(&g_timer_cond, Deadline{true, 0});
      continue;
    }
    uint64_t now = mono_ns();
    if (next->deadline_ns > now) {
      kernel_sleep(&g_timer_cond, Deadline{false, next->deadline_ns});
      continue;
    }
    // Expired: schedule the next expiry first, so that the expiry function
    // may restart or stop the timer.
    g_pending = next;
    if (next->period_ns != 0) {
      next->deadline_ns += next->period_ns;
      if (next->deadline_ns + kCatchUpNs < now) next->deadline_ns = now + next->period_ns;
    } else {
      unlink_active(next);
      next->active = false;
    }
    kernel_unlock();

    IsrFrame frame = isr_enter();
    kernel_lock();
    // A start or stop while this thread waited for the interrupt lock
    // cancelled this expiry.
    if (g_pending == next) {
      g_pending = nullptr;
      next->status++;
      if (next->expiry_fn != nullptr) {
        g_running = next;
        kernel_unlock();
        next->expiry_fn(next);
        kernel_lock();
        g_running = nullptr;
        pthread_cond_broadcast(&g_timer_done);
      }
    }
    kernel_unlock();
    isr_exit(frame);
    kernel_lock();
  }
  return nullptr;
}

void start_dispatcher() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attr, dispatcher_main, nullptr) != 0) {
    // Without it no timer could ever expire: nothing sensible can go on.
    __builtin_trap();
  }
  pthread_attr_destroy(&attr);
}

// The monotonic time `timeout` ends at, whatever context asks (a handler may
// restart a timer, so interrupt context does not shorten it).
uint64_t timer_deadline(k_timeout_t timeout) {
  if (timeout.ticks >= 0) return mono_ns() + (uint64_t)timeout.ticks * kNsPerTick;
  return boot_ns() + (uint64_t)(-2 - timeout.ticks) * kNsPerTick;
}

}  // namespace
}  // namespace zsim

using namespace zsim;

extern "C" {

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
  kernel_lock();
  // The record may be uninitialised memory: find it by address only.
  unlink_active(timer);
  timer->expiry_fn = expiry_fn;
  timer->stop_fn = stop_fn;
  timer->user_data = nullptr;
  timer->next_active = nullptr;
  timer->deadline_ns = 0;
  timer->period_ns = 0;
  timer->status = 0;
  timer->active = false;
  if (g_pending == timer) g_pending = nullptr;
  kernel_unlock();
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
  if (duration.ticks == K_TICKS_FOREVER) return;
  pthread_once(&g_dispatcher_once, start_dispatcher);
  uint64_t deadline = timer_deadline(duration);
  kernel_lock();
  if (!timer->active) {
    timer->next_active = g_active;
    g_active = timer;
    timer->active = true;
  }
  timer->deadline_ns = deadline;
  timer->period_ns = period.ticks > 0 ? (uint64_t)period.ticks * kNsPerTick : 0;
  timer->status = 0;
  if (g_pending == timer) g_pending = nullptr;
  pthread_cond_signal(&g_timer_cond);
  kernel_unlock();
}

void k_timer_stop(struct k_timer *timer) {
  kernel_lock();
  bool was_active = timer->active;
  if (was_active) {
    unlink_active(timer);
    timer->active = false;
  }
  if (g_pending == timer) g_pending = nullptr;
  // An expiry function already running on the dispatcher finishes before
  // the stop returns (unless it is the one stopping its own timer). It holds
  // the interrupt lock, so a caller holding that lock never finds it here.
  while (g_running == timer && !t_is_dispatcher) kernel_sleep(&g_timer_done, Deadline{true, 0});
  kernel_unlock();
  if (was_active && timer->stop_fn != nullptr) timer->stop_fn(timer);
}

uint32_t k_timer_status_get(struct k_timer *timer) {
  kernel_lock();
  uint32_t status = timer->status;
  timer->status = 0;
  kernel_unlock();
  return status;
}

}  // extern "C"

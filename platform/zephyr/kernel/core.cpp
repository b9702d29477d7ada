// Clock, interrupt context, interrupt and scheduler locks, threads, sleeping.

#include <sched.h>
#include <time.h>

#include <zephyr/kernel.h>
#include <zephyr_sim/kernel_sim.h>

#include "kernel_priv.h"

namespace zsim {

namespace {

// The interrupt lock: one per process. Handlers that wait for it go before
// threads, the way a pending interrupt is taken as soon as interrupts are
// enabled again.
struct IrqLock {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool held = false;
  unsigned isr_waiting = 0;
  unsigned waiters = 0;

  void acquire(bool isr) {
    pthread_mutex_lock(&m);
    if (isr) isr_waiting++;
    while (held || (!isr && isr_waiting > 0)) {
      waiters++;
      pthread_cond_wait(&cond, &m);
      waiters--;
    }
    if (isr) isr_waiting--;
    held = true;
    pthread_mutex_unlock(&m);
  }

  void release() {
    pthread_mutex_lock(&m);
    held = false;
    if (waiters > 0) pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&m);
  }
};

IrqLock g_irq;

// The scheduler lock: a plain mutex, nested per thread by t_sched_depth.
pthread_mutex_t g_sched = PTHREAD_MUTEX_INITIALIZER;

pthread_mutex_t g_kernel = PTHREAD_MUTEX_INITIALIZER;

// Per-thread state.
thread_local unsigned t_irq_depth = 0;   // irq_lock nesting (handlers start at 1)
thread_local unsigned t_isr_base = 0;    // depth the running handler entered with
thread_local bool t_in_isr = false;
thread_local unsigned t_sched_depth = 0;
thread_local k_thread t_self = {0};

}  // namespace

pthread_cond_t g_wait_cond = PTHREAD_COND_INITIALIZER;

uint64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t boot_ns() {
  static const uint64_t boot = mono_ns();
  return boot;
}

// Uptime counts from the program's start, not from the first look at it.
static const uint64_t g_boot_at_start = boot_ns();

Deadline deadline_from(k_timeout_t timeout) {
  if (t_in_isr) return Deadline{false, 0};
  if (timeout.ticks == K_TICKS_FOREVER) return Deadline{true, 0};
  if (timeout.ticks >= 0) return Deadline{false, mono_ns() + (uint64_t)timeout.ticks * kNsPerTick};
  uint64_t abs_tick = (uint64_t)(-2 - timeout.ticks);
  return Deadline{false, boot_ns() + abs_tick * kNsPerTick};
}

void kernel_lock() { pthread_mutex_lock(&g_kernel); }
void kernel_unlock() { pthread_mutex_unlock(&g_kernel); }
void kernel_notify() { pthread_cond_broadcast(&g_wait_cond); }

bool kernel_sleep(pthread_cond_t *cond, const Deadline &d) {
  if (d.forever) {
    pthread_cond_wait(cond, &g_kernel);
    return true;
  }
  if (mono_ns() >= d.ns) return false;
  timespec ts;
  ts.tv_sec = (time_t)(d.ns / 1000000000u);
  ts.tv_nsec = (long)(d.ns % 1000000000u);
  pthread_cond_clockwait(cond, &g_kernel, CLOCK_MONOTONIC, &ts);
  return mono_ns() < d.ns;
}

bool in_isr() { return t_in_isr; }

HeldLocks release_thread_locks() {
  HeldLocks held{t_irq_depth, t_sched_depth};
  if (t_irq_depth > 0) {
    t_irq_depth = 0;
    g_irq.release();
  }
  if (t_sched_depth > 0) {
    t_sched_depth = 0;
    pthread_mutex_unlock(&g_sched);
  }
  return held;
}

void restore_thread_locks(HeldLocks held) {
  if (held.sched_depth > 0) {
    pthread_mutex_lock(&g_sched);
    t_sched_depth = held.sched_depth;
  }
  if (held.irq_depth > 0) {
    g_irq.acquire(false);
    t_irq_depth = held.irq_depth;
  }
}

IsrFrame isr_enter() {
  IsrFrame f{t_irq_depth, t_isr_base, t_in_isr, false};
  if (t_irq_depth == 0) {
    g_irq.acquire(true);
    f.acquired = true;
  }
  t_irq_depth++;
  t_isr_base = t_irq_depth;
  t_in_isr = true;
  return f;
}

void isr_exit(const IsrFrame &f) {
  // A handler that left interrupts locked is unlocked here: the level it
  // entered with is restored whatever it did.
  t_irq_depth = f.saved_depth;
  t_isr_base = f.saved_base;
  t_in_isr = f.saved_in_isr;
  if (f.acquired) g_irq.release();
}

}  // namespace zsim

using namespace zsim;

extern "C" {

// ---------------------------------------------------------------- threads

k_tid_t k_current_get(void) { return &t_self; }

void k_thread_priority_set(k_tid_t thread, int prio) {
  if (thread != nullptr) thread->prio = prio;
}

int k_thread_priority_get(k_tid_t thread) { return thread != nullptr ? thread->prio : 0; }

void k_yield(void) { sched_yield(); }

// ------------------------------------------------------- locks and context

unsigned int irq_lock(void) {
  unsigned key = t_irq_depth;
  if (t_irq_depth == 0) g_irq.acquire(false);
  t_irq_depth++;
  return key;
}

void irq_unlock(unsigned int key) {
  // A handler never unlocks below the level it entered with.
  if (key < t_isr_base) key = t_isr_base;
  if (key >= t_irq_depth) return;
  t_irq_depth = key;
  if (key == 0) g_irq.release();
}

void k_sched_lock(void) {
  if (t_in_isr) return;
  if (t_sched_depth == 0) pthread_mutex_lock(&g_sched);
  t_sched_depth++;
}

void k_sched_unlock(void) {
  if (t_in_isr || t_sched_depth == 0) return;
  if (--t_sched_depth == 0) pthread_mutex_unlock(&g_sched);
}

bool k_is_in_isr(void) { return t_in_isr; }

void zsim_irq_run(void (*handler)(void *arg), void *arg) {
  IsrFrame f = isr_enter();
  handler(arg);
  isr_exit(f);
}

// ------------------------------------------------------------------- time

int64_t k_uptime_ticks(void) { return (int64_t)((mono_ns() - boot_ns()) / kNsPerTick); }

int64_t k_uptime_get(void) { return k_ticks_to_ms_floor64(k_uptime_ticks()); }

uint32_t k_uptime_get_32(void) { return (uint32_t)k_uptime_get(); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
  if (timeout.ticks == K_TICKS_FOREVER) return k_timepoint_t{UINT64_MAX};
  if (timeout.ticks == 0) return k_timepoint_t{0};
  if (timeout.ticks > 0) return k_timepoint_t{(uint64_t)k_uptime_ticks() + (uint64_t)timeout.ticks};
  return k_timepoint_t{(uint64_t)(-2 - timeout.ticks)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
  if (timepoint.tick == UINT64_MAX) return K_FOREVER;
  uint64_t now = (uint64_t)k_uptime_ticks();
  if (timepoint.tick <= now) return K_NO_WAIT;
  return k_timeout_t{(k_ticks_t)(timepoint.tick - now)};
}

int32_t k_sleep(k_timeout_t timeout) {
  if (t_in_isr) return 0;
  Deadline d = deadline_from(timeout);
  if (deadline_passed(d)) {
    sched_yield();
    return 0;
  }
  // A private condition: nothing notifies it, so the wait lasts until the
  // deadline.
  static pthread_cond_t sleep_cond = PTHREAD_COND_INITIALIZER;
  kernel_lock();
  HeldLocks held = release_thread_locks();
  while (kernel_sleep(&sleep_cond, d)) {
  }
  kernel_unlock();
  restore_thread_locks(held);
  return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

int32_t k_usleep(int32_t us) {
  k_sleep(K_USEC(us));
  return 0;
}

void k_busy_wait(uint32_t usec) {
  uint64_t end = mono_ns() + (uint64_t)usec * 1000u;
  while (mono_ns() < end) {
  }
}

}  // extern "C"

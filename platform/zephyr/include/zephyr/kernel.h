// Kernel services: threads, interrupt and scheduler locks, time, timers,
// events, mutexes, semaphores, message queues, poll signals and the kernel
// allocator.
//
// Return values follow one rule: 0 (or a count) on success, a negative error
// number from <zephyr/sys/errno.h> on failure. Waiting calls take a
// `k_timeout_t` (see <zephyr/sys_clock.h>); K_NO_WAIT never blocks.
//
// Interrupt context: interrupt handlers (timer expiry functions, device
// interrupt callbacks) run one at a time, never while any thread holds the
// interrupt lock. Inside a handler every wait acts as K_NO_WAIT.
//
// Kernel objects are plain structures: zero-filled or made with the
// K_*_DEFINE macros they are ready for their *_init call (or ready outright
// where the macro says so). Their fields belong to the kernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/sys/errno.h>
#include <zephyr/sys_clock.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- threads

struct k_thread {
  int prio;  // scheduling priority as last set; 0 at start
};
typedef struct k_thread *k_tid_t;

// The calling thread.
k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
// Let other threads run.
void k_yield(void);

// ------------------------------------------------------- locks and context

// Disables interrupts for the calling thread. Nestable: every call returns a
// key, and `irq_unlock(key)` goes back to the state before the matching
// `irq_lock`. While a thread holds the lock no interrupt handler runs and no
// other thread gets past its own `irq_lock`; a handler that became due runs
// as soon as the outermost level is unlocked. A thread that blocks in a
// kernel wait gives the lock up for the time it waits and has it back when
// the wait ends.
unsigned int irq_lock(void);
void irq_unlock(unsigned int key);

// Locks the scheduler: nestable per thread. Other kernel threads that run
// under the scheduler lock wait until the outermost unlock. Without effect
// in interrupt context. Take it before the interrupt lock, never after.
void k_sched_lock(void);
void k_sched_unlock(void);

// True while the caller runs as an interrupt handler.
bool k_is_in_isr(void);

// ------------------------------------------------------------------- time

// Monotonic uptime in kernel ticks (10,000 per second), from 0 at start.
int64_t k_uptime_ticks(void);
// Uptime in milliseconds.
int64_t k_uptime_get(void);
uint32_t k_uptime_get_32(void);

// Sleeps (blocking) for `timeout`; answers 0 (the milliseconds left,
// always 0 here because sleeps are not cut short).
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
// Spins for `usec` microseconds without giving up the processor or any lock.
void k_busy_wait(uint32_t usec);

// ----------------------------------------------------------------- timers

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
  k_timer_expiry_t expiry_fn;  // runs in interrupt context at each expiry
  k_timer_stop_t stop_fn;      // runs in the caller's context when stopped
  void *user_data;
  // Kernel state.
  struct k_timer *next_active;
  uint64_t deadline_ns;
  uint64_t period_ns;  // 0: one-shot
  uint32_t status;     // expiries since the status was last read
  bool active;
};

#define K_TIMER_DEFINE(name, expiry, stop) \
  struct k_timer name = {(expiry), (stop), NULL, NULL, 0, 0, 0, false}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// (Re)starts the timer: first expiry after `duration`, then every `period`
// (K_NO_WAIT or K_FOREVER as the period: one expiry only). A duration of
// K_FOREVER leaves the timer alone.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Stops the timer. Once this returns, its expiry function is not running and
// will not be called again until the timer is started anew.
void k_timer_stop(struct k_timer *timer);
// Expiries since the last call (or since the start), and resets the count.
uint32_t k_timer_status_get(struct k_timer *timer);
inline void k_timer_user_data_set(struct k_timer *timer, void *user_data) {
  timer->user_data = user_data;
}
inline void *k_timer_user_data_get(const struct k_timer *timer) { return timer->user_data; }

// ----------------------------------------------------------------- events

struct k_event {
  uint32_t events;
};

#define K_EVENT_DEFINE(name) struct k_event name = {0}

void k_event_init(struct k_event *event);
// Makes the event bits exactly `events` (any context); wakes the waiters it
// satisfies. Answers the previous bits.
uint32_t k_event_set(struct k_event *event, uint32_t events);
// Adds `events` to the bits (any context). Answers the previous bits.
uint32_t k_event_post(struct k_event *event, uint32_t events);
// Removes `events` from the bits. Answers the previous bits.
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// With `reset`, first clears all bits. Then waits until any bit of `events`
// is set or `timeout` ends. Answers the bits of `events` that are set, 0 on
// time-out. The bits stay set.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
// As k_event_wait, but waits until all bits of `events` are set.
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---------------------------------------------------------------- mutexes

// Recursive: the owner may lock again and must unlock as often.
struct k_mutex {
  struct k_thread *owner;
  uint32_t lock_count;
};

#define K_MUTEX_DEFINE(name) struct k_mutex name = {NULL, 0}

int k_mutex_init(struct k_mutex *mutex);
// 0 when taken; -ZEPHYR_EBUSY when taken by another thread and K_NO_WAIT;
// -ZEPHYR_EAGAIN when the time-out ended first.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0; -ZEPHYR_EINVAL when not locked; -ZEPHYR_EPERM when the caller is not the
// owner.
int k_mutex_unlock(struct k_mutex *mutex);

// ------------------------------------------------------------- semaphores

struct k_sem {
  uint32_t count;
  uint32_t limit;
};

#define K_SEM_MAX_LIMIT UINT32_MAX
#define K_SEM_DEFINE(name, initial, max) struct k_sem name = {(initial), (max)}

// -ZEPHYR_EINVAL when `limit` is 0 or `initial` exceeds it.
int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
// Adds one unless at the limit (any context); wakes a waiter.
void k_sem_give(struct k_sem *sem);
// 0 when taken; -ZEPHYR_EBUSY when unavailable and K_NO_WAIT; -ZEPHYR_EAGAIN
// when the time-out ended first.
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
unsigned int k_sem_count_get(struct k_sem *sem);
void k_sem_reset(struct k_sem *sem);

// --------------------------------------------------------- message queues

// A ring of `max_msgs` messages of `msg_size` bytes each, in a buffer the
// caller provides (msg_size * max_msgs bytes).
struct k_msgq {
  char *buffer;
  size_t msg_size;
  uint32_t max_msgs;
  uint32_t read_index;
  uint32_t used_msgs;
};

#define K_MSGQ_DEFINE(name, size, count, align)                          \
  static char __attribute__((aligned(align))) name##_ring[(size) * (count)]; \
  struct k_msgq name = {name##_ring, (size), (count), 0, 0}

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// Copies one message in. 0; -ZEPHYR_ENOMSG when full and K_NO_WAIT (always so
// in interrupt context); -ZEPHYR_EAGAIN when still full at the time-out.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// Copies the oldest message out and removes it. 0; -ZEPHYR_ENOMSG when empty
// and K_NO_WAIT; -ZEPHYR_EAGAIN when still empty at the time-out.
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
// Copies the oldest message out and leaves it queued. 0 or -ZEPHYR_ENOMSG.
int k_msgq_peek(struct k_msgq *msgq, void *data);
// Drops every queued message.
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ----------------------------------------------------------- poll signals

struct k_poll_signal {
  unsigned int signaled;
  int result;
};

#define K_POLL_SIGNAL_INITIALIZER(obj) {0, 0}

void k_poll_signal_init(struct k_poll_signal *sig);
// Marks the signal raised with `result` (any context). Answers 0.
int k_poll_signal_raise(struct k_poll_signal *sig, int result);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
void k_poll_signal_reset(struct k_poll_signal *sig);

// -------------------------------------------------------- kernel allocator

// The kernel's own heap: a fixed arena. Blocks are 8-byte aligned. Null when
// no block of the size is free. k_free(NULL) does nothing. k_realloc(NULL, n)
// is k_malloc(n); k_realloc(p, 0) frees p and answers NULL; on failure the old
// block is left as it was.
void *k_malloc(size_t size);
void *k_calloc(size_t count, size_t size);
void *k_realloc(void *ptr, size_t size);
void k_free(void *ptr);

#ifdef __cplusplus
}
#endif

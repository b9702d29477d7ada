// Events, mutexes, semaphores, message queues and poll signals. Their state
// is guarded by the kernel lock; blocked waits sleep in kernel_wait.

#include <string.h>

#include <zephyr/kernel.h>

#include "kernel_priv.h"

using namespace zsim;

extern "C" {

// ----------------------------------------------------------------- events

void k_event_init(struct k_event *event) {
  kernel_lock();
  event->events = 0;
  kernel_unlock();
}

// Keeps the old bits in `keep_mask`, then adds `events`, in one hold of the lock so that
// concurrent updates lose nothing. Returns the whole word as it was before the change.
static uint32_t event_update(struct k_event *event, uint32_t events, uint32_t keep_mask) {
  kernel_lock();
  uint32_t previous = event->events;
  event->events = (previous & keep_mask) | events;
  kernel_notify();
  kernel_unlock();
  return previous;
}

// A keep mask of 0 drops every earlier bit: with 0x5 stored, setting 0x2 leaves 0x2, while posting
// 0x2 leaves 0x7.
uint32_t k_event_set(struct k_event *event, uint32_t events) { return event_update(event, events, 0); }

uint32_t k_event_post(struct k_event *event, uint32_t events) {
  return event_update(event, events, UINT32_MAX);
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) {
  return event_update(event, 0, ~events);
}

// Returns the requested bits that were found set, or 0 if the wait ends without a match. Matched
// bits stay set, so a later wait for them succeeds at once unless someone clears them.
static uint32_t event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout,
                           bool all) {
  // Clears the whole word, including bits that other waiters may want. Bits posted between this
  // unlock and the wait stay in the word and still count.
  if (reset) {
    kernel_lock();
    event->events = 0;
    kernel_unlock();
  }
  uint32_t matched = 0;
  kernel_wait(
      [&] {
        uint32_t m = event->events & events;
        // With 0x6 requested and 0x2 stored, a wait for any bit returns 0x2 and a wait for all
        // goes on. Testing for 0 first means that an empty request never matches, even with `all`.
        if (m == 0 || (all && m != events)) return false;
        matched = m;
        return true;
      },
      timeout);
  return matched;
}

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
  return event_wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
  return event_wait(event, events, reset, timeout, true);
}

// ---------------------------------------------------------------- mutexes

int k_mutex_init(struct k_mutex *mutex) {
  kernel_lock();
  mutex->owner = nullptr;
  mutex->lock_count = 0;
  kernel_unlock();
  return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
  k_tid_t self = k_current_get();
  // The predicate takes the mutex as well as testing it, so it must change nothing on the path
  // that returns false.
  bool taken = kernel_wait(
      [&] {
        if (mutex->lock_count == 0) {
          mutex->owner = self;
          mutex->lock_count = 1;
          return true;
        }
        // The owner may lock again without blocking; each extra lock needs its own unlock.
        if (mutex->owner == self) {
          mutex->lock_count++;
          return true;
        }
        return false;
      },
      timeout);
  if (taken) return 0;
  // The condition covers both tests: a caller that may not wait, including interrupt context with
  // whatever timeout, gets EBUSY; otherwise the failure is EAGAIN.
  return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || in_isr() ? -ZEPHYR_EBUSY : -ZEPHYR_EAGAIN;
}

int k_mutex_unlock(struct k_mutex *mutex) {
  k_tid_t self = k_current_get();
  kernel_lock();
  int rc = 0;
  // Tested before ownership, so unlocking a free mutex gives EINVAL, not EPERM, whoever calls.
  if (mutex->lock_count == 0) {
    rc = -ZEPHYR_EINVAL;
  } else if (mutex->owner != self) {
    rc = -ZEPHYR_EPERM;
  } else if (--mutex->lock_count == 0) {
    // Reached only by the outermost unlock; inner ones just lower the count and wake nobody.
    mutex->owner = nullptr;
    kernel_notify();
  }
  kernel_unlock();
  return rc;
}

// ------------------------------------------------------------- semaphores

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit) {
  if (limit == 0 || initial_count > limit) return -ZEPHYR_EINVAL;
  kernel_lock();
  sem->count = initial_count;
  sem->limit = limit;
  kernel_unlock();
  return 0;
}

void k_sem_give(struct k_sem *sem) {
  kernel_lock();
  // The count stops at the limit, so a give on a full semaphore has no effect and is not reported.
  if (sem->count < sem->limit) {
    sem->count++;
    kernel_notify();
  }
  kernel_unlock();
}

int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
  bool taken = kernel_wait(
      [&] {
        if (sem->count == 0) return false;
        sem->count--;
        return true;
      },
      timeout);
  if (taken) return 0;
  return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || in_isr() ? -ZEPHYR_EBUSY : -ZEPHYR_EAGAIN;
}

unsigned int k_sem_count_get(struct k_sem *sem) {
  kernel_lock();
  unsigned int count = sem->count;
  kernel_unlock();
  return count;
}

void k_sem_reset(struct k_sem *sem) {
  kernel_lock();
  // The limit is kept, so the semaphore can be given again without another init.
  sem->count = 0;
  kernel_unlock();
}

// --------------------------------------------------------- message queues

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
  kernel_lock();
  // Only the pointer is kept: the caller's buffer must hold `max_msgs` * `msg_size` bytes and
  // outlive the queue's use.
  msgq->buffer = buffer;
  msgq->msg_size = msg_size;
  msgq->max_msgs = max_msgs;
  msgq->read_index = 0;
  msgq->used_msgs = 0;
  kernel_unlock();
}

// Wraps a running index into the ring: with 4 slots, reading at 3 and 2 messages queued, the next
// put goes to index 5, which is slot 1.
static char *msgq_slot(struct k_msgq *msgq, uint32_t index) {
  return msgq->buffer + (size_t)(index % msgq->max_msgs) * msgq->msg_size;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
  bool put = kernel_wait(
      [&] {
        // This also keeps a queue with `max_msgs` 0 away from the modulo in `msgq_slot`.
        if (msgq->used_msgs >= msgq->max_msgs) return false;
        memcpy(msgq_slot(msgq, msgq->read_index + msgq->used_msgs), data, msgq->msg_size);
        msgq->used_msgs++;
        kernel_notify();
        return true;
      },
      timeout);
  if (put) return 0;
  return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || in_isr() ? -ZEPHYR_ENOMSG : -ZEPHYR_EAGAIN;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
  bool got = kernel_wait(
      [&] {
        if (msgq->used_msgs == 0) return false;
        memcpy(data, msgq_slot(msgq, msgq->read_index), msgq->msg_size);
        msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
        msgq->used_msgs--;
        // Wakes waiters because a slot is now free for a blocked put.
        kernel_notify();
        return true;
      },
      timeout);
  if (got) return 0;
  return K_TIMEOUT_EQ(timeout, K_NO_WAIT) || in_isr() ? -ZEPHYR_ENOMSG : -ZEPHYR_EAGAIN;
}

int k_msgq_peek(struct k_msgq *msgq, void *data) {
  kernel_lock();
  int rc = -ZEPHYR_ENOMSG;
  if (msgq->used_msgs > 0) {
    // Copies the oldest message without moving the read index, so the next get returns it again.
    memcpy(data, msgq_slot(msgq, msgq->read_index), msgq->msg_size);
    rc = 0;
  }
  kernel_unlock();
  return rc;
}

void k_msgq_purge(struct k_msgq *msgq) {
  kernel_lock();
  // The buffer's bytes are left alone; zeroing the count makes every slot free, which may let
  // blocked puts proceed.
  msgq->read_index = 0;
  msgq->used_msgs = 0;
  kernel_notify();
  kernel_unlock();
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
  kernel_lock();
  uint32_t used = msgq->used_msgs;
  kernel_unlock();
  return used;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
  kernel_lock();
  uint32_t free_msgs = msgq->max_msgs - msgq->used_msgs;
  kernel_unlock();
  return free_msgs;
}

// ----------------------------------------------------------- poll signals

void k_poll_signal_init(struct k_poll_signal *sig) {
  kernel_lock();
  sig->signaled = 0;
  sig->result = 0;
  kernel_unlock();
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
  kernel_lock();
  // Signals do not queue: raising again before a reset replaces the earlier result.
  sig->result = result;
  sig->signaled = 1;
  kernel_notify();
  kernel_unlock();
  return 0;
}

// Reads flag and result under one lock, so they belong to the same raise, and leaves the signal
// raised.
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
  kernel_lock();
  *signaled = sig->signaled;
  *result = sig->result;
  kernel_unlock();
}

void k_poll_signal_reset(struct k_poll_signal *sig) {
  kernel_lock();
  // The last result stays readable; only the flag is cleared.
  sig->signaled = 0;
  kernel_unlock();
}

}  // extern "C"

// Events, message queues, mutexes, semaphores and poll signals.

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <zephyr/kernel.h>
#include <zephyr_sim/kernel_sim.h>

#include "test_util.h"

using ztest::Clock;
using ztest::eventually;
using ztest::ms_since;

namespace {

// Runs `fn` on another thread after `delay_ms`; joins on destruction.
class Later {
 public:
  // The delay and the callable are copied into the thread's lambda, so it does not depend on the
  // constructor's arguments. Whatever the callable itself refers to must still outlive this
  // object.
  template <class F>
  Later(int delay_ms, F fn) : thread_([=] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      fn();
    }) {}
  // Leaving the scope waits for the callback to finish. Objects the callback uses should therefore
  // be declared before the Later, so that they are destroyed after it.
  ~Later() { thread_.join(); }

 private:
  std::thread thread_;
};

// ----------------------------------------------------------------- events

struct EventCase {
  // Also becomes the test name suffix, so it must be unique and hold only characters valid in a
  // test name.
  const char *name;
  uint32_t preset;       // bits set before the wait
  bool reset;
  uint32_t wait_mask;
  int set_after_ms;      // -1: nothing set during the wait
  uint32_t set_bits;
  bool set_in_isr;
  int timeout_ms;        // relative time-out (-1: use absolute_ms)
  // Read only when timeout_ms is negative; a negative value here puts the deadline in the past.
  int absolute_ms;       // deadline from now as an absolute uptime tick
  uint32_t expect;       // result of the wait
  double min_ms, max_ms; // how long it may take
};

// Found by the test library through the argument's type, so a failure shows the case name instead
// of raw bytes.
void PrintTo(const EventCase &c, std::ostream *os) { *os << c.name; }

class EventWait : public ::testing::TestWithParam<EventCase> {};

// Each row presets bits, optionally starts a delayed setter, then checks both the result of the
// wait and how long it took.
TEST_P(EventWait, ClearsThenWaitsForABitOrTheDeadline) {
  const EventCase &c = GetParam();
  // Static so that the interrupt callback, which captures nothing, can reach it. It is initialised
  // again for each case.
  static k_event ev;
  k_event_init(&ev);
  k_event_post(&ev, c.preset);
  // Uptime runs at 10 ticks per millisecond, so an absolute_ms of 40 becomes a deadline 400 ticks
  // from now.
  k_timeout_t timeout = c.timeout_ms >= 0
                            ? K_MSEC(c.timeout_ms)
                            : K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + c.absolute_ms * 10);
  auto start = Clock::now();
  uint32_t got;
  double took;
  {
    // The inner scope joins the setter before the next case can initialise the shared event again.
    std::unique_ptr<Later> setter;
    if (c.set_after_ms >= 0) {
      static uint32_t bits;
      bits = c.set_bits;
      bool isr = c.set_in_isr;
      // The interrupt path posts, which adds bits, and the thread path sets, which replaces them.
      // Either must wake the wait.
      setter = std::make_unique<Later>(c.set_after_ms, [isr] {
        if (isr) {
          zsim_irq_run([](void *) { k_event_post(&ev, bits); }, nullptr);
        } else {
          k_event_set(&ev, bits);
        }
      });
    }
    got = k_event_wait(&ev, c.wait_mask, c.reset, timeout);
    // Taken before the scope ends, so the time spent joining the setter is not counted.
    took = ms_since(start);
  }
  EXPECT_EQ(got, c.expect);
  EXPECT_GE(took, c.min_ms);
  EXPECT_LT(took, c.max_ms);
}

// For example, BitOutsideTheMaskDoesNotEndIt waits for mask 2 while bit 1 arrives after 10 ms, so
// the wait runs its full 60 ms and answers 0. Lower bounds sit just under the nominal time to
// allow for rounding, and upper bounds are wide to tolerate a loaded host.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventWait,
    ::testing::Values(
        EventCase{"BitSetBeforeTheWaitIsCleared", 1, true, 1, -1, 0, false, 40, 0, 0, 39.9, 2000},
        EventCase{"WithoutResetASetBitEndsAtOnce", 1, false, 1, -1, 0, false, 2000, 0, 1, 0, 1000},
        EventCase{"BitSetDuringTheWaitEndsIt", 0, true, 1, 20, 1, false, 5000, 0, 1, 15, 4000},
        EventCase{"BitSetByAnInterruptEndsIt", 1, true, 1, 20, 1, true, 5000, 0, 1, 15, 4000},
        EventCase{"BitOutsideTheMaskDoesNotEndIt", 0, true, 2, 10, 1, false, 60, 0, 0, 59.9, 3000},
        EventCase{"AnyOfTheMaskEndsIt", 0, true, 6, 10, 4, false, 5000, 0, 4, 5, 4000},
        EventCase{"AbsoluteDeadlinePasses", 1, true, 1, -1, 0, false, -1, 40, 0, 39, 2000},
        EventCase{"AbsoluteDeadlineAlreadyPassed", 0, true, 1, -1, 0, false, -1, -1000, 0, 0,
                  1000}),
    [](const ::testing::TestParamInfo<EventCase> &info) { return std::string(info.param.name); });

TEST(Event, BitsStaySetAfterTheWaitAndSetReplacesThem) {
  k_event ev;
  k_event_init(&ev);
  // Post, set and clear all answer the bits as they were before the call, here none.
  EXPECT_EQ(k_event_post(&ev, 0x5), 0u);
  // The answer holds only the bits inside the mask: 0x5 & 0x4 is 0x4. The event itself keeps 0x5,
  // as the next wait shows.
  EXPECT_EQ(k_event_wait(&ev, 0x4, false, K_NO_WAIT), 0x4u);
  EXPECT_EQ(k_event_wait(&ev, 0xff, false, K_NO_WAIT), 0x5u);
  // Set replaces the whole value, so 0x5 becomes 0x2, where a post would have left 0x7.
  EXPECT_EQ(k_event_set(&ev, 0x2), 0x5u);
  EXPECT_EQ(k_event_wait(&ev, 0xff, false, K_NO_WAIT), 0x2u);
  EXPECT_EQ(k_event_clear(&ev, 0x2), 0x2u);
  EXPECT_EQ(k_event_wait(&ev, 0xff, false, K_NO_WAIT), 0u);
}

TEST(Event, WaitAllNeedsEveryBit) {
  static k_event ev;
  k_event_init(&ev);
  k_event_post(&ev, 0x1);
  // With one of the two bits present the wait times out and answers 0, not the partial match.
  EXPECT_EQ(k_event_wait_all(&ev, 0x3, false, K_MSEC(20)), 0u);
  // The post adds 0x2 to the 0x1 already there, completing the mask 0x3 during the second wait.
  Later set(10, [] { k_event_post(&ev, 0x2); });
  EXPECT_EQ(k_event_wait_all(&ev, 0x3, false, K_SECONDS(5)), 0x3u);
}

// --------------------------------------------------------- message queues

TEST(Msgq, OneByteMessagesComeOutInOrderAcrossTheRingEnd) {
  char ring[4];
  k_msgq q;
  k_msgq_init(&q, ring, 1, 4);
  char out;
  // Slots 0 to 2 are filled and two are read back. The next three messages then go to slot 3 and
  // wrap to 0 and 1, which fills the ring while its oldest message, 'c', sits at slot 2.
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(k_msgq_put(&q, &c, K_NO_WAIT), 0);
  for (char c : {'a', 'b'}) {
    ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
    EXPECT_EQ(out, c);
  }
  for (char c : {'d', 'e', 'f'}) ASSERT_EQ(k_msgq_put(&q, &c, K_NO_WAIT), 0);
  EXPECT_EQ(k_msgq_num_used_get(&q), 4u);
  EXPECT_EQ(k_msgq_num_free_get(&q), 0u);
  char full = 'x';
  EXPECT_EQ(k_msgq_put(&q, &full, K_NO_WAIT), -ZEPHYR_ENOMSG);
  // Peek leaves the message in place, so 'c' is also the first one read by the loop below.
  ASSERT_EQ(k_msgq_peek(&q, &out), 0);
  EXPECT_EQ(out, 'c');
  for (char c : {'c', 'd', 'e', 'f'}) {
    ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
    EXPECT_EQ(out, c);
  }
  EXPECT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), -ZEPHYR_ENOMSG);
  EXPECT_EQ(k_msgq_peek(&q, &out), -ZEPHYR_ENOMSG);
}

TEST(Msgq, WiderMessagesAreCopiedWhole) {
  alignas(4) char ring[3 * sizeof(uint32_t)];
  k_msgq q;
  k_msgq_init(&q, ring, sizeof(uint32_t), 3);
  // Two messages per round in a ring of three move the start by two slots each time, to 0, 2, 1
  // and round again, so messages are copied across the ring end at different points.
  for (uint32_t round = 0; round < 10; round++) {
    // The values change every round, so data left over from an earlier round cannot pass for the
    // new message.
    uint32_t in[2] = {0x11223344u + round, 0xa5a5a5a5u ^ round};
    for (uint32_t v : in) ASSERT_EQ(k_msgq_put(&q, &v, K_NO_WAIT), 0);
    for (uint32_t v : in) {
      uint32_t out = 0;
      ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
      EXPECT_EQ(out, v);
    }
  }
}

TEST(Msgq, PurgeDropsEverything) {
  char ring[4];
  k_msgq q;
  k_msgq_init(&q, ring, 1, 4);
  for (char c : {'a', 'b', 'c'}) k_msgq_put(&q, &c, K_NO_WAIT);
  k_msgq_get(&q, ring, K_NO_WAIT);  // move the read position off the start
  k_msgq_purge(&q);
  char out;
  EXPECT_EQ(k_msgq_num_used_get(&q), 0u);
  EXPECT_EQ(k_msgq_num_free_get(&q), 4u);
  EXPECT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), -ZEPHYR_ENOMSG);
  char z = 'z';
  // A put and get after the purge show that the read and write positions still agree.
  ASSERT_EQ(k_msgq_put(&q, &z, K_NO_WAIT), 0);
  ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
  EXPECT_EQ(out, 'z');
}

TEST(Msgq, GetTimesOutWithEagain) {
  char ring[2];
  k_msgq q;
  k_msgq_init(&q, ring, 1, 2);
  char out;
  auto start = Clock::now();
  // A wait that runs out answers EAGAIN, while a call that may not wait answers ENOMSG on an empty
  // queue.
  EXPECT_EQ(k_msgq_get(&q, &out, K_MSEC(30)), -ZEPHYR_EAGAIN);
  EXPECT_GE(ms_since(start), 29.9);
}

TEST(Msgq, PutFromAnInterruptWakesAWaitingGet) {
  // The queue and its storage are static because the interrupt callback captures nothing.
  static char ring[2];
  static k_msgq q;
  k_msgq_init(&q, ring, 1, 2);
  char out = 0;
  auto start = Clock::now();
  {
    Later isr(20, [] {
      zsim_irq_run(
          [](void *) {
            char c = 'k';
            k_msgq_put(&q, &c, K_NO_WAIT);
          },
          nullptr);
    });
    EXPECT_EQ(k_msgq_get(&q, &out, K_SECONDS(5)), 0);
  }
  EXPECT_EQ(out, 'k');
  // Well below the 5 second time-out, so the get was woken by the put and did not merely find the
  // message at the end.
  EXPECT_LT(ms_since(start), 4000);
}

TEST(Msgq, BlockedPutGoesThroughWhenRoomIsMade) {
  static char ring[1];
  static k_msgq q;
  k_msgq_init(&q, ring, 1, 1);
  char a = 'a';
  ASSERT_EQ(k_msgq_put(&q, &a, K_NO_WAIT), 0);
  // Starts at 1, which is neither success nor a negative error, so reading 1 means the put is
  // still waiting. It is atomic because it is read while the other thread runs.
  std::atomic<int> rc{1};
  std::thread putter([&] {
    char b = 'b';
    rc = k_msgq_put(&q, &b, K_FOREVER);
  });
  // Gives the other thread time to reach its blocking put.
  k_msleep(20);
  EXPECT_EQ(rc, 1) << "put into a full queue did not wait";
  char out;
  ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
  EXPECT_EQ(out, 'a');
  // Once joined, the put has stored 'b', so the no-wait get below cannot come too early.
  putter.join();
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(k_msgq_get(&q, &out, K_NO_WAIT), 0);
  EXPECT_EQ(out, 'b');
}

// ---------------------------------------------------------------- mutexes

// What another thread gets from a lock attempt (unlocking at once on success).
int lock_from_other_thread(k_mutex *m, k_timeout_t timeout) {
  // A separate thread is needed because the owner could simply lock again. Waiting for it to end
  // makes the plain rc readable here and gives a successful lock back before returning.
  int rc = 1;
  std::thread t([&] {
    rc = k_mutex_lock(m, timeout);
    if (rc == 0) k_mutex_unlock(m);
  });
  t.join();
  return rc;
}

TEST(Mutex, IsRecursiveAndRefusesOtherThreadsWithoutWaiting) {
  k_mutex m;
  k_mutex_init(&m);
  ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
  ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
  // The owner locks again without waiting; if recursion were not counted, this call would hang.
  ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
  EXPECT_EQ(lock_from_other_thread(&m, K_NO_WAIT), -ZEPHYR_EBUSY);
  EXPECT_EQ(k_mutex_unlock(&m), 0);
  EXPECT_EQ(k_mutex_unlock(&m), 0);
  // Three locks and two unlocks leave one level held, so other threads must still be refused.
  EXPECT_EQ(lock_from_other_thread(&m, K_NO_WAIT), -ZEPHYR_EBUSY) << "freed before the last unlock";
  EXPECT_EQ(k_mutex_unlock(&m), 0);
  EXPECT_EQ(lock_from_other_thread(&m, K_NO_WAIT), 0);
  // Unlocking a mutex nobody holds answers EINVAL, unlike the EPERM a thread gets for one held by
  // another.
  EXPECT_EQ(k_mutex_unlock(&m), -ZEPHYR_EINVAL);
}

TEST(Mutex, OnlyTheOwnerUnlocks) {
  k_mutex m;
  k_mutex_init(&m);
  ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
  int rc = 0;
  std::thread t([&] { rc = k_mutex_unlock(&m); });
  t.join();
  EXPECT_EQ(rc, -ZEPHYR_EPERM);
  // The refused unlock must not have released the mutex.
  EXPECT_EQ(lock_from_other_thread(&m, K_NO_WAIT), -ZEPHYR_EBUSY);
  EXPECT_EQ(k_mutex_unlock(&m), 0);
}

TEST(Mutex, TimedLockGivesUpAndAWaitingLockGetsItOnRelease) {
  k_mutex m;
  k_mutex_init(&m);
  ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
  auto start = Clock::now();
  // A timed attempt that runs out answers EAGAIN, where a no-wait attempt answers EBUSY.
  EXPECT_EQ(lock_from_other_thread(&m, K_MSEC(30)), -ZEPHYR_EAGAIN);
  EXPECT_GE(ms_since(start), 29.9);

  std::atomic<int> rc{1};
  std::thread waiter([&] {
    rc = k_mutex_lock(&m, K_FOREVER);
    k_mutex_unlock(&m);
  });
  k_msleep(20);
  // Still the starting value, so the waiter has not got the lock while this thread holds it.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(k_mutex_unlock(&m), 0);
  waiter.join();
  EXPECT_EQ(rc, 0);
}

// ------------------------------------------------------------- semaphores

TEST(Sem, CountsUpToItsLimit) {
  k_sem s;
  // A limit of zero is refused, and so is an initial count of 3 above a limit of 2.
  EXPECT_EQ(k_sem_init(&s, 0, 0), -ZEPHYR_EINVAL);
  EXPECT_EQ(k_sem_init(&s, 3, 2), -ZEPHYR_EINVAL);
  ASSERT_EQ(k_sem_init(&s, 1, 2), 0);
  k_sem_give(&s);
  k_sem_give(&s);  // at the limit: no effect
  EXPECT_EQ(k_sem_count_get(&s), 2u);
  EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
  EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
  // Two takes have used up the count of 2. Without waiting the answer is EBUSY; the timed take
  // below answers EAGAIN.
  EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), -ZEPHYR_EBUSY);
  auto start = Clock::now();
  EXPECT_EQ(k_sem_take(&s, K_MSEC(25)), -ZEPHYR_EAGAIN);
  EXPECT_GE(ms_since(start), 24.9);
}

TEST(Sem, GiveFromAnInterruptWakesATake) {
  static k_sem s;
  k_sem_init(&s, 0, 1);
  Later isr(15, [] { zsim_irq_run([](void *) { k_sem_give(&s); }, nullptr); });
  EXPECT_EQ(k_sem_take(&s, K_SECONDS(5)), 0);
  // The waiting take consumed the give, so no count is left over.
  EXPECT_EQ(k_sem_count_get(&s), 0u);
}

// ----------------------------------------------------------- poll signals

TEST(PollSignal, RaiseIsSeenUntilReset) {
  static k_poll_signal sig;
  k_poll_signal_init(&sig);
  // 9 is not an expected answer, so the checks below show that the call really wrote its outputs.
  unsigned signaled = 9;
  int result = 9;
  k_poll_signal_check(&sig, &signaled, &result);
  EXPECT_EQ(signaled, 0u);

  { Later driver(5, [] { zsim_irq_run([](void *) { k_poll_signal_raise(&sig, -5); }, nullptr); }); }
  // The driver thread was joined at the end of its block, so the raise has already happened.
  k_poll_signal_check(&sig, &signaled, &result);
  EXPECT_EQ(signaled, 1u);
  EXPECT_EQ(result, -5);

  k_poll_signal_reset(&sig);
  k_poll_signal_check(&sig, &signaled, &result);
  EXPECT_EQ(signaled, 0u);
  // A raise with result 0 must still count as signaled: the flag is separate from the value.
  EXPECT_EQ(k_poll_signal_raise(&sig, 0), 0);
  k_poll_signal_check(&sig, &signaled, &result);
  EXPECT_EQ(signaled, 1u);
  EXPECT_EQ(result, 0);
}

}  // namespace

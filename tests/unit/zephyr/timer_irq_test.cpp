// Kernel timer and interrupt context: the 1 ms tick, stopping, and the
// interrupt lock that keeps handlers and other threads out.

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <zephyr/kernel.h>
#include <zephyr_sim/kernel_sim.h>

#include "test_util.h"

using ztest::Clock;
using ztest::eventually;
using ztest::ms_since;

namespace {

// Checks when timer handlers and simulated interrupts run, and what the interrupt and scheduler
// locks keep out. In the timer tests probe_tick records each call in this shared probe, while the
// test thread sets flags and reads the counters. The lock tests take a lock, busy-wait while work
// falls due, and compare what ran before and after the release. The fixture attaches the probe
// before any start and stops the timer before the probe goes away.
struct TickProbe {
  std::atomic<int> calls{0};
  std::atomic<int> outside_isr{0};  // calls that did not see interrupt context
  std::atomic<int> overlapped{0};   // calls that ran while the test held the lock
  std::atomic<bool> test_holds_lock{false};
  std::atomic<bool> inside{false};
  // Not atomic, like give_sem below, so set both before the timer starts.
  uint32_t busy_us = 0;             // work each call does
  k_sem *give_sem = nullptr;        // given on every call when set
};

void probe_tick(k_timer *timer) {
  auto *p = static_cast<TickProbe *>(k_timer_user_data_get(timer));
  // Raised first and lowered last, with the count updated in between. A test that finds it false
  // after stopping the timer therefore also sees the final count.
  p->inside = true;
  if (!k_is_in_isr()) p->outside_isr++;
  if (p->test_holds_lock) p->overlapped++;
  if (p->busy_us != 0) k_busy_wait(p->busy_us);
  if (p->give_sem != nullptr) k_sem_give(p->give_sem);
  p->calls++;
  p->inside = false;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    k_timer_init(&timer_, probe_tick, nullptr);
    k_timer_user_data_set(&timer_, &probe_);
  }
  // The handler uses probe_, so the timer must be stopped before the fixture is destroyed.
  void TearDown() override { k_timer_stop(&timer_); }
  // Ten ticks are 1 ms, used both for the first expiry and for the period.
  void start_ms_tick() { k_timer_start(&timer_, K_TICKS(10), K_TICKS(10)); }

  k_timer timer_{};
  TickProbe probe_;
};

TEST_F(TimerTest, TenTickPeriodRunsTheHandlerEveryMillisecondInInterruptContext) {
  EXPECT_FALSE(k_is_in_isr());
  auto start = Clock::now();
  start_ms_tick();
  k_msleep(1000);
  k_timer_stop(&timer_);
  double elapsed = ms_since(start);
  // Copied after the stop, as the reference for the later check that no call follows.
  int calls = probe_.calls;
  // About one call per millisecond that passed; a loaded host may delay some.
  EXPECT_GE(calls, (int)(0.8 * elapsed)) << "elapsed " << elapsed << " ms";
  // For 1000 ms elapsed the accepted range is 800 to 1022 calls. The upper side is tight because a
  // timer should not run ahead of its period.
  EXPECT_LE(calls, (int)(1.02 * elapsed) + 2) << "elapsed " << elapsed << " ms";
  EXPECT_EQ(probe_.outside_isr, 0);
  EXPECT_FALSE(k_is_in_isr());

  // Some thirty periods long, so a timer that was still running would show.
  k_msleep(30);
  EXPECT_EQ(probe_.calls, calls) << "handler ran after k_timer_stop returned";
}

TEST_F(TimerTest, StopWaitsForARunningHandlerAndNoCallFollows) {
  probe_.busy_us = 2000;  // long enough that stops often land mid-call
  for (int round = 0; round < 10; round++) {
    start_ms_tick();
    // Waits until a call is in progress, so that the stop has a running handler to wait for.
    ASSERT_TRUE(eventually([&] { return probe_.inside.load(); }));
    k_timer_stop(&timer_);
    EXPECT_FALSE(probe_.inside) << "k_timer_stop returned while the handler ran";
    int after = probe_.calls;
    k_msleep(5);
    EXPECT_EQ(probe_.calls, after) << "round " << round;
  }
}

// The owner may reuse a timer's memory once k_timer_stop returns, even when
// an expiry was due while interrupts were locked (the sanitizer build sees
// any later access to the freed timer).
TEST(TimerMemory, IsNotTouchedAfterStopEvenWithAnExpiryPending) {
  static std::atomic<int> calls{0};
  for (int round = 0; round < 20; round++) {
    // On the heap, so that its memory can really be given back after the stop.
    auto *t = new k_timer{};
    k_timer_init(t, [](k_timer *) { calls++; }, nullptr);
    // The static counter keeps growing across rounds, so each round waits for a change from its
    // own starting value.
    int before = calls;
    k_timer_start(t, K_TICKS(10), K_TICKS(10));
    ASSERT_TRUE(eventually([&] { return calls > before; }));
    unsigned key = irq_lock();
    // 3 ms covers about three periods, so an expiry is pending when the timer is stopped under the
    // lock.
    k_busy_wait(3000);  // an expiry falls due meanwhile
    k_timer_stop(t);
    irq_unlock(key);
    // Overwriting before the delete spoils the old contents for anything that still used the
    // timer.
    memset(static_cast<void *>(t), 0xa5, sizeof *t);
    delete t;
    int after = calls;
    k_msleep(3);
    EXPECT_EQ(calls, after);
  }
}

TEST_F(TimerTest, OneShotExpiresOnceAfterItsDuration) {
  auto start = Clock::now();
  // A zero period makes the timer expire once only.
  k_timer_start(&timer_, K_MSEC(20), K_NO_WAIT);
  ASSERT_TRUE(eventually([&] { return probe_.calls.load() == 1; }));
  EXPECT_GE(ms_since(start), 19.9);
  k_msleep(40);
  EXPECT_EQ(probe_.calls, 1);
  // Reading the status answers the expiries since the last read and clears them, hence 1 and then
  // 0.
  EXPECT_EQ(k_timer_status_get(&timer_), 1u);
  EXPECT_EQ(k_timer_status_get(&timer_), 0u);
}

TEST_F(TimerTest, StopCallsTheStopFunctionOnlyForARunningTimer) {
  static std::atomic<int> stops;
  // A static keeps its value when the test is repeated in one process, so it is set back here.
  stops = 0;
  // A second init adds the stop function. The user data is set again afterwards, so the test does
  // not rely on init keeping it.
  k_timer_init(&timer_, probe_tick, [](k_timer *) { stops++; });
  k_timer_user_data_set(&timer_, &probe_);
  // The timer was never started, so this stop must not reach the stop function.
  k_timer_stop(&timer_);
  EXPECT_EQ(stops, 0);
  // 500 ms is long enough for the stop to come first, which is why no handler call is expected.
  k_timer_start(&timer_, K_MSEC(500), K_NO_WAIT);
  k_timer_stop(&timer_);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(probe_.calls, 0);
}

TEST_F(TimerTest, IrqLockKeepsTheHandlerOutUntilUnlocked) {
  start_ms_tick();
  // Proves that the timer is ticking, so silence under the lock cannot be mistaken for a slow
  // start.
  ASSERT_TRUE(eventually([&] { return probe_.calls >= 3; }));

  unsigned key = irq_lock();
  // Raised after locking and lowered before unlocking, so a handler that sees it true really ran
  // inside the lock.
  probe_.test_holds_lock = true;
  int before = probe_.calls;
  k_busy_wait(30000);
  // Read before the unlock, because a pending handler may run as soon as interrupts are open
  // again.
  int during = probe_.calls;
  probe_.test_holds_lock = false;
  irq_unlock(key);

  EXPECT_EQ(during, before) << "handler ran while interrupts were locked";
  EXPECT_EQ(probe_.overlapped, 0);
  EXPECT_TRUE(eventually([&] { return probe_.calls > during; }, 500))
      << "handler did not run after unlock";
}

TEST_F(TimerTest, NestedIrqLockHoldsUntilTheOutermostUnlock) {
  start_ms_tick();
  ASSERT_TRUE(eventually([&] { return probe_.calls >= 1; }));

  unsigned outer = irq_lock();
  unsigned inner = irq_lock();
  // The keys stand for different earlier states, open and already locked. Each must go back to the
  // unlock that matches its own irq_lock, innermost first.
  EXPECT_NE(outer, inner);
  irq_unlock(inner);
  int before = probe_.calls;
  k_busy_wait(20000);
  EXPECT_EQ(probe_.calls, before) << "inner unlock re-enabled interrupts";
  irq_unlock(outer);
  EXPECT_TRUE(eventually([&] { return probe_.calls > before; }, 500));
}

TEST_F(TimerTest, BlockingWaitUnderIrqLockLetsHandlersRunThenLocksAgain) {
  k_sem sem;
  ASSERT_EQ(k_sem_init(&sem, 0, 1), 0);
  probe_.give_sem = &sem;
  start_ms_tick();

  unsigned key = irq_lock();
  // The handler gives the semaphore: the wait can end only if it runs.
  EXPECT_EQ(k_sem_take(&sem, K_SECONDS(5)), 0);
  k_sem_reset(&sem);
  probe_.test_holds_lock = true;
  // Handlers ran during the wait, so the reference count is taken only after the take has
  // returned.
  int before = probe_.calls;
  k_busy_wait(20000);
  EXPECT_EQ(probe_.calls, before) << "the lock was not taken back after the wait";
  probe_.test_holds_lock = false;
  irq_unlock(key);
  EXPECT_EQ(probe_.overlapped, 0);
}

TEST(IrqLock, ExcludesOtherThreadsThatLockInterrupts) {
  std::atomic<bool> other_got_lock{false};
  unsigned key = irq_lock();
  std::thread other([&] {
    unsigned k = irq_lock();
    other_got_lock = true;
    irq_unlock(k);
  });
  // Gives the other thread 30 ms to start and run into the lock.
  k_busy_wait(30000);
  EXPECT_FALSE(other_got_lock) << "another thread got past irq_lock";
  // Must come before the join: the other thread cannot finish while this one holds the lock.
  irq_unlock(key);
  other.join();
  EXPECT_TRUE(other_got_lock);
}

TEST(IrqLock, SimulatedInterruptWaitsForTheLockAndRunsInInterruptContext) {
  static std::atomic<int> runs{0};
  static std::atomic<bool> saw_isr{false};
  runs = 0;
  unsigned key = irq_lock();
  // This thread plays the hardware; its callback captures nothing, so the results go into statics.
  std::thread device([] {
    zsim_irq_run(
        [](void *) {
          saw_isr = k_is_in_isr();
          runs++;
        },
        nullptr);
  });
  k_busy_wait(20000);
  EXPECT_EQ(runs, 0) << "interrupt ran while locked";
  irq_unlock(key);
  device.join();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(saw_isr);
  EXPECT_FALSE(k_is_in_isr());
}

TEST(IrqLock, WaitsInInterruptContextDoNotBlock) {
  static k_sem sem;
  static k_msgq q;
  static char ring[1];
  static int sem_rc, put_rc, get_rc;
  k_sem_init(&sem, 0, 1);
  k_msgq_init(&q, ring, 1, 1);
  char c = 'a';
  // Fills the only slot, so that the put from the interrupt finds no room.
  ASSERT_EQ(k_msgq_put(&q, &c, K_NO_WAIT), 0);
  auto start = Clock::now();
  // Each call meets a state that would block a thread: an empty semaphore, a full queue, then a
  // queue emptied by the purge. In interrupt context each must answer as if told not to wait,
  // whatever its time-out.
  zsim_irq_run(
      [](void *) {
        char x = 'b';
        sem_rc = k_sem_take(&sem, K_FOREVER);
        put_rc = k_msgq_put(&q, &x, K_FOREVER);
        k_msgq_purge(&q);
        get_rc = k_msgq_get(&q, &x, K_SECONDS(10));
      },
      nullptr);
  // Far below the 10 second time-out of the get, so a real wait would show.
  EXPECT_LT(ms_since(start), 1000);
  EXPECT_EQ(sem_rc, -ZEPHYR_EBUSY);
  EXPECT_EQ(put_rc, -ZEPHYR_ENOMSG);
  EXPECT_EQ(get_rc, -ZEPHYR_ENOMSG);
}

TEST(SchedLock, KeepsOutThreadsThatRunUnderTheSchedulerLock) {
  std::atomic<bool> worked{false};
  k_sched_lock();
  // Locked twice, so the first unlock below must leave the scheduler locked.
  k_sched_lock();
  std::thread worker([&] {
    // The worker takes the lock too; this is what holds it back while the main thread has it.
    k_sched_lock();
    worked = true;
    k_sched_unlock();
  });
  k_sched_unlock();
  k_busy_wait(20000);
  EXPECT_FALSE(worked) << "inner unlock released the scheduler";
  // The outermost unlock lets the worker go on, so it must precede the join.
  k_sched_unlock();
  worker.join();
  EXPECT_TRUE(worked);
}

}  // namespace

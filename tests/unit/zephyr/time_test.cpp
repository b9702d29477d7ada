// Uptime, time-outs, time points and sleeping.

#include <thread>

#include <gtest/gtest.h>
#include <zephyr/kernel.h>

#include "test_util.h"

using ztest::Clock;
using ztest::ms_since;

namespace {

// Compares the kernel's uptime, time-outs, deadlines and sleeps with the host's steady clock. A
// tick lasts 100 microseconds, so tick counts are milliseconds times ten. The table of time-out
// builders is checked without waiting, while the rate, deadline and sleep tests let real time pass
// and allow some slack for rounding and a busy host.
TEST(Uptime, NeverGoesBackwards) {
  int64_t last = k_uptime_ticks();
  for (int i = 0; i < 200000; i++) {
    int64_t now = k_uptime_ticks();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(Uptime, CountsTenThousandTicksPerSecond) {
  auto start = Clock::now();
  int64_t t0 = k_uptime_ticks();
  int64_t m0 = k_uptime_get();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int64_t t1 = k_uptime_ticks();
  int64_t m1 = k_uptime_get();
  double host_ms = ms_since(start);
  double ticks_per_ms = (double)(t1 - t0) / host_ms;
  // About 3000 ticks should pass in 300 ms. Dividing by the measured time keeps a long oversleep
  // from failing the test.
  EXPECT_NEAR(ticks_per_ms, 10.0, 0.3);
  EXPECT_NEAR((double)(m1 - m0), host_ms, 10.0);
  // Ticks are read before milliseconds, so ms cannot be below t / 10; the 50 ms above it allow for
  // a pause between the two reads.
  int64_t t = k_uptime_ticks();
  int64_t ms = k_uptime_get();
  EXPECT_GE(ms, t / 10);
  EXPECT_LE(ms, t / 10 + 50);
}

struct TimeoutCase {
  const char *name;
  k_timeout_t timeout;
  // Expected encoding: zero or more is a relative count, -1 is forever, and anything below -1 is
  // an absolute tick.
  int64_t ticks;
};

void PrintTo(const TimeoutCase &c, std::ostream *os) { *os << c.name; }

class TimeoutBuilders : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutBuilders, GiveTheTickCount) { EXPECT_EQ(GetParam().timeout.ticks, GetParam().ticks); }

// Microseconds round up to whole ticks, so 101 us becomes 2 and no wait is cut short. An absolute
// tick T is stored as -2 - T: 0 gives -2 and 1000 gives -1002, which keeps -1 free for forever.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutBuilders,
    ::testing::Values(TimeoutCase{"NoWait", K_NO_WAIT, 0}, TimeoutCase{"Forever", K_FOREVER, -1},
                      TimeoutCase{"OneMillisecond", K_MSEC(1), 10},
                      TimeoutCase{"NegativeMillisecondsAreZero", K_MSEC(-3), 0},
                      TimeoutCase{"Seconds", K_SECONDS(2), 20000},
                      TimeoutCase{"Ticks", K_TICKS(7), 7},
                      TimeoutCase{"TickCountMinusOneIsForever", K_TICKS(-1), -1},
                      TimeoutCase{"OtherNegativeTicksAreZero", K_TICKS(-5), 0},
                      TimeoutCase{"OneMicrosecondRoundsUp", K_USEC(1), 1},
                      TimeoutCase{"ExactTick", K_USEC(100), 1},
                      TimeoutCase{"JustOverATick", K_USEC(101), 2},
                      TimeoutCase{"HundredFiftyMicroseconds", K_USEC(150), 2},
                      TimeoutCase{"AbsoluteTickZero", K_TIMEOUT_ABS_TICKS(0), -2},
                      TimeoutCase{"AbsoluteTick", K_TIMEOUT_ABS_TICKS(1000), -1002}),
    [](const ::testing::TestParamInfo<TimeoutCase> &info) { return std::string(info.param.name); });

TEST(Timepoint, TurnsATimeoutIntoAFixedDeadline) {
  EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(sys_timepoint_calc(K_FOREVER)), K_FOREVER));
  EXPECT_TRUE(sys_timepoint_expired(sys_timepoint_calc(K_NO_WAIT)));

  k_timepoint_t tp = sys_timepoint_calc(K_MSEC(50));
  k_timeout_t left = sys_timepoint_timeout(tp);
  EXPECT_GT(left.ticks, 0);
  // 50 ms is 500 ticks, less whatever passed since the deadline was fixed.
  EXPECT_LE(left.ticks, 500);
  EXPECT_FALSE(sys_timepoint_expired(tp));
  k_msleep(20);
  EXPECT_LT(sys_timepoint_timeout(tp).ticks, left.ticks) << "the deadline moved with time";
  // With the 20 ms above this makes at least 60 ms, past the 50 ms deadline.
  k_msleep(40);
  EXPECT_TRUE(sys_timepoint_expired(tp));

  k_timepoint_t sooner = sys_timepoint_calc(K_MSEC(10));
  k_timepoint_t later = sys_timepoint_calc(K_MSEC(20));
  EXPECT_LT(sys_timepoint_cmp(sooner, later), 0);
  EXPECT_GT(sys_timepoint_cmp(later, sooner), 0);
  EXPECT_EQ(sys_timepoint_cmp(sooner, sooner), 0);
  // Forever sorts after any finite deadline.
  EXPECT_LT(sys_timepoint_cmp(later, sys_timepoint_calc(K_FOREVER)), 0);

  k_timepoint_t abs = sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(123456));
  // An absolute time-out already names its tick, so the current uptime is not added.
  EXPECT_EQ(abs.tick, 123456u);
}

TEST(Sleep, LastsAtLeastItsTime) {
  auto start = Clock::now();
  // A sleep that ran its full time answers 0, meaning nothing is left.
  EXPECT_EQ(k_msleep(30), 0);
  EXPECT_GE(ms_since(start), 29.9);
  start = Clock::now();
  k_sleep(K_USEC(5000));
  EXPECT_GE(ms_since(start), 4.9);
  start = Clock::now();
  k_busy_wait(5000);
  EXPECT_GE(ms_since(start), 4.9);
  start = Clock::now();
  // 200 ticks ahead is 20 ms. The upper bound would catch the absolute tick being taken for a
  // duration.
  k_sleep(K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + 200));
  EXPECT_GE(ms_since(start), 19.8);
  EXPECT_LT(ms_since(start), 2000);
}

}  // namespace

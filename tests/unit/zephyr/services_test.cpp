// Chip identity, random bytes, reboot, device readiness and thread priority.

#include <unistd.h>

#include <bitset>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zephyr/device.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/reboot.h>
#include <zephyr_sim/device_sim.h>
#include <zephyr_sim/kernel_sim.h>

namespace {

// --------------------------------------------------------------- chip id

class HwinfoTest : public ::testing::Test {
 protected:
  // The identity and the injected failure are kept outside the fixture, so they are reset on both
  // sides of a test and cannot leak into the next one.
  void SetUp() override { zsim_hwinfo_reset(); }
  void TearDown() override { zsim_hwinfo_reset(); }
};

TEST_F(HwinfoTest, DefaultIdentityIsSixteenFixedBytes) {
  uint8_t a[32], b[32];
  // The 0xee filler marks untouched bytes: after 16 bytes are written, a[16] must still hold it.
  memset(a, 0xee, sizeof a);
  ASSERT_EQ(hwinfo_get_device_id(a, sizeof a), 16);
  ASSERT_EQ(hwinfo_get_device_id(b, sizeof b), 16);
  EXPECT_EQ(memcmp(a, b, 16), 0);
  EXPECT_EQ(a[16], 0xee) << "wrote past the identity";
  uint8_t c[4];
  // A buffer shorter than the identity gets its leading bytes, and the answer is the number
  // copied.
  ASSERT_EQ(hwinfo_get_device_id(c, sizeof c), 4);
  EXPECT_EQ(memcmp(a, c, 4), 0);
}

TEST_F(HwinfoTest, IdentityOfUpToThirtyTwoBytesCanBeSet) {
  uint8_t id[33];
  // The values run from 0x80 to 0xa0, all different and non-zero, so a short or shifted copy
  // cannot match.
  for (int i = 0; i < 33; i++) id[i] = (uint8_t)(0x80 + i);
  uint8_t out[33];
  for (size_t len : {1u, 7u, 32u}) {
    ASSERT_EQ(zsim_hwinfo_set_device_id(id, len), 0);
    memset(out, 0, sizeof out);
    // The full 32 bytes are offered each time, so the answer must come from the identity's own
    // length, for example 7.
    ASSERT_EQ(hwinfo_get_device_id(out, 32), (ssize_t)len);
    EXPECT_EQ(memcmp(out, id, len), 0);
  }
  // Passing id + 1 makes the refused bytes differ from the stored ones, so even a partial
  // overwrite would fail the final comparison.
  EXPECT_EQ(zsim_hwinfo_set_device_id(id + 1, 33), -ZEPHYR_EINVAL);
  EXPECT_EQ(zsim_hwinfo_set_device_id(id + 1, 0), -ZEPHYR_EINVAL);
  ASSERT_EQ(hwinfo_get_device_id(out, 32), 32) << "a refused identity changed the old one";
  EXPECT_EQ(memcmp(out, id, 32), 0);
}

TEST_F(HwinfoTest, FailureAnswersTheErrorUntilCleared) {
  uint8_t out[32];
  // The chosen error is answered unchanged until it is replaced, and 0 brings the normal identity
  // back.
  zsim_hwinfo_set_failure(-ZEPHYR_EIO);
  EXPECT_EQ(hwinfo_get_device_id(out, sizeof out), -ZEPHYR_EIO);
  zsim_hwinfo_set_failure(-ZEPHYR_ENOSYS);
  EXPECT_EQ(hwinfo_get_device_id(out, sizeof out), -ZEPHYR_ENOSYS);
  zsim_hwinfo_set_failure(0);
  EXPECT_EQ(hwinfo_get_device_id(out, sizeof out), 16);
}

// ---------------------------------------------------------- random bytes

TEST(Csrand, FillsBuffersWithFreshRandomBytes) {
  // An empty request succeeds even with a null buffer.
  EXPECT_EQ(sys_csrand_get(nullptr, 0), 0);

  uint8_t a[64], b[64];
  memset(a, 0, sizeof a);
  memset(b, 0, sizeof b);
  ASSERT_EQ(sys_csrand_get(a, sizeof a), 0);
  ASSERT_EQ(sys_csrand_get(b, sizeof b), 0);
  // Two independent 64-byte draws match with a chance of 1 in 2^512, so equality means repeated
  // output.
  EXPECT_NE(memcmp(a, b, sizeof a), 0);

  // A long draw is filled to its end, and its bits are balanced.
  std::vector<uint8_t> big(1 << 16, 0);
  ASSERT_EQ(sys_csrand_get(big.data(), big.size()), 0);
  size_t ones = 0;
  for (uint8_t v : big) ones += std::bitset<8>(v).count();
  double bits = 8.0 * big.size();
  // 65536 bytes are 524288 bits, so the share of ones has a standard deviation of about 0.0007.
  // The tolerance of 0.01 is some 14 times that and does not fail by chance.
  EXPECT_NEAR(ones / bits, 0.5, 0.01);
  bool tail_all_zero = true;
  // The balance check alone would miss an unfilled tail: 64 zero bytes shift the ratio by only
  // about 0.0005.
  for (size_t i = big.size() - 64; i < big.size(); i++) tail_all_zero &= big[i] == 0;
  EXPECT_FALSE(tail_all_zero);
}

// ---------------------------------------------------------------- reboot

class RebootDeathTest : public ::testing::Test {
 protected:
  // In this style the child process runs the test binary afresh instead of continuing from a bare
  // fork, which suits a process that may have other threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RebootDeathTest, WithoutAHandlerTheProcessExitsWithTheRebootStatus) {
  EXPECT_EXIT(sys_reboot(SYS_REBOOT_WARM), ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_WARM), "");
  EXPECT_EXIT(sys_reboot(SYS_REBOOT_COLD), ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_COLD), "");
}

TEST_F(RebootDeathTest, TheHandlerDecidesAndAReturningHandlerStillEndsTheProcess) {
  // The handler is installed inside the child process, so the parent keeps its own setting. The
  // pattern is matched against the child's stderr, which proves that the handler ran and saw the
  // type.
  EXPECT_EXIT(
      {
        zsim_set_reboot_handler([](int type) {
          fprintf(stderr, "handler saw type %d\n", type);
          _exit(7);
        });
        sys_reboot(SYS_REBOOT_WARM);
      },
      ::testing::ExitedWithCode(7), "handler saw type 0");
  EXPECT_EXIT(
      {
        zsim_set_reboot_handler([](int type) { fprintf(stderr, "returning\n"); });
        sys_reboot(SYS_REBOOT_WARM);
      },
      ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_WARM), "returning");
}

TEST(Reboot, SettingAHandlerAnswersThePreviousOne) {
  zsim_reboot_handler_t h = [](int) {};
  EXPECT_EQ(zsim_set_reboot_handler(h), nullptr);
  // Passing null answers h and also removes it, leaving no handler for later tests.
  EXPECT_EQ(zsim_set_reboot_handler(nullptr), h);
}

// --------------------------------------------------------------- devices

int good_init(const device *) { return 0; }
int failing_init(const device *) { return -ZEPHYR_EIO; }

TEST(Device, ReadyOnceItsDriverInitialisedSuccessfully) {
  // Each device has its own zeroed state, so none starts out ready and one result cannot affect
  // another.
  device_state good_state{}, bad_state{}, plain_state{};
  device good{"good", nullptr, nullptr, &good_state, nullptr, good_init};
  device bad{"bad", nullptr, nullptr, &bad_state, nullptr, failing_init};
  // A device without an init function is expected to initialise successfully and become ready.
  device plain{"plain", nullptr, nullptr, &plain_state, nullptr, nullptr};

  EXPECT_FALSE(device_is_ready(nullptr));
  EXPECT_FALSE(device_is_ready(&good));
  EXPECT_EQ(zsim_device_init(&good), 0);
  EXPECT_TRUE(device_is_ready(&good));
  EXPECT_EQ(zsim_device_init(&bad), -ZEPHYR_EIO);
  EXPECT_FALSE(device_is_ready(&bad));
  EXPECT_EQ(zsim_device_init(&plain), 0);
  EXPECT_TRUE(device_is_ready(&plain));

  // The override works both ways: it clears a device whose init succeeded and readies one whose
  // init failed.
  zsim_device_set_ready(&good, false);
  EXPECT_FALSE(device_is_ready(&good));
  zsim_device_set_ready(&bad, true);
  EXPECT_TRUE(device_is_ready(&bad));
}

// --------------------------------------------------------------- threads

TEST(Thread, PriorityBelongsToTheCallingThread) {
  k_tid_t self = k_current_get();
  EXPECT_EQ(k_current_get(), self);
  k_thread_priority_set(self, 14);
  EXPECT_EQ(k_thread_priority_get(self), 14);
  k_tid_t other = nullptr;
  // Starts at -1 so that the expected 0 can only come from the thread.
  int other_prio = -1;
  std::thread t([&] {
    other = k_current_get();
    other_prio = k_thread_priority_get(other);
  });
  // Both variables are plain, so they may be read only after the join.
  t.join();
  EXPECT_NE(other, self);
  // A new thread starts at 0 and does not inherit the 14 set by its creator.
  EXPECT_EQ(other_prio, 0);
  EXPECT_EQ(k_thread_priority_get(self), 14);
}

}  // namespace

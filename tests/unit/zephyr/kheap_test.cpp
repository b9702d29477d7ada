// The kernel heap: k_malloc, k_calloc, k_realloc and k_free over the arena.

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <zephyr/kernel.h>
#include <zephyr_sim/kernel_sim.h>

namespace {

// Checks the allocator from outside, through returned pointers, the bytes kept in blocks and the
// counters that the simulator reports. SetUp empties the heap and records the arena's bounds,
// which inside() uses to judge pointers; stats() takes a fresh snapshot whenever it is called.
// Cases with fixed sizes pin the layout, 16 bytes of header per block and payloads rounded up to
// 8, and a random run then compares the heap with a model. Tests that free everything end by
// expecting one merged free block or no used blocks, so a leaked block shows there.
class KheapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zsim_kheap_reset(0), 0);
    zsim_kheap_bounds(&start_, &end_);
  }
  // Resetting with 0 restores the full capacity, so the 1024-byte limit set by one test does not
  // outlast it.
  void TearDown() override { zsim_kheap_reset(0); }

  bool inside(const void *p, size_t n) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    // The end bound is exclusive: a block may finish exactly at end_.
    return a >= start_ && a + n <= end_;
  }
  zsim_kheap_stats stats() const {
    zsim_kheap_stats s;
    zsim_kheap_get_stats(&s);
    return s;
  }

  uintptr_t start_ = 0, end_ = 0;
};

TEST_F(KheapTest, ArenaBoundsSpanItsCapacity) {
  EXPECT_EQ(zsim_kheap_capacity(), 16384u);
  EXPECT_EQ(end_ - start_, zsim_kheap_capacity());
  EXPECT_EQ(start_ % 8, 0u);
  zsim_kheap_stats s = stats();
  EXPECT_EQ(s.size, zsim_kheap_capacity());
  EXPECT_EQ(s.used_blocks, 0u);
  // An empty heap is one free block, and its own header takes 16 bytes: 16384 - 16 = 16368.
  EXPECT_EQ(s.largest_free, zsim_kheap_capacity() - 16);
}

TEST_F(KheapTest, BlocksAreAlignedDisjointAndInsideTheArena) {
  std::vector<std::pair<unsigned char *, size_t>> blocks;
  for (size_t n : {1u, 3u, 8u, 13u, 64u, 100u, 7u, 1000u}) {
    auto *p = static_cast<unsigned char *>(k_malloc(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_TRUE(inside(p, n));
    // The fill is the low byte of the size, 232 for 1000. It differs for all eight sizes, so an
    // overlap with any neighbour changes a checked byte.
    memset(p, (int)n, n);
    blocks.emplace_back(p, n);
  }
  for (auto &[p, n] : blocks) {
    for (size_t i = 0; i < n; i++) ASSERT_EQ(p[i], (unsigned char)n) << "blocks overlap";
  }
  zsim_kheap_stats s = stats();
  EXPECT_EQ(s.used_blocks, blocks.size());
  // used_bytes counts the sizes asked for, 1196 here, not the rounded payloads.
  EXPECT_EQ(s.used_bytes, 1u + 3 + 8 + 13 + 64 + 100 + 7 + 1000);
  for (auto &[p, n] : blocks) k_free(p);
  EXPECT_EQ(stats().used_blocks, 0u);
}

TEST_F(KheapTest, ExhaustionAnswersNullAndFreeingMergesEverythingBack) {
  std::vector<void *> blocks;
  for (;;) {
    void *p = k_malloc(100);
    if (p == nullptr) break;
    blocks.push_back(p);
    // Ends the test if the allocator never answers null; about 136 blocks are expected.
    ASSERT_LT(blocks.size(), 1000u);
  }
  // 104 payload bytes plus a 16-byte header each.
  EXPECT_EQ(blocks.size(), zsim_kheap_capacity() / 120);
  // 136 blocks take 16320 bytes, and the 64 left over are too few for another 120.
  EXPECT_EQ(k_malloc(100), nullptr);
  EXPECT_EQ(k_malloc(0), nullptr);
  // Free every other block first, then the rest: the holes must merge.
  for (size_t i = 0; i < blocks.size(); i += 2) k_free(blocks[i]);
  // Each hole offers 104 payload bytes. The last block, index 135, is still live and keeps the
  // 64-byte tail apart from the hole before it.
  EXPECT_EQ(k_malloc(300), nullptr) << "free blocks merged across a live one";
  for (size_t i = 1; i < blocks.size(); i += 2) k_free(blocks[i]);
  size_t whole = zsim_kheap_capacity() - 16;
  EXPECT_EQ(stats().largest_free, whole);
  EXPECT_EQ(k_malloc(whole + 1), nullptr);
  void *all = k_malloc(whole);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(all), start_ + 16);
  k_free(all);
  // Adding a header or rounding up would wrap this size to a small one, so it has to be refused
  // before that arithmetic.
  EXPECT_EQ(k_malloc(SIZE_MAX), nullptr);
}

TEST_F(KheapTest, ReallocKeepsTheContents) {
  auto *p = static_cast<unsigned char *>(k_malloc(40));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; i++) p[i] = (unsigned char)i;
  void *fence = k_malloc(16);  // makes growing in place impossible

  auto *q = static_cast<unsigned char *>(k_realloc(p, 400));
  ASSERT_NE(q, nullptr);
  // The move also releases p. The test does not free it again, and the final count of zero used
  // blocks depends on that.
  EXPECT_NE(q, p);
  for (int i = 0; i < 40; i++) ASSERT_EQ(q[i], i);

  // Shrinking stays in place; growing into the free space after it too.
  EXPECT_EQ(k_realloc(q, 20), q);
  EXPECT_EQ(k_realloc(q, 300), q);
  // Only the first 20 bytes are compared, since the shrink gave up the rest.
  for (int i = 0; i < 20; i++) ASSERT_EQ(q[i], i);

  // A request that cannot be met leaves the block as it was.
  EXPECT_EQ(k_realloc(q, zsim_kheap_capacity()), nullptr);
  for (int i = 0; i < 20; i++) ASSERT_EQ(q[i], i);

  void *r = k_realloc(nullptr, 24);
  ASSERT_NE(r, nullptr);
  // Size 0 frees the block and answers null, so r must not be freed again below.
  EXPECT_EQ(k_realloc(r, 0), nullptr);
  k_free(q);
  k_free(fence);
  k_free(nullptr);
  EXPECT_EQ(stats().used_blocks, 0u);
  EXPECT_EQ(stats().largest_free, zsim_kheap_capacity() - 16);
}

TEST_F(KheapTest, CallocZeroesAndRefusesOverflowingSizes) {
  auto *p = static_cast<unsigned char *>(k_malloc(64));
  // Leaves non-zero bytes in the heap, so that a block reusing this memory shows whether k_calloc
  // clears it.
  memset(p, 0xab, 64);
  k_free(p);
  auto *z = static_cast<unsigned char *>(k_calloc(8, 8));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; i++) ASSERT_EQ(z[i], 0);
  k_free(z);
  // With wrapping arithmetic the product is SIZE_MAX - 3, so the multiplication itself must be
  // checked.
  EXPECT_EQ(k_calloc(SIZE_MAX / 2, 4), nullptr);
}

TEST_F(KheapTest, ResetToASmallerSizeLimitsTheArena) {
  EXPECT_EQ(zsim_kheap_reset(zsim_kheap_capacity() + 8), -ZEPHYR_EINVAL);
  EXPECT_EQ(zsim_kheap_reset(8), -ZEPHYR_EINVAL);
  ASSERT_EQ(zsim_kheap_reset(1024), 0);
  EXPECT_EQ(stats().size, 1024u);
  // 1024 less one 16-byte header.
  EXPECT_EQ(stats().largest_free, 1008u);
  EXPECT_EQ(k_malloc(1009), nullptr);
  void *p = k_malloc(1008);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(k_malloc(1), nullptr);
  uintptr_t s, e;
  zsim_kheap_bounds(&s, &e);
  EXPECT_EQ(e - s, zsim_kheap_capacity()) << "bounds are the whole arena";
}

// Random allocations, resizes and frees checked against a model of what
// each live block must hold.
TEST_F(KheapTest, RandomWorkloadKeepsEveryBlockIntact) {
  std::mt19937 rng(12345);
  // Maps each live block to its requested size and the byte that fills it.
  std::map<unsigned char *, std::pair<size_t, unsigned char>> live;
  auto check = [&](unsigned char *p) {
    auto [n, fill] = live[p];
    // A failed ASSERT leaves only this lambda, which is why the loop tests HasFatalFailure()
    // itself.
    for (size_t i = 0; i < n; i++) ASSERT_EQ(p[i], fill) << "block corrupted";
  };
  unsigned char next_fill = 1;
  for (int step = 0; step < 20000; step++) {
    int op = rng() % 3;
    if (op == 0 || live.empty()) {
      size_t n = 1 + rng() % 600;
      auto *p = static_cast<unsigned char *>(k_malloc(n));
      if (p == nullptr) continue;
      ASSERT_TRUE(inside(p, n));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      memset(p, next_fill, n);
      live[p] = {n, next_fill++};
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      unsigned char *p = it->first;
      check(p);
      auto [n, fill] = it->second;
      // The entry goes before the call because a resize may change the address that serves as its
      // key.
      live.erase(it);
      if (op == 1) {
        k_free(p);
      } else {
        size_t m = 1 + rng() % 900;
        auto *q = static_cast<unsigned char *>(k_realloc(p, m));
        if (q == nullptr) {
          // A failed resize leaves the old block live, so its entry returns unchanged.
          live[p] = {n, fill};
          continue;
        }
        ASSERT_TRUE(inside(q, m));
        // Only the shorter of the two lengths survives a resize; the whole block is then refilled
        // so that later checks cover all m bytes.
        for (size_t i = 0; i < std::min(n, m); i++) ASSERT_EQ(q[i], fill) << "realloc lost data";
        memset(q, fill, m);
        live[q] = {m, fill};
      }
    }
    if (HasFatalFailure()) return;
  }
  size_t used = 0;
  for (auto &[p, info] : live) {
    check(p);
    used += info.first;
  }
  EXPECT_EQ(stats().used_bytes, used);
  EXPECT_EQ(stats().used_blocks, live.size());
  for (auto &[p, info] : live) k_free(p);
  EXPECT_EQ(stats().largest_free, zsim_kheap_capacity() - 16);
}

TEST_F(KheapTest, FreeingWhatIsNotALiveBlockStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int local = 0;
  EXPECT_DEATH(k_free(&local), "not a live block");
  auto *p = static_cast<unsigned char *>(k_malloc(32));
  // This address is aligned and inside the arena, yet is not the start of a block.
  EXPECT_DEATH(k_free(p + 8), "not a live block");
  EXPECT_DEATH(
      {
        k_free(p);
        k_free(p);
      },
      "not a live block");
  // The death statements ran in child processes, so p is still live in this one.
  k_free(p);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(KheapTest, SanitizerSeesOverrunsAndUseAfterFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // volatile keeps the compiler from dropping stores whose values are not read.
  auto *p = static_cast<volatile unsigned char *>(k_malloc(13));
  p[12] = 1;
  // Byte 13 lies in the padding up to 16, so the poisoning must follow the requested size, not the
  // rounded one.
  EXPECT_DEATH(p[13] = 1, "use-after-poison");
  k_free(const_cast<unsigned char *>(p));
  EXPECT_DEATH(p[0] = 1, "use-after-poison");
}
#endif

}  // namespace

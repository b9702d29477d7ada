// The outer heap: the TLSF pool over the board's free RAM, its accounting,
// the fall-back to the kernel's allocator, and the kernel-log lines of its
// set-up.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>
#include <zephyr_sim/kernel_sim.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ports/zephyr-tm/supervisor/port.h"
#include "py/gc.h"
#include "tlsf.h"

namespace {

std::string klog() {
    std::vector<char> buf(ZSIM_KLOG_CAPTURE_SIZE + 1);
    zsim_klog_captured(buf.data(), buf.size());
    return std::string(buf.data());
}

bool in_kheap(const void *p) {
    uintptr_t start, end;
    zsim_kheap_bounds(&start, &end);
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= start && a < end;
}

size_t kheap_blocks() {
    zsim_kheap_stats stats;
    zsim_kheap_get_stats(&stats);
    return stats.used_blocks;
}

void fill(void *p, size_t n, uint8_t tag) {
    for (size_t i = 0; i < n; i++) {
        static_cast<uint8_t *>(p)[i] = (uint8_t)(tag + i * 13);
    }
}

bool holds(const void *p, size_t n, uint8_t tag) {
    for (size_t i = 0; i < n; i++) {
        if (static_cast<const uint8_t *>(p)[i] != (uint8_t)(tag + i * 13)) {
            return false;
        }
    }
    return true;
}

class PortHeap : public ::testing::Test {
protected:
    void SetUp() override {
        port_heap_reset();
        ASSERT_EQ(zsim_kheap_reset(0), 0);
        zsim_klog_discard();
        zsim_klog_clear();
    }
    void TearDown() override {
        port_heap_reset();
        zsim_kheap_reset(0);
        zsim_klog_reset();
    }
    void init() {
        port_heap_init();
        port_heap_get_ram_range(&ram_start, &ram_end);
        ASSERT_NE(ram_start, 0u);
        zsim_klog_clear();
    }
    bool in_ram(const void *p) const {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a >= ram_start && a < ram_end;
    }
    uintptr_t ram_start = 0, ram_end = 0;
};

TEST_F(PortHeap, InitLaysThePoolOverTheRamAndLogsIt) {
    port_heap_init();
    port_heap_get_ram_range(&ram_start, &ram_end);
    ASSERT_NE(ram_start, 0u);
    EXPECT_EQ(ram_end - ram_start, 277504u);
    EXPECT_EQ(ram_start % 1024, PORT_HEAP_RAM_START % 1024);
    char expected[128];
    snprintk(expected, sizeof(expected), "Init heap at %p - %p with size %d\n", (void *)ram_start,
             (void *)ram_end, 277504);
    std::string log = klog();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    if (ram_start != PORT_HEAP_RAM_START) {
        EXPECT_NE(log.find("Simulated RAM at"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Skipping region"), std::string::npos) << log;

    // Nearly all of the range can be had in one block; the rest is the
    // allocator's control structure and block headers.
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_LT(largest, 277504u);
    EXPECT_GT(largest, 277504u - 4096);
    EXPECT_EQ(gc_get_max_new_split(), largest);
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);

    void *p = port_malloc(100, false);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_ram(p));
    EXPECT_TRUE(port_heap_ptr_in_pool(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    fill(p, 100, 1);

    // A second call leaves the heap and its blocks alone.
    zsim_klog_clear();
    port_heap_init();
    EXPECT_EQ(klog(), "");
    EXPECT_TRUE(holds(p, 100, 1));
    EXPECT_EQ(port_heap_get_tlsf_used(), tlsf_block_size(p));
    port_free(p);
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

// Set-up decisions for a RAM range, by its size. Below 1024 bytes the range is
// skipped; from 1024 on it is taken, and it becomes a pool once it also holds
// the allocator's control structure.
struct RegionCase {
    size_t size;
    bool taken;
    bool pool;
};

class PortHeapRegion : public PortHeap, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(PortHeapRegion, SmallRangesAreSkipped) {
    const RegionCase c = GetParam();
    std::vector<uint64_t> mem(c.size / 8 + 1);
    uint8_t *start = reinterpret_cast<uint8_t *>(mem.data());
    port_heap_add_region(start, start + c.size);
    std::string log = klog();
    if (c.taken) {
        char expected[128];
        snprintk(expected, sizeof(expected), "Init heap at %p - %p with size %d\n", (void *)start,
                 (void *)(start + c.size), (int)c.size);
        EXPECT_EQ(log, expected);
    } else {
        EXPECT_EQ(log, "Skipping region because the linker filled it up.\n");
    }
    void *p = port_malloc(16, false);
    ASSERT_NE(p, nullptr);
    if (c.pool) {
        EXPECT_LT(port_heap_get_largest_free_size(), c.size);
        EXPECT_TRUE(port_heap_ptr_in_pool(p));
        EXPECT_GE(static_cast<uint8_t *>(p), start);
        EXPECT_LT(static_cast<uint8_t *>(p), start + c.size);
    } else {
        EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
        EXPECT_TRUE(in_kheap(p));
        EXPECT_FALSE(port_heap_ptr_in_pool(p));
    }
    port_free(p);
    EXPECT_EQ(kheap_blocks(), 0u);
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PortHeapRegion,
                         ::testing::Values(RegionCase{0, false, false}, RegionCase{512, false, false},
                                           RegionCase{1023, false, false}, RegionCase{1024, true, false},
                                           RegionCase{4096, true, true}, RegionCase{20000, true, true}));

TEST_F(PortHeap, RangeHoldingTheKernelAllocatorIsSkipped) {
    uintptr_t kstart, kend;
    zsim_kheap_bounds(&kstart, &kend);
    ASSERT_LT(kstart, kend);
    // Only the addresses matter: a skipped range is never touched.
    port_heap_add_region(reinterpret_cast<void *>(kstart), reinterpret_cast<void *>(kend));
    EXPECT_EQ(klog(), "Skipping region because Zephyr malloc is within bounds\n");
    uintptr_t s, e;
    port_heap_get_system_region(&s, &e);
    EXPECT_EQ(s, kstart);
    EXPECT_EQ(e, kend);
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    EXPECT_EQ(gc_get_max_new_split(), 65536u);
    // The probe was given back.
    EXPECT_EQ(kheap_blocks(), 0u);

    // Without a pool everything comes from the kernel's allocator.
    void *p = port_malloc(200, false);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_kheap(p));
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
    port_free(p);
    EXPECT_EQ(kheap_blocks(), 0u);
}

TEST_F(PortHeap, AFurtherRangeBecomesASecondPool) {
    init();
    std::vector<uint64_t> mem(8192 / 8);
    uint8_t *start = reinterpret_cast<uint8_t *>(mem.data());
    port_heap_add_region(start, start + 8192);
    EXPECT_NE(klog().find("Init heap at"), std::string::npos);
    // Take the main pool's largest block, then smaller ones until the second
    // pool serves.
    void *big = port_malloc(port_heap_get_largest_free_size(), false);
    ASSERT_TRUE(in_ram(big));
    std::vector<void *> got;
    void *p;
    while ((p = port_malloc(1000, false)) && in_ram(p)) {
        got.push_back(p);
    }
    ASSERT_NE(p, nullptr);
    EXPECT_GE(static_cast<uint8_t *>(p), start);
    EXPECT_LT(static_cast<uint8_t *>(p), start + 8192);
    EXPECT_TRUE(port_heap_ptr_in_pool(p));
    size_t used = tlsf_block_size(big) + tlsf_block_size(p);
    for (void *q : got) {
        used += tlsf_block_size(q);
    }
    EXPECT_EQ(port_heap_get_tlsf_used(), used);
    port_free(p);
    port_free(big);
    for (void *q : got) {
        port_free(q);
    }
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
    // A range overlapping a pool is not added again.
    zsim_klog_clear();
    port_heap_add_region(start + 4096, start + 8192);
    EXPECT_EQ(klog(), "");
}

// A range larger than the largest pool the control structure allows is laid
// out as several pools. Every pool serves blocks of the largest size, the
// largest-free answer (which the collector grows by) is always a request
// that succeeds, and no block spans two pools. A tail too small for a block
// is left out.
struct SplitCase {
    size_t extra;  // bytes beyond the control structure
    uint32_t pools;
};

class PortHeapSplit : public PortHeap, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(PortHeapSplit, LargeRangesBecomeSeveralPools) {
    const SplitCase c = GetParam();
    const size_t size = tlsf_size(PORT_HEAP_MAX_POOL_SIZE) + c.extra;
    std::vector<uint64_t> mem(size / 8);
    uint8_t *start = reinterpret_cast<uint8_t *>(mem.data());
    port_heap_add_region(start, start + size);
    std::string log = klog();
    EXPECT_NE(log.find("Init heap at"), std::string::npos) << log;
    if (c.pools > 1) {
        EXPECT_NE(log.find("Heap split into " + std::to_string(c.pools) + " pools\n"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("split"), std::string::npos) << log;
    }
    const size_t first_largest = port_heap_get_largest_free_size();
    EXPECT_EQ(first_largest, PORT_HEAP_MAX_POOL_SIZE < c.extra - tlsf_pool_overhead()
                                 ? PORT_HEAP_MAX_POOL_SIZE
                                 : c.extra - tlsf_pool_overhead());

    // Take the largest block until the pools are spent: one per pool, each
    // inside the range and tagged so that overlaps would show.
    std::vector<void *> blocks;
    size_t total = 0;
    for (size_t largest; (largest = gc_get_max_new_split()) > 0 && blocks.size() <= c.pools;) {
        EXPECT_EQ(largest, port_heap_get_largest_free_size());
        void *p = port_malloc(largest, false);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(port_heap_ptr_in_pool(p)) << blocks.size();
        ASSERT_GE(static_cast<uint8_t *>(p), start);
        ASSERT_LE(static_cast<uint8_t *>(p) + largest, start + size);
        fill(p, largest, (uint8_t)blocks.size());
        blocks.push_back(p);
        total += largest;
    }
    EXPECT_EQ(blocks.size(), c.pools);
    // All of the range serves but one header pair per pool and a tail of
    // less than a block.
    EXPECT_LE(total + c.pools * tlsf_pool_overhead(), c.extra);
    EXPECT_GE(total + c.pools * tlsf_pool_overhead() + 8, c.extra);
    for (size_t i = 0; i < blocks.size(); i++) {
        EXPECT_TRUE(holds(blocks[i], tlsf_block_size(blocks[i]), (uint8_t)i)) << i;
    }
    // With the pools full, requests go to the kernel's allocator.
    void *k = port_malloc(64, false);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(in_kheap(k));
    port_free(k);
    for (void *p : blocks) {
        port_free(p);
    }
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), first_largest);
    // No pool serves more than its own size.
    void *over = port_malloc(PORT_HEAP_MAX_POOL_SIZE + 8, false);
    EXPECT_FALSE(port_heap_ptr_in_pool(over));
    port_free(over);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PortHeapSplit,
    ::testing::Values(SplitCase{PORT_HEAP_MAX_POOL_SIZE + tlsf_pool_overhead(), 1},  // the largest pool
                      SplitCase{PORT_HEAP_MAX_POOL_SIZE + tlsf_pool_overhead() + 8, 1},  // a tail too small
                      SplitCase{PORT_HEAP_MAX_POOL_SIZE + tlsf_pool_overhead() + 4096, 2},
                      SplitCase{3 * (PORT_HEAP_MAX_POOL_SIZE + tlsf_pool_overhead()), 3},
                      SplitCase{4194304, 8}));

// A random sequence of allocations, resizes and frees: the used count is the
// sum of the live pool blocks' sizes after every step, whichever path the
// step took (in place, moved, shrunk, freed by a resize to 0, failed).
TEST_F(PortHeap, UsedCountStaysExact) {
    init();
    std::mt19937 rng(11);
    std::map<void *, std::pair<size_t, uint8_t>> live;
    uint8_t tag = 0;
    auto sum = [&]() {
        size_t s = 0;
        for (auto &[p, rec] : live) {
            if (port_heap_ptr_in_pool(p)) {
                s += tlsf_block_size(p);
            }
        }
        return s;
    };
    for (int step = 0; step < 3000; step++) {
        uint32_t op = rng() % 10;
        size_t n = (rng() % 4 == 0) ? rng() % 40000 : rng() % 300;
        if (op < 4 || live.empty()) {
            void *p = port_malloc(n, false);
            if (p) {
                fill(p, n, ++tag);
                live[p] = {n, tag};
            }
        } else if (op < 7) {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_TRUE(holds(it->first, it->second.first, it->second.second));
            port_free(it->first);
            live.erase(it);
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            auto rec = it->second;
            if (op == 9) {
                n = 0;
            }
            void *p = port_realloc(it->first, n, false);
            if (p) {
                ASSERT_TRUE(holds(p, std::min(n, rec.first), rec.second)) << step;
                live.erase(it);
                fill(p, n, ++tag);
                live[p] = {n, tag};
            } else if (n == 0) {
                live.erase(it);
            } else {
                ASSERT_TRUE(holds(it->first, rec.first, rec.second)) << step;
            }
        }
        ASSERT_EQ(port_heap_get_tlsf_used(), sum()) << "step " << step;
    }
    for (auto &[p, rec] : live) {
        port_free(p);
    }
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
    EXPECT_EQ(kheap_blocks(), 0u);
}

TEST_F(PortHeap, FallsBackToTheKernelAllocatorWhenThePoolIsFull) {
    init();
    size_t largest = port_heap_get_largest_free_size();
    void *all = port_malloc(largest, false);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(in_ram(all));
    size_t used = port_heap_get_tlsf_used();
    EXPECT_EQ(used, tlsf_block_size(all));

    size_t kblocks = kheap_blocks();
    void *k = port_malloc(64, false);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(in_kheap(k));
    EXPECT_FALSE(port_heap_ptr_in_pool(k));
    EXPECT_EQ(kheap_blocks(), kblocks + 1);
    EXPECT_EQ(port_heap_get_tlsf_used(), used);

    // A kernel block is resized by the kernel's allocator and stays there.
    fill(k, 64, 7);
    void *k2 = port_realloc(k, 500, false);
    ASSERT_NE(k2, nullptr);
    EXPECT_TRUE(in_kheap(k2));
    EXPECT_TRUE(holds(k2, 64, 7));
    EXPECT_EQ(port_heap_get_tlsf_used(), used);

    // Growing a pool block in a full pool fails and leaves it as it was.
    fill(all, 256, 3);
    EXPECT_EQ(port_realloc(all, largest + 4096, false), nullptr);
    EXPECT_TRUE(holds(all, 256, 3));
    EXPECT_EQ(port_heap_get_tlsf_used(), used);

    // Shrinking it in place gives room back to the pool.
    void *shrunk = port_realloc(all, 1000, false);
    EXPECT_EQ(shrunk, all);
    EXPECT_TRUE(holds(shrunk, 256, 3));
    EXPECT_EQ(port_heap_get_tlsf_used(), tlsf_block_size(shrunk));
    void *again = port_malloc(64, false);
    EXPECT_TRUE(in_ram(again));

    port_free(k2);
    EXPECT_EQ(kheap_blocks(), kblocks);
    port_free(again);
    port_free(shrunk);
    port_free(nullptr);
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST_F(PortHeap, ReallocOfNullAllocatesFromThePool) {
    init();
    void *p = port_realloc(nullptr, 300, false);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_ram(p));
    EXPECT_EQ(port_heap_get_tlsf_used(), tlsf_block_size(p));
    EXPECT_EQ(port_realloc(p, 0, false), nullptr);
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
}

TEST_F(PortHeap, LargestFreeSizeIsARequestThatSucceeds) {
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    init();
    // Fragment the pool: the answer must still be served from the pool, and
    // anything larger must not be.
    std::vector<void *> got;
    for (int i = 0; i < 40; i++) {
        got.push_back(port_malloc(3000 + 100 * i, false));
    }
    for (size_t i = 0; i < got.size(); i += 2) {
        port_free(got[i]);
    }
    void *tail = port_malloc(port_heap_get_largest_free_size() - 5000, false);
    ASSERT_TRUE(in_ram(tail));
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_EQ(gc_get_max_new_split(), largest);
    void *over = port_malloc(largest + 1, false);
    EXPECT_FALSE(port_heap_ptr_in_pool(over));
    port_free(over);
    void *p = port_malloc(largest, false);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_ram(p));
    port_free(p);
    port_free(tail);
    for (size_t i = 1; i < got.size(); i += 2) {
        port_free(got[i]);
    }
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);
}

TEST_F(PortHeap, FreeObjFindsTheHeapTheObjectLivesIn) {
    init();
    // None is ignored.
    tamardisk_free_obj(zv_const_none);

    void *pool_obj = port_malloc(64, false);
    ASSERT_TRUE(in_ram(pool_obj));
    tamardisk_free_obj(ZV_OBJ_FROM_PTR(pool_obj));
    EXPECT_EQ(port_heap_get_tlsf_used(), 0u);

    size_t kblocks = kheap_blocks();
    void *k = k_malloc(32);
    ASSERT_NE(k, nullptr);
    tamardisk_free_obj(ZV_OBJ_FROM_PTR(k));
    EXPECT_EQ(kheap_blocks(), kblocks);

    // While a Python heap exists, its objects are freed there.
    std::vector<uint64_t> area(8192 / 8);
    gc_init(area.data(), reinterpret_cast<uint8_t *>(area.data()) + 8192);
    void *g = gc_alloc(48, 0);
    ASSERT_NE(g, nullptr);
    gc_info_t before;
    gc_info(&before);
    void *outer = port_malloc(48, false);
    tamardisk_free_obj(ZV_OBJ_FROM_PTR(g));
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.used + 48, before.used);
    // An outer-heap object is not in the Python heap and goes to port_free.
    size_t used = port_heap_get_tlsf_used();
    size_t outer_size = tlsf_block_size(outer);
    tamardisk_free_obj(ZV_OBJ_FROM_PTR(outer));
    EXPECT_EQ(port_heap_get_tlsf_used(), used - outer_size);
    gc_deinit();
}

}  // namespace

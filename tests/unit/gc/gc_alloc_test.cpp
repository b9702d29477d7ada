// Allocation, freeing, reallocation, the lock, and growing the heap.
#include <zephyr_sim/kernel_sim.h>

#include "gc_support.h"

namespace {

// Values atb_state() answers for a block. The allocation table keeps four blocks per byte, so two
// bits each; an allocation is one head followed by a tail for each further block.
constexpr unsigned kFree = 0, kHead = 1, kTail = 2;

}  // namespace

TEST_F(GcTest, ZeroBytesAnswersNullAndTakesNothing) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(used_blocks(), 0u);
    // Even without a heap a request for nothing is not an error.
    gc_deinit();
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
}

TEST_F(GcTest, AllocationTakesWholeBlocksZeroedWithHeadAndTails) {
    // After manual() a full heap does not trigger a collection, so blocks known only to this test
    // stay put until it frees them.
    manual();
    struct {
        // Sizes round up to 16-byte blocks: 17 bytes need 2, and 200 bytes need 13, since 12
        // blocks hold only 192.
        size_t bytes, blocks;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {200, 13}};
    for (const auto &c : cases) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(c.bytes, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
        EXPECT_EQ(atb_state(p), kHead);
        for (size_t b = 1; b < c.blocks; ++b) {
            EXPECT_EQ(atb_state(p + 16 * b), kTail);
            // Only a head has a size. A tail answers 0, as a free block or a foreign address does.
            EXPECT_EQ(gc_nbytes(p + 16 * b), 0u);
        }
        // Fill it so that a reuse of these blocks shows whether they were zeroed.
        memset(p, 0xee, c.blocks * 16);
        gc_free(p);
        EXPECT_EQ(atb_state(p), kFree);
        uint8_t *q = static_cast<uint8_t *>(gc_alloc(c.bytes, 0));
        ASSERT_EQ(q, p) << "first fit reuses the freed run";
        // The loop runs to the end of the last block, not to the requested size: for 17 bytes it
        // checks 32, so the slack must be zeroed too.
        for (size_t i = 0; i < c.blocks * 16; ++i) {
            ASSERT_EQ(q[i], 0) << "byte " << i << " of a " << c.bytes << "-byte allocation";
        }
        gc_free(q);
    }
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, FlagsSetTheFinaliserAndScanBitsOfTheHead) {
    manual();
    struct {
        unsigned flags;
        bool ftb, ctb;
    } cases[] = {
        {0, false, true},
        {GC_ALLOC_FLAG_DO_NOT_SCAN, false, false},
        {GC_ALLOC_FLAG_HAS_FINALISER, true, true},
        {GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_SCAN, true, false},
    };
    for (const auto &c : cases) {
        // 40 bytes take three blocks, so p + 16 below is a tail. Both bits belong to the head
        // alone and stay clear on tails.
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(40, c.flags));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ftb_bit(p), c.ftb) << c.flags;
        // A set bit means the contents are scanned for pointers, so GC_ALLOC_FLAG_DO_NOT_SCAN
        // leaves it clear.
        EXPECT_EQ(ctb_bit(p), c.ctb) << c.flags;
        EXPECT_FALSE(ftb_bit(p + 16));
        EXPECT_FALSE(ctb_bit(p + 16));
        // Freeing clears both, so the blocks carry nothing into a later use
        // (an explicit free does not run the finaliser).
        gc_free(p);
        EXPECT_FALSE(ftb_bit(p));
        EXPECT_FALSE(ctb_bit(p));
    }
    EXPECT_TRUE(g_fin.calls.empty());
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, FirstFitFromTheRememberedPlaceFindsEveryFreedBlock) {
    manual();
    std::vector<uint8_t *> blocks;
    // Ends only because the heap can neither collect (manual) nor grow: this test leaves
    // g_outer.max_new_split as the fixture set it.
    while (uint8_t *p = static_cast<uint8_t *>(gc_alloc(16, 0))) {
        blocks.push_back(p);
    }
    ASSERT_EQ(blocks.size(), 496u);
    // Blocks come in address order.
    for (size_t i = 1; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i], blocks[i - 1] + 16);
    }
    EXPECT_HEAP_CONSISTENT();
    // The search start now sits at the end; a freed block far below it is
    // still found, and so is a run of three freed neighbours for a larger
    // request.
    gc_free(blocks[100]);
    EXPECT_HEAP_CONSISTENT();
    EXPECT_EQ(gc_alloc(16, 0), blocks[100]);
    // The heap is full again, which shows that the previous request took the one free block.
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_free(blocks[7]);
    gc_free(blocks[300]);
    gc_free(blocks[301]);
    gc_free(blocks[302]);
    // 48 bytes need three adjacent blocks, so the search has to pass over the single hole at 7 and
    // take 300 to 302.
    EXPECT_EQ(gc_alloc(48, 0), blocks[300]);
    // Block 7 lies below the run just taken. It is found only if the larger request did not move
    // the search start past a hole it had skipped.
    EXPECT_EQ(gc_alloc(16, 0), blocks[7]);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, FreeIgnoresNullAndNonHeadPointersLeaveTheHeapAlone) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    ASSERT_NE(p, nullptr);
    gc_free(nullptr);
    EXPECT_EQ(gc_nbytes(p), 64u);
    // A tail pointer is an internal assertion; without assertions it is
    // ignored rather than freeing part of an allocation.
    EXPECT_DEBUG_DEATH(gc_free(p + 16), "");
    // With assertions on, the death test runs its statement in a child process and this heap is
    // never touched. With them off the call runs right here, and this check shows that it changed
    // nothing.
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, NbytesAndHeapQueries) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(50, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 64u);
    // Three ways to miss a head: p + 4 is not aligned to a block, p + 16 is a tail, and the local
    // below is outside the heap.
    EXPECT_EQ(gc_nbytes(p + 4), 0u);
    EXPECT_EQ(gc_nbytes(p + 16), 0u);
    EXPECT_EQ(gc_nbytes(nullptr), 0u);
    int local = 0;
    EXPECT_EQ(gc_nbytes(&local), 0u);
    const zv_gc_area_t &a = ZV_STATE_MEM(area);
    // A plain range test with no regard to alignment or block state. The pool is half open:
    // gc_pool_start belongs to it, gc_pool_end does not.
    EXPECT_TRUE(gc_ptr_on_heap(p + 5));
    EXPECT_TRUE(gc_ptr_on_heap(a.gc_pool_start));
    EXPECT_FALSE(gc_ptr_on_heap(a.gc_pool_end));
    EXPECT_FALSE(gc_ptr_on_heap(a.gc_pool_start - 1));
    EXPECT_FALSE(gc_ptr_on_heap(&local));
    EXPECT_EQ(gc_get_ptr_area(p), &ZV_STATE_MEM(area));
    // A tail is accepted: the answer names the area that holds the address and does not say that
    // an allocation starts there.
    EXPECT_EQ(gc_get_ptr_area(p + 16), &ZV_STATE_MEM(area));
    EXPECT_EQ(gc_get_ptr_area(p + 4), nullptr) << "only 16-byte aligned pointers";
    EXPECT_EQ(gc_get_ptr_area(a.gc_pool_end), nullptr);
}

TEST_F(GcTest, LockRefusesAllocationAndIgnoresFreesUntilUnlocked) {
    manual();
    void *p = gc_alloc(32, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(gc_is_locked());
    gc_lock();
    // Locked twice on purpose, so that the first gc_unlock below must leave the heap locked.
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    EXPECT_EQ(gc_realloc(p, 16, true), nullptr) << "shrinking is refused too";
    EXPECT_EQ(gc_realloc(nullptr, 16, true), nullptr);
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 32u) << "a free under the lock is ignored";
    // Realloc to zero answers null even when it does free, so only the size check that follows can
    // tell that nothing happened.
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 32u) << "freeing through realloc is ignored too";
    gc_unlock();
    EXPECT_TRUE(gc_is_locked()) << "locks nest";
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    void *q = gc_alloc(16, 0);
    EXPECT_NE(q, nullptr);
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 0u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, AllocationWithoutAHeapResetsIntoSafeMode) {
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    // EXPECT_EXIT runs the block in a child process, so the reboot does not end the test run. The
    // pattern is matched against stderr, which is why the log is sent there first. Unlike a
    // request for zero bytes, which answers null without a heap, this one does not return.
    EXPECT_EXIT(
        {
            zsim_klog_to_stderr();
            gc_alloc(16, 0);
        },
        ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_WARM), "safe mode, reason: 3");
    EXPECT_EXIT(
        {
            zsim_klog_to_stderr();
            gc_realloc(nullptr, 16, true);
        },
        ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_WARM), "safe mode, reason: 3");
}

// ---------------------------------------------------------------------------
// Reallocation

TEST_F(GcTest, ReallocNullAllocatesScannedWithoutFinaliserAndZeroFrees) {
    manual();
    void *p = gc_realloc(nullptr, 40, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_TRUE(ctb_bit(p));
    EXPECT_FALSE(ftb_bit(p));
    // Null is the normal answer here, not a failure: the block is gone and p must not be used
    // again.
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 0u);
    EXPECT_EQ(used_blocks(), 0u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, ReallocWithinTheSameBlocksKeepsThePointer) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(20, 0));
    ASSERT_NE(p, nullptr);
    // 20, 32 and 17 bytes all round to two blocks, so there is nothing to move or free. The last
    // argument says whether moving is allowed; false shows that the pointer stays without it.
    EXPECT_EQ(gc_realloc(p, 32, false), p);
    EXPECT_EQ(gc_realloc(p, 17, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
}

TEST_F(GcTest, ShrinkThenGrowInPlaceKeepsTheKeptBytesAndZeroesTheRest) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(96, 0));
    ASSERT_NE(p, nullptr);
    // Takes the block right behind the six of p, which limits any later growth in place to 96
    // bytes.
    uint8_t *after = static_cast<uint8_t *>(gc_alloc(16, 0));
    ASSERT_EQ(after, p + 96);
    for (int i = 0; i < 96; ++i) {
        // Values run from 1 to 96, never 0, so a kept byte cannot be mistaken for a zeroed one.
        p[i] = static_cast<uint8_t>(i + 1);
    }
    // 20 bytes need two blocks, so the last four of the six are freed.
    EXPECT_EQ(gc_realloc(p, 20, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_EQ(atb_state(p + 32), kFree);
    EXPECT_HEAP_CONSISTENT();
    // The freed tail is found again by the search.
    EXPECT_EQ(gc_alloc(16, 0), p + 32);
    // The hole must be whole again: growing to 90 bytes needs all four blocks behind the two kept
    // ones.
    gc_free(p + 32);

    EXPECT_EQ(gc_realloc(p, 90, false), p);
    EXPECT_EQ(gc_nbytes(p), 96u);
    // Checked up to 32, not 20: the shrink works in whole blocks, so bytes 20 to 31 stayed part of
    // the allocation.
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(p[i], i + 1) << "kept byte " << i;
    }
    for (int i = 32; i < 96; ++i) {
        ASSERT_EQ(p[i], 0) << "regrown byte " << i;
    }
    // Growing further runs into `after`: not in place.
    EXPECT_EQ(gc_realloc(p, 112, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 96u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, GrowingInPlaceRaisesTheLastUsedBlock) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(16, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZV_STATE_MEM(area).gc_last_used_block, 0u);
    EXPECT_EQ(gc_realloc(p, 16 * 10, false), p);
    // The field is a block index: ten blocks starting at block 0 end at 9. Left at 0, it would
    // claim that blocks 1 to 9 are unused.
    EXPECT_EQ(ZV_STATE_MEM(area).gc_last_used_block, 9u);
    EXPECT_HEAP_CONSISTENT();
    // The sweep must see the whole grown allocation as live.
    collect_with_roots({p});
    EXPECT_EQ(gc_nbytes(p), 160u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, MovingReallocCopiesKeepsFlagsAndFreesTheOld) {
    manual();
    for (unsigned flags : {0u, unsigned{GC_ALLOC_FLAG_DO_NOT_SCAN}, unsigned{GC_ALLOC_FLAG_HAS_FINALISER}}) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, flags));
        // Sits directly behind p, so growing p in place is impossible and the larger size needs a
        // move.
        void *blocker = gc_alloc(16, 0);
        ASSERT_TRUE(p && blocker);
        for (int i = 0; i < 32; ++i) {
            p[i] = static_cast<uint8_t>(0x40 + i);
        }
        EXPECT_EQ(gc_realloc(p, 64, false), nullptr) << "no move allowed";
        EXPECT_EQ(gc_nbytes(p), 32u);
        uint8_t *q = static_cast<uint8_t *>(gc_realloc(p, 64, true));
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);
        EXPECT_EQ(gc_nbytes(q), 64u);
        // p is now only an address to ask about; its contents belong to the heap again.
        EXPECT_EQ(gc_nbytes(p), 0u) << "the old allocation is freed";
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(q[i], 0x40 + i);
        }
        for (int i = 32; i < 64; ++i) {
            ASSERT_EQ(q[i], 0);
        }
        // The caller passes no flags to gc_realloc, so the new head must take both properties from
        // the old one.
        EXPECT_EQ(ftb_bit(q), (flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0) << flags;
        EXPECT_EQ(ctb_bit(q), (flags & GC_ALLOC_FLAG_DO_NOT_SCAN) == 0) << flags;
        // The move already freed p, so only q and the blocker are left to release before the next
        // round.
        gc_free(q);
        gc_free(blocker);
    }
    EXPECT_TRUE(g_fin.calls.empty()) << "moving runs no finaliser";
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, FailedMoveLeavesTheOldAllocationInPlace) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    ASSERT_NE(p, nullptr);
    memset(p, 0x77, 64);
    // Uses up the remaining blocks. Dropping their addresses is harmless, as nothing collects
    // here.
    while (gc_alloc(16, 0) != nullptr) {
    }
    // Eight blocks are available neither in place nor elsewhere. Null leaves the old block with
    // the caller, so code that overwrites its only pointer with the result loses the block.
    EXPECT_EQ(gc_realloc(p, 128, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 64u);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(p[i], 0x77);
    }
    EXPECT_HEAP_CONSISTENT();
}

// ---------------------------------------------------------------------------
// Growing the heap

TEST_F(GcTest, FullHeapWithCollectionDisabledGrowsWithoutCollecting) {
    manual();
    g_outer.max_new_split = 1u << 20;
    size_t collections = gc_collection_count();
    std::vector<void *> blocks;
    for (int i = 0; i < 496; ++i) {
        blocks.push_back(gc_alloc(16, 0));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_TRUE(g_outer.malloc_sizes.empty());
    void *p = gc_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_collection_count(), collections);
    // One new area as large as the heap so far: compute_heap_size(496).
    ASSERT_EQ(g_outer.malloc_sizes.size(), 1u);
    EXPECT_EQ(g_outer.malloc_sizes[0], 8240u);
    ASSERT_EQ(area_count(), 2u);
    zv_gc_area_t *second = ZV_STATE_MEM(area).next;
    EXPECT_EQ(static_cast<void *>(second), g_outer.given[0]) << "the record sits at the start of the new memory";
    EXPECT_EQ(gc_get_ptr_area(p), second);
    EXPECT_GE(second->gc_alloc_table_byte_len * 4, 496u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, GrowthIsCappedByWhatTheOuterHeapCanGiveAboveItsReserve) {
    // A full first area (496 blocks) and a 2-block request: a new area as
    // large as the heap so far, compute_heap_size(496) = 8240, is wanted;
    // compute_heap_size(2) = 128 is what the request needs. The growth leaves
    // the reserve in the outer heap when it can and takes from it only what
    // the request needs.
    const size_t reserve = GC_OUTER_HEAP_RESERVE;
    struct {
        size_t max_new_split, expected;
    } cases[] = {
        {1u << 20, 8240},             // plenty: as large as the heap so far
        {reserve + 8240, 8240},       // exactly that above the reserve
        {reserve + 1008, 1008},       // what is above the reserve
        {reserve + 1000, 992},        // ... in whole blocks
        {reserve + 64, 128},          // less than the request above it: what the request needs
        {1000, 128},                  // all below the reserve: the same
        {128, 128},                   // the last bytes the request needs
    };
    for (const auto &c : cases) {
        init_heap(kDefaultHeapBytes);
        manual();
        g_outer = fake_outer_heap_t{};
        for (int i = 0; i < 496; ++i) {
            ASSERT_NE(gc_alloc(16, 0), nullptr);
        }
        g_outer.max_new_split = c.max_new_split;
        void *p = gc_alloc(32, 0);
        ASSERT_NE(p, nullptr) << c.max_new_split;
        ASSERT_EQ(g_outer.malloc_sizes.size(), 1u) << c.max_new_split;
        EXPECT_EQ(g_outer.malloc_sizes[0], c.expected) << c.max_new_split;
        EXPECT_EQ(area_count(), 2u);
        EXPECT_HEAP_CONSISTENT();
    }
}

TEST_F(GcTest, GrowthRefusedWhenTheOuterHeapCannotGiveEnough) {
    manual();
    // A request larger than the whole first area.
    size_t request = 600 * 16;
    // 16 bytes short of what 600 blocks need, so the size check must fail before any malloc.
    g_outer.max_new_split = compute_heap_size(600) - 16;
    EXPECT_EQ(gc_alloc(request, 0), nullptr);
    EXPECT_TRUE(g_outer.malloc_sizes.empty()) << "nothing is asked of an outer heap that is too small";

    g_outer.max_new_split = 1u << 20;
    // Now the limit is ample but the malloc itself fails, which is a separate path from the size
    // check above.
    g_outer.refuse = true;
    EXPECT_EQ(gc_alloc(request, 0), nullptr);
    EXPECT_EQ(g_outer.malloc_sizes.size(), 1u) << "one attempt per request";
    EXPECT_EQ(area_count(), 1u);

    g_outer.refuse = false;
    void *p = gc_alloc(request, 0);
    ASSERT_NE(p, nullptr);
    // The refused attempt was recorded as well, hence back(). 600 blocks exceed the 496 the heap
    // has so far, so the request sets the size of the new area.
    EXPECT_EQ(g_outer.malloc_sizes.back(), compute_heap_size(600));
    EXPECT_EQ(gc_nbytes(p), request);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, FullHeapOfGarbageIsCollectedBeforeGrowing) {
    g_outer.max_new_split = 1u << 20;
    // Fill the heap with blocks nothing refers to (their addresses are kept
    // only outside the collected heap and the machine stack).
    size_t n = 0;
    while (used_blocks() < 496) {
        ASSERT_NE(gc_alloc(16, 0), nullptr);
        ++n;
    }
    size_t collections = gc_collection_count();
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_collection_count(), collections + 1);
    EXPECT_TRUE(g_outer.malloc_sizes.empty()) << "the collection made room";
    EXPECT_LT(used_blocks(), 16u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, HeapGrowsOnceAfterACollectionThatFreedNothing) {
    g_outer.max_new_split = 1u << 20;
    void **root = static_cast<void **>(gc_alloc(16 * 40, 0));
    ASSERT_NE(root, nullptr);
    ZV_STATE_THREAD(dict_locals) = reinterpret_cast<zv_obj_dict_t *>(root);
    for (int i = 0; i < 160; ++i) {
        root[i] = gc_alloc(16 * 2, 0);
        ASSERT_NE(root[i], nullptr);
    }
    // 40 + 320 blocks used; one allocation of the remaining 136 blocks plus
    // one more cannot fit.
    size_t collections = gc_collection_count();
    void *big = gc_alloc(16 * 137, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(gc_collection_count(), collections + 1);
    EXPECT_EQ(g_outer.malloc_sizes.size(), 1u);
    EXPECT_EQ(area_count(), 2u);
    for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(gc_nbytes(root[i]), 32u);
    }
    EXPECT_HEAP_CONSISTENT();
}

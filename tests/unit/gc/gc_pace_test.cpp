// The heap's pace: after a collection set off by an allocation that leaves
// little of the heap free, the heap grows at once instead of collecting
// again after a few more allocations; growth leaves a reserve in the outer
// heap; empty extra areas still go back.
#include "gc_support.h"

namespace {

constexpr size_t kObjectBytes = 48;  // three blocks

// A heap whose first area holds `objects` live three-block objects (kept by
// a root allocation in the state's root area) and is otherwise full of
// garbage, so that the next allocation collects.
class GcPaceTest : public GcTest {
protected:
    void fill(size_t objects) {
        root_ = static_cast<void **>(gc_alloc((objects + 1) * sizeof(void *), 0));
        ASSERT_NE(root_, nullptr);
        ZV_STATE_THREAD(dict_locals) = reinterpret_cast<zv_obj_dict_t *>(root_);
        for (size_t i = 0; i < objects; ++i) {
            root_[i] = gc_alloc(kObjectBytes, 0);
            ASSERT_NE(root_[i], nullptr);
        }
        fill_with_garbage();
        ASSERT_EQ(area_count(), 1u);
        ASSERT_TRUE(g_outer.malloc_sizes.empty());
    }

    // One-block allocations that nothing refers to: until the first area
    // is full, or `count` of them. Their addresses stay in this frame, which
    // later calls overwrite.
    __attribute__((noinline)) static void fill_with_garbage() {
        while (used_blocks() < 496) {
            ASSERT_NE(gc_alloc(16, 0), nullptr);
        }
    }
    __attribute__((noinline)) static void allocate_garbage(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            ASSERT_NE(gc_alloc(16, 0), nullptr);
        }
    }

    void **root_ = nullptr;
};

}  // namespace

// Blocks live after fill(objects): the objects and the root.
size_t live_blocks(size_t objects) { return 3 * objects + ((objects + 1) * sizeof(void *) + 15) / 16; }

// The objects fill() needs for about `blocks` live blocks.
size_t objects_for(size_t blocks) { return blocks * 16 / (3 * 16 + sizeof(void *)); }

TEST_F(GcPaceTest, CollectionThatFreesLittleGrowsTheHeapAtOnce) {
    // 496 blocks; growth when less than GC_PACE_FREE_NUM / GC_PACE_FREE_DEN
    // of the heap is free after the collection, that is when more than
    // `limit` blocks stay live. Rows stay 15% or more off the limit (a few
    // blocks may be kept by stale copies on the machine stack).
    const size_t limit = 496 - 496 * GC_PACE_FREE_NUM / GC_PACE_FREE_DEN;
    struct {
        size_t objects;
        bool grows;
    } cases[] = {
        {objects_for(limit / 2), false},
        {objects_for(limit * 85 / 100), false},
        {objects_for(limit * 115 / 100), true},
        {objects_for(470), true},
    };
    for (const auto &c : cases) {
        init_heap(kDefaultHeapBytes);
        g_outer = fake_outer_heap_t{};
        g_outer.max_new_split = 1u << 20;
        fill(c.objects);
        size_t collections = gc_collection_count();
        void *p = gc_alloc(16, 0);
        ASSERT_NE(p, nullptr) << c.objects;
        EXPECT_EQ(gc_collection_count(), collections + 1) << c.objects;
        if (c.grows) {
            // As large as the heap so far, though the request fitted after
            // the collection (it is served first fit, from the first area).
            ASSERT_EQ(g_outer.malloc_sizes.size(), 1u) << c.objects;
            EXPECT_EQ(g_outer.malloc_sizes[0], compute_heap_size(496)) << c.objects;
            EXPECT_EQ(area_count(), 2u) << c.objects;
            EXPECT_EQ(gc_get_ptr_area(p), &ZV_STATE_MEM(area)) << c.objects;
        } else {
            EXPECT_TRUE(g_outer.malloc_sizes.empty()) << c.objects;
            EXPECT_EQ(area_count(), 1u) << c.objects;
        }
        for (size_t i = 0; i < c.objects; ++i) {
            ASSERT_EQ(gc_nbytes(root_[i]), kObjectBytes) << c.objects;
        }
        EXPECT_HEAP_CONSISTENT();
        ZV_STATE_THREAD(dict_locals) = nullptr;
    }
}

TEST_F(GcPaceTest, GrowthForPaceLeavesTheReserveInTheOuterHeap) {
    const size_t reserve = GC_OUTER_HEAP_RESERVE;
    struct {
        size_t max_new_split;
        size_t expected;  // the size borrowed, 0 for none
    } cases[] = {
        {1u << 20, 8240},
        {reserve + 2000, 2000},  // what is above the reserve
        {reserve + 64, 0},       // less than even the request needs: no growth
        {reserve, 0},
        {1000, 0},
    };
    for (const auto &c : cases) {
        init_heap(kDefaultHeapBytes);
        g_outer = fake_outer_heap_t{};
        g_outer.max_new_split = c.max_new_split;
        fill(120);
        void *p = gc_alloc(16, 0);
        ASSERT_NE(p, nullptr) << c.max_new_split << ": the collection made room";
        if (c.expected != 0) {
            ASSERT_EQ(g_outer.malloc_sizes.size(), 1u) << c.max_new_split;
            EXPECT_EQ(g_outer.malloc_sizes[0], c.expected) << c.max_new_split;
        } else {
            EXPECT_TRUE(g_outer.malloc_sizes.empty()) << c.max_new_split;
            EXPECT_EQ(area_count(), 1u) << c.max_new_split;
        }
        EXPECT_HEAP_CONSISTENT();
        ZV_STATE_THREAD(dict_locals) = nullptr;
    }
}

TEST_F(GcPaceTest, EmptyAreaGrownForPaceGoesBackAndAFreeingCollectionDoesNotRegrow) {
    g_outer.max_new_split = 1u << 20;
    fill(120);
    ASSERT_NE(gc_alloc(16, 0), nullptr);
    ASSERT_EQ(area_count(), 2u);
    zv_gc_area_t *second = ZV_STATE_MEM(area).next;
    // Garbage that spills into the extra area; a collection leaves it empty
    // and it goes back (an explicit collection never grows the heap).
    allocate_garbage(300);
    ASSERT_GT(second->gc_last_used_block, 0u) << "the garbage reached the extra area";
    scrub_stack();
    gc_collect();
    EXPECT_EQ(area_count(), 1u);
    ASSERT_EQ(g_outer.freed.size(), 1u);
    EXPECT_EQ(g_outer.freed[0], static_cast<void *>(second));
    EXPECT_EQ(g_outer.malloc_sizes.size(), 1u);
    // With the live set gone, a full heap of garbage collects without
    // growing again.
    for (size_t i = 0; i < 120; ++i) {
        gc_free(root_[i]);
    }
    fill_with_garbage();
    size_t collections = gc_collection_count();
    ASSERT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_collection_count(), collections + 1);
    EXPECT_EQ(g_outer.malloc_sizes.size(), 1u);
    EXPECT_EQ(area_count(), 1u);
    EXPECT_HEAP_CONSISTENT();
    ZV_STATE_THREAD(dict_locals) = nullptr;
}

TEST_F(GcPaceTest, SteadyChurnGrowsToItsPaceAndThenHolds) {
    // 120 live objects (about 360 blocks), one replaced per step: the heap
    // grows until a collection leaves the pace's share free and then holds,
    // every collection from there on leaving at least that share free.
    g_outer.max_new_split = 1u << 20;
    fill(120);
    ASSERT_GT(live_blocks(120), 496 - 496 * GC_PACE_FREE_NUM / GC_PACE_FREE_DEN);
    auto churn = [&](size_t steps, bool check) {
        size_t seen = 0;
        for (size_t step = 0; step < steps; ++step) {
            size_t before = gc_collection_count();
            void *p = gc_alloc(kObjectBytes, 0);
            ASSERT_NE(p, nullptr) << step;
            root_[step % 120] = p;
            if (check && gc_collection_count() != before) {
                ++seen;
                gc_info_t info = info_now();
                // The free bytes right after the collection, less the new object.
                EXPECT_GE(GC_PACE_FREE_DEN * (info.free + kObjectBytes), GC_PACE_FREE_NUM * info.total) << step;
            }
        }
        if (check) {
            EXPECT_GT(seen, 3u) << "the churn collects in the grown heap";
        }
    };
    churn(3000, false);
    size_t grown = g_outer.malloc_sizes.size();
    size_t areas = area_count();
    EXPECT_GE(grown, 1u);
    EXPECT_LE(grown, 3u) << "each growth doubles the heap";
    churn(6000, true);
    EXPECT_EQ(g_outer.malloc_sizes.size(), grown) << "the heap holds once it is at its pace";
    EXPECT_EQ(area_count(), areas);
    for (size_t i = 0; i < 120; ++i) {
        ASSERT_EQ(gc_nbytes(root_[i]), kObjectBytes);
    }
    EXPECT_HEAP_CONSISTENT();
    ZV_STATE_THREAD(dict_locals) = nullptr;
}

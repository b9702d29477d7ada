// In the sanitizer build the free blocks of the collected heap are
// poisoned: a read of a freed or swept allocation, or past the end of one
// into a free block, is reported. Compiled only in that build.
#if defined(__SANITIZE_ADDRESS__)

#include <sanitizer/asan_interface.h>

#include "gc_support.h"

namespace {

bool poisoned(const void *p) { return __asan_address_is_poisoned(p) != 0; }

// Every byte of [p, p + bytes) is poisoned, or none is.
bool all_poisoned(const void *p, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        if (!poisoned(static_cast<const uint8_t *>(p) + i)) {
            return false;
        }
    }
    return true;
}
bool none_poisoned(const void *p, size_t bytes) {
    return __asan_region_is_poisoned(const_cast<void *>(p), bytes) == nullptr;
}

__attribute__((noinline)) uint8_t read_byte(const volatile uint8_t *p) { return *p; }

}  // namespace

TEST_F(GcTest, FreeBlocksArePoisonedAndAllocatedOnesAreNot) {
    manual();
    const zv_gc_area_t &first = ZV_STATE_MEM(area);
    size_t pool = static_cast<size_t>(first.gc_pool_end - first.gc_pool_start);
    EXPECT_TRUE(all_poisoned(first.gc_pool_start, pool)) << "a new area's pool";
    size_t tables = static_cast<size_t>(first.gc_pool_start - first.gc_alloc_table_start);
    EXPECT_TRUE(none_poisoned(first.gc_alloc_table_start, tables)) << "its tables";

    // Every size path: one and two blocks (the fast path), longer runs.
    for (size_t bytes : {1u, 16u, 17u, 32u, 33u, 200u}) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(bytes, 0));
        ASSERT_NE(p, nullptr);
        size_t n = gc_nbytes(p);
        EXPECT_TRUE(none_poisoned(p, n)) << bytes;
        EXPECT_TRUE(poisoned(p + n)) << bytes << ": the free block after it";
        gc_free(p);
        EXPECT_TRUE(all_poisoned(p, n)) << bytes << ": freed";
    }

    // Reallocation: the cut tails are poisoned, the regrown ones are not.
    uint8_t *r = static_cast<uint8_t *>(gc_alloc(160, 0));
    ASSERT_NE(gc_realloc(r, 48, false), nullptr);
    EXPECT_TRUE(none_poisoned(r, 48));
    EXPECT_TRUE(all_poisoned(r + 48, 112));
    ASSERT_EQ(gc_realloc(r, 96, false), r);
    EXPECT_TRUE(none_poisoned(r, 96));
    EXPECT_TRUE(poisoned(r + 96));
    // A move leaves the old place poisoned.
    void *wall = gc_alloc(16, 0);
    ASSERT_EQ(wall, r + 96);
    uint8_t *moved = static_cast<uint8_t *>(gc_realloc(r, 400, true));
    ASSERT_NE(moved, r);
    EXPECT_TRUE(all_poisoned(r, 96));
    EXPECT_TRUE(none_poisoned(moved, 400));
    EXPECT_HEAP_CONSISTENT();
}

namespace {

// An outer heap that notes, for each block given back, whether any of it
// was still poisoned (an outer heap writes its own records into the blocks
// it gets back).
struct checked_block_t {
    void *ptr;
    size_t size;
};
std::vector<checked_block_t> g_checked_given;
std::vector<bool> g_checked_freed_clean;

void *checked_malloc(size_t size) {
    void *p = std::aligned_alloc(16, (size + 15) / 16 * 16);
    g_checked_given.push_back({p, size});
    return p;
}
void checked_free(void *ptr) {
    for (auto it = g_checked_given.begin(); it != g_checked_given.end(); ++it) {
        if (it->ptr == ptr) {
            g_checked_freed_clean.push_back(none_poisoned(ptr, it->size));
            g_checked_given.erase(it);
            break;
        }
    }
    std::free(ptr);
}
size_t checked_max_new_split() { return 1u << 20; }
const gc_test_outer_heap_t checked_outer_heap = {checked_malloc, checked_free, checked_max_new_split};

}  // namespace

TEST_F(GcTest, SweptBlocksArePoisonedAndAreasGoBackUnpoisoned) {
    manual();
    g_checked_given.clear();
    g_checked_freed_clean.clear();
    gc_test_set_outer_heap(&checked_outer_heap);
    void **root = static_cast<void **>(gc_alloc(64, 0));
    void *kept = gc_alloc(48, 0);
    void *dropped = gc_alloc(48, 0);
    root[0] = kept;
    collect_with_roots({root});
    EXPECT_TRUE(none_poisoned(kept, 48));
    EXPECT_TRUE(all_poisoned(dropped, 48));
    // An extra area: its record and tables are not poisoned, its pool's free
    // part is; when it goes back to the outer heap nothing of it is.
    std::vector<void *> filler;
    while (ZV_STATE_MEM(area).next == nullptr) {
        filler.push_back(gc_alloc(16, 0));
    }
    zv_gc_area_t *second = ZV_STATE_MEM(area).next;
    size_t head = static_cast<size_t>(second->gc_pool_start - reinterpret_cast<uint8_t *>(second));
    EXPECT_TRUE(none_poisoned(second, head)) << "the record and tables";
    EXPECT_TRUE(poisoned(static_cast<uint8_t *>(filler.back()) + 16));
    collect_with_roots({root});
    ASSERT_EQ(area_count(), 1u);
    ASSERT_EQ(g_checked_freed_clean.size(), 1u);
    EXPECT_TRUE(g_checked_freed_clean[0]);
    EXPECT_HEAP_CONSISTENT();
    gc_test_set_outer_heap(nullptr);
}

TEST_F(GcTest, DeinitLeavesTheFirstAreaUnpoisoned) {
    const zv_gc_area_t &first = ZV_STATE_MEM(area);
    uint8_t *pool = first.gc_pool_start;
    size_t bytes = static_cast<size_t>(first.gc_pool_end - pool);
    ASSERT_NE(gc_alloc(16, 0), nullptr);
    gc_deinit();
    EXPECT_TRUE(none_poisoned(pool, bytes)) << "the caller gets its memory back whole";
    init_heap(kDefaultHeapBytes);
}

using GcPoisonDeathTest = GcTest;

TEST_F(GcPoisonDeathTest, ReadingAFreedAllocationIsReported) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read_byte(p + 31), 0);
    gc_free(p);
    EXPECT_DEATH(read_byte(p + 4), "use-after-poison");
}

TEST_F(GcPoisonDeathTest, ReadingPastAnAllocationIsReported) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(40, 0));  // three blocks
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read_byte(p + 47), 0);
    EXPECT_DEATH(read_byte(p + 48), "use-after-poison");
}

TEST_F(GcPoisonDeathTest, ReadingASweptObjectIsReported) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(16, 0));
    ASSERT_NE(p, nullptr);
    collect_with_roots({});
    ASSERT_FALSE(alive(p));
    EXPECT_DEATH(read_byte(p), "use-after-poison");
}

#endif  // __SANITIZE_ADDRESS__

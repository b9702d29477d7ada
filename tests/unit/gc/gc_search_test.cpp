// The free-block search against a plain first fit read off the tables:
// random mixes of allocations, frees, reallocations and collections over
// one or many areas, where every allocation must land exactly on the run a
// block-by-block count from the remembered place finds.
#include <algorithm>
#include <random>

#include "gc_support.h"

namespace {

unsigned state_of(const zv_gc_area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

// The first run of n free blocks: areas from gc_last_free_area on, each from
// its remembered table byte, counting consecutive free blocks block by
// block (the count restarts in each area); null when there is none.
void *reference_first_fit(size_t n) {
    for (zv_gc_area_t *a = ZV_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        size_t blocks = a->gc_alloc_table_byte_len * 4;
        size_t count = 0;
        for (size_t b = a->gc_last_free_atb_index * 4; b < blocks; ++b) {
            count = state_of(a, b) == 0 ? count + 1 : 0;
            if (count == n) {
                return a->gc_pool_start + (b + 1 - n) * GC_BLOCK_BYTES;
            }
        }
    }
    return nullptr;
}

// Whether the free blocks right after the allocation at p let it grow to n
// blocks where it is.
bool grows_in_place(void *p, size_t n) {
    zv_gc_area_t *a = gc_get_ptr_area(p);
    size_t head = static_cast<size_t>(static_cast<uint8_t *>(p) - a->gc_pool_start) / GC_BLOCK_BYTES;
    size_t have = gc_nbytes(p) / GC_BLOCK_BYTES;
    size_t blocks = a->gc_alloc_table_byte_len * 4;
    for (size_t b = head + have; have < n; ++b, ++have) {
        if (b >= blocks || state_of(a, b) != 0) {
            return false;
        }
    }
    return true;
}

zv_gc_area_t *last_area() {
    zv_gc_area_t *a = &ZV_STATE_MEM(area);
    while (a->next != nullptr) {
        a = a->next;
    }
    return a;
}

struct search_case_t {
    const char *name;
    unsigned seed;
    size_t heap_bytes;
    size_t heap_offset;
    size_t grow_split;  // outer heap offered during the first half (0: never grows)
    size_t max_blocks;  // the largest request, in blocks
    size_t small_share; // percent of requests for 1 .. 5 blocks
    size_t collect_per_mille;  // share of operations that are collections
    int ops;
    size_t peak_areas;  // the mix must at some point have had this many areas
};

class GcSearchTest : public GcTest, public ::testing::WithParamInterface<search_case_t> {};

TEST_P(GcSearchTest, EveryAllocationLandsOnTheFirstFit) {
    const search_case_t &c = GetParam();
    init_heap(c.heap_bytes, c.heap_offset);
    manual();
    std::mt19937 rng(c.seed);
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    // Mostly small requests, as objects are, with a share of long ones.
    auto request_blocks = [&]() {
        size_t r = pick(0, 99);
        if (r < c.small_share) return pick(1, 5);
        if (r < 95) return pick(6, 20 < c.max_blocks ? 20 : c.max_blocks);
        return pick(2, c.max_blocks);
    };
    std::vector<void *> live;
    size_t allocations = 0, moves = 0, collections = 0, most_areas = 1;
    for (int op = 0; op < c.ops; ++op) {
        bool may_grow = c.grow_split != 0 && op < c.ops / 2;
        g_outer.max_new_split = may_grow ? c.grow_split : 0;
        // While the heap may grow there is no collection, so that it does.
        size_t r = pick(0, 999);
        bool collect = !may_grow && r < c.collect_per_mille;
        r = pick(0, 99);
        if (collect) {
            // Keep a random half; the rest is garbage to the sweep.
            std::shuffle(live.begin(), live.end(), rng);
            live.resize(live.size() / 2);
            collect_with_roots(live);
            ++collections;
            for (void *p : live) {
                ASSERT_NE(gc_nbytes(p), 0u);
            }
        } else if (r < 55 || live.empty()) {
            size_t n = request_blocks();
            size_t areas = area_count();
            void *expected = reference_first_fit(n);
            unsigned flags = pick(0, 1) ? (unsigned)GC_ALLOC_FLAG_DO_NOT_SCAN : 0u;
            void *p = gc_alloc(n * GC_BLOCK_BYTES - pick(0, 15), flags);
            if (expected == nullptr && p != nullptr) {
                // No run anywhere: the heap grew and the run is at the start
                // of the new area.
                ASSERT_TRUE(may_grow) << c.name << " op " << op;
                ASSERT_EQ(area_count(), areas + 1);
                ASSERT_EQ(p, last_area()->gc_pool_start) << c.name << " op " << op;
            } else {
                ASSERT_EQ(p, expected) << c.name << " op " << op << ": " << n << " blocks";
            }
            most_areas = std::max(most_areas, area_count());
            if (p != nullptr) {
                ++allocations;
                live.push_back(p);
            }
        } else if (r < 87) {
            size_t i = pick(0, live.size() - 1);
            gc_free(live[i]);
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = pick(0, live.size() - 1);
            void *p = live[i];
            size_t have = gc_nbytes(p) / GC_BLOCK_BYTES;
            size_t n = pick(1, have + 6 < c.max_blocks ? have + 6 : c.max_blocks);
            bool allow_move = pick(0, 1) != 0;
            void *expected = p;
            bool known = true;
            if (n > have && !grows_in_place(p, n)) {
                expected = allow_move ? reference_first_fit(n) : nullptr;
                known = expected != nullptr || !may_grow || !allow_move;
            }
            void *q = gc_realloc(p, n * GC_BLOCK_BYTES, allow_move);
            if (known) {
                ASSERT_EQ(q, expected) << c.name << " op " << op << ": " << have << " to " << n << " blocks";
            }
            if (q != nullptr) {
                moves += q != p;
                live[i] = q;
            }
        }
        if (op % 64 == 0) {
            const char *problem = nullptr;
            ASSERT_TRUE(gc_check_consistency(&problem)) << c.name << " op " << op << ": " << problem;
        }
    }
    EXPECT_HEAP_CONSISTENT();
    // The mix did what it is for.
    EXPECT_GT(allocations, static_cast<size_t>(c.ops) / 3);
    EXPECT_GT(moves, 0u);
    EXPECT_GT(collections, 0u);
    EXPECT_GE(most_areas, c.peak_areas);
}

const search_case_t kSearchCases[] = {
    // One area whose table length is not a multiple of four bytes.
    {"one_area", 1, 8192, 8, 0, 24, 80, 30, 20000, 1},
    // Rare collections: the hints live through long runs of frees.
    {"one_area_few_collections", 6, 8192, 0, 0, 8, 90, 2, 30000, 1},
    {"one_area_long_runs", 2, 16384, 0, 0, 120, 60, 5, 20000, 1},
    // Growth to a few large areas, then work over all of them.
    {"few_areas", 3, 4096, 8, 1u << 20, 40, 80, 5, 20000, 3},
    // Many small areas: more than the search keeps hints for.
    {"many_areas", 4, 2048, 0, 1000, 30, 80, 5, 30000, 10},
    {"tiny_heap", 5, 512, 8, 0, 12, 80, 10, 20000, 1},
};

INSTANTIATE_TEST_SUITE_P(Mixes, GcSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<search_case_t> &info) { return info.param.name; });

}  // namespace

namespace {

// Directed cases for where the search may skip ahead: a heap filled with
// allocations of `fill` blocks, then steps that free, shrink or allocate,
// each allocation checked against the block it must get. Failed requests
// in between let the search rule out the full stretches, so that a free
// has to bring back what it makes.
struct search_step_t {
    enum { alloc, free_at, shrink } op;
    size_t block;  // alloc: the block expected (SIZE_MAX: none); else the allocation's head
    size_t n;      // alloc: blocks requested; shrink: blocks kept
};

struct directed_case_t {
    const char *name;
    size_t fill;
    std::vector<search_step_t> steps;
};

constexpr size_t kNone = SIZE_MAX;

class GcDirectedSearchTest : public GcTest, public ::testing::WithParamInterface<directed_case_t> {};

TEST_P(GcDirectedSearchTest, FreedRunsAreFoundAgain) {
    const directed_case_t &c = GetParam();
    // 123 table bytes: the last table word is short of a byte.
    init_heap(8192, 8);
    manual();
    zv_gc_area_t *a = &ZV_STATE_MEM(area);
    size_t blocks = a->gc_alloc_table_byte_len * 4;
    ASSERT_EQ(blocks, 492u);
    ASSERT_EQ(blocks % c.fill, 0u);
    for (size_t b = 0; b < blocks; b += c.fill) {
        ASSERT_EQ(gc_alloc(c.fill * GC_BLOCK_BYTES, 0), a->gc_pool_start + b * GC_BLOCK_BYTES);
    }
    auto at = [&](size_t b) { return a->gc_pool_start + b * GC_BLOCK_BYTES; };
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const search_step_t &s = c.steps[i];
        switch (s.op) {
            case search_step_t::alloc: {
                void *expected = s.block == kNone ? nullptr : at(s.block);
                ASSERT_EQ(reference_first_fit(s.n), expected) << c.name << " step " << i << ": the case is wrong";
                EXPECT_EQ(gc_alloc(s.n * GC_BLOCK_BYTES, 0), expected) << c.name << " step " << i;
                break;
            }
            case search_step_t::free_at:
                gc_free(at(s.block));
                break;
            case search_step_t::shrink:
                ASSERT_EQ(gc_realloc(at(s.block), s.n * GC_BLOCK_BYTES, false), at(s.block));
                break;
        }
        const char *problem = nullptr;
        ASSERT_TRUE(gc_check_consistency(&problem)) << c.name << " step " << i << ": " << problem;
    }
}

using S = search_step_t;
const directed_case_t kDirectedCases[] = {
    // A freed block joins free blocks below it, and above it.
    {"joins_below",
     1,
     {{S::free_at, 100, 0}, {S::free_at, 101, 0}, {S::alloc, kNone, 3}, {S::free_at, 102, 0}, {S::alloc, 100, 3}}},
    {"joins_above",
     1,
     {{S::free_at, 201, 0}, {S::free_at, 202, 0}, {S::alloc, kNone, 3}, {S::free_at, 200, 0}, {S::alloc, 200, 3}}},
    // A block freed between free blocks on both sides makes a run of four.
    {"joins_both",
     1,
     {{S::free_at, 300, 0}, {S::free_at, 302, 0}, {S::free_at, 303, 0}, {S::alloc, kNone, 3}, {S::free_at, 301, 0},
      {S::alloc, 300, 4}}},
    // Freeing a whole allocation, and one next to a free block.
    {"frees_allocation",
     4,
     {{S::alloc, kNone, 3}, {S::free_at, 40, 0}, {S::alloc, 40, 3}, {S::alloc, kNone, 5}, {S::free_at, 44, 0},
      {S::alloc, 43, 5}}},
    // Shrinking frees the tail, on its own and next to a freed allocation.
    {"shrink_frees_tail",
     4,
     {{S::alloc, kNone, 3}, {S::shrink, 40, 1}, {S::alloc, 41, 3}, {S::free_at, 48, 0}, {S::alloc, kNone, 5},
      {S::shrink, 44, 2}, {S::alloc, 46, 5}}},
    // Runs across a table word and at the end of a table shorter than a
    // whole word.
    {"across_a_word",
     1,
     {{S::alloc, kNone, 3}, {S::free_at, 14, 0}, {S::free_at, 15, 0}, {S::free_at, 16, 0}, {S::alloc, 14, 3}}},
    {"at_the_end",
     1,
     {{S::free_at, 491, 0}, {S::free_at, 490, 0}, {S::alloc, kNone, 3}, {S::free_at, 489, 0}, {S::alloc, 489, 3}}},
    // The gap byte after the table is zero, like free blocks: a run at the
    // end must not reach into it.
    {"not_past_the_end", 1, {{S::free_at, 490, 0}, {S::free_at, 491, 0}, {S::alloc, kNone, 3}, {S::alloc, 490, 2}}},
    // Runs of two among single free blocks: a request that finds none
    // rules the area out until a free makes one, joining a free block
    // above it or below it.
    {"runs_of_two",
     1,
     {{S::free_at, 10, 0}, {S::free_at, 12, 0}, {S::free_at, 14, 0}, {S::alloc, kNone, 2}, {S::free_at, 13, 0},
      {S::alloc, 12, 2}, {S::alloc, kNone, 2}, {S::free_at, 301, 0}, {S::free_at, 300, 0}, {S::alloc, 300, 2},
      {S::free_at, 400, 0}, {S::alloc, kNone, 2}, {S::free_at, 401, 0}, {S::alloc, 400, 2}, {S::alloc, 10, 1}, {S::alloc, 14, 1}}},
    // Longer runs than the search keeps hints for.
    {"long_run",
     4,
     {{S::alloc, kNone, 20}, {S::free_at, 100, 0}, {S::free_at, 104, 0}, {S::free_at, 108, 0}, {S::free_at, 112, 0},
      {S::alloc, kNone, 20}, {S::free_at, 116, 0}, {S::alloc, 100, 20}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, GcDirectedSearchTest, ::testing::ValuesIn(kDirectedCases),
                         [](const ::testing::TestParamInfo<directed_case_t> &info) { return info.param.name; });

}  // namespace

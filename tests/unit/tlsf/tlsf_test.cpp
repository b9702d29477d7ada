// The two-level segregated-fit allocator, checked against a model of what
// should be allocated and against its own pool walker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tlsf.h"

namespace {

// One entry of a pool walk. ptr is the payload address and size the payload length, both without
// the block header. Entries are a snapshot and go stale with the next allocation, free or resize.
struct Block {
    uint8_t *ptr;
    size_t size;
    bool used;
};

// Returning true keeps the walk going. user must be the address of a std::vector<Block>, which
// grows on the host's heap, so taking the snapshot does not disturb the pool being walked.
bool collect(void *ptr, size_t size, bool used, void *user) {
    static_cast<std::vector<Block> *>(user)->push_back({static_cast<uint8_t *>(ptr), size, used});
    return true;
}

std::vector<Block> walk(tlsf_pool_t pool) {
    std::vector<Block> out;
    tlsf_walk_pool(pool, collect, &out);
    return out;
}

// Answers 0 both for a pool without free blocks and for one whose free blocks are empty, so
// callers can compare the result with a request without a special case.
size_t largest_free(tlsf_pool_t pool) {
    size_t best = 0;
    for (const Block &b : walk(pool)) {
        if (!b.used) {
            best = std::max(best, b.size);
        }
    }
    return best;
}

// The payload a request should get when it is carved from a larger block: rounded up to a multiple
// of 8, but at least the minimal block. For example 100 gives 104, and 0 gives
// tlsf_block_size_min(). The sum wraps for sizes near SIZE_MAX, so it is meant for ordinary
// requests.
size_t round8(size_t n) { return std::max<size_t>((n + 7) & ~size_t(7), tlsf_block_size_min()); }

// Memory for a control structure and pools, 8-byte aligned.
struct Arena {
    // The uint64_t elements give the 8-byte alignment, and the byte count is rounded up to whole
    // words. The vector must not be resized once data() has been handed out, because the allocator
    // keeps pointers into it.
    std::vector<uint64_t> words;
    explicit Arena(size_t bytes) : words((bytes + 7) / 8) {}
    uint8_t *data() { return reinterpret_cast<uint8_t *>(words.data()); }
};

// 524288 bytes, the largest block the control structure manages. The same value has to go to
// tlsf_size and to the create call, or the buffer and the structure built in it would disagree.
constexpr size_t MAX_BLOCK = 0x80000;

// A control structure with one pool of exactly pool_bytes, kept apart so the
// pool's geometry is known.
struct Heap {
    // t and pool point into the buffers of control and pool_mem, so they are usable just as long
    // as this object lives. A copy of a Heap would still refer to the buffers of its source.
    Arena control{tlsf_size(MAX_BLOCK)};
    Arena pool_mem;
    tlsf_t t;
    tlsf_pool_t pool;
    size_t pool_bytes;
    explicit Heap(size_t bytes) : pool_mem(bytes), pool_bytes(bytes) {
        t = tlsf_create(control.data(), tlsf_size(MAX_BLOCK), MAX_BLOCK);
        // The pool may be refused, in which case pool is null. The constructor does not check
        // this; tests that depend on the geometry assert it themselves.
        pool = tlsf_add_pool(t, pool_mem.data(), bytes);
    }
    // Payload of the single free block of a fresh pool.
    size_t whole() const { return pool_bytes - tlsf_pool_overhead(); }
    // Checks the control structure and the first pool. A pool added later needs its own
    // tlsf_check_pool call, as SeveralPoolsAndRemovingOne does.
    bool sound() const { return tlsf_check(t) && tlsf_check_pool(pool); }
};

// Writes a pattern that depends on the tag and on the offset from p: tag 1 gives 1, 8, 15 and so
// on, modulo 256. Both foreign writes and data copied to a shifted offset therefore show up in
// holds().
void fill(void *p, size_t n, uint8_t tag) {
    uint8_t *b = static_cast<uint8_t *>(p);
    for (size_t i = 0; i < n; i++) {
        b[i] = (uint8_t)(tag + i * 7);
    }
}

// The pattern depends on the offset alone, so a prefix can be checked with a smaller n than was
// filled; the resize tests rely on this. With n of 0 it answers true.
bool holds(const void *p, size_t n, uint8_t tag) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++) {
        if (b[i] != (uint8_t)(tag + i * 7)) {
            return false;
        }
    }
    return true;
}

TEST(Tlsf, FreshPoolIsOneFreeBlockThatServesItsWholeSize) {
    Heap h(64 * 1024);
    ASSERT_NE(h.t, nullptr);
    ASSERT_NE(h.pool, nullptr);
    std::vector<Block> blocks = walk(h.pool);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].used);
    EXPECT_EQ(blocks[0].size, h.whole());
    // The first payload starts one block header after the beginning of the pool.
    EXPECT_EQ(blocks[0].ptr, h.pool_mem.data() + tlsf_alloc_overhead());

    size_t fit = tlsf_fit_size(h.t, blocks[0].size);
    EXPECT_EQ(tlsf_malloc(h.t, fit + 1), nullptr);
    void *p = tlsf_malloc(h.t, fit);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_block_size(p), fit);
    // A zero request is normally served with a minimal block, so a null answer here shows that the
    // previous allocation left nothing over.
    EXPECT_EQ(tlsf_malloc(h.t, 0), nullptr);
    EXPECT_TRUE(h.sound());
    tlsf_free(h.t, p);
    EXPECT_EQ(walk(h.pool).size(), 1u);
    EXPECT_EQ(largest_free(h.pool), h.whole());
    EXPECT_TRUE(h.sound());
}

TEST(Tlsf, ControlStructureInsideTheRegion) {
    Arena mem(32 * 1024);
    tlsf_t t = tlsf_create_with_pool(mem.data(), 32 * 1024, MAX_BLOCK);
    ASSERT_NE(t, nullptr);
    tlsf_pool_t pool = tlsf_get_pool(t);
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(static_cast<uint8_t *>(pool), mem.data() + tlsf_size(MAX_BLOCK));
    // Control, pool overhead and the one free block account for every byte.
    std::vector<Block> blocks = walk(pool);
    ASSERT_EQ(blocks.size(), 1u);
    // An exact sum rather than a bound: bytes lost to padding between the control structure and
    // the pool would make it fall short of 32768.
    EXPECT_EQ(tlsf_size(MAX_BLOCK) + tlsf_pool_overhead() + blocks[0].size, 32u * 1024);
    void *p = tlsf_malloc(t, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(static_cast<uint8_t *>(p), static_cast<uint8_t *>(pool));
    EXPECT_LT(static_cast<uint8_t *>(p), mem.data() + 32 * 1024);
    tlsf_free(t, p);
    EXPECT_TRUE(tlsf_check(t) && tlsf_check_pool(pool));
    // Too small for the control structure.
    EXPECT_EQ(tlsf_create_with_pool(mem.data(), tlsf_size(MAX_BLOCK) - 8, MAX_BLOCK), nullptr);
}

TEST(Tlsf, FillWithSmallBlocksUsesEveryByteThenCoalesces) {
    // The extra 8 bytes of the second size change the remainder. With a header and a minimal
    // payload of 8 bytes each, 4096 yields 255 blocks with 8 bytes over, while 4104 yields exactly
    // 256.
    for (size_t bytes : {size_t(4096), size_t(4096 + 8), size_t(65536)}) {
        Heap h(bytes);
        std::vector<uint8_t *> got;
        while (void *p = tlsf_malloc(h.t, 1)) {
            got.push_back(static_cast<uint8_t *>(p));
        }
        // Each block costs its header and the minimal payload; no more than
        // one such unit can be left over.
        size_t unit = tlsf_alloc_overhead() + tlsf_block_size_min();
        // The header of the initial free block is added back because whole() leaves it out,
        // although it serves as the header of the first small block.
        EXPECT_EQ(got.size(), (h.whole() + tlsf_alloc_overhead()) / unit) << bytes;
        EXPECT_EQ(largest_free(h.pool), 0u);
        std::vector<uint8_t *> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); i++) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(sorted[i]) % 8, 0u);
            if (i + 1 < sorted.size()) {
                // The gap left by the inequality is the next block's header; what is ruled out is
                // overlapping payloads.
                EXPECT_LE(sorted[i] + tlsf_block_size(sorted[i]), sorted[i + 1]);
            }
        }
        // Filling everything before checking anything matters: a write that spills into another
        // block's payload is then still there to be found. Tags repeat after 256 blocks, but
        // blocks allocated one after another differ.
        for (size_t i = 0; i < got.size(); i++) {
            fill(got[i], tlsf_block_size(got[i]), (uint8_t)i);
        }
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_TRUE(holds(got[i], tlsf_block_size(got[i]), (uint8_t)i));
        }
        // The fixed seed keeps the order repeatable. Freeing in shuffled order makes blocks meet
        // free neighbours before them, after them, on both sides or not at all, and the pool must
        // still end as one block.
        std::mt19937 rng(7);
        std::shuffle(got.begin(), got.end(), rng);
        for (uint8_t *p : got) {
            tlsf_free(h.t, p);
        }
        ASSERT_TRUE(h.sound());
        std::vector<Block> blocks = walk(h.pool);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].size, h.whole());
    }
}

// A free block of size B as the only candidate: requests up to the fit size
// succeed, one byte more fails. Sizes straddle the class boundaries, where a
// request is rounded up past the block's own class.
TEST(Tlsf, FitSizeIsExactForALoneFreeBlock) {
    // These are all multiples of 8, so fit - 1 rounds back up to the full block size; 4103, for
    // instance, becomes 4104.
    const size_t sizes[] = {8, 16, 248, 256, 264, 296, 312, 504, 512, 520, 1000, 4096, 4104,
                            4232, 65536, 65544, 100000, 277000};
    for (size_t b : sizes) {
        // Adding the pool overhead makes the pool's single free block exactly b bytes, so no other
        // block can serve the requests below.
        Heap h(b + tlsf_pool_overhead());
        ASSERT_NE(h.pool, nullptr) << b;
        ASSERT_EQ(largest_free(h.pool), b);
        size_t fit = tlsf_fit_size(h.t, b);
        EXPECT_EQ(fit, b);
        EXPECT_EQ(tlsf_malloc(h.t, fit + 1), nullptr) << b;
        void *p = tlsf_malloc(h.t, fit);
        ASSERT_NE(p, nullptr) << b;
        EXPECT_EQ(tlsf_block_size(p), b);
        tlsf_free(h.t, p);
        // A request just below the fit size may leave no room to split off a
        // block, but it is served all the same.
        p = tlsf_malloc(h.t, fit - 1);
        EXPECT_NE(p, nullptr) << b;
        tlsf_free(h.t, p);
        EXPECT_TRUE(h.sound());
    }
}

TEST(Tlsf, BlockSizeCoversTheRequestAndAllOfItIsUsable) {
    Heap h(64 * 1024);
    const size_t requests[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 255, 256, 257, 1023, 5000};
    for (size_t r : requests) {
        // The block under test sits between two others, so an overrun in either direction lands in
        // a neighbour's header or payload.
        void *a = tlsf_malloc(h.t, 24);
        void *b = tlsf_malloc(h.t, r);
        void *c = tlsf_malloc(h.t, 24);
        ASSERT_TRUE(a && b && c) << r;
        size_t n = tlsf_block_size(b);
        EXPECT_GE(n, r);
        EXPECT_EQ(n, round8(r)) << r;  // carved from a large block: no slack
        // The neighbours are filled first and b last, over its full reported size n and not just
        // the r bytes asked for. Damage to a payload shows in holds(), damage to a header in
        // sound().
        fill(a, 24, 1);
        fill(c, 24, 3);
        fill(b, n, 2);
        EXPECT_TRUE(holds(a, 24, 1) && holds(c, 24, 3)) << r;
        EXPECT_TRUE(h.sound());
        tlsf_free(h.t, a);
        tlsf_free(h.t, b);
        tlsf_free(h.t, c);
    }
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    EXPECT_EQ(largest_free(h.pool), h.whole());
}

TEST(Tlsf, WalkerReportsContiguousBlocksInAddressOrderAndCanStop) {
    Heap h(16 * 1024);
    void *p[6];
    for (int i = 0; i < 6; i++) {
        // The requests of 100 to 600 bytes become payloads of 104, 200, 304, 400, 504 and 600, all
        // carved one after another from the fresh pool.
        p[i] = tlsf_malloc(h.t, 100 * (i + 1));
        ASSERT_NE(p[i], nullptr);
    }
    tlsf_free(h.t, p[1]);
    tlsf_free(h.t, p[2]);  // merges with p[1]
    tlsf_free(h.t, p[4]);
    std::vector<Block> blocks = walk(h.pool);
    // p0 used, p1+p2 free, p3 used, p4 free, p5 used, the rest free.
    ASSERT_EQ(blocks.size(), 6u);
    const bool expect_used[] = {true, false, true, false, true, false};
    size_t total = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        EXPECT_EQ(blocks[i].used, expect_used[i]) << i;
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(blocks[i].ptr + blocks[i].size + tlsf_alloc_overhead(), blocks[i + 1].ptr);
        }
        total += blocks[i].size + tlsf_alloc_overhead();
    }
    EXPECT_EQ(blocks[0].ptr, p[0]);
    EXPECT_EQ(blocks[1].ptr, p[1]);
    // Merging turns the second block's header into payload, so the sizes are 200 and 304 plus one
    // header.
    EXPECT_EQ(blocks[1].size, round8(200) + tlsf_alloc_overhead() + round8(300));
    EXPECT_EQ(blocks[2].ptr, p[3]);
    // The blocks with their headers cover the pool except for one further header's worth of bytes
    // after the last block.
    EXPECT_EQ(total + tlsf_alloc_overhead(), h.pool_bytes);

    struct Stop {
        int seen = 0;
        // The first call counts to 1 and asks for more, the second counts to 2 and stops. The pool
        // holds six blocks, so a walker that ignored the answer would leave seen at 6.
        static bool cb(void *, size_t, bool, void *user) { return ++static_cast<Stop *>(user)->seen < 2; }
    } stop;
    tlsf_walk_pool(h.pool, Stop::cb, &stop);
    EXPECT_EQ(stop.seen, 2);
}

TEST(Tlsf, ReallocGrowsInPlaceIntoAFreeNeighbour) {
    Heap h(8192);
    void *a = tlsf_malloc(h.t, 100);
    void *b = tlsf_malloc(h.t, 100);
    void *c = tlsf_malloc(h.t, 100);
    fill(a, 100, 9);
    // c stays allocated, so b's space remains a free block of its own instead of merging with the
    // rest of the pool.
    tlsf_free(h.t, b);
    // The 212 bytes round up to 216. With an 8-byte header that is exactly 104 + 8 + 104, so the
    // whole neighbour is absorbed.
    void *a2 = tlsf_realloc(h.t, a, 100 + 104 + 8);  // a + b's header + b
    EXPECT_EQ(a2, a);
    EXPECT_TRUE(holds(a2, 100, 9));
    EXPECT_GE(tlsf_block_size(a2), 212u);
    EXPECT_TRUE(h.sound());
    // No free neighbour is left, so growing further moves it.
    void *a3 = tlsf_realloc(h.t, a2, 400);
    ASSERT_NE(a3, nullptr);
    EXPECT_NE(a3, a2);
    EXPECT_TRUE(holds(a3, 100, 9));
    EXPECT_TRUE(h.sound());
    tlsf_free(h.t, a3);
    tlsf_free(h.t, c);
    EXPECT_EQ(largest_free(h.pool), h.whole());
}

TEST(Tlsf, ReallocShrinksInPlaceAndReturnsTheTail) {
    Heap h(8192);
    void *a = tlsf_malloc(h.t, 2000);
    // Keeps the tail that the shrink gives back apart from the large free block at the end of the
    // pool, so that its size can be checked exactly.
    void *b = tlsf_malloc(h.t, 16);
    fill(a, 2000, 4);
    void *a2 = tlsf_realloc(h.t, a, 500);
    EXPECT_EQ(a2, a);
    EXPECT_EQ(tlsf_block_size(a2), 504u);
    EXPECT_TRUE(holds(a2, 500, 4));
    std::vector<Block> blocks = walk(h.pool);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_FALSE(blocks[1].used);
    // With an 8-byte header the tail has 1488 bytes: 500 rounds up to 504, and the tail pays for
    // its own header.
    EXPECT_EQ(blocks[1].size, 2000u - 504 - tlsf_alloc_overhead());
    // The tail is reused.
    void *c = tlsf_malloc(h.t, 1400);
    // The 1400 bytes also fit the much larger free block after b, so this checks that the closer
    // fit is chosen.
    EXPECT_EQ(c, blocks[1].ptr);
    // Shrinking by less than a block's worth keeps the block as it is.
    EXPECT_EQ(tlsf_realloc(h.t, a2, 497), a2);
    EXPECT_EQ(tlsf_block_size(a2), 504u);
    EXPECT_TRUE(h.sound());
    tlsf_free(h.t, b);
    tlsf_free(h.t, c);
    tlsf_free(h.t, a2);
    EXPECT_EQ(largest_free(h.pool), h.whole());
}

TEST(Tlsf, FailedReallocLeavesTheBlockIntact) {
    Heap h(4096);
    void *a = tlsf_malloc(h.t, 1000);
    void *b = tlsf_malloc(h.t, 1000);  // blocks growth in place
    ASSERT_TRUE(a && b);
    fill(a, 1000, 5);
    std::vector<Block> before = walk(h.pool);
    // With 8-byte headers, 2064 bytes are left after b, too few for 2500, so neither growing nor
    // moving can work. The walk taken before lets the test show that the attempt changed no block.
    EXPECT_EQ(tlsf_realloc(h.t, a, 2500), nullptr);
    EXPECT_EQ(tlsf_block_size(a), 1000u);
    EXPECT_TRUE(holds(a, 1000, 5));
    std::vector<Block> after = walk(h.pool);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].ptr, before[i].ptr);
        EXPECT_EQ(after[i].size, before[i].size);
        EXPECT_EQ(after[i].used, before[i].used);
    }
    EXPECT_EQ(tlsf_realloc(h.t, a, MAX_BLOCK + 1), nullptr);
    EXPECT_TRUE(holds(a, 1000, 5));
    EXPECT_TRUE(h.sound());
}

TEST(Tlsf, ReallocOfNullAllocatesAndToZeroFrees) {
    Heap h(4096);
    void *p = tlsf_realloc(h.t, nullptr, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_block_size(p), 64u);
    // Null is the normal answer here and not a failure: the block has been freed and p must not be
    // used again.
    EXPECT_EQ(tlsf_realloc(h.t, p, 0), nullptr);
    EXPECT_EQ(largest_free(h.pool), h.whole());
    tlsf_free(h.t, nullptr);
    EXPECT_TRUE(h.sound());
}

TEST(Tlsf, MemalignGivesAlignedBlocks) {
    Heap h(64 * 1024);
    std::vector<void *> got;
    for (size_t align : {8u, 16u, 32u, 64u, 256u, 1024u, 4096u}) {
        for (size_t bytes : {1u, 24u, 300u}) {
            // The pads stay allocated until the end, so the search for an aligned address starts
            // from varying offsets. They are freed together with the aligned blocks.
            void *pad = tlsf_malloc(h.t, 8 + bytes);  // vary the starting address
            void *p = tlsf_memalign(h.t, align, bytes);
            ASSERT_NE(p, nullptr) << align << " " << bytes;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
            EXPECT_GE(tlsf_block_size(p), bytes);
            fill(p, bytes, 6);
            got.push_back(pad);
            got.push_back(p);
            ASSERT_TRUE(h.sound());
        }
    }
    EXPECT_EQ(tlsf_memalign(h.t, 48, 10), nullptr);  // not a power of two
    for (void *p : got) {
        tlsf_free(h.t, p);
    }
    // Space skipped in front of an aligned payload must have stayed part of the pool, or the free
    // block would be smaller than at the start.
    EXPECT_EQ(largest_free(h.pool), h.whole());
}

TEST(Tlsf, LimitsOfTheControlStructure) {
    Heap h(8192);
    EXPECT_EQ(tlsf_block_size_max(h.t), MAX_BLOCK);
    EXPECT_EQ(tlsf_malloc(h.t, MAX_BLOCK + 1), nullptr);
    // Rounding SIZE_MAX up to a multiple of 8 would wrap to 0 and look like a tiny request, so the
    // limit has to hold before any such arithmetic.
    EXPECT_EQ(tlsf_malloc(h.t, SIZE_MAX), nullptr);
    EXPECT_EQ(tlsf_realloc(h.t, nullptr, SIZE_MAX), nullptr);
    // Adding the alignment of 64 to this size would wrap to 53.
    EXPECT_EQ(tlsf_memalign(h.t, 64, SIZE_MAX - 10), nullptr);
    Arena big(MAX_BLOCK + 64);
    // A pool whose free block would exceed MAX_BLOCK is refused. The next line takes the largest
    // size that is accepted, where the free block is exactly MAX_BLOCK.
    EXPECT_EQ(tlsf_add_pool(h.t, big.data(), MAX_BLOCK + 64), nullptr);
    EXPECT_NE(tlsf_add_pool(h.t, big.data(), MAX_BLOCK + tlsf_pool_overhead()), nullptr);
    Arena tiny(64);
    EXPECT_EQ(tlsf_add_pool(h.t, tiny.data(), tlsf_pool_overhead() + tlsf_block_size_min() - 8), nullptr);
    // A larger limit costs more control memory.
    EXPECT_LT(tlsf_size(0x1000), tlsf_size(MAX_BLOCK));
    // A limit of 0 is not the smallest one: it needs more control memory than MAX_BLOCK does.
    EXPECT_LT(tlsf_size(MAX_BLOCK), tlsf_size(0));
    EXPECT_TRUE(tlsf_check(h.t));
}

TEST(Tlsf, SeveralPoolsAndRemovingOne) {
    Heap h(4096);
    Arena second(8192);
    tlsf_pool_t p2 = tlsf_add_pool(h.t, second.data(), 8192);
    ASSERT_NE(p2, nullptr);
    // Too big for the first pool: must come from the second.
    void *big = tlsf_malloc(h.t, 6000);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(static_cast<uint8_t *>(big), second.data());
    EXPECT_LT(static_cast<uint8_t *>(big), second.data() + 8192);
    // With 8-byte headers the second pool has 2168 bytes left after the 6000, so these 3000 must
    // come from the first.
    void *small = tlsf_malloc(h.t, 3000);
    ASSERT_NE(small, nullptr);
    EXPECT_GE(static_cast<uint8_t *>(small), h.pool_mem.data());
    EXPECT_LT(static_cast<uint8_t *>(small), h.pool_mem.data() + 4096);
    EXPECT_TRUE(tlsf_check_pool(p2));

    EXPECT_FALSE(tlsf_remove_pool(h.t, p2));  // still in use
    tlsf_free(h.t, big);
    EXPECT_TRUE(tlsf_remove_pool(h.t, p2));
    EXPECT_TRUE(tlsf_check(h.t));
    EXPECT_EQ(tlsf_malloc(h.t, 6000), nullptr);
    // Nothing more lands in the removed pool.
    while (void *p = tlsf_malloc(h.t, 8)) {
        EXPECT_TRUE(static_cast<uint8_t *>(p) < second.data() ||
                    static_cast<uint8_t *>(p) >= second.data() + 8192);
    }
    tlsf_free(h.t, small);
}

// Long random sequences of allocate, aligned allocate, free and resize,
// against a model of the live blocks. After every step: the allocator's own
// checks hold, the walker's allocated blocks are exactly the model's, the
// accounting (sum of block sizes kept up to date step by step) matches the
// walk, and a failed request means no free block could have served it.
class TlsfRandom : public ::testing::TestWithParam<uint32_t> {};

// The model's record for one live block, keyed by its payload address. requested is the size asked
// for, not the rounded block size, and just these bytes carry the pattern of tag.
struct Live {
    size_t requested;
    uint8_t tag;
};

// Of a hundred draws about 55 give 0 to 64 bytes, 30 give 65 to 1024, 12 give 1025 to 9024 and 3
// give 9000 to 48999. Small blocks fragment the pool while the rare large ones provoke failures.
size_t random_size(std::mt19937 &rng) {
    uint32_t k = rng() % 100;
    if (k < 55) return rng() % 65;
    if (k < 85) return 65 + rng() % 960;
    if (k < 97) return 1025 + rng() % 8000;
    return 9000 + rng() % 40000;
}

TEST_P(TlsfRandom, AgreesWithTheModel) {
    const size_t kPool = 128 * 1024;
    Heap h(kPool);
    std::mt19937 rng(GetParam());
    std::map<uint8_t *, Live> live;
    size_t used = 0;
    uint8_t next_tag = 1;
    size_t failures = 0, moves = 0, in_place = 0;

    // Needs a non-empty model, since the remainder by live.size() would otherwise divide by zero.
    // The step loop ensures this by allocating whenever nothing is live.
    auto pick = [&]() {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        return it;
    };
    // A free predecessor is not counted, because growing into it would change the address. For a
    // block of 104 followed by a free one of 200 and an 8-byte header, the answer is 312.
    auto neighbour_room = [&](uint8_t *p) -> size_t {
        // Payload the block could have without moving: its own plus a free
        // physical successor's (with that one's header).
        std::vector<Block> blocks = walk(h.pool);
        for (size_t i = 0; i < blocks.size(); i++) {
            if (blocks[i].ptr == p) {
                size_t room = blocks[i].size;
                if (i + 1 < blocks.size() && !blocks[i + 1].used) {
                    room += tlsf_alloc_overhead() + blocks[i + 1].size;
                }
                return room;
            }
        }
        // ASSERT macros return without a value and cannot be used in a lambda that returns size_t,
        // hence the non-fatal failure and the 0.
        ADD_FAILURE() << "block not found";
        return 0;
    };

    const int kSteps = 10000;
    for (int step = 0; step < kSteps; step++) {
        uint32_t op = rng() % 100;
        if (op < 40 || live.empty()) {
            size_t n = random_size(rng);
            void *p;
            size_t align = 8;
            if (op % 10 == 0) {
                // Gives alignments from 16 to 512. Plain allocations keep align at 8, which the
                // failure check below uses to tell the two apart.
                align = size_t(16) << (rng() % 6);
                p = tlsf_memalign(h.t, align, n);
            } else {
                p = tlsf_malloc(h.t, n);
            }
            if (!p) {
                // A failed request changes nothing, so the pool can be
                // inspected now.
                failures++;
                size_t largest = largest_free(h.pool);
                if (align == 8) {
                    // A zero request still needs a minimal block, so it counts as 1: it may be
                    // refused just when the largest free block cannot serve a single byte.
                    ASSERT_LT(tlsf_fit_size(h.t, largest), std::max<size_t>(n, 1))
                        << "step " << step << ": refused " << n << " with a free block of " << largest;
                }
            } else {
                uint8_t *b = static_cast<uint8_t *>(p);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % align, 0u);
                ASSERT_GE(b, h.pool_mem.data());
                ASSERT_LE(b + n, h.pool_mem.data() + kPool);
                // An address that the model already holds would mean that the same memory was
                // handed out twice.
                ASSERT_EQ(live.count(b), 0u);
                ASSERT_GE(tlsf_block_size(b), n);
                used += tlsf_block_size(b);
                live[b] = {n, next_tag};
                fill(b, n, next_tag++);
            }
        } else if (op < 70) {
            auto it = pick();
            ASSERT_TRUE(holds(it->first, it->second.requested, it->second.tag)) << "step " << step;
            // The size has to be read before the free, after which the block may already be merged
            // into a neighbour.
            used -= tlsf_block_size(it->first);
            tlsf_free(h.t, it->first);
            live.erase(it);
        } else {
            auto it = pick();
            uint8_t *old = it->first;
            Live rec = it->second;
            // The first form mostly shrinks: 1000 becomes 500 to 515, though a tiny block can
            // grow. The second mostly grows, since it adds a quarter of the old size to a fresh
            // random one.
            size_t n = (op < 80) ? rec.requested / 2 + rng() % 16 : random_size(rng) + rec.requested / 4;
            // The old size and the room must be taken before the resize, which can free or merge
            // the old block.
            size_t old_size = tlsf_block_size(old);
            size_t room = neighbour_room(old);
            void *p = tlsf_realloc(h.t, old, n);
            if (n == 0) {
                ASSERT_EQ(p, nullptr);
                used -= old_size;
                live.erase(it);
            } else if (!p) {
                failures++;
                ASSERT_LT(room, round8(n)) << "step " << step << ": in-place growth was possible";
                ASSERT_LT(tlsf_fit_size(h.t, largest_free(h.pool)), n) << "step " << step;
                ASSERT_EQ(tlsf_block_size(old), old_size);
                ASSERT_TRUE(holds(old, rec.requested, rec.tag)) << "step " << step;
            } else {
                uint8_t *b = static_cast<uint8_t *>(p);
                // Whenever the rounded size fits the room, the address must stay the same. With a
                // room of 312, a resize to 300 needs 304 and may not move.
                if (round8(n) <= room) {
                    ASSERT_EQ(b, old) << "step " << step << ": moved although it fitted in place";
                    in_place++;
                } else {
                    moves++;
                }
                ASSERT_TRUE(holds(b, std::min(n, rec.requested), rec.tag)) << "step " << step;
                ASSERT_GE(tlsf_block_size(b), n);
                used += tlsf_block_size(b);
                used -= old_size;
                // Erasing the old entry first is needed for the check that follows: after a resize
                // in place, b is the old address and would be found as a duplicate.
                live.erase(it);
                ASSERT_EQ(live.count(b), 0u);
                live[b] = {n, next_tag};
                fill(b, n, next_tag++);
            }
        }

        ASSERT_TRUE(h.sound()) << "step " << step;
        std::vector<Block> blocks = walk(h.pool);
        size_t walked_used = 0, n_used = 0;
        for (const Block &b : blocks) {
            // Finding each allocated block in the model, together with the equal counts below,
            // shows that the two sets are the same: no block is missing and none is unknown.
            if (b.used) {
                auto it = live.find(b.ptr);
                ASSERT_NE(it, live.end()) << "step " << step << ": unknown allocated block";
                ASSERT_GE(b.size, it->second.requested);
                walked_used += b.size;
                n_used++;
            }
        }
        ASSERT_EQ(n_used, live.size()) << "step " << step;
        ASSERT_EQ(walked_used, used) << "step " << step;
    }
    // The sequence must have exercised the interesting paths.
    EXPECT_GT(failures, 0u);
    EXPECT_GT(moves, 0u);
    EXPECT_GT(in_place, 0u);

    for (auto &[p, rec] : live) {
        ASSERT_TRUE(holds(p, rec.requested, rec.tag));
        tlsf_free(h.t, p);
    }
    std::vector<Block> blocks = walk(h.pool);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, h.whole());
    void *all = tlsf_malloc(h.t, tlsf_fit_size(h.t, blocks[0].size));
    EXPECT_NE(all, nullptr);
}

// Each seed is a test of its own. A new seed must also produce at least one failure, one move and
// one in-place resize, or the checks after the loop fail.
INSTANTIATE_TEST_SUITE_P(Seeds, TlsfRandom, ::testing::Values(1u, 2u, 3u, 42u, 20240601u));

}  // namespace

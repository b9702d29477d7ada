// Area layout, the size arithmetic of growth, and the statistics.
#include "gc_support.h"

namespace {

struct layout_case_t {
    size_t bytes;      // end minus start as given to gc_init
    size_t offset;     // start, bytes past a 16-byte boundary
    size_t atb_bytes;  // expected
    size_t table_bytes;  // FTB and CTB, each
    size_t pool_offset;  // pool start minus area start
};

// Worked from the layout rule: T = (end rounded down to 16) - start,
// ATB = ((T - 1) * 8) / 528, FTB = CTB = (4 * ATB + 7) / 8, pool = 64 * ATB
// bytes ending at the rounded end.
const layout_case_t kLayouts[] = {
    // 8192 bytes 8 past a boundary: T = 8184, ATB 123, 492 blocks, 7872 pool bytes.
    {8192, 8, 123, 62, 8184 - 7872},
    // 8192 aligned: T = 8192, ATB 124, 496 blocks, 7936 pool bytes.
    {8192, 0, 124, 62, 8192 - 7936},
    // 16384 bytes 4 past: T = 16380, ATB 248, 992 blocks, 15872 pool bytes.
    {16384, 4, 248, 124, 16380 - 15872},
    // 1000 aligned: end rounded to 992, ATB 15, 60 blocks, 960 pool bytes.
    {1000, 0, 15, 8, 992 - 960},
    // 66 * 3 + 1 = 199 bytes from a start 9 past a boundary: the rule gives an
    // odd ATB of 3 whose rounded-up FTB and CTB would end one byte inside a
    // 192-byte pool, so the area takes 2 ATB bytes (8 blocks).
    {199, 9, 2, 1, 199 - 128},
};

class GcLayoutTest : public GcTest, public ::testing::WithParamInterface<layout_case_t> {};

}  // namespace

TEST_P(GcLayoutTest, FirstAreaTablesAndPoolAreWhereTheRulePutsThem) {
    const layout_case_t &c = GetParam();
    init_heap(c.bytes, c.offset);
    const zv_gc_area_t &a = ZV_STATE_MEM(area);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.gc_alloc_table_start, heap_start_);
    EXPECT_EQ(a.gc_alloc_table_byte_len, c.atb_bytes);
    // One gap byte between the ATB and the FTB.
    EXPECT_EQ(a.gc_finaliser_table_start, heap_start_ + c.atb_bytes + 1);
    EXPECT_EQ(a.gc_collect_table_start, a.gc_finaliser_table_start + c.table_bytes);
    EXPECT_LE(a.gc_collect_table_start + c.table_bytes, a.gc_pool_start);
    EXPECT_EQ(a.gc_pool_start, heap_start_ + c.pool_offset);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.gc_pool_end) % 16, 0u);
    EXPECT_EQ(a.gc_pool_end, heap_start_ + c.bytes - (reinterpret_cast<uintptr_t>(heap_start_ + c.bytes) % 16));
    EXPECT_EQ(static_cast<size_t>(a.gc_pool_end - a.gc_pool_start), 64 * c.atb_bytes);
    EXPECT_EQ(info_now().total, 64 * c.atb_bytes);
    EXPECT_TRUE(gc_alloc_possible());
    EXPECT_HEAP_CONSISTENT();

    // Every block can be allocated, and the tables stay clear of the pool.
    manual();
    std::vector<void *> blocks;
    while (void *p = gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER)) {
        memset(p, 0xff, 16);
        blocks.push_back(p);
    }
    EXPECT_EQ(blocks.size(), 4 * c.atb_bytes);
    EXPECT_HEAP_CONSISTENT();
}

INSTANTIATE_TEST_SUITE_P(Sizes, GcLayoutTest, ::testing::ValuesIn(kLayouts));

TEST_F(GcTest, SettingUpAnAreaClearsItsTablesAndGapByte) {
    gc_deinit();
    std::free(buf_);
    buf_ = static_cast<uint8_t *>(std::aligned_alloc(16, 4096));
    memset(buf_, 0xa5, 4096);
    heap_start_ = buf_;
    gc_init(buf_, buf_ + 4096);
    const zv_gc_area_t &a = ZV_STATE_MEM(area);
    for (const uint8_t *p = a.gc_alloc_table_start; p < a.gc_collect_table_start + (a.gc_alloc_table_byte_len * 4 + 7) / 8; ++p) {
        ASSERT_EQ(*p, 0) << "table byte " << (p - buf_);
    }
    EXPECT_EQ(info_now().free, info_now().total);
    EXPECT_HEAP_CONSISTENT();
}

TEST(GcComputeHeapSize, WorkedValues) {
    // (16 B + B / 4 + 2 ((B + 7) / 8) + 68) rounded down to 16, B the block
    // count rounded up to 4.
    struct {
        size_t blocks, bytes;
    } cases[] = {
        {0, 64},       // 68
        {1, 128},      // B 4: 64 + 1 + 2 + 68 = 135
        {4, 128},
        {5, 192},      // B 8: 128 + 2 + 2 + 68 = 200
        {492, 8176},   // 7872 + 123 + 124 + 68 = 8187
        {496, 8240},   // 7936 + 124 + 124 + 68 = 8252
        {1000, 16560}, // 16000 + 250 + 250 + 68 = 16568
    };
    for (const auto &c : cases) {
        EXPECT_EQ(compute_heap_size(c.blocks), c.bytes) << c.blocks << " blocks";
    }
}

TEST_F(GcTest, AnAreaOfTheComputedSizeHoldsThatManyBlocksAtAnyWordAlignment) {
    // gc_add stores the record at the start, so an area of
    // compute_heap_size(n) bytes must still hold n blocks, for every start
    // an allocator with 4-byte alignment may hand out.
    std::vector<uint8_t> mem(compute_heap_size(3000) + 64);
    uint8_t *base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(mem.data()) + 15) & ~uintptr_t{15});
    for (size_t n = 1; n <= 3000; n += (n < 64 ? 1 : 37)) {
        for (size_t off = 0; off < 16; off += 4) {
            uint8_t *start = base + off;
            size_t size = compute_heap_size(n);
            zv_gc_area_t *a = reinterpret_cast<zv_gc_area_t *>(start);
            gc_add(start, start + size);
            ASSERT_EQ(ZV_STATE_MEM(area).next, a);
            EXPECT_GE(a->gc_alloc_table_byte_len * 4, n) << n << " blocks at offset " << off;
            EXPECT_GE(a->gc_alloc_table_start, start + sizeof(zv_gc_area_t));
            EXPECT_LE(a->gc_pool_end, start + size);
            EXPECT_HEAP_CONSISTENT();
            // Unlink by hand: this memory is not the outer heap's.
            ZV_STATE_MEM(area).next = nullptr;
        }
    }
}

TEST_F(GcTest, InfoCountsBlocksRunsAndAllocationSizes) {
    manual();
    g_outer.max_new_split = 12345;
    // 8192 aligned bytes: 496 blocks, 7936 pool bytes.
    gc_info_t i0 = info_now();
    EXPECT_EQ(i0.total, 7936u);
    EXPECT_EQ(i0.used, 0u);
    EXPECT_EQ(i0.free, 7936u);
    EXPECT_EQ(i0.max_free, 496u);
    EXPECT_EQ(i0.num_1block, 0u);
    EXPECT_EQ(i0.num_2block, 0u);
    EXPECT_EQ(i0.max_block, 0u);
    EXPECT_EQ(i0.max_new_split, 12345u);
    g_outer.max_new_split = 0;  // no growth from here on

    void *a = gc_alloc(16, 0);    // 1 block
    void *b = gc_alloc(17, 0);    // 2 blocks
    void *c = gc_alloc(48, 0);    // 3 blocks
    void *d = gc_alloc(1, 0);     // 1 block
    void *e = gc_alloc(100, 0);   // 7 blocks
    ASSERT_TRUE(a && b && c && d && e);
    gc_info_t i1 = info_now();
    EXPECT_EQ(i1.used, 14u * 16);
    EXPECT_EQ(i1.free, (496u - 14) * 16);
    EXPECT_EQ(i1.num_1block, 2u);
    EXPECT_EQ(i1.num_2block, 1u);
    EXPECT_EQ(i1.max_block, 7u);
    EXPECT_EQ(i1.max_free, 496u - 14);

    // Fill the rest of the area with one-block allocations, then open holes.
    size_t filled = 0;
    while (gc_alloc(16, 0) != nullptr) {
        ++filled;
    }
    EXPECT_EQ(filled, 496u - 14);
    // b and c: a run of 5 free blocks between a and d.
    gc_free(b);
    gc_free(c);
    gc_info_t i2 = info_now();
    EXPECT_EQ(i2.used, (496u - 5) * 16);
    EXPECT_EQ(i2.free, 5u * 16);
    EXPECT_EQ(i2.num_1block, 2u + filled);
    EXPECT_EQ(i2.num_2block, 0u);
    EXPECT_EQ(i2.max_block, 7u);
    EXPECT_EQ(i2.max_free, 5u);

    // d and e join the hole: blocks 1 to 13 form one run.
    gc_free(e);
    EXPECT_EQ(info_now().max_free, 7u);
    gc_free(d);
    gc_info_t i3 = info_now();
    EXPECT_EQ(i3.max_free, 13u);
    EXPECT_EQ(i3.free, 13u * 16);
    EXPECT_EQ(i3.max_block, 1u);
    EXPECT_EQ(i3.num_1block, 1u + filled);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, InfoRunsDoNotSpanAreas) {
    manual();
    g_outer.max_new_split = 1u << 20;
    init_heap(1024);  // T = 1024: ATB 15, 60 blocks
    ASSERT_EQ(ZV_STATE_MEM(area).gc_alloc_table_byte_len, 15u);
    // A 61-block request cannot fit the first area: the heap grows by an
    // area as large as needed.
    void *big = gc_alloc(61 * 16, 0);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(area_count(), 2u);
    gc_info_t i = info_now();
    zv_gc_area_t *second = ZV_STATE_MEM(area).next;
    size_t second_blocks = second->gc_alloc_table_byte_len * 4;
    EXPECT_EQ(i.total, (60 + second_blocks) * 16);
    EXPECT_EQ(i.used, 61u * 16);
    EXPECT_EQ(i.max_block, 61u);
    EXPECT_EQ(i.max_free, std::max<size_t>(60, second_blocks - 61));
    // With both areas empty, the first area's 60 free blocks and the
    // second's are still two runs.
    gc_free(big);
    EXPECT_EQ(info_now().max_free, second_blocks);
    EXPECT_GT(second_blocks, 60u);
    EXPECT_HEAP_CONSISTENT();
}

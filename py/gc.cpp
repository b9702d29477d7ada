// The garbage-collected heap.
//
// Each area is laid out from its start address upwards as: the allocation
// table (ATB, two bits per block: free, head, tail, marked head), one zero
// gap byte (it ends any run of tails read past the last block), the
// finaliser table (FTB, one bit per block), the collect table (CTB, one bit
// per block: scan this allocation for pointers), slack, and the pool of
// 16-byte blocks, which ends at the area's 16-byte aligned end.
//
// Only the address of a head block keeps an allocation alive. Marking is
// depth-first with a fixed stack of 64 entries; when it is full, a child is
// scanned at once a few levels deep, and what lies deeper stays marked but
// unscanned until a rescan of the marked blocks around it finds its
// children.

#include "py/gc.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <cstdio>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "py/gc_test.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

namespace {

enum : unsigned {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

// Bit 0 of the lock depth: a collection is running.
constexpr uint16_t GC_LOCK_COLLECTING = 1;
constexpr uint16_t GC_LOCK_STEP = 2;

// Which roots the running collection started from; after finalisers have
// run they are marked again, so that whatever a finaliser made reachable
// survives the sweep.
enum class collect_roots_t { none, state, system };
collect_roots_t collect_roots = collect_roots_t::none;

// Test switches and seams (py/gc_test.h).
bool test_env_read = false;
bool test_stress = false;
size_t test_fail_countdown = 0;
size_t test_allocation_count = 0;
size_t test_collection_count = 0;
gc_test_outer_heap_t test_outer_heap;
bool test_outer_heap_set = false;
gc_test_finaliser_fun_t test_finaliser = nullptr;
bool test_report_peak = false;
size_t test_peak_heap_bytes = 0;
size_t test_peak_areas = 0;
size_t test_run_collections = 0;  // collections since gc_init

inline zv_gc_area_t *first_area() { return &ZV_STATE_MEM(area); }

inline size_t area_blocks(const zv_gc_area_t *a) { return a->gc_alloc_table_byte_len * 4; }

inline unsigned atb_get(const zv_gc_area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3;
}
inline void atb_set(zv_gc_area_t *a, size_t block, unsigned state) {
    uint8_t *p = &a->gc_alloc_table_start[block / 4];
    unsigned shift = 2 * (block % 4);
    *p = (uint8_t)((*p & ~(3u << shift)) | (state << shift));
}

inline bool bit_get(const uint8_t *table, size_t block) { return (table[block / 8] >> (block % 8)) & 1; }
inline void bit_set(uint8_t *table, size_t block) { table[block / 8] |= (uint8_t)(1u << (block % 8)); }
inline void bit_clear(uint8_t *table, size_t block) { table[block / 8] &= (uint8_t)~(1u << (block % 8)); }

inline size_t block_of(const zv_gc_area_t *a, const void *ptr) {
    return (size_t)((const uint8_t *)ptr - a->gc_pool_start) / GC_BLOCK_BYTES;
}
inline uint8_t *ptr_of(const zv_gc_area_t *a, size_t block) {
    return a->gc_pool_start + block * GC_BLOCK_BYTES;
}

// In the sanitizer build the free blocks of every pool are poisoned, so
// that a read or write of a freed allocation or past the end of one into a
// free block is reported; blocks are unpoisoned when they are handed out,
// and a whole area when it goes back to the outer heap. The collector
// itself reads only the tables and the words of allocations in use.
#if defined(__SANITIZE_ADDRESS__)
inline void poison(const void *p, size_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }
inline void unpoison(const void *p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#else
inline void poison(const void *, size_t) {}
inline void unpoison(const void *, size_t) {}
#endif
inline void poison_blocks(const zv_gc_area_t *a, size_t from, size_t to) {
    poison(ptr_of(a, from), (to - from) * GC_BLOCK_BYTES);
}
inline void unpoison_pool(const zv_gc_area_t *a) {
    unpoison(a->gc_pool_start, (size_t)(a->gc_pool_end - a->gc_pool_start));
}

inline size_t bytes_to_blocks(size_t n_bytes) {
    return n_bytes / GC_BLOCK_BYTES + (n_bytes % GC_BLOCK_BYTES != 0);
}

// Blocks of the allocation whose head is `block`: the head and every tail
// (a table byte of four tails, 0xaa, is passed at once).
inline size_t alloc_blocks(const zv_gc_area_t *a, size_t block) {
    size_t end = area_blocks(a);
    size_t b = block + 1;
    for (;;) {
        if ((b & 3) == 0 && b + 4 <= end && a->gc_alloc_table_start[b / 4] == 0xaa) {
            b += 4;
        } else if (b < end && atb_get(a, b) == AT_TAIL) {
            ++b;
        } else {
            return b - block;
        }
    }
}

inline size_t ftb_bytes(size_t atb_bytes) { return (atb_bytes * 4 + 7) / 8; }

// Run hints, which let a search for a run of several free blocks skip the
// part of an area where no such run lies (the search would otherwise walk
// every fragment left below the runs it needs, for every request). For
// each of the first RUN_HINT_AREAS areas of the list and each run length
// m = RUN_HINT_MIN .. RUN_HINT_MAX, run_hints[area][m] is a block index
// below which no run of m free blocks lies wholly (for RUN_HINT_MAX it
// holds for every longer run too), so a search for m blocks may start m - 1
// blocks below it and still choose the same run. From RUN_CHAIN_MIN on the
// hints never decrease with m. Allocating only takes runs away, so it keeps
// them true; a search raises them past the run it takes or the area it has
// passed (no block below where a search starts is free); freeing lowers
// those of the lengths the new free run can hold to where the freed blocks
// start; a sweep or a change to the area list clears them.
//
// The hint for runs of two stands apart from the chain of longer ones: it
// is raised and lowered on its own, so that the two-block requests, which
// mostly land where the heap is still empty, do not drag the whole chain
// up with them one request at a time. Without it, an area left with single
// free blocks between live objects (a list of small objects whose
// neighbours died) has every two-block request walk all of them from the
// single-block search start.
constexpr size_t RUN_HINT_AREAS = 8;
constexpr size_t RUN_HINT_MIN = 2;
constexpr size_t RUN_CHAIN_MIN = 3;
constexpr size_t RUN_HINT_MAX = 16;
size_t run_hints[RUN_HINT_AREAS][RUN_HINT_MAX + 1];

// The last area whose position area_index looked up, and that position;
// forgotten whenever the area list changes.
const zv_gc_area_t *indexed_area;
size_t indexed_area_index;

inline void forget_area_index() { indexed_area = nullptr; }

void clear_run_hints() {
    memset(run_hints, 0, sizeof(run_hints));
    forget_area_index();
}

// The position of an area in the list (or a position past the hint table
// for one that is not in it).
inline size_t area_index(const zv_gc_area_t *area) {
    if (area == first_area()) {
        return 0;
    }
    if (area == indexed_area) {
        return indexed_area_index;
    }
    size_t index = 0;
    for (const zv_gc_area_t *a = first_area(); a != nullptr; a = a->next, ++index) {
        if (a == area) {
            indexed_area = area;
            indexed_area_index = index;
            return index;
        }
    }
    return RUN_HINT_AREAS;
}

inline size_t *run_hints_of(size_t index) { return index < RUN_HINT_AREAS ? run_hints[index] : nullptr; }

// No run of n or more free blocks lies wholly below block `to` any more.
inline void raise_run_hints(size_t *hints, size_t n, size_t to) {
    if (hints == nullptr || n < RUN_HINT_MIN || n > RUN_HINT_MAX) {
        return;
    }
    if (n < RUN_CHAIN_MIN) {
        if (hints[n] < to) {
            hints[n] = to;
        }
        return;
    }
    for (size_t m = n; m <= RUN_HINT_MAX && hints[m] < to; ++m) {
        hints[m] = to;
    }
}

// The table word of the four bytes from byte i; bytes past the table read
// as used blocks.
inline uint32_t table_word(const uint8_t *atb, size_t atb_len, size_t i) {
    uint32_t w;
    if (__builtin_expect(atb_len - i >= 4, 1)) {
        memcpy(&w, atb + i, 4);
        return w;
    }
    w = 0xffffffffu;
    memcpy(&w, atb + i, atb_len - i);
    return w;
}

// The table word of the four bytes up to and including byte i; bytes
// before the table read as used blocks.
inline uint32_t table_word_ending_at(const uint8_t *atb, size_t i) {
    uint32_t w;
    if (__builtin_expect(i >= 3, 1)) {
        memcpy(&w, atb + i - 3, 4);
        return w;
    }
    w = 0xffffffffu;
    memcpy((uint8_t *)&w + (3 - i), atb, i + 1);
    return w;
}

// Bit 2k set: block k of a table word is in use.
inline uint32_t used_marks(uint32_t w) { return (w | (w >> 1)) & 0x55555555u; }

// The number of blocks in use among the four of a table byte.
inline size_t used_fields(unsigned byte) {
    unsigned x = (byte | (byte >> 1)) & 0x55;
    x = (x & 0x33) + ((x >> 2) & 0x33);
    return (x & 0x0f) + (x >> 4);
}

// The number of free blocks from block b upwards, counted up to `limit`
// (or a little past it), a table word at a time.
size_t free_blocks_above(const zv_gc_area_t *a, size_t b, size_t limit) {
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t atb_len = a->gc_alloc_table_byte_len;
    size_t count = 0;
    while (count < limit && b / 4 < atb_len) {
        size_t i = b / 4;
        uint32_t w = table_word(atb, atb_len, i);
        // Block b moved to the bottom; the top fields left empty are not
        // counted unless everything below them is free.
        uint32_t used = used_marks(w) >> (2 * (b % 4));
        if (used != 0) {
            return count + (size_t)__builtin_ctz(used) / 2;
        }
        count += 16 - b % 4;
        b += 16 - b % 4;
    }
    return count;
}

// The number of free blocks directly below block b, counted the same way.
size_t free_blocks_below(const zv_gc_area_t *a, size_t b, size_t limit) {
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t count = 0;
    while (count < limit && b > 0) {
        // The table word whose top byte holds block b - 1, with that block
        // moved to the top.
        uint32_t w = table_word_ending_at(atb, (b - 1) / 4);
        size_t k = 12 + (b - 1) % 4;
        uint32_t used = used_marks(w) << (2 * (15 - k));
        if (used != 0) {
            return count + ((size_t)__builtin_clz(used) - 1) / 2;
        }
        count += k + 1;
        b -= k + 1;
    }
    return count;
}

// Blocks [from, to) of area a have just been freed. Every run this creates
// holds one of them, so none lies wholly below `from`; and only the lengths
// up to that of the free run around them can have gained a run.
void lower_run_hints(const zv_gc_area_t *a, size_t from, size_t to) {
    size_t *hints = run_hints_of(area_index(a));
    // The chain's hints grow with the length: when the longest one is at or
    // below `from`, all of them are; the one for runs of two stands apart.
    if (hints == nullptr || (hints[RUN_HINT_MAX] <= from && hints[2] <= from)) {
        return;
    }
    size_t length = to - from;
    // Used blocks on both sides (the common free of a small object between
    // others) leave nothing to count.
    bool used_below = from == 0 || atb_get(a, from - 1) != AT_FREE;
    bool used_above = to == area_blocks(a) || atb_get(a, to) != AT_FREE;
    if (used_below && used_above && length < RUN_HINT_MIN) {
        return;
    }
    if (length < RUN_HINT_MAX && !used_above) {
        length += free_blocks_above(a, to, RUN_HINT_MAX - length);
    }
    if (length < RUN_HINT_MAX && !used_below) {
        length += free_blocks_below(a, from, RUN_HINT_MAX - length);
    }
    for (size_t m = length < RUN_HINT_MAX ? length : RUN_HINT_MAX; m >= RUN_CHAIN_MIN && hints[m] > from; --m) {
        hints[m] = from;
    }
    static_assert(RUN_HINT_MIN == 2 && RUN_CHAIN_MIN == 3, "runs of two have the one hint outside the chain");
    if (length >= 2 && hints[2] > from) {
        hints[2] = from;
    }
}

// Lays out an area over [start, end rounded down to 16).
void setup_area(zv_gc_area_t *a, uint8_t *start, uint8_t *end) {
    uint8_t *aligned_end = (uint8_t *)((uintptr_t)end & ~(uintptr_t)(GC_BLOCK_BYTES - 1));
    size_t total = aligned_end > start ? (size_t)(aligned_end - start) : 0;
    // Memory that held a heap before may still be poisoned.
    unpoison(start, total);
    // Each ATB byte stands for 4 blocks (64 pool bytes) plus itself and half
    // a byte each of FTB and CTB: 66 bytes, 528 eighths.
    size_t atb = total > 0 ? (size_t)(((uint64_t)(total - 1) * 8) / 528) : 0;
    auto tables_end = [&](size_t n) { return start + n + 1 + 2 * ftb_bytes(n); };
    // With an odd ATB length and a size of exactly 66 bytes per ATB byte
    // plus one, the rounding up of the FTB and CTB would reach one byte into
    // the pool: such an area gets one ATB byte less.
    if (atb > 0 && tables_end(atb) > aligned_end - 64 * atb) {
        --atb;
    }
    assert(tables_end(atb) <= aligned_end - 64 * atb);

    memset(a, 0, sizeof(*a));
    a->gc_alloc_table_start = start;
    a->gc_alloc_table_byte_len = atb;
    a->gc_finaliser_table_start = start + atb + 1;
    a->gc_collect_table_start = a->gc_finaliser_table_start + ftb_bytes(atb);
    a->gc_pool_start = aligned_end - 64 * atb;
    a->gc_pool_end = aligned_end;
    memset(start, 0, atb + 1 + 2 * ftb_bytes(atb));
    poison(a->gc_pool_start, (size_t)(a->gc_pool_end - a->gc_pool_start));
}

// The area whose pool holds ptr, if ptr is block-aligned.
inline zv_gc_area_t *area_of(const void *ptr) {
    if (((uintptr_t)ptr & (GC_BLOCK_BYTES - 1)) != 0) {
        return nullptr;
    }
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        if ((const uint8_t *)ptr >= a->gc_pool_start && (const uint8_t *)ptr < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

void *outer_malloc(size_t size) {
    if (test_outer_heap_set) {
        return test_outer_heap.malloc_fn(size);
    }
    return port_malloc(size, false);
}
void outer_free(void *ptr) {
    if (test_outer_heap_set) {
        test_outer_heap.free_fn(ptr);
        return;
    }
    port_free(ptr);
}
size_t outer_max_new_split() {
    if (test_outer_heap_set) {
        return test_outer_heap.max_new_split_fn();
    }
    return gc_get_max_new_split();
}

void read_test_environment() {
    if (test_env_read) {
        return;
    }
    test_env_read = true;
#if defined(__linux__)
    const char *stress = getenv("TAMARLIN_GC_STRESS");
    if (stress != nullptr && strcmp(stress, "1") == 0) {
        test_stress = true;
    }
    const char *peak = getenv("TAMARLIN_GC_PEAK");
    if (peak != nullptr && strcmp(peak, "1") == 0) {
        test_report_peak = true;
    }
    const char *oom = getenv("TAMARLIN_OOM_AT");
    if (oom != nullptr && *oom != '\0') {
        char *end;
        unsigned long n = strtoul(oom, &end, 10);
        if (*end == '\0') {
            test_fail_countdown = (size_t)n;
        }
    }
#endif
}

// ---------------------------------------------------------------------------
// Marking

// The lowest and highest pool addresses of all areas, fixed for the length
// of a collection (areas are added only by allocations, which a collection
// refuses, and given back only by the sweep). Words outside them are no
// pointers into the heap, which rules out most words that are not pointers
// without walking the areas. Outside a collection they span everything.
uintptr_t mark_pool_low = 0;
uintptr_t mark_pool_span = UINTPTR_MAX;  // highest minus lowest

void set_mark_bounds() {
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        if ((uintptr_t)a->gc_pool_start < low) {
            low = (uintptr_t)a->gc_pool_start;
        }
        if ((uintptr_t)a->gc_pool_end > high) {
            high = (uintptr_t)a->gc_pool_end;
        }
    }
    mark_pool_low = low;
    mark_pool_span = high > low ? high - low : 0;
}

void clear_mark_bounds() {
    mark_pool_low = 0;
    mark_pool_span = UINTPTR_MAX;
}

// area_of for the marker: the same answer, trying first the area of the
// previous pointer found (pointers cluster).
inline zv_gc_area_t *mark_area_of(const void *ptr, zv_gc_area_t **hint) {
    uintptr_t p = (uintptr_t)ptr;
    if ((p & (GC_BLOCK_BYTES - 1)) != 0 || p - mark_pool_low >= mark_pool_span) {
        return nullptr;
    }
    zv_gc_area_t *h = *hint;
    if (h != nullptr && p >= (uintptr_t)h->gc_pool_start && p < (uintptr_t)h->gc_pool_end) {
        return h;
    }
    zv_gc_area_t *a = area_of(ptr);
    if (a != nullptr) {
        *hint = a;
    }
    return a;
}

// The part of the heap the rescan after a mark-stack overflow covers: the
// list position of the area and the block of the first and of the last
// allocation left marked but unscanned (every other marked allocation has
// been scanned, so its children are marked already). Set with
// gc_stack_overflow.
size_t overflow_area_index = 0;
size_t overflow_block = 0;
size_t overflow_last_area_index = 0;
size_t overflow_last_block = 0;

void note_overflow_at(size_t index, size_t block) {
    zv_state_mem_t &mem = zv_state_ctx.mem;
    if (!mem.gc_stack_overflow || index < overflow_area_index ||
        (index == overflow_area_index && block < overflow_block)) {
        overflow_area_index = index;
        overflow_block = block;
    }
    if (!mem.gc_stack_overflow || index > overflow_last_area_index ||
        (index == overflow_last_area_index && block > overflow_last_block)) {
        overflow_last_area_index = index;
        overflow_last_block = block;
    }
    mem.gc_stack_overflow = 1;
}

// Every marked allocation is to be scanned again.
void note_rescan_everything() {
    note_overflow_at(0, 0);
    note_overflow_at(SIZE_MAX, SIZE_MAX);
}

__attribute__((noinline)) void note_overflow(const zv_gc_area_t *a, size_t block) {
    note_overflow_at(area_index(a), block);
}

// With the mark stack full: scans the marked allocation with head `block`
// at once instead of leaving it to the rescan. Its children are marked;
// those that are scanned themselves are scanned the same way down to
// `depth` more levels (a tuple holding a string object and its text is
// done at once), and below that left marked but unscanned for the rescan.
__attribute__((noinline)) void scan_without_stack(zv_gc_area_t *area, size_t block, unsigned depth) {
    size_t n = alloc_blocks(area, block);
    assert(ptr_of(area, block + n) <= area->gc_pool_end);
    void **words = (void **)ptr_of(area, block);
    size_t n_words = n * GC_BLOCK_BYTES / sizeof(void *);
    zv_gc_area_t *hint = area;
    for (size_t i = 0; i < n_words; ++i) {
        zv_gc_area_t *pa = mark_area_of(words[i], &hint);
        if (pa == nullptr) {
            continue;
        }
        size_t pb = block_of(pa, words[i]);
        if (atb_get(pa, pb) != AT_HEAD) {
            continue;
        }
        atb_set(pa, pb, AT_MARK);
        if (!bit_get(pa->gc_collect_table_start, pb)) {
            continue;
        }
        if (depth > 0) {
            scan_without_stack(pa, pb, depth - 1);
        } else {
            note_overflow(pa, pb);
        }
    }
}

// Marks the allocation with head `block` and everything reachable from it.
// Only allocations that are scanned go on the stack: a child that is not
// scanned has nothing to visit and is only marked, which keeps such leaves
// (string and array data) from filling the stack.
void mark_subtree(zv_gc_area_t *area, size_t block) {
    if (!bit_get(area->gc_collect_table_start, block)) {
        return;
    }
    zv_state_mem_t &mem = zv_state_ctx.mem;
    // Copies of the bounds: the table stores below would otherwise make the
    // compiler read them again for every word.
    const uintptr_t pool_low = mark_pool_low;
    const uintptr_t pool_span = mark_pool_span;
    size_t sp = 0;
    zv_gc_area_t *hint = area;
    for (;;) {
        size_t n = alloc_blocks(area, block);
        assert(ptr_of(area, block + n) <= area->gc_pool_end);
        void **words = (void **)ptr_of(area, block);
        size_t n_words = n * GC_BLOCK_BYTES / sizeof(void *);
        for (size_t i = 0; i < n_words; ++i) {
            uintptr_t p = (uintptr_t)words[i];
            if ((p & (GC_BLOCK_BYTES - 1)) != 0 || p - pool_low >= pool_span) {
                continue;
            }
            zv_gc_area_t *pa = hint;
            if (p < (uintptr_t)pa->gc_pool_start || p >= (uintptr_t)pa->gc_pool_end) {
                pa = area_of((void *)p);
                if (pa == nullptr) {
                    continue;
                }
                hint = pa;
            }
            size_t pb = block_of(pa, (void *)p);
            if (atb_get(pa, pb) != AT_HEAD) {
                continue;
            }
            atb_set(pa, pb, AT_MARK);
            if (!bit_get(pa->gc_collect_table_start, pb)) {
                continue;
            }
            if (sp < GC_MARK_STACK_SIZE) {
                mem.gc_block_stack[sp] = pb;
                mem.gc_area_stack[sp] = pa;
                ++sp;
            } else {
                scan_without_stack(pa, pb, 2);
            }
        }
        if (sp == 0) {
            break;
        }
        --sp;
        block = mem.gc_block_stack[sp];
        area = mem.gc_area_stack[sp];
    }
}

// Marks ptr and its subtree if it is the address of an unmarked head.
inline void mark_if_head(void *ptr, zv_gc_area_t **hint) {
    zv_gc_area_t *a = mark_area_of(ptr, hint);
    if (a == nullptr) {
        return;
    }
    size_t b = block_of(a, ptr);
    if (atb_get(a, b) == AT_HEAD) {
        atb_set(a, b, AT_MARK);
        mark_subtree(a, b);
    }
}

// Scans the marked blocks of every area again, from the first one left
// unscanned, until no mark-stack overflow is left.
void rescan_marked() {
    while (ZV_STATE_MEM(gc_stack_overflow)) {
        ZV_STATE_MEM(gc_stack_overflow) = 0;
        size_t from_index = overflow_area_index;
        size_t from_block = overflow_block;
        size_t to_index = overflow_last_area_index;
        size_t to_block = overflow_last_block;
        size_t index = 0;
        for (zv_gc_area_t *a = first_area(); a != nullptr && index <= to_index; a = a->next, ++index) {
            if (index < from_index) {
                continue;
            }
            // Nothing is in use past gc_last_used_block.
            size_t end = a->gc_last_used_block + 1 < area_blocks(a) ? a->gc_last_used_block + 1 : area_blocks(a);
            if (index == to_index && to_block < end) {
                end = to_block + 1;
            }
            for (size_t b = index == from_index ? from_block : 0; b < end; ++b) {
                // A table byte holds a marked block when one of its four
                // fields has both bits set; skip it whole otherwise.
                if ((b & 3) == 0) {
                    unsigned byte = a->gc_alloc_table_start[b / 4];
                    if ((byte & (byte >> 1) & 0x55) == 0) {
                        b += 3;
                        continue;
                    }
                }
                // An allocation that is not scanned has no children to mark.
                if (atb_get(a, b) == AT_MARK && bit_get(a->gc_collect_table_start, b)) {
                    mark_subtree(a, b);
                }
            }
        }
    }
}

void collect_begin() {
    assert((ZV_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) == 0);
    ZV_STATE_THREAD(gc_lock_depth) |= GC_LOCK_COLLECTING;
    ZV_STATE_MEM(gc_stack_overflow) = 0;
    collect_roots = collect_roots_t::none;
    ++test_collection_count;
    ++test_run_collections;
    set_mark_bounds();
}

// The interpreter state's root area and the used part of the Python stack.
void mark_state_roots() {
    gc_collect_root(zv_state_root_area_start(), zv_state_root_area_words());
    gc_collect_registered_roots();
    uint8_t *ps = ZV_STATE_THREAD(pystack_start);
    uint8_t *pc = ZV_STATE_THREAD(pystack_cur);
    if (ps != nullptr && pc > ps) {
        gc_collect_root((void **)ps, (size_t)(pc - ps) / sizeof(void *));
    }
}

// Everything gc_collect marks after the state roots.
void mark_system_roots_after_state() {
    gc_helper_collect_regs_and_stack();
    // The mount table and the interned-string allocator's current chunk with
    // its two counters.
    gc_collect_root((void **)&ZV_STATE_VM(vfs_mount_table), 4);
    gc_collect_port_roots();
    gc_collect_background_roots();
    gc_collect_display_roots();
    gc_collect_ble_roots();
}

void mark_roots(collect_roots_t roots) {
    if (roots == collect_roots_t::none) {
        return;
    }
    mark_state_roots();
    if (roots == collect_roots_t::system) {
        mark_system_roots_after_state();
    }
}

// Runs the finaliser of every unmarked allocation that has one; answers
// whether any was called.
bool run_finalisers() {
    bool ran = false;
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        assert(a->gc_last_used_block <= area_blocks(a));
        size_t limit = (a->gc_last_used_block / 8 + 1) * 8;
        if (limit > area_blocks(a)) {
            limit = area_blocks(a);
        }
        for (size_t b = 0; b < limit; ++b) {
            // Most objects have no finaliser: skip eight blocks at a time.
            // (A finaliser cannot allocate, so it never sets a bit.)
            if ((b & 7) == 0 && a->gc_finaliser_table_start[b / 8] == 0) {
                b += 7;
                continue;
            }
            if (!bit_get(a->gc_finaliser_table_start, b) || atb_get(a, b) != AT_HEAD) {
                continue;
            }
            // Cleared first: an object its finaliser makes reachable again
            // is never finalised a second time.
            bit_clear(a->gc_finaliser_table_start, b);
            void **obj = (void **)ptr_of(a, b);
            if (obj[0] != nullptr) {
                ran = true;
                if (test_finaliser != nullptr) {
                    test_finaliser(obj);
                } else {
                    zv_finalise_obj(ZV_OBJ_FROM_PTR(obj));
                }
            }
        }
    }
    return ran;
}

// The sweep of one table byte (four blocks), by the block-by-block rules
// of sweep_block, for each state of "freeing" (the tails that follow belong
// to a head being freed) carried in: the new byte in bits 0-7, the heads
// freed in bits 8-11 (their finaliser and scan bits are to be cleared),
// "freeing" carried out in bit 12, and one more than the highest live block
// of the byte (0 for none) in bits 13-15.
struct sweep_table_t {
    uint16_t entry[2][256];
};

constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned freeing_in = 0; freeing_in < 2; ++freeing_in) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            bool freeing = freeing_in != 0;
            unsigned out = 0, freed = 0, top = 0;
            for (unsigned k = 0; k < 4; ++k) {
                switch ((byte >> (2 * k)) & 3) {
                    case AT_HEAD:
                        freed |= 1u << k;
                        freeing = true;
                        break;
                    case AT_TAIL:
                        if (!freeing) {
                            out |= AT_TAIL << (2 * k);
                            top = k + 1;
                        }
                        break;
                    case AT_MARK:
                        out |= AT_HEAD << (2 * k);
                        freeing = false;
                        top = k + 1;
                        break;
                    default:
                        freeing = false;
                        break;
                }
            }
            t.entry[freeing_in][byte] = (uint16_t)(out | freed << 8 | (freeing ? 1u : 0u) << 12 | top << 13);
        }
    }
    return t;
}

constexpr sweep_table_t sweep_table = make_sweep_table();

// Sweeps block b: a head becomes free and starts freeing its tails; a tail
// is freed with its head, else live; a marked head becomes a head again.
inline void sweep_block(zv_gc_area_t *a, size_t b, bool *freeing, bool *any_live, size_t *highest_live) {
    switch (atb_get(a, b)) {
        case AT_HEAD:
            atb_set(a, b, AT_FREE);
            bit_clear(a->gc_finaliser_table_start, b);
            bit_clear(a->gc_collect_table_start, b);
            *freeing = true;
            break;
        case AT_TAIL:
            if (*freeing) {
                atb_set(a, b, AT_FREE);
            } else {
                *any_live = true;
                *highest_live = b;
            }
            break;
        case AT_MARK:
            atb_set(a, b, AT_HEAD);
            *freeing = false;
            *any_live = true;
            *highest_live = b;
            break;
        default:
            *freeing = false;
            break;
    }
}

// Poisons the free blocks of area a below block `end` (those above it were
// free, and so poisoned, before the sweep).
inline void poison_free_runs(const zv_gc_area_t *a, size_t end) {
#if defined(__SANITIZE_ADDRESS__)
    size_t b = 0;
    while (b < end) {
        if (atb_get(a, b) != AT_FREE) {
            ++b;
            continue;
        }
        size_t from = b;
        while (b < end && atb_get(a, b) == AT_FREE) {
            ++b;
        }
        poison_blocks(a, from, b);
    }
#else
    (void)a;
    (void)end;
#endif
}

// What the last sweep left: the blocks of all areas kept, and how many of
// them are free.
size_t swept_total_blocks = 0;
size_t swept_free_blocks = 0;

void sweep() {
    zv_gc_area_t *prev = nullptr;
    zv_gc_area_t *a = first_area();
    size_t total_blocks = 0;
    size_t live_blocks = 0;
    while (a != nullptr) {
        zv_gc_area_t *next = a->next;
        size_t end = a->gc_last_used_block + 1;
        if (end > area_blocks(a)) {
            end = area_blocks(a);
        }
        bool freeing = false;
        bool any_live = false;
        size_t highest_live = 0;
        uint8_t *atb = a->gc_alloc_table_start;
        // Whole table bytes through the table, the rest block by block.
        size_t whole = end / 4;
        for (size_t i = 0; i < whole; ++i) {
            unsigned byte = atb[i];
            if (byte == 0) {  // four free blocks
                freeing = false;
                continue;
            }
            unsigned e = sweep_table.entry[freeing][byte];
            atb[i] = (uint8_t)e;
            live_blocks += used_fields(e & 0xff);
            unsigned freed = (e >> 8) & 0xf;
            if (freed != 0) {
                uint8_t keep = (uint8_t)~(freed << (4 * (i % 2)));
                a->gc_finaliser_table_start[i / 2] &= keep;
                a->gc_collect_table_start[i / 2] &= keep;
            }
            freeing = (e >> 12) & 1;
            if ((e >> 13) != 0) {
                any_live = true;
                highest_live = 4 * i + (e >> 13) - 1;
            }
        }
        for (size_t b = whole * 4; b < end; ++b) {
            sweep_block(a, b, &freeing, &any_live, &highest_live);
            live_blocks += atb_get(a, b) != AT_FREE;
        }
        a->gc_last_used_block = highest_live;
        poison_free_runs(a, end);
        if (prev != nullptr && !any_live) {
            // An empty extra area goes back to the outer heap; its record
            // lives at the start of the memory it manages.
            prev->next = next;
            forget_area_index();
            unpoison_pool(a);
            outer_free(a);
        } else {
            total_blocks += area_blocks(a);
            prev = a;
        }
        a = next;
    }
    swept_total_blocks = total_blocks;
    swept_free_blocks = total_blocks - live_blocks;
}

void collect_end(collect_roots_t roots) {
    rescan_marked();
    if (run_finalisers()) {
        // A finaliser may have stored a pointer to an unmarked allocation
        // (its own object or one it refers to) into a live allocation or a
        // root: mark again from the roots and from every marked block.
        mark_roots(roots);
        note_rescan_everything();
        rescan_marked();
    }
    sweep();
    clear_run_hints();
    ZV_STATE_MEM(gc_last_free_area) = first_area();
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    collect_roots = collect_roots_t::none;
    clear_mark_bounds();
    ZV_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_LOCK_COLLECTING;
}

// ---------------------------------------------------------------------------
// Allocation

// How the heap grows (see GC_PACE_* and GC_OUTER_HEAP_RESERVE in gc.h).
// A collection that leaves little of the heap free is followed by another
// one soon, each marking the same live set again: after such a collection
// the heap grows at once (for pace), and the request that set it off is
// then served, first fit as always. Growth for pace is optional: it takes
// only what the outer heap can give while keeping its reserve, and is
// skipped when that is too little. Growth that a request needs (nothing
// fits after the collection) keeps the reserve too when it can, but takes
// from it what the request needs.
enum class growth_t { pace, needed };

inline bool collection_left_little_free() {
    return swept_free_blocks * GC_PACE_FREE_DEN < swept_total_blocks * GC_PACE_FREE_NUM;
}

// Borrows a further area from the outer heap big enough for n blocks and,
// when the outer heap allows, as large as the whole heap so far, leaving
// the reserve in the outer heap. Kept out of the allocation path, whose
// common case never gets here.
__attribute__((noinline)) bool grow(size_t n_blocks, growth_t why) {
    size_t needed = compute_heap_size(n_blocks);
    size_t available = outer_max_new_split();
    if (needed > available) {
        return false;
    }
    size_t total_blocks = 0;
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        total_blocks += area_blocks(a);
    }
    size_t size = compute_heap_size(total_blocks);
    size_t room = available > GC_OUTER_HEAP_RESERVE ? (available - GC_OUTER_HEAP_RESERVE) & ~(size_t)15 : 0;
    if (size > room) {
        size = room;
    }
    if (size < needed) {
        if (why == growth_t::pace) {
            return false;
        }
        size = needed;
    }
    uint8_t *p = (uint8_t *)outer_malloc(size);
    if (p == nullptr) {
        return false;
    }
    gc_add(p, p + size);
    return true;
}

// First fit of n free blocks in area a among the runs that start at or
// after block `from`; answers the run's last block, or SIZE_MAX when there
// is none. Reads the table four bytes (16 blocks) at a time: a word of only
// free or only used blocks extends or breaks the run at once; in a mixed
// word the run carried in from below is completed by the free blocks at
// its bottom, a run wholly inside it is found with shifted ANDs of its
// free-block marks, and the free blocks at its top carry on to the next
// word. The answer is the same block a count of consecutive free blocks,
// block by block from `from`, reaches n at.
__attribute__((always_inline)) inline size_t find_run_in_area(const zv_gc_area_t *a, size_t from, size_t n) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "table words are read little-endian");
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t atb_len = a->gc_alloc_table_byte_len;
    size_t i = from / 4;
    // The blocks of the first byte below `from` count as used.
    uint32_t below = (1u << (2 * (from % 4))) - 1;
    size_t run = 0;  // free blocks directly below the current word
    for (; i < atb_len; i += 4) {
        // Bit 2k set: block k of the word is free.
        uint32_t w = table_word(atb, atb_len, i);
        uint32_t free = ~(w | (w >> 1)) & 0x55555555u & ~below;
        below = 0;
        size_t base = i * 4;
        if (free == 0x55555555u) {
            if (run + 16 >= n) {
                return base + (n - run - 1);
            }
            run += 16;
            continue;
        }
        if (free == 0) {
            run = 0;
            continue;
        }
        uint32_t used = ~free & 0x55555555u;
        size_t bottom = (size_t)__builtin_ctz(used) / 2;  // free blocks at the bottom
        if (run + bottom >= n) {
            return base + (n - run - 1);
        }
        if (n < 16) {
            // Bit 2k of `fit` set: blocks k .. k+n-1 of the word are free.
            uint32_t fit = free;
            size_t len = 1;
            while (2 * len <= n) {
                fit &= fit >> (2 * len);
                len *= 2;
            }
            if (len < n) {
                fit &= fit >> (2 * (n - len));
            }
            if (fit != 0) {
                return base + (size_t)__builtin_ctz(fit) / 2 + n - 1;
            }
        }
        run = ((size_t)__builtin_clz(used) - 1) / 2;  // free blocks at the top
    }
    return SIZE_MAX;
}

// First fit of a run of two or more blocks: in each area from the
// remembered one on, from its remembered table byte or, for the lengths
// that have run hints, past what they rule out.
__attribute__((noinline)) bool find_longer_run(size_t n_blocks, zv_gc_area_t **area_out, size_t *end_out) {
    zv_gc_area_t *a = ZV_STATE_MEM(gc_last_free_area);
    for (size_t index = area_index(a); a != nullptr; a = a->next, ++index) {
        size_t from = a->gc_last_free_atb_index * 4;
        size_t *hints = run_hints_of(index);
        if (hints != nullptr && n_blocks >= RUN_HINT_MIN) {
            size_t ruled_out = hints[n_blocks < RUN_HINT_MAX ? n_blocks : RUN_HINT_MAX];
            if (ruled_out >= area_blocks(a)) {
                // No such run anywhere in this area: nothing to search
                // and no hint to raise.
                continue;
            }
            if (ruled_out > from + (n_blocks - 1)) {
                from = ruled_out - (n_blocks - 1);
            }
        }
        size_t end = find_run_in_area(a, from, n_blocks);
        if (end != SIZE_MAX) {
            // The run is taken. A run of n blocks wholly below end + n
            // would overlap it or end before it, where the search found none.
            raise_run_hints(hints, n_blocks, end + n_blocks);
            *area_out = a;
            *end_out = end;
            return true;
        }
        raise_run_hints(hints, n_blocks, area_blocks(a));
    }
    return false;
}

// First fit from the remembered area and table byte; answers the run's
// area and last block. A single block is the first free one: the first
// table byte with a field whose two bits are clear.
__attribute__((always_inline)) inline bool find_free_run(size_t n_blocks, zv_gc_area_t **area_out,
                                                          size_t *end_out) {
    if (n_blocks > 1) {
        return find_longer_run(n_blocks, area_out, end_out);
    }
    for (zv_gc_area_t *a = ZV_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        const uint8_t *atb = a->gc_alloc_table_start;
        size_t atb_len = a->gc_alloc_table_byte_len;
        for (size_t i = a->gc_last_free_atb_index; i < atb_len; ++i) {
            unsigned byte = atb[i];
            unsigned free = ~(byte | (byte >> 1)) & 0x55;
            if (free != 0) {
                *area_out = a;
                *end_out = i * 4 + (size_t)__builtin_ctz(free) / 2;
                return true;
            }
        }
        // No single free block is left here until something is freed.
        a->gc_last_free_atb_index = atb_len;
    }
    return false;
}

// Marks the free blocks start .. end as an allocation: a head and its
// tails. Their states are 00, so setting bits is all it takes; the tails
// are set a table byte at a time (0xaa is four tails).
inline void set_run_states(uint8_t *atb, size_t start, size_t end) {
    atb[start / 4] |= (uint8_t)(AT_HEAD << (2 * (start % 4)));
    for (size_t b = start + 1; b <= end;) {
        size_t last = (b | 3) < end ? (b | 3) : end;  // the last block of this byte to set
        size_t fields = last - b + 1;
        atb[b / 4] |= (uint8_t)((0xaau >> (8 - 2 * fields)) << (2 * (b % 4)));
        b = last + 1;
    }
}

// Stress collection and injected failure, before an allocation request;
// answers false when the request is to fail.
inline bool test_switches_allow_allocation() {
    ++test_allocation_count;
    if (__builtin_expect(test_stress || test_fail_countdown != 0, 0)) {
        if (test_stress && ZV_STATE_MEM(gc_auto_collect_enabled)) {
            gc_collect();
        }
        if (test_fail_countdown != 0 && --test_fail_countdown == 0) {
            return false;
        }
    }
    return true;
}

// No run was free: collect (unless automatic collection is off), growing
// at once for pace when the collection left little free, and grow once for
// the request when nothing fits after the collection; answers whether a run
// was found.
__attribute__((noinline)) bool make_room(size_t n_blocks, zv_gc_area_t **area_out, size_t *end_out) {
    bool grown = false;
    if (ZV_STATE_MEM(gc_auto_collect_enabled)) {
        gc_collect();
        if (ZV_STATE_MEM(gc_last_free_area) == nullptr) {
            reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
        }
        if (collection_left_little_free()) {
            grown = grow(n_blocks, growth_t::pace);
        }
        if (find_free_run(n_blocks, area_out, end_out)) {
            return true;
        }
    }
    if (grown || !grow(n_blocks, growth_t::needed)) {
        return false;
    }
    return find_free_run(n_blocks, area_out, end_out);
}

__attribute__((always_inline)) inline void *alloc_blocks_now(size_t n_blocks, unsigned alloc_flags) {
    zv_gc_area_t *a;
    size_t end;
    if (ZV_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    if (!find_free_run(n_blocks, &a, &end) && !make_room(n_blocks, &a, &end)) {
        return nullptr;
    }

    size_t start = end - (n_blocks - 1);
    if (n_blocks == 1) {
        ZV_STATE_MEM(gc_last_free_area) = a;
        a->gc_last_free_atb_index = (end + 1) / 4;
    }
    if (a->gc_last_used_block < end) {
        a->gc_last_used_block = end;
    }
    // The run's blocks are free (state 00): setting their state's bits is
    // all it takes to mark the head and the tails.
    set_run_states(a->gc_alloc_table_start, start, end);
    uint8_t *ptr = ptr_of(a, start);
    unpoison(ptr, n_blocks * GC_BLOCK_BYTES);
    if (n_blocks == 1) {
        memset(ptr, 0, GC_BLOCK_BYTES);
    } else {
        memset(ptr, 0, n_blocks * GC_BLOCK_BYTES);
    }
    // The head's bit in the finaliser and collect tables. Both bits of a
    // free block are clear (freeing and the sweep clear them; only heads
    // get them), so they need setting only.
    uint8_t bit = (uint8_t)(1u << (start % 8));
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        a->gc_finaliser_table_start[start / 8] |= bit;
    }
    if (!(alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN)) {
        a->gc_collect_table_start[start / 8] |= bit;
    }
    return ptr;
}

// Frees blocks [from, to) of an area (tails being cut off an allocation).
void free_tail_blocks(zv_gc_area_t *a, size_t from, size_t to) {
    for (size_t b = from; b < to; ++b) {
        atb_set(a, b, AT_FREE);
    }
    poison_blocks(a, from, to);
    if (a != ZV_STATE_MEM(gc_last_free_area)) {
        ZV_STATE_MEM(gc_last_free_area) = first_area();
    }
    if (from / 4 < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = from / 4;
    }
}

// The bytes the heap holds of the outer heap now: every area from its
// first table byte (an extra area from its record) to its pool's end.
size_t heap_bytes_now(size_t *areas) {
    size_t bytes = 0;
    *areas = 0;
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        const uint8_t *start = a == first_area() ? a->gc_alloc_table_start : (const uint8_t *)a;
        bytes += (size_t)(a->gc_pool_end - start);
        ++*areas;
    }
    return bytes;
}

void note_heap_size() {
    size_t areas;
    size_t bytes = heap_bytes_now(&areas);
    if (bytes > test_peak_heap_bytes) {
        test_peak_heap_bytes = bytes;
        test_peak_areas = areas;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Public interface

size_t compute_heap_size(size_t blocks) {
    uint64_t b = ((uint64_t)blocks + 3) & ~(uint64_t)3;
    uint64_t bytes = (16 * b + b / 4 + 2 * ((b + 7) / 8) + 68) & ~(uint64_t)15;
    return bytes > SIZE_MAX ? (SIZE_MAX & ~(size_t)15) : (size_t)bytes;
}

void gc_init(void *start, void *end) {
    read_test_environment();
    zv_state_mem_t &mem = zv_state_ctx.mem;
    setup_area(&mem.area, (uint8_t *)start, (uint8_t *)end);
    mem.gc_stack_overflow = 0;
    mem.gc_auto_collect_enabled = 1;
    mem.gc_last_free_area = &mem.area;
    ZV_STATE_THREAD(gc_lock_depth) = 0;
    collect_roots = collect_roots_t::none;
    clear_run_hints();
    test_peak_heap_bytes = 0;
    test_peak_areas = 0;
    test_run_collections = 0;
    note_heap_size();
}

void gc_add(void *start, void *end) {
    assert(((uintptr_t)start & (alignof(zv_gc_area_t) - 1)) == 0);
    zv_gc_area_t *a = (zv_gc_area_t *)start;
    unpoison(start, sizeof(zv_gc_area_t));
    setup_area(a, (uint8_t *)start + sizeof(zv_gc_area_t), (uint8_t *)end);
    zv_gc_area_t *last = first_area();
    size_t index = 1;
    while (last->next != nullptr) {
        last = last->next;
        ++index;
    }
    last->next = a;
    forget_area_index();
    if (size_t *hints = run_hints_of(index)) {
        memset(hints, 0, sizeof(run_hints[0]));
    }
    note_heap_size();
}

void gc_deinit(void) {
    if (gc_alloc_possible()) {
        gc_sweep_all();
#if defined(__linux__)
        if (test_report_peak) {
            fprintf(stderr, "gc: heap peak %zu bytes in %zu areas, %zu collections\n", test_peak_heap_bytes,
                    test_peak_areas, test_run_collections);
        }
#endif
        // The first area's memory goes back to whoever gave it.
        unpoison_pool(&ZV_STATE_MEM(area));
    }
    memset(&ZV_STATE_MEM(area), 0, sizeof(zv_gc_area_t));
    ZV_STATE_MEM(gc_last_free_area) = nullptr;
}

namespace {

__attribute__((noinline)) void *alloc_general(size_t n_blocks, unsigned alloc_flags) {
    if (n_blocks == 0 || ZV_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (ZV_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    if (!test_switches_allow_allocation()) {
        return nullptr;
    }
    return alloc_blocks_now(n_blocks, alloc_flags);
}

}  // namespace

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    // The commonest requests, one or two blocks found in the area the search
    // starts in with no test switch on, are served here with the same steps
    // as in alloc_blocks_now; everything else takes the general path (which
    // searches that area again before it goes on to the next ones).
    zv_gc_area_t *a = ZV_STATE_MEM(gc_last_free_area);
    if (n_bytes - 1 < 2 * GC_BLOCK_BYTES && a != nullptr && ZV_STATE_THREAD(gc_lock_depth) == 0 && !test_stress &&
        test_fail_countdown == 0) {
        uint8_t *atb = a->gc_alloc_table_start;
        size_t atb_len = a->gc_alloc_table_byte_len;
        size_t start, end;
        if (n_bytes <= GC_BLOCK_BYTES) {
            size_t i = a->gc_last_free_atb_index;
            unsigned free = 0;
            for (; i < atb_len; ++i) {
                unsigned byte = atb[i];
                free = ~(byte | (byte >> 1)) & 0x55;
                if (free != 0) {
                    break;
                }
            }
            if (free == 0) {
                return alloc_general(1, alloc_flags);
            }
            start = end = i * 4 + (size_t)__builtin_ctz(free) / 2;
            a->gc_last_free_atb_index = (end + 1) / 4;
            atb[i] |= (uint8_t)(AT_HEAD << (2 * (start % 4)));
        } else {
            // Runs of two leave the single-block search start where it is;
            // their run hint lets the search skip the single free blocks
            // below the first run of two, as find_longer_run does.
            size_t *hints = run_hints_of(area_index(a));
            size_t from = a->gc_last_free_atb_index * 4;
            if (hints != nullptr && hints[2] > from + 1) {
                from = hints[2] - 1;
            }
            end = find_run_in_area(a, from, 2);
            if (end == SIZE_MAX) {
                return alloc_general(2, alloc_flags);
            }
            raise_run_hints(hints, 2, end + 2);
            start = end - 1;
            atb[start / 4] |= (uint8_t)(AT_HEAD << (2 * (start % 4)));
            atb[end / 4] |= (uint8_t)(AT_TAIL << (2 * (end % 4)));
        }
        ++test_allocation_count;
        if (a->gc_last_used_block < end) {
            a->gc_last_used_block = end;
        }
        uint8_t *ptr = ptr_of(a, start);
        unpoison(ptr, (end - start + 1) * GC_BLOCK_BYTES);
        memset(ptr, 0, GC_BLOCK_BYTES);
        if (end != start) {
            memset(ptr + GC_BLOCK_BYTES, 0, GC_BLOCK_BYTES);
        }
        uint8_t bit = (uint8_t)(1u << (start % 8));
        if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
            a->gc_finaliser_table_start[start / 8] |= bit;
        }
        if (!(alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN)) {
            a->gc_collect_table_start[start / 8] |= bit;
        }
        return ptr;
    }
    return alloc_general(bytes_to_blocks(n_bytes), alloc_flags);
}

void gc_free(void *ptr) {
    if (ZV_STATE_THREAD(gc_lock_depth) >= GC_LOCK_STEP || ptr == nullptr) {
        return;
    }
    zv_gc_area_t *a = area_of(ptr);
    assert(a != nullptr);
    if (a == nullptr) {
        return;
    }
    size_t block = block_of(a, ptr);
    unsigned state = atb_get(a, block);
    bool collecting = (ZV_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) != 0;
    assert(state == AT_HEAD || (state == AT_MARK && collecting));
    if (!(state == AT_HEAD || (state == AT_MARK && collecting))) {
        return;
    }
    bit_clear(a->gc_finaliser_table_start, block);
    bit_clear(a->gc_collect_table_start, block);
    size_t n = alloc_blocks(a, block);
    atb_set(a, block, AT_FREE);
    poison_blocks(a, block, block + 1);
    free_tail_blocks(a, block + 1, block + n);
    lower_run_hints(a, block, block + n);
    if (block / 4 < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = block / 4;
    }
}

size_t gc_nbytes(const void *ptr) {
    zv_gc_area_t *a = area_of(ptr);
    if (a == nullptr) {
        return 0;
    }
    size_t block = block_of(a, ptr);
    unsigned state = atb_get(a, block);
    if (state != AT_HEAD && state != AT_MARK) {
        return 0;
    }
    return alloc_blocks(a, block) * GC_BLOCK_BYTES;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (ZV_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    zv_gc_area_t *a = area_of(ptr);
    assert(a != nullptr);
    if (a == nullptr) {
        return nullptr;
    }
    size_t block = block_of(a, ptr);
    assert(atb_get(a, block) == AT_HEAD);
    if (atb_get(a, block) != AT_HEAD) {
        return nullptr;
    }
    size_t new_blocks = bytes_to_blocks(n_bytes);
    size_t n_blocks = alloc_blocks(a, block);

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        free_tail_blocks(a, block + new_blocks, block + n_blocks);
        lower_run_hints(a, block + new_blocks, block + n_blocks);
        return ptr;
    }

    // Growing is an allocation request for the test switches; ptr stays in
    // this frame, so a stress collection keeps it.
    if (!test_switches_allow_allocation()) {
        return nullptr;
    }
    size_t n_free = 0;
    size_t end = area_blocks(a);
    for (size_t b = block + n_blocks; b < end && n_blocks + n_free < new_blocks; ++b) {
        if (atb_get(a, b) != AT_FREE) {
            break;
        }
        ++n_free;
    }
    if (n_blocks + n_free >= new_blocks) {
        for (size_t b = block + n_blocks; b < block + new_blocks; ++b) {
            atb_set(a, b, AT_TAIL);
        }
        if (a->gc_last_used_block < block + new_blocks - 1) {
            a->gc_last_used_block = block + new_blocks - 1;
        }
        unpoison(ptr_of(a, block + n_blocks), (new_blocks - n_blocks) * GC_BLOCK_BYTES);
        memset(ptr_of(a, block + n_blocks), 0, (new_blocks - n_blocks) * GC_BLOCK_BYTES);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }

    unsigned flags = 0;
    if (bit_get(a->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(a->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    void *new_ptr = alloc_blocks_now(new_blocks, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_blocks * GC_BLOCK_BYTES);
    gc_free(ptr);
    return new_ptr;
}

void gc_collect_start(void) {
    collect_begin();
    collect_roots = collect_roots_t::state;
    mark_state_roots();
}

__attribute__((no_sanitize_address)) void gc_collect_root(void **ptrs, size_t len) {
    zv_gc_area_t *hint = nullptr;
    for (size_t i = 0; i < len; ++i) {
        mark_if_head(ptrs[i], &hint);
    }
}

void gc_collect_ptr(void *ptr) {
    zv_gc_area_t *hint = nullptr;
    mark_if_head(ptr, &hint);
}

void gc_collect_end(void) {
    collect_end(collect_roots);
}

// A collection asked for while one runs (by a finaliser, through
// gc.collect()) does nothing: the running one reclaims what is garbage.
namespace {
inline bool collection_running() { return (ZV_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) != 0; }
}  // namespace

void gc_collect(void) {
    if (!gc_alloc_possible() || collection_running()) {
        return;
    }
    gc_collect_start();
    mark_system_roots_after_state();
    collect_end(collect_roots_t::system);
}

void gc_sweep_all(void) {
    if (collection_running()) {
        return;
    }
    collect_begin();
    collect_end(collect_roots_t::none);
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        info->total += (size_t)(a->gc_pool_end - a->gc_pool_start);
        size_t end = area_blocks(a);
        size_t len = 0;  // blocks of the allocation being passed
        size_t run = 0;  // free blocks in the current run
        for (size_t b = 0; b < end; ++b) {
            unsigned state = atb_get(a, b);
            if (state == AT_FREE) {
                ++info->free;
                ++run;
            } else {
                ++info->used;
                ++len;
            }
            unsigned next = b + 1 < end ? atb_get(a, b + 1) : AT_HEAD;
            bool area_ends = b + 1 == end;
            if (len > 0 && (area_ends || next == AT_FREE || next == AT_HEAD || next == AT_MARK)) {
                if (len == 1) {
                    ++info->num_1block;
                } else if (len == 2) {
                    ++info->num_2block;
                }
                if (len > info->max_block) {
                    info->max_block = len;
                }
                len = 0;
            }
            if (area_ends || next == AT_HEAD || next == AT_MARK) {
                if (run > info->max_free) {
                    info->max_free = run;
                }
                run = 0;
            }
        }
    }
    info->used *= GC_BLOCK_BYTES;
    info->free *= GC_BLOCK_BYTES;
    info->max_new_split = outer_max_new_split();
}

bool gc_alloc_possible(void) { return ZV_STATE_MEM(area).gc_pool_start != nullptr; }

bool gc_is_locked(void) { return ZV_STATE_THREAD(gc_lock_depth) != 0; }

void gc_lock(void) { ZV_STATE_THREAD(gc_lock_depth) += GC_LOCK_STEP; }

void gc_unlock(void) {
    assert(ZV_STATE_THREAD(gc_lock_depth) >= GC_LOCK_STEP);
    ZV_STATE_THREAD(gc_lock_depth) -= GC_LOCK_STEP;
}

bool gc_ptr_on_heap(const void *ptr) {
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        if ((const uint8_t *)ptr >= a->gc_pool_start && (const uint8_t *)ptr < a->gc_pool_end) {
            return true;
        }
    }
    return false;
}

zv_gc_area_t *gc_get_ptr_area(const void *ptr) { return area_of(ptr); }

// ---------------------------------------------------------------------------
// Test switches, seams and the consistency check

// The environment is read before the first switch call too, so that a
// setting made from C++ always wins over it.
void gc_test_set_stress(bool on) {
    read_test_environment();
    test_stress = on;
}
bool gc_test_stress(void) {
    read_test_environment();
    return test_stress;
}
void gc_test_fail_allocation_at(size_t n) {
    read_test_environment();
    test_fail_countdown = n;
}
size_t gc_test_pending_failure(void) {
    read_test_environment();
    return test_fail_countdown;
}
size_t gc_test_allocation_count(void) { return test_allocation_count; }
size_t gc_collection_count(void) { return test_collection_count; }

void gc_test_set_outer_heap(const gc_test_outer_heap_t *heap) {
    if (heap != nullptr) {
        test_outer_heap = *heap;
        test_outer_heap_set = true;
    } else {
        test_outer_heap_set = false;
    }
}

void gc_test_set_finaliser(gc_test_finaliser_fun_t fun) { test_finaliser = fun; }

bool gc_check_consistency(const char **problem) {
    const char *dummy;
    const char **why = problem != nullptr ? problem : &dummy;
    *why = nullptr;
    if (!gc_alloc_possible()) {
        if (ZV_STATE_MEM(gc_last_free_area) != nullptr) {
            *why = "no heap, but a search area is set";
        }
        return *why == nullptr;
    }
    bool collecting = (ZV_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) != 0;
    bool search_area_found = false;
    size_t free_blocks = 0;
    size_t used_blocks = 0;
    size_t total_bytes = 0;
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        size_t len = a->gc_alloc_table_byte_len;
        size_t nbl = area_blocks(a);
        size_t fb = ftb_bytes(len);
        if (a == ZV_STATE_MEM(gc_last_free_area)) {
            search_area_found = true;
        }
        if (a->gc_finaliser_table_start != a->gc_alloc_table_start + len + 1 ||
            a->gc_collect_table_start != a->gc_finaliser_table_start + fb) {
            *why = "tables are not laid out one after another";
            return false;
        }
        if (a->gc_collect_table_start + fb > a->gc_pool_start) {
            *why = "tables overlap the pool";
            return false;
        }
        if (((uintptr_t)a->gc_pool_start & 15) != 0 || ((uintptr_t)a->gc_pool_end & 15) != 0 ||
            (size_t)(a->gc_pool_end - a->gc_pool_start) != nbl * GC_BLOCK_BYTES) {
            *why = "pool is not aligned or does not match the table";
            return false;
        }
        if (a->gc_alloc_table_start[len] != 0) {
            *why = "gap byte after the allocation table is not zero";
            return false;
        }
        if (a->gc_last_used_block > nbl) {
            *why = "gc_last_used_block is past the end of the area";
            return false;
        }
        if (a->gc_last_free_atb_index > len) {
            *why = "gc_last_free_atb_index is past the end of the table";
            return false;
        }
        for (size_t b = nbl; b < fb * 8; ++b) {
            if (bit_get(a->gc_finaliser_table_start, b) || bit_get(a->gc_collect_table_start, b)) {
                *why = "finaliser or scan bit set past the last block";
                return false;
            }
        }
        // A run hint of length m must not pass the end of the first run of
        // m free blocks.
        if (const size_t *hints = run_hints_of(area_index(a))) {
            size_t next_len = RUN_HINT_MIN;  // the shortest length whose first run is still to come
            size_t run = 0;
            for (size_t b = 0; b < nbl && next_len <= RUN_HINT_MAX; ++b) {
                run = atb_get(a, b) == AT_FREE ? run + 1 : 0;
                for (; next_len <= RUN_HINT_MAX && run >= next_len; ++next_len) {
                    if (b < hints[next_len]) {
                        *why = "a run hint is past the first free run of its length";
                        return false;
                    }
                }
            }
        }
        unsigned prev = AT_FREE;
        for (size_t b = 0; b < nbl; ++b) {
            unsigned s = atb_get(a, b);
            if (s == AT_MARK && !collecting) {
                *why = "marked block outside a collection";
                return false;
            }
            if (s == AT_TAIL && prev == AT_FREE) {
                *why = "tail block without a head";
                return false;
            }
            if (s != AT_HEAD && s != AT_MARK &&
                (bit_get(a->gc_finaliser_table_start, b) || bit_get(a->gc_collect_table_start, b))) {
                *why = "finaliser or scan bit on a block that is not a head";
                return false;
            }
            if (s != AT_FREE && b > a->gc_last_used_block) {
                *why = "block in use past gc_last_used_block";
                return false;
            }
            if (s == AT_FREE) {
                if (!search_area_found || b < a->gc_last_free_atb_index * 4) {
                    *why = "free block below the start of the free-block search";
                    return false;
                }
                ++free_blocks;
            } else {
                ++used_blocks;
            }
            prev = s;
        }
        total_bytes += nbl * GC_BLOCK_BYTES;
    }
    if (!search_area_found) {
        *why = "the free-block search starts in an area that is not in the list";
        return false;
    }
    gc_info_t info;
    gc_info(&info);
    if (info.free != free_blocks * GC_BLOCK_BYTES || info.used != used_blocks * GC_BLOCK_BYTES ||
        info.total != total_bytes || info.free + info.used != info.total) {
        *why = "gc_info counts disagree with the allocation tables";
        return false;
    }
    return true;
}

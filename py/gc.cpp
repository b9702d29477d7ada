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
// depth-first with a fixed stack of 64 entries; when it overflows, the
// allocations that could not be pushed stay marked but unscanned and a
// rescan of every marked block finds their children.

#include "py/gc.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-tm/supervisor/port.h"
#include "py/gc_test.h"
#include "py/runtime.h"
#include "py/state.h"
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

// Lays out an area over [start, end rounded down to 16).
void setup_area(zv_gc_area_t *a, uint8_t *start, uint8_t *end) {
    uint8_t *aligned_end = (uint8_t *)((uintptr_t)end & ~(uintptr_t)(GC_BLOCK_BYTES - 1));
    size_t total = aligned_end > start ? (size_t)(aligned_end - start) : 0;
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
uintptr_t mark_pool_high = UINTPTR_MAX;

void set_mark_bounds() {
    mark_pool_low = UINTPTR_MAX;
    mark_pool_high = 0;
    for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
        if ((uintptr_t)a->gc_pool_start < mark_pool_low) {
            mark_pool_low = (uintptr_t)a->gc_pool_start;
        }
        if ((uintptr_t)a->gc_pool_end > mark_pool_high) {
            mark_pool_high = (uintptr_t)a->gc_pool_end;
        }
    }
}

void clear_mark_bounds() {
    mark_pool_low = 0;
    mark_pool_high = UINTPTR_MAX;
}

// area_of for the marker: the same answer, trying first the area of the
// previous pointer found (pointers cluster).
inline zv_gc_area_t *mark_area_of(const void *ptr, zv_gc_area_t **hint) {
    uintptr_t p = (uintptr_t)ptr;
    if ((p & (GC_BLOCK_BYTES - 1)) != 0 || p < mark_pool_low || p >= mark_pool_high) {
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

// Marks the allocation with head `block` and everything reachable from it.
void mark_subtree(zv_gc_area_t *area, size_t block) {
    zv_state_mem_t &mem = zv_state_ctx.mem;
    size_t sp = 0;
    zv_gc_area_t *hint = area;
    for (;;) {
        // Only an allocation that is scanned needs its length.
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n = alloc_blocks(area, block);
            assert(ptr_of(area, block + n) <= area->gc_pool_end);
            void **words = (void **)ptr_of(area, block);
            size_t n_words = n * GC_BLOCK_BYTES / sizeof(void *);
            for (size_t i = 0; i < n_words; ++i) {
                void *p = words[i];
                zv_gc_area_t *pa = mark_area_of(p, &hint);
                if (pa == nullptr) {
                    continue;
                }
                size_t pb = block_of(pa, p);
                if (atb_get(pa, pb) != AT_HEAD) {
                    continue;
                }
                atb_set(pa, pb, AT_MARK);
                if (sp < GC_MARK_STACK_SIZE) {
                    mem.gc_block_stack[sp] = pb;
                    mem.gc_area_stack[sp] = pa;
                    ++sp;
                } else {
                    mem.gc_stack_overflow = 1;
                }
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

// Scans the marked blocks of every area again until no mark-stack overflow
// is left.
void rescan_marked() {
    while (ZV_STATE_MEM(gc_stack_overflow)) {
        ZV_STATE_MEM(gc_stack_overflow) = 0;
        for (zv_gc_area_t *a = first_area(); a != nullptr; a = a->next) {
            size_t end = area_blocks(a);
            for (size_t b = 0; b < end; ++b) {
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
    set_mark_bounds();
}

// The interpreter state's root area and the used part of the Python stack.
void mark_state_roots() {
    gc_collect_root(zv_state_root_area_start(), zv_state_root_area_words());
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

void sweep() {
    zv_gc_area_t *prev = nullptr;
    zv_gc_area_t *a = first_area();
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
        for (size_t b = 0; b < end; ++b) {
            // Whole table bytes in the four commonest states, with the
            // outcome of the block-by-block rules below.
            if ((b & 3) == 0 && b + 4 <= end) {
                uint8_t byte = atb[b / 4];
                if (byte == 0x00) {  // four free blocks
                    freeing = false;
                    b += 3;
                    continue;
                }
                if (byte == 0xaa) {  // four tails
                    if (freeing) {
                        atb[b / 4] = 0;
                    } else {
                        any_live = true;
                        highest_live = b + 3;
                    }
                    b += 3;
                    continue;
                }
                if (byte == 0x55) {  // four one-block allocations, none marked
                    atb[b / 4] = 0;
                    uint8_t keep = (uint8_t)~(0xfu << (b % 8));
                    a->gc_finaliser_table_start[b / 8] &= keep;
                    a->gc_collect_table_start[b / 8] &= keep;
                    freeing = true;
                    b += 3;
                    continue;
                }
                if (byte == 0xff) {  // four one-block allocations, all marked
                    atb[b / 4] = 0x55;
                    freeing = false;
                    any_live = true;
                    highest_live = b + 3;
                    b += 3;
                    continue;
                }
            }
            switch (atb_get(a, b)) {
                case AT_HEAD:
                    atb_set(a, b, AT_FREE);
                    bit_clear(a->gc_finaliser_table_start, b);
                    bit_clear(a->gc_collect_table_start, b);
                    freeing = true;
                    break;
                case AT_TAIL:
                    if (freeing) {
                        atb_set(a, b, AT_FREE);
                    } else {
                        any_live = true;
                        highest_live = b;
                    }
                    break;
                case AT_MARK:
                    atb_set(a, b, AT_HEAD);
                    freeing = false;
                    any_live = true;
                    highest_live = b;
                    break;
                default:
                    freeing = false;
                    break;
            }
        }
        a->gc_last_used_block = highest_live;
        if (prev != nullptr && !any_live) {
            // An empty extra area goes back to the outer heap; its record
            // lives at the start of the memory it manages.
            prev->next = next;
            outer_free(a);
        } else {
            prev = a;
        }
        a = next;
    }
}

void collect_end(collect_roots_t roots) {
    rescan_marked();
    if (run_finalisers()) {
        // A finaliser may have stored a pointer to an unmarked allocation
        // (its own object or one it refers to) into a live allocation or a
        // root: mark again from the roots and from every marked block.
        mark_roots(roots);
        ZV_STATE_MEM(gc_stack_overflow) = 1;
        rescan_marked();
    }
    sweep();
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

// Borrows a further area from the outer heap big enough for n blocks and,
// when the outer heap allows, as large as the whole heap so far. Kept out of
// the allocation path, whose common case never gets here.
__attribute__((noinline)) bool grow(size_t n_blocks) {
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
    if (size < needed) {
        size = needed;
    }
    if (size > available) {
        size = available;
    }
    uint8_t *p = (uint8_t *)outer_malloc(size);
    if (p == nullptr) {
        return false;
    }
    gc_add(p, p + size);
    return true;
}

// First fit from the remembered area and table byte; answers the run's
// area and last block. Each table byte is read once: its free blocks (both
// bits clear) decide at once whether the byte ends or breaks the run, or
// adds four free blocks to it; only a byte of mixed free and used blocks
// is looked at block by block.
__attribute__((always_inline)) inline bool find_free_run(size_t n_blocks, zv_gc_area_t **area_out,
                                                          size_t *end_out) {
    for (zv_gc_area_t *a = ZV_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        const uint8_t *atb = a->gc_alloc_table_start;
        size_t atb_len = a->gc_alloc_table_byte_len;
        size_t n_free = 0;
        for (size_t i = a->gc_last_free_atb_index; i < atb_len; ++i) {
            unsigned byte = atb[i];
            unsigned free = ~(byte | (byte >> 1)) & 0x55;
            if (free == 0) {
                // All four blocks in use.
                n_free = 0;
                continue;
            }
            if (n_blocks == 1) {
                // The first free block of the byte.
                *area_out = a;
                *end_out = i * 4 + (size_t)__builtin_ctz(free) / 2;
                return true;
            }
            if (free == 0x55) {
                // All four blocks free.
                if (n_free + 4 >= n_blocks) {
                    *area_out = a;
                    *end_out = i * 4 + (n_blocks - n_free - 1);
                    return true;
                }
                n_free += 4;
                continue;
            }
            for (unsigned j = 0; j < 4; ++j) {
                if (((byte >> (2 * j)) & 3) == AT_FREE) {
                    if (++n_free >= n_blocks) {
                        *area_out = a;
                        *end_out = i * 4 + j;
                        return true;
                    }
                } else {
                    n_free = 0;
                }
            }
        }
        if (n_blocks == 1) {
            // No single free block is left here until something is freed.
            a->gc_last_free_atb_index = atb_len;
        }
    }
    return false;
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

// No run was free: collect (unless automatic collection is off), then grow
// once, trying again after each; answers whether a run was found.
__attribute__((noinline)) bool make_room(size_t n_blocks, zv_gc_area_t **area_out, size_t *end_out) {
    bool collected = !ZV_STATE_MEM(gc_auto_collect_enabled);
    bool grown = false;
    for (;;) {
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (grown || !grow(n_blocks)) {
            return false;
        } else {
            grown = true;
        }
        if (ZV_STATE_MEM(gc_last_free_area) == nullptr) {
            reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
        }
        if (find_free_run(n_blocks, area_out, end_out)) {
            return true;
        }
    }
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
    uint8_t *atb = a->gc_alloc_table_start;
    atb[start / 4] |= (uint8_t)(AT_HEAD << (2 * (start % 4)));
    for (size_t b = start + 1; b <= end; ++b) {
        atb[b / 4] |= (uint8_t)(AT_TAIL << (2 * (b % 4)));
    }
    uint8_t *ptr = ptr_of(a, start);
    if (n_blocks == 1) {
        memset(ptr, 0, GC_BLOCK_BYTES);
    } else {
        memset(ptr, 0, n_blocks * GC_BLOCK_BYTES);
    }
    // The head's bit in the finaliser and collect tables.
    uint8_t bit = (uint8_t)(1u << (start % 8));
    uint8_t *ftb = &a->gc_finaliser_table_start[start / 8];
    uint8_t *ctb = &a->gc_collect_table_start[start / 8];
    *ftb = (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) ? (uint8_t)(*ftb | bit) : (uint8_t)(*ftb & ~bit);
    *ctb = (alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN) ? (uint8_t)(*ctb & ~bit) : (uint8_t)(*ctb | bit);
    return ptr;
}

// Frees blocks [from, to) of an area (tails being cut off an allocation).
void free_tail_blocks(zv_gc_area_t *a, size_t from, size_t to) {
    for (size_t b = from; b < to; ++b) {
        atb_set(a, b, AT_FREE);
    }
    if (a != ZV_STATE_MEM(gc_last_free_area)) {
        ZV_STATE_MEM(gc_last_free_area) = first_area();
    }
    if (from / 4 < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = from / 4;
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
}

void gc_add(void *start, void *end) {
    assert(((uintptr_t)start & (alignof(zv_gc_area_t) - 1)) == 0);
    zv_gc_area_t *a = (zv_gc_area_t *)start;
    setup_area(a, (uint8_t *)start + sizeof(zv_gc_area_t), (uint8_t *)end);
    zv_gc_area_t *last = first_area();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = a;
}

void gc_deinit(void) {
    if (gc_alloc_possible()) {
        gc_sweep_all();
    }
    memset(&ZV_STATE_MEM(area), 0, sizeof(zv_gc_area_t));
    ZV_STATE_MEM(gc_last_free_area) = nullptr;
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    size_t n_blocks = bytes_to_blocks(n_bytes);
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
    free_tail_blocks(a, block + 1, block + n);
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

void gc_collect(void) {
    if (!gc_alloc_possible()) {
        return;
    }
    gc_collect_start();
    mark_system_roots_after_state();
    collect_end(collect_roots_t::system);
}

void gc_sweep_all(void) {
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
size_t gc_test_collection_count(void) { return test_collection_count; }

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

// The garbage-collected heap: mark and sweep over 16-byte blocks in one or
// more areas, conservative on the machine stack and registers, precise on
// everything reachable from the interpreter state.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t GC_BLOCK_BYTES = 16;
constexpr size_t GC_MARK_STACK_SIZE = 64;

// One area of the heap. The record of the first area lives in the state; the
// record of every further area is stored at the start of the memory it
// manages.
// The heap's pace. A collection set off by an allocation that leaves less
// than NUM/DEN of the heap free is followed at once by growth, so that the
// heap ends up at least two and a half times as large as what is live and
// each collection, which marks the whole live set, comes after at least one
// and a half times the live set's size of allocation (a heap that its live
// set keeps nearly full collects every few allocations instead). A program
// whose live set stays within two fifths of the first area never grows the
// heap this way.
constexpr size_t GC_PACE_FREE_NUM = 3;
constexpr size_t GC_PACE_FREE_DEN = 5;
// Bytes the heap's growth leaves free in the outer heap's largest block,
// for what modules take from it later (display buffers, the drive's page
// cache, USB rings). Growth for pace never takes from it; growth that a
// request needs takes only what the request needs from it.
constexpr size_t GC_OUTER_HEAP_RESERVE = 32768;

struct zv_gc_area_t {
    zv_gc_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};
typedef zv_gc_area_t zv_state_mem_area_t;
static_assert(sizeof(zv_gc_area_t) == 9 * sizeof(void *));

struct zv_state_mem_t {
    zv_gc_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[GC_MARK_STACK_SIZE];
    zv_gc_area_t *gc_area_stack[GC_MARK_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    zv_gc_area_t *gc_last_free_area;
};

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

// Flags of gc_alloc.
enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_DO_NOT_SCAN = 2,
};

// Flags of the allocation front end (m_malloc_helper); the m_malloc family
// of py/misc.h are fixed combinations of them.
enum : uint8_t {
    M_MALLOC_RAISE_ERROR = 2,     // raise MemoryError instead of answering null
    M_MALLOC_COLLECT = 4,         // the block holds pointers: scan it
    M_MALLOC_WITH_FINALISER = 8,  // run the object's __del__ before reclaiming it
};
void *m_malloc_helper(size_t num_bytes, uint8_t flags);

// Sets up the first area over [start, end rounded down to 16).
void gc_init(void *start, void *end);
// Adds [start, end) as a further area; its record is stored at start, which
// must be pointer-aligned. The memory must come from port_malloc: an extra
// area that is empty after a collection is given back with port_free.
void gc_add(void *start, void *end);
void gc_deinit(void);
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes of the allocation whose head is ptr (a multiple of 16), else 0.
size_t gc_nbytes(const void *ptr);
// The number of collections run since the program started. A cache that
// holds a block the collector does not follow stamps it with this count:
// the block is valid only while no collection has run since.
size_t gc_collection_count(void);
void gc_collect(void);
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
void gc_sweep_all(void);
void gc_info(gc_info_t *info);
bool gc_alloc_possible(void);
bool gc_is_locked(void);
void gc_lock(void);
void gc_unlock(void);
bool gc_ptr_on_heap(const void *ptr);
zv_gc_area_t *gc_get_ptr_area(const void *ptr);

// Bytes an area needs to hold `blocks` blocks (rounded up to a multiple of
// four) with its tables and its record.
size_t compute_heap_size(size_t blocks);

// Roots outside the interpreter state, marked by gc_collect after the
// machine stack. Each subsystem that keeps heap objects in static slots
// marks them from its hook (py/gc_roots.cpp).
void gc_collect_port_roots(void);
// The slots registered with ZV_REGISTER_ROOT (py/runstate.h), marked with
// the state's root area, so by gc_collect_start as well.
void gc_collect_registered_roots(void);
void gc_collect_background_roots(void);
void gc_collect_display_roots(void);
void gc_collect_ble_roots(void);

// Stores the processor's callee-saved registers and the stack pointer into
// an array on the stack and marks from it and from every word of the machine
// stack up to the recorded stack top (py/gc_regs.cpp, one variant per
// processor).
void gc_helper_collect_regs_and_stack(void);

// Switches and checks for testing code that allocates from the collected heap.
//
// Two process-wide switches make every test exercise the collector's hard
// paths:
// - GC stress: a collection before every allocation (whenever automatic
//   collection is on and the heap is not locked), so that any heap pointer
//   not held where the collector looks is reclaimed at once;
// - out-of-memory injection: the N-th allocation request from now fails as
//   if the heap were exhausted (the raising front ends raise MemoryError).
//   Requests of zero bytes and requests refused for a locked heap do not
//   count; a reallocation counts when it has to grow.
// Both are also taken once from the environment, at the first gc_init or
// the first call below, whichever comes first (so a setting made here always
// wins): TAMARLIN_GC_STRESS=1 and TAMARLIN_OOM_AT=N.
//
// A third switch, only from the environment: with TAMARLIN_GC_PEAK=1,
// gc_deinit writes to standard error the most outer-heap memory the heap
// held in its areas since gc_init (tables and records included), the number
// of areas it had then, and the number of collections.
#pragma once

#include <cstddef>

void gc_test_set_stress(bool on);
bool gc_test_stress(void);
// n = 0 disarms; n = 1 makes the next allocation fail. One failure per arming.
void gc_test_fail_allocation_at(size_t n);
// The requests still to go before the armed failure (0 when disarmed).
size_t gc_test_pending_failure(void);
// Monotonic counts since the program started.
size_t gc_test_allocation_count(void);

// Walks every area and checks that its tables are coherent: table layout,
// no tail without a head, finaliser and scan bits only on heads, nothing in
// use past gc_last_used_block, no free block below where the free-block
// search starts, no marked block outside a collection, and gc_info's counts
// agreeing with the walk. On failure answers false and, when problem is not
// null, a description of the first fault found.
bool gc_check_consistency(const char **problem = nullptr);

// Seams for the collector's own unit tests.
//
// The outer heap used to grow the heap and to give back empty areas
// (null restores port_malloc / port_free / gc_get_max_new_split).
struct gc_test_outer_heap_t {
    void *(*malloc_fn)(size_t size);
    void (*free_fn)(void *ptr);
    size_t (*max_new_split_fn)(void);
};
void gc_test_set_outer_heap(const gc_test_outer_heap_t *heap);
// The function called for each unreachable object allocated with a
// finaliser whose type word is set (null restores zv_finalise_obj).
typedef void (*gc_test_finaliser_fun_t)(void *obj);
void gc_test_set_finaliser(gc_test_finaliser_fun_t fun);

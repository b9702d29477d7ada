// Run-scoped state: what must not outlive the collected heap.
//
// A run begins when the heap is set up (gc_init, then zv_init) and ends
// when it is torn down. The board runs many programs in one process
// (boot.py, code.py, the REPL), each over a fresh heap, often at the same
// address as the last one; so anything kept outside the heap that points
// into it (a state field, a cache entry, a static slot holding an object)
// would point at garbage, or at an unrelated object of the next run, once
// the run is over. zv_run_end() is the one routine that resets all of it,
// and every cache or module that keeps such things joins it by a
// declaration in its own file; no central list is edited.
//
// Joining the run-end reset
//
//     static void my_cache_reset(void) { memset(&my_cache, 0, sizeof(my_cache)); }
//     ZV_RUN_END_RESET(my_cache_reset);
//
// at file scope in the file that owns the cache. The function is called
// once at the end of every run, after the heap has been swept (so after
// every finaliser has run: a finaliser may still fill the cache) and
// before the heap's memory goes back to the outer heap. It must not
// allocate, raise or run Python code, must not follow pointers into the
// heap, and must not depend on the order in which the resets run (that is
// the link order). It may be called when no run took place at all.
//
// Declaring a root
//
//     static zv_obj_t my_slots[4];
//     ZV_REGISTER_ROOT(my_slots, 4);
//
// at file scope makes the four words collector roots: every collection
// marks what they point to, exactly as it marks the interpreter state's
// root area. At the end of the run the words are set to zero, so a static
// slot holding a heap object never outlives that heap. `slots` is the
// address of the first word (an array name, or `&record.field`); `n_words`
// counts machine words. A root whose zero is not a valid resting value (a
// static object with a type pointer, say) declares only its pointer words
// as the root, or restores itself in a ZV_RUN_END_RESET function instead.
//
// Both declarations place a constant record in a linker section of its own
// (the linker gathers them from every object file into one array, named by
// its __start_/__stop_ symbols); the record sits in the same object file as
// the state it covers, so whenever that state is linked, so is its entry.
//
// Interrupt context
//
// Interrupt handlers and other threads never touch heap objects. The
// objects they publish (the KeyboardInterrupt of the interrupt character,
// the ReloadException of a reload request) live in the interpreter state,
// which is static storage, and the paths that publish them do nothing
// outside a run (py/vm.h: zv_sched_keyboard_interrupt, zv_sched_reload).
#pragma once

#include <cstddef>

struct zv_run_root_t {
    void *slots;
    size_t n_words;
};

struct zv_run_end_reset_t {
    void (*fun)(void);
};

#define ZV_RUN_CONCAT2(a, b) a##b
#define ZV_RUN_CONCAT(a, b) ZV_RUN_CONCAT2(a, b)

// Kept by the linker even with section garbage collection; the sections'
// names are C identifiers, so the linker defines their bounds.
#define ZV_RUN_ENTRY_ATTRS(name) [[gnu::used, gnu::retain, gnu::section(name), gnu::aligned(sizeof(void *))]]

#define ZV_RUN_END_RESET(fun)                                                                        \
    ZV_RUN_ENTRY_ATTRS("zv_run_end_resets")                                                          \
    static const zv_run_end_reset_t ZV_RUN_CONCAT(zv_run_end_reset_entry_, __COUNTER__) = {(fun)}

#define ZV_REGISTER_ROOT(slots, n_words)                                                             \
    ZV_RUN_ENTRY_ATTRS("zv_run_roots")                                                               \
    static const zv_run_root_t ZV_RUN_CONCAT(zv_run_root_entry_, __COUNTER__) = {                   \
        static_cast<void *>(slots), (n_words)}

// Ends the run: sets every registered root to zero and calls every
// registered reset (the interpreter state's own among them: the interrupt
// paths go quiet, the preallocated exceptions and emergency records lose
// their tracebacks, the name spaces and sys lists are dropped, the
// interned-string pools go back to the constant ones). Called by the one
// teardown path, right after gc_deinit and before the heap's memory is
// freed. Afterwards nothing static points into the old heap.
void zv_run_end(void);

// The registered roots, for the collector (py/gc_roots.cpp) and tests.
const zv_run_root_t *zv_run_roots_begin(void);
const zv_run_root_t *zv_run_roots_end(void);
// The registered resets, for tests.
const zv_run_end_reset_t *zv_run_end_resets_begin(void);
const zv_run_end_reset_t *zv_run_end_resets_end(void);

// How many runs have ended in this process (a test's way to see that the
// one teardown path was taken).
size_t zv_run_end_count(void);

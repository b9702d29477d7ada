// The run-end routine over the registered roots and resets (py/runstate.h).
#include "py/runstate.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"

// The linker's bounds of the two sections. Weak: a program in which no
// object file registers anything has no such section and no bounds.
extern "C" {
extern const zv_run_root_t __start_zv_run_roots[] __attribute__((weak));
extern const zv_run_root_t __stop_zv_run_roots[] __attribute__((weak));
extern const zv_run_end_reset_t __start_zv_run_end_resets[] __attribute__((weak));
extern const zv_run_end_reset_t __stop_zv_run_end_resets[] __attribute__((weak));
}

namespace {
size_t runs_ended = 0;
}

const zv_run_root_t *zv_run_roots_begin(void) {
    return __start_zv_run_roots;
}

const zv_run_root_t *zv_run_roots_end(void) {
    return __stop_zv_run_roots;
}

const zv_run_end_reset_t *zv_run_end_resets_begin(void) {
    return __start_zv_run_end_resets;
}

const zv_run_end_reset_t *zv_run_end_resets_end(void) {
    return __stop_zv_run_end_resets;
}

void zv_run_end(void) {
    // The heap is gone already: every finaliser has run, so nothing can
    // fill a cache again until the next run.
    assert(!gc_alloc_possible());
    for (const zv_run_root_t *r = zv_run_roots_begin(); r != zv_run_roots_end(); ++r) {
        memset(r->slots, 0, r->n_words * sizeof(void *));
    }
    for (const zv_run_end_reset_t *e = zv_run_end_resets_begin(); e != zv_run_end_resets_end(); ++e) {
        e->fun();
    }
    ++runs_ended;
}

size_t zv_run_end_count(void) {
    return runs_ended;
}

// Shared pieces of the collector tests: a heap per test over host memory, a
// fake outer heap whose answers a test chooses, a recorder of finaliser
// calls, precise collections with chosen roots, and readers of the tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/gc_test.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// The top of the process's machine stack: every test frame lies below it.
extern "C" void *__libc_stack_end;

// The outer heap the collector grows into. Blocks it hands out are 8 bytes
// past a 16-byte boundary, as an allocator with 8-byte alignment may give.
struct fake_outer_heap_t {
    size_t max_new_split = 0;  // what gc_get_max_new_split answers
    bool refuse = false;       // malloc answers null
    std::vector<size_t> malloc_sizes;
    std::vector<void *> given;  // blocks handed out and not yet freed
    std::vector<void *> freed;  // in order
    std::vector<std::pair<void *, void *>> raw;  // (given, host block)
};
extern fake_outer_heap_t g_outer;

// Every finaliser call, in order; `action` (if set) runs inside the call.
struct finaliser_log_t {
    std::vector<void *> calls;
    void (*action)(void *obj) = nullptr;
};
extern finaliser_log_t g_fin;

class GcTest : public ::testing::Test {
protected:
    static constexpr size_t kDefaultHeapBytes = 8192;

    void SetUp() override;
    void TearDown() override;

    // Recreates the first area over `bytes` bytes that start `offset` bytes
    // past a 16-byte boundary.
    void init_heap(size_t bytes, size_t offset = 0);
    // No automatic collection: nothing is reclaimed behind the test's back.
    static void manual() { ZV_STATE_MEM(gc_auto_collect_enabled) = 0; }

    uint8_t *buf_ = nullptr;
    uint8_t *heap_start_ = nullptr;

private:
    bool saved_stress_ = false;
    size_t saved_fail_ = 0;
};

// A precise collection: the state roots (as gc_collect_start takes them) and
// the given pointers, nothing from the machine stack.
void collect_with_roots(std::initializer_list<void *> roots);
void collect_with_roots(const std::vector<void *> &roots);

inline bool alive(const void *p) { return gc_nbytes(p) != 0; }

// The table entries of the block at p (p must lie in a pool).
unsigned atb_state(const void *p);
bool ftb_bit(const void *p);
bool ctb_bit(const void *p);

inline gc_info_t info_now() {
    gc_info_t info;
    gc_info(&info);
    return info;
}
inline size_t used_blocks() { return info_now().used / GC_BLOCK_BYTES; }
inline size_t area_count() {
    size_t n = 0;
    for (zv_gc_area_t *a = &ZV_STATE_MEM(area); a != nullptr; a = a->next) {
        ++n;
    }
    return n;
}

#define EXPECT_HEAP_CONSISTENT()                           \
    do {                                                   \
        const char *problem_ = nullptr;                    \
        EXPECT_TRUE(gc_check_consistency(&problem_))       \
            << (problem_ != nullptr ? problem_ : "");      \
    } while (0)

// Overwrites a large stretch of the machine stack below the caller's frame,
// so that no stale copy of a dropped pointer is left where the next
// collection's frames will lie.
void scrub_stack();

// Runs f under a handler; answers the raised object, or ZV_OBJ_NULL.
template <typename F>
zv_obj_t catch_raise(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return ZV_OBJ_NULL;
    }
    return ZV_OBJ_FROM_PTR(nlr.ret_val);
}

// The text str() gives for an exception.
std::string exception_text(zv_obj_t exc);

// The Python stack: a separately allocated region from which byte-code
// frames and other strictly nested blocks are taken by bumping a pointer.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "py/state.h"
#include "py/zvconfig.h"

void zv_pystack_init(void *start, void *end);
size_t zv_pystack_usage(void);
size_t zv_pystack_limit(void);

// Raises the RuntimeError of an exhausted Python stack.
ZV_NORETURN void zv_pystack_exhausted(void);

// Blocks are rounded up to 8 bytes. Taken on every call of a byte-code
// function, so the bump is inline; a request larger than the room left
// (also one so large that rounding would wrap) raises.
inline void *zv_pystack_alloc(size_t n_bytes) {
    size_t room = static_cast<size_t>(ZV_STATE_THREAD(pystack_end) - ZV_STATE_THREAD(pystack_cur));
    size_t rounded = (n_bytes + 7) & ~static_cast<size_t>(7);
    if (n_bytes > room || rounded > room) [[unlikely]] {
        zv_pystack_exhausted();
    }
    uint8_t *ptr = ZV_STATE_THREAD(pystack_cur);
    ZV_STATE_THREAD(pystack_cur) = ptr + rounded;
    return ptr;
}

// Releases ptr and every block taken after it.
inline void zv_pystack_free(void *ptr) {
    assert(static_cast<uint8_t *>(ptr) >= ZV_STATE_THREAD(pystack_start) &&
           static_cast<uint8_t *>(ptr) <= ZV_STATE_THREAD(pystack_cur));
    ZV_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(ptr);
}

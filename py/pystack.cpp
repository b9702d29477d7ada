#include "py/pystack.h"

#include <cassert>

#include "py/runtime.h"
#include "py/state.h"

void zv_pystack_init(void *start, void *end) {
    ZV_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    ZV_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    ZV_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *zv_pystack_alloc(size_t n_bytes) {
    // Round up to 8; a request so large that rounding or the end test would
    // wrap is exhausted by definition.
    size_t room = static_cast<size_t>(ZV_STATE_THREAD(pystack_end) - ZV_STATE_THREAD(pystack_cur));
    if (n_bytes > room || ((n_bytes + 7) & ~static_cast<size_t>(7)) > room) {
        zv_raise_type_arg(&zv_type_RuntimeError, zv_obj_new_qstr(ZV_QSTR_pystack_space_exhausted));
    }
    n_bytes = (n_bytes + 7) & ~static_cast<size_t>(7);
    uint8_t *ptr = ZV_STATE_THREAD(pystack_cur);
    ZV_STATE_THREAD(pystack_cur) += n_bytes;
    return ptr;
}

void zv_pystack_free(void *ptr) {
    assert(static_cast<uint8_t *>(ptr) >= ZV_STATE_THREAD(pystack_start) &&
           static_cast<uint8_t *>(ptr) <= ZV_STATE_THREAD(pystack_cur));
    ZV_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(ptr);
}

size_t zv_pystack_usage(void) {
    return static_cast<size_t>(ZV_STATE_THREAD(pystack_cur) - ZV_STATE_THREAD(pystack_start));
}

size_t zv_pystack_limit(void) {
    return static_cast<size_t>(ZV_STATE_THREAD(pystack_end) - ZV_STATE_THREAD(pystack_start));
}

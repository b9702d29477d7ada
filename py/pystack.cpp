/*
 * Sets up the region whose bump pointer the header's inline alloc and free move, so init must run
 * before either.
 */
#include "py/pystack.h"

#include "py/runtime.h"
#include "py/state.h"

void zv_pystack_init(void *start, void *end) {
    ZV_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    ZV_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    ZV_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void zv_pystack_exhausted(void) {
    zv_raise_type_arg(&zv_type_RuntimeError, zv_obj_new_qstr(ZV_QSTR_pystack_space_exhausted));
}

// Includes the rounding of each block: a single live 13-byte request counts as 16.
size_t zv_pystack_usage(void) {
    return static_cast<size_t>(ZV_STATE_THREAD(pystack_cur) - ZV_STATE_THREAD(pystack_start));
}

size_t zv_pystack_limit(void) {
    return static_cast<size_t>(ZV_STATE_THREAD(pystack_end) - ZV_STATE_THREAD(pystack_start));
}

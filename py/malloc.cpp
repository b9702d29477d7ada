// The allocation front end: the m_malloc family over the collected heap.

#include "py/gc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/runtime.h"

// The two flag tests run in opposite senses: the finaliser bit is passed on when set, while the
// scan bit is inverted. With flags 0 the result is GC_ALLOC_FLAG_DO_NOT_SCAN, not 0.
void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    // A null for zero bytes is not a failure, so it is returned even with M_MALLOC_RAISE_ERROR.
    // Without that flag the caller must test for null itself.
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

// The fixed combinations below go to gc_alloc directly, with the gc flags
// m_malloc_helper would derive from their front-end flags.
static inline void *alloc_or_raise(size_t num_bytes, unsigned gc_flags) {
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

// M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT
void *m_malloc(size_t num_bytes) { return alloc_or_raise(num_bytes, 0); }

// Heap memory is always handed out zeroed.
void *m_malloc0(size_t num_bytes) { return alloc_or_raise(num_bytes, 0); }

// M_MALLOC_COLLECT
void *m_malloc_maybe(size_t num_bytes) { return gc_alloc(num_bytes, 0); }

// M_MALLOC_RAISE_ERROR
void *m_malloc_without_collect(size_t num_bytes) {
    return alloc_or_raise(num_bytes, GC_ALLOC_FLAG_DO_NOT_SCAN);
}

// No flags.
void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return gc_alloc(num_bytes, GC_ALLOC_FLAG_DO_NOT_SCAN);
}

// M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER
void *m_malloc_with_finaliser(size_t num_bytes) {
    return alloc_or_raise(num_bytes, GC_ALLOC_FLAG_HAS_FINALISER);
}

// The block may move, so the caller must replace its old pointer with the result. A new size of 0
// may give null without raising.
void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

// Failure comes back as null instead of raising.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

// Callers rely on this not returning: zv_obj_malloc_helper writes through the pointer straight
// after the allocation.
void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        zv_raise_msg(&zv_type_MemoryError, ZV_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    // %u takes an unsigned, hence the cast. The SIZE_MAX that new_zeroed_table passes for an
    // overflowing byte count prints as 4294967295 where unsigned has 32 bits.
    zv_raise_msg_varg(&zv_type_MemoryError, ZV_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}

// num_bytes covers the whole object, header included, and must not be 0, since the type is stored
// without a null test.
void *zv_obj_malloc_helper(size_t num_bytes, const zv_obj_type_t *type) {
    zv_obj_base_t *base = static_cast<zv_obj_base_t *>(alloc_or_raise(num_bytes, 0));
    base->type = type;
    return base;
}

void *zv_obj_malloc_with_finaliser_helper(size_t num_bytes, const zv_obj_type_t *type) {
    // The finaliser flag is given at allocation; otherwise this matches zv_obj_malloc_helper, and
    // the block is still scanned.
    zv_obj_base_t *base = static_cast<zv_obj_base_t *>(alloc_or_raise(num_bytes, GC_ALLOC_FLAG_HAS_FINALISER));
    base->type = type;
    return base;
}

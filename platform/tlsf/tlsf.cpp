// Two-level segregated-fit allocator: see tlsf.h for the outline.
//
// Block layout. Every block starts with a two-word header: the address of its
// physical predecessor (null for the first block of a pool) and its payload
// size, whose lowest bit marks the block free. The payload follows the
// header; while the block is free its first two words link it into the free
// list of its size class. A pool ends with a zero-sized allocated block, so
// walking and merging stop there without a bounds check.
//
// Size classes. Payload sizes are multiples of 8. Sizes below 256 have one
// class per 8 bytes (first level 0). From 256 on, the first level is the
// power of two (256-511 is level 1, 512-1023 level 2, ...) and the second
// level splits that range into 32 equal steps.
//
// Search. A request is rounded up to the next class boundary, so that every
// block in the class found is large enough; the bitmaps then give the first
// non-empty class at or above it in constant time. Only when that finds
// nothing is the class holding the exact request searched block by block, so
// an allocation fails only if no free block is large enough.
#include "tlsf.h"

#include <cstring>

namespace {

constexpr unsigned ALIGN_LOG2 = 3;
constexpr size_t ALIGN = size_t(1) << ALIGN_LOG2;
constexpr unsigned SL_LOG2 = 5;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
constexpr size_t SMALL_BLOCK = size_t(1) << FL_SHIFT;
// Largest payload any control structure supports.
constexpr size_t BLOCK_MAX_SUPPORTED = size_t(1) << 31;

constexpr size_t FLAG_FREE = 1;
constexpr size_t FLAG_MASK = ALIGN - 1;

struct block_t {
    block_t *prev_phys;
    size_t size_flags;
    // Payload starts here; these two exist only while the block is free.
    block_t *next_free;
    block_t *prev_free;
};

constexpr size_t HEADER = offsetof(block_t, next_free);
constexpr size_t BLOCK_MIN = sizeof(block_t) - HEADER;
static_assert(HEADER % ALIGN == 0, "payloads must stay aligned");
static_assert(BLOCK_MIN % ALIGN == 0, "minimal payload must be a multiple of the alignment");
static_assert(SMALL_BLOCK / ALIGN == SL_COUNT, "small classes fill exactly one first-level row");

constexpr size_t align_up(size_t x, size_t a) { return (x + (a - 1)) & ~(a - 1); }
constexpr size_t align_down(size_t x, size_t a) { return x & ~(a - 1); }

// Index of the highest set bit; x must not be 0.
inline unsigned fls_size(size_t x) {
    if (sizeof(size_t) > sizeof(unsigned long)) {
        return 63u - (unsigned)__builtin_clzll((unsigned long long)x);
    }
    return (unsigned)(sizeof(unsigned long) * 8 - 1) - (unsigned)__builtin_clzl((unsigned long)x);
}
// Index of the lowest set bit; x must not be 0.
inline unsigned ffs_u32(uint32_t x) { return (unsigned)__builtin_ctz(x); }
// The bits at and above bit n (none when n >= 32).
inline uint32_t bits_from(unsigned n) { return n >= 32 ? 0u : (~0u << n); }

inline size_t block_size(const block_t *b) { return b->size_flags & ~FLAG_MASK; }
inline bool block_is_free(const block_t *b) { return (b->size_flags & FLAG_FREE) != 0; }
inline void block_set_size(block_t *b, size_t size) {
    b->size_flags = size | (b->size_flags & FLAG_MASK);
}
inline void block_set_free(block_t *b) { b->size_flags |= FLAG_FREE; }
inline void block_set_used(block_t *b) { b->size_flags &= ~FLAG_FREE; }
inline bool block_is_last(const block_t *b) { return block_size(b) == 0; }

inline void *block_to_ptr(const block_t *b) {
    return reinterpret_cast<uint8_t *>(const_cast<block_t *>(b)) + HEADER;
}
inline block_t *block_from_ptr(const void *p) {
    return reinterpret_cast<block_t *>(const_cast<uint8_t *>(static_cast<const uint8_t *>(p)) - HEADER);
}
inline block_t *block_next(const block_t *b) {
    return reinterpret_cast<block_t *>(static_cast<uint8_t *>(block_to_ptr(b)) + block_size(b));
}

// Class of a block of the given payload size.
inline void mapping_insert(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL_BLOCK) {
        *fl = 0;
        *sl = (unsigned)(size / ALIGN);
    } else {
        unsigned f = fls_size(size);
        *sl = (unsigned)(size >> (f - SL_LOG2)) ^ SL_COUNT;
        *fl = f - FL_SHIFT + 1;
    }
}

// First class all of whose blocks can serve a request of size bytes.
inline void mapping_search(size_t size, unsigned *fl, unsigned *sl) {
    if (size >= SMALL_BLOCK) {
        size += (size_t(1) << (fls_size(size) - SL_LOG2)) - 1;
    }
    mapping_insert(size, fl, sl);
}

}  // namespace

struct tlsf_control_t {
    size_t max_block;     // largest payload a block may have
    unsigned fl_count;    // first-level classes in use
    uint32_t fl_bitmap;   // bit f: some class of row f is non-empty
    uint32_t *sl_bitmap;  // per row, bit s: class (f, s) is non-empty
    block_t **heads;      // fl_count rows of SL_COUNT list heads
    tlsf_pool_t first_pool;
};

namespace {

inline block_t *&list_head(tlsf_control_t *t, unsigned fl, unsigned sl) {
    return t->heads[fl * SL_COUNT + sl];
}

void list_remove(tlsf_control_t *t, block_t *b, unsigned fl, unsigned sl) {
    block_t *prev = b->prev_free;
    block_t *next = b->next_free;
    if (next) {
        next->prev_free = prev;
    }
    if (prev) {
        prev->next_free = next;
    } else {
        list_head(t, fl, sl) = next;
        if (!next) {
            t->sl_bitmap[fl] &= ~(1u << sl);
            if (!t->sl_bitmap[fl]) {
                t->fl_bitmap &= ~(1u << fl);
            }
        }
    }
}

void list_insert(tlsf_control_t *t, block_t *b, unsigned fl, unsigned sl) {
    block_t *head = list_head(t, fl, sl);
    b->next_free = head;
    b->prev_free = nullptr;
    if (head) {
        head->prev_free = b;
    }
    list_head(t, fl, sl) = b;
    t->fl_bitmap |= 1u << fl;
    t->sl_bitmap[fl] |= 1u << sl;
}

void block_remove(tlsf_control_t *t, block_t *b) {
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    list_remove(t, b, fl, sl);
}

void block_insert(tlsf_control_t *t, block_t *b) {
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    list_insert(t, b, fl, sl);
}

// Splits b so that its payload is exactly size bytes; answers the new block
// made from the rest (not in any list, flags copied from b's free bit clear).
block_t *block_split(block_t *b, size_t size) {
    block_t *rest = reinterpret_cast<block_t *>(static_cast<uint8_t *>(block_to_ptr(b)) + size);
    size_t rest_size = block_size(b) - size - HEADER;
    rest->prev_phys = b;
    rest->size_flags = rest_size;
    block_next(rest)->prev_phys = rest;
    block_set_size(b, size);
    return rest;
}

// Appends next (physically after b) to b. Neither may be in a free list.
void block_absorb(block_t *b, block_t *next) {
    block_set_size(b, block_size(b) + HEADER + block_size(next));
    block_next(b)->prev_phys = b;
}

// Marks b free, merges it with free neighbours and puts the result in its
// list.
void block_release(tlsf_control_t *t, block_t *b) {
    block_set_free(b);
    block_t *prev = b->prev_phys;
    if (prev && block_is_free(prev)) {
        block_remove(t, prev);
        block_absorb(prev, b);
        b = prev;
    }
    block_t *next = block_next(b);
    if (block_is_free(next)) {
        block_remove(t, next);
        block_absorb(b, next);
    }
    block_insert(t, b);
}

// Gives the tail of the allocated block b beyond size bytes back to the free
// lists, when the tail can make a block of its own.
void block_trim_used(tlsf_control_t *t, block_t *b, size_t size) {
    if (block_size(b) >= size + HEADER + BLOCK_MIN) {
        block_t *rest = block_split(b, size);
        block_release(t, rest);
    }
}

// Payload size to reserve for a request; 0 when it cannot be served.
size_t adjust_request(const tlsf_control_t *t, size_t bytes) {
    if (bytes > t->max_block) {
        return 0;
    }
    size_t size = align_up(bytes, ALIGN);
    return size < BLOCK_MIN ? BLOCK_MIN : size;
}

// A free block of at least size bytes, taken out of its list; null if none.
block_t *locate_free(tlsf_control_t *t, size_t size) {
    unsigned fl, sl;
    mapping_search(size, &fl, &sl);
    if (fl < t->fl_count) {
        uint32_t sl_map = t->sl_bitmap[fl] & bits_from(sl);
        if (!sl_map) {
            uint32_t fl_map = t->fl_bitmap & bits_from(fl + 1);
            if (fl_map) {
                fl = ffs_u32(fl_map);
                sl_map = t->sl_bitmap[fl];
            }
        }
        if (sl_map) {
            sl = ffs_u32(sl_map);
            block_t *b = list_head(t, fl, sl);
            list_remove(t, b, fl, sl);
            return b;
        }
    }
    // The rounded search skips the class holding the request itself; some of
    // its blocks may still be large enough.
    mapping_insert(size, &fl, &sl);
    for (block_t *b = list_head(t, fl, sl); b; b = b->next_free) {
        if (block_size(b) >= size) {
            list_remove(t, b, fl, sl);
            return b;
        }
    }
    return nullptr;
}

void *block_use(tlsf_control_t *t, block_t *b, size_t size) {
    block_set_used(b);
    block_trim_used(t, b, size);
    return block_to_ptr(b);
}

unsigned fl_count_for(size_t max_block) {
    unsigned fl, sl;
    mapping_insert(max_block, &fl, &sl);
    return fl + 1;
}

size_t effective_max(size_t max_block_size) {
    if (max_block_size == 0 || max_block_size > BLOCK_MAX_SUPPORTED) {
        return BLOCK_MAX_SUPPORTED;
    }
    return max_block_size < BLOCK_MIN ? BLOCK_MIN : max_block_size;
}

constexpr size_t CONTROL_HEAD = align_up(sizeof(tlsf_control_t), ALIGN);

size_t control_bytes(unsigned fl_count) {
    return align_up(CONTROL_HEAD + fl_count * sizeof(uint32_t) +
                        (size_t)fl_count * SL_COUNT * sizeof(block_t *),
                    ALIGN);
}

}  // namespace

size_t tlsf_size(size_t max_block_size) { return control_bytes(fl_count_for(effective_max(max_block_size))); }

size_t tlsf_align_size(void) { return ALIGN; }

size_t tlsf_block_size_min(void) { return BLOCK_MIN; }

size_t tlsf_pool_overhead(void) { return 2 * HEADER; }

size_t tlsf_alloc_overhead(void) { return HEADER; }

tlsf_t tlsf_create(void *mem, size_t bytes, size_t max_block_size) {
    uintptr_t start = align_up(reinterpret_cast<uintptr_t>(mem), ALIGN);
    size_t lost = start - reinterpret_cast<uintptr_t>(mem);
    size_t max = effective_max(max_block_size);
    unsigned fl_count = fl_count_for(max);
    if (!mem || bytes < lost || bytes - lost < control_bytes(fl_count)) {
        return nullptr;
    }
    uint8_t *base = reinterpret_cast<uint8_t *>(start);
    tlsf_control_t *t = reinterpret_cast<tlsf_control_t *>(base);
    t->max_block = max;
    t->fl_count = fl_count;
    t->fl_bitmap = 0;
    t->sl_bitmap = reinterpret_cast<uint32_t *>(base + CONTROL_HEAD);
    t->heads = reinterpret_cast<block_t **>(base + CONTROL_HEAD + fl_count * sizeof(uint32_t));
    t->first_pool = nullptr;
    for (unsigned f = 0; f < fl_count; f++) {
        t->sl_bitmap[f] = 0;
    }
    for (size_t i = 0; i < (size_t)fl_count * SL_COUNT; i++) {
        t->heads[i] = nullptr;
    }
    return t;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_block_size) {
    tlsf_t t = tlsf_create(mem, bytes, max_block_size);
    if (!t) {
        return nullptr;
    }
    uint8_t *pool = reinterpret_cast<uint8_t *>(t) + control_bytes(t->fl_count);
    size_t used = (size_t)(pool - static_cast<uint8_t *>(mem));
    t->first_pool = tlsf_add_pool(t, pool, bytes - used);
    if (!t->first_pool) {
        return nullptr;
    }
    return t;
}

tlsf_pool_t tlsf_get_pool(tlsf_t t) { return t->first_pool; }

size_t tlsf_block_size_max(tlsf_t t) { return t->max_block; }

tlsf_pool_t tlsf_add_pool(tlsf_t t, void *mem, size_t bytes) {
    if (!mem) {
        return nullptr;
    }
    uintptr_t raw = reinterpret_cast<uintptr_t>(mem);
    uintptr_t start = align_up(raw, ALIGN);
    if (bytes < start - raw) {
        return nullptr;
    }
    size_t usable = align_down(bytes - (start - raw), ALIGN);
    if (usable < 2 * HEADER + BLOCK_MIN || usable - 2 * HEADER > t->max_block) {
        return nullptr;
    }
    block_t *first = reinterpret_cast<block_t *>(start);
    first->prev_phys = nullptr;
    first->size_flags = (usable - 2 * HEADER) | FLAG_FREE;
    block_t *last = block_next(first);
    last->prev_phys = first;
    last->size_flags = 0;
    block_insert(t, first);
    return first;
}

bool tlsf_remove_pool(tlsf_t t, tlsf_pool_t pool) {
    block_t *first = static_cast<block_t *>(pool);
    if (!block_is_free(first) || !block_is_last(block_next(first))) {
        return false;
    }
    block_remove(t, first);
    if (t->first_pool == pool) {
        t->first_pool = nullptr;
    }
    return true;
}

void *tlsf_malloc(tlsf_t t, size_t bytes) {
    size_t size = adjust_request(t, bytes);
    if (!size) {
        return nullptr;
    }
    block_t *b = locate_free(t, size);
    return b ? block_use(t, b, size) : nullptr;
}

void *tlsf_memalign(tlsf_t t, size_t align, size_t bytes) {
    if (align <= ALIGN) {
        return tlsf_malloc(t, bytes);
    }
    if (align & (align - 1)) {
        return nullptr;
    }
    size_t size = adjust_request(t, bytes);
    if (!size) {
        return nullptr;
    }
    // Room for the worst case: a free block in front whose header and payload
    // push the payload up to the next aligned address.
    size_t gap_min = HEADER + BLOCK_MIN;
    if (align + gap_min > t->max_block || size > t->max_block - align - gap_min) {
        return nullptr;
    }
    block_t *b = locate_free(t, size + align + gap_min);
    if (!b) {
        return nullptr;
    }
    uintptr_t p = reinterpret_cast<uintptr_t>(block_to_ptr(b));
    uintptr_t aligned = align_up(p, align);
    if (aligned != p && aligned - p < gap_min) {
        aligned = align_up(p + gap_min, align);
    }
    if (aligned != p) {
        // The front part becomes a free block of its own. Its physical
        // predecessor is allocated (free blocks are never adjacent), so it
        // needs no merging.
        size_t gap = aligned - p;
        block_t *rest = block_split(b, gap - HEADER);
        block_set_free(b);
        block_insert(t, b);
        b = rest;
    }
    return block_use(t, b, size);
}

void tlsf_free(tlsf_t t, void *ptr) {
    if (!ptr) {
        return;
    }
    block_release(t, block_from_ptr(ptr));
}

void *tlsf_realloc(tlsf_t t, void *ptr, size_t bytes) {
    if (!ptr) {
        return tlsf_malloc(t, bytes);
    }
    if (bytes == 0) {
        tlsf_free(t, ptr);
        return nullptr;
    }
    size_t size = adjust_request(t, bytes);
    if (!size) {
        return nullptr;
    }
    block_t *b = block_from_ptr(ptr);
    size_t cur = block_size(b);
    if (size <= cur) {
        block_trim_used(t, b, size);
        return ptr;
    }
    block_t *next = block_next(b);
    if (block_is_free(next) && cur + HEADER + block_size(next) >= size) {
        block_remove(t, next);
        block_absorb(b, next);
        block_trim_used(t, b, size);
        return ptr;
    }
    void *moved = tlsf_malloc(t, bytes);
    if (!moved) {
        return nullptr;
    }
    memcpy(moved, ptr, cur);
    tlsf_free(t, ptr);
    return moved;
}

size_t tlsf_block_size(const void *ptr) { return ptr ? block_size(block_from_ptr(ptr)) : 0; }

size_t tlsf_fit_size(tlsf_t t, size_t block_size_bytes) {
    // A request rounded to the alignment that does not exceed the block is
    // served by it: the rounded search finds it in any class above the
    // request's, and the exact search within the request's own class.
    size_t fit = align_down(block_size_bytes, ALIGN);
    if (fit > t->max_block) {
        fit = align_down(t->max_block, ALIGN);
    }
    return fit;
}

void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker_t walker, void *user) {
    if (!pool) {
        return;
    }
    for (block_t *b = static_cast<block_t *>(pool); !block_is_last(b); b = block_next(b)) {
        if (!walker(block_to_ptr(b), block_size(b), !block_is_free(b), user)) {
            return;
        }
    }
}

bool tlsf_check(tlsf_t t) {
    for (unsigned f = 0; f < t->fl_count; f++) {
        bool row_nonempty = t->sl_bitmap[f] != 0;
        bool row_marked = ((t->fl_bitmap >> f) & 1u) != 0;
        if (row_nonempty != row_marked) {
            return false;
        }
        for (unsigned s = 0; s < SL_COUNT; s++) {
            block_t *b = list_head(t, f, s);
            if ((b != nullptr) != (((t->sl_bitmap[f] >> s) & 1u) != 0)) {
                return false;
            }
            block_t *prev = nullptr;
            for (; b; prev = b, b = b->next_free) {
                unsigned bf, bs;
                mapping_insert(block_size(b), &bf, &bs);
                if (!block_is_free(b) || b->prev_free != prev || bf != f || bs != s ||
                    block_size(b) < BLOCK_MIN) {
                    return false;
                }
                if ((b->prev_phys && block_is_free(b->prev_phys)) || block_is_free(block_next(b))) {
                    return false;
                }
            }
        }
    }
    for (unsigned f = t->fl_count; f < 32; f++) {
        if ((t->fl_bitmap >> f) & 1u) {
            return false;
        }
    }
    return true;
}

bool tlsf_check_pool(tlsf_pool_t pool) {
    block_t *prev = nullptr;
    bool prev_free = false;
    for (block_t *b = static_cast<block_t *>(pool);; b = block_next(b)) {
        if (b->prev_phys != prev || (b->size_flags & (FLAG_MASK & ~FLAG_FREE)) != 0) {
            return false;
        }
        if (block_is_last(b)) {
            return !block_is_free(b);
        }
        if (block_size(b) < BLOCK_MIN || (reinterpret_cast<uintptr_t>(block_to_ptr(b)) & (ALIGN - 1))) {
            return false;
        }
        if (prev_free && block_is_free(b)) {
            return false;
        }
        prev_free = block_is_free(b);
        prev = b;
    }
}

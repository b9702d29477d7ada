// Interned strings: the two constant pools and the run-time pools.
#include "py/qstr.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/map_cache.h"
#include "py/misc.h"
#include "py/probe.h"
#include "py/runstate.h"
#include "py/runtime.h"
#include "py/state.h"

#include "genhdr/qstrpool.generated.h"

// Constant pools carry alloc 10: it only seeds the first run-time pool's size.
constexpr size_t QSTR_CONST_POOL_ALLOC = 10;
// The smallest string chunk worth allocating.
constexpr size_t QSTR_CHUNK_MIN = 128;
// Ids of the two constant pools; run-time ids follow them.
constexpr size_t QSTR_CONST_IDS = QSTR_STATIC_POOL_LEN + QSTR_MAIN_POOL_LEN;
static_assert(QSTR_CONST_IDS == ZV_QSTR_number_of);

const qstr_pool_t zv_qstr_const_pool_static = {
    nullptr,
    0,
    0,
    QSTR_CONST_POOL_ALLOC,
    QSTR_STATIC_POOL_LEN,
    const_cast<qstr_hash_t *>(zv_qstr_static_hashes),
    const_cast<qstr_len_t *>(zv_qstr_static_lengths),
    {QSTR_STATIC_POOL_TEXTS},
};

const qstr_pool_t zv_qstr_const_pool_main = {
    &zv_qstr_const_pool_static,
    QSTR_STATIC_POOL_LEN,
    1,
    QSTR_CONST_POOL_ALLOC,
    QSTR_MAIN_POOL_LEN,
    const_cast<qstr_hash_t *>(zv_qstr_main_hashes),
    const_cast<qstr_len_t *>(zv_qstr_main_lengths),
    {QSTR_MAIN_POOL_TEXTS},
};

static_assert(QSTR_STATIC_POOL_LEN == 217, "the static pool's size is part of the compiled-module format");
static_assert(ZV_QSTR_number_of_static == 217);

static void rt_index_rebuild(const qstr_pool_t *top);

void qstr_init(void) {
    qstr_reset();
}

void qstr_reset(void) {
    ZV_STATE_VM(last_pool) = &zv_qstr_const_pool_main;
    ZV_STATE_VM(qstr_last_chunk) = nullptr;
    ZV_STATE_VM(qstr_last_alloc) = 0;
    ZV_STATE_VM(qstr_last_used) = 0;
    rt_index_rebuild(&zv_qstr_const_pool_main);
    // The map caches keep handles of run-time names, which mean other texts
    // from now on.
    zv_map_caches_reset();
}
// The run-time pools and their chunks are on the heap: at a run's end only
// the constant pools remain, and the side index and hash filter hold them
// alone.
ZV_RUN_END_RESET(qstr_reset);

// The hash function over the full 32 bits; the qstr hash is its low byte
// (0 made 1). The side index below uses all 32 bits.
template <typename Char>
static constexpr uint32_t text_hash32(const Char *data, size_t len) {
    uint32_t h = 5381;
    size_t i = 0;
    // Four bytes a round: the same steps with less loop overhead.
    for (; i + 4 <= len; i += 4) {
        h = (h * 33) ^ static_cast<uint8_t>(data[i]);
        h = (h * 33) ^ static_cast<uint8_t>(data[i + 1]);
        h = (h * 33) ^ static_cast<uint8_t>(data[i + 2]);
        h = (h * 33) ^ static_cast<uint8_t>(data[i + 3]);
    }
    for (; i < len; ++i) {
        h = (h * 33) ^ static_cast<uint8_t>(data[i]);
    }
    return h;
}

static constexpr size_t hash_byte(uint32_t h) {
    h &= 0xff;
    return h == 0 ? 1 : h;
}

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    return hash_byte(text_hash32(data, len));
}

// The newest pool; before the first run's qstr_init only the constant
// pools exist.
static const qstr_pool_t *newest_pool(void) {
    const qstr_pool_t *pool = ZV_STATE_VM(last_pool);
    return pool != nullptr ? pool : &zv_qstr_const_pool_main;
}

// The chain of pools always ends with the main and the static pool, so the
// ids of the constant pools are placed without walking it.
static const qstr_pool_t *find_qstr(qstr *q) {
    if (*q < QSTR_CONST_IDS) {
        if (*q < QSTR_STATIC_POOL_LEN) {
            return &zv_qstr_const_pool_static;
        }
        *q -= QSTR_STATIC_POOL_LEN;
        return &zv_qstr_const_pool_main;
    }
    const qstr_pool_t *pool = newest_pool();
    while (*q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *q -= pool->total_prev_len;
    assert(*q < pool->len);
    return pool;
}

// ---------------------------------------------------------------------------
// Lookup
//
// Every text is interned at most once: the constant pools are disjoint, and
// a run-time name is added only when no pool has it. The one entry whose
// bytes equal the searched text is therefore what a walk of the pools (from
// the newest, by binary search in the sorted pool) answers, and a side index
// finds it without visiting the pools entry by entry. No entry is longer
// than 255 bytes (lengths are one byte), so a longer text is never found.

// The walk over the pools from `pool` to the oldest, visiting only entries
// whose ids are at least `from`.
static qstr walk_pools(const qstr_pool_t *pool, qstr from, const char *str, size_t str_len, size_t str_hash) {
    for (; pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        if (pool->total_prev_len + pool->len <= from) {
            break;  // this pool and all older ones hold lower ids only
        }
        size_t low = from > pool->total_prev_len ? from - pool->total_prev_len : 0;
        size_t high = pool->len - 1;
        if (pool->is_sorted) {
            // Entries that begin with str compare equal here, so the final
            // range still holds the exact match if there is one.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (strncmp(str, pool->qstrs[mid], str_len) <= 0) {
                    high = mid;
                } else {
                    low = mid;
                }
            }
        }
        for (size_t at = low; at <= high; ++at) {
            if (pool->hashes[at] == str_hash && pool->lengths[at] == str_len &&
                memcmp(pool->qstrs[at], str, str_len) == 0) {
                return pool->total_prev_len + at;
            }
        }
    }
    return 0;
}

// Whether id has exactly these bytes.
static bool qstr_has_text(qstr id, const char *str, size_t str_len) {
    qstr at = id;
    const qstr_pool_t *pool = find_qstr(&at);
    return pool->lengths[at] == str_len && memcmp(pool->qstrs[at], str, str_len) == 0;
}

// Both indexes are open-addressing tables keyed by the 32-bit text hash,
// spread by a multiplicative step; slot value 0 is empty (id 0 has no text).
static constexpr size_t index_slot(uint32_t h, size_t slots) {
    return (size_t)((h * 0x9e3779b1u) >> 16) & (slots - 1);
}

// The constant pools' index is built by the compiler and lives with the
// pools in read-only memory. It holds ids 2 and up (0 and 1 have no text).
static constexpr size_t const_index_slots() {
    size_t n = 1;
    while (n < QSTR_CONST_IDS + QSTR_CONST_IDS / 2) {
        n *= 2;
    }
    return n;
}
constexpr size_t CONST_INDEX_SLOTS = const_index_slots();
static_assert(CONST_INDEX_SLOTS <= 0x10000 && QSTR_CONST_IDS < 0x10000);

struct qstr_const_index_t {
    uint16_t ids[CONST_INDEX_SLOTS];
};

static constexpr qstr_const_index_t build_const_index() {
    const char *const texts[] = {QSTR_STATIC_POOL_TEXTS, QSTR_MAIN_POOL_TEXTS};
    static_assert(sizeof(texts) / sizeof(texts[0]) == QSTR_CONST_IDS);
    qstr_const_index_t index{};
    for (size_t id = 2; id < QSTR_CONST_IDS; ++id) {
        size_t len = 0;
        while (texts[id][len] != '\0') {
            ++len;
        }
        uint16_t *at = zv_probe_walk(index.ids, CONST_INDEX_SLOTS,
                                     &index.ids[index_slot(text_hash32(texts[id], len), CONST_INDEX_SLOTS)],
                                     [](const uint16_t *slot) { return *slot == 0; });
        *at = static_cast<uint16_t>(id);
    }
    return index;
}
static constexpr qstr_const_index_t const_index = build_const_index();

// Both indexes are never full: a walk ends at the text's id or an empty slot.
static qstr find_constant(uint32_t h, const char *str, size_t str_len) {
    const uint16_t *at =
        zv_probe_walk(const_index.ids, CONST_INDEX_SLOTS, &const_index.ids[index_slot(h, CONST_INDEX_SLOTS)],
                      [&](const uint16_t *slot) { return *slot == 0 || qstr_has_text(*slot, str, str_len); });
    return *at;
}

// The run-time pools' index, in static memory so that it takes nothing from
// the collected heap. It holds the run-time ids in the order they were made
// until it is three quarters full; ids from `next` on are not in it and are
// looked for by walking their pools. Each slot holds an id (19 bits) and 13
// more bits of its text's hash, which rule out most other texts without
// reading them. The index describes the chain of pools whose newest pool was
// `top` with `top_len` entries (compared, never read through): every change
// of the pools made here keeps it up to date, and any other change (a reset,
// a test's own pool) rebuilds it from the chain. When the chain does not end
// with the constant pools, lookups walk it as it is.
constexpr size_t RT_INDEX_SLOTS = 512;
constexpr size_t RT_INDEX_LIMIT = RT_INDEX_SLOTS / 4 * 3;
constexpr unsigned RT_ID_BITS = 19;
constexpr size_t RT_MAX_POOLS = 32;
static_assert(ZV_MAX_QSTR_ID < (1u << RT_ID_BITS));

// The lengths of the interned texts, one bit per length 0 .. 255: a text
// whose length has no bit set is not interned, which is known without
// hashing it. The constant pools' bits are built by the compiler; the
// run-time index below adds those of the run-time names.
struct qstr_lengths_t {
    uint32_t bits[(QSTR_MAX_TEXT_LEN + 1) / 32];
};

static constexpr qstr_lengths_t build_const_lengths() {
    const char *const texts[] = {QSTR_STATIC_POOL_TEXTS, QSTR_MAIN_POOL_TEXTS};
    qstr_lengths_t lengths{};
    for (size_t id = 0; id < QSTR_CONST_IDS; ++id) {
        size_t len = 0;
        while (texts[id][len] != '\0') {
            ++len;
        }
        lengths.bits[len / 32] |= 1u << (len % 32);
    }
    return lengths;
}
static constexpr qstr_lengths_t const_lengths = build_const_lengths();

// A one-bit-per-slot filter over the 32-bit hashes of the interned texts:
// a text whose bit is clear is not interned, which most new texts learn
// without probing either index. Built like the lengths: the constant
// pools' bits by the compiler, those of the run-time names as they are made.
constexpr size_t HASH_FILTER_BITS = 4096;
struct qstr_hash_filter_t {
    uint32_t bits[HASH_FILTER_BITS / 32];
};

static constexpr size_t filter_bit(uint32_t h) {
    return (size_t)((h * 0x9e3779b1u) >> 20) & (HASH_FILTER_BITS - 1);
}

static constexpr qstr_hash_filter_t build_const_filter() {
    const char *const texts[] = {QSTR_STATIC_POOL_TEXTS, QSTR_MAIN_POOL_TEXTS};
    qstr_hash_filter_t filter{};
    for (size_t id = 0; id < QSTR_CONST_IDS; ++id) {
        size_t len = 0;
        while (texts[id][len] != '\0') {
            ++len;
        }
        size_t bit = filter_bit(text_hash32(texts[id], len));
        filter.bits[bit / 32] |= 1u << (bit % 32);
    }
    return filter;
}
static constexpr qstr_hash_filter_t const_filter = build_const_filter();

struct qstr_rt_index_t {
    uint32_t slots[RT_INDEX_SLOTS];
    qstr_lengths_t lengths;
    qstr_hash_filter_t filter;
    // The ids of the one-byte ASCII texts found or made so far (0: not yet
    // known); characters taken from text are interned one at a time.
    uint32_t ascii[128];
    size_t count;
    qstr next;
    bool usable;
    const qstr_pool_t *top;
    size_t top_len;
};
static qstr_rt_index_t rt_index;

static inline uint32_t rt_tag(uint32_t h) {
    return (h >> 3) & ((1u << (32 - RT_ID_BITS)) - 1);
}

static void rt_index_insert(qstr id, uint32_t h) {
    uint32_t *at = zv_probe_walk(rt_index.slots, RT_INDEX_SLOTS, &rt_index.slots[index_slot(h, RT_INDEX_SLOTS)],
                                 [](const uint32_t *slot) { return *slot == 0; });
    *at = (rt_tag(h) << RT_ID_BITS) | (uint32_t)id;
    rt_index.count += 1;
    rt_index.next = id + 1;
}

// Records a run-time name's length and hash in the bitmaps.
static inline void rt_index_add_text(size_t len, uint32_t h) {
    rt_index.lengths.bits[len / 32] |= 1u << (len % 32);
    size_t bit = filter_bit(h);
    rt_index.filter.bits[bit / 32] |= 1u << (bit % 32);
}

static inline bool filter_may_hold(uint32_t h) {
    size_t bit = filter_bit(h);
    return (rt_index.filter.bits[bit / 32] & (1u << (bit % 32))) != 0;
}

static void rt_index_rebuild(const qstr_pool_t *top) {
    memset(rt_index.slots, 0, sizeof(rt_index.slots));
    memset(rt_index.ascii, 0, sizeof(rt_index.ascii));
    rt_index.lengths = const_lengths;
    rt_index.filter = const_filter;
    rt_index.count = 0;
    rt_index.next = QSTR_CONST_IDS;
    rt_index.top = top;
    rt_index.top_len = top->len;
    // The run-time pools, newest first.
    const qstr_pool_t *pools[RT_MAX_POOLS];
    size_t n = 0;
    const qstr_pool_t *pool = top;
    while (pool != nullptr && pool != &zv_qstr_const_pool_main && n < RT_MAX_POOLS) {
        pools[n++] = pool;
        pool = pool->prev;
    }
    rt_index.usable = pool == &zv_qstr_const_pool_main && pool->prev == &zv_qstr_const_pool_static;
    if (!rt_index.usable) {
        return;
    }
    // Oldest first, so that the ids left out are the highest.
    while (n > 0) {
        pool = pools[--n];
        for (size_t at = 0; at < pool->len; ++at) {
            uint32_t h = text_hash32(pool->qstrs[at], pool->lengths[at]);
            rt_index_add_text(pool->lengths[at], h);
            if (rt_index.count < RT_INDEX_LIMIT) {
                rt_index_insert(pool->total_prev_len + at, h);
            }
        }
    }
}

// A new entry `id` at the end of `pool` (the newest pool), just added by
// qstr_from_strn after its own lookup brought the index up to date.
static void rt_index_added(const qstr_pool_t *pool, qstr id, uint32_t h, const char *str, size_t len) {
    rt_index_add_text(len, h);
    if (len == 1 && static_cast<uint8_t>(str[0]) < 128) {
        rt_index.ascii[static_cast<uint8_t>(str[0])] = static_cast<uint32_t>(id);
    }
    if (rt_index.usable && rt_index.next == id && rt_index.count < RT_INDEX_LIMIT) {
        rt_index_insert(id, h);
    }
    rt_index.top = pool;
    rt_index.top_len = pool->len;
}

static qstr find_run_time(uint32_t h, const char *str, size_t str_len) {
    uint32_t tag = rt_tag(h);
    const uint32_t *at =
        zv_probe_walk(rt_index.slots, RT_INDEX_SLOTS, &rt_index.slots[index_slot(h, RT_INDEX_SLOTS)],
                      [&](const uint32_t *slot) {
                          return *slot == 0 || ((*slot >> RT_ID_BITS) == tag &&
                                                qstr_has_text(*slot & ((1u << RT_ID_BITS) - 1), str, str_len));
                      });
    return *at & ((1u << RT_ID_BITS) - 1);
}

// The newest pool, with the run-time index brought up to date for it.
static const qstr_pool_t *index_for_newest_pool(void) {
    const qstr_pool_t *top = newest_pool();
    if (top != rt_index.top || top->len != rt_index.top_len) {
        rt_index_rebuild(top);
    }
    return top;
}

bool qstr_len_in_use(size_t len) {
    if (len > QSTR_MAX_TEXT_LEN) {
        return false;
    }
    index_for_newest_pool();
    // A chain the index does not describe may hold texts of any length.
    return !rt_index.usable || (rt_index.lengths.bits[len / 32] & (1u << (len % 32))) != 0;
}

// The lookup, answering also the text's 32-bit hash (when its length allows
// a qstr: at most 255 bytes).
__attribute__((always_inline)) static inline qstr find_strn(const char *str, size_t str_len, uint32_t *hash) {
    if (str_len == 0) {
        return ZV_QSTR_;
    }
    if (str_len > 255) {
        return 0;
    }
    *hash = text_hash32(str, str_len);
    const qstr_pool_t *top = index_for_newest_pool();
    if (!rt_index.usable) {
        return walk_pools(top, 0, str, str_len, hash_byte(*hash));
    }
    uint8_t first = static_cast<uint8_t>(str[0]);
    bool ascii = str_len == 1 && first < 128;
    if (ascii && rt_index.ascii[first] != 0) {
        return rt_index.ascii[first];
    }
    if (!filter_may_hold(*hash)) {
        return 0;  // no interned text has this hash
    }
    qstr q = find_constant(*hash, str, str_len);
    if (q == 0) {
        q = find_run_time(*hash, str, str_len);
    }
    if (q == 0 && rt_index.next < top->total_prev_len + top->len) {
        // Names made after the index filled up.
        q = walk_pools(top, rt_index.next, str, str_len, hash_byte(*hash));
    }
    if (ascii) {
        rt_index.ascii[first] = static_cast<uint32_t>(q);
    }
    return q;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    uint32_t hash;
    return find_strn(str, str_len, &hash);
}

qstr qstr_find_strn_hash(const char *str, size_t str_len, size_t *hash) {
    if (str_len == 0 || str_len > QSTR_MAX_TEXT_LEN) {
        // find_strn answers these without hashing.
        *hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), str_len);
        return str_len == 0 ? static_cast<qstr>(ZV_QSTR_) : 0;
    }
    uint32_t hash32;
    qstr q = find_strn(str, str_len, &hash32);
    *hash = hash_byte(hash32);
    return q;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

// Finds room for n bytes in the current string chunk, growing it in place
// or starting a new one; answers null when the heap has no room.
static char *qstr_chunk_room(size_t n) {
    char *chunk = ZV_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && ZV_STATE_VM(qstr_last_used) + n > ZV_STATE_VM(qstr_last_alloc)) {
        size_t grown = ZV_STATE_VM(qstr_last_alloc) + n;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            ZV_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Give back the unused tail and let the chunk go.
            (void)m_realloc_maybe(chunk, ZV_STATE_VM(qstr_last_used), false);
            ZV_STATE_VM(qstr_last_chunk) = nullptr;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t want = n > QSTR_CHUNK_MIN ? n : QSTR_CHUNK_MIN;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(want));
        if (chunk == nullptr) {
            want = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(want));
            if (chunk == nullptr) {
                return nullptr;
            }
        }
        ZV_STATE_VM(qstr_last_chunk) = chunk;
        ZV_STATE_VM(qstr_last_alloc) = want;
        ZV_STATE_VM(qstr_last_used) = 0;
    }
    char *room = chunk + ZV_STATE_VM(qstr_last_used);
    ZV_STATE_VM(qstr_last_used) += n;
    return room;
}

qstr qstr_from_strn(const char *str, size_t len) {
    uint32_t hash32 = 0;
    qstr q = find_strn(str, len, &hash32);
    if (q != 0) {
        return q;
    }
    if (len > 255) {
        zv_raise_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("name too long"));
    }
    const qstr_pool_t *last = newest_pool();
    // An id must fit the 19 bits of the handle encoding; beyond that it
    // would read as a float.
    if (last->total_prev_len + last->len > ZV_MAX_QSTR_ID) {
        zv_raise_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("too many interned strings"));
    }
    size_t n = len + 1;
    char *text = qstr_chunk_room(n);
    if (text == nullptr) {
        m_malloc_fail(n);
    }
    memcpy(text, str, len);
    text[len] = '\0';
    size_t hash = hash_byte(hash32);

    qstr_pool_t *pool = const_cast<qstr_pool_t *>(newest_pool());
    // The constant pools count as full whatever their length.
    if (pool->len >= pool->alloc || pool == &zv_qstr_const_pool_main) {
        size_t new_alloc = pool->alloc * 2;
        size_t bytes = sizeof(qstr_pool_t) + new_alloc * (sizeof(const char *) + 2);
        qstr_pool_t *fresh = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (fresh == nullptr) {
            // No pool may keep the text alive: drop the chunk too.
            ZV_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(bytes);
        }
        fresh->prev = pool;
        fresh->total_prev_len = pool->total_prev_len + pool->len;
        fresh->is_sorted = 0;
        fresh->alloc = new_alloc;
        fresh->len = 0;
        fresh->hashes = reinterpret_cast<qstr_hash_t *>(fresh->qstrs + new_alloc);
        fresh->lengths = fresh->hashes + new_alloc;
        ZV_STATE_VM(last_pool) = fresh;
        pool = fresh;
    }
    size_t at = pool->len;
    pool->hashes[at] = static_cast<qstr_hash_t>(hash);
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = text;
    pool->len = at + 1;
    rt_index_added(pool, pool->total_prev_len + at, hash32, str, len);
    return pool->total_prev_len + at;
}

size_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->hashes[q];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->lengths[q];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->qstrs[q];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_qstr(&q);
    *len = pool->lengths[q];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[q]);
}

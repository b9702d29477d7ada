// Interned strings: the two constant pools and the run-time pools.
#include "py/qstr.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/state.h"

#include "genhdr/qstrpool.generated.h"

// Constant pools carry alloc 10: it only seeds the first run-time pool's size.
constexpr size_t QSTR_CONST_POOL_ALLOC = 10;
// The smallest string chunk worth allocating.
constexpr size_t QSTR_CHUNK_MIN = 128;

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

void qstr_init(void) {
    qstr_reset();
}

void qstr_reset(void) {
    ZV_STATE_VM(last_pool) = &zv_qstr_const_pool_main;
    ZV_STATE_VM(qstr_last_chunk) = nullptr;
    ZV_STATE_VM(qstr_last_alloc) = 0;
    ZV_STATE_VM(qstr_last_used) = 0;
}

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    h &= 0xff;
    return h == 0 ? 1 : h;
}

// The newest pool; before the first run's qstr_init only the constant
// pools exist.
static const qstr_pool_t *newest_pool(void) {
    const qstr_pool_t *pool = ZV_STATE_VM(last_pool);
    return pool != nullptr ? pool : &zv_qstr_const_pool_main;
}

static const qstr_pool_t *find_qstr(qstr *q) {
    const qstr_pool_t *pool = newest_pool();
    while (*q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *q -= pool->total_prev_len;
    assert(*q < pool->len);
    return pool;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return ZV_QSTR_;
    }
    size_t str_hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), str_len);
    for (const qstr_pool_t *pool = newest_pool(); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t low = 0;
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
    qstr q = qstr_find_strn(str, len);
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
    size_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len);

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

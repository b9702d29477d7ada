// Interned strings: each distinct byte string stored once, named by a small
// integer. Most are fixed at build time in two constant pools.
#pragma once

#include <cstddef>
#include <cstdint>

typedef size_t qstr;
typedef uint16_t qstr_short_t;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

#include "genhdr/qstrdefs.generated.h"

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[];
};

// The two constant pools: the static pool (order fixed by the compiled-module
// format) and the sorted main pool.
extern const qstr_pool_t zv_qstr_const_pool_static;
extern const qstr_pool_t zv_qstr_const_pool_main;

// The largest qstr id: (q << 4) | 6 must keep its top nine bits clear.
constexpr qstr ZV_MAX_QSTR_ID = (1u << 19) - 1;
// The longest text an interned string can hold (its length is one byte).
constexpr size_t QSTR_MAX_TEXT_LEN = 255;

void qstr_init(void);
void qstr_reset(void);
size_t qstr_compute_hash(const uint8_t *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len);
// The same lookup, also answering the text's hash (as qstr_compute_hash
// gives it) for a caller that keeps the text as a heap string when it is
// not interned: the bytes are hashed once for both.
qstr qstr_find_strn_hash(const char *str, size_t str_len, size_t *hash);
// False when no interned string has this length, so that no lookup of a
// text of that length can find one (true when it cannot tell).
bool qstr_len_in_use(size_t len);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);
size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

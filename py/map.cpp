// The hash map and hash set (see py/map.h for the three map forms).
#include "py/map.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Table sizes

// Mostly primes, growing by roughly half each step. Small tables grow two
// slots at a time because they are common (keyword maps, small instances).
static const uint16_t hash_allocation_sizes[] = {
    0,    2,    4,    6,    8,     10,    12,    17,    23,    29,    37,    47,
    59,   73,   97,   127,  167,   223,   293,   389,   521,   691,   919,   1223,
    1627, 2161, 3229, 4831, 7243,  10861, 16273, 24407, 36607, 54907,
};
static_assert(ZV_ARRAY_SIZE(hash_allocation_sizes) == 34);

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (size_t i = 0; i < ZV_ARRAY_SIZE(hash_allocation_sizes); ++i) {
        if (hash_allocation_sizes[i] >= x) {
            return hash_allocation_sizes[i];
        }
    }
    // Beyond the list: grow by half, and keep the size odd.
    return (x + x / 2) | 1;
}

// A zeroed table of n elements of T; raises MemoryError when the heap cannot
// give it (also when the byte count would not fit a size_t).
template <typename T>
static T *new_zeroed_table(size_t n) {
    size_t num_bytes;
    if (zv_size_mul_overflows(n, sizeof(T), &num_bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    return static_cast<T *>(m_malloc0(num_bytes));
}

// ---------------------------------------------------------------------------
// Hashing

zv_int_t zv_obj_hash(zv_obj_t o) {
    if (zv_obj_is_small_int(o)) {
        return zv_obj_small_int_value(o);
    }
    if (zv_obj_is_qstr(o)) {
        return (zv_int_t)qstr_hash(zv_obj_qstr_value(o));
    }
    // A str or bytes object: any object whose type shares the string type's
    // binary operator has the string layout (an exact str, the commonest
    // case, is told by its type alone). Its stored hash is 0 until computed;
    // it is the same function as the qstr hash, so a heap string and an
    // interned string with the same text land in the same slot.
    const zv_obj_type_t *type = zv_obj_is_obj(o) ? ZV_OBJ_TO_PTR<zv_obj_base_t>(o)->type : zv_obj_get_type(o);
    if (zv_obj_is_obj(o) &&
        (type == &zv_type_str ||
         (ZV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
          ZV_OBJ_TYPE_GET_SLOT(type, binary_op) == ZV_OBJ_TYPE_GET_SLOT(&zv_type_str, binary_op)))) {
        const zv_obj_str_t *s = ZV_OBJ_TO_PTR<const zv_obj_str_t>(o);
        size_t h = s->hash != 0 ? s->hash : qstr_compute_hash(s->data, s->len);
        return (zv_int_t)h;
    }
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // No unary operator at all: identity hash, the address as a small int.
        return zv_obj_small_int_value(zv_obj_new_small_int((zv_int_t)o));
    }
    zv_obj_t h = ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(ZV_UNARY_OP_HASH, o);
    if (h == ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("unsupported type for %q: '%s'"),
                          (qstr)ZV_QSTR___hash__, zv_obj_get_type_str(o));
    }
    if (zv_obj_is_small_int(h)) {
        return zv_obj_small_int_value(h);
    }
    return zv_obj_get_int_truncated(h);
}

// The start slot: the hash taken as an unsigned 32-bit number.
static inline size_t start_slot(zv_int_t hash, size_t alloc) {
    return (size_t)(uint32_t)hash % alloc;
}

// ---------------------------------------------------------------------------
// Maps

void zv_map_init(zv_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : new_zeroed_table<zv_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void zv_map_init_fixed_table(zv_map_t *map, size_t n, const zv_rom_map_elem_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    // Never written: every changing path refuses a fixed map.
    map->table = const_cast<zv_map_elem_t *>(table);
}

void zv_map_deinit(zv_map_t *map) {
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
}

void zv_map_clear(zv_map_t *map) {
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

// Growing builds the whole new table on the side and only then swaps it in,
// so a failure (no memory, or a key whose hash raises) leaves the map exactly
// as it was. The keys are already distinct, so they are placed without any
// equality test: re-adding them through the ordinary lookup would call each
// key's __eq__, which could raise half-way and lose entries.
void zv_map_rehash(zv_map_t *map) {
    assert(!map->is_fixed);
    size_t old_alloc = map->alloc;
    size_t old_used = map->used;
    zv_map_elem_t *old_table = map->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    zv_map_elem_t *new_table = new_zeroed_table<zv_map_elem_t>(new_alloc);

    bool all_qstrs = true;
    size_t new_used = 0;
    if (map->is_ordered) {
        // Dense in insertion order: copy as is.
        for (size_t i = 0; i < old_used; ++i) {
            new_table[i] = old_table[i];
            all_qstrs = all_qstrs && zv_obj_is_qstr(old_table[i].key);
        }
        new_used = old_used;
    } else {
        for (size_t i = 0; i < old_alloc; ++i) {
            const zv_map_elem_t *src = &old_table[i];
            if (!zv_map_slot_is_filled(src)) {
                continue;  // deleted entries disappear
            }
            // The key was hashed when it was added; a hash that now raises
            // leaves the old table untouched.
            size_t pos = start_slot(zv_obj_hash(src->key), new_alloc);
            while (new_table[pos].key != ZV_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            new_table[pos] = *src;
            all_qstrs = all_qstrs && zv_obj_is_qstr(src->key);
            ++new_used;
        }
    }

    map->table = new_table;
    map->alloc = new_alloc;
    map->used = new_used;
    map->all_keys_are_qstrs = all_qstrs;
    if (old_table != nullptr) {
        m_free(old_table);
    }
}

// Whether a key of a map compares by handle only, and whether the key can be
// present at all. In a map whose keys are all interned strings, an interned
// key matches only its own handle, and a non-string key being added cannot
// equal any of them; a heap str must compare by value (it may have the text
// of an interned key); any other key cannot be present.
enum class key_search_t { by_value, by_handle, absent };

static inline key_search_t map_key_search(const zv_map_t *map, zv_obj_t key,
                                          zv_map_lookup_kind_t kind) {
    if (!map->all_keys_are_qstrs) {
        return key_search_t::by_value;
    }
    if (zv_obj_is_qstr(key)) {
        return key_search_t::by_handle;
    }
    if (zv_obj_is_exact_type(key, &zv_type_str)) {
        return key_search_t::by_value;
    }
    if (kind == ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return key_search_t::by_handle;
    }
    return key_search_t::absent;
}

// Comparing a key with the keys met along a probe. Two keys are the same
// key when they are the same handle, or (unless the search is by handle)
// when zv_obj_equal says so. These decide most of the zv_obj_equal answers
// from the two handles alone, by the kind of the searched key, fixed for the
// whole probe:
// - small ints and interned strings are equal only when they are the same
//   handle: each value has one small-int handle, each text is interned
//   once, and an int never equals a str (neither type compares with other
//   types). Other handles may equal them: True equals 1, a float or an int
//   object may equal a small int, a heap str may have the text of an
//   interned one;
// - two strings (interned or exact str objects) are equal when their bytes
//   are, and texts with different hashes differ (a heap str's stored hash
//   of 0 means not computed yet); that is the comparison zv_obj_equal makes
//   of two strings, without its dispatch.
enum class key_kind_t { handle, small_int, qstr, str, other };

static inline bool is_identity_kind(zv_obj_t o) {
    return zv_obj_is_small_int(o) || zv_obj_is_qstr(o);
}

static inline key_kind_t key_kind(zv_obj_t key, bool by_handle) {
    if (by_handle) {
        return key_kind_t::handle;
    }
    if (zv_obj_is_small_int(key)) {
        return key_kind_t::small_int;
    }
    if (zv_obj_is_qstr(key)) {
        return key_kind_t::qstr;
    }
    if (zv_obj_is_exact_type(key, &zv_type_str)) {
        return key_kind_t::str;
    }
    return key_kind_t::other;
}

// Whether zv_obj_equal(stored, key) is certainly false for two different
// handles, told from the handles alone (no Python code runs); K is the key's
// kind and key_hash its hash (used for strings only).
template <key_kind_t K>
static inline bool keys_differ(zv_obj_t stored, zv_obj_t key, size_t key_hash) {
    if constexpr (K == key_kind_t::handle) {
        return true;
    } else if constexpr (K == key_kind_t::other) {
        return false;
    } else if constexpr (K == key_kind_t::small_int) {
        return is_identity_kind(stored);
    } else {
        size_t stored_hash;
        if (zv_obj_is_exact_type(stored, &zv_type_str)) {
            stored_hash = ZV_OBJ_TO_PTR<zv_obj_str_t>(stored)->hash;
        } else if (zv_obj_is_small_int(stored)) {
            return true;
        } else if (zv_obj_is_qstr(stored)) {
            if constexpr (K == key_kind_t::qstr) {
                return true;
            }
            stored_hash = qstr_hash(zv_obj_qstr_value(stored));
        } else {
            return false;
        }
        return stored_hash != key_hash && stored_hash != 0;
    }
}

// zv_obj_equal(stored, key) for two different handles not told apart by
// keys_differ: two strings compare by bytes, anything else generically.
template <key_kind_t K>
static inline bool keys_equal(zv_obj_t stored, zv_obj_t key) {
    if constexpr (K == key_kind_t::qstr || K == key_kind_t::str) {
        if (zv_obj_is_str(stored)) {
            return zv_obj_str_equal(stored, key);
        }
    }
    return zv_obj_equal(stored, key);
}

static zv_map_elem_t *ordered_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind,
                                     bool by_handle) {
    for (size_t i = 0; i < map->used; ++i) {
        zv_map_elem_t *elem = &map->table[i];
        if (elem->key != key && (by_handle || !zv_obj_equal(elem->key, key))) {
            continue;
        }
        if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // Close the gap; the vacated last position carries the removed
            // value back to the caller.
            zv_obj_t value = elem->value;
            size_t used = map->used - 1;
            memmove(elem, elem + 1, (used - i) * sizeof(zv_map_elem_t));
            map->used = used;
            elem = &map->table[used];
            elem->key = ZV_OBJ_NULL;
            elem->value = value;
        }
        return elem;
    }
    if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t new_alloc = map->alloc + 4;
        zv_map_elem_t *table = map->table == nullptr
                                   ? new_zeroed_table<zv_map_elem_t>(new_alloc)
                                   : m_renew<zv_map_elem_t>(map->table, new_alloc);
        memset(&table[map->alloc], 0, 4 * sizeof(zv_map_elem_t));
        map->table = table;
        map->alloc = new_alloc;
    }
    zv_map_elem_t *elem = &map->table[map->used];
    elem->key = key;
    elem->value = ZV_OBJ_NULL;
    map->used = map->used + 1;
    if (!zv_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

static inline zv_map_elem_t *map_place(zv_map_t *map, zv_map_elem_t *slot, zv_obj_t key) {
    slot->key = key;
    slot->value = ZV_OBJ_NULL;
    map->used = map->used + 1;
    if (!zv_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// A find of an interned-string key in a hash-form map whose keys are all
// interned strings (global names, class and instance members): keys compare
// by handle, so the probe is a walk over the key words until the key or an
// empty slot. Deleted slots never match and are passed over.
static zv_map_elem_t *find_qstr_by_handle(const zv_map_t *map, zv_obj_t key) {
    size_t alloc = map->alloc;
    if (alloc == 0) {
        return nullptr;
    }
    zv_map_elem_t *table = map->table;
    size_t start = start_slot((zv_int_t)qstr_hash(zv_obj_qstr_value(key)), alloc);
    size_t pos = start;
    do {
        zv_obj_t stored = table[pos].key;
        if (stored == key) {
            return &table[pos];
        }
        if (stored == ZV_OBJ_NULL) {
            return nullptr;
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
    } while (pos != start);
    return nullptr;
}

// Finds in constant tables (the built-in names, the members of built-in
// modules and types) are linear scans by handle. The answers of recent
// finds are kept in a small direct-mapped cache keyed by table and key. A
// constant table never changes, so the position a scan found is still the
// first match; the slot is checked to hold the key all the same. Tables on
// the collected heap (read-only copies of dictionaries) are never kept:
// their memory is reused once they are collected. The cache holds nothing
// on the collected heap (table addresses, interned-name handles, positions),
// so the collector need not see it.
struct constant_find_t {
    const zv_map_elem_t *table;
    zv_obj_t key;
    size_t pos;
};
constexpr size_t CONSTANT_FINDS = 64;
static constant_find_t constant_finds[CONSTANT_FINDS];

static inline constant_find_t *constant_find_entry(const zv_map_elem_t *table, zv_obj_t key) {
    uint32_t h = ((uint32_t)(uintptr_t)table ^ (uint32_t)key) * 0x9e3779b1u;
    return &constant_finds[h >> 26];
}
static_assert(CONSTANT_FINDS == 1u << 6);

static zv_map_elem_t *find_qstr_in_constant_table(const zv_map_t *map, zv_obj_t key) {
    zv_map_elem_t *table = map->table;
    constant_find_t *entry = constant_find_entry(table, key);
    if (entry->table == table && entry->key == key && entry->pos < map->used &&
        table[entry->pos].key == key) {
        return &table[entry->pos];
    }
    for (size_t i = 0; i < map->used; ++i) {
        if (table[i].key == key) {
            if (!gc_ptr_on_heap(table)) {
                *entry = constant_find_t{table, key, i};
            }
            return &table[i];
        }
    }
    return nullptr;
}

// The probe of a hash-form map from the key's start slot, stepping +1, for a
// key of kind K (one copy of the loop per kind, so that each keeps only the
// comparisons its kind needs).
template <key_kind_t K>
static zv_map_elem_t *hash_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind, zv_int_t hash) {
    // A str key's hash is its string hash.
    size_t key_hash = (size_t)hash;
    for (;;) {
        size_t alloc = map->alloc;
        zv_map_elem_t *table = map->table;
        zv_map_elem_t *end = &table[alloc];
        zv_map_elem_t *slot = &table[start_slot(hash, alloc)];
        zv_map_elem_t *avail = nullptr;  // first deleted slot met
        // Every slot once, from the start slot round to the one before it.
        for (size_t n = alloc; n != 0; --n, slot = slot + 1 == end ? table : slot + 1) {
            zv_obj_t stored = slot->key;
            // The keys met are mostly of the key's own kind; the commonest
            // differing ones are passed over first. (The empty and deleted
            // markers, words 0 and 4, are no small ints, and the test for an
            // object leaves them out.)
            if constexpr (K == key_kind_t::small_int) {
                if (zv_obj_is_small_int(stored) && stored != key) {
                    continue;  // another small int
                }
            } else if constexpr (K == key_kind_t::qstr || K == key_kind_t::str) {
                if (zv_obj_is_obj(stored) && stored > ZV_OBJ_SENTINEL &&
                    ZV_OBJ_TO_PTR<zv_obj_base_t>(stored)->type == &zv_type_str) {
                    size_t stored_hash = ZV_OBJ_TO_PTR<zv_obj_str_t>(stored)->hash;
                    if (stored_hash != key_hash && stored_hash != 0) {
                        continue;  // a str with another hash
                    }
                }
            }
            if (stored == ZV_OBJ_NULL) {
                if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                return map_place(map, avail != nullptr ? avail : slot, key);
            }
            bool match = false;
            if (stored == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (stored == key) {
                match = true;
            } else if (!keys_differ<K>(stored, key, key_hash)) {
                match = keys_equal<K>(stored, key);
                // Comparing may have run Python code that changed the map.
                // A new or resized table (cleared, grown) invalidates the
                // probe: look the key up again in the map as it is now.
                if (map->table != table || map->alloc != alloc) {
                    return zv_map_lookup(map, key, kind);
                }
            }
            if (match) {
                if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    // At the end of a probe chain the slot can become empty;
                    // in the middle it must stay a marker so the chain holds.
                    // The value stays for the caller to read.
                    map->used = map->used - 1;
                    zv_map_elem_t *next = slot + 1 == end ? table : slot + 1;
                    slot->key = next->key == ZV_OBJ_NULL ? ZV_OBJ_NULL : ZV_OBJ_SENTINEL;
                }
                return slot;
            }
        }
        // Every slot is filled or deleted.
        if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        if (avail != nullptr) {
            return map_place(map, avail, key);
        }
        zv_map_rehash(map);
    }
}

zv_map_elem_t *zv_map_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind) {
    assert(kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    // Finds of interned names compare by handle (see map_key_search).
    if (kind == ZV_MAP_LOOKUP && map->all_keys_are_qstrs && zv_obj_is_qstr(key)) {
        if (!map->is_ordered) {
            return find_qstr_by_handle(map, key);
        }
        if (map->is_fixed) {
            return find_qstr_in_constant_table(map, key);
        }
    }
    if (map->is_fixed && kind != ZV_MAP_LOOKUP) {
        // The callers refuse to change a constant table; the table lives in
        // read-only memory, so never write it even if one does not.
        assert(!"changing a fixed map");
        return nullptr;
    }

    key_search_t search = map_key_search(map, key, kind);
    if (search == key_search_t::absent) {
        return nullptr;
    }
    bool by_handle = search == key_search_t::by_handle;

    if (map->is_ordered) {
        return ordered_lookup(map, key, kind, by_handle);
    }

    if (map->alloc == 0 && kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    // Hash before growing, so an unhashable key leaves an empty map as it was.
    zv_int_t hash = zv_obj_hash(key);
    if (map->alloc == 0) {
        zv_map_rehash(map);
    }
    switch (key_kind(key, by_handle)) {
        case key_kind_t::handle:
            return hash_lookup<key_kind_t::handle>(map, key, kind, hash);
        case key_kind_t::small_int:
            return hash_lookup<key_kind_t::small_int>(map, key, kind, hash);
        case key_kind_t::qstr:
            return hash_lookup<key_kind_t::qstr>(map, key, kind, hash);
        case key_kind_t::str:
            return hash_lookup<key_kind_t::str>(map, key, kind, hash);
        default:
            return hash_lookup<key_kind_t::other>(map, key, kind, hash);
    }
}

// ---------------------------------------------------------------------------
// Sets

void zv_set_init(zv_set_t *set, size_t n) {
    set->table = n == 0 ? nullptr : new_zeroed_table<zv_obj_t>(n);
    set->alloc = n;
    set->used = 0;
}

// As for maps: the new table is built on the side without equality tests and
// swapped in only when complete.
static void set_rehash(zv_set_t *set) {
    size_t old_alloc = set->alloc;
    zv_obj_t *old_table = set->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    zv_obj_t *new_table = new_zeroed_table<zv_obj_t>(new_alloc);
    size_t new_used = 0;
    for (size_t i = 0; i < old_alloc; ++i) {
        zv_obj_t item = old_table[i];
        if (!zv_set_slot_is_filled(item)) {
            continue;
        }
        size_t pos = start_slot(zv_obj_hash(item), new_alloc);
        while (new_table[pos] != ZV_OBJ_NULL) {
            pos = pos + 1 == new_alloc ? 0 : pos + 1;
        }
        new_table[pos] = item;
        ++new_used;
    }
    set->table = new_table;
    set->alloc = new_alloc;
    set->used = new_used;
    if (old_table != nullptr) {
        m_free(old_table);
    }
}

// Removes the item in slot pos by the map's rule: empty when the next slot
// is empty, else the deleted marker.
static void set_remove_slot(zv_set_t *set, size_t pos) {
    set->used -= 1;
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    set->table[pos] = set->table[next] == ZV_OBJ_NULL ? ZV_OBJ_NULL : ZV_OBJ_SENTINEL;
}

// The set's probe, one copy per kind of item as for maps. A set compares by
// value only (zv_obj_equal), so the same handle matches only when
// zv_obj_equal says so: a NaN, or an object whose __eq__ says otherwise, is
// not equal to itself.
template <key_kind_t K>
static zv_obj_t set_probe(zv_set_t *set, zv_obj_t item, bool add, bool remove, zv_int_t hash) {
    size_t item_hash = (size_t)hash;
    for (;;) {
        size_t alloc = set->alloc;
        zv_obj_t *table = set->table;
        zv_obj_t *end = &table[alloc];
        zv_obj_t *slot = &table[start_slot(hash, alloc)];
        zv_obj_t *avail = nullptr;
        for (size_t n = alloc; n != 0; --n, slot = slot + 1 == end ? table : slot + 1) {
            zv_obj_t stored = *slot;
            if constexpr (K == key_kind_t::small_int) {
                if (zv_obj_is_small_int(stored) && stored != item) {
                    continue;  // another small int: another item
                }
            }
            if (stored == ZV_OBJ_NULL) {
                if (!add) {
                    return ZV_OBJ_NULL;
                }
                *(avail != nullptr ? avail : slot) = item;
                set->used += 1;
                return item;
            }
            bool match = false;
            if (stored == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (stored == item && is_identity_kind(item)) {
                match = true;
            } else if (stored == item || !keys_differ<K>(stored, item, item_hash)) {
                match = stored == item ? zv_obj_equal(stored, item) : keys_equal<K>(stored, item);
                // Comparing may have run Python code that changed the set:
                // with a new or resized table, look the item up again.
                if (set->table != table || set->alloc != alloc) {
                    return zv_set_lookup(set, item, static_cast<zv_map_lookup_kind_t>((add ? 1u : 0u) | (remove ? 2u : 0u)));
                }
            }
            if (match) {
                if (remove) {
                    set_remove_slot(set, (size_t)(slot - table));
                }
                return stored;
            }
        }
        if (!add) {
            return ZV_OBJ_NULL;
        }
        if (avail != nullptr) {
            *avail = item;
            set->used += 1;
            return item;
        }
        set_rehash(set);
    }
}

zv_obj_t zv_set_lookup(zv_set_t *set, zv_obj_t item, zv_map_lookup_kind_t kind) {
    bool add = (kind & ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (kind & ZV_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0 && !add) {
        return ZV_OBJ_NULL;
    }
    zv_int_t hash = zv_obj_hash(item);
    if (set->alloc == 0) {
        set_rehash(set);
    }
    switch (key_kind(item, false)) {
        case key_kind_t::small_int:
            return set_probe<key_kind_t::small_int>(set, item, add, remove, hash);
        case key_kind_t::qstr:
            return set_probe<key_kind_t::qstr>(set, item, add, remove, hash);
        case key_kind_t::str:
            return set_probe<key_kind_t::str>(set, item, add, remove, hash);
        default:
            return set_probe<key_kind_t::other>(set, item, add, remove, hash);
    }
}

zv_obj_t zv_set_remove_first(zv_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        zv_obj_t item = set->table[pos];
        if (zv_set_slot_is_filled(item)) {
            set_remove_slot(set, pos);
            return item;
        }
    }
    return ZV_OBJ_NULL;
}

void zv_set_clear(zv_set_t *set) {
    if (set->table != nullptr) {
        m_free(set->table);
    }
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}

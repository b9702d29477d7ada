// The hash map and hash set (see py/map.h for the three map forms).
#include "py/map.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/obj.h"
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
    const zv_obj_type_t *type = zv_obj_get_type(o);
    // A str or bytes object: any object whose type shares the string type's
    // binary operator has the string layout. Its stored hash is 0 until
    // computed; it is the same function as the qstr hash, so a heap string
    // and an interned string with the same text land in the same slot.
    if (zv_obj_is_obj(o) && ZV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
        ZV_OBJ_TYPE_GET_SLOT(type, binary_op) == ZV_OBJ_TYPE_GET_SLOT(&zv_type_str, binary_op)) {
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

static inline bool key_matches(zv_obj_t stored, zv_obj_t key, bool by_handle) {
    return stored == key || (!by_handle && zv_obj_equal(stored, key));
}

static zv_map_elem_t *ordered_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind,
                                     bool by_handle) {
    for (size_t i = 0; i < map->used; ++i) {
        zv_map_elem_t *elem = &map->table[i];
        if (!key_matches(elem->key, key, by_handle)) {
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

zv_map_elem_t *zv_map_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind) {
    assert(kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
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

    for (;;) {
        size_t alloc = map->alloc;
        size_t start = start_slot(hash, alloc);
        size_t pos = start;
        zv_map_elem_t *avail = nullptr;  // first deleted slot met
        for (;;) {
            zv_map_elem_t *slot = &map->table[pos];
            if (slot->key == ZV_OBJ_NULL) {
                if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                return map_place(map, avail != nullptr ? avail : slot, key);
            }
            if (slot->key == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (key_matches(slot->key, key, by_handle)) {
                if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    // At the end of a probe chain the slot can become empty;
                    // in the middle it must stay a marker so the chain holds.
                    // The value stays for the caller to read.
                    map->used = map->used - 1;
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    slot->key =
                        map->table[next].key == ZV_OBJ_NULL ? ZV_OBJ_NULL : ZV_OBJ_SENTINEL;
                }
                return slot;
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                break;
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
    for (;;) {
        size_t alloc = set->alloc;
        size_t start = start_slot(hash, alloc);
        size_t pos = start;
        zv_obj_t *avail = nullptr;
        for (;;) {
            zv_obj_t *slot = &set->table[pos];
            zv_obj_t stored = *slot;
            if (stored == ZV_OBJ_NULL) {
                if (!add) {
                    return ZV_OBJ_NULL;
                }
                *(avail != nullptr ? avail : slot) = item;
                set->used += 1;
                return item;
            }
            if (stored == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (zv_obj_equal(stored, item)) {
                if (remove) {
                    set_remove_slot(set, pos);
                }
                return stored;
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                break;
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

// The hash map and hash set (see py/map.h for the three map forms).
#include "py/map.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/map_cache.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/probe.h"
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

// zv_obj_hash with the two commonest kinds of key told inline.
static inline zv_int_t key_hash(zv_obj_t key) {
    if (zv_obj_is_small_int(key)) {
        return zv_obj_small_int_value(key);
    }
    if (zv_obj_is_qstr(key)) {
        return (zv_int_t)qstr_hash(zv_obj_qstr_value(key));
    }
    return zv_obj_hash(key);
}

// The start slot: the hash taken as an unsigned 32-bit number.
static inline size_t start_slot(zv_int_t hash, size_t alloc) {
    return (size_t)(uint32_t)hash % alloc;
}

// The first empty slot from slot pos on, round the table, of a table that
// has one: the place of a key re-added on growth.
static inline bool slot_is_empty(const zv_map_elem_t *slot) { return slot->key == ZV_OBJ_NULL; }
static inline bool slot_is_empty(const zv_obj_t *slot) { return *slot == ZV_OBJ_NULL; }

template <typename Slot>
static inline Slot *first_empty(Slot *table, size_t alloc, size_t pos) {
    return zv_probe_walk(
        table, alloc, &table[pos], [](const Slot *slot) { return !slot_is_empty(slot); },
        [](const Slot *) { return true; });
}

// ---------------------------------------------------------------------------
// Maps
//
// Lookups keep a few answers for lookups made again (py/map_cache.h): the
// last probe's answer for a repeated lookup of the same key in the same map
// (`d[k] = d.get(k, 0) + 1` and `d[k] += 1` look a key up twice in a row),
// interned names found missing, positions found in constant tables, and a
// side index for tables whose probes walk long chains.
//
// A probe's answer follows from the keys in the table, the key and the
// flags alone when no comparison on the way could run Python code, so it
// stays true until some key of the map changes: every change of keys
// (adding, removing, growing, clearing, a new table) forgets it. Only
// probes whose comparisons were handle tests and string comparisons are
// kept. The pointers and the handle are only compared with live ones, never
// followed, so the collector need not see them; see lookup_remembered for a
// key handle whose object may have been collected and its memory reused.
//
// An absence of an interned name in a hash-form map whose keys are all
// interned strings (a global name that is a built-in is looked for in the
// module's globals first, every time) holds until the name enters that
// table: by an add, which forgets the answer for that table and name, or by
// a table filled in one go (growth, a copy), which forgets them all by
// counting one more change. A new table starts empty, and removals never
// make a name present.

static inline zv_probe_memo_t &memo() { return zv_map_caches.memo; }

// A zeroed table of n slots for a map, with the element past the last slot
// that a side index needs when the size calls for one.
static zv_map_elem_t *new_map_table(size_t n) { return new_zeroed_table<zv_map_elem_t>(zv_map_table_slots(n)); }

void zv_map_init(zv_map_t *map, size_t n) {
    // Without a table the map is never probed before it grows.
    if (n != 0) {
        zv_map_cache_forget_probe();
    }
    map->table = n == 0 ? nullptr : new_map_table(n);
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
    zv_map_cache_forget_probe();
    // Never written: every changing path refuses a fixed map.
    map->table = const_cast<zv_map_elem_t *>(table);
}

void zv_map_deinit(zv_map_t *map) {
    zv_map_cache_forget_probe();
    if (!map->is_fixed && map->table != nullptr) {
        zv_map_cache_table_freed(map);
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
}

void zv_map_clear(zv_map_t *map) {
    zv_map_cache_forget_probe();
    if (!map->is_fixed && map->table != nullptr) {
        zv_map_cache_table_freed(map);
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

// Growing a table whose keys may run Python code when they are hashed (a
// __hash__ of a class, a tuple holding such an object): that code may
// change the container being grown, clear it or grow it itself, and a
// collection the growth's allocations start may run finalisers that do the
// same. The keys are therefore first copied, with the table, size and count
// they were read from, and hashed from the copy one by one; after each hash
// that may have run code the container is checked against what was read,
// and at the end every key against its slot. When anything changed, the
// growth is given up (the container is what that code left; the caller
// looks at it again). The copy is a scanned block, so the keys it holds stay
// alive while they are hashed whatever the code does to the container.
struct hashed_key_t {
    zv_obj_t key;
    zv_int_t hash;
};

// Whether hashing key may run Python code: anything but a small int, an
// interned string or a str object.
static inline bool hash_may_run_code(zv_obj_t key) {
    return !zv_obj_is_small_int(key) && !zv_obj_is_qstr(key) && !zv_obj_is_exact_type(key, &zv_type_str);
}

static inline zv_obj_t table_key(const zv_map_elem_t *slot) { return slot->key; }
static inline zv_obj_t table_key(const zv_obj_t *slot) { return *slot; }

template <typename Slot>
static bool some_hash_may_run_code(const Slot *table, size_t alloc) {
    for (size_t i = 0; i < alloc; ++i) {
        zv_obj_t key = table_key(&table[i]);
        if (key != ZV_OBJ_NULL && key != ZV_OBJ_SENTINEL && hash_may_run_code(key)) {
            return true;
        }
    }
    return false;
}

// The keys of the table with their hashes, in slot order, or null when
// unchanged() turned false on the way (see above).
template <typename Slot, typename Unchanged>
static hashed_key_t *hash_keys(const Slot *table, size_t alloc, Unchanged &&unchanged) {
    hashed_key_t *keys = new_zeroed_table<hashed_key_t>(alloc);
    if (!unchanged()) {
        m_free(keys);
        return nullptr;
    }
    for (size_t i = 0; i < alloc; ++i) {
        keys[i].key = table_key(&table[i]);
    }
    for (size_t i = 0; i < alloc; ++i) {
        zv_obj_t key = keys[i].key;
        if (key == ZV_OBJ_NULL || key == ZV_OBJ_SENTINEL) {
            continue;
        }
        keys[i].hash = key_hash(key);
        if (hash_may_run_code(key) && !unchanged()) {
            m_free(keys);
            return nullptr;
        }
    }
    for (size_t i = 0; i < alloc; ++i) {
        if (table_key(&table[i]) != keys[i].key) {
            m_free(keys);
            return nullptr;
        }
    }
    return keys;
}

// Growing builds the whole new table on the side and only then swaps it in,
// so a failure (no memory, or a key whose hash raises) leaves the map exactly
// as it was. The keys are already distinct, so they are placed without any
// equality test: re-adding them through the ordinary lookup would call each
// key's __eq__, which could raise half-way and lose entries. Every call that
// may run Python code or collect (the allocations, the hashes) is followed
// by a fresh look at the map: the map's state is read only after the new
// table is allocated, and hashes that may run code go through hash_keys.
// When that code changed the map, the map is left as it made it, not grown;
// the callers probe it again.
void zv_map_rehash(zv_map_t *map) {
    assert(!map->is_fixed);
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(map->alloc + 1);
    zv_map_elem_t *new_table = new_map_table(new_alloc);
    size_t old_alloc = map->alloc;
    size_t old_used = map->used;
    zv_map_elem_t *old_table = map->table;
    if (old_alloc >= new_alloc) {
        // A finaliser run by the allocation cannot grow the map (it cannot
        // allocate); should the map have grown all the same, it has room.
        m_free(new_table);
        return;
    }

    bool all_qstrs = true;
    size_t new_used = 0;
    if (map->is_ordered) {
        // Dense in insertion order: copy as is.
        for (size_t i = 0; i < old_used; ++i) {
            new_table[i] = old_table[i];
            all_qstrs = all_qstrs && zv_obj_is_qstr(old_table[i].key);
        }
        new_used = old_used;
        zv_map_cache_forget_probe();
    } else {
        hashed_key_t *hashed = nullptr;
        if (!map->all_keys_are_qstrs && some_hash_may_run_code(old_table, old_alloc)) {
            hashed = hash_keys(old_table, old_alloc, [&] {
                return map->table == old_table && map->alloc == old_alloc && map->used == old_used;
            });
            if (hashed == nullptr) {
                m_free(new_table);
                return;
            }
        }
        // From here on no Python code runs and nothing is collected.
        // A table that had an index gets one again; in a large table its
        // free-slot bits find the place of each key a word at a time.
        zv_slot_index_t *index = nullptr;
        bool indexed = zv_slot_index_of(map) != nullptr;
        if (indexed && new_alloc >= 128) {
            index = zv_slot_index_new(new_alloc);
        }
        for (size_t i = 0; i < old_alloc; ++i) {
            const zv_map_elem_t *src = &old_table[i];
            if (!zv_map_slot_is_filled(src)) {
                continue;  // deleted entries disappear
            }
            // The key was hashed when it was added; a hash that now raises
            // leaves the old table untouched.
            zv_int_t hash = hashed != nullptr ? hashed[i].hash : key_hash(src->key);
            size_t pos = start_slot(hash, new_alloc);
            zv_map_elem_t *dst;
            if (index != nullptr) {
                dst = zv_slot_index_take_free(index, new_table, &new_table[pos]);
            } else {
                dst = first_empty(new_table, new_alloc, pos);
            }
            *dst = *src;
            all_qstrs = all_qstrs && zv_obj_is_qstr(src->key);
            ++new_used;
        }
        if (hashed != nullptr) {
            m_free(hashed);
        }
        // The old table and its index go; a table filled in one go may hold
        // names once found missing (an empty one holds none).
        if (old_alloc == 0) {
            zv_map_cache_forget_probe();
        } else {
            zv_map_cache_keys_changed(map);
        }
        if (old_table != nullptr) {
            m_free(old_table);
        }
        map->table = new_table;
        map->alloc = new_alloc;
        map->used = new_used;
        map->all_keys_are_qstrs = all_qstrs;
        if (index != nullptr) {
            zv_slot_index_attach(map, index);
        } else if (indexed) {
            zv_slot_index_build(map);
        }
        return;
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
    if constexpr (K == key_kind_t::str) {
        // Two str objects (the key is one): their bytes decide.
        if (zv_obj_is_exact_type(stored, &zv_type_str)) {
            const zv_obj_str_t *a = ZV_OBJ_TO_PTR<const zv_obj_str_t>(stored);
            const zv_obj_str_t *b = ZV_OBJ_TO_PTR<const zv_obj_str_t>(key);
            return a->len == b->len && memcmp(a->data, b->data, a->len) == 0;
        }
    }
    if constexpr (K == key_kind_t::qstr || K == key_kind_t::str) {
        if (zv_obj_is_str(stored)) {
            return zv_obj_str_equal(stored, key);
        }
    }
    return zv_obj_equal(stored, key);
}

// The ordered form is searched in order. A comparison may run Python code
// (an __eq__) and the growth's allocation may start a collection that runs
// finalisers: either may change the map, so its table and count are read
// again after each, and a changed map is searched again from the start.
static zv_map_elem_t *ordered_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind,
                                     bool by_handle) {
    for (size_t i = 0; i < map->used; ++i) {
        zv_map_elem_t *table = map->table;
        size_t used = map->used;
        zv_map_elem_t *elem = &table[i];
        if (elem->key != key) {
            if (by_handle) {
                continue;
            }
            bool equal = zv_obj_equal(elem->key, key);
            if (map->table != table || map->used != used) {
                return zv_map_lookup(map, key, kind);
            }
            if (!equal) {
                continue;
            }
        }
        if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            zv_map_cache_forget_probe();
            // Close the gap; the vacated last position carries the removed
            // value back to the caller.
            zv_obj_t value = elem->value;
            memmove(elem, elem + 1, (used - 1 - i) * sizeof(zv_map_elem_t));
            map->used = used - 1;
            elem = &table[used - 1];
            elem->key = ZV_OBJ_NULL;
            elem->value = value;
        }
        return elem;
    }
    if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    zv_map_cache_forget_probe();
    if (map->used == map->alloc) {
        size_t old_alloc = map->alloc;
        zv_map_elem_t *old_table = map->table;
        size_t new_alloc = old_alloc + 4;
        // A new table, not a reallocation: the old one must still be there
        // (and be copied) after the allocation, which may run finalisers.
        zv_map_elem_t *table = new_zeroed_table<zv_map_elem_t>(new_alloc);
        if (map->table != old_table || map->alloc != old_alloc) {
            // A finaliser changed the map (cleared it: it has room now).
            m_free(table);
            return zv_map_lookup(map, key, kind);
        }
        if (old_table != nullptr) {
            memcpy(table, old_table, map->used * sizeof(zv_map_elem_t));
            m_free(old_table);
        }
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
    zv_map_cache_forget_probe();
    zv_map_cache_forget_absence(map->table, key);
    slot->key = key;
    slot->value = ZV_OBJ_NULL;
    map->used = map->used + 1;
    if (!zv_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    if (zv_slot_index_t *index = zv_slot_index_of(map)) {
        zv_slot_index_placed(map, index, slot);
    }
    return slot;
}

zv_map_elem_t *zv_map_probe_by_handle(zv_map_elem_t *table, size_t alloc, zv_obj_t key, size_t hash) {
    zv_map_elem_t *slot = zv_probe_walk(
        table, alloc, &table[static_cast<uint32_t>(hash) % alloc],
        // Any filled key other than the key's own handle; the empty and
        // deleted markers are the words 0 and 4.
        [key](const zv_map_elem_t *s) { return s->key != key && (s->key & ~ZV_OBJ_SENTINEL) != 0; },
        [key](const zv_map_elem_t *s) { return s->key == key || s->key == ZV_OBJ_NULL; });
    return slot != nullptr && slot->key == key ? slot : nullptr;
}

// A find of an interned-string key in a hash-form map whose keys are all
// interned strings (global names, class and instance members): keys compare
// by handle, so the probe is zv_map_probe_by_handle, with kept absences.
static zv_map_elem_t *find_qstr_by_handle(const zv_map_t *map, zv_obj_t key) {
    size_t alloc = map->alloc;
    if (alloc == 0) {
        return nullptr;
    }
    zv_map_elem_t *table = map->table;
    zv_absent_find_t *absent = zv_absent_find_entry(table, key);
    if (absent->table == table && absent->key == key && absent->changes == zv_map_caches.key_changes) {
        return nullptr;
    }
    zv_map_elem_t *found = zv_map_probe_by_handle(table, alloc, key, qstr_hash(zv_obj_qstr_value(key)));
    if (found == nullptr) {
        *absent = zv_absent_find_t{table, key, zv_map_caches.key_changes};
    }
    return found;
}

// Finds in constant tables (the built-in names, the members of built-in
// modules and types) are linear scans by handle. The answers of recent
// finds are kept by table and key. A constant table never changes, so the
// position a scan found is still the first match; the slot is checked to
// hold the key all the same. Tables on the collected heap (read-only copies
// of dictionaries) are never kept: their memory is reused once they are
// collected. Nothing kept is on the collected heap (table addresses,
// interned-name handles, positions).
static zv_map_elem_t *find_qstr_in_constant_table(const zv_map_t *map, zv_obj_t key) {
    zv_map_elem_t *table = map->table;
    zv_constant_find_t *entry = zv_constant_find_entry(table, key);
    if (entry->table == table && entry->key == key && entry->pos < map->used && table[entry->pos].key == key) {
        return &table[entry->pos];
    }
    for (size_t i = 0; i < map->used; ++i) {
        if (table[i].key == key) {
            if (!gc_ptr_on_heap(table)) {
                *entry = zv_constant_find_t{table, key, i};
            }
            return &table[i];
        }
    }
    return nullptr;
}

// Whether a probe may pass over a slot holding stored without a closer
// look: stored is another filled key (not the key's handle, neither empty
// nor deleted) that keys_differ<K> tells apart from the key. Only the
// commonest such keys are told here, at the cost of a few instructions:
// everything else stops the fast walk and is looked at by the probe itself.
template <key_kind_t K>
static inline bool passes_over(zv_obj_t stored, zv_obj_t key, size_t key_hash) {
    if constexpr (K == key_kind_t::handle) {
        // Any filled key other than the key's own handle; the empty and
        // deleted markers are the words 0 and 4.
        return stored != key && (stored & ~ZV_OBJ_SENTINEL) != 0;
    } else if constexpr (K == key_kind_t::small_int) {
        // Another small int (the markers are no small ints).
        return zv_obj_is_small_int(stored) && stored != key;
    } else if constexpr (K == key_kind_t::qstr || K == key_kind_t::str) {
        if (zv_obj_is_obj(stored)) {
            // A str object with another (computed) hash; the markers are
            // the words 0 and 4, below every object address.
            if (stored <= ZV_OBJ_SENTINEL || ZV_OBJ_TO_PTR<zv_obj_base_t>(stored)->type != &zv_type_str) {
                return false;
            }
            size_t stored_hash = ZV_OBJ_TO_PTR<zv_obj_str_t>(stored)->hash;
            if (stored_hash == key_hash) {
                return false;
            }
            return stored_hash != 0;
        }
        if constexpr (K == key_kind_t::qstr) {
            if (zv_obj_is_qstr(stored)) {
                return stored != key;  // another interned string
            }
        }
        return zv_obj_is_small_int(stored);
    } else {
        return false;
    }
}

static constexpr bool is_string_kind(key_kind_t k) {
    return k == key_kind_t::qstr || k == key_kind_t::str;
}

// Removes the entry in slot: at the end of a probe chain the slot can become
// empty; in the middle it must stay a marker so the chain holds. The value
// stays for the caller to read.
static void map_remove_slot(zv_map_t *map, zv_map_elem_t *slot) {
    zv_map_cache_forget_probe();
    if (zv_slot_index_t *index = zv_slot_index_of(map)) {
        zv_slot_index_removing(map, index, slot);
    }
    map->used = map->used - 1;
    zv_map_elem_t *next = slot + 1 == &map->table[map->alloc] ? map->table : slot + 1;
    slot->key = next->key == ZV_OBJ_NULL ? ZV_OBJ_NULL : ZV_OBJ_SENTINEL;
}

// The lookup of key in map answered from the kept probe, when that probe
// was of this key in this map as it is now; *answered tells whether it
// could. No key has changed since that probe, so the same probe would meet
// the same keys and give the same answer. A key handle is the same key as
// the one kept unless it is a str object that was collected and whose
// memory now holds another str: a kept slot is therefore used only when its
// key still equals the key (for a small int or an interned string that is
// the handle test that found it), and a kept absence only for small ints
// and interned strings, whose handles are their values.
static zv_map_elem_t *lookup_remembered(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind,
                                        bool *answered) {
    zv_map_elem_t *found = memo().found;
    if (found != nullptr) {
        zv_obj_t stored = found->key;
        if (stored != key && !(zv_obj_is_str(stored) && zv_obj_is_str(key) && zv_obj_str_equal(stored, key))) {
            *answered = false;
            return nullptr;
        }
        *answered = true;
        if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            map_remove_slot(map, found);
        }
        return found;
    }
    *answered = true;
    if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    return map_place(map, memo().free_slot, key);
}

// Counts the slots a probe of map walked, from start to slot (round the
// table), towards building its index (after the probe's change, if any, so
// that the index holds the table as it is).
static inline void note_walk(zv_map_t *map, const zv_map_elem_t *start, const zv_map_elem_t *slot) {
    size_t walked = slot >= start ? (size_t)(slot - start) : (size_t)(slot - start) + map->alloc;
    if (walked >= 8) {
        zv_slot_index_note_walk(map, walked);
    }
}

static zv_map_elem_t *lookup_hashed(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind, zv_int_t hash);

// The probe of a hash-form map from the key's start slot, for a key of kind
// K (one copy of the loop per kind, so that each keeps only the comparisons
// its kind needs), walked quickly over the keys that certainly differ.
template <key_kind_t K>
static zv_map_elem_t *hash_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind, zv_int_t hash) {
    // A str key's hash is its string hash.
    size_t key_hash = (size_t)hash;
    size_t alloc = map->alloc;
    zv_map_elem_t *table = map->table;
    constexpr bool indexable = K == key_kind_t::small_int || K == key_kind_t::qstr || K == key_kind_t::str;
    if constexpr (indexable) {
        // The index answers what the probe would (see py/map_cache.cpp),
        // without the start slot's division.
        if (zv_slot_index_t *index = zv_slot_index_of(map)) {
            zv_map_elem_t *found = zv_slot_index_find(index, table, key);
            if (found != nullptr) {
                if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map_remove_slot(map, found);
                } else {
                    memo() = zv_probe_memo_t{map, table, key, found, nullptr};
                }
                return found;
            }
            if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            // An add of an absent key: the probe would compare every key it
            // meets and place the key in the first deleted or empty slot it
            // meets, growing when there is none.
            zv_map_elem_t *free_slot = zv_slot_index_first_free(index, table, &table[start_slot(hash, alloc)]);
            if (free_slot != nullptr) {
                return map_place(map, free_slot, key);
            }
            zv_map_rehash(map);
            return lookup_hashed(map, key, kind, hash);
        }
    }
    zv_map_elem_t *start = &table[start_slot(hash, alloc)];
    // The commonest probes end at the start slot: the key itself, or an
    // empty slot.
    if (start->key == key) {
        if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            map_remove_slot(map, start);
        } else if constexpr (K != key_kind_t::other) {
            memo() = zv_probe_memo_t{map, table, key, start, nullptr};
        }
        return start;
    }
    if (start->key == ZV_OBJ_NULL && kind == ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return map_place(map, start, key);
    }
    bool pure = K != key_kind_t::other;  // the answer may be kept
    bool changed = false;                // comparing ran code that changed the table
    zv_map_elem_t *avail = nullptr;      // first deleted slot met
    zv_map_elem_t *slot = zv_probe_walk(
        table, alloc, start,
        [key, key_hash](const zv_map_elem_t *s) { return passes_over<K>(s->key, key, key_hash); },
        [&](zv_map_elem_t *s) {
            zv_obj_t stored = s->key;
            if (stored == ZV_OBJ_NULL || stored == key) {
                return true;
            }
            if (stored == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = s;
                }
                return false;
            }
            if (keys_differ<K>(stored, key, key_hash)) {
                return false;
            }
            if (!is_string_kind(K) || !zv_obj_is_str(stored)) {
                pure = false;  // a comparison that may run Python code
            }
            bool match = keys_equal<K>(stored, key);
            // Comparing may have run Python code that changed the map. A
            // new or resized table (cleared, grown) invalidates the probe.
            if (map->table != table || map->alloc != alloc) {
                changed = true;
                return true;
            }
            return match;
        });
    if (changed) {
        // Look the key up again in the map as it is now.
        return lookup_hashed(map, key, kind, hash);
    }
    if (slot == nullptr) {
        // Every slot is filled or deleted.
        if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        if (avail != nullptr) {
            return map_place(map, avail, key);
        }
        zv_map_rehash(map);
        return lookup_hashed(map, key, kind, hash);
    }
    if (slot->key == ZV_OBJ_NULL) {
        zv_map_elem_t *free_slot = avail != nullptr ? avail : slot;
        if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            // Absence is kept only for keys whose handle no other object
            // can take over (see lookup_remembered).
            if (pure && is_identity_kind(key)) {
                memo() = zv_probe_memo_t{map, table, key, nullptr, free_slot};
            }
            if constexpr (indexable) {
                note_walk(map, start, slot);
            }
            return nullptr;
        }
        zv_map_elem_t *placed = map_place(map, free_slot, key);
        if constexpr (indexable) {
            note_walk(map, start, slot);
        }
        return placed;
    }
    // A match.
    if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
        map_remove_slot(map, slot);
    } else if (pure) {
        memo() = zv_probe_memo_t{map, table, key, slot, nullptr};
    }
    if constexpr (indexable) {
        note_walk(map, start, slot);
    }
    return slot;
}

// The lookup of a key whose hash is known, in the map as it is now (a
// comparison or a growth may have run code that changed it since the key
// was hashed): the key is never hashed again.
static zv_map_elem_t *probe_hashed(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind, zv_int_t hash,
                                   key_search_t search) {
    switch (key_kind(key, search == key_search_t::by_handle)) {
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

static zv_map_elem_t *lookup_hashed(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind, zv_int_t hash) {
    key_search_t search = map_key_search(map, key, kind);
    if (search == key_search_t::absent) {
        return nullptr;
    }
    if (map->is_ordered) {
        return ordered_lookup(map, key, kind, search == key_search_t::by_handle);
    }
    if (map->alloc == 0) {
        if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        zv_map_rehash(map);
        return lookup_hashed(map, key, kind, hash);
    }
    return probe_hashed(map, key, kind, hash, search);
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
    if (map->is_ordered) {
        return ordered_lookup(map, key, kind, search == key_search_t::by_handle);
    }
    if (map->alloc == 0 && kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (memo().map == map && memo().key == key && memo().table == map->table) {
        bool answered;
        zv_map_elem_t *elem = lookup_remembered(map, key, kind, &answered);
        if (answered) {
            return elem;
        }
    }
    // Hash before growing, so an unhashable key leaves an empty map as it
    // was. Hashing may run code that changes the map: then what follows
    // looks at the map afresh.
    zv_int_t hash = key_hash(key);
    if (map->alloc == 0 || hash_may_run_code(key)) {
        return lookup_hashed(map, key, kind, hash);
    }
    return probe_hashed(map, key, kind, hash, search);
}

// ---------------------------------------------------------------------------
// Sets

void zv_set_init(zv_set_t *set, size_t n) {
    set->table = n == 0 ? nullptr : new_zeroed_table<zv_obj_t>(n);
    set->alloc = n;
    set->used = 0;
}

// As for maps: the new table is built on the side without equality tests and
// swapped in only when complete, and the set is looked at afresh after each
// call that may run code or collect; when that code changed the set, it is
// left as it made it, not grown (the caller probes it again).
static void set_rehash(zv_set_t *set) {
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(set->alloc + 1);
    zv_obj_t *new_table = new_zeroed_table<zv_obj_t>(new_alloc);
    size_t old_alloc = set->alloc;
    size_t old_used = set->used;
    zv_obj_t *old_table = set->table;
    if (old_alloc >= new_alloc) {
        m_free(new_table);
        return;
    }
    hashed_key_t *hashed = nullptr;
    if (some_hash_may_run_code(old_table, old_alloc)) {
        hashed = hash_keys(old_table, old_alloc, [&] {
            return set->table == old_table && set->alloc == old_alloc && set->used == old_used;
        });
        if (hashed == nullptr) {
            m_free(new_table);
            return;
        }
    }
    size_t new_used = 0;
    for (size_t i = 0; i < old_alloc; ++i) {
        zv_obj_t item = old_table[i];
        if (!zv_set_slot_is_filled(item)) {
            continue;
        }
        zv_int_t hash = hashed != nullptr ? hashed[i].hash : key_hash(item);
        *first_empty(new_table, new_alloc, start_slot(hash, new_alloc)) = item;
        ++new_used;
    }
    if (hashed != nullptr) {
        m_free(hashed);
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

static zv_obj_t set_lookup_hashed(zv_set_t *set, zv_obj_t item, bool add, bool remove, zv_int_t hash);

// The set's probe, one copy per kind of item as for maps. A set compares by
// value only (zv_obj_equal), so the same handle matches only when
// zv_obj_equal says so: a NaN, or an object whose __eq__ says otherwise, is
// not equal to itself.
template <key_kind_t K>
static zv_obj_t set_probe(zv_set_t *set, zv_obj_t item, bool add, bool remove, zv_int_t hash) {
    size_t item_hash = (size_t)hash;
    size_t alloc = set->alloc;
    zv_obj_t *table = set->table;
    zv_obj_t *start = &table[start_slot(hash, alloc)];
    zv_obj_t *avail = nullptr;
    bool changed = false;
    zv_obj_t *slot = zv_probe_walk(
        table, alloc, start,
        [item, item_hash](const zv_obj_t *s) { return passes_over<K>(*s, item, item_hash); },
        [&](zv_obj_t *s) {
            zv_obj_t stored = *s;
            if (stored == ZV_OBJ_NULL) {
                return true;
            }
            if (stored == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = s;
                }
                return false;
            }
            if (stored == item && is_identity_kind(item)) {
                return true;
            }
            if (stored != item && keys_differ<K>(stored, item, item_hash)) {
                return false;
            }
            bool match = stored == item ? zv_obj_equal(stored, item) : keys_equal<K>(stored, item);
            // Comparing may have run Python code that changed the set: with
            // a new or resized table, look the item up again.
            if (set->table != table || set->alloc != alloc) {
                changed = true;
                return true;
            }
            return match;
        });
    if (changed) {
        return set_lookup_hashed(set, item, add, remove, hash);
    }
    if (slot == nullptr) {
        // Every slot is filled or deleted.
        if (!add) {
            return ZV_OBJ_NULL;
        }
        if (avail != nullptr) {
            *avail = item;
            set->used += 1;
            return item;
        }
        set_rehash(set);
        return set_lookup_hashed(set, item, add, remove, hash);
    }
    zv_obj_t stored = *slot;
    if (stored == ZV_OBJ_NULL) {
        if (!add) {
            return ZV_OBJ_NULL;
        }
        *(avail != nullptr ? avail : slot) = item;
        set->used += 1;
        return item;
    }
    // A match.
    if (remove) {
        set_remove_slot(set, (size_t)(slot - table));
    }
    return stored;
}

// The lookup of an item whose hash is known, in the set as it is now.
static zv_obj_t set_lookup_hashed(zv_set_t *set, zv_obj_t item, bool add, bool remove, zv_int_t hash) {
    if (set->alloc == 0) {
        if (!add) {
            return ZV_OBJ_NULL;
        }
        set_rehash(set);
        return set_lookup_hashed(set, item, add, remove, hash);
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

zv_obj_t zv_set_lookup(zv_set_t *set, zv_obj_t item, zv_map_lookup_kind_t kind) {
    bool add = (kind & ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (kind & ZV_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0 && !add) {
        return ZV_OBJ_NULL;
    }
    // Hashing may run code that changes the set: what follows looks at the
    // set as it is then.
    return set_lookup_hashed(set, item, add, remove, key_hash(item));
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

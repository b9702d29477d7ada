// The hash map and hash set (see py/map.h for the three map forms).
#include "py/map.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runstate.h"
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

// The first empty slot from slot pos on, stepping +1 round the table, of a
// table that has one: the place of a key re-added on growth.
static inline bool slot_is_empty(const zv_map_elem_t *slot) { return slot->key == ZV_OBJ_NULL; }
static inline bool slot_is_empty(const zv_obj_t *slot) { return *slot == ZV_OBJ_NULL; }

template <typename Slot>
static inline Slot *first_empty(Slot *table, size_t alloc, size_t pos) {
    Slot *slot = &table[pos];
    Slot *end = &table[alloc];
    for (; end - slot >= 2; slot += 2) {
        if (slot_is_empty(&slot[0])) {
            return slot;
        }
        if (slot_is_empty(&slot[1])) {
            return slot + 1;
        }
    }
    if (slot != end && slot_is_empty(slot)) {
        return slot;
    }
    for (Slot *slot = table;; ++slot) {
        if (slot_is_empty(slot)) {
            return slot;
        }
    }
}

// ---------------------------------------------------------------------------
// Maps

// The answer of the last hash-form probe, kept for a repeated lookup of the
// same key in the same map: `d[k] = d.get(k, 0) + 1` and `d[k] += 1` look a
// key up twice in a row, and in a nearly full table each probe may be long.
// A probe's answer follows from the keys in the table, the key and the
// flags alone when no comparison on the way could run Python code, so it
// stays true until some key of some map changes: every change of keys
// (adding, removing, growing, clearing, a new table) forgets it. Only
// probes whose comparisons were handle tests and string comparisons are
// kept. The pointers and the handle are only compared with live ones, never
// followed, so the collector need not see them; see lookup_remembered for a
// key handle whose object may have been collected and its memory reused.
struct probe_memo_t {
    const zv_map_t *map;  // null: nothing kept
    const zv_map_elem_t *table;
    zv_obj_t key;
    zv_map_elem_t *found;      // the slot holding the key, or null
    zv_map_elem_t *free_slot;  // key absent: where an add places it
};
static probe_memo_t probe_memo;

// Finds of interned names that came back empty-handed, in hash-form maps
// whose keys are all interned strings: a global name that is a built-in is
// looked for in the module's globals first, every time. Such an answer for
// a table holds until the name enters that table: by an add, which forgets
// the answer for that table and name, or by a table filled in one go
// (growth, a copy), which forgets them all by counting one more change. A
// new table starts empty, and removals never make a name present. An
// answer is kept with the count of such changes made so far; only table
// addresses, handles of interned strings and counts are kept.
struct absent_find_t {
    const zv_map_elem_t *table;
    zv_obj_t key;
    uint32_t changes;  // key_changes when the find was made
};
constexpr size_t ABSENT_FINDS = 64;
static absent_find_t absent_finds[ABSENT_FINDS];
static uint32_t key_changes = 1;  // 0 is never current: unused entries hold 0

static inline absent_find_t *absent_find_entry(const zv_map_elem_t *table, zv_obj_t key) {
    uint32_t h = ((uint32_t)(uintptr_t)table ^ (uint32_t)key) * 0x9e3779b1u;
    return &absent_finds[h >> 26];
}
static_assert(ABSENT_FINDS == 1u << 6);

static inline void forget_probe() { probe_memo.map = nullptr; }

// A name enters a table through an add.
static inline void forget_absence(const zv_map_elem_t *table, zv_obj_t key) {
    absent_find_t *absent = absent_find_entry(table, key);
    if (absent->table == table && absent->key == key) {
        absent->table = nullptr;
    }
}

// A side index of the slots of one hash-form map, for long probes: keys
// whose hashes crowd a few start slots (string hashes are one byte) or a
// table near full make probe chains of hundreds of slots. The index maps
// each key of the table to its slot through a hash of the whole key, so a
// lookup of a present key goes straight to its slot, and a find of an
// absent one answers at once. It is kept only for tables whose keys are
// all small ints and strs: between such keys equality is a handle test or
// a byte comparison, no Python code runs, and each key is in the table at
// most once, so the probe from the start slot ends at the slot of the key
// (no empty slot comes before it) or answers absent, which is what the
// index answers. Adds go through the probe as ever (the free slot it
// chooses depends on the table alone) and are then entered in the index;
// removals leave a marker in it. Any new table, growth and every change
// made outside these functions drop the index; it is rebuilt once the
// probes walked since then add up to more slots than the table has keys,
// so a rebuild never costs more than the walks it saves. It holds no
// pointer that is followed (map and table are compared with live ones),
// so the collector need not see it.
constexpr size_t SLOT_INDEX_BITS = 13;
constexpr size_t SLOT_INDEX_SIZE = 1u << SLOT_INDEX_BITS;
constexpr size_t SLOT_INDEX_MAX_ALLOC = SLOT_INDEX_SIZE / 2;
constexpr uint16_t SLOT_INDEX_EMPTY = 0;
constexpr uint16_t SLOT_INDEX_REMOVED = 0xffff;
static_assert(SLOT_INDEX_MAX_ALLOC < SLOT_INDEX_REMOVED);

struct slot_index_t {
    const zv_map_t *map;  // null: no index
    const zv_map_elem_t *table;
    size_t alloc;
    size_t filled;  // index entries in use, removal markers included
    // Probe work towards a rebuild: the map it was done in, and the slots
    // walked in it since the index was last dropped.
    const zv_map_t *debt_map;
    size_t debt;
    uint16_t entries[SLOT_INDEX_SIZE];  // slot + 1, or EMPTY or REMOVED
    // One bit per slot of the table, set when the slot is empty or
    // deleted: where an add places a key is found a word at a time.
    uint32_t free_bits[SLOT_INDEX_MAX_ALLOC / 32];
};
static slot_index_t slot_index;

static inline void drop_slot_index() {
    slot_index.map = nullptr;
    slot_index.debt_map = nullptr;
}

static inline bool slot_index_is_for(const zv_map_t *map) {
    return slot_index.map == map && slot_index.table == map->table && slot_index.alloc == map->alloc;
}

// Whether a key may be in an indexed table: a small int or a str.
static inline bool indexable_key(zv_obj_t key) {
    return zv_obj_is_small_int(key) || zv_obj_is_str(key);
}

// The index's hash of a key: equal keys (a small int and itself, strs with
// the same bytes) hash alike.
static inline size_t slot_index_hash(zv_obj_t key) {
    uint32_t h;
    if (zv_obj_is_small_int(key)) {
        h = (uint32_t)key;
    } else {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data_no_check(key, &len);
        h = 2166136261u;
        for (size_t i = 0; i < len; ++i) {
            h = (h ^ data[i]) * 16777619u;
        }
    }
    return (h * 0x9e3779b1u) >> (32 - SLOT_INDEX_BITS);
}

// Whether two keys of the kinds an indexed table holds are the same key.
static inline bool indexed_keys_equal(zv_obj_t stored, zv_obj_t key) {
    if (stored == key) {
        return true;
    }
    return !zv_obj_is_small_int(key) && zv_obj_is_str(stored) && zv_obj_str_equal(stored, key);
}

static void slot_index_insert(zv_obj_t key, size_t pos) {
    size_t i = slot_index_hash(key);
    while (slot_index.entries[i] != SLOT_INDEX_EMPTY) {
        i = (i + 1) & (SLOT_INDEX_SIZE - 1);
    }
    slot_index.entries[i] = (uint16_t)(pos + 1);
    slot_index.filled += 1;
}

// Builds the index of map's table; false (and no index) when some key is
// not a small int or a str, or the table is too large.
static bool build_slot_index(const zv_map_t *map) {
    drop_slot_index();
    if (map->alloc > SLOT_INDEX_MAX_ALLOC) {
        return false;
    }
    const zv_map_elem_t *table = map->table;
    for (size_t pos = 0; pos < map->alloc; ++pos) {
        zv_obj_t key = table[pos].key;
        if (zv_map_slot_is_filled(&table[pos]) && !indexable_key(key)) {
            return false;
        }
    }
    memset(slot_index.entries, 0, sizeof(slot_index.entries));
    memset(slot_index.free_bits, 0, sizeof(slot_index.free_bits));
    slot_index.filled = 0;
    for (size_t pos = 0; pos < map->alloc; ++pos) {
        if (zv_map_slot_is_filled(&table[pos])) {
            slot_index_insert(table[pos].key, pos);
        } else {
            slot_index.free_bits[pos / 32] |= 1u << (pos % 32);
        }
    }
    slot_index.map = map;
    slot_index.table = table;
    slot_index.alloc = map->alloc;
    return true;
}

// The slot of key in the indexed table, or null when the key is absent.
static zv_map_elem_t *slot_index_find(zv_map_t *map, zv_obj_t key) {
    zv_map_elem_t *table = map->table;
    for (size_t i = slot_index_hash(key);; i = (i + 1) & (SLOT_INDEX_SIZE - 1)) {
        uint16_t e = slot_index.entries[i];
        if (e == SLOT_INDEX_EMPTY) {
            return nullptr;
        }
        if (e != SLOT_INDEX_REMOVED && indexed_keys_equal(table[e - 1].key, key)) {
            return &table[e - 1];
        }
    }
}

// Keeps the index of map (if it has one) in step with a key placed in
// slot, or drops it when the key cannot be indexed or the index is full.
[[gnu::noinline]] static void slot_index_enter(const zv_map_t *map, const zv_map_elem_t *slot) {
    if (!indexable_key(slot->key) || slot_index.filled >= SLOT_INDEX_SIZE * 3 / 4) {
        drop_slot_index();
        return;
    }
    size_t pos = (size_t)(slot - map->table);
    slot_index_insert(slot->key, pos);
    slot_index.free_bits[pos / 32] &= ~(1u << (pos % 32));
}

static inline void slot_index_placed(const zv_map_t *map, const zv_map_elem_t *slot) {
    if (slot_index_is_for(map)) {
        slot_index_enter(map, slot);
    }
}

// Marks the index entry of the key in slot as removed (the key is still
// in the slot when this is called).
static void slot_index_removing(const zv_map_t *map, const zv_map_elem_t *slot) {
    if (!slot_index_is_for(map)) {
        return;
    }
    size_t pos = (size_t)(slot - map->table);
    uint16_t want = (uint16_t)(pos + 1);
    for (size_t i = slot_index_hash(slot->key);; i = (i + 1) & (SLOT_INDEX_SIZE - 1)) {
        uint16_t e = slot_index.entries[i];
        if (e == want) {
            slot_index.entries[i] = SLOT_INDEX_REMOVED;
            slot_index.free_bits[pos / 32] |= 1u << (pos % 32);  // emptied or deleted
            return;
        }
        if (e == SLOT_INDEX_EMPTY) {
            drop_slot_index();  // not expected: the key was entered
            return;
        }
    }
}

// Counts walked slots towards a rebuild of the index for map; true when
// the index should be built now.
static inline bool slot_index_due(const zv_map_t *map, size_t walked) {
    if (slot_index.debt_map != map) {
        slot_index.debt_map = map;
        slot_index.debt = 0;
    }
    slot_index.debt += walked;
    return slot_index.debt > (size_t)map->used + 64;
}

void zv_map_forget_probe(void) {
    forget_probe();
    drop_slot_index();
    if (++key_changes == 0) {
        // Wrapped round: forget every kept absence, which might otherwise
        // look current again.
        memset(absent_finds, 0, sizeof(absent_finds));
        key_changes = 1;
    }
}

void zv_map_init(zv_map_t *map, size_t n) {
    // Without a table the map is never probed before it grows.
    if (n != 0) {
        forget_probe();
        drop_slot_index();
    }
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
    forget_probe();
    // Never written: every changing path refuses a fixed map.
    map->table = const_cast<zv_map_elem_t *>(table);
}

void zv_map_deinit(zv_map_t *map) {
    forget_probe();
    drop_slot_index();
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
}

void zv_map_clear(zv_map_t *map) {
    forget_probe();
    drop_slot_index();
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
static zv_map_elem_t *first_free(zv_map_elem_t *table, size_t alloc, zv_map_elem_t *start);

void zv_map_rehash(zv_map_t *map) {
    assert(!map->is_fixed);
    bool was_indexed = slot_index_is_for(map) && !map->is_ordered;
    zv_map_forget_probe();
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
        // A table the index's free-slot bits can cover finds each empty
        // slot through them (the index was dropped above; it is rebuilt
        // from the table if at all, so the bits are free to use here).
        bool by_bits = new_alloc >= 128 && new_alloc <= SLOT_INDEX_MAX_ALLOC;
        if (by_bits) {
            size_t words = (new_alloc + 31) / 32;
            memset(slot_index.free_bits, 0xff, words * sizeof(uint32_t));
            if (new_alloc % 32 != 0) {
                slot_index.free_bits[words - 1] = (1u << (new_alloc % 32)) - 1;
            }
        }
        for (size_t i = 0; i < old_alloc; ++i) {
            const zv_map_elem_t *src = &old_table[i];
            if (!zv_map_slot_is_filled(src)) {
                continue;  // deleted entries disappear
            }
            // The key was hashed when it was added; a hash that now raises
            // leaves the old table untouched.
            size_t pos = start_slot(key_hash(src->key), new_alloc);
            zv_map_elem_t *dst;
            if (by_bits) {
                dst = first_free(new_table, new_alloc, &new_table[pos]);
                size_t at = (size_t)(dst - new_table);
                slot_index.free_bits[at / 32] &= ~(1u << (at % 32));
            } else {
                dst = first_empty(new_table, new_alloc, pos);
            }
            *dst = *src;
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
    if (was_indexed) {
        // Growth costs as much as an index of the new table.
        build_slot_index(map);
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

static zv_map_elem_t *ordered_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind,
                                     bool by_handle) {
    for (size_t i = 0; i < map->used; ++i) {
        zv_map_elem_t *elem = &map->table[i];
        if (elem->key != key && (by_handle || !zv_obj_equal(elem->key, key))) {
            continue;
        }
        if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            forget_probe();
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
    forget_probe();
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
    forget_probe();
    forget_absence(map->table, key);
    slot->key = key;
    slot->value = ZV_OBJ_NULL;
    map->used = map->used + 1;
    if (!zv_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    slot_index_placed(map, slot);
    return slot;
}

// A find of an interned-string key in a hash-form map whose keys are all
// interned strings (global names, class and instance members): keys compare
// by handle, so the probe is a walk over the key words until the key or an
// empty slot (defined with the other walks below). Deleted slots never
// match and are passed over.
static zv_map_elem_t *find_qstr_by_handle(const zv_map_t *map, zv_obj_t key);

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

// The key word of a map slot or of a set slot.
static inline zv_obj_t slot_key(const zv_map_elem_t *slot) { return slot->key; }
static inline zv_obj_t slot_key(const zv_obj_t *slot) { return *slot; }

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

// Walks from slot towards stop (excluded) over the slots passes_over<K>
// allows, four at a time, and answers the first slot that needs a closer
// look, or stop.
template <key_kind_t K, typename Slot>
static inline Slot *walk_over(Slot *slot, Slot *stop, zv_obj_t key, size_t key_hash) {
    if constexpr (K != key_kind_t::other) {
        if (stop - slot >= 4) {
            Slot *last = stop - 4;  // the last slot a round of four may start at
            do {
                if (!passes_over<K>(slot_key(&slot[0]), key, key_hash)) {
                    return slot;
                }
                if (!passes_over<K>(slot_key(&slot[1]), key, key_hash)) {
                    return slot + 1;
                }
                if (!passes_over<K>(slot_key(&slot[2]), key, key_hash)) {
                    return slot + 2;
                }
                if (!passes_over<K>(slot_key(&slot[3]), key, key_hash)) {
                    return slot + 3;
                }
                slot += 4;
            } while (slot <= last);
        }
        while (slot != stop && passes_over<K>(slot_key(slot), key, key_hash)) {
            ++slot;
        }
    }
    return slot;
}

static zv_map_elem_t *find_qstr_by_handle(const zv_map_t *map, zv_obj_t key) {
    size_t alloc = map->alloc;
    if (alloc == 0) {
        return nullptr;
    }
    zv_map_elem_t *table = map->table;
    absent_find_t *absent = absent_find_entry(table, key);
    if (absent->table == table && absent->key == key && absent->changes == key_changes) {
        return nullptr;
    }
    zv_map_elem_t *start = &table[start_slot((zv_int_t)qstr_hash(zv_obj_qstr_value(key)), alloc)];
    // The two runs of hash_lookup below.
    zv_map_elem_t *slot = start;
    zv_map_elem_t *stop = &table[alloc];
    for (;;) {
        slot = walk_over<key_kind_t::handle>(slot, stop, key, 0);
        if (slot == stop) {
            if (stop == start) {
                break;
            }
            slot = table;
            stop = start;
            continue;
        }
        if (slot->key == key) {
            return slot;
        }
        if (slot->key == ZV_OBJ_NULL) {
            break;
        }
        ++slot;  // a deleted slot
    }
    *absent = absent_find_t{table, key, key_changes};
    return nullptr;
}

static constexpr bool is_string_kind(key_kind_t k) {
    return k == key_kind_t::qstr || k == key_kind_t::str;
}

// Removes the entry in slot: at the end of a probe chain the slot can become
// empty; in the middle it must stay a marker so the chain holds. The value
// stays for the caller to read.
static void map_remove_slot(zv_map_t *map, zv_map_elem_t *slot) {
    forget_probe();
    slot_index_removing(map, slot);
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
    zv_map_elem_t *found = probe_memo.found;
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
    return map_place(map, probe_memo.free_slot, key);
}

// The probe of a hash-form map from the key's start slot, stepping +1, for a
// key of kind K (one copy of the loop per kind, so that each keeps only the
// comparisons its kind needs). The probe visits the slots from the start
// slot to the end of the table, then from the first slot up to the start
// slot: two runs without a wrap test, each walked quickly over the keys
// that certainly differ.
// The first slot of the indexed table from start on, round the table, that
// is empty or deleted, or null when there is none. Bits beyond the table
// are never set.
static zv_map_elem_t *first_free(zv_map_elem_t *table, size_t alloc, zv_map_elem_t *start) {
    size_t pos = (size_t)(start - table);
    size_t words = (alloc + 31) / 32;
    size_t w = pos / 32;
    uint32_t bits = slot_index.free_bits[w] & (~0u << (pos % 32));
    for (;;) {
        if (bits != 0) {
            return &table[w * 32 + (size_t)__builtin_ctz(bits)];
        }
        if (++w == words) {
            break;
        }
        bits = slot_index.free_bits[w];
    }
    // Round to the first slot: any free slot found now is before start.
    for (w = 0; w <= pos / 32; ++w) {
        bits = slot_index.free_bits[w];
        if (bits != 0) {
            size_t found = w * 32 + (size_t)__builtin_ctz(bits);
            return found < pos ? &table[found] : nullptr;
        }
    }
    return nullptr;
}

// Counts the slots a probe of map walked, from start to slot (round the
// table), towards building its index, and builds it when due (after the
// probe's change, if any, so that the index holds the table as it is).
static inline void note_walk(const zv_map_t *map, const zv_map_elem_t *start, const zv_map_elem_t *slot) {
    size_t walked = slot >= start ? (size_t)(slot - start) : (size_t)(slot - start) + map->alloc;
    if (walked >= 8 && !slot_index_is_for(map) && slot_index_due(map, walked)) {
        build_slot_index(map);
    }
}

template <key_kind_t K>
static zv_map_elem_t *hash_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind, zv_int_t hash) {
    // A str key's hash is its string hash.
    size_t key_hash = (size_t)hash;
    for (;;) {
        size_t alloc = map->alloc;
        zv_map_elem_t *table = map->table;
        zv_map_elem_t *end = &table[alloc];
        zv_map_elem_t *start = &table[start_slot(hash, alloc)];
        zv_map_elem_t *avail = nullptr;  // first deleted slot met
        // The commonest probes end at the start slot: the key itself, or
        // an empty slot.
        if (start->key == key) {
            if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                map_remove_slot(map, start);
            } else if constexpr (K != key_kind_t::other) {
                probe_memo = probe_memo_t{map, table, key, start, nullptr};
            }
            return start;
        }
        if (start->key == ZV_OBJ_NULL && kind == ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return map_place(map, start, key);
        }
        constexpr bool indexable = K == key_kind_t::small_int || K == key_kind_t::qstr || K == key_kind_t::str;
        if constexpr (indexable) {
            if (slot_index_is_for(map)) {
                zv_map_elem_t *found = slot_index_find(map, key);
                if (found != nullptr) {
                    if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        map_remove_slot(map, found);
                    }
                    return found;
                }
                if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                // An add of an absent key: the probe would compare every
                // key it meets and place the key in the first deleted or
                // empty slot it meets, growing when there is none.
                zv_map_elem_t *free_slot = first_free(table, alloc, start);
                if (free_slot != nullptr) {
                    return map_place(map, free_slot, key);
                }
                zv_map_rehash(map);
                continue;
            }
        }
        bool pure = K != key_kind_t::other;  // the answer may be kept
        zv_map_elem_t *slot = start;
        zv_map_elem_t *stop = end;
        for (;;) {
            slot = walk_over<K>(slot, stop, key, key_hash);
            if (slot == stop) {
                if (stop == start) {
                    break;  // back at the start slot
                }
                slot = table;
                stop = start;
                continue;
            }
            zv_obj_t stored = slot->key;
            if (stored == ZV_OBJ_NULL) {
                zv_map_elem_t *free_slot = avail != nullptr ? avail : slot;
                if (kind != ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    // Absence is kept only for keys whose handle no other
                    // object can take over (see lookup_remembered).
                    if (pure && is_identity_kind(key)) {
                        probe_memo = probe_memo_t{map, table, key, nullptr, free_slot};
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
            bool match = false;
            if (stored == ZV_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (stored == key) {
                match = true;
            } else if (!keys_differ<K>(stored, key, key_hash)) {
                if (!is_string_kind(K) || !zv_obj_is_str(stored)) {
                    pure = false;  // a comparison that may run Python code
                }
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
                    map_remove_slot(map, slot);
                } else if (pure) {
                    probe_memo = probe_memo_t{map, table, key, slot, nullptr};
                }
                if constexpr (indexable) {
                    note_walk(map, start, slot);
                }
                return slot;
            }
            ++slot;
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
    if (probe_memo.map == map && probe_memo.key == key && probe_memo.table == map->table) {
        bool answered;
        zv_map_elem_t *elem = lookup_remembered(map, key, kind, &answered);
        if (answered) {
            return elem;
        }
    }
    // Hash before growing, so an unhashable key leaves an empty map as it was.
    zv_int_t hash = key_hash(key);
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
        *first_empty(new_table, new_alloc, start_slot(key_hash(item), new_alloc)) = item;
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
        zv_obj_t *start = &table[start_slot(hash, alloc)];
        zv_obj_t *avail = nullptr;
        // The two runs of the map's probe (see hash_lookup).
        zv_obj_t *slot = start;
        zv_obj_t *stop = end;
        for (;;) {
            slot = walk_over<K>(slot, stop, item, item_hash);
            if (slot == stop) {
                if (stop == start) {
                    break;
                }
                slot = table;
                stop = start;
                continue;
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
            ++slot;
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
    zv_int_t hash = key_hash(item);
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

// A run's end: the next run's tables may lie where this run's did and its
// interned names have other ids, so no kept answer may survive.
static void map_caches_run_end(void) {
    probe_memo = probe_memo_t{};
    memset(&slot_index, 0, sizeof(slot_index));
    memset(absent_finds, 0, sizeof(absent_finds));
    key_changes = 1;
    memset(constant_finds, 0, sizeof(constant_finds));
}
ZV_RUN_END_RESET(map_caches_run_end);

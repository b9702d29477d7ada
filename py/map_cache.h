// The answers that lookups in maps keep for lookups made again, all in one
// place, and the one interface through which they learn that a table
// changed or went away.
//
// What is kept:
// - the last probe of a hash-form map (the key, and the slot it found or
//   where an add would place it);
// - finds of interned names that came back empty-handed, per table;
// - the positions of interned names found in constant tables;
// - the methods found in the constant member tables of native types;
// - per table, a side index of the keys' slots for tables whose probes walk
//   long chains. The index is a block of the collected heap that its table
//   names in one element past its last slot, in a form the collector does
//   not take for a pointer: it lives until the next collection at most (a
//   collection means the heap is short of room, and a cache must not keep
//   memory the program needs), or until its table is freed or changed
//   outside the map functions. No other map's changes touch it.
//
// Static state holds no pointer that is followed without a check against a
// live map or table, so the collector need not see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/probe.h"
#include "py/qstr.h"

// ---------------------------------------------------------------------------
// Table changes

// Code outside the map functions that writes the keys of a map's table (or
// fills a new table in one go) calls this first: every answer kept about
// that table, and every kept absence, is forgotten.
void zv_map_cache_keys_changed(zv_map_t *map);
// The map's table is about to be freed or replaced: its side index goes
// with it, and the last probe is forgotten when it was of this map.
void zv_map_cache_table_freed(zv_map_t *map);
// Drops everything kept, as after every table had been freed: for the end
// of a run, when the heap and the run-time interned strings go.
void zv_map_caches_reset(void);

// ---------------------------------------------------------------------------
// The state (read and written by the map and attribute lookups)

// The answer of the last hash-form probe (see zv_map_lookup).
struct zv_probe_memo_t {
    const zv_map_t *map;  // null: nothing kept
    const zv_map_elem_t *table;
    zv_obj_t key;
    zv_map_elem_t *found;      // the slot holding the key, or null
    zv_map_elem_t *free_slot;  // key absent: where an add places it
};

// A find of an interned name that came back empty-handed in a table whose
// keys are all interned strings; it holds while `changes` is current.
struct zv_absent_find_t {
    const zv_map_elem_t *table;
    zv_obj_t key;
    uint32_t changes;
};

// A position found by a scan of a constant table.
struct zv_constant_find_t {
    const zv_map_elem_t *table;
    zv_obj_t key;
    size_t pos;
};

// A method found in the constant member table of a native type.
struct zv_native_method_t {
    const zv_obj_type_t *type;
    qstr attr;
    zv_obj_t method;
};

constexpr unsigned ZV_MAP_CACHE_BITS = 6;
constexpr size_t ZV_MAP_CACHE_ENTRIES = size_t{1} << ZV_MAP_CACHE_BITS;

struct zv_map_caches_t {
    zv_probe_memo_t memo;
    // Counts the changes that may make an interned name present in a table
    // without an add (a table filled in one go); absences made before the
    // last one are stale. Unused entries have a null table and never match.
    uint32_t key_changes;
    // Side indexes built before the last change made outside the map
    // functions without naming the map (zv_map_forget_probe) are stale.
    uint32_t index_epoch;
    zv_absent_find_t absent[ZV_MAP_CACHE_ENTRIES];
    zv_constant_find_t constant[ZV_MAP_CACHE_ENTRIES];
    zv_native_method_t native[ZV_MAP_CACHE_ENTRIES];
};
extern zv_map_caches_t zv_map_caches;

inline size_t zv_map_cache_slot(uint32_t a, uint32_t b) {
    return ((a ^ b) * 0x9e3779b1u) >> (32 - ZV_MAP_CACHE_BITS);
}

inline zv_absent_find_t *zv_absent_find_entry(const zv_map_elem_t *table, zv_obj_t key) {
    return &zv_map_caches.absent[zv_map_cache_slot((uint32_t)(uintptr_t)table, (uint32_t)key)];
}

inline zv_constant_find_t *zv_constant_find_entry(const zv_map_elem_t *table, zv_obj_t key) {
    return &zv_map_caches.constant[zv_map_cache_slot((uint32_t)(uintptr_t)table, (uint32_t)key)];
}

inline zv_native_method_t *zv_native_method_entry(const zv_obj_type_t *type, qstr attr) {
    return &zv_map_caches.native[zv_map_cache_slot((uint32_t)(uintptr_t)type, (uint32_t)attr << 7)];
}

inline void zv_map_cache_forget_probe() { zv_map_caches.memo.map = nullptr; }

// A name enters a table through an add.
inline void zv_map_cache_forget_absence(const zv_map_elem_t *table, zv_obj_t key) {
    zv_absent_find_t *absent = zv_absent_find_entry(table, key);
    if (absent->table == table && absent->key == key) {
        absent->table = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Side indexes

// Tables from this many slots up carry one element past their last slot for
// a side index (hash-form maps only). Table sizes from here on are odd, so
// with 16-byte heap blocks that element takes no extra memory.
constexpr size_t ZV_SLOT_INDEX_MIN_ALLOC = 17;
// An index entry is 16 bits: 4 bits of the key's hash (which rule out most
// other keys without reading them) and 12 bits of slot number + 1; 0 is an
// empty entry and slot bits of all ones a removed one. Tables beyond this
// size get no index (the index also stays small against the board's heap).
constexpr size_t ZV_SLOT_INDEX_MAX_ALLOC = 4094;
constexpr unsigned ZV_SLOT_INDEX_SLOT_BITS = 12;
constexpr uint16_t ZV_SLOT_INDEX_SLOT_MASK = (1u << ZV_SLOT_INDEX_SLOT_BITS) - 1;
constexpr uint16_t ZV_SLOT_INDEX_EMPTY = 0;
constexpr uint16_t ZV_SLOT_INDEX_REMOVED = ZV_SLOT_INDEX_SLOT_MASK;
static_assert(ZV_SLOT_INDEX_MAX_ALLOC < ZV_SLOT_INDEX_REMOVED);  // slot + 1 <= alloc

// The index of a table of `alloc` slots: `1 << bits` entries mapping each
// key to its slot through a hash of the whole key, then one bit per table
// slot, set when the slot is empty or deleted.
struct zv_slot_index_t {
    uint32_t epoch;  // zv_map_caches.index_epoch when built
    uint32_t bits;
    size_t alloc;
    size_t filled;  // entries in use, removal markers included
    uint16_t entries[];
};

// How many slots a table of n slots gets to be allocated with.
inline size_t zv_map_table_slots(size_t n) { return n >= ZV_SLOT_INDEX_MIN_ALLOC ? n + 1 : n; }

// Whether map's table has the element past its last slot.
inline bool zv_map_has_index_element(const zv_map_t *map) {
    return !map->is_ordered && !map->is_fixed && map->alloc >= ZV_SLOT_INDEX_MIN_ALLOC;
}

// The element past the last slot holds the index block's address + 1 (not
// a block address, so the collector passes over it) and, as a small int,
// the collection count when the index was made (the block is valid only
// while no collection has run since); without an index, 0 and the probe
// work done in the table so far.
inline zv_obj_t zv_slot_index_stamp() {
    return zv_obj_new_small_int((zv_int_t)(gc_collection_count() & 0x1fffffff));
}

// The live side index of map, or null.
inline zv_slot_index_t *zv_slot_index_of(const zv_map_t *map) {
    if (!zv_map_has_index_element(map)) {
        return nullptr;
    }
    const zv_map_elem_t *elem = &map->table[map->alloc];
    if (elem->key == ZV_OBJ_NULL || elem->value != zv_slot_index_stamp()) {
        return nullptr;
    }
    zv_slot_index_t *index = reinterpret_cast<zv_slot_index_t *>(elem->key - 1);
    if (index->epoch != zv_map_caches.index_epoch || index->alloc != map->alloc) {
        return nullptr;
    }
    return index;
}

// The free-slot bits of an index.
inline uint32_t *zv_slot_index_free_bits(zv_slot_index_t *index) {
    return reinterpret_cast<uint32_t *>(&index->entries[size_t{1} << index->bits]);
}

// Whether a key may be in an indexed table: a small int or a str.
inline bool zv_slot_index_key(zv_obj_t key) { return zv_obj_is_small_int(key) || zv_obj_is_str(key); }

// The index's hash of a key: equal keys (a small int and itself, strs with
// the same bytes) hash alike. The bytes are taken four at a time.
inline uint32_t zv_slot_index_hash(zv_obj_t key) {
    if (zv_obj_is_small_int(key)) {
        return (uint32_t)key * 0x9e3779b1u;
    }
    uint32_t h;
    {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data_no_check(key, &len);
        h = 2166136261u ^ (uint32_t)len;
        size_t i = 0;
        for (; i + 4 <= len; i += 4) {
            uint32_t w;
            memcpy(&w, data + i, 4);
            h = (h ^ w) * 0x85ebca6bu;
            h ^= h >> 13;
        }
        for (; i < len; ++i) {
            h = (h ^ data[i]) * 16777619u;
        }
    }
    h *= 0x9e3779b1u;
    return h ^ (h >> 16);
}

inline uint16_t *zv_slot_index_start(zv_slot_index_t *index, uint32_t h) {
    return &index->entries[h >> (32 - index->bits)];
}

// The 4 bits of the hash an entry keeps, in place above the slot bits.
inline uint16_t zv_slot_index_tag(uint32_t h) { return (uint16_t)(h & 0xf000); }

inline size_t zv_slot_index_entry_slot(uint16_t e) { return (size_t)(e & ZV_SLOT_INDEX_SLOT_MASK) - 1; }

// Whether two keys of the kinds an indexed table holds are the same key.
inline bool zv_slot_index_keys_equal(zv_obj_t stored, zv_obj_t key) {
    if (stored == key) {
        return true;
    }
    return !zv_obj_is_small_int(key) && zv_obj_is_str(stored) && zv_obj_str_equal(stored, key);
}

// The slot of key in the indexed table, or null when it is absent.
inline zv_map_elem_t *zv_slot_index_find(zv_slot_index_t *index, zv_map_elem_t *table, zv_obj_t key) {
    size_t n = size_t{1} << index->bits;
    uint32_t h = zv_slot_index_hash(key);
    uint16_t tag = zv_slot_index_tag(h);
    uint16_t *at = zv_probe_walk(
        index->entries, n, zv_slot_index_start(index, h),
        // Entries of other keys that the tag tells apart.
        [tag](const uint16_t *e) { return *e != ZV_SLOT_INDEX_EMPTY && (*e & 0xf000) != tag; },
        [&](const uint16_t *e) {
            return *e == ZV_SLOT_INDEX_EMPTY || ((*e & ZV_SLOT_INDEX_SLOT_MASK) != ZV_SLOT_INDEX_REMOVED &&
                                                 zv_slot_index_keys_equal(table[zv_slot_index_entry_slot(*e)].key, key));
        });
    return at == nullptr || *at == ZV_SLOT_INDEX_EMPTY ? nullptr : &table[zv_slot_index_entry_slot(*at)];
}

// A new index for a table of alloc slots, every slot marked free and no
// key entered (taken from the heap without a collection), or null.
zv_slot_index_t *zv_slot_index_new(size_t alloc);
// Enters every key of map's table in index and makes it the table's index.
void zv_slot_index_attach(zv_map_t *map, zv_slot_index_t *index);
// The first slot from start on, round the table, that is empty or deleted,
// or null when there is none.
inline zv_map_elem_t *zv_slot_index_first_free(zv_slot_index_t *index, zv_map_elem_t *table, zv_map_elem_t *start) {
    const uint32_t *free_bits = zv_slot_index_free_bits(index);
    size_t alloc = index->alloc;
    size_t pos = (size_t)(start - table);
    size_t words = (alloc + 31) / 32;
    size_t w = pos / 32;
    uint32_t bits = free_bits[w] & (~0u << (pos % 32));
    for (;;) {
        if (bits != 0) {
            return &table[w * 32 + (size_t)__builtin_ctz(bits)];
        }
        if (++w == words) {
            break;
        }
        bits = free_bits[w];
    }
    // Round to the first slot: any free slot found now is before start.
    for (w = 0; w <= pos / 32; ++w) {
        bits = free_bits[w];
        if (bits != 0) {
            size_t found = w * 32 + (size_t)__builtin_ctz(bits);
            return found < pos ? &table[found] : nullptr;
        }
    }
    return nullptr;
}

// The first free slot from start on (see zv_slot_index_first_free) of a
// table that has one, marked taken.
inline zv_map_elem_t *zv_slot_index_take_free(zv_slot_index_t *index, zv_map_elem_t *table, zv_map_elem_t *start) {
    zv_map_elem_t *slot = zv_slot_index_first_free(index, table, start);
    size_t pos = (size_t)(slot - table);
    zv_slot_index_free_bits(index)[pos / 32] &= ~(1u << (pos % 32));
    return slot;
}

// Builds the index of map's table; false (and no index) when some key is
// not a small int or a str, the table is too large or the heap has no room.
bool zv_slot_index_build(zv_map_t *map);
// Frees map's index, if it has one.
void zv_slot_index_drop(zv_map_t *map);
// Keeps the index in step with a key just placed in slot, or drops it.
void zv_slot_index_placed(zv_map_t *map, zv_slot_index_t *index, const zv_map_elem_t *slot);
// Marks the entry of the key in slot removed (the key is still there).
void zv_slot_index_removing(zv_map_t *map, zv_slot_index_t *index, const zv_map_elem_t *slot);
// Counts slots a probe of map walked towards building its index, and builds
// it when the walks since the table was made add up to more slots than the
// table has keys (so a build never costs more than the walks it saves).
void zv_slot_index_note_walk(zv_map_t *map, size_t walked);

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
//   long chains. The index is a block of the collected heap owned by its
//   table: the table holds it in one element past its last slot, so it is
//   freed with the table (explicitly, or by the collector with it), and no
//   other map's changes touch it.
//
// Static state holds no pointer that is followed without a check against a
// live map or table, so the collector need not see it; a side index is
// reached only through its table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/objtype.h"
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
// Tables beyond this size get no index (a slot number is 16 bits, and the
// index should stay small against the board's heap).
constexpr size_t ZV_SLOT_INDEX_MAX_ALLOC = 4096;
constexpr uint16_t ZV_SLOT_INDEX_EMPTY = 0;
constexpr uint16_t ZV_SLOT_INDEX_REMOVED = 0xffff;

// The index of a table of `alloc` slots: `1 << bits` entries (slot + 1, or
// EMPTY or REMOVED) mapping each key to its slot through a hash of the whole
// key, then one bit per table slot, set when the slot is empty or deleted.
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

// The live side index of map, or null.
inline zv_slot_index_t *zv_slot_index_of(const zv_map_t *map) {
    if (!zv_map_has_index_element(map)) {
        return nullptr;
    }
    zv_slot_index_t *index = reinterpret_cast<zv_slot_index_t *>(map->table[map->alloc].key);
    if (index == nullptr || index->epoch != zv_map_caches.index_epoch || index->alloc != map->alloc) {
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

// The slot of key in the indexed table of map, or null when it is absent.
zv_map_elem_t *zv_slot_index_find(zv_slot_index_t *index, zv_map_elem_t *table, zv_obj_t key);
// The first slot from start on, round the table, that is empty or deleted,
// or null when there is none.
zv_map_elem_t *zv_slot_index_first_free(zv_slot_index_t *index, zv_map_elem_t *table, zv_map_elem_t *start);
// A new index for a table of alloc slots, every slot marked free and no
// key entered (taken from the heap without a collection), or null.
zv_slot_index_t *zv_slot_index_new(size_t alloc);
// The first free slot from start on (see zv_slot_index_first_free) of a
// table that has one, marked taken.
zv_map_elem_t *zv_slot_index_take_free(zv_slot_index_t *index, zv_map_elem_t *table, zv_map_elem_t *start);
// Enters every key of map's table in index and makes it the table's index.
void zv_slot_index_attach(zv_map_t *map, zv_slot_index_t *index);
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

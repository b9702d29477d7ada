// The hash map behind dictionaries, module globals, class and instance
// members and keyword arguments, and the hash set behind set and frozenset.
//
// A map is an open-addressing table of (key, value) pairs with linear
// probing. It comes in three forms:
// - hash form: slots addressed by the key's hash, with a deleted-entry
//   marker (ZV_OBJ_SENTINEL as key) so probe chains stay intact;
// - ordered form: a dense array in insertion order, searched linearly;
// - fixed form: an ordered table in read-only memory that never changes
//   (the member tables of native types and modules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "py/obj.h"
#include "py/probe.h"

struct zv_map_elem_t {
    zv_obj_t key;
    zv_obj_t value;
};
// Constant tables use the same element; they are declared const and wrapped
// by zv_map_init_fixed_table (or ZV_DEFINE_CONST_DICT in py/objdict.h).
typedef zv_map_elem_t zv_rom_map_elem_t;
static_assert(sizeof(zv_map_elem_t) == 2 * sizeof(zv_obj_t));

struct zv_map_t {
    // One header word, from the lowest bit.
    size_t all_keys_are_qstrs : 1;  // every key ever added is an interned-string handle
    size_t is_fixed : 1;            // constant table: must not change
    size_t is_ordered : 1;          // dense array in insertion order
    size_t used : 29;               // number of filled entries
    size_t alloc;                   // number of slots
    zv_map_elem_t *table;
};
static_assert(sizeof(zv_map_t) == 3 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_map_t>);

enum zv_map_lookup_kind_t : unsigned {
    ZV_MAP_LOOKUP = 0,
    ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    ZV_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    // Sets only: add when absent, remove when present.
    ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
};

// Whether a slot of a map holds an entry (neither empty nor deleted).
constexpr bool zv_map_slot_is_filled(const zv_map_elem_t *elem) {
    return elem->key != ZV_OBJ_NULL && elem->key != ZV_OBJ_SENTINEL;
}

// The table size used for at least x slots: the first entry of the size
// progression that is >= x, or beyond it (x + x / 2) made odd.
size_t get_hash_alloc_greater_or_equal_to(size_t x);

// The hash of a key: a small int hashes to its value, an interned string to
// its qstr hash, a str or bytes object to its string hash, any other object
// to its type's answer to the HASH unary operation (the address when the type
// has no unary_op). Raises TypeError for an unhashable object.
zv_int_t zv_obj_hash(zv_obj_t o);

void zv_map_init(zv_map_t *map, size_t n);
void zv_map_init_fixed_table(zv_map_t *map, size_t n, const zv_rom_map_elem_t *table);
void zv_map_deinit(zv_map_t *map);
void zv_map_clear(zv_map_t *map);
// Finds, adds or removes. After an add the caller stores the value into the
// returned element; after a remove the returned element still holds the
// removed value (its key is no longer a live key).
zv_map_elem_t *zv_map_lookup(zv_map_t *map, zv_obj_t key, zv_map_lookup_kind_t kind);
// Grows the table to the next size of the progression.
void zv_map_rehash(zv_map_t *map);
// Lookups keep a few answers for lookups made again (py/map_cache.h) for as
// long as no key changes. Code outside the map functions that writes the
// keys of a table calls zv_map_cache_keys_changed(map) first; this forgets
// every answer kept about every table, for a change whose map is not known.
void zv_map_forget_probe(void);

// The probe of a hash-form table of alloc slots for a key that compares by
// handle only (an interned name in a map whose keys are all interned
// names), from the slot of hash in steps of one round the table, past
// deleted entries, until the key or an empty slot: the key's slot, or null.
// Out of line, so that its callers' fast paths stay small enough to inline.
zv_map_elem_t *zv_map_probe_by_handle(zv_map_elem_t *table, size_t alloc, zv_obj_t key, size_t hash);

// ---------------------------------------------------------------------------
// Sets

struct zv_set_t {
    size_t alloc;
    size_t used;
    zv_obj_t *table;  // ZV_OBJ_NULL empty, ZV_OBJ_SENTINEL deleted
};
static_assert(sizeof(zv_set_t) == 3 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_set_t>);

constexpr bool zv_set_slot_is_filled(zv_obj_t item) {
    return item != ZV_OBJ_NULL && item != ZV_OBJ_SENTINEL;
}

void zv_set_init(zv_set_t *set, size_t n);
// Bit 0 of kind adds the item when absent, bit 1 removes it when present.
// Answers the stored item (found), the item (added) or ZV_OBJ_NULL.
zv_obj_t zv_set_lookup(zv_set_t *set, zv_obj_t item, zv_map_lookup_kind_t kind);
// Removes and answers some item (the first filled slot), or ZV_OBJ_NULL.
zv_obj_t zv_set_remove_first(zv_set_t *set);
void zv_set_clear(zv_set_t *set);

// ---------------------------------------------------------------------------
// Handles in constant tables. Interned strings and small ints are constant
// expressions; a pointer handle is an address constant that the compiler
// still places statically.

#define ZV_ROM_QSTR(q) (zv_obj_new_qstr(q))
#define ZV_ROM_INT(i) (zv_obj_new_small_int(i))
#define ZV_ROM_PTR(p) (reinterpret_cast<zv_rom_obj_t>(p))

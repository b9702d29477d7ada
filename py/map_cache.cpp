// The answers kept by map lookups, and the side indexes of tables with long
// probe chains (see py/map_cache.h).
#include "py/map_cache.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/probe.h"
#include "py/runstate.h"
#include "py/state.h"

zv_map_caches_t zv_map_caches;

// ---------------------------------------------------------------------------
// Table changes

// Forgets every kept absence: a table may have been filled in one go.
static void forget_absences() {
    if (++zv_map_caches.key_changes == 0) {
        // Wrapped round: entries made long ago might look current again.
        memset(zv_map_caches.absent, 0, sizeof(zv_map_caches.absent));
        zv_map_caches.key_changes = 1;
    }
}

void zv_map_cache_keys_changed(zv_map_t *map) {
    zv_map_cache_forget_probe();
    forget_absences();
    zv_slot_index_drop(map);
}

void zv_map_cache_table_freed(zv_map_t *map) {
    if (zv_map_caches.memo.map == map) {
        zv_map_cache_forget_probe();
    }
    zv_slot_index_drop(map);
}

void zv_map_forget_probe(void) {
    zv_map_cache_forget_probe();
    forget_absences();
    // The map is not known: every index is stale.
    zv_map_caches.index_epoch += 1;
}

void zv_map_caches_reset(void) {
    uint32_t epoch = zv_map_caches.index_epoch + 1;
    memset(&zv_map_caches, 0, sizeof(zv_map_caches));
    // Indexes left in a heap that lives on (a reset within a run) must not
    // come back to life.
    zv_map_caches.index_epoch = epoch;
}
// A run's end: the next run's tables may lie where this run's did and its
// interned names have other ids, so no kept answer may survive.
ZV_RUN_END_RESET(zv_map_caches_reset);

// ---------------------------------------------------------------------------
// Side indexes
//
// A probe from the start slot of a key meets the keys of its chain one by
// one; keys whose hashes crowd a few start slots (string hashes are one
// byte) or a table near full make chains of hundreds of slots. The index
// maps each key of the table to its slot through a hash of the whole key,
// so a lookup of a present key goes straight to its slot and a find of an
// absent one answers at once. It is kept only for tables whose keys are all
// small ints and strs: between such keys equality is a handle test or a
// byte comparison, no Python code runs, and each key is in the table at
// most once, so the probe from the start slot ends at the slot of the key
// (no empty slot comes before it) or answers absent, which is what the
// index answers. Adds go through the probe as ever (the free slot it
// chooses depends on the table alone) and are then entered in the index;
// removals leave a marker in it.

// The element past the last slot (see zv_slot_index_stamp).
static inline zv_map_elem_t *index_element(const zv_map_t *map) { return &map->table[map->alloc]; }

static inline void set_index_element(zv_map_t *map, zv_slot_index_t *index) {
    zv_map_elem_t *elem = index_element(map);
    elem->key = reinterpret_cast<zv_obj_t>(index) + 1;
    elem->value = zv_slot_index_stamp();
}

// Whether the element names a block that is still allocated: made since
// the last collection (it may be stale for another reason all the same).
static inline bool index_block_alive(const zv_map_elem_t *elem) {
    return elem->key != ZV_OBJ_NULL && elem->value == zv_slot_index_stamp();
}

static void index_insert(zv_slot_index_t *index, zv_obj_t key, size_t pos) {
    size_t n = size_t{1} << index->bits;
    uint32_t h = zv_slot_index_hash(key);
    uint16_t *at =
        zv_probe_walk(index->entries, n, zv_slot_index_start(index, h), [](uint16_t *e) { return *e == ZV_SLOT_INDEX_EMPTY; });
    *at = (uint16_t)(zv_slot_index_tag(h) | (pos + 1));  // an index is never full (see zv_slot_index_placed)
    index->filled += 1;
}

static inline void set_free_bit(zv_slot_index_t *index, size_t pos) {
    zv_slot_index_free_bits(index)[pos / 32] |= 1u << (pos % 32);
}
static inline void clear_free_bit(zv_slot_index_t *index, size_t pos) {
    zv_slot_index_free_bits(index)[pos / 32] &= ~(1u << (pos % 32));
}

// A zeroed index block for a table of alloc slots, taken from the heap
// without a collection (no finaliser may run inside a lookup), or null.
static zv_slot_index_t *new_index(size_t alloc) {
    // At least twice as many entries as slots keeps the walks short; when
    // the heap has no room for that, at least 1.25 times.
    uint32_t bits = 5;
    while ((size_t{1} << bits) < 2 * alloc) {
        ++bits;
    }
    uint32_t fewest = bits;
    while (fewest > 5 && (size_t{1} << (fewest - 1)) >= alloc + alloc / 4) {
        --fewest;
    }
    uint16_t collect = ZV_STATE_MEM(gc_auto_collect_enabled);
    ZV_STATE_MEM(gc_auto_collect_enabled) = 0;
    zv_slot_index_t *index = nullptr;
    for (;;) {
        size_t bytes = sizeof(zv_slot_index_t) + (size_t{1} << bits) * sizeof(uint16_t) + (alloc + 31) / 32 * 4;
        index = static_cast<zv_slot_index_t *>(m_malloc_maybe_without_collect(bytes));
        if (index != nullptr || bits == fewest) {
            break;
        }
        --bits;
    }
    ZV_STATE_MEM(gc_auto_collect_enabled) = collect;
    if (index == nullptr) {
        return nullptr;
    }
    index->epoch = zv_map_caches.index_epoch;
    index->bits = bits;
    index->alloc = alloc;
    index->filled = 0;
    return index;
}

void zv_slot_index_drop(zv_map_t *map) {
    if (!zv_map_has_index_element(map)) {
        return;
    }
    zv_map_elem_t *elem = index_element(map);
    if (index_block_alive(elem)) {
        m_free(reinterpret_cast<void *>(elem->key - 1));
    }
    // A block made before the last collection was reclaimed by it (nothing
    // the collector sees refers to it), or belongs to someone else now.
    elem->key = ZV_OBJ_NULL;
    elem->value = ZV_OBJ_NULL;
}

zv_slot_index_t *zv_slot_index_new(size_t alloc) {
    if (alloc < ZV_SLOT_INDEX_MIN_ALLOC || alloc > ZV_SLOT_INDEX_MAX_ALLOC) {
        return nullptr;
    }
    zv_slot_index_t *index = new_index(alloc);
    if (index != nullptr) {
        uint32_t *free_bits = zv_slot_index_free_bits(index);
        size_t words = (alloc + 31) / 32;
        memset(free_bits, 0xff, words * sizeof(uint32_t));
        if (alloc % 32 != 0) {
            free_bits[words - 1] = (1u << (alloc % 32)) - 1;
        }
    }
    return index;
}

void zv_slot_index_attach(zv_map_t *map, zv_slot_index_t *index) {
    zv_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    memset(index->entries, 0, (size_t{1} << index->bits) * sizeof(uint16_t));
    memset(zv_slot_index_free_bits(index), 0, (alloc + 31) / 32 * sizeof(uint32_t));
    index->filled = 0;
    for (size_t pos = 0; pos < alloc; ++pos) {
        if (zv_map_slot_is_filled(&table[pos])) {
            index_insert(index, table[pos].key, pos);
        } else {
            set_free_bit(index, pos);
        }
    }
    set_index_element(map, index);
}

bool zv_slot_index_build(zv_map_t *map) {
    if (!zv_map_has_index_element(map) || map->alloc > ZV_SLOT_INDEX_MAX_ALLOC) {
        return false;
    }
    zv_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    // A stale block (an older epoch) goes first.
    zv_slot_index_drop(map);
    for (size_t pos = 0; pos < alloc; ++pos) {
        if (zv_map_slot_is_filled(&table[pos]) && !zv_slot_index_key(table[pos].key)) {
            return false;
        }
    }
    zv_slot_index_t *index = new_index(alloc);
    if (index == nullptr) {
        return false;
    }
    zv_slot_index_attach(map, index);
    return true;
}

void zv_slot_index_placed(zv_map_t *map, zv_slot_index_t *index, const zv_map_elem_t *slot) {
    if (!zv_slot_index_key(slot->key) || index->filled >= (size_t{7} << index->bits) / 8) {
        zv_slot_index_drop(map);
        return;
    }
    size_t pos = (size_t)(slot - map->table);
    index_insert(index, slot->key, pos);
    clear_free_bit(index, pos);
}

void zv_slot_index_removing(zv_map_t *map, zv_slot_index_t *index, const zv_map_elem_t *slot) {
    size_t pos = (size_t)(slot - map->table);
    uint32_t h = zv_slot_index_hash(slot->key);
    uint16_t want = (uint16_t)(zv_slot_index_tag(h) | (pos + 1));
    size_t n = size_t{1} << index->bits;
    uint16_t *at = zv_probe_walk(index->entries, n, zv_slot_index_start(index, h),
                                 [&](uint16_t *e) { return *e == want || *e == ZV_SLOT_INDEX_EMPTY; });
    if (at == nullptr || *at == ZV_SLOT_INDEX_EMPTY) {
        zv_slot_index_drop(map);  // not expected: the key was entered
        return;
    }
    *at = ZV_SLOT_INDEX_REMOVED;  // its slot bits tell it from every entry in use
    set_free_bit(index, pos);  // emptied or deleted
}

void zv_slot_index_note_walk(zv_map_t *map, size_t walked) {
    if (!zv_map_has_index_element(map) || map->alloc > ZV_SLOT_INDEX_MAX_ALLOC || zv_slot_index_of(map) != nullptr) {
        return;
    }
    zv_map_elem_t *elem = index_element(map);
    if (elem->key != ZV_OBJ_NULL) {
        // A stale index: the walks start counting from here.
        zv_slot_index_drop(map);
    }
    size_t debt = (elem->value == ZV_OBJ_NULL ? 0 : (size_t)zv_obj_small_int_value(elem->value)) + walked;
    if (debt > (size_t)map->used + 64) {
        // Whether or not it can be built, the walks start counting again.
        elem->value = ZV_OBJ_NULL;
        zv_slot_index_build(map);
        return;
    }
    elem->value = zv_obj_new_small_int((zv_int_t)debt);
}

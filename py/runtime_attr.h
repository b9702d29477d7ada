// The attribute lookups that every load, method call and store goes
// through: finding a name among the members of an instance, a class or a
// native type without the general cases of zv_map_lookup (one hash of the
// name serves every map a load searches), and the common case of the
// instance attribute slot inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/objtype.h"
#include "py/qstr.h"

// Hash-form maps up to this many slots are searched by visiting every slot:
// cheaper than hashing the name for the few slots of most instances and
// classes.
constexpr size_t ZV_ATTR_SCAN_MAX_ALLOC = 12;

// The same answer as zv_map_lookup(map, zv_obj_new_qstr(attr), ZV_MAP_LOOKUP).
// *hash is the name's hash, or 0 until one map needed it (an interned
// string's hash is never 0): the caller keeps it across the maps it
// searches for the same name.
//
// When every key of the map is an interned name, keys compare by handle
// only. A map never holds a key twice, so any search that visits every
// filled slot finds the entry the probe finds: an ordered map (constant
// member tables included) and a small hash-form map are scanned. A larger
// hash-form map is probed as the map does it (zv_map_probe_by_handle, from
// the hash the map gives an interned key). A map with other keys may hold
// one equal to the name by value, so the general lookup answers.
inline zv_map_elem_t *zv_attr_find_name(zv_map_t *map, qstr attr, size_t *hash) {
    zv_obj_t key = zv_obj_new_qstr(attr);
    if (!map->all_keys_are_qstrs) {
        return zv_map_lookup(map, key, ZV_MAP_LOOKUP);
    }
    zv_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    if (map->is_ordered || alloc <= ZV_ATTR_SCAN_MAX_ALLOC) {
        // Two slots a step: the loop overhead is most of a slot's cost.
        size_t n = map->is_ordered ? map->used : alloc;
        zv_map_elem_t *slot = table;
        zv_map_elem_t *end = table + n;
        if (n & 1) {
            if (slot->key == key) {
                return slot;
            }
            ++slot;
        }
        for (; slot != end; slot += 2) {
            if (slot[0].key == key) {
                return &slot[0];
            }
            if (slot[1].key == key) {
                return &slot[1];
            }
        }
        return nullptr;
    }
    if (*hash == 0) {
        *hash = qstr_hash(attr);
    }
    return zv_map_probe_by_handle(table, alloc, key, *hash);
}

// ---------------------------------------------------------------------------
// Instances of Python classes

// The load and store halves of the attribute slot of instances, which the
// runtime's attribute operations call directly (the slot of every class is
// the instance one). The load fills dest as the slot does, and never
// declines; the store answers whether it succeeded. The inline parts below
// handle the common case, an attribute the instance itself holds, and
// leave the rest to these.
void zv_obj_instance_load_attr_not_member(zv_obj_t self, qstr attr, zv_obj_t *dest, size_t hash);
bool zv_obj_instance_store_attr_general(zv_obj_t self, qstr attr, zv_obj_t value);

inline void zv_obj_instance_load_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    // One hash of the name for the members and every class searched.
    size_t hash = 0;
    zv_map_elem_t *elem = zv_attr_find_name(&ZV_OBJ_TO_PTR<zv_obj_instance_t>(self)->members, attr, &hash);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    zv_obj_instance_load_attr_not_member(self, attr, dest, hash);
}

// The attributes of an exception instance that live in its native part.
inline bool zv_obj_instance_attr_is_exception_field(qstr attr) {
    return attr == ZV_QSTR___cause__ || attr == ZV_QSTR___context__ || attr == ZV_QSTR___suppress_context__ ||
           attr == ZV_QSTR___traceback__;
}

inline bool zv_obj_instance_store_attr(zv_obj_t self, qstr attr, zv_obj_t value) {
    // Replacing a member of an instance whose class has no accessors (no
    // properties, descriptors or attribute hooks): what the general store
    // ends with.
    zv_obj_instance_t *inst = ZV_OBJ_TO_PTR<zv_obj_instance_t>(self);
    if (value != ZV_OBJ_NULL && !(inst->base.type->flags & ZV_TYPE_FLAG_HAS_ACCESSORS) &&
        !zv_obj_instance_attr_is_exception_field(attr)) {
        size_t hash = 0;
        zv_map_elem_t *elem = zv_attr_find_name(&inst->members, attr, &hash);
        if (elem != nullptr) {
            elem->value = value;
            return true;
        }
    }
    return zv_obj_instance_store_attr_general(self, attr, value);
}

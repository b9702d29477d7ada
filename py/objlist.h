// Lists: a growable heap array of handles. Slots from len to alloc - 1
// always hold the null handle.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// A list of length n, copying items when given (else the caller fills the
// n null slots).
zv_obj_t zv_obj_new_list(size_t n, const zv_obj_t *items);
zv_obj_t zv_obj_list_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);

// The list methods as C functions; each answers what the method returns.
zv_obj_t zv_obj_list_append(zv_obj_t self, zv_obj_t item);
// index counts from the end when negative (clamped at 0); past the end appends.
zv_obj_t zv_obj_list_insert(zv_obj_t self, zv_obj_t index, zv_obj_t item);
zv_obj_t zv_obj_list_remove(zv_obj_t self, zv_obj_t value);
// index normalised as for subscripts; IndexError when the list is empty or
// the index out of range.
zv_obj_t zv_obj_list_pop(zv_obj_t self, zv_obj_t index);
zv_obj_t zv_obj_list_clear(zv_obj_t self);
zv_obj_t zv_obj_list_extend(zv_obj_t self, zv_obj_t iterable);
// self[index] = value.
void zv_obj_list_store(zv_obj_t self, zv_obj_t index, zv_obj_t value);
void zv_obj_list_get(zv_obj_t self, size_t *len, zv_obj_t **items);
// Sets the number of items in use; slots given up are nulled, and the
// storage grows (to exactly len) when len exceeds it.
void zv_obj_list_set_len(zv_obj_t self, size_t len);
// list.sort(*, key=None, reverse=False): args[0] is the list.
zv_obj_t zv_obj_list_sort(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args);

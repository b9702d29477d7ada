// Tuples: a length and the items inline in one heap block.
#pragma once

#include "py/obj.h"

zv_obj_t zv_obj_new_tuple(size_t n, const zv_obj_t *items);
zv_obj_t zv_obj_tuple_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf);
// Prints items between open and close, separated by ", ".
void zv_obj_print_sequence(const zv_print_t *print, const zv_obj_t *items, size_t len,
                           const char *open, const char *close, zv_print_kind_t kind);
// Whether two sequences of handles are equal item by item.
bool zv_seq_equal_objs(const zv_obj_t *a, size_t alen, const zv_obj_t *b, size_t blen);

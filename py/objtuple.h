// Tuples: a length and the items inline in one heap block. The empty tuple
// is one constant (zv_const_empty_tuple).
#pragma once

#include "py/obj.h"

// A tuple of n items (copied when items is given, else null for the caller
// to fill); n = 0 answers the empty tuple constant.
zv_obj_t zv_obj_new_tuple(size_t n, const zv_obj_t *items);
void zv_obj_tuple_get(zv_obj_t self, size_t *len, zv_obj_t **items);
// Frees a tuple the caller knows nobody else holds.
void zv_obj_tuple_del(zv_obj_t self);

// The slots of the tuple type, shared with the tuple-based types (named
// tuples): the operations accept any object with the tuple layout.
zv_obj_t zv_obj_tuple_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);
void zv_obj_tuple_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind);
zv_obj_t zv_obj_tuple_unary_op(zv_unary_op_t op, zv_obj_t self);
zv_obj_t zv_obj_tuple_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
zv_obj_t zv_obj_tuple_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value);
zv_obj_t zv_obj_tuple_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf);

// Prints items between open and close, separated by ", " (in JSON mode by
// the item separator of the JSON sink); items in repr or JSON form.
void zv_obj_print_sequence(const zv_print_t *print, const zv_obj_t *items, size_t len,
                           const char *open, const char *close, zv_print_kind_t kind);
// Whether two sequences of handles are equal item by item.
bool zv_seq_equal_objs(const zv_obj_t *a, size_t alen, const zv_obj_t *b, size_t blen);

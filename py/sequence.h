// Helpers shared by the sequence types (lists, tuples, strings, bytes,
// arrays): repetition with overflow checking, slice normalisation,
// lexicographic comparison, index and count; and the built-in functions
// that work on any iterable (sorted, min, max, sum, all, any).
#pragma once

#include "py/obj.h"
#include "py/objslice.h"

// item_size * count, or OverflowError "small int overflow" when the product
// does not fit a signed machine word.
size_t zv_seq_multiply_len(size_t item_size, size_t count);
// Writes `times` back-to-back copies of the len items of item_size bytes
// at items into dest.
void zv_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// Resolves a slice against len into *bound, with the stop made suitable
// for walking: for a negative step it is moved to stop + 1 and kept at most
// start + 1 (so the walk runs while at or above it); for a positive step it
// is kept at least start. Answers whether the step is 1 (a block copy of
// [start, stop) is then the result).
bool zv_seq_get_fast_slice_indexes(size_t len, zv_obj_t slice, zv_bound_slice_t *bound);
// The same for a slice unpacked beforehand (zv_obj_slice_unpack): a mutable
// sequence unpacks, which may run code that changes it, then resolves
// against the length it has afterwards.
bool zv_seq_resolve_fast_slice(const zv_unpacked_slice_t *slice, size_t len, zv_bound_slice_t *bound);
// A new list of the items the normalised slice selects, for any step.
zv_obj_t zv_seq_extract_slice(const zv_obj_t *items, const zv_bound_slice_t *bound);
// Its two steps: the number of items the normalised slice selects, and the
// copy of those count items into dest.
size_t zv_seq_slice_len(const zv_bound_slice_t *bound);
void zv_seq_copy_slice(const zv_obj_t *items, const zv_bound_slice_t *bound, size_t count, zv_obj_t *dest);

// The items of a sequence as native code walks them. The comparisons,
// index and count call __eq__ and friends, which may change a list: its
// length, its items, and where its storage is (the old block may be freed).
// A view of a list therefore reads the list's length and storage again
// after every such call; a view of fixed items (a tuple's, which never
// change while the tuple is reachable) has a null list.
struct zv_seq_view_t {
    const zv_obj_list_t *list;
    const zv_obj_t *items;
    size_t len;
};
inline zv_seq_view_t zv_seq_view_fixed(const zv_obj_t *items, size_t len) { return {nullptr, items, len}; }
inline zv_seq_view_t zv_seq_view_list(const zv_obj_list_t *list) { return {list, list->items, list->len}; }
inline void zv_seq_view_reload(zv_seq_view_t *v) {
    if (v->list != nullptr) {
        v->items = v->list->items;
        v->len = v->list->len;
    }
}

// Comparisons for ZV_BINARY_OP_LESS, MORE, EQUAL, LESS_EQUAL, MORE_EQUAL.
bool zv_seq_cmp_bytes(zv_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool zv_seq_cmp_objs(zv_binary_op_t op, const zv_obj_t *items1, size_t len1, const zv_obj_t *items2,
                     size_t len2);
bool zv_seq_cmp_views(zv_binary_op_t op, zv_seq_view_t a, zv_seq_view_t b);

// The bodies of the index(value[, start[, end]]) and count(value) methods;
// args[0] is the sequence itself, args[1] the value. Over a list view the
// walk stops at the list's length as it is at each step.
zv_obj_t zv_seq_index_obj(const zv_obj_t *items, size_t len, size_t n_args, const zv_obj_t *args);
zv_obj_t zv_seq_count_obj(const zv_obj_t *items, size_t len, zv_obj_t value);
zv_obj_t zv_seq_index_view(zv_seq_view_t v, size_t n_args, const zv_obj_t *args);
zv_obj_t zv_seq_count_view(zv_seq_view_t v, zv_obj_t value);
// Prints the items in repr mode (or JSON mode) between open and close,
// separated by ", " (or the JSON sink's separator); printing an item may
// run its __repr__, so a list view is read again after each item.
void zv_seq_print_view(const zv_print_t *print, zv_seq_view_t v, const char *open, const char *close,
                       zv_print_kind_t kind);
// The position of the first item equal to value at or after start and
// before stop (and before the end as it is at each step), or -1.
zv_int_t zv_seq_find_view(zv_seq_view_t *v, size_t start, size_t stop, zv_obj_t value);

// The built-in types and functions of the sequence family, for the
// built-in names table.
extern const zv_obj_type_t zv_type_range;
extern const zv_obj_type_t zv_type_slice;
extern const zv_obj_type_t zv_type_enumerate;
extern const zv_obj_type_t zv_type_zip;
extern const zv_obj_type_t zv_type_map;
extern const zv_obj_type_t zv_type_filter;
extern const zv_obj_type_t zv_type_reversed;
extern const zv_obj_fun_builtin_fixed_t zv_builtin_all_obj;
extern const zv_obj_fun_builtin_fixed_t zv_builtin_any_obj;
extern const zv_obj_fun_builtin_var_t zv_builtin_max_obj;
extern const zv_obj_fun_builtin_var_t zv_builtin_min_obj;
extern const zv_obj_fun_builtin_var_t zv_builtin_sorted_obj;
extern const zv_obj_fun_builtin_var_t zv_builtin_sum_obj;

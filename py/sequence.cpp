// Sequence helpers shared by lists, tuples, strings, bytes and arrays, and
// the built-in functions over iterables: all, any, max, min, sorted, sum.
#include "py/sequence.h"

#include <cstdint>
#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

size_t zv_seq_multiply_len(size_t item_size, size_t count) {
    size_t product;
    if (zv_size_mul_overflows(item_size, count, &product) || product > static_cast<size_t>(INTPTR_MAX)) {
        zv_raise_OverflowError_varg(ZV_ERROR_TEXT("small int overflow"));
    }
    return product;
}

void zv_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t bytes = item_size * len;
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; ++i) {
        memcpy(out, items, bytes);
        out += bytes;
    }
}

bool zv_seq_resolve_fast_slice(const zv_unpacked_slice_t *slice, size_t len, zv_bound_slice_t *bound) {
    zv_obj_slice_resolve(slice, len, bound);
    if (bound->step < 0) {
        // Walk down to and including the item after the resolved stop.
        bound->stop += 1;
        if (bound->stop > bound->start + 1) {
            bound->stop = bound->start + 1;
        }
    } else if (bound->stop < bound->start) {
        bound->stop = bound->start;
    }
    return bound->step == 1;
}

bool zv_seq_get_fast_slice_indexes(size_t len, zv_obj_t slice, zv_bound_slice_t *bound) {
    zv_unpacked_slice_t s;
    zv_obj_slice_unpack(slice, &s);
    return zv_seq_resolve_fast_slice(&s, len, bound);
}

size_t zv_seq_slice_len(const zv_bound_slice_t *bound) {
    // The number of items is computed first, so the walk never steps a
    // machine integer beyond the sequence (a step may be as large as a
    // machine word).
    zv_int_t start = bound->start;
    zv_int_t step = bound->step;
    if (step > 0) {
        if (bound->stop > start) {
            return (static_cast<size_t>(bound->stop - start) + static_cast<size_t>(step) - 1) /
                   static_cast<size_t>(step);
        }
        return 0;
    }
    if (start >= bound->stop) {
        return static_cast<size_t>(start - bound->stop) / (0 - static_cast<size_t>(step)) + 1;
    }
    return 0;
}

void zv_seq_copy_slice(const zv_obj_t *items, const zv_bound_slice_t *bound, size_t count, zv_obj_t *dest) {
    zv_int_t step = bound->step;
    size_t start = static_cast<size_t>(bound->start);
    size_t ustep = step > 0 ? static_cast<size_t>(step) : 0 - static_cast<size_t>(step);
    for (size_t k = 0; k < count; ++k) {
        size_t offset = k * ustep;
        dest[k] = step > 0 ? items[start + offset] : items[start - offset];
    }
}

zv_obj_t zv_seq_extract_slice(const zv_obj_t *items, const zv_bound_slice_t *bound) {
    size_t count = zv_seq_slice_len(bound);
    zv_obj_t list = zv_obj_new_list(count, nullptr);
    zv_seq_copy_slice(items, bound, count, ZV_OBJ_TO_PTR<zv_obj_list_t>(list)->items);
    return list;
}

// Less is more with the operands swapped; less-or-equal is more-or-equal
// swapped. Answers the operator left to evaluate.
template <typename T>
static zv_binary_op_t normalise_order(zv_binary_op_t op, T *a, size_t *len_a, T *b, size_t *len_b) {
    if (op == ZV_BINARY_OP_LESS || op == ZV_BINARY_OP_LESS_EQUAL) {
        T t = *a;
        *a = *b;
        *b = t;
        size_t n = *len_a;
        *len_a = *len_b;
        *len_b = n;
        return op == ZV_BINARY_OP_LESS ? ZV_BINARY_OP_MORE : ZV_BINARY_OP_MORE_EQUAL;
    }
    return op;
}

// The answer when one sequence is a prefix of the other (or both are equal).
static bool cmp_by_length(zv_binary_op_t op, size_t len1, size_t len2) {
    // (Lengths that differ for equality are possible here: an __eq__ may
    // have changed a list during the walk.)
    if (op == ZV_BINARY_OP_EQUAL) {
        return len1 == len2;
    }
    if (len1 == len2) {
        return op == ZV_BINARY_OP_EQUAL || op == ZV_BINARY_OP_MORE_EQUAL;
    }
    return len1 > len2;
}

bool zv_seq_cmp_bytes(zv_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == ZV_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = normalise_order(op, &data1, &len1, &data2, &len2);
    size_t n = len1 < len2 ? len1 : len2;
    int res = n == 0 ? 0 : memcmp(data1, data2, n);
    if (res != 0) {
        return op != ZV_BINARY_OP_EQUAL && res > 0;
    }
    return cmp_by_length(op, len1, len2);
}

namespace {

// The two kinds of item runs the comparison walks: fixed items (a tuple's)
// that nothing can change, and a view that reads a list again.
struct fixed_items_t {
    const zv_obj_t *items;
    size_t len;
    void reload() {}
};
struct view_items_t {
    zv_seq_view_t v;
    const zv_obj_t *items;
    size_t len;
    void reload() {
        zv_seq_view_reload(&v);
        items = v.items;
        len = v.len;
    }
};

template <typename Items>
bool cmp_items(zv_binary_op_t op, Items a, Items b) {
    if (op == ZV_BINARY_OP_EQUAL && a.len != b.len) {
        return false;
    }
    if (op == ZV_BINARY_OP_LESS || op == ZV_BINARY_OP_LESS_EQUAL) {
        Items t = a;
        a = b;
        b = t;
        op = op == ZV_BINARY_OP_LESS ? ZV_BINARY_OP_MORE : ZV_BINARY_OP_MORE_EQUAL;
    }
    // The bounds are checked against the lengths at every step: an __eq__
    // may have changed either list.
    size_t i = 0;
    for (; i < a.len && i < b.len; ++i) {
        zv_obj_t x = a.items[i];
        zv_obj_t y = b.items[i];
        // Two small ints, or two interned strings, are equal exactly when
        // they are the same handle; two strs when their texts are.
        bool equal;
        if ((zv_obj_is_small_int(x) && zv_obj_is_small_int(y)) || (zv_obj_is_qstr(x) && zv_obj_is_qstr(y))) {
            equal = x == y;
        } else if (zv_obj_is_str(x) && zv_obj_is_str(y)) {
            equal = zv_obj_str_equal(x, y);
        } else {
            equal = zv_obj_equal(x, y);
            a.reload();
            b.reload();
        }
        if (!equal) {
            break;
        }
    }
    if (i >= a.len || i >= b.len) {
        return cmp_by_length(op, a.len, b.len);
    }
    if (op == ZV_BINARY_OP_EQUAL) {
        return false;
    }
    // The first unequal pair decides the ordering: the items there now.
    zv_obj_t x = a.items[i];
    zv_obj_t y = b.items[i];
    // Two small ints, or two strs, are ordered as the runtime's operator
    // orders them, without its dispatch.
    if (zv_obj_is_small_int(x) && zv_obj_is_small_int(y)) {
        zv_int_t p = zv_obj_small_int_value(x);
        zv_int_t q = zv_obj_small_int_value(y);
        return op == ZV_BINARY_OP_MORE ? p > q : p >= q;
    }
    if (zv_obj_is_str(x) && zv_obj_is_str(y)) {
        return zv_str_order(op, x, y);
    }
    zv_obj_t r = zv_binary_op(op, x, y);
    return r == zv_const_true || (r != zv_const_false && zv_obj_is_true(r));
}

}  // namespace

bool zv_seq_cmp_views(zv_binary_op_t op, zv_seq_view_t a, zv_seq_view_t b) {
    return cmp_items(op, view_items_t{a, a.items, a.len}, view_items_t{b, b.items, b.len});
}

bool zv_seq_cmp_objs(zv_binary_op_t op, const zv_obj_t *items1, size_t len1, const zv_obj_t *items2,
                     size_t len2) {
    return cmp_items(op, fixed_items_t{items1, len1}, fixed_items_t{items2, len2});
}

zv_int_t zv_seq_find_view(zv_seq_view_t *v, size_t start, size_t stop, zv_obj_t value) {
    for (size_t i = start; i < stop && i < v->len; ++i) {
        bool equal = zv_obj_equal(v->items[i], value);
        zv_seq_view_reload(v);
        if (equal) {
            return static_cast<zv_int_t>(i);
        }
    }
    return -1;
}

zv_obj_t zv_seq_index_view(zv_seq_view_t v, size_t n_args, const zv_obj_t *args) {
    const zv_obj_type_t *type = zv_obj_get_type(args[0]);
    zv_obj_t value = args[1];
    size_t start = 0;
    size_t stop = SIZE_MAX;
    if (n_args >= 3) {
        // Both bounds are converted before either is resolved against the
        // length, which their conversion may have changed.
        zv_int_t start_in = zv_get_index_value(type, args[2]);
        zv_int_t stop_in = n_args >= 4 ? zv_get_index_value(type, args[3]) : 0;
        zv_seq_view_reload(&v);
        start = zv_normalise_index(start_in, v.len, true);
        if (n_args >= 4) {
            stop = zv_normalise_index(stop_in, v.len, true);
        }
    }
    zv_int_t i = zv_seq_find_view(&v, start, stop, value);
    if (i < 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("object not in sequence"));
    }
    return zv_obj_new_small_int(i);
}

zv_obj_t zv_seq_count_view(zv_seq_view_t v, zv_obj_t value) {
    zv_int_t n = 0;
    for (size_t i = 0; i < v.len; ++i) {
        bool equal = zv_obj_equal(v.items[i], value);
        zv_seq_view_reload(&v);
        if (equal) {
            ++n;
        }
    }
    return zv_obj_new_small_int(n);
}

zv_obj_t zv_seq_index_obj(const zv_obj_t *items, size_t len, size_t n_args, const zv_obj_t *args) {
    return zv_seq_index_view(zv_seq_view_fixed(items, len), n_args, args);
}

zv_obj_t zv_seq_count_obj(const zv_obj_t *items, size_t len, zv_obj_t value) {
    return zv_seq_count_view(zv_seq_view_fixed(items, len), value);
}

// ---------------------------------------------------------------------------
// Built-in functions over iterables

namespace {

zv_obj_t builtin_all(zv_obj_t iterable) {
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(iterable, &buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        if (!zv_obj_is_true(item)) {
            return zv_const_false;
        }
    }
    return zv_const_true;
}

zv_obj_t builtin_any(zv_obj_t iterable) {
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(iterable, &buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        if (zv_obj_is_true(item)) {
            return zv_const_true;
        }
    }
    return zv_const_false;
}

// The best item so far and its key; an item replaces it only when its key
// compares strictly better, so the first of equal items wins.
struct best_t {
    zv_obj_t key_fn;
    zv_binary_op_t op;
    zv_obj_t item;
    zv_obj_t key;
};

void consider(best_t *best, zv_obj_t item) {
    zv_obj_t key = best->key_fn == zv_const_none ? item : zv_call_function_1(best->key_fn, item);
    if (best->item == ZV_OBJ_NULL || zv_obj_is_true(zv_binary_op(best->op, key, best->key))) {
        best->item = item;
        best->key = key;
    }
}

// min(iterable, *, key=None, default=...) or min(a, b, ..., *, key=None);
// max the same with the ordering reversed.
zv_obj_t min_max(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args, zv_binary_op_t op) {
    enum { ARG_key, ARG_default };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_key, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_default, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(0, args, kw_args, ZV_ARRAY_SIZE(allowed), allowed, vals);
    best_t best = {vals[ARG_key].u_obj, op, ZV_OBJ_NULL, ZV_OBJ_NULL};
    if (n_args == 1) {
        zv_obj_iter_buf_t buf;
        zv_obj_t it = zv_getiter(args[0], &buf);
        for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
            consider(&best, item);
        }
        if (best.item == ZV_OBJ_NULL) {
            if (vals[ARG_default].u_obj != ZV_OBJ_NULL) {
                return vals[ARG_default].u_obj;
            }
            zv_raise_ValueError(ZV_ERROR_TEXT("arg is an empty sequence"));
        }
        return best.item;
    }
    for (size_t i = 0; i < n_args; ++i) {
        consider(&best, args[i]);
    }
    return best.item;
}

zv_obj_t builtin_max(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    return min_max(n_args, args, kw_args, ZV_BINARY_OP_MORE);
}

zv_obj_t builtin_min(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    return min_max(n_args, args, kw_args, ZV_BINARY_OP_LESS);
}

// sorted(iterable, *, key=None, reverse=False): a new list, sorted in place.
zv_obj_t builtin_sorted(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    if (n_args > 1) {
        zv_raise_TypeError(ZV_ERROR_TEXT("must use keyword argument for key function"));
    }
    zv_obj_t list = zv_obj_list_make_new(&zv_type_list, 1, 0, args);
    zv_obj_list_sort(1, &list, kw_args);
    return list;
}

// sum(iterable[, start]): folded left with the binary add.
zv_obj_t builtin_sum(size_t n_args, const zv_obj_t *args) {
    zv_obj_t total = n_args == 2 ? args[1] : zv_obj_new_small_int(0);
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(args[0], &buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        total = zv_binary_op(ZV_BINARY_OP_ADD, total, item);
    }
    return total;
}

}  // namespace

constexpr zv_obj_fun_builtin_fixed_t zv_builtin_all_obj = zv_fun(builtin_all);
constexpr zv_obj_fun_builtin_fixed_t zv_builtin_any_obj = zv_fun(builtin_any);
constexpr zv_obj_fun_builtin_var_t zv_builtin_max_obj = zv_fun_var(1, builtin_max);
constexpr zv_obj_fun_builtin_var_t zv_builtin_min_obj = zv_fun_var(1, builtin_min);
constexpr zv_obj_fun_builtin_var_t zv_builtin_sorted_obj = zv_fun_var(1, builtin_sorted);
constexpr zv_obj_fun_builtin_var_t zv_builtin_sum_obj = zv_fun_var(1, 2, builtin_sum);

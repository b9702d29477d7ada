// Lists: construction, growth, the methods, operators, slicing and slice
// assignment, iteration and the in-place sort.
#include "py/objlist.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// Lists never have fewer than four slots.
constexpr size_t LIST_MIN_ALLOC = 4;

// The list behind self: self itself, or the native list of an instance of
// a Python subclass of list (whose methods are called with the instance).
static inline zv_obj_list_t *list_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_list_t>(zv_obj_native_self(self, &zv_type_list));
}

// The byte size of n slots; a count whose size wraps is an allocation that
// can never succeed.
static size_t slots_bytes(size_t n) {
    size_t bytes;
    if (zv_size_mul_overflows(n, sizeof(zv_obj_t), &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    return bytes;
}

// Reallocates the storage to new_alloc slots (at least len) and nulls the
// slots beyond the old capacity.
static void list_set_alloc(zv_obj_list_t *l, size_t new_alloc) {
    l->items = static_cast<zv_obj_t *>(m_realloc(l->items, slots_bytes(new_alloc)));
    if (new_alloc > l->alloc) {
        memset(l->items + l->alloc, 0, (new_alloc - l->alloc) * sizeof(zv_obj_t));
    }
    l->alloc = new_alloc;
}

static size_t checked_add(size_t a, size_t b) {
    size_t sum;
    if (zv_size_add_overflows(a, b, &sum)) {
        m_malloc_fail(SIZE_MAX);
    }
    return sum;
}

zv_obj_t zv_obj_new_list(size_t n, const zv_obj_t *items) {
    zv_obj_list_t *l = zv_obj_malloc<zv_obj_list_t>(&zv_type_list);
    size_t alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    // Slots beyond len always hold the null handle (the heap zeroes blocks).
    l->items = static_cast<zv_obj_t *>(m_malloc(slots_bytes(alloc)));
    l->alloc = alloc;
    l->len = n;
    if (items != nullptr && n > 0) {
        memcpy(l->items, items, n * sizeof(zv_obj_t));
    }
    return ZV_OBJ_FROM_PTR(l);
}

zv_obj_t zv_obj_list_append(zv_obj_t self, zv_obj_t item) {
    zv_obj_list_t *l = list_of(self);
    if (l->len >= l->alloc) {
        size_t new_alloc;
        if (zv_size_mul_overflows(l->alloc, 2, &new_alloc)) {
            m_malloc_fail(SIZE_MAX);
        }
        list_set_alloc(l, new_alloc);
    }
    l->items[l->len++] = item;
    return zv_const_none;
}

static void list_extend_from_iter(zv_obj_t self, zv_obj_t iterable) {
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(iterable, &buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        zv_obj_list_append(self, item);
    }
}

zv_obj_t zv_obj_list_extend(zv_obj_t self, zv_obj_t iterable) {
    self = zv_obj_native_self(self, &zv_type_list);
    // A list is copied in one block, and so is this very list (also when
    // given as the subclass instance around it), which iterating would
    // never finish; anything else, a subclass instance included, is
    // iterated.
    zv_obj_t other = zv_obj_native_arg(iterable, &zv_type_list);
    if (other != self && !zv_obj_is_exact_type(iterable, &zv_type_list)) {
        list_extend_from_iter(self, iterable);
        return zv_const_none;
    }
    zv_obj_list_t *l = list_of(self);
    const zv_obj_list_t *o = list_of(other);
    // Growing may run a finaliser (through a collection) that changes
    // either list within its capacity, so both lengths are read again
    // after it. (The other list may be this one.)
    for (;;) {
        size_t other_len = o->len;
        size_t need = checked_add(l->len, other_len);
        if (need <= l->alloc) {
            memcpy(l->items + l->len, o->items, other_len * sizeof(zv_obj_t));
            l->len = need;
            return zv_const_none;
        }
        list_set_alloc(l, checked_add(need, 4));
    }
}

zv_obj_t zv_obj_list_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 1, false));
    zv_obj_t list = zv_obj_new_list(0, nullptr);
    if (n_args == 1) {
        list_extend_from_iter(list, args[0]);
    }
    return list;
}

// Removes and answers item i (< len), shifting the tail down.
static zv_obj_t list_take(zv_obj_list_t *l, size_t i) {
    zv_obj_t item = l->items[i];
    size_t len = --l->len;
    memmove(l->items + i, l->items + i + 1, (len - i) * sizeof(zv_obj_t));
    l->items[len] = ZV_OBJ_NULL;
    if (l->alloc > LIST_MIN_ALLOC && 2 * len < l->alloc) {
        size_t half = l->alloc / 2;
        list_set_alloc(l, half < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : half);
    }
    return item;
}

zv_obj_t zv_obj_list_pop(zv_obj_t self, zv_obj_t index) {
    zv_obj_list_t *l = list_of(self);
    // The index is converted (which may run code that changes the list)
    // before the length is read.
    zv_int_t v = zv_get_index_value(l->base.type, index);
    if (l->len == 0) {
        zv_raise_IndexError_varg(ZV_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(ZV_QSTR_list));
    }
    return list_take(l, zv_normalise_index(v, l->len, false));
}

zv_obj_t zv_obj_list_insert(zv_obj_t self, zv_obj_t index, zv_obj_t item) {
    zv_obj_list_t *l = list_of(self);
    // The index is converted (which may run code that changes the list)
    // before the length is read.
    zv_int_t i = zv_obj_get_int(index);
    zv_int_t len = static_cast<zv_int_t>(l->len);
    if (i < 0) {
        i += len;
        if (i < 0) {
            i = 0;
        }
    }
    // Grow by one as append does, then open the gap. Growing may run a
    // finaliser that changes the list: the placeholder is last whatever the
    // length is now, and the index is kept within it.
    zv_obj_list_append(self, zv_const_none);
    size_t last = l->len - 1;
    size_t at = static_cast<size_t>(i) < last ? static_cast<size_t>(i) : last;
    memmove(l->items + at + 1, l->items + at, (last - at) * sizeof(zv_obj_t));
    l->items[at] = item;
    return zv_const_none;
}

zv_obj_t zv_obj_list_remove(zv_obj_t self, zv_obj_t value) {
    zv_obj_list_t *l = list_of(self);
    zv_seq_view_t v = zv_seq_view_list(l);
    zv_int_t i = zv_seq_find_view(&v, 0, SIZE_MAX, value);
    if (i < 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("object not in sequence"));
    }
    // The item's __eq__ may have shortened the list: a position no longer
    // in it removes nothing.
    if (static_cast<size_t>(i) < l->len) {
        list_take(l, static_cast<size_t>(i));
    }
    return zv_const_none;
}

zv_obj_t zv_obj_list_clear(zv_obj_t self) {
    zv_obj_list_t *l = list_of(self);
    l->len = 0;
    l->items = static_cast<zv_obj_t *>(m_realloc(l->items, LIST_MIN_ALLOC * sizeof(zv_obj_t)));
    memset(l->items, 0, LIST_MIN_ALLOC * sizeof(zv_obj_t));
    l->alloc = LIST_MIN_ALLOC;
    return zv_const_none;
}

void zv_obj_list_store(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    zv_obj_subscr(self, index, value);
}

void zv_obj_list_get(zv_obj_t self, size_t *len, zv_obj_t **items) {
    zv_obj_list_t *l = list_of(self);
    *len = l->len;
    *items = l->items;
}

void zv_obj_list_set_len(zv_obj_t self, size_t len) {
    zv_obj_list_t *l = list_of(self);
    if (len > l->alloc) {
        list_set_alloc(l, len);
    } else if (len < l->len) {
        memset(l->items + len, 0, (l->len - len) * sizeof(zv_obj_t));
    }
    l->len = len;
}

static zv_obj_t list_reverse(zv_obj_t self) {
    zv_obj_list_t *l = list_of(self);
    for (size_t i = 0, j = l->len; i + 1 < j; ++i) {
        --j;
        zv_obj_t t = l->items[i];
        l->items[i] = l->items[j];
        l->items[j] = t;
    }
    return zv_const_none;
}

// A new list of the items [start, start + n) of l, start + n <= l->len.
// Making it may run a finaliser (through a collection) that changes l
// within its capacity; the copy is then made again from the list as it is
// now, with the range given by range_of (called with l's length).
template <typename Range>
static zv_obj_t list_copy_range(const zv_obj_list_t *l, Range range_of) {
    for (;;) {
        size_t len = l->len;
        size_t start;
        size_t n;
        range_of(len, &start, &n);
        zv_obj_t result = zv_obj_new_list(n, nullptr);
        if (l->len == len) {
            memcpy(list_of(result)->items, l->items + start, n * sizeof(zv_obj_t));
            return result;
        }
    }
}

static zv_obj_t list_copy(zv_obj_t self) {
    const zv_obj_list_t *l = list_of(self);
    return list_copy_range(l, [](size_t len, size_t *start, size_t *n) {
        *start = 0;
        *n = len;
    });
}

static zv_obj_t list_count(zv_obj_t self, zv_obj_t value) {
    return zv_seq_count_view(zv_seq_view_list(list_of(self)), value);
}

static zv_obj_t list_index(size_t n_args, const zv_obj_t *args) {
    return zv_seq_index_view(zv_seq_view_list(list_of(args[0])), n_args, args);
}

static zv_obj_t list_pop(size_t n_args, const zv_obj_t *args) {
    return zv_obj_list_pop(args[0], n_args == 2 ? args[1] : zv_obj_new_small_int(-1));
}

// ---------------------------------------------------------------------------
// Sorting: a quicksort on the last element of each range as the pivot.

namespace {

struct sort_order_t {
    zv_obj_t key_fn;  // None: the items themselves
    zv_obj_t less;    // the answer of `<` that counts as "in order": True, or False when reversed
};

zv_obj_t sort_key(const sort_order_t *order, zv_obj_t item) {
    return order->key_fn == zv_const_none ? item : zv_call_function_1(order->key_fn, item);
}

// Inline in both cursor loops of the quicksort: it runs once per comparison.
[[gnu::always_inline]] inline bool sort_less(const sort_order_t *order, zv_obj_t a, zv_obj_t b) {
    // Two small ints: `<` answers as their words compare, as the runtime's
    // first step answers it.
    if (zv_obj_is_small_int(a) && zv_obj_is_small_int(b)) {
        return zv_obj_new_bool(static_cast<zv_int_t>(a) < static_cast<zv_int_t>(b)) == order->less;
    }
    // Two strs: ordered by their bytes, as the runtime's string step does.
    if (zv_obj_is_str(a) && zv_obj_is_str(b)) {
        return zv_obj_new_bool(zv_str_order(ZV_BINARY_OP_LESS, a, b)) == order->less;
    }
    // Two exact tuples: compared item by item, as the tuple type does.
    if (zv_obj_is_exact_type(a, &zv_type_tuple) && zv_obj_is_exact_type(b, &zv_type_tuple)) {
        const zv_obj_tuple_t *ta = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(a);
        const zv_obj_tuple_t *tb = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(b);
        // First items that are two different small ints decide at once,
        // as they decide the item-by-item comparison.
        if (ta->len != 0 && tb->len != 0) {
            zv_obj_t a0 = ta->items[0];
            zv_obj_t b0 = tb->items[0];
            if (a0 != b0 && zv_obj_is_small_int(a0) && zv_obj_is_small_int(b0)) {
                return zv_obj_new_bool(static_cast<zv_int_t>(a0) < static_cast<zv_int_t>(b0)) == order->less;
            }
        }
        return zv_obj_new_bool(zv_seq_cmp_objs(ZV_BINARY_OP_LESS, ta->items, ta->len, tb->items, tb->len)) ==
               order->less;
    }
    return zv_binary_op(ZV_BINARY_OP_LESS, a, b) == order->less;
}

// The bytes of a str item: an exact str object's from its record, an
// interned string's from its pool.
inline const uint8_t *sort_str_data(zv_obj_t o, size_t *len) {
    if (zv_obj_is_qstr(o)) {
        return zv_obj_str_get_data_no_check(o, len);
    }
    const zv_obj_str_t *s = ZV_OBJ_TO_PTR<const zv_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

// Four bytes as a big-endian word: words compare as their bytes do.
inline uint32_t load_be32(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, 4);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        w = __builtin_bswap32(w);
    }
    return w;
}

// The comparisons a whole sort can use, chosen once from its items (see
// zv_obj_list_sort). Each answers what sort_less answers for such a pair,
// with reversed telling whether `False` is the answer that counts as in
// order.
template <bool reversed>
struct small_int_less_t {
    // Two small ints compare as their words do.
    bool operator()(zv_obj_t a, zv_obj_t b) const {
        return (static_cast<zv_int_t>(a) < static_cast<zv_int_t>(b)) != reversed;
    }
};

template <bool reversed>
struct str_less_t {
    // Two strs: by their unsigned bytes, a proper prefix first.
    bool operator()(zv_obj_t a, zv_obj_t b) const {
        size_t alen;
        size_t blen;
        const uint8_t *ad = sort_str_data(a, &alen);
        const uint8_t *bd = sort_str_data(b, &blen);
        size_t n = alen < blen ? alen : blen;
        // Texts usually differ within their first bytes: the first 16 are
        // compared four at a time (as big-endian words, whose order is the
        // order of their bytes), the rest by memcmp.
        size_t head = n < 16 ? n : 16;
        size_t i = 0;
        for (; i + 4 <= head; i += 4) {
            uint32_t wa = load_be32(ad + i);
            uint32_t wb = load_be32(bd + i);
            if (wa != wb) {
                return (wa < wb) != reversed;
            }
        }
        for (; i < head; ++i) {
            if (ad[i] != bd[i]) {
                return (ad[i] < bd[i]) != reversed;
            }
        }
        int c = n > head ? memcmp(ad + head, bd + head, n - head) : 0;
        bool less = c != 0 ? c < 0 : alen < blen;
        return less != reversed;
    }
};

struct general_less_t {
    const sort_order_t *order;
    bool operator()(zv_obj_t a, zv_obj_t b) const { return sort_less(order, a, b); }
};

// Sorts items[lo .. hi] with the key function of order and the comparison
// less. The smaller side of each partition is sorted by recursion and the
// larger one by the loop, so the depth stays logarithmic.
template <typename Less>
void quicksort(zv_obj_t *items, zv_int_t lo, zv_int_t hi, const sort_order_t *order, Less less) {
    zv_cstack_check();
    while (lo < hi) {
        zv_obj_t pivot = sort_key(order, items[hi]);
        zv_int_t h = lo - 1;
        zv_int_t t = hi;
        for (;;) {
            do {
                ++h;
            } while (h < t && less(sort_key(order, items[h]), pivot));
            do {
                --t;
            } while (h < t && less(pivot, sort_key(order, items[t])));
            if (h >= t) {
                break;
            }
            zv_obj_t swap = items[h];
            items[h] = items[t];
            items[t] = swap;
        }
        zv_obj_t swap = items[h];
        items[h] = items[hi];
        items[hi] = swap;
        if (h - lo < hi - h) {
            quicksort(items, lo, h - 1, order, less);
            lo = h + 1;
        } else {
            quicksort(items, h + 1, hi, order, less);
            hi = h - 1;
        }
    }
}

// A comparison that answers as less does until `left` comparisons have been
// made, and false after that (so that the quicksort then runs to its end
// in a number of steps linear in each range, comparing nothing more).
template <typename Less>
struct budget_less_t {
    Less less;
    size_t *left;
    bool operator()(zv_obj_t a, zv_obj_t b) const {
        if (*left == 0) {
            return false;
        }
        --*left;
        return less(a, b);
    }
};

// Sorts items by before, a strict total order on distinct items, in place
// (a heapsort: no recursion, no memory).
template <typename Before>
void heap_sort(zv_obj_t *items, size_t len, Before before) {
    auto sift_down = [&](size_t root, size_t end) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= end) {
                return;
            }
            if (child + 1 < end && before(items[child], items[child + 1])) {
                ++child;
            }
            if (!before(items[root], items[child])) {
                return;
            }
            zv_obj_t swap = items[root];
            items[root] = items[child];
            items[child] = swap;
            root = child;
        }
    };
    for (size_t i = len / 2; i-- > 0;) {
        sift_down(i, len);
    }
    for (size_t end = len - 1; end > 0; --end) {
        zv_obj_t swap = items[0];
        items[0] = items[end];
        items[end] = swap;
        sift_down(0, end);
    }
}

// The quicksort with a comparison that runs no Python code and a strict
// total order lt (a < b) on distinct items. When the items are distinct
// their sorted arrangement is the only one there is, and any way of sorting
// arrives at what the quicksort arrives at; where equal items go is the
// quicksort's alone (equal strs may be distinct objects; equal small ints
// are one handle, so for them any arrangement is the quicksort's).
//
// Items in strictly ascending or strictly descending order are distinct:
// they are kept as they are or reversed in place. Otherwise the quicksort
// runs with a budget of comparisons well above what it takes on unordered
// items; on input that drives its last-element pivot towards quadratic time
// (long runs in order) the budget runs out, and the items are sorted by a
// heapsort instead, from their original order. Equal distinct objects
// found next to each other afterwards send the work back to the quicksort,
// from that original order again (kept in a copy; without room for the
// copy the quicksort sorts as usual).
template <bool reversed, bool ties_have_identity, typename Less, typename Lt>
void sort_by(zv_obj_t *items, size_t len, const sort_order_t *order, Less less, Lt lt) {
    bool ascending = lt(items[0], items[1]);
    if (ascending || lt(items[1], items[0])) {
        size_t i = 1;
        if (ascending) {
            while (i + 1 < len && lt(items[i], items[i + 1])) {
                ++i;
            }
        } else {
            while (i + 1 < len && lt(items[i + 1], items[i])) {
                ++i;
            }
        }
        if (i + 1 == len) {
            if (ascending == reversed) {
                for (size_t lo = 0, top = len - 1; lo < top; ++lo, --top) {
                    zv_obj_t swap = items[lo];
                    items[lo] = items[top];
                    items[top] = swap;
                }
            }
            return;
        }
    }
    zv_int_t hi = static_cast<zv_int_t>(len) - 1;
    constexpr size_t BUDGET_MIN_LEN = 32;
    if (len < BUDGET_MIN_LEN || len > SIZE_MAX / 128) {
        quicksort(items, 0, hi, order, less);
        return;
    }
    zv_obj_t *original = nullptr;
    if (ties_have_identity) {
        // The copy holds handles that the items array holds too.
        original = static_cast<zv_obj_t *>(m_malloc_maybe_without_collect(len * sizeof(zv_obj_t)));
        if (original == nullptr) {
            quicksort(items, 0, hi, order, less);
            return;
        }
        memcpy(original, items, len * sizeof(zv_obj_t));
    }
    size_t log2_len = 0;
    while ((size_t(1) << log2_len) < len) {
        ++log2_len;
    }
    size_t left = 3 * len * log2_len + len;
    quicksort(items, 0, hi, order, budget_less_t<Less>{less, &left});
    if (left != 0) {
        m_free(original);
        return;
    }
    auto before = [lt](zv_obj_t a, zv_obj_t b) { return reversed ? lt(b, a) : lt(a, b); };
    if (original != nullptr) {
        memcpy(items, original, len * sizeof(zv_obj_t));
    }
    heap_sort(items, len, before);
    if (original != nullptr) {
        for (size_t i = 0; i + 1 < len; ++i) {
            if (items[i] != items[i + 1] && !before(items[i], items[i + 1])) {
                memcpy(items, original, len * sizeof(zv_obj_t));
                quicksort(items, 0, hi, order, less);
                break;
            }
        }
        m_free(original);
    }
}

// Without a key function the items themselves are compared: when they are
// all small ints, or all strs, every pair takes the same branch of
// sort_less, so that branch is chosen once for the whole sort. Such
// comparisons run no Python code, so the items stay as they were checked.
// Anything else (a key function, other or mixed items) compares pair by
// pair.
template <bool reversed>
void sort_items(zv_obj_t *items, size_t len, const sort_order_t *order) {
    zv_int_t hi = static_cast<zv_int_t>(len) - 1;
    if (order->key_fn == zv_const_none) {
        bool all_small_ints = true;
        bool all_strs = true;
        for (size_t i = 0; i < len && (all_small_ints || all_strs); ++i) {
            all_small_ints = all_small_ints && zv_obj_is_small_int(items[i]);
            all_strs = all_strs && zv_obj_is_str(items[i]);
        }
        if (all_small_ints) {
            sort_by<reversed, false>(items, len, order, small_int_less_t<reversed>{}, small_int_less_t<false>{});
            return;
        }
        if (all_strs) {
            sort_by<reversed, true>(items, len, order, str_less_t<reversed>{}, str_less_t<false>{});
            return;
        }
    }
    quicksort(items, 0, hi, order, general_less_t{order});
}

}  // namespace

zv_obj_t zv_obj_list_sort(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_key, ARG_reverse };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_key, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_reverse, ZV_ARG_KW_ONLY | ZV_ARG_BOOL, {.u_bool = false}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args - 1, args + 1, kw_args, ZV_ARRAY_SIZE(allowed), allowed, vals);
    zv_obj_list_t *l = list_of(args[0]);
    if (l->len <= 1) {
        return zv_const_none;
    }
    // The key function and the comparisons are user code that may resize
    // the list: while the sort runs the list is empty, with a placeholder
    // array, so nothing can move or free the array being sorted.
    zv_obj_t *volatile items = l->items;
    const size_t len = l->len;
    const size_t alloc = l->alloc;
    zv_obj_t *const placeholder = m_new<zv_obj_t>(LIST_MIN_ALLOC);
    l->items = placeholder;
    l->len = 0;
    l->alloc = LIST_MIN_ALLOC;
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        sort_order_t order = {vals[ARG_key].u_obj, vals[ARG_reverse].u_bool ? zv_const_false : zv_const_true};
        if (vals[ARG_reverse].u_bool) {
            sort_items<true>(items, len, &order);
        } else {
            sort_items<false>(items, len, &order);
        }
        nlr_pop();
    }
    bool modified = l->items != placeholder || l->len != 0;
    l->items = items;
    l->len = len;
    l->alloc = alloc;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (modified) {
        zv_raise_ValueError(ZV_ERROR_TEXT("list modified during sort"));
    }
    return zv_const_none;
}

// ---------------------------------------------------------------------------
// Slots

static void list_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_seq_print_view(print, zv_seq_view_list(list_of(self)), "[", "]", kind);
}

static zv_obj_t list_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_list_t *l = list_of(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(l->len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(l->len));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t list_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    switch (op) {
        case ZV_BINARY_OP_ADD: {
            rhs = zv_obj_native_arg(rhs, &zv_type_list);
            if (!zv_obj_is_exact_type(rhs, &zv_type_list)) {
                return ZV_OBJ_NULL;
            }
            const zv_obj_list_t *a = list_of(lhs);
            const zv_obj_list_t *b = list_of(rhs);
            // Making the result may run a finaliser that changes an
            // operand: it is then made again for the lengths they have now.
            for (;;) {
                size_t len_a = a->len;
                size_t len_b = b->len;
                zv_obj_t result = zv_obj_new_list(checked_add(len_a, len_b), nullptr);
                if (a->len == len_a && b->len == len_b) {
                    zv_obj_t *dest = list_of(result)->items;
                    memcpy(dest, a->items, len_a * sizeof(zv_obj_t));
                    memcpy(dest + len_a, b->items, len_b * sizeof(zv_obj_t));
                    return result;
                }
            }
        }
        case ZV_BINARY_OP_INPLACE_ADD:
            zv_obj_list_extend(lhs, rhs);
            return lhs;
        case ZV_BINARY_OP_MULTIPLY:
        case ZV_BINARY_OP_REVERSE_MULTIPLY: {
            zv_int_t times;
            if (!zv_obj_get_int_maybe(rhs, &times)) {
                return ZV_OBJ_NULL;
            }
            if (times <= 0) {
                return zv_obj_new_list(0, nullptr);
            }
            const zv_obj_list_t *l = list_of(lhs);
            // As for +: made again if making it changed the operand.
            for (;;) {
                size_t len = l->len;
                size_t count = zv_seq_multiply_len(len, static_cast<size_t>(times));
                zv_obj_t result = zv_obj_new_list(count, nullptr);
                if (l->len == len) {
                    zv_seq_multiply(l->items, sizeof(zv_obj_t), len, static_cast<size_t>(times),
                                    list_of(result)->items);
                    return result;
                }
            }
        }
        case ZV_BINARY_OP_EQUAL:
        case ZV_BINARY_OP_LESS:
        case ZV_BINARY_OP_LESS_EQUAL:
        case ZV_BINARY_OP_MORE:
        case ZV_BINARY_OP_MORE_EQUAL: {
            rhs = zv_obj_native_arg(rhs, &zv_type_list);
            if (!zv_obj_is_exact_type(rhs, &zv_type_list)) {
                return op == ZV_BINARY_OP_EQUAL ? zv_const_false : ZV_OBJ_NULL;
            }
            return zv_obj_new_bool(zv_seq_cmp_views(op, zv_seq_view_list(list_of(lhs)), zv_seq_view_list(list_of(rhs))));
        }
        case ZV_BINARY_OP_CONTAINS: {
            const zv_obj_list_t *l = list_of(lhs);
            for (size_t i = 0; i < l->len; ++i) {
                if (zv_obj_equal(l->items[i], rhs)) {
                    return zv_const_true;
                }
            }
            return zv_const_false;
        }
        default:
            return ZV_OBJ_NULL;
    }
}

// self[slice] = value (value a list or a tuple; the empty tuple deletes).
// Only step 1 is supported.
static void list_assign_slice(zv_obj_t self, zv_obj_t slice, zv_obj_t value) {
    zv_obj_list_t *l = list_of(self);
    // The bounds are converted first (their __index__ may change the list);
    // everything after reads the list as it is then.
    zv_unpacked_slice_t s;
    zv_obj_slice_unpack(slice, &s);
    if (s.step != 1) {
        zv_raise_type(&zv_type_NotImplementedError);
    }
    // A list or tuple inside a subclass instance is read directly.
    value = zv_obj_native_arg(value, nullptr);
    size_t value_len;
    zv_obj_t *value_items;
    zv_obj_get_array(value, &value_len, &value_items);
    if (value == self) {
        // The storage may move below: take the items from a copy.
        value = list_copy(self);
    }
    // Growing may run a finaliser (through a collection) that changes this
    // list or the value within their capacity: the slice is resolved again
    // against the list as it is after each growth.
    size_t start;
    size_t stop;
    size_t len;
    size_t new_len;
    for (;;) {
        zv_bound_slice_t b;
        zv_seq_resolve_fast_slice(&s, l->len, &b);
        zv_obj_get_array(value, &value_len, &value_items);
        start = static_cast<size_t>(b.start);
        stop = static_cast<size_t>(b.stop);
        len = l->len;
        new_len = checked_add(len - (stop - start), value_len);
        if (new_len <= l->alloc) {
            break;
        }
        // Exactly the new length: no slack.
        list_set_alloc(l, new_len);
    }
    memmove(l->items + start + value_len, l->items + stop, (len - stop) * sizeof(zv_obj_t));
    memcpy(l->items + start, value_items, value_len * sizeof(zv_obj_t));
    if (new_len < len) {
        memset(l->items + new_len, 0, (len - new_len) * sizeof(zv_obj_t));
    }
    l->len = new_len;
}

static zv_obj_t list_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    // An instance of a Python subclass of list: its subscripts work on the
    // native list inside it.
    self = zv_obj_native_self(self, &zv_type_list);
    zv_obj_list_t *l = list_of(self);
    if (zv_obj_is_exact_type(index, &zv_type_slice)) {
        if (value != ZV_OBJ_SENTINEL) {
            list_assign_slice(self, index, value == ZV_OBJ_NULL ? zv_const_empty_tuple : value);
            return zv_const_none;
        }
        // The bounds are converted first (their __index__ may change the
        // list), then resolved against the length the list has then.
        zv_unpacked_slice_t s;
        zv_obj_slice_unpack(index, &s);
        if (s.step == 1) {
            return list_copy_range(l, [&s](size_t len, size_t *start, size_t *n) {
                zv_bound_slice_t b;
                zv_seq_resolve_fast_slice(&s, len, &b);
                *start = static_cast<size_t>(b.start);
                *n = static_cast<size_t>(b.stop - b.start);
            });
        }
        // Any other step: as for a block copy, made again if making the
        // result changed the list.
        for (;;) {
            size_t len = l->len;
            zv_bound_slice_t b;
            zv_seq_resolve_fast_slice(&s, len, &b);
            size_t count = zv_seq_slice_len(&b);
            zv_obj_t result = zv_obj_new_list(count, nullptr);
            if (l->len == len) {
                zv_seq_copy_slice(l->items, &b, count, list_of(result)->items);
                return result;
            }
        }
    }
    if (value == ZV_OBJ_NULL) {
        zv_obj_list_pop(self, index);
        return zv_const_none;
    }
    // The index is converted before the length is read.
    zv_int_t v = zv_get_index_value(l->base.type, index);
    size_t i = zv_normalise_index(v, l->len, false);
    if (value == ZV_OBJ_SENTINEL) {
        return l->items[i];
    }
    l->items[i] = value;
    return zv_const_none;
}

// The iterator: the list and the next index; the length is read at every
// step, so items appended while iterating are visited.
struct zv_obj_list_it_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_t list;
    size_t cur;
};
static_assert(sizeof(zv_obj_list_it_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t list_it_iternext(zv_obj_t self_in) {
    zv_obj_list_it_t *self = ZV_OBJ_TO_PTR<zv_obj_list_it_t>(self_in);
    const zv_obj_list_t *l = list_of(self->list);
    if (self->cur < l->len) {
        return l->items[self->cur++];
    }
    return ZV_OBJ_NULL;
}

static zv_obj_t list_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    zv_obj_list_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_list_it_t *>(iter_buf)
                                                : zv_obj_malloc<zv_obj_list_it_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = self;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// The type

namespace {

constexpr zv_obj_fun_builtin_fixed_t list_append_obj = zv_fun(zv_obj_list_append);
constexpr zv_obj_fun_builtin_fixed_t list_clear_obj = zv_fun(zv_obj_list_clear);
constexpr zv_obj_fun_builtin_fixed_t list_copy_obj = zv_fun(list_copy);
constexpr zv_obj_fun_builtin_fixed_t list_count_obj = zv_fun(list_count);
constexpr zv_obj_fun_builtin_fixed_t list_extend_obj = zv_fun(zv_obj_list_extend);
constexpr zv_obj_fun_builtin_var_t list_index_obj = zv_fun_var(2, 4, list_index);
constexpr zv_obj_fun_builtin_fixed_t list_insert_obj = zv_fun(zv_obj_list_insert);
constexpr zv_obj_fun_builtin_var_t list_pop_obj = zv_fun_var(1, 2, list_pop);
constexpr zv_obj_fun_builtin_fixed_t list_remove_obj = zv_fun(zv_obj_list_remove);
constexpr zv_obj_fun_builtin_fixed_t list_reverse_obj = zv_fun(list_reverse);
constexpr zv_obj_fun_builtin_var_t list_sort_obj = zv_fun_var(1, 1, zv_obj_list_sort);

const zv_rom_map_elem_t list_locals_table[] = {
    ZV_ROW(ZV_QSTR_append, list_append_obj),
    ZV_ROW(ZV_QSTR_clear, list_clear_obj),
    ZV_ROW(ZV_QSTR_copy, list_copy_obj),
    ZV_ROW(ZV_QSTR_count, list_count_obj),
    ZV_ROW(ZV_QSTR_extend, list_extend_obj),
    ZV_ROW(ZV_QSTR_index, list_index_obj),
    ZV_ROW(ZV_QSTR_insert, list_insert_obj),
    ZV_ROW(ZV_QSTR_pop, list_pop_obj),
    ZV_ROW(ZV_QSTR_remove, list_remove_obj),
    ZV_ROW(ZV_QSTR_reverse, list_reverse_obj),
    ZV_ROW(ZV_QSTR_sort, list_sort_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(zv_list_locals_dict, list_locals_table);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_list, ZV_QSTR_list, ZV_TYPE_FLAG_JSON_PRINTABLE | ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, zv_obj_list_make_new,
                         print, list_print,
                         unary_op, list_unary_op,
                         binary_op, list_binary_op,
                         subscr, list_subscr,
                         getiter, list_getiter,
                         locals_dict, &zv_list_locals_dict);

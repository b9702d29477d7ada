// Tuples: construction, printing, hashing, operators, indexing and slicing,
// iteration and the count and index methods. The operations accept any
// object with the tuple layout (named tuples share them).
#include "py/objtuple.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Stores a tuple's length and items in one block and supplies the operations that the type record
// at the end ties together. The unary, binary and subscript operators first pass their operand
// through tuple_native and answer ZV_OBJ_NULL when it is no tuple, while count and index reach the
// items through tuple_self. Creation goes through zv_obj_new_tuple, which answers this one shared
// static object for length zero, so an empty result must never be written to or handed to m_free.
// A tuple made without source items has to be filled by its creator before anyone else sees it.
const zv_obj_tuple_t zv_const_empty_tuple_obj = {{&zv_type_tuple}, 0, {}};

// A product too large for size_t is reported as a failed allocation. If it wrapped instead, the
// block would be too small for its items: with 4-byte slots, n = 0x40000000 would come out as 0
// bytes.
static size_t slots_bytes(size_t n) {
    size_t bytes;
    if (zv_size_mul_overflows(n, sizeof(zv_obj_t), &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    return bytes;
}

zv_obj_t zv_obj_new_tuple(size_t n, const zv_obj_t *items) {
    if (n == 0) {
        return zv_const_empty_tuple;
    }
    size_t bytes = slots_bytes(n);
    zv_obj_tuple_t *t = zv_obj_malloc<zv_obj_tuple_t>(&zv_type_tuple, bytes);
    t->len = n;
    // A null items leaves the slots for the caller to fill, as concatenation and repetition below
    // do.
    if (items != nullptr) {
        // Most tuples are pairs and triples: copied without a call.
        if (n <= 4) {
            for (size_t i = 0; i < n; ++i) {
                t->items[i] = items[i];
            }
        } else {
            memcpy(t->items, items, bytes);
        }
    }
    return ZV_OBJ_FROM_PTR(t);
}

// The cast is unchecked, so self must already have the tuple layout. The items pointer leads into
// the tuple itself, not to a copy, and is good only while the tuple lives.
void zv_obj_tuple_get(zv_obj_t self, size_t *len, zv_obj_t **items) {
    zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    *len = t->len;
    *items = t->items;
}

void zv_obj_tuple_del(zv_obj_t self) {
    // The empty tuple is static storage shared by all its users and never came from the heap.
    if (self != zv_const_empty_tuple) {
        m_free(ZV_OBJ_TO_PTR(self));
    }
}

// The tuple behind o: o itself when its type has the tuple layout (its
// iterator is the tuple's), the native part of an instance of a Python
// subclass of tuple, else null.
static zv_obj_tuple_t *tuple_native(zv_obj_t o) {
    // A value that is not an object pointer has no type field to read.
    if (!zv_obj_is_obj(o)) {
        return nullptr;
    }
    // An exact tuple is its own native part.
    if (ZV_OBJ_TO_PTR<zv_obj_base_t>(o)->type == &zv_type_tuple) {
        return ZV_OBJ_TO_PTR<zv_obj_tuple_t>(o);
    }
    o = zv_obj_native_arg(o, &zv_type_tuple);
    const zv_obj_type_t *type = zv_obj_get_type(o);
    // The iter slot is compared as a getiter only when no iterator flag is set. A type that
    // installs zv_obj_tuple_getiter thereby promises the tuple layout, because the cast below
    // relies on nothing else.
    if (ZV_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & ZV_TYPE_FLAG_ITER_MASK) &&
        ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, getiter) == zv_obj_tuple_getiter) {
        return ZV_OBJ_TO_PTR<zv_obj_tuple_t>(o);
    }
    return nullptr;
}

// tuple() is the empty tuple, tuple(t) of an exact tuple is t itself;
// anything else is collected into a temporary buffer first.
zv_obj_t zv_obj_tuple_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 1, false));
    if (n_args == 0) {
        return zv_const_empty_tuple;
    }
    // Sharing is possible because tuples are immutable. An instance of a subclass fails this exact
    // test and is iterated into a plain tuple.
    if (zv_obj_is_exact_type(args[0], &zv_type_tuple)) {
        return args[0];
    }
    size_t alloc = 4;
    size_t len = 0;
    zv_obj_t *items = static_cast<zv_obj_t *>(m_malloc(slots_bytes(alloc)));
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(args[0], &buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        // The buffer doubles when full, so nine items take it from 4 to 8 to 16 slots; the final
        // tuple then gets exactly nine.
        if (len == alloc) {
            size_t new_alloc;
            if (zv_size_mul_overflows(alloc, 2, &new_alloc)) {
                m_malloc_fail(SIZE_MAX);
            }
            items = static_cast<zv_obj_t *>(m_realloc(items, slots_bytes(new_alloc)));
            alloc = new_alloc;
        }
        items[len++] = item;
    }
    zv_obj_t result = zv_obj_new_tuple(len, items);
    m_free(items);
    return result;
}

void zv_seq_print_view(const zv_print_t *print, zv_seq_view_t v, const char *open, const char *close,
                       zv_print_kind_t kind) {
    const char *sep = ", ";
    if (kind == PRINT_JSON) {
        // JSON output always goes to the extended sink with its separators.
        sep = reinterpret_cast<const zv_print_ext_t *>(print)->item_separator;
    } else {
        // Items inside a tuple print as repr even under str(), so a string item keeps its quotes.
        kind = PRINT_REPR;
    }
    zv_print_str(print, open);
    for (size_t i = 0; i < v.len; ++i) {
        if (i > 0) {
            zv_print_str(print, sep);
        }
        zv_obj_print_helper(print, v.items[i], kind);
        // Printing an item can run Python code, so the view is refreshed before the loop reads its
        // length and items again.
        zv_seq_view_reload(&v);
    }
    zv_print_str(print, close);
}

void zv_obj_print_sequence(const zv_print_t *print, const zv_obj_t *items, size_t len,
                           const char *open, const char *close, zv_print_kind_t kind) {
    zv_seq_print_view(print, zv_seq_view_fixed(items, len), open, close, kind);
}

bool zv_seq_equal_objs(const zv_obj_t *a, size_t alen, const zv_obj_t *b, size_t blen) {
    // Equal lengths also keep b[i] in range below.
    if (alen != blen) {
        return false;
    }
    for (size_t i = 0; i < alen; ++i) {
        if (!zv_obj_equal(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

void zv_obj_tuple_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    if (kind == PRINT_JSON) {
        zv_obj_print_sequence(print, t->items, t->len, "[", "]", kind);
    } else {
        // A one-item tuple keeps its trailing comma.
        zv_obj_print_sequence(print, t->items, t->len, "(", t->len == 1 ? ",)" : ")", kind);
    }
}

zv_obj_t zv_obj_tuple_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_tuple_t *t = tuple_native(self);
    if (t == nullptr) {
        return ZV_OBJ_NULL;
    }
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(t->len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(t->len));
        case ZV_UNARY_OP_HASH: {
            // A fixed seed (the empty tuple's identity) plus the items'
            // hashes, wrapped to a small int.
            zv_uint_t hash = static_cast<zv_uint_t>(zv_const_empty_tuple);
            // The sum is unsigned, so it wraps without undefined behaviour. Addition ignores
            // order: (1, 2) and (2, 1) hash alike and are told apart by comparison.
            for (size_t i = 0; i < t->len; ++i) {
                hash += static_cast<zv_uint_t>(zv_obj_get_int_truncated(zv_unary_op(ZV_UNARY_OP_HASH, t->items[i])));
            }
            return zv_obj_new_small_int(static_cast<zv_int_t>(hash));
        }
        default:
            return ZV_OBJ_NULL;
    }
}

zv_obj_t zv_obj_tuple_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    const zv_obj_tuple_t *a = tuple_native(lhs);
    if (a == nullptr) {
        return ZV_OBJ_NULL;
    }
    switch (op) {
        case ZV_BINARY_OP_ADD: {
            const zv_obj_tuple_t *b = tuple_native(rhs);
            if (b == nullptr) {
                return ZV_OBJ_NULL;
            }
            size_t len;
            if (zv_size_add_overflows(a->len, b->len, &len)) {
                m_malloc_fail(SIZE_MAX);
            }
            zv_obj_t result = zv_obj_new_tuple(len, nullptr);
            // With a zero length the result is the shared empty tuple, which must stay untouched.
            if (len > 0) {
                zv_obj_tuple_t *r = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(result);
                memcpy(r->items, a->items, a->len * sizeof(zv_obj_t));
                memcpy(r->items + a->len, b->items, b->len * sizeof(zv_obj_t));
            }
            return result;
        }
        case ZV_BINARY_OP_MULTIPLY:
        // Both forms expect the tuple in lhs and the count in rhs, so a reversed multiplication
        // must arrive with its operands already swapped.
        case ZV_BINARY_OP_REVERSE_MULTIPLY: {
            zv_int_t times;
            if (!zv_obj_get_int_maybe(rhs, &times)) {
                return ZV_OBJ_NULL;
            }
            // This also keeps a negative count from turning into a huge size_t in the casts below.
            // Past this point count is at least 1, so the result is a fresh tuple that may be
            // filled: (1, 2) * 3 gives count 6.
            if (times <= 0 || a->len == 0) {
                return zv_const_empty_tuple;
            }
            size_t count = zv_seq_multiply_len(a->len, static_cast<size_t>(times));
            zv_obj_t result = zv_obj_new_tuple(count, nullptr);
            zv_seq_multiply(a->items, sizeof(zv_obj_t), a->len, static_cast<size_t>(times),
                            ZV_OBJ_TO_PTR<zv_obj_tuple_t>(result)->items);
            return result;
        }
        case ZV_BINARY_OP_EQUAL:
        case ZV_BINARY_OP_LESS:
        case ZV_BINARY_OP_LESS_EQUAL:
        case ZV_BINARY_OP_MORE:
        case ZV_BINARY_OP_MORE_EQUAL: {
            const zv_obj_tuple_t *b = tuple_native(rhs);
            if (b == nullptr) {
                return ZV_OBJ_NULL;
            }
            return zv_obj_new_bool(zv_seq_cmp_objs(op, a->items, a->len, b->items, b->len));
        }
        // Here rhs is the item sought, not a second tuple, so it is not passed through
        // tuple_native.
        case ZV_BINARY_OP_CONTAINS:
            for (size_t i = 0; i < a->len; ++i) {
                if (zv_obj_equal(a->items[i], rhs)) {
                    return zv_const_true;
                }
            }
            return zv_const_false;
        default:
            return ZV_OBJ_NULL;
    }
}

zv_obj_t zv_obj_tuple_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    // Anything but the sentinel asks for a store or a delete, which a tuple does not support.
    if (value != ZV_OBJ_SENTINEL) {
        return ZV_OBJ_NULL;
    }
    zv_obj_tuple_t *t = tuple_native(self);
    if (t == nullptr) {
        return ZV_OBJ_NULL;
    }
    if (zv_obj_is_exact_type(index, &zv_type_slice)) {
        zv_bound_slice_t b;
        if (!zv_seq_get_fast_slice_indexes(t->len, index, &b)) {
            zv_raise_NotImplementedError(ZV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (10, 20, 30, 40)[1:3], start is 1 and stop is 3, so two items are copied from items
        // + 1. The cast to size_t relies on stop not being below start.
        return zv_obj_new_tuple(static_cast<size_t>(b.stop - b.start), t->items + b.start);
    }
    return t->items[zv_get_index(t->base.type, t->len, index, false)];
}

// The iterator keeps its step function in the object, beside a type that is not specific to
// tuples. It refers to the tuple rather than copying the items.
struct zv_obj_tuple_it_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_tuple_t *tuple;
    size_t cur;
};
// zv_obj_tuple_getiter may build the iterator inside a caller's zv_obj_iter_buf_t, so a field
// added here must not make it outgrow that buffer.
static_assert(sizeof(zv_obj_tuple_it_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t tuple_it_iternext(zv_obj_t self_in) {
    zv_obj_tuple_it_t *self = ZV_OBJ_TO_PTR<zv_obj_tuple_it_t>(self_in);
    // Once exhausted, cur stays at len, so further calls keep answering ZV_OBJ_NULL.
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return ZV_OBJ_NULL;
}

zv_obj_t zv_obj_tuple_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    // With a caller's buffer nothing is allocated, but the iterator is then valid only as long as
    // that buffer. A null iter_buf gives one on the heap.
    zv_obj_tuple_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_tuple_it_t *>(iter_buf)
                                                : zv_obj_malloc<zv_obj_tuple_it_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

namespace {

// The tuple a method works on: self, or the native tuple of an instance of a
// Python subclass.
const zv_obj_tuple_t *tuple_self(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<const zv_obj_tuple_t>(zv_obj_native_self(self, &zv_type_tuple));
}

zv_obj_t tuple_count(zv_obj_t self, zv_obj_t value) {
    const zv_obj_tuple_t *t = tuple_self(self);
    return zv_seq_count_obj(t->items, t->len, value);
}

zv_obj_t tuple_index(size_t n_args, const zv_obj_t *args) {
    const zv_obj_tuple_t *t = tuple_self(args[0]);
    // args is passed on whole, with self still in args[0].
    return zv_seq_index_obj(t->items, t->len, n_args, args);
}

constexpr zv_obj_fun_builtin_fixed_t tuple_count_obj = zv_fun(tuple_count);
// Two to four arguments counting self: the value, then an optional start and stop.
constexpr zv_obj_fun_builtin_var_t tuple_index_obj = zv_fun_var(2, 4, tuple_index);

const zv_rom_map_elem_t tuple_locals_table[] = {
    ZV_ROW(ZV_QSTR_count, tuple_count_obj),
    ZV_ROW(ZV_QSTR_index, tuple_index_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(zv_tuple_locals_dict, tuple_locals_table);

// The getiter entry doubles as the mark tuple_native looks for, so another type with the tuple
// layout needs this same getiter for the operators to accept its instances.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_tuple, ZV_QSTR_tuple, ZV_TYPE_FLAG_JSON_PRINTABLE | ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, zv_obj_tuple_make_new,
                         print, zv_obj_tuple_print,
                         unary_op, zv_obj_tuple_unary_op,
                         binary_op, zv_obj_tuple_binary_op,
                         subscr, zv_obj_tuple_subscr,
                         getiter, zv_obj_tuple_getiter,
                         locals_dict, &zv_tuple_locals_dict);

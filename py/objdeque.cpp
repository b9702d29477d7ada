// deque: appending and popping at both ends, extend, length, truth,
// indexing from the left end and iteration.
#include "py/objdeque.h"

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objtype.h"
#include "py/runtime.h"

// The deque behind self: self itself, or the native deque of an instance of
// a Python subclass (whose methods and subscripts are called with the
// instance).
static inline zv_obj_deque_t *deque_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_deque_t>(zv_obj_native_self(self, &zv_type_deque));
}

// Equal indices mean empty, so at most alloc - 1 items fit. When i_put has wrapped round below
// i_get, alloc is added back: with alloc 4, i_get 3 and i_put 1 the length is 1 + 4 - 3 = 2, in
// slots 3 and 0.
static size_t deque_len(const zv_obj_deque_t *d) {
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

static zv_obj_t deque_append(zv_obj_t self, zv_obj_t item) {
    zv_obj_deque_t *d = deque_of(self);
    size_t next_put = d->i_put + 1 == d->alloc ? 0 : d->i_put + 1;
    // Tested before anything is written, so a refused append leaves the deque as it was.
    if ((d->flags & ZV_DEQUE_FLAG_CHECK_OVERFLOW) && next_put == d->i_get) {
        zv_raise_IndexError(ZV_ERROR_TEXT("full"));
    }
    d->items[d->i_put] = item;
    d->i_put = next_put;
    // With alloc 3, i_get 0 and i_put 2, the item goes into slot 2 and i_put wraps to 0, meeting
    // i_get; i_get then moves to 1 and slot 0 is cleared. With maxlen 0 the single slot is written
    // and cleared again, so the deque stays empty.
    if (d->i_put == d->i_get) {
        // Full: the oldest item goes, and its slot becomes the free one.
        d->i_get = d->i_get + 1 == d->alloc ? 0 : d->i_get + 1;
        d->items[d->i_put] = ZV_OBJ_NULL;
    }
    return zv_const_none;
}

static zv_obj_t deque_appendleft(zv_obj_t self, zv_obj_t item) {
    zv_obj_deque_t *d = deque_of(self);
    size_t prev_get = d->i_get == 0 ? d->alloc - 1 : d->i_get - 1;
    if ((d->flags & ZV_DEQUE_FLAG_CHECK_OVERFLOW) && prev_get == d->i_put) {
        zv_raise_IndexError(ZV_ERROR_TEXT("full"));
    }
    // i_get names an occupied slot, so it steps back before the store, whereas i_put names a free
    // slot and deque_append stores before moving it.
    d->i_get = prev_get;
    d->items[d->i_get] = item;
    if (d->i_get == d->i_put) {
        // Full: the newest item goes.
        d->i_put = d->i_put == 0 ? d->alloc - 1 : d->i_put - 1;
        // Clearing the slot stops the ring from referring to the item it dropped.
        d->items[d->i_put] = ZV_OBJ_NULL;
    }
    return zv_const_none;
}

ZV_NORETURN static void raise_empty(void) {
    zv_raise_IndexError(ZV_ERROR_TEXT("empty"));
}

static zv_obj_t deque_pop(zv_obj_t self) {
    zv_obj_deque_t *d = deque_of(self);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    // i_put is one past the newest item, so it steps back first and then names the slot to empty.
    d->i_put = d->i_put == 0 ? d->alloc - 1 : d->i_put - 1;
    zv_obj_t item = d->items[d->i_put];
    d->items[d->i_put] = ZV_OBJ_NULL;
    return item;
}

static zv_obj_t deque_popleft(zv_obj_t self) {
    zv_obj_deque_t *d = deque_of(self);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    // The item is taken out before its slot is cleared and i_get moves on.
    zv_obj_t item = d->items[d->i_get];
    d->items[d->i_get] = ZV_OBJ_NULL;
    d->i_get = d->i_get + 1 == d->alloc ? 0 : d->i_get + 1;
    return item;
}

static zv_obj_t deque_extend(zv_obj_t self, zv_obj_t iterable) {
    self = zv_obj_native_self(self, &zv_type_deque);
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(iterable, &buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        // Going through deque_append applies its rules to each item: with maxlen 2, extending an
        // empty deque by 1, 2, 3 leaves 2, 3. With the overflow flag the third append raises while
        // 1 and 2 stay stored.
        deque_append(self, item);
    }
    return zv_const_none;
}

// deque(iterable, maxlen[, flags]).
static zv_obj_t deque_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(2, 3, false));
    zv_int_t maxlen = zv_obj_get_int(args[1]);
    // There is no unbounded form, so a negative maxlen is an error.
    if (maxlen < 0) {
        zv_raise_type(&zv_type_ValueError);
    }
    zv_int_t flags = n_args == 3 ? zv_obj_get_int(args[2]) : 0;
    // maxlen + 1 slots; a count whose size wraps can never be allocated.
    size_t alloc, bytes;
    if (zv_size_add_overflows(static_cast<size_t>(maxlen), 1, &alloc) ||
        zv_size_mul_overflows(alloc, sizeof(zv_obj_t), &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    zv_obj_deque_t *d = zv_obj_malloc<zv_obj_deque_t>(&zv_type_deque);
    d->items = static_cast<zv_obj_t *>(m_malloc0(bytes));
    d->alloc = alloc;
    d->i_get = 0;
    d->i_put = 0;
    d->flags = flags;
    zv_obj_t self = ZV_OBJ_FROM_PTR(d);
    // All fields must be set by now, since the initial items go through deque_append, which uses
    // the indices, the size and the flags.
    deque_extend(self, args[0]);
    return self;
}

static zv_obj_t deque_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_deque_t *d = deque_of(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(d->i_get != d->i_put);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(deque_len(d)));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t deque_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value == ZV_OBJ_NULL) {
        return ZV_OBJ_NULL;
    }
    zv_obj_deque_t *d = deque_of(self);
    // The index is converted (which may run code that changes the deque)
    // before the length is read.
    zv_int_t v = zv_get_index_value(d->base.type, index);
    size_t i = zv_normalise_index(v, deque_len(d), false);
    size_t slot = d->i_get + i;
    if (slot >= d->alloc) {
        slot -= d->alloc;
    }
    if (value == ZV_OBJ_SENTINEL) {
        return d->items[slot];
    }
    d->items[slot] = value;
    return zv_const_none;
}

// The iterator walks from the left end by position, so changes at the
// ends while iterating are followed as for a list.
struct zv_obj_deque_it_t {
    // The first two members match those of dict_iter_t, as both iterators use
    // zv_type_polymorph_iter, so their layout must stay in step.
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_t deque;
    size_t cur;
};
// deque_getiter may build the iterator inside the caller's buffer, which must be large enough.
static_assert(sizeof(zv_obj_deque_it_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t deque_it_iternext(zv_obj_t self_in) {
    zv_obj_deque_it_t *it = ZV_OBJ_TO_PTR<zv_obj_deque_it_t>(self_in);
    const zv_obj_deque_t *d = deque_of(it->deque);
    // The length is computed anew at each step. Positions count from the current left end, so a
    // popleft during the walk skips an item: after a of a, b, c is given, cur is 1, and popping a
    // makes c the item at position 1.
    if (it->cur >= deque_len(d)) {
        return ZV_OBJ_NULL;
    }
    size_t slot = d->i_get + it->cur++;
    if (slot >= d->alloc) {
        slot -= d->alloc;
    }
    return d->items[slot];
}

// With a buffer the iterator lives only as long as that buffer; a null one gives a heap object.
// The deque is kept as passed, possibly a subclass instance, which is why each step unwraps it
// with deque_of.
static zv_obj_t deque_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    zv_obj_deque_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_deque_it_t *>(iter_buf)
                                                : zv_obj_malloc<zv_obj_deque_it_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = self;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

namespace {

constexpr zv_obj_fun_builtin_fixed_t deque_append_obj = zv_fun(deque_append);
constexpr zv_obj_fun_builtin_fixed_t deque_appendleft_obj = zv_fun(deque_appendleft);
constexpr zv_obj_fun_builtin_fixed_t deque_extend_obj = zv_fun(deque_extend);
constexpr zv_obj_fun_builtin_fixed_t deque_pop_obj = zv_fun(deque_pop);
constexpr zv_obj_fun_builtin_fixed_t deque_popleft_obj = zv_fun(deque_popleft);

const zv_rom_map_elem_t deque_locals_table[] = {
    ZV_ROW(ZV_QSTR_append, deque_append_obj),
    ZV_ROW(ZV_QSTR_appendleft, deque_appendleft_obj),
    ZV_ROW(ZV_QSTR_extend, deque_extend_obj),
    ZV_ROW(ZV_QSTR_pop, deque_pop_obj),
    ZV_ROW(ZV_QSTR_popleft, deque_popleft_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(zv_deque_locals_dict, deque_locals_table);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_deque, ZV_QSTR_deque, ZV_TYPE_FLAG_NONE,
                         make_new, deque_make_new,
                         unary_op, deque_unary_op,
                         subscr, deque_subscr,
                         getiter, deque_getiter,
                         locals_dict, &zv_deque_locals_dict);

// Iteration and sequence unpacking.
#include "py/nlr.h"
#include "py/native.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/state.h"

// An iterator over an object with __getitem__: calls it with 0, 1, 2 ...
// until IndexError.
struct zv_obj_getitem_iter_t {
    zv_obj_base_t base;
    // Slots 0 and 1 hold what zv_load_method_maybe returned and slot 2 the index, so the array can
    // be passed to zv_call_method_n_kw as it stands.
    zv_obj_t args[3];  // the method, self, the index
};
// zv_getiter builds this record inside the caller's zv_obj_iter_buf_t, so it must not outgrow that
// buffer.
static_assert(sizeof(zv_obj_getitem_iter_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t getitem_iternext(zv_obj_t self_in) {
    zv_obj_getitem_iter_t *self = ZV_OBJ_TO_PTR<zv_obj_getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_obj_t value = zv_call_method_n_kw(1, 0, self->args);
        // The index advances only after the call has returned. When __getitem__ raises, it stays
        // put, and a later call asks for the same index again.
        self->args[2] = zv_obj_new_small_int(zv_obj_small_int_value(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    zv_obj_t exc = ZV_OBJ_FROM_PTR(nlr.ret_val);
    // Both exceptions mean a normal end, reported as ZV_OBJ_NULL. Anything else is raised again
    // below.
    if (zv_obj_exception_match(exc, &zv_type_StopIteration) || zv_obj_exception_match(exc, &zv_type_IndexError)) {
        return ZV_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_getitem_iter, ZV_QSTR_iterator, ZV_TYPE_FLAG_ITER_NEXT, iternext, getitem_iternext);

// Returns null when the type has no native next function; callers then fall back to a Python-level
// __next__.
zv_iternext_fun_t type_get_iternext(const zv_obj_type_t *type) {
    switch (type->flags & ZV_TYPE_FLAG_ITER_MASK) {
        case ZV_TYPE_FLAG_ITER_NEXT:
            return ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, iternext);
        case ZV_TYPE_FLAG_ITER_CUSTOM:
            return ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, iter_custom)->iternext;
        case ZV_TYPE_FLAG_ITER_STREAM:
            // Streams read line by line.
            return zv_stream_unbuffered_iter;
        default:
            return nullptr;
    }
}

// The iterator may be built inside iter_buf, so the buffer has to outlive its use. Pass null when
// the iterator must survive the caller's frame; it then goes on the heap.
zv_obj_t zv_getiter(zv_obj_t obj, zv_obj_iter_buf_t *iter_buf) {
    const zv_obj_type_t *type = zv_obj_get_type(obj);
    if (type->flags & ZV_TYPE_FLAG_ITER_NEXT) {
        // Its own iterator: an iterator type, or a stream (read by lines).
        return obj;
    }
    if (ZV_OBJ_TYPE_HAS_SLOT(type, iter)) {
        zv_getiter_fun_t getiter = (type->flags & ZV_TYPE_FLAG_ITER_MASK) == ZV_TYPE_FLAG_ITER_CUSTOM
                                       ? ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, iter_custom)->getiter
                                       : ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, getiter);
        // The instance slot allocates a buffer itself, and only when it
        // needs one (a Python __iter__ makes its own iterator).
        if (iter_buf == nullptr && getiter != zv_obj_instance_getiter) {
            // If the slot below answers ZV_OBJ_NULL, the __getitem__ path finds iter_buf set and
            // reuses this block, giving it its own type.
            iter_buf = zv_obj_malloc<zv_obj_iter_buf_t>(&zv_type_polymorph_iter);
        }
        zv_obj_t it = getiter(obj, iter_buf);
        if (it != ZV_OBJ_NULL) {
            return it;
        }
    }
    zv_obj_t dest[2];
    zv_load_method_maybe(obj, ZV_QSTR___getitem__, dest);
    if (dest[0] != ZV_OBJ_NULL) {
        zv_obj_getitem_iter_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_getitem_iter_t *>(iter_buf)
                                                        : zv_obj_malloc<zv_obj_getitem_iter_t>(&zv_type_getitem_iter);
        it->base.type = &zv_type_getitem_iter;
        it->args[0] = dest[0];
        it->args[1] = dest[1];
        it->args[2] = zv_obj_new_small_int(0);
        return ZV_OBJ_FROM_PTR(it);
    }
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%q' object isn't iterable"), zv_obj_get_type_qstr(obj));
}

// Calls __next__ of an object without a native next-item function.
static zv_obj_t call_dunder_next(zv_obj_t it) {
    zv_obj_t dest[2];
    zv_load_method_maybe(it, ZV_QSTR___next__, dest);
    if (dest[0] == ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%q' object isn't an iterator"), zv_obj_get_type_qstr(it));
    }
    return zv_call_method_n_kw(0, 0, dest);
}

// The end shows up in two ways here: a native function returns ZV_OBJ_NULL, while a Python
// __next__ lets its StopIteration propagate. zv_iternext turns both into ZV_OBJ_NULL.
zv_obj_t zv_iternext_allow_raise(zv_obj_t it) {
    zv_iternext_fun_t next = type_get_iternext(zv_obj_get_type(it));
    if (next != nullptr) {
        // Cleared first, so that a stop value left by an earlier iterator is not taken for this
        // one's.
        ZV_STATE_THREAD(stop_iteration_arg) = ZV_OBJ_NULL;
        return next(it);
    }
    return call_dunder_next(it);
}

zv_obj_t zv_iternext(zv_obj_t it) {
    zv_cstack_check();
    zv_iternext_fun_t next = type_get_iternext(zv_obj_get_type(it));
    if (next != nullptr) {
        ZV_STATE_THREAD(stop_iteration_arg) = ZV_OBJ_NULL;
        return next(it);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_obj_t value = call_dunder_next(it);
        nlr_pop();
        return value;
    }
    zv_obj_t exc = ZV_OBJ_FROM_PTR(nlr.ret_val);
    if (zv_obj_exception_match(exc, &zv_type_StopIteration)) {
        // The exception is swallowed here, so its value is kept in the thread state for whoever
        // needs the iterator's result.
        ZV_STATE_THREAD(stop_iteration_arg) = zv_obj_exception_get_value(exc);
        return ZV_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

// next(it): there is no default-value form; the end raises StopIteration
// carrying the iterator's stop value.
static zv_obj_t builtin_next(zv_obj_t it) {
    zv_obj_t value = zv_iternext_allow_raise(it);
    // Only native iterators get here with null; a StopIteration from a Python __next__ has already
    // passed through with its own value.
    if (value == ZV_OBJ_NULL) {
        zv_raise_StopIteration(ZV_STATE_THREAD(stop_iteration_arg));
    }
    return value;
}

constexpr zv_obj_fun_builtin_fixed_t zv_builtin_next_obj = zv_fun(builtin_next);

// ---------------------------------------------------------------------------
// Unpacking: element i goes to items[num - 1 - i], so the first element
// ends up on top of the stack.

ZV_NORETURN static void raise_need_more(size_t have) {
    // The argument is the number of items found, not the number wanted: unpacking [1, 2] into
    // three names reports 2.
    zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("need more than %d values to unpack"),
                      static_cast<int>(have));
}

void zv_unpack_sequence(zv_obj_t seq, size_t num, zv_obj_t *items) {
    // Exact types only: a subclass may define its own __iter__, so it takes the iterator path
    // below.
    if (zv_obj_is_exact_type(seq, &zv_type_tuple) || zv_obj_is_exact_type(seq, &zv_type_list)) {
        size_t len;
        zv_obj_t *elems;
        zv_obj_get_array(seq, &len, &elems);
        if (len < num) {
            raise_need_more(len);
        }
        if (len > num) {
            zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("too many values to unpack (expected %d)"),
                              static_cast<int>(num));
        }
        // With num 3 and (10, 20, 30), items becomes 30, 20, 10. Both length checks come first, so
        // a failure on this path leaves items untouched.
        for (size_t i = 0; i < num; ++i) {
            items[num - 1 - i] = elems[i];
        }
        return;
    }
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(seq, &buf);
    for (size_t i = 0; i < num; ++i) {
        zv_obj_t item = zv_iternext(it);
        if (item == ZV_OBJ_NULL) {
            raise_need_more(i);
        }
        // Written as the items arrive, so a short iterator leaves items partly filled when the
        // error is raised.
        items[num - 1 - i] = item;
    }
    // One more item is requested to detect a surplus, so a surplus item is consumed from the
    // iterator before the error.
    if (zv_iternext(it) != ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("too many values to unpack (expected %d)"),
                          static_cast<int>(num));
    }
}

void zv_unpack_ex(zv_obj_t seq, size_t num, zv_obj_t *items) {
    // The low byte counts the names before the star, the next byte those after it. For a, *b, c, d
    // num is 0x201: left 1, right 2, and four slots are filled.
    size_t left = num & 0xff;
    size_t right = (num >> 8) & 0xff;
    // Slots: [0, right) the last elements reversed, [right] the middle list,
    // then the first `left` elements reversed.
    if (zv_obj_is_exact_type(seq, &zv_type_tuple) || zv_obj_is_exact_type(seq, &zv_type_list)) {
        // Making the middle list may run a finaliser (through a
        // collection) that changes a list being unpacked: it is then made
        // again for the length the list has now.
        for (;;) {
            size_t len;
            zv_obj_t *elems;
            zv_obj_get_array(seq, &len, &elems);
            // Must precede the subtraction below, which would wrap around for a sequence that is
            // too short.
            if (len < left + right) {
                raise_need_more(len);
            }
            zv_obj_t middle = zv_obj_new_list(len - left - right, nullptr);
            // The array is fetched again because the allocation may have changed the list, leaving
            // the earlier len and elems stale.
            zv_obj_get_array(seq, &len, &elems);
            if (len < left + right || len - left - right != ZV_OBJ_TO_PTR<zv_obj_list_t>(middle)->len) {
                continue;
            }
            // Nothing from here to the return allocates, so elems stays valid throughout the
            // copying.
            memcpy(ZV_OBJ_TO_PTR<zv_obj_list_t>(middle)->items, elems + left, (len - left - right) * sizeof(zv_obj_t));
            for (size_t i = 0; i < left; ++i) {
                items[right + left - i] = elems[i];
            }
            items[right] = middle;
            for (size_t j = 0; j < right; ++j) {
                // With left 1, right 2 and [1, 2, 3, 4, 5], slot 3 gets 1, slot 2 gets [2, 3],
                // slot 1 gets 4 and slot 0 gets 5.
                items[right - 1 - j] = elems[len - right + j];
            }
            return;
        }
    }
    zv_obj_iter_buf_t buf;
    zv_obj_t it = zv_getiter(seq, &buf);
    for (size_t i = 0; i < left; ++i) {
        zv_obj_t item = zv_iternext(it);
        if (item == ZV_OBJ_NULL) {
            raise_need_more(i);
        }
        items[right + left - i] = item;
    }
    // An iterator's length is unknown in advance, so everything after the first names is collected
    // here, including the items meant for the names after the star.
    zv_obj_t rest = zv_obj_new_list(0, nullptr);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        zv_obj_list_append(rest, item);
    }
    zv_obj_list_t *list = ZV_OBJ_TO_PTR<zv_obj_list_t>(rest);
    if (list->len < right) {
        // The items already handed to the first names count as found too.
        raise_need_more(left + list->len);
    }
    items[right] = rest;
    for (size_t j = 0; j < right; ++j) {
        items[right - 1 - j] = list->items[list->len - right + j];
    }
    // The middle list keeps only what the names after the star leave.
    for (size_t j = 0; j < right; ++j) {
        // The tail slots are cleared while len still covers them, so the list's storage keeps no
        // references beyond its new end.
        list->items[list->len - 1 - j] = ZV_OBJ_NULL;
    }
    list->len -= right;
}

// The core of the tuple type: construction, printing, length, equality,
// indexing and iteration.
#include "py/objtuple.h"

#include <cstring>

#include "py/print.h"
#include "py/runtime.h"

const zv_obj_tuple_t zv_const_empty_tuple_obj = {{&zv_type_tuple}, 0, {}};

zv_obj_t zv_obj_new_tuple(size_t n, const zv_obj_t *items) {
    if (n == 0) {
        return zv_const_empty_tuple;
    }
    size_t bytes;
    if (zv_size_mul_overflows(n, sizeof(zv_obj_t), &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    zv_obj_tuple_t *t = zv_obj_malloc<zv_obj_tuple_t>(&zv_type_tuple, bytes);
    t->len = n;
    if (items != nullptr) {
        memcpy(t->items, items, bytes);
    }
    return ZV_OBJ_FROM_PTR(t);
}

void zv_obj_print_sequence(const zv_print_t *print, const zv_obj_t *items, size_t len,
                           const char *open, const char *close, zv_print_kind_t kind) {
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    zv_print_str(print, open);
    for (size_t i = 0; i < len; ++i) {
        if (i > 0) {
            zv_print_str(print, ", ");
        }
        zv_obj_print_helper(print, items[i], kind);
    }
    zv_print_str(print, close);
}

bool zv_seq_equal_objs(const zv_obj_t *a, size_t alen, const zv_obj_t *b, size_t blen) {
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

static void tuple_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    if (kind == PRINT_JSON) {
        zv_obj_print_sequence(print, t->items, t->len, "[", "]", kind);
    } else {
        // A one-item tuple keeps its trailing comma.
        zv_obj_print_sequence(print, t->items, t->len, "(", t->len == 1 ? ",)" : ")", kind);
    }
}

static zv_obj_t tuple_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(t->len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(t->len));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t tuple_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    if (op != ZV_BINARY_OP_EQUAL || zv_obj_get_type(rhs) != zv_obj_get_type(lhs)) {
        return ZV_OBJ_NULL;
    }
    const zv_obj_tuple_t *a = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(lhs);
    const zv_obj_tuple_t *b = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(rhs);
    return zv_obj_new_bool(zv_seq_equal_objs(a->items, a->len, b->items, b->len));
}

static zv_obj_t tuple_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value != ZV_OBJ_SENTINEL) {
        return ZV_OBJ_NULL;
    }
    zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    return t->items[zv_get_index(t->base.type, t->len, index, false)];
}

struct zv_obj_tuple_it_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_tuple_t *tuple;
    size_t cur;
};
static_assert(sizeof(zv_obj_tuple_it_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t tuple_it_iternext(zv_obj_t self_in) {
    zv_obj_tuple_it_t *self = ZV_OBJ_TO_PTR<zv_obj_tuple_it_t>(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return ZV_OBJ_NULL;
}

zv_obj_t zv_obj_tuple_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    zv_obj_tuple_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_tuple_it_t *>(iter_buf)
                                                : zv_obj_malloc<zv_obj_tuple_it_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_tuple, ZV_QSTR_tuple, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         print, tuple_print,
                         unary_op, tuple_unary_op,
                         binary_op, tuple_binary_op,
                         subscr, tuple_subscr,
                         getiter, zv_obj_tuple_getiter);

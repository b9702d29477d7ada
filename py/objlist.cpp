// The core of the list type: construction, appending, printing, length,
// equality, indexing and iteration.
#include "py/objlist.h"

#include <cstring>

#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Lists start with room for at least four items.
constexpr size_t LIST_MIN_ALLOC = 4;

zv_obj_t zv_obj_new_list(size_t n, const zv_obj_t *items) {
    zv_obj_list_t *l = zv_obj_malloc<zv_obj_list_t>(&zv_type_list);
    size_t alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    size_t bytes;
    if (zv_size_mul_overflows(alloc, sizeof(zv_obj_t), &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    // Slots beyond len always hold the null handle (the heap zeroes blocks).
    l->items = static_cast<zv_obj_t *>(m_malloc(bytes));
    l->alloc = alloc;
    l->len = n;
    if (items != nullptr && n > 0) {
        memcpy(l->items, items, n * sizeof(zv_obj_t));
    }
    return ZV_OBJ_FROM_PTR(l);
}

zv_obj_t zv_obj_list_append(zv_obj_t self, zv_obj_t item) {
    zv_obj_list_t *l = ZV_OBJ_TO_PTR<zv_obj_list_t>(self);
    if (l->len >= l->alloc) {
        size_t new_alloc, bytes;
        if (zv_size_mul_overflows(l->alloc, 2, &new_alloc) ||
            zv_size_mul_overflows(new_alloc, sizeof(zv_obj_t), &bytes)) {
            m_malloc_fail(SIZE_MAX);
        }
        l->items = static_cast<zv_obj_t *>(m_realloc(l->items, bytes));
        memset(l->items + l->alloc, 0, (new_alloc - l->alloc) * sizeof(zv_obj_t));
        l->alloc = new_alloc;
    }
    l->items[l->len++] = item;
    return zv_const_none;
}

static void list_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_list_t *l = ZV_OBJ_TO_PTR<zv_obj_list_t>(self);
    zv_obj_print_sequence(print, l->items, l->len, "[", "]", kind);
}

static zv_obj_t list_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_list_t *l = ZV_OBJ_TO_PTR<zv_obj_list_t>(self);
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
    if (op != ZV_BINARY_OP_EQUAL || !zv_obj_is_exact_type(rhs, &zv_type_list)) {
        return ZV_OBJ_NULL;
    }
    const zv_obj_list_t *a = ZV_OBJ_TO_PTR<zv_obj_list_t>(lhs);
    const zv_obj_list_t *b = ZV_OBJ_TO_PTR<zv_obj_list_t>(rhs);
    return zv_obj_new_bool(zv_seq_equal_objs(a->items, a->len, b->items, b->len));
}

static zv_obj_t list_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    zv_obj_list_t *l = ZV_OBJ_TO_PTR<zv_obj_list_t>(self);
    if (value == ZV_OBJ_NULL) {
        return ZV_OBJ_NULL;
    }
    size_t i = zv_get_index(l->base.type, l->len, index, false);
    if (value == ZV_OBJ_SENTINEL) {
        return l->items[i];
    }
    l->items[i] = value;
    return zv_const_none;
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_list, ZV_QSTR_list, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         print, list_print,
                         unary_op, list_unary_op,
                         binary_op, list_binary_op,
                         subscr, list_subscr,
                         getiter, zv_obj_generic_subscript_getiter);

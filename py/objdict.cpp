// The core of the dict type: creation, item access, length, printing.
// The methods, views and OrderedDict come with the container types.
#include "py/objdict.h"

#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"

zv_obj_t zv_obj_new_dict(size_t n) {
    zv_obj_dict_t *d = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
    zv_map_init(&d->map, n);
    return ZV_OBJ_FROM_PTR(d);
}

// The namespaces of native types and modules are constant tables.
static zv_map_t *writable_map(zv_obj_t self) {
    zv_map_t *map = zv_obj_dict_get_map(self);
    if (map->is_fixed) {
        zv_raise_TypeError(ZV_ERROR_TEXT("read-only dictionary"));
    }
    return map;
}

zv_obj_t zv_obj_dict_store(zv_obj_t self, zv_obj_t key, zv_obj_t value) {
    zv_map_lookup(writable_map(self), key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self;
}

zv_obj_t zv_obj_dict_get(zv_obj_t self, zv_obj_t key) {
    zv_map_elem_t *elem = zv_map_lookup(zv_obj_dict_get_map(self), key, ZV_MAP_LOOKUP);
    if (elem == nullptr) {
        zv_raise_type_arg(&zv_type_KeyError, key);
    }
    return elem->value;
}

zv_obj_t zv_obj_dict_delete(zv_obj_t self, zv_obj_t key) {
    if (zv_map_lookup(writable_map(self), key, ZV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        zv_raise_type_arg(&zv_type_KeyError, key);
    }
    return self;
}

static void dict_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_map_t *map = zv_obj_dict_get_map(self);
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    zv_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < map->alloc; ++i) {
        const zv_map_elem_t *elem = &map->table[i];
        if (!zv_map_slot_is_filled(elem)) {
            continue;
        }
        if (!first) {
            zv_print_str(print, ", ");
        }
        first = false;
        zv_obj_print_helper(print, elem->key, kind);
        zv_print_str(print, ": ");
        zv_obj_print_helper(print, elem->value, kind);
    }
    zv_print_str(print, "}");
}

static zv_obj_t dict_unary_op(zv_unary_op_t op, zv_obj_t self) {
    zv_map_t *map = zv_obj_dict_get_map(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(map->used != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(map->used));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t dict_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value == ZV_OBJ_SENTINEL) {
        return zv_obj_dict_get(self, index);
    }
    if (value == ZV_OBJ_NULL) {
        zv_obj_dict_delete(self, index);
    } else {
        zv_obj_dict_store(self, index, value);
    }
    return zv_const_none;
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_dict, ZV_QSTR_dict, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         print, dict_print,
                         unary_op, dict_unary_op,
                         subscr, dict_subscr);

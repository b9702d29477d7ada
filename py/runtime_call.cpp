// Calls with star arguments: f(*a, **k) and every mix of plain, `*` and `**`
// arguments. The arguments are flattened into one temporary array on the
// Python stack (positional values, then keyword pairs) and the function is
// called with the counts found.
#include <cstring>

#include "py/map.h"
#include "py/objdict.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// The temporary array: always the newest Python-stack block while it is
// filled (anything called meanwhile releases what it takes before it
// returns), so it grows in place.
struct star_args_t {
    zv_obj_t *base;  // the first block taken; freeing it releases everything
    zv_obj_t *items;
    size_t alloc;
    size_t len;
};

constexpr size_t pystack_rounded(size_t n_bytes) {
    return (n_bytes + 7) & ~static_cast<size_t>(7);
}

void star_args_reserve(star_args_t *a, size_t needed) {
    if (needed <= a->alloc) {
        return;
    }
    size_t new_alloc = 2 * a->alloc;
    if (new_alloc < needed) {
        new_alloc = needed;
    }
    uint8_t *end = reinterpret_cast<uint8_t *>(a->items) + pystack_rounded(a->alloc * sizeof(zv_obj_t));
    if (end == ZV_STATE_THREAD(pystack_cur)) {
        // Extend the block in place: the Python stack neither moves nor
        // clears memory.
        zv_pystack_free(a->items);
        a->items = static_cast<zv_obj_t *>(zv_pystack_alloc(new_alloc * sizeof(zv_obj_t)));
    } else {
        zv_obj_t *items = static_cast<zv_obj_t *>(zv_pystack_alloc(new_alloc * sizeof(zv_obj_t)));
        memcpy(items, a->items, a->len * sizeof(zv_obj_t));
        a->items = items;
    }
    a->alloc = new_alloc;
}

void star_args_push(star_args_t *a, zv_obj_t obj, size_t room_after) {
    star_args_reserve(a, a->len + 1 + room_after);
    a->items[a->len++] = obj;
}

// Keyword names must be interned strings.
zv_obj_t star_kw_name(zv_obj_t key) {
    if (zv_obj_is_qstr(key)) {
        return key;
    }
    if (zv_obj_is_exact_type(key, &zv_type_str)) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(key, &len);
        return zv_obj_new_qstr(qstr_from_strn(reinterpret_cast<const char *>(data), len));
    }
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                      zv_obj_get_type_qstr(key), static_cast<qstr>(ZV_QSTR_str));
}

// The length of a `*` argument when it is known without running Python code.
bool star_known_len(zv_obj_t obj, size_t *len) {
    if (zv_obj_get_type(obj)->flags & ZV_TYPE_FLAG_USER_CLASS) {
        return false;
    }
    zv_obj_t n = zv_obj_len_maybe(obj);
    if (n == ZV_OBJ_NULL || !zv_obj_is_small_int(n)) {
        return false;
    }
    *len = static_cast<size_t>(zv_obj_small_int_value(n));
    return true;
}

}  // namespace

zv_obj_t zv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const zv_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    zv_obj_t fun = *args++;
    zv_obj_t self = ZV_OBJ_NULL;
    if (have_self) {
        self = *args++;
    }
    const zv_obj_t *kw_args = args + n_args;
    zv_uint_t star_bits = static_cast<zv_uint_t>(zv_obj_small_int_value(kw_args[2 * n_kw]));

    // Size hints: each `*` argument of known length and each `**` dict adds
    // its length less the one slot it was counted for.
    size_t n_pos_hint = n_args;
    for (size_t i = 0; i < n_args; ++i) {
        size_t len;
        if (((star_bits >> i) & 1) && star_known_len(args[i], &len)) {
            n_pos_hint += len;
            n_pos_hint -= 1;
        }
    }
    size_t n_kw_hint = n_kw;
    for (size_t i = 0; i < n_kw; ++i) {
        zv_obj_t key = kw_args[2 * i];
        zv_obj_t value = kw_args[2 * i + 1];
        if (key == ZV_OBJ_NULL && zv_obj_is_exact_type(value, &zv_type_dict)) {
            n_kw_hint += ZV_OBJ_TO_PTR<zv_obj_dict_t>(value)->map.used;
            n_kw_hint -= 1;
        }
    }

    star_args_t a;
    a.alloc = (self != ZV_OBJ_NULL ? 1 : 0) + n_pos_hint + 2 * n_kw_hint;
    if (a.alloc == 0) {
        a.alloc = 1;
    }
    a.items = static_cast<zv_obj_t *>(zv_pystack_alloc(a.alloc * sizeof(zv_obj_t)));
    a.base = a.items;
    a.len = 0;

    // Positional part.
    if (self != ZV_OBJ_NULL) {
        a.items[a.len++] = self;
    }
    for (size_t i = 0; i < n_args; ++i) {
        zv_obj_t arg = args[i];
        size_t room_after = (n_args - 1 - i) + 2 * n_kw_hint;
        if (!((star_bits >> i) & 1)) {
            star_args_push(&a, arg, room_after);
        } else if (zv_obj_is_exact_type(arg, &zv_type_tuple) || zv_obj_is_exact_type(arg, &zv_type_list)) {
            size_t len;
            zv_obj_t *items;
            zv_obj_get_array(arg, &len, &items);
            star_args_reserve(&a, a.len + len + room_after);
            memcpy(a.items + a.len, items, len * sizeof(zv_obj_t));
            a.len += len;
        } else {
            zv_obj_iter_buf_t iter_buf;
            zv_obj_t it = zv_getiter(arg, &iter_buf);
            zv_obj_t item;
            while ((item = zv_iternext(it)) != ZV_OBJ_NULL) {
                star_args_push(&a, item, room_after);
            }
        }
    }
    size_t n_pos_out = a.len;

    // Keyword part: named pairs as they are, `**` mappings expanded.
    for (size_t i = 0; i < n_kw; ++i) {
        zv_obj_t key = kw_args[2 * i];
        zv_obj_t value = kw_args[2 * i + 1];
        size_t room_after = 2 * (n_kw - 1 - i);
        if (key != ZV_OBJ_NULL) {
            star_args_reserve(&a, a.len + 2 + room_after);
            a.items[a.len++] = key;
            a.items[a.len++] = value;
        } else if (zv_obj_is_exact_type(value, &zv_type_dict)) {
            zv_map_t *map = &ZV_OBJ_TO_PTR<zv_obj_dict_t>(value)->map;
            star_args_reserve(&a, a.len + 2 * map->used + room_after);
            for (size_t j = 0; j < map->alloc; ++j) {
                zv_map_elem_t *elem = &map->table[j];
                if (zv_map_slot_is_filled(elem)) {
                    a.items[a.len++] = star_kw_name(elem->key);
                    a.items[a.len++] = elem->value;
                }
            }
        } else {
            // Any other mapping: its keys() and __getitem__.
            zv_obj_t dest[3];
            zv_load_method(value, ZV_QSTR_keys, dest);
            zv_obj_t keys = zv_call_method_n_kw(0, 0, dest);
            zv_obj_iter_buf_t iter_buf;
            zv_obj_t it = zv_getiter(keys, &iter_buf);
            zv_obj_t k;
            while ((k = zv_iternext(it)) != ZV_OBJ_NULL) {
                zv_load_method(value, ZV_QSTR___getitem__, dest);
                dest[2] = k;
                zv_obj_t v = zv_call_method_n_kw(1, 0, dest);
                star_args_reserve(&a, a.len + 2 + room_after);
                a.items[a.len++] = star_kw_name(k);
                a.items[a.len++] = v;
            }
        }
    }

    zv_obj_t ret = zv_call_function_n_kw(fun, n_pos_out, (a.len - n_pos_out) / 2, a.items);
    zv_pystack_free(a.base);
    return ret;
}

// dict and OrderedDict: construction, item access, the methods, the
// operators, printing (also as JSON), equality, iteration and the three
// views. Everything is a thin layer over the map of py/map.h, which keeps
// the entries, the insertion order of ordered maps and the lookup rules.
#include "py/objdict.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/map_cache.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// The dictionary behind self: self itself, or the native dictionary of an
// instance of a Python subclass (whose methods are called with the
// instance).
zv_obj_dict_t *dict_ptr(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_dict_t>(zv_obj_native_self(self, &zv_type_dict));
}

// A dictionary argument, also inside an instance of a Python subclass.
zv_obj_t dict_arg(zv_obj_t o) {
    return zv_obj_native_arg(o, &zv_type_dict);
}

// The map stays in place inside the object, but its table may move when an entry is added, so
// pointers to entries must not be kept across a store.
zv_map_t *dict_map(zv_obj_t self) {
    return &dict_ptr(self)->map;
}

bool is_ordered_type(const zv_obj_type_t *type) {
    return type == &zv_type_ordereddict;
}

// The flag follows the exact type passed in and has to be set before the first entry is stored,
// because it decides how entries are laid out.
zv_obj_t new_dict_of_type(const zv_obj_type_t *type, size_t n) {
    zv_obj_dict_t *d = zv_obj_malloc<zv_obj_dict_t>(type);
    zv_map_init(&d->map, n);
    d->map.is_ordered = is_ordered_type(type);
    return ZV_OBJ_FROM_PTR(d);
}

// Mutating operations get their map here, so a fixed dictionary raises TypeError before anything
// is changed.
zv_map_t *writable_map(zv_obj_t self) {
    zv_ensure_not_fixed(dict_ptr(self));
    return dict_map(self);
}

}  // namespace

// ---------------------------------------------------------------------------
// Core interface

void zv_obj_dict_init(zv_obj_dict_t *dict, size_t n) {
    // Works on storage supplied by the caller, unlike zv_obj_new_dict, and sets the plain dict
    // type.
    dict->base.type = &zv_type_dict;
    zv_map_init(&dict->map, n);
}

zv_obj_t zv_obj_new_dict(size_t n) {
    return new_dict_of_type(&zv_type_dict, n);
}

size_t zv_obj_dict_len(zv_obj_t self) {
    return dict_map(self)->used;
}

void zv_ensure_not_fixed(const zv_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        zv_raise_type(&zv_type_TypeError);
    }
}

zv_obj_t zv_obj_dict_store(zv_obj_t self, zv_obj_t key, zv_obj_t value) {
    // The lookup yields the slot of the key whether it was present or has just been added, so one
    // assignment serves both insertion and overwriting.
    zv_map_lookup(writable_map(self), key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self;
}

zv_obj_t zv_obj_dict_get(zv_obj_t self, zv_obj_t key) {
    zv_map_elem_t *elem = zv_map_lookup(dict_map(self), key, ZV_MAP_LOOKUP);
    // Missing keys raise here; dict_get is the variant that answers with a default.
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

// Steps through the filled slots by table position, with *cur set to 0 by the caller before the
// first call. If slots 1 and 4 of 6 are filled, the calls return slot 1 with *cur 2, slot 4 with
// *cur 5, then null with *cur 6. The result points into the table, so its key and value must be
// read before a store into the same dictionary.
zv_map_elem_t *zv_dict_iter_next(zv_obj_dict_t *dict, size_t *cur) {
    // The table is read afresh on every step: the dictionary may have grown
    // (and moved its table) since the previous one.
    const zv_map_t *map = &dict->map;
    for (size_t i = *cur; i < map->alloc; ++i) {
        zv_map_elem_t *elem = &map->table[i];
        if (zv_map_slot_is_filled(elem)) {
            *cur = i + 1;
            return elem;
        }
    }
    *cur = map->alloc;
    return nullptr;
}

zv_obj_t zv_obj_dict_copy(zv_obj_t self) {
    const zv_obj_dict_t *src = dict_ptr(self);
    zv_obj_t copy = new_dict_of_type(src->base.type, src->map.alloc);
    zv_obj_dict_t *dst = dict_ptr(copy);
    // Re-read the source after the allocation; the handle keeps it alive.
    src = dict_ptr(self);
    if (src->map.alloc > 0) {
        zv_map_cache_keys_changed(&dst->map);
        memcpy(dst->map.table, src->map.table, src->map.alloc * sizeof(zv_map_elem_t));
    }
    dst->map.used = src->map.used;
    dst->map.all_keys_are_qstrs = src->map.all_keys_are_qstrs;
    dst->map.is_ordered = src->map.is_ordered;
    return copy;
}

// ---------------------------------------------------------------------------
// Updating

namespace {

// Adds the entries of other: a dictionary is copied entry by entry in its
// iteration order; anything else is iterated, each item giving exactly two
// values (key, value). Updating a dictionary with itself changes nothing.
void dict_update_from(zv_obj_t self, zv_obj_t other) {
    // Both sides are unwrapped before they are compared, so two handles on one dictionary are
    // recognised as the same. The stores below therefore go straight to the native dictionary and
    // not through an item assignment overridden in a Python subclass.
    self = zv_obj_native_self(self, &zv_type_dict);
    other = dict_arg(other);
    if (other == self) {
        return;
    }
    if (zv_obj_is_dict_or_ordereddict(other)) {
        size_t cur = 0;
        for (zv_map_elem_t *elem; (elem = zv_dict_iter_next(dict_ptr(other), &cur)) != nullptr;) {
            // The pair is read before the store, which may move self's table
            // (never other's).
            zv_obj_t key = elem->key;
            zv_obj_t value = elem->value;
            zv_obj_dict_store(self, key, value);
        }
        return;
    }
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(other, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        // The outer iterator may still live in iter_buf, so the inner one needs a buffer of its
        // own.
        zv_obj_iter_buf_t pair_buf;
        zv_obj_t pair_it = zv_getiter(item, &pair_buf);
        zv_obj_t key = zv_iternext(pair_it);
        // A missing key skips the second step, so an iterator that has already ended is not
        // advanced again.
        zv_obj_t value = key == ZV_OBJ_NULL ? ZV_OBJ_NULL : zv_iternext(pair_it);
        // A third step must find nothing: ("a", 1) passes, while ("a",) lacks a value and ("a", 1,
        // 2) has one too many. Pairs stored before the faulty item stay in the dictionary.
        if (value == ZV_OBJ_NULL || zv_iternext(pair_it) != ZV_OBJ_NULL) {
            zv_raise_ValueError(ZV_ERROR_TEXT("dict update sequence has wrong length"));
        }
        zv_obj_dict_store(self, key, value);
    }
}

// Stores keyword arguments given as a keyword map.
void dict_update_from_kw_map(zv_obj_t self, const zv_map_t *kw) {
    if (kw == nullptr) {
        return;
    }
    // This is a bare map with no dictionary object around it, so zv_dict_iter_next cannot be used
    // and empty slots are skipped by hand.
    for (size_t i = 0; i < kw->alloc; ++i) {
        const zv_map_elem_t *elem = &kw->table[i];
        if (zv_map_slot_is_filled(elem)) {
            zv_obj_dict_store(self, elem->key, elem->value);
        }
    }
}

zv_obj_t dict_update(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    zv_obj_t self = args[0];
    // Checked up front because an update that stores nothing, such as one without arguments or
    // with the dictionary itself, would otherwise pass on a fixed dictionary.
    zv_ensure_not_fixed(dict_ptr(self));
    // n_args includes self, so 2 means that one source was given. Keywords are stored after it and
    // win for equal keys.
    if (n_args == 2) {
        dict_update_from(self, args[1]);
    }
    dict_update_from_kw_map(self, kw_args);
    return zv_const_none;
}

zv_obj_t dict_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // At most one positional source, with any number of keywords allowed.
    zv_arg_check_num(n_args, n_kw, 0, 1, true);
    zv_obj_t self = new_dict_of_type(type, 0);
    if (n_args == 1) {
        dict_update_from(self, args[0]);
    }
    // Keyword pairs follow the positional values as (name, value).
    for (size_t i = 0; i < n_kw; ++i) {
        // With one positional argument and two keywords, the names are at args[1] and args[3] and
        // their values at args[2] and args[4].
        zv_obj_dict_store(self, args[n_args + 2 * i], args[n_args + 2 * i + 1]);
    }
    return self;
}

}  // namespace

bool zv_obj_is_dict_or_ordereddict(zv_obj_t o) {
    // Values that are not object pointers have no type field to read.
    if (!zv_obj_is_obj(o)) {
        return false;
    }
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(o)->type;
    // Recognises both types by the constructor they share; giving either one its own constructor
    // would break this test. Callers that accept instances of Python subclasses unwrap them with
    // dict_arg first.
    return ZV_OBJ_TYPE_HAS_SLOT(type, make_new) && ZV_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

// ---------------------------------------------------------------------------
// Methods

namespace {

zv_obj_t dict_clear(zv_obj_t self) {
    zv_map_clear(writable_map(self));
    return zv_const_none;
}

zv_obj_t dict_copy(zv_obj_t self) {
    return zv_obj_dict_copy(self);
}

// fromkeys(iterable[, value]), a class method: args[0] is the class.
zv_obj_t dict_fromkeys(size_t n_args, const zv_obj_t *args) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(args[0]);
    zv_obj_t iterable = args[1];
    zv_obj_t value = n_args > 2 ? args[2] : zv_const_none;
    // n_args counts the class and the iterable, so a value is present only from 3 on.
    if (zv_obj_type_is_user_class(type)) {
        // A Python subclass: an instance made by calling the class, filled
        // through its own item assignment (which the class may override).
        zv_obj_t self = zv_call_function_0(args[0]);
        zv_obj_iter_buf_t iter_buf;
        zv_obj_t it = zv_getiter(iterable, &iter_buf);
        for (zv_obj_t key; (key = zv_iternext(it)) != ZV_OBJ_NULL;) {
            zv_obj_subscr(self, key, value);
        }
        return self;
    }
    // The length merely sizes the table in advance. An iterable without a known length starts from
    // 0 and the map grows as needed; repeated keys leave it less full than planned.
    zv_obj_t len = zv_obj_len_maybe(iterable);
    size_t n = len != ZV_OBJ_NULL && zv_obj_is_small_int(len) ? static_cast<size_t>(zv_obj_small_int_value(len)) : 0;
    zv_obj_t self = new_dict_of_type(type, n);
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(iterable, &iter_buf);
    for (zv_obj_t key; (key = zv_iternext(it)) != ZV_OBJ_NULL;) {
        // All keys receive the same value object, so with a list as value a change made through
        // one key shows under the others.
        zv_obj_dict_store(self, key, value);
    }
    return self;
}

// The lookup shared by get, pop and setdefault.
zv_obj_t dict_get_helper(size_t n_args, const zv_obj_t *args, zv_map_lookup_kind_t kind) {
    // args holds self, the key and perhaps a default, so n_args is 2 without a default and 3 with
    // one.
    zv_obj_t self = args[0];
    zv_obj_t key = args[1];
    // Only a plain get may read a fixed dictionary; pop and setdefault raise on one whether or not
    // the key exists.
    zv_map_t *map = kind == ZV_MAP_LOOKUP ? dict_map(self) : writable_map(self);
    zv_map_elem_t *elem = zv_map_lookup(map, key, kind);
    if (elem == nullptr) {
        // Reached by get and pop, since the adding lookup gives a slot for any key. Without a
        // default, pop raises KeyError and get returns None.
        if (n_args == 2) {
            if (kind == ZV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                zv_raise_type_arg(&zv_type_KeyError, key);
            }
            return zv_const_none;
        }
        return args[2];
    }
    // A null value marks an entry the lookup has just created. For {"a": 1}, setdefault("a", 5)
    // keeps and returns 1, while setdefault("b", 5) fills the new slot with 5.
    if (kind == ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND && elem->value == ZV_OBJ_NULL) {
        elem->value = n_args > 2 ? args[2] : zv_const_none;
    }
    // For pop the entry has already left the map but its value is still read from the old slot, so
    // nothing may touch the map between the lookup and this line.
    return elem->value;
}

zv_obj_t dict_get(size_t n_args, const zv_obj_t *args) {
    return dict_get_helper(n_args, args, ZV_MAP_LOOKUP);
}

zv_obj_t dict_pop(size_t n_args, const zv_obj_t *args) {
    return dict_get_helper(n_args, args, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
}

zv_obj_t dict_setdefault(size_t n_args, const zv_obj_t *args) {
    return dict_get_helper(n_args, args, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

zv_obj_t dict_popitem(zv_obj_t self) {
    zv_map_t *map = writable_map(self);
    if (map->used == 0) {
        zv_raise_msg_varg(&zv_type_KeyError, ZV_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(ZV_QSTR_dict));
    }
    // An ordered map gives up its newest entry, a hash map its first filled
    // slot.
    size_t pos = 0;
    if (map->is_ordered) {
        pos = map->used - 1;
    } else {
        while (!zv_map_slot_is_filled(&map->table[pos])) {
            ++pos;
        }
    }
    zv_map_elem_t *elem = &map->table[pos];
    zv_obj_t items[2] = {elem->key, elem->value};
    zv_map_cache_keys_changed(map);
    elem->key = ZV_OBJ_SENTINEL;
    elem->value = ZV_OBJ_NULL;
    map->used = map->used - 1;
    return zv_obj_new_tuple(2, items);
}

// move_to_end(key, last=True), for ordered dictionaries only.
zv_obj_t dict_move_to_end(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_key, ARG_last };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_key, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_last, ZV_ARG_BOOL, {.u_bool = true}},
    };
    zv_obj_t self = zv_arg_validate_type(zv_obj_native_self(args[0], &zv_type_ordereddict), &zv_type_ordereddict,
                                         ZV_QSTR_self);
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args - 1, args + 1, kw_args, ZV_ARRAY_SIZE(allowed), allowed, vals);
    zv_obj_t key = vals[ARG_key].u_obj;
    zv_map_t *map = writable_map(self);
    zv_map_elem_t *elem = zv_map_lookup(map, key, ZV_MAP_LOOKUP);
    if (elem == nullptr) {
        zv_raise_type_arg(&zv_type_KeyError, key);
    }
    size_t pos = static_cast<size_t>(elem - map->table);
    zv_map_elem_t moved = *elem;
    zv_map_cache_keys_changed(map);
    if (vals[ARG_last].u_bool) {
        memmove(&map->table[pos], &map->table[pos + 1], (map->used - 1 - pos) * sizeof(zv_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        memmove(&map->table[1], &map->table[0], pos * sizeof(zv_map_elem_t));
        map->table[0] = moved;
    }
    return zv_const_none;
}

zv_obj_t new_view(zv_obj_t dict, zv_dict_view_kind_t kind) {
    // The view refers to the dictionary itself, not to a subclass instance
    // around it.
    dict = zv_obj_native_self(dict, &zv_type_dict);
    // A view copies no entries; it reads the dictionary whenever it is used and so shows later
    // changes.
    zv_obj_dict_view_t *view = zv_obj_malloc<zv_obj_dict_view_t>(&zv_type_dict_view);
    view->dict = dict;
    view->kind = kind;
    return ZV_OBJ_FROM_PTR(view);
}

zv_obj_t dict_items(zv_obj_t self) {
    return new_view(self, ZV_DICT_VIEW_ITEMS);
}

zv_obj_t dict_keys(zv_obj_t self) {
    return new_view(self, ZV_DICT_VIEW_KEYS);
}

zv_obj_t dict_values(zv_obj_t self) {
    return new_view(self, ZV_DICT_VIEW_VALUES);
}

// Declared early because the three methods below forward to it, while its definition stands with
// the other slots.
zv_obj_t dict_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value);

// The subscript slot as methods: __getitem__, __setitem__, __delitem__.
zv_obj_t dict_op_getitem(zv_obj_t self, zv_obj_t key) {
    // The value argument selects the operation: the sentinel loads, null deletes and anything else
    // stores.
    return dict_subscr(self, key, ZV_OBJ_SENTINEL);
}

zv_obj_t dict_op_setitem(zv_obj_t self, zv_obj_t key, zv_obj_t value) {
    return dict_subscr(self, key, value);
}

zv_obj_t dict_op_delitem(zv_obj_t self, zv_obj_t key) {
    return dict_subscr(self, key, ZV_OBJ_NULL);
}


constexpr zv_obj_fun_builtin_fixed_t dict_clear_obj = zv_fun(dict_clear);
constexpr zv_obj_fun_builtin_fixed_t dict_copy_obj = zv_fun(dict_copy);
constexpr zv_obj_fun_builtin_var_t dict_fromkeys_fun_obj = zv_fun_var(2, 3, dict_fromkeys);
const zv_obj_static_class_method_t dict_fromkeys_obj = {{&zv_type_classmethod}, ZV_ROM_PTR(&dict_fromkeys_fun_obj)};
constexpr zv_obj_fun_builtin_var_t dict_get_obj = zv_fun_var(2, 3, dict_get);
constexpr zv_obj_fun_builtin_fixed_t dict_items_obj = zv_fun(dict_items);
constexpr zv_obj_fun_builtin_fixed_t dict_keys_obj = zv_fun(dict_keys);
constexpr zv_obj_fun_builtin_var_t dict_move_to_end_obj = zv_fun_var(2, 3, dict_move_to_end);
constexpr zv_obj_fun_builtin_var_t dict_pop_obj = zv_fun_var(2, 3, dict_pop);
constexpr zv_obj_fun_builtin_fixed_t dict_popitem_obj = zv_fun(dict_popitem);
constexpr zv_obj_fun_builtin_var_t dict_setdefault_obj = zv_fun_var(2, 3, dict_setdefault);
constexpr zv_obj_fun_builtin_var_t dict_update_obj = zv_fun_var(1, 2, dict_update);
constexpr zv_obj_fun_builtin_fixed_t dict_values_obj = zv_fun(dict_values);
constexpr zv_obj_fun_builtin_fixed_t dict_op_getitem_obj = zv_fun(dict_op_getitem);
constexpr zv_obj_fun_builtin_fixed_t dict_op_setitem_obj = zv_fun(dict_op_setitem);
constexpr zv_obj_fun_builtin_fixed_t dict_op_delitem_obj = zv_fun(dict_op_delitem);

const zv_rom_map_elem_t dict_locals_table[] = {
    ZV_ROW(ZV_QSTR_clear, dict_clear_obj),
    ZV_ROW(ZV_QSTR_copy, dict_copy_obj),
    ZV_ROW(ZV_QSTR_fromkeys, dict_fromkeys_obj),
    ZV_ROW(ZV_QSTR_get, dict_get_obj),
    ZV_ROW(ZV_QSTR_items, dict_items_obj),
    ZV_ROW(ZV_QSTR_keys, dict_keys_obj),
    ZV_ROW(ZV_QSTR_move_to_end, dict_move_to_end_obj),
    ZV_ROW(ZV_QSTR_pop, dict_pop_obj),
    ZV_ROW(ZV_QSTR_popitem, dict_popitem_obj),
    ZV_ROW(ZV_QSTR_setdefault, dict_setdefault_obj),
    ZV_ROW(ZV_QSTR_update, dict_update_obj),
    ZV_ROW(ZV_QSTR_values, dict_values_obj),
    ZV_ROW(ZV_QSTR___getitem__, dict_op_getitem_obj),
    ZV_ROW(ZV_QSTR___setitem__, dict_op_setitem_obj),
    ZV_ROW(ZV_QSTR___delitem__, dict_op_delitem_obj),
};

ZV_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_table);

// ---------------------------------------------------------------------------
// Slots

void dict_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_type_t *type = zv_obj_get_type(self);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // JSON output goes to the extended sink, which carries the separators.
        const zv_print_ext_t *sink = reinterpret_cast<const zv_print_ext_t *>(print);
        item_separator = sink->item_separator;
        key_separator = sink->key_separator;
    } else {
        kind = PRINT_REPR;
        if (type != &zv_type_dict) {
            zv_printf(print, "%q(", static_cast<qstr>(type->name));
        }
    }
    zv_print_str(print, "{");
    size_t cur = 0;
    bool first = true;
    for (zv_map_elem_t *elem; (elem = zv_dict_iter_next(dict_ptr(self), &cur)) != nullptr;) {
        if (!first) {
            zv_print_str(print, item_separator);
        }
        first = false;
        // The pair is read first: printing the key may run a __repr__ that
        // changes the dictionary and moves (and frees) its table.
        zv_obj_t key = elem->key;
        zv_obj_t value = elem->value;
        // JSON object keys are strings: any other key goes inside quotes.
        bool quote_key = json && !zv_obj_is_str(key);
        if (quote_key) {
            zv_print_str(print, "\"");
        }
        zv_obj_print_helper(print, key, kind);
        if (quote_key) {
            zv_print_str(print, "\"");
        }
        zv_print_str(print, key_separator);
        zv_obj_print_helper(print, value, kind);
    }
    zv_print_str(print, "}");
    if (!json && type != &zv_type_dict) {
        zv_print_str(print, ")");
    }
}

zv_obj_t dict_unary_op(zv_unary_op_t op, zv_obj_t self) {
    zv_map_t *map = dict_map(self);
    switch (op) {
        // Both answers come from the count of used entries, so no table walk is needed.
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(map->used != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(map->used));
        default:
            // Unhashable, among others.
            return ZV_OBJ_NULL;
    }
}

// Equality. An ordered left operand against an ordered right one compares
// pair for pair in order; otherwise the right operand must be exactly a
// dict with the same number of entries, each key of the left mapping to an
// equal value in it. (So a plain dict is unequal to an ordered one on its
// right.)
bool dict_equal(zv_obj_t lhs, zv_obj_t rhs) {
    const zv_obj_type_t *ltype = zv_obj_get_type(lhs);
    const zv_obj_type_t *rtype = zv_obj_get_type(rhs);
    zv_obj_dict_t *l = dict_ptr(lhs);
    zv_obj_dict_t *r = dict_ptr(rhs);
    if (is_ordered_type(ltype) && rtype == ltype) {
        if (l->map.used != r->map.used) {
            return false;
        }
        size_t lcur = 0, rcur = 0;
        for (;;) {
            zv_map_elem_t *le = zv_dict_iter_next(l, &lcur);
            zv_map_elem_t *re = zv_dict_iter_next(r, &rcur);
            if (le == nullptr || re == nullptr) {
                return le == re;
            }
            // Both pairs are read first: an __eq__ may change either
            // dictionary and move its table.
            zv_obj_t lkey = le->key;
            zv_obj_t lvalue = le->value;
            zv_obj_t rkey = re->key;
            zv_obj_t rvalue = re->value;
            if (!zv_obj_equal(lkey, rkey) || !zv_obj_equal(lvalue, rvalue)) {
                return false;
            }
        }
    }
    if (rtype != &zv_type_dict || l->map.used != r->map.used) {
        return false;
    }
    size_t cur = 0;
    for (zv_map_elem_t *le; (le = zv_dict_iter_next(l, &cur)) != nullptr;) {
        // The value is read before the lookup, whose key comparisons may
        // change either dictionary.
        zv_obj_t lvalue = le->value;
        zv_map_elem_t *re = zv_map_lookup(&r->map, le->key, ZV_MAP_LOOKUP);
        if (re == nullptr || !zv_obj_equal(lvalue, re->value)) {
            return false;
        }
    }
    return true;
}

zv_obj_t dict_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    switch (op) {
        case ZV_BINARY_OP_CONTAINS:
            // Membership concerns keys only; values are not searched.
            return zv_obj_new_bool(zv_map_lookup(dict_map(lhs), rhs, ZV_MAP_LOOKUP) != nullptr);
        case ZV_BINARY_OP_EQUAL:
            // The type is asked about any right operand (so that the ordered
            // rules above apply across the two types); anything that is not
            // a dictionary is left to the other operand.
            rhs = dict_arg(rhs);
            if (!zv_obj_is_dict_or_ordereddict(rhs)) {
                return ZV_OBJ_NULL;
            }
            return zv_obj_new_bool(dict_equal(lhs, rhs));
        case ZV_BINARY_OP_OR: {
            rhs = dict_arg(rhs);
            if (!zv_obj_is_dict_or_ordereddict(rhs)) {
                return ZV_OBJ_NULL;
            }
            // Starting from a copy gives the result the type of the left operand and leaves both
            // operands unchanged. Values from the right then replace those under shared keys.
            zv_obj_t result = zv_obj_dict_copy(lhs);
            dict_update_from(result, rhs);
            return result;
        }
        case ZV_BINARY_OP_INPLACE_OR:
            // Needed even though each store checks too, because an update that adds nothing would
            // not reach a store. Unlike the plain operator, this form also accepts an iterable of
            // pairs, and it returns the left operand itself.
            zv_ensure_not_fixed(dict_ptr(lhs));
            dict_update_from(lhs, rhs);
            return lhs;
        default:
            return ZV_OBJ_NULL;
    }
}

zv_obj_t dict_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value == ZV_OBJ_SENTINEL) {
        return zv_obj_dict_get(self, index);
    }
    if (value == ZV_OBJ_NULL) {
        // A missing key raises KeyError inside the delete, so None is returned only after a real
        // removal.
        zv_obj_dict_delete(self, index);
    } else {
        zv_obj_dict_store(self, index, value);
    }
    return zv_const_none;
}

// Iterators over a dictionary or a view, built in the caller's scratch
// space: they walk the table positions in order.
struct dict_iter_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_t dict;
    size_t cur;
};
// new_dict_iter casts the caller's buffer to this struct, so the struct must not outgrow it.
static_assert(sizeof(dict_iter_t) <= sizeof(zv_obj_iter_buf_t));

zv_map_elem_t *dict_iter_step(zv_obj_t self_in) {
    dict_iter_t *self = ZV_OBJ_TO_PTR<dict_iter_t>(self_in);
    // The position is kept in the iterator and the table is looked up again at each step. The
    // dictionary may be a subclass instance, hence the unwrapping here.
    return zv_dict_iter_next(dict_ptr(self->dict), &self->cur);
}

zv_obj_t dict_iter_next_key(zv_obj_t self_in) {
    zv_map_elem_t *elem = dict_iter_step(self_in);
    return elem == nullptr ? ZV_OBJ_NULL : elem->key;
}

zv_obj_t dict_iter_next_value(zv_obj_t self_in) {
    zv_map_elem_t *elem = dict_iter_step(self_in);
    return elem == nullptr ? ZV_OBJ_NULL : elem->value;
}

zv_obj_t dict_iter_next_item(zv_obj_t self_in) {
    zv_map_elem_t *elem = dict_iter_step(self_in);
    // Null is the end signal of the iterator protocol and has to be tested before the entry is
    // read.
    if (elem == nullptr) {
        return ZV_OBJ_NULL;
    }
    // Each step builds a new tuple, from a pair copied out of the table before that allocation.
    zv_obj_t pair[2] = {elem->key, elem->value};
    return zv_obj_new_tuple(2, pair);
}

// Builds the iterator in the caller's buffer, where it lasts only as long as the buffer, or on the
// heap when none is given. The next function alone decides whether keys, values or pairs come out.
zv_obj_t new_dict_iter(zv_obj_t dict, zv_iternext_fun_t next, zv_obj_iter_buf_t *iter_buf) {
    dict_iter_t *it = iter_buf != nullptr ? reinterpret_cast<dict_iter_t *>(iter_buf)
                                          : zv_obj_malloc<dict_iter_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = next;
    it->dict = dict;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

zv_obj_t dict_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    // Iterating over a dictionary itself gives its keys, just as the keys view does.
    return new_dict_iter(self, dict_iter_next_key, iter_buf);
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_dict, ZV_QSTR_dict, ZV_TYPE_FLAG_JSON_PRINTABLE | ZV_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, dict_make_new,
                         print, dict_print,
                         unary_op, dict_unary_op,
                         binary_op, dict_binary_op,
                         subscr, dict_subscr,
                         getiter, dict_getiter,
                         locals_dict, &dict_locals_dict);

// Uses the same slot functions as dict. The behaviour differs through the address of this record,
// which is_ordered_type compares and dict_print checks, and through the is_ordered flag set at
// creation.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_ordereddict, ZV_QSTR_OrderedDict,
                         ZV_TYPE_FLAG_JSON_PRINTABLE | ZV_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, dict_make_new,
                         print, dict_print,
                         unary_op, dict_unary_op,
                         binary_op, dict_binary_op,
                         subscr, dict_subscr,
                         getiter, dict_getiter,
                         parent, &zv_type_dict,
                         locals_dict, &dict_locals_dict);

// ---------------------------------------------------------------------------
// Views

const qstr_short_t zv_dict_view_names[3] = {ZV_QSTR_dict_items, ZV_QSTR_dict_keys, ZV_QSTR_dict_values};

namespace {

const zv_obj_dict_view_t *view_ptr(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<const zv_obj_dict_view_t>(self);
}

// Indexed by the kind of the view, as is zv_dict_view_names, so both arrays must keep the enum's
// order of items, keys, values.
const zv_iternext_fun_t view_iternext[3] = {dict_iter_next_item, dict_iter_next_key, dict_iter_next_value};

zv_obj_t dict_view_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    const zv_obj_dict_view_t *view = view_ptr(self);
    // The kind is used as an index without a range check; new_view is given one of the three
    // constants by its callers.
    return new_dict_iter(view->dict, view_iternext[view->kind], iter_buf);
}

void dict_view_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_dict_view_t *view = view_ptr(self);
    zv_printf(print, "%q([", static_cast<qstr>(zv_dict_view_names[view->kind]));
    zv_obj_iter_buf_t iter_buf;
    // Prints through the view's own iterator, so an items view shows tuples. The requested kind is
    // ignored and elements appear in repr form.
    zv_obj_t it = dict_view_getiter(self, &iter_buf);
    bool first = true;
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        if (!first) {
            zv_print_str(print, ", ");
        }
        first = false;
        zv_obj_print_helper(print, item, PRINT_REPR);
    }
    zv_print_str(print, "])");
}

zv_obj_t dict_view_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_dict_view_t *view = view_ptr(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
        case ZV_UNARY_OP_LEN:
            // Length and truth are forwarded to the dictionary, so they follow changes made after
            // the view was created.
            return dict_unary_op(op, view->dict);
        case ZV_UNARY_OP_HASH:
            // The values view hashes by identity; the others are unhashable.
            if (view->kind == ZV_DICT_VIEW_VALUES) {
                // The shift drops the two lowest bits of the handle, which tell aligned objects
                // apart poorly.
                return zv_obj_new_small_int(static_cast<zv_int_t>(self >> 2));
            }
            return ZV_OBJ_NULL;
        default:
            return ZV_OBJ_NULL;
    }
}

zv_obj_t dict_view_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    const zv_obj_dict_view_t *view = view_ptr(lhs);
    // Only the keys view answers membership, using the key lookup of the dictionary. For the other
    // two kinds null reports that the operation is not handled here.
    if (op == ZV_BINARY_OP_CONTAINS && view->kind == ZV_DICT_VIEW_KEYS) {
        return dict_binary_op(op, view->dict, rhs);
    }
    return ZV_OBJ_NULL;
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_dict_view, ZV_QSTR_dict_view, ZV_TYPE_FLAG_NONE,
                         print, dict_view_print,
                         unary_op, dict_view_unary_op,
                         binary_op, dict_view_binary_op,
                         getiter, dict_view_getiter);

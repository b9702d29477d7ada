// Argument parsing and validation for native functions.
#include "py/argcheck.h"

#include <cassert>

#include "py/objexcept.h"
#include "py/runtime.h"

// Turns the arguments of a native call into checked machine values or raises a Python exception.
// The count check packs its bounds into a signature and leaves the test to zv_arg_check_num_sig.
// The parser walks the argument table once, taking each row's value from the positional values,
// the keyword map or the row's default, then compares how many it took with how many were given.
// The array form wraps its pairs in a map and joins the same path. The validators stand apart and
// hand an accepted value back, so a call can sit inside an expression.
void zv_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(n_args_min, n_args_max, takes_kw));
}

// ---------------------------------------------------------------------------
// The table-driven parser

ZV_NORETURN static void raise_extra_positional(void) {
    zv_raise_TypeError(ZV_ERROR_TEXT("extra positional arguments given"));
}

// Take rows a (required), b (default 5) and c (keyword only), called with 1 and c=3. Row a takes
// the positional value, b its default and c the keyword, so pos_found and kws_found are both 1 and
// match what was given. Rows are written as they are reached, so out_vals may be partly filled
// when an error is raised.
void zv_arg_parse_all(size_t n_pos, const zv_obj_t *pos, zv_map_t *kw_map, size_t n_allowed,
                      const zv_arg_t *allowed, zv_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        zv_obj_t given;
        if (i < n_pos) {
            // Positional values may not reach a keyword-only row: with rows a, b and keyword-only
            // c, a third positional value raises here.
            if (allowed[i].flags & ZV_ARG_KW_ONLY) {
                raise_extra_positional();
            }
            ++pos_found;
            given = pos[i];
        } else {
            zv_map_elem_t *kw = kw_map == nullptr
                                    ? nullptr
                                    : zv_map_lookup(kw_map, zv_obj_new_qstr(allowed[i].qst), ZV_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & ZV_ARG_REQUIRED) {
                    // %q reads a qstr from the variable arguments, so the 16-bit table field is
                    // widened explicitly.
                    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%q' argument required"),
                                      static_cast<qstr>(allowed[i].qst));
                }
                // The default is copied without conversion, so the table must already hold it in
                // the member that fits the row's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            ++kws_found;
            given = kw->value;
        }
        // The mask drops the required and keyword-only bits: ZV_ARG_REQUIRED | ZV_ARG_INT is
        // 0x102, and 0x102 & 0x0ff is 0x002.
        switch (allowed[i].flags & ZV_ARG_KIND_MASK) {
            case ZV_ARG_BOOL:
                // Any object is accepted here and reduced to its truth value; an empty list gives
                // false.
                out_vals[i].u_bool = zv_obj_is_true(given);
                break;
            case ZV_ARG_INT:
                out_vals[i].u_int = zv_obj_get_int(given);
                break;
            default:
                assert((allowed[i].flags & ZV_ARG_KIND_MASK) == ZV_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // The table ended before the positional values did: 3 values for 2 rows leave pos_found at 2.
    if (pos_found < n_pos) {
        raise_extra_positional();
    }
    if (kw_map != nullptr && kws_found < kw_map->used) {
        // Some keyword was not taken. Name the first one that no row able to
        // take a keyword (those after the positional values) knows.
        for (size_t k = 0; k < kw_map->alloc; ++k) {
            const zv_map_elem_t *elem = &kw_map->table[k];
            // alloc counts slots and used counts entries, so the scan can meet empty slots.
            if (!zv_map_slot_is_filled(elem)) {
                continue;
            }
            bool known = false;
            // Starting at n_pos leaves out rows already filled by position. A call giving a both
            // by position and by name is therefore told that keyword a is unexpected.
            for (size_t i = n_pos; i < n_allowed && !known; ++i) {
                // Names are interned, so equal names are the same object and comparing the handles
                // is enough.
                known = elem->key == zv_obj_new_qstr(allowed[i].qst);
            }
            if (!known) {
                zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("unexpected keyword argument '%q'"),
                                  zv_obj_qstr_value(elem->key));
            }
        }
        // Reached when every key is known but fewer were taken than given, as when one name fills
        // two slots and its row takes just one.
        zv_raise_TypeError(ZV_ERROR_TEXT("extra keyword arguments given"));
    }
}

void zv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zv_obj_t *args, size_t n_allowed,
                               const zv_arg_t *allowed, zv_arg_val_t *out_vals) {
    // The pairs after the positional values already have the layout of a
    // constant table, so the map is built over them in place.
    zv_map_t kw_map;
    // With 2 positional values and 1 keyword, args[2] is the name and args[3] its value. The map
    // borrows args and is used only during this call.
    zv_map_init_fixed_table(&kw_map, n_kw, reinterpret_cast<const zv_rom_map_elem_t *>(args + n_pos));
    zv_arg_parse_all(n_pos, args, &kw_map, n_allowed, allowed, out_vals);
}

// ---------------------------------------------------------------------------
// Validators

zv_int_t zv_arg_validate_int_min(zv_int_t i, zv_int_t min, qstr arg_name) {
    if (i < min) {
        // %d takes an int, so the bound is cast for the message; the comparison above uses the
        // full zv_int_t.
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q must be >= %d"), arg_name, static_cast<int>(min));
    }
    return i;
}

zv_int_t zv_arg_validate_int_range(zv_int_t i, zv_int_t min, zv_int_t max, qstr arg_name) {
    // Both ends are allowed: for 0-255, 255 passes and 256 raises.
    if (i < min || i > max) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min),
                          static_cast<int>(max));
    }
    return i;
}

zv_float_t zv_arg_validate_float_range(zv_float_t f, zv_int_t min, zv_int_t max, qstr arg_name) {
    // Written so that NaN, which compares false with everything, is refused.
    if (!(f >= static_cast<zv_float_t>(min) && f <= static_cast<zv_float_t>(max))) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min),
                          static_cast<int>(max));
    }
    return f;
}

zv_float_t zv_arg_validate_type_float(zv_obj_t obj, qstr arg_name) {
    zv_float_t value;
    // The test is whether obj converts to a float, not whether its type is exactly float.
    if (!zv_obj_get_float_maybe(obj, &value)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                          static_cast<qstr>(ZV_QSTR_float), zv_obj_get_type_qstr(obj));
    }
    return value;
}

zv_float_t zv_arg_validate_obj_float_non_negative(zv_obj_t obj, zv_float_t default_for_null, qstr arg_name) {
    // Null stands for an argument not given. The default passes through the same sign test, so a
    // negative default raises too.
    zv_float_t value = obj == ZV_OBJ_NULL ? default_for_null : zv_arg_validate_type_float(obj, arg_name);
    // Negating the comparison also refuses NaN, while -0.0 passes because it equals 0.
    if (!(value >= 0)) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return value;
}

zv_int_t zv_arg_validate_type_int(zv_obj_t obj, qstr arg_name) {
    zv_int_t value;
    // As with floats, what counts is that obj converts to an integer.
    if (!zv_obj_get_int_maybe(obj, &value)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                          static_cast<qstr>(ZV_QSTR_int), zv_obj_get_type_qstr(obj));
    }
    return value;
}

size_t zv_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q length must be >= %d"), arg_name,
                          static_cast<int>(min));
    }
    return length;
}

size_t zv_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q length must be <= %d"), arg_name,
                          static_cast<int>(max));
    }
    return length;
}

size_t zv_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("%q length must be %d"), arg_name,
                          static_cast<int>(required_length));
    }
    return length;
}

zv_int_t zv_arg_validate_index_range(zv_int_t index, zv_int_t min, zv_int_t max, qstr arg_name) {
    // max is itself a valid index, so a sequence of 4 items needs max 3. Negative indexes are not
    // counted from the end: with min 0, -1 raises.
    if (index < min || index > max) {
        // Raises IndexError, where the other range checks raise ValueError.
        zv_raise_msg_varg(&zv_type_IndexError, ZV_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// The types whose values may be handles rather than heap objects: an exact
// type test on them would be wrong for some values.
[[maybe_unused]] static bool is_immediate_capable_type(const zv_obj_type_t *type) {
    return type == &zv_type_bool || type == &zv_type_int || type == &zv_type_str || type == &zv_type_NoneType;
}

zv_obj_t zv_arg_validate_type(zv_obj_t obj, const zv_obj_type_t *type, qstr arg_name) {
    // A wrong type here is a mistake in the calling native code, not in the Python arguments, so
    // it is an assertion and not an exception.
    assert(!is_immediate_capable_type(type));
    if (!zv_obj_is_exact_type(obj, type)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                          static_cast<qstr>(type->name), zv_obj_get_type_qstr(obj));
    }
    return obj;
}

zv_obj_t zv_arg_validate_type_or_none(zv_obj_t obj, const zv_obj_type_t *type, qstr arg_name) {
    assert(!is_immediate_capable_type(type));
    // None is a single object, so comparing handles finds it, and it passes before the exact type
    // test that would refuse it.
    if (obj != zv_const_none && !zv_obj_is_exact_type(obj, type)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                          static_cast<qstr>(type->name), static_cast<qstr>(ZV_QSTR_None),
                          zv_obj_get_type_qstr(obj));
    }
    return obj;
}

void zv_arg_error_invalid(qstr arg_name) {
    zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("Invalid %q"), arg_name);
}

void zv_arg_error_unimpl_kw(void) {
    zv_raise_msg(&zv_type_NotImplementedError,
                 ZV_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

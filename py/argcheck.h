// Argument checking of native functions: the count check against a packed
// signature, the table-driven parser that turns positional and keyword
// arguments into machine values, and the validators with their standard
// messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

// One parsed value: the row's kind says which member is meaningful.
union zv_arg_val_t {
    bool u_bool;
    zv_int_t u_int;
    zv_obj_t u_obj;
    zv_rom_obj_t u_rom_obj;
};
static_assert(sizeof(zv_arg_val_t) == sizeof(void *));
static_assert(offsetof(zv_arg_val_t, u_bool) == 0);

enum : uint16_t {
    ZV_ARG_BOOL = 0x001,
    ZV_ARG_INT = 0x002,
    ZV_ARG_OBJ = 0x003,
    ZV_ARG_KIND_MASK = 0x0ff,
    ZV_ARG_REQUIRED = 0x100,
    ZV_ARG_KW_ONLY = 0x200,
};

// One row of a native function's argument table; the table's order is the
// parameter order.
struct zv_arg_t {
    uint16_t qst;
    uint16_t flags;
    zv_arg_val_t defval;
};
static_assert(sizeof(zv_arg_t) == 2 * sizeof(void *));

// Checks a native call against sig = (n_min << 17) | (n_max << 1) | takes_kw.
void zv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
// The same with the signature given as its parts.
void zv_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw);

// Fills out_vals[0 .. n_allowed) from n_pos positional values and the
// keyword map (which may be null when there are no keywords).
void zv_arg_parse_all(size_t n_pos, const zv_obj_t *pos, zv_map_t *kw_map, size_t n_allowed,
                      const zv_arg_t *allowed, zv_arg_val_t *out_vals);
// The same for n_pos values followed by n_kw (name, value) pairs.
void zv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zv_obj_t *args, size_t n_allowed,
                               const zv_arg_t *allowed, zv_arg_val_t *out_vals);

// Validators: each answers its input (or the converted value) when it is
// acceptable and raises with the standard message otherwise.
zv_int_t zv_arg_validate_int_min(zv_int_t i, zv_int_t min, qstr arg_name);
zv_int_t zv_arg_validate_int_range(zv_int_t i, zv_int_t min, zv_int_t max, qstr arg_name);
zv_float_t zv_arg_validate_float_range(zv_float_t f, zv_int_t min, zv_int_t max, qstr arg_name);
zv_float_t zv_arg_validate_type_float(zv_obj_t obj, qstr arg_name);
// A null obj gives default_for_null.
zv_float_t zv_arg_validate_obj_float_non_negative(zv_obj_t obj, zv_float_t default_for_null, qstr arg_name);
zv_int_t zv_arg_validate_type_int(zv_obj_t obj, qstr arg_name);
size_t zv_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t zv_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t zv_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
zv_int_t zv_arg_validate_index_range(zv_int_t index, zv_int_t min, zv_int_t max, qstr arg_name);
// obj's type must be exactly type (a subclass does not do). Not for bool,
// int, str or NoneType, whose values are not always heap objects.
zv_obj_t zv_arg_validate_type(zv_obj_t obj, const zv_obj_type_t *type, qstr arg_name);
zv_obj_t zv_arg_validate_type_or_none(zv_obj_t obj, const zv_obj_type_t *type, qstr arg_name);

ZV_NORETURN void zv_arg_error_invalid(qstr arg_name);
ZV_NORETURN void zv_arg_error_unimpl_kw(void);

// Named tuples: namedtuple(name, fields) makes a type record at run time
// whose instances are tuples with field names.
#pragma once

#include <type_traits>

#include "py/obj.h"

// The type record of a named-tuple type: the common record header, its
// eight slots (make_new, print, unary_op, binary_op, attr, subscr, iter,
// parent, in that order), then the fields.
struct zv_obj_namedtuple_type_t {
    zv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[ZV_SLOT_COUNT];
    zv_slot_t slots[8];
    size_t n_fields;
    qstr fields[];
};
static_assert(offsetof(zv_obj_namedtuple_type_t, flags) == offsetof(zv_obj_type_t, flags));
static_assert(offsetof(zv_obj_namedtuple_type_t, slot_index) == offsetof(zv_obj_type_t, slot_index_make_new));
static_assert(offsetof(zv_obj_namedtuple_type_t, slots) == offsetof(zv_obj_type_t, slots));
static_assert(std::is_trivially_destructible_v<zv_obj_namedtuple_type_t>);

// The named-tuple routines of the record (for constant named-tuple types
// built the same way).
zv_obj_t zv_obj_namedtuple_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args);
void zv_obj_namedtuple_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind);
void zv_obj_namedtuple_attr(zv_obj_t self, qstr attr, zv_obj_t *dest);

// A new named-tuple type with the given field names.
zv_obj_t zv_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);

// namedtuple(name, fields): fields a string of names separated by
// whitespace, or a list or tuple of names.
extern const zv_obj_fun_builtin_fixed_t zv_namedtuple_obj;

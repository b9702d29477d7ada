// str and bytes: interned-string handles or heap string objects.
#pragma once

#include "py/obj.h"

// A str (or bytes) object over a copy of the given bytes, NUL-terminated.
zv_obj_t zv_obj_new_str_copy(const zv_obj_type_t *type, const uint8_t *data, size_t len);
// A str, interned when a constant name already has these bytes.
zv_obj_t zv_obj_new_str(const char *data, size_t len);
bool zv_obj_str_equal(zv_obj_t a, zv_obj_t b);
size_t zv_obj_str_get_hash(zv_obj_t self);

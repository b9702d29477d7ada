// Lists: a growable heap array of handles.
#pragma once

#include "py/obj.h"

zv_obj_t zv_obj_new_list(size_t n, const zv_obj_t *items);
zv_obj_t zv_obj_list_append(zv_obj_t self, zv_obj_t item);

// Cells: the boxes through which a closure and the function that created it
// share a variable.
#include "py/objfun.h"

// Cells are never seen by Python code, so the record has no name and no
// slots.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_cell, ZV_QSTR_, ZV_TYPE_FLAG_NONE);

zv_obj_t zv_obj_new_cell(zv_obj_t obj) {
    zv_obj_cell_t *cell = zv_obj_malloc<zv_obj_cell_t>(&zv_type_cell);
    cell->obj = obj;
    return ZV_OBJ_FROM_PTR(cell);
}

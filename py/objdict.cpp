// The core record of the dict type; its behaviour comes with the container
// types.
#include "py/objdict.h"

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_dict, ZV_QSTR_dict, ZV_TYPE_FLAG_JSON_PRINTABLE);

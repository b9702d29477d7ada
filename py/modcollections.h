// The collections module's table: __name__, deque, namedtuple, OrderedDict.
#pragma once

#include "py/objdict.h"

// The module (zv_module_collections, py/objmodule.h) and its globals, a
// constant table.
extern const zv_obj_dict_t zv_module_collections_globals;

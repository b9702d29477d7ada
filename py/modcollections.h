// The collections module's table: __name__, deque, namedtuple, OrderedDict.
#pragma once

#include "py/objdict.h"

// The module's globals (a constant table); the module object wraps it.
extern const zv_obj_dict_t zv_module_collections_globals;

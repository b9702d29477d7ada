// The built-in names: the last scope of every global lookup.
#pragma once

#include "py/objdict.h"

extern const zv_obj_dict_t zv_builtins_globals;

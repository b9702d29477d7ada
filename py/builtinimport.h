// The default importer, behind the built-in __import__.
#pragma once

#include <cstddef>

#include "py/obj.h"

// __import__(name, globals=None, locals=None, fromlist=None, level=0):
// finds, loads (once) and answers a module: the top-level one of a dotted
// name when fromlist is None, else the last one. Built-in modules, the
// directories and files of sys.path, and the modules files may replace
// are tried in that order; locals is ignored.
zv_obj_t zv_builtin___import___default(size_t n_args, const zv_obj_t *args);

extern const zv_obj_fun_builtin_var_t zv_builtin___import___obj;

// Printing an exception with its traceback on demand, with a replacement
// traceback, a limit and the chain optionally hidden.
#pragma once

#include "py/obj.h"
#include "py/print.h"

// What to print as the exception's traceback entries.
enum class traceback_entries_t {
    own,    // the exception's own traceback
    none,   // no entries
    given,  // the traceback object tb
};

// Prints exc (an exception instance) as an uncaught exception is printed:
// the chain first unless chain is false, then the entries chosen by which
// and limit (0: all, n > 0: the outermost n, n < 0: the innermost -n), then
// the exception itself. The exception's traceback, cause and context are
// put back afterwards, also when printing raises.
void shared_module_traceback_print(const zv_print_t *print, zv_obj_t exc, traceback_entries_t which, zv_obj_t tb,
                                   zv_int_t limit, bool chain);

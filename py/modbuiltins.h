// The built-in names: the last scope of every global lookup.
#pragma once

#include "py/objdict.h"
#include "py/vstr.h"

extern const zv_obj_dict_t zv_builtins_globals;

// Where input() reads its line. A reader appends one line (without its
// terminator) to line and answers ZV_INPUT_LINE when the line is complete,
// ZV_INPUT_INTERRUPT when the interrupt character (CTRL-C) was typed, or
// ZV_INPUT_END at the end of input (CTRL-D); end of input on an empty line
// makes input() raise EOFError. The values are the line editor's results.
enum : int {
    ZV_INPUT_LINE = 0,
    ZV_INPUT_INTERRUPT = 3,
    ZV_INPUT_END = 4,
};
typedef int (*zv_input_line_reader_t)(vstr_t *line);
// Sets the reader (the host runner reads its standard input); null goes
// back to the line editor.
void zv_builtin_input_set_reader(zv_input_line_reader_t reader);

// Executing one source: lex, parse, compile and run it inside an exception
// guard, and report the outcome in a result word.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/parse.h"

// Result word flags: SystemExit (with its value in the bits below),
// an uncaught exception, the reload exception.
enum : int {
    PYEXEC_RESULT_SOFT_RESET = 0x100,
    PYEXEC_RESULT_EXCEPTION = 0x200,
    PYEXEC_RESULT_RELOAD = 0x800,
};

// The outcome of a run beyond the result word.
struct pyexec_result_t {
    int return_code;
    zv_obj_t exception;
    int exception_line;
    char exception_filename[33];
};

// Executes text from memory (source name "<stdin>" unless given) with the
// current globals. Uncaught exceptions are printed to pyexec_error_print.
int pyexec_str(const char *text, size_t len, qstr source_name, zv_parse_input_kind_t input_kind,
               pyexec_result_t *result);

// Where the traceback of an uncaught exception is printed (the console by
// default; the host runner uses stderr).
extern const zv_print_t *pyexec_error_print;

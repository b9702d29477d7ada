#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

const zv_print_t *pyexec_error_print = &zv_plat_print;

// The exit value of a SystemExit: None is 0, an int its truncated value,
// anything else is printed and counts as 1. An exit whose argument was lost
// for want of memory is a failure (1), never a success.
static int system_exit_value(zv_obj_t exc) {
    zv_obj_t value = zv_obj_exception_get_value(exc);
    if (value == zv_const_none) {
        if (zv_obj_exception_get_native(exc)->args_lost) {
            zv_cprintf(pyexec_error_print, ZV_ERROR_TEXT("MemoryError: SystemExit's argument was lost\n"));
            return 1;
        }
        return 0;
    }
    if (zv_obj_is_small_int(value) || zv_obj_is_exact_type(value, &zv_type_int)) {
        return static_cast<int>(zv_obj_get_int_truncated(value)) & 0xff;
    }
    zv_obj_print_helper(pyexec_error_print, value, PRINT_STR);
    zv_print_str(pyexec_error_print, "\n");
    return 1;
}

// Runs the lexer's source to the end; answers the result word.
static int parse_compile_execute(zv_lexer_t *lex, zv_parse_input_kind_t input_kind, pyexec_result_t *result) {
    int ret = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr source_name = lex->source_name;
        if (input_kind == ZV_PARSE_FILE_INPUT) {
            zv_store_global(ZV_QSTR___file__, zv_obj_new_qstr(source_name));
        }
        zv_parse_tree_t tree = zv_parse(lex, input_kind);
        zv_obj_t module_fun = zv_compile(&tree, source_name, input_kind == ZV_PARSE_SINGLE_INPUT);
        if (input_kind == ZV_PARSE_FILE_INPUT) {
            // Drop the parse tree before the program starts.
            gc_collect();
        }
        zv_call_function_0(module_fun);
        nlr_pop();
    } else {
        zv_obj_t exc = ZV_OBJ_FROM_PTR(nlr.ret_val);
        // A pending exception that is still waiting could otherwise be raised during the reporting
        // below or in a later run.
        ZV_STATE_THREAD(zv_pending_exception) = ZV_OBJ_NULL;
        if (zv_obj_exception_match(exc, &zv_type_SystemExit)) {
            ret = PYEXEC_RESULT_SOFT_RESET | system_exit_value(exc);
        } else if (exc == ZV_STATE_VM(zv_reload_exception)) {
            ret = PYEXEC_RESULT_RELOAD;
        } else {
            zv_obj_print_exception(pyexec_error_print, exc);
            ret = PYEXEC_RESULT_EXCEPTION;
        }
        // After a normal end only return_code is written; the exception fields keep what the
        // caller had there.
        if (result != nullptr) {
            result->exception = exc;
            result->exception_line = -1;
            result->exception_filename[0] = '\0';
            if (zv_obj_is_exception_instance(exc)) {
                size_t n;
                size_t *values;
                zv_obj_exception_get_traceback(exc, &n, &values);
                // Traceback values come in threes, with the file name first and the line second;
                // only the first entry is reported.
                if (n >= 3) {
                    result->exception_line = static_cast<int>(values[1]);
                    strncpy(result->exception_filename, qstr_str(values[0]), sizeof(result->exception_filename) - 1);
                    // strncpy adds no zero when the name fills all 32 bytes it may copy.
                    result->exception_filename[sizeof(result->exception_filename) - 1] = '\0';
                }
            }
        }
    }
    if (result != nullptr) {
        result->return_code = ret;
    }
    return ret;
}

int pyexec_str(const char *text, size_t len, qstr source_name, zv_parse_input_kind_t input_kind,
               pyexec_result_t *result) {
    // Volatile because it is assigned between nlr_push and a possible jump back; without it the
    // value read after the jump could be stale.
    volatile int ret = PYEXEC_RESULT_EXCEPTION;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_lexer_t *lex = zv_lexer_new_from_str_len(source_name, text, len, 0);
        ret = parse_compile_execute(lex, input_kind, result);
        nlr_pop();
    } else {
        // Making the lexer failed (out of memory).
        zv_obj_print_exception(pyexec_error_print, ZV_OBJ_FROM_PTR(nlr.ret_val));
        if (result != nullptr) {
            result->return_code = ret;
            result->exception = ZV_OBJ_FROM_PTR(nlr.ret_val);
            result->exception_line = -1;
            result->exception_filename[0] = '\0';
        }
    }
    return ret;
}

// The byte-code verifier: checks, without running it, that a function's
// byte string is one the interpreter can run without going outside its
// frame: a well-formed prelude and source information, decodable
// instructions, name, constant, child and local indices within their
// tables, jumps that land on instruction starts, no path that falls off the
// end, and on every path (exception handlers and finally blocks entered by
// an unwind included) a value stack that neither underflows nor grows into
// the locals, and an exception-block stack within the prelude's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/qstr.h"

enum class zv_bc_verify_error_t : uint8_t {
    OK,
    BAD_PRELUDE,          // signature, sizes or source information malformed or out of bounds
    BAD_LINE_TABLE,       // a line-table entry cut off by the end of the source information
    NAME_INDEX,           // a name index beyond the name table
    CONST_INDEX,          // a constant index beyond the constant table
    CHILD_INDEX,          // a child index beyond the child table
    BAD_INSTRUCTION,      // not an opcode, or an operand cut off or too large
    BAD_OPERAND,          // an operand value the instruction does not allow
    BAD_JUMP_TARGET,      // a jump that does not land on an instruction start
    FALLS_OFF_END,        // a path that runs past the last instruction
    STACK_UNDERFLOW,      // an instruction takes more values than the stack holds
    STACK_OVERFLOW,       // the stack grows into the locals (beyond n_state minus the locals)
    LOCALS_EXCEED_STATE,  // the locals alone need more than n_state slots
    EXC_STACK_OVERFLOW,   // more exception blocks open than the prelude allows
    BLOCK_UNDERFLOW,      // a block popped or unwound that is not there
    TOO_COMPLEX,          // too many distinct stack shapes to follow
};

struct zv_bc_verify_result_t {
    zv_bc_verify_error_t error;
    size_t offset;  // instruction offset of the fault (0 for prelude faults)
};

// Table sizes not known to the caller may be given as SIZE_MAX (the indices
// into that table are then not checked).
constexpr size_t ZV_BC_VERIFY_UNKNOWN = ~size_t(0);

// qstr_table (if given, with n_qstr entries) names the name indices; without
// it, code whose handlers rely on an exception always matching
// BaseException (async with) is rejected.
bool zv_bc_verify(const uint8_t *fun_data, size_t len, size_t n_qstr, size_t n_obj, size_t n_children,
                  zv_bc_verify_result_t *result, const qstr_short_t *qstr_table = nullptr);
// Verifies a code object and all its children; *failed (if not null) names
// the one that failed.
bool zv_raw_code_verify(const zv_raw_code_t *rc, const zv_module_constants_t *constants,
                        zv_bc_verify_result_t *result, const zv_raw_code_t **failed);
const char *zv_bc_verify_error_text(zv_bc_verify_error_t error);

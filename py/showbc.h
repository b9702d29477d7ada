// The disassembler: a readable listing of a function's byte string.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/print.h"

// Prints the prelude, the source information and one line per instruction
// ("offset MNEMONIC operand"). With constants, names and constants are shown
// by value; without (null), by index ("#3"). An instruction that cannot be
// decoded ends the listing with a line saying why.
void zv_bc_print_fun_data(const zv_print_t *print, const uint8_t *fun_data, size_t len,
                          const zv_module_constants_t *constants);
// The same for a code object, followed by its children (depth first), each
// introduced by its path of child indices.
void zv_raw_code_print(const zv_print_t *print, const zv_raw_code_t *rc, const zv_module_constants_t *constants);
// The operand part of one decoded instruction (what follows the mnemonic).
void zv_bc_print_operand(const zv_print_t *print, const zv_bc_insn_t *insn, const zv_module_constants_t *constants);

// The disassembler.
#include "py/showbc.h"

#include "py/obj.h"

// Indexed directly by the operator number in insn->arg, so the order must follow the numbering of
// the binary operators. The bound rejects a surplus name when compiling, but a forgotten one would
// leave a null pointer at the end.
static const char *const binary_op_names[ZV_BC_BINARY_OP_MULTI_COUNT] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
    "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT",
    "ADD", "SUBTRACT", "MULTIPLY", "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER",
};
static const char *const unary_op_names[ZV_BC_UNARY_OP_MULTI_COUNT] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};
// Indexed by the low two bits of a STORE_COMP operand. Four entries give each masked value a
// string, so 2 and 3 both print "set".
static const char *const comp_kind_names[4] = {"list", "dict", "set", "set"};

// An index beyond the table prints as "#index", just as it does without constants, so the table is
// not read past its end.
static void print_name(const zv_print_t *print, size_t index, const zv_module_constants_t *constants) {
    if (constants != nullptr && index < constants->n_qstr) {
        zv_print_str(print, qstr_str(constants->qstr_table[index]));
    } else {
        zv_printf(print, "#%u", (unsigned)index);
    }
}

// Each piece starts with its own space and no newline is written; zv_bc_print_fun_data adds the
// mnemonic before and the line end after. The instruction must have decoded successfully, because
// info is dereferenced and the operator tables are indexed without a range check.
void zv_bc_print_operand(const zv_print_t *print, const zv_bc_insn_t *insn, const zv_module_constants_t *constants) {
    const zv_bc_opcode_info_t *info = insn->info;
    switch (info->operand) {
        case zv_bc_operand_t::NONE:
            // These opcodes have no separate operand, but one with a count above 1 stands for a
            // range of values, and the value selected is what gets printed. Small integers use the
            // signed field, the others the unsigned one.
            if (info->count > 1) {
                if (info->value == ZV_BC_LOAD_CONST_SMALL_INT_MULTI) {
                    zv_printf(print, " %d", (int)insn->sarg);
                } else if (info->value == ZV_BC_UNARY_OP_MULTI) {
                    zv_printf(print, " %u %s", (unsigned)insn->arg, unary_op_names[insn->arg]);
                } else if (info->value == ZV_BC_BINARY_OP_MULTI) {
                    zv_printf(print, " %u %s", (unsigned)insn->arg, binary_op_names[insn->arg]);
                } else {
                    zv_printf(print, " %u", (unsigned)insn->arg);
                }
            }
            break;
        case zv_bc_operand_t::QSTR:
            zv_print_str(print, " ");
            print_name(print, insn->arg, constants);
            break;
        case zv_bc_operand_t::UINT:
            switch (insn->op) {
                case ZV_BC_CALL_FUNCTION:
                case ZV_BC_CALL_FUNCTION_VAR_KW:
                case ZV_BC_CALL_METHOD:
                case ZV_BC_CALL_METHOD_VAR_KW:
                    // Two counts share the operand: positional in the low byte, keyword in the
                    // next. 0x0203 prints "n_pos=3 n_kw=2".
                    zv_printf(print, " n_pos=%u n_kw=%u", (unsigned)(insn->arg & 0xff),
                              (unsigned)((insn->arg >> 8) & 0xff));
                    break;
                case ZV_BC_UNPACK_EX:
                    zv_printf(print, " before=%u after=%u", (unsigned)(insn->arg & 0xff),
                              (unsigned)((insn->arg >> 8) & 0xff));
                    break;
                case ZV_BC_STORE_COMP:
                    // The low two bits choose the container kind and the rest is the index: 13 is
                    // 3 * 4 + 1, so it prints "dict index=3".
                    zv_printf(print, " %s index=%u", comp_kind_names[insn->arg & 3], (unsigned)(insn->arg >> 2));
                    break;
                default:
                    zv_printf(print, " %u", (unsigned)insn->arg);
                    break;
            }
            break;
        case zv_bc_operand_t::SINT:
            zv_printf(print, " %d", (int)insn->sarg);
            break;
        case zv_bc_operand_t::OBJ:
            // The index is printed even when the value can be shown, so the entry stays
            // identifiable if the table is absent or too short.
            zv_printf(print, " #%u", (unsigned)insn->arg);
            if (constants != nullptr && insn->arg < constants->n_obj) {
                zv_print_str(print, " ");
                zv_obj_print_helper(print, constants->obj_table[insn->arg], PRINT_REPR);
            }
            break;
        case zv_bc_operand_t::CHILD:
            zv_printf(print, " child=%u", (unsigned)insn->arg);
            break;
        case zv_bc_operand_t::CHILD_BYTE:
            zv_printf(print, " child=%u n_closed=%u", (unsigned)insn->arg, (unsigned)insn->extra);
            break;
        case zv_bc_operand_t::JUMP_SIGNED:
        case zv_bc_operand_t::JUMP_FORWARD:
            zv_printf(print, " %d", (int)insn->target);
            break;
        case zv_bc_operand_t::JUMP_SIGNED_BYTE:
            // The extra byte combines a block count, taken out with the mask, and a flag that adds
            // " for".
            zv_printf(print, " %d blocks=%u%s", (int)insn->target, (unsigned)(insn->extra & ZV_BC_UNWIND_COUNT_MASK),
                      (insn->extra & ZV_BC_UNWIND_FOR_FLAG) ? " for" : "");
            break;
    }
}

static const char *decode_problem(zv_bc_decode_result_t r) {
    switch (r) {
        case zv_bc_decode_result_t::NOT_AN_OPCODE:
            return "not an opcode";
        case zv_bc_decode_result_t::TRUNCATED:
            return "truncated";
        case zv_bc_decode_result_t::OPERAND_TOO_LARGE:
            return "operand too large";
        // Success has no message; it leaves the switch and yields the empty string.
        case zv_bc_decode_result_t::OK:
            break;
    }
    return "";
}

void zv_bc_print_fun_data(const zv_print_t *print, const uint8_t *fun_data, size_t len,
                          const zv_module_constants_t *constants) {
    zv_bc_prelude_t pre;
    // Everything printed below is located through pre, so a failed decode ends the listing here.
    if (!zv_bc_decode_prelude(fun_data, len, &pre)) {
        zv_printf(print, "bad prelude (%u bytes)\n", (unsigned)len);
        return;
    }
    size_t code_len = size_t(pre.code_end - pre.code);
    zv_print_str(print, "code ");
    print_name(print, pre.simple_name, constants);
    // The last figure is the size of the code in bytes, not the number of instructions.
    zv_printf(print, ": %u bytes, prelude %u, info %u, cells %u, instructions %u\n", (unsigned)len,
              (unsigned)(pre.info - fun_data), (unsigned)pre.n_info, (unsigned)pre.n_cell, (unsigned)code_len);
    zv_printf(print, "  n_state %u, n_exc_stack %u, flags 0x%02x, pos_args %u, kwonly_args %u, def_pos_args %u\n",
              (unsigned)pre.sig.n_state, (unsigned)pre.sig.n_exc_stack, (unsigned)pre.sig.scope_flags,
              (unsigned)pre.sig.n_pos_args, (unsigned)pre.sig.n_kwonly_args, (unsigned)pre.sig.n_def_pos_args);
    zv_print_str(print, "  args:");
    // Names are variable-length integers stored back to back, positional before keyword-only. Each
    // decode advances p, so they can only be read in sequence.
    const uint8_t *p = pre.arg_names;
    for (size_t i = 0; i < pre.sig.n_pos_args + pre.sig.n_kwonly_args; ++i) {
        zv_print_str(print, " ");
        print_name(print, zv_bc_decode_uint(&p), constants);
    }
    zv_print_str(print, "\n  cells:");
    for (size_t i = 0; i < pre.n_cell; ++i) {
        zv_printf(print, " %u", (unsigned)pre.cells[i]);
    }
    zv_print_str(print, "\n  lines:");
    p = pre.line_info;
    size_t offset = 0;
    size_t line = 1;
    size_t b;
    size_t l;
    while (zv_bc_line_entry_next(&p, pre.line_info_end, &b, &l)) {
        offset += b;
        line += l;
        zv_printf(print, " %u:%u", (unsigned)offset, (unsigned)line);
    }
    // The loop also stops at an entry it cannot read, which leaves p short of the end.
    if (p != pre.line_info_end) {
        zv_print_str(print, " (truncated)");
    }
    zv_print_str(print, "\n");
    for (size_t pos = 0; pos < code_len;) {
        zv_bc_insn_t insn;
        zv_bc_decode_result_t r = zv_bc_decode_insn(pre.code, code_len, pos, &insn);
        // The next position depends on the decoded length, so the walk cannot resume after a
        // failure. Only this function's listing ends; print_raw_code still goes on to the
        // children.
        if (r != zv_bc_decode_result_t::OK) {
            zv_printf(print, "  %5u byte 0x%02x: %s\n", (unsigned)pos, pre.code[pos], decode_problem(r));
            return;
        }
        zv_printf(print, "  %5u %s", (unsigned)pos, insn.info->name);
        zv_bc_print_operand(print, &insn, constants);
        zv_print_str(print, "\n");
        pos += insn.len;
    }
}

// path holds depth child indices, outermost first: {0, 2} at depth 2 gives the label "child 0.2:
// ". All levels share the same constants.
static void print_raw_code(const zv_print_t *print, const zv_raw_code_t *rc, const zv_module_constants_t *constants,
                           unsigned depth, const unsigned *path) {
    if (depth > 0) {
        zv_print_str(print, "child");
        for (unsigned i = 0; i < depth; ++i) {
            zv_printf(print, "%s%u", i ? "." : " ", path[i]);
        }
        zv_print_str(print, ": ");
    }
    // A null code object is reported as kind 0. The children of anything other than bytecode are
    // not visited.
    if (rc == nullptr || rc->kind != ZV_CODE_BYTECODE) {
        zv_printf(print, "code object of kind %u\n", rc ? (unsigned)rc->kind : 0u);
        return;
    }
    zv_bc_print_fun_data(print, rc->fun_data, rc->fun_data_len, constants);
    // Bounds both the recursion and the path array. Code at depth 32 is still listed, but its
    // children are not.
    constexpr unsigned MAX_DEPTH = 32;
    if (depth >= MAX_DEPTH) {
        return;
    }
    // Each level extends its own copy of the path. Siblings can reuse the last slot because each
    // recursive call finishes before the next index is stored.
    unsigned sub[MAX_DEPTH + 1];
    for (unsigned i = 0; i < depth; ++i) {
        sub[i] = path[i];
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        sub[depth] = static_cast<unsigned>(i);
        print_raw_code(print, rc->children[i], constants, depth + 1, sub);
    }
}

void zv_raw_code_print(const zv_print_t *print, const zv_raw_code_t *rc, const zv_module_constants_t *constants) {
    print_raw_code(print, rc, constants, 0, nullptr);
}

// The byte-code format: variable-length integers, the code prelude, the
// line-number table, jump offsets and instruction decoding, shared by the
// emitter, the disassembler, the verifier, the compiled-module loader and
// the interpreter.
//
// A function's byte string is, in order: the prelude signature, the prelude
// size (n_info, n_cell), the source information (n_info bytes: the simple
// name's index, one name index per parameter, the line-number table), the
// cell list (n_cell bytes) and the instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc0.h"
#include "py/obj.h"

struct zv_obj_dict_t;

// Scope flags; the low five bits go into the prelude signature.
enum : uint16_t {
    ZV_SCOPE_FLAG_GENERATOR = 0x01,
    ZV_SCOPE_FLAG_VARKEYWORDS = 0x02,
    ZV_SCOPE_FLAG_VARARGS = 0x04,
    ZV_SCOPE_FLAG_DEFKWARGS = 0x08,
    ZV_SCOPE_FLAG_ASYNC = 0x10,
};
constexpr uint16_t ZV_SCOPE_FLAG_PRELUDE_MASK = 0x1f;

// The per-module tables that byte code refers to by index. The counts are
// kept beside the tables for the verifier, the disassembler and the
// compiled-module writer; the interpreter never reads them.
struct zv_module_constants_t {
    qstr_short_t *qstr_table;
    zv_obj_t *obj_table;
    size_t n_qstr;
    size_t n_obj;
};

// What all functions of one module share: the module object (its type and
// globals dictionary, laid out as the module object itself) and the tables.
struct zv_module_context_t {
    zv_obj_base_t base;
    zv_obj_dict_t *globals;
    zv_module_constants_t constants;
};

// ---------------------------------------------------------------------------
// Variable-length integers.
//
// Unsigned: big-endian groups of 7 bits, bit 7 set on every byte but the
// last (0 is 0x00, 200 is 0x81 0x48). Signed (the operand of
// LOAD_CONST_SMALL_INT): the same groups, bit 6 of the first byte giving the
// sign; the encoder writes the fewest groups, with a leading 0x00 (0x7f for
// negative values) group when the first group's bit 6 would show the wrong
// sign.

// Longest encodings of a 32-bit value.
constexpr size_t ZV_BC_UINT_MAX_BYTES = 5;

size_t zv_bc_encode_uint(uint8_t *buf, zv_uint_t value);
size_t zv_bc_encode_sint(uint8_t *buf, zv_int_t value);
constexpr size_t zv_bc_uint_len(zv_uint_t value) {
    size_t n = 1;
    while (value >>= 7) {
        ++n;
    }
    return n;
}

// Fast decoders for code known to be well formed (the interpreter). Most
// operands are one byte.
inline zv_uint_t zv_bc_decode_uint(const uint8_t **ip) {
    const uint8_t *p = *ip;
    zv_uint_t v = *p++;
    if (v & 0x80) {
        v &= 0x7f;
        uint8_t b;
        do {
            b = *p++;
            v = (v << 7) | (b & 0x7f);
        } while (b & 0x80);
    }
    *ip = p;
    return v;
}
inline zv_int_t zv_bc_decode_sint(const uint8_t **ip) {
    const uint8_t *p = *ip;
    zv_uint_t v = (*p & 0x40) ? ~zv_uint_t(0) : 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ip = p;
    return static_cast<zv_int_t>(v);
}

// Checked decoders: answer false when the integer runs past end or does not
// fit 32 bits (for the signed form: a small int's 31 bits).
bool zv_bc_decode_uint_checked(const uint8_t **ip, const uint8_t *end, zv_uint_t *out);
bool zv_bc_decode_sint_checked(const uint8_t **ip, const uint8_t *end, zv_int_t *out);

// ---------------------------------------------------------------------------
// The prelude.

struct zv_bc_prelude_sig_t {
    size_t n_state;         // slots: locals plus the maximum stack depth (at least 1)
    size_t n_exc_stack;     // maximum exception-block nesting
    size_t scope_flags;     // ZV_SCOPE_FLAG_* (low five bits)
    size_t n_pos_args;      // positional parameters, free variables included
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Longest signature accepted: 1 + 30 bytes (a 16-bit count of keyword-only
// parameters or defaults needs 1 + 16; S up to 32 bits 1 + 14).
constexpr size_t ZV_BC_PRELUDE_SIG_MAX_BYTES = 31;
// n_state 0 is written as 1 (S = 0).
size_t zv_bc_encode_prelude_sig(uint8_t *buf, const zv_bc_prelude_sig_t *sig);
bool zv_bc_decode_prelude_sig(const uint8_t **ip, const uint8_t *end, zv_bc_prelude_sig_t *sig);

// Longest prelude size accepted: 10 bytes (n_cell is at most 256: one
// cell per local number 0-255).
constexpr size_t ZV_BC_PRELUDE_SIZE_MAX_BYTES = 10;
size_t zv_bc_encode_prelude_size(uint8_t *buf, size_t n_info, size_t n_cell);
bool zv_bc_decode_prelude_size(const uint8_t **ip, const uint8_t *end, size_t *n_info, size_t *n_cell);

// A decoded prelude with the positions of the parts that follow it.
struct zv_bc_prelude_t {
    zv_bc_prelude_sig_t sig;
    size_t n_info;
    size_t n_cell;
    const uint8_t *info;        // source information: the simple name's index first
    const uint8_t *arg_names;   // one name index per parameter (n_pos_args + n_kwonly_args)
    const uint8_t *line_info;   // the line-number table ...
    const uint8_t *line_info_end;
    const uint8_t *cells;       // the cell list (n_cell bytes)
    const uint8_t *code;        // the instructions ...
    const uint8_t *code_end;    // ... up to the end of the byte string
    size_t simple_name;         // name-table index of the function's name
};
// Decodes and bounds-checks the prelude of a byte string of len bytes.
bool zv_bc_decode_prelude(const uint8_t *fun_data, size_t len, zv_bc_prelude_t *prelude);

// ---------------------------------------------------------------------------
// The line-number table: entries 0LLBBBBB (b 0-31, l 0-3) and
// 1LLLBBBB LLLLLLLL (b 0-15, l 0-2047), each advancing the byte-code offset
// by b and the line by l, from offset 0 and line 1.

// Writes the next entry for a step of b bytes and l lines into out (two
// bytes of room), subtracts what it covers and answers its length. Called
// while b or l is nonzero.
size_t zv_bc_line_entry(size_t *b, size_t *l, uint8_t *out);
// Reads one entry; false at the end of the table (or a truncated entry).
bool zv_bc_line_entry_next(const uint8_t **ip, const uint8_t *end, size_t *b, size_t *l);
// The line of the instruction at byte-code offset `offset`.
size_t zv_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_end, size_t offset);

// ---------------------------------------------------------------------------
// Jumps: one byte with bit 7 clear (unsigned 0-127, or signed -64-63 stored
// as value + 64), or two bytes, the first with bit 7 set holding the low 7
// bits of a 15-bit value (signed values biased by 0x4000). The offset is
// relative to the end of the jump's own bytes.

constexpr int ZV_BC_JUMP_SHORT_SIGNED_MIN = -64;
constexpr int ZV_BC_JUMP_SHORT_SIGNED_MAX = 63;
constexpr int ZV_BC_JUMP_SHORT_UNSIGNED_MAX = 127;
constexpr int ZV_BC_JUMP_LONG_MAX = 0x7fff;
constexpr int ZV_BC_JUMP_LONG_SIGNED_BIAS = 0x4000;

inline zv_int_t zv_bc_decode_jump(const uint8_t **ip, bool is_signed) {
    const uint8_t *p = *ip;
    zv_int_t v = *p++;
    if (v & 0x80) {
        v = (v & 0x7f) | (zv_int_t(*p++) << 7);
        if (is_signed) {
            v -= ZV_BC_JUMP_LONG_SIGNED_BIAS;
        }
    } else if (is_signed) {
        v -= 64;
    }
    *ip = p;
    return v;
}
constexpr bool zv_bc_operand_is_jump(zv_bc_operand_t k) {
    return k == zv_bc_operand_t::JUMP_SIGNED || k == zv_bc_operand_t::JUMP_FORWARD ||
           k == zv_bc_operand_t::JUMP_SIGNED_BYTE;
}
constexpr bool zv_bc_operand_jump_is_signed(zv_bc_operand_t k) {
    return k == zv_bc_operand_t::JUMP_SIGNED || k == zv_bc_operand_t::JUMP_SIGNED_BYTE;
}

// ---------------------------------------------------------------------------
// One decoded instruction.

struct zv_bc_insn_t {
    const zv_bc_opcode_info_t *info;
    uint8_t op;
    uint8_t extra;       // the raw byte after MAKE_CLOSURE's and UNWIND_JUMP's operand
    size_t offset;       // of the opcode byte, from the start of the instructions
    size_t len;          // bytes, operand included
    zv_uint_t arg;       // uint, name, constant or child index; a _MULTI row's index in its range
    zv_int_t sarg;       // LOAD_CONST_SMALL_INT's value, or the small int of the _MULTI form
    zv_int_t target;     // a jump's destination offset (may lie outside the code)
};

enum class zv_bc_decode_result_t : uint8_t {
    OK,
    NOT_AN_OPCODE,
    TRUNCATED,
    OPERAND_TOO_LARGE,
};

// Decodes the instruction at code[pos] (code holds code_len bytes).
zv_bc_decode_result_t zv_bc_decode_insn(const uint8_t *code, size_t code_len, size_t pos, zv_bc_insn_t *insn);

// Values the instruction takes from and leaves on the value stack.
size_t zv_bc_insn_pops(const zv_bc_insn_t *insn);
size_t zv_bc_insn_pushes(const zv_bc_insn_t *insn);

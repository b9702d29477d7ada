// Encoding and decoding of the byte-code format's parts.
#include "py/bc.h"

// Encodes and decodes the parts of a function's byte string: integers, the prelude, the
// line-number table and single instructions. The encoders write through a bare pointer and return
// the byte count, so the caller must provide enough room. The bounded decoders work on a local
// copy of the read position and store it back only on success, so a failed call leaves the
// caller's position where it was. The prelude decoder chains the signature, size and integer
// decoders to locate the parts behind it; the instruction decoder fills the record from which the
// pop and push counts are worked out.
size_t zv_bc_encode_uint(uint8_t *buf, zv_uint_t value) {
    uint8_t groups[ZV_BC_UINT_MAX_BYTES];
    size_t n = 0;
    do {
        groups[n++] = value & 0x7f;
        value >>= 7;
    } while (value != 0);
    // The groups were collected lowest first, so they are written in reverse: 300 gives 0x2c, then
    // 0x02, and is stored as 0x82 0x2c.
    for (size_t i = 0; i < n; ++i) {
        buf[i] = groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}

size_t zv_bc_encode_sint(uint8_t *buf, zv_int_t value) {
    uint8_t groups[ZV_BC_UINT_MAX_BYTES + 1];
    size_t n = 0;
    // Arithmetic shifts: a negative value ends at -1, a positive one at 0.
    do {
        groups[n++] = value & 0x7f;
        value >>= 7;
    } while (value != 0 && value != -1);
    bool negative = value < 0;
    // The decoder takes the sign from bit 6 of the first byte, so a top group that shows the wrong
    // sign needs one more in front. 64 becomes 0x80 0x40 instead of 0x40, which would read as -64;
    // -65 becomes 0xff 0x3f.
    if (((groups[n - 1] & 0x40) != 0) != negative) {
        groups[n++] = negative ? 0x7f : 0x00;
    }
    for (size_t i = 0; i < n; ++i) {
        buf[i] = groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
    }
    return n;
}

bool zv_bc_decode_uint_checked(const uint8_t **ip, const uint8_t *end, zv_uint_t *out) {
    const uint8_t *p = *ip;
    uint64_t v = 0;
    for (size_t n = 0;; ++n) {
        // Five groups carry at most 35 bits, so the 64-bit accumulator cannot overflow and the
        // range test after the loop sees the exact value. Leading zero groups are accepted within
        // the five bytes.
        if (p >= end || n >= ZV_BC_UINT_MAX_BYTES) {
            return false;
        }
        uint8_t b = *p++;
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            break;
        }
    }
    if (v > 0xffffffffu) {
        return false;
    }
    *out = static_cast<zv_uint_t>(v);
    *ip = p;
    return true;
}

bool zv_bc_decode_sint_checked(const uint8_t **ip, const uint8_t *end, zv_int_t *out) {
    const uint8_t *p = *ip;
    // The sign is peeked from the first byte before the loop makes its own bounds check, so empty
    // input must be caught here.
    if (p >= end) {
        return false;
    }
    // Starting from -1 supplies the sign bits above the first group: 0xff 0x3f goes -1, -1 * 128 +
    // 127 = -1, then -1 * 128 + 63 = -65.
    int64_t v = (*p & 0x40) ? -1 : 0;
    for (size_t n = 0;; ++n) {
        if (p >= end || n >= ZV_BC_UINT_MAX_BYTES) {
            return false;
        }
        uint8_t b = *p++;
        v = v * 128 + (b & 0x7f);
        if (!(b & 0x80)) {
            break;
        }
    }
    if (v < ZV_SMALL_INT_MIN || v > ZV_SMALL_INT_MAX) {
        return false;
    }
    *out = static_cast<zv_int_t>(v);
    *ip = p;
    return true;
}

// ---------------------------------------------------------------------------
// Prelude

size_t zv_bc_encode_prelude_sig(uint8_t *buf, const zv_bc_prelude_sig_t *sig) {
    // The state count is stored less one, as it is at least 1 in a decoded signature.
    size_t S = sig->n_state ? sig->n_state - 1 : 0;
    size_t E = sig->n_exc_stack;
    size_t F = sig->scope_flags & ZV_SCOPE_FLAG_PRELUDE_MASK;
    size_t A = sig->n_pos_args;
    size_t K = sig->n_kwonly_args;
    size_t D = sig->n_def_pos_args;
    size_t n = 0;
    // First byte, from bit 6 down: four bits of S, one of E, two of A. Typical small functions fit
    // in it; F, K and D have no room here, so a nonzero one forces a second byte.
    buf[n++] = static_cast<uint8_t>(((S & 0xf) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    while (S | E | F | A | K | D) {
        // The continuation bit goes on the previous byte only once another is known to follow.
        // With n_state 20, n_exc_stack 1 and n_pos_args 2, S is 19: the first byte is 0x1e,
        // becomes 0x9e, and 0x10 follows with the remaining bit of S.
        buf[n - 1] |= 0x80;
        buf[n++] = static_cast<uint8_t>(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) |
                                        ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    return n;
}

bool zv_bc_decode_prelude_sig(const uint8_t **ip, const uint8_t *end, zv_bc_prelude_sig_t *sig) {
    const uint8_t *p = *ip;
    if (p >= end) {
        return false;
    }
    uint8_t z = *p++;
    uint64_t S = (z >> 3) & 0xf;
    uint64_t E = (z >> 2) & 1;
    uint64_t F = 0;
    uint64_t A = z & 3;
    uint64_t K = 0;
    uint64_t D = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        // This limit keeps n at 29 or less, so the largest shift below, 4 + 2 * n for S, is 62 and
        // its two bits just fit in 64.
        if (p >= end || n >= ZV_BC_PRELUDE_SIG_MAX_BYTES - 1) {
            return false;
        }
        z = *p++;
        F |= uint64_t((z >> 6) & 1) << n;
        S |= uint64_t((z >> 4) & 3) << (4 + 2 * n);
        K |= uint64_t((z >> 3) & 1) << n;
        A |= uint64_t((z >> 2) & 1) << (2 + n);
        E |= uint64_t((z >> 1) & 1) << (1 + n);
        D |= uint64_t(z & 1) << n;
    }
    // S is refused already at 0xffffffff because n_state is S + 1 and must itself fit 32 bits.
    // Nothing is written to sig before this test has passed.
    if (S >= 0xffffffffu || E > 0xffffffffu || A > 0xffffffffu || K > 0xffffffffu || D > 0xffffffffu ||
        F > ZV_SCOPE_FLAG_PRELUDE_MASK) {
        return false;
    }
    sig->n_state = static_cast<size_t>(S + 1);
    sig->n_exc_stack = static_cast<size_t>(E);
    sig->scope_flags = static_cast<size_t>(F);
    sig->n_pos_args = static_cast<size_t>(A);
    sig->n_kwonly_args = static_cast<size_t>(K);
    sig->n_def_pos_args = static_cast<size_t>(D);
    *ip = p;
    return true;
}

// Unlike the integers above, the lowest bits come first, each byte holding six bits of n_info and
// one of n_cell. 70 and 3 give 0x8d 0x03; two zeros still give one byte.
size_t zv_bc_encode_prelude_size(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    do {
        uint8_t z = static_cast<uint8_t>(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        buf[n++] = z;
    } while (n_info | n_cell);
    return n;
}

bool zv_bc_decode_prelude_size(const uint8_t **ip, const uint8_t *end, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    uint64_t info = 0;
    uint64_t cell = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        // With at most ten bytes the shifts stay below 64, and n_cell cannot exceed ten bits, so
        // only n_info needs a range test afterwards.
        if (p >= end || n >= ZV_BC_PRELUDE_SIZE_MAX_BYTES) {
            return false;
        }
        z = *p++;
        info |= uint64_t((z >> 1) & 0x3f) << (6 * n);
        cell |= uint64_t(z & 1) << n;
        ++n;
    } while (z & 0x80);
    if (info > 0xffffffffu) {
        return false;
    }
    *n_info = static_cast<size_t>(info);
    *n_cell = static_cast<size_t>(cell);
    *ip = p;
    return true;
}

// Fields are filled in as decoding proceeds, so prelude may be partly written when the answer is
// false. Name indexes are decoded but not compared with the size of the name table, and the cell
// list is only located.
bool zv_bc_decode_prelude(const uint8_t *fun_data, size_t len, zv_bc_prelude_t *prelude) {
    const uint8_t *p = fun_data;
    const uint8_t *end = fun_data + len;
    if (!zv_bc_decode_prelude_sig(&p, end, &prelude->sig) ||
        !zv_bc_decode_prelude_size(&p, end, &prelude->n_info, &prelude->n_cell)) {
        return false;
    }
    // The lengths are compared with the bytes left before being added to a pointer, so no pointer
    // beyond the end is formed.
    if (prelude->n_info > size_t(end - p)) {
        return false;
    }
    prelude->info = p;
    const uint8_t *info_end = p + prelude->n_info;
    if (prelude->n_cell > size_t(end - info_end)) {
        return false;
    }
    prelude->cells = info_end;
    prelude->code = info_end + prelude->n_cell;
    prelude->code_end = end;
    zv_uint_t v;
    // Bounded by info_end rather than end, so that a name index cannot run on into the cell list.
    if (!zv_bc_decode_uint_checked(&p, info_end, &v)) {
        return false;
    }
    prelude->simple_name = v;
    prelude->arg_names = p;
    size_t n_args = prelude->sig.n_pos_args + prelude->sig.n_kwonly_args;
    // The parameter names have no stored length; walking over them is the only way to find the
    // line table. Each takes at least one byte, so an excessive count fails once the source
    // information runs out.
    for (size_t i = 0; i < n_args; ++i) {
        if (!zv_bc_decode_uint_checked(&p, info_end, &v)) {
            return false;
        }
    }
    prelude->line_info = p;
    prelude->line_info_end = info_end;
    return true;
}

// ---------------------------------------------------------------------------
// Line-number table

size_t zv_bc_line_entry(size_t *b, size_t *l, uint8_t *out) {
    size_t bb = *b;
    size_t ll = *l;
    // Up to 6 lines, two short entries take no more room than one long entry; above 15 bytes the
    // long form's four-bit field is too small.
    if (ll <= 6 || bb > 15) {
        size_t b1 = bb < 31 ? bb : 31;
        // The reader adds an entry's lines after its bytes, so lines must wait until the last of
        // the byte step is written. For b 40 and l 10 the first entry is 0x1f (31 bytes, no
        // lines), and the next call writes 0x89 0x0a.
        size_t l1 = bb <= 31 ? (ll < 3 ? ll : 3) : 0;
        out[0] = static_cast<uint8_t>((l1 << 5) | b1);
        *b = bb - b1;
        *l = ll - l1;
        return 1;
    }
    size_t l1 = ll < 2047 ? ll : 2047;
    // Bits 8-10 of the line step go into bits 4-6 here: 300 lines with b 5 are stored as 0x95
    // 0x2c.
    out[0] = static_cast<uint8_t>(0x80 | ((l1 >> 8) << 4) | bb);
    out[1] = static_cast<uint8_t>(l1 & 0xff);
    *b = 0;
    *l = ll - l1;
    return 2;
}

bool zv_bc_line_entry_next(const uint8_t **ip, const uint8_t *end, size_t *b, size_t *l) {
    const uint8_t *p = *ip;
    if (p >= end) {
        return false;
    }
    uint8_t z = *p++;
    if (z & 0x80) {
        if (p >= end) {
            return false;
        }
        *b = z & 0x0f;
        *l = ((size_t(z) << 4) & 0x700) | *p++;
    } else {
        *b = z & 0x1f;
        *l = z >> 5;
    }
    *ip = p;
    return true;
}

size_t zv_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_end, size_t offset) {
    size_t line = 1;
    size_t b;
    size_t l;
    while (zv_bc_line_entry_next(&line_info, line_info_end, &b, &l)) {
        if (offset < b) {
            break;
        }
        offset -= b;
        line += l;
    }
    return line;
}

// ---------------------------------------------------------------------------
// Instructions

// Whether an integer starting at p ends before end (to tell a truncated
// operand from one too large).
static bool varint_terminates(const uint8_t *p, const uint8_t *end) {
    // The scan goes on past the five-byte limit of the decoders, so an overlong integer that does
    // end is reported as too large, not as truncated.
    while (p < end) {
        if (!(*p++ & 0x80)) {
            return true;
        }
    }
    return false;
}

// The record is complete only when the result is OK: len is set last, and an unknown opcode leaves
// it untouched.
zv_bc_decode_result_t zv_bc_decode_insn(const uint8_t *code, size_t code_len, size_t pos, zv_bc_insn_t *insn) {
    if (pos >= code_len) {
        return zv_bc_decode_result_t::TRUNCATED;
    }
    const uint8_t *start = code + pos;
    const uint8_t *end = code + code_len;
    const uint8_t *p = start;
    uint8_t op = *p++;
    const zv_bc_opcode_info_t *info = zv_bc_opcode_info(op);
    if (info == nullptr) {
        return zv_bc_decode_result_t::NOT_AN_OPCODE;
    }
    insn->info = info;
    insn->op = op;
    insn->offset = pos;
    insn->extra = 0;
    insn->arg = 0;
    insn->sarg = 0;
    insn->target = 0;
    switch (info->operand) {
        case zv_bc_operand_t::NONE:
            // For a _MULTI row this is the position within its range, so 0xb3 gives 3; a
            // single-value row gives 0.
            insn->arg = op - info->value;
            if (info->value == ZV_BC_LOAD_CONST_SMALL_INT_MULTI) {
                insn->sarg = zv_int_t(op) - ZV_BC_SMALL_INT_MULTI_BIAS;
            }
            break;
        case zv_bc_operand_t::QSTR:
        case zv_bc_operand_t::UINT:
        case zv_bc_operand_t::OBJ:
        case zv_bc_operand_t::CHILD:
        case zv_bc_operand_t::CHILD_BYTE: {
            const uint8_t *q = p;
            if (!zv_bc_decode_uint_checked(&p, end, &insn->arg)) {
                return varint_terminates(q, end) ? zv_bc_decode_result_t::OPERAND_TOO_LARGE
                                                 : zv_bc_decode_result_t::TRUNCATED;
            }
            if (info->operand == zv_bc_operand_t::CHILD_BYTE) {
                if (p >= end) {
                    return zv_bc_decode_result_t::TRUNCATED;
                }
                insn->extra = *p++;
            }
            break;
        }
        case zv_bc_operand_t::SINT: {
            const uint8_t *q = p;
            if (!zv_bc_decode_sint_checked(&p, end, &insn->sarg)) {
                return varint_terminates(q, end) ? zv_bc_decode_result_t::OPERAND_TOO_LARGE
                                                 : zv_bc_decode_result_t::TRUNCATED;
            }
            break;
        }
        case zv_bc_operand_t::JUMP_SIGNED:
        case zv_bc_operand_t::JUMP_FORWARD:
        case zv_bc_operand_t::JUMP_SIGNED_BYTE: {
            // zv_bc_decode_jump makes no bounds check of its own, so the first byte, and the
            // second when bit 7 asks for it, must be known to exist.
            if (p >= end || ((*p & 0x80) && p + 1 >= end)) {
                return zv_bc_decode_result_t::TRUNCATED;
            }
            zv_int_t rel = zv_bc_decode_jump(&p, zv_bc_operand_jump_is_signed(info->operand));
            // Computed before the extra byte is read, because the offset counts from the end of
            // the jump bytes. At position 10, the operand 0x45 means +5, so the target is 12 + 5 =
            // 17 with or without an extra byte. The target is not checked against the code's
            // bounds.
            insn->target = zv_int_t(p - code) + rel;
            if (info->operand == zv_bc_operand_t::JUMP_SIGNED_BYTE) {
                if (p >= end) {
                    return zv_bc_decode_result_t::TRUNCATED;
                }
                insn->extra = *p++;
            }
            break;
        }
    }
    insn->len = size_t(p - start);
    return zv_bc_decode_result_t::OK;
}

size_t zv_bc_insn_pops(const zv_bc_insn_t *insn) {
    const zv_bc_opcode_info_t *info = insn->info;
    switch (info->stack) {
        case zv_bc_stack_t::FIXED:
        case zv_bc_stack_t::UNPACK_SEQ:
        case zv_bc_stack_t::UNPACK_EX:
            return info->pops;
        case zv_bc_stack_t::BUILD:
            return info->pops + insn->arg;
        case zv_bc_stack_t::CLOSURE:
            // The count comes from the extra byte, since arg holds the child index here.
            return info->pops + insn->extra;
        case zv_bc_stack_t::STORE_COMP:
            return (insn->arg & 3) == 1 ? 2 : 1;
        case zv_bc_stack_t::CALL:
            // Each keyword argument takes two slots. CALL_FUNCTION with operand 0x0102 has 2
            // positional and 1 keyword arguments, so it pops 1 + 2 + 2 = 5.
            return info->pops + (insn->arg & 0xff) + 2 * ((insn->arg >> 8) & 0xff);
    }
    return 0;
}

size_t zv_bc_insn_pushes(const zv_bc_insn_t *insn) {
    const zv_bc_opcode_info_t *info = insn->info;
    switch (info->stack) {
        case zv_bc_stack_t::FIXED:
        case zv_bc_stack_t::BUILD:
        case zv_bc_stack_t::CLOSURE:
        case zv_bc_stack_t::STORE_COMP:
        case zv_bc_stack_t::CALL:
            return info->pushes;
        case zv_bc_stack_t::UNPACK_SEQ:
            return insn->arg;
        case zv_bc_stack_t::UNPACK_EX:
            // The added 1 is the value that collects the middle items: operand 0x0201 pushes 1 + 2
            // + 1 = 4.
            return (insn->arg & 0xff) + ((insn->arg >> 8) & 0xff) + 1;
    }
    return 0;
}

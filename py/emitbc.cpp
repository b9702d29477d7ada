// The byte-code emitter.
//
// Output goes to two regions of one byte string: the code info (prelude,
// source information, cell list) and, after it, the instructions. Passes
// before the last only count bytes; the last writes into the string that
// pass 3 allocated, at the sizes the previous pass measured. Label offsets
// and the line table are relative to the start of the instructions.
#include "py/emitbc.h"

#include <cassert>
#include <cstring>

#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Module tables

void zv_emit_common_init(zv_emit_common_t *ec, qstr source_file) {
    ec->pass = 0;
    ec->ct_cur_child = 0;
    ec->children = nullptr;
    zv_map_init(&ec->qstr_map, 0);
    ec->const_obj_list = zv_obj_new_list(0, nullptr);
    // The map is still empty here, so the source file name takes index 0 of the qstr table, ahead
    // of any name used by the code.
    zv_emit_common_use_qstr(ec, source_file);
}

// Gives a name its place in the module's qstr table, in order of first use. Starting a pass does
// not clear the map, so a name keeps its index from one pass to the next and its operand keeps the
// same encoded size.
size_t zv_emit_common_use_qstr(zv_emit_common_t *ec, qstr q) {
    zv_map_elem_t *e = zv_map_lookup(&ec->qstr_map, zv_obj_new_qstr(q), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (e->value == ZV_OBJ_NULL) {
        // A null value marks an entry the lookup has just added. The count already includes it,
        // hence the minus one: the third distinct name finds used == 3 and gets index 2.
        e->value = zv_obj_new_small_int(static_cast<zv_int_t>(ec->qstr_map.used - 1));
    }
    return static_cast<size_t>(zv_obj_small_int_value(e->value));
}

// Comparing the bits rather than the numbers keeps 0.0 and -0.0 apart, and lets a NaN match
// another NaN with the same bits, which a comparison with == would refuse.
static uint32_t float_bits(zv_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

// Equal and indistinguishable: sharing one table entry between the two
// could never change what a program sees.
static bool const_strictly_equal(zv_obj_t a, zv_obj_t b) {
    if (a == b) {
        return true;
    }
    const zv_obj_type_t *type = zv_obj_get_type(a);
    // The types are compared before the values because equal numbers of different types must not
    // be merged: 1 == 1.0 holds in Python, yet a program can tell them apart.
    if (type != zv_obj_get_type(b)) {
        return false;
    }
    if (type == &zv_type_float) {
        // Inline floats: equal handles are equal bits (0.0 and -0.0 differ).
        return false;
    }
    if (type == &zv_type_complex) {
        const zv_obj_complex_t *ca = ZV_OBJ_TO_PTR<zv_obj_complex_t>(a);
        const zv_obj_complex_t *cb = ZV_OBJ_TO_PTR<zv_obj_complex_t>(b);
        return float_bits(ca->real) == float_bits(cb->real) && float_bits(ca->imag) == float_bits(cb->imag);
    }
    // Tuples are compared item by item under the same strict rule, to any depth. (1, 2) and (1,
    // 2.0) therefore get separate entries although Python calls them equal.
    if (type == &zv_type_tuple) {
        const zv_obj_tuple_t *ta = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(a);
        const zv_obj_tuple_t *tb = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; ++i) {
            if (!const_strictly_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    if (type == &zv_type_str || type == &zv_type_bytes || type == &zv_type_int) {
        return zv_obj_equal(a, b);
    }
    // Objects of other types are shared only when the handles are the same, which the first test
    // has already settled. Meeting the same object again in a later pass thus still finds its old
    // entry.
    return false;
}

// Returns the position of the constant in the module's object table, adding it when no
// indistinguishable one is there. The search is linear, and entries are only ever appended here,
// so an index handed out in an early pass still holds in the last.
size_t zv_emit_common_use_const_obj(zv_emit_common_t *ec, zv_obj_t obj) {
    zv_obj_list_t *list = ZV_OBJ_TO_PTR<zv_obj_list_t>(ec->const_obj_list);
    for (size_t i = 0; i < list->len; ++i) {
        if (const_strictly_equal(list->items[i], obj)) {
            return i;
        }
    }
    zv_obj_list_append(ec->const_obj_list, obj);
    return list->len - 1;
}

// Freezes the two tables into one allocation, names first and objects after them. It has to run
// after the last use of a name or constant, since entries added later would not be in the copy.
void zv_emit_common_get_constants(zv_emit_common_t *ec, zv_module_constants_t *out) {
    const zv_obj_list_t *list = ZV_OBJ_TO_PTR<zv_obj_list_t>(ec->const_obj_list);
    size_t n_qstr = ec->qstr_map.used;
    size_t n_obj = list->len;
    // The name table is rounded up to a multiple of the handle size so that the object table
    // behind it is aligned. With 2-byte names and 4-byte handles, three names take 6 bytes and the
    // objects start at byte 8.
    size_t qstr_bytes = (n_qstr * sizeof(qstr_short_t) + sizeof(zv_obj_t) - 1) & ~(sizeof(zv_obj_t) - 1);
    uint8_t *block = static_cast<uint8_t *>(m_malloc(qstr_bytes + n_obj * sizeof(zv_obj_t)));
    out->qstr_table = reinterpret_cast<qstr_short_t *>(block);
    out->obj_table = reinterpret_cast<zv_obj_t *>(block + qstr_bytes);
    out->n_qstr = n_qstr;
    out->n_obj = n_obj;
    const zv_map_t *map = &ec->qstr_map;
    // The map is walked in slot order, which is not the order of first use. The stored index
    // decides where a name goes, and as the indices run from 0 to used - 1 without gaps, the whole
    // table gets filled.
    for (size_t i = 0; i < map->alloc; ++i) {
        const zv_map_elem_t *e = &map->table[i];
        if (zv_map_slot_is_filled(e)) {
            out->qstr_table[zv_obj_small_int_value(e->value)] =
                static_cast<qstr_short_t>(zv_obj_qstr_value(e->key));
        }
    }
    if (n_obj > 0) {
        memcpy(out->obj_table, list->items, n_obj * sizeof(zv_obj_t));
    }
}

// ---------------------------------------------------------------------------
// Emitter lifetime

constexpr size_t LABEL_UNASSIGNED = ~size_t(0);

// Only the link to the module tables is set here. The label arrays come from
// zv_emit_bc_set_max_num_labels, which must be called before any pass after ZV_PASS_SCOPE is
// started.
emit_t *zv_emit_bc_new(zv_emit_common_t *emit_common) {
    emit_t *emit = m_new<emit_t>(1);
    emit->emit_common = emit_common;
    return emit;
}

void zv_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    // At least one element is allocated, so the arrays exist even for code without labels and the
    // check in zv_emit_bc_start_pass holds.
    size_t n = max_num_labels ? max_num_labels : 1;
    emit->label_offsets = static_cast<size_t *>(m_malloc_without_collect(n * sizeof(size_t)));
    // One bit per label, rounded up to whole words: 33 labels need two words. The bits are cleared
    // at the start of a pass, not here.
    emit->finally_labels = static_cast<uint32_t *>(m_malloc_without_collect(((n + 31) / 32) * sizeof(uint32_t)));
    emit->finally_depths = static_cast<uint16_t *>(m_malloc_without_collect(n * sizeof(uint16_t)));
    for (size_t i = 0; i < n; ++i) {
        emit->label_offsets[i] = LABEL_UNASSIGNED;
    }
}

// The code buffer is not released here: when the last pass completes, it goes to the raw code and
// the emitter's pointer is cleared.
void zv_emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit->finally_labels);
    m_free(emit->finally_depths);
    m_free(emit);
}

// ---------------------------------------------------------------------------
// Output

static uint8_t *code_info_ptr(emit_t *emit, size_t n) {
    uint8_t *p = emit->dummy_data;
    // In the last pass the code info has code_info_size bytes (as the
    // previous pass measured); should this pass write more, the excess goes
    // to the scratch area and the pass is repeated at the new sizes.
    if (emit->pass == ZV_PASS_EMIT && emit->code_info_offset + n <= emit->code_info_size) {
        p = emit->code_base + emit->code_info_offset;
    }
    // The offset advances whether the bytes were kept or went to the scratch area. This is how the
    // counting passes measure, and how a last pass that outgrows its region still learns the size
    // it needs.
    emit->code_info_offset += n;
    return p;
}

static void code_info_bytes(emit_t *emit, const uint8_t *data, size_t n) {
    // Asking for one byte at a time keeps any length within the scratch area and applies the
    // bounds test to each byte separately.
    for (size_t i = 0; i < n; ++i) {
        *code_info_ptr(emit, 1) = data[i];
    }
}

static void code_info_uint(emit_t *emit, zv_uint_t v) {
    uint8_t buf[ZV_BC_UINT_MAX_BYTES];
    code_info_bytes(emit, buf, zv_bc_encode_uint(buf, v));
}

static uint8_t *bytecode_ptr(emit_t *emit, size_t n) {
    assert(n <= sizeof(emit->dummy_data));
    // Unreachable code gets the scratch area and does not move the offset, so it takes no room in
    // the output and does not shift later labels.
    if (emit->suppress) {
        return emit->dummy_data;
    }
    uint8_t *p = emit->dummy_data;
    if (emit->pass == ZV_PASS_EMIT && emit->code_info_size + emit->bytecode_offset + n <= emit->code_alloc) {
        p = emit->code_base + emit->code_info_size + emit->bytecode_offset;
    }
    emit->bytecode_offset += n;
    return p;
}

// The depth bookkeeping of one instruction: delta is its stack effect, peak
// the slots it uses above the depth it starts from while it runs.
static void stack_adjust(emit_t *emit, int delta, int peak) {
    // No depth is tracked in the first pass, so the emit functions may be called then without a
    // balanced stack.
    if (emit->pass == ZV_PASS_SCOPE) {
        return;
    }
    int pre = emit->stack_size;
    assert(pre + delta >= 0);
    int post = pre + delta;
    // The high-water mark is the larger of the depth while the instruction runs and the depth
    // after it, plus one slot for each open finally body. From depth 3 with delta -2, peak 2 and
    // one open body this is max(5, 1) + 1 = 6.
    int hi = (pre + peak > post ? pre + peak : post) + static_cast<int>(emit->finally_open);
    emit->stack_size = post;
    // Only this pass records the maximum. The later passes repeat the same depths, and by then the
    // prelude already carries the result.
    if (emit->pass == ZV_PASS_STACK_SIZE && hi > static_cast<int>(emit->max_stack)) {
        emit->max_stack = static_cast<size_t>(hi);
    }
}

static const zv_bc_opcode_info_t *op_info(uint8_t op) {
    const zv_bc_opcode_info_t *info = zv_bc_opcode_info(op);
    assert(info != nullptr);
    return info;
}

// Bookkeeping common to every instruction; answers false when nothing is to
// be written (pass 1).
static bool insn_start(emit_t *emit, const zv_bc_opcode_info_t *info, int delta) {
    // The effect of a fixed row is the table's; the others depend on the
    // operand, which the caller computed.
    assert(info->stack != zv_bc_stack_t::FIXED || delta == int(info->pushes) - int(info->pops));
    // The depth is adjusted even when the code is suppressed: only the bytes of dead code are
    // dropped, and the depth must be right again when a label makes the code reachable.
    stack_adjust(emit, delta, info->peak);
    return emit->pass != ZV_PASS_SCOPE;
}

static void insn_end(emit_t *emit, const zv_bc_opcode_info_t *info) {
    // After an instruction that cannot continue to the next one, output is discarded until
    // zv_emit_bc_label_assign turns it on again.
    if (info->flags & ZV_BC_FLAG_NO_FALLTHROUGH) {
        emit->suppress = true;
    }
}

static void emit_op(emit_t *emit, int delta, uint8_t op) {
    const zv_bc_opcode_info_t *info = op_info(op);
    assert(info->operand == zv_bc_operand_t::NONE);
    if (insn_start(emit, info, delta)) {
        *bytecode_ptr(emit, 1) = op;
    }
    insn_end(emit, info);
}

static void emit_op_raw_uint(emit_t *emit, uint8_t op, zv_uint_t value) {
    uint8_t buf[1 + ZV_BC_UINT_MAX_BYTES];
    buf[0] = op;
    size_t n = 1 + zv_bc_encode_uint(buf + 1, value);
    // Written in two pieces so the scratch area suffices for discarded code.
    memcpy(bytecode_ptr(emit, 1), buf, 1);
    memcpy(bytecode_ptr(emit, n - 1), buf + 1, n - 1);
}

static void emit_op_uint(emit_t *emit, int delta, uint8_t op, zv_uint_t value) {
    const zv_bc_opcode_info_t *info = op_info(op);
    assert(info->operand == zv_bc_operand_t::UINT);
    if (insn_start(emit, info, delta)) {
        emit_op_raw_uint(emit, op, value);
    }
    insn_end(emit, info);
}

// The operand written is the index in the module's table, not the qstr id itself. The name is
// entered from the second pass on, and also in suppressed code, where only the bytes are thrown
// away.
static void emit_op_qstr(emit_t *emit, int delta, uint8_t op, qstr q) {
    const zv_bc_opcode_info_t *info = op_info(op);
    assert(info->operand == zv_bc_operand_t::QSTR);
    if (insn_start(emit, info, delta)) {
        emit_op_raw_uint(emit, op, zv_emit_common_use_qstr(emit->emit_common, q));
    }
    insn_end(emit, info);
}

static void emit_op_obj(emit_t *emit, int delta, uint8_t op, zv_obj_t obj) {
    const zv_bc_opcode_info_t *info = op_info(op);
    assert(info->operand == zv_bc_operand_t::OBJ);
    if (insn_start(emit, info, delta)) {
        emit_op_raw_uint(emit, op, zv_emit_common_use_const_obj(emit->emit_common, obj));
    }
    insn_end(emit, info);
}

// A child code object: the next index of the scope's child table.
static void emit_op_child(emit_t *emit, int delta, uint8_t op, zv_raw_code_t *rc, bool with_byte, uint8_t byte) {
    const zv_bc_opcode_info_t *info = op_info(op);
    assert(info->operand == (with_byte ? zv_bc_operand_t::CHILD_BYTE : zv_bc_operand_t::CHILD));
    if (!insn_start(emit, info, delta)) {
        return;
    }
    zv_emit_common_t *ec = emit->emit_common;
    // Children are numbered in the order they are emitted, dead code included, so a child has the
    // same index in each pass as long as the counter starts from the same value.
    // zv_emit_bc_start_pass does not touch the counter, and the children array must exist from
    // ZV_PASS_CODE_SIZE on.
    size_t index = ec->ct_cur_child++;
    if (emit->pass >= ZV_PASS_CODE_SIZE) {
        assert(ec->children != nullptr);
        ec->children[index] = rc;
    }
    emit_op_raw_uint(emit, op, index);
    if (with_byte) {
        *bytecode_ptr(emit, 1) = byte;
    }
    insn_end(emit, info);
}

static void emit_op_label(emit_t *emit, int delta, uint8_t op, size_t label, bool with_byte, uint8_t byte) {
    const zv_bc_opcode_info_t *info = op_info(op);
    assert(zv_bc_operand_is_jump(info->operand));
    assert((info->operand == zv_bc_operand_t::JUMP_SIGNED_BYTE) == with_byte);
    // Jumps in unreachable code are dropped entirely; their stack effect
    // still counts, so that the depth at the next label stays right.
    if (!insn_start(emit, info, delta) || emit->suppress) {
        insn_end(emit, info);
        return;
    }
    size_t l = label & ~size_t(ZV_LABEL_BREAK_FROM_FOR);
    assert(l < emit->max_num_labels);
    bool is_signed = zv_bc_operand_jump_is_signed(info->operand);
    // Until label offsets are known, the three-byte form is assumed. ZV_PASS_STACK_SIZE therefore
    // measures an upper bound, and the later passes can only shorten it.
    bool is_long = true;
    zv_int_t value = 0;
    if (emit->pass >= ZV_PASS_CODE_SIZE) {
        // Forward labels still hold the previous pass's offsets, which are
        // never smaller than this pass's: the form chosen is safe.
        assert(emit->label_offsets[l] != LABEL_UNASSIGNED);
        // The distance is first taken from the end of the two-byte form. A jump at offset 10 to a
        // label at 20 gives 20 - 12 = 8, stored as 8 when unsigned and as 8 + 64 = 72 when signed.
        // A trailing extra byte is not part of the distance.
        zv_int_t o = static_cast<zv_int_t>(emit->label_offsets[l]) - static_cast<zv_int_t>(emit->bytecode_offset + 2);
        if (is_signed ? (o >= ZV_BC_JUMP_SHORT_SIGNED_MIN && o <= ZV_BC_JUMP_SHORT_SIGNED_MAX)
                      : (o >= 0 && o <= ZV_BC_JUMP_SHORT_UNSIGNED_MAX)) {
            is_long = false;
            value = is_signed ? o + 64 : o;
        } else {
            // Measured from the end of the three-byte form.
            value = o - 1;
            assert(is_signed || value >= 0 || emit->pass != ZV_PASS_EMIT);
            if (is_signed) {
                value += ZV_BC_JUMP_LONG_SIGNED_BIAS;
            }
            // A distance that does not fit is noted and cut down so that the pass can finish. The
            // error is raised by zv_emit_bc_end_pass, and only once the sizes have settled; a
            // repeated pass starts with the note cleared.
            if (value < 0 || value > ZV_BC_JUMP_LONG_MAX) {
                emit->overflow = true;
                value &= ZV_BC_JUMP_LONG_MAX;
            }
        }
    }
    *bytecode_ptr(emit, 1) = op;
    if (is_long) {
        uint8_t *p = bytecode_ptr(emit, 2);
        // The first byte holds the low seven bits with its top bit set, the second the bits above
        // them. The value 299 = 2 * 128 + 43 becomes 0xAB, 0x02.
        p[0] = static_cast<uint8_t>(0x80 | (value & 0x7f));
        p[1] = static_cast<uint8_t>(value >> 7);
    } else {
        *bytecode_ptr(emit, 1) = static_cast<uint8_t>(value);
    }
    if (with_byte) {
        *bytecode_ptr(emit, 1) = byte;
    }
    insn_end(emit, info);
}

// ---------------------------------------------------------------------------
// Pass control

static bool is_finally_label(const emit_t *emit, size_t l) {
    // Label 37, for example, is bit 5 of word 1.
    return (emit->finally_labels[l / 32] >> (l % 32)) & 1;
}

void zv_emit_bc_start_pass(emit_t *emit, uint8_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->suppress = false;
    emit->overflow = false;
    emit->stack_size = 0;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    emit->finally_open = 0;
    // The first pass runs before the number of labels is known, so it must leave before the label
    // arrays are touched.
    if (pass == ZV_PASS_SCOPE) {
        return;
    }
    assert(emit->label_offsets != nullptr);
    // The marks are set anew in each pass: a finally block's setup has to be emitted before its
    // label is assigned, or the label is taken for an ordinary one.
    memset(emit->finally_labels, 0, ((emit->max_num_labels + 31) / 32) * sizeof(uint32_t));
    // Later passes keep the label offsets of the pass before, because a forward jump has nothing
    // else to measure its distance with.
    if (pass == ZV_PASS_STACK_SIZE) {
        emit->max_stack = 0;
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = LABEL_UNASSIGNED;
        }
    }

    // The prelude. The stack size is known from pass 3 on; pass 2 only
    // measures the instructions.
    zv_bc_prelude_sig_t sig;
    // The state holds the locals and the value stack together: 3 locals and a stack of 4 give 7.
    // zv_emit_bc_end_pass stores the stack size at the end of ZV_PASS_STACK_SIZE.
    sig.n_state = size_t(scope->stack_size) + scope->num_locals;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[ZV_BC_PRELUDE_SIG_MAX_BYTES];
    code_info_bytes(emit, buf, zv_bc_encode_prelude_sig(buf, &sig));
    // The two sizes come from the previous pass, as this one has not written the parts they
    // describe yet. ZV_PASS_STACK_SIZE has no such figures and leaves the field out.
    if (pass >= ZV_PASS_CODE_SIZE) {
        code_info_bytes(emit, buf, zv_bc_encode_prelude_size(buf, emit->n_info, emit->n_cell));
    }

    // Source information: the name, then one name per parameter slot (a
    // slot that no parameter names, such as a free variable passed in, gets
    // "*", which no keyword argument can match).
    emit->source_info_start = emit->code_info_offset;
    zv_emit_common_t *ec = emit->emit_common;
    code_info_uint(emit, zv_emit_common_use_qstr(ec, scope->simple_name));
    size_t n_args = size_t(scope->num_pos_args) + scope->num_kwonly_args;
    // Names are written in slot order, while the identifier table may be in another order, so the
    // table is searched once for each slot.
    for (size_t i = 0; i < n_args; ++i) {
        qstr name = ZV_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                name = id->qst;
                break;
            }
        }
        code_info_uint(emit, zv_emit_common_use_qstr(ec, name));
    }
}

bool zv_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == ZV_PASS_SCOPE) {
        return true;
    }
    // The code of a scope must leave the stack as it found it. A failure here means that some
    // instruction was given the wrong stack effect, or that an adjustment without an instruction
    // was forgotten.
    assert(emit->stack_size == 0);
    scope_t *scope = emit->scope;
    // Taken before the cell list is appended: the count covers the names and the line table, but
    // neither the prelude nor the cells.
    size_t n_info = emit->code_info_offset - emit->source_info_start;

    // The cell list: the local number of each cell, in identifier order.
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            assert(id->local_num <= 255);
            uint8_t b = static_cast<uint8_t>(id->local_num);
            code_info_bytes(emit, &b, 1);
            ++n_cell;
        }
    }

    if (emit->pass == ZV_PASS_STACK_SIZE) {
        assert(emit->max_stack <= 0xffff);
        scope->stack_size = static_cast<uint16_t>(emit->max_stack);
    }
    if (emit->pass < ZV_PASS_EMIT) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // The buffer is allocated at the sizes of this pass. They can still be too large, since
        // forward jumps were measured against the offsets of the pass before.
        if (emit->pass == ZV_PASS_CODE_SIZE) {
            emit->code_alloc = emit->code_info_size + emit->bytecode_size;
            emit->code_base = static_cast<uint8_t *>(m_malloc_without_collect(emit->code_alloc));
        }
        return true;
    }

    // All four figures must match, because the prelude contains the last two and the first two fix
    // where the instructions begin and end. On a mismatch the caller gets false and has to run
    // ZV_PASS_EMIT again from the start.
    if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size ||
        n_info != emit->n_info || n_cell != emit->n_cell) {
        // Jumps came out shorter than the previous pass counted (so labels
        // moved): run this pass again at the sizes just measured.
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t need = emit->code_info_size + emit->bytecode_size;
        // The buffer grows only when the total no longer fits. Its old contents do not matter,
        // since the repeated pass writes everything again.
        if (need > emit->code_alloc) {
            emit->code_base = static_cast<uint8_t *>(m_realloc(emit->code_base, need));
            emit->code_alloc = need;
        }
        return false;
    }
    if (emit->overflow) {
        zv_raise_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("bytecode overflow"));
    }
    size_t len = emit->code_info_size + emit->bytecode_size;
    uint8_t *code = emit->code_base;
    // The repeated runs may have ended below the first allocation, so the unused tail is given
    // back.
    if (len < emit->code_alloc) {
        code = static_cast<uint8_t *>(m_realloc(code, len ? len : 1));
    }
    // From here on the raw code owns the bytes. Clearing the pointer keeps the emitter from using
    // them again.
    emit->code_base = nullptr;
    emit->code_alloc = 0;
    zv_emit_common_t *ec = emit->emit_common;
    zv_emit_glue_assign_bytecode(scope->raw_code, code, len, ec->children, ec->ct_cur_child, scope->scope_flags);
    return true;
}

void zv_emit_bc_set_source_line(emit_t *emit, size_t line) {
    // The line table only moves forward: a line at or before the last one recorded adds nothing,
    // and its code counts towards the earlier entry.
    if (emit->pass == ZV_PASS_SCOPE || line <= emit->last_source_line) {
        return;
    }
    size_t b = emit->bytecode_offset - emit->last_source_line_offset;
    size_t l = line - emit->last_source_line;
    while (b > 0 || l > 0) {
        uint8_t entry[2];
        code_info_bytes(emit, entry, zv_bc_line_entry(&b, &l, entry));
    }
    emit->last_source_line = line;
    emit->last_source_line_offset = emit->bytecode_offset;
}

void zv_emit_bc_adjust_stack_size(emit_t *emit, int delta) { stack_adjust(emit, delta, 0); }

void zv_emit_bc_label_assign(emit_t *emit, size_t label) {
    // A label may be reached by a jump, so code after it is kept even when the code just before it
    // was unreachable.
    emit->suppress = false;
    if (emit->pass == ZV_PASS_SCOPE) {
        return;
    }
    size_t l = label & ~size_t(ZV_LABEL_BREAK_FROM_FOR);
    assert(l < emit->max_num_labels);
    // Sizes only shrink from pass to pass.
    assert(emit->pass != ZV_PASS_EMIT || emit->bytecode_offset <= emit->label_offsets[l]);
    // Backward jumps that follow now see this pass's offset, while forward jumps already written
    // used the older one. The last pass is repeated until that makes no difference to the sizes.
    emit->label_offsets[l] = emit->bytecode_offset;
    if (is_finally_label(emit, l)) {
        // A finally body entered by an unwind runs with two values (the
        // return value or jump destination, and the unwind marker) where the
        // code counts one: one more slot while inside it.
        emit->finally_depths[emit->finally_open++] = static_cast<uint16_t>(emit->stack_size);
        // The depth does not change, but finally_open has just gone up, so this call records the
        // extra slot even if the body itself pushes nothing.
        stack_adjust(emit, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Loads and stores

void zv_emit_bc_load_const_tok(emit_t *emit, zv_token_kind_t tok) {
    switch (tok) {
        case ZV_TOKEN_KW_FALSE:
            emit_op(emit, 1, ZV_BC_LOAD_CONST_FALSE);
            break;
        case ZV_TOKEN_KW_NONE:
            emit_op(emit, 1, ZV_BC_LOAD_CONST_NONE);
            break;
        case ZV_TOKEN_KW_TRUE:
            emit_op(emit, 1, ZV_BC_LOAD_CONST_TRUE);
            break;
        default:
            assert(tok == ZV_TOKEN_ELLIPSIS);
            // The ellipsis has no opcode of its own and goes through the constant table like any
            // other object.
            zv_emit_bc_load_const_obj(emit, ZV_OBJ_FROM_PTR(&zv_const_ellipsis_obj));
            break;
    }
}

void zv_emit_bc_load_const_small_int(emit_t *emit, zv_int_t value) {
    assert(zv_small_int_fits(value));
    // Small values are folded into the opcode and take a single byte. Others need an operand,
    // which is written here directly because it is signed and emit_op_uint encodes only unsigned
    // ones.
    if (value >= ZV_BC_SMALL_INT_MULTI_MIN && value <= ZV_BC_SMALL_INT_MULTI_MAX) {
        emit_op(emit, 1, static_cast<uint8_t>(ZV_BC_SMALL_INT_MULTI_BIAS + value));
        return;
    }
    const zv_bc_opcode_info_t *info = op_info(ZV_BC_LOAD_CONST_SMALL_INT);
    if (insn_start(emit, info, 1)) {
        uint8_t buf[ZV_BC_UINT_MAX_BYTES];
        size_t n = zv_bc_encode_sint(buf, value);
        *bytecode_ptr(emit, 1) = ZV_BC_LOAD_CONST_SMALL_INT;
        memcpy(bytecode_ptr(emit, n), buf, n);
    }
}

void zv_emit_bc_load_const_str(emit_t *emit, qstr q) { emit_op_qstr(emit, 1, ZV_BC_LOAD_CONST_STRING, q); }

void zv_emit_bc_load_const_obj(emit_t *emit, zv_obj_t obj) { emit_op_obj(emit, 1, ZV_BC_LOAD_CONST_OBJ, obj); }

void zv_emit_bc_load_null(emit_t *emit) { emit_op(emit, 1, ZV_BC_LOAD_NULL); }

void zv_emit_bc_load_local(emit_t *emit, qstr q, size_t local_num, int kind) {
    if (kind == 0) {
        // The lowest slots have the slot number inside the opcode, so slot 2 is the single byte
        // ZV_BC_LOAD_FAST_MULTI + 2. Any kind other than 0 goes through a cell.
        if (local_num < ZV_BC_FAST_MULTI_COUNT) {
            emit_op(emit, 1, static_cast<uint8_t>(ZV_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_op_uint(emit, 1, ZV_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_op_uint(emit, 1, ZV_BC_LOAD_DEREF, local_num);
    }
}

void zv_emit_bc_store_local(emit_t *emit, qstr q, size_t local_num, int kind) {
    if (kind == 0) {
        if (local_num < ZV_BC_FAST_MULTI_COUNT) {
            emit_op(emit, -1, static_cast<uint8_t>(ZV_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_op_uint(emit, -1, ZV_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_op_uint(emit, -1, ZV_BC_STORE_DEREF, local_num);
    }
}

void zv_emit_bc_delete_local(emit_t *emit, qstr q, size_t local_num, int kind) {
    emit_op_uint(emit, 0, kind == 0 ? ZV_BC_DELETE_FAST : ZV_BC_DELETE_DEREF, local_num);
}

void zv_emit_bc_load_global(emit_t *emit, qstr q, int kind) {
    emit_op_qstr(emit, 1, kind == 0 ? ZV_BC_LOAD_NAME : ZV_BC_LOAD_GLOBAL, q);
}

void zv_emit_bc_store_global(emit_t *emit, qstr q, int kind) {
    emit_op_qstr(emit, -1, kind == 0 ? ZV_BC_STORE_NAME : ZV_BC_STORE_GLOBAL, q);
}

void zv_emit_bc_delete_global(emit_t *emit, qstr q, int kind) {
    emit_op_qstr(emit, 0, kind == 0 ? ZV_BC_DELETE_NAME : ZV_BC_DELETE_GLOBAL, q);
}

void zv_emit_bc_load_method(emit_t *emit, qstr q, bool is_super) {
    if (is_super) {
        // Both forms leave two slots, the callable and its self, for zv_emit_bc_call_method. The
        // ordinary form starts from one value and so gains a slot, while the super form starts
        // from three and loses one.
        emit_op_qstr(emit, -1, ZV_BC_LOAD_SUPER_METHOD, q);
    } else {
        emit_op_qstr(emit, 1, ZV_BC_LOAD_METHOD, q);
    }
}

void zv_emit_bc_load_build_class(emit_t *emit) { emit_op(emit, 1, ZV_BC_LOAD_BUILD_CLASS); }

void zv_emit_bc_attr(emit_t *emit, qstr q, int kind) {
    if (kind == 0) {
        emit_op_qstr(emit, 0, ZV_BC_LOAD_ATTR, q);
        return;
    }
    // Deleting is storing a null. The stack goes from (obj) to (obj, null), then to (null, obj),
    // the order STORE_ATTR expects, and both are popped.
    if (kind == 2) {
        emit_op(emit, 1, ZV_BC_LOAD_NULL);
        emit_op(emit, 0, ZV_BC_ROT_TWO);
    }
    emit_op_qstr(emit, -2, ZV_BC_STORE_ATTR, q);
}

void zv_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == 0) {
        emit_op(emit, -1, ZV_BC_LOAD_SUBSCR);
        return;
    }
    // As for attributes, with one more operand: (obj, index, null) is rotated to (null, obj,
    // index), and the store pops all three.
    if (kind == 2) {
        emit_op(emit, 1, ZV_BC_LOAD_NULL);
        emit_op(emit, 0, ZV_BC_ROT_THREE);
    }
    emit_op(emit, -3, ZV_BC_STORE_SUBSCR);
}

void zv_emit_bc_import(emit_t *emit, qstr q, int kind) {
    switch (kind) {
        case 0:
            emit_op_qstr(emit, -1, ZV_BC_IMPORT_NAME, q);
            break;
        case 1:
            // The module stays below the fetched value, so several names can be taken from one
            // import before the caller pops it.
            emit_op_qstr(emit, 1, ZV_BC_IMPORT_FROM, q);
            break;
        default:
            emit_op(emit, -1, ZV_BC_IMPORT_STAR);
            break;
    }
}

// ---------------------------------------------------------------------------
// Stack

void zv_emit_bc_dup_top(emit_t *emit) { emit_op(emit, 1, ZV_BC_DUP_TOP); }
void zv_emit_bc_dup_top_two(emit_t *emit) { emit_op(emit, 2, ZV_BC_DUP_TOP_TWO); }
void zv_emit_bc_pop_top(emit_t *emit) { emit_op(emit, -1, ZV_BC_POP_TOP); }
void zv_emit_bc_rot_two(emit_t *emit) { emit_op(emit, 0, ZV_BC_ROT_TWO); }
void zv_emit_bc_rot_three(emit_t *emit) { emit_op(emit, 0, ZV_BC_ROT_THREE); }

// ---------------------------------------------------------------------------
// Control

void zv_emit_bc_jump(emit_t *emit, size_t label) { emit_op_label(emit, 0, ZV_BC_JUMP, label, false, 0); }

void zv_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_op_label(emit, -1, cond ? ZV_BC_POP_JUMP_IF_TRUE : ZV_BC_POP_JUMP_IF_FALSE, label, false, 0);
}

void zv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The effect of -1 is that of falling through, where the value is popped. When the jump is
    // taken the value stays, and the operand evaluated in between brings the count back to the
    // same depth at the label.
    emit_op_label(emit, -1, cond ? ZV_BC_JUMP_IF_TRUE_OR_POP : ZV_BC_JUMP_IF_FALSE_OR_POP, label, false, 0);
}

void zv_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & ZV_LABEL_BREAK_FROM_FOR) != 0;
    size_t target = label & ~size_t(ZV_LABEL_BREAK_FROM_FOR);
    if (except_depth == 0) {
        if (from_for) {
            // Drop the iterator's four slots, then jump; the code that
            // follows (until the next label) is still inside the loop.
            for (int i = 0; i < 4; ++i) {
                emit_op(emit, -1, ZV_BC_POP_TOP);
            }
            zv_emit_bc_jump(emit, target);
            // The four pops belong only to the path that jumps away, so their effect on the count
            // is undone for the code behind the jump.
            stack_adjust(emit, 4, 0);
        } else {
            zv_emit_bc_jump(emit, target);
        }
        return;
    }
    assert(except_depth <= ZV_BC_UNWIND_COUNT_MASK);
    // The number of blocks to unwind and the flag for leaving a for loop share one byte, which is
    // why the count must stay within the mask.
    uint8_t byte = static_cast<uint8_t>(except_depth | (from_for ? ZV_BC_UNWIND_FOR_FLAG : 0));
    emit_op_label(emit, 0, ZV_BC_UNWIND_JUMP, target, true, byte);
}

void zv_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    uint8_t op;
    int delta = 0;
    switch (kind) {
        case ZV_EMIT_SETUP_BLOCK_WITH:
            // (mgr) becomes (__exit__, mgr, the result of __enter__).
            op = ZV_BC_SETUP_WITH;
            delta = 2;
            break;
        case ZV_EMIT_SETUP_BLOCK_EXCEPT:
            op = ZV_BC_SETUP_EXCEPT;
            break;
        default:
            op = ZV_BC_SETUP_FINALLY;
            if (emit->pass != ZV_PASS_SCOPE) {
                size_t l = label & ~size_t(ZV_LABEL_BREAK_FROM_FOR);
                assert(l < emit->max_num_labels);
                // Marks the label so that zv_emit_bc_label_assign opens a finally body there. The
                // first pass has no label arrays and skips this.
                emit->finally_labels[l / 32] |= uint32_t(1) << (l % 32);
            }
            break;
    }
    emit_op_label(emit, delta, op, label, false, 0);
}

void zv_emit_bc_async_with_setup_finally(emit_t *emit, size_t label) {
    zv_emit_bc_setup_block(emit, label, ZV_EMIT_SETUP_BLOCK_FINALLY);
}

void zv_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    // The normal way out pushes None where an unwind leaves its own value, so both arrive at the
    // label with three values and the same depth.
    emit_op(emit, 1, ZV_BC_LOAD_CONST_NONE);
    zv_emit_bc_label_assign(emit, label);
    // (__exit__, mgr, X) becomes one value; the call of __exit__ uses two
    // slots above X (the table's peak).
    emit_op(emit, -2, ZV_BC_WITH_CLEANUP);
}

void zv_emit_bc_end_finally(emit_t *emit) {
    // The depth tells the body's own end from that of a block nested in it. If a finally body
    // begins at depth 3, a with statement inside it reaches its END_FINALLY at depth 4 and leaves
    // the body open; the body's own comes at 3 and closes it.
    if (emit->finally_open > 0 &&
        emit->finally_depths[emit->finally_open - 1] == static_cast<uint16_t>(emit->stack_size)) {
        // The END_FINALLY that closes the innermost finally body.
        --emit->finally_open;
    }
    emit_op(emit, -1, ZV_BC_END_FINALLY);
}

void zv_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        // The iterable's single slot becomes the four slots of an iterator kept on the stack,
        // hence a gain of three.
        emit_op(emit, 3, ZV_BC_GET_ITER_STACK);
    } else {
        emit_op(emit, 0, ZV_BC_GET_ITER);
    }
}

void zv_emit_bc_for_iter(emit_t *emit, size_t label) { emit_op_label(emit, 1, ZV_BC_FOR_ITER, label, false, 0); }

// Writes no instruction. When the iterator is exhausted, FOR_ITER itself drops the four slots and
// jumps, and only the count has to follow.
void zv_emit_bc_for_iter_end(emit_t *emit) { stack_adjust(emit, -4, 0); }

void zv_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_op_label(emit, 0, ZV_BC_POP_EXCEPT_JUMP, label, false, 0);
}

// Nothing is emitted here, as the unwinding puts the exception on the stack. Four slots are
// counted on entry and three taken back at the end of the handler, which leaves one for
// END_FINALLY to pop.
void zv_emit_bc_start_except_handler(emit_t *emit) { stack_adjust(emit, 4, 0); }

void zv_emit_bc_end_except_handler(emit_t *emit) { stack_adjust(emit, -3, 0); }

void zv_emit_bc_return_value(emit_t *emit) { emit_op(emit, -1, ZV_BC_RETURN_VALUE); }

void zv_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    assert(n_args <= 2);
    static const uint8_t ops[] = {ZV_BC_RAISE_LAST, ZV_BC_RAISE_OBJ, ZV_BC_RAISE_FROM};
    // The number of operands picks the opcode and is also the number of values popped: none
    // re-raises, one raises an object, two raise it from a cause.
    emit_op(emit, -static_cast<int>(n_args), ops[n_args]);
}

void zv_emit_bc_yield(emit_t *emit, int kind) {
    if (kind == 0) {
        // The yielded value is replaced by the one sent in, so the depth is unchanged. Yielding
        // from an iterator uses up two values and leaves its result.
        emit_op(emit, 0, ZV_BC_YIELD_VALUE);
    } else {
        emit_op(emit, -1, ZV_BC_YIELD_FROM);
    }
}

// ---------------------------------------------------------------------------
// Operators and builders

void zv_emit_bc_unary_op(emit_t *emit, zv_unary_op_t op) {
    assert(static_cast<unsigned>(op) < ZV_BC_UNARY_OP_MULTI_COUNT);
    emit_op(emit, 0, static_cast<uint8_t>(unsigned(ZV_BC_UNARY_OP_MULTI) + unsigned(op)));
}

void zv_emit_bc_binary_op(emit_t *emit, zv_binary_op_t op) {
    bool invert = false;
    // The negated operators have no opcode: x not in y becomes IN followed by NOT. The inversion
    // keeps the depth, so the net effect is still -1.
    if (op == ZV_BINARY_OP_NOT_IN) {
        invert = true;
        op = ZV_BINARY_OP_IN;
    } else if (op == ZV_BINARY_OP_IS_NOT) {
        invert = true;
        op = ZV_BINARY_OP_IS;
    }
    assert(static_cast<unsigned>(op) < ZV_BC_BINARY_OP_MULTI_COUNT);
    emit_op(emit, -1, static_cast<uint8_t>(unsigned(ZV_BC_BINARY_OP_MULTI) + unsigned(op)));
    if (invert) {
        zv_emit_bc_unary_op(emit, ZV_UNARY_OP_NOT);
    }
}

void zv_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    int n = static_cast<int>(n_args);
    switch (kind) {
        case ZV_EMIT_BUILD_TUPLE:
            // The items are replaced by one object: a tuple of three changes the depth by -2, an
            // empty one by +1.
            emit_op_uint(emit, 1 - n, ZV_BC_BUILD_TUPLE, n_args);
            break;
        case ZV_EMIT_BUILD_LIST:
            emit_op_uint(emit, 1 - n, ZV_BC_BUILD_LIST, n_args);
            break;
        case ZV_EMIT_BUILD_MAP:
            // n is a size hint: the items are stored one by one afterwards.
            emit_op_uint(emit, 1, ZV_BC_BUILD_MAP, n_args);
            break;
        case ZV_EMIT_BUILD_SET:
            emit_op_uint(emit, 1 - n, ZV_BC_BUILD_SET, n_args);
            break;
        default:
            assert(n_args == 2 || n_args == 3);
            emit_op_uint(emit, 1 - n, ZV_BC_BUILD_SLICE, n_args);
            break;
    }
}

void zv_emit_bc_store_map(emit_t *emit) { emit_op(emit, -2, ZV_BC_STORE_MAP); }

void zv_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    zv_uint_t t;
    int delta = -1;
    switch (kind) {
        case SCOPE_LIST_COMP:
            t = 0;
            break;
        case SCOPE_DICT_COMP:
            // Key and value are both on the stack: the dictionary is one
            // further down than the collection index counts.
            t = 1;
            delta = -2;
            collection_stack_index += 1;
            break;
        default:
            assert(kind == SCOPE_SET_COMP);
            t = 2;
            break;
    }
    // The low two bits hold the kind, the rest the distance down to the collection. A dictionary
    // at index 3 is moved to 4 and gives (4 << 2) | 1 = 17, a list at index 3 gives 12.
    emit_op_uint(emit, delta, ZV_BC_STORE_COMP, (zv_uint_t(collection_stack_index) << 2) | t);
}

void zv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    // One sequence is replaced by its items, so unpacking into no targets lowers the depth by one.
    emit_op_uint(emit, static_cast<int>(n_args) - 1, ZV_BC_UNPACK_SEQUENCE, n_args);
}

void zv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    assert(n_left <= 0xff && n_right <= 0xff);
    // The starred target receives one list, which takes the place of the sequence, so the gain is
    // just the plain targets. For a, *b, c that is 2, and the operand is 1 | (1 << 8) = 257.
    emit_op_uint(emit, static_cast<int>(n_left + n_right), ZV_BC_UNPACK_EX, n_left | (n_right << 8));
}

// ---------------------------------------------------------------------------
// Functions and calls

void zv_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_op_child(emit, 1, ZV_BC_MAKE_FUNCTION, scope->raw_code, false, 0);
    } else {
        // The positional and the keyword defaults take one slot each, and both are popped even if
        // only one kind is present. The caller must therefore push something for the other too.
        emit_op_child(emit, -1, ZV_BC_MAKE_FUNCTION_DEFARGS, scope->raw_code, false, 0);
    }
}

void zv_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    assert(n_closed_over <= 255);
    int n = static_cast<int>(n_closed_over);
    uint8_t byte = static_cast<uint8_t>(n_closed_over);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        // The closed-over cells lie on the stack and are replaced by the function: two cells
        // without defaults change the depth by -1. With defaults, their two slots are popped as
        // well.
        emit_op_child(emit, 1 - n, ZV_BC_MAKE_CLOSURE, scope->raw_code, true, byte);
    } else {
        emit_op_child(emit, -1 - n, ZV_BC_MAKE_CLOSURE_DEFARGS, scope->raw_code, true, byte);
    }
}

static void emit_call(emit_t *emit, uint8_t op, int extra_pops, size_t n_positional, size_t n_keyword) {
    assert(n_positional <= 0xff && n_keyword <= 0xff);
    // A keyword argument takes two slots, its name and its value. For f(a, b, k=c) four slots are
    // popped, the result takes the place of the callable, and the operand is 2 | (1 << 8) = 258.
    int n = static_cast<int>(n_positional + 2 * n_keyword);
    emit_op_uint(emit, -n - extra_pops, op, n_positional | (n_keyword << 8));
}

void zv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    // Any star argument selects the variant that pops one more slot. The flags are not encoded in
    // the operand, so that slot must be filled whichever star forms were written.
    if (star_flags) {
        emit_call(emit, ZV_BC_CALL_FUNCTION_VAR_KW, 1, n_positional, n_keyword);
    } else {
        emit_call(emit, ZV_BC_CALL_FUNCTION, 0, n_positional, n_keyword);
    }
}

void zv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    // A method call has the self slot to pop besides the arguments, so its extra counts are one
    // higher than those of a plain call.
    if (star_flags) {
        emit_call(emit, ZV_BC_CALL_METHOD_VAR_KW, 2, n_positional, n_keyword);
    } else {
        emit_call(emit, ZV_BC_CALL_METHOD, 1, n_positional, n_keyword);
    }
}

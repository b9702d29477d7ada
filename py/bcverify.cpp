// The byte-code verifier.
//
// After a linear pass over the instructions (decoding, index and jump-target
// checks), the verifier follows every path through the code with an
// abstract state per instruction: the stack depth and the exception-block
// stack, each block with its handler, the depth its handler restores, and,
// once its handler runs, how it was entered (plainly, by a return or by an
// unwinding jump, which decides what END_FINALLY does). Handlers are entered
// as the interpreter enters them: by an exception from any instruction the
// block protects (depth: the block's + 1), or, for finally and with blocks,
// by a return or jump unwinding through them (the block's + 2, with a marker
// on top). A state is visited once; the depth is bounded by n_state, so the
// walk ends.
//
// One branch is known not to be taken: a handler entered by an exception
// that starts by testing that exception against the builtin BaseException
// (DUP_TOP, LOAD_GLOBAL BaseException, BINARY_OP EXCEPTION_MATCH,
// POP_JUMP_IF_FALSE) always finds a match, since what the interpreter pushes
// on entry is an exception instance. (This holds while the name resolves to
// the builtin: a module global of that name shadows it, and the walk cannot
// see globals.) The async-with cleanup relies on this:
// its no-match branch expects the two values of an unwind on the stack,
// which an exception entry does not have. The verifier follows such an entry
// in its own mode (MODE_RAISED) through those three straight-line
// instructions only; any other instruction, or a state reached otherwise,
// sees the block as plainly running and follows both branches.
#include "py/bcverify.h"

#include <cstring>

#include "py/misc.h"
#include "py/qstr.h"

namespace {

enum : uint8_t { BLOCK_EXCEPT = 0, BLOCK_FINALLY = 1, BLOCK_WITH = 2 };
// How a running block's handler was entered: by an exception or by falling
// into it (PLAIN), by a return, by an unwinding jump; RAISED is PLAIN entered
// by an exception while the handler's opening match against BaseException
// is still under way (see above).
enum : uint8_t { MODE_PLAIN = 0, MODE_RETURN = 1, MODE_JUMP = 2, MODE_RAISED = 3 };

struct vblock_t {
    uint32_t handler;
    uint32_t dest;   // MODE_JUMP: where the unwinding jump goes
    uint32_t val;    // the depth the handler restores
    uint8_t kind;
    uint8_t mode;
    uint8_t u;       // MODE_JUMP: the unwind count still to go (bit 7: drop a for iterator)
};

struct vstate_t {
    uint32_t pc;
    uint32_t depth;
    uint32_t blocks;    // index of the first block in the pool
    uint32_t n_blocks;
    int32_t next_at_pc;  // the next state recorded for the same pc
};

struct verifier_t {
    const uint8_t *code;
    size_t code_len;
    size_t limit;        // deepest stack allowed
    size_t max_blocks;   // n_exc_stack
    int32_t *first_at_pc;
    vstate_t *states;
    size_t n_states;
    size_t alloc_states;
    size_t max_states;
    vblock_t *pool;
    size_t n_pool;
    size_t alloc_pool;
    uint32_t *work;      // stack of state indices still to process
    const qstr_short_t *qstr_table;  // null when the names are not known
    size_t n_qstr;
    size_t n_work;
    zv_bc_verify_error_t error;
    size_t error_offset;
};

bool fail(verifier_t *v, zv_bc_verify_error_t e, size_t offset) {
    if (v->error == zv_bc_verify_error_t::OK) {
        v->error = e;
        v->error_offset = offset;
    }
    return false;
}

bool blocks_equal(const vblock_t *a, const vblock_t *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i].handler != b[i].handler || a[i].val != b[i].val || a[i].kind != b[i].kind ||
            a[i].mode != b[i].mode || a[i].u != b[i].u || a[i].dest != b[i].dest) {
            return false;
        }
    }
    return true;
}

// Records that control reaches pc with this depth and block stack (from the
// instruction at `from`).
bool add_state(verifier_t *v, size_t from, size_t pc, size_t depth, const vblock_t *blocks, size_t n) {
    if (pc >= v->code_len) {
        return fail(v, zv_bc_verify_error_t::FALLS_OFF_END, from);
    }
    if (depth > v->limit) {
        return fail(v, zv_bc_verify_error_t::STACK_OVERFLOW, from);
    }
    if (n > v->max_blocks) {
        return fail(v, zv_bc_verify_error_t::EXC_STACK_OVERFLOW, from);
    }
    for (int32_t i = v->first_at_pc[pc]; i >= 0; i = v->states[i].next_at_pc) {
        const vstate_t *s = &v->states[i];
        if (s->depth == depth && s->n_blocks == n && blocks_equal(&v->pool[s->blocks], blocks, n)) {
            return true;
        }
    }
    if (v->n_states >= v->max_states) {
        return fail(v, zv_bc_verify_error_t::TOO_COMPLEX, from);
    }
    if (v->n_states == v->alloc_states) {
        v->alloc_states *= 2;
        v->states = m_renew(v->states, v->alloc_states);
        v->work = m_renew(v->work, v->alloc_states);
    }
    if (v->n_pool + n > v->alloc_pool) {
        while (v->n_pool + n > v->alloc_pool) {
            v->alloc_pool *= 2;
        }
        v->pool = m_renew(v->pool, v->alloc_pool);
    }
    memcpy(&v->pool[v->n_pool], blocks, n * sizeof(vblock_t));
    vstate_t *s = &v->states[v->n_states];
    s->pc = static_cast<uint32_t>(pc);
    s->depth = static_cast<uint32_t>(depth);
    s->blocks = static_cast<uint32_t>(v->n_pool);
    s->n_blocks = static_cast<uint32_t>(n);
    s->next_at_pc = v->first_at_pc[pc];
    v->first_at_pc[pc] = static_cast<int32_t>(v->n_states);
    v->work[v->n_work++] = static_cast<uint32_t>(v->n_states);
    v->n_pool += n;
    v->n_states++;
    return true;
}

bool is_finally_kind(const vblock_t *b) { return b->kind != BLOCK_EXCEPT; }

// Whether the code holds (value, marker) for an unwind under what it works on.
bool is_unwinding(const vblock_t *b) { return b->mode == MODE_RETURN || b->mode == MODE_JUMP; }

// If the handler at `handler` opens with DUP_TOP, LOAD_GLOBAL BaseException,
// BINARY_OP EXCEPTION_MATCH, POP_JUMP_IF_FALSE, answers the offset of the
// POP_JUMP_IF_FALSE; else 0 (a handler never starts at 0: its SETUP does).
size_t base_exception_match_end(const verifier_t *v, size_t handler) {
    if (v->qstr_table == nullptr || v->n_qstr == ZV_BC_VERIFY_UNKNOWN) {
        return 0;
    }
    zv_bc_insn_t insn;
    size_t pc = handler;
    zv_bc_decode_insn(v->code, v->code_len, pc, &insn);  // all decodable: checked before
    if (insn.op != ZV_BC_DUP_TOP || (pc += insn.len) >= v->code_len) {
        return 0;
    }
    zv_bc_decode_insn(v->code, v->code_len, pc, &insn);
    if (insn.op != ZV_BC_LOAD_GLOBAL || insn.arg >= v->n_qstr || v->qstr_table[insn.arg] != ZV_QSTR_BaseException ||
        (pc += insn.len) >= v->code_len) {
        return 0;
    }
    zv_bc_decode_insn(v->code, v->code_len, pc, &insn);
    if (insn.info->value != ZV_BC_BINARY_OP_MULTI || insn.arg != ZV_BINARY_OP_EXCEPTION_MATCH ||
        (pc += insn.len) >= v->code_len) {
        return 0;
    }
    zv_bc_decode_insn(v->code, v->code_len, pc, &insn);
    return insn.op == ZV_BC_POP_JUMP_IF_FALSE ? pc : 0;
}

// An exception at pc: the blocks whose handlers are running are left; the
// next one down catches, with the exception pushed at its depth.
bool add_exception_edge(verifier_t *v, size_t pc, vblock_t *blocks, size_t n) {
    while (n > 0 && blocks[n - 1].handler <= pc) {
        --n;
    }
    if (n == 0) {
        return true;
    }
    vblock_t saved = blocks[n - 1];
    blocks[n - 1].mode = MODE_RAISED;
    blocks[n - 1].u = 0;
    blocks[n - 1].dest = 0;
    bool ok = add_state(v, pc, saved.handler, saved.val + 1, blocks, n);
    blocks[n - 1] = saved;
    return ok;
}

// A return (value on top at `depth`) unwinding from pc: the first finally
// block not yet running takes it over; running ones are cancelled.
bool unwind_return(verifier_t *v, size_t pc, size_t depth, vblock_t *blocks, size_t n) {
    (void)depth;
    while (n > 0) {
        vblock_t *b = &blocks[n - 1];
        if (is_finally_kind(b) && b->handler > pc) {
            vblock_t saved = *b;
            b->mode = MODE_RETURN;
            b->u = 0;
            b->dest = 0;
            bool ok = add_state(v, pc, saved.handler, saved.val + 2, blocks, n);
            *b = saved;
            return ok;
        }
        --n;
    }
    return true;  // the frame returns
}

// A jump to dest unwinding u blocks from pc, with the destination on top at
// `depth`.
bool unwind_jump(verifier_t *v, size_t pc, size_t depth, vblock_t *blocks, size_t n, uint8_t u, uint32_t dest) {
    while (u & ZV_BC_UNWIND_COUNT_MASK) {
        --u;
        if (n == 0) {
            return fail(v, zv_bc_verify_error_t::BLOCK_UNDERFLOW, pc);
        }
        vblock_t *b = &blocks[n - 1];
        if (is_finally_kind(b)) {
            if (b->handler > pc) {
                // The finally runs with (destination, remaining count) on top.
                vblock_t saved = *b;
                b->mode = MODE_JUMP;
                b->u = u;
                b->dest = dest;
                bool ok = add_state(v, pc, saved.handler, depth + 1, blocks, n);
                *b = saved;
                return ok;
            }
            // Cancelled: what its code was holding under the destination goes.
            size_t held = is_unwinding(b) ? 2 : 1;
            if (depth < 1 + held) {
                return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
            }
            depth -= held;
        }
        --n;
    }
    depth -= 1;  // the destination
    if (u & ZV_BC_UNWIND_FOR_FLAG) {
        if (depth < 4) {
            return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
        }
        depth -= 4;
    }
    return add_state(v, pc, dest, depth, blocks, n);
}

bool peak_ok(verifier_t *v, size_t pc, size_t depth) {
    return depth <= v->limit || fail(v, zv_bc_verify_error_t::STACK_OVERFLOW, pc);
}

bool step(verifier_t *v, const vstate_t *s, vblock_t *blocks) {
    size_t pc = s->pc;
    size_t d = s->depth;
    size_t n = s->n_blocks;
    memcpy(blocks, &v->pool[s->blocks], n * sizeof(vblock_t));
    zv_bc_insn_t insn;
    zv_bc_decode_insn(v->code, v->code_len, pc, &insn);  // decodable: checked before
    // A handler entered by an exception: only the opening match against
    // BaseException, followed instruction by instruction from the entry,
    // keeps the raised mode; its jump is not taken.
    bool match_never_fails = false;
    if (n > 0 && blocks[n - 1].mode == MODE_RAISED) {
        vblock_t *top = &blocks[n - 1];
        size_t end = base_exception_match_end(v, top->handler);
        if (end != 0 && pc == end && d == size_t(top->val) + 2) {
            match_never_fails = true;
            top->mode = MODE_PLAIN;
        } else if (end == 0 || pc < top->handler || pc >= end) {
            top->mode = MODE_PLAIN;
        }
    }
    size_t next = pc + insn.len;
    size_t pops = zv_bc_insn_pops(&insn);
    size_t pushes = zv_bc_insn_pushes(&insn);
    if (d < pops) {
        return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
    }
    // WITH_CLEANUP calls __exit__ from the exit slot with three arguments:
    // two slots above X, or one above the marker when an unwind entered the
    // block, whose (value, marker) pair takes the place of X.
    size_t peak = insn.info->peak;
    bool with_unwinding = insn.op == ZV_BC_WITH_CLEANUP && n > 0 && is_finally_kind(&blocks[n - 1]) &&
                          blocks[n - 1].handler <= pc && is_unwinding(&blocks[n - 1]);
    if (with_unwinding) {
        peak -= 1;
    }
    if (!peak_ok(v, pc, d + peak)) {
        return false;
    }
    if (insn.op != ZV_BC_END_FINALLY && !add_exception_edge(v, pc, blocks, n)) {
        return false;
    }
    size_t target = static_cast<size_t>(insn.target);
    switch (insn.op) {
        case ZV_BC_JUMP:
            return add_state(v, pc, target, d, blocks, n);
        case ZV_BC_POP_JUMP_IF_TRUE:
        case ZV_BC_POP_JUMP_IF_FALSE:
            if (match_never_fails) {
                return add_state(v, pc, next, d - 1, blocks, n);
            }
            return add_state(v, pc, target, d - 1, blocks, n) && add_state(v, pc, next, d - 1, blocks, n);
        case ZV_BC_JUMP_IF_TRUE_OR_POP:
        case ZV_BC_JUMP_IF_FALSE_OR_POP:
            return add_state(v, pc, target, d, blocks, n) && add_state(v, pc, next, d - 1, blocks, n);
        case ZV_BC_FOR_ITER:
            if (d < 4) {
                return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
            }
            return add_state(v, pc, next, d + 1, blocks, n) && add_state(v, pc, target, d - 4, blocks, n);
        case ZV_BC_SETUP_EXCEPT:
        case ZV_BC_SETUP_FINALLY:
        case ZV_BC_SETUP_WITH: {
            if (n >= v->max_blocks) {
                return fail(v, zv_bc_verify_error_t::EXC_STACK_OVERFLOW, pc);
            }
            vblock_t *b = &blocks[n];
            b->handler = static_cast<uint32_t>(target);
            b->dest = 0;
            b->mode = MODE_PLAIN;
            b->u = 0;
            if (insn.op == ZV_BC_SETUP_WITH) {
                // (mgr) becomes (exit, mgr, value); the handler restores the
                // depth at mgr.
                b->kind = BLOCK_WITH;
                b->val = static_cast<uint32_t>(d + 1);
                return add_state(v, pc, next, d + 2, blocks, n + 1);
            }
            b->kind = insn.op == ZV_BC_SETUP_EXCEPT ? BLOCK_EXCEPT : BLOCK_FINALLY;
            b->val = static_cast<uint32_t>(d);
            return add_state(v, pc, next, d, blocks, n + 1);
        }
        case ZV_BC_POP_EXCEPT_JUMP:
            if (n == 0) {
                return fail(v, zv_bc_verify_error_t::BLOCK_UNDERFLOW, pc);
            }
            return add_state(v, pc, target, d, blocks, n - 1);
        case ZV_BC_END_FINALLY: {
            if (n == 0) {
                return fail(v, zv_bc_verify_error_t::BLOCK_UNDERFLOW, pc);
            }
            vblock_t top = blocks[n - 1];
            --n;
            // An exception on top is raised again (from the enclosing blocks).
            if (!add_exception_edge(v, pc, blocks, n)) {
                return false;
            }
            if (top.kind == BLOCK_EXCEPT) {
                return true;  // after the last except handler: always an exception
            }
            switch (top.mode) {
                case MODE_RETURN:
                    if (d < 2) {
                        return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
                    }
                    return unwind_return(v, pc, d - 1, blocks, n);
                case MODE_JUMP:
                    if (d < 2) {
                        return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
                    }
                    return unwind_jump(v, pc, d - 1, blocks, n, top.u, top.dest);
                default:
                    return add_state(v, pc, next, d - 1, blocks, n);
            }
        }
        case ZV_BC_WITH_CLEANUP:
            // (exit, mgr, X) leaves one value, (exit, mgr, value, marker) two.
            if (with_unwinding && d < 4) {
                return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
            }
            return add_state(v, pc, next, d - 2, blocks, n);
        case ZV_BC_RETURN_VALUE:
            return unwind_return(v, pc, d, blocks, n);
        case ZV_BC_UNWIND_JUMP:
            // Pushes the destination and the count, then pops the count.
            return unwind_jump(v, pc, d + 1, blocks, n, insn.extra, static_cast<uint32_t>(target));
        case ZV_BC_RAISE_LAST:
        case ZV_BC_RAISE_OBJ:
        case ZV_BC_RAISE_FROM:
            return true;  // the exception edge is all
        case ZV_BC_STORE_COMP: {
            size_t index = insn.arg >> 2;
            if (index < pops || index >= d) {
                return fail(v, zv_bc_verify_error_t::STACK_UNDERFLOW, pc);
            }
            return add_state(v, pc, next, d - pops, blocks, n);
        }
        default:
            return add_state(v, pc, next, d - pops + pushes, blocks, n);
    }
}

bool index_ok(size_t index, size_t n) { return n == ZV_BC_VERIFY_UNKNOWN || index < n; }

// The linear pass: every instruction decodes and its operands are in range;
// marks instruction starts; finds the highest local number used.
bool check_instructions(verifier_t *v, uint8_t *is_start, size_t n_qstr, size_t n_obj, size_t n_children,
                        size_t *max_local_plus_1) {
    for (size_t pos = 0; pos < v->code_len;) {
        zv_bc_insn_t insn;
        if (zv_bc_decode_insn(v->code, v->code_len, pos, &insn) != zv_bc_decode_result_t::OK) {
            return fail(v, zv_bc_verify_error_t::BAD_INSTRUCTION, pos);
        }
        is_start[pos] = 1;
        const zv_bc_opcode_info_t *info = insn.info;
        switch (info->operand) {
            case zv_bc_operand_t::QSTR:
                if (!index_ok(insn.arg, n_qstr)) {
                    return fail(v, zv_bc_verify_error_t::NAME_INDEX, pos);
                }
                break;
            case zv_bc_operand_t::OBJ:
                if (!index_ok(insn.arg, n_obj)) {
                    return fail(v, zv_bc_verify_error_t::CONST_INDEX, pos);
                }
                break;
            case zv_bc_operand_t::CHILD:
            case zv_bc_operand_t::CHILD_BYTE:
                if (!index_ok(insn.arg, n_children)) {
                    return fail(v, zv_bc_verify_error_t::CHILD_INDEX, pos);
                }
                break;
            default:
                break;
        }
        size_t local = ~size_t(0);
        switch (insn.op) {
            case ZV_BC_LOAD_FAST_N:
            case ZV_BC_STORE_FAST_N:
            case ZV_BC_DELETE_FAST:
            case ZV_BC_LOAD_DEREF:
            case ZV_BC_STORE_DEREF:
            case ZV_BC_DELETE_DEREF:
                local = insn.arg;
                break;
            case ZV_BC_BUILD_SLICE:
                if (insn.arg != 2 && insn.arg != 3) {
                    return fail(v, zv_bc_verify_error_t::BAD_OPERAND, pos);
                }
                break;
            case ZV_BC_UNPACK_EX:
            case ZV_BC_CALL_FUNCTION:
            case ZV_BC_CALL_FUNCTION_VAR_KW:
            case ZV_BC_CALL_METHOD:
            case ZV_BC_CALL_METHOD_VAR_KW:
                if (insn.arg > 0xffff) {
                    return fail(v, zv_bc_verify_error_t::BAD_OPERAND, pos);
                }
                break;
            default:
                if (info->value == ZV_BC_LOAD_FAST_MULTI || info->value == ZV_BC_STORE_FAST_MULTI) {
                    local = insn.arg;
                }
                break;
        }
        if (local != ~size_t(0) && local + 1 > *max_local_plus_1) {
            *max_local_plus_1 = local + 1;
        }
        pos += insn.len;
    }
    for (size_t pos = 0; pos < v->code_len;) {
        zv_bc_insn_t insn;
        zv_bc_decode_insn(v->code, v->code_len, pos, &insn);
        if (zv_bc_operand_is_jump(insn.info->operand) &&
            (insn.target < 0 || size_t(insn.target) >= v->code_len || !is_start[insn.target])) {
            return fail(v, zv_bc_verify_error_t::BAD_JUMP_TARGET, pos);
        }
        pos += insn.len;
    }
    return true;
}

}  // namespace

bool zv_bc_verify(const uint8_t *fun_data, size_t len, size_t n_qstr, size_t n_obj, size_t n_children,
                  zv_bc_verify_result_t *result, const qstr_short_t *qstr_table) {
    result->error = zv_bc_verify_error_t::OK;
    result->offset = 0;
    zv_bc_prelude_t pre;
    if (!zv_bc_decode_prelude(fun_data, len, &pre)) {
        result->error = zv_bc_verify_error_t::BAD_PRELUDE;
        return false;
    }
    // Source information: names within the table, a whole line table.
    if (!index_ok(pre.simple_name, n_qstr)) {
        result->error = zv_bc_verify_error_t::NAME_INDEX;
        return false;
    }
    const uint8_t *p = pre.arg_names;
    for (size_t i = 0; i < pre.sig.n_pos_args + pre.sig.n_kwonly_args; ++i) {
        if (!index_ok(zv_bc_decode_uint(&p), n_qstr)) {
            result->error = zv_bc_verify_error_t::NAME_INDEX;
            return false;
        }
    }
    size_t b;
    size_t l;
    while (zv_bc_line_entry_next(&p, pre.line_info_end, &b, &l)) {
    }
    if (p != pre.line_info_end) {
        result->error = zv_bc_verify_error_t::BAD_LINE_TABLE;
        return false;
    }

    // The locals: the parameters, every local number the code names and
    // every cell. What n_state leaves beside them is the stack.
    size_t n_locals = pre.sig.n_pos_args + pre.sig.n_kwonly_args +
                      ((pre.sig.scope_flags & ZV_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                      ((pre.sig.scope_flags & ZV_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    for (size_t i = 0; i < pre.n_cell; ++i) {
        if (size_t(pre.cells[i]) + 1 > n_locals) {
            n_locals = size_t(pre.cells[i]) + 1;
        }
    }

    verifier_t v;
    memset(&v, 0, sizeof(v));
    v.code = pre.code;
    v.code_len = size_t(pre.code_end - pre.code);
    v.max_blocks = pre.sig.n_exc_stack;
    v.qstr_table = qstr_table;
    v.n_qstr = n_qstr;
    if (v.code_len == 0) {
        result->error = zv_bc_verify_error_t::FALLS_OFF_END;
        return false;
    }
    uint8_t *is_start = static_cast<uint8_t *>(m_malloc_without_collect(v.code_len));
    memset(is_start, 0, v.code_len);
    bool ok = check_instructions(&v, is_start, n_qstr, n_obj, n_children, &n_locals);
    m_free(is_start);
    if (ok && n_locals > pre.sig.n_state) {
        ok = fail(&v, zv_bc_verify_error_t::LOCALS_EXCEED_STATE, 0);
    }
    if (ok) {
        v.limit = pre.sig.n_state - n_locals;
        v.first_at_pc = static_cast<int32_t *>(m_malloc_without_collect(v.code_len * sizeof(int32_t)));
        for (size_t i = 0; i < v.code_len; ++i) {
            v.first_at_pc[i] = -1;
        }
        v.alloc_states = 64;
        v.states = static_cast<vstate_t *>(m_malloc_without_collect(v.alloc_states * sizeof(vstate_t)));
        v.work = static_cast<uint32_t *>(m_malloc_without_collect(v.alloc_states * sizeof(uint32_t)));
        v.alloc_pool = 64;
        v.pool = static_cast<vblock_t *>(m_malloc_without_collect(v.alloc_pool * sizeof(vblock_t)));
        // Each instruction may be reached with a few shapes (one per way of
        // entering the handlers around it); far more means code that no
        // compiler produces.
        v.max_states = 16 * v.code_len + 256;
        vblock_t *scratch = static_cast<vblock_t *>(m_malloc_without_collect((v.max_blocks + 1) * sizeof(vblock_t)));
        ok = add_state(&v, 0, 0, 0, scratch, 0);
        while (ok && v.n_work > 0) {
            vstate_t s = v.states[v.work[--v.n_work]];
            ok = step(&v, &s, scratch);
        }
        m_free(scratch);
        m_free(v.pool);
        m_free(v.work);
        m_free(v.states);
        m_free(v.first_at_pc);
    }
    result->error = v.error;
    result->offset = v.error_offset;
    return ok;
}

bool zv_raw_code_verify(const zv_raw_code_t *rc, const zv_module_constants_t *constants,
                        zv_bc_verify_result_t *result, const zv_raw_code_t **failed) {
    size_t n_qstr = constants ? constants->n_qstr : ZV_BC_VERIFY_UNKNOWN;
    size_t n_obj = constants ? constants->n_obj : ZV_BC_VERIFY_UNKNOWN;
    if (failed != nullptr) {
        *failed = rc;
    }
    if (rc->kind != ZV_CODE_BYTECODE) {
        result->error = zv_bc_verify_error_t::BAD_PRELUDE;
        result->offset = 0;
        return false;
    }
    const qstr_short_t *qstr_table = constants ? constants->qstr_table : nullptr;
    if (!zv_bc_verify(rc->fun_data, rc->fun_data_len, n_qstr, n_obj, rc->n_children, result, qstr_table)) {
        return false;
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        if (!zv_raw_code_verify(rc->children[i], constants, result, failed)) {
            return false;
        }
    }
    return true;
}

const char *zv_bc_verify_error_text(zv_bc_verify_error_t error) {
    switch (error) {
        case zv_bc_verify_error_t::OK:
            return "ok";
        case zv_bc_verify_error_t::BAD_PRELUDE:
            return "malformed prelude";
        case zv_bc_verify_error_t::BAD_LINE_TABLE:
            return "malformed line-number table";
        case zv_bc_verify_error_t::NAME_INDEX:
            return "name index out of range";
        case zv_bc_verify_error_t::CONST_INDEX:
            return "constant index out of range";
        case zv_bc_verify_error_t::CHILD_INDEX:
            return "child index out of range";
        case zv_bc_verify_error_t::BAD_INSTRUCTION:
            return "undecodable instruction";
        case zv_bc_verify_error_t::BAD_OPERAND:
            return "operand not allowed";
        case zv_bc_verify_error_t::BAD_JUMP_TARGET:
            return "jump target not an instruction start";
        case zv_bc_verify_error_t::FALLS_OFF_END:
            return "code runs past its end";
        case zv_bc_verify_error_t::STACK_UNDERFLOW:
            return "stack underflow";
        case zv_bc_verify_error_t::STACK_OVERFLOW:
            return "stack grows beyond the frame";
        case zv_bc_verify_error_t::LOCALS_EXCEED_STATE:
            return "locals exceed the frame";
        case zv_bc_verify_error_t::EXC_STACK_OVERFLOW:
            return "too many exception blocks";
        case zv_bc_verify_error_t::BLOCK_UNDERFLOW:
            return "exception block missing";
        case zv_bc_verify_error_t::TOO_COMPLEX:
            return "too many stack shapes";
    }
    return "?";
}

// The byte-code interpreter loop.
//
// One call of zv_execute_bytecode runs one frame until it returns, yields or
// lets an exception escape. The whole frame runs under exactly one
// non-local-return handler: an exception raised by anything the loop calls
// lands in the exception handler at the end, which either resumes the frame
// at a handler of its exception-block stack (pushing a fresh handler) or
// hands the exception to the caller.
//
// Dispatch goes through a 256-entry table of label addresses built from the
// one opcode table (py/bc0.h); every handler ends by storing ip into the
// code state, fetching the next opcode and jumping through the table.
#include "py/vm.h"

#include <cstring>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/map.h"
#include "py/map_cache.h"
#include "py/modbuiltins.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objfun_bind.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_attr.h"
#include "py/runtime_fastops.h"
#include "py/runstate.h"
#include "py/objtype.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"


// A finally block that is running holds, below the value on top, either an
// unwind's small-int count with its data beneath, or one other value (None
// or the exception). Leaving it early drops that state and keeps the top.
static inline zv_obj_t *drop_finally_state(zv_obj_t *sp) {
    if (zv_obj_is_small_int(sp[-1])) {
        sp[-2] = sp[0];
        return sp - 2;
    }
    sp[-1] = sp[0];
    return sp - 1;
}

// ---------------------------------------------------------------------------
// Helpers kept out of the loop's body

// A layout invariant of the byte code does not hold: only damaged byte code
// (a broken compiled-module file) gets here, and the frame cannot be trusted
// any more.
ZV_NORETURN ZV_NOINLINE static void vm_bytecode_fault(void) {
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}

static inline void vm_check(bool cond) {
    if (__builtin_expect(!cond, 0)) {
        vm_bytecode_fault();
    }
}

ZV_NORETURN ZV_NOINLINE static void vm_local_name_error(void) {
    zv_raise_msg(&zv_type_NameError, ZV_ERROR_TEXT("local variable referenced before assignment"));
}

// BUILD_SLICE fused with the subscript that follows it: the slice lives in
// this function's frame only for the duration of the subscript (the object's
// type promises not to keep it). sp points at stop, with start below it and
// the object below that (and the value to store below the object). Answers
// the new top of the stack.
ZV_NOINLINE static zv_obj_t *build_slice_stack_allocated(uint8_t op, zv_obj_t *sp, zv_obj_t step) {
    zv_obj_slice_t slice = {{&zv_type_slice}, sp[-1], sp[0], step};
    zv_obj_t obj = sp[-2];
    if (op == ZV_BC_LOAD_SUBSCR) {
        sp -= 2;
        *sp = zv_obj_subscr(obj, ZV_OBJ_FROM_PTR(&slice), ZV_OBJ_SENTINEL);
    } else {
        zv_obj_subscr(obj, ZV_OBJ_FROM_PTR(&slice), sp[-3]);
        sp -= 4;
    }
    return sp;
}

// Truth of a condition: booleans, None and small ints (as zv_obj_is_true
// answers them) without a call.
static inline bool vm_is_true(zv_obj_t obj) {
    if (obj == zv_const_true) {
        return true;
    }
    if (obj == zv_const_false || obj == zv_const_none) {
        return false;
    }
    if (zv_obj_is_small_int(obj)) {
        return obj != zv_obj_new_small_int(0);
    }
    return zv_obj_is_true(obj);
}

static inline zv_obj_t *exc_block_val_sp(const zv_exc_stack_t *e) {
    return reinterpret_cast<zv_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~static_cast<uintptr_t>(3));
}

static inline bool exc_block_is_finally(const zv_exc_stack_t *e) {
    return (reinterpret_cast<uintptr_t>(e->val_sp) & 2) != 0;
}

// The exception being handled: the first non-null prev_exc from e down.
static zv_obj_t find_active_exception(const zv_exc_stack_t *e, const zv_exc_stack_t *exc_stack) {
    for (; e >= exc_stack; --e) {
        if (e->prev_exc != ZV_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return ZV_OBJ_NULL;
}

// Adds the traceback entry of the instruction at ip to exc: the file name is
// name 0 of the module, the block the function's own name, the line from the
// line-number table.
ZV_NOINLINE static void vm_add_traceback(zv_obj_t exc, const zv_code_state_t *code_state, const uint8_t *ip) {
    const zv_obj_fun_bc_t *fun = code_state->fun_bc;
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    const uint8_t *p = fun->bytecode;
    // The instruction itself lies beyond the prelude, so ip bounds the
    // decoding.
    zv_bc_prelude_sig_t sig;
    size_t n_info;
    size_t n_cell;
    if (!zv_bc_decode_prelude_sig(&p, ip, &sig) || !zv_bc_decode_prelude_size(&p, ip, &n_info, &n_cell)) {
        return;
    }
    const uint8_t *info_end = p + n_info;
    const uint8_t *code = info_end + n_cell;
    qstr block = qstr_table[zv_bc_decode_uint(&p)];
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; ++i) {
        zv_bc_decode_uint(&p);
    }
    size_t line = zv_bc_get_line(p, info_end, static_cast<size_t>(ip - code));
    zv_obj_exception_add_traceback(exc, qstr_table[0], line, block);
}

// ---------------------------------------------------------------------------
// Global names
//
// LOAD_GLOBAL and LOAD_NAME look names up as zv_load_global does (the
// current globals, then the override dictionary when set, then the
// built-in table), with two small caches of where a name was last found:
// its slot index in a globals map, and in the built-in table. A cached
// index is used only when that slot of the map being searched holds the
// name itself and every key of the map is an interned string: such a map
// is searched by handle and holds each key once, so that slot is the one
// the search would find. Anything else is looked up as usual. The caches
// hold numbers only, no objects.

namespace {

struct vm_name_slot_t {
    qstr_short_t name;
    uint16_t index;
};

constexpr size_t VM_NAME_CACHE_SIZE = 64;
vm_name_slot_t vm_globals_cache[VM_NAME_CACHE_SIZE];
vm_name_slot_t vm_builtins_cache[VM_NAME_CACHE_SIZE];

// A run's end: the next run's maps and names are new ones.
void vm_name_caches_run_end(void) {
    memset(vm_globals_cache, 0, sizeof(vm_globals_cache));
    memset(vm_builtins_cache, 0, sizeof(vm_builtins_cache));
}
ZV_RUN_END_RESET(vm_name_caches_run_end);

inline zv_map_elem_t *vm_name_cache_find(vm_name_slot_t *slot, zv_map_t *map, qstr q) {
    size_t index = slot->index;
    if (slot->name == q && map->all_keys_are_qstrs && index < map->alloc &&
        map->table[index].key == zv_obj_new_qstr(q)) {
        return &map->table[index];
    }
    return nullptr;
}

inline zv_map_elem_t *vm_name_lookup(vm_name_slot_t *slot, zv_map_t *map, qstr q) {
    zv_map_elem_t *elem = vm_name_cache_find(slot, map, q);
    if (elem != nullptr) {
        return elem;
    }
    elem = zv_map_lookup(map, zv_obj_new_qstr(q), ZV_MAP_LOOKUP);
    if (elem != nullptr && static_cast<size_t>(elem - map->table) <= UINT16_MAX) {
        slot->name = static_cast<qstr_short_t>(q);
        slot->index = static_cast<uint16_t>(elem - map->table);
    }
    return elem;
}

}  // namespace

ZV_NOINLINE static zv_obj_t vm_load_global_lookup(qstr q) {
    size_t h = q % VM_NAME_CACHE_SIZE;
    zv_map_elem_t *elem = vm_name_lookup(&vm_globals_cache[h], &ZV_STATE_THREAD(dict_globals)->map, q);
    if (elem != nullptr) {
        return elem->value;
    }
    zv_obj_dict_t *override = ZV_STATE_VM(zv_module_builtins_override_dict);
    if (override != nullptr) {
        elem = zv_map_lookup(&override->map, zv_obj_new_qstr(q), ZV_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    // The built-in table is constant.
    elem = vm_name_lookup(&vm_builtins_cache[h], const_cast<zv_map_t *>(&zv_builtins_globals.map), q);
    if (elem == nullptr) {
        zv_raise_msg_varg(&zv_type_NameError, ZV_ERROR_TEXT("name '%q' isn't defined"), q);
    }
    return elem->value;
}

// A store to a name that the cache finds in dict (not a constant one): the
// slot zv_obj_dict_store would find gets the value. False when the cache
// does not know the slot.
static inline bool vm_store_cached(zv_obj_dict_t *dict, qstr q, zv_obj_t value) {
    zv_map_elem_t *elem = vm_name_cache_find(&vm_globals_cache[q % VM_NAME_CACHE_SIZE], &dict->map, q);
    if (elem == nullptr || dict->map.is_fixed) {
        return false;
    }
    elem->value = value;
    return true;
}

// A name found where the cache says: inline; anything else is looked up.
static inline zv_obj_t vm_load_global(qstr q) {
    zv_map_elem_t *elem =
        vm_name_cache_find(&vm_globals_cache[q % VM_NAME_CACHE_SIZE], &ZV_STATE_THREAD(dict_globals)->map, q);
    return elem != nullptr ? elem->value : vm_load_global_lookup(q);
}

// ---------------------------------------------------------------------------
// Calls

// zv_call_function_n_kw, with byte-code functions called directly (the
// simple calls without zv_fun_bc_call) and the type of a heap object read
// in place.
__attribute__((always_inline)) static inline zv_obj_t vm_call(zv_obj_t fun, size_t n_args, size_t n_kw,
                                                        const zv_obj_t *args) {
    if (zv_obj_is_obj(fun)) {
        const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(fun)->type;
        if (type == &zv_type_fun_bc) {
            const zv_obj_fun_bc_t *f = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(fun);
            if (zv_frame_is_simple_call(f->bytecode, n_args, n_kw)) {
                return zv_fun_bc_call_simple(f, n_args, args);
            }
            return zv_fun_bc_call(fun, n_args, n_kw, args);
        }
        // Native functions (most often methods such as list.append and
        // list.pop) called with a count their signature accepts and no
        // keywords: the function itself, without its type's call slot.
        // Any other count goes through the slot, which raises the error.
        if (n_kw == 0) {
            if (type == &zv_type_fun_builtin_1 && n_args == 1) {
                return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(fun)->fun._1(args[0]);
            }
            if (type == &zv_type_fun_builtin_2 && n_args == 2) {
                return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(fun)->fun._2(args[0], args[1]);
            }
            if (type == &zv_type_fun_builtin_var) {
                const zv_obj_fun_builtin_var_t *f = ZV_OBJ_TO_PTR<zv_obj_fun_builtin_var_t>(fun);
                if ((f->sig & 1) == 0 && n_args >= (f->sig >> 17) && n_args <= ((f->sig >> 1) & ZV_OBJ_FUN_ARGS_MAX)) {
                    return f->fun.var(n_args, args);
                }
            }
        }
        if (ZV_OBJ_TYPE_HAS_SLOT(type, call)) {
            return ZV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
        }
    }
    return zv_call_function_n_kw(fun, n_args, n_kw, args);
}

// ---------------------------------------------------------------------------
// Attribute loads

// zv_load_attr, with an attribute that an instance of a Python class holds
// itself answered at once: the instance's attribute slot looks among its
// members first, and a member is returned as it is.
static inline zv_obj_t vm_load_attr(zv_obj_t obj, qstr attr) {
    if (zv_obj_is_obj(obj) && (ZV_OBJ_TO_PTR<zv_obj_base_t>(obj)->type->flags & ZV_TYPE_FLAG_USER_CLASS) &&
        attr != ZV_QSTR___class__) {
        size_t hash = 0;
        zv_map_elem_t *elem = zv_attr_find_name(&ZV_OBJ_TO_PTR<zv_obj_instance_t>(obj)->members, attr, &hash);
        if (elem != nullptr && elem->value != ZV_OBJ_NULL) {
            return elem->value;
        }
    }
    return zv_load_attr(obj, attr);
}

// zv_store_attr for an instance of a Python class, the store half of its
// attribute slot called in place; anything else through zv_store_attr.
static inline void vm_store_attr(zv_obj_t obj, qstr attr, zv_obj_t value) {
    if (zv_obj_is_obj(obj) && (ZV_OBJ_TO_PTR<zv_obj_base_t>(obj)->type->flags & ZV_TYPE_FLAG_USER_CLASS)) {
        if (!zv_obj_instance_store_attr(obj, attr, value)) {
            zv_raise_msg_varg(&zv_type_AttributeError, ZV_ERROR_TEXT("can't set attribute '%q'"), attr);
        }
        return;
    }
    zv_store_attr(obj, attr, value);
}

// ---------------------------------------------------------------------------
// Subscripts of lists and tuples by a small int

// The slot obj[index] when obj is exactly a list or a tuple and index a
// small int within its length (counting from the end when negative): the
// item the type's subscript would read or write. Null otherwise, for
// zv_obj_subscr to answer (or raise).
static inline zv_obj_t *vm_seq_item(zv_obj_t obj, zv_obj_t index, bool store) {
    if (!zv_obj_is_small_int(index) || !zv_obj_is_obj(obj)) {
        return nullptr;
    }
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(obj)->type;
    size_t len;
    zv_obj_t *items;
    if (type == &zv_type_list) {
        zv_obj_list_t *l = ZV_OBJ_TO_PTR<zv_obj_list_t>(obj);
        len = l->len;
        items = l->items;
    } else if (type == &zv_type_tuple && !store) {
        zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(obj);
        len = t->len;
        items = t->items;
    } else {
        return nullptr;
    }
    // One unsigned comparison for an index within the length; a negative
    // one wraps to a huge value and is counted from the end (a length is
    // below 2^31, so the sum is in range exactly when -len <= i < 0).
    size_t i = static_cast<size_t>(zv_obj_small_int_value(index));
    if (i >= len) {
        i += len;
        if (i >= len) {
            return nullptr;
        }
    }
    return &items[i];
}

// ---------------------------------------------------------------------------
// The loop

// Names and operands.
#define DECODE_UINT zv_uint_t unum = zv_bc_decode_uint(&ip)
#define DECODE_QSTR qstr qst = qstr_table[zv_bc_decode_uint(&ip)]
#define DECODE_SLABEL zv_int_t slab = zv_bc_decode_jump(&ip, true)
#define DECODE_ULABEL zv_int_t ulab = zv_bc_decode_jump(&ip, false)

#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))

// The next instruction: code_state->ip always names the one running.
#define DISPATCH()                      \
    do {                                \
        code_state->ip = ip;            \
        goto *entry_table[*ip++];       \
    } while (0)
#define DISPATCH_WITH_PEND_EXC_CHECK() goto pending_exception_check

// Raising from the loop itself: no jump, the loop hands the exception to
// zv_execute_bytecode, which handles it as one that was raised.
#define RAISE(exc_obj)                  \
    do {                                \
        shared->raised = (exc_obj);     \
        return vm_stop_t::raised;       \
    } while (0)

#define PUSH_EXC_BLOCK(is_finally)                                                                 \
    do {                                                                                           \
        exc_sp = exc_sp + 1;                                                                       \
        exc_sp->handler = ip + ulab;                                                               \
        exc_sp->val_sp = reinterpret_cast<zv_obj_t *>(reinterpret_cast<uintptr_t>(sp) |            \
                                                      (static_cast<uintptr_t>(is_finally) << 1)); \
        exc_sp->prev_exc = ZV_OBJ_NULL;                                                            \
    } while (0)

// Every row of the opcode table gets a label entry_<NAME>; the values that
// are not opcodes go to entry_default.
#define VM_ENTRY_ROW(name, value, count, operand, pops, pushes, stack, peak, flags) &&entry_##name,
#define VM_ROW_OF(v) vm_rows[zv_bc_row_index.row[v] == ZV_BC_NO_ROW ? ZV_BC_NUM_OPCODE_ROWS : zv_bc_row_index.row[v]]
// The commonest binary operators (plain and in-place) have handlers of
// their own, which answer small ints (and identity) at once and leave
// everything else to the handler of the whole row.
#define VM_IS_BINOP(v, op) ((v) == ZV_BC_BINARY_OP_MULTI + static_cast<int>(ZV_BINARY_OP_##op))
#define VM_IS_BINOP2(v, op) (VM_IS_BINOP(v, op) || VM_IS_BINOP(v, INPLACE_##op))
#define VM_ENTRY_OF(v)                                                   \
    (VM_IS_BINOP2(v, ADD)            ? &&entry_binop_add                 \
     : VM_IS_BINOP2(v, SUBTRACT)     ? &&entry_binop_subtract            \
     : VM_IS_BINOP2(v, MULTIPLY)     ? &&entry_binop_multiply            \
     : VM_IS_BINOP2(v, FLOOR_DIVIDE) ? &&entry_binop_floor_divide        \
     : VM_IS_BINOP2(v, MODULO)       ? &&entry_binop_modulo              \
     : VM_IS_BINOP2(v, AND)          ? &&entry_binop_and                 \
     : VM_IS_BINOP2(v, OR)           ? &&entry_binop_or                  \
     : VM_IS_BINOP2(v, XOR)          ? &&entry_binop_xor                 \
     : VM_IS_BINOP(v, LESS)          ? &&entry_binop_less                \
     : VM_IS_BINOP(v, MORE)          ? &&entry_binop_more                \
     : VM_IS_BINOP(v, LESS_EQUAL)    ? &&entry_binop_less_equal          \
     : VM_IS_BINOP(v, MORE_EQUAL)    ? &&entry_binop_more_equal          \
     : VM_IS_BINOP(v, EQUAL)         ? &&entry_binop_equal               \
     : VM_IS_BINOP(v, NOT_EQUAL)     ? &&entry_binop_not_equal           \
     : VM_IS_BINOP(v, IS)            ? &&entry_binop_is                  \
                                     : VM_ROW_OF(v))
#define VM_ROWS_4(v) VM_ENTRY_OF(v), VM_ENTRY_OF(v + 1), VM_ENTRY_OF(v + 2), VM_ENTRY_OF(v + 3)
#define VM_ROWS_16(v) VM_ROWS_4(v), VM_ROWS_4(v + 4), VM_ROWS_4(v + 8), VM_ROWS_4(v + 12)
#define VM_ROWS_64(v) VM_ROWS_16(v), VM_ROWS_16(v + 16), VM_ROWS_16(v + 32), VM_ROWS_16(v + 48)
#define VM_ROWS_256 VM_ROWS_64(0), VM_ROWS_64(64), VM_ROWS_64(128), VM_ROWS_64(192)

namespace {

// Why the loop stopped.
enum class vm_stop_t {
    returned,        // the return value is *code_state->sp
    yielded,         // ip, sp and exc_sp_idx are saved in the code state
    raised,          // the loop raised shared->raised itself
    unknown_opcode,  // the exception is in state[0]
};

// What the loop shares with zv_execute_bytecode's exception handler. It
// lives in zv_execute_bytecode's frame, in memory, so it holds the current
// values when a called operation raises.
struct vm_shared_t {
    zv_exc_stack_t *exc_sp;  // the top exception block (one below the first when empty)
    zv_obj_t inject_exc;     // taken by the first instruction or by a YIELD_FROM
    zv_obj_t raised;
};

}  // namespace

// The dispatch loop of one frame, from code_state->ip and code_state->sp.
// It sets up no handler of its own (zv_execute_bytecode runs it under the
// frame's handler): a function that sets up a handler keeps none of its
// locals in registers, and the loop's ip and sp must live there.
//
// Cross-jumping is off so that the compiler keeps the dispatch at the end of
// every handler rather than merging them into one shared jump.
__attribute__((optimize("no-crossjumping"))) ZV_NOINLINE static vm_stop_t vm_run(zv_code_state_t *code_state,
                                                                                 vm_shared_t *shared) {
    // The handler of each row, in row order, then the default; the compiler
    // folds the spread over the 256 byte values into a constant table.
    static const void *const vm_rows[] = {ZV_BC_FOR_EACH_OPCODE(VM_ENTRY_ROW) && entry_default};
    static_assert(sizeof(vm_rows) / sizeof(vm_rows[0]) == ZV_BC_NUM_OPCODE_ROWS + 1,
                  "one handler per opcode row, and the default");
    static const void *const entry_table[256] = {VM_ROWS_256};
    static_assert(sizeof(entry_table) / sizeof(entry_table[0]) == 256);

    zv_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    zv_exc_stack_t *const exc_stack = reinterpret_cast<zv_exc_stack_t *>(code_state->state + code_state->n_state);
    zv_exc_stack_t *&exc_sp = shared->exc_sp;
    zv_obj_t &inject_exc = shared->inject_exc;
    const uint8_t *ip = code_state->ip;
    zv_obj_t *sp = code_state->sp;
    const zv_obj_fun_bc_t *const fun = code_state->fun_bc;
    const qstr_short_t *const qstr_table = fun->context->constants.qstr_table;
    // The jump in progress of an unwind: blocks left to leave (bit 7: a for
    // loop's iterator to drop at the end).
    zv_uint_t unwind_count;
    // The outcome of a comparison answered by its own handler.
    bool compare_result;

    if (inject_exc != ZV_OBJ_NULL && *ip != ZV_BC_YIELD_FROM) {
        zv_obj_t exc = inject_exc;
        inject_exc = ZV_OBJ_NULL;
        exc = zv_make_raise_obj(exc);
        RAISE(exc);
    }
    DISPATCH();

    // ---- constants and locals

    entry_LOAD_CONST_FALSE:
        PUSH(zv_const_false);
        DISPATCH();

    entry_LOAD_CONST_NONE:
        PUSH(zv_const_none);
        DISPATCH();

    entry_LOAD_CONST_TRUE:
        PUSH(zv_const_true);
        DISPATCH();

    entry_LOAD_CONST_SMALL_INT:
        PUSH(zv_obj_new_small_int(zv_bc_decode_sint(&ip)));
        DISPATCH();

    entry_LOAD_CONST_STRING: {
        DECODE_QSTR;
        PUSH(zv_obj_new_qstr(qst));
        DISPATCH();
    }

    entry_LOAD_CONST_OBJ: {
        DECODE_UINT;
        PUSH(fun->context->constants.obj_table[unum]);
        DISPATCH();
    }

    entry_LOAD_NULL:
        PUSH(ZV_OBJ_NULL);
        DISPATCH();

    entry_LOAD_CONST_SMALL_INT_MULTI:
        PUSH(zv_obj_new_small_int(static_cast<zv_int_t>(ip[-1]) - ZV_BC_SMALL_INT_MULTI_BIAS));
        DISPATCH();

    entry_LOAD_FAST_N: {
        DECODE_UINT;
        zv_obj_t obj = fastn[-static_cast<ptrdiff_t>(unum)];
        if (__builtin_expect(obj == ZV_OBJ_NULL, 0)) {
            vm_local_name_error();
        }
        PUSH(obj);
        DISPATCH();
    }

    entry_LOAD_FAST_MULTI: {
        zv_obj_t obj = fastn[-static_cast<ptrdiff_t>(ip[-1] - ZV_BC_LOAD_FAST_MULTI)];
        if (__builtin_expect(obj == ZV_OBJ_NULL, 0)) {
            vm_local_name_error();
        }
        PUSH(obj);
        DISPATCH();
    }

    entry_LOAD_DEREF: {
        DECODE_UINT;
        zv_obj_t obj = zv_obj_cell_get(fastn[-static_cast<ptrdiff_t>(unum)]);
        if (obj == ZV_OBJ_NULL) {
            vm_local_name_error();
        }
        PUSH(obj);
        DISPATCH();
    }

    entry_STORE_FAST_N: {
        DECODE_UINT;
        fastn[-static_cast<ptrdiff_t>(unum)] = POP();
        DISPATCH();
    }

    entry_STORE_FAST_MULTI:
        fastn[-static_cast<ptrdiff_t>(ip[-1] - ZV_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();

    entry_STORE_DEREF: {
        DECODE_UINT;
        zv_obj_cell_set(fastn[-static_cast<ptrdiff_t>(unum)], POP());
        DISPATCH();
    }

    entry_DELETE_FAST: {
        DECODE_UINT;
        if (fastn[-static_cast<ptrdiff_t>(unum)] == ZV_OBJ_NULL) {
            vm_local_name_error();
        }
        fastn[-static_cast<ptrdiff_t>(unum)] = ZV_OBJ_NULL;
        DISPATCH();
    }

    entry_DELETE_DEREF: {
        DECODE_UINT;
        zv_obj_t cell = fastn[-static_cast<ptrdiff_t>(unum)];
        if (zv_obj_cell_get(cell) == ZV_OBJ_NULL) {
            vm_local_name_error();
        }
        zv_obj_cell_set(cell, ZV_OBJ_NULL);
        DISPATCH();
    }

    // ---- names and attributes

    entry_LOAD_NAME: {
        DECODE_QSTR;
        // zv_load_name: the locals first when they are not the globals.
        zv_obj_t obj = ZV_STATE_THREAD(dict_locals) != ZV_STATE_THREAD(dict_globals) ? zv_load_name(qst)
                                                                                      : vm_load_global(qst);
        PUSH(obj);
        DISPATCH();
    }

    entry_LOAD_GLOBAL: {
        DECODE_QSTR;
        zv_obj_t obj = vm_load_global(qst);
        PUSH(obj);
        DISPATCH();
    }

    entry_STORE_NAME: {
        DECODE_QSTR;
        if (!vm_store_cached(ZV_STATE_THREAD(dict_locals), qst, TOP())) {
            zv_store_name(qst, TOP());
        }
        sp -= 1;
        DISPATCH();
    }

    entry_STORE_GLOBAL: {
        DECODE_QSTR;
        if (!vm_store_cached(ZV_STATE_THREAD(dict_globals), qst, TOP())) {
            zv_store_global(qst, TOP());
        }
        sp -= 1;
        DISPATCH();
    }

    entry_DELETE_NAME: {
        DECODE_QSTR;
        zv_delete_name(qst);
        DISPATCH();
    }

    entry_DELETE_GLOBAL: {
        DECODE_QSTR;
        zv_delete_global(qst);
        DISPATCH();
    }

    entry_LOAD_ATTR: {
        DECODE_QSTR;
        SET_TOP(vm_load_attr(TOP(), qst));
        DISPATCH();
    }

    entry_LOAD_METHOD: {
        DECODE_QSTR;
        if (zv_obj_is_obj(*sp)) {
            // A method of a native type that the method cache keeps (only
            // methods found in a constant member table of a native type
            // are kept, never __class__ or a Python class's): the answer
            // of zv_load_method, read in place.
            const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(*sp)->type;
            const zv_native_method_t *kept = zv_native_method_entry(type, qst);
            if (kept->type == type && kept->attr == qst) {
                sp[1] = sp[0];
                sp[0] = kept->method;
                sp += 1;
                DISPATCH();
            }
        }
        zv_load_method(*sp, qst, sp);
        sp += 1;
        DISPATCH();
    }

    entry_LOAD_SUPER_METHOD: {
        DECODE_QSTR;
        sp -= 1;
        zv_load_super_method(qst, sp - 1);
        DISPATCH();
    }

    entry_LOAD_BUILD_CLASS:
        PUSH(zv_load_build_class());
        DISPATCH();

    entry_STORE_ATTR: {
        DECODE_QSTR;
        vm_store_attr(sp[0], qst, sp[-1]);
        sp -= 2;
        DISPATCH();
    }

    entry_LOAD_SUBSCR: {
        zv_obj_t index = POP();
        zv_obj_t *item = vm_seq_item(TOP(), index, false);
        zv_obj_t byte;
        SET_TOP(item != nullptr                                   ? *item
                : zv_obj_bytearray_load_fast(TOP(), index, &byte) ? byte
                                                                  : zv_obj_subscr(TOP(), index, ZV_OBJ_SENTINEL));
        DISPATCH();
    }

    entry_STORE_SUBSCR: {
        // (value, obj, index); a null value deletes.
        zv_obj_t *item = sp[-2] != ZV_OBJ_NULL ? vm_seq_item(sp[-1], sp[0], true) : nullptr;
        if (item != nullptr) {
            *item = sp[-2];
        } else if (sp[-2] == ZV_OBJ_NULL || !zv_obj_bytearray_store_fast(sp[-1], sp[0], sp[-2])) {
            zv_obj_subscr(sp[-1], sp[0], sp[-2]);
        }
        sp -= 3;
        DISPATCH();
    }

    // ---- the value stack

    entry_DUP_TOP: {
        zv_obj_t obj = TOP();
        PUSH(obj);
        DISPATCH();
    }

    entry_DUP_TOP_TWO:
        sp += 2;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        DISPATCH();

    entry_POP_TOP:
        sp -= 1;
        DISPATCH();

    entry_ROT_TWO: {
        zv_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = top;
        DISPATCH();
    }

    entry_ROT_THREE: {
        zv_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

    // ---- jumps

    entry_JUMP: {
        DECODE_SLABEL;
        ip += slab;
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_POP_JUMP_IF_TRUE: {
        DECODE_SLABEL;
        if (vm_is_true(POP())) {
            ip += slab;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_POP_JUMP_IF_FALSE: {
        DECODE_SLABEL;
        if (!vm_is_true(POP())) {
            ip += slab;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_JUMP_IF_TRUE_OR_POP: {
        DECODE_ULABEL;
        if (vm_is_true(TOP())) {
            ip += ulab;
        } else {
            sp -= 1;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_JUMP_IF_FALSE_OR_POP: {
        DECODE_ULABEL;
        if (vm_is_true(TOP())) {
            sp -= 1;
        } else {
            ip += ulab;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    // ---- exception blocks

    entry_SETUP_EXCEPT:
    entry_SETUP_FINALLY: {
        DECODE_ULABEL;
        PUSH_EXC_BLOCK(*code_state->ip == ZV_BC_SETUP_FINALLY ? 1u : 0u);
        DISPATCH();
    }

    entry_SETUP_WITH: {
        DECODE_ULABEL;
        // (mgr) becomes (exit, mgr, enter, mgr) while __enter__ runs, then
        // (exit, mgr, enter_result) with the block's stack level at mgr.
        zv_obj_t mgr = TOP();
        zv_load_method(mgr, ZV_QSTR___exit__, sp);
        zv_load_method(mgr, ZV_QSTR___enter__, sp + 2);
        zv_obj_t ret = zv_call_method_n_kw(0, 0, sp + 2);
        sp += 1;
        PUSH_EXC_BLOCK(1u);
        PUSH(ret);
        DISPATCH();
    }

    entry_WITH_CLEANUP: {
        // (exit, mgr, X): X tells how the block was left.
        zv_obj_t x = TOP();
        if (x == zv_const_none) {
            sp[1] = zv_const_none;
            sp[2] = zv_const_none;
            sp -= 2;
            zv_call_method_n_kw(3, 0, sp);
            SET_TOP(zv_const_none);
        } else if (zv_obj_is_small_int(x)) {
            // An unwind in progress: (exit, mgr, data, X) becomes (data, X)
            // once __exit__ has run.
            zv_obj_t args[5] = {sp[-3], sp[-2], zv_const_none, zv_const_none, zv_const_none};
            zv_call_method_n_kw(3, 0, args);
            sp[-3] = sp[-1];
            sp[-2] = x;
            sp -= 2;
        } else {
            vm_check(zv_obj_is_exception_instance(x));
            // exit(type(X), X, None): a true result swallows the exception,
            // else END_FINALLY raises it again.
            zv_obj_t args[5] = {sp[-2], sp[-1], ZV_OBJ_FROM_PTR(zv_obj_get_type(x)), x, zv_const_none};
            zv_obj_t ret = zv_call_method_n_kw(3, 0, args);
            sp -= 2;
            SET_TOP(zv_obj_is_true(ret) ? zv_const_none : x);
        }
        DISPATCH();
    }

    entry_UNWIND_JUMP: {
        DECODE_SLABEL;
        // The destination goes on the stack; the count stays here.
        PUSH(reinterpret_cast<zv_obj_t>(ip + slab));
        unwind_count = *ip++;
        goto unwind_jump;
    }

    unwind_jump:
        while (unwind_count & ZV_BC_UNWIND_COUNT_MASK) {
            unwind_count -= 1;
            vm_check(exc_sp >= exc_stack);
            if (exc_block_is_finally(exc_sp)) {
                if (exc_sp->handler >= ip) {
                    // Run the finally code first; its END_FINALLY (or the
                    // with block's cleanup) resumes the jump.
                    vm_check(sp == exc_block_val_sp(exc_sp) + 1);
                    PUSH(zv_obj_new_small_int(static_cast<zv_int_t>(unwind_count)));
                    ip = exc_sp->handler;
                    DISPATCH();
                }
                // Leaving the finally code that is running: drop what it
                // was holding, keep the destination.
                sp = drop_finally_state(sp);
            }
            exc_sp = exc_sp - 1;
        }
        ip = reinterpret_cast<const uint8_t *>(POP());
        if (unwind_count != 0) {
            // Leaving a for loop: its four iterator slots go too.
            sp -= 4;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();

    entry_END_FINALLY: {
        vm_check(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        zv_obj_t obj = TOP();
        if (obj == zv_const_none) {
            sp -= 1;
            DISPATCH();
        }
        if (zv_obj_is_small_int(obj)) {
            sp -= 1;
            zv_int_t v = zv_obj_small_int_value(obj);
            if (v < 0) {
                goto unwind_return;
            }
            unwind_count = static_cast<zv_uint_t>(v);
            goto unwind_jump;
        }
        vm_check(zv_obj_is_exception_instance(obj));
        RAISE(obj);
    }

    entry_POP_EXCEPT_JUMP: {
        DECODE_ULABEL;
        vm_check(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        ip += ulab;
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    // ---- iteration

    entry_GET_ITER:
        SET_TOP(zv_getiter(TOP(), nullptr));
        DISPATCH();

    entry_GET_ITER_STACK: {
        // The iterable's slot and the three above it become the iterator
        // buffer; an iterator that does not fit lives on the heap, marked by
        // a null first slot.
        zv_obj_t obj = TOP();
        zv_obj_iter_buf_t *iter_buf = reinterpret_cast<zv_obj_iter_buf_t *>(sp);
        zv_obj_t it = zv_getiter(obj, iter_buf);
        if (it != ZV_OBJ_FROM_PTR(iter_buf)) {
            sp[0] = ZV_OBJ_NULL;
            sp[1] = it;
        }
        sp += 3;
        DISPATCH();
    }

    entry_FOR_ITER: {
        // The exception handler turns a StopIteration raised here into the
        // loop's end; it finds the iterator slots through code_state->sp.
        code_state->sp = sp;
        DECODE_ULABEL;
        zv_obj_t it = sp[-3] != ZV_OBJ_NULL ? ZV_OBJ_FROM_PTR(&sp[-3]) : sp[-2];
        zv_obj_t value;
        const zv_obj_type_t *it_type = zv_obj_is_obj(it) ? ZV_OBJ_TO_PTR<zv_obj_base_t>(it)->type : nullptr;
        if (it_type != nullptr && (it_type->flags & ZV_TYPE_FLAG_ITER_MASK) == ZV_TYPE_FLAG_ITER_NEXT) {
            // zv_iternext_allow_raise for an iterator with a next-item
            // function (the iterators of the native types, generators).
            ZV_STATE_THREAD(stop_iteration_arg) = ZV_OBJ_NULL;
            value = ZV_OBJ_TYPE_GET_SLOT_AS(it_type, iter, iternext)(it);
        } else {
            value = zv_iternext_allow_raise(it);
        }
        if (value == ZV_OBJ_NULL) {
            sp -= 4;
            ip += ulab;
        } else {
            PUSH(value);
        }
        DISPATCH();
    }

    // ---- building objects

    entry_BUILD_TUPLE: {
        DECODE_UINT;
        sp = sp + 1 - unum;
        SET_TOP(zv_obj_new_tuple(unum, sp));
        DISPATCH();
    }

    entry_BUILD_LIST: {
        DECODE_UINT;
        sp = sp + 1 - unum;
        SET_TOP(zv_obj_new_list(unum, sp));
        DISPATCH();
    }

    entry_BUILD_MAP: {
        DECODE_UINT;
        PUSH(zv_obj_new_dict(unum));
        DISPATCH();
    }

    entry_STORE_MAP:
        // (dict, value, key)
        sp -= 2;
        zv_obj_dict_store(sp[0], sp[2], sp[1]);
        DISPATCH();

    entry_BUILD_SET: {
        DECODE_UINT;
        sp = sp + 1 - unum;
        SET_TOP(zv_obj_new_set(unum, sp));
        DISPATCH();
    }

    entry_BUILD_SLICE: {
        DECODE_UINT;
        zv_obj_t step = zv_const_none;
        if (unum == 3) {
            step = POP();
        }
        // (obj, start, stop) followed by a subscript of a type that does not
        // keep the slice: no slice object on the heap.
        if ((*ip == ZV_BC_LOAD_SUBSCR || *ip == ZV_BC_STORE_SUBSCR) &&
            (zv_obj_get_type(sp[-2])->flags & ZV_TYPE_FLAG_STACK_SLICE_OK)) {
            sp = build_slice_stack_allocated(*ip, sp, step);
            ip += 1;
            DISPATCH();
        }
        zv_obj_t stop = POP();
        SET_TOP(zv_obj_new_slice(TOP(), stop, step));
        DISPATCH();
    }

    entry_STORE_COMP: {
        DECODE_UINT;
        zv_obj_t obj = sp[-static_cast<ptrdiff_t>(unum >> 2)];
        if ((unum & 3) == 0) {
            zv_obj_list_append(obj, sp[0]);
            sp -= 1;
        } else if ((unum & 3) == 1) {
            zv_obj_dict_store(obj, sp[0], sp[-1]);
            sp -= 2;
        } else {
            zv_obj_set_store(obj, sp[0]);
            sp -= 1;
        }
        DISPATCH();
    }

    entry_UNPACK_SEQUENCE: {
        DECODE_UINT;
        zv_obj_t seq = sp[0];
        if (zv_obj_is_obj(seq)) {
            // A tuple or list of exactly the length wanted, read directly
            // as zv_unpack_sequence reads it: the first item ends on top.
            const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(seq)->type;
            const zv_obj_t *items = nullptr;
            if (type == &zv_type_tuple && ZV_OBJ_TO_PTR<zv_obj_tuple_t>(seq)->len == unum) {
                items = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(seq)->items;
            } else if (type == &zv_type_list && ZV_OBJ_TO_PTR<zv_obj_list_t>(seq)->len == unum) {
                items = ZV_OBJ_TO_PTR<zv_obj_list_t>(seq)->items;
            }
            if (items != nullptr) {
                for (size_t i = 0; i < unum; ++i) {
                    sp[unum - 1 - i] = items[i];
                }
                sp += static_cast<ptrdiff_t>(unum) - 1;
                DISPATCH();
            }
        }
        zv_unpack_sequence(seq, unum, sp);
        sp += static_cast<ptrdiff_t>(unum) - 1;
        DISPATCH();
    }

    entry_UNPACK_EX: {
        DECODE_UINT;
        zv_unpack_ex(sp[0], unum, sp);
        sp += (unum & 0xff) + ((unum >> 8) & 0xff);
        DISPATCH();
    }

    entry_MAKE_FUNCTION: {
        DECODE_UINT;
        PUSH(zv_make_function_from_proto_fun(fun->child_table[unum], fun->context, nullptr));
        DISPATCH();
    }

    entry_MAKE_FUNCTION_DEFARGS: {
        DECODE_UINT;
        // (positional defaults, keyword defaults) become the function.
        sp -= 1;
        SET_TOP(zv_make_function_from_proto_fun(fun->child_table[unum], fun->context, sp));
        DISPATCH();
    }

    entry_MAKE_CLOSURE: {
        DECODE_UINT;
        zv_uint_t n_closed = *ip++;
        sp = sp + 1 - n_closed;
        SET_TOP(zv_make_closure_from_proto_fun(fun->child_table[unum], fun->context, n_closed, sp));
        DISPATCH();
    }

    entry_MAKE_CLOSURE_DEFARGS: {
        DECODE_UINT;
        zv_uint_t n_closed = *ip++;
        sp = sp - 1 - n_closed;
        SET_TOP(zv_make_closure_from_proto_fun(fun->child_table[unum], fun->context, 0x100 | n_closed, sp));
        DISPATCH();
    }

    // ---- calls

    entry_CALL_FUNCTION: {
        DECODE_UINT;
        size_t n_pos = unum & 0xff;
        size_t n_kw = (unum >> 8) & 0xff;
        sp -= n_pos + 2 * n_kw;
        SET_TOP(vm_call(*sp, n_pos, n_kw, sp + 1));
        DISPATCH();
    }

    entry_CALL_FUNCTION_VAR_KW: {
        DECODE_UINT;
        // (fun, args, pairs, star bitmap)
        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
        SET_TOP(zv_call_method_n_kw_var(false, unum, sp));
        DISPATCH();
    }

    entry_CALL_METHOD: {
        DECODE_UINT;
        size_t n_pos = unum & 0xff;
        size_t n_kw = (unum >> 8) & 0xff;
        sp -= n_pos + 2 * n_kw + 1;
        // zv_call_method_n_kw: self, when there is one, goes before the
        // arguments, in place.
        bool have_self = sp[1] != ZV_OBJ_NULL;
        SET_TOP(vm_call(sp[0], n_pos + have_self, n_kw, sp + 2 - have_self));
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_CALL_METHOD_VAR_KW: {
        DECODE_UINT;
        // (method, self or null, args, pairs, star bitmap)
        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
        SET_TOP(zv_call_method_n_kw_var(true, unum, sp));
        DISPATCH();
    }

    // ---- operators

    entry_UNARY_OP_MULTI: {
        zv_unary_op_t op = static_cast<zv_unary_op_t>(ip[-1] - ZV_BC_UNARY_OP_MULTI);
        zv_obj_t arg = TOP();
        // `not`, and small ints whose result is a small int, answered as
        // zv_unary_op answers them.
        if (op == ZV_UNARY_OP_NOT) {
            SET_TOP(zv_obj_new_bool(!vm_is_true(arg)));
            DISPATCH();
        }
        if (zv_obj_is_small_int(arg)) {
            zv_int_t v = zv_obj_small_int_value(arg);
            if (op == ZV_UNARY_OP_POSITIVE) {
                DISPATCH();
            }
            if (op == ZV_UNARY_OP_INVERT) {
                SET_TOP(zv_obj_new_small_int(~v));
                DISPATCH();
            }
            if (op == ZV_UNARY_OP_NEGATIVE && v != ZV_SMALL_INT_MIN) {
                SET_TOP(zv_obj_new_small_int(-v));
                DISPATCH();
            }
        }
        SET_TOP(zv_unary_op(op, arg));
        DISPATCH();
    }

    entry_BINARY_OP_MULTI: {
        // The commonest operators on small ints have handlers of their own
        // below; zv_binary_op answers the others on small ints and floats
        // before anything else.
        zv_obj_t rhs = POP();
        zv_obj_t lhs = TOP();
        zv_binary_op_t op = static_cast<zv_binary_op_t>(ip[-1] - ZV_BC_BINARY_OP_MULTI);
        zv_obj_t res;
        if (zv_float_operands(lhs, rhs) &&
            zv_float_op_fast(op, zv_float_operand_value(lhs), zv_float_operand_value(rhs), &res)) {
            SET_TOP(res);
            DISPATCH();
        }
        SET_TOP(zv_binary_op(op, lhs, rhs));
        DISPATCH();
    }

    // Two small ints are the words 2a+1 and 2b+1: 2a+1 + 2b is the small
    // int a+b, and 2a+1 - 2b the small int a-b, exactly when the word
    // arithmetic does not overflow (the result fits 31 bits).
    entry_binop_add: {
        zv_int_t r;
        if ((sp[-1] & sp[0] & 1) &&
            !__builtin_add_overflow(static_cast<zv_int_t>(sp[-1]), static_cast<zv_int_t>(sp[0] - 1), &r)) {
            sp -= 1;
            SET_TOP(static_cast<zv_obj_t>(r));
            DISPATCH();
        }
        goto entry_BINARY_OP_MULTI;
    }

    entry_binop_subtract: {
        zv_int_t r;
        if ((sp[-1] & sp[0] & 1) &&
            !__builtin_sub_overflow(static_cast<zv_int_t>(sp[-1]), static_cast<zv_int_t>(sp[0] - 1), &r)) {
            sp -= 1;
            SET_TOP(static_cast<zv_obj_t>(r));
            DISPATCH();
        }
        goto entry_BINARY_OP_MULTI;
    }

    // The bitwise operators on 2a+1 and 2b+1: AND and OR give 2(a&b)+1 and
    // 2(a|b)+1, XOR gives 2(a^b), the small int once bit 0 is set.
#define VM_SMALL_INT_BITWISE(label, expr)          \
    label:                                         \
        if (sp[-1] & sp[0] & 1) {                  \
            sp -= 1;                               \
            SET_TOP(expr);                         \
            DISPATCH();                            \
        }                                          \
        goto entry_BINARY_OP_MULTI;

    VM_SMALL_INT_BITWISE(entry_binop_and, sp[0] & sp[1])
    VM_SMALL_INT_BITWISE(entry_binop_or, sp[0] | sp[1])
    VM_SMALL_INT_BITWISE(entry_binop_xor, (sp[0] ^ sp[1]) | 1)
#undef VM_SMALL_INT_BITWISE

    entry_binop_multiply: {
        // The product of the two values when it fits 31 bits.
        zv_int_t r;
        if ((sp[-1] & sp[0] & 1) &&
            !__builtin_mul_overflow(zv_obj_small_int_value(sp[-1]), zv_obj_small_int_value(sp[0]), &r) &&
            zv_small_int_fits(r)) {
            sp -= 1;
            SET_TOP(zv_obj_new_small_int(r));
            DISPATCH();
        }
        goto entry_BINARY_OP_MULTI;
    }

    // Floor division and modulo of small ints, computed as
    // zv_small_int_op_fast computes them; a zero divisor or a quotient
    // beyond 31 bits goes to zv_binary_op.
    entry_binop_floor_divide: {
        zv_int_t d = zv_obj_small_int_value(sp[0]);
        if ((sp[-1] & sp[0] & 1) && d != 0) {
            zv_int_t q = zv_small_int_floor_divide_inline(zv_obj_small_int_value(sp[-1]), d);
            if (zv_small_int_fits(q)) {
                sp -= 1;
                SET_TOP(zv_obj_new_small_int(q));
                DISPATCH();
            }
        }
        goto entry_BINARY_OP_MULTI;
    }

    entry_binop_modulo: {
        zv_int_t d = zv_obj_small_int_value(sp[0]);
        if ((sp[-1] & sp[0] & 1) && d != 0) {
            sp -= 1;
            SET_TOP(zv_obj_new_small_int(zv_small_int_modulo_inline(zv_obj_small_int_value(sp[0]), d)));
            DISPATCH();
        }
        goto entry_BINARY_OP_MULTI;
    }

    // Small ints compare as their words do (as signed words); two small
    // ints, like any two objects, are identical exactly when their words
    // are equal.
#define VM_SMALL_INT_COMPARE(label, cmp)                                                       \
    label:                                                                                     \
        if (sp[-1] & sp[0] & 1) {                                                              \
            compare_result = static_cast<zv_int_t>(sp[-1]) cmp static_cast<zv_int_t>(sp[0]);   \
            goto compare_done;                                                                 \
        }                                                                                      \
        goto entry_BINARY_OP_MULTI;

    VM_SMALL_INT_COMPARE(entry_binop_less, <)
    VM_SMALL_INT_COMPARE(entry_binop_more, >)
    VM_SMALL_INT_COMPARE(entry_binop_less_equal, <=)
    VM_SMALL_INT_COMPARE(entry_binop_more_equal, >=)
    VM_SMALL_INT_COMPARE(entry_binop_equal, ==)
    VM_SMALL_INT_COMPARE(entry_binop_not_equal, !=)
#undef VM_SMALL_INT_COMPARE

    entry_binop_is:
        compare_result = sp[-1] == sp[0];
        goto compare_done;

    compare_done:
        // The boolean replaces the operands. When the next instruction is a
        // POP_JUMP_IF_TRUE or POP_JUMP_IF_FALSE, it is run here at once,
        // as its handler would run it: code_state->ip names it, the boolean
        // is popped, and the pending check follows.
        sp -= 1;
        if (*ip == ZV_BC_POP_JUMP_IF_FALSE || *ip == ZV_BC_POP_JUMP_IF_TRUE) {
            code_state->ip = ip;
            bool jump_if = *ip++ == ZV_BC_POP_JUMP_IF_TRUE;
            DECODE_SLABEL;
            sp -= 1;
            if (compare_result == jump_if) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        SET_TOP(zv_obj_new_bool(compare_result));
        DISPATCH();

    // ---- imports

    entry_IMPORT_NAME: {
        DECODE_QSTR;
        // (level, fromlist)
        zv_obj_t fromlist = POP();
        SET_TOP(zv_import_name(qst, fromlist, TOP()));
        DISPATCH();
    }

    entry_IMPORT_FROM: {
        DECODE_QSTR;
        zv_obj_t obj = zv_import_from(TOP(), qst);
        PUSH(obj);
        DISPATCH();
    }

    entry_IMPORT_STAR:
        zv_import_all(POP());
        DISPATCH();

    // ---- leaving the frame

    entry_RETURN_VALUE:
    unwind_return:
        // The return value is on top. Every finally block still protecting
        // this code runs first, innermost first.
        while (exc_sp >= exc_stack) {
            if (exc_block_is_finally(exc_sp)) {
                if (exc_sp->handler >= ip) {
                    // (..., value, -1) at the block's level; the finally code
                    // ends in END_FINALLY, which resumes the return.
                    zv_obj_t *base = exc_block_val_sp(exc_sp);
                    base[1] = *sp;
                    sp = base + 1;
                    PUSH(zv_obj_new_small_int(-1));
                    ip = exc_sp->handler;
                    DISPATCH();
                }
                // Returning from the finally code that is running: what it
                // was holding goes, the new return value stays.
                sp = drop_finally_state(sp);
            }
            exc_sp = exc_sp - 1;
        }
        code_state->sp = sp;
        return vm_stop_t::returned;

    entry_RAISE_LAST: {
        // Bare `raise`: the exception being handled, traceback unchanged.
        zv_obj_t obj = find_active_exception(exc_sp, exc_stack);
        if (obj == ZV_OBJ_NULL) {
            obj = zv_obj_new_exception_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("no active exception to reraise"));
        }
        RAISE(obj);
    }

    entry_RAISE_OBJ: {
        zv_obj_t obj = zv_make_raise_obj(TOP());
        zv_obj_t active = find_active_exception(exc_sp, exc_stack);
        if (active != ZV_OBJ_NULL && active != obj) {
            zv_store_attr(obj, ZV_QSTR___context__, active);
        }
        RAISE(obj);
    }

    entry_RAISE_FROM: {
        zv_obj_t cause = POP();
        zv_obj_t obj = zv_make_raise_obj(TOP());
        zv_obj_t active = find_active_exception(exc_sp, exc_stack);
        if (active != ZV_OBJ_NULL && active != obj) {
            zv_store_attr(obj, ZV_QSTR___context__, active);
        }
        zv_store_attr(obj, ZV_QSTR___cause__, cause);
        RAISE(obj);
    }

    entry_YIELD_VALUE:
    yield:
        // The yielded value is on top; on resumption the sent value takes
        // its place.
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - exc_stack + 1);
        return vm_stop_t::yielded;

    entry_YIELD_FROM: {
        // (iter, send_value)
        zv_obj_t send_value = POP();
        code_state->sp = sp;
        zv_obj_t ret;
        zv_vm_return_kind_t kind;
        zv_obj_t thrown = inject_exc;
        if (thrown != ZV_OBJ_NULL) {
            inject_exc = ZV_OBJ_NULL;
            kind = zv_resume(TOP(), ZV_OBJ_NULL, thrown, &ret);
        } else {
            kind = zv_resume(TOP(), send_value, ZV_OBJ_NULL, &ret);
        }
        if (kind == ZV_VM_RETURN_YIELD) {
            // Suspend here: the next resumption runs this opcode again with
            // the value sent then.
            ip -= 1;
            PUSH(ret);
            goto yield;
        }
        if (kind == ZV_VM_RETURN_NORMAL) {
            SET_TOP(ret);
            // A close() of this generator must not be swallowed by the
            // delegate.
            if (thrown != ZV_OBJ_NULL && zv_obj_exception_match(thrown, &zv_type_GeneratorExit)) {
                RAISE(zv_make_raise_obj(thrown));
            }
            DISPATCH();
        }
        vm_check(!zv_obj_exception_match(ret, &zv_type_StopIteration));
        RAISE(ret);
    }

    entry_default: {
        zv_obj_t obj = zv_obj_new_exception_msg(&zv_type_NotImplementedError, ZV_ERROR_TEXT("opcode"));
        code_state->state[0] = obj;
        return vm_stop_t::unknown_opcode;
    }

    pending_exception_check:
        // Background work runs after every branch and method call; an
        // exception stored by another context is raised here, with
        // code_state->ip still naming the instruction that branched.
        zv_handle_pending_background();
        if (zv_pending_exception_is_set()) {
            zv_handle_pending_internal(ZV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        DISPATCH();
}

// nlr_push_tail and nlr_pop as py/nlr.cpp does them, inline for the one
// handler of every frame.
static inline void vm_nlr_link(nlr_buf_t *nlr) {
    nlr->prev = ZV_STATE_THREAD(nlr_top);
    nlr->pystack = ZV_STATE_THREAD(pystack_cur);
    ZV_STATE_THREAD(nlr_top) = nlr;
}

static inline void vm_nlr_unlink(nlr_buf_t *nlr) {
    ZV_STATE_THREAD(nlr_top) = nlr->prev;
}

// The exception exc, raised while the frame ran (by anything the loop
// called, or by the loop itself), handled for the frame: true when the
// frame is to resume at code_state->ip (under a fresh handler), false when
// the exception, in state[0], goes to the caller.
ZV_NOINLINE static bool vm_catch(zv_code_state_t *code_state, vm_shared_t *shared, zv_obj_t exc) {
    zv_exc_stack_t *const exc_stack = reinterpret_cast<zv_exc_stack_t *>(code_state->state + code_state->n_state);
    const uint8_t *code_ip = code_state->ip;

    // A StopIteration raised by an iterator ends its for loop; raised by a
    // delegate it is the value of the `yield from`.
    if (zv_obj_exception_match(exc, &zv_type_StopIteration)) {
        if (*code_ip == ZV_BC_FOR_ITER) {
            const uint8_t *p = code_ip + 1;
            zv_int_t ulab = zv_bc_decode_jump(&p, false);
            code_state->ip = p + ulab;
            code_state->sp -= 4;
            return true;
        }
        if (*code_ip == ZV_BC_YIELD_FROM) {
            *code_state->sp = zv_obj_exception_get_value(exc);
            code_state->ip = code_ip + 1;
            return true;
        }
    }

    // A re-raise keeps the traceback it has.
    if (*code_ip != ZV_BC_END_FINALLY && *code_ip != ZV_BC_RAISE_LAST) {
        vm_add_traceback(exc, code_state, code_ip);
    }

    // An exception inside a handler is not caught by that handler.
    zv_exc_stack_t *e = shared->exc_sp;
    while (e >= exc_stack && e->handler <= code_ip) {
        --e;
    }
    shared->exc_sp = e;

    if (e >= exc_stack) {
        code_state->ip = e->handler;
        zv_obj_t *sp = exc_block_val_sp(e);
        zv_obj_t active = find_active_exception(e, exc_stack);
        e->prev_exc = exc;
        if (active != ZV_OBJ_NULL && active != exc) {
            // Stored on the native object: this cannot raise outside the
            // frame's handler.
            zv_obj_exception_get_native(exc)->context = active;
        }
        *++sp = exc;
        code_state->sp = sp;
        return true;
    }

    code_state->state[0] = exc;
    return false;
}

// Runs the frame under one non-local-return handler. An exception raised by
// anything the loop calls, or by the loop itself, is handled by vm_catch:
// the frame resumes at a handler of its exception-block stack (under a
// fresh handler) or the exception goes to the caller.
zv_vm_return_kind_t zv_execute_bytecode(zv_code_state_t *code_state, zv_obj_t inject_exc_in) {
    zv_exc_stack_t *const exc_stack = reinterpret_cast<zv_exc_stack_t *>(code_state->state + code_state->n_state);
    vm_shared_t shared = {exc_stack + code_state->exc_sp_idx - 1, inject_exc_in, ZV_OBJ_NULL};
    nlr_buf_t nlr;

    for (;;) {
        if ((vm_nlr_link(&nlr), __builtin_setjmp(nlr.regs)) == 0) {
            vm_stop_t stop = vm_run(code_state, &shared);
            vm_nlr_unlink(&nlr);
            switch (stop) {
                case vm_stop_t::returned:
                    zv_handle_pending_background();
                    return ZV_VM_RETURN_NORMAL;
                case vm_stop_t::yielded:
                    return ZV_VM_RETURN_YIELD;
                case vm_stop_t::unknown_opcode:
                    return ZV_VM_RETURN_EXCEPTION;
                case vm_stop_t::raised:
                    break;
            }
            nlr.ret_val = ZV_OBJ_TO_PTR(shared.raised);
        }
        if (!vm_catch(code_state, &shared, ZV_OBJ_FROM_PTR(nlr.ret_val))) {
            return ZV_VM_RETURN_EXCEPTION;
        }
    }
}

// The frame is made, run under its handler and freed in this one function,
// as zv_fun_bc_call and zv_execute_bytecode together do it, with one
// machine-stack frame fewer per call.
ZV_FRAME_BINDER zv_obj_t zv_fun_bc_call_simple(const zv_obj_fun_bc_t *self, size_t n_args, const zv_obj_t *args) {
    zv_code_state_t *const frame = zv_frame_new_simple(self, n_args, args, __builtin_frame_address(0));
    frame->old_globals = ZV_STATE_THREAD(dict_globals);
    ZV_STATE_THREAD(dict_globals) = self->context->globals;
    // No exception block is open in a new frame.
    vm_shared_t shared = {reinterpret_cast<zv_exc_stack_t *>(frame->state + frame->n_state) - 1, ZV_OBJ_NULL,
                          ZV_OBJ_NULL};
    nlr_buf_t nlr;

    for (;;) {
        if ((vm_nlr_link(&nlr), __builtin_setjmp(nlr.regs)) == 0) {
            vm_stop_t stop = vm_run(frame, &shared);
            vm_nlr_unlink(&nlr);
            if (stop == vm_stop_t::returned) [[likely]] {
                zv_handle_pending_background();
                ZV_STATE_THREAD(dict_globals) = frame->old_globals;
                zv_obj_t result = *frame->sp;
                zv_pystack_free(frame);
                return result;
            }
            // A plain function never yields (only generator functions, with
            // their own call slot, do): damaged byte code.
            if (stop == vm_stop_t::yielded) {
                reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
            }
            if (stop == vm_stop_t::unknown_opcode) {
                break;
            }
            nlr.ret_val = ZV_OBJ_TO_PTR(shared.raised);
        }
        if (!vm_catch(frame, &shared, ZV_OBJ_FROM_PTR(nlr.ret_val))) {
            break;
        }
    }
    ZV_STATE_THREAD(dict_globals) = frame->old_globals;
    zv_obj_t exc = frame->state[0];
    zv_pystack_free(frame);
    zv_raise_obj(exc);
}

// ---------------------------------------------------------------------------
// Pending exceptions

void zv_handle_pending_internal(zv_handle_pending_behavior_t behavior) {
    if (behavior == ZV_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    // Take and clear in one step: an exception published between a separate
    // read and clear would be lost.
    zv_obj_t pending = __atomic_exchange_n(&ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL, __ATOMIC_ACQUIRE);
    if (pending != ZV_OBJ_NULL && behavior == ZV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        zv_raise_obj(pending);
    }
}

void zv_sched_exception(zv_obj_t exc) {
    __atomic_store_n(&ZV_STATE_THREAD(zv_pending_exception), exc, __ATOMIC_RELEASE);
}

// Publishes one of the two preallocated exceptions when a run is in
// progress (its handle is set). The objects are static storage, so a
// publication racing with the run's end writes nothing that is freed; the
// next zv_init clears the pending slot.
static bool sched_preallocated(zv_obj_t *handle, zv_obj_exception_t *obj) {
    zv_obj_t exc = __atomic_load_n(handle, __ATOMIC_ACQUIRE);
    if (exc == ZV_OBJ_NULL) {
        return false;
    }
    // The object is reused for every publication: it starts without the
    // traceback of the previous one.
    obj->traceback = const_cast<zv_obj_traceback_t *>(&zv_const_empty_traceback_obj);
    zv_sched_exception(exc);
    return true;
}

void zv_sched_keyboard_interrupt(void) {
    if (sched_preallocated(&ZV_STATE_VM(zv_kbd_exception), &ZV_STATE_VM(zv_kbd_exception_obj))) {
        port_signal_keyboard_interrupt();
    }
}

void zv_sched_reload(void) {
    sched_preallocated(&ZV_STATE_VM(zv_reload_exception), &ZV_STATE_VM(zv_reload_exception_obj));
}

void zv_init_interrupt_exceptions(void) {
    zv_obj_exception_initialize0(&ZV_STATE_VM(zv_kbd_exception_obj), &zv_type_KeyboardInterrupt);
    zv_obj_exception_initialize0(&ZV_STATE_VM(zv_reload_exception_obj), &zv_type_ReloadException);
    __atomic_store_n(&ZV_STATE_VM(zv_kbd_exception), ZV_OBJ_FROM_PTR(&ZV_STATE_VM(zv_kbd_exception_obj)),
                     __ATOMIC_RELEASE);
    __atomic_store_n(&ZV_STATE_VM(zv_reload_exception), ZV_OBJ_FROM_PTR(&ZV_STATE_VM(zv_reload_exception_obj)),
                     __ATOMIC_RELEASE);
}

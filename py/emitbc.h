// The byte-code emitter: what the compiler calls, instruction by
// instruction, to write a scope's function byte string.
//
// The compiler runs every scope through passes 2 (stack size), 3 (code size)
// and 4 (emit, repeated while zv_emit_bc_end_pass answers false); pass 1
// (scopes) also calls the emitter, which then keeps nothing. Each pass must
// make the same calls in the same order.
//
// Stack bookkeeping is linear: each call adjusts the current depth by its
// instruction's stack effect, and a label takes the depth it finds. Where
// control arrives at a label with another depth than the code before it
// (after an unconditional jump), the compiler says so with
// zv_emit_bc_adjust_stack_size. The emitter adds on its own the slots the
// interpreter uses beyond the plain stack effects: the exception and the
// unwind state of an except handler (start_except_handler), the two values
// an unwind keeps while a finally body runs, the unwind jump's own two
// values and the slots with-cleanup calls __exit__ with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/scope.h"

enum : uint8_t {
    ZV_PASS_SCOPE = 1,
    ZV_PASS_STACK_SIZE = 2,
    ZV_PASS_CODE_SIZE = 3,
    ZV_PASS_EMIT = 4,
};

// Bit 15 of a label: the break target of a for loop, whose four iterator
// slots are dropped when jumping to it.
constexpr uint16_t ZV_LABEL_BREAK_FROM_FOR = 0x8000;
constexpr uint16_t ZV_LABEL_INVALID = 0xffff;

// State shared by all scopes of one module. Lives where the collector scans
// (the compiler state on the machine stack).
struct zv_emit_common_t {
    uint8_t pass;
    uint16_t ct_cur_child;        // children of the scope so far
    zv_raw_code_t **children;     // table of the scope's children (from pass 3 on)
    zv_map_t qstr_map;            // qstr handle -> name-table index (small int)
    zv_obj_t const_obj_list;      // list of the constants so far
};

// Starts the tables: the source file's name gets name index 0.
void zv_emit_common_init(zv_emit_common_t *ec, qstr source_file);
// The name's index in the module's name table, added on first use.
size_t zv_emit_common_use_qstr(zv_emit_common_t *ec, qstr q);
// The constant's index in the module's constant table: an existing entry is
// reused only when strictly equal (same type and value; tuples item by item;
// floats and complex numbers bit for bit, so 0.0 and -0.0 stay apart).
size_t zv_emit_common_use_const_obj(zv_emit_common_t *ec, zv_obj_t obj);
// The module's two tables in one heap block (the name table padded to whole
// words), one qstr per name index and one handle per constant index.
void zv_emit_common_get_constants(zv_emit_common_t *ec, zv_module_constants_t *out);

struct emit_t {
    uint8_t dummy_data[5];        // where output goes while it is discarded
    uint8_t pass;
    bool suppress;                // the code that follows is unreachable
    bool overflow;                // a jump did not fit its 15 bits
    int stack_size;               // current depth
    zv_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets;
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    uint8_t *code_base;
    size_t n_info;
    size_t n_cell;
    // Beyond the byte string's layout:
    size_t code_alloc;            // bytes allocated at code_base
    size_t source_info_start;     // code-info offset of the simple name's index
    size_t max_stack;             // deepest stack of this pass (pass 2)
    uint32_t *finally_labels;     // bitmap: labels that start a finally body
    uint16_t *finally_depths;     // depth at the start of each open finally body
    size_t finally_open;          // finally bodies the code is inside
};

emit_t *zv_emit_bc_new(zv_emit_common_t *emit_common);
// Sizes the label table for the scope with the most labels.
void zv_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void zv_emit_bc_free(emit_t *emit);

// Pass control.
void zv_emit_bc_start_pass(emit_t *emit, uint8_t pass, scope_t *scope);
// False when pass 4 must run again (its code came out shorter than the
// previous pass's). Raises RuntimeError "bytecode overflow" when a jump does
// not fit. At the end of the last pass, assigns the byte string, the child
// table and the scope flags to scope->raw_code.
bool zv_emit_bc_end_pass(emit_t *emit);
void zv_emit_bc_set_source_line(emit_t *emit, size_t line);
void zv_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void zv_emit_bc_label_assign(emit_t *emit, size_t label);

// Loads and stores. Local kinds: 0 fast, 1 deref; global kinds: 0 name,
// 1 global; attribute and subscript kinds: 0 load, 1 store, 2 delete (the
// delete stores a null: LOAD_NULL, ROT_TWO/ROT_THREE, STORE_ATTR/SUBSCR);
// import kinds: 0 name, 1 from, 2 star.
void zv_emit_bc_load_const_tok(emit_t *emit, zv_token_kind_t tok);
void zv_emit_bc_load_const_small_int(emit_t *emit, zv_int_t value);
void zv_emit_bc_load_const_str(emit_t *emit, qstr q);
void zv_emit_bc_load_const_obj(emit_t *emit, zv_obj_t obj);
void zv_emit_bc_load_null(emit_t *emit);
void zv_emit_bc_load_local(emit_t *emit, qstr q, size_t local_num, int kind);
void zv_emit_bc_store_local(emit_t *emit, qstr q, size_t local_num, int kind);
void zv_emit_bc_delete_local(emit_t *emit, qstr q, size_t local_num, int kind);
void zv_emit_bc_load_global(emit_t *emit, qstr q, int kind);
void zv_emit_bc_store_global(emit_t *emit, qstr q, int kind);
void zv_emit_bc_delete_global(emit_t *emit, qstr q, int kind);
void zv_emit_bc_load_method(emit_t *emit, qstr q, bool is_super);
void zv_emit_bc_load_build_class(emit_t *emit);
void zv_emit_bc_attr(emit_t *emit, qstr q, int kind);
void zv_emit_bc_subscr(emit_t *emit, int kind);
void zv_emit_bc_import(emit_t *emit, qstr q, int kind);

// Stack.
void zv_emit_bc_dup_top(emit_t *emit);
void zv_emit_bc_dup_top_two(emit_t *emit);
void zv_emit_bc_pop_top(emit_t *emit);
void zv_emit_bc_rot_two(emit_t *emit);
void zv_emit_bc_rot_three(emit_t *emit);

// Control. Block kinds: 0 with, 1 except, 2 finally.
enum : int {
    ZV_EMIT_SETUP_BLOCK_WITH = 0,
    ZV_EMIT_SETUP_BLOCK_EXCEPT = 1,
    ZV_EMIT_SETUP_BLOCK_FINALLY = 2,
};
void zv_emit_bc_jump(emit_t *emit, size_t label);
void zv_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void zv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// A break or continue: across except_depth exception blocks an UNWIND_JUMP;
// with none, a JUMP (after four POP_TOPs for the break of a for loop).
void zv_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void zv_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
// LOAD_CONST_NONE, the label, WITH_CLEANUP.
void zv_emit_bc_with_cleanup(emit_t *emit, size_t label);
void zv_emit_bc_end_finally(emit_t *emit);
void zv_emit_bc_get_iter(emit_t *emit, bool use_stack);
void zv_emit_bc_for_iter(emit_t *emit, size_t label);
// After a for loop's exit label: the four iterator slots are gone.
void zv_emit_bc_for_iter_end(emit_t *emit);
void zv_emit_bc_pop_except_jump(emit_t *emit, size_t label);
// At an except block's handler label: the exception is on the stack (the
// depth grows by 4: the exception and room for an unwind). Each handler that
// ends in POP_EXCEPT_JUMP leaves the exception behind for the next one, so
// the compiler adds 1 back after it; end_except_handler, after the final
// END_FINALLY, takes the 3 reserved slots away.
void zv_emit_bc_start_except_handler(emit_t *emit);
void zv_emit_bc_end_except_handler(emit_t *emit);
void zv_emit_bc_return_value(emit_t *emit);
// 0: RAISE_LAST, 1: RAISE_OBJ, 2: RAISE_FROM.
void zv_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
// 0: YIELD_VALUE, 1: YIELD_FROM.
void zv_emit_bc_yield(emit_t *emit, int kind);
// The SETUP_FINALLY of an async with (a finally block like any other).
void zv_emit_bc_async_with_setup_finally(emit_t *emit, size_t label);

// Operators and builders. Build kinds: 0 tuple, 1 list, 2 map, 3 set,
// 4 slice. store_comp takes the comprehension's scope kind
// (SCOPE_LIST_COMP, SCOPE_DICT_COMP, SCOPE_SET_COMP) and the collection's
// depth below the element (4 * loop depth + 5 in a comprehension); for a
// dictionary, whose key and value are both on the stack, the instruction's
// index is one more.
enum : int {
    ZV_EMIT_BUILD_TUPLE = 0,
    ZV_EMIT_BUILD_LIST = 1,
    ZV_EMIT_BUILD_MAP = 2,
    ZV_EMIT_BUILD_SET = 3,
    ZV_EMIT_BUILD_SLICE = 4,
};
void zv_emit_bc_unary_op(emit_t *emit, zv_unary_op_t op);
// NOT_IN and IS_NOT become IN or IS followed by UNARY_OP NOT.
void zv_emit_bc_binary_op(emit_t *emit, zv_binary_op_t op);
void zv_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void zv_emit_bc_store_map(emit_t *emit);
void zv_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void zv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void zv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

// Functions and calls. The child is the next entry of the scope's child
// table; with defaults, the defaults tuple and dictionary (or nulls) lie
// below the cells.
void zv_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void zv_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
// star_flags nonzero: the call takes the star bitmap pushed last (the _VAR_KW forms).
void zv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void zv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);

// Every opcode emitted through the emitter and disassembled: the listing is
// written out by hand from the format (operand encodings, jump offsets, the
// prelude and the line table), and the code also verifies.
#include <set>
#include <string>

#include "bc_support.h"
#include "py/gc_test.h"

namespace {

// Emits one function body that uses every row of the opcode table and compares its disassembly
// with a listing kept as text. every_opcode writes that body for two users: the listing test,
// which also decodes and verifies the bytes, and emit_and_verify_every_opcode, which the
// allocation test reruns with the failure one allocation later each time. Names and constants
// collect in the common state while a scope runs, and the raw code on the scope is read after the
// emitter is freed. A third test covers child code objects and malformed input. Changing
// every_opcode shifts offsets in golden, so edit both together.
class ListingTest : public BcFixture {};

// The body of f(a, *, k) with 20 locals and a cell in local 17, touching
// every row of the opcode table.
void every_opcode(emit_t *e, scope_t *children[4]) {
    // Each section below leaves the value stack as empty as it found it, except that the `a or k,
    // and k` section hands its result to the first jump under Raises. A call added in the middle
    // has to keep that balance, or later depths no longer fit what the following instructions pop.
    qstr s = Q("s"), n = Q("n"), g = Q("g"), x = Q("x"), m = Q("m");
    zv_emit_bc_set_source_line(e, 3);
    // Names.
    zv_emit_bc_load_const_str(e, s);
    // The last argument picks the opcode: 0 gives the NAME form and 1 the GLOBAL form, and the
    // store and delete calls below follow the same rule.
    zv_emit_bc_load_global(e, n, 0);
    zv_emit_bc_load_global(e, g, 1);
    zv_emit_bc_attr(e, x, 0);
    zv_emit_bc_load_method(e, m, false);
    // With true this becomes LOAD_SUPER_METHOD, which takes three values and leaves two, where
    // LOAD_METHOD takes one and leaves two. The depth goes from 4 to 3 here, just enough for
    // STORE_ATTR (two values) and STORE_NAME (one).
    zv_emit_bc_load_method(e, m, true);
    zv_emit_bc_attr(e, x, 1);
    zv_emit_bc_store_global(e, n, 0);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_store_global(e, g, 1);
    zv_emit_bc_delete_global(e, n, 0);
    zv_emit_bc_delete_global(e, g, 1);
    zv_emit_bc_load_const_small_int(e, 0);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    // IMPORT_NAME takes the level 0 and the None pushed before it and leaves the module.
    // IMPORT_FROM keeps the module under the value it fetches, so only that value is popped and
    // the module is still there for IMPORT_STAR.
    zv_emit_bc_import(e, Q("mod"), 0);
    zv_emit_bc_import(e, x, 1);
    zv_emit_bc_pop_top(e);
    zv_emit_bc_import(e, ZV_QSTR__star_, 2);
    // Constants.
    zv_emit_bc_set_source_line(e, 4);
    // 100, -17, 47 and -16 sit on both sides of the one-byte range, which runs from -16 to 47.
    // Outside it the value follows the opcode in signed groups of seven bits: -17 fits one group
    // (offsets 34 to 36), while 100 needs a second one for its sign (31 to 34).
    zv_emit_bc_load_const_small_int(e, 100);
    zv_emit_bc_load_const_small_int(e, -17);
    zv_emit_bc_load_const_small_int(e, 47);
    zv_emit_bc_load_const_small_int(e, -16);
    // Two separate float objects of equal value share one constant slot: both are listed as #0,
    // and Ellipsis gets #1. False and True below have opcodes of their own and take no slot.
    zv_emit_bc_load_const_obj(e, zv_obj_new_float(1.5f));
    zv_emit_bc_load_const_obj(e, zv_obj_new_float(1.5f));
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_ELLIPSIS);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_FALSE);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_TRUE);
    zv_emit_bc_load_null(e);
    // Ten values are on the stack here, the deepest point of the function. Together with the 20
    // locals they make the n_state of 30 in golden.
    zv_emit_bc_build(e, 10, ZV_EMIT_BUILD_TUPLE);
    zv_emit_bc_pop_top(e);
    // Locals.
    zv_emit_bc_load_local(e, x, 15, 0);
    // Local 15 is the last one with a one-byte opcode; from 16 on the slot number follows as an
    // operand, as offsets 50, 51 and 53 show. The name x does not reach the output, since the slot
    // number alone selects the local.
    zv_emit_bc_store_local(e, x, 16, 0);
    zv_emit_bc_load_local(e, x, 16, 0);
    zv_emit_bc_store_local(e, x, 0, 0);
    // Kind 1 goes through the cell in local 17 and gives the DEREF opcodes, for the load, the
    // store and the delete alike.
    zv_emit_bc_load_local(e, x, 17, 1);
    zv_emit_bc_store_local(e, x, 17, 1);
    zv_emit_bc_delete_local(e, x, 19, 0);
    zv_emit_bc_delete_local(e, x, 17, 1);
    // Builders.
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_load_local(e, x, 1, 0);
    zv_emit_bc_build(e, 2, ZV_EMIT_BUILD_LIST);
    zv_emit_bc_build(e, 1, ZV_EMIT_BUILD_MAP);
    zv_emit_bc_load_const_small_int(e, 1);
    zv_emit_bc_load_const_small_int(e, 2);
    // STORE_MAP drops the key and value and keeps the map, so the list and the map are both still
    // there for BUILD_TUPLE 3 further down.
    zv_emit_bc_store_map(e);
    zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_SET);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_SLICE);
    // 0 loads and 1, used further down, stores. The slice of three Nones indexes the new set; the
    // code is only listed and verified, never run, so the types of the values do not matter.
    zv_emit_bc_subscr(e, 0);
    zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
    zv_emit_bc_unpack_sequence(e, 2);
    // The last of the two unpacked values is taken apart again: one item before the star, none
    // after it, plus the starred list. That makes 2 - 1 + 2 = 3 values for the next BUILD_TUPLE.
    zv_emit_bc_unpack_ex(e, 1, 0);
    zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_load_const_small_int(e, 0);
    // STORE_SUBSCR takes three values: the tuple to store, then the container from local 0, then
    // the index 0.
    zv_emit_bc_subscr(e, 1);
    zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_LIST);
    zv_emit_bc_load_const_small_int(e, 1);
    zv_emit_bc_store_comp(e, SCOPE_LIST_COMP, 1);
    zv_emit_bc_pop_top(e);
    zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_MAP);
    zv_emit_bc_load_const_small_int(e, 1);
    zv_emit_bc_load_const_small_int(e, 2);
    // A dict store has two values above the collection instead of one, so the emitter adds one to
    // the given depth: 1 is listed as index=2, while list and set keep index=1.
    zv_emit_bc_store_comp(e, SCOPE_DICT_COMP, 1);
    zv_emit_bc_pop_top(e);
    zv_emit_bc_build(e, 0, ZV_EMIT_BUILD_SET);
    zv_emit_bc_load_const_small_int(e, 1);
    zv_emit_bc_store_comp(e, SCOPE_SET_COMP, 1);
    zv_emit_bc_pop_top(e);
    // Stack and operators.
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_dup_top(e);
    // The depth grows from 2 to 4 here. The rotations and the negation keep it, and the three
    // binary operators then bring it down to the single value that POP_TOP removes.
    zv_emit_bc_dup_top_two(e);
    zv_emit_bc_rot_two(e);
    zv_emit_bc_rot_three(e);
    zv_emit_bc_unary_op(e, ZV_UNARY_OP_NEGATIVE);
    zv_emit_bc_binary_op(e, ZV_BINARY_OP_ADD);
    // NOT_IN has no opcode of its own. The emitter writes IN followed by the unary NOT, hence the
    // two instructions at 118 and 119.
    zv_emit_bc_binary_op(e, ZV_BINARY_OP_NOT_IN);
    zv_emit_bc_binary_op(e, ZV_BINARY_OP_POWER);
    zv_emit_bc_pop_top(e);
    // Functions, classes and calls.
    zv_emit_bc_load_build_class(e);
    zv_emit_bc_make_function(e, children[0], 0, 0);
    zv_emit_bc_load_const_str(e, Q("C"));
    zv_emit_bc_call_function(e, 2, 0, 0);
    zv_emit_bc_pop_top(e);
    zv_emit_bc_load_null(e);
    zv_emit_bc_load_null(e);
    // Default counts other than zero select the DEFARGS form, which also takes the two values
    // pushed before it, here both NULL. children[0] above had counts of 0 and so took nothing from
    // the stack.
    zv_emit_bc_make_function(e, children[1], 1, 0);
    // Kind 0 on a cell local loads the cell itself and not its contents, which is what a closure
    // has to capture. Compare the DEREF load of the same slot under Locals.
    zv_emit_bc_load_local(e, x, 17, 0);
    zv_emit_bc_make_closure(e, children[2], 1, 0, 0);
    zv_emit_bc_load_null(e);
    zv_emit_bc_load_null(e);
    zv_emit_bc_load_local(e, x, 17, 0);
    // One keyword default is enough to select the DEFARGS form, just as one positional default was
    // for children[1]. The two NULLs lie below the captured cell.
    zv_emit_bc_make_closure(e, children[3], 1, 0, 1);
    zv_emit_bc_load_const_small_int(e, 1);
    zv_emit_bc_call_function(e, 1, 0, 0);
    zv_emit_bc_load_const_str(e, Q("k"));
    zv_emit_bc_load_const_small_int(e, 2);
    zv_emit_bc_load_const_small_int(e, 1);
    // The star form takes one more value from the top, the small int 1 pushed last. Callee,
    // keyword name, its value and that int go in and one result comes out, so three values remain
    // for BUILD_TUPLE 3.
    zv_emit_bc_call_function(e, 0, 1, 1);
    zv_emit_bc_load_method(e, m, false);
    zv_emit_bc_load_const_small_int(e, 3);
    zv_emit_bc_call_method(e, 1, 0, 0);
    zv_emit_bc_load_method(e, m, false);
    zv_emit_bc_load_const_small_int(e, 0);
    // The star form of a method call likewise takes the extra small int, here 0, along with the
    // two values left by LOAD_METHOD.
    zv_emit_bc_call_method(e, 0, 0, 1);
    zv_emit_bc_build(e, 3, ZV_EMIT_BUILD_TUPLE);
    zv_emit_bc_pop_top(e);
    // Generators.
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_get_iter(e, false);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    // Kind 1 is YIELD_FROM, which takes the iterator and the None above it and leaves one result.
    // Kind 0 on the next line yields that result and leaves the value sent back in.
    zv_emit_bc_yield(e, 1);
    zv_emit_bc_yield(e, 0);
    zv_emit_bc_pop_top(e);
    // A loop.
    zv_emit_bc_set_source_line(e, 50);
    zv_emit_bc_load_local(e, x, 0, 0);
    // With true the iterator is kept in four stack slots instead of one object, and FOR_ITER works
    // on those slots.
    zv_emit_bc_get_iter(e, true);
    zv_emit_bc_label_assign(e, 1);
    zv_emit_bc_for_iter(e, 2);
    zv_emit_bc_store_local(e, x, 0, 0);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_pop_jump_if(e, true, 1);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_pop_jump_if(e, false, 1);
    zv_emit_bc_jump(e, 1);
    zv_emit_bc_label_assign(e, 2);
    // This call writes no bytes: label 2 and the SETUP_EXCEPT that follows are both at 188. It
    // only takes the iterator slots out of the emitter's depth count.
    zv_emit_bc_for_iter_end(e);
    // try: a except: pass
    zv_emit_bc_setup_block(e, 3, ZV_EMIT_SETUP_BLOCK_EXCEPT);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_pop_top(e);
    zv_emit_bc_pop_except_jump(e, 4);
    zv_emit_bc_label_assign(e, 3);
    // Like the matching end call below, this writes no bytes; label 3 and the handler's POP_TOP
    // are both at 194.
    zv_emit_bc_start_except_handler(e);
    zv_emit_bc_pop_top(e);
    zv_emit_bc_pop_except_jump(e, 4);
    // The emitter counts depth in code order, and the handler above has popped the exception. On
    // the path where no handler matches it would still be on the stack, so one is added back for
    // END_FINALLY to take.
    zv_emit_bc_adjust_stack_size(e, 1);
    zv_emit_bc_label_assign(e, 5);
    zv_emit_bc_end_finally(e);
    zv_emit_bc_end_except_handler(e);
    zv_emit_bc_label_assign(e, 4);
    // try: pass finally: pass
    zv_emit_bc_setup_block(e, 6, ZV_EMIT_SETUP_BLOCK_FINALLY);
    // The normal path leaves None where an exception would be, so END_FINALLY at 201 finds one
    // value on either way in.
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_label_assign(e, 6);
    zv_emit_bc_end_finally(e);
    // with a: pass
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_setup_block(e, 7, ZV_EMIT_SETUP_BLOCK_WITH);
    zv_emit_bc_pop_top(e);
    // This call places label 7 itself. It first writes the None of the normal exit at 206, then
    // binds the label to WITH_CLEANUP at 207, so the caller must not assign label 7.
    zv_emit_bc_with_cleanup(e, 7);
    zv_emit_bc_end_finally(e);
    // A jump out of a finally block.
    zv_emit_bc_setup_block(e, 9, ZV_EMIT_SETUP_BLOCK_FINALLY);
    zv_emit_bc_unwind_jump(e, 10, 1);
    // This None is not in the listing: the unwind jump at 211 takes three bytes, never falls
    // through and is followed directly by END_FINALLY at 214. The emitter drops instructions that
    // cannot be reached until label 9 starts live code again.
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_label_assign(e, 9);
    zv_emit_bc_end_finally(e);
    zv_emit_bc_label_assign(e, 10);
    // a or k, and k.
    zv_emit_bc_load_local(e, x, 0, 0);
    // When the jump is taken the tested value stays; otherwise it is popped and k is loaded in its
    // place. Offset 219 is thus reached with one value both ways, and the same holds at 222 after
    // the second test.
    zv_emit_bc_jump_if_or_pop(e, true, 11);
    zv_emit_bc_load_local(e, x, 1, 0);
    zv_emit_bc_label_assign(e, 11);
    zv_emit_bc_jump_if_or_pop(e, false, 12);
    zv_emit_bc_load_local(e, x, 1, 0);
    zv_emit_bc_label_assign(e, 12);
    // Raises.
    zv_emit_bc_pop_jump_if(e, false, 13);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_load_local(e, x, 1, 0);
    zv_emit_bc_raise_varargs(e, 2);
    zv_emit_bc_label_assign(e, 13);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_pop_jump_if(e, true, 14);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_raise_varargs(e, 1);
    zv_emit_bc_label_assign(e, 14);
    zv_emit_bc_load_local(e, x, 0, 0);
    zv_emit_bc_pop_jump_if(e, true, 15);
    zv_emit_bc_raise_varargs(e, 0);
    zv_emit_bc_label_assign(e, 15);
    zv_emit_bc_load_const_tok(e, ZV_TOKEN_KW_NONE);
    zv_emit_bc_return_value(e);
}

const char *const golden =
    "code f: 254 bytes, prelude 3, info 12, cells 1, instructions 238\n"
    "  n_state 30, n_exc_stack 1, flags 0x01, pos_args 1, kwonly_args 1, def_pos_args 0\n"
    "  args: a k\n"
    "  cells: 17\n"
    "  lines: 0:3 31:4 62:4 93:4 124:4 155:4 175:7 175:50\n"
    "      0 LOAD_CONST_STRING s\n"
    "      2 LOAD_NAME n\n"
    "      4 LOAD_GLOBAL g\n"
    "      6 LOAD_ATTR x\n"
    "      8 LOAD_METHOD m\n"
    "     10 LOAD_SUPER_METHOD m\n"
    "     12 STORE_ATTR x\n"
    "     14 STORE_NAME n\n"
    "     16 LOAD_CONST_NONE\n"
    "     17 STORE_GLOBAL g\n"
    "     19 DELETE_NAME n\n"
    "     21 DELETE_GLOBAL g\n"
    "     23 LOAD_CONST_SMALL_INT_MULTI 0\n"
    "     24 LOAD_CONST_NONE\n"
    "     25 IMPORT_NAME mod\n"
    "     27 IMPORT_FROM x\n"
    "     29 POP_TOP\n"
    "     30 IMPORT_STAR\n"
    "     31 LOAD_CONST_SMALL_INT 100\n"
    "     34 LOAD_CONST_SMALL_INT -17\n"
    "     36 LOAD_CONST_SMALL_INT_MULTI 47\n"
    "     37 LOAD_CONST_SMALL_INT_MULTI -16\n"
    "     38 LOAD_CONST_OBJ #0 1.5\n"
    "     40 LOAD_CONST_OBJ #0 1.5\n"
    "     42 LOAD_CONST_OBJ #1 Ellipsis\n"
    "     44 LOAD_CONST_FALSE\n"
    "     45 LOAD_CONST_TRUE\n"
    "     46 LOAD_NULL\n"
    "     47 BUILD_TUPLE 10\n"
    "     49 POP_TOP\n"
    "     50 LOAD_FAST_MULTI 15\n"
    "     51 STORE_FAST_N 16\n"
    "     53 LOAD_FAST_N 16\n"
    "     55 STORE_FAST_MULTI 0\n"
    "     56 LOAD_DEREF 17\n"
    "     58 STORE_DEREF 17\n"
    "     60 DELETE_FAST 19\n"
    "     62 DELETE_DEREF 17\n"
    "     64 LOAD_FAST_MULTI 0\n"
    "     65 LOAD_FAST_MULTI 1\n"
    "     66 BUILD_LIST 2\n"
    "     68 BUILD_MAP 1\n"
    "     70 LOAD_CONST_SMALL_INT_MULTI 1\n"
    "     71 LOAD_CONST_SMALL_INT_MULTI 2\n"
    "     72 STORE_MAP\n"
    "     73 BUILD_SET 0\n"
    "     75 LOAD_CONST_NONE\n"
    "     76 LOAD_CONST_NONE\n"
    "     77 LOAD_CONST_NONE\n"
    "     78 BUILD_SLICE 3\n"
    "     80 LOAD_SUBSCR\n"
    "     81 BUILD_TUPLE 3\n"
    "     83 UNPACK_SEQUENCE 2\n"
    "     85 UNPACK_EX before=1 after=0\n"
    "     87 BUILD_TUPLE 3\n"
    "     89 LOAD_FAST_MULTI 0\n"
    "     90 LOAD_CONST_SMALL_INT_MULTI 0\n"
    "     91 STORE_SUBSCR\n"
    "     92 BUILD_LIST 0\n"
    "     94 LOAD_CONST_SMALL_INT_MULTI 1\n"
    "     95 STORE_COMP list index=1\n"
    "     97 POP_TOP\n"
    "     98 BUILD_MAP 0\n"
    "    100 LOAD_CONST_SMALL_INT_MULTI 1\n"
    "    101 LOAD_CONST_SMALL_INT_MULTI 2\n"
    "    102 STORE_COMP dict index=2\n"
    "    104 POP_TOP\n"
    "    105 BUILD_SET 0\n"
    "    107 LOAD_CONST_SMALL_INT_MULTI 1\n"
    "    108 STORE_COMP set index=1\n"
    "    110 POP_TOP\n"
    "    111 LOAD_FAST_MULTI 0\n"
    "    112 DUP_TOP\n"
    "    113 DUP_TOP_TWO\n"
    "    114 ROT_TWO\n"
    "    115 ROT_THREE\n"
    "    116 UNARY_OP_MULTI 1 NEGATIVE\n"
    "    117 BINARY_OP_MULTI 27 ADD\n"
    "    118 BINARY_OP_MULTI 6 IN\n"
    "    119 UNARY_OP_MULTI 3 NOT\n"
    "    120 BINARY_OP_MULTI 34 POWER\n"
    "    121 POP_TOP\n"
    "    122 LOAD_BUILD_CLASS\n"
    "    123 MAKE_FUNCTION child=0\n"
    "    125 LOAD_CONST_STRING C\n"
    "    127 CALL_FUNCTION n_pos=2 n_kw=0\n"
    "    129 POP_TOP\n"
    "    130 LOAD_NULL\n"
    "    131 LOAD_NULL\n"
    "    132 MAKE_FUNCTION_DEFARGS child=1\n"
    "    134 LOAD_FAST_N 17\n"
    "    136 MAKE_CLOSURE child=2 n_closed=1\n"
    "    139 LOAD_NULL\n"
    "    140 LOAD_NULL\n"
    "    141 LOAD_FAST_N 17\n"
    "    143 MAKE_CLOSURE_DEFARGS child=3 n_closed=1\n"
    "    146 LOAD_CONST_SMALL_INT_MULTI 1\n"
    "    147 CALL_FUNCTION n_pos=1 n_kw=0\n"
    "    149 LOAD_CONST_STRING k\n"
    "    151 LOAD_CONST_SMALL_INT_MULTI 2\n"
    "    152 LOAD_CONST_SMALL_INT_MULTI 1\n"
    "    153 CALL_FUNCTION_VAR_KW n_pos=0 n_kw=1\n"
    "    156 LOAD_METHOD m\n"
    "    158 LOAD_CONST_SMALL_INT_MULTI 3\n"
    "    159 CALL_METHOD n_pos=1 n_kw=0\n"
    "    161 LOAD_METHOD m\n"
    "    163 LOAD_CONST_SMALL_INT_MULTI 0\n"
    "    164 CALL_METHOD_VAR_KW n_pos=0 n_kw=0\n"
    "    166 BUILD_TUPLE 3\n"
    "    168 POP_TOP\n"
    "    169 LOAD_FAST_MULTI 0\n"
    "    170 GET_ITER\n"
    "    171 LOAD_CONST_NONE\n"
    "    172 YIELD_FROM\n"
    "    173 YIELD_VALUE\n"
    "    174 POP_TOP\n"
    "    175 LOAD_FAST_MULTI 0\n"
    "    176 GET_ITER_STACK\n"
    "    177 FOR_ITER 188\n"
    "    179 STORE_FAST_MULTI 0\n"
    "    180 LOAD_FAST_MULTI 0\n"
    "    181 POP_JUMP_IF_TRUE 177\n"
    "    183 LOAD_FAST_MULTI 0\n"
    "    184 POP_JUMP_IF_FALSE 177\n"
    "    186 JUMP 177\n"
    "    188 SETUP_EXCEPT 194\n"
    "    190 LOAD_FAST_MULTI 0\n"
    "    191 POP_TOP\n"
    "    192 POP_EXCEPT_JUMP 198\n"
    "    194 POP_TOP\n"
    "    195 POP_EXCEPT_JUMP 198\n"
    "    197 END_FINALLY\n"
    "    198 SETUP_FINALLY 201\n"
    "    200 LOAD_CONST_NONE\n"
    "    201 END_FINALLY\n"
    "    202 LOAD_FAST_MULTI 0\n"
    "    203 SETUP_WITH 207\n"
    "    205 POP_TOP\n"
    "    206 LOAD_CONST_NONE\n"
    "    207 WITH_CLEANUP\n"
    "    208 END_FINALLY\n"
    "    209 SETUP_FINALLY 214\n"
    "    211 UNWIND_JUMP 215 blocks=1\n"
    "    214 END_FINALLY\n"
    "    215 LOAD_FAST_MULTI 0\n"
    "    216 JUMP_IF_TRUE_OR_POP 219\n"
    "    218 LOAD_FAST_MULTI 1\n"
    "    219 JUMP_IF_FALSE_OR_POP 222\n"
    "    221 LOAD_FAST_MULTI 1\n"
    "    222 POP_JUMP_IF_FALSE 227\n"
    "    224 LOAD_FAST_MULTI 0\n"
    "    225 LOAD_FAST_MULTI 1\n"
    "    226 RAISE_FROM\n"
    "    227 LOAD_FAST_MULTI 0\n"
    "    228 POP_JUMP_IF_TRUE 232\n"
    "    230 LOAD_FAST_MULTI 0\n"
    "    231 RAISE_OBJ\n"
    "    232 LOAD_FAST_MULTI 0\n"
    "    233 POP_JUMP_IF_TRUE 236\n"
    "    235 RAISE_LAST\n"
    "    236 LOAD_CONST_NONE\n"
    "    237 RETURN_VALUE\n";

TEST_F(ListingTest, EveryOpcodeEmittedAndListed) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope c0("g0"), c1("g1"), c2("g2"), c3("g3");
    scope_t *children[4] = {&c0.scope, &c1.scope, &c2.scope, &c3.scope};
    // 20 locals, one positional and one keyword-only parameter, and an exception stack of 1. One
    // is enough because every_opcode closes each block before it opens the next.
    TestScope ts("f", 20, 1, 1, ZV_SCOPE_FLAG_GENERATOR, 1);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
    ts.add_id("k", ID_INFO_KIND_LOCAL, 1, ID_FLAG_IS_PARAM);
    ts.add_id("c", ID_INFO_KIND_CELL, 17);
    emit_t *emit = zv_emit_bc_new(&ec);
    // every_opcode uses labels 1 to 15, so 16 is the smallest count that covers the highest
    // number.
    zv_emit_bc_set_max_num_labels(emit, 16);
    run_scope(emit, &ec, &ts.scope, 4, [&](emit_t *e) { every_opcode(e, children); });
    zv_emit_bc_free(emit);
    zv_raw_code_t *rc = ts.scope.raw_code;
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);

    CapturePrint cap;
    zv_bc_print_fun_data(&cap.print, rc->fun_data, rc->fun_data_len, &consts);
    EXPECT_EQ(cap.text, golden);

    // Every row of the table occurs.
    std::set<std::string> seen;
    std::vector<uint8_t> code = code_of(rc);
    for (size_t pos = 0; pos < code.size();) {
        zv_bc_insn_t insn;
        // This has to be an ASSERT: both the name recorded and the step to the next instruction
        // come from insn, so the loop cannot go on after a failed decode.
        ASSERT_EQ(zv_bc_decode_insn(code.data(), code.size(), pos, &insn), zv_bc_decode_result_t::OK);
        seen.insert(insn.info->name);
        pos += insn.len;
    }
    // A row added to the table fails here until every_opcode emits it. Opcodes that cover a range,
    // such as LOAD_FAST_MULTI, share one name, so a single member of the range is enough.
    for (const zv_bc_opcode_info_t &row : zv_bc_opcode_table) {
        EXPECT_TRUE(seen.count(row.name)) << row.name;
    }
    ASSERT_EQ(rc->n_children, 4u);
    for (int i = 0; i < 4; ++i) {
        // Children are numbered in the order of the make_function and make_closure calls, which is
        // why every_opcode uses children[0] to children[3] in sequence.
        EXPECT_EQ(rc->children[i], children[i]->raw_code);
    }
    zv_bc_verify_result_t r;
    EXPECT_TRUE(zv_bc_verify(rc->fun_data, rc->fun_data_len, consts.n_qstr, consts.n_obj, rc->n_children, &r))
        << zv_bc_verify_error_text(r.error) << " at " << r.offset;

    // Without tables, names and constants show as indices.
    CapturePrint bare;
    zv_bc_print_fun_data(&bare.print, rc->fun_data, rc->fun_data_len, nullptr);
    EXPECT_NE(bare.text.find("code #1: 254 bytes"), std::string::npos);
    EXPECT_NE(bare.text.find("  args: #2 #3\n"), std::string::npos);
    EXPECT_NE(bare.text.find("     38 LOAD_CONST_OBJ #0\n"), std::string::npos);
    // Names are numbered by first use during emission: f is #1, a and k are #2 and #3, s, n, g, x
    // and m take #4 to #8, and mod is next.
    EXPECT_NE(bare.text.find("     25 IMPORT_NAME #9\n"), std::string::npos);
}

// Emits f of every_opcode and verifies it; answers its byte string.
std::vector<uint8_t> emit_and_verify_every_opcode() {
    // Emitter, scopes and constants are all made anew on each call, so a run cut short by a failed
    // allocation leaves no half-filled object for the next one to pick up.
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    TestScope c0("g0"), c1("g1"), c2("g2"), c3("g3");
    scope_t *children[4] = {&c0.scope, &c1.scope, &c2.scope, &c3.scope};
    TestScope ts("f", 20, 1, 1, ZV_SCOPE_FLAG_GENERATOR, 1);
    ts.add_id("a", ID_INFO_KIND_LOCAL, 0, ID_FLAG_IS_PARAM);
    ts.add_id("k", ID_INFO_KIND_LOCAL, 1, ID_FLAG_IS_PARAM);
    ts.add_id("c", ID_INFO_KIND_CELL, 17);
    emit_t *emit = zv_emit_bc_new(&ec);
    zv_emit_bc_set_max_num_labels(emit, 16);
    run_scope(emit, &ec, &ts.scope, 4, [&](emit_t *e) { every_opcode(e, children); });
    zv_emit_bc_free(emit);
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);
    // (The children were never emitted: the code object alone.)
    zv_raw_code_t *rc = ts.scope.raw_code;
    zv_bc_verify_result_t r;
    EXPECT_TRUE(zv_bc_verify(rc->fun_data, rc->fun_data_len, consts.n_qstr, consts.n_obj, rc->n_children, &r));
    return bytes_of(rc);
}

TEST_F(ListingTest, AllocationFailureAnywhereRaisesMemoryError) {
    // The reference bytes are made before any failure is armed.
    const std::vector<uint8_t> want = emit_and_verify_every_opcode();
    size_t failures = 0;
    bool done = false;
    // Each round fails one allocation later than the last, until a round finishes before reaching
    // its k-th allocation. The bound of 5000 only keeps the loop finite; hitting it leaves done
    // false and fails the test.
    for (size_t k = 1; k < 5000 && !done; ++k) {
        std::vector<uint8_t> got;
        gc_test_fail_allocation_at(k);
        zv_obj_t exc = catch_exception([&] { got = emit_and_verify_every_opcode(); });
        // Read this before the next line disarms the hook, which would clear the answer. A failure
        // still pending means that the run made fewer than k allocations.
        bool failure_left = gc_test_pending_failure() != 0;
        gc_test_fail_allocation_at(0);
        const char *problem = nullptr;
        ASSERT_TRUE(gc_check_consistency(&problem)) << "after failing allocation " << k << ": " << problem;
        if (exc != ZV_OBJ_NULL) {
            EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_MemoryError)) << k;
            ++failures;
            // Frees what the abandoned run left behind before the next round starts.
            gc_collect();
            continue;
        }
        // No allocation failed: the whole run fitted before the k-th.
        EXPECT_TRUE(failure_left) << k;
        // Equal bytes after all the failed rounds show that none of them left damage that changes
        // later output.
        EXPECT_EQ(got, want);
        done = true;
    }
    EXPECT_TRUE(done);
    // Guards against a hook that never fires: the first round would then succeed at once and the
    // checks above would have tested no failure.
    EXPECT_GT(failures, 10u);
}

TEST_F(ListingTest, CodeObjectsWithChildrenAndBadBytes) {
    zv_emit_common_t ec;
    zv_emit_common_init(&ec, Q("t.py"));
    emit_t *emit = zv_emit_bc_new(&ec);
    zv_emit_bc_set_max_num_labels(emit, 4);
    TestScope inner("g");
    // One emitter serves both functions in turn. Neither sets a source line, so their line tables
    // are empty and the single info byte is the name.
    run_scope(emit, &ec, &inner.scope, 1, [](emit_t *e) {
        zv_emit_bc_load_const_small_int(e, 7);
        zv_emit_bc_return_value(e);
    });
    TestScope outer("f");
    run_scope(emit, &ec, &outer.scope, 1, [&](emit_t *e) {
        zv_emit_bc_make_function(e, &inner.scope, 0, 0);
        zv_emit_bc_return_value(e);
    });
    zv_emit_bc_free(emit);
    zv_module_constants_t consts;
    zv_emit_common_get_constants(&ec, &consts);
    // The outer 6 bytes are 2 of prelude, 1 of info and 3 of instructions, since MAKE_FUNCTION has
    // an operand. The inner function has one byte less because 7 fits in a one-byte opcode.
    EXPECT_EQ(disassemble(outer.scope.raw_code, &consts),
              "code f: 6 bytes, prelude 2, info 1, cells 0, instructions 3\n"
              "  n_state 1, n_exc_stack 0, flags 0x00, pos_args 0, kwonly_args 0, def_pos_args 0\n"
              "  args:\n"
              "  cells:\n"
              "  lines:\n"
              "      0 MAKE_FUNCTION child=0\n"
              "      2 RETURN_VALUE\n"
              "child 0: code g: 5 bytes, prelude 2, info 1, cells 0, instructions 2\n"
              "  n_state 1, n_exc_stack 0, flags 0x00, pos_args 0, kwonly_args 0, def_pos_args 0\n"
              "  args:\n"
              "  cells:\n"
              "  lines:\n"
              "      0 LOAD_CONST_SMALL_INT_MULTI 7\n"
              "      1 RETURN_VALUE\n");
    // A byte that is not an opcode ends the listing with the reason.
    const uint8_t bad[] = {0x00, 0x02, 0x00, 0x51, 0xfa, 0x63};
    CapturePrint cap;
    zv_bc_print_fun_data(&cap.print, bad, sizeof(bad), nullptr);
    EXPECT_NE(cap.text.find("      0 LOAD_CONST_NONE\n      1 byte 0xfa: not an opcode\n"), std::string::npos)
        << cap.text;
    CapturePrint cut;
    // Only the first two bytes are passed, too few for a whole prelude, so the output is one line
    // and no listing is started.
    zv_bc_print_fun_data(&cut.print, bad, 2, nullptr);
    EXPECT_EQ(cut.text, "bad prelude (2 bytes)\n");
}

}  // namespace

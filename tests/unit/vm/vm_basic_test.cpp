// The interpreter loop on straight-line code, jumps, loops, locals and cells,
// the object builders, calls (with star arguments) and the dispatch of
// values that are not opcodes.
#include <gtest/gtest.h>

#include "py/gc.h"
#include "py/map.h"
#include "py/native.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "vm_support.h"

// The slice type comes with the sequence types; until it is in the firmware
// the slice tests are skipped.
extern const zv_obj_type_t zv_type_slice __attribute__((weak));

namespace {

// The fixture adds nothing to VmTest. The tests follow one path: a Code builder assembles bytecode
// inside a Module, make_function turns it into a callable object, and run (or run_raises, where an
// exception is expected) executes it. Arguments occupy the lowest local numbers, so with
// n_pos_args = 1 the argument is local 0 and the test's own variables start at local 1.
class VmBasic : public VmTest {};

TEST_F(VmBasic, ArithmeticOnArguments) {
    Module m;
    // def f(a, b): return (a + b) * 3 - 1
    Code c(m, "f");
    c.n_pos_args = 2;
    c.args({"a", "b"});
    c.load_fast(0).load_fast(1).binary(ZV_BINARY_OP_ADD).load_int(3).binary(ZV_BINARY_OP_MULTIPLY);
    c.load_int(1).binary(ZV_BINARY_OP_SUBTRACT).ret();
    zv_obj_t f = c.make_function();
    // (4 + 5) * 3 - 1 = 26 and, below, (-10 + 3) * 3 - 1 = -22. Swapping the operands of the
    // subtraction would change the sign, so operand order is covered too.
    EXPECT_EQ(run(f, {si(4), si(5)}), si(26));
    EXPECT_EQ(run(f, {si(-10), si(3)}), si(-22));
}

TEST_F(VmBasic, BinaryOperatorsAgreeWithTheRuntime) {
    // The loop answers common small-int operations itself; the results must
    // be those of zv_binary_op, overflow into big integers included.
    const zv_binary_op_t ops[] = {
        ZV_BINARY_OP_LESS,     ZV_BINARY_OP_MORE,        ZV_BINARY_OP_LESS_EQUAL,       ZV_BINARY_OP_MORE_EQUAL,
        ZV_BINARY_OP_EQUAL,    ZV_BINARY_OP_NOT_EQUAL,   ZV_BINARY_OP_ADD,              ZV_BINARY_OP_INPLACE_ADD,
        ZV_BINARY_OP_SUBTRACT, ZV_BINARY_OP_INPLACE_SUBTRACT, ZV_BINARY_OP_MULTIPLY,   ZV_BINARY_OP_FLOOR_DIVIDE,
    };
    // The two limits push results out of the small-int range in both directions: MAX + 1, MIN - 1,
    // the products of the limits, and MIN // -1, which is one above MAX.
    const zv_int_t values[] = {0, 1, -1, 7, ZV_SMALL_INT_MAX, ZV_SMALL_INT_MIN};
    for (zv_binary_op_t op : ops) {
        Module m;
        Code k(m, "f");
        k.n_pos_args = 2;
        k.args({"a", "b"});
        k.load_fast(0).load_fast(1).binary(op).ret();
        zv_obj_t f = k.make_function();
        for (zv_int_t a : values) {
            for (zv_int_t b : values) {
                // Division by zero gives an exception instead of a value to compare;
                // FramesAreReleasedWhenAnExceptionPassesThrough runs that case.
                if (op == ZV_BINARY_OP_FLOOR_DIVIDE && b == 0) {
                    continue;
                }
                zv_obj_t got = run(f, {si(a), si(b)});
                zv_obj_t want = zv_binary_op(op, si(a), si(b));
                // The comparison goes through repr because a result beyond the small-int range is
                // a separate heap object in got and want, so equal numbers can have different
                // handles.
                EXPECT_EQ(repr(got), repr(want)) << "op " << op << " on " << a << ", " << b;
            }
        }
    }
    // The loop above takes its expected values from the runtime itself. This part compares with
    // literal text, so an overflow mistake shared by the loop and zv_binary_op would still show.
    Module m;
    Code k(m, "g");
    k.load_int(ZV_SMALL_INT_MAX).load_int(1).binary(ZV_BINARY_OP_ADD);
    k.load_int(ZV_SMALL_INT_MIN).load_int(1).binary(ZV_BINARY_OP_SUBTRACT).op_uint(ZV_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(k.make_function())), "(1073741824, -1073741825)");
}

TEST_F(VmBasic, SmallIntConstantsOfEveryEncoding) {
    // Each value through LOAD_CONST_SMALL_INT (or the one-byte form) must
    // come back unchanged.
    const zv_int_t values[] = {0, -16, 47, 48, -17, 100, -100, 200, 8191, -8192, 1000000, -1000000,
                               ZV_SMALL_INT_MAX, ZV_SMALL_INT_MIN};
    // -17 and -16, like 47 and 48, are neighbours, and -8192 and 8191 are the ends of the signed
    // 14-bit range. A form chosen one value too early or too late would return a changed number
    // here.
    for (zv_int_t v : values) {
        Module m;
        Code c(m, "f");
        c.load_int(v).ret();
        zv_obj_t f = c.make_function();
        EXPECT_EQ(run(f), si(v)) << "value " << v;
    }
}

TEST_F(VmBasic, ConstantsNamesAndObjects) {
    Module m;
    zv_obj_t constant = list({si(1)});
    Code c(m, "f");
    // return (False, None, True, 'abc', constant)
    c.op(ZV_BC_LOAD_CONST_FALSE).op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_LOAD_CONST_TRUE);
    c.op_name(ZV_BC_LOAD_CONST_STRING, "abc").load_const(constant);
    // BUILD_TUPLE takes the top five values and makes the deepest one item 0, so the push order is
    // the order in the tuple.
    c.op_uint(ZV_BC_BUILD_TUPLE, 5).ret();
    zv_obj_t f = c.make_function();
    zv_obj_t r = run(f);
    EXPECT_EQ(repr(r), "(False, None, True, 'abc', [1])");
    // This compares handles, not contents. A copy of the list would have the same repr as above
    // and pass that check, but not this one.
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_tuple_t>(r)->items[4], constant) << "LOAD_CONST_OBJ pushes the table's object";
}

// A counting loop: s = 0; i = 0; while i < n: s += i; i += 1; return s.
// `filler` pairs of LOAD_CONST_NONE/POP_TOP lengthen the body so that the
// backward jump needs the two-byte form.
zv_obj_t counting_loop(Code &c, bool short_jumps, int filler) {
    c.n_pos_args = 1;
    c.args({"n"});
    c.load_int(0).store_fast(1).load_int(0).store_fast(2);
    // Label 1 is the loop head, the target of the backward jump; label 2 is the exit. The
    // condition is tested before the body, so n = 0 leaves at once with s = 0.
    c.label(1);
    c.load_fast(2).load_fast(0).binary(ZV_BINARY_OP_LESS);
    if (short_jumps) {
        c.jump_short(ZV_BC_POP_JUMP_IF_FALSE, 2);
    } else {
        c.jump(ZV_BC_POP_JUMP_IF_FALSE, 2);
    }
    // A filler pair pushes one value and pops it again, so the body grows by two opcodes per pair
    // while the stack depth at the jumps stays the same.
    for (int i = 0; i < filler; ++i) {
        c.op(ZV_BC_LOAD_CONST_NONE).op(ZV_BC_POP_TOP);
    }
    c.load_fast(1).load_fast(2).binary(ZV_BINARY_OP_INPLACE_ADD).store_fast(1);
    c.load_fast(2).load_int(1).binary(ZV_BINARY_OP_INPLACE_ADD).store_fast(2);
    if (short_jumps) {
        c.jump_short(ZV_BC_JUMP, 1);
    } else {
        c.jump(ZV_BC_JUMP, 1);
    }
    // The conditional jump pops the comparison result whether or not it jumps, so the stack is
    // empty here and s is the value returned.
    c.label(2).load_fast(1).ret();
    return c.make_function();
}

TEST_F(VmBasic, WhileLoopWithShortAndLongJumps) {
    struct Case {
        bool short_jumps;
        int filler;
    };
    // The short form is paired with the unpadded body, since the padded one is out of its reach.
    // The long form runs on both, because it has to work for small distances as well.
    const Case cases[] = {{true, 0}, {false, 0}, {false, 100}};
    for (const Case &k : cases) {
        Module m;
        Code c(m, "loop");
        zv_obj_t f = counting_loop(c, k.short_jumps, k.filler);
        EXPECT_EQ(run(f, {si(0)}), si(0));
        // The sum of 0 to 9 is 45, and of 0 to 999 it is 499500. A loop that ran one round too
        // many would give 55 here.
        EXPECT_EQ(run(f, {si(10)}), si(45)) << "short=" << k.short_jumps << " filler=" << k.filler;
        EXPECT_EQ(run(f, {si(1000)}), si(499500));
    }
}

TEST_F(VmBasic, ShortCircuitJumpsKeepOrDropTheValue) {
    // `a or b` and `a and b` through the *_OR_POP jumps.
    struct Case {
        uint8_t op;
        zv_obj_t a;
        zv_obj_t b;
        zv_obj_t expect;
    };
    const Case cases[] = {
        {ZV_BC_JUMP_IF_TRUE_OR_POP, si(0), si(7), si(7)},
        {ZV_BC_JUMP_IF_TRUE_OR_POP, si(3), si(7), si(3)},
        {ZV_BC_JUMP_IF_FALSE_OR_POP, si(0), si(7), si(0)},
        {ZV_BC_JUMP_IF_FALSE_OR_POP, si(3), si(7), si(7)},
        {ZV_BC_JUMP_IF_FALSE_OR_POP, zv_const_none, si(7), zv_const_none},
    };
    // With JUMP_IF_TRUE_OR_POP, a = 0 is false, so it is popped and b = 7 is loaded; a = 3 is
    // true, so it stays and the jump skips b. JUMP_IF_FALSE_OR_POP does the reverse.
    for (const Case &k : cases) {
        Module m;
        Code c(m, "f");
        c.n_pos_args = 2;
        c.args({"a", "b"});
        // Both paths must arrive at label 1 with one value on the stack: the kept a, or b pushed
        // after a was popped. The shared ret returns whichever it is.
        c.load_fast(0).jump(k.op, 1).load_fast(1).label(1).ret();
        zv_obj_t f = c.make_function();
        EXPECT_EQ(run(f, {k.a, k.b}), k.expect) << repr(k.a) << " op " << int(k.op);
    }
}

TEST_F(VmBasic, PopJumpIfTrueUsesTruthValue) {
    Module m;
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"x"});
    // return 1 if x else 2
    c.load_fast(0).jump(ZV_BC_POP_JUMP_IF_TRUE, 1).load_int(2).ret().label(1).load_int(1).ret();
    zv_obj_t f = c.make_function();
    // A list is false when it is empty, whatever its items are: [] takes the fall-through and
    // returns 2, while [0] has one item and returns 1 although the item itself is false.
    EXPECT_EQ(run(f, {list({})}), si(2));
    EXPECT_EQ(run(f, {list({si(0)})}), si(1));
    EXPECT_EQ(run(f, {zv_const_none}), si(2));
}

TEST_F(VmBasic, ForLoopOverStackIteratorAndHeapIterator) {
    // for x in seq: s = s * 10 + x
    Module m;
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"seq"});
    c.load_int(0).store_fast(1);
    // GET_ITER_STACK replaces the sequence with a group of iterator slots that stays on the stack
    // during the loop. FOR_ITER pushes the next item above them, and at the end it removes them
    // and jumps to label 2.
    c.load_fast(0).op(ZV_BC_GET_ITER_STACK);
    c.label(1).jump(ZV_BC_FOR_ITER, 2).store_fast(2);
    c.load_fast(1).load_int(10).binary(ZV_BINARY_OP_MULTIPLY).load_fast(2).binary(ZV_BINARY_OP_ADD).store_fast(1);
    c.jump(ZV_BC_JUMP, 1);
    c.label(2).load_fast(1).ret();
    zv_obj_t f = c.make_function();
    // The digits show order and count at once: from 1, 2, 3 the sum goes 0 * 10 + 1 = 1, then 12,
    // then 123. A skipped, repeated or swapped item gives another number.
    EXPECT_EQ(run(f, {list({si(1), si(2), si(3)})}), si(123)) << "list: iterator built in the stack slots";
    EXPECT_EQ(run(f, {tuple({si(4), si(5)})}), si(45));
    EXPECT_EQ(run(f, {list({})}), si(0));
    // An iterator object is its own iterator: the slots then hold a handle.
    zv_obj_t seq = list({si(7), si(8)});
    zv_obj_t it = zv_getiter(seq, nullptr);
    // This call uses up the iterator. Passing the same object to a second run would find no items,
    // unlike the lists above, which can be iterated again.
    EXPECT_EQ(run(f, {it}), si(78));
    // A native iterator that raises StopIteration instead of answering the
    // stop marker ends the loop the same way.
    EXPECT_EQ(run(f, {new_raising_iter(4)}), si(123));
}

TEST_F(VmBasic, GetIterMakesAHeapIterator) {
    Module m;
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"seq"});
    c.load_fast(0).op(ZV_BC_GET_ITER).ret();
    zv_obj_t f = c.make_function();
    zv_obj_t seq = list({si(1), si(2)});
    zv_obj_t it = run(f, {seq});
    // The iterator outlives the frame that made it, which an iterator built in stack slots could
    // not do. It is therefore advanced from here, after the function has returned.
    ASSERT_TRUE(zv_obj_is_obj(it));
    EXPECT_NE(it, seq);
    EXPECT_EQ(zv_iternext(it), si(1));
    EXPECT_EQ(zv_iternext(it), si(2));
    // Exhaustion is reported by the null object as a return value, with no exception to catch.
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
}

TEST_F(VmBasic, StackManipulation) {
    Module m;
    Code c(m, "f");
    // (1, 2, 3) ROT_THREE -> (3, 1, 2); DUP_TOP_TWO -> (3, 1, 2, 1, 2);
    // ROT_TWO -> (3, 1, 2, 2, 1); DUP_TOP -> (..., 1, 1); POP_TOP
    c.load_int(1).load_int(2).load_int(3).op(ZV_BC_ROT_THREE).op(ZV_BC_DUP_TOP_TWO).op(ZV_BC_ROT_TWO);
    // After ROT_TWO there are five values; two DUP_TOP make seven and POP_TOP leaves six, the
    // number BUILD_TUPLE takes. A miscounted opcode would shift the whole tuple.
    c.op(ZV_BC_DUP_TOP).op(ZV_BC_DUP_TOP).op(ZV_BC_POP_TOP).op_uint(ZV_BC_BUILD_TUPLE, 6).ret();
    EXPECT_EQ(repr(run(c.make_function())), "(3, 1, 2, 2, 1, 1)");
}

TEST_F(VmBasic, BuildersAndSubscripts) {
    Module m;
    Code c(m, "f");
    c.n_state = 12;
    // l = [10, 20, 30]; l[1] = 5; d = {7: l[2]}; return (l, d, (), [])
    c.load_int(10).load_int(20).load_int(30).op_uint(ZV_BC_BUILD_LIST, 3).store_fast(0);
    // STORE_SUBSCR expects the value deepest, then the object, then the index on top: 5, l, 1
    // stands for l[1] = 5.
    c.load_int(5).load_fast(0).load_int(1).op(ZV_BC_STORE_SUBSCR);
    // STORE_MAP wants the value below the key, here l[2] = 30 and then 7. It leaves the dict on
    // the stack, which the following store_fast(1) relies on.
    c.op_uint(ZV_BC_BUILD_MAP, 1).load_fast(0).load_int(2).op(ZV_BC_LOAD_SUBSCR).load_int(7).op(ZV_BC_STORE_MAP);
    c.store_fast(1);
    // With a count of 0 the builders push an empty object and consume nothing. If they took
    // anything, l or d would be missing from the four values gathered below.
    c.load_fast(0).load_fast(1).op_uint(ZV_BC_BUILD_TUPLE, 0).op_uint(ZV_BC_BUILD_LIST, 0);
    c.op_uint(ZV_BC_BUILD_TUPLE, 4).ret();
    zv_obj_t r = run(c.make_function());
    zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(r);
    ASSERT_EQ(t->len, 4u);
    EXPECT_EQ(repr(t->items[0]), "[10, 5, 30]");
    ASSERT_TRUE(zv_obj_is_exact_type(t->items[1], &zv_type_dict));
    zv_map_t *map = &ZV_OBJ_TO_PTR<zv_obj_dict_t>(t->items[1])->map;
    EXPECT_EQ(map->used, 1u);
    // A plain lookup adds nothing and gives null for an absent key, hence the assertion before the
    // pointer is used.
    zv_map_elem_t *e = zv_map_lookup(map, si(7), ZV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, si(30));
    EXPECT_EQ(repr(t->items[2]), "()");
    EXPECT_EQ(repr(t->items[3]), "[]");
}

TEST_F(VmBasic, ComprehensionStores) {
    // [x * 2 for x in seq] and {x: x + 1 for x in seq}, with the collection
    // below the iterator slots as the compiler lays them out.
    for (int kind : {0, 1}) {
        Module m;
        Code c(m, "<comp>");
        c.n_pos_args = 1;
        c.args({"seq"});
        // The collection is pushed before the iterator, so it lies under the slots, and once
        // FOR_ITER has dropped them at label 2 it is the value that ret returns.
        c.op_uint(kind == 0 ? ZV_BC_BUILD_LIST : ZV_BC_BUILD_MAP, 0);
        c.load_fast(0).op(ZV_BC_GET_ITER_STACK);
        c.label(1).jump(ZV_BC_FOR_ITER, 2).store_fast(1);
        if (kind == 0) {
            c.load_fast(1).load_int(2).binary(ZV_BINARY_OP_MULTIPLY);
            // The low two bits of the operand select the collection (0 for a list, 1 for a dict)
            // and the rest is the depth. This gives 5 * 4 + 0 = 20, and the dict form below gives
            // 6 * 4 + 1 = 25.
            c.op_uint(ZV_BC_STORE_COMP, (5u << 2) | 0);  // the list is 5 below: 4 iterator slots + item
        } else {
            // The value x + 1 is pushed first and the key x last, the same order that STORE_MAP
            // takes.
            c.load_fast(1).load_int(1).binary(ZV_BINARY_OP_ADD).load_fast(1);
            c.op_uint(ZV_BC_STORE_COMP, (6u << 2) | 1);  // value and key above the slots
        }
        c.jump(ZV_BC_JUMP, 1).label(2).ret();
        zv_obj_t r = run(c.make_function(), {list({si(1), si(2), si(3)})});
        if (kind == 0) {
            EXPECT_EQ(repr(r), "[2, 4, 6]");
        } else {
            // The dict is checked by lookup and not by repr, so the test does not depend on the
            // order of entries in the hash table.
            zv_map_t *map = &ZV_OBJ_TO_PTR<zv_obj_dict_t>(r)->map;
            EXPECT_EQ(map->used, 3u);
            for (zv_int_t k = 1; k <= 3; ++k) {
                zv_map_elem_t *e = zv_map_lookup(map, si(k), ZV_MAP_LOOKUP);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->value, si(k + 1));
            }
        }
    }
}

TEST_F(VmBasic, Unpacking) {
    Module m;
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"seq"});
    c.n_state = 12;
    // a, *b, c = seq; return (a, b, c)
    c.load_fast(0).op_uint(ZV_BC_UNPACK_EX, 1 | (1 << 8)).store_fast(1).store_fast(2).store_fast(3);
    // The stores run from the leftmost target to the rightmost, so locals 1, 2 and 3 hold a, b and
    // c. Loading them in that order gives a tuple that shows which target got what.
    c.load_fast(1).load_fast(2).load_fast(3).op_uint(ZV_BC_BUILD_TUPLE, 3).ret();
    zv_obj_t f = c.make_function();
    EXPECT_EQ(repr(run(f, {list({si(1), si(2), si(3), si(4)})})), "(1, [2, 3], 4)");
    // The two plain targets need at least two items. One item is too few even though the starred
    // target could be left empty.
    EXPECT_EQ(message_of(run_raises(f, {tuple({si(1)})})), "ValueError: need more than 1 values to unpack");

    Code d(m, "g");
    d.n_pos_args = 1;
    d.args({"seq"});
    // x, y = seq; return y - x
    d.load_fast(0).op_uint(ZV_BC_UNPACK_SEQUENCE, 2).store_fast(1).store_fast(2);
    d.load_fast(2).load_fast(1).binary(ZV_BINARY_OP_SUBTRACT).ret();
    zv_obj_t g = d.make_function();
    // x = 10 and y = 3 give 3 - 10 = -7; targets filled in the wrong order would give 7.
    EXPECT_EQ(run(g, {tuple({si(10), si(3)})}), si(-7));
    EXPECT_EQ(message_of(run_raises(g, {list({si(1), si(2), si(3)})})),
              "ValueError: too many values to unpack (expected 2)");
}

TEST_F(VmBasic, UnboundLocalsRaiseNameError) {
    const std::string expect = "NameError: local variable referenced before assignment";
    Module m;
    {
        Code c(m, "f");
        // Nothing has been assigned to local 3, so its slot is still unbound. The load must notice
        // this and raise instead of pushing an empty slot.
        c.load_fast(3).ret();
        EXPECT_EQ(message_of(run_raises(c.make_function())), expect) << "LOAD_FAST_MULTI";
    }
    {
        Code c(m, "f");
        c.n_state = 24;
        // The first load of local 20 succeeds and leaves 1 on the stack; the load after
        // DELETE_FAST raises. n_state is raised to 24 above because local 20 must lie inside the
        // frame.
        c.load_int(1).store_fast(20).load_fast(20).op_uint(ZV_BC_DELETE_FAST, 20).load_fast(20).ret();
        EXPECT_EQ(message_of(run_raises(c.make_function())), expect) << "LOAD_FAST_N after DELETE_FAST";
    }
    {
        Code c(m, "f");
        c.op_uint(ZV_BC_DELETE_FAST, 0).load_int(0).ret();
        EXPECT_EQ(message_of(run_raises(c.make_function())), expect) << "DELETE_FAST of an unbound local";
    }
    {
        Code c(m, "f");
        c.n_state = 24;
        c.load_int(9).store_fast(17).load_fast(17).ret();
        EXPECT_EQ(run(c.make_function()), si(9)) << "locals above 15 through the _N forms";
    }
}

TEST_F(VmBasic, CellsHoldArgumentsAndLocals) {
    Module m;
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"a"});
    // A cell replaces the plain local slot of the same number, and the DEREF opcodes name it by
    // that number. Cell 0 starts with the argument a; cell 1 starts without a value.
    c.cell(0).cell(1);
    // b = a + 1 (through cells); r = b; del b; return (r, a)
    c.op_uint(ZV_BC_LOAD_DEREF, 0).load_int(1).binary(ZV_BINARY_OP_ADD).op_uint(ZV_BC_STORE_DEREF, 1);
    // r receives the value 42 and not the cell, so emptying cell 1 afterwards does not affect it.
    c.op_uint(ZV_BC_LOAD_DEREF, 1).store_fast(2).op_uint(ZV_BC_DELETE_DEREF, 1);
    c.load_fast(2).op_uint(ZV_BC_LOAD_DEREF, 0).op_uint(ZV_BC_BUILD_TUPLE, 2).ret();
    zv_obj_t f = c.make_function();
    EXPECT_EQ(repr(run(f, {si(41)})), "(42, 41)");

    Code d(m, "g");
    // The cell itself exists here but holds nothing. Loading from it, and deleting it in the next
    // function, must check the content and not just that there is a cell.
    d.cell(0);
    d.op_uint(ZV_BC_LOAD_DEREF, 0).ret();
    EXPECT_EQ(message_of(run_raises(d.make_function())), "NameError: local variable referenced before assignment");
    Code e(m, "h");
    e.cell(0);
    e.op_uint(ZV_BC_DELETE_DEREF, 0).load_int(0).ret();
    EXPECT_EQ(message_of(run_raises(e.make_function())), "NameError: local variable referenced before assignment");
}

TEST_F(VmBasic, AttributeStoresAndLoads) {
    Module m;
    // e.__cause__ = c; return e.__cause__
    Code c(m, "f");
    c.n_pos_args = 2;
    c.args({"e", "c"});
    // STORE_ATTR expects the value below the object, so c is pushed before e.
    c.load_fast(1).load_fast(0).op_name(ZV_BC_STORE_ATTR, "__cause__");
    c.load_fast(0).op_name(ZV_BC_LOAD_ATTR, "__cause__").ret();
    zv_obj_t f = c.make_function();
    zv_obj_t e = zv_obj_new_exception(&zv_type_ValueError);
    zv_obj_t cause = zv_obj_new_exception(&zv_type_KeyError);
    EXPECT_EQ(run(f, {e, cause}), cause);
    EXPECT_EQ(message_of(run_raises(f, {si(1), cause})), "AttributeError: can't set attribute '__cause__'");

    Code d(m, "g");
    d.n_pos_args = 1;
    d.args({"x"});
    d.load_fast(0).op_name(ZV_BC_LOAD_ATTR, "missing").ret();
    EXPECT_EQ(message_of(run_raises(d.make_function(), {e})),
              "AttributeError: 'ValueError' object has no attribute 'missing'");
    Code k(m, "h");
    k.n_pos_args = 1;
    k.args({"x"});
    // The error comes from LOAD_METHOD while it looks the name up on the int, so CALL_METHOD is
    // not reached. The message has the same form as the one from LOAD_ATTR above.
    k.load_fast(0).load_method("missing").call_method(0).ret();
    EXPECT_EQ(message_of(run_raises(k.make_function(), {si(3)})),
              "AttributeError: 'int' object has no attribute 'missing'");
}

// A native sequence that records the slices it is subscripted with: whether
// each lay in the collected heap, and its start, stop and step.
struct slice_probe_t {
    zv_obj_base_t base;
};
// Filled by slice_probe_subscr across calls, so a test must clear it before each function whose
// record it compares.
std::string g_slices;
// One handler serves loads and stores: value is the sentinel for a load and the object being
// stored otherwise. It writes the slice's fields out as text during the call, because a slice on
// the stack does not last beyond it. Start and stop must be small ints; a missing step is printed
// as -99.
zv_obj_t slice_probe_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    // A local picture of the slice object: header, then start, stop and step. The index is cast to
    // it, so the field order here must match the real slice type.
    struct slice_view_t {
        zv_obj_base_t base;
        zv_obj_t start, stop, step;
    };
    const slice_view_t *s = ZV_OBJ_TO_PTR<slice_view_t>(index);
    CapturePrint cap;
    zv_printf(&cap.print, "%s:%d:%d:%d:%s ", gc_ptr_on_heap(s) ? "heap" : "stack",
              static_cast<int>(zv_obj_small_int_value(s->start)), static_cast<int>(zv_obj_small_int_value(s->stop)),
              s->step == zv_const_none ? -99 : static_cast<int>(zv_obj_small_int_value(s->step)),
              value == ZV_OBJ_SENTINEL ? "load" : "store");
    g_slices += cap.text;
    return value == ZV_OBJ_SENTINEL ? zv_obj_new_small_int(42) : zv_const_none;
}
// The two probe types share one handler and differ in this flag alone, which tells the interpreter
// that the type does not keep the slice after the call.
ZV_DEFINE_CONST_OBJ_TYPE(slice_probe_stack_type, ZV_QSTR_object, ZV_TYPE_FLAG_STACK_SLICE_OK, subscr,
                         slice_probe_subscr);
ZV_DEFINE_CONST_OBJ_TYPE(slice_probe_heap_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, subscr, slice_probe_subscr);

TEST_F(VmBasic, SliceSubscriptsOfNativeSequencesUseAStackSlice) {
    // The symbol is declared weak, so its address is null when no slice type is linked in. The
    // test then skips instead of failing at link time.
    if (&zv_type_slice == nullptr) {
        GTEST_SKIP() << "no slice type in the firmware yet";
    }
    g_slices.clear();
    Module m;
    // r = obj[1:5]; obj[2:8:3] = 0; return r
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"obj"});
    // BUILD_SLICE 2 takes start and stop, and 3 takes a step as well. The slice then sits on top
    // as the index, where LOAD_SUBSCR and STORE_SUBSCR look for it.
    c.load_fast(0).load_int(1).load_int(5).op_uint(ZV_BC_BUILD_SLICE, 2).op(ZV_BC_LOAD_SUBSCR).store_fast(1);
    c.load_int(0).load_fast(0).load_int(2).load_int(8).load_int(3).op_uint(ZV_BC_BUILD_SLICE, 3);
    c.op(ZV_BC_STORE_SUBSCR).load_fast(1).ret();
    zv_obj_t f = c.make_function();
    zv_obj_base_t *stack_ok = zv_obj_malloc<zv_obj_base_t>(&slice_probe_stack_type);
    EXPECT_EQ(run(f, {ZV_OBJ_FROM_PTR(stack_ok)}), si(42));
    EXPECT_EQ(g_slices, "stack:1:5:-99:load stack:2:8:3:store ");
    // A type that may keep the slice gets a heap slice object.
    g_slices.clear();
    zv_obj_base_t *heap = zv_obj_malloc<zv_obj_base_t>(&slice_probe_heap_type);
    EXPECT_EQ(run(f, {ZV_OBJ_FROM_PTR(heap)}), si(42));
    EXPECT_EQ(g_slices, "heap:1:5:-99:load heap:2:8:3:store ");
}

// ---------------------------------------------------------------------------
// Calls

// record(*args, **kw) -> (args tuple, flat list of key, value, ...)
zv_obj_t record(size_t n_args, const zv_obj_t *args, zv_map_t *kw) {
    zv_obj_t items[2];
    items[0] = zv_obj_new_tuple(n_args, args);
    items[1] = zv_obj_new_list(0, nullptr);
    // The walk covers alloc, not used, because filled slots can lie anywhere in the table with
    // gaps between them. Pairs therefore come out in table order, which matters to a test that
    // passes several keywords.
    for (size_t i = 0; i < kw->alloc; ++i) {
        if (zv_map_slot_is_filled(&kw->table[i])) {
            zv_obj_list_append(items[1], kw->table[i].key);
            zv_obj_list_append(items[1], kw->table[i].value);
        }
    }
    return zv_obj_new_tuple(2, items);
}
// The minimum argument count is 0, so a call made up of ** arguments alone is accepted too.
constexpr zv_obj_fun_builtin_var_t record_obj = zv_fun_var(0, record);

TEST_F(VmBasic, CallsWithKeywordsAndNestedByteCodeFunctions) {
    Module m;
    // def inner(a, b): return a - b
    Code ic(m, "inner");
    ic.n_pos_args = 2;
    ic.args({"a", "b"});
    ic.load_fast(0).load_fast(1).binary(ZV_BINARY_OP_SUBTRACT).ret();
    zv_obj_t inner = ic.make_function();

    // def outer(): return (inner(10, b=3), record(1, k=2))
    Code oc(m, "outer");
    // In call(1, 1) the first count is positional arguments and the second is keyword pairs, each
    // pushed as name then value. b = 3 lands in the second parameter, so inner returns 10 - 3 = 7.
    oc.load_const(inner).load_int(10).op_name(ZV_BC_LOAD_CONST_STRING, "b").load_int(3).call(1, 1);
    oc.load_const(ZV_OBJ_FROM_PTR(&record_obj)).load_int(1).op_name(ZV_BC_LOAD_CONST_STRING, "k").load_int(2);
    oc.call(1, 1).op_uint(ZV_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(oc.make_function())), "(7, ((1,), ['k', 2]))");
    EXPECT_EQ(zv_pystack_usage(), 0u) << "both frames released";
}

TEST_F(VmBasic, MethodCallsBindSelf) {
    Module m;
    Code c(m, "f");
    c.n_pos_args = 1;
    c.args({"cm"});
    // return cm.__enter__()  (LOAD_METHOD / CALL_METHOD) and cm.__enter__ as
    // an attribute (a bound method) called with no arguments
    c.load_fast(0).load_method("__enter__").call_method(0);
    // LOAD_ATTR yields a single callable that already carries self, so the plain call form is
    // used; LOAD_METHOD goes with call_method. The results add up to 21 + 21 = 42.
    c.load_fast(0).op_name(ZV_BC_LOAD_ATTR, "__enter__").call(0);
    c.binary(ZV_BINARY_OP_ADD).ret();
    EXPECT_EQ(run(c.make_function(), {new_test_cm(21, false)}), si(42));
    EXPECT_EQ(g_log, "enter21 enter21 ");
}

TEST_F(VmBasic, StarArguments) {
    Module m;
    zv_obj_t rec = ZV_OBJ_FROM_PTR(&record_obj);
    // Two `**` dicts of one key each (so the order of the pairs is fixed):
    // an interned key and a heap string that the call interns.
    zv_obj_dict_t *d1 = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
    zv_map_init(&d1->map, 1);
    zv_map_lookup(&d1->map, qs("x"), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(5);
    zv_obj_t kw1 = ZV_OBJ_FROM_PTR(d1);
    zv_obj_dict_t *d2 = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
    zv_map_init(&d2->map, 1);
    zv_obj_t heap_key = zv_obj_new_str("heap_key_not_interned_yet", 25);
    // If this string were already interned, the check at the end that the callee sees an interned
    // name would prove nothing about the call.
    ASSERT_FALSE(zv_obj_is_qstr(heap_key));
    zv_map_lookup(&d2->map, heap_key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(6);
    zv_obj_t kw2 = ZV_OBJ_FROM_PTR(d2);
    zv_obj_t seq = list({si(1), si(2)});
    zv_obj_t it = zv_getiter(list({si(7), si(8), si(9)}), nullptr);

    // record(*seq, 3, *(4,), *it, k=0, **kw1, **kw2)
    Code c(m, "f");
    // Twelve values are on the stack when the call starts: the callee, four positionals, three
    // keyword pairs and the star mask.
    c.n_state = 16;
    c.load_const(rec).load_const(seq).load_int(3).load_const(tuple({si(4)})).load_const(it);
    c.op_name(ZV_BC_LOAD_CONST_STRING, "k").load_int(0);
    // A ** mapping takes the place of a keyword pair, with null where the name would be.
    c.op(ZV_BC_LOAD_NULL).load_const(kw1).op(ZV_BC_LOAD_NULL).load_const(kw2);
    // Bit i of the mask marks positional i as starred: 0b1101 covers seq, (4,) and it, but not the
    // plain 3. The operand has 4 positionals in the low byte and 3 keyword pairs from bit 8 up.
    c.load_int(0b1101).op_uint(ZV_BC_CALL_FUNCTION_VAR_KW, 4 | (3 << 8)).ret();
    zv_obj_t r = run(c.make_function());
    EXPECT_EQ(repr(r), "((1, 2, 3, 4, 7, 8, 9), ['k', 0, 'x', 5, 'heap_key_not_interned_yet', 6])");
    zv_obj_list_t *pairs = ZV_OBJ_TO_PTR<zv_obj_list_t>(ZV_OBJ_TO_PTR<zv_obj_tuple_t>(r)->items[1]);
    ASSERT_EQ(pairs->len, 6u);
    EXPECT_TRUE(zv_obj_is_qstr(pairs->items[4])) << "keyword names reach the callee interned";

    // The method form with self: cm.__enter__(*()) binds self first.
    Code d(m, "g");
    d.n_pos_args = 1;
    d.args({"cm"});
    // The mask 1 marks the empty tuple as starred, so it expands to nothing and __enter__ receives
    // self alone. The operand's count of 1 does not include self.
    d.load_fast(0).load_method("__enter__").op_uint(ZV_BC_BUILD_TUPLE, 0).load_int(1);
    d.op_uint(ZV_BC_CALL_METHOD_VAR_KW, 1).ret();
    EXPECT_EQ(run(d.make_function(), {new_test_cm(3, false)}), si(3));
}

TEST_F(VmBasic, StarArgumentsGrowTheirArray) {
    // An iterator without a known length is drained into an array that
    // grows: 200 items from a list iterator.
    Module m;
    zv_obj_t big = zv_obj_new_list(0, nullptr);
    for (int i = 0; i < 200; ++i) {
        zv_obj_list_append(big, si(i));
    }
    zv_obj_t it = zv_getiter(big, nullptr);
    Code c(m, "f");
    // Only bit 1 is set, so the iterator is expanded between the plain -1 and -2, giving 1 + 200 +
    // 1 = 202 arguments.
    c.load_const(ZV_OBJ_FROM_PTR(&record_obj)).load_int(-1).load_const(it).load_int(-2).load_int(0b10);
    c.op_uint(ZV_BC_CALL_FUNCTION_VAR_KW, 3).ret();
    zv_obj_t r = run(c.make_function());
    zv_obj_tuple_t *args = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(ZV_OBJ_TO_PTR<zv_obj_tuple_t>(r)->items[0]);
    ASSERT_EQ(args->len, 202u);
    EXPECT_EQ(args->items[0], si(-1));
    for (size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(args->items[i + 1], si(static_cast<zv_int_t>(i)));
    }
    // The argument after the star must follow the last expanded item, at index 201, even though
    // the array was enlarged while the iterator was being drained.
    EXPECT_EQ(args->items[201], si(-2));
}

TEST_F(VmBasic, StarKeywordMappingMustHaveStringKeys) {
    Module m;
    zv_obj_dict_t *d = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
    zv_map_init(&d->map, 1);
    zv_map_lookup(&d->map, si(1), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(2);
    zv_obj_t kwdict = ZV_OBJ_FROM_PTR(d);
    Code c(m, "f");
    // The mask is pushed even when no positional is starred. The operand 1 << 8 then means no
    // positionals and one keyword pair, the ** mapping.
    c.load_const(ZV_OBJ_FROM_PTR(&record_obj)).op(ZV_BC_LOAD_NULL).load_const(kwdict).load_int(0);
    c.op_uint(ZV_BC_CALL_FUNCTION_VAR_KW, 1 << 8).ret();
    EXPECT_EQ(message_of(run_raises(c.make_function())), "TypeError: can't convert 'int' object to str implicitly");
}

TEST_F(VmBasic, ValuesThatAreNotOpcodesReturnNotImplementedError) {
    for (uint8_t op : {0x00, 0x0f, 0x1d, 0x38, 0x41, 0x4c, 0x60, 0x6a, 0xd4, 0xfa, 0xff}) {
        Module m;
        Code c(m, "f");
        // The line number is set so that a traceback entry could name it, and a value is pushed so
        // that ret would succeed if the loop skipped the unknown byte.
        c.line(3).load_int(1).op(op).ret();
        zv_obj_t exc = run_raises(c.make_function());
        EXPECT_EQ(message_of(exc), "NotImplementedError: opcode") << "value " << int(op);
        EXPECT_TRUE(traceback_of(exc).empty()) << "no traceback entry for an unknown opcode";
    }
}

TEST_F(VmBasic, FramesAreReleasedWhenAnExceptionPassesThrough) {
    Module m;
    // def inner(): return 1 // 0
    Code ic(m, "inner");
    ic.line(2).load_int(1).load_int(0).binary(ZV_BINARY_OP_FLOOR_DIVIDE).ret();
    zv_obj_t inner = ic.make_function();
    // def outer(): return inner() + 1
    Code oc(m, "outer");
    oc.line(5).load_const(inner).call(0).load_int(1).binary(ZV_BINARY_OP_ADD).ret();
    zv_obj_t outer = oc.make_function();
    // Both frames must be given back while the exception unwinds, so usage is compared with its
    // value from before the call.
    size_t before = zv_pystack_usage();
    zv_obj_t exc = run_raises(outer);
    EXPECT_EQ(message_of(exc), "ZeroDivisionError: division by zero");
    EXPECT_EQ(zv_pystack_usage(), before);
    // Entries run from the innermost frame outwards, with the lines set by line(2) and line(5).
    EXPECT_EQ(traceback_of(exc), (std::vector<std::string>{"test.py:2:inner", "test.py:5:outer"}));
    // And the Python stack is usable again.
    Code ok(m, "ok");
    ok.load_int(5).ret();
    EXPECT_EQ(run(ok.make_function()), si(5));
}

TEST_F(VmBasic, RunawayRecursionStopsWithRuntimeError) {
    Module m;
    // def f(): return f()  (f reached through the constant table)
    Code c(m, "f");
    // The function object does not exist until its code has been assembled, so a null entry
    // reserves the index in the constant table. It is replaced by f below, which must happen
    // before the first run.
    size_t self_index = m.obj(ZV_OBJ_NULL);
    c.op_uint(ZV_BC_LOAD_CONST_OBJ, self_index).call(0).ret();
    zv_obj_t f = c.make_function();
    m.ctx->constants.obj_table[self_index] = f;
    zv_obj_t exc = run_raises(f);
    // The match is on the exception type; the text is printed on failure but not compared.
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_RuntimeError)) << message_of(exc);
    EXPECT_EQ(zv_pystack_usage(), 0u);
    // The frames were all released: a plain call still works.
    Code d(m, "g");
    d.load_int(5).ret();
    EXPECT_EQ(run(d.make_function()), si(5));
}

}  // namespace

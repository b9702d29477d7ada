// The opcode table of the byte code: one list from which the opcode
// constants, the emitter's operand encoding, the decoder, the disassembler,
// the verifier and the interpreter's 256-entry dispatch table are all
// derived.
//
// Each row of ZV_BC_FOR_EACH_OPCODE is
//   X(NAME, value, count, operand, pops, pushes, stack, peak, flags)
// - value, count: the first opcode byte and how many consecutive byte values
//   the row covers (the _MULTI rows carry their argument in the opcode);
// - operand: what follows the opcode byte (zv_bc_operand_t);
// - pops, pushes: the values taken from and left on the value stack; for a
//   row whose stack rule is not FIXED, pops is the part that does not depend
//   on the operand (see zv_bc_stack_t);
// - peak: stack slots used above the depth before the instruction while it
//   runs, beyond what it leaves (0 for nearly all);
// - flags: ZV_BC_FLAG_* (control flow).
#pragma once

#include <cstddef>
#include <cstdint>

// What follows the opcode byte.
enum class zv_bc_operand_t : uint8_t {
    NONE,          // nothing
    QSTR,          // unsigned varint: an index into the module's name table
    UINT,          // unsigned varint
    SINT,          // signed varint (small-int constant)
    OBJ,           // unsigned varint: an index into the module's constant table
    CHILD,         // unsigned varint: an index into the code's child table
    CHILD_BYTE,    // a child index, then one raw byte (closed-over cell count)
    JUMP_SIGNED,   // signed jump offset (1 or 2 bytes)
    JUMP_FORWARD,  // unsigned jump offset (1 or 2 bytes)
    JUMP_SIGNED_BYTE,  // signed jump offset, then one raw byte (unwind count)
};

// How the stack effect follows from the operand.
enum class zv_bc_stack_t : uint8_t {
    FIXED,        // pops, pushes as given
    BUILD,        // pops n (the uint operand) more
    CLOSURE,      // pops c (the extra byte) more
    STORE_COMP,   // pops 1, or 2 for a dictionary (kind 1 in the operand)
    UNPACK_SEQ,   // pushes n (the operand) instead of `pushes`
    UNPACK_EX,    // pushes before + after + 1 (the operand's two bytes)
    CALL,         // pops npos + 2 * nkw more (operand npos | nkw << 8)
};

enum : uint8_t {
    ZV_BC_FLAG_NONE = 0,
    // Control never reaches the next instruction (the emitter suppresses the
    // code that follows until a label).
    ZV_BC_FLAG_NO_FALLTHROUGH = 1,
    // Control may continue at the operand's jump target.
    ZV_BC_FLAG_JUMP = 2,
};

#define ZV_BC_FOR_EACH_OPCODE(X)                                                              \
    X(LOAD_CONST_STRING, 0x10, 1, QSTR, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                      \
    X(LOAD_NAME, 0x11, 1, QSTR, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                              \
    X(LOAD_GLOBAL, 0x12, 1, QSTR, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(LOAD_ATTR, 0x13, 1, QSTR, 1, 1, FIXED, 0, ZV_BC_FLAG_NONE)                              \
    X(LOAD_METHOD, 0x14, 1, QSTR, 1, 2, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(LOAD_SUPER_METHOD, 0x15, 1, QSTR, 3, 2, FIXED, 0, ZV_BC_FLAG_NONE)                      \
    X(STORE_NAME, 0x16, 1, QSTR, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                             \
    X(STORE_GLOBAL, 0x17, 1, QSTR, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                           \
    X(STORE_ATTR, 0x18, 1, QSTR, 2, 0, FIXED, 0, ZV_BC_FLAG_NONE)                             \
    X(DELETE_NAME, 0x19, 1, QSTR, 0, 0, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(DELETE_GLOBAL, 0x1a, 1, QSTR, 0, 0, FIXED, 0, ZV_BC_FLAG_NONE)                          \
    X(IMPORT_NAME, 0x1b, 1, QSTR, 2, 1, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(IMPORT_FROM, 0x1c, 1, QSTR, 1, 2, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(MAKE_CLOSURE, 0x20, 1, CHILD_BYTE, 0, 1, CLOSURE, 0, ZV_BC_FLAG_NONE)                   \
    X(MAKE_CLOSURE_DEFARGS, 0x21, 1, CHILD_BYTE, 2, 1, CLOSURE, 0, ZV_BC_FLAG_NONE)           \
    X(LOAD_CONST_SMALL_INT, 0x22, 1, SINT, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                   \
    X(LOAD_CONST_OBJ, 0x23, 1, OBJ, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                          \
    X(LOAD_FAST_N, 0x24, 1, UINT, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(LOAD_DEREF, 0x25, 1, UINT, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                             \
    X(STORE_FAST_N, 0x26, 1, UINT, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                           \
    X(STORE_DEREF, 0x27, 1, UINT, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(DELETE_FAST, 0x28, 1, UINT, 0, 0, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(DELETE_DEREF, 0x29, 1, UINT, 0, 0, FIXED, 0, ZV_BC_FLAG_NONE)                           \
    X(BUILD_TUPLE, 0x2a, 1, UINT, 0, 1, BUILD, 0, ZV_BC_FLAG_NONE)                            \
    X(BUILD_LIST, 0x2b, 1, UINT, 0, 1, BUILD, 0, ZV_BC_FLAG_NONE)                             \
    X(BUILD_MAP, 0x2c, 1, UINT, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                              \
    X(BUILD_SET, 0x2d, 1, UINT, 0, 1, BUILD, 0, ZV_BC_FLAG_NONE)                              \
    X(BUILD_SLICE, 0x2e, 1, UINT, 0, 1, BUILD, 0, ZV_BC_FLAG_NONE)                            \
    X(STORE_COMP, 0x2f, 1, UINT, 0, 0, STORE_COMP, 0, ZV_BC_FLAG_NONE)                        \
    X(UNPACK_SEQUENCE, 0x30, 1, UINT, 1, 0, UNPACK_SEQ, 0, ZV_BC_FLAG_NONE)                   \
    X(UNPACK_EX, 0x31, 1, UINT, 1, 1, UNPACK_EX, 0, ZV_BC_FLAG_NONE)                          \
    X(MAKE_FUNCTION, 0x32, 1, CHILD, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                         \
    X(MAKE_FUNCTION_DEFARGS, 0x33, 1, CHILD, 2, 1, FIXED, 0, ZV_BC_FLAG_NONE)                 \
    X(CALL_FUNCTION, 0x34, 1, UINT, 1, 1, CALL, 0, ZV_BC_FLAG_NONE)                           \
    X(CALL_FUNCTION_VAR_KW, 0x35, 1, UINT, 2, 1, CALL, 0, ZV_BC_FLAG_NONE)                    \
    X(CALL_METHOD, 0x36, 1, UINT, 2, 1, CALL, 0, ZV_BC_FLAG_NONE)                             \
    X(CALL_METHOD_VAR_KW, 0x37, 1, UINT, 3, 1, CALL, 0, ZV_BC_FLAG_NONE)                      \
    X(UNWIND_JUMP, 0x40, 1, JUMP_SIGNED_BYTE, 0, 0, FIXED, 2,                                 \
      ZV_BC_FLAG_JUMP | ZV_BC_FLAG_NO_FALLTHROUGH)                                            \
    X(JUMP, 0x42, 1, JUMP_SIGNED, 0, 0, FIXED, 0, ZV_BC_FLAG_JUMP | ZV_BC_FLAG_NO_FALLTHROUGH) \
    X(POP_JUMP_IF_TRUE, 0x43, 1, JUMP_SIGNED, 1, 0, FIXED, 0, ZV_BC_FLAG_JUMP)                \
    X(POP_JUMP_IF_FALSE, 0x44, 1, JUMP_SIGNED, 1, 0, FIXED, 0, ZV_BC_FLAG_JUMP)               \
    X(JUMP_IF_TRUE_OR_POP, 0x45, 1, JUMP_FORWARD, 1, 0, FIXED, 0, ZV_BC_FLAG_JUMP)            \
    X(JUMP_IF_FALSE_OR_POP, 0x46, 1, JUMP_FORWARD, 1, 0, FIXED, 0, ZV_BC_FLAG_JUMP)           \
    X(SETUP_WITH, 0x47, 1, JUMP_FORWARD, 1, 3, FIXED, 3, ZV_BC_FLAG_NONE)                     \
    X(SETUP_EXCEPT, 0x48, 1, JUMP_FORWARD, 0, 0, FIXED, 0, ZV_BC_FLAG_NONE)                   \
    X(SETUP_FINALLY, 0x49, 1, JUMP_FORWARD, 0, 0, FIXED, 0, ZV_BC_FLAG_NONE)                  \
    X(POP_EXCEPT_JUMP, 0x4a, 1, JUMP_FORWARD, 0, 0, FIXED, 0,                                 \
      ZV_BC_FLAG_JUMP | ZV_BC_FLAG_NO_FALLTHROUGH)                                            \
    X(FOR_ITER, 0x4b, 1, JUMP_FORWARD, 0, 1, FIXED, 0, ZV_BC_FLAG_JUMP)                       \
    X(LOAD_CONST_FALSE, 0x50, 1, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                       \
    X(LOAD_CONST_NONE, 0x51, 1, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                        \
    X(LOAD_CONST_TRUE, 0x52, 1, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                        \
    X(LOAD_NULL, 0x53, 1, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                              \
    X(LOAD_BUILD_CLASS, 0x54, 1, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                       \
    X(LOAD_SUBSCR, 0x55, 1, NONE, 2, 1, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(STORE_SUBSCR, 0x56, 1, NONE, 3, 0, FIXED, 0, ZV_BC_FLAG_NONE)                           \
    X(DUP_TOP, 0x57, 1, NONE, 1, 2, FIXED, 0, ZV_BC_FLAG_NONE)                                \
    X(DUP_TOP_TWO, 0x58, 1, NONE, 2, 4, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(POP_TOP, 0x59, 1, NONE, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                                \
    X(ROT_TWO, 0x5a, 1, NONE, 2, 2, FIXED, 0, ZV_BC_FLAG_NONE)                                \
    X(ROT_THREE, 0x5b, 1, NONE, 3, 3, FIXED, 0, ZV_BC_FLAG_NONE)                              \
    X(WITH_CLEANUP, 0x5c, 1, NONE, 3, 1, FIXED, 2, ZV_BC_FLAG_NONE)                           \
    X(END_FINALLY, 0x5d, 1, NONE, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(GET_ITER, 0x5e, 1, NONE, 1, 1, FIXED, 0, ZV_BC_FLAG_NONE)                               \
    X(GET_ITER_STACK, 0x5f, 1, NONE, 1, 4, FIXED, 0, ZV_BC_FLAG_NONE)                         \
    X(STORE_MAP, 0x62, 1, NONE, 3, 1, FIXED, 0, ZV_BC_FLAG_NONE)                              \
    X(RETURN_VALUE, 0x63, 1, NONE, 1, 0, FIXED, 0, ZV_BC_FLAG_NO_FALLTHROUGH)                 \
    X(RAISE_LAST, 0x64, 1, NONE, 0, 0, FIXED, 0, ZV_BC_FLAG_NO_FALLTHROUGH)                   \
    X(RAISE_OBJ, 0x65, 1, NONE, 1, 0, FIXED, 0, ZV_BC_FLAG_NO_FALLTHROUGH)                    \
    X(RAISE_FROM, 0x66, 1, NONE, 2, 0, FIXED, 0, ZV_BC_FLAG_NO_FALLTHROUGH)                   \
    X(YIELD_VALUE, 0x67, 1, NONE, 1, 1, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(YIELD_FROM, 0x68, 1, NONE, 2, 1, FIXED, 0, ZV_BC_FLAG_NONE)                             \
    X(IMPORT_STAR, 0x69, 1, NONE, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                            \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)            \
    X(LOAD_FAST_MULTI, 0xb0, 16, NONE, 0, 1, FIXED, 0, ZV_BC_FLAG_NONE)                       \
    X(STORE_FAST_MULTI, 0xc0, 16, NONE, 1, 0, FIXED, 0, ZV_BC_FLAG_NONE)                      \
    X(UNARY_OP_MULTI, 0xd0, 4, NONE, 1, 1, FIXED, 0, ZV_BC_FLAG_NONE)                         \
    X(BINARY_OP_MULTI, 0xd7, 35, NONE, 2, 1, FIXED, 0, ZV_BC_FLAG_NONE)

// The opcode constants: ZV_BC_LOAD_CONST_STRING = 0x10, ...; a _MULTI
// constant is the first value of its range.
enum : uint8_t {
#define ZV_BC_X_(name, value, count, operand, pops, pushes, stack, peak, flags) ZV_BC_##name = value,
    ZV_BC_FOR_EACH_OPCODE(ZV_BC_X_)
#undef ZV_BC_X_
};

// Argument bases of the _MULTI ranges.
constexpr int ZV_BC_SMALL_INT_MULTI_BIAS = 0x80;  // value = opcode - 0x80, -16 ... 47
constexpr int ZV_BC_SMALL_INT_MULTI_MIN = -16;
constexpr int ZV_BC_SMALL_INT_MULTI_MAX = 47;
constexpr unsigned ZV_BC_FAST_MULTI_COUNT = 16;
constexpr unsigned ZV_BC_UNARY_OP_MULTI_COUNT = 4;
constexpr unsigned ZV_BC_BINARY_OP_MULTI_COUNT = 35;

// UNWIND_JUMP's extra byte: bit 7 drops the iterator of the for loop left.
constexpr uint8_t ZV_BC_UNWIND_FOR_FLAG = 0x80;
constexpr uint8_t ZV_BC_UNWIND_COUNT_MASK = 0x7f;

// One row of the table.
struct zv_bc_opcode_info_t {
    const char *name;
    uint8_t value;
    uint8_t count;
    zv_bc_operand_t operand;
    uint8_t pops;
    uint8_t pushes;
    zv_bc_stack_t stack;
    uint8_t peak;
    uint8_t flags;
};

inline constexpr zv_bc_opcode_info_t zv_bc_opcode_table[] = {
#define ZV_BC_X_(name, value, count, operand, pops, pushes, stack, peak, flags)                  \
    {#name, value, count, zv_bc_operand_t::operand, pops, pushes, zv_bc_stack_t::stack, peak, \
     flags},
    ZV_BC_FOR_EACH_OPCODE(ZV_BC_X_)
#undef ZV_BC_X_
};
inline constexpr size_t ZV_BC_NUM_OPCODE_ROWS = sizeof(zv_bc_opcode_table) / sizeof(zv_bc_opcode_table[0]);
// The row index that marks a byte value with no opcode.
inline constexpr uint8_t ZV_BC_NO_ROW = 0xff;
static_assert(ZV_BC_NUM_OPCODE_ROWS < ZV_BC_NO_ROW);

// For every byte value, the index of its row in zv_bc_opcode_table, or
// ZV_BC_NO_ROW.
struct zv_bc_row_index_t {
    uint8_t row[256];
};
// Never defined as constexpr: reaching it during the constant evaluation
// below is the compile-time error for a table whose rows overlap.
void zv_bc_opcode_rows_overlap(void);
consteval zv_bc_row_index_t zv_bc_make_row_index() {
    zv_bc_row_index_t r{};
    for (unsigned v = 0; v < 256; ++v) {
        r.row[v] = ZV_BC_NO_ROW;
    }
    for (size_t i = 0; i < ZV_BC_NUM_OPCODE_ROWS; ++i) {
        const zv_bc_opcode_info_t &e = zv_bc_opcode_table[i];
        for (unsigned k = 0; k < e.count; ++k) {
            unsigned v = e.value + k;
            // A table error stops the compilation here: rows must not
            // overlap and must stay within a byte.
            if (v > 255 || r.row[v] != ZV_BC_NO_ROW) {
                zv_bc_opcode_rows_overlap();
            }
            r.row[v] = static_cast<uint8_t>(i);
        }
    }
    return r;
}
inline constexpr zv_bc_row_index_t zv_bc_row_index = zv_bc_make_row_index();

// The row of an opcode byte, or null for a value that is not an opcode.
constexpr const zv_bc_opcode_info_t *zv_bc_opcode_info(uint8_t op) {
    uint8_t r = zv_bc_row_index.row[op];
    return r == ZV_BC_NO_ROW ? nullptr : &zv_bc_opcode_table[r];
}

// The operand kind follows from the value range: 0x10-0x1f take a name
// index, 0x20-0x3f a uint, 0x40-0x4f a jump offset, everything else nothing
// (MAKE_CLOSURE and UNWIND_JUMP add their extra byte). The interpreter relies
// on this for its operand decoding, so the table must agree.
consteval bool zv_bc_operand_fits_range(unsigned v, zv_bc_operand_t k) {
    if (v < 0x10) {
        return false;
    }
    if (v < 0x20) {
        return k == zv_bc_operand_t::QSTR;
    }
    if (v < 0x40) {
        return k == zv_bc_operand_t::UINT || k == zv_bc_operand_t::SINT || k == zv_bc_operand_t::OBJ ||
               k == zv_bc_operand_t::CHILD || k == zv_bc_operand_t::CHILD_BYTE;
    }
    if (v < 0x50) {
        return k == zv_bc_operand_t::JUMP_SIGNED || k == zv_bc_operand_t::JUMP_FORWARD ||
               k == zv_bc_operand_t::JUMP_SIGNED_BYTE;
    }
    return k == zv_bc_operand_t::NONE;
}
consteval bool zv_bc_operands_follow_ranges() {
    for (size_t i = 0; i < ZV_BC_NUM_OPCODE_ROWS; ++i) {
        const zv_bc_opcode_info_t &e = zv_bc_opcode_table[i];
        for (unsigned k = 0; k < e.count; ++k) {
            if (!zv_bc_operand_fits_range(e.value + k, e.operand)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(zv_bc_operands_follow_ranges());

// The values the byte-code format fixes.
static_assert(ZV_BC_LOAD_CONST_STRING == 0x10 && ZV_BC_LOAD_NAME == 0x11 && ZV_BC_LOAD_GLOBAL == 0x12);
static_assert(ZV_BC_LOAD_ATTR == 0x13 && ZV_BC_LOAD_METHOD == 0x14 && ZV_BC_LOAD_SUPER_METHOD == 0x15);
static_assert(ZV_BC_STORE_NAME == 0x16 && ZV_BC_STORE_GLOBAL == 0x17 && ZV_BC_STORE_ATTR == 0x18);
static_assert(ZV_BC_DELETE_NAME == 0x19 && ZV_BC_DELETE_GLOBAL == 0x1a);
static_assert(ZV_BC_IMPORT_NAME == 0x1b && ZV_BC_IMPORT_FROM == 0x1c);
static_assert(ZV_BC_MAKE_CLOSURE == 0x20 && ZV_BC_MAKE_CLOSURE_DEFARGS == 0x21);
static_assert(ZV_BC_LOAD_CONST_SMALL_INT == 0x22 && ZV_BC_LOAD_CONST_OBJ == 0x23);
static_assert(ZV_BC_LOAD_FAST_N == 0x24 && ZV_BC_LOAD_DEREF == 0x25 && ZV_BC_STORE_FAST_N == 0x26);
static_assert(ZV_BC_STORE_DEREF == 0x27 && ZV_BC_DELETE_FAST == 0x28 && ZV_BC_DELETE_DEREF == 0x29);
static_assert(ZV_BC_BUILD_TUPLE == 0x2a && ZV_BC_BUILD_LIST == 0x2b && ZV_BC_BUILD_MAP == 0x2c);
static_assert(ZV_BC_BUILD_SET == 0x2d && ZV_BC_BUILD_SLICE == 0x2e && ZV_BC_STORE_COMP == 0x2f);
static_assert(ZV_BC_UNPACK_SEQUENCE == 0x30 && ZV_BC_UNPACK_EX == 0x31);
static_assert(ZV_BC_MAKE_FUNCTION == 0x32 && ZV_BC_MAKE_FUNCTION_DEFARGS == 0x33);
static_assert(ZV_BC_CALL_FUNCTION == 0x34 && ZV_BC_CALL_FUNCTION_VAR_KW == 0x35);
static_assert(ZV_BC_CALL_METHOD == 0x36 && ZV_BC_CALL_METHOD_VAR_KW == 0x37);
static_assert(ZV_BC_UNWIND_JUMP == 0x40 && ZV_BC_JUMP == 0x42 && ZV_BC_POP_JUMP_IF_TRUE == 0x43);
static_assert(ZV_BC_POP_JUMP_IF_FALSE == 0x44 && ZV_BC_JUMP_IF_TRUE_OR_POP == 0x45);
static_assert(ZV_BC_JUMP_IF_FALSE_OR_POP == 0x46 && ZV_BC_SETUP_WITH == 0x47);
static_assert(ZV_BC_SETUP_EXCEPT == 0x48 && ZV_BC_SETUP_FINALLY == 0x49);
static_assert(ZV_BC_POP_EXCEPT_JUMP == 0x4a && ZV_BC_FOR_ITER == 0x4b);
static_assert(ZV_BC_LOAD_CONST_FALSE == 0x50 && ZV_BC_LOAD_CONST_NONE == 0x51 && ZV_BC_LOAD_CONST_TRUE == 0x52);
static_assert(ZV_BC_LOAD_NULL == 0x53 && ZV_BC_LOAD_BUILD_CLASS == 0x54 && ZV_BC_LOAD_SUBSCR == 0x55);
static_assert(ZV_BC_STORE_SUBSCR == 0x56 && ZV_BC_DUP_TOP == 0x57 && ZV_BC_DUP_TOP_TWO == 0x58);
static_assert(ZV_BC_POP_TOP == 0x59 && ZV_BC_ROT_TWO == 0x5a && ZV_BC_ROT_THREE == 0x5b);
static_assert(ZV_BC_WITH_CLEANUP == 0x5c && ZV_BC_END_FINALLY == 0x5d && ZV_BC_GET_ITER == 0x5e);
static_assert(ZV_BC_GET_ITER_STACK == 0x5f && ZV_BC_STORE_MAP == 0x62 && ZV_BC_RETURN_VALUE == 0x63);
static_assert(ZV_BC_RAISE_LAST == 0x64 && ZV_BC_RAISE_OBJ == 0x65 && ZV_BC_RAISE_FROM == 0x66);
static_assert(ZV_BC_YIELD_VALUE == 0x67 && ZV_BC_YIELD_FROM == 0x68 && ZV_BC_IMPORT_STAR == 0x69);
static_assert(ZV_BC_LOAD_CONST_SMALL_INT_MULTI == 0x70 && ZV_BC_LOAD_FAST_MULTI == 0xb0);
static_assert(ZV_BC_STORE_FAST_MULTI == 0xc0 && ZV_BC_UNARY_OP_MULTI == 0xd0 && ZV_BC_BINARY_OP_MULTI == 0xd7);
static_assert(zv_bc_opcode_info(0xaf) == zv_bc_opcode_info(0x70) && zv_bc_opcode_info(0xb0) != zv_bc_opcode_info(0xaf));
static_assert(zv_bc_row_index.row[0xf9] != ZV_BC_NO_ROW && zv_bc_row_index.row[0xfa] == ZV_BC_NO_ROW);
static_assert(zv_bc_row_index.row[0xd3] != ZV_BC_NO_ROW && zv_bc_row_index.row[0xd4] == ZV_BC_NO_ROW);
static_assert(ZV_BC_SMALL_INT_MULTI_BIAS + ZV_BC_SMALL_INT_MULTI_MIN == 0x70 &&
              ZV_BC_SMALL_INT_MULTI_BIAS + ZV_BC_SMALL_INT_MULTI_MAX == 0xaf);

// The values that are not opcodes.
consteval bool zv_bc_unassigned_values_match() {
    constexpr uint8_t ranges[][2] = {{0x00, 0x0f}, {0x1d, 0x1f}, {0x38, 0x3f}, {0x41, 0x41},
                                     {0x4c, 0x4f}, {0x60, 0x61}, {0x6a, 0x6f}, {0xd4, 0xd6},
                                     {0xfa, 0xff}};
    unsigned unassigned = 0;
    for (const auto &r : ranges) {
        for (unsigned v = r[0]; v <= r[1]; ++v) {
            if (zv_bc_row_index.row[v] != ZV_BC_NO_ROW) {
                return false;
            }
            ++unassigned;
        }
    }
    unsigned assigned = 0;
    for (unsigned v = 0; v < 256; ++v) {
        assigned += zv_bc_row_index.row[v] != ZV_BC_NO_ROW;
    }
    return assigned + unassigned == 256;
}
static_assert(zv_bc_unassigned_values_match());

// ---------------------------------------------------------------------------
// The interpreter's dispatch table.
//
// The loop keeps one handler per table row, in row order, plus a default for
// the values that are not opcodes. It lists them with its own row macro:
//
//   #define ENTRY(name, ...) &&entry_##name,
//   static const void *const rows[] = {ZV_BC_FOR_EACH_OPCODE(ENTRY) &&entry_default};
//
// and zv_bc_make_dispatch_table spreads such a per-row array over the 256
// byte values (the _MULTI rows fill their whole range). It is constexpr, so a
// table of function pointers or constants is built at compile time; a table
// of label addresses, which are not constant expressions in C++, is built
// once into a function-local static.

template <typename T>
struct zv_bc_dispatch_table_t {
    T entry[256];
};

// rows[i] is the handler of row i of zv_bc_opcode_table; rows[NUM_ROWS] the
// default.
template <typename T>
constexpr zv_bc_dispatch_table_t<T> zv_bc_make_dispatch_table(const T (&rows)[ZV_BC_NUM_OPCODE_ROWS + 1]) {
    zv_bc_dispatch_table_t<T> t{};
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t r = zv_bc_row_index.row[v];
        t.entry[v] = rows[r == ZV_BC_NO_ROW ? ZV_BC_NUM_OPCODE_ROWS : r];
    }
    return t;
}

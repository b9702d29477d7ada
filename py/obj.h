// The object handle, the object header and the type record.
//
// Every Python value is one 32-bit word. Small ints, interned strings, None,
// False, True and floats live inside the word; anything else is a pointer to
// an object whose first word is its type record.
#pragma once

#include <cstring>
#include <type_traits>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/zvconfig.h"

// ---------------------------------------------------------------------------
// The handle

typedef uintptr_t zv_obj_t;
typedef uintptr_t zv_const_obj_t;
typedef uintptr_t zv_rom_obj_t;

// Reserved non-values: no object / not found / not supported / end of
// iteration, and the load-store-delete marker of slots and maps.
constexpr zv_obj_t ZV_OBJ_NULL = 0;
constexpr zv_obj_t ZV_OBJ_SENTINEL = 4;

// The tests below must be applied in this order: the float test is only
// valid once the word is known not to be a small int.
constexpr bool zv_obj_is_small_int(zv_const_obj_t o) { return (o & 1) == 1; }
constexpr bool zv_obj_is_qstr(zv_const_obj_t o) { return (o & 0xff80000f) == 0x00000006; }
constexpr bool zv_obj_is_immediate_obj(zv_const_obj_t o) { return (o & 0xff80000f) == 0x0000000e; }
constexpr bool zv_obj_is_float(zv_const_obj_t o) {
    return (o & 3) == 2 && (o & 0xff800007) != 0x00000006;
}
constexpr bool zv_obj_is_obj(zv_const_obj_t o) { return (o & 3) == 0; }

constexpr zv_obj_t zv_obj_new_small_int(zv_int_t v) { return (zv_obj_t)((zv_uint_t)v << 1) | 1; }
constexpr zv_int_t zv_obj_small_int_value(zv_const_obj_t o) { return ((zv_int_t)o) >> 1; }
constexpr zv_obj_t zv_obj_new_qstr(qstr q) { return (zv_obj_t)(q << 4) | 6; }
constexpr qstr zv_obj_qstr_value(zv_const_obj_t o) { return o >> 4; }

// Whether a native integer fits a small int: v XOR (v << 1) has bit 31 clear.
constexpr bool zv_small_int_fits(zv_int_t v) {
    return ((((zv_uint_t)v) ^ ((zv_uint_t)v << 1)) & 0x80000000u) == 0;
}
constexpr bool zv_small_int_fits_unsigned(zv_uint_t v) { return v < 0x40000000u; }
constexpr zv_int_t ZV_SMALL_INT_MIN = -1073741824;
constexpr zv_int_t ZV_SMALL_INT_MAX = 1073741823;

constexpr zv_obj_t zv_const_none = 0x0000000e;
constexpr zv_obj_t zv_const_false = 0x0000001e;
constexpr zv_obj_t zv_const_true = 0x0000003e;
constexpr zv_obj_t zv_obj_new_bool(bool b) { return b ? zv_const_true : zv_const_false; }

// Inline floats: 30-bit floats, the two lowest mantissa bits traded for the
// tag. Every NaN is one canonical handle.
constexpr zv_obj_t ZV_OBJ_FLOAT_NAN = 0x00400002;
inline zv_obj_t zv_obj_new_float(zv_float_t f) {
    if (f != f) {
        return ZV_OBJ_FLOAT_NAN;
    }
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return (zv_obj_t)(((b & ~3u) | 2u) + 0x80800000u);
}
inline zv_float_t zv_obj_float_get(zv_const_obj_t o) {
    uint32_t u = (uint32_t)o - 0x80800000u;
    uint32_t b = (u & ~3u) | ((u >> 2) & 3u);
    zv_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// Object pointers and handles.
template <typename T = void>
inline T *ZV_OBJ_TO_PTR(zv_const_obj_t o) { return reinterpret_cast<T *>(o); }
inline zv_obj_t ZV_OBJ_FROM_PTR(const void *p) { return reinterpret_cast<zv_obj_t>(p); }

// ---------------------------------------------------------------------------
// Object header and type record

struct zv_obj_type_t;
struct zv_obj_base_t {
    const zv_obj_type_t *type;
};

enum zv_print_kind_t : int {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum zv_unary_op_t : int {
    ZV_UNARY_OP_POSITIVE = 0,
    ZV_UNARY_OP_NEGATIVE = 1,
    ZV_UNARY_OP_INVERT = 2,
    ZV_UNARY_OP_NOT = 3,
    ZV_UNARY_OP_BOOL = 4,
    ZV_UNARY_OP_LEN = 5,
    ZV_UNARY_OP_HASH = 6,
    ZV_UNARY_OP_ABS = 7,
    ZV_UNARY_OP_INT_MAYBE = 8,
    ZV_UNARY_OP_FLOAT_MAYBE = 9,
    ZV_UNARY_OP_COMPLEX_MAYBE = 10,
    ZV_UNARY_OP_SIZEOF = 11,
};

enum zv_binary_op_t : int {
    ZV_BINARY_OP_LESS = 0,
    ZV_BINARY_OP_MORE = 1,
    ZV_BINARY_OP_EQUAL = 2,
    ZV_BINARY_OP_LESS_EQUAL = 3,
    ZV_BINARY_OP_MORE_EQUAL = 4,
    ZV_BINARY_OP_NOT_EQUAL = 5,
    ZV_BINARY_OP_IN = 6,
    ZV_BINARY_OP_IS = 7,
    ZV_BINARY_OP_EXCEPTION_MATCH = 8,
    ZV_BINARY_OP_INPLACE_OR = 9,
    ZV_BINARY_OP_INPLACE_XOR = 10,
    ZV_BINARY_OP_INPLACE_AND = 11,
    ZV_BINARY_OP_INPLACE_LSHIFT = 12,
    ZV_BINARY_OP_INPLACE_RSHIFT = 13,
    ZV_BINARY_OP_INPLACE_ADD = 14,
    ZV_BINARY_OP_INPLACE_SUBTRACT = 15,
    ZV_BINARY_OP_INPLACE_MULTIPLY = 16,
    ZV_BINARY_OP_INPLACE_MAT_MULTIPLY = 17,
    ZV_BINARY_OP_INPLACE_FLOOR_DIVIDE = 18,
    ZV_BINARY_OP_INPLACE_TRUE_DIVIDE = 19,
    ZV_BINARY_OP_INPLACE_MODULO = 20,
    ZV_BINARY_OP_INPLACE_POWER = 21,
    ZV_BINARY_OP_OR = 22,
    ZV_BINARY_OP_XOR = 23,
    ZV_BINARY_OP_AND = 24,
    ZV_BINARY_OP_LSHIFT = 25,
    ZV_BINARY_OP_RSHIFT = 26,
    ZV_BINARY_OP_ADD = 27,
    ZV_BINARY_OP_SUBTRACT = 28,
    ZV_BINARY_OP_MULTIPLY = 29,
    ZV_BINARY_OP_MAT_MULTIPLY = 30,
    ZV_BINARY_OP_FLOOR_DIVIDE = 31,
    ZV_BINARY_OP_TRUE_DIVIDE = 32,
    ZV_BINARY_OP_MODULO = 33,
    ZV_BINARY_OP_POWER = 34,
    ZV_BINARY_OP_DIVMOD = 35,
    ZV_BINARY_OP_CONTAINS = 36,
    ZV_BINARY_OP_REVERSE_OR = 37,
    ZV_BINARY_OP_REVERSE_XOR = 38,
    ZV_BINARY_OP_REVERSE_AND = 39,
    ZV_BINARY_OP_REVERSE_LSHIFT = 40,
    ZV_BINARY_OP_REVERSE_RSHIFT = 41,
    ZV_BINARY_OP_REVERSE_ADD = 42,
    ZV_BINARY_OP_REVERSE_SUBTRACT = 43,
    ZV_BINARY_OP_REVERSE_MULTIPLY = 44,
    ZV_BINARY_OP_REVERSE_MAT_MULTIPLY = 45,
    ZV_BINARY_OP_REVERSE_FLOOR_DIVIDE = 46,
    ZV_BINARY_OP_REVERSE_TRUE_DIVIDE = 47,
    ZV_BINARY_OP_REVERSE_MODULO = 48,
    ZV_BINARY_OP_REVERSE_POWER = 49,
    ZV_BINARY_OP_NOT_IN = 50,
    ZV_BINARY_OP_IS_NOT = 51,
};

struct zv_print_t;
struct zv_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
enum : unsigned {
    ZV_BUFFER_READ = 1,
    ZV_BUFFER_WRITE = 2,
    ZV_BUFFER_RW = 3,
    ZV_BUFFER_RAISE = 4,
};

// Scratch space in which a getiter function may build a small iterator
// without allocating.
struct zv_obj_iter_buf_t {
    zv_obj_base_t base;
    zv_obj_t buf[3];
};

typedef zv_obj_t (*zv_make_new_fun_t)(const zv_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const zv_obj_t *args);
typedef void (*zv_print_fun_t)(const zv_print_t *print, zv_obj_t o, zv_print_kind_t kind);
typedef zv_obj_t (*zv_call_fun_t)(zv_obj_t fun, size_t n_args, size_t n_kw, const zv_obj_t *args);
typedef zv_obj_t (*zv_unary_op_fun_t)(zv_unary_op_t op, zv_obj_t o);
typedef zv_obj_t (*zv_binary_op_fun_t)(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);
typedef void (*zv_attr_fun_t)(zv_obj_t self, qstr attr, zv_obj_t *dest);
typedef zv_obj_t (*zv_subscr_fun_t)(zv_obj_t self, zv_obj_t index, zv_obj_t value);
typedef zv_obj_t (*zv_getiter_fun_t)(zv_obj_t self, zv_obj_iter_buf_t *iter_buf);
typedef zv_obj_t (*zv_iternext_fun_t)(zv_obj_t self);
typedef zv_int_t (*zv_buffer_fun_t)(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags);

struct zv_getiter_iternext_custom_t {
    zv_getiter_fun_t getiter;
    zv_iternext_fun_t iternext;
};

struct zv_obj_dict_t;

// One slot value. Every member is one pointer word, so the slot array is
// exactly the "array of untyped constant pointers" of the record, read here
// through the member of the slot's own type.
union zv_slot_t {
    zv_make_new_fun_t make_new;
    zv_print_fun_t print;
    zv_call_fun_t call;
    zv_unary_op_fun_t unary_op;
    zv_binary_op_fun_t binary_op;
    zv_attr_fun_t attr;
    zv_subscr_fun_t subscr;
    // The iter slot holds one of three things, by the iteration flags.
    const void *iter;
    zv_getiter_fun_t getiter;
    zv_iternext_fun_t iternext;
    const zv_getiter_iternext_custom_t *iter_custom;
    zv_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;  // a type record or a tuple of them
    const zv_obj_dict_t *locals_dict;
    const void *ptr;
};
static_assert(sizeof(zv_slot_t) == sizeof(void *));

// The twelve slots, in the order of the record's index bytes.
enum zv_slot_kind_t : uint8_t {
    ZV_SLOT_make_new,
    ZV_SLOT_print,
    ZV_SLOT_call,
    ZV_SLOT_unary_op,
    ZV_SLOT_binary_op,
    ZV_SLOT_attr,
    ZV_SLOT_subscr,
    ZV_SLOT_iter,
    ZV_SLOT_buffer,
    ZV_SLOT_protocol,
    ZV_SLOT_parent,
    ZV_SLOT_locals_dict,
    ZV_SLOT_COUNT,
    // A definition names the iter slot by what it holds.
    ZV_SLOT_getiter = ZV_SLOT_iter,
    ZV_SLOT_iternext = ZV_SLOT_iter,
    ZV_SLOT_iter_custom = ZV_SLOT_iter,
};

enum : uint16_t {
    ZV_TYPE_FLAG_NONE = 0x0000,
    ZV_TYPE_FLAG_SUBCLASSED = 0x0001,
    ZV_TYPE_FLAG_HAS_ACCESSORS = 0x0002,
    ZV_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004,
    ZV_TYPE_FLAG_EQ_ANY_TYPE = 0x0008,
    ZV_TYPE_FLAG_EQ_HAS_NE = 0x0010,
    ZV_TYPE_FLAG_BINDS_SELF = 0x0020,
    ZV_TYPE_FLAG_NATIVE_FUN = 0x0040,
    ZV_TYPE_FLAG_ITER_NEXT = 0x0080,
    ZV_TYPE_FLAG_ITER_CUSTOM = 0x0100,
    ZV_TYPE_FLAG_ITER_STREAM = 0x0180,
    ZV_TYPE_FLAG_USER_CLASS = 0x0200,
    ZV_TYPE_FLAG_STACK_SLICE_OK = 0x0400,
    ZV_TYPE_FLAG_JSON_PRINTABLE = 0x0800,
};
constexpr uint16_t ZV_TYPE_FLAG_ITER_MASK = 0x0180;

struct zv_obj_type_t {
    zv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    zv_slot_t slots[];
};
static_assert(offsetof(zv_obj_type_t, flags) == 4);
static_assert(offsetof(zv_obj_type_t, slot_index_make_new) == 8);
static_assert(offsetof(zv_obj_type_t, slots) == 20);

// The record with no slots at all (cells, code objects and other internal types).
typedef zv_obj_type_t zv_obj_empty_type_t;

// Slot access. ZV_OBJ_TYPE_HAS_SLOT(t, print) is a one-byte test;
// ZV_OBJ_TYPE_GET_SLOT(t, print) one indexed load of the typed member.
#define ZV_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define ZV_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index_##f - 1].f)
// Reads slot f through the union member m (for the iter slot's three forms).
#define ZV_OBJ_TYPE_GET_SLOT_AS(t, f, m) ((t)->slots[(t)->slot_index_##f - 1].m)
#define ZV_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (ZV_OBJ_TYPE_HAS_SLOT(t, f) ? ZV_OBJ_TYPE_GET_SLOT(t, f) : nullptr)

// Slot indices handed out 1, 2, 3 ... in the order a definition names them.
struct zv_slot_indices_t {
    uint8_t index[ZV_SLOT_COUNT];
};
// Never defined as constexpr: reaching it in a constant evaluation is the
// compile-time error for a record that names a slot twice.
void zv_type_record_names_a_slot_twice(void);

template <zv_slot_kind_t... K>
consteval zv_slot_indices_t zv_slot_indices() {
    zv_slot_indices_t r{};
    uint8_t next = 0;
    ((r.index[K] = ++next), ...);
    for (uint8_t i = 0; i < ZV_SLOT_COUNT; ++i) {
        uint8_t seen = 0;
        ((seen += (K == i)), ...);
        if (seen > 1) {
            zv_type_record_names_a_slot_twice();
        }
    }
    return r;
}

extern const zv_obj_type_t zv_type_type;

// Defines a constant type record filling the named slots, in the given order:
//   ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bool, ZV_QSTR_bool, flags,
//                            make_new, bool_make_new, print, bool_print, ...);
// The helper macros only split the (slot, value) pairs; the indices are
// computed by zv_slot_indices above.
#define ZV_SLOT_KIND_(slot, value) ZV_SLOT_##slot
#define ZV_SLOT_VALUE_(slot, value) zv_slot_t{.slot = value}
#define ZV_FOR_PAIRS_0_(m, ...)
#define ZV_FOR_PAIRS_1_(m, a, b) m(a, b)
#define ZV_FOR_PAIRS_2_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_1_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_3_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_2_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_4_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_3_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_5_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_4_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_6_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_5_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_7_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_6_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_8_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_7_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_9_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_8_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_10_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_9_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_11_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_10_(m, __VA_ARGS__)
#define ZV_FOR_PAIRS_12_(m, a, b, ...) m(a, b), ZV_FOR_PAIRS_11_(m, __VA_ARGS__)
#define ZV_PAIRS_PICK_(_1, _1b, _2, _2b, _3, _3b, _4, _4b, _5, _5b, _6, _6b, _7, _7b, _8, _8b, \
                       _9, _9b, _10, _10b, _11, _11b, _12, _12b, N, ...)                     \
    N
#define ZV_FOR_PAIRS_(m, ...)                                                               \
    ZV_PAIRS_PICK_(__VA_ARGS__ __VA_OPT__(, ) ZV_FOR_PAIRS_12_, ~, ZV_FOR_PAIRS_11_, ~,     \
                   ZV_FOR_PAIRS_10_, ~, ZV_FOR_PAIRS_9_, ~, ZV_FOR_PAIRS_8_, ~,             \
                   ZV_FOR_PAIRS_7_, ~, ZV_FOR_PAIRS_6_, ~, ZV_FOR_PAIRS_5_, ~,              \
                   ZV_FOR_PAIRS_4_, ~, ZV_FOR_PAIRS_3_, ~, ZV_FOR_PAIRS_2_, ~,              \
                   ZV_FOR_PAIRS_1_, ~, ZV_FOR_PAIRS_0_)                                     \
    (m __VA_OPT__(, ) __VA_ARGS__)

#define ZV_DEFINE_CONST_OBJ_TYPE(sym, type_name, type_flags, ...)                            \
    constexpr zv_slot_indices_t sym##_slot_indices_ =                                        \
        zv_slot_indices<ZV_FOR_PAIRS_(ZV_SLOT_KIND_, __VA_ARGS__)>();                        \
    const zv_obj_type_t sym = {                                                              \
        {&zv_type_type},                                                                     \
        (type_flags),                                                                        \
        (type_name),                                                                         \
        sym##_slot_indices_.index[0],                                                        \
        sym##_slot_indices_.index[1],                                                        \
        sym##_slot_indices_.index[2],                                                        \
        sym##_slot_indices_.index[3],                                                        \
        sym##_slot_indices_.index[4],                                                        \
        sym##_slot_indices_.index[5],                                                        \
        sym##_slot_indices_.index[6],                                                        \
        sym##_slot_indices_.index[7],                                                        \
        sym##_slot_indices_.index[8],                                                        \
        sym##_slot_indices_.index[9],                                                        \
        sym##_slot_indices_.index[10],                                                       \
        sym##_slot_indices_.index[11],                                                       \
        {ZV_FOR_PAIRS_(ZV_SLOT_VALUE_, __VA_ARGS__)},                                        \
    }

// ---------------------------------------------------------------------------
// Core object layouts (the types' own files extend their behaviour)

struct zv_obj_singleton_t {
    zv_obj_base_t base;
    qstr name;
};

// A str or bytes object on the heap (an interned string is a handle).
struct zv_obj_str_t {
    zv_obj_base_t base;
    size_t hash;  // 0 means not computed yet
    size_t len;   // bytes
    const uint8_t *data;
};

struct zv_obj_tuple_t {
    zv_obj_base_t base;
    size_t len;
    zv_obj_t items[];
};

struct zv_obj_list_t {
    zv_obj_base_t base;
    size_t alloc;
    size_t len;
    zv_obj_t *items;
};

// staticmethod(f) and classmethod(f): a wrapper holding the function.
struct zv_obj_static_class_method_t {
    zv_obj_base_t base;
    zv_obj_t fun;
};

struct zv_obj_complex_t {
    zv_obj_base_t base;
    zv_float_t real;
    zv_float_t imag;
};

// Native functions with 0 to 3 fixed arguments, and with a packed signature.
typedef zv_obj_t (*zv_fun_0_t)(void);
typedef zv_obj_t (*zv_fun_1_t)(zv_obj_t);
typedef zv_obj_t (*zv_fun_2_t)(zv_obj_t, zv_obj_t);
typedef zv_obj_t (*zv_fun_3_t)(zv_obj_t, zv_obj_t, zv_obj_t);
typedef zv_obj_t (*zv_fun_var_t)(size_t n, const zv_obj_t *args);
struct zv_map_t;
typedef zv_obj_t (*zv_fun_kw_t)(size_t n, const zv_obj_t *args, zv_map_t *kw_args);

struct zv_obj_fun_builtin_fixed_t {
    zv_obj_base_t base;
    union {
        zv_fun_0_t _0;
        zv_fun_1_t _1;
        zv_fun_2_t _2;
        zv_fun_3_t _3;
    } fun;
};
struct zv_obj_fun_builtin_var_t {
    zv_obj_base_t base;
    uint32_t sig;  // (n_args_min << 17) | (n_args_max << 1) | takes_kw
    union {
        zv_fun_var_t var;
        zv_fun_kw_t kw;
    } fun;
};
constexpr uint32_t zv_fun_sig(uint32_t n_min, uint32_t n_max, bool takes_kw) {
    return (n_min << 17) | (n_max << 1) | (takes_kw ? 1 : 0);
}
constexpr uint32_t ZV_OBJ_FUN_ARGS_MAX = 0xffff;

// ---------------------------------------------------------------------------
// Core type records and constant objects

extern const zv_obj_type_t zv_type_object;
extern const zv_obj_type_t zv_type_NoneType;
extern const zv_obj_type_t zv_type_bool;
extern const zv_obj_type_t zv_type_int;
extern const zv_obj_type_t zv_type_float;
extern const zv_obj_type_t zv_type_complex;
extern const zv_obj_type_t zv_type_str;
extern const zv_obj_type_t zv_type_bytes;
extern const zv_obj_type_t zv_type_tuple;
extern const zv_obj_type_t zv_type_list;
extern const zv_obj_type_t zv_type_singleton;
extern const zv_obj_type_t zv_type_staticmethod;
extern const zv_obj_type_t zv_type_classmethod;
extern const zv_obj_type_t zv_type_polymorph_iter;
extern const zv_obj_type_t zv_type_fun_builtin_0;
extern const zv_obj_type_t zv_type_fun_builtin_1;
extern const zv_obj_type_t zv_type_fun_builtin_2;
extern const zv_obj_type_t zv_type_fun_builtin_3;
extern const zv_obj_type_t zv_type_fun_builtin_var;

extern const zv_obj_singleton_t zv_const_ellipsis_obj;
extern const zv_obj_singleton_t zv_const_notimplemented_obj;
extern const zv_obj_tuple_t zv_const_empty_tuple_obj;
extern const zv_obj_str_t zv_const_empty_bytes_obj;
#define zv_const_empty_tuple (ZV_OBJ_FROM_PTR(&zv_const_empty_tuple_obj))
#define zv_const_empty_bytes (ZV_OBJ_FROM_PTR(&zv_const_empty_bytes_obj))

// ---------------------------------------------------------------------------
// Generic operations

// Allocation of heap objects (scanned by the collector, raising MemoryError).
void *zv_obj_malloc_helper(size_t num_bytes, const zv_obj_type_t *type);
void *zv_obj_malloc_with_finaliser_helper(size_t num_bytes, const zv_obj_type_t *type);
template <typename T>
inline T *zv_obj_malloc(const zv_obj_type_t *type, size_t extra_bytes = 0) {
    static_assert(std::is_trivially_destructible_v<T>);
    // A size that wraps when the record is added can never be had.
    size_t bytes;
    if (zv_size_add_overflows(sizeof(T), extra_bytes, &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    return static_cast<T *>(zv_obj_malloc_helper(bytes, type));
}
zv_obj_t zv_identity(zv_obj_t x);

const zv_obj_type_t *zv_obj_get_type(zv_const_obj_t o);
const char *zv_obj_get_type_str(zv_const_obj_t o);
qstr zv_obj_get_type_qstr(zv_const_obj_t o);
zv_obj_t zv_obj_id(zv_obj_t o);
bool zv_obj_is_callable(zv_obj_t o);
bool zv_obj_is_type(zv_obj_t o, const zv_obj_type_t *t);
inline bool zv_obj_is_exact_type(zv_const_obj_t o, const zv_obj_type_t *t) {
    return zv_obj_is_obj(o) && ZV_OBJ_TO_PTR<zv_obj_base_t>(o)->type == t;
}
inline bool zv_obj_is_str(zv_const_obj_t o) {
    return zv_obj_is_qstr(o) || zv_obj_is_exact_type(o, &zv_type_str);
}

void zv_obj_print_helper(const zv_print_t *print, zv_obj_t o, zv_print_kind_t kind);
void zv_obj_print(zv_obj_t o, zv_print_kind_t kind);
void zv_obj_print_exception(const zv_print_t *print, zv_obj_t exc);
void zv_obj_print_exception_with_limit(const zv_print_t *print, zv_obj_t exc, zv_int_t limit);

bool zv_obj_is_true(zv_obj_t o);
bool zv_obj_equal(zv_obj_t o1, zv_obj_t o2);
zv_obj_t zv_obj_equal_not_equal(zv_binary_op_t op, zv_obj_t o1, zv_obj_t o2);
zv_obj_t zv_obj_len_maybe(zv_obj_t o);
zv_obj_t zv_obj_len(zv_obj_t o);

bool zv_obj_get_int_maybe(zv_const_obj_t o, zv_int_t *value);
zv_int_t zv_obj_get_int(zv_const_obj_t o);
zv_int_t zv_obj_get_int_truncated(zv_const_obj_t o);
bool zv_obj_get_float_maybe(zv_obj_t o, zv_float_t *value);
zv_float_t zv_obj_get_float(zv_obj_t o);
bool zv_obj_get_complex_maybe(zv_obj_t o, zv_float_t *real, zv_float_t *imag);
void zv_obj_get_complex(zv_obj_t o, zv_float_t *real, zv_float_t *imag);
void zv_obj_get_array(zv_obj_t o, size_t *len, zv_obj_t **items);
void zv_obj_get_array_fixed_n(zv_obj_t o, size_t len, zv_obj_t **items);
size_t zv_get_index(const zv_obj_type_t *type, size_t len, zv_obj_t index, bool is_slice);
// The two steps of zv_get_index. Converting an index may run its __index__
// or __int__, which may change the sequence, so a mutable sequence converts
// first and reads its length only afterwards:
//   zv_int_t v = zv_get_index_value(type, index);
//   size_t i = zv_normalise_index(v, l->len, false);
zv_int_t zv_get_index_value(const zv_obj_type_t *type, zv_obj_t index);
size_t zv_normalise_index(zv_int_t i, size_t len, bool is_slice);

zv_obj_t zv_obj_subscr(zv_obj_t o, zv_obj_t index, zv_obj_t value);
zv_obj_t zv_obj_generic_subscript_getiter(zv_obj_t o, zv_obj_iter_buf_t *iter_buf);
bool zv_get_buffer(zv_obj_t o, zv_buffer_info_t *info, zv_uint_t flags);
void zv_get_buffer_raise(zv_obj_t o, zv_buffer_info_t *info, zv_uint_t flags);

// Strings: the bytes of an interned or heap string (or bytes object).
const uint8_t *zv_obj_str_get_data(zv_obj_t o, size_t *len);

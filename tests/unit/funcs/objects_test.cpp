// The callable objects: native functions and their argument counts,
// byte-code function records, closures, bound methods.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "funcs_support.h"
#include "py/bc.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// What the last native callee below received.
struct Received {
    // Counts positional words as the callee sees them, so cells or a self put in front by a
    // wrapper are included.
    size_t n_args = 0;
    size_t n_kw = 0;
    // Kept as an address only. For a wrapped call the array is gone once the call returns, so
    // tests compare this pointer or query the heap about it and read the values from copy.
    const zv_obj_t *args = nullptr;
    // Filled during the call, while the argument array still exists. At most 16 words and 4
    // keyword pairs are stored, whereas n_args and n_kw keep the full counts.
    zv_obj_t copy[16] = {};
    zv_obj_t kw_keys[4] = {};
    zv_obj_t kw_values[4] = {};
    // Where the array lived has to be noted inside the callee, since a temporary block may already
    // be freed when the test looks. Both flags false leaves the machine stack or the caller's own
    // array.
    bool args_on_heap = false;
    bool args_on_pystack = false;
};
Received received;

// The range is half open: pystack_start counts as inside, pystack_end does not.
static bool on_pystack(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return b >= ZV_STATE_THREAD(pystack_start) && b < ZV_STATE_THREAD(pystack_end);
}

static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }

// Returns the positional count, so a test can check through the call's result how many words a
// wrapper added: 3 cells and 2 values answer 5. Keyword pairs are not part of n.
static zv_obj_t record_kw(size_t n, const zv_obj_t *args, zv_map_t *kw) {
    received.n_args = n;
    received.args = args;
    received.args_on_heap = gc_ptr_on_heap(args);
    received.args_on_pystack = on_pystack(args);
    for (size_t i = 0; i < n && i < 16; ++i) {
        received.copy[i] = args[i];
    }
    received.n_kw = kw->used;
    // Reads the first used slots in order, which suits a map laid directly over the caller's
    // pairs.
    for (size_t i = 0; i < kw->used && i < 4; ++i) {
        received.kw_keys[i] = kw->table[i].key;
        received.kw_values[i] = kw->table[i].value;
    }
    return si(static_cast<zv_int_t>(n));
}

// Raises whatever it is given, which lets a test see what state a wrapper leaves behind when it is
// unwound.
static zv_obj_t raise_value_error(size_t n, const zv_obj_t *args, zv_map_t *kw) {
    zv_raise_ValueError(ZV_ERROR_TEXT("raised by the callee"));
}

static zv_obj_t one_arg(zv_obj_t a) { return a; }
static zv_obj_t no_arg() { return zv_const_none; }
// Gives each argument its own decimal place, so a swapped pair shows in the result: 1, 2, 3 gives
// 123, while 2, 1, 3 would give 213.
static zv_obj_t three_args(zv_obj_t a, zv_obj_t b, zv_obj_t c) {
    return si(zv_obj_small_int_value(a) * 100 + zv_obj_small_int_value(b) * 10 + zv_obj_small_int_value(c));
}
static zv_obj_t var_sum(size_t n, const zv_obj_t *args) {
    zv_int_t s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += zv_obj_small_int_value(args[i]);
    }
    return si(s);
}

// Only a minimum of 0 is given, so any number of positional arguments is accepted, and the map
// parameter of record_kw lets keywords through.
constexpr zv_obj_fun_builtin_var_t recorder_obj = zv_fun_var(0, record_kw);
constexpr zv_obj_fun_builtin_var_t raiser_obj = zv_fun_var(0, raise_value_error);
constexpr zv_obj_fun_builtin_fixed_t one_arg_obj = zv_fun(one_arg);
constexpr zv_obj_fun_builtin_fixed_t no_arg_obj = zv_fun(no_arg);
constexpr zv_obj_fun_builtin_fixed_t three_args_obj = zv_fun(three_args);
// Takes one to three arguments. var_sum has no map parameter, and calls with keywords are refused.
constexpr zv_obj_fun_builtin_var_t sum_1_to_3_obj = zv_fun_var(1, 3, var_sum);

zv_obj_t recorder() { return ZV_OBJ_FROM_PTR(&recorder_obj); }

class Callables : public FuncsTest {
protected:
    // The recorder writes to a global shared by all tests. Clearing it here keeps a test whose
    // callee was never reached from passing on values left by an earlier one.
    void SetUp() override {
        FuncsTest::SetUp();
        received = Received{};
    }

    // args holds n_args positional values followed by n_kw key and value pairs, so it must be
    // n_args + 2 * n_kw words long.
    static zv_obj_t call(zv_obj_t f, size_t n_args, size_t n_kw, const zv_obj_t *args) {
        return zv_call_function_n_kw(f, n_args, n_kw, args);
    }

    // Function records keep a pointer to context_, which in turn points to table_, so both are
    // fixture members and outlive the objects made in a test body. Callables does not initialise
    // them; a test that needs them must zero the context and set the table first.
    qstr_short_t table_[2];
    zv_module_context_t context_;
};

// ---------------------------------------------------------------------------
// Native functions

TEST_F(Callables, NativeArity) {
    zv_obj_t len_like = ZV_OBJ_FROM_PTR(&one_arg_obj);
    zv_obj_t x = si(5);
    EXPECT_EQ(call(len_like, 1, 0, &x), x);
    EXPECT_EQ(raised_by([&] { call(len_like, 0, 0, nullptr); }),
              "TypeError: function takes 1 positional arguments but 0 were given");
    zv_obj_t kw[] = {qs("x"), si(1)};
    // The call also lacks its positional argument, yet the message is about keywords: that check
    // comes before the count.
    EXPECT_EQ(raised_by([&] { call(len_like, 0, 1, kw); }), "TypeError: function doesn't take keyword arguments");

    // Four values, so the same array serves the valid call with three and the one with an argument
    // too many.
    zv_obj_t three[] = {si(1), si(2), si(3), si(4)};
    EXPECT_EQ(call(ZV_OBJ_FROM_PTR(&three_args_obj), 3, 0, three), si(123));
    EXPECT_EQ(raised_by([&] { call(ZV_OBJ_FROM_PTR(&three_args_obj), 4, 0, three); }),
              "TypeError: function takes 3 positional arguments but 4 were given");
    EXPECT_EQ(call(ZV_OBJ_FROM_PTR(&no_arg_obj), 0, 0, nullptr), zv_const_none);
    EXPECT_EQ(raised_by([&] { call(ZV_OBJ_FROM_PTR(&no_arg_obj), 1, 0, three); }),
              "TypeError: function takes 0 positional arguments but 1 were given");

    // A function with a range of counts words its errors by which bound was broken, unlike the
    // fixed ones above.
    zv_obj_t sum = ZV_OBJ_FROM_PTR(&sum_1_to_3_obj);
    EXPECT_EQ(call(sum, 3, 0, three), si(6));
    EXPECT_EQ(raised_by([&] { call(sum, 0, 0, nullptr); }),
              "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raised_by([&] { call(sum, 4, 0, three); }), "TypeError: function expected at most 3 arguments, got 4");
    EXPECT_EQ(raised_by([&] { call(sum, 1, 1, kw); }), "TypeError: function doesn't take keyword arguments");
}

TEST_F(Callables, NativeKeywordsArriveAsAMapOverTheCallersPairs) {
    zv_obj_t args[] = {si(1), si(2), qs("k"), si(3), qs("m"), si(4)};
    EXPECT_EQ(call(recorder(), 2, 2, args), si(2));
    // The same address, not just equal values: a direct native call hands over the caller's array
    // without copying it.
    EXPECT_EQ(received.args, args);
    ASSERT_EQ(received.n_kw, 2u);
    EXPECT_EQ(received.kw_keys[0], qs("k"));
    EXPECT_EQ(received.kw_values[0], si(3));
    EXPECT_EQ(received.kw_keys[1], qs("m"));
    EXPECT_EQ(received.kw_values[1], si(4));
}

TEST_F(Callables, FunctionTypeFlags) {
    const zv_obj_type_t *natives[] = {&zv_type_fun_builtin_0, &zv_type_fun_builtin_1, &zv_type_fun_builtin_2,
                                      &zv_type_fun_builtin_3, &zv_type_fun_builtin_var};
    for (const zv_obj_type_t *t : natives) {
        // Masking with both flags and comparing with both fails if either one is missing.
        EXPECT_EQ(t->flags & (ZV_TYPE_FLAG_BINDS_SELF | ZV_TYPE_FLAG_NATIVE_FUN),
                  ZV_TYPE_FLAG_BINDS_SELF | ZV_TYPE_FLAG_NATIVE_FUN);
        EXPECT_EQ(t->name, ZV_QSTR_function);
    }
    // Byte-code functions and closures bind self as natives do, but must not carry the native
    // flag.
    EXPECT_TRUE(zv_type_fun_bc.flags & ZV_TYPE_FLAG_BINDS_SELF);
    EXPECT_FALSE(zv_type_fun_bc.flags & ZV_TYPE_FLAG_NATIVE_FUN);
    EXPECT_TRUE(zv_type_closure.flags & ZV_TYPE_FLAG_BINDS_SELF);
    EXPECT_FALSE(zv_type_closure.flags & ZV_TYPE_FLAG_NATIVE_FUN);
    EXPECT_EQ(zv_type_fun_bc.name, ZV_QSTR_function);
    EXPECT_EQ(zv_type_closure.name, ZV_QSTR_closure);
    EXPECT_EQ(zv_type_bound_meth.name, ZV_QSTR_bound_method);
}

// ---------------------------------------------------------------------------
// Byte-code function records

class FunBc : public Callables {
protected:
    void SetUp() override {
        Callables::SetUp();
        // Index 0 holds a different string from index 1, so a name read from the wrong slot would
        // show up as "mod.py".
        table_[0] = static_cast<qstr_short_t>(q("mod.py"));
        table_[1] = static_cast<qstr_short_t>(q("area"));
        memset(&context_, 0, sizeof(context_));
        context_.constants.qstr_table = table_;
    }
    // def area(): n_state 1, no parameters; the name is index 1, then one
    // line-table byte.
    static constexpr uint8_t code_[] = {0x00, 0x04, 0x01, 0x05, ZV_BC_RETURN_VALUE};
};

TEST_F(FunBc, DefaultsAreCopiedIntoTheRecord) {
    // The list in the middle is a heap object, which makes it the default that a collection could
    // lose.
    zv_obj_t items[] = {si(1), zv_obj_new_list(0, nullptr), si(3)};
    zv_obj_t kwdefs = ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict));
    zv_map_init(&ZV_OBJ_TO_PTR<zv_obj_dict_t>(kwdefs)->map, 0);
    // Slot 0 is the tuple of positional defaults and slot 1 the keyword dictionary. ZV_OBJ_NULL in
    // a slot means there are none of that kind, and a null array, as in the tests below, means no
    // defaults at all.
    zv_obj_t def_args[2] = {zv_obj_new_tuple(3, items), kwdefs};
    zv_obj_t f = zv_obj_new_fun_bc(def_args, code_, &context_, nullptr);
    const zv_obj_fun_bc_t *fun = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(f);
    EXPECT_EQ(fun->base.type, &zv_type_fun_bc);
    EXPECT_EQ(fun->context, &context_);
    EXPECT_EQ(fun->bytecode, code_);
    EXPECT_EQ(fun->extra_args[0], items[0]);
    EXPECT_EQ(fun->extra_args[1], items[1]);
    EXPECT_EQ(fun->extra_args[2], items[2]);
    // The dictionary comes straight after the positional defaults, so its index depends on their
    // number: 3 here, 0 when there are none.
    EXPECT_EQ(fun->extra_args[3], kwdefs);
    // Four words for the fixed part and four extra ones, three defaults and the dictionary. The
    // heap hands out whole blocks, hence at least and not exactly.
    EXPECT_GE(gc_nbytes(fun), (4 + 4) * sizeof(zv_obj_t));

    // Only keyword defaults: the dictionary is the first extra word.
    zv_obj_t only_kw[2] = {ZV_OBJ_NULL, kwdefs};
    zv_obj_t g = zv_obj_new_fun_bc(only_kw, code_, &context_, nullptr);
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(g)->extra_args[0], kwdefs);

    // The defaults outlive the tuple they came from.
    def_args[0] = ZV_OBJ_NULL;
    // Clears the other references this test holds to the list, leaving the record as what should
    // keep it alive.
    items[1] = ZV_OBJ_NULL;
    gc_collect();
    // Allocates over whatever the collection freed. Had the list been lost, its memory would
    // likely hold a tuple by now and the repr below would differ.
    for (int i = 0; i < 40; ++i) {
        zv_obj_new_tuple(2, only_kw);
    }
    EXPECT_EQ(repr(ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(f)->extra_args[1]), "[]");
}

TEST_F(FunBc, NamePrintAndAttributes) {
    zv_obj_t globals = ZV_OBJ_FROM_PTR(zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict));
    zv_map_init(&ZV_OBJ_TO_PTR<zv_obj_dict_t>(globals)->map, 0);
    context_.globals = ZV_OBJ_TO_PTR<zv_obj_dict_t>(globals);
    zv_obj_t f = zv_obj_new_fun_bc(nullptr, code_, &context_, nullptr);
    // The name is not stored in the record: index 1 from the byte code is looked up in the
    // context's table, giving table_[1].
    EXPECT_EQ(zv_obj_fun_get_name(f), q("area"));

    char expected[64];
    // The printed address is the object word itself.
    snprintf(expected, sizeof(expected), "<function area at 0x%lx>", static_cast<unsigned long>(f));
    EXPECT_EQ(repr(f), expected);

    zv_obj_t dest[2];
    zv_load_method_maybe(f, ZV_QSTR___name__, dest);
    EXPECT_EQ(dest[0], qs("area"));
    // An empty second slot marks a plain value; there is no self to pass along with it.
    EXPECT_EQ(dest[1], ZV_OBJ_NULL);
    zv_load_method_maybe(f, ZV_QSTR___globals__, dest);
    EXPECT_EQ(dest[0], globals);
    zv_load_method_maybe(f, q("nothing_here"), dest);
    // A missing attribute is reported by an empty first slot, not by an exception.
    EXPECT_EQ(dest[0], ZV_OBJ_NULL);
    EXPECT_EQ(raised_by([&] { zv_store_attr(f, ZV_QSTR___name__, si(1)); }),
              "AttributeError: can't set attribute '__name__'");
}

TEST_F(FunBc, NameIndexBeyondOneByte) {
    qstr_short_t big[300];
    // Every other entry is "pad", so decoding only part of the index gives the wrong name: 0x81
    // alone is 129 and 0x48 alone is 72, and both land on padding. Together they are 1 * 128 + 72
    // = 200.
    for (size_t i = 0; i < 300; ++i) {
        big[i] = static_cast<qstr_short_t>(q("pad"));
    }
    big[200] = static_cast<qstr_short_t>(q("far_away"));
    context_.constants.qstr_table = big;
    // A two-byte signature (n_state 40), a two-byte name index (200 is
    // 0x81 0x48).
    static const uint8_t code[] = {0xb8, 0x20, 0x04, 0x81, 0x48, ZV_BC_RETURN_VALUE};
    zv_obj_t f = zv_obj_new_fun_bc(nullptr, code, &context_, nullptr);
    EXPECT_EQ(zv_obj_fun_get_name(f), q("far_away"));
}

// ---------------------------------------------------------------------------
// Closures

TEST_F(Callables, ClosurePassesCellsFirst) {
    zv_obj_t cells[] = {zv_obj_new_cell(si(10)), zv_obj_new_cell(si(20)), zv_obj_new_cell(si(30))};
    // Wrapping the native recorder exposes the exact array the closure builds, with no byte code
    // in between.
    zv_obj_t c = zv_obj_new_closure(recorder(), 3, cells);

    // 3 cells + 2 values = 5 words: the array is on the machine stack.
    zv_obj_t two[] = {si(1), si(2)};
    EXPECT_EQ(call(c, 2, 0, two), si(5));
    EXPECT_FALSE(received.args_on_heap);
    EXPECT_FALSE(received.args_on_pystack);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received.copy[i], cells[i]);
    }
    EXPECT_EQ(received.copy[3], si(1));
    EXPECT_EQ(received.copy[4], si(2));

    // 3 cells + 3 values: a heap block, freed after the call.
    zv_obj_t three[] = {si(1), si(2), si(3)};
    // One word more than the call before, 6 instead of 5, is enough to move the array to the heap.
    EXPECT_EQ(call(c, 3, 0, three), si(6));
    EXPECT_TRUE(received.args_on_heap);
    // gc_nbytes answers 0 for an address that is not the head of a live allocation. The check must
    // run before anything else allocates, as the block could be reused.
    EXPECT_EQ(gc_nbytes(received.args), 0u) << "the temporary block is freed";
    EXPECT_EQ(received.copy[5], si(3));

    // Keyword pairs follow the positional values and count twice.
    zv_obj_t kw[] = {si(7), qs("k"), si(8)};
    // 3 cells and 1 value make 4; the pair adds to the size of the array but not to the positional
    // count.
    EXPECT_EQ(call(c, 1, 1, kw), si(4));
    EXPECT_TRUE(received.args_on_heap) << "3 + 1 + 2 words";
    ASSERT_EQ(received.n_kw, 1u);
    EXPECT_EQ(received.kw_keys[0], qs("k"));
    EXPECT_EQ(received.kw_values[0], si(8));
    EXPECT_EQ(received.copy[3], si(7));

    // With two cells fewer, the same arguments take 4 words and stay on the machine stack, so it
    // is the total that decides and not the presence of keywords.
    zv_obj_t one_cell = zv_obj_new_closure(recorder(), 1, cells);
    zv_obj_t kw2[] = {si(7), qs("k"), si(8)};
    EXPECT_EQ(call(one_cell, 1, 1, kw2), si(2));
    EXPECT_FALSE(received.args_on_heap) << "1 + 1 + 2 words";
    EXPECT_EQ(received.kw_values[0], si(8));
}

TEST_F(Callables, ClosureForwardsAttributesAndPrinting) {
    table_[0] = static_cast<qstr_short_t>(q("mod.py"));
    table_[1] = static_cast<qstr_short_t>(q("inner"));
    memset(&context_, 0, sizeof(context_));
    context_.constants.qstr_table = table_;
    static const uint8_t code[] = {0x00, 0x02, 0x01, ZV_BC_RETURN_VALUE};
    zv_obj_t f = zv_obj_new_fun_bc(nullptr, code, &context_, nullptr);
    // An empty cell is enough, because the closure is never called here.
    zv_obj_t cell = zv_obj_new_cell(ZV_OBJ_NULL);
    zv_obj_t c = zv_obj_new_closure(f, 1, &cell);
    zv_obj_t dest[2];
    zv_load_method_maybe(c, ZV_QSTR___name__, dest);
    EXPECT_EQ(dest[0], qs("inner"));
    char expected[64];
    // The name comes from the wrapped function, but the address is the closure's own.
    snprintf(expected, sizeof(expected), "<function inner at 0x%lx>", static_cast<unsigned long>(c));
    EXPECT_EQ(repr(c), expected);
}

// ---------------------------------------------------------------------------
// Bound methods

TEST_F(Callables, BoundMethodPrependsSelf) {
    zv_obj_t self = zv_obj_new_list(0, nullptr);
    zv_obj_t m = zv_obj_new_bound_meth(recorder(), self);
    // Baseline for the checks that the Python stack is back at the same level, after a normal
    // return and after an exception.
    size_t pystack_before = zv_pystack_usage();
    zv_obj_t args[] = {si(1), si(2), qs("k"), si(3)};
    // self and two values make 3; the keyword pair is not counted.
    EXPECT_EQ(call(m, 2, 1, args), si(3));
    EXPECT_EQ(received.copy[0], self);
    EXPECT_EQ(received.copy[1], si(1));
    EXPECT_EQ(received.copy[2], si(2));
    ASSERT_EQ(received.n_kw, 1u);
    EXPECT_EQ(received.kw_keys[0], qs("k"));
    EXPECT_EQ(received.kw_values[0], si(3));
    EXPECT_TRUE(received.args_on_pystack) << "the combined array comes from the Python stack";
    EXPECT_EQ(zv_pystack_usage(), pystack_before) << "and is given back";

    // With no arguments at all, self alone.
    EXPECT_EQ(call(m, 0, 0, nullptr), si(1));
    EXPECT_EQ(received.copy[0], self);

    // The same through the helper the runtime uses.
    EXPECT_EQ(zv_call_method_self_n_kw(recorder(), si(9), 1, 0, args), si(2));
    EXPECT_EQ(received.copy[0], si(9));
    EXPECT_EQ(received.copy[1], si(1));

    // An exception raised by the method releases the array as it unwinds.
    zv_obj_t bad = zv_obj_new_bound_meth(ZV_OBJ_FROM_PTR(&raiser_obj), self);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix: the
    // exception type matters, the text does not.
    EXPECT_EQ(raised_by([&] { call(bad, 2, 0, args); }).rfind("ValueError", 0), 0u);
    EXPECT_EQ(zv_pystack_usage(), pystack_before);

    // Arity errors count self: a one-argument native bound to an object
    // takes no further argument.
    zv_obj_t bound_one = zv_obj_new_bound_meth(ZV_OBJ_FROM_PTR(&one_arg_obj), self);
    EXPECT_EQ(call(bound_one, 0, 0, nullptr), self);
    EXPECT_EQ(raised_by([&] { call(bound_one, 1, 0, args); }),
              "TypeError: function takes 1 positional arguments but 2 were given");
}

TEST_F(Callables, BoundMethodEqualityAndHash) {
    zv_obj_t self = zv_obj_new_list(0, nullptr);
    // Both lists are empty and so equal by value. They differ only in identity, which is what the
    // "different self" check below depends on.
    zv_obj_t other = zv_obj_new_list(0, nullptr);
    zv_obj_t f = recorder();
    zv_obj_t g = ZV_OBJ_FROM_PTR(&one_arg_obj);
    zv_obj_t a = zv_obj_new_bound_meth(f, self);
    zv_obj_t b = zv_obj_new_bound_meth(f, self);
    // If both were one object, the equality checks below would prove nothing.
    ASSERT_NE(a, b);
    EXPECT_TRUE(zv_obj_equal(a, b));
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_NOT_EQUAL, a, b), zv_const_false);
    EXPECT_EQ(zv_obj_hash(a), zv_obj_hash(b));
    // The hash is the exclusive or of the two object words, so it agrees with equality: the same
    // function and the same self always give the same hash.
    EXPECT_EQ(zv_unary_op(ZV_UNARY_OP_HASH, a), zv_obj_new_small_int(static_cast<zv_int_t>(f ^ self)));

    EXPECT_FALSE(zv_obj_equal(a, zv_obj_new_bound_meth(f, other))) << "different self";
    EXPECT_FALSE(zv_obj_equal(a, zv_obj_new_bound_meth(g, self))) << "different function";
    EXPECT_FALSE(zv_obj_equal(a, f));

    // A bound method works as a dictionary key.
    zv_map_t map;
    zv_map_init(&map, 0);
    // The lookup adds the key and returns its slot; storing the value is left to the caller.
    zv_map_lookup(&map, a, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(1);
    // Looks up with b although a was inserted, which succeeds only if hashing and equality both
    // treat them as the same key.
    zv_map_elem_t *found = zv_map_lookup(&map, b, ZV_MAP_LOOKUP);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, si(1));

    // Equality is the only comparison supported; arithmetic and ordering raise the usual error,
    // naming the type on both sides.
    EXPECT_EQ(raised_by([&] { zv_binary_op(ZV_BINARY_OP_ADD, a, b); }),
              "TypeError: unsupported types for __add__: 'bound_method', 'bound_method'");
    EXPECT_EQ(raised_by([&] { zv_binary_op(ZV_BINARY_OP_LESS, a, b); }),
              "TypeError: unsupported types for __lt__: 'bound_method', 'bound_method'");
}

TEST_F(Callables, BoundMethodForwardsAttributeLoads) {
    table_[0] = static_cast<qstr_short_t>(q("mod.py"));
    table_[1] = static_cast<qstr_short_t>(q("method"));
    memset(&context_, 0, sizeof(context_));
    context_.constants.qstr_table = table_;
    static const uint8_t code[] = {0x00, 0x02, 0x01, ZV_BC_RETURN_VALUE};
    zv_obj_t f = zv_obj_new_fun_bc(nullptr, code, &context_, nullptr);
    zv_obj_t m = zv_obj_new_bound_meth(f, si(1));
    zv_obj_t dest[2];
    zv_load_method_maybe(m, ZV_QSTR___name__, dest);
    EXPECT_EQ(dest[0], qs("method"));
    zv_load_method_maybe(m, ZV_QSTR___class__, dest);
    // __class__ is not forwarded: it answers the bound method's own type, whereas __name__ above
    // comes from the function.
    EXPECT_EQ(dest[0], ZV_OBJ_FROM_PTR(&zv_type_bound_meth));
    EXPECT_EQ(raised_by([&] { zv_store_attr(m, ZV_QSTR___name__, si(1)); }),
              "AttributeError: can't set attribute '__name__'");
}

}  // namespace

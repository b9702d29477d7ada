// The native argument parser, the validators and the argument-count check,
// each with its standard message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "funcs_support.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Drives the native argument parser, the value validators and the argument-count check with
// hand-made input, and compares either the values they deliver or the full text of the exception
// they raise. The parser tests share a table of four rows, rebuilt before each test, so a test may
// alter a row without affecting the next. Parsed values land in an output array whose entries
// match the table's rows by index. The refusal tests are lists of cases run through raised_by,
// which turns an exception into its type name and message and gives a fixed text when nothing is
// raised.
class ArgParse : public FuncsTest {
protected:
    // f(a: int required, b: bool = True, c = None, *, d: int = 7)
    void SetUp() override {
        FuncsTest::SetUp();
        // Row order is the order in which positional values are assigned. The union member set as
        // default has to match the row's kind, and the name must fit in 16 bits.
        table_[0] = {static_cast<uint16_t>(q("a")), ZV_ARG_REQUIRED | ZV_ARG_INT, {.u_int = 0}};
        table_[1] = {static_cast<uint16_t>(q("b")), ZV_ARG_BOOL, {.u_bool = true}};
        table_[2] = {static_cast<uint16_t>(q("c")), ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}};
        // The keyword-only row comes last, so positional values can fill the first three rows at
        // most.
        table_[3] = {static_cast<uint16_t>(q("d")), ZV_ARG_KW_ONLY | ZV_ARG_INT, {.u_int = 7}};
    }

    // Parses positional values followed by (name, value) pairs.
    void parse(const std::vector<zv_obj_t> &args, size_t n_kw) {
        for (auto &v : out_) {
            // Fills the outputs with a value no test expects, so a row the parser leaves unwritten
            // can't pass on what an earlier parse stored.
            v.u_int = -12345;
        }
        // Each keyword takes two entries, a name and a value, and the rest are positional: 3
        // entries with n_kw 1 leave 1 positional. n_kw must not exceed half the size, or the
        // unsigned subtraction wraps round.
        zv_arg_parse_all_kw_array(args.size() - 2 * n_kw, n_kw, args.data(), 4, table_, out_);
    }

    std::string parse_error(const std::vector<zv_obj_t> &args, size_t n_kw) {
        return raised_by([&] { parse(args, n_kw); });
    }

    zv_arg_t table_[4];
    // out_[i] belongs to table_[i], however the caller orders its keywords.
    zv_arg_val_t out_[4];
};

TEST_F(ArgParse, PositionalKeywordAndDefaultValues) {
    parse({si(1)}, 0);
    // Only the required row is given; the three checks after this one see the defaults from SetUp.
    EXPECT_EQ(out_[0].u_int, 1);
    EXPECT_TRUE(out_[1].u_bool);
    EXPECT_EQ(out_[2].u_obj, zv_const_none);
    EXPECT_EQ(out_[3].u_int, 7);

    zv_obj_t list = zv_obj_new_list(0, nullptr);
    parse({si(-4), zv_obj_new_list(0, nullptr), list}, 0);
    EXPECT_EQ(out_[0].u_int, -4);
    // The second value is an empty list, which counts as false, replacing the default of true.
    EXPECT_FALSE(out_[1].u_bool) << "bool rows take the truth value";
    EXPECT_EQ(out_[2].u_obj, list) << "object rows take the object unchanged";

    // Every row by keyword, in an order unlike the table's.
    parse({qs("d"), si(40), qs("c"), si(3), qs("b"), si(2), qs("a"), zv_const_true}, 4);
    EXPECT_EQ(out_[0].u_int, 1) << "True converts to 1";
    EXPECT_TRUE(out_[1].u_bool);
    EXPECT_EQ(out_[2].u_obj, si(3));
    EXPECT_EQ(out_[3].u_int, 40);

    // A default is copied as it stands, whatever the kind.
    table_[1].defval.u_int = 0x55;
    parse({si(1)}, 0);
    // Read back through the int member: a default reduced to its truth value would give 1 instead
    // of 0x55.
    EXPECT_EQ(out_[1].u_int, 0x55);
}

TEST_F(ArgParse, BoolKindUsesTruth) {
    // A list holding a zero is still true, because its length decides and not its items.
    zv_obj_t one[] = {si(0)};
    struct Case {
        zv_obj_t value;
        bool expected;
    } cases[] = {
        {si(0), false}, {si(5), true}, {zv_const_none, false}, {zv_obj_new_list(1, one), true},
        {zv_obj_new_tuple(0, nullptr), false}, {zv_obj_new_float(0.5f), true},
    };
    for (const Case &c : cases) {
        // The leading 1 fills the required row, so the value under test lands in the bool row. The
        // case 0.5 shows that a float isn't cut to an int first, which would make it false.
        parse({si(1), c.value}, 0);
        EXPECT_EQ(out_[1].u_bool, c.expected) << repr(c.value);
    }
}

TEST_F(ArgParse, Errors) {
    // n_kw counts the name and value pairs at the end of args, so a row with three entries and
    // n_kw 1 has one positional value.
    struct Case {
        std::vector<zv_obj_t> args;
        size_t n_kw;
        const char *message;
    } cases[] = {
        {{}, 0, "TypeError: 'a' argument required"},
        {{qs("b"), si(1)}, 1, "TypeError: 'a' argument required"},
        // The fourth row is keyword-only.
        {{si(1), si(2), si(3), si(4)}, 0, "TypeError: extra positional arguments given"},
        {{si(1), qs("e"), si(2)}, 1, "TypeError: unexpected keyword argument 'e'"},
        {{si(1), qs("d"), si(2), qs("zz"), si(3)}, 2, "TypeError: unexpected keyword argument 'zz'"},
        // A keyword naming a row already filled by a positional value is
        // not one a row after the positionals knows.
        {{si(1), qs("a"), si(2)}, 1, "TypeError: unexpected keyword argument 'a'"},
        // The same keyword twice: the second copy is never consumed, but
        // every key names a row.
        {{si(1), qs("d"), si(2), qs("d"), si(3)}, 2, "TypeError: extra keyword arguments given"},
        // Int rows convert with the int conversion's own error.
        {{qs("a")}, 0, "TypeError: can't convert str to int"},
        {{si(1), qs("d"), zv_const_none}, 1, "TypeError: can't convert NoneType to int"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse_error(c.args, c.n_kw), c.message) << "expected: " << c.message;
    }
}

TEST_F(ArgParse, MorePositionalsThanRows) {
    zv_obj_t args[] = {si(1), si(2), si(3)};
    // Sized for the two rows passed below. The row count of 2 keeps the parser to a and b, so the
    // third value has neither a row nor an output slot.
    zv_arg_val_t out[2];
    EXPECT_EQ(raised_by([&] { zv_arg_parse_all(3, args, nullptr, 2, table_, out); }),
              "TypeError: extra positional arguments given");
}

TEST_F(ArgParse, HashedKeywordMapAndNoMap) {
    // A keyword map in hash form (as a dictionary's map would be).
    zv_map_t kw;
    // Starts with no room at all; the lookups below make the table as they add keys.
    zv_map_init(&kw, 0);
    // The adding lookup returns the key's slot, and the caller fills in its value. Adding d before
    // a shows that rows are matched by key and not by the order of insertion.
    zv_map_lookup(&kw, qs("d"), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(9);
    zv_map_lookup(&kw, qs("a"), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(8);
    zv_arg_parse_all(0, nullptr, &kw, 4, table_, out_);
    EXPECT_EQ(out_[0].u_int, 8);
    EXPECT_EQ(out_[3].u_int, 9);

    zv_map_lookup(&kw, qs("q"), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(1);
    // The map still holds d and a, both of which name rows, so q is the one key left to complain
    // about.
    EXPECT_EQ(raised_by([&] { zv_arg_parse_all(0, nullptr, &kw, 4, table_, out_); }),
              "TypeError: unexpected keyword argument 'q'");

    zv_obj_t pos[] = {si(5)};
    // A null map stands for a call without keywords.
    zv_arg_parse_all(1, pos, nullptr, 4, table_, out_);
    EXPECT_EQ(out_[0].u_int, 5);
    // This test calls the parser directly, without the fill that parse does, so the slot held 9
    // from the map. Finding 7 shows that the default was written again.
    EXPECT_EQ(out_[3].u_int, 7);
}

// ---------------------------------------------------------------------------
// Validators

class Validators : public FuncsTest {};

TEST_F(Validators, AcceptedValuesAreReturned) {
    qstr n = q("arg");
    // The bounds are inclusive, so this value and those of the range, length and index checks
    // below sit right on a limit.
    EXPECT_EQ(zv_arg_validate_int_min(3, 3, n), 3);
    EXPECT_EQ(zv_arg_validate_int_range(-2, -2, 5, n), -2);
    EXPECT_EQ(zv_arg_validate_int_range(5, -2, 5, n), 5);
    EXPECT_EQ(zv_arg_validate_float_range(2.5f, 0, 3, n), 2.5f);
    EXPECT_EQ(zv_arg_validate_float_range(3.0f, 0, 3, n), 3.0f);
    EXPECT_EQ(zv_arg_validate_type_float(si(4), n), 4.0f);
    EXPECT_EQ(zv_arg_validate_type_float(zv_obj_new_float(0.25f), n), 0.25f);
    EXPECT_EQ(zv_arg_validate_type_float(zv_const_true, n), 1.0f);
    // ZV_OBJ_NULL stands for an argument that wasn't given, and the default is returned. The next
    // line passes a real 0, which must not be taken for a missing one.
    EXPECT_EQ(zv_arg_validate_obj_float_non_negative(ZV_OBJ_NULL, 1.5f, n), 1.5f);
    EXPECT_EQ(zv_arg_validate_obj_float_non_negative(si(0), 1.5f, n), 0.0f);
    EXPECT_EQ(zv_arg_validate_type_int(si(-9), n), -9);
    EXPECT_EQ(zv_arg_validate_type_int(zv_const_false, n), 0);
    // One above the small int limit, so the value needs the other int representation, and the
    // validator has to read both.
    EXPECT_EQ(zv_arg_validate_type_int(zv_obj_new_int(ZV_SMALL_INT_MAX + 1), n), ZV_SMALL_INT_MAX + 1);
    EXPECT_EQ(zv_arg_validate_length_min(4, 4, n), 4u);
    EXPECT_EQ(zv_arg_validate_length_max(4, 4, n), 4u);
    EXPECT_EQ(zv_arg_validate_length(4, 4, n), 4u);
    EXPECT_EQ(zv_arg_validate_index_range(0, 0, 7, n), 0);
    EXPECT_EQ(zv_arg_validate_index_range(7, 0, 7, n), 7);
    zv_obj_t list = zv_obj_new_list(0, nullptr);
    // The same object comes back, so a caller can check an argument and use it in one expression.
    EXPECT_EQ(zv_arg_validate_type(list, &zv_type_list, n), list);
    EXPECT_EQ(zv_arg_validate_type_or_none(list, &zv_type_list, n), list);
    // None passes in this form without being a list; the plain type check refuses it.
    EXPECT_EQ(zv_arg_validate_type_or_none(zv_const_none, &zv_type_list, n), zv_const_none);
}

TEST_F(Validators, RefusedValuesRaiseTheStandardMessage) {
    qstr n = q("width");
    struct Case {
        // std::function lets lambdas of different types share one array. They capture n by
        // reference, so they may run only while this test's frame is alive.
        std::function<void()> call;
        // The range text is the low bound, a dash and the high bound, so -2-5 means from -2 to 5.
        // NAN is refused with the same text: since every ordered comparison with it is false, a
        // check must ask whether the value is inside, not whether it is outside. A default of -1
        // is refused too, so defaults are held to the same rule as given values.
        const char *message;
    } cases[] = {
        {[&] { zv_arg_validate_int_min(2, 3, n); }, "ValueError: width must be >= 3"},
        {[&] { zv_arg_validate_int_min(-1, 0, n); }, "ValueError: width must be >= 0"},
        {[&] { zv_arg_validate_int_range(6, -2, 5, n); }, "ValueError: width must be -2-5"},
        {[&] { zv_arg_validate_int_range(-3, -2, 5, n); }, "ValueError: width must be -2-5"},
        {[&] { zv_arg_validate_float_range(3.01f, 0, 3, n); }, "ValueError: width must be 0-3"},
        {[&] { zv_arg_validate_float_range(-0.5f, 0, 3, n); }, "ValueError: width must be 0-3"},
        {[&] { zv_arg_validate_float_range(NAN, 0, 3, n); }, "ValueError: width must be 0-3"},
        {[&] { zv_arg_validate_type_float(zv_obj_new_list(0, nullptr), n); },
         "TypeError: width must be of type float, not list"},
        {[&] { zv_arg_validate_type_float(zv_const_none, n); }, "TypeError: width must be of type float, not NoneType"},
        {[&] { zv_arg_validate_obj_float_non_negative(zv_obj_new_float(-0.5f), 1, n); },
         "ValueError: width must be >= 0"},
        {[&] { zv_arg_validate_obj_float_non_negative(ZV_OBJ_NULL, -1, n); }, "ValueError: width must be >= 0"},
        {[&] { zv_arg_validate_obj_float_non_negative(qs("x"), 1, n); },
         "TypeError: width must be of type float, not str"},
        {[&] { zv_arg_validate_type_int(zv_obj_new_float(1.0f), n); }, "TypeError: width must be of type int, not float"},
        {[&] { zv_arg_validate_type_int(zv_obj_new_tuple(0, nullptr), n); },
         "TypeError: width must be of type int, not tuple"},
        {[&] { zv_arg_validate_length_min(2, 3, n); }, "ValueError: width length must be >= 3"},
        {[&] { zv_arg_validate_length_max(4, 3, n); }, "ValueError: width length must be <= 3"},
        {[&] { zv_arg_validate_length(2, 3, n); }, "ValueError: width length must be 3"},
        {[&] { zv_arg_validate_length(4, 3, n); }, "ValueError: width length must be 3"},
        {[&] { zv_arg_validate_index_range(8, 0, 7, n); }, "IndexError: width out of range"},
        {[&] { zv_arg_validate_index_range(-1, 0, 7, n); }, "IndexError: width out of range"},
        {[&] { zv_arg_validate_type(zv_obj_new_tuple(0, nullptr), &zv_type_list, n); },
         "TypeError: width must be of type list, not tuple"},
        {[&] { zv_arg_validate_type(si(1), &zv_type_list, n); }, "TypeError: width must be of type list, not int"},
        {[&] { zv_arg_validate_type(zv_const_none, &zv_type_list, n); },
         "TypeError: width must be of type list, not NoneType"},
        {[&] { zv_arg_validate_type_or_none(qs("s"), &zv_type_list, n); },
         "TypeError: width must be of type list or None, not str"},
        {[&] { zv_arg_validate_type_or_none(zv_const_false, &zv_type_tuple, n); },
         "TypeError: width must be of type tuple or None, not bool"},
        {[&] { zv_arg_error_invalid(n); }, "ValueError: Invalid width"},
        {[] { zv_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const Case &c : cases) {
        // Each call runs here and not while the array is built, so one case's exception doesn't
        // stop the others.
        EXPECT_EQ(raised_by(c.call), c.message);
    }
}

// ---------------------------------------------------------------------------
// Argument counts of native calls

class ArgCount : public FuncsTest {};

TEST_F(ArgCount, SignatureMessages) {
    struct Case {
        // Keywords don't make up for missing positionals: with 1 positional, 3 keywords and a
        // minimum of 2, one is still reported missing.
        size_t n_args, n_kw;
        // Holds the minimum, the maximum and whether keywords are taken. When minimum and maximum
        // are equal the message gives the exact count; otherwise it speaks of missing arguments or
        // of at most so many.
        uint32_t sig;
        const char *message;  // null: accepted
    } cases[] = {
        {0, 0, zv_fun_sig(0, 0, false), nullptr},
        {1, 0, zv_fun_sig(1, 1, false), nullptr},
        {2, 0, zv_fun_sig(1, 3, false), nullptr},
        {3, 2, zv_fun_sig(1, 3, true), nullptr},
        {0, 0, zv_fun_sig(0, ZV_OBJ_FUN_ARGS_MAX, true), nullptr},
        {1, 1, zv_fun_sig(1, 1, false), "TypeError: function doesn't take keyword arguments"},
        // Keywords are refused before the count is looked at.
        {9, 1, zv_fun_sig(1, 1, false), "TypeError: function doesn't take keyword arguments"},
        {0, 0, zv_fun_sig(1, 1, false), "TypeError: function takes 1 positional arguments but 0 were given"},
        {3, 0, zv_fun_sig(2, 2, true), "TypeError: function takes 2 positional arguments but 3 were given"},
        {0, 0, zv_fun_sig(2, 4, false), "TypeError: function missing 2 required positional arguments"},
        {1, 3, zv_fun_sig(2, 4, true), "TypeError: function missing 1 required positional arguments"},
        {5, 0, zv_fun_sig(2, 4, false), "TypeError: function expected at most 4 arguments, got 5"},
    };
    for (const Case &c : cases) {
        std::string got = raised_by([&] { zv_arg_check_num_sig(c.n_args, c.n_kw, c.sig); });
        // Both arms are plain C strings, and the second is the text raised_by gives when nothing
        // was raised, so accepted cases need no separate branch.
        EXPECT_EQ(got, c.message ? c.message : "(no exception)") << c.n_args << " args, sig " << c.sig;
        // The split form checks the same.
        std::string split = raised_by([&] {
            // Takes the packed signature apart: bit 0 is the keyword flag, the maximum starts at
            // bit 1 and the minimum at bit 17. For zv_fun_sig(2, 4, true), which is 262153, this
            // yields 2, 4 and 1. A change to the packing has to be repeated here.
            zv_arg_check_num(c.n_args, c.n_kw, c.sig >> 17, (c.sig >> 1) & ZV_OBJ_FUN_ARGS_MAX, c.sig & 1);
        });
        // Compared with the packed form's result, so the two entry points must agree word for
        // word, also when both accept.
        EXPECT_EQ(split, got);
    }
}

}  // namespace

// The built-in functions of this area: round, dir, help, input,
// __repl_print__, and compile/eval/exec with their name spaces.
#include <cstring>
#include <string>
#include <vector>

#include "dict_support.h"
#include "py/objint.h"
#include "py/runtime_exec.h"
#include "py/state.h"

namespace {

// Collects what is written to sys.stdout while a test runs.
std::string stdout_text;

// Appends, so that output arriving in several pieces or from several calls reads as one text.
// Tests clear stdout_text between steps they want to check separately.
void capture_stdout(const char *str, size_t len) {
    stdout_text.append(str, len);
}

// Fixture that diverts sys.stdout into stdout_text for the length of one test and afterwards
// removes both the writer and the input reader.
class Builtins : public DictTest {
protected:
    void SetUp() override {
        DictTest::SetUp();
        // The text is a file-level variable that outlives the fixture, so what the previous test
        // wrote has to go before the writer is installed.
        stdout_text.clear();
        zv_sys_stdout_set_writer(capture_stdout);
    }
    void TearDown() override {
        zv_sys_stdout_set_writer(nullptr);
        // The reader is reset here as well, so a test that ends early can't leave its script
        // connected for the next one.
        zv_builtin_input_set_reader(nullptr);
        DictTest::TearDown();
    }
    static zv_obj_t fl(float f) { return zv_obj_new_float(f); }
    // Computed by the runtime's own power operator, because the 10**20 used below doesn't fit in
    // 64 bits.
    static zv_obj_t power_of_ten(int n) {
        return binop(ZV_BINARY_OP_POWER, si(10), si(n));
    }
};

// Ties go to the even neighbour: 25 rounded to tens lies midway between 20 and 30 and gives 20,
// while 35 gives 40. Digits at or beyond the size of the number leave 0, as with 7 and -3, and
// positive digits leave an int as it is.
TEST_F(Builtins, RoundIntegersExactlyAndFloatsHalfToEven) {
    struct Case {
        zv_obj_t x;
        zv_obj_t n;  // null: no second argument
        const char *expected;
    } cases[] = {
        {si(25), si(-1), "20"},   {si(35), si(-1), "40"},  {si(15), si(-1), "20"},  {si(-25), si(-1), "-20"},
        {si(-35), si(-1), "-40"}, {si(26), si(-1), "30"},  {si(24), si(-1), "20"},  {si(1250), si(-2), "1200"},
        {si(1351), si(-2), "1400"}, {si(7), si(-3), "0"},  {si(123), si(2), "123"}, {si(123), ZV_OBJ_NULL, "123"},
        {zv_const_true, ZV_OBJ_NULL, "1"}, {si(5), zv_const_none, "5"},
        {fl(2.5f), ZV_OBJ_NULL, "2"},  {fl(3.5f), ZV_OBJ_NULL, "4"}, {fl(-2.5f), ZV_OBJ_NULL, "-2"},
        {fl(0.5f), ZV_OBJ_NULL, "0"},  {fl(-0.4f), ZV_OBJ_NULL, "0"}, {fl(4096.5f), ZV_OBJ_NULL, "4096"},
    };
    for (const Case &c : cases) {
        // A null n calls round with one argument. An explicit None is a case of its own in the
        // table and has to give the same kind of result.
        zv_obj_t r = c.n == ZV_OBJ_NULL ? builtin("round", {c.x}) : builtin("round", {c.x, c.n});
        EXPECT_EQ(repr(r), c.expected) << repr(c.x) << ", " << (c.n ? repr(c.n) : "-");
        // The type matters besides the text: True has to become the int 1, and a float rounded
        // without digits has to become an int.
        EXPECT_EQ(zv_obj_get_type(r), &zv_type_int) << repr(c.x);
    }

    // Big integers go through the same generic arithmetic.
    zv_obj_t big = power_of_ten(20);
    // 10**20 + 5 is midway between 10**20 and 10**20 + 10. The tens digit 0 is even, so it goes
    // down; with + 15 the choice is between + 10 and + 20, and the even 2 wins.
    EXPECT_TRUE(zv_obj_equal(builtin("round", {binop(ZV_BINARY_OP_ADD, big, si(5)), si(-1)}), big)) << "tie, even";
    EXPECT_TRUE(zv_obj_equal(builtin("round", {binop(ZV_BINARY_OP_ADD, big, si(15)), si(-1)}),
                             binop(ZV_BINARY_OP_ADD, big, si(20))))
        << "tie, odd";
    // No tie here: 51 is more than half of 100, so the result goes up.
    EXPECT_TRUE(zv_obj_equal(builtin("round", {binop(ZV_BINARY_OP_ADD, big, si(51)), si(-2)}),
                             binop(ZV_BINARY_OP_ADD, big, si(100))));

    // Floats with digits stay floats.
    zv_obj_t r = builtin("round", {fl(2.25f), si(1)});
    // 2.25 is exact in binary, which makes this a true tie: 22.5 tenths go to the even 22, hence
    // 2.2.
    EXPECT_TRUE(zv_obj_is_float(r));
    EXPECT_FLOAT_EQ(zv_obj_float_get(r), 2.2f);
    EXPECT_FLOAT_EQ(zv_obj_float_get(builtin("round", {fl(1234.5f), si(-2)})), 1200.0f);
    // More digits than a float can hold leave the value alone.
    EXPECT_FLOAT_EQ(zv_obj_float_get(builtin("round", {fl(1.5f), si(60)})), 1.5f);
    // 1.5 is far less than half of 10**60, so the nearest multiple is zero.
    EXPECT_FLOAT_EQ(zv_obj_float_get(builtin("round", {fl(1.5f), si(-60)})), 0.0f);

    // The text is refused whether it stands as the number or as the digits, and the message names
    // the type that was wanted in that place.
    EXPECT_EQ(raised_by([] { builtin("round", {qs("x")}); }), "TypeError: can't convert str to float");
    EXPECT_EQ(raised_by([] { builtin("round", {si(1), qs("x")}); }), "TypeError: can't convert str to int");
    EXPECT_EQ(raised_by([] { builtin("round"); }), "TypeError: function missing 1 required positional arguments");
}

TEST_F(Builtins, DirListsLocalsOrTheNamesAnObjectAnswers) {
    // These go into the current name space, the one that dir lists when it is called without
    // arguments.
    zv_store_name(qstr_from_str("alpha"), si(1));
    zv_store_name(qstr_from_str("beta"), si(2));
    // In the table's order, which is the hash order of the names.
    zv_obj_t names = builtin("dir");
    // The two names stored above join __name__. The exact count shows that nothing else is listed,
    // and membership is tested name by name because the order depends on hashes.
    EXPECT_EQ(zv_obj_len(names), si(3)) << repr(names);
    for (const char *name : {"__name__", "alpha", "beta"}) {
        EXPECT_TRUE(truth(binop(ZV_BINARY_OP_IN, qs(name), names))) << name;
    }

    // A set: its methods (in interned order) and __class__, nothing else.
    zv_obj_t found = builtin("dir", {new_of(&zv_type_set)});
    std::string text = repr(found);
    // The quotes are part of each search text, so only a whole name matches: 'pop' isn't satisfied
    // by a longer name that begins with it.
    for (const char *name : {"'__class__'", "'add'", "'clear'", "'pop'", "'union'", "'symmetric_difference_update'"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
    }
    EXPECT_EQ(text.find("'append'"), std::string::npos) << text;
    // The 18 members that help prints for a set, plus __class__.
    EXPECT_EQ(zv_obj_len(found), si(19)) << text;
    size_t n;
    zv_obj_t *items;
    zv_obj_get_array(found, &n, &items);
    // Compares each name with the one before it. The strict less-than also rules out a name listed
    // twice.
    for (size_t i = 1; i < n; ++i) {
        EXPECT_LT(zv_obj_qstr_value(items[i - 1]), zv_obj_qstr_value(items[i])) << "interned order";
    }
}

TEST_F(Builtins, HelpTexts) {
    builtin("help");
    // Five lines: the welcome with the version, a blank line, the web site,
    // a blank line, how to list the modules.
    std::vector<std::string> lines;
    size_t start = 0;
    // Each newline closes one line and moves start just past it. If the text ends with a newline,
    // start finishes at its size; an unterminated rest would leave start short of it.
    for (size_t nl; (nl = stdout_text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(stdout_text.substr(start, nl - start));
    }
    EXPECT_EQ(start, stdout_text.size()) << "ends with a newline";
    // An ASSERT, because the checks below index lines[0] to lines[4].
    ASSERT_EQ(lines.size(), 5u) << stdout_text;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(lines[0].rfind("Welcome to Harlowe Tamarlin ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), '!');
    // The line is longer than its fixed parts together, so something stands between the last space
    // and the exclamation mark.
    EXPECT_GT(lines[0].size(), strlen("Welcome to Harlowe Tamarlin !")) << "with a version";
    EXPECT_EQ(lines[1], "");
    EXPECT_NE(lines[2].find("https://"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "To list built-in modules type `help(\"modules\")`.");

    stdout_text.clear();
    // One element keeps the heading predictable, since the order of a larger set would depend on
    // its table.
    zv_obj_t s = new_of(&zv_type_set, {list({si(4)})});
    EXPECT_EQ(builtin("help", {s}), zv_const_none);
    std::string first = "object {4} is of type set\n";
    EXPECT_EQ(stdout_text.substr(0, first.size()), first);
    EXPECT_NE(stdout_text.find("\n  add -- "), std::string::npos) << stdout_text;
    EXPECT_NE(stdout_text.find("\n  __contains__ -- "), std::string::npos) << stdout_text;
    size_t member_lines = 0;
    for (char ch : stdout_text) {
        // Counts newlines: one for the heading and one for each of the 18 members.
        member_lines += ch == '\n';
    }
    EXPECT_EQ(member_lines, 1u + 18u) << "one line per member of set";

    stdout_text.clear();
    builtin("help", {ZV_OBJ_FROM_PTR(&zv_type_frozenset)});
    // The 48 characters are the heading with its newline, 43 in all, then the two-space indent and
    // the first three letters of a member. A type passed as the object lists its own members,
    // although the heading calls it a type.
    EXPECT_EQ(stdout_text.substr(0, 48), "object <class 'frozenset'> is of type type\n  cop") << stdout_text;

    stdout_text.clear();
    builtin("help", {si(5)});
    EXPECT_EQ(stdout_text.rfind("object 5 is of type int\n", 0), 0u) << stdout_text;

    stdout_text.clear();
    builtin("help", {qs("modules")});
    std::string end = "Plus any modules on the filesystem\n";
    // Only the closing sentence is compared, so the test doesn't depend on which modules are built
    // in.
    EXPECT_EQ(stdout_text.substr(stdout_text.size() - end.size()), end);
}

// input(): the prompt in str form, then one line from the reader.
std::string input_script;
// Stands in for a terminal. Each call takes one step off the front of input_script, appends any
// text to line and answers with the code that tells input() how the line ended.
int scripted_reader(vstr_t *line) {
    // The script: text up to '\n' is a line; '^C' an interrupt; '^D' the end.
    if (input_script.empty() || input_script.rfind("^D", 0) == 0) {
        // The end marker isn't erased, so once the script reaches it every further read reports
        // the end again.
        return ZV_INPUT_END;
    }
    if (input_script.rfind("^C", 0) == 0) {
        // The marker is used up, so the next read goes on with the text after it.
        input_script.erase(0, 2);
        return ZV_INPUT_INTERRUPT;
    }
    size_t nl = input_script.find('\n');
    if (nl == std::string::npos) {
        vstr_add_strn(line, input_script.data(), input_script.size());
        input_script.clear();
        return ZV_INPUT_END;  // a last line without its terminator
    }
    vstr_add_strn(line, input_script.data(), nl);
    // Removes the newline along with the line. It was never copied into line, so the caller gets
    // the bare text.
    input_script.erase(0, nl + 1);
    return ZV_INPUT_LINE;
}

TEST_F(Builtins, InputReadsOneLineFromTheReader) {
    zv_builtin_input_set_reader(scripted_reader);
    // Four steps: a line of text, an empty line, an interrupt, and text that ends without a
    // newline.
    input_script = "first line\n\n^Cthe rest";
    EXPECT_EQ(repr(builtin("input", {qs("name? ")})), "'first line'");
    EXPECT_EQ(stdout_text, "name? ");
    EXPECT_EQ(repr(builtin("input")), "''") << "an empty line is not the end";
    // The prompt is written before the read, so it appears in the output even though the call
    // raises.
    zv_obj_t interrupt = catch_exception([] { builtin("input", {si(42)}); });
    EXPECT_TRUE(is_bare(interrupt, &zv_type_KeyboardInterrupt)) << message_of(interrupt);
    // The call in between had no prompt and wrote nothing.
    EXPECT_EQ(stdout_text, "name? 42");
    EXPECT_EQ(repr(builtin("input")), "'the rest'") << "the end after some text gives the text";
    // The script is empty now, so the reader reports the end with no text collected, and that
    // raises instead of giving an empty string.
    zv_obj_t exc = catch_exception([] { builtin("input"); });
    EXPECT_TRUE(is_bare(exc, &zv_type_EOFError)) << message_of(exc);

    // Without a reader and without a line editor there is nothing to read.
    zv_builtin_input_set_reader(nullptr);
    exc = catch_exception([] { builtin("input"); });
    EXPECT_TRUE(is_bare(exc, &zv_type_EOFError)) << message_of(exc);
}

TEST_F(Builtins, ReplPrintShowsTheReprAndRemembersTheValue) {
    builtin("__repl_print__", {zv_const_none});
    EXPECT_EQ(stdout_text, "");
    // The dictionary that overrides built-in names isn't even created for None; it is still null
    // here.
    EXPECT_EQ(ZV_STATE_VM(zv_module_builtins_override_dict), nullptr) << "None is not remembered";
    builtin("__repl_print__", {si(5)});
    builtin("__repl_print__", {qs("text")});
    EXPECT_EQ(stdout_text, "5\n'text'\n");
    // The second value replaced the first: _ holds the text, not 5.
    EXPECT_EQ(zv_load_global(ZV_QSTR__), qs("text")) << "_ is found through the built-in names";
}

// Runs source through the C entry with fresh name spaces.
zv_obj_t run_source(const char *text, zv_parse_input_kind_t kind, zv_obj_dict_t *globals) {
    zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), text, strlen(text), 0);
    // The same dictionary serves as globals and locals, so top-level assignments land where the
    // test looks for them. A null globals is passed on unchanged and selects the compile-only
    // form.
    return zv_parse_compile_execute(lex, kind, globals, globals);
}

TEST_F(Builtins, EvalExecAndCompileUseTheChosenNameSpaces) {
    // Kept to show at the end that every call, failed ones included, has put the current name
    // spaces back.
    zv_obj_dict_t *before_globals = ZV_STATE_THREAD(dict_globals);
    zv_obj_t exc;
    zv_obj_t g = zv_obj_new_dict(0);
    zv_obj_dict_store(g, qs("x"), si(1));
    EXPECT_EQ(builtin("eval", {qs("x"), g}), si(1));
    // None in the place of the locals counts as not given: x is still found in g, and 1 + 41 makes
    // 42.
    EXPECT_EQ(builtin("eval", {qs("x + 41"), g, zv_const_none}), si(42));
    zv_obj_t l = zv_obj_new_dict(0);
    zv_obj_dict_store(l, qs("x"), si(100));
    EXPECT_EQ(builtin("eval", {qs("x"), g, l}), si(100)) << "locals first";

    // exec itself answers None; its results are read from g, which also takes the assignments when
    // no locals are given.
    EXPECT_EQ(builtin("exec", {qs("y = x * 2\nz = 'set'"), g}), zv_const_none);
    EXPECT_EQ(zv_obj_dict_get(g, qs("y")), si(2));
    EXPECT_EQ(zv_obj_dict_get(g, qs("z")), qs("set"));

    // Compiled once and run twice: with y = 2 in g it stores 3, with y = 10 in g2 it stores 11.
    zv_obj_t code = builtin("compile", {qs("w = y + 1"), qs("f"), qs("exec")});
    EXPECT_EQ(repr(code), "<code>");
    builtin("exec", {code, g});
    EXPECT_EQ(zv_obj_dict_get(g, qs("w")), si(3));
    zv_obj_t g2 = zv_obj_new_dict(0);
    zv_obj_dict_store(g2, qs("y"), si(10));
    builtin("exec", {code, g2});
    EXPECT_EQ(zv_obj_dict_get(g2, qs("w")), si(11)) << "the code object runs against the globals given";
    // The form with all six arguments, compiled for eval, so that running it gives the value 10 *
    // 3.
    zv_obj_t expr = builtin("compile", {qs("y * 3"), qs("f"), qs("eval"), si(0), zv_const_false, si(-1)});
    EXPECT_EQ(builtin("eval", {expr, g2}), si(30));

    // Without name spaces: the current ones.
    builtin("exec", {qs("made_here = 7")});
    EXPECT_EQ(zv_load_global(qstr_from_str("made_here")), si(7));

    EXPECT_EQ(raised_by([] { builtin("compile", {qs("1"), qs("f"), qs("evil")}); }), "ValueError: bad compile mode");
    // The globals have to be a dictionary, and so do the locals in the exec call below. Both
    // errors carry no message.
    exc = catch_exception([&] { builtin("eval", {qs("1"), list({})}); });
    EXPECT_TRUE(is_bare(exc, &zv_type_TypeError)) << message_of(exc);
    exc = catch_exception([&] { builtin("exec", {qs("1"), g, si(3)}); });
    EXPECT_TRUE(is_bare(exc, &zv_type_TypeError)) << message_of(exc);
    // The source may be a code object or something that exposes its bytes; an int is neither.
    EXPECT_EQ(raised_by([] { builtin("eval", {si(3)}); }), "TypeError: object with buffer protocol required");

    // An exception on the way out still puts the name spaces back.
    EXPECT_EQ(raised_by([&] { builtin("exec", {qs("q = 1\nundefined_name"), g}); }),
              "NameError: name 'undefined_name' isn't defined");
    // The first statement had already run when the second raised, and its effect stays.
    EXPECT_EQ(zv_obj_dict_get(g, qs("q")), si(1));
    EXPECT_EQ(raised_by([&] { builtin("eval", {qs("1 +"), g}); }), "SyntaxError: invalid syntax");
    // At this level globals and locals are the same dictionary, so both are compared with the one
    // saved pointer.
    EXPECT_EQ(ZV_STATE_THREAD(dict_globals), before_globals);
    EXPECT_EQ(ZV_STATE_THREAD(dict_locals), before_globals);

    // The C entry without globals answers the compiled function unrun.
    zv_obj_t fun = run_source("made_here = 8", ZV_PARSE_FILE_INPUT, nullptr);
    // Still the 7 stored by exec above, so compiling alone ran nothing. The call that follows runs
    // it in the current name space.
    EXPECT_EQ(zv_load_global(qstr_from_str("made_here")), si(7));
    zv_call_function_0(fun);
    EXPECT_EQ(zv_load_global(qstr_from_str("made_here")), si(8));
    EXPECT_EQ(run_source("3 * 4", ZV_PARSE_EVAL_INPUT, ZV_OBJ_TO_PTR<zv_obj_dict_t>(g)), si(12));
}

}  // namespace

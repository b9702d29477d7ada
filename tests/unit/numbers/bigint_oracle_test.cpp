// Big integers against Python as the oracle: gen_bigint_cases.py (beside
// this file) draws random operands around the small-int and machine-word
// boundaries and up to several hundred bits, and computes every expected
// result; each case is replayed here through the int type's own entry
// points and must match exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "number_support.h"
#include "py/gc_test.h"

namespace {

// Relies on __FILE__ as the compiler was given it. Without a "/" in it, find_last_of() gives npos,
// npos + 1 wraps to 0, and the script is looked for in the working directory.
std::string generator_path() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/') + 1) + "gen_bigint_cases.py";
}

// Runs the generator; answers its output lines (empty on failure).
std::vector<std::string> generate_cases(unsigned long seed, unsigned count) {
    std::string cmd = "python3 '" + generator_path() + "' " + std::to_string(seed) + " " + std::to_string(count);
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return lines;
    }
    std::string line;
    char buf[4096];
    // fgets() returns at most 4095 characters, so a longer line arrives in pieces. They are joined
    // in line until the newline shows up.
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    // A missing python3 or a script error shows up here as a non-zero status, not as a failed
    // popen(). Dropping the partial output makes the count check in the test fail.
    if (pclose(p) != 0) {
        lines.clear();
    }
    return lines;
}

// Runs of blanks yield no empty words, so an empty value needs a visible spelling in the case
// file; byte strings use "-".
std::vector<std::string> split(const std::string &s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

struct op_name_t {
    const char *name;
    zv_binary_op_t op;
};
// ZV_BINARY_OP_IS must stay out of this table, because run_case() uses it to mean that no name
// matched.
const op_name_t kBinaryOps[] = {
    {"add", ZV_BINARY_OP_ADD},         {"sub", ZV_BINARY_OP_SUBTRACT},   {"mul", ZV_BINARY_OP_MULTIPLY},
    {"floordiv", ZV_BINARY_OP_FLOOR_DIVIDE}, {"mod", ZV_BINARY_OP_MODULO}, {"divmod", ZV_BINARY_OP_DIVMOD},
    {"pow", ZV_BINARY_OP_POWER},       {"lshift", ZV_BINARY_OP_LSHIFT},  {"rshift", ZV_BINARY_OP_RSHIFT},
    {"and", ZV_BINARY_OP_AND},         {"or", ZV_BINARY_OP_OR},          {"xor", ZV_BINARY_OP_XOR},
    {"lt", ZV_BINARY_OP_LESS},         {"le", ZV_BINARY_OP_LESS_EQUAL},  {"eq", ZV_BINARY_OP_EQUAL},
    {"gt", ZV_BINARY_OP_MORE},         {"ge", ZV_BINARY_OP_MORE_EQUAL},
};

// The fixed default makes ordinary runs repeat the same cases. An empty variable counts as unset.
// The seed in use is printed at the end of the test, so a run can be repeated.
unsigned long oracle_seed() {
    const char *s = getenv("TAMARLIN_ORACLE_SEED");
    return s != nullptr && *s != '\0' ? strtoul(s, nullptr, 10) : 20240611ul;
}

// TAMARLIN_ORACLE_COUNT runs more (or fewer) cases than the default.
unsigned oracle_count() {
    // Text without leading digits converts to 0, which the test rejects instead of passing with no
    // cases.
    const char *s = getenv("TAMARLIN_ORACLE_COUNT");
    return s != nullptr && *s != '\0' ? static_cast<unsigned>(strtoul(s, nullptr, 10)) : 12000u;
}

}  // namespace

class BigIntOracle : public NumberFixture {
protected:
    // Text of a result object the way the case file spells it.
    static std::string result_text(zv_obj_t r) {
        // Comparisons give bool objects, which must be spelled as Python's words and so are caught
        // before the hex conversion at the end.
        if (r == zv_const_true || r == zv_const_false) {
            return r == zv_const_true ? "True" : "False";
        }
        // divmod gives a pair, written as "quotient remainder" with one space, the same way the
        // test joins the expected words.
        if (zv_obj_is_exact_type(r, &zv_type_tuple)) {
            const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(r);
            std::string s;
            for (size_t i = 0; i < t->len; ++i) {
                s += (i ? " " : "") + hex_of(t->items[i]);
            }
            return s;
        }
        // A null result means the operator gave no answer. This text makes the case fail visibly
        // instead of passing a null object to hex_of().
        if (r == ZV_OBJ_NULL) {
            return "<unsupported>";
        }
        return hex_of(r);
    }

    // Runs one case; answers the text to compare with the expected one.
    static std::string run_case(const std::vector<std::string> &f) {
        std::string got;
        zv_obj_t exc = catch_exception([&] {
            const std::string &op = f[0];
            // Here f[1] is the digits and f[2] the base.
            if (op == "int") {
                zv_obj_t v = zv_parse_num_integer(f[1].data(), f[1].size(), std::stoi(f[2]), nullptr);
                got = hex_of(v);
            } else if (op == "fmt") {
                got = format(int_of(f[1]), f[2]);
            } else if (op == "tobytes") {
                // f[2] joins the length and the byte order: for "8b", stoi() stops at the letter
                // and gives 8, and the final 'b' selects big-endian.
                zv_obj_t len = zv_obj_new_small_int(std::stoi(f[2]));
                zv_obj_t order = str(f[2].back() == 'b' ? "big" : "little");
                zv_obj_t b = call(int_method(ZV_QSTR_to_bytes), {int_of(f[1]), len, order});
                size_t n;
                const uint8_t *d = zv_obj_str_get_data(b, &n);
                static const char hexd[] = "0123456789abcdef";
                // High nibble first, so the byte 0x3f becomes "3f".
                for (size_t i = 0; i < n; ++i) {
                    got += hexd[d[i] >> 4];
                    got += hexd[d[i] & 15];
                }
                if (n == 0) {
                    got = "-";
                }
            } else if (op == "frombytes") {
                std::string raw;
                if (f[1] != "-") {
                    // Takes two digits a step: "01ff" gives the bytes 0x01 and 0xff.
                    for (size_t i = 0; i + 1 < f[1].size(); i += 2) {
                        raw += static_cast<char>(std::stoi(f[1].substr(i, 2), nullptr, 16));
                    }
                }
                // The type goes in as the first argument because from_bytes is called here as a
                // plain function, without the binding a class method normally gets.
                zv_obj_t v = call(int_method(ZV_QSTR_from_bytes),
                                  {ZV_OBJ_FROM_PTR(&zv_type_int), bytes(raw), str(f[2])});
                got = hex_of(v);
            } else if (op == "invert" || op == "neg" || op == "abs") {
                zv_unary_op_t u = op == "invert" ? ZV_UNARY_OP_INVERT
                                  : op == "neg"  ? ZV_UNARY_OP_NEGATIVE
                                                 : ZV_UNARY_OP_ABS;
                got = result_text(zv_obj_int_unary_op(u, int_of(f[1])));
            } else {
                zv_binary_op_t bop = ZV_BINARY_OP_IS;
                for (const op_name_t &o : kBinaryOps) {
                    if (op == o.name) {
                        bop = o.op;
                    }
                }
                // This leaves the lambda, not the test. got stays empty, so the unknown operator
                // is also reported as a mismatch by the caller.
                ASSERT_NE(bop, ZV_BINARY_OP_IS) << op;
                zv_obj_t a = int_of(f[1]);
                zv_obj_t b = int_of(f[2]);
                got = result_text(zv_obj_int_binary_op(bop, a, b));
            }
        });
        // An exception is a legitimate outcome: its type name replaces any partial text and is
        // compared with the expected words like any other result.
        if (exc != ZV_OBJ_NULL) {
            got = type_name(exc);
        }
        return got;
    }

    // Python's format(x, spec) for the specs the generator uses.
    static std::string format(zv_obj_t x, const std::string &spec) {
        // The spec is consumed from the left: "#" or "+", then a separator, then the base letter.
        // "#_x" sets the prefix flags, stores '_' and picks base 16. What is left after "," is
        // empty; s[0] is then a null character and the base stays 10.
        unsigned base = 10;
        char base_char = 'a';
        unsigned flags = 0;
        std::string s = spec;
        if (s[0] == '#') {
            flags |= PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER;
            s = s.substr(1);
        } else if (s[0] == '+') {
            flags |= PF_FLAG_SHOW_SIGN;
            s = s.substr(1);
        }
        if (s[0] == ',' || s[0] == '_') {
            // The separator character itself travels in the flags, shifted up to its own bit
            // position.
            flags |= static_cast<unsigned>(s[0]) << PF_FLAG_SEP_POS;
            s = s.substr(1);
        }
        if (s == "x") {
            base = 16;
        } else if (s == "X") {
            base = 16;
            base_char = 'A';
        } else if (s == "o") {
            base = 8;
        } else if (s == "b") {
            base = 2;
        }
        CapturePrint cap;
        zv_print_zv_int(&cap.print, x, base, base_char, flags, ' ', 0, 0);
        return cap.text;
    }
};

TEST_F(BigIntOracle, MatchesPython) {
    unsigned count = oracle_count();
    std::vector<std::string> lines = generate_cases(oracle_seed(), count);
    // Both counters are read before the replay, so the differences printed at the end cover the
    // cases alone.
    size_t allocations = gc_test_allocation_count();
    size_t collections = gc_collection_count();
    ASSERT_EQ(lines.size(), count) << "the case generator did not run: " << generator_path();
    ASSERT_GT(count, 0u);
    unsigned failures = 0;
    for (const std::string &line : lines) {
        std::vector<std::string> f = split(line);
        // The result starts at the fourth word for every operator, so a case with a single operand
        // still has to fill the third.
        ASSERT_GE(f.size(), 4u) << line;
        std::string expected = f[3];
        for (size_t i = 4; i < f.size(); ++i) {
            expected += " " + f[i];
        }
        std::string got = run_case(f);
        if (got != expected) {
            ADD_FAILURE() << "case: " << line << "\n  got: " << got;
            // A broken operator could fail thousands of cases; the cap keeps the report readable.
            if (++failures >= 20) {
                FAIL() << "stopping after 20 mismatches";
            }
        }
    }
    const char *problem = nullptr;
    // After thousands of temporary integers, this checks that the heap structures are still
    // consistent, which matching results alone would not show.
    EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
    RecordProperty("oracle_cases", static_cast<int>(lines.size()));
    std::printf("[ oracle ] %zu big-integer cases from Python, seed %lu (%zu allocations, %zu collections)\n",
                lines.size(), oracle_seed(), gc_test_allocation_count() - allocations,
                gc_collection_count() - collections);
}

// The printing layer: padding with its separator phase, the formatter's
// directives, and the integer and float printers. The printers are checked
// against Python's format() and '%' formatting (gen_format_cases.py beside
// this file), with the format spec turned into print flags the
// way the string formatter does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "number_support.h"
#include "py/formatfloat.h"

namespace {

// Builds a path beside this source file, so the test does not depend on the working directory as
// long as __FILE__ holds a directory. Without a slash, find_last_of gives npos, npos + 1 wraps to
// 0, and the bare name comes back.
std::string script_path(const char *name) {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/') + 1) + name;
}

// Runs a shell command and returns its output by lines. An empty result also stands for failure,
// so a caller has to check the number of lines. Text after the last newline is dropped.
std::vector<std::string> run_lines(const std::string &cmd) {
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return lines;
    }
    std::string line;
    // An int rather than a char, so that EOF stays distinct from a byte of value 0xff.
    int c;
    while ((c = fgetc(p)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // A command that exits with an error loses the lines it did print, so half an output cannot
    // pass for a whole one.
    if (pclose(p) != 0) {
        lines.clear();
    }
    return lines;
}

// Keeps empty fields: n tabs give n + 1 fields, so "int\t\t5\t5" still has four, with an empty
// spec in the second. An empty text gives one empty field.
std::vector<std::string> split_tabs(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t t = s.find('\t', start);
        out.push_back(s.substr(start, t == std::string::npos ? std::string::npos : t - start));
        if (t == std::string::npos) {
            return out;
        }
        start = t + 1;
    }
}

// A format spec as flags, fill, width and precision.
struct spec_t {
    unsigned flags = 0;
    char fill = ' ';
    int width = 0;
    // -1 means that no precision was given, which differs from an explicit 0.
    int prec = -1;
    char type = '\0';
};

// [[fill]align][sign][#][0][width][grouping][.precision][type]
spec_t parse_format_spec(const std::string &s) {
    // Each part is optional and i moves past those present. "08,.2f" has no alignment, so its 0
    // sets fill '0' and align '='; then come width 8, the comma, precision 2 and type 'f'.
    spec_t r;
    size_t i = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^' || c == '='; };
    char align = 0;
    // The second character is tried first, because a fill may itself be an alignment character:
    // "<>5" means fill '<', aligned right.
    if (s.size() >= 2 && is_align(s[1])) {
        r.fill = s[0];
        align = s[1];
        i = 2;
    } else if (!s.empty() && is_align(s[0])) {
        align = s[0];
        i = 1;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) {
        // A '-' asks for the default, a sign on negative numbers alone, so it is consumed without
        // setting a flag.
        r.flags |= s[i] == '+' ? PF_FLAG_SHOW_SIGN : s[i] == ' ' ? PF_FLAG_SPACE_SIGN : 0u;
        ++i;
    }
    if (i < s.size() && s[i] == '#') {
        // The prefix flag alone prints octal 8 as "010"; Python's '#' wants "0o10", which takes
        // the octal letter flag too.
        r.flags |= PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER;
        ++i;
    }
    if (i < s.size() && s[i] == '0') {
        if (align == 0) {
            r.fill = '0';
            align = '=';
        }
        ++i;
    }
    for (; i < s.size() && isdigit(static_cast<unsigned char>(s[i])); ++i) {
        r.width = r.width * 10 + (s[i] - '0');
    }
    if (i < s.size() && (s[i] == ',' || s[i] == '_')) {
        // The separator character itself travels in the flags word, shifted up to PF_FLAG_SEP_POS,
        // so it needs no parameter of its own.
        r.flags |= static_cast<unsigned>(s[i]) << PF_FLAG_SEP_POS;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        // A dot without digits leaves a precision of 0, not the -1 of a missing one.
        r.prec = 0;
        for (++i; i < s.size() && isdigit(static_cast<unsigned char>(s[i])); ++i) {
            r.prec = r.prec * 10 + (s[i] - '0');
        }
    }
    if (i < s.size()) {
        r.type = s[i];
    }
    // '>' and a missing alignment set no flag: the printers pad on the left by default.
    r.flags |= align == '<' ? PF_FLAG_LEFT_ADJUST : align == '^' ? PF_FLAG_CENTER_ADJUST
               : align == '=' ? PF_FLAG_PAD_AFTER_SIGN : 0u;
    return r;
}

// A '%' directive body: [flags][width][.precision]type
spec_t parse_percent_spec(const std::string &s) {
    // Flags may come in any order and repeat, so they are read in a loop. A leading 0 is a flag
    // and not part of the width: "-08d" gives left adjust, zero fill and width 8.
    spec_t r;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '-') {
            r.flags |= PF_FLAG_LEFT_ADJUST;
        } else if (c == '+') {
            r.flags |= PF_FLAG_SHOW_SIGN;
        } else if (c == ' ') {
            r.flags |= PF_FLAG_SPACE_SIGN;
        } else if (c == '#') {
            r.flags |= PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER;
        } else if (c == '0') {
            r.flags |= PF_FLAG_PAD_AFTER_SIGN;
            r.fill = '0';
        } else {
            break;
        }
    }
    for (; i < s.size() && isdigit(static_cast<unsigned char>(s[i])); ++i) {
        r.width = r.width * 10 + (s[i] - '0');
    }
    if (i < s.size() && s[i] == '.') {
        r.prec = 0;
        for (++i; i < s.size() && isdigit(static_cast<unsigned char>(s[i])); ++i) {
            r.prec = r.prec * 10 + (s[i] - '0');
        }
    }
    r.type = i < s.size() ? s[i] : '\0';
    return r;
}

// Types other than x, X, o and b, including the '\0' of a missing type, mean decimal. base_char
// gives the case of the digits above 9 and of the prefix letter.
void base_of(char type, unsigned *base, char *base_char) {
    *base = type == 'x' || type == 'X' ? 16 : type == 'o' ? 8 : type == 'b' ? 2 : 10;
    *base_char = type == 'X' ? 'A' : 'a';
}

}  // namespace

class PrintTest : public NumberFixture {
protected:
    // The arguments are passed on with the types the caller wrote, so each must match its
    // directive; hence the casts and suffixes in the tests. count may be null when the length is
    // of no interest.
    template <typename... A>
    static std::string printf_text(int *count, const char *fmt, A... args) {
        CapturePrint cap;
        int n = zv_printf(&cap.print, fmt, args...);
        if (count != nullptr) {
            *count = n;
        }
        return cap.text;
    }
    static std::string strn(const char *s, unsigned flags, char fill, int width, int *count = nullptr) {
        CapturePrint cap;
        int n = zv_print_strn(&cap.print, s, strlen(s), flags, fill, width);
        if (count != nullptr) {
            *count = n;
        }
        return cap.text;
    }
    static std::string zv_int(zv_obj_t x, unsigned base, char base_char, unsigned flags, char fill, int width,
                              int prec) {
        CapturePrint cap;
        int n = zv_print_zv_int(&cap.print, x, base, base_char, flags, fill, width, prec);
        // Checked on each call: the printer must return the number of characters it wrote, padding
        // included. EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(static_cast<size_t>(n), cap.text.size());
        return cap.text;
    }
    static std::string zv_float(zv_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
        CapturePrint cap;
        int n = zv_print_float(&cap.print, f, fmt, flags, fill, width, prec);
        EXPECT_EQ(static_cast<size_t>(n), cap.text.size());
        return cap.text;
    }
};

TEST_F(PrintTest, PaddingSplitsAndSources) {
    // Centring "ab" in 7 leaves 5 spaces, 2 before and 3 after: the odd one goes right. A '\0'
    // fill means spaces. "1,234" padded to 8 would be ",001,234", so another zero makes it 9 long;
    // the underscore rows group by four.
    struct {
        const char *text;
        unsigned flags;
        char fill;
        int width;
        const char *out;
    } cases[] = {
        {"abcdef", 0, ' ', 3, "abcdef"},
        {"ab", PF_FLAG_CENTER_ADJUST, ' ', 7, "  ab   "},
        {"ab", PF_FLAG_CENTER_ADJUST, '*', 6, "**ab**"},
        {"ab", PF_FLAG_LEFT_ADJUST, '\0', 5, "ab   "},
        {"ab", 0, '\0', 5, "   ab"},
        {"7", 0, '0', 4, "0007"},
        {"x", 0, '.', 40, ".......................................x"},
        {"", 0, ' ', 20, "                    "},
        {"5", 0, '0', 21, "000000000000000000005"},
        // Zero padding continues the digit grouping in its phase; a width
        // that is a whole number of groups gets one more zero.
        {"1,234", ',' << PF_FLAG_SEP_POS, '0', 8, "0,001,234"},
        {"1,234", ',' << PF_FLAG_SEP_POS, '0', 9, "0,001,234"},
        {"1,234", ',' << PF_FLAG_SEP_POS, '0', 11, "000,001,234"},
        {"234", ',' << PF_FLAG_SEP_POS, '0', 15, "000,000,000,234"},
        {"1_2345", '_' << PF_FLAG_SEP_POS, '0', 10, "0_0001_2345"},
        {"1_2345", '_' << PF_FLAG_SEP_POS, '0', 13, "000_0001_2345"},
        {"ff", '_' << PF_FLAG_SEP_POS, '0', 7, "00_00ff"},
    };
    for (auto &c : cases) {
        int n = 0;
        EXPECT_EQ(strn(c.text, c.flags, c.fill, c.width, &n), c.out) << c.text << " width " << c.width;
        // The count is that of the text written, which may exceed the width: 9 for "1,234" at
        // width 8.
        EXPECT_EQ(static_cast<size_t>(n), strlen(c.out));
    }
}

TEST_F(PrintTest, Directives) {
    int n = 0;
    EXPECT_EQ(printf_text(&n, "100%% of %c%c", 'o', 'k'), "100% of ok");
    EXPECT_EQ(n, 10);
    // Precision cuts before width pads: "hello" becomes "he", then gets three spaces.
    EXPECT_EQ(printf_text(&n, "[%5.2s]", "hello"), "[   he]");
    EXPECT_EQ(n, 7);
    // A negative precision from the argument prints nothing here, whereas C would treat it as not
    // given.
    EXPECT_EQ(printf_text(nullptr, "[%.*s]", -3, "hello"), "[]");
    EXPECT_EQ(printf_text(nullptr, "[%.*s]", 4, "hello"), "[hell]");
    EXPECT_EQ(printf_text(nullptr, "[%-7s]", "ab"), "[ab     ]");
    EXPECT_EQ(printf_text(nullptr, "%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(printf_text(nullptr, "%q and %.2q", static_cast<qstr>(ZV_QSTR_int), static_cast<qstr>(ZV_QSTR_float)),
              "int and fl");
    EXPECT_EQ(printf_text(nullptr, "%b %b", 0, 7), "false true");
    EXPECT_EQ(printf_text(nullptr, "[%-4d][%04d][%+d][% d][%d]", -7, -7, 5, 5, 0), "[-7  ][-007][+5][ 5][0]");
    // INT32_MIN has a magnitude of 2147483648, which does not fit an int, and the %u value would
    // read as -1 if taken as signed.
    EXPECT_EQ(printf_text(nullptr, "%d %u %ld", INT32_MIN, 4294967295u, -5l), "-2147483648 4294967295 -5");
    EXPECT_EQ(printf_text(nullptr, "%x %X %08x %i", 0xbeefu, 0xbeefu, 0x1fu, 3), "beef BEEF 0000001f 3");
    // %P puts the digits in upper case but leaves the x of the prefix small.
    EXPECT_EQ(printf_text(nullptr, "%p %P", reinterpret_cast<void *>(0x12ab), reinterpret_cast<void *>(0x12ab)),
              "0x12ab 0x12AB");
    EXPECT_EQ(printf_text(nullptr, "%e|%.3f|%g|%E", 1.5, 2.0 / 3, 0.0001, 1e20), "1.500000e+00|0.667|0.0001|1.000000E+20");
    EXPECT_EQ(printf_text(nullptr, "%8.2f|%-8.1f|%+.1e", -1.25, 2.5, 1234.5), "   -1.25|2.5     |+1.2e+03");
    // A lone % at the end of the format prints nothing.
    EXPECT_EQ(printf_text(nullptr, "%d%", 5), "5");
    EXPECT_EQ(printf_text(&n, "%S!", ZV_ERROR_TEXT("division by zero")), "division by zero!");
    EXPECT_EQ(n, 17);
    EXPECT_EQ(printf_text(nullptr, "[%.5S]", ZV_ERROR_TEXT("division by zero")), "[divis]");
    // The compressed-format entry formats the decompressed text.
    CapturePrint cap;
    // Called directly because printf_text goes through zv_printf.
    EXPECT_EQ(zv_cprintf(&cap.print, ZV_ERROR_TEXT("value must fit in %d byte(s)"), 3), 27);
    EXPECT_EQ(cap.text, "value must fit in 3 byte(s)");
}

TEST_F(PrintTest, IntegerDirectivesMatchC) {
    // The C library's snprintf supplies the expected text. %x is compared for three of these flag
    // sets only, "", "-" and "0"; the other five hold a sign flag.
    const char *flag_sets[] = {"", "-", "+", " ", "0", "+0", " 0", "-+"};
    const int widths[] = {0, 1, 5, 12};
    const int values[] = {0, 7, -7, 123456, -2147483647 - 1, 2147483647};
    for (const char *fl : flag_sets) {
        for (int w : widths) {
            for (int v : values) {
                for (char conv : {'d', 'x'}) {
                    // Width 0 is left out of the format, since a written 0 would be read as the
                    // zero flag.
                    std::string fmt = std::string("%") + fl + (w ? std::to_string(w) : "") + conv;
                    char want[64];
                    if (conv == 'd') {
                        snprintf(want, sizeof(want), fmt.c_str(), v);
                    } else if (strchr(fl, '+') == nullptr && strchr(fl, ' ') == nullptr) {
                        // C's %x takes an unsigned value, so -7 is expected as fffffff9; zv_printf
                        // gets the plain int and must print the same.
                        snprintf(want, sizeof(want), fmt.c_str(), static_cast<unsigned>(v));
                    } else {
                        continue;  // C leaves the sign flags of %x undefined
                    }
                    int n = 0;
                    EXPECT_EQ(printf_text(&n, fmt.c_str(), v), want) << fmt << " of " << v;
                    EXPECT_EQ(static_cast<size_t>(n), strlen(want)) << fmt;
                }
            }
        }
    }
}

TEST_F(PrintTest, IntegerObjects) {
    // 19 hex digits, 73 bits, so the value is beyond a machine word.
    zv_obj_t big = int_of("-0x123456789abcdef0123");
    EXPECT_EQ(zv_int(big, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "-0x123456789abcdef0123");
    EXPECT_EQ(zv_int(big, 16, 'A', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "-0X123456789ABCDEF0123");
    EXPECT_EQ(zv_int(si(8), 8, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "010");
    EXPECT_EQ(zv_int(si(8), 8, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0), "0o10");
    EXPECT_EQ(zv_int(si(5), 2, 'A', PF_FLAG_SHOW_PREFIX, ' ', 0, 0), "0B101");
    // Precision: minimum digits, zero-padded after sign and prefix, the
    // surplus width as spaces outside.
    EXPECT_EQ(zv_int(si(-7), 10, 'a', 0, ' ', 8, 3), "    -007");
    EXPECT_EQ(zv_int(si(-7), 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 8, 3), "-007    ");
    // Precision counts digits only: six digits and the prefix make eight characters.
    EXPECT_EQ(zv_int(si(255), 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 6), "0x0000ff");
    // A precision below the number of digits cuts nothing.
    EXPECT_EQ(zv_int(si(123456), 10, 'a', 0, ' ', 0, 3), "123456");
    // Zero fill takes over a precision.
    EXPECT_EQ(zv_int(si(5), 10, 'a', PF_FLAG_PAD_AFTER_SIGN, '0', 3, 6), "000005");
    // A non-int argument goes through the integer conversion.
    EXPECT_EQ(zv_int(zv_const_true, 10, 'a', 0, ' ', 0, 0), "1");
    // Text longer than the 16-byte stack buffer.
    zv_obj_t huge = zv_obj_int_binary_op(ZV_BINARY_OP_POWER, si(10), si(60));
    // 61 digits and 20 commas make 81 characters.
    EXPECT_EQ(zv_int(huge, 10, 'a', ',' << PF_FLAG_SEP_POS, ' ', 0, 0),
              "1,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000");
}

TEST_F(PrintTest, FloatPrinter) {
    // The flag adds ".0" to a result that would look like an integer; a text with an exponent, inf
    // and nan stay as they are.
    EXPECT_EQ(zv_float(1.0f, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, ZV_FLOAT_REPR_PREC), "1.0");
    EXPECT_EQ(zv_float(1e16f, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, ZV_FLOAT_REPR_PREC), "1e+16");
    EXPECT_EQ(zv_float(INFINITY, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, ZV_FLOAT_REPR_PREC), "inf");
    EXPECT_EQ(zv_float(NAN, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, ZV_FLOAT_REPR_PREC), "nan");
    // The flag only appends the sign; the value is not multiplied by 100.
    EXPECT_EQ(zv_float(12.5f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 1), "12.5%");
    // The sign counts towards the width of 8, so a signed number gets one zero fewer than the
    // unsigned one below.
    EXPECT_EQ(zv_float(-1.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "-0001.50");
    EXPECT_EQ(zv_float(1.5f, 'f', PF_FLAG_PAD_AFTER_SIGN | PF_FLAG_SHOW_SIGN, '0', 8, 2), "+0001.50");
    EXPECT_EQ(zv_float(1.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "00001.50");
    EXPECT_EQ(zv_float(1.5f, 'e', PF_FLAG_SPACE_SIGN | PF_FLAG_LEFT_ADJUST, ' ', 14, 2), " 1.50e+00     ");
    EXPECT_EQ(zv_float(2.0f, 'g', PF_FLAG_CENTER_ADJUST, '*', 7, -1), "***2***");
    // The printer allows 32 characters: a huge precision is clamped, not
    // written past the buffer.
    std::string wide = zv_float(1.5f, 'e', 0, ' ', 0, 50);
    // 31 characters and the terminating NUL fill the 32. The exponent must survive the clamping,
    // so both ends of the text are checked.
    EXPECT_LE(wide.size(), 31u);
    EXPECT_EQ(wide.substr(0, 5), "1.500");
    EXPECT_EQ(wide.substr(wide.size() - 4), "e+00");
}

TEST_F(PrintTest, MatchesPythonFormatting) {
    std::vector<std::string> lines = run_lines("python3 '" + script_path("gen_format_cases.py") + "' 7 3000");
    // run_lines returns nothing when the script cannot run, so this check keeps the test from
    // passing without a single case.
    ASSERT_EQ(lines.size(), 3000u) << "the case generator did not run";
    unsigned failures = 0;
    for (const std::string &line : lines) {
        std::vector<std::string> f = split_tabs(line);
        // The fields are kind, spec, value and the text Python produced.
        ASSERT_EQ(f.size(), 4u) << line;
        const std::string &kind = f[0];
        std::string got;
        // A raised exception is caught per case and its message takes the place of the output, so
        // it is reported as a mismatch with its spec and value.
        zv_obj_t exc = catch_exception([&] {
            // Both integer kinds use the same printer and differ only in how the spec is read; any
            // other kind is taken as a float.
            if (kind == "int" || kind == "pct") {
                spec_t s = kind == "int" ? parse_format_spec(f[1]) : parse_percent_spec(f[1]);
                unsigned base;
                char base_char;
                base_of(s.type, &base, &base_char);
                got = zv_int(int_of(f[2]), base, base_char, s.flags, s.fill, s.width, s.prec);
            } else {
                spec_t s = parse_format_spec(f[1]);
                // strtof rounds the decimal text straight to single precision, without a first
                // rounding to double.
                zv_float_t v = strtof(f[2].c_str(), nullptr);
                // Without a type the float prints as its repr does: 'g' with the repr precision
                // and a forced ".0". s.prec is not read on this path.
                if (s.type == '\0') {
                    got = zv_float(v, 'g', s.flags | PF_FLAG_ALWAYS_DECIMAL, s.fill, s.width, ZV_FLOAT_REPR_PREC);
                } else {
                    got = zv_float(v, s.type, s.flags, s.fill, s.width, s.prec);
                }
            }
        });
        if (exc != ZV_OBJ_NULL) {
            got = message_of(exc);
        }
        if (got != f[3]) {
            ADD_FAILURE() << kind << " spec '" << f[1] << "' of " << f[2] << ": got '" << got << "', Python '"
                          << f[3] << "'";
            // ADD_FAILURE lets the loop go on, so one run shows several mismatches; FAIL leaves
            // the test at the twentieth, so a general breakage does not print thousands.
            if (++failures >= 20) {
                FAIL() << "stopping after 20 mismatches";
            }
        }
    }
}

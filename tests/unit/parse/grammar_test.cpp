// The grammar tables, checked against the act bytes and argument encodings
// written out by hand from the rule list.
#include <gtest/gtest.h>

#include "py/grammar.h"
#include "py/parse.h"

#include <vector>

namespace {

// The act byte of every rule, by id.
const uint8_t kActBytes[176] = {
    0x61, 0x32, 0x62, 0xa8, 0x33, 0x22, 0x33, 0x22, 0x21, 0x21, 0x21, 0x22,  // 0
    0x21, 0x22, 0x22, 0x24, 0x22, 0x22, 0x23, 0x22, 0x26, 0x25, 0x27, 0x24,  // 12
    0x24, 0x32, 0x62, 0x62, 0xa4, 0xa4, 0x31, 0x31, 0x22, 0x31, 0x22, 0x31,  // 24
    0x31, 0x31, 0x31, 0x31, 0x31, 0x62, 0x62, 0x23, 0x62, 0x23, 0x23, 0x23,  // 36
    0x23, 0x23, 0x22, 0x33, 0x62, 0x22, 0x33, 0x62, 0xa5, 0x22, 0x00, 0x62,  // 48
    0x62, 0x13, 0x12, 0x62, 0x21, 0x24, 0x32, 0x13, 0x22, 0x62, 0x33, 0x13,  // 60
    0x63, 0x22, 0x23, 0x22, 0x33, 0x13, 0x62, 0x22, 0x22, 0x61, 0x12, 0x62,  // 72
    0x18, 0x13, 0x62, 0x32, 0x62, 0x12, 0x12, 0x23, 0x1d, 0x15, 0x62, 0x62,  // 84
    0x12, 0x12, 0x62, 0x13, 0x63, 0x32, 0x12, 0x22, 0x62, 0x62, 0x33, 0x31,  // 96
    0x31, 0x31, 0x62, 0x19, 0x13, 0x32, 0x24, 0x12, 0x63, 0x24, 0x62, 0x32,  // 108
    0x23, 0x63, 0x31, 0x62, 0x62, 0x12, 0x64, 0x62, 0x12, 0x24, 0x12, 0x12,  // 120
    0x19, 0x22, 0x22, 0x21, 0x12, 0x12, 0x15, 0x12, 0x13, 0x12, 0x32, 0x62,  // 132
    0x1c, 0x12, 0x62, 0x12, 0x12, 0x62, 0x33, 0x13, 0x12, 0x12, 0x22, 0x62,  // 144
    0x22, 0x33, 0x12, 0x62, 0x12, 0x22, 0x33, 0x63, 0x33, 0x13, 0x22, 0x22,  // 156
    0x62, 0x13, 0x22, 0x12, 0xa5, 0x23, 0x12, 0x22,  // 168
};

TEST(GrammarTest, ActBytesOfEveryRule) {
    for (size_t id = 0; id < 176; ++id) {
        EXPECT_EQ(zv_grammar_tables.rule_act_table[id], kActBytes[id]) << "rule " << id << " " << zv_parse_rule_name(id);
    }
}

// Argument words: kind in bits 12-15 (1 token, 2 rule, 3 optional rule),
// the token kind or rule id below.
constexpr uint16_t T(unsigned kind) { return 0x1000 | kind; }
constexpr uint16_t R(unsigned id) { return 0x2000 | id; }
constexpr uint16_t O(unsigned id) { return 0x3000 | id; }

struct ArgsCase {
    size_t rule_id;
    size_t offset;  // index of the first argument in the combined table
    std::vector<uint16_t> args;
};

TEST(GrammarTest, ArgumentsAndOffsets) {
    const ArgsCase cases[] = {
        // file_input: and_ident(file_input_2?)
        {0, 0, {O(1)}},
        // funcdef: and_blank(KW_DEF NAME ( typedargslist? ) funcdefrettype? : suite)
        {3, 4, {T(26), T(8), T(84), O(70), T(85), O(69), T(91), R(125)}},
        // simple_stmt_2: list_with_end(small_stmt, ;)
        {4, 12, {R(84), T(93)}},
        // the pseudo-rule const_object has no arguments
        {58, 147, {}},
        {59, 147, {T(91), R(128)}},
        // import_from_3 is the last rule below 100, import_as_names_paren the first above
        {99, 253, {T(65), R(100), R(106)}},
        {100, 256, {T(84), R(106), T(85)}},
        // augassign: 13 alternatives
        {92, 225, {T(76), T(77), T(78), T(79), T(81), T(82), T(73), T(71), T(72), T(74), T(75), T(83), T(80)}},
        // atom: 12 alternatives
        {144, 370, {T(8), T(9), T(10), T(11), T(12), T(13), T(15), T(16), T(14), R(45), R(46), R(47)}},
        // dotted_name: list(NAME, .)
        {108, 272, {T(8), T(92)}},
        // the last rule
        {175, 450, {T(33), R(128)}},
    };
    for (const ArgsCase &c : cases) {
        EXPECT_EQ(zv_grammar_rule_arg_offset(c.rule_id), c.offset) << zv_parse_rule_name(c.rule_id);
        size_t n = zv_grammar_tables.rule_act_table[c.rule_id] & 0x0f;
        if ((zv_grammar_tables.rule_act_table[c.rule_id] & 0x30) == 0x30) {
            // A list rule's count is its form; it has one or two entries.
            n = (zv_grammar_tables.rule_act_table[c.rule_id] & 0x0f) == 2 ? 1 : 2;
        }
        ASSERT_EQ(n, c.args.size()) << zv_parse_rule_name(c.rule_id);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(zv_grammar_rule_args(c.rule_id)[i], c.args[i]) << zv_parse_rule_name(c.rule_id) << " arg " << i;
        }
    }
}

TEST(GrammarTest, SizesAndNames) {
    EXPECT_EQ(sizeof(zv_grammar_tables.rule_act_table), 176u);
    EXPECT_EQ(sizeof(zv_grammar_tables.rule_arg_offset_table), 176u);
    EXPECT_EQ(sizeof(zv_grammar_tables.rule_arg_combined_table), 452u * 2);
    EXPECT_STREQ(zv_parse_rule_name(RULE_file_input), "file_input");
    EXPECT_STREQ(zv_parse_rule_name(57), "yield_expr");
    EXPECT_STREQ(zv_parse_rule_name(58), "const_object");
    EXPECT_STREQ(zv_parse_rule_name(128), "test");
    EXPECT_STREQ(zv_parse_rule_name(175), "yield_arg_from");
}

}  // namespace

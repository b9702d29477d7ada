// Node memory and stacks: every struct node lies inside one of the tree's
// chunks, retired chunks are shrunk to what they hold, constant tuples give
// their elements' nodes back, and deep nesting only grows the heap stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_support.h"
#include "py/gc.h"
#include "py/gc_test.h"
#include "py/objexcept.h"
#include "py/reader.h"

namespace {

class ParseMemoryTest : public ParseTest {
protected:
    // Parses src; answers the tree (to be cleared by the caller).
    zv_parse_tree_t parse(const std::string &src, zv_parse_input_kind_t kind = ZV_PARSE_FILE_INPUT) {
        zv_parse_tree_t tree = {ZV_PARSE_NODE_NULL, nullptr};
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
            tree = zv_parse(lex, kind);
            nlr_pop();
        } else {
            ADD_FAILURE() << describe_exception(ZV_OBJ_FROM_PTR(nlr.ret_val)) << " on: " << src;
        }
        return tree;
    }

    static size_t used_bytes(const zv_parse_tree_t &tree) {
        size_t n = 0;
        for (const zv_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
            n += c->alloc;
        }
        return n;
    }

    // Checks that pn and every struct node below it lie wholly inside a
    // chunk of the tree, and that no two nodes overlap; answers the bytes
    // of all the nodes.
    static size_t check_nodes(const zv_parse_tree_t &tree, zv_parse_node_t pn,
                              std::vector<std::pair<uintptr_t, uintptr_t>> *spans) {
        if (!zv_parse_node_is_struct(pn)) {
            return 0;
        }
        const zv_parse_node_struct_t *pns = zv_parse_node_struct(pn);
        size_t n = zv_parse_node_struct_num_nodes(pns);
        uintptr_t start = reinterpret_cast<uintptr_t>(pns);
        uintptr_t end = start + sizeof(zv_parse_node_struct_t) + n * sizeof(zv_parse_node_t);
        bool inside = false;
        for (const zv_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
            uintptr_t cs = reinterpret_cast<uintptr_t>(c->data);
            if (start >= cs && end <= cs + c->alloc) {
                inside = true;
            }
        }
        EXPECT_TRUE(inside) << "a node of " << zv_parse_rule_name(zv_parse_node_struct_kind(pns))
                            << " outside every chunk";
        for (const auto &s : *spans) {
            EXPECT_TRUE(end <= s.first || start >= s.second) << "overlapping nodes";
        }
        spans->push_back({start, end});
        size_t bytes = end - start;
        if (zv_parse_node_struct_kind(pns) != RULE_const_object) {
            for (size_t i = 0; i < n; ++i) {
                bytes += check_nodes(tree, pns->nodes[i], spans);
            }
        }
        return bytes;
    }
};

TEST_F(ParseMemoryTest, NodesLieInTheChunks) {
    std::string src;
    for (int i = 0; i < 60; ++i) {
        src += "def f" + std::to_string(i) + "(a, b=" + std::to_string(i) + ".5):\n"
               "    return [a.x + b for a in range(10) if a], {'k': (a, 'long string value')}\n";
    }
    zv_parse_tree_t tree = parse(src);
    ASSERT_NE(tree.chunk, nullptr);
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    size_t node_bytes = check_nodes(tree, tree.root, &spans);
    // Retired chunks keep only what they hold; nodes given back while
    // building leave no gaps the tree does not account for beyond the
    // handful of abandoned tails.
    EXPECT_GE(used_bytes(tree), node_bytes);
    EXPECT_LE(used_bytes(tree), node_bytes + node_bytes / 8);
    zv_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);
    EXPECT_EQ(tree.root, ZV_PARSE_NODE_NULL);
}

// The elements of a constant tuple are not kept as nodes: a tuple of
// floats costs the tree as little as a tuple of small ints.
TEST_F(ParseMemoryTest, ConstantTupleGivesElementNodesBack) {
    zv_parse_tree_t ints = parse("x = (1, 2, 3)\n");
    zv_parse_tree_t floats = parse("x = (1.5, 2.5, 3.5)\n");
    zv_parse_tree_t unparenthesised = parse("x = 1.5, 2.5, 3.5\n");
    // One const_object node and the expr_stmt node.
    size_t expected = (sizeof(zv_parse_node_struct_t) + sizeof(zv_obj_t)) + (sizeof(zv_parse_node_struct_t) + 2 * sizeof(zv_parse_node_t));
    EXPECT_EQ(used_bytes(ints), expected);
    EXPECT_EQ(used_bytes(floats), expected);
    EXPECT_EQ(used_bytes(unparenthesised), expected);
    EXPECT_EQ(render_node(floats.root), "expr_stmt(x, const((1.5, 2.5, 3.5)))");
    zv_parse_tree_clear(&ints);
    zv_parse_tree_clear(&floats);
    zv_parse_tree_clear(&unparenthesised);
}

// Identifiers, short strings, small ints and constant tokens take no node
// memory.
TEST_F(ParseMemoryTest, LeavesCostNoNodes) {
    zv_parse_tree_t tree = parse("f(a, 'bc', 12, None)\n");
    // expr_stmt(2) + atom_expr_normal(2) + trailer_paren(1) + arglist(4).
    size_t expected = 4 * sizeof(zv_parse_node_struct_t) + (2 + 2 + 1 + 4) * sizeof(zv_parse_node_t);
    EXPECT_EQ(used_bytes(tree), expected);
    zv_parse_tree_clear(&tree);
}

// Nesting depth is bounded by the heap, not the machine stack.
TEST_F(ParseMemoryTest, DeepNesting) {
    const int depth = 150;
    std::string src = "x = " + std::string(depth, '(') + "a" + std::string(depth, ')') + "\n";
    EXPECT_EQ(tree_of(src), "expr_stmt(x, a)");
    src = "x = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
    std::string expect = "atom_bracket(_)";
    for (int i = 1; i < depth; ++i) {
        expect = "atom_bracket(" + expect + ")";
    }
    EXPECT_EQ(tree_of(src), "expr_stmt(x, " + expect + ")");
    // Deep blocks.
    src.clear();
    for (int i = 0; i < 40; ++i) {
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(40, ' ') + "pass\n";
    std::string tree = tree_of(src);
    EXPECT_EQ(tree.size(), 40 * std::string("if_stmt(x, , _, _)").size() + std::string("pass_stmt()").size());
    // A long flat module.
    src.clear();
    for (int i = 0; i < 2000; ++i) {
        src += "x" + std::to_string(i % 7) + " = " + std::to_string(i) + "\n";
    }
    tree = tree_of(src);
    EXPECT_EQ(tree.substr(0, 40), "file_input_2(expr_stmt(x0, 0), expr_stmt");
}

// A collection at any point of a parse keeps everything the parser still
// needs: parse under repeated collections and compare with a quiet parse.
TEST_F(ParseMemoryTest, SurvivesCollections) {
    const char *src =
        "X = const(1 << 40)\n"
        "def f(a, b=(1.5, 'a long string value', b'by')):\n"
        "    return [X + a for a in b if not None], {1: 2 ** 70}, 'another long string'\n";
    std::string quiet = tree_of(src);
    bool was_stressed = gc_test_stress();
    gc_test_set_stress(true);
    size_t collections = gc_collection_count();
    std::string stressed = tree_of(src);
    collections = gc_collection_count() - collections;
    gc_test_set_stress(was_stressed);
    EXPECT_GT(collections, 50u);
    EXPECT_EQ(stressed, quiet);
    EXPECT_NE(quiet.find("const(1099511627776)"), std::string::npos);
}

// Running out of memory at any allocation of a parse raises MemoryError
// (or, if the failure comes after the parse, changes nothing), and the
// lexer is freed either way. (The source folds nothing that allocates: a
// fold that fails for lack of memory is just not made.)
struct CountingReader {
    zv_reader_t inner;
    int closes = 0;
};
unichar counting_readbyte(void *data) {
    CountingReader *r = static_cast<CountingReader *>(data);
    return r->inner.readbyte(r->inner.data);
}
void counting_close(void *data) {
    CountingReader *r = static_cast<CountingReader *>(data);
    r->inner.close(r->inner.data);
    ++r->closes;
}

TEST_F(ParseMemoryTest, OutOfMemoryAtEveryAllocation) {
    const char *src =
        "X = const(2 ** 10)\n"
        "def f(a, b=(1.5, 'a long string value', 12345678901234567890)):\n"
        "    return [X + a for a in b], {1: 2}, (a, 3, 4), b'xy'\n";
    std::string quiet = tree_of(src);
    size_t memory_errors = 0;
    size_t n = 1;
    for (; n < 2000; ++n) {
        CountingReader r;
        zv_reader_new_mem(&r.inner, reinterpret_cast<const uint8_t *>(src), strlen(src), 0);
        zv_reader_t reader = {&r, counting_readbyte, counting_close};
        zv_lexer_t *lex = nullptr;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            lex = zv_lexer_new(qstr_from_str("<test>"), reader);
            nlr_pop();
        } else {
            FAIL() << "no lexer";
        }
        gc_test_fail_allocation_at(n);
        zv_parse_tree_t tree = {ZV_PARSE_NODE_NULL, nullptr};
        bool raised = false;
        if (nlr_push(&nlr) == 0) {
            tree = zv_parse(lex, ZV_PARSE_FILE_INPUT);
            nlr_pop();
        } else {
            raised = true;
        }
        bool fired = gc_test_pending_failure() == 0;
        gc_test_fail_allocation_at(0);
        std::string result;
        if (raised) {
            EXPECT_TRUE(zv_obj_exception_match(ZV_OBJ_FROM_PTR(nlr.ret_val), &zv_type_MemoryError))
                << "failure " << n << ": " << describe_exception(ZV_OBJ_FROM_PTR(nlr.ret_val));
        } else {
            result = render_node(tree.root);
            zv_parse_tree_clear(&tree);
        }
        EXPECT_EQ(r.closes, 1) << "failure " << n;
        EXPECT_EQ(ZV_STATE_THREAD(nlr_jump_callback_top), nullptr) << "failure " << n;
        if (raised) {
            ++memory_errors;
        } else {
            EXPECT_EQ(result, quiet) << "failure " << n;
        }
        if (!fired) {
            // The parse needed fewer allocations than n: every one was tried.
            break;
        }
    }
    EXPECT_LT(n, 2000u);
    EXPECT_GT(memory_errors, 10u);
}

// With no memory left at all, the parser's stacks cannot be set up.
TEST_F(ParseMemoryTest, NoMemoryForTheStacks) {
    const char *src = "x = 1\n";
    CountingReader r;
    zv_reader_new_mem(&r.inner, reinterpret_cast<const uint8_t *>(src), strlen(src), 0);
    zv_reader_t reader = {&r, counting_readbyte, counting_close};
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0);
    zv_lexer_t *lex = zv_lexer_new(qstr_from_str("<test>"), reader);
    nlr_pop();
    // Fill the heap with a chain of blocks, each holding the previous one
    // (without a collection before each of them).
    bool was_stressed = gc_test_stress();
    gc_test_set_stress(false);
    void **head = nullptr;
    for (;;) {
        void **block = static_cast<void **>(m_malloc_maybe(sizeof(void *)));
        if (block == nullptr) {
            break;
        }
        *block = head;
        head = block;
    }
    gc_test_set_stress(was_stressed);
    ASSERT_NE(head, nullptr);
    zv_obj_t exc = ZV_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        zv_parse(lex, ZV_PARSE_FILE_INPUT);
        nlr_pop();
        ADD_FAILURE() << "parsed with no memory";
    } else {
        exc = ZV_OBJ_FROM_PTR(nlr.ret_val);
    }
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_MemoryError));
    // With nothing left the exception may have had no room for its text.
    CapturePrint text;
    zv_obj_print_helper(&text.print, exc, PRINT_STR);
    if (!text.text.empty()) {
        EXPECT_EQ(text.text, "Unable to init parser");
    }
    EXPECT_EQ(r.closes, 1);
    head = nullptr;
    gc_collect();
}

}  // namespace

// The parser: the lexer's token stream to a parse tree for the compiler.
//
// A table-driven top-down parser over the grammar of py/grammar.h, with two
// explicit stacks (rules in progress, results) and no recursion. It builds
// compact nodes in chunked memory, keeps identifiers and short strings as
// tagged leaves, and simplifies while it builds: single-child rules vanish,
// constant operator expressions are folded, constant tuples become tuple
// objects, NAME = const(...) definitions are recorded and substituted, lone
// constant statements are dropped outside the prompt, and and/or/not over
// constants are reduced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/print.h"

// ---------------------------------------------------------------------------
// Parse nodes: one machine word.
//
//   0                  null node (an absent optional part, or a blank slot)
//   (v << 1) | 1       small integer v (the small-int object encoding)
//   (q << 4) | 0x2     identifier leaf, qstr q
//   (q << 4) | 0x6     string leaf, qstr q (the interned-string object encoding)
//   (k << 4) | 0xa     token leaf, token kind k
//   4-aligned pointer  a struct node

typedef uintptr_t zv_parse_node_t;

constexpr zv_parse_node_t ZV_PARSE_NODE_NULL = 0;
constexpr uintptr_t ZV_PARSE_NODE_SMALL_INT = 0x1;
constexpr uintptr_t ZV_PARSE_NODE_ID = 0x02;
constexpr uintptr_t ZV_PARSE_NODE_STRING = 0x06;
constexpr uintptr_t ZV_PARSE_NODE_TOKEN = 0x0a;

struct zv_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;  // rule id in the low 8 bits, child count above
    zv_parse_node_t nodes[];  // for const_object: one object handle
};
static_assert(sizeof(zv_parse_node_struct_t) == 8);

constexpr bool zv_parse_node_is_null(zv_parse_node_t pn) { return pn == ZV_PARSE_NODE_NULL; }
constexpr bool zv_parse_node_is_small_int(zv_parse_node_t pn) { return (pn & 0x1) == ZV_PARSE_NODE_SMALL_INT; }
constexpr bool zv_parse_node_is_id(zv_parse_node_t pn) { return (pn & 0x0f) == ZV_PARSE_NODE_ID; }
constexpr bool zv_parse_node_is_string(zv_parse_node_t pn) { return (pn & 0x0f) == ZV_PARSE_NODE_STRING; }
constexpr bool zv_parse_node_is_token(zv_parse_node_t pn) { return (pn & 0x0f) == ZV_PARSE_NODE_TOKEN; }
constexpr bool zv_parse_node_is_token_kind(zv_parse_node_t pn, zv_token_kind_t k) {
    return pn == ((static_cast<uintptr_t>(k) << 4) | ZV_PARSE_NODE_TOKEN);
}
// A leaf is any non-null node that is not a struct node.
constexpr bool zv_parse_node_is_leaf(zv_parse_node_t pn) { return (pn & 0x3) != 0; }
constexpr bool zv_parse_node_is_struct(zv_parse_node_t pn) {
    return pn != ZV_PARSE_NODE_NULL && (pn & 0x3) == 0;
}

// The payload of a leaf: the qstr of an identifier or string, the kind of a
// token; and the value of a small int.
constexpr uintptr_t zv_parse_node_leaf_arg(zv_parse_node_t pn) { return pn >> 4; }
constexpr zv_int_t zv_parse_node_leaf_small_int(zv_parse_node_t pn) { return static_cast<zv_int_t>(pn) >> 1; }
constexpr zv_parse_node_t zv_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) { return (arg << 4) | kind; }
constexpr zv_parse_node_t zv_parse_node_new_small_int(zv_int_t v) {
    return (static_cast<uintptr_t>(v) << 1) | ZV_PARSE_NODE_SMALL_INT;
}

inline zv_parse_node_struct_t *zv_parse_node_struct(zv_parse_node_t pn) {
    return reinterpret_cast<zv_parse_node_struct_t *>(pn);
}
inline size_t zv_parse_node_struct_kind(const zv_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xff; }
inline size_t zv_parse_node_struct_num_nodes(const zv_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool zv_parse_node_is_struct_kind(zv_parse_node_t pn, size_t rule_id) {
    return zv_parse_node_is_struct(pn) && zv_parse_node_struct_kind(zv_parse_node_struct(pn)) == rule_id;
}

// ---------------------------------------------------------------------------
// Parse trees

// The memory of the struct nodes: chunks, filled from the front. While a
// chunk is the current one, the union word counts the bytes used; once it is
// retired to the tree it links to the next chunk.
struct zv_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        zv_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};
static_assert(std::is_trivially_destructible_v<zv_parse_chunk_t>);

struct zv_parse_tree_t {
    zv_parse_node_t root;
    zv_parse_chunk_t *chunk;  // every chunk of the tree, newest first
};

enum zv_parse_input_kind_t {
    ZV_PARSE_SINGLE_INPUT = 0,  // one statement typed at the prompt
    ZV_PARSE_FILE_INPUT = 1,    // a module
    ZV_PARSE_EVAL_INPUT = 2,    // an expression for eval
};

// Parses the whole input of lex, which the parser owns from here on: it is
// freed when parsing ends, also when this raises. Raises SyntaxError or
// IndentationError for input outside the grammar (one traceback entry: the
// lexer's source name and the current token's line), MemoryError, and the
// errors of the number parsers.
zv_parse_tree_t zv_parse(zv_lexer_t *lex, zv_parse_input_kind_t input_kind);
// Frees every chunk of a tree.
void zv_parse_tree_clear(zv_parse_tree_t *tree);

// ---------------------------------------------------------------------------
// Reading nodes (for the compiler)

// The children of *pn as a list: a null node gives none; a struct node of
// rule_id gives its children; anything else is a list of one node, *pn
// itself.
size_t zv_parse_node_extract_list(zv_parse_node_t *pn, size_t rule_id, zv_parse_node_t **nodes);

// Constant nodes: a small int, a string leaf, a token leaf for ..., False,
// None or True, a const_object node, or an atom_paren node whose only child
// is null (the empty tuple).
bool zv_parse_node_is_const(zv_parse_node_t pn);
// A constant whose truth value is false / true.
bool zv_parse_node_is_const_false(zv_parse_node_t pn);
bool zv_parse_node_is_const_true(zv_parse_node_t pn);
// The object of a constant node.
zv_obj_t zv_parse_node_convert_to_obj(zv_parse_node_t pn);
// Whether pn is a small int, or a const_object holding an int or a float;
// if so, *o is that number.
bool zv_parse_node_get_number_maybe(zv_parse_node_t pn, zv_obj_t *o);

// The name of a rule, for diagnostics.
const char *zv_parse_rule_name(size_t rule_id);

// Tree printers, for tests and debugging. The first writes one node per
// line, children indented by two more spaces, struct nodes with their source
// line and child count. The second writes the tree on one line:
//   struct node   rule_name(child, child, ...)
//   null          _
//   identifier    the name
//   small int     the number
//   string leaf   the text in single quotes
//   token         the token's text (True, None, ..., +, <<, ...)
//   const_object  const(repr of the object)
void zv_parse_node_print(const zv_print_t *print, zv_parse_node_t pn, size_t indent);
void zv_parse_node_print_compact(const zv_print_t *print, zv_parse_node_t pn);

// Running source text: lex, parse, compile and call, with chosen name
// spaces that are restored afterwards (also when an exception escapes).
#pragma once

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/parse.h"

struct zv_obj_dict_t;

// Installs globals and locals as the current name spaces, parses the input
// of lex (which is consumed), compiles it (interactively for single input)
// and, when globals is given, calls the module function and answers its
// result; without globals it answers the compiled function. The previous
// name spaces are back in place when this returns or raises.
zv_obj_t zv_parse_compile_execute(zv_lexer_t *lex, zv_parse_input_kind_t input_kind, zv_obj_dict_t *globals,
                                  zv_obj_dict_t *locals);

// A jump callback that puts saved name spaces back: the callback node is
// the first member, so the record lives where the node does (on the stack
// of the frame that pushed it).
struct zv_globals_locals_saved_t {
    nlr_jump_callback_node_t callback;
    zv_obj_dict_t *globals;
    zv_obj_dict_t *locals;
};
void zv_globals_locals_set_from_nlr_jump_callback(nlr_jump_callback_node_t *node);
// Saves the current name spaces into *saved and installs globals and
// locals, pushing the callback; nlr_pop_jump_callback(true) restores them.
void zv_globals_locals_push(zv_globals_locals_saved_t *saved, zv_obj_dict_t *globals, zv_obj_dict_t *locals);

// Running source text with chosen name spaces: the core of exec, eval and
// the source-execution layer.
#include "py/runtime_exec.h"

#include "py/compile.h"
#include "py/runtime.h"
#include "py/state.h"

void zv_globals_locals_set_from_nlr_jump_callback(nlr_jump_callback_node_t *node) {
    zv_globals_locals_saved_t *saved = reinterpret_cast<zv_globals_locals_saved_t *>(node);
    ZV_STATE_THREAD(dict_globals) = saved->globals;
    ZV_STATE_THREAD(dict_locals) = saved->locals;
}

void zv_globals_locals_push(zv_globals_locals_saved_t *saved, zv_obj_dict_t *globals, zv_obj_dict_t *locals) {
    saved->globals = ZV_STATE_THREAD(dict_globals);
    saved->locals = ZV_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved->callback, zv_globals_locals_set_from_nlr_jump_callback);
    ZV_STATE_THREAD(dict_globals) = globals;
    ZV_STATE_THREAD(dict_locals) = locals;
}

zv_obj_t zv_parse_compile_execute(zv_lexer_t *lex, zv_parse_input_kind_t input_kind, zv_obj_dict_t *globals,
                                  zv_obj_dict_t *locals) {
    // Without globals the current name spaces stay (the compiled function
    // is bound to them); installing them again restores the same values.
    zv_globals_locals_saved_t saved;
    zv_globals_locals_push(&saved, globals != nullptr ? globals : ZV_STATE_THREAD(dict_globals),
                           locals != nullptr ? locals : ZV_STATE_THREAD(dict_locals));
    qstr source_name = lex->source_name;
    zv_parse_tree_t tree = zv_parse(lex, input_kind);
    zv_obj_t module_fun = zv_compile(&tree, source_name, input_kind == ZV_PARSE_SINGLE_INPUT);
    zv_obj_t result = module_fun;
    if (globals != nullptr) {
        result = zv_call_function_0(module_fun);
    }
    nlr_pop_jump_callback(true);
    return result;
}

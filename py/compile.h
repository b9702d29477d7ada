// The compiler: a parse tree to byte code, scope by scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/qstr.h"

// Compiles a module, an eval text or a prompt line (is_repl: expression
// statements at its top level print their value through __repl_print__) and
// answers the function that runs its top-level code with the current
// globals. The parse tree is freed in all cases. A SyntaxError found while
// compiling is raised with one traceback entry: the source file, the line
// and the name of the scope being compiled. Other errors (MemoryError, the
// machine-stack limit, RuntimeError "bytecode overflow") are raised as they
// come.
zv_obj_t zv_compile(zv_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// Shown every module zv_compile produces, before it is made a function
// (null: nothing is called). The host runner's --verify runs the static
// verifier here.
typedef void (*zv_compile_check_fun_t)(const zv_raw_code_t *rc, const zv_module_context_t *context);
extern zv_compile_check_fun_t zv_compile_check_hook;

struct scope_t;
// Shown every scope of a successful compilation, in creation order (the
// module first), after the code is emitted: for tools and tests that look at
// how identifiers were resolved. The scopes are freed afterwards.
typedef void (*zv_compile_scope_visitor_t)(void *data, const scope_t *scope);

// The same, answering the module's code object; *context receives the
// module's globals (the current ones) and its name and constant tables, which
// all code objects of the module index.
zv_raw_code_t *zv_compile_to_raw_code(zv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      zv_module_context_t *context, zv_compile_scope_visitor_t visit = nullptr,
                                      void *visit_data = nullptr);

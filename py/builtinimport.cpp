// The default importer: relative names, dotted names component by
// component, the search of sys.path, packages, and loading a module from a
// source file or a compiled-module file.
#include "py/builtinimport.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/native.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "py/state.h"
#include "py/vstr.h"

// The file readers come with the filesystem layer and the compiled-module
// loader. Until one is linked in, files of its kind are not looked for.
extern zv_lexer_t *zv_lexer_new_from_file(qstr filename) __attribute__((weak));
struct zv_compiled_module_t {
    zv_module_context_t *context;
    const zv_raw_code_t *rc;
};
extern void zv_raw_code_load_file(qstr filename, zv_compiled_module_t *compiled_module) __attribute__((weak));

namespace {

constexpr char SOURCE_EXT[] = ".py";
constexpr char COMPILED_EXT[] = ".zvc";
// Room for the path of one candidate (a component being imported).
constexpr size_t PATH_BUF_LEN = 96;

ZV_NORETURN void raise_no_module(qstr name) {
    zv_raise_msg_varg(&zv_type_ImportError, ZV_ERROR_TEXT("no module named '%q'"), name);
}

zv_map_elem_t *dict_lookup(zv_obj_dict_t *dict, qstr name) {
    return zv_map_lookup(&dict->map, zv_obj_new_qstr(name), ZV_MAP_LOOKUP);
}

zv_import_stat_t stat_path(vstr_t *path) {
    return zv_vfs_import_stat(vstr_null_terminated_str(path));
}

bool has_suffix(const vstr_t *path, const char *suffix) {
    size_t n = strlen(suffix);
    return path->len >= n && memcmp(path->buf + path->len - n, suffix, n) == 0;
}

// Whether path + ".py", or else path + ".zvc", is a file; the path is left
// naming that file, or as it was.
bool stat_file_py_or_zvc(vstr_t *path) {
    size_t len = path->len;
    if (&zv_lexer_new_from_file != nullptr) {
        vstr_add_str(path, SOURCE_EXT);
        if (stat_path(path) == ZV_IMPORT_STAT_FILE) {
            return true;
        }
        path->len = len;
    }
    if (&zv_raw_code_load_file != nullptr) {
        vstr_add_str(path, COMPILED_EXT);
        if (stat_path(path) == ZV_IMPORT_STAT_FILE) {
            return true;
        }
        path->len = len;
    }
    return false;
}

// What a candidate path holds: a package (the path stays the directory),
// a module file (the path becomes the file's), or nothing. A directory
// without __init__ beside a file of the same name is that file; without
// the file it is a package with no code of its own.
zv_import_stat_t stat_module(vstr_t *path) {
    if (stat_path(path) == ZV_IMPORT_STAT_DIR) {
        size_t len = path->len;
        vstr_add_str(path, "/__init__");
        bool has_init = stat_file_py_or_zvc(path);
        path->len = len;
        if (!has_init && stat_file_py_or_zvc(path)) {
            return ZV_IMPORT_STAT_FILE;
        }
        return ZV_IMPORT_STAT_DIR;
    }
    return stat_file_py_or_zvc(path) ? ZV_IMPORT_STAT_FILE : ZV_IMPORT_STAT_NO_EXIST;
}

// Runs the file at path in the module's globals.
void run_file(zv_obj_t module, vstr_t *path) {
    qstr file = qstr_from_strn(path->buf, path->len);
    zv_obj_dict_t *globals = zv_obj_module_get_globals(module);
    zv_obj_dict_store(ZV_OBJ_FROM_PTR(globals), zv_obj_new_qstr(ZV_QSTR___file__), zv_obj_new_qstr(file));
    if (has_suffix(path, COMPILED_EXT)) {
        zv_module_context_t *context = m_new<zv_module_context_t>(1);
        *context = zv_module_context_t{};
        context->base.type = &zv_type_module;
        context->globals = globals;
        zv_compiled_module_t compiled = {context, nullptr};
        zv_raw_code_load_file(file, &compiled);
        zv_obj_t fun = zv_make_function_from_proto_fun(compiled.rc, context, nullptr);
        zv_globals_locals_saved_t saved;
        zv_globals_locals_push(&saved, globals, globals);
        zv_call_function_0(fun);
        nlr_pop_jump_callback(true);
        return;
    }
    zv_lexer_t *lex = zv_lexer_new_from_file(file);
    zv_parse_compile_execute(lex, ZV_PARSE_FILE_INPUT, globals, globals);
}

// Takes a module that failed to load out of sys.modules again.
struct forget_on_error_t {
    nlr_jump_callback_node_t node;
    qstr name;
};

void forget_module(nlr_jump_callback_node_t *node) {
    qstr name = reinterpret_cast<forget_on_error_t *>(node)->name;
    zv_map_lookup(&ZV_STATE_VM(zv_loaded_modules_dict).map, zv_obj_new_qstr(name), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Creates and runs the module full found at path (a package directory or
// a module file); a sub-module becomes attribute part of outer.
zv_obj_t load_module(qstr full, qstr part, zv_obj_t outer, zv_import_stat_t kind, vstr_t *path) {
    zv_obj_t module = zv_obj_new_module(full);
    forget_on_error_t guard;
    guard.name = full;
    nlr_push_jump_callback(&guard.node, forget_module);
    if (kind == ZV_IMPORT_STAT_DIR) {
        zv_obj_t globals = ZV_OBJ_FROM_PTR(zv_obj_module_get_globals(module));
        zv_obj_dict_store(globals, zv_obj_new_qstr(ZV_QSTR___path__), zv_obj_new_str(path->buf, path->len));
        vstr_add_str(path, "/__init__");
        if (stat_file_py_or_zvc(path)) {
            run_file(module, path);
        }
    } else {
        run_file(module, path);
    }
    nlr_pop_jump_callback(false);
    // Loading leaves much garbage (the parse tree, the compiler's tables):
    // collect it now, before it fragments the heap.
    gc_collect();
    if (outer != ZV_OBJ_NULL) {
        zv_store_attr(outer, part, module);
    }
    return module;
}

// Appends dir/name to path ("name" alone for an empty dir).
void add_path(vstr_t *path, const char *dir, size_t dir_len, qstr name) {
    if (dir_len > 0) {
        vstr_add_strn(path, dir, dir_len);
        if (dir[dir_len - 1] != '/') {
            vstr_add_byte(path, '/');
        }
    }
    size_t len;
    const uint8_t *data = qstr_data(name, &len);
    vstr_add_strn(path, reinterpret_cast<const char *>(data), len);
}

// The module for one component of a dotted name: full is the name up to
// and including it, part the component, outer the enclosing module (null
// for the first component).
zv_obj_t import_component(qstr full, qstr part, zv_obj_t outer) {
    size_t path_num;
    zv_obj_t *path_items;
    zv_obj_get_array(ZV_STATE_VM(sys_mutable)[ZV_SYS_MUTABLE_PATH], &path_num, &path_items);
    // An empty sys.path means built-ins only: cached modules from files are
    // not used then.
    if (path_num > 0) {
        zv_map_elem_t *elem = dict_lookup(&ZV_STATE_VM(zv_loaded_modules_dict), full);
        if (elem != nullptr) {
            return elem->value;
        }
    }

    char buf[PATH_BUF_LEN];
    vstr_t path;
    vstr_init_fixed_buf(&path, sizeof(buf), buf);
    zv_import_stat_t kind = ZV_IMPORT_STAT_NO_EXIST;

    if (outer == ZV_OBJ_NULL) {
        zv_obj_t module = zv_module_get_builtin(full, false);
        if (module != ZV_OBJ_NULL) {
            return module;
        }
        for (size_t i = 0; kind == ZV_IMPORT_STAT_NO_EXIST; ++i) {
            // Read again each time: a filesystem's stat() is Python code
            // that may change the list.
            zv_obj_get_array(ZV_STATE_VM(sys_mutable)[ZV_SYS_MUTABLE_PATH], &path_num, &path_items);
            if (i >= path_num) {
                break;
            }
            if (!zv_obj_is_str(path_items[i])) {
                continue;
            }
            size_t dir_len;
            const char *dir = reinterpret_cast<const char *>(zv_obj_str_get_data(path_items[i], &dir_len));
            vstr_reset(&path);
            add_path(&path, dir, dir_len, part);
            kind = stat_module(&path);
        }
        if (kind == ZV_IMPORT_STAT_NO_EXIST) {
            module = zv_module_get_builtin(full, true);
            if (module != ZV_OBJ_NULL) {
                return module;
            }
            raise_no_module(full);
        }
    } else {
        if (zv_obj_is_module(outer)) {
            zv_obj_dict_t *globals = zv_obj_module_get_globals(outer);
            if (globals->map.is_fixed) {
                // A built-in package holds its sub-modules.
                zv_map_elem_t *elem = dict_lookup(globals, part);
                if (elem != nullptr && zv_obj_is_module(elem->value)) {
                    return elem->value;
                }
            }
            zv_map_elem_t *pkg_path = dict_lookup(globals, ZV_QSTR___path__);
            if (pkg_path != nullptr && zv_obj_is_str(pkg_path->value)) {
                size_t dir_len;
                const char *dir = reinterpret_cast<const char *>(zv_obj_str_get_data(pkg_path->value, &dir_len));
                add_path(&path, dir, dir_len, part);
                kind = stat_module(&path);
            }
        }
        if (kind == ZV_IMPORT_STAT_NO_EXIST) {
            raise_no_module(full);
        }
    }
    return load_module(full, part, outer, kind, &path);
}

// The absolute name of a relative import: the package of the module whose
// globals are given, level steps up, then name.
qstr resolve_relative(zv_obj_t globals_arg, const char *name, size_t name_len, zv_int_t level) {
    zv_obj_dict_t *globals = ZV_STATE_THREAD(dict_globals);
    if (globals_arg != zv_const_none) {
        if (!zv_obj_is_dict_or_ordereddict(globals_arg)) {
            zv_raise_type(&zv_type_TypeError);
        }
        globals = ZV_OBJ_TO_PTR<zv_obj_dict_t>(globals_arg);
    }
    zv_map_elem_t *this_name = dict_lookup(globals, ZV_QSTR___name__);
    if (this_name == nullptr || !zv_obj_is_str(this_name->value)) {
        zv_raise_msg(&zv_type_ImportError, ZV_ERROR_TEXT("can't perform relative import"));
    }
    size_t len;
    const char *ref = reinterpret_cast<const char *>(zv_obj_str_get_data(this_name->value, &len));
    // A package is its own first level.
    if (dict_lookup(globals, ZV_QSTR___path__) != nullptr) {
        --level;
    }
    while (level > 0) {
        while (len > 0 && ref[len - 1] != '.') {
            --len;
        }
        if (len == 0) {
            zv_raise_msg(&zv_type_ImportError, ZV_ERROR_TEXT("can't perform relative import"));
        }
        --len;  // the dot
        --level;
    }
    size_t abs_len = len + (name_len > 0 ? 1 + name_len : 0);
    char *buf = static_cast<char *>(zv_pystack_alloc(abs_len > 0 ? abs_len : 1));
    memcpy(buf, ref, len);
    if (name_len > 0) {
        buf[len] = '.';
        memcpy(buf + len + 1, name, name_len);
    }
    qstr q = qstr_from_strn(buf, abs_len);
    zv_pystack_free(buf);
    return q;
}

}  // namespace

zv_obj_t zv_builtin___import___default(size_t n_args, const zv_obj_t *args) {
    zv_obj_t fromlist = n_args > 3 ? args[3] : zv_const_none;
    zv_int_t level = n_args > 4 ? zv_obj_get_int(args[4]) : 0;
    if (level < 0) {
        zv_raise_type(&zv_type_ValueError);
    }
    qstr name = zv_obj_str_get_qstr(args[0]);
    if (level > 0) {
        size_t len;
        const char *text = reinterpret_cast<const char *>(qstr_data(name, &len));
        name = resolve_relative(n_args > 1 ? args[1] : zv_const_none, text, len, level);
    }
    size_t len;
    const char *text = reinterpret_cast<const char *>(qstr_data(name, &len));
    if (len == 0) {
        zv_raise_type(&zv_type_ValueError);
    }

    zv_obj_t top = ZV_OBJ_NULL;
    zv_obj_t module = ZV_OBJ_NULL;
    for (size_t start = 0; start <= len;) {
        size_t end = start;
        while (end < len && text[end] != '.') {
            ++end;
        }
        qstr full = qstr_from_strn(text, end);
        qstr part = qstr_from_strn(text + start, end - start);
        module = import_component(full, part, module);
        if (top == ZV_OBJ_NULL) {
            top = module;
        }
        start = end + 1;
    }
    return fromlist == zv_const_none ? top : module;
}

constexpr zv_obj_fun_builtin_var_t zv_builtin___import___obj = zv_fun_var(1, 5, zv_builtin___import___default);

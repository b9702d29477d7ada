// The import operations of the byte code: import a module, take a name
// from it, and take all its public names.
#include <cstring>

#include "py/builtinimport.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"

zv_obj_t zv_import_name(qstr name, zv_obj_t fromlist, zv_obj_t level) {
    zv_obj_t args[5] = {
        zv_obj_new_qstr(name), ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_globals)), zv_const_none, fromlist, level,
    };
    // An __import__ stored into builtins replaces the default importer.
    zv_obj_dict_t *override = ZV_STATE_VM(zv_module_builtins_override_dict);
    if (override != nullptr) {
        zv_map_elem_t *elem = zv_map_lookup(&override->map, zv_obj_new_qstr(ZV_QSTR___import__), ZV_MAP_LOOKUP);
        if (elem != nullptr) {
            return zv_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return zv_builtin___import___default(5, args);
}

zv_obj_t zv_import_from(zv_obj_t module, qstr name) {
    zv_obj_t dest[2];
    zv_load_method_maybe(module, name, dest);
    if (dest[1] != ZV_OBJ_NULL) {
        return zv_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != ZV_OBJ_NULL) {
        return dest[0];
    }
    // Not there yet: a package's sub-module, imported now as package.name.
    zv_map_elem_t *pkg_name = nullptr;
    if (zv_obj_is_module(module)) {
        zv_map_t *globals = &zv_obj_module_get_globals(module)->map;
        if (zv_map_lookup(globals, zv_obj_new_qstr(ZV_QSTR___path__), ZV_MAP_LOOKUP) != nullptr) {
            pkg_name = zv_map_lookup(globals, zv_obj_new_qstr(ZV_QSTR___name__), ZV_MAP_LOOKUP);
        }
    }
    if (pkg_name == nullptr || !zv_obj_is_str(pkg_name->value)) {
        zv_raise_msg_varg(&zv_type_ImportError, ZV_ERROR_TEXT("can't import name %q"), name);
    }
    size_t pkg_len, name_len;
    const uint8_t *pkg = zv_obj_str_get_data(pkg_name->value, &pkg_len);
    const uint8_t *sub = qstr_data(name, &name_len);
    size_t len = pkg_len + 1 + name_len;
    char *buf = static_cast<char *>(zv_pystack_alloc(len));
    memcpy(buf, pkg, pkg_len);
    buf[pkg_len] = '.';
    memcpy(buf + pkg_len + 1, sub, name_len);
    qstr full = qstr_from_strn(buf, len);
    zv_pystack_free(buf);
    return zv_import_name(full, zv_const_true, zv_obj_new_small_int(0));
}

void zv_import_all(zv_obj_t module) {
    zv_obj_t globals;
    if (zv_obj_is_module(module)) {
        globals = ZV_OBJ_FROM_PTR(zv_obj_module_get_globals(module));
    } else {
        globals = zv_load_attr(module, ZV_QSTR___dict__);
        if (!zv_obj_is_dict_or_ordereddict(globals)) {
            zv_raise_type(&zv_type_TypeError);
        }
    }
    zv_map_t *map = zv_obj_dict_get_map(globals);
    // When the module's globals are the current name space itself, each
    // store replaces an entry that is there already, so the table stays put.
    for (size_t i = 0; i < map->alloc; ++i) {
        zv_map_elem_t *elem = &map->table[i];
        if (!zv_map_slot_is_filled(elem) || !zv_obj_is_str(elem->key)) {
            continue;
        }
        size_t len;
        const uint8_t *key = zv_obj_str_get_data(elem->key, &len);
        if (len > 0 && key[0] == '_') {
            continue;
        }
        zv_obj_t value = elem->value;
        zv_store_name(zv_obj_str_get_qstr(elem->key), value);
    }
}

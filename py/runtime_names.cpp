// Name resolution and the per-run interpreter state.
#include "py/map.h"
#include "py/modbuiltins.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runstate.h"
#include "py/state.h"
#include "py/vm.h"

// Returns the entry inside the dict's table, or null; nothing is added. Adding to the dict may
// move the table, so callers read the value at once.
static zv_map_elem_t *dict_lookup(zv_obj_dict_t *dict, qstr qst) {
    return zv_map_lookup(&dict->map, zv_obj_new_qstr(qst), ZV_MAP_LOOKUP);
}

// The first hit wins: globals, then the builtins override dict if there is one, then the fixed
// builtins. A module can therefore shadow a builtin by assigning its name.
zv_obj_t zv_load_global(qstr qst) {
    zv_map_elem_t *elem = dict_lookup(ZV_STATE_THREAD(dict_globals), qst);
    if (elem == nullptr && ZV_STATE_VM(zv_module_builtins_override_dict) != nullptr) {
        elem = dict_lookup(ZV_STATE_VM(zv_module_builtins_override_dict), qst);
    }
    if (elem == nullptr) {
        // The cast only satisfies dict_lookup's parameter type; the lookup mode adds no entry.
        elem = dict_lookup(const_cast<zv_obj_dict_t *>(&zv_builtins_globals), qst);
    }
    if (elem == nullptr) {
        zv_raise_msg_varg(&zv_type_NameError, ZV_ERROR_TEXT("name '%q' isn't defined"), qst);
    }
    return elem->value;
}

zv_obj_t zv_load_name(qstr qst) {
    // At module level both pointers name the same dict, and searching it twice would gain nothing.
    if (ZV_STATE_THREAD(dict_locals) != ZV_STATE_THREAD(dict_globals)) {
        zv_map_elem_t *elem = dict_lookup(ZV_STATE_THREAD(dict_locals), qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return zv_load_global(qst);
}

// Writes to the locals, which are the module's globals while both pointers are equal.
void zv_store_name(qstr qst, zv_obj_t obj) {
    zv_obj_dict_store(ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_locals)), zv_obj_new_qstr(qst), obj);
}

void zv_store_global(qstr qst, zv_obj_t obj) {
    zv_obj_dict_store(ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_globals)), zv_obj_new_qstr(qst), obj);
}

// Works on the locals alone: unlike loading, it does not fall back to globals or builtins.
void zv_delete_name(qstr qst) {
    zv_obj_dict_delete(ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_locals)), zv_obj_new_qstr(qst));
}

void zv_delete_global(qstr qst) {
    zv_obj_dict_delete(ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_globals)), zv_obj_new_qstr(qst));
}

// The override dict is asked before the globals, the reverse of zv_load_global's order, so a
// global of this name can't hide an override.
zv_obj_t zv_load_build_class(void) {
    zv_obj_dict_t *override = ZV_STATE_VM(zv_module_builtins_override_dict);
    if (override != nullptr) {
        zv_map_elem_t *elem = dict_lookup(override, ZV_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return zv_load_global(ZV_QSTR___build_class__);
}

zv_obj_t zv_load_attr(zv_obj_t obj, qstr attr) {
    zv_obj_t dest[2];
    zv_load_method(obj, attr, dest);
    // A null second slot means dest[0] is the finished value. Otherwise the pair is a function and
    // its self, which must be bound together to be usable as one object.
    if (dest[1] == ZV_OBJ_NULL) {
        return dest[0];
    }
    return zv_obj_new_bound_meth(dest[0], dest[1]);
}

void zv_init(void) {
    qstr_init();
    ZV_STATE_THREAD(zv_pending_exception) = ZV_OBJ_NULL;
    ZV_STATE_THREAD(stop_iteration_arg) = ZV_OBJ_NULL;
    zv_init_interrupt_exceptions();
    ZV_STATE_VM(zv_module_builtins_override_dict) = nullptr;
    zv_obj_dict_init(&ZV_STATE_VM(zv_loaded_modules_dict), 3);
    zv_obj_dict_t *main_globals = &ZV_STATE_VM(dict_main);
    zv_obj_dict_init(main_globals, 1);
    zv_obj_dict_store(ZV_OBJ_FROM_PTR(main_globals), zv_obj_new_qstr(ZV_QSTR___name__),
                      zv_obj_new_qstr(ZV_QSTR___main__));
    ZV_STATE_THREAD(dict_locals) = main_globals;
    ZV_STATE_THREAD(dict_globals) = main_globals;
    // sys.path = [''] and sys.argv = [] (the list record lives in the state,
    // its items on the heap).
    zv_obj_t empty = zv_obj_new_qstr(ZV_QSTR_);
    ZV_STATE_VM(sys_mutable)[ZV_SYS_MUTABLE_PATH] = zv_obj_new_list(1, &empty);
    ZV_STATE_VM(zv_sys_argv_obj) = *ZV_OBJ_TO_PTR<zv_obj_list_t>(zv_obj_new_list(0, nullptr));
}

void zv_deinit(void) {
}

// The end of a run: everything zv_init and the run left in the interpreter
// state that points into the heap goes.
static void state_run_end(void) {
    // The interrupt paths first: from here on they publish nothing.
    __atomic_store_n(&ZV_STATE_VM(zv_kbd_exception), ZV_OBJ_NULL, __ATOMIC_RELEASE);
    __atomic_store_n(&ZV_STATE_VM(zv_reload_exception), ZV_OBJ_NULL, __ATOMIC_RELEASE);
    __atomic_store_n(&ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL, __ATOMIC_RELEASE);
    // The static exception records keep their types; their tracebacks,
    // arguments and chained exceptions were on the heap.
    zv_obj_exception_initialize0(&ZV_STATE_VM(zv_kbd_exception_obj), &zv_type_KeyboardInterrupt);
    zv_obj_exception_initialize0(&ZV_STATE_VM(zv_reload_exception_obj), &zv_type_ReloadException);
    zv_obj_exception_initialize0(&ZV_STATE_THREAD(zv_generator_exit_obj), &zv_type_GeneratorExit);
    zv_obj_exception_t &emergency = ZV_STATE_VM(zv_emergency_exception_obj);
    zv_obj_exception_initialize0(&emergency, emergency.base.type);
    zv_obj_traceback_t &emergency_tb = ZV_STATE_VM(zv_emergency_traceback_obj);
    emergency_tb.alloc = 0;
    emergency_tb.len = 0;
    emergency_tb.data = nullptr;
    ZV_STATE_THREAD(stop_iteration_arg) = ZV_OBJ_NULL;
    ZV_STATE_THREAD(dict_locals) = nullptr;
    ZV_STATE_THREAD(dict_globals) = nullptr;
    ZV_STATE_VM(zv_module_builtins_override_dict) = nullptr;
    zv_map_init(&ZV_STATE_VM(zv_loaded_modules_dict).map, 0);
    zv_map_init(&ZV_STATE_VM(dict_main).map, 0);
    for (zv_obj_t &slot : ZV_STATE_VM(sys_mutable)) {
        slot = ZV_OBJ_NULL;
    }
    zv_obj_list_t &argv = ZV_STATE_VM(zv_sys_argv_obj);
    argv.alloc = 0;
    argv.len = 0;
    argv.items = nullptr;
    // The mount table stays: the internal drive's root mount is static and
    // outlives runs; the filesystem layer unmounts the mounts a program made
    // (records on the heap) before the heap goes. The interned-string pools
    // are reset by their own file.
}
ZV_RUN_END_RESET(state_run_end);

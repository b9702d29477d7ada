// The interpreter state: per-thread state and virtual-machine state.
//
// One record holds both. The collector treats a run of it as a precise root
// area: from the thread state's dict_locals through the VM state's
// vfs_mount_table, every word is scanned. Fields that are not roots (limits,
// counters, raw memory bounds) stay outside that run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objexcept.h"

struct zv_obj_exception_t;
struct zv_vfs_mount_t;

struct zv_state_thread_t {
    // Machine-stack bounds (the recursion check).
    char *stack_top;
    size_t stack_limit;
    // The Python stack: frames and other strictly nested temporary blocks.
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    // 0 unlocked; bit 0 while a collection runs; 2 and above locked by a caller.
    uint16_t gc_lock_depth;

    // ---- start of the collector's root area ----
    zv_obj_dict_t *dict_locals;
    zv_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Written from other contexts (the interrupt character, reload requests);
    // read by the interpreter loop at its check points.
    volatile zv_obj_t zv_pending_exception;
    // The value a finished native iterator carries (StopIteration's value).
    zv_obj_t stop_iteration_arg;
    // The GeneratorExit that close() throws into a generator, reinitialised
    // for each use. It lives here so that the traceback it collects on its
    // way out of the generator's frames is reachable.
    zv_obj_exception_t zv_generator_exit_obj;
};

// Positions in sys_mutable.
enum : size_t {
    ZV_SYS_MUTABLE_PATH = 0,
    ZV_SYS_MUTABLE_NUM = 1,
};

struct zv_state_vm_t {
    // The newest interned-string pool.
    const qstr_pool_t *last_pool;
    // Null, or a dictionary that shadows the built-in names.
    zv_obj_dict_t *zv_module_builtins_override_dict;
    // The loaded modules (sys.modules), and the __main__ module's globals.
    // Both live here rather than on the heap so that the constant sys and
    // __main__ module objects can refer to them.
    zv_obj_dict_t zv_loaded_modules_dict;
    zv_obj_dict_t dict_main;
    // The sys module's writable attributes (ZV_SYS_MUTABLE_*): sys.path.
    zv_obj_t sys_mutable[ZV_SYS_MUTABLE_NUM];
    // sys.argv, here for the same reason as sys.modules.
    zv_obj_list_t zv_sys_argv_obj;
    // Used when no exception or traceback object can be allocated, so that
    // raising never needs memory. They live here, inside the root area,
    // because they may refer to heap objects.
    zv_obj_exception_t zv_emergency_exception_obj;
    zv_obj_traceback_t zv_emergency_traceback_obj;
    // The preallocated KeyboardInterrupt and ReloadException, which the
    // interrupt character and reload requests publish from other contexts.
    // They live here, in static storage, so that those contexts never
    // write into a heap (which may be gone between runs), and inside the
    // root area, because the traceback and chained exceptions they collect
    // while raised are on the heap.
    zv_obj_exception_t zv_kbd_exception_obj;
    zv_obj_exception_t zv_reload_exception_obj;
    // Handles of the two objects above while a run is in progress (set by
    // zv_init), null otherwise: outside a run the interrupt paths do
    // nothing.
    zv_obj_t zv_kbd_exception;
    zv_obj_t zv_reload_exception;
    // Filesystem mounts (filled in by the filesystem layer).
    zv_vfs_mount_t *vfs_cur;
    zv_vfs_mount_t *vfs_mount_table;
    // ---- end of the root area; the next three words and vfs_mount_table
    // form a second root block ----
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
};

struct zv_state_ctx_t {
    zv_state_mem_t mem;
    zv_state_thread_t thread;
    zv_state_vm_t vm;
};

extern zv_state_ctx_t zv_state_ctx;

#define ZV_STATE_MEM(x) (zv_state_ctx.mem.x)
#define ZV_STATE_THREAD(x) (zv_state_ctx.thread.x)
#define ZV_STATE_VM(x) (zv_state_ctx.vm.x)

// The root area as a run of words, for the collector.
inline void **zv_state_root_area_start() {
    return reinterpret_cast<void **>(&zv_state_ctx.thread.dict_locals);
}
inline size_t zv_state_root_area_words() {
    return (reinterpret_cast<char *>(&zv_state_ctx.vm.vfs_mount_table + 1) -
            reinterpret_cast<char *>(&zv_state_ctx.thread.dict_locals)) /
           sizeof(void *);
}

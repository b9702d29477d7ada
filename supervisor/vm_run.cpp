// Setting up and tearing down one run's interpreter.
#include "supervisor/vm_run.h"

#include "supervisor/port.h"
#include "py/gc.h"
#include "py/objlist.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/zvconfig.h"

namespace {

constexpr size_t DEFAULT_HEAP_START_SIZE = 8192;

// The outer-heap blocks of the current run's first heap area and Python
// stack (null between runs).
uint8_t *heap_block = nullptr;
uint8_t *pystack_block = nullptr;
bool vm_running = false;

// A block for one of the run's areas: the configured size, else the
// default; in safe mode the default alone. The settings file is not read
// yet, so the configured size is the default.
void *allocate_memory(safe_mode_t safe_mode, size_t default_size, size_t *final_size) {
    size_t size = default_size;
    (void)safe_mode;
    void *block = port_malloc(size, false);
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *final_size = size;
    return block;
}

void start_interpreter(uint8_t *pystack, size_t pystack_bytes, uint8_t *heap, size_t heap_bytes) {
    zv_stack_set_top(reinterpret_cast<void *>(port_stack_get_top()));
    zv_stack_set_limit(port_stack_get_top() - port_stack_get_limit() - ZV_STACK_CHECK_MARGIN);
    pystack_block = pystack;
    heap_block = heap;
    zv_pystack_init(pystack, pystack + pystack_bytes);
    gc_init(heap, heap + heap_bytes);
    zv_init();
}

}  // namespace

bool start_zv_with_sizes(size_t heap_bytes, size_t pystack_bytes) {
    uint8_t *pystack = static_cast<uint8_t *>(port_malloc(pystack_bytes, false));
    uint8_t *heap = static_cast<uint8_t *>(port_malloc(heap_bytes, false));
    if (pystack == nullptr || heap == nullptr) {
        port_free(heap);
        port_free(pystack);
        return false;
    }
    start_interpreter(pystack, pystack_bytes, heap, heap_bytes);
    vm_running = true;
    return true;
}

void start_zv(safe_mode_t safe_mode) {
    size_t pystack_bytes;
    size_t heap_bytes;
    uint8_t *pystack = static_cast<uint8_t *>(allocate_memory(safe_mode, ZV_PYSTACK_DEFAULT_SIZE, &pystack_bytes));
    uint8_t *heap = static_cast<uint8_t *>(allocate_memory(safe_mode, DEFAULT_HEAP_START_SIZE, &heap_bytes));
    start_interpreter(pystack, pystack_bytes, heap, heap_bytes);
    zv_obj_t path[] = {zv_obj_new_qstr(ZV_QSTR_), zv_obj_new_qstr(qstr_from_str("/")),
                       zv_obj_new_qstr(qstr_from_str("/lib"))};
    ZV_STATE_VM(sys_mutable)[ZV_SYS_MUTABLE_PATH] = zv_obj_new_list(3, path);
    vm_running = true;
}

void cleanup_after_vm(zv_obj_t exception) {
    // The copy of the last traceback (supervisor.get_previous_traceback)
    // and the resets of displays, the radio and the drive's mounts come
    // with those parts of the supervisor.
    (void)exception;
    vm_running = false;
    // The sweep runs every pending finaliser, which may still use any cache;
    // only then is the run-scoped state reset.
    gc_deinit();
    zv_run_end();
    zv_pystack_init(nullptr, nullptr);
    port_free(heap_block);
    port_free(pystack_block);
    heap_block = nullptr;
    pystack_block = nullptr;
}

bool vm_is_running(void) {
    return vm_running;
}

void *vm_heap_start(void) {
    return heap_block;
}

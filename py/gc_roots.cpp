// Roots that live outside the interpreter state, marked by gc_collect after
// the machine stack. Each subsystem that keeps heap objects in static slots
// or outer-heap records marks them from here (with gc_collect_root or
// gc_collect_ptr).

#include "py/gc.h"
#include "py/runstate.h"

// The static slots that files declare as roots with ZV_REGISTER_ROOT; marked
// with the interpreter state's root area by every collection.
void gc_collect_registered_roots(void) {
    for (const zv_run_root_t *r = zv_run_roots_begin(); r != zv_run_roots_end(); ++r) {
        gc_collect_root(static_cast<void **>(r->slots), r->n_words);
    }
}

// This board's port keeps no heap objects of its own.
void gc_collect_port_roots(void) {}

// The data of every queued background callback.
void gc_collect_background_roots(void) {}

// The objects held by the active displays.
void gc_collect_display_roots(void) {}

// The Bluetooth adapter's object fields and its connection slot.
void gc_collect_ble_roots(void) {}

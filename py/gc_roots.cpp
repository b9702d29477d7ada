// Roots that live outside the interpreter state, marked by gc_collect after
// the machine stack. Each subsystem that keeps heap objects in static slots
// or outer-heap records marks them from here (with gc_collect_root or
// gc_collect_ptr).

#include "py/gc.h"

// This board's port keeps no heap objects of its own.
void gc_collect_port_roots(void) {}

// The data of every queued background callback.
void gc_collect_background_roots(void) {}

// The objects held by the active displays.
void gc_collect_display_roots(void) {}

// The Bluetooth adapter's object fields and its connection slot.
void gc_collect_ble_roots(void) {}

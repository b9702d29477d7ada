// The port seam: what the interpreter core and the port-independent
// supervisor need from the board's port, and nothing more.
//
// py/, extmod/, shared/, supervisor/, shared-bindings/ and shared-module/
// reach the port and the operating system only through this header; they
// include nothing from ports/ and no kernel header. The port
// (ports/zephyr-tm/supervisor/) implements every function declared here.
// tools/check_firmware.py keeps the include graph that way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// ---------------------------------------------------------------- outer heap
//
// Everything that must not live in (or must outlive) a Python heap: the
// Python heap areas themselves, the Python stack, the next-program record,
// the traceback copy, USB buffers.

// Lays the outer heap over the board's free RAM. Called once at start-up.
void port_heap_init(void);
// A block of at least size bytes, or null. dma_capable asks for memory a
// DMA engine can reach.
void *port_malloc(size_t size, bool dma_capable);
// Null is ignored.
void port_free(void *ptr);
// A null ptr allocates. On failure answers null and leaves the block as it
// was.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The largest request the outer heap can serve now.
size_t port_heap_get_largest_free_size(void);
// The largest block the outer heap could give now; the collector asks before
// it grows the Python heap by a further area.
size_t gc_get_max_new_split(void);
// Frees a native object that may live in the Python heap or the outer heap.
// None is ignored.
void tamardisk_free_obj(zv_obj_t obj);

// ---------------------------------------------------------------- main thread

// The main thread's stack: its lowest usable address and its top (the stack
// grows down from the top).
uintptr_t port_stack_get_limit(void);
uintptr_t port_stack_get_top(void);

// ---------------------------------------------------------------- clock and sleep

// The supervisor's clock: ticks of 1/1024 s since start-up. When subticks
// is not null it gets the 1/32768 s steps within the current tick (0 to 31).
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Asks that the next port_idle_until_interrupt end after at most `ticks`
// ticks from now; the earliest of several requests wins.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until port_wake_main_task is called or the requested deadline
// passes (without one, until the wake-up), then forgets the deadline. A
// wake-up given before the call does not end it.
void port_idle_until_interrupt(void);
// Wakes the main thread from port_idle_until_interrupt. Callable from any
// context.
void port_wake_main_task(void);

// Signals the operating system that a keyboard interrupt was posted (the
// semaphore given with every interrupt). Callable from interrupt context.
void port_signal_keyboard_interrupt(void);

// A warm reboot through the operating system.
[[noreturn]] void reset_cpu(void);

// printf-style diagnostics to the kernel log, never to the console.
void port_klog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Fills `dst` with `len` bytes from the hardware random source; false when
// the source has none to give.
bool port_random_bytes(void *dst, size_t len);

// ---------------------------------------------------------------- flash partition
//
// The internal drive's partition, by the platform's identifier. Offsets are
// relative to the partition; every call answers 0 or a negative error number.

struct flash_area;  // opaque outside the port

int port_flash_area_open(uint8_t id, const struct flash_area **fa);
uint32_t port_flash_area_size(const struct flash_area *fa);
// The value of an erased byte, from the flash device's parameters.
uint8_t port_flash_area_erase_value(const struct flash_area *fa);
// The erase page holding partition offset `off`: its start (partition
// relative) and size.
int port_flash_area_page_info(const struct flash_area *fa, uint32_t off, uint32_t *start, uint32_t *size);
int port_flash_area_read(const struct flash_area *fa, uint32_t off, void *dst, size_t len);
int port_flash_area_write(const struct flash_area *fa, uint32_t off, const void *src, size_t len);
int port_flash_area_erase(const struct flash_area *fa, uint32_t off, size_t len);

// The operating system's recursive mutex around the flash block device (the
// main thread and the USB thread both reach it).
void port_flash_lock(void);
void port_flash_unlock(void);

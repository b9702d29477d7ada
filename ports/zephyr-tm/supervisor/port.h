// Port services of the supervisor: the outer heap and the main thread's
// stack bounds.
//
// The outer heap holds everything that must not live in (or must outlive) a
// Python heap: the Python heap areas themselves, the Python stack, the
// next-program record, the traceback copy, USB buffers. It is a TLSF pool over
// the RAM between the end of the operating system's image and the end of RAM,
// with the kernel's allocator as the fall-back when the pool is missing or
// full.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The free RAM the pool is laid over on this board.
constexpr uintptr_t PORT_HEAP_RAM_START = 0x2003C400;
constexpr uintptr_t PORT_HEAP_RAM_END = 0x20080000;
// The largest pool the TLSF control structure is sized for.
constexpr size_t PORT_HEAP_MAX_POOL_SIZE = 0x80000;
// Answer of port_heap_get_largest_free_size when there is no pool.
constexpr size_t PORT_HEAP_NO_POOL_LARGEST_FREE = 65536;
// Size of the main thread's stack (an operating-system build setting).
// The main thread's stack (an operating-system build setting). Sanitizer
// builds make every frame several times larger, so they get a
// proportionally larger stack.
#if defined(TM_SANITIZE)
constexpr size_t PORT_MAIN_STACK_SIZE = 4 * 24288;
#else
constexpr size_t PORT_MAIN_STACK_SIZE = 24288;
#endif

// Sets the pool up over the board's free RAM (see port_heap_add_region).
// The board calls it once; a further call finds the range in use already and
// leaves the heap as it is.
void port_heap_init(void);
// The step port_heap_init takes for one RAM range [start, end): probes the
// kernel allocator, then either skips the range (too small, or the kernel's
// allocator lives inside it) or makes it the pool, or a further pool when one
// exists. Every decision is written to the kernel log. A range overlapping a
// pool is ignored.
void port_heap_add_region(void *start, void *end);

// From the pool while there is one and it has room, else from the kernel's
// allocator. Every block of this board's RAM is DMA-capable, so dma_capable
// changes nothing here.
void *port_malloc(size_t size, bool dma_capable);
// Null is ignored; pool blocks go back to the pool, others to the kernel.
void port_free(void *ptr);
// A null ptr allocates. Pool blocks are resized within the pool (null on
// failure, the block left as it was), others by the kernel's allocator.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The largest request the pool can serve now; 65536 when there is no pool.
size_t port_heap_get_largest_free_size(void);

// Bytes of pool blocks in use (their usable sizes), kept exact on every
// allocation, free and resize.
size_t port_heap_get_tlsf_used(void);
// Whether ptr lies inside a pool.
bool port_heap_ptr_in_pool(const void *ptr);
// The board's free RAM range: on the simulated board, wherever the host let
// it be mapped.
void port_heap_get_ram_range(uintptr_t *start, uintptr_t *end);
// The range recorded as the kernel allocator's region because it was found
// inside a RAM range (both 0 when none was).
void port_heap_get_system_region(uintptr_t *start, uintptr_t *end);
// Forgets every pool and the recorded region without touching their memory.
// For the simulated board's tests, which start the heap over.
void port_heap_reset(void);

// Frees a native object that may live in the Python heap or the outer heap.
// None is ignored.
void tamardisk_free_obj(zv_obj_t obj);

// The main thread's stack: its lowest usable address and its top (the stack
// grows down from the top).
uintptr_t port_stack_get_limit(void);
uintptr_t port_stack_get_top(void);

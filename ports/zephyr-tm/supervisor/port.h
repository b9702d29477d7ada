// The port's own side of the supervisor services: the board's RAM and stack
// settings, and the controls the simulated board's tests use. What the rest
// of the firmware calls is declared in supervisor/port.h (the port seam) and
// implemented here in ports/zephyr-tm/supervisor/.
//
// The outer heap is a TLSF pool over the RAM between the end of the operating
// system's image and the end of RAM, with the kernel's allocator as the
// fall-back when the pool is missing or full.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/port.h"

// The free RAM the pool is laid over on this board.
constexpr uintptr_t PORT_HEAP_RAM_START = 0x2003C400;
constexpr uintptr_t PORT_HEAP_RAM_END = 0x20080000;
// The largest pool the TLSF control structure is sized for.
constexpr size_t PORT_HEAP_MAX_POOL_SIZE = 0x80000;
// Answer of port_heap_get_largest_free_size when there is no pool.
constexpr size_t PORT_HEAP_NO_POOL_LARGEST_FREE = 65536;
// The main thread's stack (an operating-system build setting). Sanitizer
// builds make every frame several times larger, so they get a
// proportionally larger stack.
#if defined(TM_SANITIZE)
constexpr size_t PORT_MAIN_STACK_SIZE = 4 * 24288;
#else
constexpr size_t PORT_MAIN_STACK_SIZE = 24288;
#endif

// The step port_heap_init takes for one RAM range [start, end): probes the
// kernel allocator, then either skips the range (too small, or the kernel's
// allocator lives inside it) or makes it the pool, or a further pool when one
// exists. Every decision is written to the kernel log. A range overlapping a
// pool is ignored.
void port_heap_add_region(void *start, void *end);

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


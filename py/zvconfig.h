// Build-wide configuration of the interpreter core.
#pragma once

#include <cstddef>
#include <cstdint>

// Native integer types: pointer-sized, signed and unsigned.
typedef intptr_t zv_int_t;
typedef uintptr_t zv_uint_t;
// Floats are IEEE-754 single precision, as on the board's FPU.
typedef float zv_float_t;

static_assert(sizeof(void *) == 4, "the object handle is a 32-bit word holding a 32-bit pointer");
static_assert(sizeof(zv_float_t) == 4, "floats are single precision");

// Bytes of machine stack kept free below the recursion limit.
#define ZV_STACK_CHECK_MARGIN (1024)
// Default size of the Python stack (bytes).
#define ZV_PYSTACK_DEFAULT_SIZE (2048)

#if defined(__GNUC__)
#define ZV_NORETURN [[noreturn]]
#define ZV_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ZV_NOINLINE __attribute__((noinline))
#endif

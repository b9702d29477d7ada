// The processor-specific part of the collector's root scan: the callee-saved
// registers and the machine stack.
//
// A heap pointer held only in a callee-saved register of some caller is in
// none of the stack words below it until that register is spilled, so the
// registers are stored into an array first. Caller-saved registers need no
// care: every caller that keeps a value across a call has put it in a
// callee-saved register or on the stack.

#include <cstdint>

#include "py/gc.h"
#include "py/state.h"

// Not instrumented by the address sanitiser: it reads every stack word,
// including the sanitiser's own red zones between locals, and the register
// array must live on the real machine stack.
__attribute__((noinline, no_sanitize_address)) void gc_helper_collect_regs_and_stack(void) {
    void *regs[10] = {};
    void *sp;
#if defined(__i386__)
    // x86-32: ebx, esi, edi and ebp are callee-saved; then the stack pointer.
    // The array's address is passed in eax, which is not one of them.
    __asm__ volatile(
        "movl %%ebx, 0(%1)\n\t"
        "movl %%esi, 4(%1)\n\t"
        "movl %%edi, 8(%1)\n\t"
        "movl %%ebp, 12(%1)\n\t"
        "movl %%esp, 16(%1)\n\t"
        "movl %%esp, %0\n\t"
        : "=r"(sp)
        : "a"(regs)
        : "memory");
#elif defined(__arm__)
    // Cortex-M33 (Thumb-2): r4 to r11 are callee-saved; then the stack
    // pointer, which a store-multiple may not name. The array's address is
    // passed in r0, which is not one of them.
    register void **base __asm__("r0") = regs;
    __asm__ volatile(
        "stmia %1, {r4-r11}\n\t"
        "str sp, [%1, #32]\n\t"
        "mov %0, sp\n\t"
        : "=r"(sp)
        : "r"(base)
        : "memory");
#else
#error "no register dump for this processor"
#endif

    // The registers, then every word from the current stack pointer up to the
    // recorded top; the array itself lies in that range too when it is on
    // the machine stack.
    gc_collect_root(regs, 10);
    char *top = ZV_STATE_THREAD(stack_top);
    uintptr_t bottom = (uintptr_t)sp & ~(uintptr_t)(sizeof(void *) - 1);
    if (top != nullptr && (uintptr_t)top > bottom) {
        gc_collect_root((void **)bottom, ((uintptr_t)top - bottom) / sizeof(void *));
    }
}

// Bounds of the main thread's stack, for the recursion check.
#include "ports/zephyr-tm/supervisor/port.h"

#if defined(__linux__)

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

// On the simulated board the firmware's thread is a host thread with a real
// stack. The bounds answered are those of the calling thread's stack, cut to
// the board's main-thread stack size below its top, so a recursion check
// based on them guards memory that really is stack.
//
// The top of the process's main thread's stack holds the environment, the
// program arguments and the C library's start-up frames: the part the
// operating system keeps for itself. Its top is therefore taken as the frame
// of a start-up routine that runs before main, not as the end of the mapping,
// so the room left does not depend on the size of the environment.

namespace {

uintptr_t startup_frame;

__attribute__((constructor)) void note_startup_frame(void) {
    startup_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

bool on_process_main_thread(void) { return (pid_t)syscall(SYS_gettid) == getpid(); }

void current_stack_bounds(uintptr_t *limit, uintptr_t *top) {
    uintptr_t lo = 0;
    uintptr_t hi = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            lo = reinterpret_cast<uintptr_t>(addr);
            hi = lo + size;
        }
        pthread_attr_destroy(&attr);
    }
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (hi <= lo || here < lo || here >= hi) {
        // The host gave no bounds: the current frame is the top.
        lo = here - PORT_MAIN_STACK_SIZE;
        hi = here;
    }
    uintptr_t t = hi;
    if (on_process_main_thread() && startup_frame > here && startup_frame <= hi) {
        t = startup_frame;
    }
    t &= ~uintptr_t(15);
    uintptr_t l = t - lo > PORT_MAIN_STACK_SIZE ? t - PORT_MAIN_STACK_SIZE : lo;
    *limit = l;
    *top = t;
}

}  // namespace

uintptr_t port_stack_get_limit(void) {
    uintptr_t limit, top;
    current_stack_bounds(&limit, &top);
    return limit;
}

uintptr_t port_stack_get_top(void) {
    uintptr_t limit, top;
    current_stack_bounds(&limit, &top);
    return top;
}

#else
#error "main-thread stack bounds are provided for the simulated board only"
#endif

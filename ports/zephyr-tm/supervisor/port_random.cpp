// The hardware random source, over the kernel's cryptographically secure
// random generator.
#include "supervisor/port.h"

#include <zephyr/random/random.h>

bool port_random_bytes(void *dst, size_t len) {
    return sys_csrand_get(dst, len) == 0;
}

// Port services behind the seam that are neither the outer heap nor the
// stack bounds: the keyboard-interrupt semaphore, the reboot and the kernel
// log.
#include "ports/zephyr-tm/supervisor/port.h"

#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

#include <cstdarg>

// The operating-system semaphore given with every keyboard interrupt. No
// wait of this system takes it; the idle wait ends on the wake-up event.
K_SEM_DEFINE(zv_interrupt_sem, 0, 1);

void port_signal_keyboard_interrupt(void) { k_sem_give(&zv_interrupt_sem); }

void reset_cpu(void) {
    sys_reboot(SYS_REBOOT_WARM);
}

void port_klog(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

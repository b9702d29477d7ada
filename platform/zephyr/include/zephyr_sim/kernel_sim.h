// Test and simulator controls of the simulated kernel ("back" side).
//
// The firmware calls only the front headers under <zephyr/...>. This header is
// for the simulator program, the emulated devices and the tests: it drives
// what on a board would be hardware (interrupts, chip identity, reset) and
// looks into the kernel (log text, allocator arena).
//
// How the simulated kernel runs on the host:
// - Interrupt context is one process-wide lock. Every simulated interrupt
//   handler (timer expiries, device interrupts raised with zsim_irq_run) holds
//   it while it runs, so handlers run one at a time, and `irq_lock` takes the
//   same lock: while a thread holds it no handler and no other thread that
//   locks interrupts can run. Handlers waiting for the lock go before threads
//   that want it.
// - Host threads that stand for kernel threads of device stacks run each unit
//   of their work under k_sched_lock/k_sched_unlock, so that a scheduler lock
//   taken by another thread holds them off.
// - Kernel waits (k_sem_take, k_msgq_get, k_event_wait, k_mutex_lock,
//   k_sleep, ...) give up the caller's interrupt and scheduler locks while
//   they block, and take them back before returning.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

// ------------------------------------------------------------- interrupts

// Runs `handler(arg)` as an interrupt handler on the calling thread: waits
// until no thread holds the interrupt lock and no other handler runs, then
// calls it with k_is_in_isr() true. Called from a handler (or with the
// interrupt lock held), it runs the handler at once, nested.
void zsim_irq_run(void (*handler)(void *arg), void *arg);

// -------------------------------------------------------------- chip id

#define ZSIM_HWINFO_MAX_ID 32

// Sets the identity hwinfo_get_device_id reports: 1 to 32 bytes. Answers 0,
// or -ZEPHYR_EINVAL (and changes nothing) for a length of 0 or above 32.
int zsim_hwinfo_set_device_id(const void *id, size_t length);
// Makes hwinfo_get_device_id answer `error` (a negative error number) until
// called again with 0.
void zsim_hwinfo_set_failure(int error);
// Back to the built-in 16-byte identity, not failing.
void zsim_hwinfo_reset(void);

// ---------------------------------------------------------------- reboot

// Exit status of the process when the board reboots and no handler is set
// (or the handler returns): the warm and the cold restart. The simulator's
// launcher recognises them and starts the board again.
#define ZSIM_REBOOT_EXIT_WARM 80
#define ZSIM_REBOOT_EXIT_COLD 81

typedef void (*zsim_reboot_handler_t)(int type);
// Sets what sys_reboot calls (NULL: the default exit). Answers the previous
// handler. If the handler returns, sys_reboot exits as by default.
zsim_reboot_handler_t zsim_set_reboot_handler(zsim_reboot_handler_t handler);

// ------------------------------------------------------- kernel allocator

// The arena's capacity in bytes (a build setting, ZSIM_KHEAP_SIZE, default
// 16 KiB).
size_t zsim_kheap_capacity(void);
// The address range [start, end) the arena occupies (all of its capacity,
// whatever part of it is in use).
void zsim_kheap_bounds(uintptr_t *start, uintptr_t *end);
// Forgets every block and starts again over the first `size` bytes of the
// arena (0: the whole capacity). Answers 0, or -ZEPHYR_EINVAL when `size` is
// above the capacity or too small to hold one block.
int zsim_kheap_reset(size_t size);

struct zsim_kheap_stats {
  size_t size;           // bytes of the arena in use by the allocator
  size_t used_bytes;     // bytes requested by the live blocks
  size_t free_bytes;     // bytes in free blocks, their headers excluded
  size_t largest_free;   // the largest request that would succeed now
  size_t used_blocks;    // number of live blocks
};
void zsim_kheap_get_stats(struct zsim_kheap_stats *stats);

// ------------------------------------------------------------ kernel log

// The kernel log goes to one sink: standard error (the default), a file
// (appended to), or nowhere. Independently of the sink, the last
// ZSIM_KLOG_CAPTURE_SIZE bytes written are kept in memory.
//
// Environment: at first use the log reads TAMARLIN_KLOG; when it names a
// file, the log is appended to that file instead of standard error.
#define ZSIM_KLOG_CAPTURE_SIZE 16384

void zsim_klog_to_stderr(void);
// Answers 0, or -ZEPHYR_EIO (sink unchanged) when the file cannot be opened.
int zsim_klog_to_file(const char *path);
void zsim_klog_discard(void);
// Copies the captured text, oldest first, into `buffer` (NUL-terminated,
// cut to `size` - 1 bytes). Answers the captured length.
size_t zsim_klog_captured(char *buffer, size_t size);
void zsim_klog_clear(void);
// Forgets the sink and the captured text: the next use reads TAMARLIN_KLOG
// again.
void zsim_klog_reset(void);

#ifdef __cplusplus
}
#endif

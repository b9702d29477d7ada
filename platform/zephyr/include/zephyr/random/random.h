// Random numbers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fills `dst` with `len` cryptographically secure random bytes. 0 on success,
// a negative error number when no such bytes can be had.
int sys_csrand_get(void *dst, size_t len);

// Random bytes and words for uses that need no cryptographic strength.
void sys_rand_get(void *dst, size_t len);
uint32_t sys_rand32_get(void);

#ifdef __cplusplus
}
#endif

// Hardware information: the chip's identity.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies up to `length` bytes of the chip's identity (at most 32 bytes) into
// `buffer`. Answers the number of bytes copied, or a negative error number.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);

#ifdef __cplusplus
}
#endif

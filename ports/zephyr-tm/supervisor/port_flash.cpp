// The flash partition behind the seam: thin calls into the kernel's
// flash-area and flash-device API, and the block device's mutex.
#include "ports/zephyr-tm/supervisor/port.h"

#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/flash_map.h>

// Callers work with offsets from the start of a flash area, and the kernel's error codes go back
// to them unchanged. None of the area calls takes the mutex, so a caller that needs several of
// them to act as one step must hold the lock around them.
K_MUTEX_DEFINE(port_flash_mutex);

int port_flash_area_open(uint8_t id, const struct flash_area **fa) { return flash_area_open(id, fa); }

uint32_t port_flash_area_size(const struct flash_area *fa) { return (uint32_t)fa->fa_size; }

uint8_t port_flash_area_erase_value(const struct flash_area *fa) {
    const struct flash_parameters *p = flash_get_parameters(flash_area_get_device(fa));
    return p != nullptr ? p->erase_value : flash_area_erased_val(fa);
}

int port_flash_area_page_info(const struct flash_area *fa, uint32_t off, uint32_t *start, uint32_t *size) {
    struct flash_pages_info info;
    // The kernel looks pages up by device offset, so the area's own offset is added here and taken
    // off the answer. With 4096-byte pages and an area at 0x10000, offset 0x1234 gives start
    // 0x1000. On failure the outputs stay unwritten.
    int rc = flash_get_page_info_by_offs(flash_area_get_device(fa), fa->fa_off + (off_t)off, &info);
    if (rc != 0) {
        return rc;
    }
    *start = (uint32_t)(info.start_offset - fa->fa_off);
    *size = (uint32_t)info.size;
    return 0;
}

int port_flash_area_read(const struct flash_area *fa, uint32_t off, void *dst, size_t len) {
    return flash_area_read(fa, (off_t)off, dst, len);
}

int port_flash_area_write(const struct flash_area *fa, uint32_t off, const void *src, size_t len) {
    return flash_area_write(fa, (off_t)off, src, len);
}

int port_flash_area_erase(const struct flash_area *fa, uint32_t off, size_t len) {
    return flash_area_erase(fa, (off_t)off, len);
}

void port_flash_lock(void) { k_mutex_lock(&port_flash_mutex, K_FOREVER); }

void port_flash_unlock(void) { k_mutex_unlock(&port_flash_mutex); }

// Flash partitions of the board ("flash areas"), by identifier.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>
#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_area {
  uint8_t fa_id;
  uint8_t fa_device_id;
  uint16_t pad16;
  off_t fa_off;      // offset of the partition in its device
  size_t fa_size;    // bytes
  const struct device *fa_dev;
  const char *fa_label;
};

// One erase page of a partition, offset relative to the partition.
struct flash_sector {
  off_t fs_off;
  size_t fs_size;
};

// Opens partition `id`. Answers 0 and the partition, or -ZEPHYR_ENOENT when
// the board has no such partition, -ZEPHYR_ENODEV when its device is not
// ready.
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);

// Offsets are relative to the partition; a range that leaves it answers
// -ZEPHYR_EINVAL. Otherwise as the device calls of <zephyr/drivers/flash.h>.
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);

uint32_t flash_area_align(const struct flash_area *fa);
uint8_t flash_area_erased_val(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);

// The erase pages of partition `fa_id`. `*count` holds the capacity of
// `sectors` on entry and the number of pages on return; -ZEPHYR_ENOMEM when
// the array is too short (with `*count` the pages that fitted).
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors);

#ifdef __cplusplus
}
#endif

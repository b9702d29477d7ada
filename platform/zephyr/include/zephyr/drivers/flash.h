// Flash memory devices: read, program, erase and the page layout.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>
#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_parameters {
  size_t write_block_size;  // smallest unit of programming, in bytes
  uint8_t erase_value;      // value of every byte of an erased page
};

// An erase page: its offset from the start of the device, size and number.
struct flash_pages_info {
  off_t start_offset;
  size_t size;
  uint32_t index;
};

// Offsets are from the start of the device. Reads and programs may have any
// length inside the device; erases cover whole pages. Answers 0 or a
// negative error number (-ZEPHYR_EINVAL out of range or misaligned,
// -ZEPHYR_EIO and others when the device fails).
int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, off_t offset, size_t size);

const struct flash_parameters *flash_get_parameters(const struct device *dev);
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);
size_t flash_get_page_count(const struct device *dev);

#ifdef __cplusplus
}
#endif

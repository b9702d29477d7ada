// Test and simulator controls of the emulated flash chip ("back" side).
//
// The board has one 4 MiB NOR flash chip in 4096-byte erase pages; the port
// reaches it through <zephyr/storage/flash_map.h> (partition 4, "tamardisk",
// at 0x118000, 0x2E8000 bytes) and <zephyr/drivers/flash.h>.
//
// NOR semantics: erasing a page sets all its bytes to 0xFF; programming can
// only clear bits (the stored byte becomes old AND new). Programming a byte
// that is not erased (with any value but 0xFF, which programs nothing) is a
// fault of the caller; it is counted and its offset recorded.
//
// The content lives in memory, or in a flash file (the whole chip, byte for
// byte, so host tools find a partition's contents at its offset in the file),
// mapped so that every program and erase is in the file at once.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/sys/errno.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZSIM_FLASH_SIZE 0x400000u
#define ZSIM_FLASH_PAGE_SIZE 4096u
#define ZSIM_FLASH_PAGES (ZSIM_FLASH_SIZE / ZSIM_FLASH_PAGE_SIZE)

enum zsim_flash_op { ZSIM_FLASH_READ = 0, ZSIM_FLASH_PROGRAM = 1, ZSIM_FLASH_ERASE = 2 };

struct zsim_flash_stats {
  uint64_t reads, programs, erases;  // operations that reached the chip
  uint64_t nor_faults;               // bytes programmed while not erased
  int64_t first_fault;               // chip offset of the first, or -1
};

// Back to a fresh chip in memory: all erased, counters and faults cleared,
// no failures planned, powered. A flash file in use is let go first (its
// content stays in the file).
void zsim_flash_reset(void);

// Uses the file at `path` as the chip from now on. A missing file is created
// erased; a shorter one is read and extended with erased bytes. Answers 0,
// or -ZEPHYR_EINVAL when the file is larger than the chip, -ZEPHYR_EIO when
// it cannot be opened or mapped (the chip then stays as it was).
int zsim_flash_use_file(const char *path);
// Writes the mapped file out and lets it go; the chip keeps its content in
// memory.
void zsim_flash_release_file(void);
// Pushes the mapped content to the file now. 0 or -ZEPHYR_EIO.
int zsim_flash_sync(void);

// The chip's bytes (ZSIM_FLASH_SIZE of them). Writing through this pointer
// bypasses NOR rules and counters (for setting up tests).
uint8_t *zsim_flash_data(void);

uint32_t zsim_flash_erase_count(uint32_t page);
void zsim_flash_get_stats(struct zsim_flash_stats *st);
// Clears operation counts, per-page erase counts and the fault record.
void zsim_flash_clear_stats(void);

// After `after` more successful operations of kind `op`, the next `times`
// of them (0: all from then on) fail with `error` (a negative error number)
// and change nothing.
void zsim_flash_fail(enum zsim_flash_op op, uint32_t after, uint32_t times, int error);
void zsim_flash_clear_failures(void);

// Counting programs and erases from now, the `n`-th one (n >= 1; 0 cancels)
// is cut by a power loss: a program stores only the first half of its bytes,
// an erase clears the first half of its range. That operation and every
// later one answers -ZEPHYR_EIO until zsim_flash_power_on().
void zsim_flash_power_cut_after(uint32_t n);
bool zsim_flash_powered(void);
void zsim_flash_power_on(void);
// Programs and erases since the last zsim_flash_clear_stats (or reset).
uint64_t zsim_flash_modifying_ops(void);

#ifdef __cplusplus
}
#endif

// The internal flash drive's block device: 512-byte blocks over a flash
// partition that can only be erased in whole pages, with a one-page
// write-back cache in the outer heap (or, when the heap has no room for it,
// the partition's last page as the cache), and a synthetic partition record
// in front of the volume.
//
// Two numberings: flash blocks (supervisor_flash_*: 0 to N-1, N = the
// partition's size less its last page, in blocks) and drive blocks
// (flash_*: block 0 is the synthetic record, block b > 0 is flash block b-1).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t FLASH_BLOCK_SIZE = 512;
// The platform's identifier of the drive's partition.
constexpr uint8_t FLASH_DRIVE_AREA_ID = 4;

// Row flags, one byte per block of the cached page.
constexpr uint8_t FLASH_ROW_CACHED = 0x01;   // content held in RAM (or in the scratch page)
constexpr uint8_t FLASH_ROW_DIRTY = 0x02;    // written since the page was loaded
constexpr uint8_t FLASH_ROW_ERASED = 0x04;   // entirely erased: need not be written back

// Block operations of flash_ioctl.
enum : int {
    FLASH_IOCTL_INIT = 1,
    FLASH_IOCTL_DEINIT = 2,
    FLASH_IOCTL_SYNC = 3,
    FLASH_IOCTL_BLOCK_COUNT = 4,
    FLASH_IOCTL_BLOCK_SIZE = 5,
};

// Opens and measures the partition, once.
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);
// N; 0 without a partition.
uint32_t supervisor_flash_get_block_count(void);
// Flash block numbers. 0 on success, 1 on any failure (logged).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes the cached page back and keeps the cache. 0, or 1 when the page
// could not be written: then page, row flags and cache stay as they were, so
// nothing written is lost and a later flush tries again.
int port_internal_flash_flush(void);
// Writes back and frees the cache. On a failed write-back the cache stays
// (it holds the only copy of the written blocks) and 1 is answered.
int supervisor_flash_release_cache(void);
// port_internal_flash_flush, then, when blocks were written since the last
// flush, clears the dirty state and stops the flush tick. The dirty state
// stays when the write-back failed (answer 1).
int supervisor_flash_flush(void);

// Drive block numbers. 0, or -5 (EIO) on failure.
int flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// True for operations 1 to 5; *out gets the block count (N + 1) or the block
// size, else 0. Init runs supervisor_flash_init; deinit and sync flush.
bool flash_ioctl(int op, uint32_t *out);
// The synthetic partition record (drive block 0) for a volume of `n` blocks.
void flash_make_partition_record(uint8_t *block, uint32_t n);

// Blocks were written since the last flush.
extern bool filesystem_dirty;
// Whether the periodic flush tick is running: started by the first write
// after a flush, stopped by the flush that cleans the drive.
bool filesystem_tick_running(void);

// What the block device holds now (for the supervisor's checks and tests).
struct flash_cache_state {
    bool open;                 // a partition is open
    bool ram_cache;            // the RAM page cache is allocated
    int32_t current_page;      // partition offset of the cached page, or -1
    uint32_t page_size;
    uint32_t blocks_per_page;
    uint32_t scratch_page;     // partition offset of the scratch page
    const uint8_t *row_flags;  // blocks_per_page bytes, or null
};
void supervisor_flash_get_state(struct flash_cache_state *st);
// Forgets the partition and frees every buffer without writing anything
// back, so that the next supervisor_flash_init starts afresh (a power cycle
// of the simulated board).
void supervisor_flash_reset(void);

// The internal drive as a FAT volume: its mount object, bring-up with a
// fresh volume and default files on a new board, the flush policy and the
// flags that decide whether the USB host or Python may write.
#pragma once

#include <cstdint>

#include "fat_engine.h"

// Block-device flag bits of a mount.
enum : uint16_t {
    BLOCKDEV_NATIVE = 0x01,
    BLOCKDEV_FREE_OBJ = 0x02,
    BLOCKDEV_HAVE_IOCTL = 0x04,
    BLOCKDEV_NO_FILESYSTEM = 0x08,
    BLOCKDEV_USB_WRITABLE = 0x10,
    BLOCKDEV_CONCURRENT_WRITE_PROTECTED = 0x20,
    BLOCKDEV_LOCKED = 0x40,
    BLOCKDEV_IGNORE_WRITE_PROTECTION = 0x80,
};

// A FAT volume on a native block device (drive block numbers, 0 or a
// negative error number). The FAT engine's disk hooks reach the device
// through FATFS::drv, which points back to this record.
struct drive_mount_t {
    uint16_t flags;
    uint32_t block_size;
    int (*readblocks)(uint8_t *dest, uint32_t block, uint32_t count);
    int (*writeblocks)(const uint8_t *src, uint32_t block, uint32_t count);
    bool (*ioctl)(int op, uint32_t *out);
    FATFS fatfs;
};

// The countdown to the next periodic flush, in ticks of 1 ms (0: disabled).
constexpr uint32_t FILESYSTEM_FLUSH_INTERVAL_MS = 1000;
extern uint32_t filesystem_flush_interval_ms;
extern volatile bool filesystem_flush_requested;

// Makes `vfs` the native block device of the internal flash drive, its FAT
// volume in partition 1.
void supervisor_flash_init_vfs(drive_mount_t *vfs);

// Mounts the internal drive; creates a fresh volume when there is none and
// create_allowed is set, or always with force_create. False when the drive
// is not usable.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes everything back and frees the page cache (around every run).
// 0, or 1 when the write-back failed (the cache is kept then).
int filesystem_flush(void);
// The 1 ms tick: counts down and requests a flush every 1000 ticks.
void filesystem_tick(void);
// The main thread's side of the tick: runs a requested flush.
void filesystem_background(void);
bool filesystem_present(void);
// The internal drive's mount, or null when absent.
drive_mount_t *filesystem_tamardisk(void);
// Marks the drive absent (its mount object stays).
void filesystem_forget(void);

void filesystem_set_writable_by_usb(drive_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(drive_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(drive_mount_t *vfs, bool ignore);
bool filesystem_is_writable_by_python(const drive_mount_t *vfs);
bool filesystem_is_writable_by_usb(const drive_mount_t *vfs);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
// Takes the drive for the USB host: true when it was free.
bool blockdev_lock(drive_mount_t *vfs);
void blockdev_unlock(drive_mount_t *vfs);

// The internal drive as a FAT volume (see filesystem.h).
#include "supervisor/filesystem.h"

#include <cstring>

#include "supervisor/flash.h"
#include "supervisor/port.h"

namespace {

drive_mount_t _tamardisk_usermount;
// The drive counts as present while its "/" mount is filled in.
bool _tamardisk_mounted = false;

// Creates (or replaces) a file holding `text`; errors are ignored.
void make_file(FATFS *fs, const char *path, const char *text) {
    FIL f;
    if (f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    UINT n = (UINT)strlen(text);
    UINT written;
    f_write(&f, text, n, &written);
    f_close(&f);
}

}  // namespace

uint32_t filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
volatile bool filesystem_flush_requested = false;

void supervisor_flash_init_vfs(drive_mount_t *vfs) {
    vfs->flags |= BLOCKDEV_NATIVE | BLOCKDEV_HAVE_IOCTL;
    vfs->block_size = FLASH_BLOCK_SIZE;
    vfs->readblocks = flash_read_blocks;
    vfs->writeblocks = flash_write_blocks;
    vfs->ioctl = flash_ioctl;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    drive_mount_t *vfs = &_tamardisk_usermount;
    vfs->flags = 0;
    supervisor_flash_init_vfs(vfs);
    _tamardisk_mounted = false;
    FATFS *fs = &vfs->fatfs;

    FRESULT res = f_mount(fs);
    if (res == FR_NO_FILESYSTEM && !create_allowed && !force_create) {
        return false;
    }
    if (res != FR_OK && res != FR_NO_FILESYSTEM && !force_create) {
        return false;
    }
    if (res != FR_OK || force_create) {
        uint8_t working_buf[FAT_SECTOR_SIZE];
        if (f_mkfs(fs, FM_ANY, 0, working_buf, sizeof(working_buf)) != FR_OK) {
            return false;
        }
        if (f_mount(fs) != FR_OK || supervisor_flash_flush() != 0) {
            return false;
        }
        if (f_setlabel(fs, "TAMARDISK") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
            return false;
        }
        make_file(fs, "/.fseventsd/no_log", "");
        make_file(fs, "/.metadata_never_index", "");
        make_file(fs, "/.Trashes", "");
        make_file(fs, "/.Trash-1000", "");
        f_mkdir(fs, "/sd");
        make_file(fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
        make_file(fs, "/settings.toml", "");
        make_file(fs, "/code.py", "print(\"Hello World!\")\n");
        if (f_mkdir(fs, "/lib") != FR_OK || supervisor_flash_flush() != 0) {
            return false;
        }
    }
    _tamardisk_mounted = true;
    return true;
}

int filesystem_flush(void) {
    filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
    if (supervisor_flash_flush() != 0) {
        return 1;
    }
    return supervisor_flash_release_cache();
}

void filesystem_tick(void) {
    if (filesystem_flush_interval_ms == 0) {
        return;
    }
    if (filesystem_flush_interval_ms == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
    } else {
        filesystem_flush_interval_ms--;
    }
}

void filesystem_background(void) {
    if (filesystem_flush_requested) {
        filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
        // A failed write-back keeps the drive dirty, so the tick asks again.
        supervisor_flash_flush();
        filesystem_flush_requested = false;
    }
}

bool filesystem_present(void) { return _tamardisk_mounted; }

drive_mount_t *filesystem_tamardisk(void) { return _tamardisk_mounted ? &_tamardisk_usermount : nullptr; }

void filesystem_forget(void) { _tamardisk_mounted = false; }

static void set_flag(drive_mount_t *vfs, uint16_t bit, bool on) {
    if (on) {
        vfs->flags |= bit;
    } else {
        vfs->flags &= (uint16_t)~bit;
    }
}

void filesystem_set_writable_by_usb(drive_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, BLOCKDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(drive_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, BLOCKDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(drive_mount_t *vfs, bool ignore) {
    set_flag(vfs, BLOCKDEV_IGNORE_WRITE_PROTECTION, ignore);
}

bool filesystem_is_writable_by_python(const drive_mount_t *vfs) {
    return (vfs->flags & BLOCKDEV_IGNORE_WRITE_PROTECTION) != 0 ||
           (vfs->flags & (BLOCKDEV_USB_WRITABLE | BLOCKDEV_CONCURRENT_WRITE_PROTECTED)) !=
               (BLOCKDEV_USB_WRITABLE | BLOCKDEV_CONCURRENT_WRITE_PROTECTED);
}

bool filesystem_is_writable_by_usb(const drive_mount_t *vfs) {
    return (vfs->flags & BLOCKDEV_CONCURRENT_WRITE_PROTECTED) == 0 ||
           (vfs->flags & (BLOCKDEV_USB_WRITABLE | BLOCKDEV_IGNORE_WRITE_PROTECTION)) != 0;
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_tamardisk_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_tamardisk_usermount, concurrent_write_protection);
}

bool blockdev_lock(drive_mount_t *vfs) {
    port_flash_lock();
    bool was_free = (vfs->flags & BLOCKDEV_LOCKED) == 0;
    vfs->flags |= BLOCKDEV_LOCKED;
    port_flash_unlock();
    return was_free;
}

void blockdev_unlock(drive_mount_t *vfs) {
    port_flash_lock();
    vfs->flags &= (uint16_t)~BLOCKDEV_LOCKED;
    port_flash_unlock();
}

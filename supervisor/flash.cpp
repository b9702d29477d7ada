// The internal flash drive's block device (see flash.h).
//
// A write to a block of an erased area is programmed in place. Any other
// write makes the block's page the current page: its blocks are gathered in
// a RAM cache and the page is erased and rewritten once per flush, which
// batches the erase cycles of many small FAT updates. Without room for the
// RAM cache the last page of the partition (the scratch page, never part of
// the volume) holds the written blocks at their positions in the page.
//
// Failures keep state: a flush that cannot read, erase or program leaves the
// current page, its row flags and its cache as they were and answers 1, so
// no written block is lost and the next flush starts over.
#include "supervisor/flash.h"

#include <cstring>

#include "supervisor/port.h"

namespace {

const struct flash_area *filesystem_area = nullptr;
uint8_t _erase_value = 0xFF;
uint32_t _page_size = 0;
uint32_t _blocks_per_page = 0;
uint32_t _page_mask = 0;
uint32_t _scratch_page_address = 0;
int32_t _current_page_address = -1;
uint8_t *_row_flags = nullptr;
uint8_t **flash_cache_table = nullptr;
bool _tick_running = false;

uint32_t block_count(void) { return filesystem_area != nullptr ? _scratch_page_address / FLASH_BLOCK_SIZE : 0; }

bool read_flash(uint32_t addr, uint8_t *dst, size_t len) {
    int rc = port_flash_area_read(filesystem_area, addr, dst, len);
    if (rc != 0) {
        port_klog("flash read failed: %d\n", rc);
        port_klog("  address %x length %d\n", (unsigned)addr, (int)len);
        return false;
    }
    return true;
}

bool write_flash(uint32_t addr, const uint8_t *src, size_t len) {
    int rc = port_flash_area_write(filesystem_area, addr, src, len);
    if (rc != 0) {
        port_klog("flash write failed: %d\n", rc);
        port_klog("  address %x length %d\n", (unsigned)addr, (int)len);
        return false;
    }
    return true;
}

bool erase_page(uint32_t addr) {
    int rc = port_flash_area_erase(filesystem_area, addr, _page_size);
    if (rc != 0) {
        port_klog("Erase of %d failed: %d\n", (int)addr, rc);
        return false;
    }
    return true;
}

bool all_erased(const uint8_t *p, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (p[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the flash block at `addr` is entirely erased: its first 4 bytes,
// then all of it. Answers false with *err set when it cannot be read.
bool block_is_erased(uint32_t addr, bool *err) {
    uint8_t buf[FLASH_BLOCK_SIZE];
    *err = false;
    if (!read_flash(addr, buf, 4)) {
        *err = true;
        return false;
    }
    if (!all_erased(buf, 4)) {
        return false;
    }
    if (!read_flash(addr, buf, FLASH_BLOCK_SIZE)) {
        *err = true;
        return false;
    }
    return all_erased(buf, FLASH_BLOCK_SIZE);
}

void free_cache(void) {
    if (flash_cache_table != nullptr) {
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            port_free(flash_cache_table[i]);
        }
        port_free(flash_cache_table);
        flash_cache_table = nullptr;
    }
}

// Allocates the pointer table and one buffer per block; on failure nothing
// stays allocated.
void alloc_cache(void) {
    flash_cache_table = (uint8_t **)port_malloc(_blocks_per_page * sizeof(uint8_t *), false);
    if (flash_cache_table == nullptr) {
        port_klog("Unable to allocate ram cache table\n");
        return;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        flash_cache_table[i] = nullptr;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        flash_cache_table[i] = (uint8_t *)port_malloc(FLASH_BLOCK_SIZE, false);
        if (flash_cache_table[i] == nullptr) {
            port_klog("Unable to allocate ram cache pages\n");
            free_cache();
            return;
        }
    }
}

// Writes the current page back. Answers false, changing no state, when a
// read, erase or program fails.
bool flush_keep_cache(bool keep_cache) {
    if (_current_page_address < 0) {
        return true;
    }
    uint32_t page = (uint32_t)_current_page_address;
    if (flash_cache_table != nullptr) {
        bool dirty = false;
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            dirty = dirty || (_row_flags[i] & FLASH_ROW_DIRTY) != 0;
        }
        if (dirty) {
            // Complete the cache first: a failed read leaves flash untouched.
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                if ((_row_flags[i] & FLASH_ROW_CACHED) == 0) {
                    if (!read_flash(page + i * FLASH_BLOCK_SIZE, flash_cache_table[i], FLASH_BLOCK_SIZE)) {
                        return false;
                    }
                    _row_flags[i] |= FLASH_ROW_CACHED;
                    if (all_erased(flash_cache_table[i], FLASH_BLOCK_SIZE)) {
                        _row_flags[i] |= FLASH_ROW_ERASED;
                    }
                }
            }
            if (!erase_page(page)) {
                return false;
            }
            // Every block is in RAM now, so a failed program is retried by
            // erasing the page again at the next flush.
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                if ((_row_flags[i] & FLASH_ROW_ERASED) == 0 &&
                    !write_flash(page + i * FLASH_BLOCK_SIZE, flash_cache_table[i], FLASH_BLOCK_SIZE)) {
                    return false;
                }
            }
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                _row_flags[i] &= (uint8_t)~FLASH_ROW_DIRTY;
            }
        }
        if (!keep_cache) {
            free_cache();
            _current_page_address = -1;
            memset(_row_flags, 0, _blocks_per_page);
        }
        return true;
    }
    // The written blocks are in the scratch page. Copy the others there,
    // each once (a retry after a later failure does not program a slot
    // again), then rewrite the page from the scratch page.
    uint8_t buf[FLASH_BLOCK_SIZE];
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if ((_row_flags[i] & FLASH_ROW_CACHED) == 0) {
            if (!read_flash(page + i * FLASH_BLOCK_SIZE, buf, FLASH_BLOCK_SIZE)) {
                return false;
            }
            if (!all_erased(buf, FLASH_BLOCK_SIZE) &&
                !write_flash(_scratch_page_address + i * FLASH_BLOCK_SIZE, buf, FLASH_BLOCK_SIZE)) {
                return false;
            }
            _row_flags[i] |= FLASH_ROW_CACHED;
        }
    }
    if (!erase_page(page)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!read_flash(_scratch_page_address + i * FLASH_BLOCK_SIZE, buf, FLASH_BLOCK_SIZE)) {
            return false;
        }
        if (!all_erased(buf, FLASH_BLOCK_SIZE) && !write_flash(page + i * FLASH_BLOCK_SIZE, buf, FLASH_BLOCK_SIZE)) {
            return false;
        }
    }
    // The next write to any page erases the scratch page before using it.
    _current_page_address = -1;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

}  // namespace

bool filesystem_dirty = false;

bool filesystem_tick_running(void) { return _tick_running; }

void supervisor_flash_init(void) {
    if (filesystem_area != nullptr) {
        return;
    }
    const struct flash_area *fa = nullptr;
    int rc = port_flash_area_open(FLASH_DRIVE_AREA_ID, &fa);
    if (rc != 0) {
        port_klog("Unable to open TAMARDISK flash area: %d\n", rc);
        fa = nullptr;
    }
    if (fa == nullptr) {
        port_klog("no flash found for filesystem\n");
        return;
    }
    uint32_t size = port_flash_area_size(fa);
    uint32_t first_start, page_size, last_start, last_size;
    if (size < 2 * FLASH_BLOCK_SIZE || port_flash_area_page_info(fa, 0, &first_start, &page_size) != 0 ||
        port_flash_area_page_info(fa, size - FLASH_BLOCK_SIZE, &last_start, &last_size) != 0 ||
        page_size < FLASH_BLOCK_SIZE || page_size % FLASH_BLOCK_SIZE != 0 || (page_size & (page_size - 1)) != 0) {
        port_klog("no flash found for filesystem\n");
        return;
    }
    _erase_value = port_flash_area_erase_value(fa);
    _page_size = page_size;
    _blocks_per_page = page_size / FLASH_BLOCK_SIZE;
    _page_mask = ~(page_size - 1);
    port_klog("  erase page size %d\n", (int)_page_size);
    port_klog("  blocks per page %d\n", (int)_blocks_per_page);
    _row_flags = (uint8_t *)port_malloc(_blocks_per_page, false);
    if (_row_flags == nullptr) {
        port_klog("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _scratch_page_address = last_start;
    _current_page_address = -1;
    filesystem_area = fa;
}

uint32_t supervisor_flash_get_block_size(void) { return FLASH_BLOCK_SIZE; }

uint32_t supervisor_flash_get_block_count(void) { return block_count(); }

static uint32_t supervisor_flash_read_blocks_locked(uint8_t *dest, uint32_t block, uint32_t count) {
    uint32_t n = block_count();
    for (uint32_t k = 0; k < count; k++, block++, dest += FLASH_BLOCK_SIZE) {
        if (block >= n) {
            port_klog("error reading block %04d\n", (int)block);
            return 1;
        }
        uint32_t addr = block * FLASH_BLOCK_SIZE;
        uint32_t i = (addr & ~_page_mask) / FLASH_BLOCK_SIZE;
        bool ok;
        if ((int32_t)(addr & _page_mask) == _current_page_address && (_row_flags[i] & FLASH_ROW_CACHED) != 0) {
            if (flash_cache_table != nullptr) {
                memcpy(dest, flash_cache_table[i], FLASH_BLOCK_SIZE);
                ok = true;
            } else {
                ok = read_flash(_scratch_page_address + i * FLASH_BLOCK_SIZE, dest, FLASH_BLOCK_SIZE);
            }
        } else {
            ok = read_flash(addr, dest, FLASH_BLOCK_SIZE);
        }
        if (!ok) {
            port_klog("error reading block %04d\n", (int)block);
            return 1;
        }
    }
    return 0;
}

static uint32_t supervisor_flash_write_blocks_locked(const uint8_t *src, uint32_t block, uint32_t count) {
    uint32_t n = block_count();
    for (uint32_t k = 0; k < count; k++, block++, src += FLASH_BLOCK_SIZE) {
        if (block >= n) {
            port_klog("error writing block %04d\n", (int)block);
            return 1;
        }
        uint32_t addr = block * FLASH_BLOCK_SIZE;
        uint32_t page = addr & _page_mask;
        uint32_t i = (addr & ~_page_mask) / FLASH_BLOCK_SIZE;
        if ((int32_t)page == _current_page_address && flash_cache_table == nullptr &&
            (_row_flags[i] & FLASH_ROW_CACHED) != 0) {
            // Its scratch slot is programmed already and cannot be
            // programmed again without an erase: write the page back and
            // start a new scratch cycle.
            if (!flush_keep_cache(true)) {
                return 1;
            }
        }
        if ((int32_t)page != _current_page_address) {
            bool err;
            if (block_is_erased(addr, &err)) {
                if (!write_flash(addr, src, FLASH_BLOCK_SIZE)) {
                    return 1;
                }
                continue;
            }
            if (err || !flush_keep_cache(true)) {
                return 1;
            }
            if (flash_cache_table == nullptr) {
                alloc_cache();
            }
            if (flash_cache_table == nullptr && !erase_page(_scratch_page_address)) {
                return 1;
            }
            _current_page_address = (int32_t)page;
            memset(_row_flags, 0, _blocks_per_page);
        }
        if (flash_cache_table != nullptr) {
            memcpy(flash_cache_table[i], src, FLASH_BLOCK_SIZE);
        } else if (!write_flash(_scratch_page_address + i * FLASH_BLOCK_SIZE, src, FLASH_BLOCK_SIZE)) {
            return 1;
        }
        _row_flags[i] = FLASH_ROW_CACHED | FLASH_ROW_DIRTY;
    }
    return 0;
}

static int port_internal_flash_flush_locked(void) {
    if (filesystem_area == nullptr) {
        return 0;
    }
    return flush_keep_cache(true) ? 0 : 1;
}

static int supervisor_flash_release_cache_locked(void) {
    if (filesystem_area == nullptr) {
        return 0;
    }
    return flush_keep_cache(false) ? 0 : 1;
}

static int supervisor_flash_flush_locked(void) {
    if (port_internal_flash_flush_locked() != 0) {
        return 1;
    }
    if (filesystem_dirty) {
        _tick_running = false;
        filesystem_dirty = false;
    }
    return 0;
}

void flash_make_partition_record(uint8_t *b, uint32_t n) {
    memset(b, 0, FLASH_BLOCK_SIZE);
    uint8_t *e = b + 446;
    uint8_t chs = n != 0 ? 0xFF : 0x00;
    e[0] = 0;
    e[1] = e[2] = e[3] = chs;
    e[4] = 0x06;
    e[5] = e[6] = e[7] = chs;
    uint32_t first = 1;
    for (int k = 0; k < 4; k++) {
        e[8 + k] = (uint8_t)(first >> (8 * k));
        e[12 + k] = (uint8_t)(n >> (8 * k));
    }
    b[510] = 0x55;
    b[511] = 0xAA;
}

int flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        flash_make_partition_record(dest, block_count());
        if (count == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + FLASH_BLOCK_SIZE, 0, count - 1) == 0 ? 0 : -5;
    }
    return supervisor_flash_read_blocks(dest, block - 1, count) == 0 ? 0 : -5;
}

int flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        // The partition record is not stored: a write of it alone is
        // dropped, a longer one refused.
        return count <= 1 ? 0 : -5;
    }
    // The dirty state and the tick change under the same lock as the blocks,
    // so a flush on another thread cannot clear them between the two.
    port_flash_lock();
    uint32_t rc = supervisor_flash_write_blocks_locked(src, block - 1, count);
    if (count != 0 && !filesystem_dirty) {
        // Even a failed write may have changed the cache.
        filesystem_dirty = true;
        _tick_running = true;
    }
    port_flash_unlock();
    return rc == 0 ? 0 : -5;
}

bool flash_ioctl(int op, uint32_t *out) {
    *out = 0;
    switch (op) {
        case FLASH_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case FLASH_IOCTL_DEINIT:
        case FLASH_IOCTL_SYNC:
            // A write-back that failed is reported, so the sync that asked
            // for it fails (the data is still only in the cache).
            return supervisor_flash_flush() == 0;
        case FLASH_IOCTL_BLOCK_COUNT:
            *out = supervisor_flash_get_block_count() + 1;
            return true;
        case FLASH_IOCTL_BLOCK_SIZE:
            *out = FLASH_BLOCK_SIZE;
            return true;
        default:
            return false;
    }
}

void supervisor_flash_get_state(struct flash_cache_state *st) {
    port_flash_lock();
    st->open = filesystem_area != nullptr;
    st->ram_cache = flash_cache_table != nullptr;
    st->current_page = _current_page_address;
    st->page_size = _page_size;
    st->blocks_per_page = _blocks_per_page;
    st->scratch_page = _scratch_page_address;
    st->row_flags = _row_flags;
    port_flash_unlock();
}

void supervisor_flash_reset(void) {
    port_flash_lock();
    free_cache();
    port_free(_row_flags);
    _row_flags = nullptr;
    filesystem_area = nullptr;
    _current_page_address = -1;
    _page_size = _blocks_per_page = _page_mask = _scratch_page_address = 0;
    filesystem_dirty = false;
    _tick_running = false;
    port_flash_unlock();
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    port_flash_lock();
    uint32_t r = supervisor_flash_read_blocks_locked(dest, block, count);
    port_flash_unlock();
    return r;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    port_flash_lock();
    uint32_t r = supervisor_flash_write_blocks_locked(src, block, count);
    port_flash_unlock();
    return r;
}

int port_internal_flash_flush(void) {
    port_flash_lock();
    int r = port_internal_flash_flush_locked();
    port_flash_unlock();
    return r;
}

int supervisor_flash_release_cache(void) {
    port_flash_lock();
    int r = supervisor_flash_release_cache_locked();
    port_flash_unlock();
    return r;
}

int supervisor_flash_flush(void) {
    port_flash_lock();
    int r = supervisor_flash_flush_locked();
    port_flash_unlock();
    return r;
}

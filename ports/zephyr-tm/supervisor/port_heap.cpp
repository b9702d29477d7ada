// The outer heap: a TLSF pool over the free RAM, the kernel's allocator as
// the fall-back.
#include "ports/zephyr-tm/supervisor/port.h"

#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "py/gc.h"
#include "tlsf.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// RAM ranges the heap can hold; the board has one.
constexpr int MAX_REGIONS = 2;

// One RAM range [start, end) laid out as consecutive pools from `first`
// (after the control structure in the first range), each at most the
// largest pool the control structure allows: all of them `stride` bytes long
// but the last, which ends at `end` or a little below. A pool's handle is
// its start (TLSF answers the aligned start, and every pool start here is
// aligned).
struct region_t {
    uintptr_t start;
    uintptr_t end;
    uintptr_t first;
    uintptr_t stride;
    uint32_t pool_count;
};

tlsf_t tlsf_heap;
region_t regions[MAX_REGIONS];
int valid_region_count;
// Sums tlsf_block_size of the live pool blocks, which can exceed the sizes asked for. Blocks from
// the kernel's allocator are not counted.
size_t tlsf_heap_used;
// The kernel allocator's region, when it was found inside a RAM range.
uintptr_t zephyr_malloc_bottom;
uintptr_t zephyr_malloc_top;

// Ranges that merely touch do not overlap: for [0, 10) and [10, 20) the second test is 10 < 10,
// which is false.
bool ranges_overlap(uintptr_t a0, uintptr_t a1, uintptr_t b0, uintptr_t b1) { return a0 < b1 && b0 < a1; }

#if defined(__linux__)
// The simulated board's RAM: mapped at its own address when the host lets us,
// otherwise wherever the host puts it (keeping its offset within a page).
void sim_ram_range(uintptr_t *start, uintptr_t *end) {
    // Zero means not mapped yet. Later calls answer the same mapping, also after port_heap_reset,
    // while a failed attempt leaves zero and the next call tries again.
    static uintptr_t ram_start;
    constexpr size_t size = PORT_HEAP_RAM_END - PORT_HEAP_RAM_START;
    if (!ram_start) {
        uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        // mmap works in whole pages. With 4096-byte pages the start 0x2003C400 rounds down to
        // 0x2003C000 and the end 0x20080000 stays, giving a map of 0x44000 bytes.
        uintptr_t map_start = PORT_HEAP_RAM_START & ~(page - 1);
        uintptr_t map_end = (PORT_HEAP_RAM_END + page - 1) & ~(page - 1);
        size_t map_size = map_end - map_start;
#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif
        // With this flag the call fails if something is already mapped there, where plain
        // MAP_FIXED would replace it.
        void *got = mmap(reinterpret_cast<void *>(map_start), map_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != MAP_FAILED && reinterpret_cast<uintptr_t>(got) != map_start) {
            // An older kernel takes the address as a mere hint.
            munmap(got, map_size);
            got = MAP_FAILED;
        }
        if (got != MAP_FAILED) {
            ram_start = PORT_HEAP_RAM_START;
        } else {
            got = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (got == MAP_FAILED) {
                printk("Simulated RAM could not be mapped\n");
                *start = *end = 0;
                return;
            }
            ram_start = reinterpret_cast<uintptr_t>(got) + (PORT_HEAP_RAM_START - map_start);
            printk("Simulated RAM at %p instead of %p\n", reinterpret_cast<void *>(ram_start),
                   reinterpret_cast<void *>(PORT_HEAP_RAM_START));
        }
    }
    *start = ram_start;
    *end = ram_start + size;
}
#endif

const region_t *pool_of(const void *ptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    for (int i = 0; i < valid_region_count; i++) {
        if (p >= regions[i].start && p < regions[i].end) {
            return &regions[i];
        }
    }
    return nullptr;
}

tlsf_pool_t pool_handle(const region_t &r, uint32_t i) {
    return reinterpret_cast<tlsf_pool_t>(r.first + i * r.stride);
}

// Lays pools over [first, end) (first aligned): as many of the largest size
// as fit, then one of the rest unless that is too small to hold a block.
// Answers how many pools it laid.
uint32_t add_pools(uintptr_t first, uintptr_t end, uintptr_t stride) {
    uint32_t count = 0;
    for (uintptr_t at = first; at < end;) {
        uintptr_t size = end - at < stride ? end - at : stride;
        tlsf_pool_t pool = tlsf_add_pool(tlsf_heap, reinterpret_cast<void *>(at), size);
        if (pool == nullptr) {
            break;
        }
        if (pool != reinterpret_cast<tlsf_pool_t>(at)) {
            // Not where pool_handle would look for it: give it back.
            tlsf_remove_pool(tlsf_heap, pool);
            break;
        }
        count++;
        at += size;
    }
    return count;
}

// user carries the running maximum, so one variable can span the walks of several pools.
bool largest_free_walker(void *ptr, size_t size, bool used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
    return true;
}

}  // namespace

void port_heap_get_ram_range(uintptr_t *start, uintptr_t *end) {
#if defined(__linux__)
    sim_ram_range(start, end);
#else
    *start = PORT_HEAP_RAM_START;
    *end = PORT_HEAP_RAM_END;
#endif
}

// If the simulated RAM could not be mapped, both bounds are 0, the region counts as too small, and
// port_malloc serves from the kernel's allocator.
void port_heap_init(void) {
    uintptr_t start, end;
    port_heap_get_ram_range(&start, &end);
    port_heap_add_region(reinterpret_cast<void *>(start), reinterpret_cast<void *>(end));
}

void port_heap_add_region(void *start_ptr, void *end_ptr) {
    uintptr_t start = reinterpret_cast<uintptr_t>(start_ptr);
    uintptr_t end = reinterpret_cast<uintptr_t>(end_ptr);
    for (int i = 0; i < valid_region_count; i++) {
        if (ranges_overlap(start, end, regions[i].start, regions[i].end)) {
            return;
        }
    }
    // Where the kernel's allocator hands out memory: if that is inside this
    // range, the range is not free RAM.
    void *probe = k_malloc(32);
    k_free(probe);
    uintptr_t p = reinterpret_cast<uintptr_t>(probe);
    size_t size = end > start ? end - start : 0;
    if (size < 1024) {
        printk("Skipping region because the linker filled it up.\n");
        return;
    }
    if (probe && p >= start && p < end) {
        zephyr_malloc_bottom = start;
        zephyr_malloc_top = end;
        printk("Skipping region because Zephyr malloc is within bounds\n");
        return;
    }
    if (valid_region_count == MAX_REGIONS) {
        printk("Skipping region because the heap holds %d already\n", MAX_REGIONS);
        return;
    }
    printk("Init heap at %p - %p with size %d\n", start_ptr, end_ptr, (int)size);
    size_t align = tlsf_align_size();
    uintptr_t pools_start = (start + align - 1) & ~(uintptr_t)(align - 1);
    if (valid_region_count == 0) {
        // The control structure first, the pools after it.
        tlsf_heap = tlsf_create(start_ptr, size, PORT_HEAP_MAX_POOL_SIZE);
        if (!tlsf_heap) {
            return;
        }
        pools_start += tlsf_size(PORT_HEAP_MAX_POOL_SIZE);
    }
    // A range larger than the largest pool becomes several pools; a block
    // never spans two of them, so the largest block stays that of one pool.
    uintptr_t stride = (tlsf_block_size_max(tlsf_heap) + tlsf_pool_overhead()) & ~(uintptr_t)(align - 1);
    region_t r = {start, end, pools_start, stride, 0};
    r.pool_count = pools_start < end ? add_pools(pools_start, end, stride) : 0;
    if (r.pool_count == 0) {
        if (valid_region_count == 0) {
            tlsf_heap = nullptr;
        }
        return;
    }
    if (r.pool_count > 1) {
        printk("Heap split into %u pools\n", (unsigned)r.pool_count);
    }
    regions[valid_region_count] = r;
    valid_region_count++;
}

void port_heap_reset(void) {
    tlsf_heap = nullptr;
    for (region_t &r : regions) {
        r = {0, 0, 0, 0, 0};
    }
    valid_region_count = 0;
    tlsf_heap_used = 0;
    zephyr_malloc_bottom = 0;
    zephyr_malloc_top = 0;
}

// From the pool while there is one and it has room, else from the kernel's
// allocator. Every block of this board's RAM is DMA-capable, so dma_capable
// changes nothing here.
void *port_malloc(size_t size, bool dma_capable) {
    if (valid_region_count > 0) {
        void *p = tlsf_malloc(tlsf_heap, size);
        if (p) {
            tlsf_heap_used += tlsf_block_size(p);
            return p;
        }
    }
    return k_malloc(size);
}

// Pool blocks go back to the pool, others to the kernel.
void port_free(void *ptr) {
    if (!ptr) {
        return;
    }
    if (pool_of(ptr)) {
        // The size is read while the block still exists, and is the same figure port_malloc added.
        tlsf_heap_used -= tlsf_block_size(ptr);
        tlsf_free(tlsf_heap, ptr);
    } else {
        k_free(ptr);
    }
}

// Pool blocks are resized within the pool, others by the kernel's allocator.
void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (!ptr) {
        return port_malloc(size, dma_capable);
    }
    if (!pool_of(ptr)) {
        return k_realloc(ptr, size);
    }
    // Read before the resize, after which ptr may no longer be valid.
    size_t old_size = tlsf_block_size(ptr);
    void *p = tlsf_realloc(tlsf_heap, ptr, size);
    // With 500 bytes in use, growing a block from 64 to 128 usable bytes gives 500 - 64 + 128 =
    // 564. A failed resize to a nonzero size leaves the old block alive, so the count stays.
    if (p) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(p);
    } else if (size == 0) {
        // Resizing to nothing freed the block.
        tlsf_heap_used -= old_size;
    }
    return p;
}

// 65536 when there is no pool.
size_t port_heap_get_largest_free_size(void) {
    if (valid_region_count == 0) {
        return PORT_HEAP_NO_POOL_LARGEST_FREE;
    }
    size_t largest = 0;
    for (int i = 0; i < valid_region_count; i++) {
        for (uint32_t k = 0; k < regions[i].pool_count; k++) {
            tlsf_walk_pool(pool_handle(regions[i], k), largest_free_walker, &largest);
        }
    }
    return largest ? tlsf_fit_size(tlsf_heap, largest) : 0;
}

size_t gc_get_max_new_split(void) { return port_heap_get_largest_free_size(); }

size_t port_heap_get_tlsf_used(void) { return tlsf_heap_used; }

bool port_heap_ptr_in_pool(const void *ptr) { return pool_of(ptr) != nullptr; }

void port_heap_get_system_region(uintptr_t *start, uintptr_t *end) {
    *start = zephyr_malloc_bottom;
    *end = zephyr_malloc_top;
}

void tamardisk_free_obj(zv_obj_t obj) {
    if (obj == zv_const_none) {
        return;
    }
    void *ptr = ZV_OBJ_TO_PTR(obj);
    // gc_alloc_possible comes first so that the pointer is tested against the Python heap only
    // while there is one. Otherwise the object is taken to be an outer-heap block.
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}

// The kernel heap: k_malloc and friends over a fixed arena.
//
// Blocks tile the arena from its start to its end. Each begins with a
// 16-byte header holding its size (header included, a multiple of 8), the
// size of the block before it (for merging backwards), the size requested
// and a word that marks it used or free. Allocation takes the first free
// block that fits and splits off the rest; freeing merges with free
// neighbours, so two free blocks are never adjacent.
//
// In sanitizer builds everything but the requested bytes of live blocks is
// poisoned, so overruns and use after free inside the arena are caught.

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>
#include <zephyr_sim/kernel_sim.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KHEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KHEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KHEAP_POISON(p, n) ((void)(p), (void)(n))
#define KHEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#ifndef ZSIM_KHEAP_SIZE
#define ZSIM_KHEAP_SIZE 16384
#endif

static_assert(ZSIM_KHEAP_SIZE % 8 == 0 && ZSIM_KHEAP_SIZE >= 64, "kernel heap size");

namespace {

struct Header {
  uint32_t size;       // whole block, header included
  uint32_t prev_size;  // the block before, 0 for the first
  uint32_t requested;  // bytes asked for (live blocks)
  uint32_t state;      // kUsed or kFree
};
static_assert(sizeof(Header) == 16, "header keeps payloads 8-byte aligned");

constexpr uint32_t kUsed = 0x55736564u;
constexpr uint32_t kFree = 0x46726565u;
constexpr uint32_t kMinBlock = sizeof(Header) + 8;

alignas(16) unsigned char g_arena[ZSIM_KHEAP_SIZE];
uint32_t g_size = 0;  // bytes in use by the allocator; 0 until first use
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

Header *at(uint32_t offset) { return reinterpret_cast<Header *>(g_arena + offset); }
uint32_t offset_of(const Header *h) {
  return (uint32_t)(reinterpret_cast<const unsigned char *>(h) - g_arena);
}
Header *next_of(Header *h) {
  uint32_t end = offset_of(h) + h->size;
  return end < g_size ? at(end) : nullptr;
}
Header *prev_of(Header *h) { return h->prev_size != 0 ? at(offset_of(h) - h->prev_size) : nullptr; }
void *payload(Header *h) { return reinterpret_cast<unsigned char *>(h) + sizeof(Header); }

void format(uint32_t size) {
  g_size = size;
  Header *h = at(0);
  h->size = size;
  h->prev_size = 0;
  h->requested = 0;
  h->state = kFree;
}

// Called with the lock held, on entry to every operation: the allocator
// reads and writes its headers freely until `leave`.
void enter() {
  KHEAP_UNPOISON(g_arena, sizeof g_arena);
  if (g_size == 0) format(sizeof g_arena);
}

void leave() {
  Header *h = at(0);
  while (h != nullptr) {
    Header *next = next_of(h);
    bool used = h->state == kUsed;
    uint32_t requested = h->requested;
    KHEAP_POISON(h, h->size);
    if (used) KHEAP_UNPOISON(payload(h), requested);
    h = next;
  }
  KHEAP_POISON(g_arena + g_size, sizeof g_arena - g_size);
}

// The block size that holds `n` requested bytes, or 0 when none can.
uint32_t block_size_for(size_t n) {
  if (n == 0 || n > sizeof g_arena) return 0;
  return (uint32_t)((n + 7) & ~(size_t)7) + (uint32_t)sizeof(Header);
}

// Cuts `h` down to `size` bytes when the rest can form a block of its own;
// the rest becomes free (merged with a free block after it).
void split(Header *h, uint32_t size) {
  if (h->size - size < kMinBlock) return;
  Header *rest = at(offset_of(h) + size);
  rest->size = h->size - size;
  rest->prev_size = size;
  rest->requested = 0;
  rest->state = kFree;
  h->size = size;
  Header *after = next_of(rest);
  if (after != nullptr && after->state == kFree) {
    rest->size += after->size;
    after = next_of(rest);
  }
  if (after != nullptr) after->prev_size = rest->size;
}

// Merges `h` with the block after it.
void absorb_next(Header *h) {
  Header *n = next_of(h);
  h->size += n->size;
  Header *after = next_of(h);
  if (after != nullptr) after->prev_size = h->size;
}

void *allocate(size_t n) {
  uint32_t need = block_size_for(n);
  if (need == 0) return nullptr;
  for (Header *h = at(0); h != nullptr; h = next_of(h)) {
    if (h->state != kFree || h->size < need) continue;
    split(h, need);
    h->state = kUsed;
    h->requested = (uint32_t)n;
    return payload(h);
  }
  return nullptr;
}

// The header of live block `p`; a pointer that is not one stops the program,
// since the caller's memory is already corrupt or about to be.
Header *block_of(void *p, const char *who) {
  unsigned char *c = static_cast<unsigned char *>(p);
  if (c >= g_arena + sizeof(Header) && c < g_arena + g_size) {
    uint32_t target = (uint32_t)(c - g_arena - sizeof(Header));
    for (Header *h = at(0); h != nullptr && offset_of(h) <= target; h = next_of(h)) {
      if (offset_of(h) == target && h->state == kUsed) return h;
    }
  }
  printk("%s: %p is not a live block of the kernel heap\n", who, p);
  abort();
}

void release(Header *h) {
  h->state = kFree;
  h->requested = 0;
  Header *n = next_of(h);
  if (n != nullptr && n->state == kFree) absorb_next(h);
  Header *p = prev_of(h);
  if (p != nullptr && p->state == kFree) absorb_next(p);
}

void *reallocate(void *ptr, size_t n) {
  Header *h = block_of(ptr, "k_realloc");
  uint32_t need = block_size_for(n);
  if (need == 0) return nullptr;
  if (h->size < need) {
    Header *next = next_of(h);
    if (next != nullptr && next->state == kFree && h->size + next->size >= need) absorb_next(h);
  }
  if (h->size >= need) {
    split(h, need);
    h->requested = (uint32_t)n;
    return ptr;
  }
  void *fresh = allocate(n);
  if (fresh == nullptr) return nullptr;
  memcpy(fresh, ptr, h->requested < n ? h->requested : n);
  release(h);
  return fresh;
}

struct Guard {
  Guard() {
    pthread_mutex_lock(&g_lock);
    enter();
  }
  ~Guard() {
    leave();
    pthread_mutex_unlock(&g_lock);
  }
};

}  // namespace

extern "C" {

void *k_malloc(size_t size) {
  Guard g;
  return allocate(size);
}

void *k_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  Guard g;
  void *p = allocate(count * size);
  if (p != nullptr) memset(p, 0, count * size);
  return p;
}

void *k_realloc(void *ptr, size_t size) {
  Guard g;
  if (ptr == nullptr) return allocate(size);
  if (size == 0) {
    release(block_of(ptr, "k_realloc"));
    return nullptr;
  }
  return reallocate(ptr, size);
}

void k_free(void *ptr) {
  if (ptr == nullptr) return;
  Guard g;
  release(block_of(ptr, "k_free"));
}

size_t zsim_kheap_capacity(void) { return sizeof g_arena; }

void zsim_kheap_bounds(uintptr_t *start, uintptr_t *end) {
  *start = reinterpret_cast<uintptr_t>(g_arena);
  *end = reinterpret_cast<uintptr_t>(g_arena + sizeof g_arena);
}

int zsim_kheap_reset(size_t size) {
  if (size == 0) size = sizeof g_arena;
  if (size > sizeof g_arena || size < kMinBlock) return -ZEPHYR_EINVAL;
  Guard g;
  format((uint32_t)(size & ~(size_t)7));
  return 0;
}

void zsim_kheap_get_stats(struct zsim_kheap_stats *stats) {
  Guard g;
  *stats = zsim_kheap_stats{g_size, 0, 0, 0, 0};
  for (Header *h = at(0); h != nullptr; h = next_of(h)) {
    if (h->state == kUsed) {
      stats->used_bytes += h->requested;
      stats->used_blocks++;
    } else {
      size_t room = h->size - sizeof(Header);
      stats->free_bytes += room;
      if (room > stats->largest_free) stats->largest_free = room;
    }
  }
}

}  // extern "C"

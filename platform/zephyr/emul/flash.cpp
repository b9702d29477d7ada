// The emulated NOR flash chip and the board's flash partitions.

#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr_sim/flash_sim.h>

namespace {

// Emulates a NOR flash chip in memory, with Zephyr's flash device and flash area calls on top and
// a set of control calls for tests beneath. Area calls check their range, add the partition's
// offset and go through the device calls to chip_read, chip_write and chip_erase, which work on
// g_mem. That pointer leads either to the RAM array or to a shared file mapping, so the chip code
// is the same for both. One mutex guards the contents, counters, planned failures and power state.
// Planned failures and power cuts are set through the control calls and take effect in later chip
// operations.
constexpr size_t kSize = ZSIM_FLASH_SIZE;
constexpr size_t kPage = ZSIM_FLASH_PAGE_SIZE;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
uint8_t g_ram[kSize];
bool g_ready = false;
uint8_t *g_mem = g_ram;  // the chip: g_ram, or the mapped flash file
int g_fd = -1;

uint32_t g_erase_count[ZSIM_FLASH_PAGES];
zsim_flash_stats g_stats;
uint64_t g_mod_ops = 0;

// One planned failure per operation kind: the next after calls pass, then times calls fail with
// error. While forever is set, times is ignored.
struct Plan {
  bool active;
  bool forever;
  uint32_t after;
  uint32_t times;
  int error;
};
Plan g_plan[3];

// Counts down on programs and erases only; 1 means the next one is hit.
uint32_t g_cut_in = 0;  // 0: no cut planned
bool g_powered = true;

device_state g_dev_state = {0, true};
const flash_parameters g_params = {1, 0xFF};
const device g_flash_dev = {"flash-controller@16000000", nullptr, nullptr, &g_dev_state, nullptr, nullptr};

// The board's partitions.
const flash_area g_areas[] = {
    {4, 0, 0, 0x118000, 0x2E8000, &g_flash_dev, "tamardisk"},
};

// The mutex is not recursive, so code that already holds a Lock must use the internal helpers and
// not the public calls that lock again.
struct Lock {
  Lock() { pthread_mutex_lock(&g_lock); }
  ~Lock() { pthread_mutex_unlock(&g_lock); }
};

// Brings the RAM chip to the erased state once, on first use. Callers hold the lock.
void ensure_ready() {
  if (g_ready) return;
  memset(g_ram, 0xFF, kSize);
  g_stats.first_fault = -1;
  g_ready = true;
}

bool in_chip(off_t off, size_t len) {
  // Subtracting off from the size, after checking it, avoids the overflow that off + len could
  // have. A zero length at the very end passes.
  return off >= 0 && (size_t)off <= kSize && len <= kSize - (size_t)off;
}

// Returns the error to report, or 0 to let the call proceed. With after = 2 and times = 1, two
// calls pass, the third fails and the plan switches itself off.
int planned_failure(zsim_flash_op op) {
  Plan &p = g_plan[op];
  if (!p.active) return 0;
  if (p.after > 0) {
    p.after--;
    return 0;
  }
  if (!p.forever && --p.times == 0) p.active = false;
  return p.error;
}

// True when this program or erase is the one the power cut hits.
bool cut_now() {
  if (g_cut_in == 0) return false;
  if (--g_cut_in != 0) return false;
  g_powered = false;
  return true;
}

void program(size_t off, const uint8_t *src, size_t len) {
  for (size_t i = 0; i < len; i++) {
    uint8_t old = g_mem[off + i];
    // Programming can only clear bits. A byte that is not erased and gets anything but 0xFF counts
    // as a fault, yet is still combined as on the chip: 0xF0 programmed with 0x3C becomes 0x30.
    if (old != 0xFF && src[i] != 0xFF) {
      if (g_stats.nor_faults == 0) g_stats.first_fault = (int64_t)(off + i);
      g_stats.nor_faults++;
    }
    g_mem[off + i] = old & src[i];
  }
}

void erase(size_t off, size_t len) {
  memset(g_mem + off, 0xFF, len);
  // The end is rounded up, so a page that a power cut leaves half erased still counts as worn.
  for (size_t p = off / kPage; p < (off + len + kPage - 1) / kPage; p++) g_erase_count[p]++;
}

int chip_read(off_t off, void *dst, size_t len) {
  Lock l;
  ensure_ready();
  if (!g_powered) return -ZEPHYR_EIO;
  if (!in_chip(off, len)) return -ZEPHYR_EINVAL;
  // Only calls that pass the power and range checks use up a planned failure.
  int err = planned_failure(ZSIM_FLASH_READ);
  if (err) return err;
  memcpy(dst, g_mem + off, len);
  g_stats.reads++;
  return 0;
}

int chip_write(off_t off, const void *src, size_t len) {
  Lock l;
  ensure_ready();
  if (!g_powered) return -ZEPHYR_EIO;
  if (!in_chip(off, len)) return -ZEPHYR_EINVAL;
  int err = planned_failure(ZSIM_FLASH_PROGRAM);
  // Leaving here, before the counters and cut_now, means an injected failure changes no data and
  // does not advance the power-cut countdown.
  if (err) return err;
  g_stats.programs++;
  g_mod_ops++;
  if (cut_now()) {
    // A cut leaves the first half written, rounded down: of 5 bytes, 2 arrive. Later operations
    // fail until power returns.
    program((size_t)off, (const uint8_t *)src, len / 2);
    return -ZEPHYR_EIO;
  }
  program((size_t)off, (const uint8_t *)src, len);
  return 0;
}

int chip_erase(off_t off, size_t len) {
  Lock l;
  ensure_ready();
  if (!g_powered) return -ZEPHYR_EIO;
  if (!in_chip(off, len) || off % kPage != 0 || len % kPage != 0) return -ZEPHYR_EINVAL;
  int err = planned_failure(ZSIM_FLASH_ERASE);
  if (err) return err;
  g_stats.erases++;
  g_mod_ops++;
  if (cut_now()) {
    erase((size_t)off, len / 2);
    return -ZEPHYR_EIO;
  }
  erase((size_t)off, len);
  return 0;
}

const flash_area *find_area(int id) {
  for (const flash_area &a : g_areas) {
    if (a.fa_id == id) return &a;
  }
  return nullptr;
}

bool in_area(const flash_area *fa, off_t off, size_t len) {
  // Keeps an access inside its partition, since the chip check alone would let it run into
  // neighbouring flash. For a size of 0x2E8000, offset 0x2E7FFF with length 2 is refused because
  // only 1 byte remains.
  return fa != nullptr && off >= 0 && (size_t)off <= fa->fa_size && len <= fa->fa_size - (size_t)off;
}

// Needs the lock held. The contents are copied to RAM before unmapping, so the chip keeps its data
// when the file goes.
void release_locked() {
  if (g_fd < 0) return;
  memcpy(g_ram, g_mem, kSize);
  msync(g_mem, kSize, MS_SYNC);
  munmap(g_mem, kSize);
  close(g_fd);
  g_fd = -1;
  g_mem = g_ram;
}

}  // namespace

extern "C" {

// ----------------------------------------------------------- device calls

int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
  if (dev != &g_flash_dev) return -ZEPHYR_EINVAL;
  return chip_read(offset, data, len);
}

int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
  if (dev != &g_flash_dev) return -ZEPHYR_EINVAL;
  return chip_write(offset, data, len);
}

int flash_erase(const struct device *dev, off_t offset, size_t size) {
  if (dev != &g_flash_dev) return -ZEPHYR_EINVAL;
  return chip_erase(offset, size);
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) {
  return dev == &g_flash_dev ? &g_params : nullptr;
}

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
  if (dev != &g_flash_dev || offset < 0 || (size_t)offset >= kSize) return -ZEPHYR_EINVAL;
  info->index = (uint32_t)((size_t)offset / kPage);
  info->start_offset = (off_t)(info->index * kPage);
  info->size = kPage;
  return 0;
}

int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
  if (dev != &g_flash_dev || page_index >= ZSIM_FLASH_PAGES) return -ZEPHYR_EINVAL;
  info->index = page_index;
  info->start_offset = (off_t)(page_index * kPage);
  info->size = kPage;
  return 0;
}

size_t flash_get_page_count(const struct device *dev) { return dev == &g_flash_dev ? ZSIM_FLASH_PAGES : 0; }

// ------------------------------------------------------------ partitions

int flash_area_open(uint8_t id, const struct flash_area **fa) {
  const flash_area *a = find_area(id);
  if (a == nullptr) return -ZEPHYR_ENOENT;
  if (!device_is_ready(a->fa_dev)) return -ZEPHYR_ENODEV;
  *fa = a;
  return 0;
}

void flash_area_close(const struct flash_area *fa) { (void)fa; }

int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
  if (!in_area(fa, off, len)) return -ZEPHYR_EINVAL;
  // Area offsets start at the partition: 0x1000 in the one at 0x118000 reads chip address
  // 0x119000.
  return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
  if (!in_area(fa, off, len)) return -ZEPHYR_EINVAL;
  return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
  if (!in_area(fa, off, len)) return -ZEPHYR_EINVAL;
  return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

uint32_t flash_area_align(const struct flash_area *fa) {
  return fa != nullptr ? (uint32_t)g_params.write_block_size : 0;
}

uint8_t flash_area_erased_val(const struct flash_area *fa) {
  (void)fa;
  return g_params.erase_value;
}

const struct device *flash_area_get_device(const struct flash_area *fa) {
  return fa != nullptr ? fa->fa_dev : nullptr;
}

// On entry count holds the capacity of sectors, on return the number filled in, also when the
// array proves too small. Sector offsets are relative to the area.
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors) {
  const flash_area *a = find_area(fa_id);
  if (a == nullptr) return -ZEPHYR_ENOENT;
  uint32_t cap = *count;
  uint32_t n = 0;
  for (size_t off = 0; off < a->fa_size; off += kPage) {
    if (n == cap) {
      *count = n;
      return -ZEPHYR_ENOMEM;
    }
    sectors[n].fs_off = (off_t)off;
    sectors[n].fs_size = kPage;
    n++;
  }
  *count = n;
  return 0;
}

// ------------------------------------------------------------- back side

void zsim_flash_reset(void) {
  Lock l;
  ensure_ready();
  // Detaching the file before the wipe leaves its contents intact; only the RAM copy is erased.
  release_locked();
  memset(g_ram, 0xFF, kSize);
  memset(g_erase_count, 0, sizeof g_erase_count);
  memset(&g_stats, 0, sizeof g_stats);
  g_stats.first_fault = -1;
  g_mod_ops = 0;
  memset(g_plan, 0, sizeof g_plan);
  g_cut_in = 0;
  g_powered = true;
}

int zsim_flash_use_file(const char *path) {
  Lock l;
  ensure_ready();
  int fd = open(path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return -ZEPHYR_EIO;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -ZEPHYR_EIO;
  }
  if ((size_t)st.st_size > kSize) {
    close(fd);
    return -ZEPHYR_EINVAL;
  }
  size_t have = (size_t)st.st_size;
  if (have < kSize && ftruncate(fd, (off_t)kSize) != 0) {
    close(fd);
    return -ZEPHYR_EIO;
  }
  void *m = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) {
    close(fd);
    return -ZEPHYR_EIO;
  }
  // The old backing is dropped only once the new mapping exists, so a failure above leaves the
  // current chip attached.
  release_locked();
  g_fd = fd;
  g_mem = (uint8_t *)m;
  // ftruncate extends with zeros, which would read as programmed flash; the added part must become
  // 0xFF. A new file thus starts fully erased.
  if (have < kSize) memset(g_mem + have, 0xFF, kSize - have);
  return 0;
}

void zsim_flash_release_file(void) {
  Lock l;
  release_locked();
}

int zsim_flash_sync(void) {
  Lock l;
  if (g_fd < 0) return 0;
  return msync(g_mem, kSize, MS_SYNC) == 0 ? 0 : -ZEPHYR_EIO;
}

// The lock ends on return, so access through the pointer is not synchronised. Attaching, releasing
// or resetting may unmap a file-backed chip and invalidate it.
uint8_t *zsim_flash_data(void) {
  Lock l;
  ensure_ready();
  return g_mem;
}

uint32_t zsim_flash_erase_count(uint32_t page) {
  Lock l;
  return page < ZSIM_FLASH_PAGES ? g_erase_count[page] : 0;
}

void zsim_flash_get_stats(struct zsim_flash_stats *st) {
  Lock l;
  ensure_ready();
  *st = g_stats;
}

void zsim_flash_clear_stats(void) {
  Lock l;
  memset(g_erase_count, 0, sizeof g_erase_count);
  memset(&g_stats, 0, sizeof g_stats);
  g_stats.first_fault = -1;
  g_mod_ops = 0;
}

void zsim_flash_fail(enum zsim_flash_op op, uint32_t after, uint32_t times, int error) {
  if ((int)op < 0 || (int)op > 2) return;
  Lock l;
  // Replaces any earlier plan for this operation. A times of 0 means fail until cleared, and an
  // error that is not negative becomes -ZEPHYR_EIO.
  g_plan[op] = Plan{true, times == 0, after, times, error < 0 ? error : -ZEPHYR_EIO};
}

void zsim_flash_clear_failures(void) {
  Lock l;
  memset(g_plan, 0, sizeof g_plan);
}

void zsim_flash_power_cut_after(uint32_t n) {
  Lock l;
  g_cut_in = n;
}

bool zsim_flash_powered(void) {
  Lock l;
  return g_powered;
}

// Contents stay as the cut left them, and a cut still pending is cancelled.
void zsim_flash_power_on(void) {
  Lock l;
  g_powered = true;
  g_cut_in = 0;
}

// Counts the same operations that drive the power-cut countdown, including the one that was cut.
uint64_t zsim_flash_modifying_ops(void) {
  Lock l;
  return g_mod_ops;
}

}  // extern "C"

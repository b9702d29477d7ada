// The internal flash drive: block layout and partition record, the one-page
// cache and the scratch page, the flush policy, failures that must keep the
// data, first boot checked by host tools, and the drive's flags.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <zephyr/kernel.h>
#include <zephyr_sim/flash_sim.h>
#include <zephyr_sim/kernel_sim.h>

#include "fat_engine.h"
#include "ports/zephyr-tm/supervisor/port.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "tool_run.h"

// The FAT engine's disk hooks over the drive's native block routines.
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
  // The engine's sector numbers go through unchanged, so sector 0 is the partition record and the
  // volume starts at sector 1.
  auto *m = static_cast<drive_mount_t *>(drv);
  return m->readblocks(buff, sector, count) == 0 ? RES_OK : RES_ERROR;
}
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
  auto *m = static_cast<drive_mount_t *>(drv);
  return m->writeblocks(buff, sector, count) == 0 ? RES_OK : RES_ERROR;
}
// The drive answers in a uint32_t, but the engine passes a variable of a different width for each
// command. Each case must write exactly that width, or it would overrun or half fill the caller's
// variable.
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
  auto *m = static_cast<drive_mount_t *>(drv);
  uint32_t out = 0;
  switch (cmd) {
    case CTRL_SYNC:
      // A flush that fails must come out as an error here, since this is how f_close learns that
      // the data did not reach flash.
      return m->ioctl(FLASH_IOCTL_SYNC, &out) ? RES_OK : RES_ERROR;
    case GET_SECTOR_COUNT:
      if (!m->ioctl(FLASH_IOCTL_BLOCK_COUNT, &out)) return RES_ERROR;
      *static_cast<LBA_t *>(buff) = out;
      return RES_OK;
    case GET_SECTOR_SIZE:
      *static_cast<WORD *>(buff) = 512;
      return RES_OK;
    // An erase block of one sector tells the engine that it need not align the volume's data area
    // when it formats.
    case GET_BLOCK_SIZE:
      *static_cast<DWORD *>(buff) = 1;
      return RES_OK;
    // The result of the init call is ignored and the status is 0, so the engine sees the drive as
    // ready and not write-protected.
    case IOCTL_INIT:
    case IOCTL_STATUS:
      m->ioctl(FLASH_IOCTL_INIT, &out);
      *static_cast<DSTATUS *>(buff) = 0;
      return RES_OK;
    default:
      return RES_PARERR;
  }
}
// A constant time and, below, a constant volume number keep the formatted volume independent of
// the clock.
DWORD get_fattime(void) { return 0x49218571; }
DWORD make_volid(void) { return 0x1234ABCD; }

namespace {

// Byte offset of the drive's area in the chip, a multiple of the 4096-byte page: 0x118000 / 0x1000
// = page 280.
constexpr uint32_t kAreaOff = 0x118000;
// The area is 0x2E8000 bytes long and its last page is the scratch page: (0x2E8000 - 4096) / 512 =
// 5944.
constexpr uint32_t kN = 5944;  // flash blocks of the volume
constexpr uint32_t kPage = 4096;

// Direct access to the simulated chip's memory, past the driver and its cache. Writes made through
// it do not go through the simulator's flash operations.
uint8_t *chip() { return zsim_flash_data() + kAreaOff; }

// The same seed gives the same bytes, so tests recompute the expected data instead of keeping it.
// A longer n continues the same stream: the first 512 bytes of pattern(5, 20 * 512) equal
// pattern(5).
std::vector<uint8_t> pattern(uint32_t seed, size_t n = 512) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto &b : v) {
    x = x * 1103515245u + 12345u;
    b = (uint8_t)(x >> 16);
  }
  return v;
}

// What the chip holds right now. While a write is still cached this differs from read_block, which
// asks the driver and so sees cached data.
std::vector<uint8_t> flash_block(uint32_t block) {
  return std::vector<uint8_t>(chip() + block * 512, chip() + block * 512 + 512);
}

std::vector<uint8_t> read_block(uint32_t block) {
  std::vector<uint8_t> v(512);
  EXPECT_EQ(supervisor_flash_read_blocks(v.data(), block, 1), 0u) << "block " << block;
  return v;
}

zsim_flash_stats stats() {
  zsim_flash_stats st;
  zsim_flash_get_stats(&st);
  return st;
}

// The struct is a copy, but its row_flags refers to the driver's live flags: a state taken before
// a write shows the flags after it. Copy the flags out to compare them across a call.
flash_cache_state cache_state() {
  flash_cache_state st;
  supervisor_flash_get_state(&st);
  return st;
}

std::string klog() {
  std::vector<char> buf(ZSIM_KLOG_CAPTURE_SIZE + 1);
  zsim_klog_captured(buf.data(), buf.size());
  return buf.data();
}

class Drive : public ::testing::Test {
 protected:
  // Blocks taken by hog, held until TearDown so that the kernel allocator stays short of memory
  // for the whole test.
  std::vector<void *> hogs;
  void SetUp() override {
    // The driver gives up its state first, because its cache comes from the kernel heap that is
    // reset two lines down. It is opened again at the end, over an erased chip and a fresh heap.
    supervisor_flash_reset();
    port_heap_reset();
    ASSERT_EQ(zsim_kheap_reset(0), 0);
    zsim_flash_reset();
    zsim_klog_discard();
    zsim_klog_clear();
    filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
    filesystem_flush_requested = false;
    supervisor_flash_init();
    ASSERT_TRUE(cache_state().open);
  }
  void TearDown() override {
    supervisor_flash_reset();
    for (void *p : hogs) k_free(p);
    hogs.clear();
    // Runs after each test of this fixture: no test may program flash bytes that were not erased
    // first. It is read before the chip is reset.
    EXPECT_EQ(stats().nor_faults, 0u) << "first fault at chip offset " << stats().first_fault;
    zsim_flash_reset();
  }
  // Fills a page of flash (behind the chip's back) with block patterns.
  void prefill_page(uint32_t page_block, uint32_t seed) {
    // page_block is the number of the page's first block, a multiple of 8, and block page_block +
    // i gets pattern(seed + i). After prefill_page(16, 50), block 18 holds pattern(52).
    for (uint32_t i = 0; i < 8; i++) {
      auto p = pattern(seed + i);
      memcpy(chip() + (page_block + i) * 512, p.data(), 512);
    }
  }
  // Takes the kernel allocator's memory until at most `leave` bytes can be had.
  void hog(size_t leave) {
    // The size is halved only when a request fails, so each size is used up before a smaller one
    // is tried. The limit applies to the largest free piece, not to the total, since one
    // allocation needs one piece.
    for (size_t sz = 8192; sz >= 8;) {
      zsim_kheap_stats ks;
      zsim_kheap_get_stats(&ks);
      if (ks.largest_free <= leave) return;
      void *p = k_malloc(sz);
      if (p != nullptr) {
        hogs.push_back(p);
      } else {
        sz /= 2;
      }
    }
  }
  void write(uint32_t block, const std::vector<uint8_t> &data) {
    // Tests name flash blocks; the drive's numbering has the partition record in front, hence the
    // + 1. The data must be a whole number of 512-byte blocks.
    ASSERT_EQ(flash_write_blocks(data.data(), block + 1, (uint32_t)(data.size() / 512)), 0) << "block " << block;
  }
};

// ------------------------------------------------------------ block layout

TEST_F(Drive, GeometryAndTheSyntheticPartitionRecord) {
  flash_cache_state st = cache_state();
  EXPECT_EQ(st.page_size, kPage);
  EXPECT_EQ(st.blocks_per_page, 8u);
  EXPECT_EQ(st.scratch_page, 0x2E8000u - kPage);
  // -1 stands for no page in the cache. Otherwise this is the page's byte offset within the area.
  EXPECT_EQ(st.current_page, -1);
  EXPECT_EQ(supervisor_flash_get_block_count(), kN);
  EXPECT_EQ(supervisor_flash_get_block_size(), 512u);
  uint32_t out = 99;
  EXPECT_TRUE(flash_ioctl(FLASH_IOCTL_BLOCK_COUNT, &out));
  // The drive shows one block more than the flash holds, because the partition record counts as
  // block 0.
  EXPECT_EQ(out, kN + 1);
  EXPECT_TRUE(flash_ioctl(FLASH_IOCTL_BLOCK_SIZE, &out));
  EXPECT_EQ(out, 512u);
  EXPECT_TRUE(flash_ioctl(FLASH_IOCTL_INIT, &out));
  EXPECT_EQ(out, 0u);
  for (int op : {0, 6, 7, -1}) {
    EXPECT_FALSE(flash_ioctl(op, &out)) << op;
  }

  // Drive block 0 with flash blocks 0 and 1 behind it.
  prefill_page(0, 10);
  // Filled with 0xEE so that a byte the driver failed to write shows up in the checks for zero.
  std::vector<uint8_t> buf(3 * 512, 0xEE);
  ASSERT_EQ(flash_read_blocks(buf.data(), 0, 3), 0);
  // The partition table of a master boot record starts at byte 446, with four entries of 16 bytes
  // and the signature behind them.
  const uint8_t *e = buf.data() + 446;
  for (int i = 0; i < 446; i++) ASSERT_EQ(buf[i], 0) << i;
  // The last four bytes are the sector count, low byte first: 0x38, 0x17 is 0x1738 = 5944. The
  // four before them give the first sector, 1.
  const uint8_t entry[16] = {0, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0x38, 0x17, 0, 0};
  EXPECT_EQ(0, memcmp(e, entry, 16));  // type 6, first sector 1, 5944 sectors
  // The other three entries, 48 bytes, are empty.
  for (int i = 462; i < 510; i++) ASSERT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[510], 0x55);
  EXPECT_EQ(buf[511], 0xAA);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 512, buf.begin() + 1024), pattern(10));
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 1024, buf.end()), pattern(11));
  // Drive block 2 is flash block 1.
  std::vector<uint8_t> one(512);
  ASSERT_EQ(flash_read_blocks(one.data(), 2, 1), 0);
  EXPECT_EQ(one, pattern(11));

  // For a volume of no blocks the type byte stays, but the cylinder/head/sector bytes checked here
  // are 0 where the real record has 0xFF.
  uint8_t rec0[512];
  flash_make_partition_record(rec0, 0);
  EXPECT_EQ(rec0[447], 0);
  EXPECT_EQ(rec0[450], 0x06);
  EXPECT_EQ(rec0[453], 0);
}

TEST_F(Drive, TheRecordCannotBeWritten) {
  auto p = pattern(1);
  zsim_flash_clear_stats();
  EXPECT_EQ(flash_write_blocks(p.data(), 0, 1), 0);  // dropped
  std::vector<uint8_t> two(1024, 0);
  // A request that starts at the record and runs on is refused whole, so drive block 1 is not
  // written either. A single block 0 reports success and changes nothing.
  EXPECT_EQ(flash_write_blocks(two.data(), 0, 2), -5);
  EXPECT_EQ(stats().programs + stats().erases, 0u);
  std::vector<uint8_t> rec(512), want(512);
  ASSERT_EQ(flash_read_blocks(rec.data(), 0, 1), 0);
  flash_make_partition_record(want.data(), kN);
  EXPECT_EQ(rec, want);
}

TEST_F(Drive, BlockNumbersFromNOnAreRefused) {
  // Flash block N is the first block of the scratch page.
  struct Case {
    // The last row is there for overflow: 0xFFFFFFFF + 1 wraps to 0 in 32 bits, so a check on
    // block + count alone would let it through. The row {kN - 1, 2} starts inside the volume and
    // ends outside.
    uint32_t block, count;
    bool ok;
  } cases[] = {{kN - 1, 1, true}, {kN - 8, 8, true}, {kN, 1, false}, {kN - 1, 2, false},
               {kN + 7, 1, false}, {0xFFFFFFFFu, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " count " << c.count);
    std::vector<uint8_t> buf(c.count * 512, 0x5A);
    // The supervisor routines report failure as 1, the drive routines below as -5.
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), c.block, c.count), c.ok ? 0u : 1u);
    // The scratch page is page 0x3FF of the chip. Its erase count must not move, even for the
    // accepted writes, which go to erased blocks.
    uint64_t scratch_before = zsim_flash_erase_count((0x118000 + 0x2E8000 - kPage) / kPage);
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), c.block, c.count), c.ok ? 0u : 1u);
    EXPECT_EQ(zsim_flash_erase_count((0x118000 + 0x2E8000 - kPage) / kPage), scratch_before);
  }
  // Nothing reached the scratch page.
  for (uint32_t i = 0; i < kPage; i++) ASSERT_EQ(chip()[kN * 512 + i], 0xFF) << i;
  EXPECT_NE(klog().find("error writing block 5944"), std::string::npos);
  // Through the drive numbering, drive block N + 1 is flash block N.
  std::vector<uint8_t> buf(512);
  EXPECT_EQ(flash_read_blocks(buf.data(), kN + 1, 1), -5);
  EXPECT_EQ(flash_write_blocks(buf.data(), kN + 1, 1), -5);
}

// ------------------------------------------------------------ the page cache

TEST_F(Drive, ErasedBlocksAreProgrammedInPlace) {
  // A block that is still erased can take its data at once, so neither the cache nor an erase is
  // involved.
  zsim_flash_clear_stats();
  write(100, pattern(1));
  write(101, pattern(2));
  EXPECT_EQ(stats().erases, 0u);
  EXPECT_EQ(cache_state().current_page, -1);
  EXPECT_FALSE(cache_state().ram_cache);
  EXPECT_EQ(flash_block(100), pattern(1));
  EXPECT_EQ(flash_block(101), pattern(2));
}

TEST_F(Drive, RewritesGoThroughTheCacheAndOneErasePerFlush) {
  prefill_page(16, 50);  // page 2: flash blocks 16 to 23
  // (0x118000 + 0x2000) / 0x1000 = 0x11A: the simulator counts erases by page of the whole chip,
  // not of the drive's area.
  const uint32_t chip_page = (kAreaOff + 16 * 512) / kPage;
  zsim_flash_clear_stats();
  write(18, pattern(1));
  write(21, pattern(2));
  write(18, pattern(3));  // the same block again
  flash_cache_state st = cache_state();
  EXPECT_TRUE(st.ram_cache);
  // A byte offset: 16 * 512 = 8192, the start of the third page.
  EXPECT_EQ(st.current_page, 16 * 512);
  // Rows are blocks within the page, so block 18 is row 2. Row 0 has no flags yet: blocks that
  // were not written are not loaded before they are needed.
  EXPECT_EQ(st.row_flags[2], FLASH_ROW_CACHED | FLASH_ROW_DIRTY);
  EXPECT_EQ(st.row_flags[0], 0);
  EXPECT_EQ(stats().erases, 0u);
  EXPECT_EQ(flash_block(18), pattern(52));  // flash not changed yet
  EXPECT_EQ(read_block(18), pattern(3));
  EXPECT_EQ(read_block(21), pattern(2));
  // Block 16 is on the cached page but not in the cache itself, so the read has to fall back to
  // flash.
  EXPECT_EQ(read_block(16), pattern(50));
  EXPECT_TRUE(filesystem_dirty);
  EXPECT_TRUE(filesystem_tick_running());

  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(zsim_flash_erase_count(chip_page), 1u);
  EXPECT_EQ(stats().erases, 1u);
  EXPECT_FALSE(filesystem_dirty);
  EXPECT_FALSE(filesystem_tick_running());
  for (uint32_t i = 0; i < 8; i++) {
    // The erase wipes the whole page, so the flush has to put back the six unwritten blocks as
    // well as the two new ones.
    auto want = i == 2 ? pattern(3) : i == 5 ? pattern(2) : pattern(50 + i);
    EXPECT_EQ(flash_block(16 + i), want) << i;
  }
  // The cache is kept, now clean: a second flush erases nothing.
  EXPECT_TRUE(cache_state().ram_cache);
  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(stats().erases, 1u);
  // Releasing frees it.
  ASSERT_EQ(supervisor_flash_release_cache(), 0);
  EXPECT_FALSE(cache_state().ram_cache);
  EXPECT_EQ(cache_state().current_page, -1);
  EXPECT_EQ(read_block(18), pattern(3));
}

TEST_F(Drive, ErasedBlocksOfACachedPageAreNotWrittenBack) {
  // Page 3 holds one used block; the others are erased.
  memcpy(chip() + 24 * 512, pattern(7).data(), 512);
  zsim_flash_clear_stats();
  write(24, pattern(8));
  ASSERT_EQ(supervisor_flash_flush(), 0);
  // One program for the one used block: the seven erased rows are recognised and skipped.
  EXPECT_EQ(stats().programs, 1u);
  flash_cache_state st = cache_state();
  for (uint32_t i = 1; i < 8; i++) EXPECT_EQ(st.row_flags[i], FLASH_ROW_CACHED | FLASH_ROW_ERASED) << i;
  // Writing one of those blocks later must write it back.
  write(27, pattern(9));
  // st was taken before the write, yet shows the new flags, because row_flags is the live array.
  // The erased flag has to go when the row is written, or the flush would skip block 27.
  EXPECT_EQ(st.row_flags[3], FLASH_ROW_CACHED | FLASH_ROW_DIRTY);
  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(flash_block(27), pattern(9));
  EXPECT_EQ(flash_block(24), pattern(8));
}

TEST_F(Drive, MovingToAnotherPageFlushesTheFirst) {
  prefill_page(8, 20);
  prefill_page(40, 30);
  write(9, pattern(1));
  write(41, pattern(2));  // page of block 8 goes to flash, page of 40 is cached
  // The cache holds one page at a time, so taking in the page of block 40 forces the other one
  // out.
  EXPECT_EQ(flash_block(9), pattern(1));
  EXPECT_EQ(flash_block(41), pattern(31));
  EXPECT_EQ(cache_state().current_page, 40 * 512);
  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(flash_block(41), pattern(2));
  EXPECT_EQ(flash_block(40), pattern(30));
  EXPECT_EQ(zsim_flash_erase_count((kAreaOff + 8 * 512) / kPage), 1u);
  EXPECT_EQ(zsim_flash_erase_count((kAreaOff + 40 * 512) / kPage), 1u);
}

TEST_F(Drive, MultiBlockWritesAcrossPagesAndErasedAreas) {
  prefill_page(0, 60);
  // Blocks 4 to 7 lie on the used page 0 and go through the cache, while 8 to 23 are erased and
  // are programmed directly. The read back has to join both sources.
  auto data = pattern(5, 20 * 512);  // blocks 4 to 23: used page, then erased pages
  write(4, data);
  std::vector<uint8_t> back(20 * 512);
  ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 4, 20), 0u);
  EXPECT_EQ(back, data);
  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(0, memcmp(chip() + 4 * 512, data.data(), data.size()));
  // Block 0 was not part of the write but shares the erased page, so the flush must have restored
  // it.
  EXPECT_EQ(flash_block(0), pattern(60));
}

// Without room for the RAM cache the scratch page holds the written blocks.
// `leave` decides what can be had: nothing, or the pointer table but not the
// buffers.
class DriveNoRam : public Drive, public ::testing::WithParamInterface<size_t> {};

TEST_P(DriveNoRam, TheScratchPageServesAsCacheAndNeverTakesAProgramTwice) {
  prefill_page(16, 50);
  // Done after SetUp, so the driver already has its row flags and just the cache allocation can
  // fail.
  hog(GetParam());
  const uint32_t scratch_chip_page = (kAreaOff + kN * 512) / kPage;
  zsim_flash_clear_stats();
  zsim_klog_clear();
  write(18, pattern(1));
  EXPECT_FALSE(cache_state().ram_cache);
  EXPECT_EQ(cache_state().current_page, 16 * 512);
  // With nothing left the pointer table is refused; with 200 bytes the table fits and the buffers
  // behind it are refused. The log tells which of the two paths ran.
  EXPECT_NE(klog().find(GetParam() == 0 ? "Unable to allocate ram cache table" : "Unable to allocate ram cache pages"),
            std::string::npos)
      << klog();
  EXPECT_EQ(zsim_flash_erase_count(scratch_chip_page), 1u);
  // A written block sits in the scratch page at its own row: block 18 is row 2, so it is found in
  // flash block 5944 + 2.
  EXPECT_EQ(flash_block(kN + 2), pattern(1));
  write(21, pattern(2));
  // The same block twice: its scratch slot is programmed already.
  write(18, pattern(3));
  // Programming NOR flash can only clear bits, so a slot that already holds data cannot take new
  // data without an erase. The fault counter below shows whether the driver respected that.
  write(18, pattern(4));
  EXPECT_EQ(stats().nor_faults, 0u);
  EXPECT_EQ(read_block(18), pattern(4));
  EXPECT_EQ(read_block(21), pattern(2));
  EXPECT_EQ(read_block(17), pattern(51));
  ASSERT_EQ(supervisor_flash_flush(), 0);
  // Unlike the RAM cache, the scratch page is not kept after a flush.
  EXPECT_EQ(cache_state().current_page, -1);
  for (uint32_t i = 0; i < 8; i++) {
    auto want = i == 2 ? pattern(4) : i == 5 ? pattern(2) : pattern(50 + i);
    EXPECT_EQ(flash_block(16 + i), want) << i;
  }
  EXPECT_EQ(stats().nor_faults, 0u);
  // The next write to a used page starts a new scratch cycle.
  uint32_t scratch_erases = zsim_flash_erase_count(scratch_chip_page);
  write(20, pattern(5));
  // A leftover scratch page cannot be reused as it is: the new cycle begins with one more erase.
  EXPECT_EQ(zsim_flash_erase_count(scratch_chip_page), scratch_erases + 1);
  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(flash_block(20), pattern(5));
  EXPECT_EQ(flash_block(18), pattern(4));
}

INSTANTIATE_TEST_SUITE_P(Heap, DriveNoRam, ::testing::Values(size_t{0}, size_t{200}));

// ------------------------------------------------------------ failures keep the data

struct FailCase {
  const char *name;
  zsim_flash_op op;
  uint32_t after;  // successful operations of that kind before the failure
  // True takes the kernel's memory away first, so that the flush runs through the scratch page
  // instead of RAM.
  bool no_ram;
};

// GoogleTest finds this overload by the parameter's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const FailCase &c, std::ostream *os) { *os << c.name; }

class DriveFailure : public Drive, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DriveFailure, AFailedFlushKeepsPageFlagsAndCacheAndReportsIt) {
  const FailCase &c = GetParam();
  prefill_page(16, 50);
  if (c.no_ram) hog(0);
  write(18, pattern(1));
  write(22, pattern(2));
  flash_cache_state before = cache_state();
  // A real copy, because before.row_flags points at flags that the flush may change.
  std::vector<uint8_t> flags_before(before.row_flags, before.row_flags + 8);

  // The third argument is how often the failure strikes: 1 means once, while 0, used further down,
  // lasts until the failures are cleared.
  zsim_flash_fail(c.op, c.after, 1, -ZEPHYR_EIO);
  EXPECT_EQ(supervisor_flash_flush(), 1);
  flash_cache_state st = cache_state();
  EXPECT_EQ(st.current_page, before.current_page);
  EXPECT_EQ(st.ram_cache, before.ram_cache);
  EXPECT_TRUE(filesystem_dirty);
  EXPECT_TRUE(filesystem_tick_running());
  if (c.op == ZSIM_FLASH_READ) {
    // A failed read abandons the flush before flash is touched.
    EXPECT_EQ(flash_block(18), pattern(52));
    if (!c.no_ram) {
      EXPECT_EQ(std::vector<uint8_t>(st.row_flags, st.row_flags + 8), flags_before);
    }
  }
  // After a failed erase or program the page in flash may be blank or half written, so the new
  // data has to come from the cache or the scratch page.
  EXPECT_EQ(read_block(18), pattern(1));
  EXPECT_EQ(read_block(22), pattern(2));

  // The sync, the release and the run's flush all report it while it lasts.
  zsim_flash_fail(c.op, 0, 0, -ZEPHYR_EIO);
  uint32_t out;
  EXPECT_FALSE(flash_ioctl(FLASH_IOCTL_SYNC, &out));
  EXPECT_EQ(filesystem_flush(), 1);
  // Releasing means flushing first. When that fails the cache must stay, since it may hold the
  // last copy of the data.
  EXPECT_EQ(supervisor_flash_release_cache(), 1);
  EXPECT_EQ(cache_state().ram_cache, before.ram_cache);
  EXPECT_TRUE(filesystem_dirty);

  zsim_flash_clear_failures();
  EXPECT_EQ(read_block(18), pattern(1));
  // The retry has to complete the page from whatever point the failed attempt reached, including
  // blocks it had already erased. filesystem_flush also releases the cache, which the check two
  // lines down relies on.
  ASSERT_EQ(filesystem_flush(), 0);
  EXPECT_FALSE(filesystem_dirty);
  EXPECT_FALSE(cache_state().ram_cache);
  for (uint32_t i = 0; i < 8; i++) {
    auto want = i == 2 ? pattern(1) : i == 6 ? pattern(2) : pattern(50 + i);
    EXPECT_EQ(flash_block(16 + i), want) << i;
  }
}

// The number picks the step that fails. At one program per block, LaterProgramRam stops after five
// of eight blocks. In the scratch path blocks 18 and 22 are in place already, so six copies go to
// scratch and the tenth program falls in the copy back.
INSTANTIATE_TEST_SUITE_P(
    Flush, DriveFailure,
    ::testing::Values(FailCase{"ReadRam", ZSIM_FLASH_READ, 0, false}, FailCase{"EraseRam", ZSIM_FLASH_ERASE, 0, false},
                      FailCase{"FirstProgramRam", ZSIM_FLASH_PROGRAM, 0, false},
                      FailCase{"LaterProgramRam", ZSIM_FLASH_PROGRAM, 5, false},
                      FailCase{"ReadScratch", ZSIM_FLASH_READ, 2, true},
                      FailCase{"CopyToScratch", ZSIM_FLASH_PROGRAM, 1, true},
                      FailCase{"ErasePageNoRam", ZSIM_FLASH_ERASE, 0, true},
                      FailCase{"CopyBack", ZSIM_FLASH_PROGRAM, 9, true}),
    [](const testing::TestParamInfo<FailCase> &i) { return std::string(i.param.name); });

TEST_F(Drive, WriteErrorsAreReportedAsEio) {
  struct Case {
    const char *what;
    bool used_page;  // the block's page holds data: the write needs the cache
    zsim_flash_op op;
  } cases[] = {{"program in place", false, ZSIM_FLASH_PROGRAM},
               {"erased check", false, ZSIM_FLASH_READ},
               {"erased check of a used page", true, ZSIM_FLASH_READ}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with an erased chip and a newly opened driver. No memory is hogged in this
    // test, so the heap can be reset here without a TearDown.
    SetUp();
    if (c.used_page) prefill_page(32, 40);
    zsim_flash_fail(c.op, 0, 0, -ZEPHYR_EIO);
    auto p = pattern(3);
    EXPECT_EQ(flash_write_blocks(p.data(), 33 + 1, 1), -5);
    zsim_flash_clear_failures();
    EXPECT_EQ(cache_state().current_page, -1);
    // The failed write left the flash as it was: prefill_page(32, 40) put pattern(41) in block 33,
    // and on the unused page the block still reads as erased.
    EXPECT_EQ(read_block(33), c.used_page ? pattern(41) : std::vector<uint8_t>(512, 0xFF));
    std::vector<uint8_t> buf(512);
    zsim_flash_fail(ZSIM_FLASH_READ, 0, 0, -ZEPHYR_EIO);
    EXPECT_EQ(flash_read_blocks(buf.data(), 34, 1), -5);
    zsim_flash_clear_failures();
  }
  // A page that cannot be moved away from because its flush fails: the
  // write to the next page fails and the first page's data stays cached.
  SetUp();
  prefill_page(8, 20);
  prefill_page(48, 70);
  write(9, pattern(1));
  zsim_flash_fail(ZSIM_FLASH_ERASE, 0, 0, -ZEPHYR_EIO);
  auto p = pattern(2);
  // Block 50 is on another page, so block 9's page must be flushed first. That erase fails, and
  // the error is reported for the write that needed the room.
  EXPECT_EQ(flash_write_blocks(p.data(), 50 + 1, 1), -5);
  zsim_flash_clear_failures();
  EXPECT_EQ(cache_state().current_page, 8 * 512);
  EXPECT_EQ(read_block(9), pattern(1));
  // The same move now succeeds and takes block 9 to flash on the way.
  write(50, pattern(2));
  ASSERT_EQ(supervisor_flash_flush(), 0);
  EXPECT_EQ(flash_block(9), pattern(1));
  EXPECT_EQ(flash_block(50), pattern(2));
}

// ------------------------------------------------------------ flush policy

TEST_F(Drive, TheTickRequestsAFlushEverySecond) {
  filesystem_flush_interval_ms = 1000;
  // One tick is one millisecond. After 999 of them the countdown stands at 1, and the next one
  // raises the request and reloads the interval.
  for (int i = 0; i < 999; i++) filesystem_tick();
  EXPECT_FALSE(filesystem_flush_requested);
  EXPECT_EQ(filesystem_flush_interval_ms, 1u);
  filesystem_tick();
  EXPECT_TRUE(filesystem_flush_requested);
  EXPECT_EQ(filesystem_flush_interval_ms, 1000u);
  filesystem_flush_requested = false;
  for (int i = 0; i < 1000; i++) filesystem_tick();
  EXPECT_TRUE(filesystem_flush_requested);
  // Disabled.
  filesystem_flush_requested = false;
  // An interval of 0 turns the countdown off. It must not be decremented, as an unsigned 0 would
  // wrap to a huge number.
  filesystem_flush_interval_ms = 0;
  for (int i = 0; i < 5000; i++) filesystem_tick();
  EXPECT_FALSE(filesystem_flush_requested);
  EXPECT_EQ(filesystem_flush_interval_ms, 0u);
}

TEST_F(Drive, BackgroundFlushRunsOnlyWhenRequestedAndKeepsTheCache) {
  prefill_page(16, 50);
  EXPECT_FALSE(filesystem_dirty);
  EXPECT_FALSE(filesystem_tick_running());
  write(17, pattern(1));
  EXPECT_TRUE(filesystem_dirty);
  EXPECT_TRUE(filesystem_tick_running());
  // Dirty data alone does not make the background task write; it waits for the request raised by
  // the tick.
  filesystem_background();  // nothing requested
  EXPECT_EQ(flash_block(17), pattern(51));
  EXPECT_TRUE(filesystem_dirty);

  filesystem_flush_interval_ms = 1;
  filesystem_tick();
  ASSERT_TRUE(filesystem_flush_requested);
  // An odd value, so that the reload to 1000 by the flush can be seen.
  filesystem_flush_interval_ms = 17;
  filesystem_background();
  EXPECT_FALSE(filesystem_flush_requested);
  EXPECT_EQ(filesystem_flush_interval_ms, 1000u);
  EXPECT_EQ(flash_block(17), pattern(1));
  EXPECT_FALSE(filesystem_dirty);
  EXPECT_FALSE(filesystem_tick_running());
  // The background flush keeps the page for further writes, whereas filesystem_flush gives the
  // memory back.
  EXPECT_TRUE(cache_state().ram_cache);

  // A background flush that fails keeps the drive dirty and the tick going.
  write(17, pattern(2));
  // Fails a single erase. The second background call below then succeeds, which shows that the
  // data was still held.
  zsim_flash_fail(ZSIM_FLASH_ERASE, 0, 1, -ZEPHYR_EIO);
  filesystem_flush_requested = true;
  filesystem_background();
  EXPECT_TRUE(filesystem_dirty);
  EXPECT_TRUE(filesystem_tick_running());
  filesystem_flush_requested = true;
  filesystem_background();
  EXPECT_FALSE(filesystem_dirty);
  EXPECT_EQ(flash_block(17), pattern(2));
}

TEST_F(Drive, TheRunFlushLeavesNoCache) {
  prefill_page(16, 50);
  write(17, pattern(1));
  filesystem_flush_interval_ms = 5;
  ASSERT_EQ(filesystem_flush(), 0);
  EXPECT_EQ(filesystem_flush_interval_ms, 1000u);
  EXPECT_FALSE(cache_state().ram_cache);
  EXPECT_EQ(cache_state().current_page, -1);
  EXPECT_FALSE(filesystem_dirty);
  EXPECT_EQ(flash_block(17), pattern(1));
  zsim_kheap_stats ks;
  zsim_kheap_get_stats(&ks);
  EXPECT_EQ(ks.used_blocks, 1u);  // the row flags only
}

// Two threads (the USB side and the main thread) writing used pages while
// the main thread also flushes: every block ends as last written, and the
// chip never sees a program over unerased bytes.
TEST_F(Drive, ConcurrentWritersAndFlushesKeepEveryBlock) {
  // Sixteen pages, 128 blocks, where block b starts as pattern(1000 + b). No page is erased, so
  // the writes go through the cache.
  for (uint32_t p = 0; p < 16; p++) prefill_page(p * 8, 1000 + p * 8);
  // Both threads may set it, and it is checked after the join, which keeps the assertions on the
  // main thread.
  std::atomic<bool> failed{false};
  // Each writer has 64 blocks, or eight pages, of its own and writes every third block, so its
  // neighbours must survive the page's erase. The ranges share no page but compete for the one
  // cache, so the threads keep pushing each other's page out.
  auto writer = [&](uint32_t first, uint32_t seed, bool flush) {
    for (uint32_t round = 0; round < 200; round++) {
      for (uint32_t b = first; b < first + 64; b += 3) {
        // The seed differs by round and block, so data from an earlier round or a wrong block
        // cannot pass for the right one.
        auto d = pattern(seed + round * 1000 + b);
        if (flash_write_blocks(d.data(), b + 1, 1) != 0) failed = true;
      }
      if (flush && supervisor_flash_flush() != 0) failed = true;
    }
  };
  std::thread usb(writer, 0, 7, false);
  writer(64, 9, true);
  usb.join();
  EXPECT_FALSE(failed);
  // The last writes may still be in the cache, and the loop below looks straight at the chip.
  ASSERT_EQ(filesystem_flush(), 0);
  EXPECT_FALSE(filesystem_dirty);
  for (uint32_t b = 0; b < 128; b++) {
    uint32_t first = b < 64 ? 0 : 64;
    // Block 67 is 3 past its start, so it was written and ends as pattern(9 + 199000 + 67). Block
    // 65 was not, and keeps pattern(1065).
    bool written = (b - first) % 3 == 0;
    auto want = written ? pattern((b < 64 ? 7 : 9) + 199 * 1000 + b) : pattern(1000 + b);
    ASSERT_EQ(flash_block(b), want) << "block " << b;
  }
}

// ------------------------------------------------------------ flags and lock

TEST_F(Drive, WhoMayWrite) {
  // With concurrent write protection off, both sides may write. With it on, the usb flag picks the
  // one side that may. Ignoring the protection opens the drive to both again.
  struct Case {
    bool usb, concurrent, ignore;
    bool python_may, usb_may;
  } cases[] = {
      {false, false, false, true, true}, {true, false, false, true, true},   {false, true, false, true, false},
      {true, true, false, false, true},  {true, true, true, true, true},     {false, true, true, true, true},
  };
  // A bare mount with no drive behind it is enough, as these functions are judged by its flags
  // alone.
  drive_mount_t m{};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.usb << c.concurrent << c.ignore);
    filesystem_set_writable_by_usb(&m, c.usb);
    filesystem_set_concurrent_write_protection(&m, c.concurrent);
    filesystem_set_ignore_write_protection(&m, c.ignore);
    EXPECT_EQ(filesystem_is_writable_by_python(&m), c.python_may);
    EXPECT_EQ(filesystem_is_writable_by_usb(&m), c.usb_may);
  }
  filesystem_set_writable_by_usb(&m, false);
  filesystem_set_concurrent_write_protection(&m, false);
  filesystem_set_ignore_write_protection(&m, false);
  // With the three settings off no bit may be left over, so the lock check below starts from 0.
  EXPECT_EQ(m.flags, 0);
  EXPECT_TRUE(blockdev_lock(&m));
  EXPECT_EQ(m.flags, BLOCKDEV_LOCKED);
  // The lock does not nest: a second taker is refused until the holder unlocks.
  EXPECT_FALSE(blockdev_lock(&m));
  blockdev_unlock(&m);
  EXPECT_EQ(m.flags, 0);
  EXPECT_TRUE(blockdev_lock(&m));
}

// ------------------------------------------------------------ first boot

std::string temp_path(const char *tag) {
  char name[] = "/tmp/tm_drive_XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  unlink(name);
  return std::string(name) + tag;
}

std::string fat_read(FATFS *fs, const char *path) {
  FIL f;
  if (f_open(fs, &f, path, FA_READ) != FR_OK) return "<missing>";
  std::string s(f_size(&f), '\0');
  UINT n = 0;
  f_read(&f, s.data(), (UINT)s.size(), &n);
  f_close(&f);
  // Cuts the text to what was really read, so that a short read shows as a difference and not as
  // padding.
  s.resize(n);
  return s;
}

// Puts the simulated chip's contents in a file so that mtools and fsck.fat, which know nothing of
// this driver, can judge the volume.
class FirstBoot : public Drive {
 protected:
  std::string flash_file;
  void SetUp() override {
    Drive::SetUp();
    flash_file = temp_path(".bin");
    ASSERT_EQ(zsim_flash_use_file(flash_file.c_str()), 0);
  }
  void TearDown() override {
    // The base class resets the chip first; the file behind it is removed after that.
    Drive::TearDown();
    unlink(flash_file.c_str());
  }
  // mtools on the volume inside the flash file.
  ToolRun mtool(const std::string &cmd) {
    sync_file();
    std::string tool = cmd.substr(0, cmd.find(' '));
    return run_command("MTOOLS_SKIP_CHECK=1 " + tool,
                       "-i " + flash_file + "@@" + std::to_string(kAreaOff) + cmd.substr(tool.size()));
  }
  void sync_file() { EXPECT_EQ(zsim_flash_sync(), 0); }
  // fsck.fat -n on the volume cut out of the flash file.
  ToolRun fsck() {
    sync_file();
    std::string img = temp_path(".img");
    FILE *f = fopen(img.c_str(), "wb");
    // Just the volume's 5944 blocks, starting at its boot sector. The partition record is made up
    // by the driver on reading and is not in flash.
    fwrite(chip(), 512, kN, f);
    fclose(f);
    ToolRun r = run_command("fsck.fat", "-n " + img);
    unlink(img.c_str());
    return r;
  }
};

TEST_F(FirstBoot, AFreshBoardGetsTheVolumeAndItsDefaultFiles) {
  // The first argument allows a volume to be created, the second forces a new one. With neither, a
  // blank chip has to fail and leave no mount behind.
  EXPECT_FALSE(filesystem_init(false, false));  // no volume, creation not allowed
  EXPECT_FALSE(filesystem_present());
  EXPECT_EQ(filesystem_tamardisk(), nullptr);
  zsim_flash_clear_stats();
  ASSERT_TRUE(filesystem_init(true, false));
  ASSERT_TRUE(filesystem_present());
  drive_mount_t *m = filesystem_tamardisk();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags & (BLOCKDEV_NATIVE | BLOCKDEV_HAVE_IOCTL), BLOCKDEV_NATIVE | BLOCKDEV_HAVE_IOCTL);
  // The engine reached the volume through the synthetic partition record, as its first partition.
  EXPECT_EQ(m->fatfs.part, 1);
  EXPECT_FALSE(filesystem_dirty);  // flushed
  EXPECT_EQ(stats().nor_faults, 0u);

  ToolRun fs = fsck();
  EXPECT_EQ(fs.status, 0) << fs.out;
  ToolRun label = mtool("mlabel -s ::");
  EXPECT_EQ(label.status, 0) << label.out;
  EXPECT_NE(label.out.find("TAMARDISK"), std::string::npos) << label.out;
  struct File {
    const char *path;
    std::string content;
  } files[] = {{"::/code.py", "print(\"Hello World!\")\n"},
               {"::/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
               {"::/settings.toml", ""},
               {"::/.Trashes", ""},
               {"::/.Trash-1000", ""},
               {"::/.metadata_never_index", ""},
               {"::/.fseventsd/no_log", ""}};
  for (const File &f : files) {
    ToolRun r = mtool(std::string("mtype ") + f.path);
    EXPECT_EQ(r.status, 0) << f.path << ": " << r.out;
    EXPECT_EQ(r.out, f.content) << f.path;
  }
  EXPECT_EQ(files[1].content.size(), 57u);
  EXPECT_EQ(files[0].content.size(), 22u);
  // The directory is empty, so the exit status is what shows that it exists.
  ToolRun dir = mtool("mdir -b ::/lib");
  EXPECT_EQ(dir.status, 0) << dir.out;
  ToolRun root = mtool("mdir -b ::/");
  for (const char *name : {"code.py", "settings.toml", "sd", "lib", ".fseventsd"}) {
    EXPECT_NE(root.out.find(name), std::string::npos) << name << " in " << root.out;
  }
}

TEST_F(FirstBoot, AnExistingVolumeIsKeptUnlessForced) {
  ASSERT_TRUE(filesystem_init(true, false));
  FATFS *fs = &filesystem_tamardisk()->fatfs;
  FIL f;
  ASSERT_EQ(f_open(fs, &f, "/code.py", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  UINT n;
  ASSERT_EQ(f_write(&f, "print(2)\n", 9, &n), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  // Closing the file hands the data to the drive, but it may still be in the cache, which the
  // power cycle below throws away.
  ASSERT_EQ(filesystem_flush(), 0);

  // A power cycle: the block device starts afresh over the same chip.
  supervisor_flash_reset();
  supervisor_flash_init();
  zsim_flash_clear_stats();
  ASSERT_TRUE(filesystem_init(false, false));
  // Mounting an existing volume must not write to it; an erase here would point to a reformat.
  EXPECT_EQ(stats().erases, 0u);
  fs = &filesystem_tamardisk()->fatfs;
  EXPECT_EQ(fat_read(fs, "/code.py"), "print(2)\n");

  // Force works even though creation is not allowed, and the old code.py is replaced by the
  // default one.
  ASSERT_TRUE(filesystem_init(false, true));
  fs = &filesystem_tamardisk()->fatfs;
  EXPECT_EQ(fat_read(fs, "/code.py"), "print(\"Hello World!\")\n");
  ToolRun r = fsck();
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(FirstBoot, ADamagedVolumeIsNotReformattedWithoutForce) {
  ASSERT_TRUE(filesystem_init(true, false));
  ASSERT_EQ(filesystem_flush(), 0);
  supervisor_flash_reset();
  supervisor_flash_init();
  // A read failure while mounting is not "no filesystem".
  zsim_flash_fail(ZSIM_FLASH_READ, 0, 0, -ZEPHYR_EIO);
  // Creation is allowed here, so a mount error taken for a blank chip would format over the user's
  // files.
  EXPECT_FALSE(filesystem_init(true, false));
  zsim_flash_clear_failures();
  EXPECT_FALSE(filesystem_present());
  // Creation is not allowed this time, so success means that the old volume is still there.
  ASSERT_TRUE(filesystem_init(false, false));
  EXPECT_EQ(fat_read(&filesystem_tamardisk()->fatfs, "/code.py"), "print(\"Hello World!\")\n");
}

}  // namespace

// The emulated flash chip: partitions, NOR rules, counters, injected
// failures, power cuts and the flash file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr_sim/flash_sim.h>

#include "fat_engine.h"
#include "tool_run.h"

namespace {

// Both values are whole multiples of 4096: 280 pages lie before the area and 744 inside it. Their
// sum is 0x400000, so the area ends exactly where the chip does. Area offsets need kAreaOff added
// before they index zsim_flash_data().
constexpr off_t kAreaOff = 0x118000;
constexpr size_t kAreaSize = 0x2E8000;

// Resets the simulated chip before and after each test, so counters, armed failures, a power cut
// or an attached flash file cannot leak into the next one. The tests work through area 4, with
// offsets relative to its start.
class Flash : public ::testing::Test {
 protected:
  const flash_area *fa = nullptr;
  void SetUp() override {
    zsim_flash_reset();
    ASSERT_EQ(flash_area_open(4, &fa), 0);
  }
  void TearDown() override { zsim_flash_reset(); }
  // A failed read is recorded but does not stop the test; the returned vector then normally still
  // holds its initial zeros, which differ from erased bytes.
  std::vector<uint8_t> read(off_t off, size_t n) {
    std::vector<uint8_t> v(n);
    EXPECT_EQ(flash_area_read(fa, off, v.data(), n), 0);
    return v;
  }
  static bool all(const std::vector<uint8_t> &v, uint8_t b) {
    return std::all_of(v.begin(), v.end(), [b](uint8_t x) { return x == b; });
  }
};

TEST_F(Flash, BoardPartitionAndPageLayout) {
  EXPECT_EQ(fa->fa_off, kAreaOff);
  EXPECT_EQ(fa->fa_size, kAreaSize);
  const device *dev = flash_area_get_device(fa);
  ASSERT_NE(dev, nullptr);
  EXPECT_TRUE(device_is_ready(dev));
  EXPECT_EQ(flash_get_parameters(dev)->erase_value, 0xFF);
  EXPECT_EQ(flash_area_erased_val(fa), 0xFF);
  flash_pages_info info;
  // Page lookups take chip offsets, hence the added fa_off, while the sector list further down is
  // relative to the area.
  ASSERT_EQ(flash_get_page_info_by_offs(dev, fa->fa_off, &info), 0);
  EXPECT_EQ(info.size, 4096u);
  EXPECT_EQ(info.start_offset, kAreaOff);
  // 512 bytes before the area's end is 0x3FFE00, inside the page that starts at 0x3FF000, whose
  // index is 0x3FF000 / 4096 = 1023.
  ASSERT_EQ(flash_get_page_info_by_offs(dev, fa->fa_off + (off_t)fa->fa_size - 512, &info), 0);
  EXPECT_EQ(info.start_offset, 0x3FF000);  // the last page of the chip: the scratch page
  EXPECT_EQ(info.index, 1023u);
  EXPECT_EQ(flash_get_page_count(dev), 1024u);
  EXPECT_EQ(flash_get_page_info_by_offs(dev, 0x400000, &info), -ZEPHYR_EINVAL);
  std::vector<flash_sector> secs(800);
  // count is the array's capacity going in and the number of sectors coming out. 800 leaves room
  // for all 744; the later call with 10 has to fail.
  uint32_t count = (uint32_t)secs.size();
  ASSERT_EQ(flash_area_get_sectors(4, &count, secs.data()), 0);
  EXPECT_EQ(count, 744u);
  EXPECT_EQ(secs[743].fs_off, (off_t)(kAreaSize - 4096));
  count = 10;
  EXPECT_EQ(flash_area_get_sectors(4, &count, secs.data()), -ZEPHYR_ENOMEM);
  const flash_area *none;
  EXPECT_EQ(flash_area_open(3, &none), -ZEPHYR_ENOENT);
  EXPECT_TRUE(all(read(0, 4096), 0xFF));
  EXPECT_TRUE(all(read((off_t)kAreaSize - 4096, 4096), 0xFF));
}

TEST_F(Flash, RangesOutsideTheAreaOrMisalignedErasesAreRefused) {
  struct Case {
    off_t off;
    size_t len;
  };
  uint8_t buf[8192] = {};
  // In order: before the start, just past the end, straddling the end, and one byte longer than
  // the whole area.
  for (Case c : {Case{-1, 1}, Case{(off_t)kAreaSize, 1}, Case{(off_t)kAreaSize - 1, 2}, Case{0, kAreaSize + 1}}) {
    // The last case does not fit in buf, so a single byte is read at offset 0 instead, which must
    // succeed. Its full length is exercised by the erase below.
    EXPECT_EQ(flash_area_read(fa, c.off, buf, c.len > sizeof buf ? 1 : c.len), c.len > sizeof buf ? 0 : -ZEPHYR_EINVAL);
    if (c.len <= sizeof buf) {
      EXPECT_EQ(flash_area_write(fa, c.off, buf, c.len), -ZEPHYR_EINVAL) << c.off;
    }
    EXPECT_EQ(flash_area_erase(fa, c.off, c.len), -ZEPHYR_EINVAL) << c.off;
  }
  EXPECT_EQ(flash_area_erase(fa, 512, 4096), -ZEPHYR_EINVAL);
  EXPECT_EQ(flash_area_erase(fa, 0, 512), -ZEPHYR_EINVAL);
  // The chip around the area is untouched by all of that.
  EXPECT_EQ(zsim_flash_data()[kAreaOff - 1], 0xFF);
  // Refused calls are not counted as modifying operations.
  EXPECT_EQ(zsim_flash_modifying_ops(), 0u);
}

TEST_F(Flash, NorProgrammingOnlyClearsBitsAndDoubleProgramIsAFault) {
  const uint8_t a[4] = {0x0F, 0xF0, 0x55, 0xFF};
  ASSERT_EQ(flash_area_write(fa, 100, a, 4), 0);
  EXPECT_EQ(read(100, 4), std::vector<uint8_t>(a, a + 4));
  zsim_flash_stats st;
  zsim_flash_get_stats(&st);
  EXPECT_EQ(st.nor_faults, 0u);
  // Programming ANDs new bits into old ones: 0xF0 & 0x3C = 0x30 and 0x55 & 0xAA = 0x00. Byte 100
  // was already programmed, but writing 0xFF clears nothing and is no fault; byte 103 was still
  // erased, so 0x81 is stored normally.
  const uint8_t b[4] = {0xFF, 0x3C, 0xAA, 0x81};
  ASSERT_EQ(flash_area_write(fa, 100, b, 4), 0);
  EXPECT_EQ(read(100, 4), (std::vector<uint8_t>{0x0F, 0x30, 0x00, 0x81}));
  zsim_flash_get_stats(&st);
  EXPECT_EQ(st.nor_faults, 2u);  // bytes 101 and 102: programmed while not erased
  // Faults are reported at chip offsets, not area offsets.
  EXPECT_EQ(st.first_fault, kAreaOff + 101);
  EXPECT_EQ(st.programs, 2u);
  // Erasing brings the page back and is counted for that page only.
  ASSERT_EQ(flash_area_erase(fa, 0, 4096), 0);
  EXPECT_TRUE(all(read(0, 4096), 0xFF));
  ASSERT_EQ(flash_area_erase(fa, 4096, 3 * 4096), 0);
  uint32_t first = (uint32_t)(kAreaOff / 4096);
  EXPECT_EQ(zsim_flash_erase_count(first), 1u);
  EXPECT_EQ(zsim_flash_erase_count(first + 1), 1u);
  EXPECT_EQ(zsim_flash_erase_count(first + 3), 1u);
  EXPECT_EQ(zsim_flash_erase_count(first + 4), 0u);
  EXPECT_EQ(zsim_flash_erase_count(first - 1), 0u);
  zsim_flash_get_stats(&st);
  // This counts erase calls, not pages: two calls covered four pages. Together with the two
  // programs they make the four modifying operations.
  EXPECT_EQ(st.erases, 2u);
  EXPECT_EQ(zsim_flash_modifying_ops(), 4u);
  zsim_flash_clear_stats();
  EXPECT_EQ(zsim_flash_erase_count(first), 0u);
}

TEST_F(Flash, InjectedFailuresChangeNothing) {
  struct Case {
    zsim_flash_op op;
    // after is how many calls of this kind succeed first; times is how many then fail, with 0
    // meaning no limit.
    uint32_t after, times;
    int error;
  };
  // Over five calls the read case fails only at index 2, the program case at 1 and 2, and the
  // erase case at every index.
  for (Case c : {Case{ZSIM_FLASH_READ, 2, 1, -ZEPHYR_EIO}, Case{ZSIM_FLASH_PROGRAM, 1, 2, -ZEPHYR_ETIMEDOUT},
                 Case{ZSIM_FLASH_ERASE, 0, 0, -ZEPHYR_EIO}}) {
    zsim_flash_reset();
    uint8_t data[16];
    memset(data, 0x12, sizeof data);
    zsim_flash_fail(c.op, c.after, c.times, c.error);
    std::vector<int> results;
    for (int i = 0; i < 5; i++) {
      // Each round uses its own page, so a program always lands on erased bytes.
      off_t off = 4096 * i;
      int r;
      if (c.op == ZSIM_FLASH_READ) {
        r = flash_area_read(fa, off, data, sizeof data);
      } else if (c.op == ZSIM_FLASH_PROGRAM) {
        r = flash_area_write(fa, off, data, sizeof data);
      } else {
        // Gives the erase something to destroy. It succeeds although a failure is armed, because
        // the failure applies to erases only.
        EXPECT_EQ(flash_area_write(fa, off, data, sizeof data), 0);
        r = flash_area_erase(fa, off, 4096);
      }
      results.push_back(r);
      // Looks at chip memory directly, so the check does not pass through the read path, which may
      // itself have a failure armed.
      uint8_t *chip = zsim_flash_data() + kAreaOff + off;
      if (r != 0 && c.op == ZSIM_FLASH_PROGRAM) {
        EXPECT_EQ(chip[0], 0xFF) << "failed program stored data";
      }
      if (r != 0 && c.op == ZSIM_FLASH_ERASE) {
        EXPECT_EQ(chip[0], 0x12) << "failed erase erased";
      }
    }
    std::vector<int> want(5, 0);
    for (uint32_t i = c.after; i < 5 && (c.times == 0 || i < c.after + c.times); i++) want[i] = c.error;
    EXPECT_EQ(results, want) << "op " << c.op;
    zsim_flash_clear_failures();
    EXPECT_EQ(flash_area_read(fa, 0, data, 1), 0);
  }
}

TEST_F(Flash, PowerCutLeavesTheOperationHalfDone) {
  std::vector<uint8_t> data(100, 0x00);
  // Reads do not count; the second program is cut.
  zsim_flash_power_cut_after(2);
  ASSERT_EQ(flash_area_write(fa, 0, data.data(), 10), 0);
  read(0, 4096);
  // Half of the 100 bytes get programmed before the cut: 1000 to 1049 are stored, 1050 onward stay
  // erased.
  EXPECT_EQ(flash_area_write(fa, 1000, data.data(), 100), -ZEPHYR_EIO);
  EXPECT_FALSE(zsim_flash_powered());
  // This pointer is used again after the reset below, so a reset must keep the chip memory at the
  // same address.
  const uint8_t *chip = zsim_flash_data() + kAreaOff;
  EXPECT_EQ(chip[1000 + 49], 0x00);
  EXPECT_EQ(chip[1000 + 50], 0xFF);
  uint8_t b;
  EXPECT_EQ(flash_area_read(fa, 0, &b, 1), -ZEPHYR_EIO);  // the board is off
  EXPECT_EQ(flash_area_erase(fa, 0, 4096), -ZEPHYR_EIO);
  zsim_flash_power_on();
  EXPECT_EQ(flash_area_read(fa, 0, &b, 1), 0);
  EXPECT_EQ(b, 0x00);
  // An erase cut in flight: the first half of its range is erased.
  std::vector<uint8_t> zeros(3 * 4096, 0);
  zsim_flash_reset();
  ASSERT_EQ(flash_area_write(fa, 0, zeros.data(), zeros.size()), 0);
  // Armed only after the zeros are written; otherwise that write would be the operation cut.
  zsim_flash_power_cut_after(1);
  EXPECT_EQ(flash_area_erase(fa, 0, 2 * 4096), -ZEPHYR_EIO);
  EXPECT_EQ(chip[0], 0xFF);
  EXPECT_EQ(chip[4095], 0xFF);
  EXPECT_EQ(chip[4096], 0x00);
  zsim_flash_power_on();
  zsim_flash_power_cut_after(1);
  // This page lay outside the previous erase and still holds zeros. Half of 4096 is 2048, so the
  // boundary falls inside the page.
  EXPECT_EQ(flash_area_erase(fa, 8192, 4096), -ZEPHYR_EIO);
  EXPECT_EQ(chip[8192 + 2047], 0xFF);  // a page partly erased
  EXPECT_EQ(chip[8192 + 2048], 0x00);
}

// mkstemp creates the file to claim a unique name; it is removed again because the persistence
// test needs a path that does not exist yet.
std::string temp_path() {
  char name[] = "/tmp/flashXXXXXX";
  int fd = mkstemp(name);
  close(fd);
  unlink(name);
  return name;
}

TEST_F(Flash, ContentPersistsThroughTheFlashFile) {
  std::string path = temp_path();
  ASSERT_EQ(zsim_flash_use_file(path.c_str()), 0);  // missing: starts erased
  EXPECT_TRUE(all(read(0, 4096), 0xFF));
  const char msg[] = "kept between runs";
  ASSERT_EQ(flash_area_write(fa, 5000, msg, sizeof msg), 0);
  // The file has it at once, at the area's offset in the whole chip.
  {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file spans the whole chip although only a few bytes were written.
    ASSERT_EQ(f.size(), 0x400000u);
    EXPECT_EQ(memcmp(f.data() + kAreaOff + 5000, msg, sizeof msg), 0);
    EXPECT_EQ((uint8_t)f[0], 0xFF);
  }
  // The reset must detach the file without erasing it, since the next use_file call expects the
  // message to be there.
  zsim_flash_reset();  // lets the file go; the chip in memory is fresh
  EXPECT_TRUE(all(read(5000, 10), 0xFF));
  ASSERT_EQ(zsim_flash_use_file(path.c_str()), 0);
  std::vector<uint8_t> back = read(5000, sizeof msg);
  EXPECT_EQ(memcmp(back.data(), msg, sizeof msg), 0);
  zsim_flash_release_file();
  back = read(5000, sizeof msg);  // the content stays in memory
  EXPECT_EQ(memcmp(back.data(), msg, sizeof msg), 0);
  // A short file is taken as the start of the chip; a long one is refused.
  std::string shortf = temp_path();
  {
    std::ofstream out(shortf, std::ios::binary);
    out << std::string(1000, 'A');
  }
  ASSERT_EQ(zsim_flash_use_file(shortf.c_str()), 0);
  EXPECT_EQ(zsim_flash_data()[999], 'A');
  EXPECT_EQ(zsim_flash_data()[1000], 0xFF);
  zsim_flash_release_file();
  std::string longf = temp_path();
  {
    std::ofstream out(longf, std::ios::binary);
    // One byte more than the chip holds.
    out << std::string(0x400001, 'B');
  }
  EXPECT_EQ(zsim_flash_use_file(longf.c_str()), -ZEPHYR_EINVAL);
  unlink(path.c_str());
  unlink(shortf.c_str());
  unlink(longf.c_str());
}

// A plain block device over area 4 (each block write rewrites its page), so
// the FAT engine can put a volume into the flash file.
const flash_area *g_area;

// Programming cannot set bits back to 1, so each 512-byte block is merged into a copy of its page,
// which is then erased and written whole. Sector 9 is offset 4608: page 4096, copied in at byte
// 512. The first flash error ends the call, leaving earlier blocks written.
DRESULT blk_write(const BYTE *buff, LBA_t sector, UINT count) {
  for (UINT i = 0; i < count; i++) {
    off_t off = (off_t)(sector + i) * 512;
    off_t page = off & ~(off_t)4095;
    uint8_t buf[4096];
    if (flash_area_read(g_area, page, buf, 4096) != 0) return RES_ERROR;
    memcpy(buf + (off - page), buff + i * 512, 512);
    if (flash_area_erase(g_area, page, 4096) != 0) return RES_ERROR;
    if (flash_area_write(g_area, page, buf, 4096) != 0) return RES_ERROR;
  }
  return RES_OK;
}

}  // namespace

// The disk functions sit outside the anonymous namespace so that the FAT engine can link to them.
// They ignore the drive argument and use g_area, which must be set before any volume call.
DRESULT disk_read(void *, BYTE *buff, LBA_t sector, UINT count) {
  return flash_area_read(g_area, (off_t)sector * 512, buff, (size_t)count * 512) == 0 ? RES_OK : RES_ERROR;
}
DRESULT disk_write(void *, const BYTE *buff, LBA_t sector, UINT count) { return blk_write(buff, sector, count); }
DRESULT disk_ioctl(void *, BYTE cmd, void *buff) {
  switch (cmd) {
    // 5952 sectors in the area less the 8 of its last page gives 5944.
    case GET_SECTOR_COUNT:
      *static_cast<LBA_t *>(buff) = (LBA_t)(g_area->fa_size / 512 - 8);  // the last page left out
      return RES_OK;
    case GET_SECTOR_SIZE:
      *static_cast<WORD *>(buff) = 512;
      return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
      *static_cast<DSTATUS *>(buff) = 0;
      return RES_OK;
    // Nothing to flush, as blk_write puts each block into flash before returning.
    case CTRL_SYNC:
      return RES_OK;
    default:
      return RES_PARERR;
  }
}
// Constant time and volume id keep the volume's contents independent of the clock.
DWORD get_fattime(void) { return 0x49218571; }
DWORD make_volid(void) { return 0xCAFE0001; }

namespace {

TEST_F(Flash, HostToolsReadTheVolumeInTheFlashFile) {
  std::string path = temp_path();
  ASSERT_EQ(zsim_flash_use_file(path.c_str()), 0);
  g_area = fa;
  FATFS fs{};
  // FM_SFD leaves out a partition table, so the volume starts at the area's first byte, where the
  // host tools are pointed below.
  ASSERT_EQ(f_mkfs(&fs, FM_ANY | FM_SFD, 0, nullptr, 0), FR_OK);
  ASSERT_EQ(f_mount(&fs), FR_OK);
  ASSERT_EQ(f_setlabel(&fs, "TAMARDISK"), FR_OK);
  FIL f;
  ASSERT_EQ(f_open(&fs, &f, "/code.py", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  const char prog[] = "print(\"Hello World!\")\n";
  UINT bw;
  ASSERT_EQ(f_write(&f, prog, sizeof prog - 1, &bw), FR_OK);
  // Closing writes out cached data and the directory entry, so it has to come before the host
  // tools read the file.
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(zsim_flash_sync(), 0);
  zsim_flash_stats st;
  zsim_flash_get_stats(&st);
  // Zero faults shows that blk_write never programmed over bytes that were not erased.
  EXPECT_EQ(st.nor_faults, 0u);
  // mtools takes the byte offset of a volume inside an image after "@@".
  std::string at = " -i " + path + "@@" + std::to_string(kAreaOff);
  ToolRun t = run_command("MTOOLS_SKIP_CHECK=1 mtype", at + " ::/code.py");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(t.out, prog);
  ToolRun l = run_command("MTOOLS_SKIP_CHECK=1 mlabel", at + " -s ::");
  EXPECT_NE(l.out.find("TAMARDISK"), std::string::npos) << l.out;
  std::string part = path + ".vol";
  // Copies 744 pages starting at page 280 into a separate image that begins with the volume, for
  // fsck.fat to check; -n keeps that check read-only.
  ToolRun dd = run_command("dd", "if=" + path + " of=" + part + " bs=4096 skip=" + std::to_string(kAreaOff / 4096) +
                                     " count=" + std::to_string(kAreaSize / 4096) + " status=none");
  ASSERT_EQ(dd.status, 0) << dd.out;
  ToolRun ck = run_command("fsck.fat", "-n " + part);
  EXPECT_EQ(ck.status, 0) << ck.out;
  zsim_flash_release_file();
  unlink(path.c_str());
  unlink(part.c_str());
}

}  // namespace

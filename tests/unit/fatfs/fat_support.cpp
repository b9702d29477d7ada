/*
 * Backs the FAT engine's sector reads, writes and control calls with a byte vector in memory, and
 * gives the tests helpers that push whole files through the engine. The drv pointer reaching the
 * disk hooks is the RamDisk itself, so its counters, fault switches and write window act without
 * global state. For an outside check the image is saved to a temporary file and handed to a host
 * tool by run_command, which answers in a ToolRun.
 */
#include "fat_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
  RamDisk *d = static_cast<RamDisk *>(drv);
  if (d == nullptr) return RES_PARERR;
  d->reads++;
  // Counts calls, not sectors: a value of 2 lets two reads past this test (2, 1, 0) and stops the
  // third and later ones, since 0 is not lowered further. Negative values switch the fault off.
  if (d->fail_read_after == 0) return RES_ERROR;
  if (d->fail_read_after > 0) d->fail_read_after--;
  // Summed in 64 bits, so a start sector near the top of a 32-bit range cannot wrap to a small end
  // and pass.
  if ((uint64_t)sector + count > d->sectors()) return RES_ERROR;
  memcpy(buff, d->img.data() + (size_t)sector * 512, (size_t)count * 512);
  return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
  RamDisk *d = static_cast<RamDisk *>(drv);
  if (d == nullptr) return RES_PARERR;
  d->writes++;
  // Tested before the countdown, so a refused write shows in `writes` but does not use up
  // fail_write_after.
  if (d->protect) return RES_WRPRT;
  if (d->fail_write_after == 0) return RES_ERROR;
  if (d->fail_write_after > 0) d->fail_write_after--;
  if ((uint64_t)sector + count > d->sectors()) return RES_ERROR;
  // Recorded, not refused: the data still lands. write_hi is exclusive, so with a window of 100 to
  // 200, one sector at 199 is inside and two are not.
  if (sector < d->write_lo || (uint64_t)sector + count > d->write_hi) d->wrote_outside = true;
  memcpy(d->img.data() + (size_t)sector * 512, buff, (size_t)count * 512);
  return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
  RamDisk *d = static_cast<RamDisk *>(drv);
  if (d == nullptr) return RES_PARERR;
  switch (cmd) {
    case CTRL_SYNC:
      return RES_OK;
    case GET_SECTOR_COUNT:
      *static_cast<LBA_t *>(buff) = d->sectors();
      return RES_OK;
    case GET_SECTOR_SIZE:
      *static_cast<WORD *>(buff) = (WORD)d->sector_size;
      return RES_OK;
    case GET_BLOCK_SIZE:
      *static_cast<DWORD *>(buff) = 1;
      return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
      *static_cast<DSTATUS *>(buff) = (d->noinit ? STA_NOINIT : 0) | (d->protect ? STA_PROTECT : 0);
      return RES_OK;
    default:
      return RES_PARERR;
  }
}

// Constant time and volume id keep the clock and chance out of the image.
DWORD get_fattime(void) { return 0x49218571; }
DWORD make_volid(void) { return 0x1234ABCD; }

void format(Vol &v, BYTE opt, DWORD au) {
  // A failed ASSERT returns from this helper only; the calling test runs on unless it checks
  // HasFatalFailure().
  ASSERT_EQ(f_mkfs(&v.fs, opt, au, nullptr, 0), FR_OK);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
}

std::string read_file(FATFS *fs, const char *path) {
  FIL f;
  FRESULT r = f_open(fs, &f, path, FA_READ);
  if (r != FR_OK) {
    ADD_FAILURE() << "open " << path << ": " << r;
    return "";
  }
  std::string out;
  char buf[1000];
  for (;;) {
    UINT br = 0;
    r = f_read(&f, buf, sizeof buf, &br);
    if (r != FR_OK) {
      ADD_FAILURE() << "read " << path << ": " << r;
      break;
    }
    if (br == 0) break;
    out.append(buf, br);
  }
  f_close(&f);
  return out;
}

FRESULT write_file(FATFS *fs, const char *path, const std::string &data, BYTE mode) {
  FIL f;
  FRESULT r = f_open(fs, &f, path, mode);
  if (r != FR_OK) return r;
  UINT bw = 0;
  r = f_write(&f, data.data(), (UINT)data.size(), &bw);
  FRESULT rc = f_close(&f);
  // The engine reports a full volume as FR_OK with a short count; this turns it into an error the
  // caller can see.
  if (r == FR_OK && bw != data.size()) r = FR_DENIED;
  return r != FR_OK ? r : rc;
}

std::string save_image(const RamDisk &d, size_t offset, size_t length) {
  char name[] = "/tmp/fatimgXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  if (length == 0) length = d.img.size() - offset;
  const uint8_t *p = d.img.data() + offset;
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, p + done, length - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(fd);
  return name;
}

std::vector<uint8_t> load_image(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool have_tool(const char *name) {
  ToolRun r = run_command("command -v", name);
  return r.status == 0;
}

ToolRun fsck(const RamDisk &d, size_t offset, bool verbose) {
  if (!have_tool("fsck.fat")) {
    ADD_FAILURE() << "fsck.fat is missing: tools/setup installs dosfstools";
    return {-1, "fsck.fat missing"};
  }
  std::string img = save_image(d, offset);
  ToolRun r = run_command("fsck.fat", (verbose ? "-n -v " : "-n ") + img);
  unlink(img.c_str());
  return r;
}

ToolRun mtool(const std::string &image, const std::string &cmd) {
  // Without a space, find gives npos and the whole command is the tool name. For "mdir ::/" the
  // rest keeps its leading space, which separates it from the image path.
  std::string tool = cmd.substr(0, cmd.find(' '));
  if (!have_tool(tool.c_str())) {
    ADD_FAILURE() << tool << " is missing: tools/setup installs mtools";
    return {-1, "mtools missing"};
  }
  std::string rest = cmd.substr(tool.size());
  return run_command("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + tool, "-i " + image + rest);
}

std::string random_bytes(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto &c : s) c = (char)(rng() & 0xFF);
  return s;
}

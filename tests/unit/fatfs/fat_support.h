// In-memory disk behind the FAT engine's disk hooks, and the host tools
// (fsck.fat, mtools) used as independent judges of the images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fat_engine.h"
#include "tool_run.h"

struct RamDisk {
  std::vector<uint8_t> img;
  bool protect = false;   // report write protection
  bool noinit = false;    // fail initialisation
  int sector_size = 512;  // what GET_SECTOR_SIZE answers
  long reads = 0, writes = 0;
  long fail_read_after = -1;  // >= 0: that many more reads succeed, then all fail
  long fail_write_after = -1;
  // Sectors the engine may write; a write elsewhere is recorded.
  LBA_t write_lo = 0, write_hi = 0xFFFFFFFF;
  bool wrote_outside = false;

  explicit RamDisk(size_t sectors, uint8_t fill = 0) : img(sectors * 512, fill) {}
  LBA_t sectors() const { return (LBA_t)(img.size() / 512); }
};

// A volume on a RamDisk: FATFS with drv set.
struct Vol {
  RamDisk disk;
  FATFS fs{};
  explicit Vol(size_t sectors, uint8_t fill = 0) : disk(sectors, fill) {
    fs.drv = &disk;
    fs.part = 0;
  }
};

// Formats and mounts; fails the test on error.
void format(Vol &v, BYTE opt, DWORD au = 0);

// Whole file content through the engine ("" and a failure when it cannot be read).
std::string read_file(FATFS *fs, const char *path);
FRESULT write_file(FATFS *fs, const char *path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS);

// Writes the image (from byte `offset`) to a temporary file; answers its path.
std::string save_image(const RamDisk &d, size_t offset = 0, size_t length = 0);
// The image read back from a file.
std::vector<uint8_t> load_image(const std::string &path);

// Runs `fsck.fat -n` on the image. Adds a failure naming the tool when it is
// missing.
ToolRun fsck(const RamDisk &d, size_t offset = 0, bool verbose = false);
bool have_tool(const char *name);
// Runs an mtools command ("mdir -i IMG ::/" style); IMG in `args` is replaced.
ToolRun mtool(const std::string &image, const std::string &cmd);

std::string random_bytes(uint32_t seed, size_t n);

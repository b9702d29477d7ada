// Damaged volumes: the medium is outside input. Whatever the boot sector,
// FAT and directories say, the engine answers with an error or reads on,
// and never crashes, hangs (an alarm ends the program) or writes outside the
// volume's partition.

#include <unistd.h>

#include <cstring>
#include <random>

#include "fat_support.h"

namespace {

constexpr LBA_t kGuard = 64;  // sectors after the partition that must stay untouched

// A volume in partition 1 of a disk with guard sectors after it, holding
// directories, long names and multi-cluster files.
struct Populated {
  RamDisk disk;
  LBA_t vol_sectors;
  // Sector 0 holds the partition table, the volume starts at sector 1 and the guard follows it.
  // With 2048 sectors the disk has 2113: the volume takes 1 to 2048, the guard 2049 to 2112. The
  // partition table must be written before f_mkfs, which formats inside the entry that fs.part
  // selects.
  Populated(LBA_t sectors, BYTE opt) : disk(1 + sectors + kGuard), vol_sectors(sectors) {
    uint8_t *mbr = disk.img.data();
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = 1;
    // Copies the count as the host stores it, so the table is right only on a little-endian host.
    memcpy(mbr + 446 + 12, &sectors, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    FATFS fs{};
    fs.drv = &disk;
    fs.part = 1;
    EXPECT_EQ(f_mkfs(&fs, opt, 512, nullptr, 0), FR_OK);
    EXPECT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(f_setlabel(&fs, "DAMAGED"), FR_OK);
    EXPECT_EQ(f_mkdir(&fs, "/dir one"), FR_OK);
    EXPECT_EQ(f_mkdir(&fs, "/dir one/sub"), FR_OK);
    for (int i = 0; i < 12; i++) {
      std::string p = (i % 3 == 0   ? "/"
                       : i % 3 == 1 ? "/dir one/"
                                    : "/dir one/sub/") +
                      std::string("File with a long name ") + std::to_string(i) + ".dat";
      // Sizes run from 0 to 18700 bytes in steps of 1700. With 512-byte clusters, file 0 has no
      // chain and file 11 has one of 37 clusters.
      EXPECT_EQ(write_file(&fs, p.c_str(), random_bytes((uint32_t)i, (size_t)(i * 1700))), FR_OK);
    }
    EXPECT_EQ(write_file(&fs, "/SHORT.TXT", "short"), FR_OK);
  }
};

// Everything a user could do with the volume. Results are not checked:
// only that each call comes back.
void exercise(FATFS *fs) {
  char buf[2048];
  DIR stack[6];
  std::string paths[6];
  int depth = 0;
  paths[0] = "/";
  // Without a readable root nothing below is tried, not even the calls after the walk.
  if (f_opendir(fs, &stack[0], "/") != FR_OK) return;
  int visited = 0;
  // The cap of 400 ends the walk when damage makes a directory list itself or repeat without end.
  while (depth >= 0 && visited < 400) {
    FILINFO fi;
    // An error and the end of a directory are treated alike: go back to the parent and read on
    // there.
    if (f_readdir(&stack[depth], &fi) != FR_OK || fi.fname[0] == 0) {
      f_closedir(&stack[depth]);
      depth--;
      continue;
    }
    visited++;
    std::string p = paths[depth] + (paths[depth] == "/" ? "" : "/") + fi.fname;
    FILINFO st;
    f_stat(fs, p.c_str(), &st);
    if (fi.fattrib & AM_DIR) {
      // The bound keeps depth + 1 inside both six-element arrays. Deeper directories are still
      // visited by f_chdir below, but not walked.
      if (depth + 1 < 6 && f_opendir(fs, &stack[depth + 1], p.c_str()) == FR_OK) {
        paths[++depth] = p;
      }
      if (f_chdir(fs, p.c_str()) == FR_OK) {
        char cwd[97];
        f_getcwd(fs, cwd, sizeof cwd);
        // Going up relies on the directory's own "..", which may be damaged. The step to "/" then
        // gives the next entry a known start.
        f_chdir(fs, "..");
        f_chdir(fs, "/");
      }
      // Directories skip the rename and unlink below, so a directory still open on the stack is
      // not moved or removed by its own path.
      continue;
    }
    FIL f;
    if (f_open(fs, &f, p.c_str(), FA_READ | FA_WRITE) == FR_OK) {
      UINT n;
      while (f_read(&f, buf, sizeof buf, &n) == FR_OK && n > 0) {
      }
      f_lseek(&f, 3000);
      f_write(&f, buf, 700, &n);
      // Growing 5000 bytes past the end makes the engine allocate about ten 512-byte clusters from
      // a FAT that may be damaged.
      f_lseek(&f, f_size(&f) + 5000);
      f_write(&f, "tail", 4, &n);
      f_close(&f);
    }
    if (f_open(fs, &f, p.c_str(), FA_READ) == FR_OK) {
      // The first element tells the engine how many elements the table has. It must be set, and
      // linkmap pointed at the table, before the CREATE_LINKMAP seek.
      DWORD tbl[64] = {64};
      f.linkmap = tbl;
      if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
        UINT n;
        f_lseek(&f, f_size(&f) / 2);
        f_read(&f, buf, sizeof buf, &n);
      }
      f_close(&f);
    }
    // The directory is still being read, so the renamed entry can turn up again later in the same
    // walk. When visited is 12 both lines run, and after a successful rename the unlink names a
    // path that is gone.
    if (visited % 3 == 0) f_rename(fs, p.c_str(), (p + ".moved").c_str());
    if (visited % 4 == 0) f_unlink(fs, p.c_str());
  }
  while (depth >= 0) f_closedir(&stack[depth--]);
  DWORD nfree;
  f_getfree(fs, &nfree);
  char label[12];
  DWORD vsn;
  f_getlabel(fs, label, &vsn);
  f_setlabel(fs, "RELABEL");
  f_mkdir(fs, "/new dir");
  f_rename(fs, "/dir one", "/new dir/dir one");
  // If the rename above worked, "/dir one" has left the root and this target has no parent. If it
  // failed, this one may move the directory the other way.
  f_rename(fs, "/new dir", "/dir one/new dir");
  write_file(fs, "/new dir/created file.bin", std::string(9000, 'c'));
  write_file(fs, "/NEW.TXT", "x");
  f_unlink(fs, "/dir one/sub");
}

struct Where {
  size_t boot, fat, root;  // byte offsets in the disk image
  // fat_len is the length of one FAT copy in bytes, while data is an offset like those above: the
  // start of cluster 2.
  size_t fat_len, data;
};

// Reads the boot sector of the volume at sector 1. It must be given the undamaged image, since
// every offset comes from fields that mutate may overwrite.
Where layout(const RamDisk &d) {
  const uint8_t *b = d.img.data() + 512;
  Where w;
  w.boot = 512;
  unsigned rsv = b[14] | b[15] << 8;
  unsigned nfats = b[16];
  unsigned nroot = b[17] | b[18] << 8;
  unsigned fatsz = b[22] | b[23] << 8;
  // A zero 16-bit FAT size means FAT32, which keeps the size in a wider field at offset 36. Three
  // of its bytes are enough for these small disks.
  if (fatsz == 0) fatsz = b[36] | b[37] << 8 | b[38] << 16;
  w.fat = 512 + (size_t)rsv * 512;
  w.fat_len = (size_t)fatsz * 512;
  w.root = w.fat + (size_t)nfats * fatsz * 512;
  w.data = w.root + (size_t)nroot * 32;
  if (nroot == 0) w.root = w.data;  // FAT32: cluster 2 comes first
  return w;
}

// Damages the image in place, using offsets from the clean layout. All choices come from rng, so a
// seed gives the same damage each time.
void mutate(RamDisk &d, const Where &w, std::mt19937 &rng, int kind) {
  auto rb = [&]() { return (uint8_t)(rng() & 0xFF); };
  // Picks from a short list, because a plain random byte hits a given value only once in 256
  // draws.
  auto special = [&]() -> uint8_t {
    static const uint8_t v[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF, 0x0F, 0xF8};
    return v[rng() % 9];
  };
  switch (kind) {
    case 0: {  // boot sector fields
      int n = 1 + (int)(rng() % 3);
      for (int i = 0; i < n; i++) d.img[w.boot + 11 + rng() % 80] = rng() % 2 ? rb() : special();
      break;
    }
    case 1: {  // FAT entries: random values, self-loops, links backwards
      int n = 1 + (int)(rng() % 8);
      for (int i = 0; i < n; i++) {
        // Stays within the first 4096 bytes of the first FAT copy, where damage is likely to hit
        // chains in use. Even on FAT32 that is 1024 entries, and the twelve numbered files need
        // 224 clusters.
        size_t at = w.fat + rng() % std::min<size_t>(w.fat_len, 4096);
        d.img[at] = rng() % 3 == 0 ? special() : rb();
        if (rng() % 2) d.img[at + 1] = rb();
      }
      break;
    }
    case 2: {  // directory entries: names, attributes, clusters, sizes
      size_t span = std::max<size_t>(512, w.data - w.root);
      if (w.data == w.root) span = 2048;  // FAT32 root cluster and after
      int n = 1 + (int)(rng() % 6);
      for (int i = 0; i < n; i++) {
        // Rounds to a 32-byte entry so that the field offsets below line up. In an entry that
        // holds part of a long name, the same offsets hit other data, such as the sequence number
        // at 0 and the checksum at 13.
        size_t ent = w.root + (rng() % (span / 32)) * 32;
        static const int fields[] = {0, 1, 11, 12, 13, 20, 21, 26, 27, 28, 29, 30, 31};
        d.img[ent + fields[rng() % 13]] = rng() % 2 ? rb() : special();
      }
      break;
    }
    case 3: {  // subdirectory and file data areas hit at random
      for (int i = 0; i < 40; i++) d.img[w.data + rng() % (d.img.size() - w.data - kGuard * 512)] = rb();
      break;
    }
    default: {  // truncated image
      // Rounding down to whole sectors keeps at least sector 0 and drops at least one sector. A
      // small cut may shorten only the guard.
      size_t keep = 512 + rng() % (d.img.size() - 512);
      d.img.resize(keep / 512 * 512);
      break;
    }
  }
}

class Damage : public ::testing::TestWithParam<std::pair<LBA_t, BYTE>> {};

TEST_P(Damage, MutatedVolumesGiveErrorsNeverFaults) {
  Populated base(GetParam().first, GetParam().second);
  const Where w = layout(base.disk);
  alarm(120);  // a hang ends the program
  int mounted = 0, refused = 0;
  for (int seed = 0; seed < 150; seed++) {
    // The sector count is mixed in so that each volume size gets its own sequence. The seed
    // printed on failure is enough to repeat a case.
    std::mt19937 rng((unsigned)seed * 2654435761u + GetParam().first);
    RamDisk d = base.disk;
    mutate(d, w, rng, seed % 5);
    // Seed 7, for example, first gets directory damage (7 % 5 is 2) and then FAT damage (7 / 7 % 4
    // is 1).
    if (seed % 7 == 0) mutate(d, w, rng, (seed / 7) % 4);  // two kinds at once
    std::vector<uint8_t> guard(d.img.begin(), d.img.begin() + 512);
    size_t vol_end = (size_t)(1 + base.vol_sectors) * 512;
    std::vector<uint8_t> after;
    // Taken after the damage, because truncation can cut into the guard. If the image ends before
    // the guard, this stays empty and the comparison below is skipped.
    if (d.img.size() > vol_end) after.assign(d.img.begin() + (long)vol_end, d.img.end());
    d.write_lo = 1;
    d.write_hi = 1 + base.vol_sectors;
    FATFS fs{};
    fs.drv = &d;
    fs.part = 1;
    FRESULT r = f_mount(&fs);
    if (r == FR_OK) {
      mounted++;
      exercise(&fs);
      // A second mount after the damage was worked on.
      if (f_mount(&fs) == FR_OK) exercise(&fs);
    } else {
      refused++;
      EXPECT_TRUE(r == FR_NO_FILESYSTEM || r == FR_DISK_ERR || r == FR_INT_ERR) << "seed " << seed << ": " << r;
    }
    EXPECT_FALSE(d.wrote_outside) << "seed " << seed;
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), d.img.begin())) << "seed " << seed;
    if (!after.empty()) {
      EXPECT_TRUE(std::equal(after.begin(), after.end(), d.img.begin() + (long)vol_end)) << "seed " << seed;
    }
  }
  // Cancels the timer, which would otherwise end the program during a later test.
  alarm(0);
  // Both outcomes occur: the generator is neither too gentle nor too rough.
  EXPECT_GT(mounted, 20);
  EXPECT_GT(refused, 10);
}

// At 512 bytes a cluster, the sizes give FAT12, FAT16 and FAT32 in turn, so each entry width and
// both kinds of root directory are damaged.
INSTANTIATE_TEST_SUITE_P(Types, Damage,
                         ::testing::Values(std::pair<LBA_t, BYTE>{2048, FM_ANY}, std::pair<LBA_t, BYTE>{9000, FM_ANY},
                                           std::pair<LBA_t, BYTE>{70000, FM_FAT32}));

// Hand-made damage with the answer it must give.
struct Hurt {
  const char *what;
  // Edits the image directly, behind the engine's back. fs must still be mounted from before the
  // damage, as the helpers below take their offsets from it.
  void (*apply)(FATFS *fs, RamDisk &d);
  FRESULT mount;     // result of the mount
  const char *path;  // then opened and read to the end
  FRESULT read;      // result of the open or of the first failing read
};

// Searches the 512 fixed root entries for a raw 11-byte name, padded with spaces and without a
// dot. Returns the entry's byte offset in the image, or records a failure and returns 0.
size_t entry_of(FATFS *fs, RamDisk &d, const char *sfn) {
  size_t root = (size_t)fs->root_base * 512;
  for (size_t i = 0; i < 512; i++) {
    if (memcmp(d.img.data() + root + i * 32, sfn, 11) == 0) return root + i * 32;
  }
  ADD_FAILURE() << "no entry " << sfn;
  return 0;
}

// Changes the first FAT copy only. Entries are two bytes, low byte first: cluster 5 is at bytes 10
// and 11 of the FAT.
void set_fat16(FATFS *fs, RamDisk &d, unsigned c, unsigned v) {
  size_t at = (size_t)fs->fatbase * 512 + c * 2;
  d.img[at] = (uint8_t)v;
  d.img[at + 1] = (uint8_t)(v >> 8);
}

unsigned first_cluster(FATFS *fs, RamDisk &d, const char *sfn) {
  size_t e = entry_of(fs, d, sfn);
  return d.img[e + 26] | d.img[e + 27] << 8;
}

// These volumes have no partition table, so the boot sector is at image offset 0. The chain cases
// count on /big.bin filling six clusters in a row, c to c + 5, as it does on a fresh volume.
const Hurt kHurts[] = {
    {"cluster size not a power of two", [](FATFS *, RamDisk &d) { d.img[13] = 3; }, FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"sector size 1024", [](FATFS *, RamDisk &d) { d.img[12] = 4; }, FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"no FAT copies", [](FATFS *, RamDisk &d) { d.img[16] = 0; }, FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"more sectors than the disk",
     [](FATFS *, RamDisk &d) {
       // Sets the 16-bit sector count to 0x4000, which is 16384 on a disk of 9000 sectors.
       d.img[19] = 0;
       d.img[20] = 0x40;
     },
     FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"FAT too small for the clusters",
     [](FATFS *, RamDisk &d) {
       // One FAT sector holds 256 16-bit entries, far fewer than the clusters of this volume.
       d.img[22] = 1;
       d.img[23] = 0;
     },
     FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"no signature", [](FATFS *, RamDisk &d) { d.img[510] = 0; }, FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"truncated image", [](FATFS *, RamDisk &d) { d.img.resize(512 * 100); }, FR_NO_FILESYSTEM, nullptr, FR_OK},
    {"chain loops on itself",
     [](FATFS *fs, RamDisk &d) {
       unsigned c = first_cluster(fs, d, "BIG     BIN");
       set_fat16(fs, d, c + 3, c + 1);
     },
     FR_OK, "/big.bin", FR_OK},  // the size ends the read: the loop gives repeated data, no hang
    {"chain ends early",
     [](FATFS *fs, RamDisk &d) {
       // The chain now ends after four clusters, 2048 bytes, while the entry still claims 3072.
       unsigned c = first_cluster(fs, d, "BIG     BIN");
       set_fat16(fs, d, c + 3, 0xFFFF);
     },
     FR_OK, "/big.bin", FR_INT_ERR},
    {"chain leaves the volume",
     [](FATFS *fs, RamDisk &d) {
       // 0xFF00 is 65280: far past the last cluster here, yet below the end-of-chain marks that
       // start at 0xFFF8.
       unsigned c = first_cluster(fs, d, "BIG     BIN");
       set_fat16(fs, d, c + 2, 0xFF00);
     },
     FR_OK, "/big.bin", FR_INT_ERR},
    {"chain through a free cluster",
     [](FATFS *fs, RamDisk &d) {
       unsigned c = first_cluster(fs, d, "BIG     BIN");
       set_fat16(fs, d, c + 2, 0);
     },
     FR_OK, "/big.bin", FR_INT_ERR},
    {"entry points past the last cluster",
     [](FATFS *fs, RamDisk &d) {
       size_t e = entry_of(fs, d, "BIG     BIN");
       d.img[e + 26] = 0xF0;
       d.img[e + 27] = 0xFF;
     },
     FR_OK, "/big.bin", FR_INT_ERR},
    {"size larger than the volume",
     [](FATFS *fs, RamDisk &d) {
       // Changes the top byte of the size, so 3072 becomes 0x7F000C00. The read must fail where
       // the chain ends.
       size_t e = entry_of(fs, d, "BIG     BIN");
       d.img[e + 31] = 0x7F;
     },
     FR_OK, "/big.bin", FR_INT_ERR},
    {"directory chain loops",
     [](FATFS *fs, RamDisk &d) {
       unsigned c = first_cluster(fs, d, "SUB        ");
       set_fat16(fs, d, c, c);
     },
     FR_OK, "/sub/nothing", FR_NO_FILE},
    {"directory entry is a file's cluster",
     [](FATFS *fs, RamDisk &d) {
       size_t e = entry_of(fs, d, "SUB        ");
       unsigned c = first_cluster(fs, d, "BIG     BIN");
       d.img[e + 26] = (uint8_t)c;
       d.img[e + 27] = (uint8_t)(c >> 8);
     },
     FR_OK, "/sub/x", FR_NO_FILE},
};

TEST(Damage, HandMadeCasesGiveTheirErrors) {
  for (const Hurt &h : kHurts) {
    Vol v(9000);
    format(v, FM_ANY | FM_SFD, 512);
    ASSERT_EQ(write_file(&v.fs, "/big.bin", random_bytes(5, 512 * 6)), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/sub"), FR_OK);
    h.apply(&v.fs, v.disk);
    // Mounting again makes the engine take its state from the damaged image.
    FRESULT r = f_mount(&v.fs);
    EXPECT_EQ(r, h.mount) << h.what;
    if (r != FR_OK || h.path == nullptr) continue;
    FIL f;
    r = f_open(&v.fs, &f, h.path, FA_READ);
    if (r == FR_OK) {
      char buf[700];
      UINT n = 1;
      size_t total = 0;
      while (r == FR_OK && n > 0) {
        r = f_read(&f, buf, sizeof buf, &n);
        total += n;
      }
      // Neither a loop nor an inflated size may yield more than the six clusters that were
      // written.
      EXPECT_LE(total, 512u * 6) << h.what;
      f_close(&f);
    }
    EXPECT_EQ(r, h.read) << h.what;
    // Runs after expected read errors too: an error must leave the volume usable for further
    // calls.
    exercise(&v.fs);
  }
}

}  // namespace

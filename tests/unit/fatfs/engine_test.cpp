// The engine's calls on small volumes, with fsck.fat and mtools as judges.

#include <unistd.h>

#include <algorithm>
#include <set>

#include "fat_support.h"

namespace {

// Collects names in a set, so callers compare without regard to directory order. A name listed
// twice would show only once.
std::set<std::string> list_dir(FATFS *fs, const char *path) {
  std::set<std::string> names;
  DIR d;
  EXPECT_EQ(f_opendir(fs, &d, path), FR_OK) << path;
  FILINFO fi;
  while (f_readdir(&d, &fi) == FR_OK && fi.fname[0] != 0) names.insert(fi.fname);
  f_closedir(&d);
  return names;
}

// An au of 0 leaves the cluster size to the engine. The type is compared only when the result is
// FR_OK.
struct FormatCase {
  size_t sectors;
  BYTE opt;
  DWORD au;
  FRESULT result;
  BYTE type;
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, ChoosesTypeAndPassesFsck) {
  const FormatCase &c = GetParam();
  Vol v(c.sectors);
  // Cases that expect an error end here once the code matches, as there is no volume to mount.
  ASSERT_EQ(f_mkfs(&v.fs, c.opt, c.au, nullptr, 0), c.result);
  if (c.result != FR_OK) return;
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  EXPECT_EQ(v.fs.fat_type, c.type);
  DWORD nfree = 0;
  ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
  // n_fatent includes entries 0 and 1, which stand for no cluster. On FAT32 the root directory
  // also takes one cluster, so a fresh volume has one fewer free.
  EXPECT_EQ(nfree, v.fs.n_fatent - 2 - (c.type == FS_FAT32 ? 1 : 0));
  ASSERT_EQ(write_file(&v.fs, "/hello.txt", "hi\n"), FR_OK);
  ToolRun r = fsck(v.disk, 0, true);
  EXPECT_EQ(r.status, 0) << r.out;
  // The width reported by fsck.fat is a second opinion on the type, independent of the engine's
  // own fat_type.
  EXPECT_NE(r.out.find(c.type == FS_FAT32   ? "32 bit entries"
                       : c.type == FS_FAT16 ? "16 bit entries"
                                            : "12 bit entries"),
            std::string::npos)
      << r.out;
}

// The type follows from the cluster count: 5944 sectors in 4096-byte clusters give at most 743,
// which is FAT12. Near the limit the choice affects itself, as 16-bit entries need a larger FAT
// and leave fewer clusters. FAT32 needs at least 65525 clusters, so 2048 sectors cannot hold it,
// and 1536 is refused because it is not a power of two.
INSTANTIATE_TEST_SUITE_P(Table, Format,
                         ::testing::Values(FormatCase{2048, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT12},
                                           FormatCase{5944, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16},
                                           FormatCase{5944, FM_FAT | FM_SFD, 4096, FR_OK, FS_FAT12},
                                           FormatCase{4200, FM_FAT | FM_SFD, 512, FR_OK, FS_FAT16},
                                           FormatCase{4131, FM_FAT | FM_SFD, 512, FR_OK,
                                                      FS_FAT12},  // between FAT12 and FAT16
                                           FormatCase{70000, FM_FAT32 | FM_SFD, 512, FR_OK, FS_FAT32},
                                           FormatCase{70000, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32},
                                           FormatCase{2048, FM_FAT32 | FM_SFD, 0, FR_MKFS_ABORTED, 0},
                                           FormatCase{32, FM_ANY | FM_SFD, 0, FR_MKFS_ABORTED, 0},
                                           FormatCase{2048, FM_ANY | FM_SFD, 1536, FR_INVALID_PARAMETER, 0}));

TEST(Format, OptionTwoOnWholeDeviceWritesPartitionTable) {
  Vol v(70000);
  // Without FM_SFD, and with part still 0, formatting creates a partition table and puts the
  // volume behind it.
  ASSERT_EQ(f_mkfs(&v.fs, FM_FAT32, 512, nullptr, 0), FR_OK);
  EXPECT_EQ(v.disk.img[510], 0x55);
  EXPECT_EQ(v.disk.img[446 + 4], 0x0C);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);  // part 0 finds the first partition
  EXPECT_EQ(v.fs.fat_type, FS_FAT32);
  EXPECT_GT(v.fs.vol_base, 0u);
  ASSERT_EQ(write_file(&v.fs, "f", "x"), FR_OK);
  // fsck must be given the byte offset of the volume, as sector 0 now holds the table.
  ToolRun r = fsck(v.disk, (size_t)v.fs.vol_base * 512);
  EXPECT_EQ(r.status, 0) << r.out;
}

// The board's drive: a one-entry partition table in sector 0 that must not
// be written, the volume in partition 1.
TEST(Format, InsideExistingPartitionWritesOnlyThere) {
  const LBA_t n = 5944;
  Vol v(n + 1);
  uint8_t *mbr = v.disk.img.data();
  mbr[446 + 4] = 0x06;
  mbr[446 + 8] = 1;
  // The count 5944 is 0x1738, stored low byte first as 0x38, 0x17. The upper two bytes stay zero
  // because it fits in 16 bits.
  mbr[446 + 12] = n & 0xFF;
  mbr[446 + 13] = n >> 8;
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  std::vector<uint8_t> sector0(mbr, mbr + 512);
  v.fs.part = 1;
  // From here on a write to sector 0 sets wrote_outside. The byte comparison with the saved copy
  // below checks the same rule a second way.
  v.disk.write_lo = 1;
  ASSERT_EQ(f_mkfs(&v.fs, FM_ANY, 0, nullptr, 0), FR_OK);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  EXPECT_EQ(v.fs.vol_base, 1u);
  ASSERT_EQ(f_setlabel(&v.fs, "TAMARDISK"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "/.fseventsd"), FR_OK);
  ASSERT_EQ(write_file(&v.fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
  EXPECT_FALSE(v.disk.wrote_outside);
  EXPECT_TRUE(std::equal(sector0.begin(), sector0.end(), v.disk.img.begin()));
  ToolRun r = fsck(v.disk, 512);
  EXPECT_EQ(r.status, 0) << r.out;
  // A partition number with no entry.
  v.fs.part = 2;
  EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
  // Formatting must not invent an entry for a partition that the table doesn't have.
  EXPECT_EQ(f_mkfs(&v.fs, FM_ANY, 0, nullptr, 0), FR_MKFS_ABORTED);
}

// Gives each test a fresh volume with 512-byte clusters, so a cluster is one sector and the
// expected cluster counts are easy to work out. With 4096 sectors it is FAT12, whose root
// directory has a fixed size.
class Small : public ::testing::Test {
 protected:
  Vol v{4096};
  FATFS *fs = &v.fs;
  void SetUp() override { format(v, FM_ANY | FM_SFD, 512); }
  // Every test in this group also has to leave a volume that fsck accepts, which catches lost
  // clusters and wrong sizes the test itself didn't look for.
  void TearDown() override {
    ToolRun r = fsck(v.disk);
    EXPECT_EQ(r.status, 0) << r.out;
  }
};

TEST_F(Small, FilesReadBackAcrossSectorsAndClusters) {
  // The sizes sit on and beside the 512-byte edge, where a new cluster is needed or not. An empty
  // file has no cluster, and 70000 bytes need a chain of 137.
  for (size_t n : {0u, 1u, 511u, 512u, 513u, 1024u, 5000u, 70000u}) {
    std::string name = "/f" + std::to_string(n);
    std::string data = random_bytes((uint32_t)n, n);
    ASSERT_EQ(write_file(fs, name.c_str(), data), FR_OK);
    EXPECT_EQ(read_file(fs, name.c_str()), data) << n;
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, name.c_str(), &fi), FR_OK);
    EXPECT_EQ(fi.fsize, n);
    // The exact stamp can be expected only because the engine's time comes from a fixed source in
    // these tests.
    EXPECT_EQ(fi.fdate, 0x4921);
    EXPECT_EQ(fi.ftime, 0x8571);
  }
}

TEST_F(Small, SeekWriteReadAndGapsReadAsZero) {
  FIL f;
  ASSERT_EQ(f_open(fs, &f, "/s.bin", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
  std::string a = random_bytes(1, 700);
  UINT n;
  ASSERT_EQ(f_write(&f, a.data(), 700, &n), FR_OK);
  ASSERT_EQ(f_lseek(&f, 3000), FR_OK);  // beyond the end: the gap is zeros
  EXPECT_EQ(f_size(&f), 3000u);
  ASSERT_EQ(f_write(&f, "END", 3, &n), FR_OK);
  ASSERT_EQ(f_lseek(&f, 100), FR_OK);
  // Overwriting inside the file must leave its size at 3003.
  ASSERT_EQ(f_write(&f, "mid", 3, &n), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  // 700 bytes of data, 2300 zeros up to position 3000 and 3 bytes at the end make 3003.
  std::string want = a + std::string(2300, '\0') + "END";
  want.replace(100, 3, "mid");
  EXPECT_EQ(read_file(fs, "/s.bin"), want);
  // Read-only: seeking past the end stops at the end; writing is refused.
  ASSERT_EQ(f_open(fs, &f, "/s.bin", FA_READ), FR_OK);
  ASSERT_EQ(f_lseek(&f, 99999), FR_OK);
  EXPECT_EQ(f_tell(&f), 3003u);
  EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
  ASSERT_EQ(f_close(&f), FR_OK);
  // The first close invalidates the handle, so a second one is reported and does no work.
  EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
  // Append mode starts at the end.
  ASSERT_EQ(f_open(fs, &f, "/s.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
  ASSERT_EQ(f_write(&f, "++", 2, &n), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(read_file(fs, "/s.bin"), want + "++");
  // Truncating at the position frees the clusters after it (fsck checks the
  // chain length against the size at the end of the test).
  DWORD before, after;
  ASSERT_EQ(f_getfree(fs, &before), FR_OK);
  ASSERT_EQ(f_open(fs, &f, "/s.bin", FA_WRITE), FR_OK);
  ASSERT_EQ(f_lseek(&f, 600), FR_OK);
  // Cuts at the current position, so the seek to 600 decides the new size.
  ASSERT_EQ(f_truncate(&f), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_getfree(fs, &after), FR_OK);
  EXPECT_EQ(after - before, 4u);  // 3005 bytes took 6 clusters, 600 take 2
  // 100 bytes, the 3 of "mid" and 497 more make 600, all within the first 700 bytes written.
  EXPECT_EQ(read_file(fs, "/s.bin"), a.substr(0, 100) + "mid" + a.substr(103, 497));
}

TEST_F(Small, OpenModesAndTheirErrors) {
  FIL f;
  EXPECT_EQ(f_open(fs, &f, "/none", FA_READ), FR_NO_FILE);
  // A missing last part gives FR_NO_FILE, while a missing directory on the way gives FR_NO_PATH. A
  // file used as a directory, as in "/a/b" below, also counts as a bad path.
  EXPECT_EQ(f_open(fs, &f, "/nodir/x", FA_READ), FR_NO_PATH);
  ASSERT_EQ(write_file(fs, "/a", "old"), FR_OK);
  EXPECT_EQ(f_open(fs, &f, "/a", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
  EXPECT_EQ(f_open(fs, &f, "/a/b", FA_READ), FR_NO_PATH);
  ASSERT_EQ(f_mkdir(fs, "/d"), FR_OK);
  // A directory can't be opened as a file. Reading reports that there is no such file, while
  // creating over it is denied so that the directory isn't replaced.
  EXPECT_EQ(f_open(fs, &f, "/d", FA_READ), FR_NO_FILE);
  EXPECT_EQ(f_open(fs, &f, "/d", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
  EXPECT_EQ(f_open(fs, &f, "/", FA_READ), FR_INVALID_NAME);
  ASSERT_EQ(write_file(fs, "/a", "new!"), FR_OK);  // create-always truncates
  EXPECT_EQ(read_file(fs, "/a"), "new!");
  // Unlike create-always, this mode keeps an existing file, so the size is still the 4 bytes of
  // "new!".
  ASSERT_EQ(f_open(fs, &f, "/a", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
  EXPECT_EQ(f_size(&f), 4u);
  f_close(&f);
}

TEST_F(Small, NamesLongShortAndInvalid) {
  const char *names[] = {"README.TXT",
                         "readme2.txt",
                         "Mixed Case Name.text",
                         "a.b.c.d",
                         "trailing dots...",
                         "été.txt",
                         "\xF0\x9F\x98\x80.emoji",
                         ".hidden",
                         "x+y=z;[1]",
                         "averyveryverylongnamethatgoesonandon_and_on_and_on_1234567890.data"};
  std::set<std::string> want;
  for (const char *n : names) {
    std::string path = std::string("/") + n;
    // Each file contains its own name, so a later lookup by another spelling shows which file it
    // really found.
    ASSERT_EQ(write_file(fs, path.c_str(), n), FR_OK) << n;
    std::string shown = n;
    // Dots at the end are dropped when the file is created, so the listing shows the name without
    // them.
    if (shown == "trailing dots...") shown = "trailing dots";
    want.insert(shown);
  }
  EXPECT_EQ(list_dir(fs, "/"), want);
  // Lookups ignore case, and short aliases find their files.
  EXPECT_EQ(read_file(fs, "/readme.txt"), "README.TXT");
  EXPECT_EQ(read_file(fs, "/MIXED CASE NAME.TEXT"), "Mixed Case Name.text");
  FILINFO fi;
  ASSERT_EQ(f_stat(fs, "/Mixed Case Name.text", &fi), FR_OK);
  // The alias drops spaces, turns to capitals, keeps six characters before "~1" and cuts the
  // extension to three.
  EXPECT_STREQ(fi.altname, "MIXEDC~1.TEX");
  EXPECT_EQ(read_file(fs, "/MIXEDC~1.TEX"), "Mixed Case Name.text");
  ASSERT_EQ(f_stat(fs, "/readme2.txt", &fi), FR_OK);
  EXPECT_STREQ(fi.fname, "readme2.txt");  // a short name with lower-case marks
  EXPECT_STREQ(fi.altname, "README2.TXT");
  FIL f;
  // Besides reserved characters the list has a control character, a UTF-8 sequence that breaks off
  // after its first byte, and "..". Only failure is required, not a certain error code.
  for (const char *bad : {"/a*b", "/q?", "/<x>", "/a:b", "/pipe|", "/quote\"", "/ctl\x01", "/\xC3", "/.."}) {
    EXPECT_NE(f_open(fs, &f, bad, FA_WRITE | FA_CREATE_NEW), FR_OK) << bad;
  }
  // 255 characters is the longest name allowed. One more must be refused, and the limit itself
  // must work.
  std::string too_long = "/" + std::string(256, 'n');
  EXPECT_EQ(f_open(fs, &f, too_long.c_str(), FA_WRITE | FA_CREATE_NEW), FR_INVALID_NAME);
  std::string longest = "/" + std::string(255, 'n');
  ASSERT_EQ(write_file(fs, longest.c_str(), "ok"), FR_OK);
  EXPECT_EQ(read_file(fs, longest.c_str()), "ok");
  // mtools sees the same names.
  std::string img = save_image(v.disk);
  // mdir reads the long names by itself, so a mistake that the engine makes both when writing and
  // when reading would show here.
  ToolRun r = mtool(img, "mdir -a ::/");
  unlink(img.c_str());
  EXPECT_NE(r.out.find("Mixed Case Name.text"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("averyveryverylongnamethatgoesonandon"), std::string::npos) << r.out;
}

TEST_F(Small, DirectoriesPathsAndCwd) {
  ASSERT_EQ(f_mkdir(fs, "/a"), FR_OK);
  ASSERT_EQ(f_mkdir(fs, "/a/Long Sub Dir"), FR_OK);
  EXPECT_EQ(f_mkdir(fs, "/a"), FR_EXIST);
  EXPECT_EQ(f_mkdir(fs, "/x/y"), FR_NO_PATH);
  ASSERT_EQ(f_chdir(fs, "a/Long Sub Dir"), FR_OK);
  char cwd[97];
  ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
  EXPECT_STREQ(cwd, "/a/Long Sub Dir");
  // The path has 15 characters and needs 16 bytes with its end mark, so 8 bytes must give an error
  // and not a cut path.
  EXPECT_EQ(f_getcwd(fs, cwd, 8), FR_NOT_ENOUGH_CORE);
  ASSERT_EQ(write_file(fs, "rel.txt", "r"), FR_OK);
  EXPECT_EQ(read_file(fs, "/a/long sub dir/rel.txt"), "r");
  EXPECT_EQ(read_file(fs, "../Long Sub Dir/./rel.txt"), "r");
  // The two ".." steps lead up to the root, and the doubled slash counts as one.
  EXPECT_EQ(read_file(fs, "../../a//Long Sub Dir/rel.txt"), "r");
  ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
  ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
  EXPECT_STREQ(cwd, "/a");
  EXPECT_EQ(f_chdir(fs, "nothere"), FR_NO_PATH);
  ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
  ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
  EXPECT_STREQ(cwd, "/");
  EXPECT_EQ(f_unlink(fs, "/a"), FR_DENIED);  // not empty
  ASSERT_EQ(f_chdir(fs, "/a/Long Sub Dir"), FR_OK);
  ASSERT_EQ(f_unlink(fs, "rel.txt"), FR_OK);
  // The directory is empty by now, so the refusal comes only from its being the current one.
  // Removing it would leave relative paths starting from freed clusters.
  EXPECT_EQ(f_unlink(fs, "/a/Long Sub Dir"), FR_DENIED);  // the current directory
  ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
  ASSERT_EQ(f_unlink(fs, "/a/Long Sub Dir"), FR_OK);
  ASSERT_EQ(f_unlink(fs, "/a"), FR_OK);
  EXPECT_EQ(f_unlink(fs, "/a"), FR_NO_FILE);
  EXPECT_EQ(list_dir(fs, "/"), std::set<std::string>{});
  DIR d;
  EXPECT_EQ(f_opendir(fs, &d, "/missing"), FR_NO_PATH);
}

TEST_F(Small, DirectoryGrowsBeyondOneCluster) {
  ASSERT_EQ(f_mkdir(fs, "/many"), FR_OK);
  std::set<std::string> want;
  // Each name has 14 to 16 characters, which takes two long-name entries and one short entry. That
  // makes 360 entries, plus "." and "..", at 16 to a cluster: the directory grows to 23 clusters.
  // All names also share the start of their short alias, so the engine must find a different one
  // each time.
  for (int i = 0; i < 120; i++) {
    std::string n = "entry number " + std::to_string(i);
    ASSERT_EQ(write_file(fs, ("/many/" + n).c_str(), n), FR_OK);
    want.insert(n);
  }
  EXPECT_EQ(list_dir(fs, "/many"), want);
  EXPECT_EQ(read_file(fs, "/many/entry number 77"), "entry number 77");
}

TEST_F(Small, RenameFilesAndDirectories) {
  ASSERT_EQ(f_mkdir(fs, "/src"), FR_OK);
  ASSERT_EQ(f_mkdir(fs, "/src/inner"), FR_OK);
  ASSERT_EQ(f_mkdir(fs, "/dst"), FR_OK);
  ASSERT_EQ(write_file(fs, "/src/inner/f.txt", "payload"), FR_OK);
  ASSERT_EQ(write_file(fs, "/other", "o"), FR_OK);
  EXPECT_EQ(f_rename(fs, "/other", "/src/inner/f.txt"), FR_EXIST);
  EXPECT_EQ(f_rename(fs, "/nothing", "/x"), FR_NO_FILE);
  // Moving a directory below itself would cut it off from the root, so both the deep and the
  // direct form must be refused.
  EXPECT_EQ(f_rename(fs, "/src", "/src/inner/moved"), FR_INVALID_NAME);
  EXPECT_EQ(f_rename(fs, "/src", "/src/x"), FR_INVALID_NAME);
  ASSERT_EQ(f_rename(fs, "/src/inner", "/dst/Inner Renamed"), FR_OK);
  EXPECT_EQ(read_file(fs, "/dst/Inner Renamed/f.txt"), "payload");
  // f_getcwd after ".." shows where the moved directory's parent link leads. It has to be /dst and
  // no longer /src.
  ASSERT_EQ(f_chdir(fs, "/dst/Inner Renamed"), FR_OK);
  ASSERT_EQ(f_chdir(fs, ".."), FR_OK);  // ".." was updated
  char cwd[97];
  ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
  EXPECT_STREQ(cwd, "/dst");
  // The new name matches the old one when case is ignored, so the check for an existing target
  // must not take the file itself for a clash.
  ASSERT_EQ(f_rename(fs, "/other", "/OTHER"), FR_OK);  // a change of case only
  EXPECT_EQ(list_dir(fs, "/"), (std::set<std::string>{"OTHER", "dst", "src"}));
  EXPECT_EQ(list_dir(fs, "/src"), std::set<std::string>{});
}

TEST_F(Small, LabelAndSerial) {
  // Room for the longest label, 11 characters, and its end mark.
  char label[12];
  DWORD vsn = 0;
  ASSERT_EQ(f_getlabel(fs, label, &vsn), FR_OK);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(vsn, 0x1234ABCDu);
  // Labels are stored in capitals, so the lower-case name comes back changed.
  ASSERT_EQ(f_setlabel(fs, "tamardisk"), FR_OK);
  ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
  EXPECT_STREQ(label, "TAMARDISK");
  // This has 12 characters with the space, one more than a label can hold. The next one is refused
  // for its dot.
  EXPECT_EQ(f_setlabel(fs, "TWELVE CHARS"), FR_INVALID_NAME);
  EXPECT_EQ(f_setlabel(fs, "A.B"), FR_INVALID_NAME);
  std::string img = save_image(v.disk);
  ToolRun r = mtool(img, "mlabel -s ::");
  unlink(img.c_str());
  EXPECT_NE(r.out.find("TAMARDISK"), std::string::npos) << r.out;
  ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
  ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
  EXPECT_STREQ(label, "");
}

TEST_F(Small, TimesAndFreeSpace) {
  ASSERT_EQ(write_file(fs, "/t", std::string(5000, 't')), FR_OK);
  FILINFO fi{};
  // The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0: 40 * 512 + 2 *
  // 32 + 29 is 20573.
  fi.fdate = (WORD)((2020 - 1980) << 9 | 2 << 5 | 29);
  // Seconds are stored in units of two, so 15 stands for 30 seconds.
  fi.ftime = (WORD)(13 << 11 | 14 << 5 | 15);
  ASSERT_EQ(f_utime(fs, "/t", &fi), FR_OK);
  FILINFO got;
  ASSERT_EQ(f_stat(fs, "/t", &got), FR_OK);
  EXPECT_EQ(got.fdate, fi.fdate);
  EXPECT_EQ(got.ftime, fi.ftime);
  DWORD before, after;
  ASSERT_EQ(f_getfree(fs, &before), FR_OK);
  ASSERT_EQ(f_unlink(fs, "/t"), FR_OK);
  ASSERT_EQ(f_getfree(fs, &after), FR_OK);
  EXPECT_EQ(after - before, 10u);  // 5000 bytes in 512-byte clusters
}

TEST_F(Small, DiskFullGivesShortWrites) {
  FIL f;
  ASSERT_EQ(f_open(fs, &f, "/big", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  // 3333 is not a multiple of the cluster size, so the volume is likely to fill up in the middle
  // of a write.
  std::string chunk = random_bytes(9, 3333);
  UINT bw = 0;
  size_t total = 0;
  for (;;) {
    ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &bw), FR_OK);
    total += bw;
    // A full volume is not an error: f_write returns FR_OK and only the smaller count shows it.
    // Callers that look at the result alone would lose data.
    if (bw < chunk.size()) break;
  }
  ASSERT_EQ(f_close(&f), FR_OK);
  DWORD nfree;
  ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
  EXPECT_EQ(nfree, 0u);
  // The one file gets every cluster, as the fixed root directory takes none from the data area.
  EXPECT_EQ(total, (size_t)(fs->n_fatent - 2) * 512);
  // The root still has room for an entry, but a new directory needs a cluster of its own. After
  // the unlink below, the same kind of call succeeds.
  EXPECT_EQ(f_mkdir(fs, "/nospace"), FR_DENIED);
  FILINFO fi;
  ASSERT_EQ(f_stat(fs, "/big", &fi), FR_OK);
  EXPECT_EQ(fi.fsize, total);
  ASSERT_EQ(f_unlink(fs, "/big"), FR_OK);
  ASSERT_EQ(f_mkdir(fs, "/space"), FR_OK);
}

TEST_F(Small, RootDirectoryFillsUp) {
  // 512 fixed root entries: short names take one each.
  int made = 0;
  // More tries than entries, so the loop has to run into the limit. The files are empty, so
  // running out of clusters can't be what stops it.
  for (int i = 0; i < 600; i++) {
    char n[16];
    snprintf(n, sizeof n, "/F%d", i);
    FRESULT r = write_file(fs, n, "");
    if (r != FR_OK) {
      EXPECT_EQ(r, FR_DENIED);
      break;
    }
    made++;
  }
  EXPECT_EQ(made, 512);
}

TEST_F(Small, LinkMapReadsFragmentedFile) {
  // Interleave two files so that the second is fragmented.
  FIL a, b;
  ASSERT_EQ(f_open(fs, &a, "/a", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  ASSERT_EQ(f_open(fs, &b, "/b", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  std::string da = random_bytes(3, 512 * 8), db = random_bytes(4, 512 * 8 + 100);
  UINT n;
  // Each write fills exactly one cluster, so the files take turns: a, b, a, b. Only the last piece
  // of b, written after a has stopped, lands next to the one before it.
  for (int i = 0; i < 8; i++) {
    ASSERT_EQ(f_write(&a, da.data() + i * 512, 512, &n), FR_OK);
    ASSERT_EQ(f_write(&b, db.data() + i * 512, 512, &n), FR_OK);
  }
  ASSERT_EQ(f_write(&b, db.data() + 8 * 512, 100, &n), FR_OK);
  f_close(&a);
  f_close(&b);
  FIL f;
  ASSERT_EQ(f_open(fs, &f, "/b", FA_READ), FR_OK);
  DWORD small[2] = {2, 0};
  f.linkmap = small;
  // When the table is too small, the engine puts the size it needs into the first element, so a
  // caller can ask first and allocate afterwards.
  EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
  DWORD need = small[0];
  // One element holds the size, each of the eight runs takes two, and a last one ends the table:
  // 18 in all.
  EXPECT_EQ(need, 2u + 2 * 8);  // eight runs: seven single clusters, then two together
  std::vector<DWORD> tbl(need);
  tbl[0] = need;
  f.linkmap = tbl.data();
  ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
  // The order jumps back and forth. Position 4000 leaves 196 of the 4196 bytes and crosses into
  // the last cluster, 4196 is the end and gives 0, 1023 is one byte before a cluster edge and 2048
  // is on one.
  for (FSIZE_t pos : {4000ull, 0ull, 4196ull, 1023ull, 2048ull}) {
    ASSERT_EQ(f_lseek(&f, pos), FR_OK);
    char buf[600];
    UINT br;
    ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
    size_t want = std::min<size_t>(sizeof buf, db.size() - pos);
    ASSERT_EQ(br, want);
    EXPECT_EQ(std::string(buf, br), db.substr(pos, br)) << pos;
  }
  f_close(&f);
}

TEST(Engine, WriteProtectionAndDeviceErrors) {
  Vol v(2048);
  format(v, FM_ANY | FM_SFD);
  ASSERT_EQ(write_file(&v.fs, "/x", "data"), FR_OK);
  v.disk.protect = true;
  FIL f;
  EXPECT_EQ(f_open(&v.fs, &f, "/y", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_setlabel(&v.fs, "L"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_unlink(&v.fs, "/x"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_mkfs(&v.fs, FM_ANY | FM_SFD, 0, nullptr, 0), FR_WRITE_PROTECTED);
  // Protection stops changes only. The refused calls above must also have left the file as it was.
  EXPECT_EQ(read_file(&v.fs, "/x"), "data");
  v.disk.protect = false;
  v.disk.noinit = true;
  EXPECT_EQ(f_mount(&v.fs), FR_NOT_READY);
  v.disk.noinit = false;
  // The engine works with 512-byte sectors here, so a device that reports another size must fail
  // to mount.
  v.disk.sector_size = 4096;
  EXPECT_EQ(f_mount(&v.fs), FR_DISK_ERR);
  v.disk.sector_size = 512;
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  v.disk.fail_read_after = 0;
  // Makes the engine forget which sector its buffer holds. Otherwise the open might find what it
  // needs there and never reach the failing device.
  v.fs.winsect = 0xFFFFFFFF;
  EXPECT_EQ(f_open(&v.fs, &f, "/x", FA_READ), FR_DISK_ERR);
  v.disk.fail_read_after = -1;
  // A remount makes old handles stale.
  ASSERT_EQ(f_open(&v.fs, &f, "/x", FA_READ), FR_OK);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  char c;
  UINT br;
  // The handle was opened under the earlier mount, and that alone must invalidate it, even though
  // the volume is the same.
  EXPECT_EQ(f_read(&f, &c, 1, &br), FR_INVALID_OBJECT);
  EXPECT_EQ(f_mount(&v.fs), FR_OK);
  Vol blank(2048);
  EXPECT_EQ(f_mount(&blank.fs), FR_NO_FILESYSTEM);
}

TEST(Engine, FileRemovedWhileOpenIsNotWrittenBack) {
  Vol v(2048);
  format(v, FM_ANY | FM_SFD);
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "/gone", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  UINT bw;
  // Three bytes don't fill a sector, so the close still has work to do for this file.
  ASSERT_EQ(f_write(&f, "abc", 3, &bw), FR_OK);
  ASSERT_EQ(f_unlink(&v.fs, "/gone"), FR_OK);
  ASSERT_EQ(write_file(&v.fs, "/newer", "keep"), FR_OK);  // may take the freed entry
  // Closing would update the directory entry, which is now free or belongs to "/newer". The engine
  // must notice that and report an error, as writing would damage the other file.
  EXPECT_EQ(f_close(&f), FR_INT_ERR);
  EXPECT_EQ(read_file(&v.fs, "/newer"), "keep");
}

// Independent tools write, we read; we write, they read.
TEST(Tools, MtoolsAndOurEngineAgree) {
  // Missing tools fail the test and don't skip it, so a machine without them can't pass unnoticed.
  if (!have_tool("mcopy") || !have_tool("mkfs.fat")) {
    FAIL() << "mtools/dosfstools missing: tools/setup installs them";
  }
  for (const char *fat : {"12", "16", "32"}) {
    char name[] = "/tmp/fatxXXXXXX";
    int fd = mkstemp(name);
    close(fd);
    std::string img = name;
    // mkfs.fat counts in blocks of 1024 bytes. 40000 blocks are 80000 sectors, and with one sector
    // per cluster that is enough clusters for FAT32.
    std::string size = std::string(fat) == "32"   ? "-s 1 " + img + " 40000"
                       : std::string(fat) == "16" ? img + " 20000"
                                                  : img + " 2000";
    // mkstemp was needed only for a unique name. With -C, mkfs.fat creates the file itself and
    // won't overwrite an existing one.
    unlink(img.c_str());
    ToolRun mk = run_command("mkfs.fat", std::string("-C -F ") + fat + " -n TOOLVOL " + size);
    ASSERT_EQ(mk.status, 0) << mk.out;
    std::string host = img + ".src";
    std::string data = random_bytes(77, 123457);
    FILE *hf = fopen(host.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), hf);
    fclose(hf);
    ToolRun cp = mtool(img, "mcopy " + host + " \"::/Tool Written File.bin\"");
    ASSERT_EQ(cp.status, 0) << cp.out;
    ASSERT_EQ(mtool(img, "mmd ::/tooldir").status, 0);
    // Starts with an empty disk, as the image made by the tools replaces it on the next line.
    Vol v(0);
    v.disk.img = load_image(img);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    // mkfs.fat writes two FAT copies. The engine's changes below must reach both, or fsck.fat
    // would report that they differ.
    EXPECT_EQ(v.fs.fat_copies, 2);
    EXPECT_EQ(read_file(&v.fs, "/tool written file.bin"), data) << fat;
    char label[12];
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TOOLVOL");
    std::string ours = random_bytes(78, 70001);
    ASSERT_EQ(write_file(&v.fs, "/tooldir/Written By Engine.dat", ours), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/tool written file.bin"), FR_OK);
    ASSERT_EQ(f_setlabel(&v.fs, "OURS"), FR_OK);
    std::string back = save_image(v.disk);
    // With -n the check only reports and changes nothing, so mtype and mlabel then read exactly
    // what the engine wrote.
    ToolRun ck = run_command("fsck.fat", "-n " + back);
    EXPECT_EQ(ck.status, 0) << ck.out;
    ToolRun ty = mtool(back, "mtype \"::/tooldir/Written By Engine.dat\"");
    EXPECT_EQ(ty.status, 0);
    // Compares as a plain condition so that a failure prints only the size, not 70001 random
    // bytes.
    EXPECT_TRUE(ty.out == ours) << "mtype gave " << ty.out.size() << " bytes";
    ToolRun lb = mtool(back, "mlabel -s ::");
    EXPECT_NE(lb.out.find("OURS"), std::string::npos) << lb.out;
    ToolRun dir = mtool(back, "mdir ::/");
    // The deleted file must be gone for mdir as well, which covers its long-name entries and not
    // just the short one.
    EXPECT_EQ(dir.out.find("Tool Written"), std::string::npos) << dir.out;
    unlink(img.c_str());
    unlink(host.c_str());
    unlink(back.c_str());
  }
}

TEST(Tools, OurFormatListedByMdir) {
  for (auto [sectors, au] : {std::pair<size_t, DWORD>{2048, 0}, {5944, 0}, {70000, 512}}) {
    Vol v(sectors);
    // Only the largest volume is forced to FAT32, and its 512-byte clusters give it enough of
    // them. The other two let the engine choose the type and the cluster size.
    ASSERT_EQ(f_mkfs(&v.fs, sectors == 70000 ? FM_FAT32 | FM_SFD : FM_ANY | FM_SFD, au, nullptr, 0), FR_OK);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/settings.toml", ""), FR_OK);
    std::string img = save_image(v.disk);
    ToolRun r = mtool(img, "mdir ::/");
    EXPECT_EQ(r.status, 0) << r.out;
    // Looks for "code" alone because mdir prints the base name and the extension in separate
    // columns. "settings.toml" doesn't fit a short name, so finding it whole shows that its long
    // name is readable.
    EXPECT_NE(r.out.find("code"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("settings.toml"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<DIR>"), std::string::npos) << r.out;
    ToolRun t = mtool(img, "mtype ::/code.py");
    EXPECT_EQ(t.out, "print(\"Hello World!\")\n");
    unlink(img.c_str());
  }
}

}  // namespace

// Seeded random sequences of file operations on the engine and on a plain
// in-memory model of the tree; after each sequence the volume is mounted
// again, every directory and file must equal the model, and fsck.fat must
// find nothing to mend.

#include <map>
#include <random>
#include <vector>

#include "fat_support.h"

namespace {

// Folds ASCII letters only; the bytes of a name such as "ñandú" outside a-z stay as they are. The
// result is the key in MNode::kids, so "Notes" and "NOTES" are one entry.
std::string fold(const std::string &s) {
  std::string o = s;
  for (auto &c : o) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
  }
  return o;
}

// `name` keeps the spelling given at creation, which listings must return, while the map key is
// folded. Children are held by value, so copying a node copies its whole subtree.
struct MNode {
  bool dir = false;
  std::string name;
  std::string data;
  std::map<std::string, MNode> kids;  // by folded name
};

using Path = std::vector<std::string>;  // names from the root

struct Model {
  MNode root{true, "", "", {}};
  Path cwd;

  // The empty path finds the root. The pointer stays good while other entries are added or erased,
  // as std::map does not move its nodes, but not once the node itself or a directory above it is
  // erased.
  MNode *find(const Path &p) {
    MNode *n = &root;
    for (const auto &c : p) {
      auto it = n->kids.find(fold(c));
      if (it == n->kids.end()) return nullptr;
      n = &it->second;
    }
    return n;
  }
  // `cur` is the path of `n` on entry and again on return: each push is matched by a pop, so one
  // vector serves the whole walk.
  void collect(MNode *n, Path &cur, std::vector<Path> &out, bool dirs) {
    for (auto &kv : n->kids) {
      cur.push_back(kv.second.name);
      if (kv.second.dir == dirs) out.push_back(cur);
      if (kv.second.dir) collect(&kv.second, cur, out, dirs);
      cur.pop_back();
    }
  }
  std::vector<Path> all(bool dirs) {
    std::vector<Path> out;
    if (dirs) out.push_back({});
    Path cur;
    collect(&root, cur, out, dirs);
    return out;
  }
};

// Equal paths count as prefixes too, and the empty path (the root) is a prefix of every path.
// Callers that need "strictly below" also compare sizes.
bool is_prefix(const Path &a, const Path &b) {  // a is b or above it
  if (a.size() > b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

struct Geometry {
  const char *name;
  size_t sectors;
  BYTE opt;
  BYTE type;
  int ops;  // per sequence
};

class ModelTest : public ::testing::TestWithParam<std::tuple<Geometry, int>> {
 protected:
  // Both point into the test body's local Vol and are set before the first operation.
  Vol *v = nullptr;
  FATFS *fs = nullptr;
  Model m;
  std::mt19937 rng;
  int denied_full = 0;

  // `n` must be above 0. Every choice draws from the one generator, so adding, dropping or
  // reordering a draw changes the rest of the sequence for a given seed.
  int rnd(int n) { return (int)(rng() % (unsigned)n); }

  std::string new_name() {
    static const char *stems[] = {
        "a",           "b",       "data",       "Notes", "x1",
        "LOG",         "readme",  "Mixed Case", "ñandú", "long file name for testing purposes",
        "config.json", "img_0001"};
    static const char *exts[] = {"", ".txt", ".bin", ".PY", ".longextension", ".c"};
    // The bounds 12 and 6 must match the lengths of the two arrays. The pool is small so that
    // names recur, which leads to overwrites and FR_EXIST cases.
    std::string s = stems[rnd(12)];
    if (rnd(3) == 0) s += std::to_string(rnd(40));
    return s + exts[rnd(6)];
  }

  // The engine's path for `p`: relative to the current directory when it
  // lies below it (sometimes), else absolute.
  std::string path_of(const Path &p) {
    // With the current directory at /a, the path /a/b/c becomes "./b/c". The size test keeps out
    // the current directory itself.
    if (is_prefix(m.cwd, p) && p.size() > m.cwd.size() && rnd(2) == 0) {
      std::string s = ".";
      for (size_t i = m.cwd.size(); i < p.size(); i++) s += "/" + p[i];
      return s;
    }
    if (!m.cwd.empty() && rnd(4) == 0) {
      // Up to the root through "..", then down.
      std::string s;
      // From /a/b, the target /c becomes "../../c" and the root becomes "../..", once the last
      // slash is dropped.
      for (size_t i = 0; i < m.cwd.size(); i++) s += "../";
      for (const auto &c : p) s += c + "/";
      if (!s.empty()) s.pop_back();
      return s.empty() ? "/" : s;
    }
    std::string s;
    for (const auto &c : p) s += "/" + c;
    return s.empty() ? "/" : s;
  }

  DWORD free_clusters() {
    DWORD n = 0;
    EXPECT_EQ(f_getfree(fs, &n), FR_OK);
    return n;
  }

  // FR_DENIED where the model expects success is right only when the volume
  // (or a FAT12/16 root) has no room.
  // `needs`: clusters the operation may need at most (a new directory needs
  // its own and perhaps one more for its parent).
  void expect_full(FRESULT r, const Path &dir, const char *what, DWORD needs = 1) {
    if (r == FR_DENIED) {
      denied_full++;
      // A FAT12/16 root directory has a fixed number of entries, so it can be full while clusters
      // are free. A FAT32 root grows like other directories and gets no such excuse.
      bool root_full = dir.empty() && fs->fat_type != FS_FAT32;
      DWORD nfree = free_clusters();
      EXPECT_TRUE(nfree < needs || root_full) << what << ": denied with " << nfree << " clusters free";
    } else {
      EXPECT_EQ(r, FR_OK) << what;
    }
  }

  // An empty answer has two meanings: for directories it is the root, which is always in the list;
  // for files it means there are none, so callers must return early.
  Path pick(bool dirs) {
    auto all = m.all(dirs);
    if (all.empty()) return {};
    return all[rnd((int)all.size())];
  }

  std::string data_for(size_t n) { return random_bytes(rng(), n); }

  size_t some_size() {
    switch (rnd(8)) {
      case 0:
        return 0;
      case 1:
        return (size_t)rnd(600);
      case 2:
        // Exact multiples of 512, from 512 to 2048, make the data end on a sector edge.
        return 512 * (size_t)(1 + rnd(4));
      case 3:
        return (size_t)(20000 + rnd(50000));  // many clusters, across FAT sectors
      default:
        return (size_t)rnd(4000);
    }
  }

  // Writes `data` at the handle's position; applies what was written to
  // `node` from `pos`.
  void write_and_model(FIL *f, MNode *node, size_t pos, const std::string &data, const Path &dir) {
    UINT bw = 0;
    ASSERT_EQ(f_write(f, data.data(), (UINT)data.size(), &bw), FR_OK);
    // A full volume shows as FR_OK with a short count. The dummy path "-" is not empty, so the
    // root excuse does not apply and the volume must have no free cluster.
    if (bw < data.size()) expect_full(FR_DENIED, {"-"}, "short write");
    // Grow first, then overwrite: 10 bytes at position 5 of an 8-byte file resize it to 15 and
    // replace bytes 5 to 14.
    if (node->data.size() < pos + bw) node->data.resize(pos + bw, '\0');
    node->data.replace(pos, bw, data.substr(0, bw));
    (void)dir;
  }

  void op_create() {
    Path dir = pick(true);
    std::string nm = new_name();
    Path p = dir;
    p.push_back(nm);
    MNode *d = m.find(dir);
    MNode *ex = m.find(p);
    FIL f;
    FRESULT r = f_open(fs, &f, path_of(p).c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (ex != nullptr && ex->dir) {
      EXPECT_EQ(r, FR_DENIED);
      return;
    }
    if (ex == nullptr) {
      expect_full(r, dir, "create");
      if (r != FR_OK) return;
      MNode n;
      n.name = nm;
      // Points at the copy inside the map, not at the local `n`, so that the write below updates
      // the model.
      ex = &(d->kids[fold(nm)] = n);
    } else {
      ASSERT_EQ(r, FR_OK);
      // Only the content goes; the entry keeps its old name, as the engine is expected to reuse
      // the existing directory entry.
      ex->data.clear();
    }
    write_and_model(&f, ex, 0, data_for(some_size()), dir);
    EXPECT_EQ(f_close(&f), FR_OK);
  }

  void op_write_at(bool append) {
    Path p = pick(false);
    if (p.empty()) return;
    MNode *n = m.find(p);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, path_of(p).c_str(), append ? FA_WRITE | FA_OPEN_APPEND : FA_READ | FA_WRITE), FR_OK);
    // May lie up to 1499 bytes past the end, so that the seek has to extend the file.
    size_t pos = append ? n->data.size() : (size_t)rnd((int)n->data.size() + 1500);
    if (!append) {
      ASSERT_EQ(f_lseek(&f, pos), FR_OK);
      // On a full volume the seek still answers FR_OK but stops short, so the handle's own
      // position decides how far the model grows. The gap is modelled as zeros: a 1000-byte file
      // with a seek to 1800 gains 800 of them.
      if (f_tell(&f) != pos) {  // no room to grow that far
        expect_full(FR_DENIED, {"-"}, "seek");
        pos = (size_t)f_tell(&f);
      }
      if (n->data.size() < pos) n->data.resize(pos, '\0');
    }
    EXPECT_EQ(f_tell(&f), pos);
    write_and_model(&f, n, pos, data_for(rnd(5) == 0 ? some_size() : (size_t)rnd(2000)), {});
    EXPECT_EQ(f_close(&f), FR_OK);
  }

  void op_read() {
    Path p = pick(false);
    if (p.empty()) return;
    MNode *n = m.find(p);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, path_of(p).c_str(), FA_READ), FR_OK);
    size_t pos = (size_t)rnd((int)n->data.size() + 10);
    ASSERT_EQ(f_lseek(&f, pos), FR_OK);
    std::string buf(3000, '\0');
    UINT br = 0;
    ASSERT_EQ(f_read(&f, buf.data(), (UINT)buf.size(), &br), FR_OK);
    // `pos` can be up to 9 bytes past the end, where the read must give nothing.
    std::string want = pos < n->data.size() ? n->data.substr(pos, buf.size()) : "";
    EXPECT_EQ(buf.substr(0, br), want) << path_of(p) << " at " << pos;
    f_close(&f);
  }

  void op_rename() {
    bool dir = rnd(3) == 0;
    Path src = pick(dir);
    if (src.empty()) return;
    Path to = pick(true);
    std::string nm = rnd(3) == 0 ? src.back() : new_name();
    Path dst = to;
    dst.push_back(nm);
    // Skips renaming an entry to its own name, in any letter case, within its own directory. The
    // lookup of `dst` below would find the source itself and wrongly expect FR_EXIST.
    if (fold(dst.back()) == fold(src.back()) && is_prefix(to, src) && to.size() + 1 == src.size()) return;
    std::string sp = path_of(src), dp = path_of(dst);
    FRESULT r = f_rename(fs, sp.c_str(), dp.c_str());
    // This order sets which error is expected: moving /a to /a/b gives FR_EXIST if b is there, and
    // FR_INVALID_NAME otherwise.
    if (m.find(dst) != nullptr) {
      EXPECT_EQ(r, FR_EXIST) << sp << " -> " << dp;
      return;
    }
    if (dir && is_prefix(src, to)) {
      EXPECT_EQ(r, FR_INVALID_NAME) << sp << " -> " << dp;
      return;
    }
    expect_full(r, to, "rename");
    if (r != FR_OK) return;
    Path sdir(src.begin(), src.end() - 1);
    // Copied out before the erase, which destroys the original and its subtree. `to` can still be
    // found afterwards because a target inside the source was turned away above.
    MNode moved = m.find(sdir)->kids[fold(src.back())];
    m.find(sdir)->kids.erase(fold(src.back()));
    moved.name = nm;
    m.find(to)->kids[fold(nm)] = moved;
    // The current directory may have moved with it.
    if (dir && is_prefix(src, m.cwd)) {
      Path nc = dst;
      // With /a moved to /b/c, a current directory of /a/x becomes /b/c/x.
      nc.insert(nc.end(), m.cwd.begin() + (long)src.size(), m.cwd.end());
      m.cwd = nc;
    }
  }

  void op_remove(bool dir) {
    Path p = pick(dir);
    if (p.empty()) return;
    MNode *n = m.find(p);
    FRESULT r = f_unlink(fs, path_of(p).c_str());
    // Besides a directory with entries, the current directory and those above it must be refused.
    if (dir && (!n->kids.empty() || is_prefix(p, m.cwd))) {
      EXPECT_EQ(r, FR_DENIED);
      return;
    }
    ASSERT_EQ(r, FR_OK) << path_of(p);
    Path d(p.begin(), p.end() - 1);
    m.find(d)->kids.erase(fold(p.back()));
  }

  void op_mkdir() {
    Path dir = pick(true);
    std::string nm = new_name();
    Path p = dir;
    p.push_back(nm);
    FRESULT r = f_mkdir(fs, path_of(p).c_str());
    if (m.find(p) != nullptr) {
      EXPECT_EQ(r, FR_EXIST);
      return;
    }
    expect_full(r, dir, "mkdir", 2);
    if (r != FR_OK) return;
    MNode n;
    n.dir = true;
    n.name = nm;
    m.find(dir)->kids[fold(nm)] = n;
  }

  void op_chdir() {
    Path p = pick(true);
    ASSERT_EQ(f_chdir(fs, path_of(p).c_str()), FR_OK);
    m.cwd = p;
    char cwd[300];
    std::string want;
    for (const auto &c : p) want += "/" + c;
    if (want.empty()) want = "/";
    // The terminating zero needs a byte as well: a path of 299 characters fits, one of 300 does
    // not.
    if (want.size() + 1 > sizeof cwd) {
      EXPECT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_NOT_ENOUGH_CORE);
      return;
    }
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_EQ(std::string(cwd), want);
  }

  void op_stat() {
    Path p = pick(rnd(2) == 0);
    if (p.empty()) return;
    MNode *n = m.find(p);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, path_of(p).c_str(), &fi), FR_OK);
    EXPECT_EQ(std::string(fi.fname), n->name);
    EXPECT_EQ((fi.fattrib & AM_DIR) != 0, n->dir);
    if (!n->dir) {
      EXPECT_EQ(fi.fsize, n->data.size());
    }
    Path missing = p;
    missing.back() += "_nope";
    if (m.find(missing) == nullptr) {
      EXPECT_EQ(f_stat(fs, path_of(missing).c_str(), &fi), FR_NO_FILE);
    }
  }

  void op_fill() {
    Path dir = pick(true);
    Path p = dir;
    p.push_back("filler " + std::to_string(rnd(1000)));
    if (m.find(p) != nullptr) return;
    FIL f;
    FRESULT r = f_open(fs, &f, path_of(p).c_str(), FA_WRITE | FA_CREATE_NEW);
    expect_full(r, dir, "create filler");
    if (r != FR_OK) return;
    MNode n;
    n.name = p.back();
    MNode *node = &(m.find(dir)->kids[fold(p.back())] = n);
    std::string chunk = data_for(7777);
    // Writes until the count falls short. The chunk of 7777 bytes is no multiple of 512, so writes
    // start at varying offsets within a sector.
    for (;;) {
      UINT bw = 0;
      ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &bw), FR_OK);
      node->data += chunk.substr(0, bw);
      if (bw < chunk.size()) break;
    }
    EXPECT_EQ(f_close(&f), FR_OK);
    // A short write is right only if the file took the last free cluster.
    EXPECT_EQ(free_clusters(), 0u);
    denied_full++;
  }

  void op_list() {
    Path p = pick(true);
    DIR d;
    ASSERT_EQ(f_opendir(fs, &d, path_of(p).c_str()), FR_OK);
    // Keyed by the exact name, so a wrong letter case fails too, while the order of entries on
    // disk does not matter.
    std::map<std::string, bool> got;
    FILINFO fi;
    while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) got[fi.fname] = fi.fattrib & AM_DIR;
    f_closedir(&d);
    std::map<std::string, bool> want;
    for (auto &kv : m.find(p)->kids) want[kv.second.name] = kv.second.dir;
    EXPECT_EQ(got, want) << path_of(p);
  }

  void compare_tree(MNode *n, const std::string &path) {
    DIR d;
    ASSERT_EQ(f_opendir(fs, &d, path.empty() ? "/" : path.c_str()), FR_OK) << path;
    std::map<std::string, std::pair<bool, FSIZE_t>> got;
    FILINFO fi;
    while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) got[fi.fname] = {(fi.fattrib & AM_DIR) != 0, fi.fsize};
    f_closedir(&d);
    std::map<std::string, std::pair<bool, FSIZE_t>> want;
    for (auto &kv : n->kids) want[kv.second.name] = {kv.second.dir, kv.second.dir ? 0 : kv.second.data.size()};
    // Must hold before the walk goes down, since the loop below opens children by the model's
    // names. Failing here leaves this directory only; the caller goes on with its siblings.
    ASSERT_EQ(got, want) << "directory " << path;
    for (auto &kv : n->kids) {
      std::string child = path + "/" + kv.second.name;
      if (kv.second.dir) {
        compare_tree(&kv.second, child);
      } else {
        // Compared as a bool so that a mismatch prints the path and not both contents, which can
        // be large.
        EXPECT_TRUE(read_file(fs, child.c_str()) == kv.second.data) << child;
      }
    }
  }
};

TEST_P(ModelTest, RandomOperationsMatchModelAndFsck) {
  const Geometry &g = std::get<0>(GetParam());
  int seed = std::get<1>(GetParam());
  // Mixing in the sector count gives each geometry its own sequence for the same seed: seed 1
  // yields 9967 on 2048 sectors and 19919 on 12000.
  rng.seed((unsigned)(seed * 7919 + g.sectors));
  Vol vol(g.sectors);
  v = &vol;
  fs = &vol.fs;
  // Clusters of 512 bytes are one sector each, so even small files need chains of several.
  format(vol, g.opt, 512);
  ASSERT_EQ(fs->fat_type, g.type);
  for (int i = 0; i < g.ops; i++) {
    // The bounds are cumulative percentages: below 18 is 18% creates, 18 to 29 is 12% writes, and
    // so on. A new operation has to take its share from a neighbour.
    int k = rnd(100);
    if (k < 18)
      op_create();
    else if (k < 30)
      op_write_at(false);
    else if (k < 38)
      op_write_at(true);
    else if (k < 48)
      op_read();
    else if (k < 56)
      op_rename();
    else if (k < 64)
      op_remove(false);
    else if (k < 72)
      op_mkdir();
    else if (k < 76)
      op_remove(true);
    else if (k < 82)
      op_chdir();
    else if (k < 88)
      op_stat();
    else if (k < 95)
      op_list();
    else if (k < 96)
      op_fill();
    else {
      // Free room again now and then, so that the volume is not stuck full.
      for (int j = 0; j < 3; j++) op_remove(false);
    }
    // An ASSERT inside an operation only leaves that operation. Stop here, because model and
    // volume may no longer agree and later failures would mislead.
    if (HasFatalFailure()) {
      FAIL() << "stopped at operation " << i;
    }
  }
  ASSERT_EQ(f_mount(fs), FR_OK);
  compare_tree(&m.root, "");
  ToolRun r = fsck(vol.disk);
  EXPECT_EQ(r.status, 0) << r.out;
  // Checked apart from the status, so that a complaint about the stored free count fails the test
  // even when the tool exits with 0.
  EXPECT_EQ(r.out.find("Free cluster summary"), std::string::npos) << r.out;
}

// The FAT type follows from the cluster count, with limits near 4085 and 65525. At one sector per
// cluster these sizes fall clearly within their types, so changing `sectors` may also change
// `type`.
const Geometry kGeometries[] = {
    {"fat12", 2048, FM_ANY | FM_SFD, FS_FAT12, 600},
    {"fat16", 12000, FM_ANY | FM_SFD, FS_FAT16, 600},
    {"fat32", 70000, FM_FAT32 | FM_SFD, FS_FAT32, 400},
};

// Range leaves out its end, so seeds 1 to 4 on three geometries make 12 tests.
INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest, ::testing::Combine(::testing::ValuesIn(kGeometries), ::testing::Range(1, 5)),
                         [](const ::testing::TestParamInfo<std::tuple<Geometry, int>> &info) {
                           // Gives names such as "fat12_seed1". They must be unique and hold only
                           // letters, digits and underscores, which limits what Geometry::name may
                           // contain.
                           return std::string(std::get<0>(info.param).name) + "_seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace

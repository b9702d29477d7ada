// FAT12/16/32 filesystem engine: see fat_engine.h.
//
// On-disk layout used here: a boot sector with the BIOS parameter block at the
// volume's first sector, reserved sectors (FAT32: free-space record at sector
// 1, backup boot sector at 6), the FAT copies, the fixed root directory
// (FAT12/16 only), then the data clusters, numbered from 2. Directory entries
// are 32 bytes; a long name is a run of UTF-16 entries (13 characters each,
// highest order first, each carrying the checksum of the short name) right
// in front of its short entry.

#include "fat_engine.h"

#include <string.h>

namespace {

// Directory code counts 16 entries of 32 bytes to a sector and the boot-sector code uses offsets
// up to 510, so the engine works with 512-byte sectors only. init_disk turns away a device that
// reports another size.
constexpr UINT SS = FAT_SECTOR_SIZE;
// Says that the window or a file buffer holds no sector. Being the largest 32-bit value, it also
// fails the unsigned range tests of the form `sector - s < n` in f_read and f_write, so an empty
// buffer never counts as overlapping a transfer.
constexpr LBA_t kNoSect = 0xFFFFFFFF;
constexpr DWORD kNoIdx = 0xFFFFFFFF;
// The free-cluster count has not been established. volume_flush and f_getfree replace it by
// counting the FAT with free_scan; note_freed leaves it as it is, since adding one to it would
// mean nothing.
constexpr DWORD kUnknown = 0xFFFFFFFF;
constexpr DWORD kMaxDirEntries = 65536;  // a directory is at most 2 MiB
// The largest length the 32-bit DIR_FileSize field can store. f_write shortens its request and
// f_lseek lowers its target to stay within it.
constexpr DWORD kMaxFileSize = 0xFFFFFFFF;

// Handle state bits above the open-mode bits.
constexpr BYTE kChanged = 0x40;   // size, cluster or data changed: update the entry
// Separate from kChanged because the two are cleared at different moments: flush_buf drops this
// one as soon as the sector is written, while f_sync drops kChanged only after the directory entry
// has been flushed. f_open stores just the read and write bits of the mode, so a new handle starts
// with both clear.
constexpr BYTE kBufDirty = 0x80;  // `buf` holds unwritten data

// Directory entry fields.
constexpr UINT DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime = 14, DIR_CrtDate = 16, DIR_LstAccDate = 18,
               DIR_FstClusHI = 20, DIR_WrtTime = 22, DIR_WrtDate = 24, DIR_FstClusLO = 26, DIR_FileSize = 28;
constexpr UINT LDIR_Chksum = 13;
// Bits of the DIR_NTres byte: the base or the extension, stored in upper case, is to be shown in
// lower case. They let a name like "readme.TXT" do without long-name entries.
constexpr BYTE NS_LOWER_BASE = 0x08, NS_LOWER_EXT = 0x10;
// First byte of a removed entry. A short name that really begins with this byte is stored with
// 0x05 in its place; short_name_for and short_name_chars translate in the two directions.
constexpr BYTE kDeleted = 0xE5;

// Counts successful mounts across volumes. mount_now copies the number to fs->id and an opened
// file or directory copies it from there, so a handle opened before a remount no longer matches
// and is refused by validate_file or validate_dir.
WORD g_mount_id = 0;

// On-disk numbers are little-endian. Putting them together byte by byte works at odd addresses,
// such as offset 11 of the boot sector, and on a host of either byte order.
inline WORD ld16(const BYTE *p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE *p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
inline void st16(BYTE *p, WORD v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
}
inline void st32(BYTE *p, DWORD v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
  p[2] = (BYTE)(v >> 16);
  p[3] = (BYTE)(v >> 24);
}

// ------------------------------------------------------------ sectors

bool in_volume(const FATFS *fs, LBA_t s, UINT n) {
  // Written with subtractions so that s + n is never formed and cannot wrap. With vol_base 100 and
  // vol_sectors 50, s = 148 allows n up to 2: 48 is below 50 and 2 <= 50 - 48.
  return s >= fs->vol_base && s - fs->vol_base < fs->vol_sectors && n <= fs->vol_sectors - (s - fs->vol_base);
}

// Reads by absolute sector number but only inside the mounted volume. A damaged cluster link that
// leads outside gives FR_INT_ERR here instead of touching a neighbouring partition. The bounds
// must be set in fs first, so mounting and formatting use raw_read and raw_write.
FRESULT vol_read(FATFS *fs, BYTE *buf, LBA_t s, UINT n) {
  if (!in_volume(fs, s, n)) return FR_INT_ERR;
  return disk_read(fs->drv, buf, s, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Same bounds rule as vol_read; write protection keeps its own result code so that callers can
// tell it from a failing device.
FRESULT vol_write(FATFS *fs, const BYTE *buf, LBA_t s, UINT n) {
  if (!in_volume(fs, s, n)) return FR_INT_ERR;
  DRESULT r = disk_write(fs->drv, buf, s, n);
  if (r == RES_OK) return FR_OK;
  return r == RES_WRPRT ? FR_WRITE_PROTECTED : FR_DISK_ERR;
}

// Writes the single shared sector buffer back if it was changed. Code that alters fs->win must set
// win_dirty, or the change is lost when another sector is loaded.
FRESULT flush_window(FATFS *fs) {
  if (!fs->win_dirty) return FR_OK;
  LBA_t s = fs->winsect;
  FRESULT r = vol_write(fs, fs->win, s, 1);
  if (r != FR_OK) return r;
  fs->win_dirty = 0;
  // FAT sectors go to every copy.
  if (s - fs->fatbase < fs->fat_sectors) {
    // Only sectors of the first FAT copy reach this loop, because fat_get and fat_set address just
    // that copy. The unsigned difference above also rules out sectors in front of fatbase, which
    // wrap to a huge value. With 2 copies of 100 sectors, sector fatbase + 7 is repeated at
    // fatbase + 107.
    for (BYTE i = 1; i < fs->fat_copies; i++) {
      r = vol_write(fs, fs->win, s + (LBA_t)i * fs->fat_sectors, 1);
      if (r != FR_OK) return r;
    }
  }
  return FR_OK;
}

// Makes sector s the content of fs->win. A changed sector is written out before it is replaced, so
// changes to different sectors reach the disk in the order they were made; several callers order
// their steps by this. Any pointer into fs->win is stale after a call that loads another sector.
FRESULT load_window(FATFS *fs, LBA_t s) {
  if (s == fs->winsect) return FR_OK;
  FRESULT r = flush_window(fs);
  if (r != FR_OK) return r;
  r = vol_read(fs, fs->win, s, 1);
  if (r != FR_OK) {
    // A failed read may have left part of the new data in the window, so it must no longer pass
    // for the old sector or the new one.
    fs->winsect = kNoSect;
    return r;
  }
  fs->winsect = s;
  return FR_OK;
}

// ---------------------------------------------------------------- FAT

inline LBA_t cluster_sector(const FATFS *fs, DWORD c) { return fs->data_base + (LBA_t)(c - 2) * fs->csize; }

// Entries 0 and 1 of the FAT belong to no cluster, so numbers run from 2 to n_fatent - 1, and
// n_fatent is the cluster count plus 2.
inline bool valid_clust(const FATFS *fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }

// Value written to end a chain. Reading accepts a range instead, from eoc_min upwards, because
// other systems may store any of those values.
DWORD eoc_mark(const FATFS *fs) {
  return fs->fat_type == FS_FAT12 ? 0xFFF : fs->fat_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}
DWORD eoc_min(const FATFS *fs) {
  return fs->fat_type == FS_FAT12 ? 0xFF8 : fs->fat_type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
}

// Raw FAT entry of cluster `c` (2 .. n_fatent-1).
FRESULT fat_get(FATFS *fs, DWORD c, DWORD *val) {
  // Keeps a damaged number from indexing outside the FAT, and from reading the two reserved
  // entries as links.
  if (!valid_clust(fs, c)) return FR_INT_ERR;
  FRESULT r;
  switch (fs->fat_type) {
    case FS_FAT12: {
      // Entries are 12 bits long, so cluster c starts at byte c * 1.5. For c = 5 that is byte 7,
      // with the entry in the high half of byte 7 and the whole of byte 8; an even c takes a whole
      // byte and the low half of the next.
      UINT bo = c + c / 2;
      r = load_window(fs, fs->fatbase + bo / SS);
      if (r != FR_OK) return r;
      WORD w = fs->win[bo % SS];
      bo++;
      // The two bytes may lie in different sectors: cluster 341 starts at byte 511, so its second
      // byte is byte 0 of the next FAT sector. The first byte was copied into w because this load
      // may replace the window. Within one sector the call returns at once.
      r = load_window(fs, fs->fatbase + bo / SS);
      if (r != FR_OK) return r;
      w |= (WORD)(fs->win[bo % SS] << 8);
      *val = (c & 1) ? (DWORD)(w >> 4) : (DWORD)(w & 0xFFF);
      return FR_OK;
    }
    case FS_FAT16:
      r = load_window(fs, fs->fatbase + c / (SS / 2));
      if (r != FR_OK) return r;
      *val = ld16(fs->win + (c % (SS / 2)) * 2);
      return FR_OK;
    // FAT32 entries use 28 bits. The top four are reserved and masked off here, so that they
    // cannot disturb the comparisons with eoc_min.
    default:
      r = load_window(fs, fs->fatbase + c / (SS / 4));
      if (r != FR_OK) return r;
      *val = ld32(fs->win + (c % (SS / 4)) * 4) & 0x0FFFFFFF;
      return FR_OK;
  }
}

// Changes one FAT entry in the window only. The disk sees it, in every FAT copy, when the window
// is next flushed.
FRESULT fat_set(FATFS *fs, DWORD c, DWORD val) {
  if (!valid_clust(fs, c)) return FR_INT_ERR;
  FRESULT r;
  switch (fs->fat_type) {
    case FS_FAT12: {
      UINT bo = c + c / 2;
      r = load_window(fs, fs->fatbase + bo / SS);
      if (r != FR_OK) return r;
      BYTE *p = fs->win + bo % SS;
      *p = (c & 1) ? (BYTE)((*p & 0x0F) | ((val << 4) & 0xF0)) : (BYTE)val;
      // Must be set before the second load_window: when the entry straddles two sectors, that call
      // is what writes this first half out.
      fs->win_dirty = 1;
      bo++;
      r = load_window(fs, fs->fatbase + bo / SS);
      if (r != FR_OK) return r;
      p = fs->win + bo % SS;
      *p = (c & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
      fs->win_dirty = 1;
      return FR_OK;
    }
    case FS_FAT16:
      r = load_window(fs, fs->fatbase + c / (SS / 2));
      if (r != FR_OK) return r;
      st16(fs->win + (c % (SS / 2)) * 2, (WORD)val);
      fs->win_dirty = 1;
      return FR_OK;
    default: {
      r = load_window(fs, fs->fatbase + c / (SS / 4));
      if (r != FR_OK) return r;
      BYTE *p = fs->win + (c % (SS / 4)) * 4;
      // The four reserved top bits keep the value they had on disk.
      st32(p, (ld32(p) & 0xF0000000) | (val & 0x0FFFFFFF));
      fs->win_dirty = 1;
      return FR_OK;
    }
  }
}

// The cluster after `c` in its chain, or 0 at the end of the chain. A free,
// reserved, bad or out-of-range link is damage.
FRESULT chain_next(FATFS *fs, DWORD c, DWORD *next) {
  DWORD v;
  FRESULT r = fat_get(fs, c, &v);
  if (r != FR_OK) return r;
  // Tested before valid_clust, since end marks lie above the valid cluster numbers and would
  // otherwise be reported as damage.
  if (v >= eoc_min(fs)) {
    *next = 0;
    return FR_OK;
  }
  if (!valid_clust(fs, v)) return FR_INT_ERR;
  *next = v;
  return FR_OK;
}

// Steps the free count after a cluster was released. It stays alone while unknown and never passes
// the number of clusters; the dirty flag makes volume_flush store the new figure on FAT32.
void note_freed(FATFS *fs) {
  if (fs->free_count != kUnknown && fs->free_count < fs->n_fatent - 2) fs->free_count++;
  fs->fsinfo_dirty = 1;
}

// Frees the chain starting at `c`; when `prev` is a cluster, it becomes the
// end of its chain first.
FRESULT chain_free(FATFS *fs, DWORD c, DWORD prev) {
  FRESULT r;
  if (prev != 0) {
    // The kept part of the chain is ended before anything behind it is freed, so an interruption
    // leaves unused clusters behind but no file that runs into freed ones.
    r = fat_set(fs, prev, eoc_mark(fs));
    if (r != FR_OK) return r;
  }
  // No chain has more clusters than the FAT has entries, so the count stops a loop. The link v is
  // read before the entry is zeroed, as it is the only way on to the rest of the chain.
  for (DWORD steps = 0; steps < fs->n_fatent; steps++) {
    DWORD v;
    r = fat_get(fs, c, &v);
    if (r != FR_OK) return r;
    if (v == 0) return FR_OK;  // already free: a damaged chain ends here
    r = fat_set(fs, c, 0);
    if (r != FR_OK) return r;
    note_freed(fs);
    if (v >= eoc_min(fs)) return FR_OK;
    if (!valid_clust(fs, v)) return FR_INT_ERR;
    c = v;
  }
  return FR_INT_ERR;
}

// Gives the cluster after `c` (a new chain when `c` is 0), allocating one
// when the chain ends there. FR_DENIED when the volume is full.
FRESULT chain_extend(FATFS *fs, DWORD c, DWORD *out) {
  FRESULT r;
  if (c != 0) {
    DWORD v;
    r = fat_get(fs, c, &v);
    if (r != FR_OK) return r;
    // The chain already continues, so its next cluster is handed back and nothing is allocated.
    // This lets f_write use the same call for overwriting and for growing. A link of 0 or 1 inside
    // the chain is damage.
    if (v < eoc_min(fs)) {
      if (!valid_clust(fs, v)) return FR_INT_ERR;
      *out = v;
      return FR_OK;
    }
  }
  // Saves a scan of the whole FAT when the volume is known to be full. An unknown count is not 0
  // and goes on to the search.
  if (fs->free_count == 0) return FR_DENIED;
  DWORD total = fs->n_fatent - 2;
  DWORD cand = fs->alloc_hint;
  DWORD found = 0;
  // Searches from the cluster after the last one allocated and wraps from the top back to 2,
  // trying each cluster once. With n_fatent 10 and alloc_hint 7 the order is 8, 9, 2, 3 and so on
  // to 7. A fresh mount without a stored hint has 1 there and so begins at 2.
  for (DWORD i = 0; i < total; i++) {
    cand++;
    if (cand >= fs->n_fatent) cand = 2;
    DWORD v;
    r = fat_get(fs, cand, &v);
    if (r != FR_OK) return r;
    if (v == 0) {
      found = cand;
      break;
    }
  }
  if (found == 0) {
    // A full pass found nothing, so the count is now known to be zero and the next request fails
    // without scanning.
    fs->free_count = 0;
    return FR_DENIED;
  }
  // The new cluster gets its end mark before the old tail is linked to it. In the other order an
  // interruption could leave the chain leading to an entry still marked free.
  r = fat_set(fs, found, eoc_mark(fs));
  if (r != FR_OK) return r;
  if (c != 0) {
    r = fat_set(fs, c, found);
    if (r != FR_OK) return r;
  }
  if (fs->free_count != kUnknown && fs->free_count > 0) fs->free_count--;
  fs->alloc_hint = found;
  fs->fsinfo_dirty = 1;
  *out = found;
  return FR_OK;
}

// Counts zero entries by reading the whole FAT, which is slow on large volumes; callers store the
// result in fs->free_count so that it is needed once. It runs through the window, so pointers into
// fs->win do not survive it.
FRESULT free_scan(FATFS *fs, DWORD *n) {
  DWORD count = 0;
  for (DWORD c = 2; c < fs->n_fatent; c++) {
    DWORD v;
    FRESULT r = fat_get(fs, c, &v);
    if (r != FR_OK) return r;
    if (v == 0) count++;
  }
  *n = count;
  return FR_OK;
}

// Brings the volume up to date on disk: first the pending window, then the FAT32 free-space
// record, and last a request to the device to write out what it has cached. The changing
// operations end with it.
FRESULT volume_flush(FATFS *fs) {
  FRESULT r = flush_window(fs);
  if (r != FR_OK) return r;
  if (fs->fat_type == FS_FAT32 && fs->fsinfo_dirty && fs->fsinfo_sect != 0) {
    // The record is only written with a count that can be true, so an unknown or impossible one is
    // replaced by a real count first.
    if (fs->free_count == kUnknown || fs->free_count > fs->n_fatent - 2) {
      DWORD n;
      r = free_scan(fs, &n);
      if (r != FR_OK) return r;
      fs->free_count = n;
    }
    // Loading the record replaces the window, which was flushed above. Offsets 488 and 492 are the
    // free count and the last allocated cluster, the same fields that mount_now reads.
    r = load_window(fs, fs->fsinfo_sect);
    if (r != FR_OK) return r;
    st32(fs->win + 488, fs->free_count);
    st32(fs->win + 492, fs->alloc_hint);
    fs->win_dirty = 1;
    r = flush_window(fs);
    if (r != FR_OK) return r;
    // Cleared only after the record is written, so a failed attempt is repeated at the next flush.
    fs->fsinfo_dirty = 0;
  }
  return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Writes zeros over cluster `c`; the window then holds its first sector.
FRESULT cluster_clear(FATFS *fs, DWORD c) {
  // The window serves as the block of zeros, so a pending change in it has to be written out
  // first.
  FRESULT r = flush_window(fs);
  if (r != FR_OK) return r;
  memset(fs->win, 0, SS);
  LBA_t s = cluster_sector(fs, c);
  // While the zeros are being written the window stands for no sector; if a write fails, it must
  // not be taken for the one it held before.
  fs->winsect = kNoSect;
  for (UINT i = 0; i < fs->csize; i++) {
    r = vol_write(fs, fs->win, s + i, 1);
    if (r != FR_OK) return r;
  }
  // The window is all zeros and so is sector s, so the two match without a read. f_mkdir relies on
  // this and builds its first entries directly in fs->win.
  fs->winsect = s;
  return FR_OK;
}

// ----------------------------------------------------------- directories

inline DWORD root_clust(const FATFS *fs) { return fs->fat_type == FS_FAT32 ? fs->root_base : 0; }

// The high half of the cluster number exists on FAT32 only. On FAT12 and FAT16 those two bytes are
// ignored when read and left alone when written.
DWORD entry_clust(const FATFS *fs, const BYTE *e) {
  DWORD c = ld16(e + DIR_FstClusLO);
  if (fs->fat_type == FS_FAT32) c |= (DWORD)ld16(e + DIR_FstClusHI) << 16;
  return c;
}

void set_entry_clust(const FATFS *fs, BYTE *e, DWORD c) {
  st16(e + DIR_FstClusLO, (WORD)c);
  if (fs->fat_type == FS_FAT32) st16(e + DIR_FstClusHI, (WORD)(c >> 16));
}

// Positions `dp` at entry `idx` of the directory starting at `first_clust`
// (0: the root).
FRESULT dir_seek(FATFS *fs, FAT_DIRPOS *dp, DWORD first_clust, DWORD idx) {
  // Cluster 0 stands for the root on every FAT type, here and in cwd_clust. root_clust turns it
  // into the real first cluster on FAT32, where root_base is a cluster number; on FAT12 and FAT16
  // it stays 0 and root_base is the sector of the fixed area.
  dp->first_clust = first_clust;
  dp->index = idx;
  if (idx >= kMaxDirEntries) return FR_INT_ERR;
  DWORD c = first_clust == 0 ? root_clust(fs) : first_clust;
  if (c == 0) {
    if (idx >= fs->root_entries) return FR_INT_ERR;
    dp->cur_clust = 0;
    dp->sector = fs->root_base + idx / 16;
    return FR_OK;
  }
  if (!valid_clust(fs, c)) return FR_INT_ERR;
  // Entries per cluster. With 4 sectors per cluster it is 64, so index 150 follows two links and
  // then lies in sector 1 of that cluster, since 150 % 64 = 22 and 22 / 16 = 1.
  DWORD per = (DWORD)fs->csize * 16;
  for (DWORD n = idx / per; n > 0; n--) {
    DWORD nx;
    FRESULT r = chain_next(fs, c, &nx);
    if (r != FR_OK) return r;
    // The chain is shorter than the index asks for. Unlike dir_advance, seeking does not treat
    // this as the normal end of the directory.
    if (nx == 0) return FR_INT_ERR;
    c = nx;
  }
  dp->cur_clust = c;
  dp->sector = cluster_sector(fs, c) + (idx % per) / 16;
  return FR_OK;
}

// Moves to the next entry. At the end: FR_NO_FILE, or with `stretch` a new
// zeroed cluster is added (FR_DENIED when that is not possible).
FRESULT dir_advance(FATFS *fs, FAT_DIRPOS *dp, bool stretch) {
  DWORD i = dp->index + 1;
  if (i >= kMaxDirEntries) return stretch ? FR_DENIED : FR_NO_FILE;
  // The index crosses into a new sector only at multiples of 16; in between, the sector stays the
  // same and dir_entry picks the entry from the index.
  if (i % 16 == 0) {
    if (dp->cur_clust == 0) {
      // The fixed root directory of FAT12 and FAT16 cannot grow, so stretching it is refused.
      if (i >= fs->root_entries) return stretch ? FR_DENIED : FR_NO_FILE;
      dp->sector++;
    } else if ((i / 16) % fs->csize == 0) {
      DWORD nx;
      FRESULT r = chain_next(fs, dp->cur_clust, &nx);
      if (r != FR_OK) return r;
      if (nx == 0) {
        if (!stretch) return FR_NO_FILE;
        r = chain_extend(fs, dp->cur_clust, &nx);
        if (r != FR_OK) return r;
        // The added cluster must be zeroed: a first byte of 0 marks the end of the directory, and
        // old file data there would be read as entries.
        r = cluster_clear(fs, nx);
        if (r != FR_OK) return r;
      }
      dp->cur_clust = nx;
      dp->sector = cluster_sector(fs, nx);
    } else {
      dp->sector++;
    }
  }
  // Stored last, so after an error dp still names the entry it was on.
  dp->index = i;
  return FR_OK;
}

// The entry at `dp`, loaded into the window.
FRESULT dir_entry(FATFS *fs, const FAT_DIRPOS *dp, BYTE **e) {
  // The pointer handed out leads into the shared window. It holds until the next call that loads
  // another sector, and a caller that writes through it has to set fs->win_dirty.
  FRESULT r = load_window(fs, dp->sector);
  if (r != FR_OK) return r;
  *e = fs->win + (dp->index % 16) * 32;
  return FR_OK;
}

// Rotates the sum right by one bit and adds the next of the 11 name bytes. Long-name entries carry
// the result, which ties them to their short entry: if other software replaced the short entry,
// the sums differ and dir_scan drops the long name.
BYTE short_name_sum(const BYTE *name) {
  BYTE sum = 0;
  for (int i = 0; i < 11; i++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// Byte offsets of the 13 characters within a long-name entry. lfn_collect reads and dir_add writes
// through the same table, so both agree on the order.
const BYTE kLfnOfs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Stores the characters of long-name entry `e` into `buf`.
bool lfn_collect(WCHAR *buf, const BYTE *e, bool last) {
  // The low six bits of the first byte number the entry from 1, so entry 2 fills buf from position
  // 13. The callers have checked that the number is at least 1, otherwise the subtraction would
  // wrap.
  UINT i = (UINT)((e[0] & 0x3F) - 1) * 13;
  for (UINT k = 0; k < 13; k++) {
    WCHAR w = ld16(e + kLfnOfs[k]);
    if (w == 0) {
      // Only the entry with the highest number, which comes first on disk, may hold the end of the
      // name. A terminator in another one would cut the name short in the middle. An empty name is
      // refused as well.
      if (!last) return false;
      buf[i] = 0;
      return i > 0;
    }
    // The last position is kept for the terminator; a longer name counts as invalid and the short
    // name is used.
    if (i >= FAT_MAX_LFN) return false;
    buf[i++] = w;
  }
  // A name whose length is a multiple of 13 has no terminator on disk, so it is added here.
  if (last) buf[i] = 0;
  return true;
}

inline bool is_lfn_entry(const BYTE *e) { return (e[DIR_Attr] & 0x3F) == AM_LFN; }
// A long-name entry also has the volume bit set, so is_lfn_entry has to be asked first, as
// dir_scan does.
inline bool is_vol_entry(const BYTE *e) { return (e[DIR_Attr] & (AM_VOL | AM_DIR)) == AM_VOL; }
// Matches "." and "..". Short names made by short_name_for never begin with a dot, because leading
// dots are skipped there.
inline bool is_dot_entry(const BYTE *e) { return e[0] == '.'; }

// Reads from `dp` on to the next short entry in use (volume labels only
// when `want_vol`, otherwise skipped). Its long name, when a valid one comes
// with it, is left in fs->entry_name (else fs->entry_name[0] is 0) and `*long_start` is the
// index of its first long-name entry (kNoIdx without one). FR_NO_FILE at the
// end of the directory.
FRESULT dir_scan(FATFS *fs, FAT_DIRPOS *dp, bool want_vol, DWORD *long_start) {
  // `ord` is the number of the last long-name entry accepted, 0 when no run is in progress. For a
  // 20-character name the first bytes are 0x42 and 0x01: ord becomes 2, then 1, and the short
  // entry that follows is accepted with the name because ord is 1.
  BYTE ord = 0, sum = 0;
  DWORD start = kNoIdx;
  for (;;) {
    BYTE *e;
    FRESULT r = dir_entry(fs, dp, &e);
    if (r != FR_OK) return r;
    BYTE c = e[0];
    // A first byte of 0 ends the directory; what lies behind it is not looked at.
    if (c == 0) return FR_NO_FILE;
    if (c == kDeleted) {
      // A deleted entry in the middle breaks a run, so long-name entries in front of it are not
      // joined to a later short entry.
      ord = 0;
    } else if (is_lfn_entry(e)) {
      if (c & 0x40) {
        BYTE n = c & 0x3F;
        if (n >= 1 && n <= 20 && lfn_collect(fs->entry_name, e, true)) {
          ord = n;
          sum = e[LDIR_Chksum];
          start = dp->index;
        } else {
          ord = 0;
        }
      } else if (ord > 1 && c == ord - 1 && e[LDIR_Chksum] == sum && lfn_collect(fs->entry_name, e, false)) {
        ord = c;
      } else {
        ord = 0;
      }
    } else if (is_vol_entry(e) && !want_vol) {
      ord = 0;
    } else {
      // The long name counts only when its run came down to entry 1 directly in front and the
      // checksum fits this short entry. Otherwise the collected text belongs to something else and
      // is cleared below.
      bool lfn_ok = ord == 1 && sum == short_name_sum(e) && !is_vol_entry(e);
      if (!lfn_ok) fs->entry_name[0] = 0;
      *long_start = lfn_ok ? start : kNoIdx;
      // Returns with the entry's sector still in the window and dp on the entry. Callers depend on
      // this and take the entry from fs->win without loading it again; they must call dir_advance
      // before scanning on.
      return FR_OK;
    }
    r = dir_advance(fs, dp, false);
    if (r != FR_OK) return r;
  }
}

// Case is ignored for the ASCII letters only; other characters must match exactly.
inline WCHAR fold(WCHAR c) { return (c >= 'a' && c <= 'z') ? (WCHAR)(c - 32) : c; }

bool name_eq(const WCHAR *a, const WCHAR *b) {
  for (;; a++, b++) {
    if (fold(*a) != fold(*b)) return false;
    if (*a == 0) return true;
  }
}

// The short name of entry `e` as characters ("NAME.EXT"), with the lower-case
// marks applied when `cased`. Bytes above 0x7F are taken as U+0080..U+00FF.
UINT short_name_chars(const BYTE *e, WCHAR *out, bool cased) {
  // `out` needs room for 13 characters: 8 for the base, the dot, 3 for the extension and the
  // terminator.
  UINT n = 0;
  BYTE nt = cased ? e[DIR_NTres] : 0;
  for (int i = 0; i < 8; i++) {
    BYTE c = e[i];
    if (c == ' ') break;
    // 0x05 stands for a real first byte of 0xE5, which on disk would mark the entry as deleted.
    if (i == 0 && c == 0x05) c = kDeleted;
    if ((nt & NS_LOWER_BASE) && c >= 'A' && c <= 'Z') c += 32;
    out[n++] = c;
  }
  if (e[8] != ' ') {
    out[n++] = '.';
    for (int i = 8; i < 11; i++) {
      BYTE c = e[i];
      if (c == ' ') break;
      if ((nt & NS_LOWER_EXT) && c >= 'A' && c <= 'Z') c += 32;
      out[n++] = c;
    }
  }
  out[n] = 0;
  return n;
}

// Searches the directory at `dp` (positioned at its start) for fs->name.
FRESULT dir_lookup(FATFS *fs, FAT_DIRPOS *dp, DWORD *long_start) {
  for (;;) {
    FRESULT r = dir_scan(fs, dp, false, long_start);
    if (r != FR_OK) return r;
    // dir_scan left this entry's sector in the window, so no load is needed.
    BYTE *e = fs->win + (dp->index % 16) * 32;
    if (!is_dot_entry(e)) {
      // An object can be found by its long name or by its short one, so "LONGFI~1.TXT" also opens
      // the file. On success dp and long_start describe the entry, which is what dir_delete needs
      // later.
      if (fs->entry_name[0] != 0 && name_eq(fs->name, fs->entry_name)) return FR_OK;
      WCHAR sn[13];
      short_name_chars(e, sn, false);
      if (name_eq(fs->name, sn)) return FR_OK;
    }
    r = dir_advance(fs, dp, false);
    if (r != FR_OK) return r;
  }
}

// Looks for a short entry with these 11 name bytes.
FRESULT short_name_taken(FATFS *fs, DWORD first_clust, const BYTE *sfn, bool *exists) {
  FAT_DIRPOS dp;
  FRESULT r = dir_seek(fs, &dp, first_clust, 0);
  if (r != FR_OK) return r;
  for (;;) {
    BYTE *e;
    r = dir_entry(fs, &dp, &e);
    if (r != FR_OK) return r;
    if (e[0] == 0) break;
    // Compares the raw 11 bytes. Volume labels are included, so a numbered name that equals the
    // label is passed over too.
    if (e[0] != kDeleted && !is_lfn_entry(e) && memcmp(e, sfn, 11) == 0) {
      *exists = true;
      return FR_OK;
    }
    r = dir_advance(fs, &dp, false);
    // Reaching the end of the last cluster without an end mark is normal for a full directory.
    if (r == FR_NO_FILE) break;
    if (r != FR_OK) return r;
  }
  *exists = false;
  return FR_OK;
}

// Finds `n` free entries in a row in the directory `dp->first_clust`, growing it
// when needed; `dp` is left at the first of them.
FRESULT dir_reserve(FATFS *fs, FAT_DIRPOS *dp, UINT n) {
  DWORD first_clust = dp->first_clust;
  FRESULT r = dir_seek(fs, dp, first_clust, 0);
  if (r != FR_OK) return r;
  UINT run = 0;
  for (;;) {
    BYTE *e;
    r = dir_entry(fs, dp, &e);
    if (r != FR_OK) return r;
    if (e[0] == 0 || e[0] == kDeleted) {
      // The run is complete at its last entry. With n = 3 and the third free entry at index 12, dp
      // goes back to index 10. The seek starts from the first cluster because the run may have
      // begun in an earlier one.
      if (++run == n) return dir_seek(fs, dp, first_clust, dp->index - (n - 1));
    } else {
      run = 0;
    }
    // Stretching adds zeroed clusters, whose entries count as free and continue the run, so the
    // search ends with a place or with an error such as FR_DENIED.
    r = dir_advance(fs, dp, true);
    if (r != FR_OK) return r;
  }
}

// Characters a short name may not hold (they are replaced).
bool sfn_bad_char(WCHAR c) { return c > 0x7E || strchr("+,;=[]", (int)c) != nullptr; }

// Puts nm[from, to) upper-cased into sfn[at, end), for the base (mark 1)
// or the extension (mark 2) of a short name. Characters in `skip` are left
// out, characters a short name may not hold become '_', and a part that
// does not fit is cut: each makes the name lossy. Marks the case seen in
// `lower`/`upper`; answers the position after the last character put.
UINT short_name_part(const WCHAR *nm, UINT from, UINT to, const char *skip, BYTE bit, BYTE *sfn, UINT at,
                     UINT end, BYTE *lower, BYTE *upper, bool *ls) {
  for (UINT i = from; i < to; i++) {
    WCHAR c = nm[i];
    // The test for c != 0 is needed because strchr also finds the terminator of `skip`.
    if (c < 0x80 && c != 0 && strchr(skip, (int)c) != nullptr) {
      *ls = true;
      continue;
    }
    // Checked after the skipped characters, so a dot or space behind a full part does not reach
    // this cut.
    if (at >= end) {
      *ls = true;
      break;
    }
    if (sfn_bad_char(c)) {
      c = '_';
      *ls = true;
    } else if (c >= 'a' && c <= 'z') {
      c -= 32;
      *lower |= bit;
    } else if (c >= 'A' && c <= 'Z') {
      *upper |= bit;
    }
    // Only characters up to 0x7E remain here, so the cast to one byte loses nothing.
    sfn[at++] = (BYTE)c;
  }
  return at;
}

// Builds the short name for fs->name. `lossy`: the long name cannot be
// recovered from it (a numbered tail is needed); `need_lfn`: long-name
// entries are needed; `nt`: lower-case marks when no long name is needed.
void short_name_for(const FATFS *fs, BYTE *sfn, bool *lossy, bool *need_lfn, BYTE *nt) {
  const WCHAR *nm = fs->name;
  UINT len = 0;
  while (nm[len]) len++;
  memset(sfn, ' ', 11);
  UINT si = 0;
  while (si < len && (nm[si] == '.' || nm[si] == ' ')) si++;
  // Leading dots and spaces were dropped, which already makes the short name differ from the long
  // one.
  bool ls = si > 0;
  UINT dot = len;
  // The last dot separates the extension. For "a.b.c" the base is "a.b", which becomes "AB" and is
  // lossy because its dot is left out, and the extension is "C". Without a dot, `dot` stays at
  // len.
  for (UINT i = len; i > si; i--) {
    if (nm[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  BYTE lower = 0, upper = 0;  // bit 0 base, bit 1 extension
  UINT b = short_name_part(nm, si, dot, " .", 1, sfn, 0, 8, &lower, &upper, &ls);
  // When there is no dot, dot + 1 lies beyond len, the loop in short_name_part does not run and
  // the extension stays blank.
  short_name_part(nm, dot + 1, len, " ", 2, sfn, 8, 11, &lower, &upper, &ls);
  if (b == 0) {  // nothing usable for the base (".txt", "++")
    sfn[0] = '_';
    ls = true;
  }
  // Keeps the stored name from looking like a deleted entry.
  if (sfn[0] == kDeleted) sfn[0] = 0x05;
  *lossy = ls;
  // A part with both cases cannot be described by the lower-case marks. "README.txt" gives upper =
  // 1 and lower = 2, which share no bit, so the mark for the extension is enough; "Readme.txt" has
  // bit 1 in both and needs long-name entries.
  bool mixed = (lower & upper) != 0;
  *need_lfn = ls || mixed;
  *nt = 0;
  if (!*need_lfn) {
    if (lower & 1) *nt |= NS_LOWER_BASE;
    if (lower & 2) *nt |= NS_LOWER_EXT;
  }
}

// Puts "~n" into the base of `sfn`.
void short_name_numbered(BYTE *sfn, const BYTE *base, DWORD n) {
  // Filled from the end backwards. dir_add stops at 999999, so the digits and the '~' take at most
  // 7 of the 9 places.
  char tail[9];
  UINT t = sizeof tail;
  do {
    tail[--t] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  tail[--t] = '~';
  // The base is cut so that the tail still fits into 8 characters. With base "LONGFILE" and n = 12
  // the tail "~12" has 3, keep is 5 and the result is "LONGF~12". A short base such as "AB" keeps
  // both letters and becomes "AB~12".
  UINT tl = sizeof tail - t;
  UINT keep = 0;
  while (keep < 8 - tl && base[keep] != ' ') keep++;
  memcpy(sfn, base, 11);
  memset(sfn, ' ', 8);
  memcpy(sfn, base, keep);
  memcpy(sfn + keep, tail + t, tl);
}

// get_fattime packs the date into the high 16 bits and the time into the low 16. The access field
// stores a date alone. The creation time is touched only for new entries.
void put_times(BYTE *e, bool created) {
  DWORD tm = get_fattime();
  if (created) {
    st16(e + DIR_CrtTime, (WORD)tm);
    st16(e + DIR_CrtDate, (WORD)(tm >> 16));
  }
  st16(e + DIR_WrtTime, (WORD)tm);
  st16(e + DIR_WrtDate, (WORD)(tm >> 16));
  st16(e + DIR_LstAccDate, (WORD)(tm >> 16));
}

// Adds fs->name to the directory `dp->first_clust`. `dp` is left at the new short
// entry, which holds the name and times and nothing else.
FRESULT dir_add(FATFS *fs, FAT_DIRPOS *dp) {
  BYTE sfn[11], base[11];
  bool lossy, need_lfn;
  BYTE nt;
  // Works from fs->name, which resolve_path left behind. The steps between that call and this one
  // must not take another path segment, or the wrong name would be stored.
  short_name_for(fs, sfn, &lossy, &need_lfn, &nt);
  FRESULT r;
  // A name that is not lossy needs no search here: the lookup before this call compared it with
  // the short names in the directory as well and did not find it. Only a numbered name is new and
  // has to be checked.
  if (lossy) {
    memcpy(base, sfn, 11);
    DWORD n = 1;
    for (;; n++) {
      if (n > 999999) return FR_DENIED;
      short_name_numbered(sfn, base, n);
      bool exists;
      r = short_name_taken(fs, dp->first_clust, sfn, &exists);
      if (r != FR_OK) return r;
      if (!exists) break;
    }
  }
  UINT len = 0;
  while (fs->name[len]) len++;
  // Rounds up to 13 characters per entry: 13 characters need one entry, 14 need two. One more is
  // reserved below for the short entry, and they must be adjacent.
  UINT n_lfn = need_lfn ? (len + 12) / 13 : 0;
  r = dir_reserve(fs, dp, n_lfn + 1);
  if (r != FR_OK) return r;
  BYTE sum = short_name_sum(sfn);
  // The entries go to disk from the highest number down, so the part with the end of the name
  // comes first, marked with 0x40, and number 1 sits directly in front of the short entry.
  // dir_scan expects this order.
  for (UINT k = n_lfn; k >= 1; k--) {
    BYTE *e;
    r = dir_entry(fs, dp, &e);
    if (r != FR_OK) return r;
    memset(e, 0, 32);
    e[0] = (BYTE)(k | (k == n_lfn ? 0x40 : 0));
    e[DIR_Attr] = AM_LFN;
    e[LDIR_Chksum] = sum;
    UINT i = (k - 1) * 13;
    for (UINT j = 0; j < 13; j++, i++) {
      // The character after the name is 0 and the rest is filled with 0xFFFF. For a 14-character
      // name, entry 2 holds one character, the 0 and eleven fillers. A name that ends exactly at
      // the entry's edge gets no 0.
      WCHAR w = i < len ? fs->name[i] : i == len ? 0 : 0xFFFF;
      st16(e + kLfnOfs[j], w);
    }
    fs->win_dirty = 1;
    r = dir_advance(fs, dp, false);
    // The entries were reserved before, so running out of directory here means the chain is
    // damaged.
    if (r != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
  }
  BYTE *e;
  r = dir_entry(fs, dp, &e);
  if (r != FR_OK) return r;
  memset(e, 0, 32);
  memcpy(e, sfn, 11);
  e[DIR_NTres] = nt;
  put_times(e, true);
  // Attributes, first cluster and size are still 0. That is already right for an empty file;
  // f_mkdir and f_rename fill in the rest.
  fs->win_dirty = 1;
  return FR_OK;
}

// Marks the entries of an object deleted: its long-name entries from
// `long_start` (kNoIdx: none) and the short entry at `dp`.
FRESULT dir_delete(FATFS *fs, FAT_DIRPOS *dp, DWORD long_start) {
  // The long-name entries and the short one are adjacent, so marking from the first index to the
  // last covers the object. dir_advance is used because the run may cross a sector or a cluster.
  DWORD last = dp->index;
  FAT_DIRPOS p;
  FRESULT r = dir_seek(fs, &p, dp->first_clust, long_start != kNoIdx ? long_start : last);
  if (r != FR_OK) return r;
  for (;;) {
    BYTE *e;
    r = dir_entry(fs, &p, &e);
    if (r != FR_OK) return r;
    e[0] = kDeleted;
    fs->win_dirty = 1;
    if (p.index >= last) return FR_OK;
    r = dir_advance(fs, &p, false);
    if (r != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
  }
}

// ------------------------------------------------------------ names

// UTF-8 decoding of one character; 0 for a malformed sequence.
DWORD utf8_next(const char **pp) {
  // Taken as unsigned bytes so that the masks below work where char is signed.
  const BYTE *p = (const BYTE *)*pp;
  DWORD c = p[0];
  UINT n;
  if (c < 0x80) {
    *pp += 1;
    return c;
  }
  if ((c & 0xE0) == 0xC0) {
    n = 1;
    c &= 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    c &= 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    c &= 0x07;
  } else {
    return 0;
  }
  for (UINT i = 1; i <= n; i++) {
    // The string's terminator is not a continuation byte, so a sequence cut off at the end stops
    // here and nothing is read behind the string.
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Smallest value for each number of continuation bytes. It refuses overlong forms: C0 AF decodes
  // to 0x2F, a '/', but is below 0x80 and gives 0. Surrogates and values above U+10FFFF are
  // refused too.
  static const DWORD kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *pp += n + 1;
  return c;
}

// UTF-8 of the UTF-16 string `s` into `out` (size `cap`, terminated).
// False when it does not fit or holds a broken surrogate pair.
bool utf16_to_utf8(const WCHAR *s, char *out, UINT cap) {
  UINT o = 0;
  for (UINT i = 0; s[i]; i++) {
    DWORD c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // When the string ends after a high surrogate, this reads the terminator, which fails the
      // range test.
      WCHAR lo = s[i + 1];
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i++;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    char tmp[4];
    UINT n;
    if (c < 0x80) {
      tmp[0] = (char)c;
      n = 1;
    } else if (c < 0x800) {
      tmp[0] = (char)(0xC0 | (c >> 6));
      tmp[1] = (char)(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      tmp[0] = (char)(0xE0 | (c >> 12));
      tmp[1] = (char)(0x80 | ((c >> 6) & 0x3F));
      tmp[2] = (char)(0x80 | (c & 0x3F));
      n = 3;
    } else {
      tmp[0] = (char)(0xF0 | (c >> 18));
      tmp[1] = (char)(0x80 | ((c >> 12) & 0x3F));
      tmp[2] = (char)(0x80 | ((c >> 6) & 0x3F));
      tmp[3] = (char)(0x80 | (c & 0x3F));
      n = 4;
    }
    // Leaves at least one byte for the terminator, and a character is written whole or not at all.
    if (o + n >= cap) return false;
    memcpy(out + o, tmp, n);
    o += n;
  }
  if (o >= cap) return false;
  out[o] = 0;
  return true;
}

// Both slashes separate names, so neither can be part of one.
inline bool is_sep(char c) { return c == '/' || c == '\\'; }

enum SegKind { SEG_NAME, SEG_DOT, SEG_DOTDOT };

// Takes one name off the path into fs->name and skips the separators after
// it. Trailing dots and spaces of a name are dropped.
FRESULT take_segment(FATFS *fs, const char **pp, SegKind *kind) {
  const char *p = *pp;
  const char *start = p;
  while (*p && !is_sep(*p)) p++;
  const char *end = p;
  while (is_sep(*p)) p++;
  *pp = p;
  UINT blen = (UINT)(end - start);
  // "." and ".." are recognised before trailing dots are removed; afterwards they would be empty.
  // A segment of three dots is not special and ends as FR_INVALID_NAME.
  if (blen == 1 && start[0] == '.') {
    *kind = SEG_DOT;
    return FR_OK;
  }
  if (blen == 2 && start[0] == '.' && start[1] == '.') {
    *kind = SEG_DOTDOT;
    return FR_OK;
  }
  while (end > start && (end[-1] == '.' || end[-1] == ' ')) end--;
  blen = (UINT)(end - start);
  // This limit counts UTF-8 bytes. The checks in the loop count UTF-16 units, which is what
  // fs->name holds.
  if (blen == 0 || blen > FAT_MAX_LFN) return FR_INVALID_NAME;
  UINT n = 0;
  const char *q = start;
  while (q < end) {
    if ((BYTE)*q < 0x20 || *q == 0x7F || strchr("\"*:<>?|", *q) != nullptr) return FR_INVALID_NAME;
    DWORD c = utf8_next(&q);
    if (c == 0 || q > end) return FR_INVALID_NAME;
    if (c >= 0x10000) {
      if (n + 2 > FAT_MAX_LFN) return FR_INVALID_NAME;
      // Characters above U+FFFF are stored as a surrogate pair. U+1F600 leaves 0xF600 after the
      // subtraction, giving 0xD83D and 0xDE00.
      c -= 0x10000;
      fs->name[n++] = (WCHAR)(0xD800 + (c >> 10));
      fs->name[n++] = (WCHAR)(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 > FAT_MAX_LFN) return FR_INVALID_NAME;
      fs->name[n++] = (WCHAR)c;
    }
  }
  fs->name[n] = 0;
  *kind = SEG_NAME;
  return FR_OK;
}

// Cluster of the parent of directory `dcl` (0: root), from its ".." entry.
FRESULT parent_of(FATFS *fs, DWORD dcl, DWORD *parent) {
  // The root has no ".." entry; its parent is itself, so ".." at the top stays there.
  if (dcl == 0) {
    *parent = 0;
    return FR_OK;
  }
  FAT_DIRPOS dp;
  FRESULT r = dir_seek(fs, &dp, dcl, 0);
  if (r != FR_OK) return r;
  for (int i = 0; i < 2; i++) {
    BYTE *e;
    r = dir_entry(fs, &dp, &e);
    if (r != FR_OK) return r;
    // The ".." entry is second in a directory, so only the first two entries are examined.
    if (memcmp(e, "..         ", 11) == 0) {
      DWORD c = entry_clust(fs, e);
      // On FAT32 a ".." entry may name the root by its real cluster; it is turned into 0, the form
      // the rest of the engine compares with.
      if (c == root_clust(fs)) c = 0;
      if (c != 0 && !valid_clust(fs, c)) return FR_INT_ERR;
      *parent = c;
      return FR_OK;
    }
    r = dir_advance(fs, &dp, false);
    if (r != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
  }
  return FR_INT_ERR;
}

// Directory cluster an entry names (0 for the root); damage when it points
// nowhere.
FRESULT dir_cluster_of(FATFS *fs, const BYTE *e, DWORD *cl) {
  DWORD c = entry_clust(fs, e);
  if (fs->fat_type == FS_FAT32 && c == fs->root_base) c = 0;
  if (!valid_clust(fs, c)) return FR_INT_ERR;
  *cl = c;
  return FR_OK;
}

// Result of a path lookup.
struct Lookup {
  FAT_DIRPOS dp;     // at the entry found; or, when the last name is missing, in its directory
  DWORD long_start;  // first long-name entry of the entry found
  bool origin;       // the path names a directory itself (root, ".", ".."): dp.first_clust is it
};

// FR_OK: found (or `origin`); FR_NO_FILE: the last name is missing (its
// directory is lk->dp.first_clust and the name is in fs->name); FR_NO_PATH: a
// directory on the way is missing.
FRESULT resolve_path(FATFS *fs, const char *path, Lookup *lk) {
  // A path without a leading separator starts at the current directory. An empty one therefore
  // names the current directory itself.
  DWORD dcl = fs->cwd_clust;
  if (is_sep(*path)) dcl = 0;
  while (is_sep(*path)) path++;
  lk->origin = false;
  lk->long_start = kNoIdx;
  FRESULT r;
  if (*path == 0) {
    lk->origin = true;
    lk->dp.first_clust = dcl;
    return FR_OK;
  }
  for (;;) {
    SegKind kind;
    r = take_segment(fs, &path, &kind);
    if (r != FR_OK) return r;
    // take_segment has skipped the separators behind the name, so "a/b/" ends at "b" just as "a/b"
    // does.
    bool last = *path == 0;
    if (kind != SEG_NAME) {
      if (kind == SEG_DOTDOT) {
        r = parent_of(fs, dcl, &dcl);
        if (r != FR_OK) return r;
      }
      if (last) {
        lk->origin = true;
        lk->dp.first_clust = dcl;
        return FR_OK;
      }
      continue;
    }
    r = dir_seek(fs, &lk->dp, dcl, 0);
    if (r != FR_OK) return r;
    r = dir_lookup(fs, &lk->dp, &lk->long_start);
    if (r == FR_NO_FILE) {
      // dir_add takes the directory from here and the name from fs->name, which makes the result
      // ready for creating the missing entry.
      lk->dp.first_clust = dcl;
      return last ? FR_NO_FILE : FR_NO_PATH;
    }
    if (r != FR_OK) return r;
    if (last) return FR_OK;
    // dir_lookup ended with this entry's sector in the window. The entry's cluster is fetched
    // before the next round loads something else.
    BYTE *e = fs->win + (lk->dp.index % 16) * 32;
    if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
    r = dir_cluster_of(fs, e, &dcl);
    if (r != FR_OK) return r;
  }
}

// Fills `fno` from the short entry `e` and fs->entry_name.
void fill_info(FATFS *fs, const BYTE *e, FILINFO *fno) {
  WCHAR sn[13];
  // The bytes of `e` usually lie in the window; nothing in this function loads a sector, so the
  // pointer stays good to the end.
  UINT n = short_name_chars(e, sn, false);
  for (UINT i = 0; i <= n; i++) fno->altname[i] = sn[i] > 0x7E ? '?' : (char)sn[i];
  bool done = false;
  if (fs->entry_name[0] != 0) done = utf16_to_utf8(fs->entry_name, fno->fname, sizeof fno->fname);
  // Without a long name, or when it is no valid UTF-16 or too long for fname, the short name is
  // shown with its lower-case marks applied.
  if (!done) {
    short_name_chars(e, sn, true);
    utf16_to_utf8(sn, fno->fname, sizeof fno->fname);
  }
  fno->fattrib = e[DIR_Attr] & 0x3F;
  // Directories are reported with size 0, whatever their entry holds.
  fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(e + DIR_FileSize);
  fno->fdate = ld16(e + DIR_WrtDate);
  fno->ftime = ld16(e + DIR_WrtTime);
}

// ------------------------------------------------------------- mounting

bool is_boot_sector(const BYTE *b) {
  // Three signs are needed: the end signature, a jump instruction at the start, and a sector size
  // equal to the engine's. A partition table has the same signature, so that alone would not tell
  // the two apart.
  if (ld16(b + 510) != 0xAA55) return false;
  if (b[0] != 0xEB && b[0] != 0xE9 && b[0] != 0xE8) return false;
  return ld16(b + 11) == SS;
}

// Reads into the window without the volume bounds, which are not known yet while mounting. It does
// not flush, so a pending change in the window would be lost.
FRESULT raw_read(FATFS *fs, LBA_t s) {
  fs->winsect = kNoSect;
  if (disk_read(fs->drv, fs->win, s, 1) != RES_OK) return FR_DISK_ERR;
  fs->winsect = s;
  return FR_OK;
}

FRESULT init_disk(FATFS *fs, LBA_t *devsize) {
  DSTATUS st = 0;
  if (disk_ioctl(fs->drv, IOCTL_INIT, &st) != RES_OK || (st & (STA_NOINIT | STA_NODISK))) return FR_NOT_READY;
  fs->write_protected = (st & STA_PROTECT) ? 1 : 0;
  WORD ss = 0;
  if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != SS) return FR_DISK_ERR;
  // A device that cannot tell its size gets the largest number, which lets it be mounted; f_mkfs
  // refuses that value because it needs the real size.
  LBA_t n = 0;
  if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &n) != RES_OK || n == 0) n = 0xFFFFFFFF;
  *devsize = n;
  return FR_OK;
}

// Finds where the volume is: the partition entry `part` (1-4) of a table in
// sector 0, or with part 0 sector 0 itself or else the first partition.
FRESULT locate_volume(FATFS *fs, LBA_t devsize, bool need_boot, LBA_t *base, LBA_t *size) {
  FRESULT r = raw_read(fs, 0);
  if (r != FR_OK) return r;
  if (fs->part > 4) return FR_INVALID_DRIVE;
  if (fs->part == 0 && is_boot_sector(fs->win)) {
    *base = 0;
    *size = devsize;
    return FR_OK;
  }
  // Without the signature there is no partition table to read. The code differs with the purpose:
  // no filesystem when mounting, an aborted format when called from f_mkfs.
  if (ld16(fs->win + 510) != 0xAA55) return need_boot ? FR_NO_FILESYSTEM : FR_MKFS_ABORTED;
  int first = fs->part == 0 ? 0 : fs->part - 1;
  int lastp = fs->part == 0 ? 3 : fs->part - 1;
  for (int i = first; i <= lastp; i++) {
    const BYTE *pe = fs->win + 446 + 16 * i;
    LBA_t lba = ld32(pe + 8), cnt = ld32(pe + 12);
    if (pe[4] == 0 || lba == 0 || cnt == 0) continue;
    // Added in 64 bits, because start plus length of a damaged entry could wrap in 32 and pass the
    // test.
    if ((uint64_t)lba + cnt > devsize) continue;
    *base = lba;
    *size = cnt;
    return FR_OK;
  }
  return need_boot ? FR_NO_FILESYSTEM : FR_MKFS_ABORTED;
}

FRESULT mount_now(FATFS *fs) {
  // A nonzero fat_type means mounted, so the public calls can go through here each time. f_umount
  // and f_mkfs set it to 0, and the next call that takes the volume mounts it again.
  if (fs->fat_type != 0) return FR_OK;
  LBA_t devsize;
  FRESULT r = init_disk(fs, &devsize);
  if (r != FR_OK) return r;
  fs->win_dirty = 0;
  LBA_t base, limit;
  r = locate_volume(fs, devsize, true, &base, &limit);
  if (r != FR_OK) return r;
  // For a volume that starts at sector 0 locate_volume has already left the boot sector in the
  // window.
  if (fs->winsect != base) {
    r = raw_read(fs, base);
    if (r != FR_OK) return r;
  }
  const BYTE *b = fs->win;
  if (!is_boot_sector(b)) return FR_NO_FILESYSTEM;
  UINT csize = b[13];
  // A cluster must be a power of two of sectors, at most 128. The expression csize & (csize - 1)
  // is 0 only for powers of two: 8 & 7 = 0, but 12 & 11 = 8.
  if (csize == 0 || csize > 128 || (csize & (csize - 1)) != 0) return FR_NO_FILESYSTEM;
  UINT rsv = ld16(b + 14);
  UINT nfats = b[16];
  UINT nroot = ld16(b + 17);
  // Sector totals have a 16-bit field and a 32-bit one that is used when the first is 0; the FAT
  // size below works the same way. The sums are done in 64 bits, so fields from a damaged sector
  // cannot wrap into plausible values.
  uint64_t total = ld16(b + 19);
  if (total == 0) total = ld32(b + 32);
  uint64_t fsize = ld16(b + 22);
  if (fsize == 0) fsize = ld32(b + 36);
  if (rsv == 0 || nfats < 1 || nfats > 2 || fsize == 0 || nroot % 16 != 0) return FR_NO_FILESYSTEM;
  uint64_t sysect = rsv + nfats * fsize + nroot / 16;
  if (total > limit || total <= sysect) return FR_NO_FILESYSTEM;
  uint64_t nclst = (total - sysect) / csize;
  if (nclst == 0 || nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
  // The cluster count alone decides the type, as the FAT format defines it; the type text in the
  // boot sector is not looked at. The fixed root must then agree: absent on FAT32, present on the
  // others.
  BYTE type = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
  if ((type == FS_FAT32) != (nroot == 0)) return FR_NO_FILESYSTEM;
  uint64_t nent = nclst + 2;
  // Bytes the FAT needs for its entries. A FAT too small for the cluster count would let fat_get
  // read beyond it, so such a volume is refused.
  uint64_t need = type == FS_FAT12 ? (nent * 3 + 1) / 2 : type == FS_FAT16 ? nent * 2 : nent * 4;
  if (fsize * SS < need) return FR_NO_FILESYSTEM;
  fs->csize = (WORD)csize;
  fs->fat_copies = (BYTE)nfats;
  fs->root_entries = (WORD)nroot;
  fs->n_fatent = (DWORD)nent;
  fs->fat_sectors = (DWORD)fsize;
  fs->vol_base = base;
  fs->vol_sectors = (LBA_t)total;
  fs->fatbase = base + rsv;
  fs->data_base = (LBA_t)(base + sysect);
  fs->free_count = kUnknown;
  // The search in chain_extend begins one after the hint, thus at cluster 2.
  fs->alloc_hint = 1;
  fs->fsinfo_dirty = 0;
  fs->fsinfo_sect = 0;
  fs->fat_type = type;  // for the sector checks below; cleared again on failure
  if (type == FS_FAT32) {
    // Both fields are taken from the boot sector now, because loading the free-space record below
    // replaces the window that b points to.
    DWORD rc = ld32(b + 44);
    UINT fsi = ld16(b + 48);
    if (!valid_clust(fs, rc)) {
      fs->fat_type = 0;
      return FR_NO_FILESYSTEM;
    }
    fs->root_base = rc;
    if (fsi >= 1 && fsi < rsv) {
      r = load_window(fs, base + fsi);
      if (r != FR_OK) {
        fs->fat_type = 0;
        return r;
      }
      const BYTE *f = fs->win;
      // The record is used only when its three signatures are in place; otherwise fsinfo_sect
      // stays 0 and volume_flush does not write to that sector. Its figures are taken over only if
      // they lie in range.
      if (ld32(f) == 0x41615252 && ld32(f + 484) == 0x61417272 && ld32(f + 508) == 0xAA550000) {
        fs->fsinfo_sect = base + fsi;
        DWORD fc = ld32(f + 488), nx = ld32(f + 492);
        if (fc <= nclst) fs->free_count = fc;
        if (valid_clust(fs, nx)) fs->alloc_hint = nx;
      }
    }
  } else {
    fs->root_base = (LBA_t)(base + rsv + nfats * fsize);
  }
  // Skips 0 when the counter wraps.
  if (++g_mount_id == 0) g_mount_id = 1;
  fs->id = g_mount_id;
  // A mount starts in the root. A directory chosen with f_chdir before a remount is forgotten.
  fs->cwd_clust = 0;
  return FR_OK;
}

FRESULT check_writable(FATFS *fs) {
  // The state is asked from the device each time, as a card's protection may change after
  // mounting. The flag from init_disk is only the fallback when the device does not answer.
  DSTATUS st = 0;
  if (disk_ioctl(fs->drv, IOCTL_STATUS, &st) != RES_OK) st = fs->write_protected ? STA_PROTECT : 0;
  if (st & STA_NOINIT) return FR_NOT_READY;
  return (st & STA_PROTECT) ? FR_WRITE_PROTECTED : FR_OK;
}

// Common entry of the calls that take a volume: mounts it when needed and, for calls that change
// it, checks write protection before anything is altered.
FRESULT mount_for(FATFS *fs, bool write) {
  if (fs == nullptr) return FR_INVALID_OBJECT;
  FRESULT r = mount_now(fs);
  if (r == FR_OK && write) r = check_writable(fs);
  return r;
}

FRESULT validate_file(FIL *fp) {
  // The order matters: fp->fs must be non-null before its fields are read. The id comparison
  // refuses handles from an earlier mount, whose cluster and sector numbers may mean something
  // else now.
  if (fp == nullptr || fp->fs == nullptr || fp->fs->fat_type == 0 || fp->id != fp->fs->id) return FR_INVALID_OBJECT;
  return FR_OK;
}

FRESULT validate_dir(DIR *dp) {
  if (dp == nullptr || dp->fs == nullptr || dp->fs->fat_type == 0 || dp->id != dp->fs->id) return FR_INVALID_OBJECT;
  return FR_OK;
}

// ------------------------------------------------------------ file data

FRESULT flush_buf(FIL *fp) {
  // Each open file has its own one-sector buffer for data, apart from the window, which holds FAT
  // sectors, directories and other volume records.
  if (!(fp->state & kBufDirty)) return FR_OK;
  FRESULT r = vol_write(fp->fs, fp->buf, fp->sector, 1);
  if (r != FR_OK) return r;
  fp->state &= (BYTE)~kBufDirty;
  return FR_OK;
}

// Loads sector `s` into the handle's buffer; `fresh`: it holds no file data
// yet, so it starts zeroed instead of being read.
FRESULT load_buf(FIL *fp, LBA_t s, bool fresh) {
  if (fp->sector == s) return FR_OK;
  // A changed sector is written before the buffer is reused. If that fails the buffer keeps its
  // data and its dirty mark.
  FRESULT r = flush_buf(fp);
  if (r != FR_OK) return r;
  // Until the new content is complete the buffer belongs to no sector, so a failed read cannot
  // leave wrong data under a valid number.
  fp->sector = kNoSect;
  if (fresh) {
    memset(fp->buf, 0, SS);
  } else {
    r = vol_read(fp->fs, fp->buf, s, 1);
    if (r != FR_OK) return r;
  }
  fp->sector = s;
  return FR_OK;
}

// Makes fp->cur_clust the cluster number `ci` of the file, growing the chain
// when `extend` (FR_DENIED when the volume is full; fp->cur_clust is then the
// last cluster reached).
FRESULT seek_cluster(FIL *fp, DWORD ci, bool extend) {
  FATFS *fs = fp->fs;
  // The optional map starts with its own length, followed by pairs of run length and first cluster
  // and a closing 0. With runs (3, 10) and (2, 50), file cluster 4 is past the first run, leaves
  // rem = 1 and gives cluster 51, without reading the FAT. An index outside the map falls through
  // to the chain walk.
  if (fp->linkmap != nullptr && fp->linkmap[0] >= 3) {
    const DWORD *t = fp->linkmap + 1;
    const DWORD *end = fp->linkmap + fp->linkmap[0];
    DWORD rem = ci;
    while (t + 1 < end && t[0] != 0) {
      if (rem < t[0]) {
        fp->cur_clust = t[1] + rem;
        fp->cur_index = ci;
        return FR_OK;
      }
      rem -= t[0];
      t += 2;
    }
  }
  DWORD c, i;
  FRESULT r;
  // Chains lead forwards only. The walk goes on from the last position when the target is not
  // before it and otherwise starts again at the first cluster.
  if (fp->cur_clust != 0 && fp->cur_index <= ci) {
    c = fp->cur_clust;
    i = fp->cur_index;
  } else {
    c = fp->first_clust;
    i = 0;
    if (c == 0) {
      if (!extend) return FR_INT_ERR;
      r = chain_extend(fs, 0, &c);
      if (r != FR_OK) return r;
      // An empty file gets its first cluster. kChanged is set at once, since the directory entry
      // has to name it.
      fp->first_clust = c;
      fp->state |= kChanged;
    }
  }
  while (i < ci) {
    // A chain longer than the volume has clusters loops.
    if (i >= fs->n_fatent) return FR_INT_ERR;
    DWORD nx;
    r = chain_next(fs, c, &nx);
    if (r != FR_OK) return r;
    if (nx == 0) {
      if (!extend) return FR_INT_ERR;
      r = chain_extend(fs, c, &nx);
      if (r != FR_OK) {
        // The position reached is kept for f_lseek, which computes from cur_index how far the file
        // can grow.
        fp->cur_clust = c;
        fp->cur_index = i;
        return r;
      }
    }
    c = nx;
    i++;
  }
  fp->cur_clust = c;
  fp->cur_index = ci;
  return FR_OK;
}

inline DWORD bytes_per_cluster(const FATFS *fs) { return (DWORD)fs->csize * SS; }

// Writes zeros over [from, to) of the file; the clusters are there already.
FRESULT zero_fill(FIL *fp, FSIZE_t from, FSIZE_t to) {
  FATFS *fs = fp->fs;
  DWORD bpc = bytes_per_cluster(fs);
  while (from < to) {
    FRESULT r = seek_cluster(fp, (DWORD)(from / bpc), false);
    if (r != FR_OK) return r;
    LBA_t s = cluster_sector(fs, fp->cur_clust) + (LBA_t)((from % bpc) / SS);
    UINT so = (UINT)(from % SS);
    // Zeroes the tail of a sector that already holds file data in front of `so`; this stays in the
    // buffer. Whole sectors go straight to disk in the other branch.
    if (so != 0) {
      r = load_buf(fp, s, false);
      if (r != FR_OK) return r;
      memset(fp->buf + so, 0, SS - so);
      fp->state |= kBufDirty;
    } else {
      r = flush_buf(fp);
      if (r != FR_OK) return r;
      memset(fp->buf, 0, SS);
      // The buffer no longer holds its former sector. It gets its new number only after the write,
      // when memory and disk agree.
      fp->sector = kNoSect;
      r = vol_write(fs, fp->buf, s, 1);
      if (r != FR_OK) return r;
      fp->sector = s;
    }
    // Advances to the next sector boundary. Going past `to` inside the last sector only touches
    // bytes beyond the file's new end.
    from += SS - so;
  }
  return FR_OK;
}

// --------------------------------------------------------------- format

struct Layout {
  BYTE type;
  UINT csize, rsv, nfats, nroot;
  DWORD fatsz, nclst;
  LBA_t total;
};

// Computes the FAT size for cluster size l->csize and `bits` per entry. The first count ignores
// the FAT and is too high, so the FAT is never too small. With 40000 sectors, 1 per cluster, 33
// system sectors and 16 bits: n = 39967 needs 157 FAT sectors, leaving 39810 clusters.
bool solve(Layout *l, LBA_t sz, UINT bits) {
  uint64_t root = l->nroot / 16;
  uint64_t sys0 = l->rsv + root;
  if (sz <= sys0) return false;
  uint64_t n = (sz - sys0) / l->csize;
  uint64_t fatsz = (((n + 2) * bits + 7) / 8 + SS - 1) / SS;
  uint64_t sys = sys0 + l->nfats * fatsz;
  if (sz <= sys) return false;
  n = (sz - sys) / l->csize;
  if (n == 0) return false;
  l->fatsz = (DWORD)fatsz;
  l->nclst = (DWORD)n;
  l->total = sz;
  return true;
}

bool layout_fat16(Layout *l, LBA_t sz, UINT pau) {
  // Tries growing clusters until the count fits. A size asked for by the caller gets one attempt.
  // FAT16 is tried first for each size, then FAT12, and the limits are the ones mount_now uses to
  // tell the types apart.
  for (UINT cs = pau ? pau : 1; cs <= 128; cs *= 2) {
    l->csize = cs;
    l->rsv = 1;
    l->nfats = 1;
    l->nroot = 512;
    if (solve(l, sz, 16) && l->nclst >= 4085 && l->nclst <= 65524) {
      l->type = FS_FAT16;
      return true;
    }
    if (solve(l, sz, 12)) {
      if (l->nclst < 4085) {
        l->type = FS_FAT12;
        return true;
      }
      if (l->nclst <= 4096) {
        // Between the two types: keep FAT12 and leave the last sectors unused.
        l->nclst = 4084;
        // The total must shrink with the cluster count: mount_now derives the count from the
        // total, and with 4085 or more clusters it would take the volume for FAT16.
        l->total = l->rsv + l->nfats * l->fatsz + l->nroot / 16 + 4084 * cs;
        l->type = FS_FAT12;
        return true;
      }
    }
    if (pau) return false;
  }
  return false;
}

bool layout_fat32(Layout *l, LBA_t sz, UINT pau) {
  // Starting sizes by volume: 16 KiB clusters from 32 GiB, 8 KiB from 8 GiB, otherwise 4 KiB. They
  // are halved while there are too few clusters for FAT32: 300000 sectors give under 37500
  // clusters of 8 sectors, but 74845 of 4, which is enough.
  UINT cs = pau ? pau : sz >= 67108864 ? 32 : sz >= 16777216 ? 16 : 8;
  for (;;) {
    l->csize = cs;
    l->rsv = 32;
    l->nfats = 1;
    l->nroot = 0;
    if (solve(l, sz, 32) && l->nclst >= 65525 && l->nclst <= 0x0FFFFFF5) {
      l->type = FS_FAT32;
      return true;
    }
    if (pau || cs == 1) return false;
    cs /= 2;
  }
}

// Formatting writes without the bounds check, as vol_base and vol_sectors do not describe the new
// volume yet.
FRESULT raw_write(FATFS *fs, const BYTE *buf, LBA_t s) {
  DRESULT r = disk_write(fs->drv, buf, s, 1);
  if (r == RES_OK) return FR_OK;
  return r == RES_WRPRT ? FR_WRITE_PROTECTED : FR_DISK_ERR;
}

FRESULT write_zeros(FATFS *fs, LBA_t s, LBA_t n) {
  // Uses the window as scratch space, so f_mkfs, whose b points to the same memory, has to build
  // its sector again after each call.
  memset(fs->win, 0, SS);
  for (LBA_t i = 0; i < n; i++) {
    FRESULT r = raw_write(fs, fs->win, s + i);
    if (r != FR_OK) return r;
  }
  return FR_OK;
}

void build_boot(BYTE *b, const Layout &l, LBA_t base) {
  memset(b, 0, SS);
  bool f32 = l.type == FS_FAT32;
  b[0] = 0xEB;
  // Distance of the jump at the start, counted from byte 2. 0x58 leads to byte 90 and 0x3C to byte
  // 62, which is ext + 26 in either case, where the boot code is placed.
  b[1] = f32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  memcpy(b + 3, "TAMARLIN", 8);
  st16(b + 11, SS);
  b[13] = (BYTE)l.csize;
  st16(b + 14, (WORD)l.rsv);
  b[16] = (BYTE)l.nfats;
  st16(b + 17, (WORD)l.nroot);
  // Small totals go into the 16-bit field, larger ones and those of FAT32 into the 32-bit one. The
  // unused field stays 0, and mount_now depends on that to choose.
  if (!f32 && l.total < 0x10000) {
    st16(b + 19, (WORD)l.total);
  } else {
    st32(b + 32, l.total);
  }
  b[21] = 0xF8;
  st16(b + 24, 63);
  st16(b + 26, 255);
  // Sectors in front of the volume: its start on the device, 0 without a partition table.
  st32(b + 28, base);
  UINT ext;
  if (f32) {
    st32(b + 36, l.fatsz);
    // Root directory at cluster 2, free-space record in sector 1, backup boot sector in sector 6;
    // f_mkfs writes them at these places.
    st32(b + 44, 2);
    st16(b + 48, 1);
    st16(b + 50, 6);
    ext = 64;
  } else {
    st16(b + 22, (WORD)l.fatsz);
    ext = 36;
  }
  b[ext] = 0x80;
  b[ext + 2] = 0x29;
  // Serial number at ext + 3 and label at ext + 7. That is 67 and 71 on FAT32, 39 and 43 on the
  // others, the offsets f_getlabel and boot_label_ofs use.
  st32(b + ext + 3, make_volid());
  memcpy(b + ext + 7, "NO NAME    ", 11);
  memcpy(b + ext + 18, f32 ? "FAT32   " : l.type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
  // Boot code: halt in a loop.
  UINT code = ext + 26;
  // A halt followed by a jump of -3 (0xFD), which counts from the byte after the jump and so
  // returns to the halt.
  b[code] = 0xF4;
  b[code + 1] = 0xEB;
  b[code + 2] = 0xFD;
  st16(b + 510, 0xAA55);
}

}  // namespace

// ================================================================ API

FRESULT f_mount(FATFS *fs) {
  if (fs == nullptr) return FR_INVALID_OBJECT;
  // Clearing the type makes mount_now read the volume afresh even if fs was mounted before. A
  // changed window is dropped, so f_umount has to come first when changes are pending.
  fs->fat_type = 0;
  fs->winsect = kNoSect;
  return mount_now(fs);
}

FRESULT f_umount(FATFS *fs) {
  if (fs == nullptr) return FR_INVALID_OBJECT;
  FRESULT r = FR_OK;
  // Writes only the window. Data still in the buffers of open files is not reached from here, so
  // files must be closed before.
  if (fs->fat_type != 0) r = flush_window(fs);
  fs->fat_type = 0;
  return r;
}

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
  if (fp == nullptr) return FR_INVALID_OBJECT;
  // The handle becomes valid only at the end, when fs and id are set. After a failed open it is
  // refused by the other calls.
  fp->fs = nullptr;
  if (path == nullptr) return FR_INVALID_PARAMETER;
  mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
  bool create = mode & (FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
  FRESULT r = mount_for(fs, create || (mode & FA_WRITE));
  if (r != FR_OK) return r;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  // A path to a directory itself, such as "/" or "..", has no entry that could be opened.
  if (r == FR_OK && lk.origin) r = FR_INVALID_NAME;
  bool created = false;
  BYTE *e = nullptr;
  if (create) {
    if (r == FR_NO_FILE) {
      r = dir_add(fs, &lk.dp);
      created = true;
    } else if (r == FR_OK) {
      r = dir_entry(fs, &lk.dp, &e);
      if (r == FR_OK) {
        if (mode & FA_CREATE_NEW)
          r = FR_EXIST;
        else if (e[DIR_Attr] & (AM_RDO | AM_DIR))
          r = FR_DENIED;
      }
    }
    if (r == FR_OK && (mode & FA_CREATE_ALWAYS) && !created) {
      r = dir_entry(fs, &lk.dp, &e);
      if (r != FR_OK) return r;
      // The entry is emptied before its clusters are freed. If the work is cut off in between,
      // some clusters are lost, but no entry points to clusters that a new file may receive.
      DWORD cl = entry_clust(fs, e);
      set_entry_clust(fs, e, 0);
      st32(e + DIR_FileSize, 0);
      e[DIR_Attr] |= AM_ARC;
      put_times(e, false);
      fs->win_dirty = 1;
      if (valid_clust(fs, cl)) {
        r = chain_free(fs, cl, 0);
        if (r != FR_OK) return r;
      }
      r = flush_window(fs);
    }
  } else if (r == FR_OK) {
    r = dir_entry(fs, &lk.dp, &e);
    if (r == FR_OK) {
      if (e[DIR_Attr] & AM_DIR)
        r = FR_NO_FILE;
      else if ((mode & FA_WRITE) && (e[DIR_Attr] & AM_RDO))
        r = FR_DENIED;
    }
  }
  if (r != FR_OK) return r;
  // Freeing the old chain or adding a name has moved the window, so the entry is loaded again
  // before its fields are copied.
  r = dir_entry(fs, &lk.dp, &e);
  if (r != FR_OK) return r;
  fp->first_clust = entry_clust(fs, e);
  fp->size = ld32(e + DIR_FileSize);
  // Refuses entries that cannot be true: a first cluster outside the volume, a size above the
  // whole data area, or data without a cluster. The loops of f_read and f_write rely on this.
  if (fp->first_clust != 0 && !valid_clust(fs, fp->first_clust)) return FR_INT_ERR;
  if (fp->size > (FSIZE_t)(fs->n_fatent - 2) * bytes_per_cluster(fs)) return FR_INT_ERR;
  if (fp->size > 0 && fp->first_clust == 0) return FR_INT_ERR;
  // The short name is kept so that f_sync can tell whether the entry at entry_sect and entry_ofs
  // is still this file's.
  memcpy(fp->sfn, e, 11);
  fp->attr = e[DIR_Attr];
  fp->entry_sect = lk.dp.sector;
  fp->entry_ofs = (lk.dp.index % 16) * 32;
  fp->state = mode & (FA_READ | FA_WRITE);
  fp->error = 0;
  fp->pos = 0;
  fp->cur_clust = 0;
  fp->cur_index = 0;
  fp->sector = kNoSect;
  fp->linkmap = nullptr;
  if (created) {
    // A new name is put on disk at once, so the file exists even if it is never closed.
    r = volume_flush(fs);
    if (r != FR_OK) return r;
  }
  // Compares with the whole mask, as sharing only some of its bits does not ask for appending.
  if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND) fp->pos = fp->size;
  fp->fs = fs;
  fp->id = fs->id;
  return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
  UINT dummy;
  if (br == nullptr) br = &dummy;
  *br = 0;
  FRESULT r = validate_file(fp);
  if (r != FR_OK) return r;
  if (fp->error) return (FRESULT)fp->error;
  if (!(fp->state & FA_READ)) return FR_DENIED;
  FATFS *fs = fp->fs;
  BYTE *out = (BYTE *)buff;
  FSIZE_t remain = fp->size > fp->pos ? fp->size - fp->pos : 0;
  // Reading stops at the end of the file; a shorter count in *br with FR_OK is how the caller
  // notices.
  if (btr > remain) btr = (UINT)remain;
  DWORD bpc = bytes_per_cluster(fs);
  while (btr > 0) {
    r = seek_cluster(fp, (DWORD)(fp->pos / bpc), false);
    if (r != FR_OK) break;
    // Sector within the cluster and byte within the sector. With 8 sectors per cluster and pos =
    // 5000: cluster 1, sic = 904 / 512 = 1, so = 392, and at most 120 bytes are copied in this
    // round.
    UINT sic = (UINT)((fp->pos % bpc) / SS);
    LBA_t s = cluster_sector(fs, fp->cur_clust) + sic;
    UINT so = (UINT)(fp->pos % SS);
    UINT adv;
    if (so == 0 && btr >= SS) {
      UINT n = btr / SS;
      // Whole sectors go directly to the caller's memory, but only up to the end of this cluster,
      // since the next one may lie elsewhere.
      if (n > fs->csize - sic) n = fs->csize - sic;
      // The buffer may hold newer data for one of these sectors than the disk. The unsigned
      // difference is below n exactly when the buffered sector is in the range, and then it is
      // written first.
      if (fp->sector - s < n) {
        r = flush_buf(fp);
        if (r != FR_OK) break;
      }
      r = vol_read(fs, out, s, n);
      if (r != FR_OK) break;
      adv = n * SS;
    } else {
      r = load_buf(fp, s, false);
      if (r != FR_OK) break;
      adv = SS - so;
      if (adv > btr) adv = btr;
      memcpy(out, fp->buf + so, adv);
    }
    fp->pos += adv;
    out += adv;
    *br += adv;
    btr -= adv;
  }
  // A failure is remembered in the handle and later calls return it, because position and buffer
  // may no longer fit together. *br still tells how many bytes arrived.
  if (r != FR_OK) fp->error = (BYTE)r;
  return r;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
  UINT dummy;
  if (bw == nullptr) bw = &dummy;
  *bw = 0;
  FRESULT r = validate_file(fp);
  if (r != FR_OK) return r;
  if (fp->error) return (FRESULT)fp->error;
  if (!(fp->state & FA_WRITE)) return FR_DENIED;
  FATFS *fs = fp->fs;
  const BYTE *in = (const BYTE *)buff;
  if (fp->pos >= kMaxFileSize) return FR_OK;
  if ((FSIZE_t)btw > kMaxFileSize - fp->pos) btw = (UINT)(kMaxFileSize - fp->pos);
  DWORD bpc = bytes_per_cluster(fs);
  while (btw > 0) {
    r = seek_cluster(fp, (DWORD)(fp->pos / bpc), true);
    // The caller sees FR_OK with *bw below btw. The error is not stored in the handle, so the file
    // can still be synced and closed.
    if (r == FR_DENIED) {  // the volume is full: a short write
      r = FR_OK;
      break;
    }
    if (r != FR_OK) break;
    UINT sic = (UINT)((fp->pos % bpc) / SS);
    LBA_t s = cluster_sector(fs, fp->cur_clust) + sic;
    UINT so = (UINT)(fp->pos % SS);
    UINT adv;
    if (so == 0 && btw >= SS) {
      UINT n = btw / SS;
      if (n > fs->csize - sic) n = fs->csize - sic;
      r = vol_write(fs, in, s, n);
      if (r != FR_OK) break;
      // The direct write has replaced what the buffer held for that sector. Its copy is refreshed
      // and its dirty mark dropped; otherwise a later flush would put the old data back.
      if (fp->sector - s < n) {  // keep the buffered copy of that sector current
        memcpy(fp->buf, in + (fp->sector - s) * SS, SS);
        fp->state &= (BYTE)~kBufDirty;
      }
      adv = n * SS;
    } else {
      // When the sector starts at or behind the end of the file there is nothing of the file in
      // it, so it is zeroed instead of read. For size 1024 and pos 1024, 1024 - 0 >= 1024 holds.
      r = load_buf(fp, s, fp->pos - so >= fp->size);
      if (r != FR_OK) break;
      adv = SS - so;
      if (adv > btw) adv = btw;
      memcpy(fp->buf + so, in, adv);
      fp->state |= kBufDirty;
    }
    fp->pos += adv;
    in += adv;
    *bw += adv;
    btw -= adv;
    if (fp->pos > fp->size) fp->size = fp->pos;
    fp->state |= kChanged;
  }
  if (r != FR_OK) fp->error = (BYTE)r;
  return r;
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
  FRESULT r = validate_file(fp);
  if (r != FR_OK) return r;
  if (fp->error) return (FRESULT)fp->error;
  FATFS *fs = fp->fs;
  DWORD bpc = bytes_per_cluster(fs);
  // A special offset that moves nothing: it builds the run map that seek_cluster uses. The caller
  // has set fp->linkmap and put the table's length into its first element.
  if (ofs == CREATE_LINKMAP) {
    DWORD *tbl = fp->linkmap;
    if (tbl == nullptr) return FR_INVALID_PARAMETER;
    DWORD ncl = (DWORD)((fp->size + bpc - 1) / bpc);
    // Two passes: count the runs, then store them if the table is long enough.
    for (int pass = 0; pass < 2; pass++) {
      // `need` begins at 2 for the length and the closing 0, and grows by 2 per run. Clusters 10,
      // 11, 12, 50, 51 form two runs, so 6 elements are needed and the table becomes 6, 3, 10, 2,
      // 50, 0.
      DWORD need = 2, pos = 1;
      DWORD c = fp->first_clust, run_start = c, run_len = 0;
      for (DWORD i = 0; i < ncl; i++) {
        if (i > 0) {
          DWORD nx;
          r = chain_next(fs, c, &nx);
          if (r != FR_OK) return r;
          if (nx == 0) return FR_INT_ERR;
          if (nx != c + 1) {
            if (pass == 1) {
              tbl[pos++] = run_len;
              tbl[pos++] = run_start;
            }
            need += 2;
            run_start = nx;
            run_len = 0;
          }
          c = nx;
        }
        run_len++;
      }
      if (ncl > 0) {
        if (pass == 1) {
          tbl[pos++] = run_len;
          tbl[pos++] = run_start;
        }
        need += 2;
      }
      if (pass == 0 && tbl[0] < need) {
        // The needed length is left in the first element, so the caller can provide a larger table
        // and try again.
        tbl[0] = need;
        return FR_NOT_ENOUGH_CORE;
      }
      if (pass == 1) tbl[pos] = 0;
    }
    return FR_OK;
  }
  // A file opened for reading only cannot grow, so the position stops at its end.
  if (ofs > fp->size && !(fp->state & FA_WRITE)) ofs = fp->size;
  if (ofs > kMaxFileSize) ofs = kMaxFileSize;
  if (ofs > fp->size) {
    // Allocates up to the cluster of the last new byte, hence ofs - 1: an offset exactly on a
    // cluster boundary does not take another cluster.
    r = seek_cluster(fp, (DWORD)((ofs - 1) / bpc), true);
    if (r == FR_DENIED) {  // full: the file grows as far as there is room
      r = FR_OK;
      FSIZE_t reach = fp->first_clust == 0 ? 0 : (FSIZE_t)(fp->cur_index + 1) * bpc;
      if (reach < ofs) ofs = reach;
      if (ofs < fp->size) ofs = fp->size;
    }
    if (r == FR_OK && ofs > fp->size) {
      // Zeroed before the size is raised, so old contents of the new clusters never become part of
      // the file.
      r = zero_fill(fp, fp->size, ofs);
      if (r == FR_OK) {
        fp->size = ofs;
        fp->state |= kChanged;
      }
    }
    if (r != FR_OK) {
      fp->error = (BYTE)r;
      return r;
    }
  }
  fp->pos = ofs;
  return FR_OK;
}

FRESULT f_truncate(FIL *fp) {
  FRESULT r = validate_file(fp);
  if (r != FR_OK) return r;
  if (fp->error) return (FRESULT)fp->error;
  if (!(fp->state & FA_WRITE)) return FR_DENIED;
  if (fp->pos >= fp->size) return FR_OK;
  FATFS *fs = fp->fs;
  DWORD bpc = bytes_per_cluster(fs);
  if (fp->pos == 0) {
    // Nothing is kept, so the file also loses its first cluster. With cur_clust at 0 the next
    // access starts afresh.
    r = chain_free(fs, fp->first_clust, 0);
    fp->first_clust = 0;
    fp->cur_clust = 0;
  } else {
    // Finds the cluster with the last byte that is kept; what follows it is freed and it becomes
    // the end of the chain. With 4096-byte clusters and pos 4096, (4096 - 1) / 4096 = 0, so one
    // cluster remains.
    r = seek_cluster(fp, (DWORD)((fp->pos - 1) / bpc), false);
    DWORD nx = 0;
    if (r == FR_OK) r = chain_next(fs, fp->cur_clust, &nx);
    if (r == FR_OK && nx != 0) r = chain_free(fs, nx, fp->cur_clust);
  }
  // The map describes clusters that are gone now. The caller has to set up a table again if one is
  // wanted.
  fp->linkmap = nullptr;
  if (r != FR_OK) {
    fp->error = (BYTE)r;
    return r;
  }
  fp->size = fp->pos;
  fp->state |= kChanged;
  return FR_OK;
}

FRESULT f_sync(FIL *fp) {
  FRESULT r = validate_file(fp);
  if (r != FR_OK) return r;
  if (fp->error) return (FRESULT)fp->error;
  FATFS *fs = fp->fs;
  // Data goes out first, then the pending FAT sector when the entry is loaded, and the entry last.
  // A size on disk is thus not stored before the buffered data it covers.
  r = flush_buf(fp);
  if (r != FR_OK) return r;
  if (fp->state & kChanged) {
    r = load_window(fs, fp->entry_sect);
    if (r != FR_OK) return r;
    BYTE *e = fs->win + fp->entry_ofs;
    // The entry must still be this file's (it may have been removed or
    // renamed through another path while the file was open).
    if (memcmp(e, fp->sfn, 11) != 0 || is_lfn_entry(e)) return FR_INT_ERR;
    e[DIR_Attr] |= AM_ARC;
    set_entry_clust(fs, e, fp->first_clust);
    st32(e + DIR_FileSize, (DWORD)fp->size);
    put_times(e, false);
    fs->win_dirty = 1;
    r = volume_flush(fs);
    if (r != FR_OK) return r;
    // Cleared after success only, so a failed sync can be repeated.
    fp->state &= (BYTE)~kChanged;
    return FR_OK;
  }
  return volume_flush(fs);
}

FRESULT f_close(FIL *fp) {
  FRESULT r = validate_file(fp);
  if (r != FR_OK) return r;
  // A handle without write access has nothing to save. The handle is given up even when the sync
  // fails, so a caller that wants to retry has to call f_sync before.
  if (fp->state & FA_WRITE) r = f_sync(fp);
  fp->fs = nullptr;
  return r;
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
  FRESULT r = mount_for(fs, false);
  if (r != FR_OK) return r;
  if (path == nullptr) return FR_INVALID_PARAMETER;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  if (r != FR_OK) return r;
  // The root, "." and ".." as last part are not looked up as entries, so there is nothing to
  // report.
  if (lk.origin) return FR_INVALID_NAME;
  if (fno != nullptr) {
    BYTE *e;
    r = dir_entry(fs, &lk.dp, &e);
    if (r != FR_OK) return r;
    fill_info(fs, e, fno);
  }
  return FR_OK;
}

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
  if (dp == nullptr) return FR_INVALID_OBJECT;
  // As in f_open, the handle counts as open only once everything has succeeded.
  dp->fs = nullptr;
  FRESULT r = mount_for(fs, false);
  if (r != FR_OK) return r;
  if (path == nullptr) return FR_INVALID_PARAMETER;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  if (r == FR_NO_FILE) return FR_NO_PATH;
  if (r != FR_OK) return r;
  DWORD cl = lk.dp.first_clust;
  if (!lk.origin) {
    BYTE *e;
    r = dir_entry(fs, &lk.dp, &e);
    if (r != FR_OK) return r;
    if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
    r = dir_cluster_of(fs, e, &cl);
    if (r != FR_OK) return r;
  }
  r = dir_seek(fs, &dp->pos, cl, 0);
  if (r != FR_OK) return r;
  dp->fs = fs;
  dp->id = fs->id;
  return FR_OK;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
  FRESULT r = validate_dir(dp);
  if (r != FR_OK) return r;
  FATFS *fs = dp->fs;
  // Without a result structure the call goes back to the start of the directory.
  if (fno == nullptr) return dir_seek(fs, &dp->pos, dp->pos.first_clust, 0);
  fno->fname[0] = 0;
  fno->altname[0] = 0;
  for (;;) {
    // Sector 0 never belongs to a directory, so it serves as the end mark; later calls keep
    // answering an empty fname, which is how the caller sees the end.
    if (dp->pos.sector == 0) return FR_OK;  // at the end already
    DWORD ls;
    r = dir_scan(fs, &dp->pos, false, &ls);
    if (r == FR_NO_FILE) {
      dp->pos.sector = 0;
      return FR_OK;
    }
    if (r != FR_OK) return r;
    BYTE *e = fs->win + (dp->pos.index % 16) * 32;
    // Taken before dir_advance, which may load a FAT sector and leave `e` pointing to other data.
    // The position is moved on now so that the next call begins behind this entry.
    bool dot = is_dot_entry(e);
    if (!dot) fill_info(fs, e, fno);
    r = dir_advance(fs, &dp->pos, false);
    if (r == FR_NO_FILE)
      dp->pos.sector = 0;
    else if (r != FR_OK)
      return r;
    if (!dot) return FR_OK;
  }
}

FRESULT f_closedir(DIR *dp) {
  FRESULT r = validate_dir(dp);
  if (r != FR_OK) return r;
  dp->fs = nullptr;
  return FR_OK;
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
  FRESULT r = mount_for(fs, true);
  if (r != FR_OK) return r;
  if (path == nullptr) return FR_INVALID_PARAMETER;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  if (r == FR_OK) return FR_EXIST;
  if (r != FR_NO_FILE) return r;
  // dir_add changes lk.dp, so the parent is noted here for the ".." entry. It is 0 when the parent
  // is the root, on FAT32 too.
  DWORD parent = lk.dp.first_clust;
  DWORD dcl;
  // The cluster is allocated and filled before a name leads to it, so an interruption cannot leave
  // a directory entry with unset contents. resolve_path's name in fs->name is untouched by these
  // steps.
  r = chain_extend(fs, 0, &dcl);
  if (r != FR_OK) return r;
  r = cluster_clear(fs, dcl);
  if (r == FR_OK) {
    BYTE *e = fs->win;
    memset(e, ' ', 11);
    e[0] = '.';
    e[DIR_Attr] = AM_DIR;
    put_times(e, true);
    set_entry_clust(fs, e, dcl);
    // The second entry is a copy of the first, turned into ".." by its second character and
    // pointed at the parent.
    memcpy(e + 32, e, 32);
    e[33] = '.';
    set_entry_clust(fs, e + 32, parent);
    fs->win_dirty = 1;
    r = dir_add(fs, &lk.dp);
  }
  if (r == FR_OK) {
    BYTE *e;
    r = dir_entry(fs, &lk.dp, &e);
    if (r == FR_OK) {
      e[DIR_Attr] = AM_DIR;
      set_entry_clust(fs, e, dcl);
      fs->win_dirty = 1;
      return volume_flush(fs);
    }
  }
  // The directory was not completed, so its cluster is given back. The result reported is that of
  // the step that failed, not of this clean-up.
  chain_free(fs, dcl, 0);
  volume_flush(fs);
  return r;
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
  FRESULT r = mount_for(fs, true);
  if (r != FR_OK) return r;
  if (path == nullptr) return FR_INVALID_PARAMETER;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  if (r != FR_OK) return r;
  if (lk.origin) return FR_INVALID_NAME;
  BYTE *e;
  r = dir_entry(fs, &lk.dp, &e);
  if (r != FR_OK) return r;
  if (e[DIR_Attr] & AM_RDO) return FR_DENIED;
  DWORD cl = entry_clust(fs, e);
  if (e[DIR_Attr] & AM_DIR) {
    r = dir_cluster_of(fs, e, &cl);
    if (r != FR_OK) return r;
    // The current directory is only a cluster number in fs; deleting it would leave that number
    // pointing to a free or reused cluster.
    if (cl == 0 || cl == fs->cwd_clust) return FR_DENIED;
    FAT_DIRPOS sub;
    r = dir_seek(fs, &sub, cl, 0);
    if (r != FR_OK) return r;
    for (;;) {
      DWORD ls;
      r = dir_scan(fs, &sub, false, &ls);
      if (r == FR_NO_FILE) break;
      if (r != FR_OK) return r;
      // Only "." and ".." may remain in a directory to be removed. Any other entry in use means
      // that it is not empty.
      if (!is_dot_entry(fs->win + (sub.index % 16) * 32)) return FR_DENIED;
      r = dir_advance(fs, &sub, false);
      if (r == FR_NO_FILE) break;
      if (r != FR_OK) return r;
    }
  }
  // The name goes first and the clusters after it, so an interruption costs space but leaves no
  // entry with freed clusters. An empty file has cluster 0 and nothing to free.
  r = dir_delete(fs, &lk.dp, lk.long_start);
  if (r != FR_OK) return r;
  if (valid_clust(fs, cl)) {
    r = chain_free(fs, cl, 0);
    if (r != FR_OK) return r;
  }
  return volume_flush(fs);
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
  FRESULT r = mount_for(fs, true);
  if (r != FR_OK) return r;
  if (path_old == nullptr || path_new == nullptr) return FR_INVALID_PARAMETER;
  Lookup lo;
  r = resolve_path(fs, path_old, &lo);
  if (r != FR_OK) return r;
  if (lo.origin) return FR_INVALID_NAME;
  BYTE *e;
  r = dir_entry(fs, &lo.dp, &e);
  if (r != FR_OK) return r;
  // A copy is needed because looking up the second path reuses the window.
  BYTE saved[32];
  memcpy(saved, e, 32);
  bool is_dir = saved[DIR_Attr] & AM_DIR;
  DWORD dcl = 0;
  if (is_dir) {
    r = dir_cluster_of(fs, saved, &dcl);
    if (r != FR_OK) return r;
  }
  Lookup ln;
  r = resolve_path(fs, path_new, &ln);
  if (r == FR_OK) {
    if (ln.origin) return FR_INVALID_NAME;
    // The same entry under another spelling (a change of case) is allowed.
    if (ln.dp.first_clust != lo.dp.first_clust || ln.dp.index != lo.dp.index) return FR_EXIST;
  } else if (r != FR_NO_FILE) {
    return r;
  }
  // A name that was found as well as one that is missing leaves its directory here, since dir_seek
  // stores it too.
  DWORD newparent = ln.dp.first_clust;
  if (is_dir && newparent != lo.dp.first_clust) {
    // A directory cannot move into itself or below itself.
    DWORD c = newparent;
    // Walks from the new parent up to the root. Moving "/a" to "/a/b/c" starts at b and reaches a,
    // which is the directory being moved, so it is refused. The step count ends the walk if
    // damaged ".." entries form a loop.
    for (DWORD steps = 0; c != 0; steps++) {
      if (c == dcl || steps > fs->n_fatent) return FR_INVALID_NAME;
      r = parent_of(fs, c, &c);
      if (r != FR_OK) return r;
    }
  }
  // fs->name still holds the new name: parent_of and dir_seek leave it alone.
  r = dir_add(fs, &ln.dp);
  // The new name is written before the old one is deleted, so an interruption leaves the object
  // under two names, not under none. dir_add uses free entries only, so the position of the old
  // one is still right.
  if (r != FR_OK) return r;
  r = dir_entry(fs, &ln.dp, &e);
  if (r != FR_OK) return r;
  e[DIR_Attr] = saved[DIR_Attr] | (is_dir ? 0 : AM_ARC);
  // Copies times, cluster and size from byte 13 on. Byte 12 holds the lower-case marks, which
  // belong to the new name that dir_add stored.
  memcpy(e + 13, saved + 13, 32 - 13);
  fs->win_dirty = 1;
  r = dir_seek(fs, &lo.dp, lo.dp.first_clust, lo.dp.index);
  if (r != FR_OK) return r;
  r = dir_delete(fs, &lo.dp, lo.long_start);
  if (r != FR_OK) return r;
  if (is_dir && newparent != lo.dp.first_clust) {
    FAT_DIRPOS p;
    // A moved directory has to name its new parent in "..", which is entry 1; parent_of and
    // f_getcwd follow it. A change of name within the same directory needs no such step.
    r = dir_seek(fs, &p, dcl, 1);
    if (r != FR_OK) return r;
    r = dir_entry(fs, &p, &e);
    if (r != FR_OK) return r;
    if (memcmp(e, "..         ", 11) != 0) return FR_INT_ERR;
    set_entry_clust(fs, e, newparent);
    fs->win_dirty = 1;
  }
  return volume_flush(fs);
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
  FRESULT r = mount_for(fs, false);
  if (r != FR_OK) return r;
  if (path == nullptr) return FR_INVALID_PARAMETER;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  if (r == FR_NO_FILE) return FR_NO_PATH;
  if (r != FR_OK) return r;
  if (lk.origin) {
    // Only the cluster is remembered, not the path; f_getcwd works the path out again from the
    // disk.
    fs->cwd_clust = lk.dp.first_clust;
    return FR_OK;
  }
  BYTE *e;
  r = dir_entry(fs, &lk.dp, &e);
  if (r != FR_OK) return r;
  if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
  DWORD cl;
  r = dir_cluster_of(fs, e, &cl);
  if (r != FR_OK) return r;
  fs->cwd_clust = cl;
  return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
  FRESULT r = mount_for(fs, false);
  if (r != FR_OK) return r;
  if (buff == nullptr || len < 2) return FR_NOT_ENOUGH_CORE;
  // The names are gathered from the end of the buffer backwards.
  UINT pos = len - 1;
  // Example: "/ab/cd" with len 16 starts at pos 15, puts "cd" at 13 and its slash at 12, then "ab"
  // at 10 and its slash at 9. The final move brings 7 bytes, terminator included, to the front.
  buff[pos] = 0;
  DWORD c = fs->cwd_clust;
  FILINFO fi;
  while (c != 0) {
    DWORD parent;
    r = parent_of(fs, c, &parent);
    if (r != FR_OK) return r;
    FAT_DIRPOS dp;
    r = dir_seek(fs, &dp, parent, 0);
    if (r != FR_OK) return r;
    for (;;) {
      DWORD ls;
      r = dir_scan(fs, &dp, false, &ls);
      if (r == FR_NO_FILE) return FR_INT_ERR;
      if (r != FR_OK) return r;
      BYTE *e = fs->win + (dp.index % 16) * 32;
      // A directory does not store its own name, so the parent is searched for the entry with this
      // cluster. Files are skipped by the attribute test.
      if (!is_dot_entry(e) && (e[DIR_Attr] & AM_DIR) && entry_clust(fs, e) == c) {
        fill_info(fs, e, &fi);
        break;
      }
      r = dir_advance(fs, &dp, false);
      if (r == FR_NO_FILE) return FR_INT_ERR;
      if (r != FR_OK) return r;
    }
    UINT n = (UINT)strlen(fi.fname);
    // Room is needed for the name and the slash in front of it.
    if (n + 1 > pos) return FR_NOT_ENOUGH_CORE;
    pos -= n;
    memcpy(buff + pos, fi.fname, n);
    buff[--pos] = '/';
    c = parent;
  }
  // Nothing was added, so this is the root, written as a single slash.
  if (pos == len - 1) buff[--pos] = '/';
  memmove(buff, buff + pos, len - pos);
  return FR_OK;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
  FRESULT r = mount_for(fs, false);
  if (r != FR_OK) return r;
  // The count is made once and then kept up to date by chain_extend and note_freed. Marking the
  // record dirty lets the next flush store it on FAT32.
  if (fs->free_count == kUnknown || fs->free_count > fs->n_fatent - 2) {
    DWORD n;
    r = free_scan(fs, &n);
    if (r != FR_OK) return r;
    fs->free_count = n;
    fs->fsinfo_dirty = 1;
  }
  if (nclst != nullptr) *nclst = fs->free_count;
  return FR_OK;
}

namespace {

// Finds the volume-label entry of the root. `*found` false at the end.
FRESULT find_label(FATFS *fs, FAT_DIRPOS *dp, bool *found) {
  // Labels are looked for in the root only. dir_scan also returns ordinary entries here, so each
  // result is tested, and on success the label's sector is still in the window.
  FRESULT r = dir_seek(fs, dp, 0, 0);
  if (r != FR_OK) return r;
  for (;;) {
    DWORD ls;
    r = dir_scan(fs, dp, true, &ls);
    if (r == FR_NO_FILE) {
      *found = false;
      return FR_OK;
    }
    if (r != FR_OK) return r;
    if (is_vol_entry(fs->win + (dp->index % 16) * 32)) {
      *found = true;
      return FR_OK;
    }
    r = dir_advance(fs, dp, false);
    if (r == FR_NO_FILE) {
      *found = false;
      return FR_OK;
    }
    if (r != FR_OK) return r;
  }
}

// Label field offset of the boot sector.
UINT boot_label_ofs(const FATFS *fs) { return fs->fat_type == FS_FAT32 ? 71 : 43; }

}  // namespace

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
  FRESULT r = mount_for(fs, false);
  if (r != FR_OK) return r;
  if (label != nullptr) {
    FAT_DIRPOS dp;
    bool found;
    r = find_label(fs, &dp, &found);
    if (r != FR_OK) return r;
    UINT n = 0;
    if (found) {
      const BYTE *e = fs->win + (dp.index % 16) * 32;
      // `label` needs room for 12 characters: 11 and the terminator. The blanks that pad the field
      // are cut off below.
      for (UINT i = 0; i < 11; i++) label[i] = e[i] > 0x7E ? '?' : (char)e[i];
      n = 11;
      while (n > 0 && label[n - 1] == ' ') n--;
    }
    label[n] = 0;
  }
  if (vsn != nullptr) {
    r = load_window(fs, fs->vol_base);
    if (r != FR_OK) return r;
    *vsn = ld32(fs->win + (fs->fat_type == FS_FAT32 ? 67 : 39));
  }
  return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
  FRESULT r = mount_for(fs, true);
  if (r != FR_OK) return r;
  if (label == nullptr) return FR_INVALID_PARAMETER;
  BYTE name[11];
  memset(name, ' ', 11);
  UINT n = 0;
  for (const char *p = label; *p; p++) {
    BYTE c = (BYTE)*p;
    // The test c < 0x20 comes first and keeps 0 away from strchr, which would find the terminator.
    // Labels are limited to printable ASCII.
    if (c < 0x20 || c > 0x7E || strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) return FR_INVALID_NAME;
    if (n >= 11) return FR_INVALID_NAME;
    if (c >= 'a' && c <= 'z') c -= 32;
    name[n++] = c;
  }
  while (n > 0 && name[n - 1] == ' ') n--;
  // Trailing blanks were removed before, so a label of blanks only has n = 0 and means "remove the
  // label"; a blank in front of other characters is refused.
  if (n > 0 && name[0] == ' ') return FR_INVALID_NAME;
  FAT_DIRPOS dp;
  bool found;
  r = find_label(fs, &dp, &found);
  if (r != FR_OK) return r;
  if (n == 0) {
    if (found) {
      BYTE *e;
      r = dir_entry(fs, &dp, &e);
      if (r != FR_OK) return r;
      e[0] = kDeleted;
      fs->win_dirty = 1;
    }
  } else {
    if (!found) {
      // dir_reserve takes the directory from this field, and 0 is the root. A label that exists
      // already is overwritten in place.
      dp.first_clust = 0;
      r = dir_reserve(fs, &dp, 1);
      if (r != FR_OK) return r;
    }
    BYTE *e;
    r = dir_entry(fs, &dp, &e);
    if (r != FR_OK) return r;
    memset(e, 0, 32);
    memcpy(e, name, 11);
    e[DIR_Attr] = AM_VOL;
    put_times(e, false);
    fs->win_dirty = 1;
  }
  // The boot sector (and on FAT32 its backup) carries the label too.
  const BYTE *bl = n == 0 ? (const BYTE *)"NO NAME    " : name;
  const LBA_t boots[2] = {fs->vol_base, fs->fat_type == FS_FAT32 ? fs->vol_base + 6 : kNoSect};
  for (LBA_t s : boots) {
    // Boot sectors lie in the reserved area in front of the FAT. The test drops the missing backup
    // of FAT12 and FAT16 and a backup place that would fall into the FAT.
    if (s == kNoSect || s >= fs->fatbase) continue;
    r = load_window(fs, s);
    if (r != FR_OK) return r;
    if (!is_boot_sector(fs->win)) continue;
    memcpy(fs->win + boot_label_ofs(fs), bl, 11);
    fs->win_dirty = 1;
  }
  return volume_flush(fs);
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
  FRESULT r = mount_for(fs, true);
  if (r != FR_OK) return r;
  if (path == nullptr || fno == nullptr) return FR_INVALID_PARAMETER;
  Lookup lk;
  r = resolve_path(fs, path, &lk);
  if (r != FR_OK) return r;
  if (lk.origin) return FR_INVALID_NAME;
  BYTE *e;
  r = dir_entry(fs, &lk.dp, &e);
  if (r != FR_OK) return r;
  // Only the modification stamp changes; creation and access fields keep their values.
  st16(e + DIR_WrtTime, fno->ftime);
  st16(e + DIR_WrtDate, fno->fdate);
  fs->win_dirty = 1;
  return volume_flush(fs);
}

FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
  (void)work;
  (void)len;
  if (fs == nullptr) return FR_INVALID_OBJECT;
  // The volume counts as unmounted from here on, so open handles become invalid and the next call
  // mounts what was written.
  fs->fat_type = 0;
  fs->winsect = kNoSect;
  fs->win_dirty = 0;
  if ((opt & FM_ANY) == 0) opt |= FM_ANY;
  LBA_t devsize;
  FRESULT r = init_disk(fs, &devsize);
  if (r != FR_OK) return r;
  if (fs->write_protected) return FR_WRITE_PROTECTED;
  // Here the size has to be real, unlike when mounting; this is the value init_disk gives for an
  // unknown one.
  if (devsize == 0xFFFFFFFF) return FR_DISK_ERR;
  UINT pau = 0;
  if (au != 0) {
    // `au` is in bytes and must be a power of two of whole sectors: 4096 gives 8. With 0 the
    // layout functions choose.
    if (au % SS != 0 || au / SS > 128 || ((au / SS) & (au / SS - 1)) != 0) return FR_INVALID_PARAMETER;
    pau = au / SS;
  }
  LBA_t base, sz;
  bool table = false;
  if (fs->part != 0) {
    // A chosen partition keeps the place and size given in the existing table, which is not
    // rewritten.
    r = locate_volume(fs, devsize, false, &base, &sz);
    if (r != FR_OK) return r;
  } else if (opt & FM_SFD) {
    base = 0;
    sz = devsize;
  } else {
    // A new partition begins at 1 MiB on devices of 32 MiB or more and at sector 63 on smaller
    // ones.
    base = devsize >= 65536 ? 2048 : 63;
    if (devsize <= base) return FR_MKFS_ABORTED;
    sz = devsize - base;
    table = true;
  }
  if (sz < 64) return FR_MKFS_ABORTED;
  Layout l;
  bool ok;
  // When both kinds are allowed, FAT32 is preferred from 512 MiB on. The other kind is tried only
  // if the first does not fit and the options permit it.
  bool fat32_first = (opt & FM_FAT32) && (!(opt & FM_FAT) || sz >= 1048576);
  if (fat32_first) {
    ok = layout_fat32(&l, sz, pau);
    if (!ok && (opt & FM_FAT)) ok = layout_fat16(&l, sz, pau);
  } else {
    ok = layout_fat16(&l, sz, pau);
    if (!ok && (opt & FM_FAT32)) ok = layout_fat32(&l, sz, pau);
  }
  if (!ok) return FR_MKFS_ABORTED;
  bool f32 = l.type == FS_FAT32;
  BYTE *b = fs->win;
  // Reserved area, boot sector last so that a cut format is no volume.
  r = write_zeros(fs, base + 1, l.rsv - 1);
  if (r != FR_OK) return r;
  if (f32) {
    memset(b, 0, SS);
    st32(b, 0x41615252);
    st32(b + 484, 0x61417272);
    // The root directory takes cluster 2, so one cluster less than the total is free and the
    // search hint stands at 2.
    st32(b + 488, l.nclst - 1);
    st32(b + 492, 2);
    st32(b + 508, 0xAA550000);
    r = raw_write(fs, b, base + 1);
    // The backup boot sector is at 6 and its copy of this record follows at 7, as the original
    // follows the boot sector.
    if (r == FR_OK) r = raw_write(fs, b, base + 7);
    if (r != FR_OK) return r;
  }
  LBA_t fat = base + l.rsv;
  for (UINT i = 0; i < l.nfats; i++) {
    r = write_zeros(fs, fat + 1, l.fatsz - 1);
    if (r != FR_OK) return r;
    memset(b, 0, SS);
    if (l.type == FS_FAT12) {
      // The first two entries are reserved; the lowest byte repeats the 0xF8 media byte of the
      // boot sector. In 12-bit form the bytes F8 FF FF are the entries 0xFF8 and 0xFFF. FAT32 gets
      // a third entry, the end mark of the root directory's cluster 2.
      st32(b, 0x00FFFFF8);
    } else if (l.type == FS_FAT16) {
      st32(b, 0xFFFFFFF8);
    } else {
      st32(b, 0x0FFFFFF8);
      st32(b + 4, 0x0FFFFFFF);
      st32(b + 8, 0x0FFFFFFF);
    }
    r = raw_write(fs, b, fat);
    if (r != FR_OK) return r;
    fat += l.fatsz;
  }
  // Root directory: the fixed area, or cluster 2.
  r = write_zeros(fs, fat, f32 ? l.csize : l.nroot / 16);
  if (r != FR_OK) return r;
  if (table) {
    memset(b, 0, SS);
    // The first of four table slots, the one locate_volume finds first. The type byte follows the
    // filesystem, and the start and length are the fields it checks against the device size.
    BYTE *pe = b + 446;
    pe[1] = pe[2] = pe[3] = 0xFF;
    pe[4] = f32 ? 0x0C : l.type == FS_FAT12 ? 0x01 : l.total < 65536 ? 0x04 : 0x06;
    pe[5] = pe[6] = pe[7] = 0xFF;
    st32(pe + 8, base);
    st32(pe + 12, sz);
    st16(b + 510, 0xAA55);
    r = raw_write(fs, b, 0);
    if (r != FR_OK) return r;
  }
  build_boot(b, l, base);
  if (f32) {
    r = raw_write(fs, b, base + 6);
    if (r != FR_OK) return r;
  }
  r = raw_write(fs, b, base);
  if (r != FR_OK) return r;
  // The window was used as scratch space, and locate_volume may have marked it as sector 0.
  // Without this a later load of that sector would take the leftover for its content.
  fs->winsect = kNoSect;
  return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// FAT12/16/32 filesystem engine.
//
// The engine works on 512-byte sectors of a block device it reaches only
// through the disk hooks declared at the end of this header, which the
// system provides. All state lives in the objects the caller hands in: a
// volume (FATFS) with its one-sector window and long-name buffers, file
// (FIL) and directory (DIR) handles. Nothing is allocated.
//
// Names are UTF-8; on the medium long names are stored as UTF-16 entries in
// front of the short (8.3) entry they belong to. Paths use "/" (or "\")
// between names; a path without a leading "/" starts at the volume's current
// directory, and "." and ".." are understood.
//
// The medium is treated as outside input: every boot-sector field, FAT entry
// and directory entry is checked before use, chain walks are bounded by the
// number of clusters, and no sector outside the volume is read or written
// once it is mounted. A damaged volume gives FR_NO_FILESYSTEM at mount or
// FR_INT_ERR when the damage is met.
//
// The engine keeps no locks: callers serialise all calls on one volume. A
// file open twice is not kept coherent between the two handles; a handle
// whose entry was removed or renamed meanwhile gets FR_INT_ERR when it
// would update the entry, instead of writing over whatever took its place.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR;
typedef char TCHAR;
typedef uint32_t LBA_t;    // sector number
typedef uint64_t FSIZE_t;  // file size and position (at most 4 GiB - 1 on FAT)

enum FRESULT {
  FR_OK = 0,
  FR_DISK_ERR,         // the block device failed
  FR_INT_ERR,          // damaged volume or internal fault
  FR_NOT_READY,        // the device did not initialise
  FR_NO_FILE,          // no such file
  FR_NO_PATH,          // a directory on the way does not exist
  FR_INVALID_NAME,     // the name or path is malformed
  FR_DENIED,           // not allowed (full, read-only entry, not empty)
  FR_EXIST,            // the name exists already
  FR_INVALID_OBJECT,   // the handle is not open or its volume was remounted
  FR_WRITE_PROTECTED,  // the device refuses writes
  FR_INVALID_DRIVE,    // no volume record
  FR_NOT_ENABLED,      // the volume has no device
  FR_NO_FILESYSTEM,    // no valid FAT volume found
  FR_MKFS_ABORTED,     // the format cannot be made with these options
  FR_TIMEOUT,
  FR_LOCKED,
  FR_NOT_ENOUGH_CORE,  // a caller-supplied buffer or table is too small
  FR_TOO_MANY_OPEN_FILES,
  FR_INVALID_PARAMETER,  // an argument is out of range
};

// The system maps these numbers to error numbers by position.
static_assert(FR_NO_FILESYSTEM == 13 && FR_INVALID_PARAMETER == 19, "result codes are numbered 0 to 19");

// FAT types (FATFS::fat_type).
enum : BYTE { FS_FAT12 = 1, FS_FAT16 = 2, FS_FAT32 = 3 };

// Open modes (f_open).
enum : BYTE {
  FA_READ = 0x01,
  FA_WRITE = 0x02,
  FA_OPEN_EXISTING = 0x00,
  FA_CREATE_NEW = 0x04,
  FA_CREATE_ALWAYS = 0x08,
  FA_OPEN_ALWAYS = 0x10,
  FA_OPEN_APPEND = 0x30,
};

// Format options (f_mkfs): which FAT types may be chosen, and FM_SFD for a
// volume that starts at sector 0 of a device without a partition table.
enum : BYTE { FM_FAT = 0x01, FM_FAT32 = 0x02, FM_ANY = 0x07, FM_SFD = 0x08 };

// Entry attributes.
enum : BYTE {
  AM_RDO = 0x01,
  AM_HID = 0x02,
  AM_SYS = 0x04,
  AM_VOL = 0x08,
  AM_LFN = 0x0F,
  AM_DIR = 0x10,
  AM_ARC = 0x20,
};

// f_lseek with this offset builds the cluster link map of the file in the
// table its `linkmap` points to (see FIL).
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

#define FAT_SECTOR_SIZE 512
#define FAT_MAX_LFN 255

// A mounted volume. The caller sets `drv` (handed to the disk hooks) and
// `part` (0: the whole device, or the volume in the first partition when the
// device starts with a partition table; 1-4: that partition) before f_mount
// or f_mkfs. Other fields are the engine's.
struct FATFS {
  void *drv;
  BYTE part;
  BYTE fat_type;  // 0 while not mounted
  BYTE fat_copies;
  BYTE win_dirty;                     // the window holds changes
  BYTE fsinfo_dirty;                  // FAT32 free-space record needs writing
  BYTE write_protected;               // the device reported write protection at mount
  WORD id;                            // mount generation, checked by handles
  WORD csize;                         // sectors per cluster
  WORD root_entries;                  // root entries (FAT12/16)
  DWORD n_fatent;                     // FAT entries: clusters + 2
  DWORD fat_sectors;                  // sectors per FAT
  DWORD alloc_hint;                   // where the last allocation ended
  DWORD free_count;                   // free clusters, 0xFFFFFFFF when unknown
  DWORD cwd_clust;                    // current directory cluster, 0 for the root
  LBA_t vol_base;                     // first sector of the volume
  LBA_t vol_sectors;                  // sectors of the volume
  LBA_t fatbase;                      // first sector of the first FAT
  LBA_t root_base;                    // root directory: first sector (FAT12/16) or cluster (FAT32)
  LBA_t data_base;                    // first sector of cluster 2
  LBA_t fsinfo_sect;                  // FAT32 free-space record sector, 0 if none
  LBA_t winsect;                      // sector held in `win`, or 0xFFFFFFFF
  WCHAR name[FAT_MAX_LFN + 1];        // the name being looked up
  WCHAR entry_name[FAT_MAX_LFN + 1];  // the long name being read from a directory
  BYTE win[FAT_SECTOR_SIZE];          // sector window for FAT and directory sectors
};

// An open file.
struct FIL {
  FATFS *fs;  // null when closed
  WORD id;
  BYTE state;  // open mode and state bits
  BYTE error;  // sticky error of this handle
  BYTE attr;
  BYTE sfn[11];       // short name of its entry, to check the entry before updating it
  DWORD first_clust;  // first cluster, 0 for an empty file
  FSIZE_t size;
  FSIZE_t pos;
  DWORD cur_clust;  // cluster number `cur_index` of the file, 0 when none is known
  DWORD cur_index;
  LBA_t sector;      // sector held in `buf`, 0xFFFFFFFF for none
  LBA_t entry_sect;  // where its directory entry is
  UINT entry_ofs;    // byte offset of the entry in that sector
  // Cluster link map: null, or a table whose first word the caller sets to
  // its length in words before f_lseek(fp, CREATE_LINKMAP). The engine stores
  // (run length, first cluster) pairs after it, ended by 0. When the table is
  // too short the call answers FR_NOT_ENOUGH_CORE and the first word holds
  // the length that is needed. Reads and seeks then find clusters in it
  // instead of following the FAT.
  DWORD *linkmap;
  BYTE buf[FAT_SECTOR_SIZE];
};

// Directory position.
struct FAT_DIRPOS {
  DWORD first_clust;  // first cluster, 0 for the root
  DWORD cur_clust;    // current cluster (0 in a FAT12/16 root)
  LBA_t sector;       // sector of the current entry
  DWORD index;        // entry index from the start
};

// An open directory.
struct DIR {
  FATFS *fs;  // null when closed
  WORD id;
  FAT_DIRPOS pos;
};

// What f_stat and f_readdir report about an entry.
struct FILINFO {
  FSIZE_t fsize;
  WORD fdate;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  WORD ftime;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
  BYTE fattrib;
  TCHAR altname[13];             // the short name
  TCHAR fname[FAT_MAX_LFN + 1];  // the name (empty at the end of a directory)
};

FRESULT f_mount(FATFS *fs);
FRESULT f_umount(FATFS *fs);
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path);
FRESULT f_readdir(DIR *dp, FILINFO *fno);
FRESULT f_closedir(DIR *dp);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);

inline FSIZE_t f_size(const FIL *fp) { return fp->size; }
inline FSIZE_t f_tell(const FIL *fp) { return fp->pos; }
inline bool f_eof(const FIL *fp) { return fp->pos >= fp->size; }

// ------------------------------------------------------------- disk hooks
// Provided by the system. `drv` is FATFS::drv.

typedef BYTE DSTATUS;
enum : DSTATUS { STA_NOINIT = 0x01, STA_NODISK = 0x02, STA_PROTECT = 0x04 };

enum DRESULT { RES_OK = 0, RES_ERROR, RES_WRPRT, RES_NOTRDY, RES_PARERR };

// disk_ioctl commands.
enum : BYTE {
  CTRL_SYNC = 0,         // finish pending writes
  GET_SECTOR_COUNT = 1,  // LBA_t: sectors of the device
  GET_SECTOR_SIZE = 2,   // WORD: bytes per sector (must be 512)
  GET_BLOCK_SIZE = 3,    // DWORD: erase block in sectors
  CTRL_TRIM = 4,
  IOCTL_INIT = 5,    // DSTATUS: initialise and report status
  IOCTL_STATUS = 6,  // DSTATUS: report status
};

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);
// Time stamp for created and changed entries, in the FAT layout (date in the
// high half, time in the low half).
DWORD get_fattime(void);
// Serial number for a new volume.
DWORD make_volid(void);

// The virtual filesystem: a table of mount points, each binding an absolute
// path prefix to a filesystem object, and the lookup that hands the rest of
// a path to that object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// One mount: the absolute mount path ("/" or "/sd"), its length, the
// filesystem object and the next record. New mounts go to the head of the
// list in the interpreter state (vfs_mount_table).
struct zv_vfs_mount_t {
    const char *str;
    size_t len;
    zv_obj_t obj;
    zv_vfs_mount_t *next;
};

// What zv_vfs_lookup_path answers besides a mount: the bare root "/" when
// mounts exist only below it, or no mount at all for the path.
#define ZV_VFS_ROOT (static_cast<zv_vfs_mount_t *>(nullptr))
#define ZV_VFS_NONE (reinterpret_cast<zv_vfs_mount_t *>(1))

// The mount that holds path, with *path_out set to the part of the path
// that mount's object sees.
zv_vfs_mount_t *zv_vfs_lookup_path(const char *path, const char **path_out);

// What a path names, for the importer and for finding program files.
enum zv_import_stat_t : int {
    ZV_IMPORT_STAT_NO_EXIST = 0,
    ZV_IMPORT_STAT_DIR = 1,
    ZV_IMPORT_STAT_FILE = 2,
};

// The protocol of native filesystem objects (its name is protocol_vfs): a
// direct answer to import_stat, without a call through stat().
struct zv_vfs_proto_t {
    uint16_t name;
    zv_import_stat_t (*import_stat)(void *self, const char *path);
};

// Whether path (NUL-terminated) is absent, a directory or a regular file.
// Never raises for a path that cannot be looked at: that is "absent".
zv_import_stat_t zv_vfs_import_stat(const char *path);

// The mount table's path lookup and the import probe.
#include "extmod/vfs.h"

#include <cstring>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"

zv_vfs_mount_t *zv_vfs_lookup_path(const char *path, const char **path_out) {
    const char *rest = path;
    if (*rest == '/') {
        ++rest;
    } else if (ZV_STATE_VM(vfs_cur) != nullptr) {
        // Relative paths are resolved by the filesystem's own current
        // directory.
        *path_out = path;
        return ZV_STATE_VM(vfs_cur);
    }
    if (*rest == '\0') {
        return ZV_VFS_ROOT;
    }
    for (zv_vfs_mount_t *m = ZV_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            // "/" holds every path.
            *path_out = path;
            return m;
        }
        size_t n = m->len - 1;
        if (strncmp(rest, m->str + 1, n) == 0 && (rest[n] == '/' || rest[n] == '\0')) {
            *path_out = rest[n] == '/' ? rest + n : "/";
            return m;
        }
    }
    return ZV_VFS_NONE;
}

// stat(path) on a filesystem object without the native protocol: any
// exception means the path cannot be used.
static zv_import_stat_t import_stat_by_call(zv_obj_t fs, const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_obj_t dest[3];
        zv_load_method(fs, ZV_QSTR_stat, dest);
        dest[2] = zv_obj_new_str(path, strlen(path));
        zv_obj_t st = zv_call_method_n_kw(1, 0, dest);
        zv_int_t mode = zv_obj_get_int(zv_obj_subscr(st, zv_obj_new_small_int(0), ZV_OBJ_SENTINEL));
        nlr_pop();
        return (mode & 0x4000) != 0 ? ZV_IMPORT_STAT_DIR : ZV_IMPORT_STAT_FILE;
    }
    return ZV_IMPORT_STAT_NO_EXIST;
}

zv_import_stat_t zv_vfs_import_stat(const char *path) {
    if (ZV_STATE_VM(vfs_mount_table) == nullptr && ZV_STATE_VM(vfs_cur) == nullptr) {
        // Nothing is mounted: no path exists.
        return ZV_IMPORT_STAT_NO_EXIST;
    }
    const char *path_out;
    zv_vfs_mount_t *m = zv_vfs_lookup_path(path, &path_out);
    if (m == ZV_VFS_ROOT || m == ZV_VFS_NONE) {
        return ZV_IMPORT_STAT_NO_EXIST;
    }
    const zv_vfs_proto_t *proto = static_cast<const zv_vfs_proto_t *>(zv_proto_get(ZV_QSTR_protocol_vfs, m->obj));
    if (proto != nullptr) {
        return proto->import_stat(ZV_OBJ_TO_PTR<void>(m->obj), path_out);
    }
    return import_stat_by_call(m->obj, path_out);
}

// The errno module: the platform's error numbers and their names.
#pragma once

#include <cstddef>

#include "py/objdict.h"
#include "py/qstr.h"

// The error numbers of the platform's C library (not the host's).
enum : int {
    ZV_EPERM = 1,
    ZV_ENOENT = 2,
    ZV_EIO = 5,
    ZV_EBADF = 9,
    ZV_EAGAIN = 11,
    ZV_ENOMEM = 12,
    ZV_EACCES = 13,
    ZV_EEXIST = 17,
    ZV_ENODEV = 19,
    ZV_EISDIR = 21,
    ZV_EINVAL = 22,
    ZV_ENOSPC = 28,
    ZV_EROFS = 30,
    ZV_EOPNOTSUPP = 95,
    ZV_ECONNRESET = 104,
    ZV_ENOBUFS = 105,
    ZV_ECONNREFUSED = 111,
    ZV_EADDRINUSE = 112,
    ZV_ECONNABORTED = 113,
    ZV_ETIMEDOUT = 116,
    ZV_EHOSTUNREACH = 118,
    ZV_EINPROGRESS = 119,
    ZV_EALREADY = 120,
    ZV_ENOTCONN = 128,
};

// The module (zv_module_errno, py/objmodule.h) and its globals: a constant
// table of __name__, errorcode and the codes.
extern const zv_obj_dict_t zv_module_errno_globals;
// errno.errorcode: number to name.
extern const zv_obj_dict_t zv_errno_errorcode_dict;

// The name of a code (from errorcode), or 0 when it has none.
qstr zv_errno_to_str(zv_int_t code);
// A text for printing an error number: a fixed English description of the
// most common codes (written into buf when it holds len bytes or more),
// otherwise the code's name; null when there is neither.
const char *zv_common_errno_to_str(zv_int_t code, char *buf, size_t len);

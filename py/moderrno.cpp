// The errno module's tables and the texts of error numbers.
#include "py/moderrno.h"

#include "py/misc.h"
#include "py/native.h"

namespace {

// Number to name, in the order of the codes.
const zv_rom_map_elem_t errorcode_table[] = {
    {ZV_ROM_INT(ZV_EPERM), ZV_ROM_QSTR(ZV_QSTR_EPERM)},
    {ZV_ROM_INT(ZV_ENOENT), ZV_ROM_QSTR(ZV_QSTR_ENOENT)},
    {ZV_ROM_INT(ZV_EIO), ZV_ROM_QSTR(ZV_QSTR_EIO)},
    {ZV_ROM_INT(ZV_EBADF), ZV_ROM_QSTR(ZV_QSTR_EBADF)},
    {ZV_ROM_INT(ZV_EAGAIN), ZV_ROM_QSTR(ZV_QSTR_EAGAIN)},
    {ZV_ROM_INT(ZV_ENOMEM), ZV_ROM_QSTR(ZV_QSTR_ENOMEM)},
    {ZV_ROM_INT(ZV_EACCES), ZV_ROM_QSTR(ZV_QSTR_EACCES)},
    {ZV_ROM_INT(ZV_EEXIST), ZV_ROM_QSTR(ZV_QSTR_EEXIST)},
    {ZV_ROM_INT(ZV_ENODEV), ZV_ROM_QSTR(ZV_QSTR_ENODEV)},
    {ZV_ROM_INT(ZV_EISDIR), ZV_ROM_QSTR(ZV_QSTR_EISDIR)},
    {ZV_ROM_INT(ZV_EINVAL), ZV_ROM_QSTR(ZV_QSTR_EINVAL)},
    {ZV_ROM_INT(ZV_ENOSPC), ZV_ROM_QSTR(ZV_QSTR_ENOSPC)},
    {ZV_ROM_INT(ZV_EROFS), ZV_ROM_QSTR(ZV_QSTR_EROFS)},
    {ZV_ROM_INT(ZV_EOPNOTSUPP), ZV_ROM_QSTR(ZV_QSTR_EOPNOTSUPP)},
    {ZV_ROM_INT(ZV_ECONNRESET), ZV_ROM_QSTR(ZV_QSTR_ECONNRESET)},
    {ZV_ROM_INT(ZV_ENOBUFS), ZV_ROM_QSTR(ZV_QSTR_ENOBUFS)},
    {ZV_ROM_INT(ZV_ECONNREFUSED), ZV_ROM_QSTR(ZV_QSTR_ECONNREFUSED)},
    {ZV_ROM_INT(ZV_EADDRINUSE), ZV_ROM_QSTR(ZV_QSTR_EADDRINUSE)},
    {ZV_ROM_INT(ZV_ECONNABORTED), ZV_ROM_QSTR(ZV_QSTR_ECONNABORTED)},
    {ZV_ROM_INT(ZV_ETIMEDOUT), ZV_ROM_QSTR(ZV_QSTR_ETIMEDOUT)},
    {ZV_ROM_INT(ZV_EHOSTUNREACH), ZV_ROM_QSTR(ZV_QSTR_EHOSTUNREACH)},
    {ZV_ROM_INT(ZV_EINPROGRESS), ZV_ROM_QSTR(ZV_QSTR_EINPROGRESS)},
    {ZV_ROM_INT(ZV_EALREADY), ZV_ROM_QSTR(ZV_QSTR_EALREADY)},
    {ZV_ROM_INT(ZV_ENOTCONN), ZV_ROM_QSTR(ZV_QSTR_ENOTCONN)},
};

const zv_rom_map_elem_t errno_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_errno)},
    ZV_ROW(ZV_QSTR_errorcode, zv_errno_errorcode_dict),
    {ZV_ROM_QSTR(ZV_QSTR_EPERM), ZV_ROM_INT(ZV_EPERM)},
    {ZV_ROM_QSTR(ZV_QSTR_ENOENT), ZV_ROM_INT(ZV_ENOENT)},
    {ZV_ROM_QSTR(ZV_QSTR_EIO), ZV_ROM_INT(ZV_EIO)},
    {ZV_ROM_QSTR(ZV_QSTR_EBADF), ZV_ROM_INT(ZV_EBADF)},
    {ZV_ROM_QSTR(ZV_QSTR_EAGAIN), ZV_ROM_INT(ZV_EAGAIN)},
    {ZV_ROM_QSTR(ZV_QSTR_ENOMEM), ZV_ROM_INT(ZV_ENOMEM)},
    {ZV_ROM_QSTR(ZV_QSTR_EACCES), ZV_ROM_INT(ZV_EACCES)},
    {ZV_ROM_QSTR(ZV_QSTR_EEXIST), ZV_ROM_INT(ZV_EEXIST)},
    {ZV_ROM_QSTR(ZV_QSTR_ENODEV), ZV_ROM_INT(ZV_ENODEV)},
    {ZV_ROM_QSTR(ZV_QSTR_EISDIR), ZV_ROM_INT(ZV_EISDIR)},
    {ZV_ROM_QSTR(ZV_QSTR_EINVAL), ZV_ROM_INT(ZV_EINVAL)},
    {ZV_ROM_QSTR(ZV_QSTR_ENOSPC), ZV_ROM_INT(ZV_ENOSPC)},
    {ZV_ROM_QSTR(ZV_QSTR_EROFS), ZV_ROM_INT(ZV_EROFS)},
    {ZV_ROM_QSTR(ZV_QSTR_EOPNOTSUPP), ZV_ROM_INT(ZV_EOPNOTSUPP)},
    {ZV_ROM_QSTR(ZV_QSTR_ECONNRESET), ZV_ROM_INT(ZV_ECONNRESET)},
    {ZV_ROM_QSTR(ZV_QSTR_ENOBUFS), ZV_ROM_INT(ZV_ENOBUFS)},
    {ZV_ROM_QSTR(ZV_QSTR_ECONNREFUSED), ZV_ROM_INT(ZV_ECONNREFUSED)},
    {ZV_ROM_QSTR(ZV_QSTR_EADDRINUSE), ZV_ROM_INT(ZV_EADDRINUSE)},
    {ZV_ROM_QSTR(ZV_QSTR_ECONNABORTED), ZV_ROM_INT(ZV_ECONNABORTED)},
    {ZV_ROM_QSTR(ZV_QSTR_ETIMEDOUT), ZV_ROM_INT(ZV_ETIMEDOUT)},
    {ZV_ROM_QSTR(ZV_QSTR_EHOSTUNREACH), ZV_ROM_INT(ZV_EHOSTUNREACH)},
    {ZV_ROM_QSTR(ZV_QSTR_EINPROGRESS), ZV_ROM_INT(ZV_EINPROGRESS)},
    {ZV_ROM_QSTR(ZV_QSTR_EALREADY), ZV_ROM_INT(ZV_EALREADY)},
    {ZV_ROM_QSTR(ZV_QSTR_ENOTCONN), ZV_ROM_INT(ZV_ENOTCONN)},
};

}  // namespace

// The keys of errorcode are numbers, so its map does not claim that all
// keys are interned strings (lookups then compare by value).
constinit const zv_obj_dict_t zv_errno_errorcode_dict = {
    {&zv_type_dict},
    {0, 1, 1, ZV_ARRAY_SIZE(errorcode_table), ZV_ARRAY_SIZE(errorcode_table),
     const_cast<zv_map_elem_t *>(errorcode_table)},
};

ZV_DEFINE_CONST_MODULE(zv_module_errno, errno_globals_table);
ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_errno, zv_module_errno, 30);

// Scans errorcode_table from the top, the same rows that back errno.errorcode, so C++ callers and
// Python programs get the same names. For 2 it passes the EPERM row and stops at ENOENT.
qstr zv_errno_to_str(zv_int_t code) {
    for (const zv_rom_map_elem_t &row : errorcode_table) {
        // The code is put into the same small-int form as the keys, so a plain comparison of the
        // two objects compares the numbers.
        if (row.key == zv_obj_new_small_int(code)) {
            return zv_obj_qstr_value(row.value);
        }
    }
    // zv_common_errno_to_str tests for this 0 before it asks for the name's text.
    return 0;
}

// Tries the description first and the name second. With a large enough buf, 2 gives "No such file
// or directory"; with a null or too small buf it gives "ENOENT". 9 has no case in the switch, so
// it gives "EBADF" whatever buf is, and 3 is in neither place and gives null. Callers must use the
// returned pointer, not buf, because the name path leaves buf unwritten.
const char *zv_common_errno_to_str(zv_int_t code, char *buf, size_t len) {
    // Stays null for a code without a case below, which sends it on to the name lookup.
    zv_rom_error_text_t text = nullptr;
    switch (code) {
        case ZV_EPERM:
            text = ZV_ERROR_TEXT("Operation not permitted");
            break;
        case ZV_ENOENT:
            text = ZV_ERROR_TEXT("No such file or directory");
            break;
        case ZV_EIO:
            text = ZV_ERROR_TEXT("Input/output error");
            break;
        case ZV_EACCES:
            text = ZV_ERROR_TEXT("Permission denied");
            break;
        case ZV_EEXIST:
            text = ZV_ERROR_TEXT("File exists");
            break;
        case ZV_ENODEV:
            text = ZV_ERROR_TEXT("No such device");
            break;
        case ZV_EINVAL:
            text = ZV_ERROR_TEXT("Invalid argument");
            break;
        case ZV_ENOSPC:
            text = ZV_ERROR_TEXT("No space left on device");
            break;
        case ZV_EROFS:
            text = ZV_ERROR_TEXT("Read-only file system");
            break;
        default:
            break;
    }
    // The order of the tests matters: text must be known to exist before its length is taken, and
    // the length must fit before anything is written to buf. A description that does not fit is
    // not cut short; the name is used instead.
    if (text != nullptr && buf != nullptr && decompress_length(text) <= len) {
        return decompress(text, buf);
    }
    // The name needs no room from the caller, since qstr_str answers with the qstr's own text.
    qstr name = zv_errno_to_str(code);
    return name == 0 ? nullptr : qstr_str(name);
}

// The native stream helpers and the Python stream methods shared by every
// stream type.
#include "py/stream.h"

#include <cstring>

#include "py/moderrno.h"
#include "py/native.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Reads start in (and readall grows by) steps of this many bytes.
static constexpr size_t kReadAllStep = 256;
// The first buffer of a line read without a size limit.
static constexpr size_t kReadLineStart = 16;

// ---------------------------------------------------------------------------
// Native helpers

zv_obj_t zv_stream_native(zv_obj_t obj) {
    if (!zv_obj_is_obj(obj) || !zv_obj_type_is_user_class(zv_obj_get_type(obj))) {
        return obj;
    }
    // An instance of a Python class: its class has the stream record when a
    // native base supplied it, and the record's functions work on that
    // base's object inside the instance.
    const zv_obj_type_t *native_base = nullptr;
    if (zv_obj_instance_count_native_bases(zv_obj_get_type(obj), &native_base) == 0) {
        return obj;
    }
    zv_obj_t native = zv_obj_cast_to_native_base(obj, native_base);
    zv_obj_assert_native_inited(native);
    return native;
}

const zv_stream_p_t *zv_get_stream(zv_obj_t obj) {
    return static_cast<const zv_stream_p_t *>(zv_proto_get(0, obj));
}

const zv_stream_p_t *zv_get_stream_raise(zv_obj_t obj, int flags) {
    const zv_stream_p_t *s = zv_get_stream(obj);
    if (s == nullptr || ((flags & ZV_STREAM_OP_READ) && s->read == nullptr) ||
        ((flags & ZV_STREAM_OP_WRITE) && s->write == nullptr) ||
        ((flags & ZV_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        zv_raise_OSError_msg(ZV_ERROR_TEXT("stream operation not supported"));
    }
    return s;
}

zv_uint_t zv_stream_rw(zv_obj_t obj, void *buf, zv_uint_t size, int *errcode, int flags) {
    obj = zv_stream_native(obj);
    const zv_stream_p_t *s = zv_get_stream(obj);
    uint8_t *p = static_cast<uint8_t *>(buf);
    zv_uint_t done = 0;
    while (size > 0) {
        zv_uint_t n = (flags & ZV_STREAM_RW_WRITE) ? s->write(obj, p, size, errcode) : s->read(obj, p, size, errcode);
        if (n == 0) {
            break;
        }
        if (n == ZV_STREAM_ERROR) {
            if (*errcode == ZV_EAGAIN && done != 0) {
                // What moved before the stream ran dry is the result.
                *errcode = 0;
                break;
            }
            return ZV_STREAM_ERROR;
        }
        done += n;
        p += n;
        size -= n;
        if (flags & ZV_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

zv_obj_t zv_stream_write(zv_obj_t obj, const void *buf, size_t len, int flags) {
    obj = zv_stream_native(obj);
    zv_get_stream_raise(obj, ZV_STREAM_OP_WRITE);
    int errcode;
    zv_uint_t n = zv_stream_rw(obj, const_cast<void *>(buf), len, &errcode, flags | ZV_STREAM_RW_WRITE);
    if (n == ZV_STREAM_ERROR) {
        if (errcode == ZV_EAGAIN) {
            return zv_const_none;
        }
        zv_raise_OSError(errcode);
    }
    return zv_obj_new_int_from_uint(n);
}

void zv_stream_write_adaptor(void *data, const char *buf, size_t len) {
    zv_stream_write(reinterpret_cast<zv_obj_t>(data), buf, len, ZV_STREAM_RW_WRITE);
}

zv_uint_t zv_stream_seek(zv_obj_t obj, zv_int_t offset, int whence, int *errcode) {
    obj = zv_stream_native(obj);
    const zv_stream_p_t *s = zv_get_stream_raise(obj, ZV_STREAM_OP_IOCTL);
    zv_stream_seek_t seek_s = {offset, whence};
    if (s->ioctl(obj, ZV_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek_s), errcode) == ZV_STREAM_ERROR) {
        return ZV_STREAM_ERROR;
    }
    return static_cast<zv_uint_t>(seek_s.offset);
}

static void stream_ioctl_raise(zv_obj_t obj, zv_uint_t request) {
    obj = zv_stream_native(obj);
    const zv_stream_p_t *s = zv_get_stream_raise(obj, ZV_STREAM_OP_IOCTL);
    int errcode;
    if (s->ioctl(obj, request, 0, &errcode) == ZV_STREAM_ERROR) {
        zv_raise_OSError(errcode);
    }
}

void zv_stream_close(zv_obj_t obj) {
    stream_ioctl_raise(obj, ZV_STREAM_CLOSE);
}

void zv_stream_flush(zv_obj_t obj) {
    stream_ioctl_raise(obj, ZV_STREAM_FLUSH);
}

// ---------------------------------------------------------------------------
// Reading

static const zv_obj_type_t *result_type(const zv_stream_p_t *s) {
    return s->is_text ? &zv_type_str : &zv_type_bytes;
}

// What a read answers when no data is available now (and none was read).
static zv_obj_t try_again_result(const zv_stream_p_t *s) {
    if (s->pyserial_dont_return_none_compatibility) {
        return s->is_text ? zv_obj_new_qstr(ZV_QSTR_) : zv_const_empty_bytes;
    }
    return zv_const_none;
}

// read() and read(-1): everything up to the end of the stream.
static zv_obj_t stream_readall(zv_obj_t self, const zv_stream_p_t *s) {
    vstr_t vstr;
    vstr_init(&vstr, kReadAllStep);
    for (;;) {
        if (vstr.len == vstr.alloc) {
            vstr_extend(&vstr, kReadAllStep);
        }
        int errcode;
        zv_uint_t n = s->read(self, vstr.buf + vstr.len, vstr.alloc - vstr.len, &errcode);
        if (n == ZV_STREAM_ERROR) {
            if (errcode == ZV_EAGAIN) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return try_again_result(s);
                }
                break;
            }
            vstr_clear(&vstr);
            zv_raise_OSError(errcode);
        }
        if (n == 0) {
            break;
        }
        vstr.len += n;
    }
    return zv_obj_new_str_type_from_vstr(result_type(s), &vstr);
}

// Bytes of the UTF-8 character whose lead byte is b. A byte that cannot
// lead a character counts as a character of its own.
static size_t utf8_lead_len(uint8_t b) {
    if ((b & 0xe0) == 0xc0) {
        return 2;
    }
    if ((b & 0xf0) == 0xe0) {
        return 3;
    }
    if ((b & 0xf8) == 0xf0) {
        return 4;
    }
    return 1;
}

// read(n) on a text stream: n characters. The stream delivers bytes and
// must never be read past the n-th character, so each read asks for the
// least number of bytes that could still complete the request: the bytes
// missing from a character cut in half, plus one per character still
// wanted. Text that is all ASCII takes one read.
static zv_obj_t stream_read_text(zv_obj_t self, const zv_stream_p_t *s, size_t n_chars) {
    vstr_t vstr;
    vstr_init(&vstr, n_chars);
    size_t want = n_chars;  // bytes to ask for next
    size_t walked = 0;      // bytes counted as whole characters
    size_t chars_left = n_chars;
    while (want > 0) {
        size_t start = vstr.len;
        vstr_add_len(&vstr, want);
        int errcode;
        zv_uint_t got = zv_stream_rw(self, vstr.buf + start, want, &errcode, ZV_STREAM_RW_READ);
        if (got == ZV_STREAM_ERROR) {
            vstr.len = start;
            if (errcode == ZV_EAGAIN) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return try_again_result(s);
                }
                break;
            }
            vstr_clear(&vstr);
            zv_raise_OSError(errcode);
        }
        vstr.len = start + got;
        if (got < want) {
            // The end of the stream, or no more data for now.
            break;
        }
        const uint8_t *buf = reinterpret_cast<const uint8_t *>(vstr.buf);
        want = chars_left;
        while (walked < vstr.len) {
            size_t n = utf8_lead_len(buf[walked]);
            if (walked + n > vstr.len) {
                // A character cut in half: its missing bytes, plus one byte
                // for each character wanted after it.
                want = walked + n - vstr.len + (chars_left - 1);
                break;
            }
            walked += n;
            want = --chars_left;
        }
    }
    return zv_obj_new_str_type_from_vstr(&zv_type_str, &vstr);
}

static zv_obj_t stream_read(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = zv_stream_native(args[0]);
    const zv_stream_p_t *s = zv_get_stream_raise(self, ZV_STREAM_OP_READ);
    zv_int_t n = -1;
    if (n_args > 1) {
        n = zv_obj_get_int(args[1]);
    } else if (s->pyserial_read_compatibility) {
        // A serial port reads one byte when no size is given.
        n = 1;
    }
    if (n < 0) {
        // -1 (or any negative size) reads everything.
        return stream_readall(self, s);
    }
    size_t size = static_cast<size_t>(n);
    if (s->is_text) {
        return stream_read_text(self, s, size);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    int errcode;
    zv_uint_t got = zv_stream_rw(self, vstr.buf, size, &errcode, ZV_STREAM_RW_READ);
    if (got == ZV_STREAM_ERROR) {
        vstr_clear(&vstr);
        if (errcode == ZV_EAGAIN) {
            return try_again_result(s);
        }
        zv_raise_OSError(errcode);
    }
    vstr.len = got;
    return zv_obj_new_str_type_from_vstr(&zv_type_bytes, &vstr);
}

// readinto(buf[, n]): the count read into buf (at most n bytes).
static zv_obj_t stream_readinto(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = zv_stream_native(args[0]);
    const zv_stream_p_t *s = zv_get_stream_raise(self, ZV_STREAM_OP_READ);
    zv_buffer_info_t info;
    zv_get_buffer_raise(args[1], &info, ZV_BUFFER_WRITE);
    size_t len = info.len;
    if (n_args > 2) {
        // Taken as unsigned: a negative limit is no limit.
        size_t limit = static_cast<size_t>(zv_obj_get_int_truncated(args[2]));
        if (limit < len) {
            len = limit;
        }
    }
    int errcode;
    zv_uint_t got = zv_stream_rw(self, info.buf, len, &errcode, ZV_STREAM_RW_READ);
    if (got == ZV_STREAM_ERROR) {
        if (errcode == ZV_EAGAIN) {
            return s->pyserial_readinto_compatibility ? zv_obj_new_small_int(0) : zv_const_none;
        }
        zv_raise_OSError(errcode);
    }
    return zv_obj_new_int_from_uint(got);
}

// One line, read a byte at a time (so nothing after the newline is taken
// from the stream), keeping the newline; at most max_size bytes when
// max_size is not negative. None when the stream has no data now and
// nothing was read.
static zv_obj_t stream_readline_max(zv_obj_t self, zv_int_t max_size) {
    self = zv_stream_native(self);
    const zv_stream_p_t *s = zv_get_stream_raise(self, ZV_STREAM_OP_READ);
    vstr_t vstr;
    vstr_init(&vstr, max_size < 0 ? kReadLineStart : static_cast<size_t>(max_size));
    for (size_t left = static_cast<size_t>(max_size); max_size < 0 || left > 0; --left) {
        vstr_add_len(&vstr, 1);
        char *p = vstr.buf + vstr.len - 1;
        int errcode;
        zv_uint_t got = s->read(self, p, 1, &errcode);
        if (got == ZV_STREAM_ERROR) {
            vstr.len -= 1;
            if (errcode == ZV_EAGAIN) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return zv_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            zv_raise_OSError(errcode);
        }
        if (got == 0) {
            vstr.len -= 1;
            break;
        }
        if (*p == '\n') {
            break;
        }
    }
    return zv_obj_new_str_type_from_vstr(result_type(s), &vstr);
}

static zv_obj_t stream_readline(size_t n_args, const zv_obj_t *args) {
    zv_int_t max_size = -1;
    if (n_args > 1) {
        max_size = zv_obj_get_int(args[1]);
    }
    return stream_readline_max(args[0], max_size);
}

static zv_obj_t stream_readlines(zv_obj_t self) {
    zv_obj_t lines = zv_obj_new_list(0, nullptr);
    for (;;) {
        zv_obj_t line = stream_readline_max(self, -1);
        if (!zv_obj_is_true(line)) {
            break;
        }
        zv_obj_list_append(lines, line);
    }
    return lines;
}

zv_obj_t zv_stream_unbuffered_iter(zv_obj_t self) {
    zv_obj_t line = stream_readline_max(self, -1);
    return zv_obj_is_true(line) ? line : ZV_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Writing, seeking, flushing and closing

// write(buf), write(buf, n) and write(buf, off, n). The offset and the
// limit are taken as unsigned: a negative offset lies beyond the buffer and
// a negative limit is no limit.
static zv_obj_t stream_write(size_t n_args, const zv_obj_t *args) {
    zv_buffer_info_t info;
    zv_get_buffer_raise(args[1], &info, ZV_BUFFER_READ);
    size_t off = 0;
    size_t limit = SIZE_MAX;
    if (n_args == 3) {
        limit = static_cast<size_t>(zv_obj_get_int_truncated(args[2]));
    } else if (n_args == 4) {
        off = static_cast<size_t>(zv_obj_get_int_truncated(args[2]));
        limit = static_cast<size_t>(zv_obj_get_int_truncated(args[3]));
        if (off > info.len) {
            off = info.len;
        }
    }
    size_t len = info.len - off;
    if (limit < len) {
        len = limit;
    }
    return zv_stream_write(args[0], static_cast<const uint8_t *>(info.buf) + off, len, ZV_STREAM_RW_WRITE);
}

static zv_obj_t stream_seek(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = args[0];
    zv_get_stream_raise(self, ZV_STREAM_OP_IOCTL);
    zv_int_t offset = zv_obj_get_int(args[1]);
    int whence = n_args > 2 ? static_cast<int>(zv_obj_get_int(args[2])) : ZV_SEEK_SET;
    if (whence == ZV_SEEK_SET && offset < 0) {
        zv_raise_OSError(ZV_EINVAL);
    }
    int errcode;
    zv_uint_t pos = zv_stream_seek(self, offset, whence, &errcode);
    if (pos == ZV_STREAM_ERROR) {
        zv_raise_OSError(errcode);
    }
    return zv_obj_new_int_from_uint(pos);
}

static zv_obj_t stream_tell(zv_obj_t self) {
    zv_obj_t args[3] = {self, zv_obj_new_small_int(0), zv_obj_new_small_int(ZV_SEEK_CUR)};
    return stream_seek(3, args);
}

static zv_obj_t stream_flush(zv_obj_t self) {
    zv_stream_flush(self);
    return zv_const_none;
}

static zv_obj_t stream_close(zv_obj_t self) {
    zv_stream_close(self);
    return zv_const_none;
}

static zv_obj_t stream___exit__(size_t n_args, const zv_obj_t *args) {
    zv_stream_close(args[0]);
    return zv_const_none;
}

// ---------------------------------------------------------------------------
// The function objects


constexpr zv_obj_fun_builtin_var_t zv_stream_read_obj = zv_fun_var(1, 2, stream_read);
constexpr zv_obj_fun_builtin_var_t zv_stream_readinto_obj = zv_fun_var(2, 3, stream_readinto);
constexpr zv_obj_fun_builtin_var_t zv_stream_readline_obj = zv_fun_var(1, 2, stream_readline);
constexpr zv_obj_fun_builtin_fixed_t zv_stream_readlines_obj = zv_fun(stream_readlines);
constexpr zv_obj_fun_builtin_var_t zv_stream_write_obj = zv_fun_var(2, 4, stream_write);
constexpr zv_obj_fun_builtin_var_t zv_stream_seek_obj = zv_fun_var(2, 3, stream_seek);
constexpr zv_obj_fun_builtin_fixed_t zv_stream_tell_obj = zv_fun(stream_tell);
constexpr zv_obj_fun_builtin_fixed_t zv_stream_flush_obj = zv_fun(stream_flush);
constexpr zv_obj_fun_builtin_fixed_t zv_stream_close_obj = zv_fun(stream_close);
constexpr zv_obj_fun_builtin_fixed_t zv_stream___enter___obj = zv_fun(zv_identity);
constexpr zv_obj_fun_builtin_var_t zv_stream___exit___obj = zv_fun_var(4, 4, stream___exit__);

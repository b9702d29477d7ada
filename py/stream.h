// The native stream protocol and the Python stream methods written over it.
//
// Every byte-oriented object (files, the console, serial ports, in-memory
// buffers) publishes a zv_stream_p_t in its type's protocol slot. Native
// code calls the record's functions directly; the Python methods below
// (read, write, readline, seek, ...) are written once against the record
// and placed in each stream type's member table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/print.h"

// The error result of read, write and ioctl (all bits set); the error code
// is then in *errcode.
constexpr zv_uint_t ZV_STREAM_ERROR = static_cast<zv_uint_t>(-1);

// Control requests. Other numbers belong to the types that answer them.
enum : zv_uint_t {
    ZV_STREAM_FLUSH = 1,
    ZV_STREAM_SEEK = 2,
    ZV_STREAM_POLL = 3,
    ZV_STREAM_CLOSE = 4,
};
// Poll flags (the argument and the answer of ZV_STREAM_POLL).
enum : zv_uint_t {
    ZV_STREAM_POLL_RD = 0x0001,
    ZV_STREAM_POLL_WR = 0x0004,
};

// The argument of ZV_STREAM_SEEK. On success the stream writes the new
// absolute position back into offset.
struct zv_stream_seek_t {
    zv_int_t offset;
    int whence;
};
enum : int {
    ZV_SEEK_SET = 0,
    ZV_SEEK_CUR = 1,
    ZV_SEEK_END = 2,
};

typedef zv_uint_t (*zv_stream_read_fun_t)(zv_obj_t obj, void *buf, zv_uint_t size, int *errcode);
typedef zv_uint_t (*zv_stream_write_fun_t)(zv_obj_t obj, const void *buf, zv_uint_t size, int *errcode);
typedef zv_uint_t (*zv_stream_ioctl_fun_t)(zv_obj_t obj, zv_uint_t request, uintptr_t arg, int *errcode);

// The protocol record. A missing function is a null pointer; the flags
// that a record does not name are clear.
struct zv_stream_p_t {
    uint16_t name;  // the protocol's identity: 0 for streams
    zv_stream_read_fun_t read;    // bytes read, 0 at the end, or ZV_STREAM_ERROR
    zv_stream_write_fun_t write;  // bytes written or ZV_STREAM_ERROR
    zv_stream_ioctl_fun_t ioctl;  // 0 or a request-specific answer, or ZV_STREAM_ERROR
    uint8_t is_text : 1 = 0;  // reads produce str rather than bytes
    // Behaviour variants of serial-port types: readinto answers 0 rather
    // than None when no data is available now; read() without a size reads
    // one byte rather than everything; read(n) answers an empty result
    // rather than None when no data is available now.
    uint8_t pyserial_readinto_compatibility : 1 = 0;
    uint8_t pyserial_read_compatibility : 1 = 0;
    uint8_t pyserial_dont_return_none_compatibility : 1 = 0;
};

// What zv_get_stream_raise and zv_stream_rw are asked for.
enum : int {
    ZV_STREAM_OP_READ = 1,
    ZV_STREAM_OP_WRITE = 2,
    ZV_STREAM_OP_IOCTL = 4,
};
enum : int {
    ZV_STREAM_RW_READ = 0,
    ZV_STREAM_RW_ONCE = 1,  // return after the first successful partial transfer
    ZV_STREAM_RW_WRITE = 2,
};

// The object the stream record's functions take: obj itself, or, for an
// instance of a Python subclass of a stream type, its native part.
zv_obj_t zv_stream_native(zv_obj_t obj);
// The stream record of obj's type, or null when it has none.
const zv_stream_p_t *zv_get_stream(zv_obj_t obj);
// The same, but OSError "stream operation not supported" when obj has no
// stream record or lacks one of the operations in flags (ZV_STREAM_OP_*).
const zv_stream_p_t *zv_get_stream_raise(zv_obj_t obj, int flags);

// Reads (or, with ZV_STREAM_RW_WRITE, writes) until size bytes moved, the
// stream answered 0, or an error; with ZV_STREAM_RW_ONCE it returns after
// the first successful partial transfer. A try-again after some bytes moved
// clears *errcode and answers the partial count. obj must be a stream that
// has the operation. (These helpers take obj through zv_stream_native.)
zv_uint_t zv_stream_rw(zv_obj_t obj, void *buf, zv_uint_t size, int *errcode, int flags);
// Writes through zv_stream_rw; answers the count as a small int, or None on
// try-again; other errors raise OSError.
zv_obj_t zv_stream_write(zv_obj_t obj, const void *buf, size_t len, int flags);
// The new absolute position, or ZV_STREAM_ERROR with *errcode set.
zv_uint_t zv_stream_seek(zv_obj_t obj, zv_int_t offset, int whence, int *errcode);
// Both raise OSError with the code the stream reports.
void zv_stream_close(zv_obj_t obj);
void zv_stream_flush(zv_obj_t obj);

// A print-sink writer over a stream: data is the stream object's handle.
void zv_stream_write_adaptor(void *data, const char *buf, size_t len);

// The line iterator of stream types (ZV_TYPE_FLAG_ITER_STREAM): the next
// line, or ZV_OBJ_NULL at an empty line result.
zv_obj_t zv_stream_unbuffered_iter(zv_obj_t self);

// The shared Python methods, for the member tables of stream types.
extern const zv_obj_fun_builtin_var_t zv_stream_read_obj;       // read([n])
extern const zv_obj_fun_builtin_var_t zv_stream_readinto_obj;   // readinto(buf[, n])
extern const zv_obj_fun_builtin_var_t zv_stream_readline_obj;   // readline([size])
extern const zv_obj_fun_builtin_fixed_t zv_stream_readlines_obj;
extern const zv_obj_fun_builtin_var_t zv_stream_write_obj;      // write(buf[, n]), write(buf, off, n)
extern const zv_obj_fun_builtin_var_t zv_stream_seek_obj;       // seek(offset[, whence])
extern const zv_obj_fun_builtin_fixed_t zv_stream_tell_obj;
extern const zv_obj_fun_builtin_fixed_t zv_stream_flush_obj;
extern const zv_obj_fun_builtin_fixed_t zv_stream_close_obj;
extern const zv_obj_fun_builtin_fixed_t zv_stream___enter___obj;  // answers the stream itself
extern const zv_obj_fun_builtin_var_t zv_stream___exit___obj;     // closes

// io.StringIO and io.BytesIO: a growable buffer with a position, behind the
// stream protocol. Both types share every routine; StringIO's reads give
// str and BytesIO's give bytes.
#include "py/objstringio.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/moderrno.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

// The error a write reports when its end position does not fit (EFBIG).
static constexpr int kFileTooLarge = 27;
// The buffer of a stream made without an argument.
static constexpr size_t kDefaultAlloc = 16;

static zv_obj_stringio_t *stringio_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_stringio_t>(self);
}

// The stream, which must still be open.
static zv_obj_stringio_t *stringio_open(zv_obj_t self) {
    zv_obj_stringio_t *o = stringio_of(self);
    if (o->vstr == nullptr) {
        zv_raise_ValueError(ZV_ERROR_TEXT("I/O operation on closed file"));
    }
    return o;
}

// Before the first write, a stream made from a str or bytes still shows
// that object's bytes: they get a private copy.
static void stringio_copy_on_write(zv_obj_stringio_t *o) {
    vstr_t *v = o->vstr;
    if (!v->fixed_buf) {
        return;
    }
    size_t alloc = v->len + kDefaultAlloc;
    char *buf = static_cast<char *>(m_malloc_without_collect(alloc));
    memcpy(buf, v->buf, v->len);
    v->buf = buf;
    v->alloc = alloc;
    v->fixed_buf = false;
    o->ref_obj = ZV_OBJ_NULL;
}

static zv_uint_t stringio_read(zv_obj_t self, void *buf, zv_uint_t size, int *errcode) {
    zv_obj_stringio_t *o = stringio_open(self);
    vstr_t *v = o->vstr;
    if (o->pos >= v->len) {
        return 0;
    }
    zv_uint_t left = v->len - o->pos;
    if (size > left) {
        size = left;
    }
    memcpy(buf, v->buf + o->pos, size);
    o->pos += size;
    return size;
}

static zv_uint_t stringio_write(zv_obj_t self, const void *buf, zv_uint_t size, int *errcode) {
    zv_obj_stringio_t *o = stringio_open(self);
    size_t end;
    if (zv_size_add_overflows(o->pos, size, &end)) {
        *errcode = kFileTooLarge;
        return ZV_STREAM_ERROR;
    }
    stringio_copy_on_write(o);
    vstr_t *v = o->vstr;
    if (end > v->len) {
        size_t old_len = v->len;
        if (end > v->alloc) {
            vstr_ensure_extra(v, end - old_len);
        }
        if (o->pos > old_len) {
            // Written past the end: the gap reads as zero bytes.
            memset(v->buf + old_len, 0, o->pos - old_len);
        }
        v->len = end;
    }
    memcpy(v->buf + o->pos, buf, size);
    o->pos = end;
    return size;
}

static zv_uint_t stringio_ioctl(zv_obj_t self, zv_uint_t request, uintptr_t arg, int *errcode) {
    if (request == ZV_STREAM_CLOSE) {
        // Closing a closed stream does nothing.
        zv_obj_stringio_t *o = stringio_of(self);
        vstr_free(o->vstr);
        o->vstr = nullptr;
        o->ref_obj = ZV_OBJ_NULL;
        return 0;
    }
    zv_obj_stringio_t *o = stringio_open(self);
    switch (request) {
        case ZV_STREAM_SEEK: {
            zv_stream_seek_t *s = reinterpret_cast<zv_stream_seek_t *>(arg);
            zv_uint_t ref = 0;
            if (s->whence == ZV_SEEK_CUR) {
                ref = o->pos;
            } else if (s->whence == ZV_SEEK_END) {
                ref = o->vstr->len;
            }
            zv_uint_t new_pos = ref + static_cast<zv_uint_t>(s->offset);
            if (s->whence != ZV_SEEK_SET && s->offset < 0) {
                if (new_pos > ref) {
                    // Went back past the start: stop at the start.
                    new_pos = 0;
                }
            } else if (new_pos < ref) {
                // Went forward past the largest position.
                *errcode = ZV_EINVAL;
                return ZV_STREAM_ERROR;
            }
            o->pos = new_pos;
            s->offset = static_cast<zv_int_t>(new_pos);
            return 0;
        }
        case ZV_STREAM_FLUSH:
            return 0;
        default:
            *errcode = ZV_EINVAL;
            return ZV_STREAM_ERROR;
    }
}

static void stringio_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_printf(print, "<io.%q 0x%x>", static_cast<qstr>(zv_obj_get_type(self)->name), static_cast<unsigned>(self));
}

// StringIO() / BytesIO(): an empty buffer; (n): an empty buffer of n
// bytes; (str or bytes): a view of its bytes, copied on the first write;
// (anything with a readable buffer): a copy of it. The position is 0.
static zv_obj_t stringio_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num(n_args, n_kw, 0, 1, false);
    zv_obj_stringio_t *o = zv_obj_malloc<zv_obj_stringio_t>(type);
    o->vstr = nullptr;
    o->pos = 0;
    o->ref_obj = ZV_OBJ_NULL;
    if (n_args == 0) {
        o->vstr = vstr_new(kDefaultAlloc);
        return ZV_OBJ_FROM_PTR(o);
    }
    zv_obj_t init = args[0];
    if (zv_obj_is_small_int(init) || zv_obj_is_exact_type(init, &zv_type_int)) {
        o->vstr = vstr_new(static_cast<size_t>(zv_obj_get_int(init)));
    } else if (zv_obj_is_str_or_bytes(init)) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(init, &len);
        vstr_t *v = m_new<vstr_t>(1);
        // Never written through: the first write copies it.
        vstr_init_fixed_buf(v, len, const_cast<char *>(reinterpret_cast<const char *>(data)));
        v->len = len;
        o->vstr = v;
        o->ref_obj = init;
    } else {
        zv_buffer_info_t info;
        zv_get_buffer_raise(init, &info, ZV_BUFFER_READ);
        vstr_t *v = vstr_new(info.len);
        memcpy(v->buf, info.buf, info.len);
        v->len = info.len;
        o->vstr = v;
    }
    return ZV_OBJ_FROM_PTR(o);
}

// getvalue(): a copy of the whole data.
static zv_obj_t stringio_getvalue(zv_obj_t self) {
    zv_obj_t native = zv_stream_native(self);
    if (!zv_obj_is_exact_type(native, &zv_type_stringio) && !zv_obj_is_exact_type(native, &zv_type_bytesio)) {
        zv_arg_validate_type(native, &zv_type_stringio, ZV_QSTR_self);
    }
    zv_obj_stringio_t *o = stringio_open(native);
    const zv_obj_type_t *type = o->base.type == &zv_type_stringio ? &zv_type_str : &zv_type_bytes;
    return zv_obj_new_str_of_type(type, reinterpret_cast<const uint8_t *>(o->vstr->buf), o->vstr->len);
}
static constexpr zv_obj_fun_builtin_fixed_t stringio_getvalue_obj = zv_fun(stringio_getvalue);

static const zv_rom_map_elem_t stringio_locals_table[] = {
    ZV_ROW(ZV_QSTR_read, zv_stream_read_obj),
    ZV_ROW(ZV_QSTR_readinto, zv_stream_readinto_obj),
    ZV_ROW(ZV_QSTR_readline, zv_stream_readline_obj),
    ZV_ROW(ZV_QSTR_readlines, zv_stream_readlines_obj),
    ZV_ROW(ZV_QSTR_write, zv_stream_write_obj),
    ZV_ROW(ZV_QSTR_seek, zv_stream_seek_obj),
    ZV_ROW(ZV_QSTR_tell, zv_stream_tell_obj),
    ZV_ROW(ZV_QSTR_flush, zv_stream_flush_obj),
    ZV_ROW(ZV_QSTR_close, zv_stream_close_obj),
    ZV_ROW(ZV_QSTR_getvalue, stringio_getvalue_obj),
    ZV_ROW(ZV_QSTR___enter__, zv_stream___enter___obj),
    ZV_ROW(ZV_QSTR___exit__, zv_stream___exit___obj),
};
ZV_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

static const zv_stream_p_t stringio_stream_p = {
    .name = 0,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
    .is_text = 1,
};

static const zv_stream_p_t bytesio_stream_p = {
    .name = 0,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
};

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_stringio, ZV_QSTR_StringIO, ZV_TYPE_FLAG_ITER_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &stringio_stream_p,
                         locals_dict, &stringio_locals_dict);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bytesio, ZV_QSTR_BytesIO, ZV_TYPE_FLAG_ITER_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &bytesio_stream_p,
                         locals_dict, &stringio_locals_dict);

// MessagePack over streams: the encoder picks the signed integer families
// and 32-bit floats; the decoder reads every family of the format.
//
// Input is never trusted for sizes: a length or count from the stream only
// bounds a loop, while strings and byte strings grow as their data actually
// arrives and arrays and maps start from a capped capacity. Both directions
// recurse once per nesting level and check the machine stack at each one,
// so a deep input or a self-containing value raises RuntimeError.
#include "shared-module/msgpack/__init__.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// The stream being read or written and the last error code it reported.
struct msgpack_stream_t {
    zv_obj_t stream_obj;
    int errcode;
};

// The first capacity of a decoded array or map: a count from the input may
// be anything up to 2^32 - 1, so storage beyond this grows with the items
// that actually arrive.
constexpr size_t FIRST_CAPACITY_MAX = 64;
// Strings, byte strings and extension data are read in steps of this size.
constexpr size_t READ_CHUNK = 256;

// ---------------------------------------------------------------------------
// Writing

void write_bytes(msgpack_stream_t *s, const void *buf, size_t n) {
    if (n == 0) {
        return;
    }
    zv_uint_t done = zv_stream_rw(s->stream_obj, const_cast<void *>(buf), n, &s->errcode, ZV_STREAM_RW_WRITE);
    if (done == ZV_STREAM_ERROR) {
        zv_raise_OSError(s->errcode);
    }
    if (done < n) {
        // The stream took nothing more: no room left.
        zv_raise_type(&zv_type_EOFError);
    }
}

// A type byte followed by a big-endian quantity of size bytes (0, 1, 2 or 4).
void write_head(msgpack_stream_t *s, uint8_t type, uint32_t value, size_t size) {
    uint8_t buf[5];
    buf[0] = type;
    for (size_t i = 0; i < size; ++i) {
        buf[1 + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
    write_bytes(s, buf, 1 + size);
}

// The header of a family with 1-, 2- and 4-byte length forms (type8 is the
// first of the three consecutive type bytes).
void write_len_head(msgpack_stream_t *s, uint8_t type8, size_t len) {
    if (len < 256) {
        write_head(s, type8, static_cast<uint32_t>(len), 1);
    } else if (len <= 0xffff) {
        write_head(s, static_cast<uint8_t>(type8 + 1), static_cast<uint32_t>(len), 2);
    } else {
        write_head(s, static_cast<uint8_t>(type8 + 2), static_cast<uint32_t>(len), 4);
    }
}

// Every length and count written fits the format's 32-bit fields.
static_assert(sizeof(size_t) <= 4, "lengths above 2^32 - 1 would need a check");

void write_int(msgpack_stream_t *s, zv_int_t v) {
    if (v >= -31 && v <= 127) {
        uint8_t b = static_cast<uint8_t>(v);
        write_bytes(s, &b, 1);
    } else if (v >= -128 && v <= 127) {
        write_head(s, 0xd0, static_cast<uint32_t>(v), 1);
    } else if (v >= -32768 && v <= 32767) {
        write_head(s, 0xd1, static_cast<uint32_t>(v), 2);
    } else {
        write_head(s, 0xd2, static_cast<uint32_t>(v), 4);
    }
}

void changed_size(void) {
    zv_raise_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("container changed size during pack"));
}

void pack_value(msgpack_stream_t *s, zv_obj_t o, zv_obj_t default_fn) {
    zv_cstack_check();
    if (zv_obj_is_small_int(o)) {
        write_int(s, zv_obj_small_int_value(o));
        return;
    }
    if (zv_obj_is_str(o)) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(o, &len);
        if (len < 32) {
            write_head(s, static_cast<uint8_t>(0xa0 | len), 0, 0);
        } else {
            write_len_head(s, 0xd9, len);
        }
        write_bytes(s, data, len);
        return;
    }
    if (zv_obj_is_exact_type(o, &mod_msgpack_exttype_type)) {
        const auto *ext = ZV_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(o);
        zv_buffer_info_t info;
        zv_get_buffer_raise(ext->data, &info, ZV_BUFFER_READ);
        uint8_t code = static_cast<uint8_t>(ext->code);
        uint8_t fixed = 0;
        switch (info.len) {
            case 1: fixed = 0xd4; break;
            case 2: fixed = 0xd5; break;
            case 4: fixed = 0xd6; break;
            case 8: fixed = 0xd7; break;
            case 16: fixed = 0xd8; break;
            default: break;
        }
        if (fixed != 0) {
            write_head(s, fixed, code, 1);
        } else {
            write_len_head(s, 0xc7, info.len);
            write_bytes(s, &code, 1);
        }
        write_bytes(s, info.buf, info.len);
        return;
    }
    if (zv_obj_is_exact_type(o, &zv_type_tuple) || zv_obj_is_exact_type(o, &zv_type_list)) {
        size_t len;
        zv_obj_t *items;
        zv_obj_get_array(o, &len, &items);
        size_t count = len;
        if (count <= 15) {
            write_head(s, static_cast<uint8_t>(0x90 | count), 0, 0);
        } else if (count <= 0xffff) {
            write_head(s, 0xdc, static_cast<uint32_t>(count), 2);
        } else {
            write_head(s, 0xdd, static_cast<uint32_t>(count), 4);
        }
        for (size_t i = 0; i < count; ++i) {
            // A default function may change a list while it is packed: the
            // items are fetched afresh each time, and a changed length
            // would leave the written count wrong.
            zv_obj_get_array(o, &len, &items);
            if (len != count) {
                changed_size();
            }
            pack_value(s, items[i], default_fn);
        }
        zv_obj_get_array(o, &len, &items);
        if (len != count) {
            changed_size();
        }
        return;
    }
    if (zv_obj_is_float(o)) {
        zv_float_t f = zv_obj_float_get(o);
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        write_head(s, 0xca, bits, 4);
        return;
    }
    if (zv_obj_is_exact_type(o, &zv_type_dict)) {
        zv_obj_dict_t *dict = ZV_OBJ_TO_PTR<zv_obj_dict_t>(o);
        size_t count = dict->map.used;
        if (count < 16) {
            write_head(s, static_cast<uint8_t>(0x80 | count), 0, 0);
        } else if (count < 65536) {
            write_head(s, 0xde, static_cast<uint32_t>(count), 2);
        } else {
            write_head(s, 0xdf, static_cast<uint32_t>(count), 4);
        }
        size_t cur = 0;
        for (size_t i = 0; i < count; ++i) {
            zv_map_elem_t *elem = zv_dict_iter_next(dict, &cur);
            if (elem == nullptr || dict->map.used != count) {
                changed_size();
            }
            // Read both before packing: packing may move the table.
            zv_obj_t key = elem->key;
            zv_obj_t value = elem->value;
            pack_value(s, key, default_fn);
            pack_value(s, value, default_fn);
        }
        if (dict->map.used != count) {
            changed_size();
        }
        return;
    }
    if (o == zv_const_none) {
        write_head(s, 0xc0, 0, 0);
        return;
    }
    if (o == zv_const_false) {
        write_head(s, 0xc2, 0, 0);
        return;
    }
    if (o == zv_const_true) {
        write_head(s, 0xc3, 0, 0);
        return;
    }
    zv_buffer_info_t info;
    if (zv_get_buffer(o, &info, ZV_BUFFER_READ)) {
        write_len_head(s, 0xc4, info.len);
        write_bytes(s, info.buf, info.len);
        return;
    }
    if (default_fn == ZV_OBJ_NULL) {
        zv_raise_ValueError(ZV_ERROR_TEXT("no default packer"));
    }
    pack_value(s, zv_call_function_1(default_fn, o), ZV_OBJ_NULL);
}

// ---------------------------------------------------------------------------
// Reading

void read_bytes(msgpack_stream_t *s, void *buf, size_t n) {
    if (n == 0) {
        return;
    }
    zv_uint_t got = zv_stream_rw(s->stream_obj, buf, n, &s->errcode, ZV_STREAM_RW_READ);
    if (got == ZV_STREAM_ERROR) {
        zv_raise_OSError(s->errcode);
    }
    if (got == 0) {
        zv_raise_type(&zv_type_EOFError);
    }
    if (got < n) {
        zv_raise_ValueError(ZV_ERROR_TEXT("short read"));
    }
}

// A big-endian unsigned quantity of size bytes (1, 2, 4 or 8).
uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    uint8_t buf[8];
    read_bytes(s, buf, size);
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        v = (v << 8) | buf[i];
    }
    return v;
}

// len bytes from the stream as a str or bytes. The buffer grows as the data
// arrives, so a length that the input does not back with data costs only
// what was read before the stream ended.
zv_obj_t read_data(msgpack_stream_t *s, uint64_t len64, const zv_obj_type_t *type) {
    if (len64 > SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t len = static_cast<size_t>(len64);
    if (len == 0) {
        return type == &zv_type_str ? zv_obj_new_str("", 0) : zv_obj_new_bytes(nullptr, 0);
    }
    vstr_t vstr;
    vstr_init(&vstr, len < READ_CHUNK ? len : READ_CHUNK);
    size_t left = len;
    while (left > 0) {
        size_t n = left < READ_CHUNK ? left : READ_CHUNK;
        char *p = vstr_add_len(&vstr, n);
        read_bytes(s, p, n);
        left -= n;
    }
    if (type == &zv_type_str) {
        // Not checked for UTF-8; text equal to an interned string becomes it.
        return zv_obj_new_str_from_vstr(&vstr);
    }
    return zv_obj_new_bytes_from_vstr(&vstr);
}

zv_obj_t unpack_value(msgpack_stream_t *s, zv_obj_t ext_hook, bool use_list);

zv_obj_t read_array(msgpack_stream_t *s, uint64_t count, zv_obj_t ext_hook, bool use_list) {
    size_t first = count < FIRST_CAPACITY_MAX ? static_cast<size_t>(count) : FIRST_CAPACITY_MAX;
    zv_obj_t list = zv_obj_new_list(first, nullptr);
    zv_obj_list_set_len(list, 0);
    for (uint64_t i = 0; i < count; ++i) {
        zv_obj_list_append(list, unpack_value(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    zv_obj_t *items;
    zv_obj_list_get(list, &len, &items);
    return zv_obj_new_tuple(len, items);
}

zv_obj_t read_map(msgpack_stream_t *s, uint64_t count, zv_obj_t ext_hook, bool use_list) {
    size_t first = count < FIRST_CAPACITY_MAX ? static_cast<size_t>(count) : FIRST_CAPACITY_MAX;
    zv_obj_t dict = zv_obj_new_dict(first);
    for (uint64_t i = 0; i < count; ++i) {
        zv_obj_t key = unpack_value(s, ext_hook, use_list);
        zv_obj_t value = unpack_value(s, ext_hook, use_list);
        zv_obj_dict_store(dict, key, value);
    }
    return dict;
}

zv_obj_t read_ext(msgpack_stream_t *s, uint64_t len, zv_obj_t ext_hook) {
    uint8_t code_byte;
    read_bytes(s, &code_byte, 1);
    int32_t code = static_cast<int8_t>(code_byte);
    zv_obj_t data = read_data(s, len, &zv_type_bytes);
    if (ext_hook != ZV_OBJ_NULL) {
        return zv_call_function_2(ext_hook, zv_obj_new_small_int(code), data);
    }
    return mod_msgpack_new_exttype(code, data);
}

zv_obj_t unpack_value(msgpack_stream_t *s, zv_obj_t ext_hook, bool use_list) {
    zv_cstack_check();
    uint8_t b;
    read_bytes(s, &b, 1);
    if (b <= 0x7f) {
        return zv_obj_new_small_int(b);
    }
    if (b >= 0xe0) {
        return zv_obj_new_small_int(static_cast<int8_t>(b));
    }
    if (b <= 0x8f) {
        return read_map(s, b & 0x0f, ext_hook, use_list);
    }
    if (b <= 0x9f) {
        return read_array(s, b & 0x0f, ext_hook, use_list);
    }
    if (b <= 0xbf) {
        return read_data(s, b & 0x1f, &zv_type_str);
    }
    switch (b) {
        case 0xc0:
            return zv_const_none;
        case 0xc2:
            return zv_const_false;
        case 0xc3:
            return zv_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            return read_data(s, read_uint(s, size_t(1) << (b - 0xc4)), &zv_type_bytes);
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return read_ext(s, read_uint(s, size_t(1) << (b - 0xc7)), ext_hook);
        case 0xca: {
            uint32_t bits = static_cast<uint32_t>(read_uint(s, 4));
            float f;
            memcpy(&f, &bits, sizeof(f));
            return zv_obj_new_float(static_cast<zv_float_t>(f));
        }
        case 0xcb: {
            uint64_t bits = read_uint(s, 8);
            double d;
            memcpy(&d, &bits, sizeof(d));
            return zv_obj_new_float(static_cast<zv_float_t>(d));
        }
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return zv_obj_new_int_from_ull(read_uint(s, size_t(1) << (b - 0xcc)));
        case 0xd0:
            return zv_obj_new_small_int(static_cast<int8_t>(read_uint(s, 1)));
        case 0xd1:
            return zv_obj_new_small_int(static_cast<int16_t>(read_uint(s, 2)));
        case 0xd2:
            return zv_obj_new_int_from_ll(static_cast<int32_t>(read_uint(s, 4)));
        case 0xd3:
            return zv_obj_new_int_from_ll(static_cast<long long>(read_uint(s, 8)));
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            return read_ext(s, uint64_t(1) << (b - 0xd4), ext_hook);
        case 0xd9:
        case 0xda:
        case 0xdb:
            return read_data(s, read_uint(s, size_t(1) << (b - 0xd9)), &zv_type_str);
        case 0xdc:
        case 0xdd:
            return read_array(s, read_uint(s, b == 0xdc ? 2 : 4), ext_hook, use_list);
        case 0xde:
        case 0xdf:
            return read_map(s, read_uint(s, b == 0xde ? 2 : 4), ext_hook, use_list);
        default:
            // 0xc1, the one byte the format leaves unused.
            zv_raise_ValueError(ZV_ERROR_TEXT("Invalid format"));
    }
}

}  // namespace

void common_hal_msgpack_pack(zv_obj_t obj, zv_obj_t stream, zv_obj_t default_fn) {
    zv_get_stream_raise(stream, ZV_STREAM_OP_WRITE);
    msgpack_stream_t s = {stream, 0};
    pack_value(&s, obj, default_fn);
}

zv_obj_t common_hal_msgpack_unpack(zv_obj_t stream, zv_obj_t ext_hook, bool use_list) {
    zv_get_stream_raise(stream, ZV_STREAM_OP_READ);
    msgpack_stream_t s = {stream, 0};
    return unpack_value(&s, ext_hook, use_list);
}

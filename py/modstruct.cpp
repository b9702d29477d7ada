// The struct module: packing Python values into bytes by a format and
// unpacking them again.
//
// A format is an optional byte-order prefix ("@", "<", ">", "!", "=")
// followed by items, each an optional decimal count and an element code.
// "s" takes its count as a byte length and packs one value; "x" is a zero
// pad byte that packs nothing; every other code packs count values.
#include <cstring>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objint.h"
#include "py/native.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

ZV_NORETURN void raise_bad_typecode(void) {
    zv_raise_ValueError(ZV_ERROR_TEXT("bad typecode"));
}

ZV_NORETURN void raise_size_overflow(void) {
    zv_raise_msg(&zv_type_OverflowError, ZV_ERROR_TEXT("small int overflow"));
}

// Every size computed here stays within the signed machine word, so that
// an offset plus a size never wraps.
constexpr size_t SIZE_LIMIT = INT32_MAX;

size_t add_size(size_t a, size_t b) {
    size_t r;
    if (zv_size_add_overflows(a, b, &r) || r > SIZE_LIMIT) {
        raise_size_overflow();
    }
    return r;
}

size_t mul_size(size_t a, size_t b) {
    size_t r;
    if (zv_size_mul_overflows(a, b, &r) || r > SIZE_LIMIT) {
        raise_size_overflow();
    }
    return r;
}

struct fmt_item_t {
    size_t count;
    char code;
};

// Walks the items of a format; p and end point into the format object,
// which the caller keeps alive.
struct fmt_reader_t {
    const char *p;
    const char *end;
    char order;
};

void fmt_begin(fmt_reader_t *r, zv_obj_t fmt) {
    size_t len;
    r->p = reinterpret_cast<const char *>(zv_obj_str_get_data(fmt, &len));
    r->end = r->p + len;
    r->order = ZV_BINARY_ORDER_NATIVE;
    if (r->p < r->end && zv_binary_is_order(*r->p)) {
        r->order = *r->p++;
    }
}

// The next item, or false at the end of the format. Codes are checked
// here, so every item answered has a known code.
bool fmt_next(fmt_reader_t *r, fmt_item_t *item) {
    if (r->p >= r->end) {
        return false;
    }
    size_t count = 1;
    if (*r->p >= '0' && *r->p <= '9') {
        count = 0;
        while (r->p < r->end && *r->p >= '0' && *r->p <= '9') {
            count = add_size(mul_size(count, 10), static_cast<size_t>(*r->p++ - '0'));
        }
        if (r->p >= r->end) {
            raise_bad_typecode();  // a count without a code
        }
    }
    item->count = count;
    item->code = *r->p++;
    if (item->code == 's') {
        if (r->order == ZV_BINARY_ORDER_EQUALS) {
            raise_bad_typecode();
        }
    } else {
        zv_binary_get_size(r->order, item->code, nullptr);
    }
    return true;
}

// The packed size of a format and the number of values it packs.
size_t calcsize(zv_obj_t fmt, size_t *n_values) {
    fmt_reader_t r;
    fmt_begin(&r, fmt);
    size_t total = 0;
    size_t values = 0;
    fmt_item_t item;
    while (fmt_next(&r, &item)) {
        if (item.code == 's') {
            total = add_size(total, item.count);
            values += 1;
            continue;
        }
        size_t align;
        size_t size = zv_binary_get_size(r.order, item.code, &align);
        if (r.order == ZV_BINARY_ORDER_NATIVE) {
            total = add_size(total, align - 1) & ~(align - 1);
        }
        total = add_size(total, mul_size(item.count, size));
        if (item.code != 'x') {
            values += item.count;
        }
    }
    *n_values = values;
    return total;
}

ZV_NORETURN void raise_buffer_too_small(void) {
    zv_raise_RuntimeError(ZV_ERROR_TEXT("Buffer too small"));
}

// Packs the values into [base, base + room): raises unless the format's
// size fits there, and unless exactly the format's number of values was
// given.
void pack_into_internal(zv_obj_t fmt, uint8_t *base, size_t room, size_t n_args, const zv_obj_t *args) {
    size_t needed;
    size_t size = calcsize(fmt, &needed);
    if (size > room) {
        raise_buffer_too_small();
    }
    fmt_reader_t r;
    fmt_begin(&r, fmt);
    uint8_t *p = base;
    size_t i = 0;
    fmt_item_t item;
    while (fmt_next(&r, &item)) {
        if (item.code == 'x') {
            memset(p, 0, item.count);
            p += item.count;
            continue;
        }
        if (i >= n_args) {
            break;  // too few values: reported below
        }
        if (item.code == 's') {
            zv_buffer_info_t info;
            zv_get_buffer_raise(args[i++], &info, ZV_BUFFER_READ);
            size_t n = info.len < item.count ? info.len : item.count;
            if (n != 0) {
                memmove(p, info.buf, n);
            }
            memset(p + n, 0, item.count - n);
            p += item.count;
        } else {
            for (size_t j = 0; j < item.count && i < n_args; ++j) {
                zv_binary_set_val(r.order, item.code, args[i++], base, &p);
            }
        }
    }
    zv_arg_validate_length(n_args, needed, ZV_QSTR_values);
}

// A negative offset counts from the end of a buffer of len bytes; one that
// stays negative is "Buffer too small".
size_t resolve_offset(zv_obj_t offset_in, size_t len) {
    zv_int_t offset = zv_obj_get_int(offset_in);
    if (offset < 0) {
        offset += static_cast<zv_int_t>(len);
        if (offset < 0) {
            raise_buffer_too_small();
        }
    }
    return static_cast<size_t>(offset);
}

// The tuple of the values at data (which holds at least calcsize bytes).
zv_obj_t unpack_internal(zv_obj_t fmt, const uint8_t *data, size_t n_values) {
    zv_obj_t tuple = zv_obj_new_tuple(n_values, nullptr);
    if (n_values == 0) {
        return tuple;
    }
    zv_obj_t *items = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(tuple)->items;
    fmt_reader_t r;
    fmt_begin(&r, fmt);
    const uint8_t *p = data;
    size_t k = 0;
    fmt_item_t item;
    while (fmt_next(&r, &item)) {
        if (item.code == 's') {
            items[k++] = zv_obj_new_bytes(p, item.count);
            p += item.count;
        } else if (item.code == 'x') {
            p += item.count;
        } else {
            for (size_t j = 0; j < item.count; ++j) {
                items[k++] = zv_binary_get_val(r.order, item.code, data, &p);
            }
        }
    }
    return tuple;
}

// Keeps an object visible to the collector's stack scan up to this point,
// while pointers into its buffer (which need not point at the start of a
// block, and then do not keep it alive) are in use.
inline void keep_alive(zv_obj_t obj) {
    __asm__ volatile("" : : "g"(obj) : "memory");
}

// ---------------------------------------------------------------------------
// The module's functions

zv_obj_t struct_calcsize(zv_obj_t fmt) {
    size_t n_values;
    return zv_obj_new_int_from_uint(calcsize(fmt, &n_values));
}

zv_obj_t struct_pack(size_t n_args, const zv_obj_t *args) {
    size_t n_values;
    size_t size = calcsize(args[0], &n_values);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    if (size != 0) {
        memset(vstr.buf, 0, size);
    }
    pack_into_internal(args[0], reinterpret_cast<uint8_t *>(vstr.buf), size, n_args - 1, args + 1);
    return zv_obj_new_bytes_from_vstr(&vstr);
}

zv_obj_t struct_pack_into(size_t n_args, const zv_obj_t *args) {
    zv_buffer_info_t info;
    zv_get_buffer_raise(args[1], &info, ZV_BUFFER_WRITE);
    size_t offset = resolve_offset(args[2], info.len);
    // The offset's conversion may have run code that resized the buffer.
    zv_get_buffer_raise(args[1], &info, ZV_BUFFER_WRITE);
    if (offset > info.len) {
        raise_buffer_too_small();
    }
    size_t n_values;
    size_t size = calcsize(args[0], &n_values);
    if (size > info.len - offset) {
        raise_buffer_too_small();
    }
    // Converting the values may run code that resizes or moves the buffer
    // (and a moved-from block may be reclaimed), so they are packed on the
    // side, over a copy of the bytes they replace (alignment gaps keep
    // theirs), and copied into the buffer as it is afterwards.
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    zv_get_buffer_raise(args[1], &info, ZV_BUFFER_WRITE);
    if (offset > info.len || size > info.len - offset) {
        raise_buffer_too_small();
    }
    if (size != 0) {
        memcpy(vstr.buf, static_cast<const uint8_t *>(info.buf) + offset, size);
    }
    pack_into_internal(args[0], reinterpret_cast<uint8_t *>(vstr.buf), size, n_args - 3, args + 3);
    zv_get_buffer_raise(args[1], &info, ZV_BUFFER_WRITE);
    if (offset > info.len || size > info.len - offset) {
        raise_buffer_too_small();
    }
    if (size != 0) {
        memcpy(static_cast<uint8_t *>(info.buf) + offset, vstr.buf, size);
    }
    keep_alive(args[1]);
    vstr_clear(&vstr);
    return zv_const_none;
}

zv_obj_t struct_unpack(zv_obj_t fmt, zv_obj_t data) {
    zv_buffer_info_t info;
    zv_get_buffer_raise(data, &info, ZV_BUFFER_READ);
    size_t n_values;
    size_t size = calcsize(fmt, &n_values);
    if (info.len != size) {
        zv_raise_RuntimeError(ZV_ERROR_TEXT("buffer size must match format"));
    }
    zv_obj_t result = unpack_internal(fmt, static_cast<const uint8_t *>(info.buf), n_values);
    keep_alive(data);
    return result;
}

zv_obj_t struct_unpack_from(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_format, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_buffer, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_offset, ZV_ARG_OBJ, {.u_rom_obj = ZV_ROM_INT(0)}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);
    zv_buffer_info_t info;
    zv_get_buffer_raise(vals[ARG_buffer].u_obj, &info, ZV_BUFFER_READ);
    size_t offset = resolve_offset(vals[ARG_offset].u_obj, info.len);
    size_t n_values;
    size_t size = calcsize(vals[ARG_format].u_obj, &n_values);
    // An offset past the end leaves no bytes at all.
    if (offset > info.len || info.len - offset < size) {
        zv_raise_RuntimeError(ZV_ERROR_TEXT("buffer too small"));
    }
    zv_obj_t result =
        unpack_internal(vals[ARG_format].u_obj, static_cast<const uint8_t *>(info.buf) + offset, n_values);
    keep_alive(vals[ARG_buffer].u_obj);
    return result;
}

constexpr zv_obj_fun_builtin_fixed_t struct_calcsize_obj = zv_fun(struct_calcsize);
constexpr zv_obj_fun_builtin_var_t struct_pack_obj = zv_fun_var(1, struct_pack);
constexpr zv_obj_fun_builtin_var_t struct_pack_into_obj = zv_fun_var(3, struct_pack_into);
constexpr zv_obj_fun_builtin_fixed_t struct_unpack_obj = zv_fun(struct_unpack);
constexpr zv_obj_fun_builtin_var_t struct_unpack_from_obj = zv_fun_var(0, 3, struct_unpack_from);

const zv_rom_map_elem_t struct_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_struct)},
    ZV_ROW(ZV_QSTR_calcsize, struct_calcsize_obj),
    ZV_ROW(ZV_QSTR_pack, struct_pack_obj),
    ZV_ROW(ZV_QSTR_pack_into, struct_pack_into_obj),
    ZV_ROW(ZV_QSTR_unpack, struct_unpack_obj),
    ZV_ROW(ZV_QSTR_unpack_from, struct_unpack_from_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_struct, struct_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_struct, zv_module_struct, 350);

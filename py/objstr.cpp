// The core of str and bytes: data access, equality, hashing, printing and
// the buffer protocol. The methods and formatting engines extend this.
#include "py/objstr.h"

#include <cstring>

#include "py/print.h"
#include "py/runtime.h"

const zv_obj_str_t zv_const_empty_bytes_obj = {{&zv_type_bytes}, 0, 0, reinterpret_cast<const uint8_t *>("")};

const uint8_t *zv_obj_str_get_data(zv_obj_t o, size_t *len) {
    if (zv_obj_is_qstr(o)) {
        return qstr_data(zv_obj_qstr_value(o), len);
    }
    const zv_obj_str_t *s = ZV_OBJ_TO_PTR<zv_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

zv_obj_t zv_obj_new_str_copy(const zv_obj_type_t *type, const uint8_t *data, size_t len) {
    zv_obj_str_t *s = zv_obj_malloc<zv_obj_str_t>(type);
    size_t alloc;
    if (zv_size_add_overflows(len, 1, &alloc)) {
        m_malloc_fail(len);
    }
    uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(alloc));
    if (len) {
        memcpy(copy, data, len);
    }
    copy[len] = 0;
    s->data = copy;
    s->len = len;
    s->hash = qstr_compute_hash(copy, len);
    return ZV_OBJ_FROM_PTR(s);
}

zv_obj_t zv_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != 0) {
        return zv_obj_new_qstr(q);
    }
    return zv_obj_new_str_copy(&zv_type_str, reinterpret_cast<const uint8_t *>(data), len);
}

size_t zv_obj_str_get_hash(zv_obj_t self) {
    if (zv_obj_is_qstr(self)) {
        return qstr_hash(zv_obj_qstr_value(self));
    }
    zv_obj_str_t *s = ZV_OBJ_TO_PTR<zv_obj_str_t>(self);
    if (s->hash == 0) {
        s->hash = qstr_compute_hash(s->data, s->len);
    }
    return s->hash;
}

bool zv_obj_str_equal(zv_obj_t a, zv_obj_t b) {
    if (zv_obj_is_qstr(a) && zv_obj_is_qstr(b)) {
        return a == b;
    }
    size_t alen, blen;
    const uint8_t *ad = zv_obj_str_get_data(a, &alen);
    const uint8_t *bd = zv_obj_str_get_data(b, &blen);
    return alen == blen && memcmp(ad, bd, alen) == 0;
}

// Writes a quoted representation: single quotes unless the text holds a
// single quote and no double quote.
static void str_print_quoted(const zv_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    zv_printf(print, "%c", quote);
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = data[i];
        if (c == static_cast<uint8_t>(quote) || c == '\\') {
            zv_printf(print, "\\%c", c);
        } else if (c == '\n') {
            zv_print_str(print, "\\n");
        } else if (c == '\r') {
            zv_print_str(print, "\\r");
        } else if (c == '\t') {
            zv_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7f || (is_bytes && c >= 0x80)) {
            zv_printf(print, "\\x%02x", c);
        } else {
            print->print_strn(print->data, reinterpret_cast<const char *>(&data[i]), 1);
        }
    }
    zv_printf(print, "%c", quote);
}

static void str_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    size_t len;
    const uint8_t *data = zv_obj_str_get_data(self, &len);
    bool is_bytes = zv_obj_is_exact_type(self, &zv_type_bytes);
    if (is_bytes && (kind == PRINT_STR || kind == PRINT_REPR)) {
        zv_print_str(print, "b");
        str_print_quoted(print, data, len, true);
    } else if (kind == PRINT_REPR) {
        str_print_quoted(print, data, len, false);
    } else if (kind == PRINT_JSON) {
        zv_print_str(print, "\"");
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
        zv_print_str(print, "\"");
    } else {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    }
}

static zv_obj_t str_unary_op(zv_unary_op_t op, zv_obj_t self) {
    size_t len;
    const uint8_t *data = zv_obj_str_get_data(self, &len);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(utf8_charlen(data, len)));
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(static_cast<zv_int_t>(zv_obj_str_get_hash(self)));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_obj_t str_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    const zv_obj_type_t *lt = zv_obj_get_type(lhs);
    if (zv_obj_get_type(rhs) != lt) {
        return ZV_OBJ_NULL;
    }
    switch (op) {
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(zv_obj_str_equal(lhs, rhs));
        case ZV_BINARY_OP_NOT_EQUAL:
            return zv_obj_new_bool(!zv_obj_str_equal(lhs, rhs));
        default:
            return ZV_OBJ_NULL;
    }
}

static zv_int_t str_get_buffer(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags) {
    if (flags & ZV_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    info->buf = const_cast<uint8_t *>(zv_obj_str_get_data(self, &len));
    info->len = len;
    info->typecode = 'B';
    return 0;
}

size_t utf8_charlen(const uint8_t *str, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        n += !utf8_is_cont(str[i]);
    }
    return n;
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_str, ZV_QSTR_str, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         print, str_print,
                         unary_op, str_unary_op,
                         binary_op, str_binary_op,
                         buffer, str_get_buffer);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bytes, ZV_QSTR_bytes, ZV_TYPE_FLAG_NONE,
                         print, str_print,
                         binary_op, str_binary_op,
                         buffer, str_get_buffer);

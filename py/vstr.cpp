/*
 * Keeps a byte string in a buffer that grows on demand, holding len at or below alloc. Appends and
 * inserts reserve room through vstr_ensure_extra, which reallocates through vstr_resize when
 * needed, and then write and raise len; cuts only move bytes and lower len, so the capacity stays.
 * Pointers into the buffer hold only until the next growth, which may move it. A string over a
 * caller's buffer takes the same path but raises RuntimeError where it would have to grow.
 */
#include "py/vstr.h"

#include <cassert>
#include <cstring>

#include "py/print.h"
#include "py/runtime.h"

// Each growth leaves 16 bytes of slack, rounded to a multiple of 8.
static size_t vstr_grown_size(size_t needed) {
    size_t sz;
    // The test adds 24, the most the formula below can add, so that formula cannot wrap. For
    // needed = 10 it gives (26 & ~7) + 8 = 32.
    if (zv_size_add_overflows(needed, 16 + 8, &sz)) {
        m_malloc_fail(SIZE_MAX);
    }
    return ((needed + 16) & ~static_cast<size_t>(7)) + 8;
}

static void vstr_fixed_overflow(void) {
    zv_raise_type(&zv_type_RuntimeError);
}

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
}

// The len bytes count as content at once but are not filled in; the caller must write them. The
// spare byte lets vstr_null_terminated_str add its zero without growing.
void vstr_init_len(vstr_t *vstr, size_t len) {
    size_t alloc;
    if (zv_size_add_overflows(len, 1, &alloc)) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, alloc);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

void vstr_init_print(vstr_t *vstr, size_t alloc, zv_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// Leaves alloc and len as they were, so the string needs a new init before it is used again.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new<vstr_t>(1);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        vstr_clear(vstr);
        m_free(vstr);
    }
}

static void vstr_resize(vstr_t *vstr, size_t new_alloc) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    size_t needed;
    if (zv_size_add_overflows(vstr->len, size, &needed)) {
        if (vstr->fixed_buf) {
            vstr_fixed_overflow();
        }
        m_malloc_fail(SIZE_MAX);
    }
    if (vstr->alloc < needed) {
        if (vstr->fixed_buf) {
            vstr_fixed_overflow();
        }
        vstr_resize(vstr, vstr_grown_size(needed));
    }
}

// Adds size to the capacity even when there is spare room, leaves len alone and returns the first
// unused byte.
char *vstr_extend(vstr_t *vstr, size_t size) {
    size_t new_alloc;
    if (zv_size_add_overflows(vstr->alloc, size, &new_alloc)) {
        if (vstr->fixed_buf) {
            vstr_fixed_overflow();
        }
        m_malloc_fail(SIZE_MAX);
    }
    vstr_resize(vstr, new_alloc);
    return vstr->buf + vstr->len;
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size);
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    // The zero lies past len and is not counted, so the next append overwrites it.
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = static_cast<char>(b);
}

// Takes the shortest form: 0x20ac falls in the three-byte range and becomes e2 82 ac. Surrogates
// are not rejected.
size_t utf8_encode(unichar c, uint8_t out[4]) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    } else if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xc0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3f));
        return 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xe0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3f));
        return 3;
    }
    assert(c <= 0x10ffff);
    out[0] = static_cast<uint8_t>(0xf0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3f));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3f));
    return 4;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    uint8_t enc[4];
    size_t n = utf8_encode(c, enc);
    memcpy(vstr_add_len(vstr, n), enc, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

// str must not point into this string's own buffer, since growth may free the memory it points to.
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    memcpy(vstr_add_len(vstr, len), str, len);
}

// Opens a gap of len bytes at byte_pos (clamped to the length).
static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t len) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, len);
    // The tail overlaps its new place when it is longer than the gap, hence memmove.
    memmove(vstr->buf + byte_pos + len, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->len += len;
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    *vstr_ins_blank_bytes(vstr, byte_pos, 1) = static_cast<char>(b);
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    uint8_t enc[4];
    size_t n = utf8_encode(chr, enc);
    memcpy(vstr_ins_blank_bytes(vstr, char_pos, n), enc, n);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    vstr->len = len >= vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Written so that a huge count cannot wrap byte_pos + bytes_to_cut.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
    } else {
        // With len 10, byte_pos 3 and bytes_to_cut 4, the three bytes from 7 on move to 3 and len
        // becomes 6.
        memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut,
                vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    }
}

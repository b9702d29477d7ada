// The str type's own behaviour: UTF-8 decoding, code-point indexing and
// slicing, length, printing (repr with escapes, JSON) and the type record.
//
// Text that comes from outside (files, serial ports, C callers) is not
// necessarily well-formed, so every scan here is bounded by the byte length
// and a malformed byte is treated as a character of its own.
#include <cstring>

#include "py/objstr.h"
#include "py/objstr_internal.h"
#include "py/print.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// UTF-8

// Decodes one well-formed sequence at s; answers its byte count, or 0 when
// the bytes at s do not form one.
static size_t utf8_decode(const uint8_t *s, const uint8_t *top, unichar *out) {
    uint8_t b = s[0];
    if (b < 0x80) {
        *out = b;
        return 1;
    }
    size_t need;
    unichar c;
    unichar min;
    if (b >= 0xc2 && b <= 0xdf) {
        need = 1;
        c = b & 0x1f;
        min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        need = 2;
        c = b & 0x0f;
        min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        need = 3;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<size_t>(top - s) <= need) {
        return 0;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (!utf8_is_cont(s[i])) {
            return 0;
        }
        c = (c << 6) | (s[i] & 0x3f);
    }
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        return 0;
    }
    *out = c;
    return need + 1;
}

bool utf8_check(const uint8_t *data, size_t len) {
    const uint8_t *top = data + len;
    for (const uint8_t *s = data; s < top;) {
        unichar c;
        size_t n = utf8_decode(s, top, &c);
        if (n == 0) {
            return false;
        }
        s += n;
    }
    return true;
}

size_t utf8_char_bytes(const uint8_t *s, const uint8_t *top) {
    if (s >= top) {
        return 0;
    }
    size_t n = 1;
    while (s + n < top && utf8_is_cont(s[n])) {
        ++n;
    }
    return n;
}

unichar utf8_get_char(const uint8_t *s, const uint8_t *top) {
    unichar c;
    return utf8_decode(s, top, &c) != 0 ? c : s[0];
}

// Word-at-a-time helpers for the commonest text, plain ASCII. Words are
// read with memcpy, which compiles to one load where the processor allows
// unaligned access.
static inline uint32_t load_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

// Whether the n bytes at s are all below 0x80.
static bool bytes_are_ascii(const uint8_t *s, size_t n) {
    uint32_t any = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        any |= load_word(s + i);
    }
    for (; i < n; ++i) {
        any |= s[i];
    }
    return (any & 0x80808080u) == 0;
}

// The number of characters in UTF-8 text, as utf8_charlen counts them: one
// for every byte that is not a continuation byte (10xxxxxx), and one for the
// first byte whatever it is. A continuation byte has bit 7 set and bit 6
// clear, so cont_lanes keeps a 1 in the byte lane of exactly those bytes.
static inline uint32_t cont_lanes(uint32_t w) {
    return (w & ~(w << 1) & 0x80808080u) >> 7;
}

static size_t str_char_count(const uint8_t *s, size_t len) {
    if (len == 0) {
        return 0;
    }
    size_t conts = 0;
    size_t i = 0;
    // Sixteen bytes a round; a round of ASCII (no bit 7 set) holds no
    // continuation byte and is passed over. Each lane of the sum counts at
    // most 4, so multiplying by 0x01010101 adds the lanes in the top byte.
    for (; i + 16 <= len; i += 16) {
        uint32_t w0 = load_word(s + i);
        uint32_t w1 = load_word(s + i + 4);
        uint32_t w2 = load_word(s + i + 8);
        uint32_t w3 = load_word(s + i + 12);
        if (((w0 | w1 | w2 | w3) & 0x80808080u) != 0) {
            uint32_t lanes = cont_lanes(w0) + cont_lanes(w1) + cont_lanes(w2) + cont_lanes(w3);
            conts += (lanes * 0x01010101u) >> 24;
        }
    }
    for (; i + 4 <= len; i += 4) {
        conts += (cont_lanes(load_word(s + i)) * 0x01010101u) >> 24;
    }
    for (; i < len; ++i) {
        conts += utf8_is_cont(s[i]);
    }
    // The first byte starts a character even when it is a continuation byte.
    return len - conts + utf8_is_cont(s[0]);
}

size_t zv_str_prefix_bytes(const uint8_t *data, size_t len, size_t chars, bool is_str) {
    if (!is_str) {
        return chars < len ? chars : len;
    }
    size_t pos = 0;
    for (size_t k = 0; k < chars && pos < len; ++k) {
        pos += utf8_char_bytes(data + pos, data + len);
    }
    return pos;
}

void zv_str_print_padded(const zv_print_t *print, const uint8_t *data, size_t len, bool is_str, unsigned flags,
                         char fill, int width) {
    // The padding routine counts bytes; widen the field by the bytes that
    // are not characters of their own.
    size_t chars = is_str ? str_char_count(data, len) : len;
    size_t extra = len - chars;
    if (width < 0 || static_cast<size_t>(width) <= chars) {
        width = 0;
    } else if (extra > static_cast<size_t>(INT32_MAX - width)) {
        width = INT32_MAX;  // beyond any heap anyway
    } else {
        width += static_cast<int>(extra);
    }
    zv_print_strn(print, reinterpret_cast<const char *>(data), len, flags, fill, width);
}

int zv_str_parse_decimal(const char **s, const char *top) {
    const int limit = 0x7fffffff;
    int v = 0;
    const char *p = *s;
    for (; p < top && *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        v = v > (limit - d) / 10 ? limit : v * 10 + d;
    }
    *s = p;
    return v;
}

// ---------------------------------------------------------------------------
// Code-point indexing

const uint8_t *zv_str_index_to_ptr(const zv_obj_type_t *type, const uint8_t *data, size_t len, zv_obj_t index,
                                   bool is_slice) {
    if (type != &zv_type_str) {
        return data + zv_get_index(type, len, index, is_slice);
    }
    zv_int_t i;
    if (zv_obj_is_small_int(index)) {
        i = zv_obj_small_int_value(index);
    } else if (!zv_obj_get_int_maybe(index, &i)) {
        zv_raise_TypeError_varg(ZV_ERROR_TEXT("string indices must be integers, not %s"), zv_obj_get_type_str(index));
    }
    // Over ASCII text characters are bytes. When every byte up to and
    // including the indexed one is ASCII, the walks below would end at the
    // byte numbered like the character.
    if (i >= 0 && static_cast<size_t>(i) < len && bytes_are_ascii(data, static_cast<size_t>(i) + 1)) {
        return data + i;
    }
    if (i < 0) {
        size_t back = 0 - static_cast<size_t>(i);  // -i, without overflow
        if (back <= len && bytes_are_ascii(data + len - back, back)) {
            return data + len - back;
        }
    }
    size_t pos;
    if (i < 0) {
        // Backwards from the end, counting the bytes that start characters
        // (the first byte of the text always does).
        pos = len;
        while (i < 0) {
            if (pos == 0) {
                if (is_slice) {
                    return data;
                }
                zv_raise_IndexError(ZV_ERROR_TEXT("string index out of range"));
            }
            --pos;
            if (pos == 0 || !utf8_is_cont(data[pos])) {
                ++i;
            }
        }
    } else {
        // Forwards from the start, one character at a time.
        pos = 0;
        for (;;) {
            if (pos >= len) {
                if (is_slice) {
                    return data + len;
                }
                zv_raise_IndexError(ZV_ERROR_TEXT("string index out of range"));
            }
            if (i-- == 0) {
                break;
            }
            pos += utf8_char_bytes(data + pos, data + len);
        }
    }
    return data + pos;
}

static zv_obj_t str_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value != ZV_OBJ_SENTINEL) {
        return ZV_OBJ_NULL;  // str is immutable
    }
    // An instance of a Python subclass of str: its native text.
    self = zv_obj_native_self(self, &zv_type_str);
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(self, &len);
    const uint8_t *top = data + len;
    if (zv_str_is_slice(index)) {
        zv_str_check_slice_step(index);
        zv_obj_t ostart, ostop, ostep;
        zv_obj_slice_get(index, &ostart, &ostop, &ostep);
        // The bounds count characters.
        const uint8_t *start = data;
        const uint8_t *stop = top;
        if (ostart != zv_const_none) {
            start = zv_str_index_to_ptr(&zv_type_str, data, len, ostart, true);
        }
        if (ostop != zv_const_none) {
            stop = zv_str_index_to_ptr(&zv_type_str, data, len, ostop, true);
        }
        if (stop <= start) {
            return zv_obj_new_qstr(ZV_QSTR_);
        }
        if (start == data && stop == top) {
            return self;
        }
        zv_obj_t part = zv_obj_new_str(reinterpret_cast<const char *>(start), static_cast<size_t>(stop - start));
        zv_str_keep_alive(self);
        return part;
    }
    const uint8_t *s = zv_str_index_to_ptr(&zv_type_str, data, len, index, false);
    zv_obj_t ch = zv_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), utf8_char_bytes(s, top));
    zv_str_keep_alive(self);
    return ch;
}

// ---------------------------------------------------------------------------
// Printing

// A backslash, the letter kind and `digits` lower-case hex digits of v.
static const char *hex_escape(char *buf, char kind, unichar v, int digits) {
    static const char hex[] = "0123456789abcdef";
    buf[0] = '\\';
    buf[1] = kind;
    for (int i = 0; i < digits; ++i) {
        buf[2 + i] = hex[(v >> (4 * (digits - 1 - i))) & 0xf];
    }
    buf[2 + digits] = '\0';
    return buf;
}

void zv_str_print_repr(const zv_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    if (is_bytes) {
        zv_print_str(print, "b");
    }
    print->print_strn(print->data, &quote, 1);
    const uint8_t *top = data + len;
    // Plain text is written in runs; each escape first flushes the run.
    const uint8_t *run = data;
    for (const uint8_t *s = data; s < top;) {
        unichar c;
        size_t n;
        if (is_bytes) {
            c = *s;
            n = 1;
        } else {
            n = utf8_decode(s, top, &c);
        }
        const char *esc = nullptr;
        char buf[12];
        if (n == 0) {
            // A byte that starts no well-formed character.
            esc = hex_escape(buf, 'x', *s, 2);
            n = 1;
        } else if (c == static_cast<unichar>(quote) || c == '\\') {
            buf[0] = '\\';
            buf[1] = static_cast<char>(c);
            buf[2] = '\0';
            esc = buf;
        } else if (c == '\t') {
            esc = "\\t";
        } else if (c == '\n') {
            esc = "\\n";
        } else if (c == '\r') {
            esc = "\\r";
        } else if (is_bytes) {
            if (c < 0x20 || c > 0x7e) {
                esc = hex_escape(buf, 'x', c, 2);
            }
        } else if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
            esc = hex_escape(buf, 'x', c, 2);
        } else if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
            esc = hex_escape(buf, 'u', c, 4);
        } else if (c == 0x1ffff) {
            esc = hex_escape(buf, 'U', c, 8);
        }
        if (esc != nullptr) {
            if (s > run) {
                print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(s - run));
            }
            zv_print_str(print, esc);
            run = s + n;
        }
        s += n;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(top - run));
    }
    print->print_strn(print->data, &quote, 1);
}

void zv_str_print_json(const zv_print_t *print, const uint8_t *data, size_t len) {
    zv_print_str(print, "\"");
    const uint8_t *top = data + len;
    const uint8_t *run = data;
    for (const uint8_t *s = data; s < top; ++s) {
        uint8_t c = *s;
        const char *esc = nullptr;
        char buf[12];
        if (c == '"' || c == '\\') {
            buf[0] = '\\';
            buf[1] = static_cast<char>(c);
            buf[2] = '\0';
            esc = buf;
        } else if (c == '\n') {
            esc = "\\n";
        } else if (c == '\r') {
            esc = "\\r";
        } else if (c == '\t') {
            esc = "\\t";
        } else if (c < 0x20) {
            esc = hex_escape(buf, 'u', c, 4);
        }
        if (esc != nullptr) {
            if (s > run) {
                print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(s - run));
            }
            zv_print_str(print, esc);
            run = s + 1;
        }
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(top - run));
    }
    zv_print_str(print, "\"");
}

static void uni_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(self, &len);
    int k = kind & ~PRINT_EXC_SUBCLASS;
    if (k == PRINT_REPR) {
        zv_str_print_repr(print, data, len, false);
    } else if (k == PRINT_JSON) {
        zv_str_print_json(print, data, len);
    } else if (len != 0) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    }
}

static zv_obj_t uni_unary_op(zv_unary_op_t op, zv_obj_t self) {
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(self, &len);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(str_char_count(data, len)));
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(static_cast<zv_int_t>(zv_obj_str_get_hash(self)));
        default:
            return ZV_OBJ_NULL;
    }
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_str, ZV_QSTR_str, ZV_TYPE_FLAG_JSON_PRINTABLE | ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, zv_obj_str_make_new,
                         print, uni_print,
                         unary_op, uni_unary_op,
                         binary_op, zv_obj_str_binary_op,
                         subscr, str_subscr,
                         getiter, zv_obj_new_str_iterator,
                         buffer, zv_obj_str_get_buffer,
                         locals_dict, &zv_obj_str_locals_dict);

// The json module. Encoding prints the object in the JSON print kind into a
// growable string or a stream, with the separators in the extended sink.
// Decoding is an iterative parser over a byte source (a str or bytes read
// in place, a native stream read one byte at a time, or a Python object's
// readinto filling a 64-byte buffer) that builds lists and dictionaries with
// an explicit stack of outer containers instead of recursion.
#include <cstring>

#include "py/moderrno.h"
#include "py/native.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// ---------------------------------------------------------------------------
// Encoding

// The separators of a dumps/dump call: (item, key) strings, or None for
// ", " and ": ". The str objects are kept in sep_objs so that they stay
// reachable while their bytes are in use.
void json_sink_separators(zv_obj_t separators, zv_print_ext_t *sink, zv_obj_t sep_objs[2]) {
    sink->item_separator = ", ";
    sink->key_separator = ": ";
    if (separators == zv_const_none) {
        return;
    }
    zv_obj_t *items;
    zv_obj_get_array_fixed_n(separators, 2, &items);
    sep_objs[0] = items[0];
    sep_objs[1] = items[1];
    for (int i = 0; i < 2; ++i) {
        if (!zv_obj_is_str(sep_objs[i])) {
            zv_obj_str_raise_implicit_conversion(sep_objs[i]);
        }
    }
    sink->item_separator = zv_obj_str_get_str(sep_objs[0]);
    sink->key_separator = zv_obj_str_get_str(sep_objs[1]);
}

// dumps(obj, *, separators=None)
zv_obj_t json_dumps(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_obj, ARG_separators };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_obj, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_separators, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);
    zv_print_ext_t sink;
    zv_obj_t sep_objs[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    json_sink_separators(vals[ARG_separators].u_obj, &sink, sep_objs);
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &sink.base);
    zv_obj_print_helper(&sink.base, vals[ARG_obj].u_obj, PRINT_JSON);
    // Every piece written is valid UTF-8 (str bytes, ASCII punctuation).
    return zv_obj_new_str_from_utf8_vstr(&vstr);
}

// The writer of dump's sink. Every piece of the text must reach the stream:
// an error raises OSError with its code, and a stream that takes only part
// of a piece (no room now, or nothing written) raises OSError EIO rather
// than leaving a truncated text reported as written.
void json_stream_writer(void *data, const char *buf, size_t len) {
    int errcode = 0;
    zv_uint_t n = zv_stream_rw(reinterpret_cast<zv_obj_t>(data), const_cast<char *>(buf), len, &errcode,
                               ZV_STREAM_RW_WRITE);
    if (n == ZV_STREAM_ERROR) {
        zv_raise_OSError(errcode);
    }
    if (n != len) {
        zv_raise_OSError(ZV_EIO);
    }
}

// dump(obj, stream, *, separators=None)
zv_obj_t json_dump(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_separators };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_obj, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_stream, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_separators, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);
    zv_obj_t stream = vals[ARG_stream].u_obj;
    zv_get_stream_raise(stream, ZV_STREAM_OP_WRITE);
    zv_print_ext_t sink;
    zv_obj_t sep_objs[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
    json_sink_separators(vals[ARG_separators].u_obj, &sink, sep_objs);
    sink.base.data = reinterpret_cast<void *>(stream);
    sink.base.print_strn = json_stream_writer;
    zv_obj_print_helper(&sink.base, vals[ARG_obj].u_obj, PRINT_JSON);
    return zv_const_none;
}

// ---------------------------------------------------------------------------
// The decoder's byte source

constexpr size_t kReadintoSize = 64;
constexpr int kEnd = -1;  // cur at the end of the input

struct json_stream_t {
    zv_obj_t stream_obj;          // what is read from
    zv_stream_read_fun_t read;    // a native stream's read, else null
    zv_obj_t python_readinto[3];  // bound readinto, its receiver, the buffer
    zv_obj_t bytearray_obj;       // the 64-byte buffer handed to readinto (heap)
    const uint8_t *mem;           // loads: the text itself, read in place
    size_t start;                 // the next unread byte of mem or data
    size_t end;                   // the end of what mem or data holds
    int cur;                      // the current byte, or kEnd
    bool read_past;               // the parse ended with cur after the value
    uint8_t data[kReadintoSize];  // a copy of what the last readinto delivered
};

[[noreturn]] void json_syntax_error() {
    zv_raise_ValueError(ZV_ERROR_TEXT("syntax error in JSON"));
}

// Refills data from the Python object's readinto. The count must lie within
// the buffer as it is now: the callee may have kept the buffer and resized
// it, or answered a count it did not fill.
bool json_readinto(json_stream_t *s) {
    zv_obj_t ret = zv_call_method_n_kw(1, 0, s->python_readinto);
    if (ret == zv_const_none) {
        zv_raise_OSError(ZV_EAGAIN);
    }
    zv_int_t n = zv_obj_get_int(ret);
    zv_buffer_info_t info;
    zv_get_buffer_raise(s->bytearray_obj, &info, ZV_BUFFER_READ);
    if (n < 0 || static_cast<size_t>(n) > kReadintoSize || static_cast<size_t>(n) > info.len) {
        zv_raise_OSError(ZV_EIO);
    }
    if (n == 0) {
        return false;
    }
    memcpy(s->data, info.buf, static_cast<size_t>(n));
    s->start = 0;
    s->end = static_cast<size_t>(n);
    return true;
}

// Moves to the next byte (cur), or to kEnd.
void json_next(json_stream_t *s) {
    if (s->start < s->end) {
        s->cur = s->mem != nullptr ? s->mem[s->start++] : s->data[s->start++];
        return;
    }
    if (s->mem != nullptr) {
        s->cur = kEnd;
    } else if (s->read != nullptr) {
        uint8_t b;
        int errcode = 0;
        zv_uint_t n = s->read(s->stream_obj, &b, 1, &errcode);
        if (n == ZV_STREAM_ERROR) {
            zv_raise_OSError(errcode);
        }
        s->cur = n == 0 ? kEnd : b;
    } else if (json_readinto(s)) {
        s->cur = s->data[s->start++];
    } else {
        s->cur = kEnd;
    }
}

// Sets up the source for load(): a native stream, or else readinto.
void json_stream_init(json_stream_t *s, zv_obj_t obj) {
    s->stream_obj = obj;
    s->read = nullptr;
    s->bytearray_obj = ZV_OBJ_NULL;
    s->mem = nullptr;
    s->start = 0;
    s->end = 0;
    s->cur = kEnd;
    const zv_stream_p_t *p = zv_get_stream(obj);
    if (p != nullptr && p->read != nullptr) {
        s->stream_obj = zv_stream_native(obj);
        s->read = p->read;
        return;
    }
    zv_load_method(obj, ZV_QSTR_readinto, s->python_readinto);
    s->bytearray_obj = zv_obj_new_bytearray_of_zeros(kReadintoSize);
    s->python_readinto[2] = s->bytearray_obj;
}

int hex_digit(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The four hex digits after "\u" (cur is the "u").
unichar json_u_escape(json_stream_t *s) {
    unichar v = 0;
    for (int i = 0; i < 4; ++i) {
        json_next(s);
        int d = hex_digit(s->cur);
        if (d < 0) {
            json_syntax_error();
        }
        v = (v << 4) | static_cast<unichar>(d);
    }
    return v;
}

// A string value; cur is the opening quote. Leaves cur on the closing
// quote. The text must come out as well-formed UTF-8 (the input may be
// bytes): anything else is a syntax error.
zv_obj_t json_string(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    if (s->mem != nullptr) {
        // Text in memory: a run without escapes becomes the str directly;
        // at a backslash the run so far is kept and the loop below goes on.
        const uint8_t *run = s->mem + s->start;
        const uint8_t *top = s->mem + s->end;
        const uint8_t *p = run;
        while (p < top && *p != '"' && *p != '\\') {
            ++p;
        }
        size_t n = static_cast<size_t>(p - run);
        if (p < top && *p == '"') {
            s->start += n + 1;
            s->cur = '"';
            if (!utf8_check(run, n)) {
                json_syntax_error();
            }
            return zv_obj_new_str(reinterpret_cast<const char *>(run), n);
        }
        vstr_add_strn(vstr, reinterpret_cast<const char *>(run), n);
        s->start += n;
    }
    for (;;) {
        json_next(s);
        int c = s->cur;
        if (c == kEnd) {
            json_syntax_error();
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            json_next(s);
            c = s->cur;
            switch (c) {
                case kEnd:
                    json_syntax_error();
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u': {
                    unichar u = json_u_escape(s);
                    if (u >= 0xd800 && u < 0xdc00) {
                        // A high surrogate must be followed by "\u" and a
                        // low one: the pair is one character.
                        json_next(s);
                        if (s->cur != '\\') {
                            json_syntax_error();
                        }
                        json_next(s);
                        if (s->cur != 'u') {
                            json_syntax_error();
                        }
                        unichar lo = json_u_escape(s);
                        if (lo < 0xdc00 || lo >= 0xe000) {
                            json_syntax_error();
                        }
                        u = 0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00);
                    } else if (u >= 0xdc00 && u < 0xe000) {
                        // A lone low surrogate is no character.
                        json_syntax_error();
                    }
                    vstr_add_char(vstr, u);
                    continue;
                }
                default:
                    break;
            }
        }
        vstr_add_byte(vstr, static_cast<uint8_t>(c));
    }
    const uint8_t *data = reinterpret_cast<const uint8_t *>(vstr->buf);
    if (!utf8_check(data, vstr->len)) {
        json_syntax_error();
    }
    return zv_obj_new_str(vstr->buf, vstr->len);
}

bool is_number_char(int c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Whether text is a number the parsers below take in full: an optional
// minus, digits, an optional fraction of digits, an optional exponent.
bool number_text_ok(const char *p, size_t len, bool *is_float) {
    const char *top = p + len;
    auto digits = [&]() {
        const char *from = p;
        while (p < top && *p >= '0' && *p <= '9') {
            ++p;
        }
        return p > from;
    };
    *is_float = false;
    if (p < top && *p == '-') {
        ++p;
    }
    if (!digits()) {
        return false;
    }
    if (p < top && *p == '.') {
        ++p;
        *is_float = true;
        if (!digits()) {
            return false;
        }
    }
    if (p < top && (*p == 'e' || *p == 'E')) {
        ++p;
        *is_float = true;
        if (p < top && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!digits()) {
            return false;
        }
    }
    return p == top;
}

// A number value; cur is its first character. Leaves cur after it.
zv_obj_t json_number(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    while (s->cur != kEnd && is_number_char(s->cur)) {
        vstr_add_byte(vstr, static_cast<uint8_t>(s->cur));
        json_next(s);
    }
    bool is_float;
    size_t len = vstr->len;
    const char *text = vstr->buf;
    if (len <= 9 && len > 0) {
        // Up to nine digits (after an optional minus): a small int at once.
        size_t i = text[0] == '-' ? 1 : 0;
        zv_int_t v = 0;
        for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
            v = v * 10 + (text[i] - '0');
        }
        if (i == len && len > (text[0] == '-' ? 1u : 0u)) {
            return zv_obj_new_small_int(text[0] == '-' ? -v : v);
        }
    }
    if (!number_text_ok(vstr->buf, vstr->len, &is_float)) {
        json_syntax_error();
    }
    if (is_float) {
        return zv_parse_num_decimal(vstr->buf, vstr->len, false, false, nullptr);
    }
    return zv_parse_num_integer(vstr->buf, vstr->len, 10, nullptr);
}

// The rest of a literal after its first letter (cur); leaves cur on its
// last letter.
void json_literal(json_stream_t *s, const char *rest) {
    for (; *rest != '\0'; ++rest) {
        json_next(s);
        if (s->cur != *rest) {
            json_syntax_error();
        }
    }
}

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The parser: answers the first complete top-level value. After a number
// cur holds the byte that ended it; after anything else nothing past the
// value has been read.
zv_obj_t json_parse(json_stream_t *s) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    zv_obj_t stack = ZV_OBJ_NULL;  // the outer containers (a list, made on first use)
    zv_obj_t current = ZV_OBJ_NULL;
    bool current_is_list = false;
    zv_obj_t key = ZV_OBJ_NULL;  // a dictionary's pending key
    json_next(s);
    for (;;) {
        int c = s->cur;
        zv_obj_t value;
        bool is_container = false;
        bool is_number = false;
        switch (c) {
            case kEnd:
                json_syntax_error();
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                json_next(s);
                continue;
            case '[':
            case '{':
                value = c == '[' ? zv_obj_new_list(0, nullptr) : zv_obj_new_dict(0);
                is_container = true;
                break;
            case ']':
            case '}': {
                if (current == ZV_OBJ_NULL || key != ZV_OBJ_NULL) {
                    // Nothing open, or a key without its value.
                    json_syntax_error();
                }
                size_t depth = 0;
                zv_obj_t *items = nullptr;
                if (stack != ZV_OBJ_NULL) {
                    zv_obj_list_get(stack, &depth, &items);
                }
                if (depth == 0) {
                    // The top-level container is complete: read no further.
                    s->read_past = false;
                    return current;
                }
                current = items[depth - 1];
                zv_obj_list_set_len(stack, depth - 1);
                current_is_list = zv_obj_is_type(current, &zv_type_list);
                json_next(s);
                continue;
            }
            case '"':
                value = json_string(s, &vstr);
                break;
            case 't':
                json_literal(s, "rue");
                value = zv_const_true;
                break;
            case 'f':
                json_literal(s, "alse");
                value = zv_const_false;
                break;
            case 'n':
                json_literal(s, "ull");
                value = zv_const_none;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    value = json_number(s, &vstr);
                    is_number = true;
                    break;
                }
                json_syntax_error();
        }
        if (current == ZV_OBJ_NULL) {
            if (!is_container) {
                s->read_past = is_number;
                return value;
            }
        } else if (current_is_list) {
            zv_obj_list_append(current, value);
        } else if (key == ZV_OBJ_NULL) {
            if (is_container) {
                json_syntax_error();
            }
            key = value;
        } else {
            zv_obj_dict_store(current, key, value);
            key = ZV_OBJ_NULL;
        }
        if (is_container) {
            if (current != ZV_OBJ_NULL) {
                if (stack == ZV_OBJ_NULL) {
                    stack = zv_obj_new_list(1, &current);
                } else {
                    zv_obj_list_append(stack, current);
                }
            }
            current = value;
            current_is_list = c == '[';
        }
        if (!is_number) {
            json_next(s);
        }
    }
}

zv_obj_t json_load(zv_obj_t stream) {
    json_stream_t s;
    json_stream_init(&s, stream);
    return json_parse(&s);
}

// loads(text): the whole text must be one value and whitespace.
zv_obj_t json_loads(zv_obj_t text) {
    zv_buffer_info_t info;
    zv_get_buffer_raise(text, &info, ZV_BUFFER_READ);
    if (!zv_obj_is_str_or_bytes(text)) {
        // A mutable buffer could change while the parser runs (a finaliser
        // run by a collection may resize it): parse a copy.
        text = zv_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
        zv_get_buffer_raise(text, &info, ZV_BUFFER_READ);
    }
    json_stream_t s;
    s.stream_obj = text;
    s.read = nullptr;
    s.bytearray_obj = ZV_OBJ_NULL;
    s.mem = static_cast<const uint8_t *>(info.buf);
    s.start = 0;
    s.end = info.len;
    s.cur = kEnd;
    zv_obj_t value = json_parse(&s);
    if (!s.read_past) {
        // A number ends at the byte after it; anything else at its last byte.
        json_next(&s);
    }
    while (is_space(s.cur)) {
        json_next(&s);
    }
    if (s.cur != kEnd) {
        json_syntax_error();
    }
    return value;
}

constexpr zv_obj_fun_builtin_var_t json_dumps_obj = zv_fun_var(1, json_dumps);
constexpr zv_obj_fun_builtin_var_t json_dump_obj = zv_fun_var(2, json_dump);
constexpr zv_obj_fun_builtin_fixed_t json_load_obj = zv_fun(json_load);
constexpr zv_obj_fun_builtin_fixed_t json_loads_obj = zv_fun(json_loads);

const zv_rom_map_elem_t json_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_json)},
    ZV_ROW(ZV_QSTR_dump, json_dump_obj),
    ZV_ROW(ZV_QSTR_dumps, json_dumps_obj),
    ZV_ROW(ZV_QSTR_load, json_load_obj),
    ZV_ROW(ZV_QSTR_loads, json_loads_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_json, json_module_globals_table);
ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_json, zv_module_json, 50);

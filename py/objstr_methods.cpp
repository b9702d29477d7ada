// The methods of str, bytes and bytearray, and the one ordered table they
// are listed in. Each type's attribute dictionary is a fixed window onto the
// table, so the method objects exist once for all of them.
//
// self is a str, bytes or interned handle, or a byte array (read through its
// buffer). Text arguments must have self's type (bytes and bytearray count
// as one). Results have self's type.
#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstr_internal.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// ASCII character classes: the methods work on bytes.
constexpr bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(uint8_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(uint8_t c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_xdigit(uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for a byte that passed is_xdigit. Or-ing in 0x20 folds upper case onto lower, so 'B'
// (0x42) becomes 'b' (0x62) and gives 1 + 10 = 11.
constexpr uint8_t xdigit_value(uint8_t c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The bytes of the next character: a whole UTF-8 sequence for str, one byte
// otherwise.
inline size_t next_char_bytes(bool is_str, const uint8_t *s, const uint8_t *top) {
    return is_str ? utf8_char_bytes(s, top) : 1;
}

// The [start, end) window of the optional start and end arguments at
// args[i] and args[i + 1]; None means the whole text.
void window_args(const zv_obj_type_t *type, const uint8_t *data, size_t len, size_t n_args, const zv_obj_t *args,
                 size_t i, const uint8_t **start, const uint8_t **end) {
    *start = data;
    *end = data + len;
    // The argument count is tested before the slot is read, since the optional arguments may be
    // absent. The two bounds are resolved independently of each other, so *end can come out before
    // *start. Callers must test for that before they subtract the pointers or cast the difference
    // to size_t.
    if (n_args > i && args[i] != zv_const_none) {
        *start = zv_str_index_to_ptr(type, data, len, args[i], true);
    }
    if (n_args > i + 1 && args[i + 1] != zv_const_none) {
        *end = zv_str_index_to_ptr(type, data, len, args[i + 1], true);
    }
}

// The arguments of a method with optional start and end at args[2] and
// args[3] (n_args <= 4), with each bound that is not None converted to an
// int first. A bound's __int__ may change a bytearray (the object itself or
// the argument searched for), so bytes and bytearray methods convert before
// they read any data; str methods (whose data never changes) take the
// arguments as they are, for their own index messages.
const zv_obj_t *settle_window_args(const zv_obj_type_t *type, size_t n_args, const zv_obj_t *args,
                                   zv_obj_t *settled) {
    if (type == &zv_type_str) {
        return args;
    }
    for (size_t k = 0; k < n_args; ++k) {
        zv_obj_t a = args[k];
        if (k >= 2 && a != zv_const_none && !zv_obj_is_small_int(a)) {
            a = zv_obj_new_int(zv_get_index_value(type, a));
        }
        settled[k] = a;
    }
    return settled;
}

zv_obj_t new_of_type(const zv_obj_type_t *type, const uint8_t *data, size_t len) {
    return zv_obj_new_str_of_type(type, data, len);
}

// ---------------------------------------------------------------------------
// Searching

zv_obj_t str_finder(size_t n_args, const zv_obj_t *args, int direction, bool is_index) {
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    zv_obj_t settled[4];
    args = settle_window_args(type, n_args, args, settled);
    size_t len, nlen;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *needle = zv_str_arg_data(type, args[1], &nlen);
    const uint8_t *start, *end;
    window_args(type, data, len, n_args, args, 2, &start, &end);
    const uint8_t *p = nullptr;
    if (end >= start) {
        p = zv_str_find_subbytes(start, static_cast<size_t>(end - start), needle, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            zv_raise_ValueError(ZV_ERROR_TEXT("substring not found"));
        }
        return zv_obj_new_small_int(-1);
    }
    size_t offset = static_cast<size_t>(p - data);
    if (type == &zv_type_str) {
        offset = utf8_charlen(data, offset);
    }
    return zv_obj_new_small_int(static_cast<zv_int_t>(offset));
}

zv_obj_t str_find(size_t n_args, const zv_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
zv_obj_t str_rfind(size_t n_args, const zv_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
zv_obj_t str_index(size_t n_args, const zv_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
zv_obj_t str_rindex(size_t n_args, const zv_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}

zv_obj_t str_count(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    zv_obj_t settled[4];
    args = settle_window_args(type, n_args, args, settled);
    bool is_str = type == &zv_type_str;
    size_t len, nlen;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *needle = zv_str_arg_data(type, args[1], &nlen);
    const uint8_t *start, *end;
    window_args(type, data, len, n_args, args, 2, &start, &end);
    if (end < start) {
        return zv_obj_new_small_int(0);
    }
    size_t span = static_cast<size_t>(end - start);
    if (nlen == 0) {
        // Every gap between characters, and both ends.
        size_t chars = is_str ? utf8_charlen(start, span) : span;
        return zv_obj_new_small_int(static_cast<zv_int_t>(chars + 1));
    }
    size_t n = 0;
    for (const uint8_t *p = start; static_cast<size_t>(end - p) >= nlen;) {
        if (memcmp(p, needle, nlen) == 0) {
            ++n;
            p += nlen;
        } else {
            p += next_char_bytes(is_str, p, end);
        }
    }
    return zv_obj_new_small_int(static_cast<zv_int_t>(n));
}

zv_obj_t str_startswith_endswith(size_t n_args, const zv_obj_t *args, bool ends) {
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    zv_obj_t settled[4];
    args = settle_window_args(type, n_args, args, settled);
    size_t len;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *start, *end;
    window_args(type, data, len, n_args, args, 2, &start, &end);
    auto matches = [&](zv_obj_t candidate) {
        size_t plen;
        const uint8_t *p = zv_str_arg_data(type, candidate, &plen);
        if (end < start || static_cast<size_t>(end - start) < plen) {
            return false;
        }
        return memcmp(ends ? end - plen : start, p, plen) == 0;
    };
    zv_obj_t candidates = zv_obj_native_arg(args[1], &zv_type_tuple);
    if (zv_obj_is_exact_type(candidates, &zv_type_tuple)) {
        const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(candidates);
        for (size_t i = 0; i < t->len; ++i) {
            if (matches(t->items[i])) {
                return zv_const_true;
            }
        }
        return zv_const_false;
    }
    return zv_obj_new_bool(matches(args[1]));
}

zv_obj_t str_startswith(size_t n_args, const zv_obj_t *args) {
    return str_startswith_endswith(n_args, args, false);
}
zv_obj_t str_endswith(size_t n_args, const zv_obj_t *args) {
    return str_startswith_endswith(n_args, args, true);
}

// ---------------------------------------------------------------------------
// Splitting and joining

// Calls field(start, len) for each field of split(sep, splits) over
// [s, top): sep_data null splits at runs of whitespace.
template <typename F>
void split_fields(const uint8_t *s, const uint8_t *top, const uint8_t *sep_data, size_t sep_len, zv_int_t splits,
                  F field) {
    if (sep_data == nullptr) {
        // Runs of whitespace separate the fields; none is empty.
        while (s < top && is_space(*s)) {
            ++s;
        }
        // A negative splits never reaches 0, so it means no limit. Whitespace after a field is
        // skipped together with the field, so trailing whitespace yields no empty field. With
        // splits 1, " a  b c " gives "a", then the loop stops at 'b' and the remainder "b c " is
        // passed on with its trailing space.
        while (s < top && splits != 0) {
            const uint8_t *start = s;
            while (s < top && !is_space(*s)) {
                ++s;
            }
            field(start, static_cast<size_t>(s - start));
            while (s < top && is_space(*s)) {
                ++s;
            }
            if (splits > 0) {
                --splits;
            }
        }
        if (s < top) {
            // The splits ran out: the rest, from the next non-space, is the last field.
            field(s, static_cast<size_t>(top - s));
        }
        return;
    }
    // With a separator, field is called once more than the number of splits made, so empty text
    // still gives one empty field. Adjacent or trailing separators give empty fields too: "a,,b,"
    // becomes "a", "", "b", "".
    for (;;) {
        const uint8_t *p = nullptr;
        if (splits != 0) {
            p = sep_len == 1 ? zv_str_find_byte(s, top, sep_data[0])
                             : zv_str_find_subbytes(s, static_cast<size_t>(top - s), sep_data, sep_len, 1);
        }
        if (p == nullptr) {
            field(s, static_cast<size_t>(top - s));
            return;
        }
        field(s, static_cast<size_t>(p - s));
        s = p + sep_len;
        if (splits > 0) {
            --splits;
        }
    }
}

// The number of bytes equal to c. In x = w ^ (c in every lane) a lane is
// zero exactly where w holds c; (x & 0x7f..) + 0x7f.. sets bit 7 of every
// lane whose low seven bits are not all clear, and with x itself and the
// low bits or-ed in, only the zero lanes are left without bit 7.
size_t count_byte(const uint8_t *s, size_t len, uint8_t c) {
    // Works through the text four bytes at a time and adds up the matches of each word. The order
    // of the bytes within a word does not matter, because only the number of matching lanes is
    // used.
    const uint32_t ones = 0x01010101u;
    const uint32_t pattern = c * ones;
    size_t count = 0;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        // Copying with memcpy lets the word start at an address that is not aligned for uint32_t.
        memcpy(&w, s + i, sizeof(w));
        uint32_t x = w ^ pattern;
        // Lane by lane: x = 0x00 gives 0x7f before the inversion and 0x80 after it; x = 0x01 gives
        // 0x80 | 0x01 | 0x7f = 0xff and so 0; x = 0x80 also gives 0xff and so 0. The largest lane
        // sum is 0x7f + 0x7f = 0xfe, so nothing carries into the neighbouring lane.
        uint32_t t = ~(((x & 0x7f7f7f7fu) + 0x7f7f7f7fu) | x | 0x7f7f7f7fu);
        // The shift leaves 1 in each matching lane, and the multiplication adds all four lanes
        // into the top byte. For "a,b," and ',' two lanes hold 1, so the top byte is 2. The sum is
        // at most 4 and cannot overflow the byte.
        count += ((t >> 7) * ones) >> 24;
    }
    // The last one to three bytes, when len is not a multiple of 4.
    for (; i < len; ++i) {
        count += s[i] == c;
    }
    return count;
}

// Runs in two passes over the same text: one to find the number of fields, one to create them.
// Both passes must agree exactly, because the second writes into the list by index without a
// bounds check. A change to how split_fields cuts the text must therefore be matched in the
// counting shortcut below.
zv_obj_t str_split(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    zv_int_t splits = -1;
    zv_obj_t sep = zv_const_none;
    if (n_args > 1) {
        sep = args[1];
        if (n_args > 2) {
            splits = zv_obj_get_int(args[2]);
        }
    }
    size_t len;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *sep_data = nullptr;
    size_t sep_len = 0;
    if (sep != zv_const_none) {
        sep_data = zv_str_arg_data(type, sep, &sep_len);
        // An empty separator has to be rejected here: split_fields moves on by sep_len after each
        // match, so a length of 0 would make no progress.
        if (sep_len == 0) {
            zv_raise_ValueError(ZV_ERROR_TEXT("empty separator"));
        }
    }
    // The fields are counted first, so that the list is made at its final
    // size; its items are filled in as the field objects are made (until
    // then they hold the null handle, which the collector passes over).
    size_t n = 0;
    if (sep_len == 1) {
        // One field more than the separators that split, which are counted
        // a word at a time.
        size_t seps = count_byte(data, len, sep_data[0]);
        // For "a,b,c" there are 2 separators: splits -1 or 5 gives 3 fields, splits 1 gives 2 and
        // splits 0 gives 1. The sign is tested before the cast, which would turn -1 into a very
        // large limit.
        n = 1 + (splits >= 0 && static_cast<size_t>(splits) < seps ? static_cast<size_t>(splits) : seps);
    } else {
        split_fields(data, data + len, sep_data, sep_len, splits, [&](const uint8_t *, size_t) { ++n; });
    }
    zv_obj_t res = zv_obj_new_list(n, nullptr);
    size_t i = 0;
    split_fields(data, data + len, sep_data, sep_len, splits, [&](const uint8_t *field, size_t field_len) {
        zv_obj_t item = new_of_type(type, field, field_len);
        // The items pointer is read again through res for every field, after the field object has
        // been made, so no pointer into the list is held across that allocation.
        ZV_OBJ_TO_PTR<zv_obj_list_t>(res)->items[i++] = item;
    });
    // The field loop reads raw pointers into self's text while it creates new objects, so self has
    // to stay reachable until the last field has been made.
    zv_str_keep_alive(self);
    return res;
}

// Without a limit, or with a negative one, the work goes to str_split, which scans from the left.
// Only a limit of zero or more is handled here, by searching backwards from the end of the text.
zv_obj_t str_rsplit(size_t n_args, const zv_obj_t *args) {
    if (n_args < 3) {
        return str_split(n_args, args);
    }
    zv_int_t splits = zv_obj_get_int(args[2]);
    if (splits < 0) {
        return str_split(n_args, args);
    }
    zv_obj_t self = zv_str_native_self(args[0]);
    zv_obj_t sep = args[1];
    if (sep == zv_const_none) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("rsplit(None,n)"));
    }
    const zv_obj_type_t *type = zv_obj_get_type(self);
    size_t len, sep_len;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *sep_data = zv_str_arg_data(type, sep, &sep_len);
    if (sep_len == 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("empty separator"));
    }
    // Fields are collected from the right, then put in text order.
    zv_obj_t res = zv_obj_new_list(0, nullptr);
    // s marks the end of the text not yet split. For "a,b,c" with a limit of 1, the comma at
    // offset 3 is found, "c" is appended and s moves to 3; the loop ends and "a,b" is appended as
    // the remainder. The list is then turned round to "a,b", "c".
    const uint8_t *s = data + len;
    for (; splits > 0; --splits) {
        const uint8_t *p = zv_str_find_subbytes(data, static_cast<size_t>(s - data), sep_data, sep_len, -1);
        if (p == nullptr) {
            break;
        }
        const uint8_t *field = p + sep_len;
        zv_obj_list_append(res, new_of_type(type, field, static_cast<size_t>(s - field)));
        s = p;
    }
    zv_obj_list_append(res, new_of_type(type, data, static_cast<size_t>(s - data)));
    zv_obj_list_t *list = ZV_OBJ_TO_PTR<zv_obj_list_t>(res);
    // The remainder is appended unconditionally above, so the list has at least one item and len -
    // 1 cannot wrap. With a single item the loop body does not run.
    for (size_t i = 0, j = list->len - 1; i < j; ++i, --j) {
        zv_obj_t t = list->items[i];
        list->items[i] = list->items[j];
        list->items[j] = t;
    }
    zv_str_keep_alive(self);
    return res;
}

zv_obj_t str_splitlines(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_keepends, ZV_ARG_BOOL, {.u_bool = false}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args - 1, args + 1, kw_args, allowed, vals);
    bool keepends = vals[0].u_bool;
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    size_t len;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *top = data + len;
    zv_obj_t res = zv_obj_new_list(0, nullptr);
    for (const uint8_t *s = data; s < top;) {
        const uint8_t *line = s;
        while (s < top && *s != '\n' && *s != '\r') {
            ++s;
        }
        const uint8_t *line_end = s;
        if (s < top) {
            s += *s == '\r' && s + 1 < top && s[1] == '\n' ? 2 : 1;
        }
        const uint8_t *stop = keepends ? s : line_end;
        zv_obj_list_append(res, new_of_type(type, line, static_cast<size_t>(stop - line)));
    }
    zv_str_keep_alive(self);
    return res;
}

// Whether an item of a join has the joiner's type (bytes and bytearray
// count as one).
bool join_item_ok(const zv_obj_type_t *type, zv_obj_t item) {
    const zv_obj_type_t *t = zv_obj_get_type(item);
    // The address is compared with null because the type may be absent, in which case there is
    // nothing to fold. Otherwise both sides are mapped from bytearray to bytes, so either may join
    // the other, while str still matches only str.
    if (&zv_type_bytearray != nullptr) {
        if (t == &zv_type_bytearray) {
            t = &zv_type_bytes;
        }
        if (type == &zv_type_bytearray) {
            type = &zv_type_bytes;
        }
    }
    return t == type;
}

zv_obj_t str_join(zv_obj_t self, zv_obj_t arg) {
    self = zv_str_native_self(self);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    if (!zv_obj_is_exact_type(arg, &zv_type_list) && !zv_obj_is_exact_type(arg, &zv_type_tuple)) {
        zv_obj_t list = zv_obj_new_list(0, nullptr);
        zv_obj_iter_buf_t iter_buf;
        zv_obj_t it = zv_getiter(arg, &iter_buf);
        for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
            zv_obj_list_append(list, item);
        }
        arg = list;
    }
    size_t n;
    zv_obj_t *items;
    zv_obj_get_array(arg, &n, &items);
    size_t sep_len;
    const uint8_t *sep = zv_str_self_data(self, &sep_len);
    vstr_t vstr;
    for (;;) {
        // The exact length first, with every addition checked.
        size_t total = 0;
        // Items inside instances of Python subclasses count as their text.
        for (size_t i = 0; i < n; ++i) {
            zv_obj_t item = zv_obj_native_arg(items[i], nullptr);
            if (!join_item_ok(type, item)) {
                zv_raise_TypeError(ZV_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
            }
            size_t item_len;
            zv_str_self_data(item, &item_len);
            if (zv_size_add_overflows(total, item_len, &total) ||
                (i > 0 && zv_size_add_overflows(total, sep_len, &total))) {
                m_malloc_fail(SIZE_MAX);
            }
        }
        vstr_init_len(&vstr, total);
        // Then one pass that fills it. Making the buffer may have run a
        // finaliser (through a collection) that changed a list argument or
        // a bytearray item: the items are read again, and if they no longer
        // fill the buffer exactly it is measured again.
        zv_obj_get_array(arg, &n, &items);
        sep = zv_str_self_data(self, &sep_len);
        char *out = vstr.buf;
        char *end = vstr.buf + total;
        bool fits = true;
        for (size_t i = 0; i < n && fits; ++i) {
            zv_obj_t item_obj = zv_obj_native_arg(items[i], nullptr);
            if (!join_item_ok(type, item_obj)) {
                fits = false;
                break;
            }
            size_t item_len;
            const uint8_t *item = zv_str_self_data(item_obj, &item_len);
            size_t gap = i > 0 ? sep_len : 0;
            if (static_cast<size_t>(end - out) < gap ||
                static_cast<size_t>(end - out) - gap < item_len) {
                fits = false;
                break;
            }
            if (gap != 0) {
                memcpy(out, sep, gap);
                out += gap;
            }
            if (item_len != 0) {
                memcpy(out, item, item_len);
                out += item_len;
            }
        }
        if (fits && out == end) {
            break;
        }
        vstr_clear(&vstr);
    }
    zv_obj_t result = zv_obj_new_str_type_from_vstr(type, &vstr);
    zv_str_keep_alive(arg);
    return result;
}

// ---------------------------------------------------------------------------
// Stripping, replacing, partitioning

// Whether the character c (n bytes) is one of the characters of set.
bool char_in_set(bool is_str, const uint8_t *c, size_t n, const uint8_t *set, size_t set_len) {
    // For bytes the character is a single byte and a plain byte search is enough. For str whole
    // sequences are compared, because different characters can share bytes: "é" is C3 A9 and "è"
    // is C3 A8, so a byte search would confuse them. An empty set matches nothing.
    if (!is_str) {
        return memchr(set, *c, set_len) != nullptr;
    }
    for (size_t pos = 0; pos < set_len;) {
        size_t k = utf8_char_bytes(set + pos, set + set_len);
        if (k == n && memcmp(set + pos, c, n) == 0) {
            return true;
        }
        pos += k;
    }
    return false;
}

enum class strip_t { both, left, right };

// Narrows the range [first, last) from the left, the right or both, then builds one object from
// what is left. The right-hand loop stops at first, so text made up entirely of stripped
// characters ends with first == last and not with crossed bounds.
zv_obj_t str_strip_impl(strip_t which, size_t n_args, const zv_obj_t *args) {
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    bool is_str = type == &zv_type_str;
    const uint8_t *chars = whitespace;
    // The terminating NUL of the literal is left out; counting it would make NUL bytes strippable.
    size_t n_chars = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != zv_const_none) {
        chars = zv_str_arg_data(type, args[1], &n_chars);
    }
    size_t len;
    const uint8_t *data = zv_str_self_data(self, &len);
    size_t first = 0;
    size_t last = len;
    if (which != strip_t::right) {
        while (first < last) {
            size_t n = next_char_bytes(is_str, data + first, data + last);
            if (!char_in_set(is_str, data + first, n, chars, n_chars)) {
                break;
            }
            first += n;
        }
    }
    if (which != strip_t::left) {
        while (last > first) {
            // Finds the start of the last character by stepping back over UTF-8 continuation
            // bytes. In "xé" (78 C3 A9) last is 3, p starts at 2 on A9 and moves back to 1, so the
            // two bytes C3 A9 are looked up together. The p > first limit keeps the walk within
            // the remaining range.
            size_t p = last - 1;
            while (is_str && p > first && utf8_is_cont(data[p])) {
                --p;
            }
            if (!char_in_set(is_str, data + p, last - p, chars, n_chars)) {
                break;
            }
            last = p;
        }
    }
    if (first == 0 && last == len) {
        return self;
    }
    if (first == last) {
        return zv_str_empty_of_type(type);
    }
    zv_obj_t result = new_of_type(type, data + first, last - first);
    zv_str_keep_alive(self);
    return result;
}

zv_obj_t str_strip(size_t n_args, const zv_obj_t *args) {
    return str_strip_impl(strip_t::both, n_args, args);
}
zv_obj_t str_lstrip(size_t n_args, const zv_obj_t *args) {
    return str_strip_impl(strip_t::left, n_args, args);
}
zv_obj_t str_rstrip(size_t n_args, const zv_obj_t *args) {
    return str_strip_impl(strip_t::right, n_args, args);
}

// Counts the replacements first, allocates the exact result, then repeats the same searches while
// copying. The two passes must use the same search and the same advance, or the text would not fit
// the buffer sized from the count. A negative max means no limit.
zv_obj_t str_replace(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    bool is_str = type == &zv_type_str;
    zv_int_t max = -1;
    if (n_args == 4) {
        max = zv_obj_get_int(args[3]);
        if (max == 0) {
            return self;
        }
    }
    size_t len, old_len, new_len;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *old_data = zv_str_arg_data(type, args[1], &old_len);
    const uint8_t *new_data = zv_str_arg_data(type, args[2], &new_len);
    const uint8_t *top = data + len;
    auto below_max = [max](size_t count) { return max < 0 || count < static_cast<size_t>(max); };

    // First pass: the number of replacements. An empty `old` matches at the
    // start and after every character.
    size_t count = 0;
    if (old_len == 0) {
        // "ab" has 3 places for an empty old: before 'a', before 'b' and at the end. With max 2
        // the count is cut to 2.
        size_t places = (is_str ? utf8_charlen(data, len) : len) + 1;
        count = below_max(places) ? places : static_cast<size_t>(max);
    } else {
        for (const uint8_t *p = data; below_max(count);) {
            const uint8_t *q = zv_str_find_subbytes(p, static_cast<size_t>(top - p), old_data, old_len, 1);
            if (q == nullptr) {
                break;
            }
            ++count;
            p = q + old_len;
        }
    }
    if (count == 0) {
        return self;
    }
    // The exact result length: the removed text never exceeds len.
    size_t added, total;
    // Matches do not overlap, so count * old_len is at most len and neither that product nor the
    // subtraction can wrap. Replacing "-" by "--" in "a-b-c" gives count 2, added 4 and total 5 -
    // 2 + 4 = 7. Only growth through new_len can overflow, which is why just those two steps are
    // checked.
    if (zv_size_mul_overflows(count, new_len, &added) || zv_size_add_overflows(len - count * old_len, added, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    // Second pass: the text.
    char *out = vstr.buf;
    const uint8_t *p = data;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t *q = p;
        if (old_len != 0) {
            // q is used without a null test because the loop runs exactly count times, and the
            // first pass found that many matches from the same starting point.
            q = zv_str_find_subbytes(p, static_cast<size_t>(top - p), old_data, old_len, 1);
            memcpy(out, p, static_cast<size_t>(q - p));
            out += q - p;
        }
        memcpy(out, new_data, new_len);
        out += new_len;
        if (old_len != 0) {
            p = q + old_len;
        } else if (p < top) {
            // With an empty old, one character is copied after each insertion, so "ab" with "-"
            // becomes "-a-b-". At the last place p has already reached top and nothing is copied.
            size_t n = next_char_bytes(is_str, p, top);
            memcpy(out, p, n);
            out += n;
            p += n;
        }
    }
    // Copies what follows the last replacement, including any further matches that max left
    // untouched.
    memcpy(out, p, static_cast<size_t>(top - p));
    zv_obj_t result = zv_obj_new_str_type_from_vstr(type, &vstr);
    zv_str_keep_alive(self);
    zv_str_keep_alive(args[1]);
    zv_str_keep_alive(args[2]);
    return result;
}

// Shared body of partition and rpartition: direction 1 cuts at the first separator, -1 at the
// last. The result is a tuple of three in either case.
zv_obj_t str_partitioner(zv_obj_t self, zv_obj_t arg, int direction) {
    self = zv_str_native_self(self);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    size_t len, sep_len;
    const uint8_t *data = zv_str_self_data(self, &len);
    const uint8_t *sep = zv_str_arg_data(type, arg, &sep_len);
    if (sep_len == 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("empty separator"));
    }
    const uint8_t *p = zv_str_find_subbytes(data, len, sep, sep_len, direction);
    zv_obj_t result[3];
    if (p == nullptr) {
        zv_obj_t empty = zv_str_empty_of_type(type);
        // When the separator is missing, the whole text goes to the side from which the search
        // started: "abc" gives ("abc", "", "") for partition and ("", "", "abc") for rpartition.
        result[0] = direction > 0 ? self : empty;
        result[1] = empty;
        result[2] = direction > 0 ? empty : self;
    } else {
        size_t at = static_cast<size_t>(p - data);
        result[0] = new_of_type(type, data, at);
        result[1] = arg;
        // For "k=v=w" and "=", partition has at = 1 and a tail of 5 - 1 - 1 = 3 bytes, "v=w";
        // rpartition has at = 3 and a tail of 1 byte, "w".
        result[2] = new_of_type(type, data + at + sep_len, len - at - sep_len);
    }
    zv_obj_t tuple = zv_obj_new_tuple(3, result);
    zv_str_keep_alive(self);
    return tuple;
}

zv_obj_t str_partition(zv_obj_t self, zv_obj_t arg) {
    return str_partitioner(self, arg, 1);
}
zv_obj_t str_rpartition(zv_obj_t self, zv_obj_t arg) {
    return str_partitioner(self, arg, -1);
}

// ---------------------------------------------------------------------------
// Layout and case (byte-wise: non-ASCII bytes pass unchanged and count as
// one column each)

zv_obj_t str_center(zv_obj_t self, zv_obj_t width_in) {
    self = zv_str_native_self(self);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    zv_int_t width = zv_obj_get_int(width_in);
    size_t len;
    zv_str_self_data(self, &len);
    // The sign is tested before the cast, because a negative width would become a huge size_t and
    // pass as wider than the text.
    if (width <= 0 || static_cast<size_t>(width) <= len) {
        return self;
    }
    size_t pad = static_cast<size_t>(width) - len;
    // An odd amount of padding puts the extra space on the right: "ab" at width 5 has pad 3 and
    // left 1, giving " ab  ".
    size_t left = pad / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(width));
    memset(vstr.buf, ' ', static_cast<size_t>(width));
    // The text pointer is taken after the buffer has been allocated, not before, so that it is not
    // held across the allocation.
    const uint8_t *data = zv_str_self_data(self, &len);
    memcpy(vstr.buf + left, data, len);
    return zv_obj_new_str_type_from_vstr(type, &vstr);
}

zv_obj_t str_case(zv_obj_t self, bool upper) {
    self = zv_str_native_self(self);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    size_t len;
    zv_str_self_data(self, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    const uint8_t *__restrict data = zv_str_self_data(self, &len);
    uint8_t *__restrict out = reinterpret_cast<uint8_t *>(vstr.buf);
    // An ASCII letter of the other case differs from its counterpart in
    // bit 5 alone, which is flipped without branching, four bytes a round:
    // over the low seven bits of each byte (so that no sum carries into the
    // next byte), bit 7 of b + (0x80 - first) is set when b >= first and
    // bit 7 of b + (0x7f - last) when b > last; bytes with bit 7 set are
    // no ASCII letters and are left alone.
    const uint8_t first = upper ? 'a' : 'A';
    const uint8_t last = upper ? 'z' : 'Z';
    const uint32_t ones = 0x01010101u;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        memcpy(&w, data + i, 4);
        uint32_t low7 = w & (0x7f * ones);
        // For upper, first is 0x61, so 0x1f is added: 'a' reaches 0x80, while 0x60 stops at 0x7f.
        // last is 0x7a, so 5 is added: 'z' stops at 0x7f, while '{' reaches 0x80. For lower the
        // addends are 0x3f and 0x25, and even 0x7f + 0x3f = 0xbe stays within its byte.
        uint32_t ge_first = low7 + (0x80u - first) * ones;
        uint32_t gt_last = low7 + (0x7fu - last) * ones;
        uint32_t letters = ge_first & ~gt_last & ~w & (0x80 * ones);
        // Moves the marker from bit 7 (0x80) to bit 5 (0x20) of the same byte, so 'a' (0x61)
        // becomes 'A' (0x41) and bytes without a marker stay as they are.
        w ^= letters >> 2;
        memcpy(out + i, &w, 4);
    }
    for (; i < len; ++i) {
        uint8_t c = data[i];
        // One comparison checks both ends of the range: a byte below first wraps to a large value
        // when cast to uint8_t. For upper, 'A' - 'a' becomes 0xe0, which is above 25, so 'A' is
        // left alone.
        out[i] = static_cast<uint8_t>(c ^ (static_cast<uint8_t>(c - first) <= last - first ? 0x20 : 0));
    }
    return zv_obj_new_str_type_from_vstr(type, &vstr);
}

zv_obj_t str_lower(zv_obj_t self) {
    return str_case(self, false);
}
zv_obj_t str_upper(zv_obj_t self) {
    return str_case(self, true);
}

// True when the text is non-empty and every byte passes.
template <bool (*pred)(uint8_t)>
zv_obj_t str_all_bytes(zv_obj_t self) {
    self = zv_str_native_self(self);
    size_t len;
    const uint8_t *data = zv_str_self_data(self, &len);
    // An empty text has to be answered here, since the loop below would fall through to True.
    // Bytes outside ASCII fail all the predicates used with this template, so "é".isalpha() is
    // False.
    if (len == 0) {
        return zv_const_false;
    }
    for (size_t i = 0; i < len; ++i) {
        if (!pred(data[i])) {
            return zv_const_false;
        }
    }
    return zv_const_true;
}

// True when there is at least one letter and every letter passes.
template <bool (*pred)(uint8_t)>
zv_obj_t str_all_letters(zv_obj_t self) {
    self = zv_str_native_self(self);
    size_t len;
    const uint8_t *data = zv_str_self_data(self, &len);
    bool seen = false;
    for (size_t i = 0; i < len; ++i) {
        // Bytes that are not ASCII letters are passed over and do not decide the result: "A1" is
        // upper, "Ab" is not, and "12" is False because no letter was seen.
        if (is_alpha(data[i])) {
            if (!pred(data[i])) {
                return zv_const_false;
            }
            seen = true;
        }
    }
    return zv_obj_new_bool(seen);
}

constexpr bool pred_space(uint8_t c) { return is_space(c); }
constexpr bool pred_alpha(uint8_t c) { return is_alpha(c); }
constexpr bool pred_digit(uint8_t c) { return is_digit(c); }
constexpr bool pred_upper(uint8_t c) { return is_upper(c); }
constexpr bool pred_lower(uint8_t c) { return is_lower(c); }

// ---------------------------------------------------------------------------
// Encoding

// The constructor's arguments for encode and decode: the native self, then
// the encoding ("utf-8" when none is given) and the errors argument.
size_t codec_args(size_t n_args, const zv_obj_t *args, zv_obj_t *call) {
    // call must have room for three handles, which is the most the encode and decode objects
    // accept. The default encoding is stored first and overwritten by the loop when the caller
    // gives one. The returned count is 2 for one or two arguments and 3 for three, so the
    // constructor is always told an encoding.
    call[0] = zv_str_native_self(args[0]);
    call[1] = zv_obj_new_qstr(ZV_QSTR_utf_hyphen_8);
    for (size_t i = 1; i < n_args; ++i) {
        call[i] = args[i];
    }
    return n_args == 1 ? 2 : n_args;
}

zv_obj_t str_encode(size_t n_args, const zv_obj_t *args) {
    zv_obj_t call[3];
    size_t n = codec_args(n_args, args, call);
    // Does the work of bytes(self, encoding, errors) by calling the constructor directly with no
    // keyword arguments; bytes_decode does the same with the str constructor.
    return zv_obj_bytes_make_new(&zv_type_bytes, n, 0, call);
}

zv_obj_t bytes_decode(size_t n_args, const zv_obj_t *args) {
    zv_obj_t call[3];
    size_t n = codec_args(n_args, args, call);
    return zv_obj_str_make_new(&zv_type_str, n, 0, call);
}

zv_obj_t bytes_hex_as_str(size_t n_args, const zv_obj_t *args) {
    // The type passed here is that of the result, so hex() on bytes or bytearray returns a str.
    return zv_obj_bytes_hex(n_args, args, &zv_type_str);
}

zv_obj_t str_format_method(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    return zv_obj_str_format(n_args, args, kw_args);
}

// ---------------------------------------------------------------------------
// The function objects and the table


constexpr zv_obj_fun_builtin_var_t bytes_hex_obj = zv_fun_var(1, 2, bytes_hex_as_str);
constexpr zv_obj_fun_builtin_fixed_t bytes_fromhex_obj = zv_fun(zv_obj_bytes_fromhex);
const zv_obj_static_class_method_t bytes_fromhex_classmethod = {{&zv_type_classmethod},
                                                                ZV_ROM_PTR(&bytes_fromhex_obj)};
constexpr zv_obj_fun_builtin_var_t bytes_decode_obj = zv_fun_var(1, 3, bytes_decode);
constexpr zv_obj_fun_builtin_var_t str_find_obj = zv_fun_var(2, 4, str_find);
constexpr zv_obj_fun_builtin_var_t str_rfind_obj = zv_fun_var(2, 4, str_rfind);
constexpr zv_obj_fun_builtin_var_t str_index_obj = zv_fun_var(2, 4, str_index);
constexpr zv_obj_fun_builtin_var_t str_rindex_obj = zv_fun_var(2, 4, str_rindex);
constexpr zv_obj_fun_builtin_fixed_t str_join_obj = zv_fun(str_join);
constexpr zv_obj_fun_builtin_var_t str_split_obj = zv_fun_var(1, 3, str_split);
constexpr zv_obj_fun_builtin_var_t str_splitlines_obj = zv_fun_var(1, 2, str_splitlines);
constexpr zv_obj_fun_builtin_var_t str_rsplit_obj = zv_fun_var(1, 3, str_rsplit);
constexpr zv_obj_fun_builtin_var_t str_startswith_obj = zv_fun_var(2, 4, str_startswith);
constexpr zv_obj_fun_builtin_var_t str_endswith_obj = zv_fun_var(2, 4, str_endswith);
constexpr zv_obj_fun_builtin_var_t str_strip_obj = zv_fun_var(1, 2, str_strip);
constexpr zv_obj_fun_builtin_var_t str_lstrip_obj = zv_fun_var(1, 2, str_lstrip);
constexpr zv_obj_fun_builtin_var_t str_rstrip_obj = zv_fun_var(1, 2, str_rstrip);
constexpr zv_obj_fun_builtin_var_t str_format_obj = zv_fun_var(1, str_format_method);
constexpr zv_obj_fun_builtin_var_t str_replace_obj = zv_fun_var(3, 4, str_replace);
constexpr zv_obj_fun_builtin_var_t str_count_obj = zv_fun_var(2, 4, str_count);
constexpr zv_obj_fun_builtin_fixed_t str_partition_obj = zv_fun(str_partition);
constexpr zv_obj_fun_builtin_fixed_t str_rpartition_obj = zv_fun(str_rpartition);
constexpr zv_obj_fun_builtin_fixed_t str_center_obj = zv_fun(str_center);
constexpr zv_obj_fun_builtin_fixed_t str_lower_obj = zv_fun(str_lower);
constexpr zv_obj_fun_builtin_fixed_t str_upper_obj = zv_fun(str_upper);
constexpr zv_obj_fun_builtin_fixed_t str_isspace_obj = zv_fun(str_all_bytes<pred_space>);
constexpr zv_obj_fun_builtin_fixed_t str_isalpha_obj = zv_fun(str_all_bytes<pred_alpha>);
constexpr zv_obj_fun_builtin_fixed_t str_isdigit_obj = zv_fun(str_all_bytes<pred_digit>);
constexpr zv_obj_fun_builtin_fixed_t str_isupper_obj = zv_fun(str_all_letters<pred_upper>);
constexpr zv_obj_fun_builtin_fixed_t str_islower_obj = zv_fun(str_all_letters<pred_lower>);
constexpr zv_obj_fun_builtin_var_t str_encode_obj = zv_fun_var(1, 3, str_encode);


}  // namespace

// The order is part of the design: each type's window is a contiguous run.
const zv_rom_map_elem_t array_bytearray_str_bytes_locals_table[ZV_STR_LOCALS_TABLE_LEN] = {
    ZV_ROW(ZV_QSTR_append, zv_obj_array_append_obj),
    ZV_ROW(ZV_QSTR_extend, zv_obj_array_extend_obj),
    ZV_ROW(ZV_QSTR_hex, bytes_hex_obj),
    ZV_ROW(ZV_QSTR_fromhex, bytes_fromhex_classmethod),
    ZV_ROW(ZV_QSTR_decode, bytes_decode_obj),
    ZV_ROW(ZV_QSTR_find, str_find_obj),
    ZV_ROW(ZV_QSTR_rfind, str_rfind_obj),
    ZV_ROW(ZV_QSTR_index, str_index_obj),
    ZV_ROW(ZV_QSTR_rindex, str_rindex_obj),
    ZV_ROW(ZV_QSTR_join, str_join_obj),
    ZV_ROW(ZV_QSTR_split, str_split_obj),
    ZV_ROW(ZV_QSTR_splitlines, str_splitlines_obj),
    ZV_ROW(ZV_QSTR_rsplit, str_rsplit_obj),
    ZV_ROW(ZV_QSTR_startswith, str_startswith_obj),
    ZV_ROW(ZV_QSTR_endswith, str_endswith_obj),
    ZV_ROW(ZV_QSTR_strip, str_strip_obj),
    ZV_ROW(ZV_QSTR_lstrip, str_lstrip_obj),
    ZV_ROW(ZV_QSTR_rstrip, str_rstrip_obj),
    ZV_ROW(ZV_QSTR_format, str_format_obj),
    ZV_ROW(ZV_QSTR_replace, str_replace_obj),
    ZV_ROW(ZV_QSTR_count, str_count_obj),
    ZV_ROW(ZV_QSTR_partition, str_partition_obj),
    ZV_ROW(ZV_QSTR_rpartition, str_rpartition_obj),
    ZV_ROW(ZV_QSTR_center, str_center_obj),
    ZV_ROW(ZV_QSTR_lower, str_lower_obj),
    ZV_ROW(ZV_QSTR_upper, str_upper_obj),
    ZV_ROW(ZV_QSTR_isspace, str_isspace_obj),
    ZV_ROW(ZV_QSTR_isalpha, str_isalpha_obj),
    ZV_ROW(ZV_QSTR_isdigit, str_isdigit_obj),
    ZV_ROW(ZV_QSTR_isupper, str_isupper_obj),
    ZV_ROW(ZV_QSTR_islower, str_islower_obj),
    ZV_ROW(ZV_QSTR_encode, str_encode_obj),
};

// A window of the table as a fixed dictionary.
namespace {
// first is the index of a row in the table and n the number of rows in the window. The cast only
// satisfies the type of the field: the rows are const, so nothing may write to them through such a
// dictionary.
constexpr zv_obj_dict_t table_window(size_t first, size_t n) {
    return zv_obj_dict_t{
        {&zv_type_dict},
        {1, 1, 1, n, n, const_cast<zv_map_elem_t *>(array_bytearray_str_bytes_locals_table + first)},
    };
}
}  // namespace

// The windows overlap. Counting from 0, array takes rows 0 and 1 (append, extend), bytearray rows
// 0 to 30 (append to islower), bytes rows 2 to 30 (hex to islower) and str rows 5 to 31 (find to
// encode). Adding, removing or moving a row means working out these numbers again, along with
// ZV_STR_LOCALS_TABLE_LEN.
constinit const zv_obj_dict_t zv_obj_array_locals_dict = table_window(0, 2);
constinit const zv_obj_dict_t zv_obj_bytearray_locals_dict = table_window(0, 31);
constinit const zv_obj_dict_t zv_obj_bytes_locals_dict = table_window(2, 29);
constinit const zv_obj_dict_t zv_obj_str_locals_dict = table_window(5, 27);

// ---------------------------------------------------------------------------
// hex and fromhex (shared with bytearray and the binary-data helpers)

zv_obj_t zv_obj_bytes_hex(size_t n_args, const zv_obj_t *args, const zv_obj_type_t *type) {
    // args[0] can be any object with a readable buffer, and type is the type of the result. The
    // buffer and the separator are looked up once for their lengths and again after the output has
    // been allocated, so the pointers used for copying are fresh.
    zv_buffer_info_t info;
    zv_get_buffer_raise(args[0], &info, ZV_BUFFER_READ);
    // The separator is the first character of the second argument.
    const uint8_t *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        size_t n;
        sep = zv_obj_str_get_data(args[1], &n);
        sep_len = utf8_char_bytes(sep, sep + n);
    }
    // Handled before the size is worked out, because info.len - 1 would wrap for an empty buffer.
    if (info.len == 0) {
        return zv_str_empty_of_type(type);
    }
    size_t out_len, seps;
    // Two digits for each byte and a separator between neighbours: 3 bytes with ":" take 6 + 2 = 8
    // characters, as in "01:ab:ff". A size that overflows is treated as a failed allocation.
    if (zv_size_mul_overflows(info.len, 2, &out_len) || zv_size_mul_overflows(info.len - 1, sep_len, &seps) ||
        zv_size_add_overflows(out_len, seps, &out_len)) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, out_len);
    static const char hex[] = "0123456789abcdef";
    zv_get_buffer_raise(args[0], &info, ZV_BUFFER_READ);
    if (n_args > 1) {
        size_t n;
        // Only the pointer is refreshed; sep_len keeps the length of the first character found
        // earlier.
        sep = zv_obj_str_get_data(args[1], &n);
    }
    const uint8_t *in = static_cast<const uint8_t *>(info.buf);
    char *out = vstr.buf;
    for (size_t i = 0; i < info.len; ++i) {
        if (i > 0 && sep_len != 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        *out++ = hex[in[i] >> 4];
        *out++ = hex[in[i] & 0xf];
    }
    return zv_obj_new_str_type_from_vstr(type, &vstr);
}

zv_obj_t zv_obj_bytes_fromhex(zv_obj_t type_in, zv_obj_t data) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_type_t>(type_in);
    if (zv_obj_type_is_user_class(type)) {
        // On a Python subclass: the class called with the bytes (or byte
        // array) its native base makes.
        const zv_obj_type_t *native_base = &zv_type_bytes;
        zv_obj_instance_count_native_bases(type, &native_base);
        zv_obj_t value = zv_obj_bytes_fromhex(ZV_OBJ_FROM_PTR(native_base), data);
        // The call goes through the subclass itself, so its own construction runs on the decoded
        // value. The recursive call above gets a native type and so takes the direct path below.
        return zv_call_function_1(type_in, value);
    }
    zv_buffer_info_t info;
    zv_get_buffer_raise(data, &info, ZV_BUFFER_READ);
    vstr_t vstr;
    // Every output byte uses up two digits, so half the input length is an upper bound and
    // whitespace only lowers the need: "0a FF" has 5 characters, room for 2 bytes, and gives 0x0a
    // and 0xff.
    vstr_init(&vstr, info.len / 2);
    zv_get_buffer_raise(data, &info, ZV_BUFFER_READ);
    const uint8_t *s = static_cast<const uint8_t *>(info.buf);
    const uint8_t *top = s + info.len;
    while (s < top) {
        // Whitespace may only come between digit pairs.
        if (is_space(*s)) {
            ++s;
            continue;
        }
        // The length is tested first, so s[1] is not read when a single digit is left over. A lone
        // last digit is an error, and so is "a b", where the space stands inside a pair.
        if (top - s < 2 || !is_xdigit(s[0]) || !is_xdigit(s[1])) {
            zv_raise_ValueError(ZV_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>((xdigit_value(s[0]) << 4) | xdigit_value(s[1])));
        s += 2;
    }
    zv_str_keep_alive(data);
    // The buffer is handed over as a byte array only when that exact type was asked for; other
    // native types get bytes.
    if (&zv_type_bytearray != nullptr && type == &zv_type_bytearray) {
        return zv_obj_new_str_type_from_vstr(type, &vstr);
    }
    return zv_obj_new_bytes_from_vstr(&vstr);
}

// The core of str and bytes: construction, data access, equality, hashing,
// the shared binary operator, construction from Python, and the bytes
// type's printing, indexing, iteration and buffer.
#include "py/objstr.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr_internal.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// The layout the rest of the system relies on: header, hash, length, data.
static_assert(offsetof(zv_obj_str_t, hash) == sizeof(void *));
static_assert(offsetof(zv_obj_str_t, len) == 2 * sizeof(void *));
static_assert(offsetof(zv_obj_str_t, data) == 3 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_obj_str_t>);

// The hash of the empty text is stored: a constant object must never have
// its hash filled in later.
const zv_obj_str_t zv_const_empty_bytes_obj = {{&zv_type_bytes}, 5, 0, reinterpret_cast<const uint8_t *>("")};

// ---------------------------------------------------------------------------
// Errors

void zv_obj_str_raise_implicit_conversion(zv_obj_t offending) {
    qstr target = zv_obj_is_str(offending) ? static_cast<qstr>(ZV_QSTR_bytes) : static_cast<qstr>(ZV_QSTR_str);
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                      zv_obj_get_type_qstr(offending), target);
}

// ---------------------------------------------------------------------------
// Access

const uint8_t *zv_obj_str_get_data_no_check(zv_obj_t o, size_t *len) {
    if (zv_obj_is_qstr(o)) {
        return qstr_data(zv_obj_qstr_value(o), len);
    }
    const zv_obj_str_t *s = ZV_OBJ_TO_PTR<zv_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

const uint8_t *zv_obj_str_get_data(zv_obj_t o, size_t *len) {
    if (!zv_obj_is_str_or_bytes(o)) {
        // Text inside an instance of a Python subclass of str or bytes.
        zv_obj_t native = zv_obj_native_arg(o, nullptr);
        if (native == o || !zv_obj_is_str_or_bytes(native)) {
            zv_obj_str_raise_implicit_conversion(o);
        }
        o = native;
    }
    return zv_obj_str_get_data_no_check(o, len);
}

const char *zv_obj_str_get_str(zv_obj_t o) {
    size_t len;
    // Every str and bytes the system makes keeps a NUL after its bytes.
    return reinterpret_cast<const char *>(zv_obj_str_get_data(o, &len));
}

qstr zv_obj_str_get_qstr(zv_obj_t o) {
    if (zv_obj_is_qstr(o)) {
        return zv_obj_qstr_value(o);
    }
    if (!zv_obj_is_exact_type(o, &zv_type_str)) {
        // Text inside an instance of a Python subclass of str.
        zv_obj_t native = zv_obj_native_arg(o, &zv_type_str);
        if (native == o) {
            zv_obj_str_raise_implicit_conversion(o);
        }
        return zv_obj_str_get_qstr(native);
    }
    const zv_obj_str_t *s = ZV_OBJ_TO_PTR<zv_obj_str_t>(o);
    return qstr_from_strn(reinterpret_cast<const char *>(s->data), s->len);
}

zv_obj_t zv_obj_str_intern_checked(zv_obj_t o) {
    return zv_obj_new_qstr(zv_obj_str_get_qstr(o));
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
    // Stored hashes reject most unequal pairs without reading their bytes;
    // 0 means a heap string's hash was not computed yet.
    size_t ha = zv_obj_is_qstr(a) ? qstr_hash(zv_obj_qstr_value(a)) : ZV_OBJ_TO_PTR<zv_obj_str_t>(a)->hash;
    size_t hb = zv_obj_is_qstr(b) ? qstr_hash(zv_obj_qstr_value(b)) : ZV_OBJ_TO_PTR<zv_obj_str_t>(b)->hash;
    if (ha != 0 && hb != 0 && ha != hb) {
        return false;
    }
    size_t alen, blen;
    const uint8_t *ad = zv_obj_str_get_data_no_check(a, &alen);
    const uint8_t *bd = zv_obj_str_get_data_no_check(b, &blen);
    return alen == blen && memcmp(ad, bd, alen) == 0;
}

// A character starts at every byte that is not a continuation byte, and at
// the start of the text whatever byte is there, so that malformed text that
// begins with continuation bytes still counts them as one character.
size_t utf8_charlen(const uint8_t *str, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        n += i == 0 || !utf8_is_cont(str[i]);
    }
    return n;
}

// ---------------------------------------------------------------------------
// Construction

// A new heap object of type over a copy of the bytes, whose hash the
// caller has already computed (0 when data is null). Inlined, so that each
// caller keeps the frame layout of a direct allocation.
__attribute__((always_inline)) static inline zv_obj_t new_str_copy_hashed(const zv_obj_type_t *type,
                                                                          const uint8_t *data, size_t len,
                                                                          size_t hash) {
    size_t alloc;
    if (zv_size_add_overflows(len, 1, &alloc)) {
        m_malloc_fail(len);
    }
    zv_obj_str_t *s = zv_obj_malloc<zv_obj_str_t>(type);
    // The buffer holds no handles; it is reachable through s, which stays
    // live in this frame.
    uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(alloc));
    if (data != nullptr && len != 0) {
        memcpy(copy, data, len);
    } else {
        memset(copy, 0, len);
    }
    copy[len] = 0;
    s->data = copy;
    s->len = len;
    s->hash = hash;
    return ZV_OBJ_FROM_PTR(s);
}

zv_obj_t zv_obj_new_str_copy(const zv_obj_type_t *type, const uint8_t *data, size_t len) {
    return new_str_copy_hashed(type, data, len, data != nullptr ? qstr_compute_hash(data, len) : 0);
}

zv_obj_t zv_obj_new_str(const char *data, size_t len) {
    // The lookup hashes the text; a new heap string keeps that hash.
    size_t hash;
    qstr q = qstr_find_strn_hash(data, len, &hash);
    if (q != 0) {
        return zv_obj_new_qstr(q);
    }
    return new_str_copy_hashed(&zv_type_str, reinterpret_cast<const uint8_t *>(data), len, hash);
}

zv_obj_t zv_obj_new_str_via_qstr(const char *data, size_t len) {
    return zv_obj_new_qstr(qstr_from_strn(data, len));
}

zv_obj_t zv_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return zv_const_empty_bytes;
    }
    return zv_obj_new_str_copy(&zv_type_bytes, data, len);
}

zv_obj_t zv_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return zv_const_empty_bytes;
    }
    return zv_obj_new_str_copy(&zv_type_bytes, nullptr, len);
}

zv_obj_t zv_obj_new_str_of_type(const zv_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &zv_type_str) {
        return zv_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    if (&zv_type_bytearray != nullptr && type == &zv_type_bytearray) {
        return zv_obj_new_bytearray(len, data);
    }
    return zv_obj_new_bytes(data, len);
}

zv_obj_t zv_obj_new_str_type_from_vstr(const zv_obj_type_t *type, vstr_t *vstr) {
    if (vstr->fixed_buf) {
        // The caller's own buffer cannot be adopted: copy it.
        zv_obj_t o = zv_obj_new_str_of_type(type, reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
        vstr->len = 0;
        return o;
    }
    // A str's hash comes from its lookup among the interned strings. Text
    // of a length no interned string has cannot be one and is not looked
    // up; its hash is left to be computed when first asked for.
    size_t hash = 0;
    if (type == &zv_type_str && qstr_len_in_use(vstr->len)) {
        qstr q = qstr_find_strn_hash(vstr->buf, vstr->len, &hash);
        if (q != 0) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            vstr->len = 0;
            return zv_obj_new_qstr(q);
        }
    }
    if (type == &zv_type_bytes && vstr->len == 0) {
        vstr_clear(vstr);
        vstr->alloc = 0;
        return zv_const_empty_bytes;
    }
    if (&zv_type_bytearray != nullptr && type == &zv_type_bytearray) {
        char *buf = vstr->buf;
        size_t len = vstr->len;
        vstr->buf = nullptr;
        vstr->alloc = 0;
        vstr->len = 0;
        return zv_obj_new_bytearray_by_ref(len, buf);
    }
    zv_obj_str_t *s = zv_obj_malloc<zv_obj_str_t>(type);
    size_t want;
    if (zv_size_add_overflows(vstr->len, 1, &want)) {
        m_malloc_fail(vstr->len);
    }
    char *data = vstr->buf;
    if (vstr->alloc != want) {
        // Shrinks in place when there is slack; grows by the one byte of
        // the NUL when the buffer is exactly full.
        data = static_cast<char *>(m_realloc(vstr->buf, want));
    }
    data[vstr->len] = '\0';
    s->len = vstr->len;
    s->data = reinterpret_cast<const uint8_t *>(data);
    // Bytes (like str text that cannot be interned) are hashed when their
    // hash is first asked for: most never are.
    s->hash = hash;
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return ZV_OBJ_FROM_PTR(s);
}

zv_obj_t zv_obj_new_str_from_vstr(vstr_t *vstr) {
    return zv_obj_new_str_type_from_vstr(&zv_type_str, vstr);
}

zv_obj_t zv_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return zv_obj_new_str_type_from_vstr(&zv_type_bytes, vstr);
}

zv_obj_t zv_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return zv_obj_new_str_type_from_vstr(&zv_type_str, vstr);
}

// ---------------------------------------------------------------------------
// Helpers of the methods and engines

const uint8_t *zv_str_self_data(zv_obj_t self, size_t *len) {
    if (zv_obj_is_str_or_bytes(self)) {
        return zv_obj_str_get_data_no_check(self, len);
    }
    zv_buffer_info_t info;
    zv_get_buffer_raise(self, &info, ZV_BUFFER_READ);
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

const uint8_t *zv_str_arg_data(const zv_obj_type_t *self_type, zv_obj_t arg_in, size_t *len) {
    if (self_type == &zv_type_str && zv_obj_is_qstr(arg_in)) {
        return qstr_data(zv_obj_qstr_value(arg_in), len);  // interned text: a str of its own
    }
    // Text inside an instance of a Python subclass counts as that text.
    zv_obj_t arg = zv_obj_native_arg(arg_in, nullptr);
    const zv_obj_type_t *arg_type = zv_obj_get_type(arg);
    if (&zv_type_bytearray != nullptr) {
        if (self_type == &zv_type_bytearray) {
            self_type = &zv_type_bytes;
        }
        if (arg_type == &zv_type_bytearray) {
            arg_type = &zv_type_bytes;
        }
    }
    if (arg_type != self_type) {
        zv_obj_str_raise_implicit_conversion(arg_in);
    }
    return zv_str_self_data(arg, len);
}

zv_obj_t zv_str_empty_of_type(const zv_obj_type_t *type) {
    if (type == &zv_type_str) {
        return zv_obj_new_qstr(ZV_QSTR_);
    }
    if (&zv_type_bytearray != nullptr && type == &zv_type_bytearray) {
        return zv_obj_new_bytearray(0, nullptr);
    }
    return zv_const_empty_bytes;
}

bool zv_str_get_count_operand(zv_obj_t o, zv_int_t *value) {
    if (zv_obj_is_small_int(o)) {
        *value = zv_obj_small_int_value(o);
        return true;
    }
    if (o == zv_const_false || o == zv_const_true) {
        *value = o == zv_const_true;
        return true;
    }
    if (zv_obj_is_exact_type(o, &zv_type_int)) {
        *value = zv_obj_int_get_checked(o);
        return true;
    }
    return false;
}

size_t zv_str_multiply_len(size_t len, size_t count) {
    size_t total;
    if (zv_size_mul_overflows(len, count, &total) || total > static_cast<size_t>(INT32_MAX)) {
        zv_raise_msg(&zv_type_OverflowError, ZV_ERROR_TEXT("small int overflow"));
    }
    return total;
}

// ---------------------------------------------------------------------------
// Searching and comparing bytes

const uint8_t *zv_str_find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                                    int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    size_t last = hlen - nlen;
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + last;
    }
    if (direction > 0) {
        if (nlen == 1) {
            return zv_str_find_byte(haystack, haystack + hlen, needle[0]);
        }
        // Candidates are the places of the needle's first byte.
        const uint8_t *p = haystack;
        const uint8_t *stop = haystack + last;
        while (p <= stop) {
            p = zv_str_find_byte(p, stop + 1, needle[0]);
            if (p == nullptr) {
                return nullptr;
            }
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            ++p;
        }
    } else {
        for (size_t i = last + 1; i-- > 0;) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

// The lexicographic order of two byte strings (unsigned bytes; a proper
// prefix comes first): negative, zero or positive. Texts compared in sorts
// usually differ within their first bytes, which are compared here before
// the rest goes to memcmp.
static inline int order_bytes(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen) {
    size_t n = alen < blen ? alen : blen;
    size_t head = n < 8 ? n : 8;
    for (size_t i = 0; i < head; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    int c = n > head ? memcmp(a + head, b + head, n - head) : 0;
    if (c == 0) {
        c = alen < blen ? -1 : alen > blen ? 1 : 0;
    }
    return c;
}

// The truth of an ordering operator for the three-way comparison c.
static inline bool order_holds(zv_binary_op_t op, int c) {
    switch (op) {
        case ZV_BINARY_OP_LESS:
            return c < 0;
        case ZV_BINARY_OP_LESS_EQUAL:
            return c <= 0;
        case ZV_BINARY_OP_MORE:
            return c > 0;
        default:
            return c >= 0;
    }
}

static bool cmp_bytes(zv_binary_op_t op, const uint8_t *a, size_t alen, const uint8_t *b, size_t blen) {
    if (op == ZV_BINARY_OP_EQUAL || op == ZV_BINARY_OP_NOT_EQUAL) {
        bool eq = alen == blen && memcmp(a, b, alen) == 0;
        return op == ZV_BINARY_OP_EQUAL ? eq : !eq;
    }
    return order_holds(op, order_bytes(a, alen, b, blen));
}

// The bytes of a str: an interned string's from its pool, a str object's
// from its record.
static inline const uint8_t *order_data(zv_obj_t o, size_t *len) {
    if (zv_obj_is_qstr(o)) {
        return zv_obj_str_get_data_no_check(o, len);
    }
    const zv_obj_str_t *s = ZV_OBJ_TO_PTR<zv_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

bool zv_str_order(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    size_t alen;
    size_t blen;
    const uint8_t *a = order_data(lhs, &alen);
    const uint8_t *b = order_data(rhs, &blen);
    return order_holds(op, order_bytes(a, alen, b, blen));
}

// ---------------------------------------------------------------------------
// The binary operator of str and bytes

zv_obj_t zv_obj_str_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    // The ordering of two str values (interned or exact str objects), as
    // the general path below answers it.
    if ((op == ZV_BINARY_OP_LESS || op == ZV_BINARY_OP_MORE || op == ZV_BINARY_OP_LESS_EQUAL ||
         op == ZV_BINARY_OP_MORE_EQUAL) &&
        zv_obj_is_str(lhs) && zv_obj_is_str(rhs)) {
        return zv_obj_new_bool(zv_str_order(op, lhs, rhs));
    }
    const zv_obj_type_t *lhs_type = zv_obj_get_type(lhs);
    size_t lhs_len;
    const uint8_t *lhs_data = zv_obj_str_get_data_no_check(lhs, &lhs_len);

    if (op == ZV_BINARY_OP_MODULO || op == ZV_BINARY_OP_INPLACE_MODULO) {
        zv_obj_t result = zv_str_percent_format(lhs_type, lhs_data, lhs_len, rhs);
        zv_str_keep_alive(lhs);
        return result;
    }

    // A text or count inside an instance of a Python subclass takes part as
    // that text or count (when the operation fails, the runtime goes on
    // with the instance itself).
    rhs = zv_obj_native_arg(rhs, nullptr);

    if (op == ZV_BINARY_OP_MULTIPLY || op == ZV_BINARY_OP_INPLACE_MULTIPLY) {
        zv_int_t n;
        if (!zv_str_get_count_operand(rhs, &n)) {
            return ZV_OBJ_NULL;
        }
        if (n < 1) {
            return zv_str_empty_of_type(lhs_type);
        }
        size_t total = zv_str_multiply_len(lhs_len, static_cast<size_t>(n));
        vstr_t vstr;
        vstr_init_len(&vstr, total);
        // lhs_data is the head of its block (or interned text), so it stays
        // valid across the allocation above.
        for (size_t i = 0; i < static_cast<size_t>(n) && lhs_len != 0; ++i) {
            memcpy(vstr.buf + i * lhs_len, lhs_data, lhs_len);
        }
        return zv_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    // Every other operator needs a right operand of the same type; bytes
    // also takes anything with a readable buffer.
    const uint8_t *rhs_data;
    size_t rhs_len;
    bool same_type = zv_obj_get_type(rhs) == lhs_type;
    if (same_type) {
        rhs_data = zv_obj_str_get_data_no_check(rhs, &rhs_len);
    } else if (lhs_type == &zv_type_bytes) {
        zv_buffer_info_t info;
        if (!zv_get_buffer(rhs, &info, ZV_BUFFER_READ)) {
            return ZV_OBJ_NULL;
        }
        rhs_data = static_cast<const uint8_t *>(info.buf);
        rhs_len = info.len;
    } else {
        if (op == ZV_BINARY_OP_CONTAINS) {
            zv_obj_str_raise_implicit_conversion(rhs);
        }
        return ZV_OBJ_NULL;
    }

    switch (op) {
        case ZV_BINARY_OP_ADD:
        case ZV_BINARY_OP_INPLACE_ADD: {
            if (lhs_len == 0 && same_type) {
                return rhs;
            }
            if (rhs_len == 0) {
                return lhs;
            }
            size_t total;
            if (zv_size_add_overflows(lhs_len, rhs_len, &total)) {
                m_malloc_fail(SIZE_MAX);
            }
            vstr_t vstr;
            vstr_init_len(&vstr, total);
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            return zv_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case ZV_BINARY_OP_CONTAINS:
            return zv_obj_new_bool(zv_str_find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case ZV_BINARY_OP_EQUAL:
            if (same_type) {
                return zv_obj_new_bool(zv_obj_str_equal(lhs, rhs));
            }
            return zv_obj_new_bool(cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        case ZV_BINARY_OP_NOT_EQUAL:
        case ZV_BINARY_OP_LESS:
        case ZV_BINARY_OP_LESS_EQUAL:
        case ZV_BINARY_OP_MORE:
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return ZV_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Construction from Python

ZV_NORETURN static void raise_keywords_not_implemented(void) {
    zv_raise_TypeError(ZV_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

zv_obj_t zv_obj_str_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    if (n_kw != 0) {
        raise_keywords_not_implemented();
    }
    zv_arg_check_num(n_args, 0, 0, 3, false);
    if (n_args == 0) {
        return zv_obj_new_qstr(ZV_QSTR_);
    }
    zv_obj_t obj = args[0];
    if (n_args == 1) {
        if (zv_obj_is_str(obj)) {
            return obj;
        }
        if (zv_obj_is_small_int(obj)) {
            // The decimal text the int printer writes, built on the stack.
            char digits[16];
            size_t len;
            const char *text = zv_small_int_decimal(digits, sizeof(digits), zv_obj_small_int_value(obj), nullptr, &len);
            return zv_obj_new_str(text, len);
        }
        vstr_t vstr;
        zv_print_t print;
        vstr_init_print(&vstr, 16, &print);
        zv_obj_print_helper(&print, obj, PRINT_STR);
        return zv_obj_new_str_from_vstr(&vstr);
    }
    // str(object, encoding[, errors]): the encoding is not examined.
    if (zv_obj_is_bytes(obj)) {
        const zv_obj_str_t *b = ZV_OBJ_TO_PTR<zv_obj_str_t>(obj);
        if (!utf8_check(b->data, b->len)) {
            zv_raise_type(&zv_type_UnicodeError);
        }
        qstr q = qstr_find_strn(reinterpret_cast<const char *>(b->data), b->len);
        if (q != 0) {
            return zv_obj_new_qstr(q);
        }
        // Shares the bytes object's data and hash: no copy.
        size_t hash = zv_obj_str_get_hash(obj);
        zv_obj_str_t *s = zv_obj_malloc<zv_obj_str_t>(&zv_type_str);
        s->hash = hash;
        s->len = b->len;
        s->data = b->data;
        return ZV_OBJ_FROM_PTR(s);
    }
    zv_buffer_info_t info;
    zv_get_buffer_raise(obj, &info, ZV_BUFFER_READ);
    return zv_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

zv_obj_t zv_obj_bytes_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    if (n_kw != 0) {
        raise_keywords_not_implemented();
    }
    if (n_args == 0) {
        return zv_const_empty_bytes;
    }
    zv_obj_t obj = args[0];
    if (zv_obj_is_bytes(obj)) {
        return obj;
    }
    if (zv_obj_is_str(obj)) {
        if (n_args < 2 || n_args > 3) {
            zv_raise_TypeError(ZV_ERROR_TEXT("string argument without an encoding"));
        }
        // Shares the string's data and hash: no copy.
        size_t len;
        const uint8_t *data = zv_obj_str_get_data_no_check(obj, &len);
        size_t hash = zv_obj_str_get_hash(obj);
        if (len == 0) {
            return zv_const_empty_bytes;
        }
        zv_obj_str_t *b = zv_obj_malloc<zv_obj_str_t>(&zv_type_bytes);
        b->hash = hash;
        b->len = len;
        b->data = data;
        return ZV_OBJ_FROM_PTR(b);
    }
    if (n_args > 1) {
        zv_raise_TypeError(ZV_ERROR_TEXT("wrong number of arguments"));
    }
    if (zv_obj_is_small_int(obj)) {
        zv_int_t n = zv_obj_small_int_value(obj);
        if (n < 0) {
            zv_raise_type(&zv_type_ValueError);
        }
        return zv_obj_new_bytes_of_zeros(static_cast<size_t>(n));
    }
    if (zv_obj_is_exact_type(obj, &zv_type_list) || zv_obj_is_exact_type(obj, &zv_type_tuple)) {
        // A list or tuple has neither __bytes__ nor a buffer. When every
        // item is a small int in 0..255 the bytes are written straight
        // into the new object; anything else takes the general path below,
        // which reports the first bad item.
        size_t n;
        zv_obj_t *items;
        zv_obj_get_array(obj, &n, &items);
        size_t i = 0;
        while (i < n && zv_obj_is_small_int(items[i]) &&
               static_cast<zv_uint_t>(zv_obj_small_int_value(items[i])) <= 255) {
            ++i;
        }
        if (i == n) {
            zv_obj_t b = zv_obj_new_bytes_of_zeros(n);
            // The caller of an unfilled copy fills it. Making it may have
            // run a finaliser (through a collection) that changed a list:
            // the items are checked again as they are written, and anything
            // changed takes the general path.
            size_t now;
            zv_obj_get_array(obj, &now, &items);
            uint8_t *out = n != 0 ? const_cast<uint8_t *>(ZV_OBJ_TO_PTR<zv_obj_str_t>(b)->data) : nullptr;
            for (i = 0; now == n && i < n && zv_obj_is_small_int(items[i]) &&
                        static_cast<zv_uint_t>(zv_obj_small_int_value(items[i])) <= 255;
                 ++i) {
                out[i] = static_cast<uint8_t>(zv_obj_small_int_value(items[i]));
            }
            if (now == n && i == n) {
                return b;
            }
        }
    }
    zv_obj_t dest[2];
    zv_load_method_maybe(obj, ZV_QSTR___bytes__, dest);
    if (dest[0] != ZV_OBJ_NULL) {
        return zv_call_method_n_kw(0, 0, dest);
    }
    zv_buffer_info_t info;
    if (zv_get_buffer(obj, &info, ZV_BUFFER_READ)) {
        return zv_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    // Any iterable of integers 0..255.
    size_t alloc = 16;
    zv_obj_t len_in = zv_obj_len_maybe(obj);
    if (len_in != ZV_OBJ_NULL && zv_obj_is_small_int(len_in) && zv_obj_small_int_value(len_in) > 0) {
        alloc = static_cast<size_t>(zv_obj_small_int_value(len_in));
    }
    vstr_t vstr;
    vstr_init(&vstr, alloc);
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(obj, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        zv_int_t v = zv_obj_get_int(item);
        if (v < 0 || v > 255) {
            zv_raise_ValueError(ZV_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(v));
    }
    return zv_obj_new_bytes_from_vstr(&vstr);
}

// ---------------------------------------------------------------------------
// bytes: printing, indexing, iteration, buffer

static void bytes_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(self, &len);
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_RAW) {
        if (len != 0) {
            print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
        }
        return;
    }
    zv_str_print_repr(print, data, len, true);
}

// Truth, length and hash. The runtime answers these for a bytes object
// before it looks at the type; the slot is what the native part of an
// instance of a Python subclass of bytes answers them with.
static zv_obj_t bytes_unary_op(zv_unary_op_t op, zv_obj_t self) {
    size_t len;
    zv_obj_str_get_data_no_check(self, &len);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(len));
        case ZV_UNARY_OP_HASH:
            return zv_obj_new_small_int(static_cast<zv_int_t>(zv_obj_str_get_hash(self)));
        default:
            return ZV_OBJ_NULL;
    }
}

void zv_str_check_slice_step(zv_obj_t slice) {
    zv_obj_t start, stop, step;
    zv_obj_slice_get(slice, &start, &stop, &step);
    if (step != zv_const_none && step != zv_obj_new_small_int(1)) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
}

void zv_str_slice_bytes(const zv_obj_type_t *type, size_t len, zv_obj_t slice, size_t *start, size_t *stop) {
    zv_str_check_slice_step(slice);
    zv_bound_slice_t bound;
    zv_obj_slice_indices(slice, len, &bound);
    *start = static_cast<size_t>(bound.start);
    *stop = bound.stop < bound.start ? *start : static_cast<size_t>(bound.stop);
}

static zv_obj_t bytes_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value != ZV_OBJ_SENTINEL) {
        return ZV_OBJ_NULL;  // bytes are immutable
    }
    // An instance of a Python subclass of bytes: its native bytes.
    self = zv_obj_native_self(self, &zv_type_bytes);
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(self, &len);
    if (zv_str_is_slice(index)) {
        size_t start, stop;
        zv_str_slice_bytes(&zv_type_bytes, len, index, &start, &stop);
        if (start == 0 && stop == len) {
            return self;
        }
        zv_obj_t part = zv_obj_new_bytes(data + start, stop - start);
        zv_str_keep_alive(self);
        return part;
    }
    if (zv_obj_is_small_int(index)) {
        // An index in range, counted from either end, as zv_get_index
        // takes it; one out of range goes there for its error.
        zv_int_t i = zv_obj_small_int_value(index);
        if (i < 0) {
            i += static_cast<zv_int_t>(len);
        }
        if (i >= 0 && static_cast<size_t>(i) < len) {
            return zv_obj_new_small_int(data[i]);
        }
    }
    size_t i = zv_get_index(&zv_type_bytes, len, index, false);
    return zv_obj_new_small_int(data[i]);
}

zv_int_t zv_obj_str_get_buffer(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags) {
    if (flags & ZV_BUFFER_WRITE) {
        return 1;  // read-only
    }
    size_t len;
    info->buf = const_cast<uint8_t *>(zv_obj_str_get_data_no_check(self, &len));
    info->len = len;
    info->typecode = 'B';
    return 0;
}

// Iterators over str and bytes, built in the caller's scratch space when it
// offers one: the object and the byte offset of the next item.
struct zv_obj_str_it_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_t str;
    size_t cur;
};
static_assert(sizeof(zv_obj_str_it_t) <= sizeof(zv_obj_iter_buf_t));

static zv_obj_t str_iterator_new(zv_obj_t self, zv_obj_iter_buf_t *iter_buf, zv_iternext_fun_t next) {
    zv_obj_str_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_str_it_t *>(iter_buf)
                                              : zv_obj_malloc<zv_obj_str_it_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = next;
    it->str = self;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

static zv_obj_t bytes_it_iternext(zv_obj_t self_in) {
    zv_obj_str_it_t *it = ZV_OBJ_TO_PTR<zv_obj_str_it_t>(self_in);
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(it->str, &len);
    if (it->cur >= len) {
        return ZV_OBJ_NULL;
    }
    return zv_obj_new_small_int(data[it->cur++]);
}

static zv_obj_t str_it_iternext(zv_obj_t self_in) {
    zv_obj_str_it_t *it = ZV_OBJ_TO_PTR<zv_obj_str_it_t>(self_in);
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(it->str, &len);
    if (it->cur >= len) {
        return ZV_OBJ_NULL;
    }
    const uint8_t *s = data + it->cur;
    size_t n = utf8_char_bytes(s, data + len);
    it->cur += n;
    // s points into the string's own block, which `it` keeps alive.
    return zv_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), n);
}

zv_obj_t zv_obj_new_bytes_iterator(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    return str_iterator_new(self, iter_buf, bytes_it_iternext);
}

zv_obj_t zv_obj_new_str_iterator(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    return str_iterator_new(self, iter_buf, str_it_iternext);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bytes, ZV_QSTR_bytes, ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, zv_obj_bytes_make_new,
                         print, bytes_print,
                         unary_op, bytes_unary_op,
                         binary_op, zv_obj_str_binary_op,
                         subscr, bytes_subscr,
                         getiter, zv_obj_new_bytes_iterator,
                         buffer, zv_obj_str_get_buffer,
                         locals_dict, &zv_obj_bytes_locals_dict);

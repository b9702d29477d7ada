// bytearray, array and memoryview: construction, element access, slicing
// and slice assignment, growth, operators, iteration, printing and the
// buffer protocol, shared by all three types.
//
// Storage never shrinks and a block is never freed here. A memory view
// borrows the storage of the object it was made from (it points at the
// start of that block, which keeps it alive), so growing a bytearray or
// array that must move to a new block copies into the new block and leaves
// the old one to the collector: a view made earlier keeps reading and
// writing the old, still valid, block, and the collector reclaims it once
// no view refers to it.
#include "py/objarray.h"

#include <cstring>

#include "py/gc.h"
#include "py/native.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objstr_internal.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

static_assert(offsetof(zv_obj_array_t, len) == 2 * sizeof(void *));
static_assert(offsetof(zv_obj_array_t, items) == 3 * sizeof(void *));

namespace {

// The storage of every empty array that has never held an element: never
// read or written (its length is 0), and not a heap block, so it is never
// reallocated.
uint8_t empty_storage[8];

inline zv_obj_array_t *array_of(zv_obj_t o) { return ZV_OBJ_TO_PTR<zv_obj_array_t>(o); }
// The object a method or subscript works on: self itself, or the native
// object of an instance of a Python subclass (of any of the three types,
// which share the code).
inline zv_obj_t array_self(zv_obj_t self) { return zv_obj_native_self(self, nullptr); }
inline bool is_memview(const zv_obj_array_t *o) { return o->base.type == &zv_type_memoryview; }
inline char code_of(const zv_obj_array_t *o) { return static_cast<char>(o->typecode & ZV_OBJ_ARRAY_TYPECODE_MASK); }
inline size_t item_size(char code) { return zv_binary_get_size(ZV_BINARY_ORDER_NATIVE, code, nullptr); }
inline bool is_array_type(zv_obj_t o) {
    return zv_obj_is_obj(o) && (zv_obj_is_exact_type(o, &zv_type_bytearray) || zv_obj_is_exact_type(o, &zv_type_array) ||
                                zv_obj_is_exact_type(o, &zv_type_memoryview));
}

// The first element: a memory view starts at its offset.
inline uint8_t *data_of(const zv_obj_array_t *o, size_t size) {
    uint8_t *p = static_cast<uint8_t *>(o->items);
    return is_memview(o) ? p + o->free * size : p;
}

// Spare counts beyond what the field holds are simply forgotten: the
// storage then has more room than recorded, never less.
inline size_t clamp_free(size_t n) { return n > ZV_OBJ_ARRAY_FREE_MAX ? ZV_OBJ_ARRAY_FREE_MAX : n; }

// Size arithmetic that wraps is an allocation that can never succeed.
size_t checked_add(size_t a, size_t b) {
    size_t r;
    if (zv_size_add_overflows(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}
size_t checked_bytes(size_t n, size_t size) {
    size_t r;
    if (zv_size_mul_overflows(n, size, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

// memmove that accepts empty ranges with null pointers.
inline void move_bytes(void *dest, const void *src, size_t n) {
    if (n != 0) {
        memmove(dest, src, n);
    }
}

inline bool is_heap_block_head(const void *p) {
    return gc_nbytes(p) != 0 && reinterpret_cast<uintptr_t>(p) % GC_BLOCK_BYTES == 0;
}

// Gives o storage for at least cap elements, keeping its elements. The
// block grows in place when the heap allows; otherwise the elements are
// copied into a new block and the old block is left alone (see the top of
// the file).
void set_capacity(zv_obj_array_t *o, size_t size, size_t cap) {
    size_t new_bytes = checked_bytes(cap, size);
    void *old = o->items;
    void *grown = nullptr;
    if (is_heap_block_head(old)) {
        if (gc_nbytes(old) >= new_bytes) {
            return;  // the block already has the room
        }
        grown = m_realloc_maybe(old, new_bytes, false);
    }
    if (grown == nullptr) {
        grown = m_malloc_without_collect(new_bytes);
        memset(grown, 0, new_bytes);
        move_bytes(grown, old, o->len * size);
    }
    o->items = grown;
}

// A new object of type with n zeroed elements and room for spare more.
zv_obj_array_t *array_new(const zv_obj_type_t *type, char code, size_t n, size_t spare) {
    size_t size = item_size(code);
    size_t bytes = checked_bytes(checked_add(n, spare), size);
    zv_obj_array_t *o = zv_obj_malloc<zv_obj_array_t>(type);
    o->typecode = static_cast<uint8_t>(code);
    o->free = clamp_free(spare);
    o->len = n;
    o->items = empty_storage;
    if (bytes != 0) {
        void *items = m_malloc_without_collect(bytes);
        memset(items, 0, bytes);
        o->items = items;
    }
    return o;
}

ZV_NORETURN void raise_bad_typecode(void) {
    zv_raise_ValueError(ZV_ERROR_TEXT("bad typecode"));
}

ZV_NORETURN void raise_step_not_supported(void) {
    zv_raise_NotImplementedError(ZV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
}

ZV_NORETURN void raise_incompatible(void) {
    zv_raise_ValueError(ZV_ERROR_TEXT("lhs and rhs should be compatible"));
}

// A new object of type holding the items of an iterable: sized once when
// the iterable tells its length, appended one by one in any case.
zv_obj_t array_from_iterable(const zv_obj_type_t *type, char code, zv_obj_t iterable) {
    size_t hint = 0;
    zv_obj_t len_in = zv_obj_len_maybe(iterable);
    if (len_in != ZV_OBJ_NULL && zv_obj_is_small_int(len_in) && zv_obj_small_int_value(len_in) > 0) {
        hint = clamp_free(static_cast<size_t>(zv_obj_small_int_value(len_in)));
    }
    zv_obj_t self = ZV_OBJ_FROM_PTR(array_new(type, code, 0, hint));
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(iterable, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        zv_obj_array_append(self, item);
    }
    return self;
}

// ---------------------------------------------------------------------------
// Construction from Python

zv_obj_t bytearray_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 3, false));
    if (n_args == 0) {
        return zv_obj_new_bytearray(0, nullptr);
    }
    zv_obj_t arg = args[0];
    if (zv_obj_is_small_int(arg) || arg == zv_const_false || arg == zv_const_true) {
        if (n_args > 1) {
            zv_raise_TypeError(ZV_ERROR_TEXT("wrong number of arguments"));
        }
        zv_int_t n = zv_obj_get_int(arg);
        if (n < 0) {
            zv_raise_type(&zv_type_ValueError);
        }
        return zv_obj_new_bytearray_of_zeros(static_cast<size_t>(n));
    }
    if (zv_obj_is_str(arg)) {
        if (n_args == 1) {
            zv_raise_TypeError(ZV_ERROR_TEXT("string argument without an encoding"));
        }
        // The encoding is not examined: the text is stored as UTF-8.
        size_t len;
        const uint8_t *data = zv_obj_str_get_data_no_check(arg, &len);
        return zv_obj_new_bytearray(len, data);
    }
    if (n_args > 1) {
        zv_raise_TypeError(ZV_ERROR_TEXT("wrong number of arguments"));
    }
    zv_buffer_info_t info;
    if (zv_get_buffer(arg, &info, ZV_BUFFER_READ)) {
        return zv_obj_new_bytearray(info.len, info.buf);
    }
    return array_from_iterable(&zv_type_bytearray, ZV_BYTEARRAY_TYPECODE, arg);
}

zv_obj_t array_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 2, false));
    size_t code_len;
    const char *code_text = reinterpret_cast<const char *>(zv_obj_str_get_data(args[0], &code_len));
    char code = code_len == 1 ? code_text[0] : 0;
    if (code == 0 || code == ZV_BYTEARRAY_TYPECODE || code == 'x') {
        raise_bad_typecode();
    }
    size_t size = item_size(code);
    if (n_args == 1) {
        return ZV_OBJ_FROM_PTR(array_new(&zv_type_array, code, 0, 0));
    }
    zv_obj_t init = args[1];
    if (zv_obj_is_bytes(init) || zv_obj_is_exact_type(init, &zv_type_bytearray)) {
        // Raw element bytes.
        zv_buffer_info_t info;
        zv_get_buffer_raise(init, &info, ZV_BUFFER_READ);
        if (info.len % size != 0) {
            zv_raise_ValueError(ZV_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        zv_obj_array_t *o = array_new(&zv_type_array, code, info.len / size, 0);
        move_bytes(o->items, info.buf, info.len);
        return ZV_OBJ_FROM_PTR(o);
    }
    return array_from_iterable(&zv_type_array, code, init);
}

zv_obj_t memoryview_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 1, false));
    zv_obj_t arg = args[0];
    if (zv_obj_is_exact_type(arg, &zv_type_memoryview)) {
        // The same block, offset and access as the inner view.
        const zv_obj_array_t *inner = array_of(arg);
        zv_obj_t view = zv_obj_new_memoryview(static_cast<uint8_t>(inner->typecode), inner->len, inner->items);
        array_of(view)->free = inner->free;
        return view;
    }
    zv_buffer_info_t info;
    zv_get_buffer_raise(arg, &info, ZV_BUFFER_READ);
    uint8_t code = static_cast<uint8_t>(info.typecode);
    if (code > ZV_OBJ_ARRAY_TYPECODE_MASK) {
        raise_bad_typecode();
    }
    size_t size = item_size(static_cast<char>(code));
    zv_buffer_info_t write_info;
    if (zv_get_buffer(arg, &write_info, ZV_BUFFER_WRITE)) {
        code |= ZV_OBJ_MEMVIEW_WRITABLE;
        info = write_info;
    }
    return zv_obj_new_memoryview(code, info.len / size, info.buf);
}

// ---------------------------------------------------------------------------
// Printing, length, iteration, buffer

void array_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_array_t *o = array_of(self);
    char code = code_of(o);
    if (code == ZV_BYTEARRAY_TYPECODE) {
        zv_print_str(print, "bytearray(");
        zv_str_print_repr(print, static_cast<const uint8_t *>(o->items), o->len, true);
        zv_print_str(print, ")");
        return;
    }
    zv_printf(print, "array('%c'", code);
    if (o->len != 0) {
        zv_print_str(print, ", [");
        for (size_t i = 0; i < o->len; ++i) {
            if (i > 0) {
                zv_print_str(print, ", ");
            }
            // The array may change while an element prints (a keyboard
            // interrupt aside, printing a number runs no user code), but
            // reading through the object keeps every access in bounds.
            zv_obj_print_helper(print, zv_binary_get_val_array(code, o->items, i), PRINT_REPR);
        }
        zv_print_str(print, "]");
    }
    zv_print_str(print, ")");
}

zv_obj_t array_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_array_t *o = array_of(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(o->len != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(o->len));
        default:
            return ZV_OBJ_NULL;
    }
}

zv_int_t array_get_buffer(zv_obj_t self, zv_buffer_info_t *info, zv_uint_t flags) {
    const zv_obj_array_t *o = array_of(self);
    if (is_memview(o) && (flags & ZV_BUFFER_WRITE) != 0 && (o->typecode & ZV_OBJ_MEMVIEW_WRITABLE) == 0) {
        return 1;  // a read-only view
    }
    char code = code_of(o);
    size_t size = item_size(code);
    info->buf = data_of(o, size);
    info->len = o->len * size;
    info->typecode = code;
    return 0;
}

// The iterator: the object and the next index; the length is read at each
// step, so a bytearray or array that grows or shrinks is followed.
struct zv_obj_array_it_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_t array;
    size_t cur;
};
static_assert(sizeof(zv_obj_array_it_t) <= sizeof(zv_obj_iter_buf_t));

zv_obj_t array_it_iternext(zv_obj_t self_in) {
    zv_obj_array_it_t *it = ZV_OBJ_TO_PTR<zv_obj_array_it_t>(self_in);
    const zv_obj_array_t *o = array_of(it->array);
    if (it->cur >= o->len) {
        return ZV_OBJ_NULL;
    }
    char code = code_of(o);
    if (code == ZV_BYTEARRAY_TYPECODE && !is_memview(o)) {
        return zv_obj_new_small_int(static_cast<const uint8_t *>(o->items)[it->cur++]);
    }
    return zv_binary_get_val_array(code, data_of(o, item_size(code)), it->cur++);
}

zv_obj_t array_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    zv_obj_array_it_t *it = iter_buf != nullptr ? reinterpret_cast<zv_obj_array_it_t *>(iter_buf)
                                                 : zv_obj_malloc<zv_obj_array_it_t>(&zv_type_polymorph_iter);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = array_it_iternext;
    it->array = self;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Operators

// The code that decides which buffers compare: the byte array's code and
// "b" are one, upper-case codes compare as their lower-case forms (and are
// the unsigned ones).
char code_for_comparison(int code, bool *is_unsigned) {
    if (code == ZV_BYTEARRAY_TYPECODE) {
        code = 'B';
    }
    *is_unsigned = code <= 'Z';
    if (*is_unsigned) {
        code += 'a' - 'A';
    }
    return static_cast<char>(code);
}

zv_obj_t array_compare(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    zv_buffer_info_t lhs_info, rhs_info;
    array_get_buffer(lhs, &lhs_info, ZV_BUFFER_READ);
    if (!zv_get_buffer(rhs, &rhs_info, ZV_BUFFER_READ)) {
        // Without a buffer the operands are simply unequal; orderings are
        // not supported.
        if (op == ZV_BINARY_OP_EQUAL || op == ZV_BINARY_OP_NOT_EQUAL) {
            return zv_obj_new_bool(op == ZV_BINARY_OP_NOT_EQUAL);
        }
        return ZV_OBJ_NULL;
    }
    bool lhs_unsigned, rhs_unsigned;
    char lhs_code = code_for_comparison(lhs_info.typecode, &lhs_unsigned);
    char rhs_code = code_for_comparison(rhs_info.typecode, &rhs_unsigned);
    bool equality = op == ZV_BINARY_OP_EQUAL || op == ZV_BINARY_OP_NOT_EQUAL;
    // Elements compare as bytes only when both sides have the same layout;
    // floats never do (a NaN is not equal to itself), and orderings need
    // unsigned elements on both sides.
    if (lhs_code != rhs_code || zv_binary_is_float_code(lhs_code) || (!equality && !(lhs_unsigned && rhs_unsigned))) {
        zv_raise_type(&zv_type_NotImplementedError);
    }
    const uint8_t *a = static_cast<const uint8_t *>(lhs_info.buf);
    const uint8_t *b = static_cast<const uint8_t *>(rhs_info.buf);
    if (op == ZV_BINARY_OP_NOT_EQUAL) {
        return zv_obj_new_bool(!zv_seq_cmp_bytes(ZV_BINARY_OP_EQUAL, a, lhs_info.len, b, rhs_info.len));
    }
    return zv_obj_new_bool(zv_seq_cmp_bytes(op, a, lhs_info.len, b, rhs_info.len));
}

zv_obj_t array_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    zv_obj_array_t *o = array_of(lhs);
    bool view = is_memview(o);
    char code = code_of(o);
    size_t size = item_size(code);
    switch (op) {
        case ZV_BINARY_OP_ADD: {
            if (view) {
                return ZV_OBJ_NULL;
            }
            zv_buffer_info_t info;
            if (!zv_get_buffer(rhs, &info, ZV_BUFFER_READ)) {
                return ZV_OBJ_NULL;
            }
            // The right operand's buffer cut into whole elements. Making
            // the result may run a finaliser (through a collection) that
            // changes an operand within its storage: the result is then
            // made again for the lengths they have now.
            for (;;) {
                size_t len = o->len;
                size_t rhs_n = info.len / size;
                zv_obj_array_t *r = array_new(o->base.type, code, checked_add(len, rhs_n), 0);
                size_t rhs_bytes = info.len;
                zv_get_buffer_raise(rhs, &info, ZV_BUFFER_READ);
                if (o->len == len && info.len == rhs_bytes) {
                    move_bytes(r->items, o->items, len * size);
                    move_bytes(static_cast<uint8_t *>(r->items) + len * size, info.buf, rhs_n * size);
                    // info.buf may point inside a view's block: the view keeps it.
                    zv_str_keep_alive(rhs);
                    return ZV_OBJ_FROM_PTR(r);
                }
            }
        }
        case ZV_BINARY_OP_INPLACE_ADD:
            if (view) {
                return ZV_OBJ_NULL;
            }
            zv_obj_array_extend(lhs, rhs);
            return lhs;
        case ZV_BINARY_OP_MULTIPLY:
        case ZV_BINARY_OP_REVERSE_MULTIPLY: {
            zv_int_t n;
            if (view || !zv_str_get_count_operand(rhs, &n)) {
                return ZV_OBJ_NULL;
            }
            // As for +: made again if making it changed the operand.
            for (;;) {
                size_t len = o->len;
                if (n <= 0 || len == 0) {
                    return ZV_OBJ_FROM_PTR(array_new(o->base.type, code, 0, 0));
                }
                size_t count = zv_seq_multiply_len(len, static_cast<size_t>(n));
                zv_seq_multiply_len(count, size);
                zv_obj_array_t *r = array_new(o->base.type, code, count, 0);
                if (o->len == len) {
                    zv_seq_multiply(o->items, size, len, static_cast<size_t>(n), r->items);
                    return ZV_OBJ_FROM_PTR(r);
                }
            }
        }
        case ZV_BINARY_OP_INPLACE_MULTIPLY: {
            zv_int_t n;
            if (view || !zv_str_get_count_operand(rhs, &n)) {
                return ZV_OBJ_NULL;
            }
            size_t len = o->len;
            if (n <= 0 || len == 0) {
                o->len = 0;
                o->free = 0;
                return lhs;
            }
            size_t new_len = zv_seq_multiply_len(len, static_cast<size_t>(n));
            zv_seq_multiply_len(new_len, size);
            if (new_len > len + o->free) {
                set_capacity(o, size, new_len);
            }
            uint8_t *items = static_cast<uint8_t *>(o->items);
            for (size_t i = 1; i < static_cast<size_t>(n); ++i) {
                memcpy(items + i * len * size, items, len * size);
            }
            o->len = new_len;
            o->free = 0;
            return lhs;
        }
        case ZV_BINARY_OP_CONTAINS: {
            // Only a bytearray searches for another buffer in its bytes.
            zv_buffer_info_t info;
            if (zv_get_buffer(rhs, &info, ZV_BUFFER_READ)) {
                if (!zv_obj_is_exact_type(lhs, &zv_type_bytearray)) {
                    return zv_const_false;
                }
                return zv_obj_new_bool(zv_str_find_subbytes(static_cast<const uint8_t *>(o->items), o->len,
                                                            static_cast<const uint8_t *>(info.buf), info.len,
                                                            1) != nullptr);
            }
            if (zv_obj_is_small_int(rhs) || zv_obj_is_exact_type(rhs, &zv_type_int) || zv_obj_is_float(rhs)) {
                zv_raise_type(&zv_type_NotImplementedError);
            }
            return zv_const_false;
        }
        case ZV_BINARY_OP_EQUAL:
        case ZV_BINARY_OP_NOT_EQUAL:
        case ZV_BINARY_OP_LESS:
        case ZV_BINARY_OP_LESS_EQUAL:
        case ZV_BINARY_OP_MORE:
        case ZV_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs, rhs);
        default:
            return ZV_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscripts

// self[slice] = value. Answers false when self is a read-only view.
bool array_assign_slice(zv_obj_t self, zv_obj_t slice, zv_obj_t value) {
    zv_obj_array_t *o = array_of(self);
    bool view = is_memview(o);
    if (view && (o->typecode & ZV_OBJ_MEMVIEW_WRITABLE) == 0) {
        return false;
    }
    char code = code_of(o);
    size_t size = item_size(code);
    // The bounds are converted first (their __index__ may change this
    // object); they are resolved against the length it has afterwards.
    zv_unpacked_slice_t s;
    zv_obj_slice_unpack(slice, &s);
    if (s.step != 1) {
        raise_step_not_supported();
    }
    zv_bound_slice_t b;
    // The source: an array-type object with elements of the same size, or
    // bytes for one-byte elements (also inside a subclass instance).
    value = zv_obj_native_arg(value, nullptr);
    zv_buffer_info_t info;
    if (is_array_type(value)) {
        if (item_size(code_of(array_of(value))) != size) {
            raise_incompatible();
        }
    } else if (!(zv_obj_is_bytes(value) && size == 1)) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("array/bytes required on right side"));
    }
    zv_get_buffer_raise(value, &info, ZV_BUFFER_READ);
    const uint8_t *src = static_cast<const uint8_t *>(info.buf);
    size_t src_n = info.len / size;
    size_t src_bytes = src_n * size;

    if (view) {
        // A view cannot change its length.
        zv_seq_resolve_fast_slice(&s, o->len, &b);
        size_t start = static_cast<size_t>(b.start);
        size_t slice_n = static_cast<size_t>(b.stop - b.start);
        if (src_n != slice_n) {
            raise_incompatible();
        }
        move_bytes(data_of(o, size) + start * size, src, src_bytes);
        return true;
    }

    // A source inside this object's own storage (the object itself, or a
    // view of it) is copied first: the storage is shifted, and may move,
    // before the source is read.
    const uint8_t *items = static_cast<const uint8_t *>(o->items);
    size_t extent = is_heap_block_head(items) ? gc_nbytes(items) : (o->len + o->free) * size;
    if (src_bytes != 0 && src < items + extent && items < src + src_bytes) {
        uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(src_bytes));
        memcpy(copy, src, src_bytes);
        src = copy;
    }

    // Growing may run a finaliser (through a collection) that changes this
    // object within its storage: the slice is resolved again against the
    // length it has after such a growth.
    size_t start;
    size_t stop;
    size_t len;
    size_t slice_n;
    for (;;) {
        zv_seq_resolve_fast_slice(&s, o->len, &b);
        start = static_cast<size_t>(b.start);
        stop = static_cast<size_t>(b.stop);
        len = o->len;
        slice_n = stop - start;
        if (src_n <= slice_n) {
            break;
        }
        size_t grow = src_n - slice_n;
        if (grow <= o->free) {
            o->free -= grow;
            break;
        }
        // Exactly the new length: no slack.
        set_capacity(o, size, checked_add(len, grow));
        if (o->len == len) {
            o->free = 0;
            break;
        }
        o->free = clamp_free(len + grow - o->len);
    }
    if (src_n > slice_n) {
        size_t new_len = len + (src_n - slice_n);
        uint8_t *d = static_cast<uint8_t *>(o->items);
        move_bytes(d + (start + src_n) * size, d + stop * size, (len - stop) * size);
        o->len = new_len;
    } else {
        size_t shrink = slice_n - src_n;
        uint8_t *d = static_cast<uint8_t *>(o->items);
        move_bytes(d + (start + src_n) * size, d + stop * size, (len - stop) * size);
        if (shrink != 0) {
            memset(d + (len - shrink) * size, 0, shrink * size);
        }
        o->len = len - shrink;
        o->free = clamp_free(o->free + shrink);
    }
    move_bytes(static_cast<uint8_t *>(o->items) + start * size, src, src_bytes);
    // src may point inside a view's block (or be the copy): keep both.
    zv_str_keep_alive(value);
    zv_str_keep_alive(reinterpret_cast<zv_obj_t>(src));
    return true;
}

// Everything but a bytearray's element by a small-int index (array_subscr).
__attribute__((noinline)) zv_obj_t array_subscr_general(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    self = array_self(self);
    zv_obj_array_t *o = array_of(self);
    bool view = is_memview(o);
    char code = code_of(o);
    size_t size = item_size(code);
    if (zv_obj_is_exact_type(index, &zv_type_slice)) {
        if (value != ZV_OBJ_SENTINEL) {
            return array_assign_slice(self, index, value) ? zv_const_none : ZV_OBJ_NULL;
        }
        zv_bound_slice_t b;
        // The bounds are converted before the length is read.
        zv_unpacked_slice_t s;
        zv_obj_slice_unpack(index, &s);
        if (s.step != 1) {
            raise_step_not_supported();
        }
        zv_seq_resolve_fast_slice(&s, o->len, &b);
        size_t start = static_cast<size_t>(b.start);
        size_t n = static_cast<size_t>(b.stop - b.start);
        if (view) {
            // A new view of the same block, its offset advanced.
            size_t offset = o->free + start;
            if (offset > ZV_OBJ_ARRAY_FREE_MAX) {
                zv_raise_msg(&zv_type_OverflowError, ZV_ERROR_TEXT("memoryview offset too large"));
            }
            zv_obj_t part = zv_obj_new_memoryview(static_cast<uint8_t>(o->typecode), n, o->items);
            array_of(part)->free = offset;
            return part;
        }
        // Making the copy may run a finaliser that changes this object:
        // the copy is then made again from what it holds now.
        for (;;) {
            size_t len = o->len;
            zv_obj_array_t *part = array_new(o->base.type, code, n, 0);
            if (o->len == len) {
                move_bytes(part->items, data_of(o, size) + start * size, n * size);
                return ZV_OBJ_FROM_PTR(part);
            }
            zv_seq_resolve_fast_slice(&s, o->len, &b);
            start = static_cast<size_t>(b.start);
            n = static_cast<size_t>(b.stop - b.start);
        }
    }
    if (value == ZV_OBJ_SENTINEL) {
        // The index is converted before the length is read.
        zv_int_t v = zv_get_index_value(o->base.type, index);
        size_t i = zv_normalise_index(v, o->len, false);
        return zv_binary_get_val_array(code, data_of(o, size), i);
    }
    if (view && (o->typecode & ZV_OBJ_MEMVIEW_WRITABLE) == 0) {
        return ZV_OBJ_NULL;
    }
    // The value and the index are converted before the element is located:
    // either may run code that changes the object, and the storage is read
    // only afterwards (it never shrinks, so an index checked against the
    // length stays inside it).
    uint8_t elem[8];
    zv_binary_set_val_array(code, elem, 0, value);
    zv_int_t v = zv_get_index_value(o->base.type, index);
    size_t i = zv_normalise_index(v, o->len, false);
    memcpy(data_of(o, size) + i * size, elem, size);
    return zv_const_none;
}

// A bytearray's element by a small-int index is answered here, before the
// general code (and its larger frame) is entered.
zv_obj_t array_subscr(zv_obj_t self, zv_obj_t index, zv_obj_t value) {
    if (value == ZV_OBJ_NULL) {
        return ZV_OBJ_NULL;  // deleting items is not supported
    }
    if (value == ZV_OBJ_SENTINEL) {
        zv_obj_t item;
        if (zv_obj_bytearray_load_fast(self, index, &item)) {
            return item;
        }
    } else if (zv_obj_bytearray_store_fast(self, index, value)) {
        return zv_const_none;
    }
    return array_subscr_general(self, index, value);
}

// ---------------------------------------------------------------------------
// Methods

zv_obj_t memoryview_cast(zv_obj_t self, zv_obj_t code_in) {
    const zv_obj_array_t *o = array_of(array_self(self));
    size_t code_len;
    const char *code_text = reinterpret_cast<const char *>(zv_obj_str_get_data(code_in, &code_len));
    char code = code_len == 1 ? code_text[0] : 0;
    if (code == 0 || code == ZV_BYTEARRAY_TYPECODE || code == 'x') {
        raise_bad_typecode();
    }
    size_t new_size = item_size(code);
    size_t old_size = item_size(code_of(o));
    size_t bytes = o->len * old_size;
    size_t offset_bytes = o->free * old_size;
    // The view's start must also fall on a whole element of the new size:
    // the offset is kept in elements.
    if (bytes % new_size != 0 || offset_bytes % new_size != 0) {
        zv_raise_TypeError(ZV_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    size_t offset = offset_bytes / new_size;
    if (offset > ZV_OBJ_ARRAY_FREE_MAX) {
        zv_raise_msg(&zv_type_OverflowError, ZV_ERROR_TEXT("memoryview offset too large"));
    }
    uint8_t typecode = static_cast<uint8_t>(code) | (o->typecode & ZV_OBJ_MEMVIEW_WRITABLE);
    zv_obj_t view = zv_obj_new_memoryview(typecode, bytes / new_size, o->items);
    array_of(view)->free = offset;
    return view;
}

zv_obj_t memoryview_hex(size_t n_args, const zv_obj_t *args) {
    return zv_obj_bytes_hex(n_args, args, &zv_type_str);
}

constexpr zv_obj_fun_builtin_fixed_t memoryview_cast_obj = zv_fun(memoryview_cast);
constexpr zv_obj_fun_builtin_var_t memoryview_hex_obj = zv_fun_var(1, 2, memoryview_hex);

const zv_rom_map_elem_t memoryview_locals_table[] = {
    ZV_ROW(ZV_QSTR_cast, memoryview_cast_obj),
    ZV_ROW(ZV_QSTR_hex, memoryview_hex_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(zv_memoryview_locals_dict, memoryview_locals_table);

// ---------------------------------------------------------------------------
// Public constructors and methods

zv_obj_t zv_obj_new_bytearray(size_t n, const void *items) {
    zv_obj_array_t *o = array_new(&zv_type_bytearray, ZV_BYTEARRAY_TYPECODE, n, 0);
    if (items != nullptr) {
        move_bytes(o->items, items, n);
    }
    return ZV_OBJ_FROM_PTR(o);
}

zv_obj_t zv_obj_new_bytearray_of_zeros(size_t n) {
    return zv_obj_new_bytearray(n, nullptr);
}

zv_obj_t zv_obj_new_bytearray_by_ref(size_t n, void *items) {
    zv_obj_array_t *o = zv_obj_malloc<zv_obj_array_t>(&zv_type_bytearray);
    o->typecode = ZV_BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items != nullptr ? items : empty_storage;
    return ZV_OBJ_FROM_PTR(o);
}

zv_obj_t zv_obj_new_array(char typecode, size_t n) {
    return ZV_OBJ_FROM_PTR(array_new(&zv_type_array, typecode, n, 0));
}

zv_obj_t zv_obj_new_memoryview(uint8_t typecode, size_t n, void *items) {
    zv_obj_array_t *o = zv_obj_malloc<zv_obj_array_t>(&zv_type_memoryview);
    o->typecode = typecode;
    o->free = 0;
    o->len = n;
    o->items = items != nullptr ? items : empty_storage;
    return ZV_OBJ_FROM_PTR(o);
}

zv_obj_t zv_obj_array_append(zv_obj_t self, zv_obj_t item) {
    zv_obj_array_t *o = array_of(array_self(self));
    char code = code_of(o);
    size_t size = item_size(code);
    // Converted first: the conversion may run code that changes the object.
    uint8_t elem[8];
    zv_binary_set_val_array(code, elem, 0, item);
    size_t len = o->len;
    if (o->free == 0) {
        constexpr size_t spare = 8;
        set_capacity(o, size, checked_add(len, spare));
        memset(static_cast<uint8_t *>(o->items) + len * size, 0, spare * size);
        o->free = spare;
    }
    memcpy(static_cast<uint8_t *>(o->items) + len * size, elem, size);
    o->len = len + 1;
    o->free -= 1;
    return zv_const_none;
}

zv_obj_t zv_obj_array_extend(zv_obj_t self, zv_obj_t arg) {
    self = array_self(self);
    zv_obj_array_t *o = array_of(self);
    char code = code_of(o);
    size_t size = item_size(code);
    zv_buffer_info_t info;
    if (!zv_get_buffer(arg, &info, ZV_BUFFER_READ)) {
        zv_obj_iter_buf_t iter_buf;
        zv_obj_t it = zv_getiter(arg, &iter_buf);
        for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
            zv_obj_array_append(self, item);
        }
        return zv_const_none;
    }
    // Whole elements only: a partial trailing element is ignored.
    size_t n = info.len / size;
    size_t len = o->len;
    if (n > o->free) {
        set_capacity(o, size, checked_add(len, n));
        o->free = 0;
    } else {
        o->free -= n;
    }
    // Read the buffer again: extending an object with itself finds its
    // elements in the storage it has now.
    zv_get_buffer_raise(arg, &info, ZV_BUFFER_READ);
    move_bytes(static_cast<uint8_t *>(o->items) + len * size, info.buf, n * size);
    o->len = len + n;
    return zv_const_none;
}

constexpr zv_obj_fun_builtin_fixed_t zv_obj_array_append_obj = zv_fun(zv_obj_array_append);
constexpr zv_obj_fun_builtin_fixed_t zv_obj_array_extend_obj = zv_fun(zv_obj_array_extend);

// ---------------------------------------------------------------------------
// The types

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bytearray, ZV_QSTR_bytearray, ZV_TYPE_FLAG_EQ_ANY_TYPE | ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, bytearray_make_new,
                         print, array_print,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         getiter, array_getiter,
                         buffer, array_get_buffer,
                         locals_dict, &zv_obj_bytearray_locals_dict);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_array, ZV_QSTR_array, ZV_TYPE_FLAG_NONE,
                         make_new, array_make_new,
                         print, array_print,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         getiter, array_getiter,
                         buffer, array_get_buffer,
                         locals_dict, &zv_obj_array_locals_dict);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_memoryview, ZV_QSTR_memoryview, ZV_TYPE_FLAG_EQ_ANY_TYPE | ZV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, memoryview_make_new,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         getiter, array_getiter,
                         buffer, array_get_buffer,
                         locals_dict, &zv_memoryview_locals_dict);

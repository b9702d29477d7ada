// bytearray, array.array and memoryview: one object layout and one
// implementation. Each is a view of a packed block of fixed-size numeric
// elements (the element codes of py/binary.h).
#pragma once

#include <type_traits>

#include "py/binary.h"
#include "py/obj.h"

struct zv_obj_array_t {
    zv_obj_base_t base;
    // The element code; for a memory view its top bit is the writable flag.
    size_t typecode : 8;
    // bytearray and array: spare elements allocated beyond len. A memory
    // view: the offset, in elements, of its first element inside items.
    size_t free : 24;
    size_t len;
    // The element storage: owned by a bytearray or array, borrowed by a
    // memory view (which always points at the start of the lender's block,
    // so that the view keeps the block alive).
    void *items;
};
static_assert(sizeof(zv_obj_array_t) == 4 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_obj_array_t>);

constexpr size_t ZV_OBJ_ARRAY_FREE_MAX = 0xffffff;
constexpr uint8_t ZV_OBJ_MEMVIEW_WRITABLE = 0x80;
constexpr uint8_t ZV_OBJ_ARRAY_TYPECODE_MASK = 0x7f;

extern const zv_obj_type_t zv_type_bytearray;
extern const zv_obj_type_t zv_type_array;
extern const zv_obj_type_t zv_type_memoryview;

// Element access of a bytearray by a small-int index, without a call: the
// answers the type's subscript gives, for an object that is exactly a
// bytearray, an index within its length (counting from the end when
// negative) and, for a store, a small int 0 to 255. False otherwise, and
// nothing is done: the type's subscript then answers or raises.
inline uint8_t *zv_obj_bytearray_item(zv_obj_t obj, zv_obj_t index) {
    if (!zv_obj_is_small_int(index) || !zv_obj_is_obj(obj) ||
        ZV_OBJ_TO_PTR<zv_obj_base_t>(obj)->type != &zv_type_bytearray) {
        return nullptr;
    }
    const zv_obj_array_t *o = ZV_OBJ_TO_PTR<zv_obj_array_t>(obj);
    zv_int_t i = zv_obj_small_int_value(index);
    if (i < 0) {
        i += static_cast<zv_int_t>(o->len);
    }
    if (i < 0 || static_cast<size_t>(i) >= o->len) {
        return nullptr;
    }
    return static_cast<uint8_t *>(o->items) + i;
}

inline bool zv_obj_bytearray_load_fast(zv_obj_t obj, zv_obj_t index, zv_obj_t *res) {
    const uint8_t *p = zv_obj_bytearray_item(obj, index);
    if (p == nullptr) {
        return false;
    }
    *res = zv_obj_new_small_int(*p);
    return true;
}

inline bool zv_obj_bytearray_store_fast(zv_obj_t obj, zv_obj_t index, zv_obj_t value) {
    if (!zv_obj_is_small_int(value) || static_cast<zv_uint_t>(zv_obj_small_int_value(value)) > 0xff) {
        return false;
    }
    uint8_t *p = zv_obj_bytearray_item(obj, index);
    if (p == nullptr) {
        return false;
    }
    *p = static_cast<uint8_t>(zv_obj_small_int_value(value));
    return true;
}

// A bytearray holding a copy of n bytes (zeros when items is null).
zv_obj_t zv_obj_new_bytearray(size_t n, const void *items);
zv_obj_t zv_obj_new_bytearray_of_zeros(size_t n);
// A bytearray that adopts existing storage of n bytes without copying.
zv_obj_t zv_obj_new_bytearray_by_ref(size_t n, void *items);
// An array of n zeroed elements of typecode.
zv_obj_t zv_obj_new_array(char typecode, size_t n);
// A memory view of n elements of typecode over items; typecode may carry
// ZV_OBJ_MEMVIEW_WRITABLE.
zv_obj_t zv_obj_new_memoryview(uint8_t typecode, size_t n, void *items);

// The append and extend methods of bytearray and array.
zv_obj_t zv_obj_array_append(zv_obj_t self, zv_obj_t item);
zv_obj_t zv_obj_array_extend(zv_obj_t self, zv_obj_t items);
extern const zv_obj_fun_builtin_fixed_t zv_obj_array_append_obj;
extern const zv_obj_fun_builtin_fixed_t zv_obj_array_extend_obj;

struct zv_obj_module_t;
// The array module.
extern const zv_obj_module_t zv_module_array;

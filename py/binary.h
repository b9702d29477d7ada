// Packed numeric elements: the element codes shared by bytearray, array,
// memoryview and struct, their sizes and alignment, and the conversions
// between Python numbers and packed bytes (integers of 1 to 8 bytes, single
// and double floats, and IEEE half-precision floats).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The element code of a bytearray: one unsigned byte, printed as bytes.
constexpr char ZV_BYTEARRAY_TYPECODE = 1;

// Byte-order prefixes. Native order aligns every element to its size
// relative to the start of the packed data; the explicit orders are
// unaligned. ZV_BINARY_ORDER_EQUALS is accepted by format scanners, but no
// element code is valid with it.
constexpr char ZV_BINARY_ORDER_NATIVE = '@';
constexpr char ZV_BINARY_ORDER_LITTLE = '<';
constexpr char ZV_BINARY_ORDER_BIG = '>';
constexpr char ZV_BINARY_ORDER_NETWORK = '!';
constexpr char ZV_BINARY_ORDER_EQUALS = '=';

// Whether c is one of the byte-order prefixes above.
constexpr bool zv_binary_is_order(char c) {
    return c == '@' || c == '<' || c == '>' || c == '!' || c == '=';
}

// Size in bytes of one element of code in the given order; *align (when not
// null) receives its alignment. Any code outside the table raises
// ValueError "bad typecode". The pad byte "x" has size 1 here; callers that
// store elements refuse it themselves.
size_t zv_binary_get_size(char order, char code, size_t *align);

// Whether code holds floating-point values ("f", "d", "e").
constexpr bool zv_binary_is_float_code(char code) { return code == 'f' || code == 'd' || code == 'e'; }

// Element access in native order; items need not be aligned.
zv_obj_t zv_binary_get_val_array(char code, const void *items, size_t index);
// Converts value and stores it as element index. The value is converted
// completely before a byte is written, so a failed conversion (TypeError,
// or OverflowError "value must fit in %d byte(s)") leaves the element as it
// was.
void zv_binary_set_val_array(char code, void *items, size_t index, zv_obj_t value);

// Sequential packing: *ptr is first aligned (native order only) relative to
// base, then the element is read or written and *ptr advances past it.
zv_obj_t zv_binary_get_val(char order, char code, const uint8_t *base, const uint8_t **ptr);
void zv_binary_set_val(char order, char code, zv_obj_t value, const uint8_t *base, uint8_t **ptr);

// Integers of 1 to 8 bytes. get_int sign-extends when is_signed; set_int
// writes the low size bytes of value.
long long zv_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
void zv_binary_set_int(size_t size, bool big_endian, uint8_t *dest, unsigned long long value);

// IEEE half precision: the 16-bit pattern of a single-precision value and
// back.
uint16_t zv_binary_float_to_half(float value);
float zv_binary_half_to_float(uint16_t half);

struct zv_obj_module_t;
// The struct module.
extern const zv_obj_module_t zv_module_struct;

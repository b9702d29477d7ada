// Integers: small ints live in the handle; larger values are int objects
// holding an arbitrary-precision magnitude of 16-bit digits.
#pragma once

#include "py/obj.h"

typedef uint16_t mpz_dig_t;
constexpr unsigned MPZ_DIG_SIZE = 16;

struct mpz_t {
    size_t neg : 1;        // set for negative values; zero is never negative
    size_t fixed_dig : 1;  // dig is caller storage, never reallocated or freed
    size_t alloc : 30;     // digits allocated
    size_t len;            // digits in use; the top one is never zero
    mpz_dig_t *dig;        // least significant first
};

struct zv_obj_int_t {
    zv_obj_base_t base;
    mpz_t mpz;
};
static_assert(std::is_trivially_destructible_v<zv_obj_int_t>);

zv_obj_t zv_obj_new_int(zv_int_t value);
zv_obj_t zv_obj_new_int_from_uint(zv_uint_t value);
zv_obj_t zv_obj_new_int_from_ll(long long value);
zv_obj_t zv_obj_new_int_from_ull(unsigned long long value);
// The value of an int object as a machine word, raising OverflowError when
// it does not fit.
zv_int_t zv_obj_int_get_checked(zv_const_obj_t self);
// The low machine word of an int object's value (two's complement).
zv_int_t zv_obj_int_get_truncated(zv_const_obj_t self);
zv_float_t zv_obj_int_as_float(zv_const_obj_t self);

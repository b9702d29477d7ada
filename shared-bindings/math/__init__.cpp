// The math module: single-precision functions over the C library's float
// routines. Arguments convert to float; results are floats, except ceil,
// floor and trunc (integers), frexp and modf (tuples) and the three
// predicates (booleans). Only sqrt and log check their domain; every other
// function answers what the float routine gives (NaN, an infinity).
#include <bit>
#include <cmath>
#include <cstdint>

#include "py/native.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// A float handle as a constant expression: the float's bits without the two
// lowest mantissa bits, the same encoding as zv_obj_new_float (py/obj.h).
constexpr zv_rom_obj_t rom_float(zv_float_t f) {
    uint32_t b = std::bit_cast<uint32_t>(f);
    return ((b & ~3u) | 2u) + 0x80800000u;
}

// The degree-radian factor, both ways in single precision.
constexpr zv_float_t DEGREES_PER_RADIAN = 57.295776f;
constexpr zv_float_t RADIANS_PER_DEGREE = 1.0f / DEGREES_PER_RADIAN;

[[noreturn]] void raise_domain_error(void) {
    zv_raise_ValueError(ZV_ERROR_TEXT("math domain error"));
}

zv_float_t to_float(zv_obj_t o) {
    return zv_obj_get_float(o);
}

// One-argument functions from float to float.
template <zv_float_t (*F)(zv_float_t)>
zv_obj_t float_fun(zv_obj_t x) {
    return zv_obj_new_float(F(to_float(x)));
}

// Two-argument functions from floats to float.
template <zv_float_t (*F)(zv_float_t, zv_float_t)>
zv_obj_t float_fun2(zv_obj_t x, zv_obj_t y) {
    return zv_obj_new_float(F(to_float(x), to_float(y)));
}

// ceil, floor, trunc: the rounded float as an integer (inf and NaN raise
// the float-to-integer conversion's errors).
template <zv_float_t (*F)(zv_float_t)>
zv_obj_t int_fun(zv_obj_t x) {
    return zv_obj_new_int_from_float(F(to_float(x)));
}

template <bool (*F)(zv_float_t)>
zv_obj_t bool_fun(zv_obj_t x) {
    return zv_obj_new_bool(F(to_float(x)));
}

// The C library's routines through plain function pointers of one shape.
zv_float_t f_exp(zv_float_t x) { return expf(x); }
zv_float_t f_cos(zv_float_t x) { return cosf(x); }
zv_float_t f_sin(zv_float_t x) { return sinf(x); }
zv_float_t f_tan(zv_float_t x) { return tanf(x); }
zv_float_t f_acos(zv_float_t x) { return acosf(x); }
zv_float_t f_asin(zv_float_t x) { return asinf(x); }
zv_float_t f_atan(zv_float_t x) { return atanf(x); }
zv_float_t f_fabs(zv_float_t x) { return fabsf(x); }
zv_float_t f_ceil(zv_float_t x) { return ceilf(x); }
zv_float_t f_floor(zv_float_t x) { return floorf(x); }
zv_float_t f_trunc(zv_float_t x) { return truncf(x); }
zv_float_t f_radians(zv_float_t x) { return x * RADIANS_PER_DEGREE; }
zv_float_t f_degrees(zv_float_t x) { return x * DEGREES_PER_RADIAN; }
zv_float_t f_pow(zv_float_t x, zv_float_t y) { return powf(x, y); }
zv_float_t f_atan2(zv_float_t y, zv_float_t x) { return atan2f(y, x); }
zv_float_t f_copysign(zv_float_t x, zv_float_t y) { return copysignf(x, y); }
zv_float_t f_fmod(zv_float_t x, zv_float_t y) { return fmodf(x, y); }
bool f_isfinite(zv_float_t x) { return std::isfinite(x); }
bool f_isinf(zv_float_t x) { return std::isinf(x); }
bool f_isnan(zv_float_t x) { return std::isnan(x); }

// sqrt(x): a negative x is outside the domain (-0.0 is not negative).
zv_obj_t math_sqrt(zv_obj_t x_in) {
    zv_float_t x = to_float(x_in);
    if (x < 0.0f) {
        raise_domain_error();
    }
    return zv_obj_new_float(sqrtf(x));
}

// log(x[, base]) = log(x) / log(base); x <= 0, base <= 0 and base == 1 are
// outside the domain.
zv_obj_t math_log(size_t n_args, const zv_obj_t *args) {
    zv_float_t x = to_float(args[0]);
    if (x <= 0.0f) {
        raise_domain_error();
    }
    zv_float_t l = logf(x);
    if (n_args == 2) {
        zv_float_t base = to_float(args[1]);
        if (base <= 0.0f || base == 1.0f) {
            raise_domain_error();
        }
        l /= logf(base);
    }
    return zv_obj_new_float(l);
}

// frexp(x) -> (mantissa, exponent) with x == mantissa * 2**exponent.
zv_obj_t math_frexp(zv_obj_t x) {
    int e = 0;
    zv_float_t m = frexpf(to_float(x), &e);
    zv_obj_t items[2] = {zv_obj_new_float(m), zv_obj_new_small_int(e)};
    return zv_obj_new_tuple(2, items);
}

// ldexp(x, exp) = x * 2**exp; exp is an integer.
zv_obj_t math_ldexp(zv_obj_t x, zv_obj_t e) {
    zv_float_t f = to_float(x);
    return zv_obj_new_float(ldexpf(f, static_cast<int>(zv_obj_get_int(e))));
}

// modf(x) -> (fractional part, integer part), both floats with x's sign.
zv_obj_t math_modf(zv_obj_t x) {
    zv_float_t ip;
    zv_float_t frac = modff(to_float(x), &ip);
    zv_obj_t items[2] = {zv_obj_new_float(frac), zv_obj_new_float(ip)};
    return zv_obj_new_tuple(2, items);
}

constexpr zv_obj_fun_builtin_fixed_t math_sqrt_obj = zv_fun(math_sqrt);
constexpr zv_obj_fun_builtin_fixed_t math_pow_obj = zv_fun(float_fun2<f_pow>);
constexpr zv_obj_fun_builtin_fixed_t math_exp_obj = zv_fun(float_fun<f_exp>);
constexpr zv_obj_fun_builtin_var_t math_log_obj = zv_fun_var(1, 2, math_log);
constexpr zv_obj_fun_builtin_fixed_t math_cos_obj = zv_fun(float_fun<f_cos>);
constexpr zv_obj_fun_builtin_fixed_t math_sin_obj = zv_fun(float_fun<f_sin>);
constexpr zv_obj_fun_builtin_fixed_t math_tan_obj = zv_fun(float_fun<f_tan>);
constexpr zv_obj_fun_builtin_fixed_t math_acos_obj = zv_fun(float_fun<f_acos>);
constexpr zv_obj_fun_builtin_fixed_t math_asin_obj = zv_fun(float_fun<f_asin>);
constexpr zv_obj_fun_builtin_fixed_t math_atan_obj = zv_fun(float_fun<f_atan>);
constexpr zv_obj_fun_builtin_fixed_t math_atan2_obj = zv_fun(float_fun2<f_atan2>);
constexpr zv_obj_fun_builtin_fixed_t math_ceil_obj = zv_fun(int_fun<f_ceil>);
constexpr zv_obj_fun_builtin_fixed_t math_copysign_obj = zv_fun(float_fun2<f_copysign>);
constexpr zv_obj_fun_builtin_fixed_t math_fabs_obj = zv_fun(float_fun<f_fabs>);
constexpr zv_obj_fun_builtin_fixed_t math_floor_obj = zv_fun(int_fun<f_floor>);
constexpr zv_obj_fun_builtin_fixed_t math_fmod_obj = zv_fun(float_fun2<f_fmod>);
constexpr zv_obj_fun_builtin_fixed_t math_frexp_obj = zv_fun(math_frexp);
constexpr zv_obj_fun_builtin_fixed_t math_ldexp_obj = zv_fun(math_ldexp);
constexpr zv_obj_fun_builtin_fixed_t math_modf_obj = zv_fun(math_modf);
constexpr zv_obj_fun_builtin_fixed_t math_isfinite_obj = zv_fun(bool_fun<f_isfinite>);
constexpr zv_obj_fun_builtin_fixed_t math_isinf_obj = zv_fun(bool_fun<f_isinf>);
constexpr zv_obj_fun_builtin_fixed_t math_isnan_obj = zv_fun(bool_fun<f_isnan>);
constexpr zv_obj_fun_builtin_fixed_t math_trunc_obj = zv_fun(int_fun<f_trunc>);
constexpr zv_obj_fun_builtin_fixed_t math_radians_obj = zv_fun(float_fun<f_radians>);
constexpr zv_obj_fun_builtin_fixed_t math_degrees_obj = zv_fun(float_fun<f_degrees>);

const zv_rom_map_elem_t math_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_math)},
    {ZV_ROM_QSTR(ZV_QSTR_e), rom_float(2.71828182845904523536f)},
    {ZV_ROM_QSTR(ZV_QSTR_pi), rom_float(3.14159265358979323846f)},
    ZV_ROW(ZV_QSTR_sqrt, math_sqrt_obj),
    ZV_ROW(ZV_QSTR_pow, math_pow_obj),
    ZV_ROW(ZV_QSTR_exp, math_exp_obj),
    ZV_ROW(ZV_QSTR_log, math_log_obj),
    ZV_ROW(ZV_QSTR_cos, math_cos_obj),
    ZV_ROW(ZV_QSTR_sin, math_sin_obj),
    ZV_ROW(ZV_QSTR_tan, math_tan_obj),
    ZV_ROW(ZV_QSTR_acos, math_acos_obj),
    ZV_ROW(ZV_QSTR_asin, math_asin_obj),
    ZV_ROW(ZV_QSTR_atan, math_atan_obj),
    ZV_ROW(ZV_QSTR_atan2, math_atan2_obj),
    ZV_ROW(ZV_QSTR_ceil, math_ceil_obj),
    ZV_ROW(ZV_QSTR_copysign, math_copysign_obj),
    ZV_ROW(ZV_QSTR_fabs, math_fabs_obj),
    ZV_ROW(ZV_QSTR_floor, math_floor_obj),
    ZV_ROW(ZV_QSTR_fmod, math_fmod_obj),
    ZV_ROW(ZV_QSTR_frexp, math_frexp_obj),
    ZV_ROW(ZV_QSTR_ldexp, math_ldexp_obj),
    ZV_ROW(ZV_QSTR_modf, math_modf_obj),
    ZV_ROW(ZV_QSTR_isfinite, math_isfinite_obj),
    ZV_ROW(ZV_QSTR_isinf, math_isinf_obj),
    ZV_ROW(ZV_QSTR_isnan, math_isnan_obj),
    ZV_ROW(ZV_QSTR_trunc, math_trunc_obj),
    ZV_ROW(ZV_QSTR_radians, math_radians_obj),
    ZV_ROW(ZV_QSTR_degrees, math_degrees_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_math, math_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_math, zv_module_math, 240);

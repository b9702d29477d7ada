// The random module: seed, getrandbits, randrange, randint, choice, random
// and uniform over the generator of shared-module/random.
#include "py/native.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-module/random/generator.h"

#include <cstdint>

namespace {

// The generator takes a 32-bit seed, so the cast keeps only the low 32 bits: seeds that differ
// only above them start the same sequence.
zv_obj_t random_seed(zv_obj_t n) {
    tm_random::seed(static_cast<uint32_t>(zv_obj_get_int_truncated(n)));
    return zv_const_none;
}

// Only 0 to 32 bits: one step gives 32, and a shift by 32 or more would be
// undefined.
zv_obj_t random_getrandbits(zv_obj_t k_in) {
    zv_int_t k = zv_obj_get_int(k_in);
    if (k < 0 || k > 32) {
        zv_raise_ValueError(ZV_ERROR_TEXT("bits must be 0 to 32"));
    }
    // Zero bits have one possible value, so this returns without taking a step of the generator.
    if (k == 0) {
        return zv_obj_new_small_int(0);
    }
    uint32_t r = tm_random::next32();
    // Keeps the low k bits: k = 5 gives the mask 31 and a result from 0 to 31. For k = 32 the
    // whole step is used.
    if (k < 32) {
        r &= (static_cast<uint32_t>(1) << k) - 1;
    }
    return zv_obj_new_int_from_uint(r);
}

// A value of range(start, stop, step) chosen at random.
zv_obj_t randrange_values(zv_int_t start, zv_int_t stop, zv_int_t step) {
    int64_t span = static_cast<int64_t>(stop) - start;
    // Division rounded away from zero, so a partial last step still counts. range(0, 10, 3) gives
    // (10 + 2) / 3 = 4 values: 0, 3, 6, 9. range(10, 0, -3) gives (-10 - 2) / -3 = 4 as well: 10,
    // 7, 4, 1. A step that leads away from stop gives zero or less. step must not be zero, which
    // the caller ensures.
    int64_t count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    if (count <= 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("invalid step"));
    }
    uint32_t r = tm_random::below(static_cast<uint32_t>(count));
    // The product is formed in 64 bits because step * r can exceed the machine integer. With r
    // below count the sum lies between start and stop, so narrowing it back loses nothing.
    return zv_obj_new_int(static_cast<zv_int_t>(start + static_cast<int64_t>(step) * r));
}

zv_obj_t random_randrange(size_t n_args, const zv_obj_t *args) {
    zv_int_t start = 0;
    zv_int_t stop;
    zv_int_t step = 1;
    if (n_args == 1) {
        stop = zv_obj_get_int(args[0]);
    } else {
        start = zv_obj_get_int(args[0]);
        stop = zv_obj_get_int(args[1]);
    }
    // Without a step, an empty range is refused here with its own message. With one, the direction
    // depends on its sign, so randrange_values finds the empty range from its count.
    if (n_args < 3) {
        if (start >= stop) {
            zv_raise_ValueError(ZV_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = zv_obj_get_int(args[2]);
        if (step == 0) {
            zv_raise_ValueError_varg(ZV_ERROR_TEXT("%q step cannot be zero"), static_cast<qstr>(ZV_QSTR_randrange));
        }
    }
    return randrange_values(start, stop, step);
}

// Both ends are included: randint(1, 6) draws 0 to 5 and adds 1. Equal bounds give a count of 1.
zv_obj_t random_randint(zv_obj_t a_in, zv_obj_t b_in) {
    zv_int_t a = zv_obj_get_int(a_in);
    zv_int_t b = zv_obj_get_int(b_in);
    if (b < a) {
        zv_raise_type(&zv_type_ValueError);
    }
    // b + 1 may leave the machine integer: count in 64 bits.
    uint32_t r = tm_random::below(static_cast<uint32_t>(static_cast<int64_t>(b) - a + 1));
    return zv_obj_new_int(static_cast<zv_int_t>(a + static_cast<int64_t>(r)));
}

// Needs only a length and integer subscripts from seq. The length is tested first, so an empty
// sequence raises IndexError before a number is drawn.
zv_obj_t random_choice(zv_obj_t seq) {
    zv_int_t len = zv_obj_get_int(zv_obj_len(seq));
    if (len <= 0) {
        zv_raise_IndexError(ZV_ERROR_TEXT("empty sequence"));
    }
    uint32_t i = tm_random::below(static_cast<uint32_t>(len));
    return zv_obj_subscr(seq, zv_obj_new_int_from_uint(i), ZV_OBJ_SENTINEL);
}

zv_obj_t random_random(void) {
    return zv_obj_new_float(tm_random::unit_float());
}

// The bounds may come in either order: uniform(10, 4) with a draw of 0.5 gives 10 + (-6) * 0.5 =
// 7.
zv_obj_t random_uniform(zv_obj_t a_in, zv_obj_t b_in) {
    zv_float_t a = zv_obj_get_float(a_in);
    zv_float_t b = zv_obj_get_float(b_in);
    return zv_obj_new_float(a + (b - a) * tm_random::unit_float());
}

constexpr zv_obj_fun_builtin_fixed_t random_seed_obj = zv_fun(random_seed);
constexpr zv_obj_fun_builtin_fixed_t random_getrandbits_obj = zv_fun(random_getrandbits);
constexpr zv_obj_fun_builtin_var_t random_randrange_obj = zv_fun_var(1, 3, random_randrange);
constexpr zv_obj_fun_builtin_fixed_t random_randint_obj = zv_fun(random_randint);
constexpr zv_obj_fun_builtin_fixed_t random_choice_obj = zv_fun(random_choice);
constexpr zv_obj_fun_builtin_fixed_t random_random_obj = zv_fun(random_random);
constexpr zv_obj_fun_builtin_fixed_t random_uniform_obj = zv_fun(random_uniform);

const zv_rom_map_elem_t random_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_random)},
    ZV_ROW(ZV_QSTR_seed, random_seed_obj),
    ZV_ROW(ZV_QSTR_getrandbits, random_getrandbits_obj),
    ZV_ROW(ZV_QSTR_randrange, random_randrange_obj),
    ZV_ROW(ZV_QSTR_randint, random_randint_obj),
    ZV_ROW(ZV_QSTR_choice, random_choice_obj),
    ZV_ROW(ZV_QSTR_random, random_random_obj),
    ZV_ROW(ZV_QSTR_uniform, random_uniform_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_random, random_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_random, zv_module_random, 300);

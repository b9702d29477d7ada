// The rainbowio module: colorwheel(position) -> 0xRRGGBB.
#include "py/native.h"
#include "py/objint.h"
#include "shared-module/rainbowio/colorwheel.h"

namespace {

// Reads position as a float, so a fractional position keeps its fraction until the wheel computes
// the colour. The result is boxed from an unsigned value, keeping red, green and blue in one
// integer.
zv_obj_t rainbowio_colorwheel(zv_obj_t position) {
    return zv_obj_new_int_from_uint(tm_rainbowio::colorwheel(zv_obj_get_float(position)));
}

constexpr zv_obj_fun_builtin_fixed_t rainbowio_colorwheel_obj = zv_fun(rainbowio_colorwheel);

const zv_rom_map_elem_t rainbowio_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_rainbowio)},
    ZV_ROW(ZV_QSTR_colorwheel, rainbowio_colorwheel_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_rainbowio, rainbowio_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_rainbowio, zv_module_rainbowio, 290);

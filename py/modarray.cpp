// The array module: the array type.
#include "py/objarray.h"
#include "py/native.h"

namespace {

// Publishes the array type as the one object, beside its own name, of the extensible module
// registered as array.
const zv_rom_map_elem_t array_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_array)},
    ZV_ROW(ZV_QSTR_array, zv_type_array),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_array, array_module_globals_table);
ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_array, zv_module_array, 10);

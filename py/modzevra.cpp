// The zevra module: const(x), which the compiler also folds in
// declarations at module level.
#include "py/native.h"

namespace {

// const(x) is x.
constexpr zv_obj_fun_builtin_fixed_t zevra_const_obj = zv_fun(zv_identity);

const zv_rom_map_elem_t zevra_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_zevra)},
    ZV_ROW(ZV_QSTR_const, zevra_const_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_zevra, zevra_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_zevra, zv_module_zevra, 260);

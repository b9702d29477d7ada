// The gc module: collections on demand, the automatic-collection switch and
// the heap's free and used bytes.
#include "py/gc.h"
#include "py/objint.h"
#include "py/native.h"
#include "py/state.h"

namespace {

// Gives Python programs control of the collector through small functions without arguments, each
// wrapped in a constant function object that the module's table points to. Disabling and enabling
// share one flag in the interpreter state, while collecting runs at once without looking at that
// flag.
zv_obj_t gc_collect_fun(void) {
    gc_collect();
    return zv_const_none;
}

// Only clears the flag: nothing is collected or freed here, and gc.collect() still works
// afterwards.
zv_obj_t gc_disable_fun(void) {
    ZV_STATE_MEM(gc_auto_collect_enabled) = 0;
    return zv_const_none;
}

zv_obj_t gc_enable_fun(void) {
    ZV_STATE_MEM(gc_auto_collect_enabled) = 1;
    return zv_const_none;
}

zv_obj_t gc_isenabled_fun(void) {
    return zv_obj_new_bool(ZV_STATE_MEM(gc_auto_collect_enabled) != 0);
}

// The free bytes, plus the largest area the heap could still borrow.
zv_obj_t gc_mem_free_fun(void) {
    gc_info_t info;
    gc_info(&info);
    return zv_obj_new_int_from_uint(info.free + info.max_new_split);
}

zv_obj_t gc_mem_alloc_fun(void) {
    gc_info_t info;
    gc_info(&info);
    return zv_obj_new_int_from_uint(info.used);
}

constexpr zv_obj_fun_builtin_fixed_t gc_collect_obj = zv_fun(gc_collect_fun);
constexpr zv_obj_fun_builtin_fixed_t gc_disable_obj = zv_fun(gc_disable_fun);
constexpr zv_obj_fun_builtin_fixed_t gc_enable_obj = zv_fun(gc_enable_fun);
constexpr zv_obj_fun_builtin_fixed_t gc_isenabled_obj = zv_fun(gc_isenabled_fun);
constexpr zv_obj_fun_builtin_fixed_t gc_mem_free_obj = zv_fun(gc_mem_free_fun);
constexpr zv_obj_fun_builtin_fixed_t gc_mem_alloc_obj = zv_fun(gc_mem_alloc_fun);

const zv_rom_map_elem_t gc_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_gc)},
    ZV_ROW(ZV_QSTR_collect, gc_collect_obj),
    ZV_ROW(ZV_QSTR_disable, gc_disable_obj),
    ZV_ROW(ZV_QSTR_enable, gc_enable_obj),
    ZV_ROW(ZV_QSTR_isenabled, gc_isenabled_obj),
    ZV_ROW(ZV_QSTR_mem_free, gc_mem_free_obj),
    ZV_ROW(ZV_QSTR_mem_alloc, gc_mem_alloc_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_gc, gc_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_gc, 170);

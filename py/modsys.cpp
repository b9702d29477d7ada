// The sys module: the interpreter's identity, sys.exit, and the lists and
// dictionaries of the VM state that programs see as sys.argv, sys.modules
// and sys.path.
#include <type_traits>

#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/native.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/version.h"
#include "supervisor/shared/stdio_stream.h"

namespace {

// The stored hash of a constant str: the one the string constructors
// compute, so that it compares and hashes like any other string.
constexpr size_t text_hash(const char *text, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ static_cast<uint8_t>(text[i]);
    }
    h &= 0xff;
    return h == 0 ? 1 : h;
}

#define CONST_STR(name, text)                                                                       \
    const zv_obj_str_t name = {{&zv_type_str}, text_hash(text, sizeof(text) - 1), sizeof(text) - 1, \
                               reinterpret_cast<const uint8_t *>(text)}

// A constant tuple of N items, laid out as a tuple object.
template <size_t N>
struct rom_tuple_t {
    zv_obj_base_t base;
    size_t len;
    zv_obj_t items[N];
};
static_assert(offsetof(rom_tuple_t<3>, items) == offsetof(zv_obj_tuple_t, items));

CONST_STR(version_obj, TM_LANGUAGE_VERSION "; Tamarlin " TM_FIRMWARE_VERSION " on " TM_BUILD_DATE);
CONST_STR(machine_obj, TM_BOARD_MACHINE);

const rom_tuple_t<3> version_info_obj = {
    {&zv_type_tuple},
    3,
    {zv_obj_new_small_int(TM_LANGUAGE_VERSION_MAJOR), zv_obj_new_small_int(TM_LANGUAGE_VERSION_MINOR),
     zv_obj_new_small_int(TM_LANGUAGE_VERSION_MICRO)},
};

const rom_tuple_t<3> firmware_version_obj = {
    {&zv_type_tuple},
    3,
    {zv_obj_new_small_int(TM_FIRMWARE_VERSION_MAJOR), zv_obj_new_small_int(TM_FIRMWARE_VERSION_MINOR),
     zv_obj_new_small_int(TM_FIRMWARE_VERSION_MICRO)},
};

// The compiled-module format the firmware loads.
constexpr zv_int_t ZVC_FORMAT_ID = 774;

// sys.implementation: an instance of a constant named-tuple type, laid out
// as the records that namedtuple() builds.
constexpr size_t IMPL_N_FIELDS = 4;
struct impl_type_t {
    zv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[ZV_SLOT_COUNT];
    zv_slot_t slots[8];
    size_t n_fields;
    qstr fields[IMPL_N_FIELDS];
};
static_assert(offsetof(impl_type_t, slots) == offsetof(zv_obj_namedtuple_type_t, slots));
static_assert(offsetof(impl_type_t, n_fields) == offsetof(zv_obj_namedtuple_type_t, n_fields));
static_assert(offsetof(impl_type_t, fields) == offsetof(zv_obj_namedtuple_type_t, fields));

// Slot positions as in every named-tuple record: make_new 1, print 2,
// unary_op 3, binary_op 4, attr 5, subscr 6, iter 7, parent 8.
const impl_type_t implementation_type = {
    {&zv_type_type},
    ZV_TYPE_FLAG_EQ_ANY_TYPE,
    ZV_QSTR_implementation,
    {1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0},
    {
        zv_slot_t{.make_new = zv_obj_namedtuple_make_new},
        zv_slot_t{.print = zv_obj_namedtuple_print},
        zv_slot_t{.unary_op = zv_obj_tuple_unary_op},
        zv_slot_t{.binary_op = zv_obj_tuple_binary_op},
        zv_slot_t{.attr = zv_obj_namedtuple_attr},
        zv_slot_t{.subscr = zv_obj_tuple_subscr},
        zv_slot_t{.getiter = zv_obj_tuple_getiter},
        zv_slot_t{.parent = &zv_type_tuple},
    },
    IMPL_N_FIELDS,
    {ZV_QSTR_name, ZV_QSTR_version, ZV_QSTR__machine, ZV_QSTR__zvc},
};
static_assert(ZV_SLOT_make_new == 0 && ZV_SLOT_print == 1 && ZV_SLOT_call == 2 && ZV_SLOT_unary_op == 3 &&
              ZV_SLOT_binary_op == 4 && ZV_SLOT_attr == 5 && ZV_SLOT_subscr == 6 && ZV_SLOT_iter == 7 &&
              ZV_SLOT_buffer == 8 && ZV_SLOT_protocol == 9 && ZV_SLOT_parent == 10 && ZV_SLOT_locals_dict == 11);

const rom_tuple_t<IMPL_N_FIELDS> implementation_obj = {
    {reinterpret_cast<const zv_obj_type_t *>(&implementation_type)},
    IMPL_N_FIELDS,
    {zv_obj_new_qstr(ZV_QSTR_tamarlin), ZV_ROM_PTR(&firmware_version_obj), ZV_ROM_PTR(&machine_obj),
     zv_obj_new_small_int(ZVC_FORMAT_ID)},
};

// sys.maxsize, 2**31 - 1: a big integer over constant digits (fixed, so
// never grown or freed; operations never write their operands).
const mpz_dig_t maxsize_digits[2] = {0xffff, 0x7fff};
const zv_obj_int_t maxsize_obj = {{&zv_type_int}, {0, 1, 2, 2, const_cast<mpz_dig_t *>(maxsize_digits)}};

// sys.exit([arg]): SystemExit(arg), or SystemExit() without an argument.
zv_obj_t sys_exit(size_t n_args, const zv_obj_t *args) {
    if (n_args == 0) {
        zv_raise_type(&zv_type_SystemExit);
    }
    zv_raise_type_arg(&zv_type_SystemExit, args[0]);
}
constexpr zv_obj_fun_builtin_var_t sys_exit_obj = zv_fun_var(0, 1, sys_exit);

const zv_rom_map_elem_t sys_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_sys)},
    ZV_ROW(ZV_QSTR_argv, zv_state_ctx.vm.zv_sys_argv_obj),
    ZV_ROW(ZV_QSTR_version, version_obj),
    ZV_ROW(ZV_QSTR_version_info, version_info_obj),
    ZV_ROW(ZV_QSTR_implementation, implementation_obj),
    {ZV_ROM_QSTR(ZV_QSTR_platform), ZV_ROM_QSTR(ZV_QSTR_Zephyr)},
    {ZV_ROM_QSTR(ZV_QSTR_byteorder), ZV_ROM_QSTR(ZV_QSTR_little)},
    ZV_ROW(ZV_QSTR_maxsize, maxsize_obj),
    ZV_ROW(ZV_QSTR_exit, sys_exit_obj),
    ZV_ROW(ZV_QSTR_stdin, zv_sys_stdin_obj),
    ZV_ROW(ZV_QSTR_stdout, zv_sys_stdout_obj),
    ZV_ROW(ZV_QSTR_stderr, zv_sys_stderr_obj),
    ZV_ROW(ZV_QSTR_modules, zv_state_ctx.vm.zv_loaded_modules_dict),
};

// The writable attributes and where they live.
const uint16_t sys_mutable_keys[ZV_SYS_MUTABLE_NUM + 1] = {ZV_QSTR_path, 0};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_sys, sys_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_sys, zv_module_sys, 370);

void zv_module_sys_attr(qstr attr, zv_obj_t *dest) {
    zv_module_generic_attr(attr, dest, sys_mutable_keys, ZV_STATE_VM(sys_mutable));
}

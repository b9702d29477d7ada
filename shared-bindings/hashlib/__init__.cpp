// The hashlib module: new(name, data=None) answers a Hash for "sha1" or
// "sha256".
#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"

namespace {

// Turns an algorithm name into a hash object: the factory parses its arguments, matches the name,
// sets up the library and the object, then feeds in the initial data, if given. Failing statuses
// raise through hashlib_check_status, so an object is returned only after each step succeeded.
bool name_is(const uint8_t *name, size_t len, const char *want) {
    // The length test comes first so that memcmp stays inside the name: "sha" has 3 bytes against
    // 4 and is refused uncompared.
    return len == strlen(want) && memcmp(name, want, len) == 0;
}

zv_obj_t hashlib_new(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_name, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_data, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);

    size_t len;
    const uint8_t *name = zv_obj_str_get_data(vals[ARG_name].u_obj, &len);
    hashlib_algorithm_t alg;
    // Matching is exact and case-sensitive, so "SHA1" ends in the ValueError, before anything is
    // allocated.
    if (name_is(name, len, "sha1")) {
        alg = HASHLIB_SHA1;
    } else if (name_is(name, len, "sha256")) {
        alg = HASHLIB_SHA256;
    } else {
        zv_raise_ValueError(ZV_ERROR_TEXT("Unsupported hash algorithm"));
    }
    hashlib_check_status(shared_module_hashlib_init());
    hashlib_hash_obj_t *self = zv_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    hashlib_check_status(shared_module_hashlib_hash_setup(self, alg));
    // The data's buffer is taken after the allocation: a collection there
    // can run finalisers, which could resize a bytearray under a pointer
    // taken before.
    zv_obj_t data_obj = vals[ARG_data].u_obj;
    // None counts as no data, while an empty buffer still goes through the update call.
    if (data_obj != zv_const_none) {
        zv_buffer_info_t data;
        zv_get_buffer_raise(data_obj, &data, ZV_BUFFER_READ);
        hashlib_check_status(
            shared_module_hashlib_hash_update(self, static_cast<const uint8_t *>(data.buf), data.len));
    }
    return ZV_OBJ_FROM_PTR(self);
}

// The minimum is 0 because name may arrive as a keyword; ZV_ARG_REQUIRED makes the parser enforce
// its presence.
constexpr zv_obj_fun_builtin_var_t hashlib_new_obj = zv_fun_var(0, 2, hashlib_new);

const zv_rom_map_elem_t hashlib_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_hashlib)},
    ZV_ROW(ZV_QSTR_new, hashlib_new_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_hashlib, hashlib_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_hashlib, zv_module_hashlib, 200);

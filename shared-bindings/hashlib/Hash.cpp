// Hash: update(data), digest(), digest_size. The digest is taken from a
// copy of the running operation, so update may go on after digest and
// digest may be asked for any number of times.
#include "shared-bindings/hashlib/Hash.h"

#include "py/native.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"

void hashlib_check_status(int status) {
    if (status != 0) {
        zv_raise_msg_varg(&zv_type_RuntimeError, ZV_ERROR_TEXT("hash operation failed with status %d"),
                          status);
    }
}

namespace {

hashlib_hash_obj_t *hash_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<hashlib_hash_obj_t>(self);
}

zv_obj_t hash_update(zv_obj_t self, zv_obj_t data) {
    zv_buffer_info_t info;
    zv_get_buffer_raise(data, &info, ZV_BUFFER_READ);
    hashlib_check_status(shared_module_hashlib_hash_update(hash_of(self), static_cast<const uint8_t *>(info.buf),
                                                           info.len));
    return zv_const_none;
}

zv_obj_t hash_digest(zv_obj_t self) {
    hashlib_hash_obj_t *h = hash_of(self);
    uint8_t out[HASHLIB_MAX_DIGEST_SIZE] = {};
    hashlib_check_status(shared_module_hashlib_hash_digest(h, out));
    return zv_obj_new_bytes(out, shared_module_hashlib_hash_digest_size(h));
}

void hash_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;  // a store or delete: nothing here can be set
    }
    if (attr == ZV_QSTR_digest_size) {
        dest[0] = zv_obj_new_small_int(static_cast<zv_int_t>(shared_module_hashlib_hash_digest_size(hash_of(self))));
        return;
    }
    // Anything else is a method (or missing), found in the member table.
    dest[1] = ZV_OBJ_SENTINEL;
}

constexpr zv_obj_fun_builtin_fixed_t hash_update_obj = zv_fun(hash_update);
constexpr zv_obj_fun_builtin_fixed_t hash_digest_obj = zv_fun(hash_digest);

const zv_rom_map_elem_t hash_locals_table[] = {
    ZV_ROW(ZV_QSTR_update, hash_update_obj),
    ZV_ROW(ZV_QSTR_digest, hash_digest_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hash_locals_table);

ZV_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, ZV_QSTR_Hash, ZV_TYPE_FLAG_NONE,
                         attr, hash_attr,
                         locals_dict, &hashlib_hash_locals_dict);

// AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8), with
// encrypt_into(src, dest), decrypt_into(src, dest), rekey(key, IV=None) and
// the settable mode. Every argument is checked before the object changes,
// so a refused rekey or mode leaves the cipher as it was.
#include "shared-bindings/aesio/AES.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/native.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

aesio_aes_obj_t *aes_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<aesio_aes_obj_t>(self);
}

// A readable buffer of 16, 24 or 32 bytes.
void get_key(zv_obj_t key, zv_buffer_info_t *info) {
    zv_get_buffer_raise(key, info, ZV_BUFFER_READ);
    if (info->len != 16 && info->len != 24 && info->len != 32) {
        zv_raise_ValueError(ZV_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
}

// None (no IV: it stays zero) or a readable buffer of exactly 16 bytes;
// anything else is refused, never taken as no IV.
const uint8_t *get_iv(zv_obj_t iv) {
    if (iv == zv_const_none) {
        return nullptr;
    }
    zv_buffer_info_t info;
    zv_get_buffer_raise(iv, &info, ZV_BUFFER_READ);
    zv_arg_validate_length(info.len, AESIO_BLOCK_SIZE, ZV_QSTR_IV);
    return static_cast<const uint8_t *>(info.buf);
}

zv_int_t check_mode(zv_int_t mode) {
    if (mode != AESIO_MODE_ECB && mode != AESIO_MODE_CBC && mode != AESIO_MODE_CTR) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return mode;
}

void check_library(int status) {
    if (status != 0) {
        zv_raise_msg_varg(&zv_type_RuntimeError, ZV_ERROR_TEXT("AES operation failed with status %d"), status);
    }
}

void init_ctx(aesio_aes_obj_t *self, const zv_buffer_info_t *key, const uint8_t *iv) {
    check_library(shared_module_aesio_aes_init(&self->ctx, static_cast<const uint8_t *>(key->buf), key->len, iv));
}

zv_obj_t aes_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_key, ZV_ARG_REQUIRED | ZV_ARG_OBJ, {.u_rom_obj = ZV_OBJ_NULL}},
        {ZV_QSTR_mode, ZV_ARG_INT, {.u_int = AESIO_MODE_ECB}},
        {ZV_QSTR_IV, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_counter, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_segment_size, ZV_ARG_INT, {.u_int = 8}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all_kw_array(n_args, n_kw, args, allowed, vals);

    // The object first: a collection in the allocation can run finalisers,
    // which could resize a bytearray under a buffer pointer taken before.
    aesio_aes_obj_t *self = zv_obj_malloc<aesio_aes_obj_t>(type);
    zv_buffer_info_t key;
    get_key(vals[ARG_key].u_obj, &key);
    zv_int_t mode = check_mode(vals[ARG_mode].u_int);
    const uint8_t *iv = get_iv(vals[ARG_IV].u_obj);
    // segment_size is accepted and not used.

    self->mode = mode;
    self->counter = vals[ARG_counter].u_obj;
    init_ctx(self, &key, iv);
    return ZV_OBJ_FROM_PTR(self);
}

zv_obj_t aes_rekey(size_t n_args, const zv_obj_t *args) {
    zv_buffer_info_t key;
    get_key(args[1], &key);
    const uint8_t *iv = get_iv(n_args > 2 ? args[2] : zv_const_none);
    init_ctx(aes_of(args[0]), &key, iv);
    return zv_const_none;
}

// The checks both directions share; answers the length.
size_t check_lengths(const aesio_aes_obj_t *self, const zv_buffer_info_t *src, const zv_buffer_info_t *dest) {
    if (src->len != dest->len) {
        zv_raise_ValueError(ZV_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    if (self->mode == AESIO_MODE_ECB && src->len != AESIO_BLOCK_SIZE) {
        zv_raise_ValueError(ZV_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    if (self->mode == AESIO_MODE_CBC && src->len % AESIO_BLOCK_SIZE != 0) {
        zv_raise_ValueError(ZV_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    return src->len;
}

zv_obj_t aes_crypt_into(zv_obj_t self_in, zv_obj_t src_in, zv_obj_t dest_in, bool encrypt) {
    aesio_aes_obj_t *self = aes_of(self_in);
    zv_buffer_info_t src;
    zv_buffer_info_t dest;
    zv_get_buffer_raise(src_in, &src, ZV_BUFFER_READ);
    zv_get_buffer_raise(dest_in, &dest, ZV_BUFFER_WRITE);
    size_t len = check_lengths(self, &src, &dest);
    // src and dest may be the same memory or overlap (two views of one
    // buffer), so the bytes are moved, not copied.
    uint8_t *buf = static_cast<uint8_t *>(dest.buf);
    memmove(buf, src.buf, len);
    int status = encrypt ? shared_module_aesio_aes_encrypt(&self->ctx, self->mode, buf, len)
                         : shared_module_aesio_aes_decrypt(&self->ctx, self->mode, buf, len);
    check_library(status);
    return zv_const_none;
}

zv_obj_t aes_encrypt_into(zv_obj_t self, zv_obj_t src, zv_obj_t dest) {
    return aes_crypt_into(self, src, dest, true);
}

zv_obj_t aes_decrypt_into(zv_obj_t self, zv_obj_t src, zv_obj_t dest) {
    return aes_crypt_into(self, src, dest, false);
}

void aes_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    if (attr != ZV_QSTR_mode) {
        dest[1] = ZV_OBJ_SENTINEL;  // a method, found in the member table
        return;
    }
    aesio_aes_obj_t *self = aes_of(self_in);
    if (dest[0] == ZV_OBJ_NULL) {
        dest[0] = zv_obj_new_small_int(self->mode);
    } else if (dest[0] == ZV_OBJ_SENTINEL && dest[1] != ZV_OBJ_NULL) {
        self->mode = check_mode(zv_obj_get_int(dest[1]));
        dest[0] = ZV_OBJ_NULL;
    }
}

constexpr zv_obj_fun_builtin_fixed_t aes_encrypt_into_obj = zv_fun(aes_encrypt_into);
constexpr zv_obj_fun_builtin_fixed_t aes_decrypt_into_obj = zv_fun(aes_decrypt_into);
constexpr zv_obj_fun_builtin_var_t aes_rekey_obj = zv_fun_var(2, 3, aes_rekey);

const zv_rom_map_elem_t aes_locals_table[] = {
    ZV_ROW(ZV_QSTR_encrypt_into, aes_encrypt_into_obj),
    ZV_ROW(ZV_QSTR_decrypt_into, aes_decrypt_into_obj),
    ZV_ROW(ZV_QSTR_rekey, aes_rekey_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(aesio_aes_locals_dict, aes_locals_table);

ZV_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, ZV_QSTR_AES, ZV_TYPE_FLAG_NONE,
                         make_new, aes_make_new,
                         attr, aes_attr,
                         locals_dict, &aesio_aes_locals_dict);

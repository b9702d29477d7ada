// AES block encryption in ECB, CBC and CTR modes over the crypto library's
// AES block cipher. The expanded keys and the IV (the CTR counter block)
// live inside the Python object, so several ciphers can be in use at once.
//
// These functions call the library and answer its status (0 for success)
// without raising, so no non-local return passes through library code; the
// Python-facing layer checks lengths before and raises after.
#pragma once

#include <mbedtls/aes.h>

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

enum : zv_int_t {
    AESIO_MODE_ECB = 1,
    AESIO_MODE_CBC = 2,
    AESIO_MODE_CTR = 6,
};

constexpr size_t AESIO_BLOCK_SIZE = 16;

struct aesio_ctx_t {
    // The round keys for each direction. The library's records point into
    // themselves, which holds because heap objects never move.
    mbedtls_aes_context enc;
    mbedtls_aes_context dec;
    // The chaining value in CBC mode, the counter block in CTR mode.
    uint8_t iv[AESIO_BLOCK_SIZE];
};

struct aesio_aes_obj_t {
    zv_obj_base_t base;
    aesio_ctx_t ctx;
    zv_int_t mode;
    zv_obj_t counter;  // stored as given, never read
};

// Zeroes the context and expands key (16, 24 or 32 bytes, checked by the
// caller); iv (16 bytes) is copied in when given, else the IV stays zero.
int shared_module_aesio_aes_init(aesio_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

// Transforms buf[0 .. len) in place in the given mode; len has been checked
// against the mode by the caller.
int shared_module_aesio_aes_encrypt(aesio_ctx_t *ctx, zv_int_t mode, uint8_t *buf, size_t len);
int shared_module_aesio_aes_decrypt(aesio_ctx_t *ctx, zv_int_t mode, uint8_t *buf, size_t len);

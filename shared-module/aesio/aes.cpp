#include "shared-module/aesio/aes.h"

#include <cstring>

int shared_module_aesio_aes_init(aesio_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(ctx, 0, sizeof(*ctx));
    mbedtls_aes_init(&ctx->enc);
    mbedtls_aes_init(&ctx->dec);
    unsigned bits = static_cast<unsigned>(key_len * 8);
    int status = mbedtls_aes_setkey_enc(&ctx->enc, key, bits);
    if (status != 0) {
        return status;
    }
    status = mbedtls_aes_setkey_dec(&ctx->dec, key, bits);
    if (status != 0) {
        return status;
    }
    if (iv != nullptr) {
        memcpy(ctx->iv, iv, AESIO_BLOCK_SIZE);
    }
    return 0;
}

namespace {

// CTR mode: encryption and decryption are one operation. Each call starts
// a fresh keystream block from the counter block (keystream bytes left
// over from an earlier call are dropped); the counter block advances as a
// 128-bit big-endian number after every keystream block.
int crypt_ctr(aesio_ctx_t *ctx, uint8_t *buf, size_t len) {
    size_t offset = 0;
    uint8_t stream[AESIO_BLOCK_SIZE];
    return mbedtls_aes_crypt_ctr(&ctx->enc, len, &offset, ctx->iv, stream, buf, buf);
}

}  // namespace

int shared_module_aesio_aes_encrypt(aesio_ctx_t *ctx, zv_int_t mode, uint8_t *buf, size_t len) {
    switch (mode) {
        case AESIO_MODE_ECB:
            return mbedtls_aes_crypt_ecb(&ctx->enc, MBEDTLS_AES_ENCRYPT, buf, buf);
        case AESIO_MODE_CBC:
            // Leaves the last ciphertext block in iv, so the next call goes
            // on with the same chain.
            return mbedtls_aes_crypt_cbc(&ctx->enc, MBEDTLS_AES_ENCRYPT, len, ctx->iv, buf, buf);
        default:
            return crypt_ctr(ctx, buf, len);
    }
}

int shared_module_aesio_aes_decrypt(aesio_ctx_t *ctx, zv_int_t mode, uint8_t *buf, size_t len) {
    switch (mode) {
        case AESIO_MODE_ECB:
            return mbedtls_aes_crypt_ecb(&ctx->dec, MBEDTLS_AES_DECRYPT, buf, buf);
        case AESIO_MODE_CBC:
            // Likewise leaves the last ciphertext block (the input's) in iv.
            return mbedtls_aes_crypt_cbc(&ctx->dec, MBEDTLS_AES_DECRYPT, len, ctx->iv, buf, buf);
        default:
            return crypt_ctr(ctx, buf, len);
    }
}

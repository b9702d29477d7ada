#include "shared-module/hashlib/Hash.h"

#include <cstring>

namespace {

// The status of the last start; a failed start is tried again next time.
psa_status_t init_status = PSA_ERROR_BAD_STATE;

}  // namespace

int shared_module_hashlib_init(void) {
    if (init_status != PSA_SUCCESS) {
        init_status = psa_crypto_init();
    }
    return init_status;
}

int shared_module_hashlib_hash_setup(hashlib_hash_obj_t *self, hashlib_algorithm_t alg) {
    self->hash_alg = alg == HASHLIB_SHA1 ? PSA_ALG_SHA_1 : PSA_ALG_SHA_256;
    memset(&self->operation, 0, sizeof(self->operation));
    return psa_hash_setup(&self->operation, self->hash_alg);
}

int shared_module_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    return psa_hash_update(&self->operation, data, len);
}

int shared_module_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out) {
    psa_hash_operation_t copy = PSA_HASH_OPERATION_INIT;
    psa_status_t status = psa_hash_clone(&self->operation, &copy);
    if (status != PSA_SUCCESS) {
        return status;
    }
    // The copy is finished into a buffer of its own first, so that a
    // failure leaves out untouched (the library may write part of a
    // digest before it reports one).
    uint8_t digest[PSA_HASH_MAX_SIZE];
    size_t length = 0;
    status = psa_hash_finish(&copy, digest, sizeof(digest), &length);
    if (status != PSA_SUCCESS) {
        return status;
    }
    if (length != shared_module_hashlib_hash_digest_size(self)) {
        return PSA_ERROR_CORRUPTION_DETECTED;
    }
    memcpy(out, digest, length);
    return PSA_SUCCESS;
}

size_t shared_module_hashlib_hash_digest_size(const hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->hash_alg);
}

static_assert(PSA_HASH_LENGTH(PSA_ALG_SHA_1) <= HASHLIB_MAX_DIGEST_SIZE);
static_assert(PSA_HASH_LENGTH(PSA_ALG_SHA_256) <= HASHLIB_MAX_DIGEST_SIZE);

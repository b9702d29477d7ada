// Message digests over the crypto library's hash interface. The state of a
// digest in progress lives inside the Python object, so any number of
// digests can run at once.
//
// Every function here calls the library and answers its status (0 for
// success) without raising, so that no non-local return ever passes
// through library code; the Python-facing layer raises after the call has
// returned.
#pragma once

#include <psa/crypto.h>

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The digests offered.
enum hashlib_algorithm_t : uint8_t {
    HASHLIB_SHA1,
    HASHLIB_SHA256,
};

struct hashlib_hash_obj_t {
    zv_obj_base_t base;
    psa_algorithm_t hash_alg;
    // Owned by the library; it holds no pointers and no resources outside
    // the object, so the object needs no finaliser.
    psa_hash_operation_t operation;
};

// The largest digest any algorithm above gives.
constexpr size_t HASHLIB_MAX_DIGEST_SIZE = 32;

// Starts the library once per process (its state lies outside the collected
// heap, so it outlives runs and is never reset at run end); answers the
// status of the start. After a failed start the next call tries again.
int shared_module_hashlib_init(void);

// Zeroes self's operation and sets it up for alg.
int shared_module_hashlib_hash_setup(hashlib_hash_obj_t *self, hashlib_algorithm_t alg);

int shared_module_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);

// Finishes a copy of self's operation into out[0 .. digest size), leaving
// self's own operation running. out must hold HASHLIB_MAX_DIGEST_SIZE bytes;
// on failure it is left as it was.
int shared_module_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out);

size_t shared_module_hashlib_hash_digest_size(const hashlib_hash_obj_t *self);

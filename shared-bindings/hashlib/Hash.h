// The Hash type of hashlib: a digest in progress.
#pragma once

#include "py/obj.h"
#include "shared-module/hashlib/Hash.h"

extern const zv_obj_type_t hashlib_hash_type;

// Raises RuntimeError with the library's status when status is a failure.
void hashlib_check_status(int status);

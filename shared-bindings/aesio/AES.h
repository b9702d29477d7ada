// The AES type of aesio.
#pragma once

#include "py/obj.h"
#include "shared-module/aesio/aes.h"

extern const zv_obj_type_t aesio_aes_type;

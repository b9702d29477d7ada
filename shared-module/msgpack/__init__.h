// MessagePack encoding and decoding over the native stream protocol.
#pragma once

#include "py/obj.h"

// An extension value: a type code and any object with a readable buffer.
// Values made by the decoder may carry a negative code (the format's
// reserved types); the Python-facing constructor and setter keep user
// values within 0 ... 127.
struct mod_msgpack_extype_obj_t {
    zv_obj_base_t base;
    int32_t code;
    zv_obj_t data;
};

extern const zv_obj_type_t mod_msgpack_exttype_type;

zv_obj_t mod_msgpack_new_exttype(int32_t code, zv_obj_t data);

// Writes one value to a writable stream. default_fn is called for an
// object no row of the encoding covers (ZV_OBJ_NULL: none); its result is
// packed without it.
void common_hal_msgpack_pack(zv_obj_t obj, zv_obj_t stream, zv_obj_t default_fn);

// Reads one value from a readable stream. ext_hook (ZV_OBJ_NULL: none)
// turns an extension's code and data into the result; arrays become lists
// when use_list is set, tuples otherwise.
zv_obj_t common_hal_msgpack_unpack(zv_obj_t stream, zv_obj_t ext_hook, bool use_list);

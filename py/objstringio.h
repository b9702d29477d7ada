// The in-memory streams io.StringIO (text) and io.BytesIO (binary), and the
// io module that offers them.
#pragma once

#include <type_traits>

#include "py/obj.h"
#include "py/vstr.h"

struct zv_obj_module_t;

struct zv_obj_stringio_t {
    zv_obj_base_t base;
    // The data; null once the stream is closed. While ref_obj is set the
    // buffer is a fixed view of ref_obj's bytes, copied on the first write.
    vstr_t *vstr;
    zv_uint_t pos;     // the current position (may lie beyond the data)
    zv_obj_t ref_obj;  // the str or bytes whose bytes are shared, or null
};
static_assert(std::is_trivially_destructible_v<zv_obj_stringio_t>);

extern const zv_obj_type_t zv_type_stringio;
extern const zv_obj_type_t zv_type_bytesio;

// The io module: __name__, StringIO and BytesIO.
extern const zv_obj_module_t zv_module_io;

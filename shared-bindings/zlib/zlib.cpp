// The zlib module: decompress(data, wbits=0) inflates a whole DEFLATE
// stream, raw (wbits < 0), with a zlib header (0..15) or a gzip header (16
// and more), into a bytearray. The engine runs in shared-module/zlib and
// answers a status; errors are raised here, after it has returned.
#include "py/native.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-module/zlib/inflate.h"

namespace {

zv_obj_t zlib_decompress(size_t n_args, const zv_obj_t *args) {
    zv_buffer_info_t in;
    zv_get_buffer_raise(args[0], &in, ZV_BUFFER_READ);
    zv_int_t wbits = n_args > 1 ? zv_obj_get_int(args[1]) : 0;
    int w = wbits < -64 ? -64 : (wbits > 64 ? 64 : static_cast<int>(wbits));
    tm_zlib::inflate_result_t res;
    int status = tm_zlib::inflate_all(static_cast<const uint8_t *>(in.buf), in.len, w, &res);
    if (status == tm_zlib::INFLATE_NO_MEMORY) {
        m_malloc_fail(in.len);
    }
    if (status != tm_zlib::INFLATE_OK) {
        // Bad header, bad data, bad checksum, or input that ends early.
        zv_raise_type_arg(&zv_type_ValueError, zv_obj_new_int(status));
    }
    // The bytearray adopts the output block as it is.
    return zv_obj_new_bytearray_by_ref(res.len, res.data);
}

constexpr zv_obj_fun_builtin_var_t zlib_decompress_obj = zv_fun_var(1, 2, zlib_decompress);

const zv_rom_map_elem_t zlib_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_zlib)},
    ZV_ROW(ZV_QSTR_decompress, zlib_decompress_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_zlib, zlib_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_zlib, zv_module_zlib, 450);

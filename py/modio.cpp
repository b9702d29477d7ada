// The io module: the in-memory streams. (open joins it with the
// filesystem.)
#include "py/map.h"
#include "py/objdict.h"
#include "py/native.h"
#include "py/objstringio.h"

static const zv_rom_map_elem_t io_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_io)},
    ZV_ROW(ZV_QSTR_StringIO, zv_type_stringio),
    ZV_ROW(ZV_QSTR_BytesIO, zv_type_bytesio),
};
ZV_DEFINE_CONST_MODULE(zv_module_io, io_module_globals_table);
ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_io, zv_module_io, 40);

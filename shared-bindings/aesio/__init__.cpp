// The aesio module: the AES type, its mode numbers, the block size and the
// accepted key sizes.
#include <cstddef>

#include "py/native.h"
#include "py/objtuple.h"
#include "shared-bindings/aesio/AES.h"

namespace {

// Lays out the accepted key sizes as a constant tuple, then lists it beside the type and the
// numeric constants in the globals table that the registration publishes. The struct mirrors a
// tuple with room for exactly three items, so the object needs no allocation.
struct key_sizes_t {
    zv_obj_base_t base;
    size_t len;
    zv_obj_t items[3];
};
// The object's base names zv_type_tuple, so tuple code finds the handles only if both layouts
// place items at the same offset.
static_assert(offsetof(key_sizes_t, items) == offsetof(zv_obj_tuple_t, items));

const key_sizes_t key_sizes_obj = {
    {&zv_type_tuple},
    3,
    {zv_obj_new_small_int(16), zv_obj_new_small_int(24), zv_obj_new_small_int(32)},
};

const zv_rom_map_elem_t aesio_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_aesio)},
    ZV_ROW(ZV_QSTR_AES, aesio_aes_type),
    {ZV_ROM_QSTR(ZV_QSTR_MODE_ECB), ZV_ROM_INT(AESIO_MODE_ECB)},
    {ZV_ROM_QSTR(ZV_QSTR_MODE_CBC), ZV_ROM_INT(AESIO_MODE_CBC)},
    {ZV_ROM_QSTR(ZV_QSTR_MODE_CTR), ZV_ROM_INT(AESIO_MODE_CTR)},
    {ZV_ROM_QSTR(ZV_QSTR_block_size), ZV_ROM_INT(AESIO_BLOCK_SIZE)},
    ZV_ROW(ZV_QSTR_key_size, key_sizes_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_aesio, aesio_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_aesio, zv_module_aesio, 40);

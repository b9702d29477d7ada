// The collections module: deque, namedtuple and OrderedDict.
#include "py/modcollections.h"

#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/native.h"
#include "py/objnamedtuple.h"

namespace {

const zv_rom_map_elem_t collections_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_collections)},
    ZV_ROW(ZV_QSTR_deque, zv_type_deque),
    ZV_ROW(ZV_QSTR_namedtuple, zv_namedtuple_obj),
    ZV_ROW(ZV_QSTR_OrderedDict, zv_type_ordereddict),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_collections, collections_globals_table);
ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_collections, zv_module_collections, 20);

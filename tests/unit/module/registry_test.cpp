// The built-in module tables as the build collects them from the modules'
// own declarations: their order, that every row names its own module, and
// that each module imports by its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "py/builtinimport.h"
#include "py/native.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "vm_fixture.h"

namespace {

// The order of the two tables; a module that is not built is absent, and
// the others keep their places.
const char *const kMainOrder[] = {
    "harlowe_bus_device", "harlowe_bus_device.i2c_device", "harlowe_bus_device.spi_device", "aesio",
    "bitmapfilter", "bitmaptools", "board", "builtins", "busdisplay", "busio", "digitalio", "displayio",
    "epaperdisplay", "fontio", "fourwire", "framebufferio", "gc", "getpass", "gifio", "hashlib", "i2cdisplaybus",
    "jpegio", "lvfontio", "math", "microcontroller", "zevra", "msgpack", "os", "rainbowio", "random", "rotaryio",
    "sdcardio", "sharpdisplay", "storage", "struct", "supervisor", "sys", "terminalio", "tilepalettemapper",
    "time", "traceback", "usb_cdc", "vectorio", "warnings", "zlib", "_bleio", "__future__", "__main__",
};
const char *const kExtensibleOrder[] = {"array", "collections", "errno", "io", "json"};

std::vector<std::string> names_of(const zv_map_t &map) {
    std::vector<std::string> names;
    for (size_t i = 0; i < map.used; ++i) {
        names.push_back(qstr_str(zv_obj_qstr_value(map.table[i].key)));
    }
    return names;
}

// Where each name stands in order, or -1 for a name the order lacks.
template <size_t N>
std::vector<int> positions(const std::vector<std::string> &names, const char *const (&order)[N]) {
    std::vector<int> at;
    for (const std::string &name : names) {
        int pos = -1;
        for (size_t i = 0; i < N; ++i) {
            if (name == order[i]) {
                pos = static_cast<int>(i);
            }
        }
        at.push_back(pos);
    }
    return at;
}

class ModuleTables : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        zv_init();
    }
};

TEST_F(ModuleTables, RowsFollowTheDeclaredOrderAndHoldTheCoreModules) {
    struct Case {
        const zv_map_t *map;
        std::vector<int> at;
        std::vector<std::string> must_hold;
    };
    const Case cases[] = {
        {&zv_builtin_module_map, positions(names_of(zv_builtin_module_map), kMainOrder),
         {"builtins", "gc", "zevra", "struct", "sys", "__main__"}},
        {&zv_builtin_extensible_module_map, positions(names_of(zv_builtin_extensible_module_map), kExtensibleOrder),
         {"array", "collections", "errno", "io"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names = names_of(*c.map);
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_TRUE(c.map->is_fixed && c.map->is_ordered && c.map->used == c.map->alloc);
        for (size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_GE(c.at[i], 0) << names[i] << " is not a known module name";
            if (i > 0) {
                EXPECT_LT(c.at[i - 1], c.at[i]) << names[i - 1] << " must come before " << names[i];
            }
        }
        for (const std::string &name : c.must_hold) {
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is missing";
        }
    }
}

// A declaration pairs a name with a module object; a slip (another
// module's object, a module listed in both tables) shows as a row whose
// module answers another __name__, or as one that imports as something
// else.
TEST_F(ModuleTables, EveryRowIsItsOwnModuleAndImportsByItsName) {
    for (bool extensible : {false, true}) {
        const zv_map_t &map = extensible ? zv_builtin_extensible_module_map : zv_builtin_module_map;
        for (size_t i = 0; i < map.used; ++i) {
            qstr name = zv_obj_qstr_value(map.table[i].key);
            zv_obj_t module = map.table[i].value;
            SCOPED_TRACE(qstr_str(name));
            ASSERT_TRUE(zv_obj_is_module(module));
            EXPECT_EQ(zv_module_get_builtin(name, extensible), module);
            EXPECT_EQ(zv_module_get_builtin(name, !extensible), ZV_OBJ_NULL);
            zv_obj_t imported = ZV_OBJ_NULL;
            zv_obj_t module_name = ZV_OBJ_NULL;
            zv_obj_t exc = catch_exception([&] {
                zv_obj_t args[] = {zv_obj_new_qstr(name)};
                imported = zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_builtin___import___obj), 1, 0, args);
                module_name = zv_load_attr(module, ZV_QSTR___name__);
            });
            ASSERT_EQ(exc, ZV_OBJ_NULL);
            EXPECT_EQ(imported, module);
            EXPECT_TRUE(zv_obj_is_str(module_name) && strcmp(zv_obj_str_get_str(module_name), qstr_str(name)) == 0);
        }
    }
}

}  // namespace

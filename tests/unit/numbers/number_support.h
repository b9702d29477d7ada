// Helpers shared by the number tests: text of objects, exception names, and
// calls of the int methods through their function objects.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "vm_fixture.h"

class NumberFixture : public VmFixture {
protected:
    static std::string repr(zv_obj_t o) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, PRINT_REPR);
        return cap.text;
    }

    // "Type: message" of an exception object.
    static std::string message_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }

    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
    static std::string type_name(zv_obj_t o) { return zv_obj_get_type_str(o); }

    static zv_obj_t str(const std::string &s) { return zv_obj_new_str(s.data(), s.size()); }
    static zv_obj_t bytes(const std::string &s) {
        return zv_obj_new_str_copy(&zv_type_bytes, reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }

    // An int from a Python literal text such as "-0x1f" or "123".
    static zv_obj_t int_of(const std::string &text) {
        return zv_parse_num_integer(text.data(), text.size(), 0, nullptr);
    }

    // Python's hex() of an int.
    static std::string hex_of(zv_obj_t x) {
        CapturePrint cap;
        zv_print_zv_int(&cap.print, x, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0);
        return cap.text;
    }

    // A member of int's method table.
    // The function behind int.<name>, as loaded from the class (a class
    // method comes bound to the class: its function is returned, to be
    // called with the class first).
    static zv_obj_t int_method(qstr name) {
        zv_obj_t dest[2];
        zv_load_method_maybe(ZV_OBJ_FROM_PTR(&zv_type_int), name, dest);
        return dest[0];
    }

    // Calls fun with positional arguments and (name, value) keyword pairs.
    static zv_obj_t call(zv_obj_t fun, std::initializer_list<zv_obj_t> pos,
                         std::initializer_list<std::pair<qstr, zv_obj_t>> kw = {}) {
        zv_obj_t args[8];
        size_t n = 0;
        for (zv_obj_t a : pos) {
            args[n++] = a;
        }
        for (auto &p : kw) {
            args[n++] = zv_obj_new_qstr(p.first);
            args[n++] = p.second;
        }
        return zv_call_function_n_kw(fun, pos.size(), kw.size(), args);
    }
};

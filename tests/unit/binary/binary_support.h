// Helpers of the binary-data tests: objects of the array types, method and
// module-function calls, big integers from their digits, and the text of
// results and exceptions.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// Tests derive from this fixture to write Python-level operations as short C++ calls. Values are
// made by the constructors, pass through the runtime's generic call, subscript and operator entry
// points, and come back as std::string from text, data_of or raised, so one comparison covers both
// value and type. The helpers are static and keep no state of their own, but the objects they
// create need the runtime that the base fixture provides.
class BinaryFixture : public VmFixture {
protected:
    BinaryFixture() : VmFixture(128 * 1024) {}

    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
    static zv_obj_t str(const char *s) { return zv_obj_new_str(s, strlen(s)); }
    static zv_obj_t bytes(const char *s, size_t n) { return zv_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), n); }
    // The length comes from strlen, so data with a zero byte inside needs the overload that takes
    // a length.
    static zv_obj_t bytes(const char *s) { return bytes(s, strlen(s)); }
    static zv_obj_t bytearray(const char *s, size_t n) { return zv_obj_new_bytearray(n, s); }
    static zv_obj_t bytearray(const char *s) { return bytearray(s, strlen(s)); }

    // An integer from its decimal digits (with an optional leading "-"), as
    // an int object even when the value is small.
    static zv_obj_t big(const char *digits) {
        bool neg = digits[0] == '-';
        const char *p = digits + (neg ? 1 : 0);
        // The sign is passed separately and the parser sees digits only: "-12" gives neg = true,
        // "12" and length 2.
        return zv_obj_new_int_from_str_len(&p, strlen(p), neg, 10);
    }

    // array(code, items)
    static zv_obj_t array(const char *code, std::initializer_list<zv_obj_t> items = {}) {
        zv_obj_t list = zv_obj_new_list(0, nullptr);
        for (zv_obj_t item : items) {
            zv_obj_list_append(list, item);
        }
        zv_obj_t args[2] = {str(code), list};
        // Building through the type call with a list makes the items pass the constructor's
        // conversions and range checks.
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_array), 2, 0, args);
    }
    static zv_obj_t memoryview(zv_obj_t obj) {
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_memoryview), 1, 0, &obj);
    }

    // An unchecked cast, valid for bytearray, array and memoryview objects, which share this
    // layout.
    static zv_obj_array_t *arr(zv_obj_t o) { return ZV_OBJ_TO_PTR<zv_obj_array_t>(o); }

    // self.name(args...)
    static zv_obj_t call(zv_obj_t self, const char *name, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t buf[10];
        // Fills the first two slots with the method and its self, so arguments start at index 2
        // and at most eight fit.
        zv_load_method(self, qstr_from_str(name), buf);
        size_t n = 0;
        for (zv_obj_t a : args) {
            buf[2 + n++] = a;
        }
        return zv_call_method_n_kw(n, 0, buf);
    }

    // struct.name(args...)
    static zv_obj_t struct_call(const char *name, std::initializer_list<zv_obj_t> args) {
        zv_obj_t globals = ZV_OBJ_FROM_PTR(zv_obj_module_get_globals(ZV_OBJ_FROM_PTR(&zv_module_struct)));
        zv_obj_t fun = zv_obj_dict_get(globals, zv_obj_new_qstr(qstr_from_str(name)));
        // A module function has no self slot, so arguments start at index 0 and up to ten fit.
        zv_obj_t buf[10];
        size_t n = 0;
        for (zv_obj_t a : args) {
            buf[n++] = a;
        }
        return zv_call_function_n_kw(fun, n, 0, buf);
    }

    // The sentinel in the value position requests a read; store passes a real value there instead.
    static zv_obj_t subscr(zv_obj_t o, zv_obj_t index) { return zv_obj_subscr(o, index, ZV_OBJ_SENTINEL); }
    static void store(zv_obj_t o, zv_obj_t index, zv_obj_t value) { zv_obj_subscr(o, index, value); }
    static zv_obj_t slice(zv_int_t start, zv_int_t stop) {
        return zv_obj_new_slice(si(start), si(stop), zv_const_none);
    }

    static std::string text(zv_obj_t o, zv_print_kind_t kind = PRINT_REPR) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, kind);
        return cap.text;
    }

    // The bytes of anything with a buffer.
    static std::string data_of(zv_obj_t o) {
        zv_buffer_info_t info;
        zv_get_buffer_raise(o, &info, ZV_BUFFER_READ);
        // Copies info.len bytes, zero bytes included, so the result stays unchanged when the
        // object is later modified.
        return std::string(static_cast<const char *>(info.buf), info.len);
    }

    // "Type: message" of what f raises, or "" when it returns.
    template <typename F>
    static std::string raised(F f) {
        // A null result means f returned normally. An exception without a message still yields
        // "Type: ", so it cannot be mistaken for success.
        zv_obj_t exc = catch_exception(f);
        if (exc == ZV_OBJ_NULL) {
            return "";
        }
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }
};

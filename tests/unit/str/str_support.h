// Helpers of the text tests: strings over exactly-sized outside buffers
// (so that AddressSanitizer sees any read past their end), method calls
// through the types' tables, and the text of results and exceptions.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "vm_fixture.h"

class StrFixture : public VmFixture {
protected:
    // A str or bytes object whose bytes live in a buffer of exactly their
    // length, with no terminating NUL: the object layout allows data from
    // outside, and nothing may read beyond len.
    zv_obj_t outside(const zv_obj_type_t *type, const std::string &bytes) {
        buffers_.emplace_back(new uint8_t[bytes.size() == 0 ? 1 : bytes.size()]);
        uint8_t *buf = buffers_.back().get();
        memcpy(buf, bytes.data(), bytes.size());
        zv_obj_str_t *s = zv_obj_malloc<zv_obj_str_t>(type);
        s->hash = 0;
        s->len = bytes.size();
        s->data = bytes.empty() ? buf + 1 : buf;  // an empty text points one past its buffer
        return ZV_OBJ_FROM_PTR(s);
    }
    zv_obj_t ustr(const std::string &bytes) { return outside(&zv_type_str, bytes); }
    zv_obj_t ubytes(const std::string &bytes) { return outside(&zv_type_bytes, bytes); }

    // A str or bytes object that claims `len` bytes over a one-byte buffer:
    // only code that checks its size arithmetic before touching the bytes
    // survives it.
    zv_obj_t huge(const zv_obj_type_t *type, size_t len) {
        zv_obj_str_t *s = zv_obj_malloc<zv_obj_str_t>(type);
        s->hash = 1;
        s->len = len;
        s->data = &tiny_;
        return ZV_OBJ_FROM_PTR(s);
    }

    // Plain C strings too, so that code which raises (a non-local return
    // skips destructors) never holds a temporary std::string.
    static zv_obj_t str(const char *s) { return zv_obj_new_str(s, strlen(s)); }
    static zv_obj_t str(const std::string &s) { return zv_obj_new_str(s.data(), s.size()); }
    static zv_obj_t bytes(const char *s) { return zv_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), strlen(s)); }
    static zv_obj_t bytes(const std::string &s) {
        return zv_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }

    // self.name(args...)
    static zv_obj_t call(zv_obj_t self, const char *name, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t buf[10];
        zv_load_method(self, qstr_from_str(name), buf);
        size_t n = 0;
        for (zv_obj_t a : args) {
            buf[2 + n++] = a;
        }
        return zv_call_method_n_kw(n, 0, buf);
    }

    static std::string text(zv_obj_t o, zv_print_kind_t kind = PRINT_REPR) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, kind);
        return cap.text;
    }

    // The raw bytes of a str or bytes result.
    static std::string data_of(zv_obj_t o) {
        size_t len;
        const uint8_t *d = zv_obj_str_get_data(o, &len);
        return std::string(reinterpret_cast<const char *>(d), len);
    }

    // "Type: message" of what f raises, or "" when it returns.
    template <typename F>
    static std::string raised(F f) {
        zv_obj_t exc = catch_exception(f);
        if (exc == ZV_OBJ_NULL) {
            return "";
        }
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }

    std::vector<std::unique_ptr<uint8_t[]>> buffers_;
    uint8_t tiny_ = 'x';
};

// Helpers of the dictionary, set and built-in function tests: calling
// methods and built-ins by name, printing, and catching what they raise.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "py/map.h"
#include "py/modbuiltins.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "vm_fixture.h"

class DictTest : public VmFixture {
protected:
    static std::string print_as(zv_obj_t o, zv_print_kind_t kind) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, kind);
        return cap.text;
    }
    static std::string repr(zv_obj_t o) { return print_as(o, PRINT_REPR); }

    // The exception as the traceback's last line shows it: "Type: message".
    static std::string message_of(zv_obj_t exc) {
        if (exc == ZV_OBJ_NULL) {
            return "(no exception)";
        }
        return print_as(exc, PRINT_EXC);
    }
    template <typename F>
    static std::string raised_by(F f) {
        return message_of(catch_exception(f));
    }

    // Whether exc is an exception of exactly type raised without arguments.
    static bool is_bare(zv_obj_t exc, const zv_obj_type_t *type) {
        return zv_obj_is_exact_type(exc, type) && ZV_OBJ_TO_PTR<zv_obj_exception_t>(exc)->args->len == 0;
    }

    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
    static zv_obj_t qs(const char *text) { return zv_obj_new_qstr(qstr_from_str(text)); }
    // A heap str (not interned), for keys that must compare by value.
    static zv_obj_t heap_str(const char *text) {
        return zv_obj_new_str_copy(&zv_type_str, reinterpret_cast<const uint8_t *>(text), strlen(text));
    }

    // Argument lists live in fixed arrays: a raised exception leaves these
    // frames without running destructors.
    static constexpr size_t kMaxArgs = 8;

    // obj.name(*args)
    static zv_obj_t call(zv_obj_t obj, const char *name, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t frame[2 + kMaxArgs];
        zv_load_method(obj, qstr_from_str(name), frame);
        return zv_call_method_n_kw(copy_args(args, frame + 2), 0, frame);
    }
    // A built-in function by name, called with positional arguments.
    static zv_obj_t builtin(const char *name, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t fun = zv_load_global(qstr_from_str(name));
        zv_obj_t a[kMaxArgs];
        return zv_call_function_n_kw(fun, copy_args(args, a), 0, a);
    }
    static zv_obj_t new_of(const zv_obj_type_t *type, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t a[kMaxArgs];
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(type), copy_args(args, a), 0, a);
    }
    static zv_obj_t tuple(std::initializer_list<zv_obj_t> items) {
        zv_obj_t a[kMaxArgs];
        return zv_obj_new_tuple(copy_args(items, a), a);
    }
    static zv_obj_t list(std::initializer_list<zv_obj_t> items) {
        zv_obj_t a[kMaxArgs];
        return zv_obj_new_list(copy_args(items, a), a);
    }
    static size_t copy_args(std::initializer_list<zv_obj_t> args, zv_obj_t *out) {
        EXPECT_LE(args.size(), kMaxArgs);
        size_t n = 0;
        for (zv_obj_t a : args) {
            if (n < kMaxArgs) {
                out[n++] = a;
            }
        }
        return n;
    }
    static bool truth(zv_obj_t o) { return zv_obj_is_true(o); }
    static zv_obj_t binop(zv_binary_op_t op, zv_obj_t a, zv_obj_t b) { return zv_binary_op(op, a, b); }

    void SetUp() override {
        VmFixture::SetUp();
        zv_init();
    }
};

// Helpers of the sequence-type tests: a fresh interpreter, calls of types,
// methods and built-ins by name, and the text of results and exceptions.
//
// Handles are only ever kept in locals and in arrays on the machine stack,
// where the collector finds them (the tests also run with a collection
// before every allocation).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "py/map.h"
#include "py/modbuiltins.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "vm_fixture.h"

class SeqTest : public VmFixture {
protected:
    using Kw = std::initializer_list<std::pair<const char *, zv_obj_t>>;

    static std::string repr(zv_obj_t o) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, PRINT_REPR);
        return cap.text;
    }

    // The exception as the last line of a traceback shows it.
    static std::string message_of(zv_obj_t exc) {
        if (exc == ZV_OBJ_NULL) {
            return "(no exception)";
        }
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }

    template <typename F>
    static std::string raised_by(F f) {
        return message_of(catch_exception(f));
    }

    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
    static zv_obj_t qs(const char *s) { return zv_obj_new_qstr(qstr_from_str(s)); }
    static zv_obj_t ints_list(std::initializer_list<zv_int_t> values) {
        zv_obj_t l = zv_obj_new_list(0, nullptr);
        for (zv_int_t v : values) {
            zv_obj_list_append(l, si(v));
        }
        return l;
    }
    static zv_obj_t tuple(std::initializer_list<zv_obj_t> items) {
        return zv_obj_new_tuple(items.size(), items.begin());
    }
    static zv_obj_t list(std::initializer_list<zv_obj_t> items) {
        return zv_obj_new_list(items.size(), items.begin());
    }

    // A built-in name (type or function).
    static zv_obj_t builtin(const char *name) {
        zv_map_t *map = const_cast<zv_map_t *>(&zv_builtins_globals.map);
        zv_map_elem_t *elem = zv_map_lookup(map, qs(name), ZV_MAP_LOOKUP);
        EXPECT_NE(elem, nullptr) << "no built-in " << name;
        return elem == nullptr ? zv_const_none : elem->value;
    }

    // fun(*args, **kw).
    static zv_obj_t call(zv_obj_t fun, std::initializer_list<zv_obj_t> args, Kw kw = {}) {
        zv_obj_t buf[16];
        size_t n = 0;
        for (zv_obj_t a : args) {
            buf[n++] = a;
        }
        for (const auto &p : kw) {
            buf[n++] = qs(p.first);
            buf[n++] = p.second;
        }
        return zv_call_function_n_kw(fun, args.size(), kw.size(), buf);
    }
    static zv_obj_t call(const char *builtin_name, std::initializer_list<zv_obj_t> args, Kw kw = {}) {
        return call(builtin(builtin_name), args, kw);
    }

    // obj.name(*args, **kw).
    static zv_obj_t method(zv_obj_t obj, const char *name, std::initializer_list<zv_obj_t> args = {}, Kw kw = {}) {
        zv_obj_t buf[18];
        zv_load_method(obj, qstr_from_str(name), buf);
        size_t n = 2;
        for (zv_obj_t a : args) {
            buf[n++] = a;
        }
        for (const auto &p : kw) {
            buf[n++] = qs(p.first);
            buf[n++] = p.second;
        }
        return zv_call_method_n_kw(args.size(), kw.size(), buf);
    }

    // The items of any iterable, as the repr of a list.
    static std::string items_of(zv_obj_t iterable) {
        return repr(zv_obj_list_make_new(&zv_type_list, 1, 0, &iterable));
    }

    static zv_obj_t binop(zv_binary_op_t op, zv_obj_t a, zv_obj_t b) { return zv_binary_op(op, a, b); }
    static zv_obj_t subscr(zv_obj_t o, zv_obj_t index) { return zv_obj_subscr(o, index, ZV_OBJ_SENTINEL); }
};

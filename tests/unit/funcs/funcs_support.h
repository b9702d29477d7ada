// Shared helpers of the function and argument-binding tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "vm_fixture.h"

class FuncsTest : public VmFixture {
protected:
    // The exception as the traceback's last line shows it: "Type: message".
    static std::string message_of(zv_obj_t exc) {
        if (exc == ZV_OBJ_NULL) {
            return "(no exception)";
        }
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }

    static std::string repr(zv_obj_t o) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, o, PRINT_REPR);
        return cap.text;
    }

    // Runs f and answers the message of what it raised.
    template <typename F>
    static std::string raised_by(F f) {
        return message_of(catch_exception(f));
    }

    static qstr q(const char *name) { return qstr_from_str(name); }
    static zv_obj_t qs(const char *name) { return zv_obj_new_qstr(qstr_from_str(name)); }
    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
};

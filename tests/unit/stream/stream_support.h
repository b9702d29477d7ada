// Helpers of the stream tests: a fresh interpreter, calls of the shared
// stream methods, the text of results and exceptions, and a scripted fake
// stream whose every read and write is recorded.
//
// Handles are kept only in locals and arrays on the machine stack, where
// the collector finds them; the fake stream's script is host memory that
// holds bytes and numbers only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "vm_fixture.h"

// One answer of the fake stream: up to `data.size()` bytes (at most `chunk`
// per call when chunk is not 0), or the error `err` when err is not 0.
struct FakeStep {
    std::string data;
    int err = 0;
    size_t chunk = 0;
};

// What a fake stream answers and what it was asked. An empty script reads
// as the end of the stream; writes with an empty script are taken whole.
struct FakeScript {
    std::deque<FakeStep> reads;
    std::deque<FakeStep> writes;  // data unused: each step accepts `chunk` bytes or fails
    std::vector<size_t> read_sizes;
    std::vector<size_t> write_sizes;
    std::string written;
    std::vector<zv_uint_t> requests;
    // The control request's answer: an error code (0: success), and the
    // position a seek reports.
    int ioctl_err = 0;
    zv_int_t seek_result = 0;
    zv_stream_seek_t last_seek = {0, -1};
};

// A fake stream object: a static object (outside the collected heap) whose
// type is one of the fake types below.
struct FakeStreamObj {
    zv_obj_base_t base;
    FakeScript *script;
};

// Binary streams with all three operations, only read, only write, and a
// text stream; the serial-port variant has all three and the serial flags.
extern const zv_obj_type_t fake_type_rw;
extern const zv_obj_type_t fake_type_read_only;
extern const zv_obj_type_t fake_type_write_only;
extern const zv_obj_type_t fake_type_text;
extern const zv_obj_type_t fake_type_serial;
// A type whose protocol slot holds some other protocol (a nonzero name).
extern const zv_obj_type_t fake_type_other_protocol;

// A writable buffer outside the collected heap (type fake_type_buffer):
// its first len bytes are the buffer.
struct FakeBufferObj {
    zv_obj_base_t base;
    size_t len;
    char data[16];
};
extern const zv_obj_type_t fake_type_buffer;

class StreamTest : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        zv_init();
    }

    // A stream of the given fake type over the test's script.
    zv_obj_t fake(const zv_obj_type_t *type) {
        objs_.push_back(FakeStreamObj{{type}, &script});
        return ZV_OBJ_FROM_PTR(&objs_.back());
    }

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

    // The errno an OSError carries (its first argument), or -1.
    static zv_int_t errno_of(zv_obj_t exc) {
        if (exc == ZV_OBJ_NULL || !zv_obj_exception_match(exc, &zv_type_OSError)) {
            return -1;
        }
        zv_obj_exception_t *e = zv_obj_exception_get_native(exc);
        if (e->args->len == 0 || !zv_obj_is_small_int(e->args->items[0])) {
            return -1;
        }
        return zv_obj_small_int_value(e->args->items[0]);
    }

    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
    static zv_obj_t bytes(const std::string &s) {
        return zv_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    static zv_obj_t str(const std::string &s) { return zv_obj_new_str(s.data(), s.size()); }
    // The bytes of a str or bytes result.
    static std::string data_of(zv_obj_t o) {
        size_t len;
        const uint8_t *d = zv_obj_str_get_data(o, &len);
        return std::string(reinterpret_cast<const char *>(d), len);
    }

    // fun(*args) for a shared method object.
    static zv_obj_t call(const void *fun_obj, std::initializer_list<zv_obj_t> args) {
        zv_obj_t buf[8];
        size_t n = 0;
        for (zv_obj_t a : args) {
            buf[n++] = a;
        }
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(fun_obj), n, 0, buf);
    }

    // obj.name(*args), looked up through the object's type.
    static zv_obj_t method(zv_obj_t obj, const char *name, std::initializer_list<zv_obj_t> args = {}) {
        zv_obj_t buf[10];
        zv_load_method(obj, qstr_from_str(name), buf);
        size_t n = 2;
        for (zv_obj_t a : args) {
            buf[n++] = a;
        }
        return zv_call_method_n_kw(args.size(), 0, buf);
    }

    // A writable buffer of len bytes, filled with '.'.
    FakeBufferObj *buffer(size_t len) {
        bufs_.push_back(FakeBufferObj{{&fake_type_buffer}, len, {}});
        memset(bufs_.back().data, '.', sizeof(bufs_.back().data));
        return &bufs_.back();
    }

    FakeScript script;

private:
    std::deque<FakeStreamObj> objs_;
    std::deque<FakeBufferObj> bufs_;
};

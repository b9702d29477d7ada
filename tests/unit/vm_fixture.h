// A fresh interpreter state for a test: a collected heap over a private
// buffer, the interned-string pools, the stack limit and a Python stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runstate.h"
#include "py/stackctrl.h"
#include "py/state.h"

extern "C" void *__libc_stack_end;

class VmFixture : public ::testing::Test {
protected:
    static constexpr size_t kPystackBytes = 2048;

    // The heap's size; a derived fixture may choose another in its
    // constructor.
    explicit VmFixture(size_t heap_bytes = 64 * 1024) : heap_bytes_(heap_bytes) {}

    void SetUp() override {
        memset(&zv_state_ctx, 0, sizeof(zv_state_ctx));
        // The top of the process's stack, so that the test body's locals
        // (in a frame beside this one) are scanned by the collector too.
        zv_stack_set_top(__libc_stack_end);
        zv_stack_set_limit(256 * 1024);
        heap_ = static_cast<uint8_t *>(aligned_alloc(16, heap_bytes_));
        gc_init(heap_, heap_ + heap_bytes_);
        zv_pystack_init(pystack_, pystack_ + kPystackBytes);
        qstr_init();
    }

    // The run's end as the run cycle takes it: the heap swept, then every
    // run-scoped cache and state field reset, so that nothing a test left
    // behind reaches the next test's heap.
    void TearDown() override {
        gc_deinit();
        zv_run_end();
        free(heap_);
    }

    // Runs f under a handler; answers the exception object raised, or
    // ZV_OBJ_NULL when f returned normally.
public:
    template <typename F>
    static zv_obj_t catch_exception(F f) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            f();
            nlr_pop();
            return ZV_OBJ_NULL;
        }
        return ZV_OBJ_FROM_PTR(nlr.ret_val);
    }

protected:
    size_t heap_bytes_;
    uint8_t *heap_ = nullptr;
    alignas(8) uint8_t pystack_[kPystackBytes];
};

// A print sink that collects text.
struct CapturePrint {
    std::string text;
    zv_print_t print{this, [](void *data, const char *str, size_t len) {
                         static_cast<CapturePrint *>(data)->text.append(str, len);
                     }};
};

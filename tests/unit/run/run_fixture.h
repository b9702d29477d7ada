// A fixture that runs Python source through the run cycle's own start and
// teardown (supervisor/vm_run.h): the Python stack and the heap from the
// outer heap, zv_init, and at the end the sweep, the run-end reset and the
// blocks given back, exactly as every run of the board ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ports/zephyr-tm/supervisor/port.h"
#include "py/gc.h"
#include "py/modbuiltins.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/vm_run.h"

class RunFixture : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 16 * 1024;
    static constexpr size_t kPystackBytes = 4096;

    static void SetUpTestSuite() {
        zv_stack_ctrl_init();
        port_heap_init();
    }

    void SetUp() override { start(); }

    void TearDown() override {
        if (vm_is_running()) {
            cleanup_after_vm(ZV_OBJ_NULL);
        }
    }

    void start() { ASSERT_TRUE(start_zv_with_sizes(kHeapBytes, kPystackBytes)); }

public:
    // What the source prints; an uncaught exception's traceback follows
    // after "!".
    static std::string run_source(const std::string &src) {
        out().clear();
        zv_sys_stdout_set_writer([](const char *str, size_t len) {
            out().append(str, len);
            if (std::string(str, len).find("spinning") != std::string::npos) {
                ++spins();
            }
        });
        static const zv_print_t err_print = {nullptr, [](void *, const char *str, size_t len) {
                                                 out().append(str, len);
                                             }};
        const zv_print_t *saved = pyexec_error_print;
        pyexec_error_print = &err_print;
        pyexec_result_t result;
        int ret = pyexec_str(src.data(), src.size(), qstr_from_str("<run>"), ZV_PARSE_FILE_INPUT, &result);
        pyexec_error_print = saved;
        zv_sys_stdout_set_writer(nullptr);
        if (ret != 0) {
            out() += "!" + std::to_string(ret);
        }
        return out();
    }

    // How many times the programs run so far printed "spinning" (another
    // thread waits for it before it interrupts a busy loop).
    static std::atomic<int> &spins() {
        static std::atomic<int> n{0};
        return n;
    }

    static std::string &out() {
        static std::string text;
        return text;
    }
};

// The port's services behind supervisor/port.h that the core and the
// supervisor call: the keyboard-interrupt semaphore, the kernel log, the
// reboot and the safe-mode reset built on it.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>
#include <zephyr_sim/kernel_sim.h>

#include <string>
#include <vector>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/vm.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "vm_fixture.h"

extern struct k_sem zv_interrupt_sem;

namespace {

std::string klog() {
    std::vector<char> buf(ZSIM_KLOG_CAPTURE_SIZE + 1);
    zsim_klog_captured(buf.data(), buf.size());
    return std::string(buf.data());
}

class PortSeam : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        zv_init();
        k_sem_reset(&zv_interrupt_sem);
        zsim_klog_discard();
        zsim_klog_clear();
    }
    void TearDown() override {
        zsim_klog_reset();
        ZV_STATE_THREAD(zv_pending_exception) = ZV_OBJ_NULL;
        VmFixture::TearDown();
    }
};

TEST_F(PortSeam, KeyboardInterruptGivesTheSemaphore) {
    EXPECT_EQ(k_sem_count_get(&zv_interrupt_sem), 0u);
    zv_sched_keyboard_interrupt();
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_STATE_VM(zv_kbd_exception));
    EXPECT_EQ(k_sem_count_get(&zv_interrupt_sem), 1u);
    // A second interrupt before anyone took it: the count stays at its limit.
    zv_sched_keyboard_interrupt();
    EXPECT_EQ(k_sem_count_get(&zv_interrupt_sem), 1u);
    EXPECT_EQ(k_sem_take(&zv_interrupt_sem, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_count_get(&zv_interrupt_sem), 0u);
    // Any other published exception does not signal.
    zv_sched_exception(zv_obj_new_exception(&zv_type_ValueError));
    EXPECT_EQ(k_sem_count_get(&zv_interrupt_sem), 0u);
}

TEST_F(PortSeam, KernelLogTakesFormattedLines) {
    port_klog("reason %d, %s\n", 7, "text");
    port_klog("%u%%\n", 50u);
    EXPECT_EQ(klog(), "reason 7, text\n50%\n");
}

TEST(PortSeamDeath, ResetCpuRebootsWarm) {
    EXPECT_EXIT(reset_cpu(), ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_WARM), "");
}

TEST(PortSeamDeath, SafeModeResetLogsTheReasonAndRebootsWarm) {
    EXPECT_EXIT(
        {
            zsim_klog_to_stderr();
            reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
        },
        ::testing::ExitedWithCode(ZSIM_REBOOT_EXIT_WARM), "Resetting into safe mode, reason: 7\n");
}

}  // namespace

// Reboot: the simulator decides what a restart means (by default the process
// ends with a status that tells its launcher to start the board again).

#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include <zephyr/sys/reboot.h>
#include <zephyr_sim/kernel_sim.h>

namespace {
std::atomic<zsim_reboot_handler_t> g_handler{nullptr};
}

extern "C" {

zsim_reboot_handler_t zsim_set_reboot_handler(zsim_reboot_handler_t handler) {
  return g_handler.exchange(handler);
}

void sys_reboot(int type) {
  zsim_reboot_handler_t handler = g_handler.load();
  if (handler != nullptr) handler(type);
  // Text already handed to the C library's streams goes out, as a board's
  // output already sent would have; nothing else runs (no exit handlers).
  fflush(nullptr);
  _exit(type == SYS_REBOOT_COLD ? ZSIM_REBOOT_EXIT_COLD : ZSIM_REBOOT_EXIT_WARM);
}

}  // extern "C"

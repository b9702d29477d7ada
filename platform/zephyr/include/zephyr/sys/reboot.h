// Restarting the board.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

#ifdef __cplusplus
extern "C" {
#endif

// Restarts the board. Never returns.
[[noreturn]] void sys_reboot(int type);

#ifdef __cplusplus
}
#endif

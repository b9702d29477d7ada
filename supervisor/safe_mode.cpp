// Resetting into safe mode.
//
// For now the request is logged and the board rebooted; the saved request
// word, the start-up window and the safe-mode messages come with the rest of
// the safe-mode machinery.

#include "supervisor/safe_mode.h"

#include "supervisor/port.h"

void reset_into_safe_mode(safe_mode_t reason) {
    port_klog("Resetting into safe mode, reason: %d\n", (int)reason);
    reset_cpu();
}

// Test and simulator controls of device records ("back" side).
#pragma once

#include <stdbool.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs the device's init function (if it has one) and records the result:
// the device is ready when it answered 0. Answers that result. A device whose
// driver already initialised is not initialised again (answers the recorded
// result).
int zsim_device_init(const struct device *dev);

// Marks the device ready or not ready (failed with -ZEPHYR_ENODEV), as if
// its driver had initialised with that outcome.
void zsim_device_set_ready(const struct device *dev, bool ready);

#ifdef __cplusplus
}
#endif

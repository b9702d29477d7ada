// Devices: one record per device instance, made by the board's device set.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct device;

// Run-time state of a device: whether its driver has been initialised and
// with what result.
struct device_state {
  int init_res;      // 0, or the negative error the driver's init answered
  bool initialized;  // the driver's init has run
};

struct device {
  const char *name;
  const void *config;  // the driver's constant configuration
  const void *api;     // the driver's entry table (driver-specific type)
  struct device_state *state;
  void *data;          // the driver's mutable data
  int (*init)(const struct device *dev);  // the driver's initialisation, or NULL
};

// True once the device's driver has initialised successfully. False for NULL.
bool device_is_ready(const struct device *dev);

#ifdef __cplusplus
}
#endif

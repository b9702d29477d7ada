// Device records: readiness as the driver's initialisation left it.

#include <zephyr/device.h>
#include <zephyr/sys/errno.h>
#include <zephyr_sim/device_sim.h>

#include "kernel_priv.h"

using namespace zsim;

extern "C" {

bool device_is_ready(const struct device *dev) {
  if (dev == nullptr || dev->state == nullptr) return false;
  kernel_lock();
  bool ready = dev->state->initialized && dev->state->init_res == 0;
  kernel_unlock();
  return ready;
}

int zsim_device_init(const struct device *dev) {
  if (dev == nullptr || dev->state == nullptr) return -ZEPHYR_EINVAL;
  kernel_lock();
  bool done = dev->state->initialized;
  int res = dev->state->init_res;
  kernel_unlock();
  if (done) return res;
  // The driver's init runs outside the kernel lock: it may use kernel calls.
  res = dev->init != nullptr ? dev->init(dev) : 0;
  kernel_lock();
  dev->state->init_res = res;
  dev->state->initialized = true;
  kernel_unlock();
  return res;
}

void zsim_device_set_ready(const struct device *dev, bool ready) {
  if (dev == nullptr || dev->state == nullptr) return;
  kernel_lock();
  dev->state->initialized = true;
  dev->state->init_res = ready ? 0 : -ZEPHYR_ENODEV;
  kernel_unlock();
}

}  // extern "C"

// The chip identity, settable from the back side.

#include <pthread.h>
#include <string.h>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr_sim/kernel_sim.h>

namespace {

// The identity a fresh simulated board reports.
constexpr uint8_t kDefaultId[16] = {0x54, 0x4d, 0x4c, 0x4e, 0x14, 0x69, 0x5a, 0x00,
                                    0x00, 0x00, 0x00, 0x01, 0xc0, 0xff, 0xee, 0x42};

// Keeps the bytes and length of an identity in step for readers on other threads.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
uint8_t g_id[ZSIM_HWINFO_MAX_ID];
size_t g_id_len = 0;  // 0: the default identity
int g_failure = 0;

}  // namespace

extern "C" {

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
  pthread_mutex_lock(&g_lock);
  ssize_t rc;
  // A set failure wins over the identity and leaves the buffer untouched.
  if (g_failure != 0) {
    rc = g_failure;
  } else {
    const uint8_t *id = g_id_len != 0 ? g_id : kDefaultId;
    size_t id_len = g_id_len != 0 ? g_id_len : sizeof kDefaultId;
    // Against the 16-byte default, a length of 8 copies the first 8 bytes, and 32 copies 16 and
    // leaves the rest alone.
    size_t n = length < id_len ? length : id_len;
    memcpy(buffer, id, n);
    rc = (ssize_t)n;
  }
  pthread_mutex_unlock(&g_lock);
  return rc;
}

int zsim_hwinfo_set_device_id(const void *id, size_t length) {
  // A stored length of 0 would select the default identity.
  if (length == 0 || length > ZSIM_HWINFO_MAX_ID) return -ZEPHYR_EINVAL;
  pthread_mutex_lock(&g_lock);
  memcpy(g_id, id, length);
  g_id_len = length;
  pthread_mutex_unlock(&g_lock);
  return 0;
}

void zsim_hwinfo_set_failure(int error) {
  pthread_mutex_lock(&g_lock);
  // A positive value would look like a byte count, so it clears the failure as 0 does.
  g_failure = error < 0 ? error : 0;
  pthread_mutex_unlock(&g_lock);
}

void zsim_hwinfo_reset(void) {
  pthread_mutex_lock(&g_lock);
  // Old bytes stay in g_id, unread while the length is 0.
  g_id_len = 0;
  g_failure = 0;
  pthread_mutex_unlock(&g_lock);
}

}  // extern "C"

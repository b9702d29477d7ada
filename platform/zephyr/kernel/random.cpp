// Random bytes from the host's kernel generator.

#include <errno.h>
#include <sys/random.h>

#include <zephyr/random/random.h>

extern "C" {

int sys_csrand_get(void *dst, size_t len) {
  unsigned char *p = static_cast<unsigned char *>(dst);
  while (len > 0) {
    ssize_t n = getrandom(p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;  // the host's number: a host call's result
      return -ZEPHYR_EIO;
    }
    p += n;
    len -= (size_t)n;
  }
  return 0;
}

void sys_rand_get(void *dst, size_t len) {
  // The same source serves; it never runs dry on the host.
  if (sys_csrand_get(dst, len) != 0) __builtin_trap();
}

uint32_t sys_rand32_get(void) {
  uint32_t v;
  sys_rand_get(&v, sizeof v);
  return v;
}

}  // extern "C"

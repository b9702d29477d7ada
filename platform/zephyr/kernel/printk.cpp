// The kernel log. Text goes to one sink (standard error, a file, or nowhere)
// and the most recent part is kept in memory for the tests. It is written
// with plain write() calls, so nothing stays buffered when the process ends
// abruptly (a reboot).

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <zephyr/sys/printk.h>
#include <zephyr_sim/kernel_sim.h>

namespace {

enum class Sink { Stderr, File, Discard };

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_initialised = false;
Sink g_sink = Sink::Stderr;
int g_fd = -1;  // the file sink's descriptor

// Captured text: a ring of the last ZSIM_KLOG_CAPTURE_SIZE bytes.
char g_ring[ZSIM_KLOG_CAPTURE_SIZE];
size_t g_ring_start = 0;  // index of the oldest byte
size_t g_ring_len = 0;

void close_file() {
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
}

int open_log(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// With the lock held: choose the sink from the environment at first use.
void init_locked() {
  if (g_initialised) return;
  g_initialised = true;
  g_sink = Sink::Stderr;
  const char *path = getenv("TAMARLIN_KLOG");
  if (path != nullptr && path[0] != '\0') {
    int fd = open_log(path);
    if (fd >= 0) {
      g_fd = fd;
      g_sink = Sink::File;
    }
  }
}

void write_all(int fd, const char *text, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, text, len);
    if (n <= 0) return;  // the log is best effort; a broken sink drops text
    text += n;
    len -= (size_t)n;
  }
}

void capture(const char *text, size_t len) {
  if (len >= sizeof g_ring) {
    text += len - sizeof g_ring;
    len = sizeof g_ring;
  }
  for (size_t i = 0; i < len; i++) {
    size_t end = (g_ring_start + g_ring_len) % sizeof g_ring;
    g_ring[end] = text[i];
    if (g_ring_len < sizeof g_ring) {
      g_ring_len++;
    } else {
      g_ring_start = (g_ring_start + 1) % sizeof g_ring;
    }
  }
}

void emit(const char *text, size_t len) {
  pthread_mutex_lock(&g_lock);
  init_locked();
  capture(text, len);
  if (g_sink == Sink::Stderr) {
    write_all(STDERR_FILENO, text, len);
  } else if (g_sink == Sink::File) {
    write_all(g_fd, text, len);
  }
  pthread_mutex_unlock(&g_lock);
}

}  // namespace

extern "C" {

void vprintk(const char *fmt, va_list ap) {
  char small[256];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  if ((size_t)n < sizeof small) {
    emit(small, (size_t)n);
  } else {
    char *big = static_cast<char *>(malloc((size_t)n + 1));
    if (big != nullptr) {
      vsnprintf(big, (size_t)n + 1, fmt, again);
      emit(big, (size_t)n);
      free(big);
    } else {
      emit(small, sizeof small - 1);
    }
  }
  va_end(again);
}

void printk(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintk(fmt, ap);
  va_end(ap);
}

int vsnprintk(char *str, size_t size, const char *fmt, va_list ap) {
  return vsnprintf(str, size, fmt, ap);
}

int snprintk(char *str, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(str, size, fmt, ap);
  va_end(ap);
  return n;
}

void zsim_klog_to_stderr(void) {
  pthread_mutex_lock(&g_lock);
  init_locked();
  close_file();
  g_sink = Sink::Stderr;
  pthread_mutex_unlock(&g_lock);
}

int zsim_klog_to_file(const char *path) {
  int fd = open_log(path);
  if (fd < 0) return -ZEPHYR_EIO;
  pthread_mutex_lock(&g_lock);
  init_locked();
  close_file();
  g_fd = fd;
  g_sink = Sink::File;
  pthread_mutex_unlock(&g_lock);
  return 0;
}

void zsim_klog_discard(void) {
  pthread_mutex_lock(&g_lock);
  init_locked();
  close_file();
  g_sink = Sink::Discard;
  pthread_mutex_unlock(&g_lock);
}

size_t zsim_klog_captured(char *buffer, size_t size) {
  pthread_mutex_lock(&g_lock);
  size_t len = g_ring_len;
  if (size > 0) {
    size_t copy = len < size - 1 ? len : size - 1;
    for (size_t i = 0; i < copy; i++) buffer[i] = g_ring[(g_ring_start + i) % sizeof g_ring];
    buffer[copy] = '\0';
  }
  pthread_mutex_unlock(&g_lock);
  return len;
}

void zsim_klog_clear(void) {
  pthread_mutex_lock(&g_lock);
  g_ring_start = 0;
  g_ring_len = 0;
  pthread_mutex_unlock(&g_lock);
}

void zsim_klog_reset(void) {
  pthread_mutex_lock(&g_lock);
  close_file();
  g_initialised = false;
  g_sink = Sink::Stderr;
  g_ring_start = 0;
  g_ring_len = 0;
  pthread_mutex_unlock(&g_lock);
}

}  // extern "C"

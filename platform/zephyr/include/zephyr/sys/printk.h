// The kernel log: diagnostics of the system and its port. It never reaches
// the console the user sees.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// printf-style formatting into the kernel log. Callable from any context.
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// printf-style formatting into a buffer; answers the length the full text
// would have (as snprintf does).
int snprintk(char *str, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vsnprintk(char *str, size_t size, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

#ifdef __cplusplus
}
#endif

// sys.stdin, sys.stdout and sys.stderr: three constant text streams of type
// TextIOWrapper over the console, told apart by their descriptor number.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct zv_obj_stdio_t {
    zv_obj_base_t base;
    int fd;  // 0 reads, 1 and 2 write
};

extern const zv_obj_type_t zv_type_stdio;
extern const zv_obj_stdio_t zv_sys_stdin_obj;
extern const zv_obj_stdio_t zv_sys_stdout_obj;
extern const zv_obj_stdio_t zv_sys_stderr_obj;

// The console's byte I/O beneath the three objects.
//
// The next input byte, waiting for it; -1 when the input has ended for
// good (only the host's input can end).
int stdio_stream_rx_chr(void);
// Whether an input byte can be had without waiting.
bool stdio_stream_rx_waiting(void);
// Sends bytes to the console unchanged.
void stdio_stream_tx_strn(const char *str, size_t len);

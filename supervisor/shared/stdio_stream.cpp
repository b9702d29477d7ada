// The stdio objects: sys.stdin reads the console, sys.stdout and sys.stderr
// write to it. Reads turn every carriage return into a line feed, so a line
// typed on a terminal ends in "\n".
#include "supervisor/shared/stdio_stream.h"

#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/modbuiltins.h"
#include "py/moderrno.h"
#include "py/native.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/port.h"

// ---------------------------------------------------------------------------
// Byte I/O.
//
// Until the console has its own byte queue, input comes a line at a time
// from the line source of input() (the host runner's standard input, or
// the line editor), and output goes where sys.stdout's print sink sends it.
// Once print's standard-output sink writes through sys.stdout itself, the
// writer below must send to the console directly instead, or the two would
// call each other.

namespace {

// What is left of the last line taken from the line source, with its
// newline. In the outer heap: the collected heap goes at the end of a run,
// and typed input that was not read yet belongs to the next one.
char *rx_line = nullptr;
size_t rx_alloc = 0;
size_t rx_len = 0;
size_t rx_pos = 0;

// Takes the next line from the line source; false at the end of input.
bool rx_refill(void) {
    zv_obj_t input = zv_obj_dict_get(ZV_OBJ_FROM_PTR(&zv_builtins_globals), zv_obj_new_qstr(ZV_QSTR_input));
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        if (zv_obj_exception_match(ZV_OBJ_FROM_PTR(nlr.ret_val), &zv_type_EOFError)) {
            return false;
        }
        nlr_jump(nlr.ret_val);
    }
    zv_obj_t line = zv_call_function_0(input);
    nlr_pop();
    size_t len;
    const uint8_t *text = zv_obj_str_get_data(line, &len);
    if (len + 1 > rx_alloc) {
        char *grown = static_cast<char *>(port_realloc(rx_line, len + 1, false));
        if (grown == nullptr) {
            m_malloc_fail(len + 1);
        }
        rx_line = grown;
        rx_alloc = len + 1;
    }
    memcpy(rx_line, text, len);
    rx_line[len] = '\n';
    rx_len = len + 1;
    rx_pos = 0;
    return true;
}

}  // namespace

int stdio_stream_rx_chr(void) {
    if (rx_pos == rx_len && !rx_refill()) {
        return -1;
    }
    return static_cast<uint8_t>(rx_line[rx_pos++]);
}

bool stdio_stream_rx_waiting(void) {
    return rx_pos < rx_len;
}

void stdio_stream_tx_strn(const char *str, size_t len) {
    zv_sys_stdout_print.print_strn(zv_sys_stdout_print.data, str, len);
}

// ---------------------------------------------------------------------------
// The stream

static const zv_obj_stdio_t *stdio_of(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<const zv_obj_stdio_t>(self);
}

// Exactly size bytes (fewer only when the host's input ended).
static zv_uint_t stdio_read(zv_obj_t self, void *buf, zv_uint_t size, int *errcode) {
    if (stdio_of(self)->fd != 0) {
        *errcode = ZV_EPERM;
        return ZV_STREAM_ERROR;
    }
    uint8_t *p = static_cast<uint8_t *>(buf);
    for (zv_uint_t i = 0; i < size; ++i) {
        int c = stdio_stream_rx_chr();
        if (c < 0) {
            return i;
        }
        p[i] = c == '\r' ? '\n' : static_cast<uint8_t>(c);
    }
    return size;
}

static zv_uint_t stdio_write(zv_obj_t self, const void *buf, zv_uint_t size, int *errcode) {
    int fd = stdio_of(self)->fd;
    if (fd != 1 && fd != 2) {
        *errcode = ZV_EPERM;
        return ZV_STREAM_ERROR;
    }
    stdio_stream_tx_strn(static_cast<const char *>(buf), size);
    return size;
}

static zv_uint_t stdio_ioctl(zv_obj_t self, zv_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        case ZV_STREAM_POLL:
            if ((arg & ZV_STREAM_POLL_RD) && stdio_stream_rx_waiting()) {
                return ZV_STREAM_POLL_RD;
            }
            return 0;
        case ZV_STREAM_CLOSE:
            // The console stays open.
            return 0;
        default:
            *errcode = ZV_EINVAL;
            return ZV_STREAM_ERROR;
    }
}

static void stdio_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_printf(print, "<io.%q %d>", static_cast<qstr>(zv_obj_get_type(self)->name), stdio_of(self)->fd);
}

// close() and __enter__() both answer the object itself.
static constexpr zv_obj_fun_builtin_fixed_t stdio_identity_obj = zv_fun(zv_identity);

static const zv_rom_map_elem_t stdio_locals_table[] = {
    ZV_ROW(ZV_QSTR_read, zv_stream_read_obj),
    ZV_ROW(ZV_QSTR_readinto, zv_stream_readinto_obj),
    ZV_ROW(ZV_QSTR_readline, zv_stream_readline_obj),
    ZV_ROW(ZV_QSTR_readlines, zv_stream_readlines_obj),
    ZV_ROW(ZV_QSTR_write, zv_stream_write_obj),
    ZV_ROW(ZV_QSTR_close, stdio_identity_obj),
    ZV_ROW(ZV_QSTR___enter__, stdio_identity_obj),
    ZV_ROW(ZV_QSTR___exit__, zv_stream___exit___obj),
};
ZV_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

static const zv_stream_p_t stdio_stream_p = {
    .name = 0,
    .read = stdio_read,
    .write = stdio_write,
    .ioctl = stdio_ioctl,
    .is_text = 1,
};

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_stdio, ZV_QSTR_TextIOWrapper, ZV_TYPE_FLAG_ITER_STREAM,
                         print, stdio_print,
                         protocol, &stdio_stream_p,
                         locals_dict, &stdio_locals_dict);

const zv_obj_stdio_t zv_sys_stdin_obj = {{&zv_type_stdio}, 0};
const zv_obj_stdio_t zv_sys_stdout_obj = {{&zv_type_stdio}, 1};
const zv_obj_stdio_t zv_sys_stderr_obj = {{&zv_type_stdio}, 2};

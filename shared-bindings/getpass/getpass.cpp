// The getpass module: getpass(prompt=None, stream=None) writes the prompt
// and reads one line from the console without echoing it.
#include "py/native.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/shared/stdio_stream.h"

namespace {

constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_BS = 0x08;
constexpr int CHAR_DEL = 0x7F;

// To `stream` when one was given (it must be writable), else the console.
void getpass_write(zv_obj_t stream, const char *text, size_t len) {
    if (stream == zv_const_none) {
        zv_print_strn(&zv_sys_stdout_print, text, len, 0, ' ', 0);
    } else {
        zv_stream_write(stream, text, len, ZV_STREAM_RW_WRITE);
    }
}

zv_obj_t getpass_getpass(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_prompt, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
        {ZV_QSTR_stream, ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    zv_arg_parse_all(n_args, args, kw_args, allowed, vals);
    zv_obj_t stream = vals[ARG_stream].u_obj;
    if (stream != zv_const_none) {
        zv_get_stream_raise(stream, ZV_STREAM_OP_WRITE);
    }
    const char *prompt = "Password: ";
    size_t prompt_len = 10;
    if (vals[ARG_prompt].u_obj != zv_const_none) {
        prompt = reinterpret_cast<const char *>(zv_obj_str_get_data(vals[ARG_prompt].u_obj, &prompt_len));
    }
    getpass_write(stream, prompt, prompt_len);

    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = stdio_stream_rx_chr();
        if (c < 0) {
            // The console's input has ended for good.
            zv_raise_type(&zv_type_EOFError);
        }
        if (c == CHAR_CTRL_C) {
            zv_raise_type(&zv_type_KeyboardInterrupt);
        }
        if (c == CHAR_CTRL_D) {
            if (vstr_len(&line) == 0) {
                zv_raise_type(&zv_type_EOFError);
            }
            continue;
        }
        if (c == CHAR_BS || c == CHAR_DEL) {
            if (vstr_len(&line) > 0) {
                vstr_cut_tail_bytes(&line, 1);
            }
            continue;
        }
        // Enter ends the line: a carriage return from a serial terminal, or
        // the newline that ends each line of the console's line source.
        if (c == '\r' || c == '\n') {
            getpass_write(stream, "\r\n", 2);
            return zv_obj_new_str_from_vstr(&line);
        }
        if (c < 0x20) {
            continue;
        }
        vstr_add_byte(&line, static_cast<uint8_t>(c));
    }
}

constexpr zv_obj_fun_builtin_var_t getpass_getpass_obj = zv_fun_var(0, 2, getpass_getpass);

const zv_rom_map_elem_t getpass_module_globals_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_getpass)},
    ZV_ROW(ZV_QSTR_getpass, getpass_getpass_obj),
};

}  // namespace

ZV_DEFINE_CONST_MODULE(zv_module_getpass, getpass_module_globals_table);
ZV_REGISTER_MODULE(ZV_QSTR_getpass, zv_module_getpass, 180);

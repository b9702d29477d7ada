// Print sinks and the printf-style formatter every text of the system goes
// through.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "py/misc.h"

typedef void (*zv_print_strn_t)(void *data, const char *str, size_t len);

struct zv_print_t {
    void *data;
    zv_print_strn_t print_strn;
};

// Print flags; the values are part of the number formatters' interface.
enum : unsigned {
    PF_FLAG_LEFT_ADJUST = 0x001,
    PF_FLAG_SHOW_SIGN = 0x002,
    PF_FLAG_SPACE_SIGN = 0x004,
    PF_FLAG_SHOW_PREFIX = 0x008,
    PF_FLAG_PAD_AFTER_SIGN = 0x010,
    PF_FLAG_CENTER_ADJUST = 0x020,
    PF_FLAG_ADD_PERCENT = 0x040,
    PF_FLAG_SHOW_OCTAL_LETTER = 0x080,
    PF_FLAG_ALWAYS_DECIMAL = 0x100,
    PF_FLAG_SEP_POS = 9,
};

// Writes to the console (cooked: "\n" becomes "\r\n").
extern const zv_print_t zv_plat_print;
// Writes to whatever sys.stdout is.
extern const zv_print_t zv_sys_stdout_print;

int zv_print_str(const zv_print_t *print, const char *str);
int zv_print_strn(const zv_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
int zv_printf(const zv_print_t *print, const char *fmt, ...);
int zv_vprintf(const zv_print_t *print, const char *fmt, va_list args);
// The same for a message text, decompressed on the stack first.
int zv_cprintf(const zv_print_t *print, zv_rom_error_text_t fmt, ...);
int zv_vcprintf(const zv_print_t *print, zv_rom_error_text_t fmt, va_list args);

// Where the console writer sends text; the supervisor's console replaces it.
void plat_print_strn(const char *str, size_t len);

// Print sinks and the printf-style formatter every text of the system goes
// through, with the padding routine and the integer and float printers.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "py/misc.h"
#include "py/obj.h"

typedef void (*zv_print_strn_t)(void *data, const char *str, size_t len);

struct zv_print_t {
    void *data;
    zv_print_strn_t print_strn;
};

// Print flags; the values are part of the number formatters' interface.
enum : unsigned {
    PF_FLAG_LEFT_ADJUST = 0x001,        // pad on the right
    PF_FLAG_SHOW_SIGN = 0x002,          // "+" before non-negative numbers
    PF_FLAG_SPACE_SIGN = 0x004,         // " " before non-negative numbers
    PF_FLAG_SHOW_PREFIX = 0x008,        // 0b, 0o (or 0), 0x before integers
    PF_FLAG_PAD_AFTER_SIGN = 0x010,     // the fill goes between sign/prefix and digits
    PF_FLAG_CENTER_ADJUST = 0x020,      // split the padding, the smaller half left
    PF_FLAG_ADD_PERCENT = 0x040,        // append "%" to a float
    PF_FLAG_SHOW_OCTAL_LETTER = 0x080,  // the base-8 prefix is 0o rather than 0
    PF_FLAG_ALWAYS_DECIMAL = 0x100,     // ".0" after a float text without ".", "e" or "n"
    PF_FLAG_SEP_POS = 9,                // bits 9..16: the digit-group separator or 0
};

// Writes to the console (cooked: "\n" becomes "\r\n").
extern const zv_print_t zv_plat_print;
// Writes to whatever sys.stdout is.
extern const zv_print_t zv_sys_stdout_print;

// The sink of JSON output: containers printed with PRINT_JSON read their
// separators from it (item_separator between items and entries,
// key_separator between a key and its value).
struct zv_print_ext_t {
    zv_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// Writes a NUL-terminated string; answers its length.
int zv_print_str(const zv_print_t *print, const char *str);
// Writes str padded to width with fill (0 or ' ' for spaces; '0' continues
// the digit grouping of the separator in flags); answers the characters
// written.
int zv_print_strn(const zv_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);
// Writes an integer object (small or big) in base 2, 8, 10 or 16; base_char
// ('a' or 'A') selects the case of digits and prefix letters; prec is a
// minimum digit count (below 2: none).
int zv_print_zv_int(const zv_print_t *print, zv_obj_t x, unsigned base, char base_char, unsigned flags, char fill,
                    int width, int prec);
// The decimal text of a small int as the integer printer writes it: lead (a
// sign or nothing; null for none) before the digits of a non-negative value,
// "-" before those of a negative one. Written at the end of buf, which has
// room for a lead of 3, a sign and every digit of a small int (16 bytes are
// enough); answers the start and sets *len.
char *zv_small_int_decimal(char *buf, size_t buf_size, zv_int_t v, const char *lead, size_t *len);
// Writes a float in presentation fmt ('e', 'f', 'g' or their capitals).
int zv_print_float(const zv_print_t *print, zv_float_t f, char fmt, unsigned flags, char fill, int width, int prec);

// Directives: %% %c %s %q (interned string) %S (message text) %b (true or
// false) %d %u %x %X %p %P %e %f %g %E %F %G, with the flags " +-0", a width
// and a precision ("." digits or ".*"); one "l" modifier is skipped.
int zv_printf(const zv_print_t *print, const char *fmt, ...);
int zv_vprintf(const zv_print_t *print, const char *fmt, va_list args);
// The same for a message text, decompressed on the stack first.
int zv_cprintf(const zv_print_t *print, zv_rom_error_text_t fmt, ...);
int zv_vcprintf(const zv_print_t *print, zv_rom_error_text_t fmt, va_list args);

// Where the console writer sends text; the supervisor's console replaces it.
void plat_print_strn(const char *str, size_t len);
// Where sys.stdout's text goes (null: back to the console writer).
void zv_sys_stdout_set_writer(void (*writer)(const char *str, size_t len));

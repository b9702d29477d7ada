// The print sinks and the printf-style formatter.
//
// Directives: %% %c %s %q (interned string) %S (message text) %d %i %u %x
// %X %p %b (truth as True/False), with the flags " +-0", a width and a
// precision ("." digits or ".*"); one "l" modifier is skipped.
#include "py/print.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "py/qstr.h"

static const char pad_spaces[] = "                ";
static const char pad_common[] = "0000000000000000_000,00";
static_assert(sizeof(pad_spaces) - 1 == 16 && sizeof(pad_common) - 1 == 23);

int zv_print_str(const zv_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

static void emit_pad(const zv_print_t *print, const char *src, int chunk, int count) {
    while (count > 0) {
        int n = count < chunk ? count : chunk;
        print->print_strn(print->data, src, static_cast<size_t>(n));
        count -= n;
    }
}

int zv_print_strn(const zv_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width) {
    int pad = width - static_cast<int>(len);
    const char *src = pad_spaces;
    int chunk = 16;
    char one = fill;
    char sep = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    if (fill == 0 || fill == ' ') {
        src = pad_spaces;
    } else if (fill == '0' && sep == 0) {
        src = pad_common;
    } else if (fill == '0') {
        // Zero padding that continues the digit grouping: "000," or "0000_".
        int g = sep == ',' ? 4 : 5;
        int w = width;
        if (w % g == 0) {
            ++pad;
            ++w;
        }
        src = pad_common + (sep == ',' ? 20 - (w % g) : 16 - (w % g));
        chunk = g;
    } else {
        src = &one;
        chunk = 1;
    }
    int left = 0, right = 0;
    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left = pad / 2;
            right = pad - left;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    emit_pad(print, src, chunk, left);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    emit_pad(print, src, chunk, right);
    return left + static_cast<int>(len) + right;
}

// Formats an unsigned machine integer into the tail of buf; answers the start.
static char *format_uint(char *end, unsigned long v, unsigned base, char base_char) {
    char *p = end;
    do {
        unsigned d = static_cast<unsigned>(v % base);
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        v /= base;
    } while (v);
    return p;
}

static int print_int(const zv_print_t *print, long value, bool is_signed, unsigned base,
                     char base_char, unsigned flags, char fill, int width) {
    char buf[3 * sizeof(long) + 4];
    char *end = buf + sizeof(buf);
    bool neg = is_signed && value < 0;
    unsigned long mag = neg ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char *p = format_uint(end, mag, base, base_char);
    char sign = neg ? '-' : (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : 0;
    int n = 0;
    if (sign && (flags & PF_FLAG_PAD_AFTER_SIGN)) {
        n += zv_print_strn(print, &sign, 1, 0, 0, 0);
        width = width > 0 ? width - 1 : 0;
    } else if (sign) {
        *--p = sign;
    }
    return n + zv_print_strn(print, p, static_cast<size_t>(end - p), flags, fill, width);
}

int zv_vprintf(const zv_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, static_cast<size_t>(f - fmt));
            chrs += static_cast<int>(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'
        unsigned flags = 0;
        char fill = ' ';
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + (*fmt - '0');
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
                if (prec < 0) {
                    prec = 0;
                }
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
        }
        bool is_long = false;
        if (*fmt == 'l') {
            ++fmt;
            is_long = true;
        }
        if (*fmt == '\0') {
            break;
        }
        switch (*fmt) {
            case 'b':
                if (va_arg(args, int)) {
                    chrs += zv_print_strn(print, "True", 4, flags, fill, width);
                } else {
                    chrs += zv_print_strn(print, "False", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += zv_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += zv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'S': {
                zv_rom_error_text_t msg = va_arg(args, zv_rom_error_text_t);
                char buf[256];
                decompress(msg, buf);
                size_t len = strlen(buf);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += zv_print_strn(print, buf, len, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                size_t len = strlen(s);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += zv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'd':
            case 'i': {
                long v = is_long ? va_arg(args, long) : va_arg(args, int);
                chrs += print_int(print, v, true, 10, 'a', flags, fill, width);
                break;
            }
            case 'u': {
                unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                chrs += print_int(print, static_cast<long>(v), false, 10, 'a', flags, fill, width);
                break;
            }
            case 'x':
            case 'X': {
                unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                chrs += print_int(print, static_cast<long>(v), false, 16, *fmt == 'x' ? 'a' : 'A',
                                  flags, fill, width);
                break;
            }
            case 'p':
            case 'P': {
                uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                chrs += print_int(print, static_cast<long>(v), false, 16, *fmt == 'p' ? 'a' : 'A',
                                  flags, fill, width);
                break;
            }
            case '%':
                print->print_strn(print->data, "%", 1);
                ++chrs;
                break;
            default:
                // An unknown directive is written as it stands.
                print->print_strn(print->data, fmt, 1);
                ++chrs;
                break;
        }
        ++fmt;
    }
    return chrs;
}

int zv_printf(const zv_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = zv_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int zv_vcprintf(const zv_print_t *print, zv_rom_error_text_t fmt, va_list args) {
    size_t n = decompress_length(fmt);
    char buf[n];
    decompress(fmt, buf);
    return zv_vprintf(print, buf, args);
}

int zv_cprintf(const zv_print_t *print, zv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = zv_vcprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

// Until the console exists, the console writer goes to the process's
// standard output, cooked.
void plat_print_strn(const char *str, size_t len) {
    const char *start = str;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\n') {
            if (&str[i] > start) {
                (void)!write(1, start, static_cast<size_t>(&str[i] - start));
            }
            (void)!write(1, "\r\n", 2);
            start = &str[i + 1];
        }
    }
    if (start < str + len) {
        (void)!write(1, start, static_cast<size_t>(str + len - start));
    }
}

static void plat_print_strn_sink(void *data, const char *str, size_t len) {
    (void)data;
    plat_print_strn(str, len);
}

const zv_print_t zv_plat_print = {nullptr, plat_print_strn_sink};

// sys.stdout is the console until streams exist.
const zv_print_t zv_sys_stdout_print = {nullptr, plat_print_strn_sink};

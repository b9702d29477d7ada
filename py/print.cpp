// The print sinks, the padding routine, the printf-style formatter and the
// integer and float printers. Nothing here allocates except an integer
// object whose text exceeds its 16-byte stack buffer.
#include "py/print.h"

#include <cstring>
#include <unistd.h>

#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/qstr.h"

// Turns strings, numbers and printf-style formats into runs of characters and hands each run to
// the print_strn function of a zv_print_t, along with that object's data pointer. The formatter
// parses a directive into flags, fill, width and precision, converts the argument to text in a
// stack buffer, and lets zv_print_strn add the padding. Integer objects and floats have their own
// printers, which split off a sign or prefix when the fill must come after it. The returned counts
// include the padding and are computed here, since sinks report nothing back. The one piece of
// mutable state is the writer behind zv_sys_stdout_print, which can be swapped at run time.
static const char pad_spaces[] = "                ";
// Sixteen zeros for plain zero padding, then a tail from which chunks of
// "000," (comma) or "0000_" (underscore) repeat in any phase.
static const char pad_common[] = "0000000000000000_000,00";
// The offsets 16 and 20 used by zv_print_strn point at the "_" and the "," in pad_common, so a
// change to the table's layout must change them too.
static_assert(sizeof(pad_spaces) - 1 == 16 && sizeof(pad_common) - 1 == 23);

// An empty string does not reach the sink at all; the result is 0.
int zv_print_str(const zv_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

// Every chunk restarts at src, so a pattern repeats with period chunk, and src must have at least
// chunk readable characters. A count of zero or less writes nothing.
static void emit_pad(const zv_print_t *print, const char *src, int chunk, int count) {
    while (count > 0) {
        int n = count < chunk ? count : chunk;
        print->print_strn(print->data, src, static_cast<size_t>(n));
        count -= n;
    }
}

// Width is a minimum: longer text is written whole, with no padding. The text needs no terminator,
// because len alone bounds it. The result counts text and padding together.
int zv_print_strn(const zv_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int pad = width - static_cast<int>(len);
    const char *src = pad_spaces;
    int chunk = 16;
    // A fill without a table is written one character at a time from this copy, which gives
    // emit_pad an address to read.
    char one = fill;
    // The digit separator travels inside flags, as a character stored from bit PF_FLAG_SEP_POS up;
    // 0 means no grouping.
    char sep = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    if (fill == 0 || fill == ' ') {
        src = pad_spaces;
    } else if (fill == '0' && sep == 0) {
        src = pad_common;
    } else if (fill == '0') {
        // Zero padding that continues the digit grouping: chunks of one
        // group ("000," or "0000_") starting at the phase the width gives.
        // A width that is a whole number of groups gets one more zero, so
        // the text never starts with a separator.
        int g = sep == ',' ? 4 : 5;
        int w = width;
        if (w % g == 0) {
            ++pad;
            ++w;
        }
        // Starts the table so that the last pad character lands right before the text in the
        // correct phase. For "123" with "," and width 8, the width is a multiple of 4, so w
        // becomes 9 and pad 6; 9 % 4 is 1, the start is offset 19, the chunk is "0,00", and the
        // field reads "0,000,123".
        src = pad_common + (sep == ',' ? 20 - (w % g) : 16 - (w % g));
        chunk = g;
    } else {
        src = &one;
        chunk = 1;
    }
    int left = 0;
    int right = 0;
    if (pad > 0) {
        // Centring wins over left adjustment when both flags are set. An odd surplus puts the
        // extra character on the right: 5 becomes 2 on the left and 3 on the right.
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

// ---------------------------------------------------------------------------
// Numbers

// Digits padded to width. Zero padding continues the digit grouping; the
// padding tables of zv_print_strn assume groups of three digits for ","
// and four for "_", so the groups of the other combinations (decimal with
// "_", other bases with ",") are laid out here instead.
static int print_digits(const zv_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width,
                        unsigned base) {
    char sep = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    // Decimal digits group by three and other bases by four, while the tables tie the group size
    // to the separator. Only when the two sizes differ is the loop below needed.
    int group = base == 10 ? 3 : 4;
    int table_group = sep == ',' ? 3 : 4;
    int pad = width - static_cast<int>(len);
    if (fill != '0' || sep == 0 || group == table_group || pad <= 0 ||
        (flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST))) {
        return zv_print_strn(print, str, len, flags, fill, width);
    }
    // Position r from the right end of the field holds a separator when it
    // is a multiple of group + 1; a field starting with one gets a zero more.
    int g = group + 1;
    // For decimal "123" with "_" and width 8, g is 4, so w becomes 9 and pad 6. The loop visits
    // positions 9 down to 4 and puts "_" at 8 and 4, giving "0_000_123".
    int w = width;
    if (w % g == 0) {
        ++pad;
        ++w;
    }
    // Padding is collected in a small buffer and flushed when full, so that the sink gets runs
    // instead of single characters, whatever the width.
    char chunk[16];
    int n = 0;
    for (int i = 0; i < pad; ++i) {
        chunk[n++] = (w - i) % g == 0 ? sep : '0';
        if (n == static_cast<int>(sizeof(chunk))) {
            print->print_strn(print->data, chunk, static_cast<size_t>(n));
            n = 0;
        }
    }
    if (n > 0) {
        print->print_strn(print->data, chunk, static_cast<size_t>(n));
    }
    print->print_strn(print->data, str, len);
    return pad + static_cast<int>(len);
}

// Writes the digits backwards from the end of buf, so the result starts somewhere inside buf and
// has no terminator; *len gives its size. The caller must provide enough room for the digits plus
// the sign or lead, as nothing is checked here. A negative value gets "-" and lead is ignored;
// otherwise a non-null lead goes in front.
char *zv_small_int_decimal(char *buf, size_t buf_size, zv_int_t v, const char *lead, size_t *len) {
    char *end = buf + buf_size;
    char *p = end;
    // Negating in unsigned arithmetic keeps the most negative value defined, where -v would
    // overflow.
    zv_uint_t u = v < 0 ? 0 - static_cast<zv_uint_t>(v) : static_cast<zv_uint_t>(v);
    // The body runs once before the test, so 0 still yields the digit "0".
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) {
        *--p = '-';
    } else if (lead != nullptr) {
        size_t n = strlen(lead);
        p -= n;
        memcpy(p, lead, n);
    }
    *len = static_cast<size_t>(end - p);
    return p;
}

int zv_print_zv_int(const zv_print_t *print, zv_obj_t x, unsigned base, char base_char, unsigned flags, char fill,
                    int width, int prec) {
    // A small int in decimal with no sign, prefix, grouping, precision or
    // fill after the sign: its digits (with "-" when negative) in one field,
    // which is where the steps below arrive for it.
    if (zv_obj_is_small_int(x) && base == 10 && prec <= 1 &&
        (flags & (PF_FLAG_SHOW_SIGN | PF_FLAG_SPACE_SIGN | PF_FLAG_SHOW_PREFIX | PF_FLAG_PAD_AFTER_SIGN |
                  (0xffu << PF_FLAG_SEP_POS))) == 0) {
        char digits[16];
        size_t n;
        const char *text = zv_small_int_decimal(digits, sizeof(digits), zv_obj_small_int_value(x), nullptr, &n);
        return zv_print_strn(print, text, n, flags, fill, width);
    }
    if (!zv_obj_is_small_int(x) && !zv_obj_is_exact_type(x, &zv_type_int)) {
        x = zv_obj_new_int(zv_obj_get_int(x));
    }
    bool neg = zv_obj_int_sign(x) < 0;
    char sign = neg                          ? '-'
                : (flags & PF_FLAG_SHOW_SIGN)  ? '+'
                : (flags & PF_FLAG_SPACE_SIGN) ? ' '
                                               : '\0';
    bool upper = base_char == 'A';
    char prefix[3] = {0, 0, 0};
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            prefix[0] = '0';
            prefix[1] = upper ? 'B' : 'b';
        } else if (base == 8) {
            prefix[0] = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                prefix[1] = upper ? 'O' : 'o';
            }
        } else if (base == 16) {
            prefix[0] = '0';
            prefix[1] = upper ? 'X' : 'x';
        }
    }
    int prefix_len = static_cast<int>(strlen(prefix));
    int sign_len = sign != '\0' ? 1 : 0;
    // Zero fill alone does the work of a precision: the field is made wide
    // enough for the sign, the prefix and prec digits.
    if (!(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > 1 && prec + sign_len + prefix_len > width) {
            width = prec + sign_len + prefix_len;
        }
        prec = -1;
    }
    char comma = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    int len = 0;
    // Decimal text of a small int without grouping is written here directly
    // (the general conversion works through a big-integer copy).
    bool small_decimal = zv_obj_is_small_int(x) && base == 10 && comma == 0;
    static_assert(sizeof(stack_buf) >= 3 + 1 + 10, "lead, sign and the digits of a small int");
    if (!(flags & PF_FLAG_PAD_AFTER_SIGN)) {
        // One field: the conversion writes "-" itself, and the "+" or " "
        // of a non-negative value goes in front of the prefix.
        char lead[4] = {0, 0, 0, 0};
        size_t k = 0;
        if (sign != '\0' && sign != '-') {
            lead[k++] = sign;
        }
        memcpy(lead + k, prefix, static_cast<size_t>(prefix_len));
        char *str = small_decimal
                        ? zv_small_int_decimal(stack_buf, sizeof(stack_buf), zv_obj_small_int_value(x), lead, &fmt_size)
                        : zv_obj_int_formatted(&buf, &buf_size, &fmt_size, x, static_cast<int>(base), lead, base_char,
                                               comma);
        len = zv_print_strn(print, str, fmt_size, flags, fill, width);
    } else {
        char *str = small_decimal
                        ? zv_small_int_decimal(stack_buf, sizeof(stack_buf), zv_obj_small_int_value(x), nullptr, &fmt_size)
                        : zv_obj_int_formatted(&buf, &buf_size, &fmt_size, x, static_cast<int>(base), nullptr,
                                               base_char, comma);
        if (*str == '-') {
            ++str;
            --fmt_size;
        }
        if (prec > 1) {
            // Surplus width as spaces outside, digits zero-padded to prec.
            int digits = static_cast<int>(fmt_size) > prec ? static_cast<int>(fmt_size) : prec;
            int surplus = width - (digits + sign_len + prefix_len);
            if (surplus > 0 && !(flags & PF_FLAG_LEFT_ADJUST)) {
                len += zv_print_strn(print, "", 0, 0, ' ', surplus);
            }
            if (sign_len) {
                len += zv_print_strn(print, &sign, 1, 0, ' ', 0);
            }
            len += zv_print_strn(print, prefix, static_cast<size_t>(prefix_len), 0, ' ', 0);
            len += zv_print_strn(print, str, fmt_size, 0, '0', prec);
            if (surplus > 0 && (flags & PF_FLAG_LEFT_ADJUST)) {
                len += zv_print_strn(print, "", 0, 0, ' ', surplus);
            }
        } else {
            // Sign and prefix first, the fill between them and the digits.
            if (sign_len) {
                len += zv_print_strn(print, &sign, 1, 0, ' ', 0);
            }
            len += zv_print_strn(print, prefix, static_cast<size_t>(prefix_len), 0, ' ', 0);
            len += print_digits(print, str, fmt_size, flags, fill, width - sign_len - prefix_len, base);
        }
    }
    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

int zv_print_float(const zv_print_t *print, zv_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    // The formatter is told of 32 bytes; the four extra ones hold a possible ".0", a "%" and the
    // terminator.
    char buf[36];
    char sign = (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : '\0';
    size_t len = static_cast<size_t>(zv_format_float(f, buf, 32, fmt, prec, sign));
    // Text with a point, an exponent or the "n" of inf and nan is left alone, so 3 becomes "3.0"
    // while "inf" stays as it is.
    if ((flags & PF_FLAG_ALWAYS_DECIMAL) && strpbrk(buf, ".en") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';
    // The sign characters "+", "-" and space all sort below "0", so this test detects a leading
    // sign. For -1.5 with zero fill and width 6, "-" goes out first and "1.5" fills the other 5
    // places, giving "-001.5".
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        // The sign as its own field, the fill after it.
        int n = zv_print_strn(print, buf, 1, 0, ' ', 0);
        return n + zv_print_strn(print, buf + 1, len - 1, flags, fill, width - 1);
    }
    return zv_print_strn(print, buf, len, flags, fill, width);
}

// Formats an unsigned machine integer into the tail of a buffer; answers
// the start.
static char *format_uint(char *end, unsigned long v, unsigned base, char base_char) {
    char *p = end;
    // Runs at least once, so 0 gives "0". Digits from ten up count on from base_char: with 'a',
    // eleven becomes 'b'.
    do {
        unsigned d = static_cast<unsigned>(v % base);
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        v /= base;
    } while (v);
    return p;
}

// Takes the magnitude and the sign apart, so the whole unsigned long range works with either sign.
// With PF_FLAG_PAD_AFTER_SIGN the sign goes out first and takes one place of the width: -42 with
// zero fill and width 5 prints "-" and then "0042".
static int print_int(const zv_print_t *print, unsigned long mag, bool neg, unsigned base, char base_char,
                     unsigned flags, char fill, int width) {
    // Three characters per byte cover the digits in the bases used here, 10 and 16, and the rest
    // leaves room for a sign.
    char buf[3 * sizeof(long) + 4];
    char *end = buf + sizeof(buf);
    char *p = format_uint(end, mag, base, base_char);
    char sign = neg ? '-' : (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : '\0';
    int n = 0;
    if (sign && (flags & PF_FLAG_PAD_AFTER_SIGN)) {
        n += zv_print_strn(print, &sign, 1, 0, ' ', 0);
        width = width > 0 ? width - 1 : 0;
    } else if (sign) {
        *--p = sign;
    }
    return n + zv_print_strn(print, p, static_cast<size_t>(end - p), flags, fill, width);
}

// ---------------------------------------------------------------------------
// The formatter

int zv_vprintf(const zv_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    // Each round writes the literal text up to the next "%" in one piece, then handles one
    // directive. The arguments must match the directives in type and order, because va_arg cannot
    // check them.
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
        // Flags may come in any order and may repeat. A "0" here is a flag, so the width starts at
        // the first digit from 1 to 9: "%08x" means zero fill and width 8.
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
        // -1 means no precision was given, which differs from 0: "%.0s" prints no characters,
        // while "%s" prints the whole string. A "." without digits counts as 0.
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                // The precision argument is consumed before the value it applies to. A negative
                // one is taken as 0, unlike in the C library, where it counts as absent.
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
        // A format that ends inside a directive stops here, before the loop could step past the
        // terminator.
        if (*fmt == '\0') {
            break;
        }
        switch (*fmt) {
            case 'b':
                // Here "b" prints a truth value as a word, not a number in binary.
                if (va_arg(args, int)) {
                    chrs += zv_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += zv_print_strn(print, "false", 5, flags, fill, width);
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
                // For text directives the precision is an upper limit on the length; a shorter
                // text is not extended by it.
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += zv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'S': {
                zv_rom_error_text_t msg = va_arg(args, zv_rom_error_text_t);
                // The length includes the terminator, hence n - 1 for the text. The buffer lives
                // on the stack, so a longer message costs more stack.
                size_t n = decompress_length(msg);
                char buf[n];
                decompress(msg, buf);
                size_t len = n - 1;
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
                // The length is taken before the precision is applied, so the string must be
                // terminated even when a precision limits what is printed.
                size_t len = strlen(s);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += zv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'd':
            case 'i': {
                // The "l" modifier decides how wide an argument is read. A mismatch with what the
                // caller passed would also disturb the arguments after it.
                long v = is_long ? va_arg(args, long) : va_arg(args, int);
                // Subtracting from 0ul gives the right magnitude for the smallest long too, which
                // has no positive counterpart.
                unsigned long mag = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
                chrs += print_int(print, mag, v < 0, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                unsigned base = *fmt == 'u' ? 10 : 16;
                chrs += print_int(print, v, false, base, *fmt == 'X' ? 'A' : 'a', flags, fill, width);
                break;
            }
            case 'p':
            case 'P': {
                uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                chrs += zv_print_strn(print, "0x", 2, flags, fill, width);
                chrs += print_int(print, v, false, 16, *fmt == 'p' ? 'a' : 'A', 0, ' ', 0);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // Floating arguments arrive as double through the variadic promotion rules and are
                // narrowed to zv_float_t before printing.
                double d = va_arg(args, double);
                chrs += zv_print_float(print, static_cast<zv_float_t>(d), *fmt, flags, fill, width, prec);
                break;
            }
            case '%':
                // A literal percent sign takes no argument and ignores flags, width and precision.
                print->print_strn(print->data, "%", 1);
                ++chrs;
                break;
            default:
                // Format strings are constants of the system; an unknown
                // directive is written as it stands.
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

// Expands the compressed format into a stack buffer, which has to live until zv_vprintf returns
// because the format is read from it throughout.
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

// ---------------------------------------------------------------------------
// Sinks

// Until the console exists, the console writer goes to the process's
// standard output, cooked.
void plat_print_strn(const char *str, size_t len) {
    // Marks the first character not yet written. "a\nb" goes out as "a", then a carriage return
    // and line feed, then "b" after the loop.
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
    // Writes what follows the last newline; text that ends in a newline leaves nothing to do here.
    if (start < str + len) {
        (void)!write(1, start, static_cast<size_t>(str + len - start));
    }
}

static void plat_print_strn_sink(void *data, const char *str, size_t len) {
    (void)data;
    plat_print_strn(str, len);
}

const zv_print_t zv_plat_print = {nullptr, plat_print_strn_sink};

// sys.stdout is the console until streams exist; the host runner sends it
// to the process's standard output instead, uncooked.
static void (*sys_stdout_writer)(const char *str, size_t len) = plat_print_strn;

// Takes effect at once for every user of zv_sys_stdout_print, since its sink reads the pointer on
// each call. Passing null restores the console writer. zv_plat_print is not affected.
void zv_sys_stdout_set_writer(void (*writer)(const char *str, size_t len)) {
    sys_stdout_writer = writer != nullptr ? writer : plat_print_strn;
}

static void sys_stdout_sink(void *data, const char *str, size_t len) {
    (void)data;
    sys_stdout_writer(str, len);
}

const zv_print_t zv_sys_stdout_print = {nullptr, sys_stdout_sink};

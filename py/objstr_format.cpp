// The str.format engine: "{name!conversion:format}" fields with fields
// nested inside their formats, automatic and manual numbering, keyword
// fields, and the number and string presentations a field's format asks for.
#include <cstring>

#include "py/map.h"
#include "py/objstr.h"
#include "py/objstr_internal.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// Turns a format string and its arguments into text in one left-to-right pass.
// zv_obj_str_format_helper copies literal runs, splits each field into name, conversion and
// format, and picks the argument. parse_field_format decodes the format into a field_format_t, and
// format_field writes the argument through the integer, float or padded-text printers. Output
// gathers in one growable buffer, which zv_obj_str_format turns into an object of the receiver's
// type. The automatic-field counter is shared by pointer with the recursive calls for nested
// fields, so an argument is taken before its field's format is expanded.
constexpr bool is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// strchr also matches the terminating NUL, so without the first test the '\0' that peek returns at
// the end of a format would pass as a type.
inline bool is_type(char c) { return c != '\0' && strchr("bcdeEfFgGnosxX%", c) != nullptr; }

// Bools count as integers, so True under "{:5}" goes to the integer printer; a bare "{}" never
// reaches this test.
bool looks_integer(zv_obj_t o) {
    return zv_obj_is_small_int(o) || o == zv_const_false || o == zv_const_true ||
           zv_obj_is_exact_type(o, &zv_type_int);
}

bool looks_numeric(zv_obj_t o) {
    return looks_integer(o) || zv_obj_is_float(o);
}

ZV_NORETURN void raise_unmatched(char brace) {
    zv_raise_ValueError_varg(ZV_ERROR_TEXT("unmatched '%c' in format"), brace);
}

ZV_NORETURN void raise_unknown_code(char type, qstr kind) {
    zv_raise_ValueError_varg(ZV_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type, kind);
}

// A field's parsed format: [[fill]align][sign][#][0][width][,_][.precision][type].
struct field_format_t {
    // Zero in fill, align, sign or type means "not given", which lets format_field tell an
    // explicit choice from one it has to default.
    char fill = 0;
    char align = 0;
    char sign = 0;
    char type = 0;
    bool zero = false;  // a "0" before the width
    int width = 0;
    // -1 means no precision, because 0 is a real one: "{:.0}" cuts a str to nothing.
    int precision = -1;
    unsigned flags = 0;
};

// Consumes the options strictly in order, each one optional, and advances s past what it
// recognises. The caller supplies a fresh ff, since options that are absent leave their fields
// untouched.
void parse_field_format(const char *s, const char *stop, field_format_t *ff) {
    // Reading at or past stop yields '\0', which matches no option, so the tests below need no
    // bounds checks of their own.
    auto peek = [&](size_t k) -> char { return k < static_cast<size_t>(stop - s) ? s[k] : '\0'; };
    if (is_align(peek(0))) {
        ff->align = *s++;
    } else if (s < stop && is_align(peek(1))) {
        // For "*>8" the first character is no alignment but the second is, so '*' becomes the fill
        // and '>' the alignment.
        ff->fill = *s++;
        ff->align = *s++;
    }
    char c = peek(0);
    if (c == '+' || c == '-' || c == ' ') {
        if (c == '+') {
            ff->flags |= PF_FLAG_SHOW_SIGN;
        } else if (c == ' ') {
            ff->flags |= PF_FLAG_SPACE_SIGN;
        }
        ff->sign = c;
        ++s;
    }
    if (peek(0) == '#') {
        ff->flags |= PF_FLAG_SHOW_PREFIX;
        ++s;
    }
    // The zero is only noted, not consumed: it stays as the leading digit of the width, so "08"
    // gives zero = true and width 8.
    if (peek(0) == '0') {
        ff->zero = true;
    }
    ff->width = zv_str_parse_decimal(&s, stop);
    c = peek(0);
    if (c == ',' || c == '_') {
        // The separator's own character code travels inside the flags, shifted to PF_FLAG_SEP_POS,
        // and so reaches the number printers without a parameter of its own.
        ff->flags |= static_cast<unsigned>(static_cast<uint8_t>(c)) << PF_FLAG_SEP_POS;
        ++s;
    }
    if (peek(0) == '.') {
        ++s;
        ff->precision = zv_str_parse_decimal(&s, stop);
    }
    if (is_type(peek(0))) {
        ff->type = *s++;
    }
    // Anything left over was out of order or unknown: "d5" stops after the type with "5"
    // remaining, and "5q" stops at 'q'.
    if (s < stop) {
        zv_raise_ValueError(ZV_ERROR_TEXT("invalid format specifier"));
    }
}

// Writes one argument under its parsed format.
void format_field(const zv_print_t *print, zv_obj_t arg, field_format_t *ff) {
    // A number or text inside an instance of a Python subclass is formatted
    // as that number or text.
    arg = zv_obj_native_arg(arg, nullptr);
    bool numeric = looks_numeric(arg);
    // This has to run before the general defaults below, which would make fill and align look
    // explicitly set. With "05", 42 gets fill '0' and align '=' and prints as 00042, and -42 as
    // -0042. The str "ab" takes only the fill, then defaults to left alignment, giving "ab000".
    if (ff->zero) {
        // "0" before the width: zero fill, and sign-aware padding for numbers.
        if (ff->fill == 0) {
            ff->fill = '0';
        }
        if (ff->align == 0 && numeric) {
            ff->align = '=';
        }
    }
    if (ff->align == 0) {
        ff->align = numeric ? '>' : '<';
    }
    if (ff->fill == 0) {
        ff->fill = ' ';
    }
    // Checked ahead of the argument's type, so "{:+s}" reports the sign even when the argument is
    // a number.
    if (ff->sign != 0) {
        if (ff->type == 's') {
            zv_raise_ValueError(ZV_ERROR_TEXT("sign not allowed in string format specifier"));
        }
        if (ff->type == 'c') {
            zv_raise_ValueError(ZV_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
    }
    unsigned flags = ff->flags;
    switch (ff->align) {
        case '<':
            flags |= PF_FLAG_LEFT_ADJUST;
            break;
        case '=':
            flags |= PF_FLAG_PAD_AFTER_SIGN;
            break;
        case '^':
            flags |= PF_FLAG_CENTER_ADJUST;
            break;
        // '>' sets no flag, as right alignment is what the printers do without one.
        default:
            break;
    }
    char fill = ff->fill;
    int width = ff->width;
    char type = ff->type;

    // Integer presentations return from inside the switch. Only the float types break out to the
    // block below, and 's' on an integer is an unknown code.
    if (looks_integer(arg)) {
        switch (type) {
            case 'b':
                zv_print_zv_int(print, arg, 2, 'a', flags, fill, width, 0);
                return;
            case 'c': {
                zv_int_t code = zv_obj_get_int(arg);
                if (static_cast<zv_uint_t>(code) > 0x10ffff) {
                    zv_raise_ValueError(ZV_ERROR_TEXT("chr() arg not in range(0x110000)"));
                }
                uint8_t enc[4];
                size_t n = utf8_encode(static_cast<unichar>(code), enc);
                // The width counts code points here, so a character of several bytes still takes
                // one column of the padding.
                zv_str_print_padded(print, enc, n, true, flags, fill, width);
                return;
            }
            case '\0':
            case 'n':
            case 'd':
                zv_print_zv_int(print, arg, 10, 'a', flags, fill, width, 0);
                return;
            case 'o':
                if (flags & PF_FLAG_SHOW_PREFIX) {
                    flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                }
                zv_print_zv_int(print, arg, 8, 'a', flags, fill, width, 0);
                return;
            case 'x':
            case 'X':
                zv_print_zv_int(print, arg, 16, type == 'x' ? 'a' : 'A', flags, fill, width, 0);
                return;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                break;  // integers print through the float presentations
            default:
                raise_unknown_code(type, zv_obj_get_type_qstr(arg));
        }
    }

    // Reached by floats, and by integers with a float type such as "{:.2f}". An integer without a
    // type has already been printed in decimal, so the 'g' default applies to floats alone.
    if (numeric) {
        if (type == '\0' || type == 'n') {
            type = 'g';
        }
        switch (type) {
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                zv_print_float(print, zv_obj_get_float(arg), type, flags, fill, width, ff->precision);
                return;
            case '%':
                flags |= PF_FLAG_ADD_PERCENT;
                // The value is scaled and printed in fixed notation, with the flag asking for the
                // sign at the end: 0.5 under ".1%" becomes 50.0%.
                zv_print_float(print, zv_obj_get_float(arg) * 100.0f, 'f', flags, fill, width, ff->precision);
                return;
            default:
                raise_unknown_code(type, zv_obj_get_type_qstr(arg));
        }
    }

    // Anything else must be a string.
    if (ff->align == '=') {
        zv_raise_ValueError(ZV_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    // None or a list under "{:>8}" raises here; "{!s:>8}" works, because the conversion has
    // already made the argument a str.
    if (!zv_obj_is_str(arg)) {
        zv_obj_str_raise_implicit_conversion(arg);
    }
    if (type != '\0' && type != 's') {
        raise_unknown_code(type, zv_obj_get_type_qstr(arg));
    }
    size_t len;
    const uint8_t *data = zv_obj_str_get_data_no_check(arg, &len);
    if (ff->precision >= 0) {
        // Precision cuts by code points, never inside a character: ".2" on "héllo" keeps "hé",
        // which is 3 bytes.
        len = zv_str_prefix_bytes(data, len, static_cast<size_t>(ff->precision), true);
    }
    zv_str_print_padded(print, data, len, true, flags, fill, width);
}

}  // namespace

vstr_t zv_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args, const zv_obj_t *args,
                                zv_map_t *kwargs) {
    vstr_t vstr;
    zv_print_t print;
    // Room for the format's own text and a little more, so that a short
    // result is written without growing the buffer.
    size_t fmt_len = static_cast<size_t>(top - str);
    vstr_init_print(&vstr, fmt_len < 240 ? fmt_len + 16 : 256, &print);

    // Each pass handles one literal run plus the brace construct after it. Every continue leaves
    // str on the last character consumed, the closing or second brace, and the loop's own ++str
    // steps over it.
    for (; str < top; ++str) {
        // Literal text up to the next brace, in one piece.
        const char *run = str;
        while (str < top && *str != '{' && *str != '}') {
            ++str;
        }
        if (str > run) {
            vstr_add_strn(&vstr, run, static_cast<size_t>(str - run));
        }
        if (str >= top) {
            break;
        }
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(&vstr, '}');
                ++str;
                continue;
            }
            raise_unmatched('}');
        }
        // *str == '{'
        ++str;
        if (str < top && *str == '{') {
            vstr_add_byte(&vstr, '{');
            continue;
        }

        // {[name][!conversion][:format]}
        const char *field_name = nullptr;
        const char *field_name_top = nullptr;
        char conversion = '\0';
        const char *field_fmt = nullptr;
        const char *field_fmt_top = nullptr;
        // A missing name leaves field_name null, which later selects automatic numbering.
        if (str < top && *str != '}' && *str != '!' && *str != ':') {
            field_name = str;
            while (str < top && *str != '}' && *str != '!' && *str != ':') {
                ++str;
            }
            field_name_top = str;
        }
        if (str < top && *str == '!') {
            ++str;
            if (str < top && (*str == 'r' || *str == 's')) {
                conversion = *str++;
            } else {
                zv_raise_ValueError(ZV_ERROR_TEXT("bad conversion specifier"));
            }
        }
        if (str < top && *str == ':') {
            ++str;
            // "{:}" is the same as "{}"; the format may hold nested
            // fields, whose braces are counted.
            if (str < top && *str != '}') {
                field_fmt = str;
                int nest = 0;
                // nest drops only on a closing brace, and the field ends when it goes below zero.
                // In "{:>{}}" the inner pair takes it to 1 and back to 0, and the last brace to
                // -1, leaving ">{}" as the format. If the text runs out first, the check below
                // reports the unmatched '{'.
                for (; str < top; ++str) {
                    if (*str == '{') {
                        ++nest;
                    } else if (*str == '}' && --nest < 0) {
                        break;
                    }
                }
                field_fmt_top = str;
            }
        }
        if (str >= top) {
            raise_unmatched('{');
        }
        // Only text after a conversion can lead here, as in "{!rx}": the name and format scans
        // stop at a brace or at the end.
        if (*str != '}') {
            zv_raise_ValueError(ZV_ERROR_TEXT("expected ':' after format specifier"));
        }

        // The argument.
        zv_obj_t arg;
        if (field_name != nullptr) {
            if (*field_name >= '0' && *field_name <= '9') {
                // Zero means that no automatic field has been used yet, so numbering may still
                // start. "{}{0}" fails because the first field raised the counter to 1. Keyword
                // fields leave the counter alone and mix with either style.
                if (*arg_i > 0) {
                    zv_raise_ValueError(
                        ZV_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
                }
                int index = zv_str_parse_decimal(&field_name, field_name_top);
                // args[0] is the format string's slot, so n_args - 1 is the number of positional
                // arguments; n_args must be at least 1 or the subtraction wraps. An index too
                // large for an int saturates and fails here as well.
                if (static_cast<size_t>(index) >= n_args - 1) {
                    zv_raise_IndexError_varg(ZV_ERROR_TEXT("%q index out of range"), static_cast<qstr>(ZV_QSTR_tuple));
                }
                arg = args[index + 1];
                *arg_i = -1;
            } else {
                const char *lookup = field_name;
                // The key ends at '.' or '['. Since the lookup comes before the test for leftover
                // text, "{a.b}" with no argument a raises KeyError rather than
                // NotImplementedError.
                while (lookup < field_name_top && *lookup != '.' && *lookup != '[') {
                    ++lookup;
                }
                zv_obj_t key = zv_obj_new_str(field_name, static_cast<size_t>(lookup - field_name));
                field_name = lookup;
                zv_map_elem_t *elem = kwargs == nullptr ? nullptr : zv_map_lookup(kwargs, key, ZV_MAP_LOOKUP);
                if (elem == nullptr) {
                    zv_raise_type_arg(&zv_type_KeyError, key);
                }
                arg = elem->value;
            }
            if (field_name < field_name_top) {
                zv_raise_NotImplementedError(ZV_ERROR_TEXT("attributes not supported"));
            }
        } else {
            if (*arg_i < 0) {
                zv_raise_ValueError(
                    ZV_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
            }
            // The counter is known to be non-negative here, so the cast cannot turn -1 into a huge
            // index.
            if (static_cast<size_t>(*arg_i) >= n_args - 1) {
                zv_raise_IndexError_varg(ZV_ERROR_TEXT("%q index out of range"), static_cast<qstr>(ZV_QSTR_tuple));
            }
            arg = args[*arg_i + 1];
            ++*arg_i;
        }

        // With a conversion, or without a format, the argument is
        // printed first.
        if (conversion != '\0' || field_fmt == nullptr) {
            zv_print_kind_t kind = conversion == 'r' ? PRINT_REPR : PRINT_STR;
            if (field_fmt == nullptr) {
                // With an interrupt pending, even these simple arguments go through
                // zv_obj_print_helper.
                if (kind == PRINT_STR && !zv_keyboard_interrupt_pending()) {
                    // The two commonest arguments are written here directly,
                    // as their printers write them.
                    if (zv_obj_is_qstr(arg) || zv_obj_is_exact_type(arg, &zv_type_str)) {
                        size_t len;
                        const uint8_t *text = zv_obj_str_get_data_no_check(arg, &len);
                        vstr_add_strn(&vstr, reinterpret_cast<const char *>(text), len);
                        continue;
                    }
                    if (zv_obj_is_small_int(arg)) {
                        char digits[16];
                        size_t len;
                        const char *text =
                            zv_small_int_decimal(digits, sizeof(digits), zv_obj_small_int_value(arg), nullptr, &len);
                        vstr_add_strn(&vstr, text, len);
                        continue;
                    }
                }
                zv_obj_print_helper(&print, arg, kind);
                continue;
            }
            vstr_t arg_vstr;
            zv_print_t arg_print;
            vstr_init_print(&arg_vstr, 16, &arg_print);
            zv_obj_print_helper(&arg_print, arg, kind);
            arg = zv_obj_new_str_from_vstr(&arg_vstr);
        }

        // The field's format is itself a format string. One without braces
        // (no "{", and so no "}" either, which would have ended it) formats
        // as its own text, so it is parsed where it stands.
        zv_cstack_check();
        // Declared per field, so that no option carries over from the field before.
        field_format_t ff;
        if (memchr(field_fmt, '{', static_cast<size_t>(field_fmt_top - field_fmt)) == nullptr) {
            parse_field_format(field_fmt, field_fmt_top, &ff);
        } else {
            // The nested call continues the same count: for "{:>{}}" with ("ab", 5), "ab" was
            // taken as argument 0, the inner field takes 5, and the expanded ">5" yields "   ab".
            vstr_t fmt_vstr = zv_obj_str_format_helper(field_fmt, field_fmt_top, arg_i, n_args, args, kwargs);
            parse_field_format(fmt_vstr.buf, fmt_vstr.buf + fmt_vstr.len, &ff);
            // ff holds only characters and numbers, no pointers into this text, so the buffer can
            // go before the field is written.
            vstr_clear(&fmt_vstr);
        }
        format_field(&print, arg, &ff);
    }
    return vstr;
}

zv_obj_t zv_obj_str_format(size_t n_args, const zv_obj_t *args, zv_map_t *kwargs) {
    zv_obj_t self = zv_str_native_self(args[0]);
    const zv_obj_type_t *type = zv_obj_get_type(self);
    size_t len;
    const char *data = reinterpret_cast<const char *>(zv_str_self_data(self, &len));
    int arg_i = 0;
    // args is passed whole, with the format string still in slot 0, as the engine's index
    // arithmetic expects.
    vstr_t vstr = zv_obj_str_format_helper(data, data + len, &arg_i, n_args, args, kwargs);
    // data points into self's bytes and does not keep them alive by itself, so self must stay
    // visible until the engine has finished reading.
    zv_str_keep_alive(self);
    return zv_obj_new_str_type_from_vstr(type, &vstr);
}

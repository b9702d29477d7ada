// The %-formatting engine of str and bytes: fmt % args.
#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objstr_internal.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Whether o is a tuple (or a type built on the tuple's iteration), whose
// items are the arguments.
bool is_tuple_like(zv_obj_t o) {
    // The slot test has to come first, because the iter slot is read only when the type has one.
    // The flag test then leaves just the types whose slot takes part as a plain getiter function,
    // so comparing it with the tuple's function is meaningful.
    const zv_obj_type_t *type = zv_obj_get_type(o);
    return ZV_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & ZV_TYPE_FLAG_ITER_MASK) &&
           ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, getiter) == zv_obj_tuple_getiter;
}

// Used only by %c. The booleans are tested by identity, so True and False count as the codes 1 and
// 0.
bool looks_integer(zv_obj_t o) {
    return zv_obj_is_small_int(o) || o == zv_const_false || o == zv_const_true ||
           zv_obj_is_exact_type(o, &zv_type_int);
}

// The integer a decimal directive prints: a float is truncated first.
zv_obj_t arg_as_int(zv_obj_t arg) {
    if (zv_obj_is_float(arg)) {
        return zv_obj_new_int_from_float(zv_obj_float_get(arg));
    }
    return arg;
}

ZV_NORETURN void raise_incomplete_format(void) {
    zv_raise_ValueError(ZV_ERROR_TEXT("incomplete format"));
}

ZV_NORETURN void raise_not_enough_args(void) {
    zv_raise_TypeError(ZV_ERROR_TEXT("format string needs more arguments"));
}

ZV_NORETURN void raise_needs_int_or_char(void) {
    zv_raise_TypeError(ZV_ERROR_TEXT("%%c needs int or char"));
}

// A width or precision taken from the next argument ("*").
zv_int_t star_arg(size_t n_args, const zv_obj_t *args, size_t *arg_i) {
    // The count is checked before args is read, and the index moves on afterwards, so the value to
    // be formatted is the argument after the star's. With args (5, 42), "%*d" takes 5 as the width
    // and 42 as the number.
    if (*arg_i >= n_args) {
        raise_not_enough_args();
    }
    return zv_obj_get_int(args[(*arg_i)++]);
}

}  // namespace

// Sorts out what the right-hand side means and passes it on as an argument array plus an optional
// dict. By default the array is the one-element view of rhs itself, which stays valid because the
// parameter outlives the call below.
zv_obj_t zv_str_percent_format(const zv_obj_type_t *type, const uint8_t *fmt, size_t fmt_len, zv_obj_t rhs) {
    size_t n_args = 1;
    const zv_obj_t *args = &rhs;
    zv_obj_t dict = ZV_OBJ_NULL;
    // A tuple or dict inside an instance of a Python subclass counts as
    // that tuple or dict; anything else is the one argument as it is.
    zv_obj_t native = zv_obj_native_arg(rhs, nullptr);
    if (is_tuple_like(native)) {
        zv_obj_t *items;
        zv_obj_get_array(native, &n_args, &items);
        args = items;
    } else if (zv_obj_is_exact_type(native, &zv_type_dict)) {
        // n_args stays 1 and args still points at rhs, so a dict also works as an ordinary single
        // argument: "%s" prints the whole dict, while "%(k)s" looks up k in it.
        dict = native;
    }
    zv_obj_t result = zv_str_percent_format_args(type, fmt, fmt_len, n_args, args, dict);
    // args may point into the tuple's own items until formatting is done, so both objects are held
    // up to here, after the call and not before it.
    zv_str_keep_alive(rhs);
    zv_str_keep_alive(native);
    return result;
}

// Walks the format once, copying literal runs and handling one directive per round: key, flags,
// width, precision, then conversion. Each stage leaves str on the first character it did not
// consume, and the loop's own ++str steps over the conversion character.
zv_obj_t zv_str_percent_format_args(const zv_obj_type_t *type, const uint8_t *fmt, size_t fmt_len, size_t n_args,
                                    const zv_obj_t *args, zv_obj_t dict) {
    const bool is_str = type == &zv_type_str;
    vstr_t vstr;
    zv_print_t print;
    // Room for the format's own text and a little more, so that a short
    // result is written without growing the buffer.
    vstr_init_print(&vstr, fmt_len < 240 ? fmt_len + 16 : 256, &print);
    size_t arg_i = 0;
    const char *const start = reinterpret_cast<const char *>(fmt);
    const char *const top = start + fmt_len;

    for (const char *str = start; str < top; ++str) {
        // Literal text up to the next '%', in one piece.
        const char *run = str;
        while (str < top && *str != '%') {
            ++str;
        }
        if (str > run) {
            vstr_add_strn(&vstr, run, static_cast<size_t>(str - run));
        }
        if (str >= top) {
            break;
        }
        if (++str >= top) {
            raise_incomplete_format();
        }
        // Only a '%' directly after the first one is an escape, and it uses no argument. In "%5%"
        // the second '%' is reached as a conversion character instead, after an argument has been
        // taken, and is rejected there.
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            continue;
        }

        zv_obj_t arg = ZV_OBJ_NULL;
        if (*str == '(') {
            if (dict == ZV_OBJ_NULL) {
                zv_raise_TypeError(ZV_ERROR_TEXT("format needs a dict"));
            }
            const char *key = ++str;
            // The key ends at the first ')', so parentheses do not nest. For "%(ab)d" the key is
            // the two bytes between them, and it is built with the format's own type.
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                zv_raise_ValueError(ZV_ERROR_TEXT("incomplete format key"));
            }
            zv_obj_t key_obj =
                zv_obj_new_str_of_type(type, reinterpret_cast<const uint8_t *>(key), static_cast<size_t>(str - key));
            arg = zv_obj_dict_get(dict, key_obj);
            // The positional arguments count as used up.
            arg_i = n_args;
            ++str;
        }

        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        // Flags may come in any order and may repeat. A leading zero is consumed here and never
        // reaches the width: "%05d" gives fill '0' and width 5.
        for (; str < top; ++str) {
            if (*str == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*str == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*str == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*str == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else if (*str == '#') {
                alt = true;
            } else {
                break;
            }
        }
        // Settled after the loop so that '-' wins whichever side of the '0' it stands on.
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Padding on the right is always spaces.
            fill = ' ';
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
        }

        int width = 0;
        if (str < top && *str == '*') {
            zv_int_t w = star_arg(n_args, args, &arg_i);
            // A negative width from an argument left-adjusts.
            if (w < 0) {
                flags = (flags | PF_FLAG_LEFT_ADJUST) & ~PF_FLAG_PAD_AFTER_SIGN;
                fill = ' ';
                // The most negative value has no positive counterpart in 32 bits, so it becomes
                // the largest width instead of being negated.
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            width = static_cast<int>(w);
            ++str;
        } else {
            // Without digits this gives 0, meaning no padding, and a number too large for an int
            // stops at 0x7fffffff.
            width = zv_str_parse_decimal(&str, top);
        }
        // -1 stands for no precision given, which differs from 0: a bare "." parses as 0, so "%.s"
        // prints no characters.
        int prec = -1;
        if (str < top && *str == '.') {
            ++str;
            if (str < top && *str == '*') {
                zv_int_t p = star_arg(n_args, args, &arg_i);
                prec = p < 0 ? -1 : static_cast<int>(p);
                ++str;
            } else {
                prec = zv_str_parse_decimal(&str, top);
            }
        }
        if (str >= top) {
            raise_incomplete_format();
        }

        // Taken only now, since a star width or precision must use its argument first. A value
        // found by key is already in arg and skips this.
        if (arg == ZV_OBJ_NULL) {
            if (arg_i >= n_args) {
                raise_not_enough_args();
            }
            arg = args[arg_i++];
        }

        char conv = *str;
        if (conv != 'r' && conv != 's') {
            // A number or character inside an instance of a Python subclass
            // converts as that value (printing uses the instance itself).
            arg = zv_obj_native_arg(arg, nullptr);
        }
        switch (conv) {
            case 'c': {
                uint8_t enc[4];
                size_t n;
                if (zv_obj_is_str(arg)) {
                    const uint8_t *data = zv_obj_str_get_data_no_check(arg, &n);
                    if (n != 1) {
                        raise_needs_int_or_char();
                    }
                    enc[0] = data[0];
                } else if (looks_integer(arg)) {
                    zv_int_t code = zv_obj_get_int(arg);
                    if (!is_str) {
                        enc[0] = static_cast<uint8_t>(code);
                        n = 1;
                    } else {
                        // A str holds the character itself, as UTF-8.
                        if (static_cast<zv_uint_t>(code) > 0x10ffff) {
                            zv_raise_ValueError(ZV_ERROR_TEXT("chr() arg not in range(0x110000)"));
                        }
                        n = utf8_encode(static_cast<unichar>(code), enc);
                    }
                } else {
                    raise_needs_int_or_char();
                }
                // The width counts characters in a str. Code 233 encodes to two bytes, so at width
                // 3 it gets two spaces, not one.
                zv_str_print_padded(&print, enc, n, is_str, flags, ' ', width);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
                zv_print_zv_int(&print, arg_as_int(arg), 10, 'a', flags, fill, width, prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                zv_print_float(&print, zv_obj_get_float(arg), conv, flags, fill, width, prec);
                break;
            case 'o':
                if (alt) {
                    flags |= PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER;
                }
                // Unlike the decimal directives, octal and hex pass the argument on without
                // truncating a float.
                zv_print_zv_int(&print, arg, 8, 'a', flags, fill, width, prec);
                break;
            case 'x':
            case 'X':
                if (alt) {
                    flags |= PF_FLAG_SHOW_PREFIX;
                }
                zv_print_zv_int(&print, arg, 16, conv == 'x' ? 'a' : 'A', flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                if (conv == 's' && is_str && (zv_obj_is_qstr(arg) || zv_obj_is_exact_type(arg, &zv_type_str))) {
                    // A str prints as its own bytes: pad them where they are
                    // rather than printing a copy first. A pending keyboard
                    // interrupt stops printing, as it does for the copy.
                    size_t len;
                    const uint8_t *text = zv_obj_str_get_data_no_check(arg, &len);
                    if (zv_keyboard_interrupt_pending()) {
                        len = 0;
                    }
                    // Precision counts characters for a str, so the cut never falls inside a
                    // well-formed one: "%.2s" of "héllo" keeps three bytes.
                    if (prec >= 0) {
                        len = zv_str_prefix_bytes(text, len, static_cast<size_t>(prec), is_str);
                    }
                    zv_str_print_padded(&print, text, len, is_str, flags, ' ', width);
                    break;
                }
                vstr_t arg_vstr;
                zv_print_t arg_print;
                // The text goes to a buffer of its own first, because precision and padding need
                // its full length before anything reaches the result.
                vstr_init_print(&arg_vstr, 16, &arg_print);
                zv_print_kind_t kind = conv == 'r' ? PRINT_REPR : PRINT_STR;
                if (conv == 's' && !is_str && zv_obj_is_bytes(zv_obj_native_arg(arg, &zv_type_bytes))) {
                    // The bytes themselves (also inside a subclass instance),
                    // not their repr.
                    arg = zv_obj_native_arg(arg, &zv_type_bytes);
                    kind = PRINT_RAW;
                }
                zv_obj_print_helper(&arg_print, arg, kind);
                // Fetched only after printing, since the buffer may move while it grows.
                const uint8_t *text = reinterpret_cast<const uint8_t *>(arg_vstr.buf);
                size_t len = arg_vstr.len;
                if (prec >= 0) {
                    len = zv_str_prefix_bytes(text, len, static_cast<size_t>(prec), is_str);
                }
                zv_str_print_padded(&print, text, len, is_str, flags, ' ', width);
                vstr_clear(&arg_vstr);
                break;
            }
            default:
                // The casts through uint8_t stop a byte above 0x7f from being sign-extended in the
                // hex value. The index is a byte offset into the format: 3 for "ab%y".
                zv_raise_ValueError_varg(ZV_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                                         static_cast<uint8_t>(conv), static_cast<unsigned>(static_cast<uint8_t>(conv)),
                                         static_cast<int>(str - start));
        }
    }

    // Leftover arguments are an error, as with "%d" and (1, 2), where arg_i ends at 1 and n_args
    // is 2. A dict is exempt, because a format need not use it at all.
    if (dict == ZV_OBJ_NULL && arg_i != n_args) {
        zv_raise_TypeError(ZV_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return zv_obj_new_str_type_from_vstr(type, &vstr);
}

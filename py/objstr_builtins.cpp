// The built-in functions of text: chr and ord, and hex, oct and bin, which
// are the two formatting engines applied to one integer.
#include "py/objstr.h"
#include "py/native.h"
#include "py/objstr_internal.h"
#include "py/runtime.h"

namespace {

// Converts between code points and one-character strings, and turns integers into prefixed text.
// chr encodes its checked code point as UTF-8 and interns the result, while ord decodes in the
// other direction and also takes single-byte buffers. The base conversions pass their operand to a
// shared formatter with a fixed format, and the constants at the end wrap the functions as
// callable objects.
zv_obj_t builtin_chr(zv_obj_t o) {
    zv_int_t c = zv_obj_get_int(o);
    // Compared unsigned, so negative values fail too.
    if (static_cast<zv_uint_t>(c) > 0x10ffff) {
        zv_raise_ValueError(ZV_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes hold the longest UTF-8 form up to 0x10ffff; 0xe9 takes two, C3 A9.
    uint8_t enc[4];
    size_t n = utf8_encode(static_cast<unichar>(c), enc);
    return zv_obj_new_str_via_qstr(reinterpret_cast<const char *>(enc), n);
}

// len counts characters for a str but bytes for a buffer. Callers rely on this not returning.
ZV_NORETURN void raise_not_a_character(size_t len) {
    zv_raise_TypeError_varg(ZV_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                            static_cast<int>(len));
}

zv_obj_t builtin_ord(zv_obj_t o) {
    size_t len;
    if (zv_obj_is_str(o)) {
        const uint8_t *data = zv_obj_str_get_data_no_check(o, &len);
        if (len == 1 && data[0] < 0x80) {
            return zv_obj_new_small_int(data[0]);  // one ASCII character
        }
        const uint8_t *top = data + len;
        // The first character must span the whole text: C3 A9 gives 2 of 2 and passes, "ab" gives
        // 1 of 2 and reports length 2. Testing for empty first keeps the scan off a missing lead
        // byte.
        if (len == 0 || utf8_char_bytes(data, top) != len) {
            raise_not_a_character(utf8_charlen(data, len));
        }
        return zv_obj_new_small_int(static_cast<zv_int_t>(utf8_get_char(data, top)));
    }
    zv_buffer_info_t info;
    zv_get_buffer_raise(o, &info, ZV_BUFFER_READ);
    if (info.len != 1) {
        raise_not_a_character(info.len);
    }
    return zv_obj_new_small_int(static_cast<const uint8_t *>(info.buf)[0]);
}

// x goes in as a one-element argument array, so a tuple is not unpacked into several arguments.
// len must equal the format's length without its NUL.
zv_obj_t percent_of(const char *fmt, size_t len, zv_obj_t x) {
    return zv_str_percent_format_args(&zv_type_str, reinterpret_cast<const uint8_t *>(fmt), len, 1, &x,
                                      ZV_OBJ_NULL);
}

zv_obj_t builtin_hex(zv_obj_t x) {
    return percent_of("%#x", 3, x);
}

zv_obj_t builtin_oct(zv_obj_t x) {
    return percent_of("%#o", 3, x);
}

zv_obj_t builtin_bin(zv_obj_t x) {
    static const char fmt[] = "{:#b}";
    // The engine's arguments start after the format string's own slot.
    zv_obj_t args[2] = {zv_const_none, x};
    int arg_i = 0;
    // The count of 2 includes the reserved slot, so automatic field 0 reads args[1]; 5 becomes
    // "0b101".
    vstr_t vstr = zv_obj_str_format_helper(fmt, fmt + sizeof(fmt) - 1, &arg_i, 2, args, nullptr);
    return zv_obj_new_str_from_vstr(&vstr);
}

}  // namespace

constexpr zv_obj_fun_builtin_fixed_t zv_builtin_chr_obj = zv_fun(builtin_chr);
constexpr zv_obj_fun_builtin_fixed_t zv_builtin_ord_obj = zv_fun(builtin_ord);
constexpr zv_obj_fun_builtin_fixed_t zv_builtin_hex_obj = zv_fun(builtin_hex);
constexpr zv_obj_fun_builtin_fixed_t zv_builtin_oct_obj = zv_fun(builtin_oct);
constexpr zv_obj_fun_builtin_fixed_t zv_builtin_bin_obj = zv_fun(builtin_bin);

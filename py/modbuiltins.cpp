// The built-in names table and the built-in functions that are thin uses of
// the runtime. Types and exception classes are defined in their own files.
#include "py/modbuiltins.h"

#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/bc.h"
#include "py/builtinimport.h"
#include "py/native.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/runtime_exec.h"
#include "py/state.h"
#include "py/stream.h"
#include "py/version.h"
#include "py/vstr.h"

// The line editor, when it is linked in: the default line source of input().
extern int readline(vstr_t *line, const char *prompt) __attribute__((weak));

// Gives scripts their built-in functions and the read-only table that binds every built-in name.
// Each C++ function takes object handles and leaves most type rules to the runtime; constant
// function objects wrap them, the table lists those beside types and exceptions defined elsewhere,
// and the builtins module uses the table as its globals. State shared with the rest of the runtime
// is the current globals and locals in the thread state, which eval and exec can swap for one run,
// and this line source for input().
static zv_input_line_reader_t input_line_reader = nullptr;

// Replaces the line source for later input() calls. Passing null takes the installed reader away,
// and input() falls back to readline when that is linked in.
void zv_builtin_input_set_reader(zv_input_line_reader_t reader) {
    input_line_reader = reader;
}

namespace {

// Like hash and divmod below, this leaves the operand's type to the runtime's operator dispatch,
// so no rule about accepted types lives here.
zv_obj_t builtin_abs(zv_obj_t x) {
    return zv_unary_op(ZV_UNARY_OP_ABS, x);
}

zv_obj_t builtin_hash(zv_obj_t x) {
    return zv_unary_op(ZV_UNARY_OP_HASH, x);
}

zv_obj_t builtin_divmod(zv_obj_t a, zv_obj_t b) {
    return zv_binary_op(ZV_BINARY_OP_DIVMOD, a, b);
}

// The third argument is refused by count alone, so it raises whatever its value is. With two
// arguments the result is that of the power operator.
zv_obj_t builtin_pow(size_t n_args, const zv_obj_t *args) {
    if (n_args == 3) {
        zv_raise_NotImplementedError(ZV_ERROR_TEXT("3-arg pow() not supported"));
    }
    return zv_binary_op(ZV_BINARY_OP_POWER, args[0], args[1]);
}

zv_obj_t builtin_iter(zv_obj_t x) {
    return zv_getiter(x, nullptr);
}

zv_obj_t builtin_callable(zv_obj_t x) {
    return zv_obj_new_bool(zv_obj_is_callable(x));
}

zv_obj_t builtin_id(zv_obj_t x) {
    return zv_obj_id(x);
}

zv_obj_t builtin_len(zv_obj_t x) {
    return zv_obj_len(x);
}

// Hands out the live dictionary of the running code, not a copy: what a script stores in the
// result becomes a global.
zv_obj_t builtin_globals() {
    return ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_globals));
}

// Live as well. While eval or exec runs a code object with name spaces of its own, this is the
// dictionary they put in place.
zv_obj_t builtin_locals() {
    return ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_locals));
}

// Prints into a growing buffer that starts at 16 bytes, then makes a string of the text. The
// buffer is released only after the string has been made from it.
zv_obj_t builtin_repr(zv_obj_t x) {
    vstr_t vstr;
    zv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    zv_obj_print_helper(&print, x, PRINT_REPR);
    zv_obj_t s = zv_obj_new_str(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

// Turns a name given by a script into the interned form that attribute loads and stores take.
// getattr, setattr, delattr and hasattr all pass through here, so a name that is not a string
// raises the same TypeError in each. A name not seen before is interned, even when the lookup that
// follows finds nothing.
qstr attr_name(zv_obj_t name) {
    if (!zv_obj_is_str(name)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("attribute name must be a string"));
    }
    size_t len;
    const uint8_t *data = zv_obj_str_get_data(name, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(data), len);
}

// A lookup fills a pair: dest[0] is the value or function found, dest[1] the object to bind it to,
// or null when there is nothing to bind. The two forms differ in how absence shows: with a default
// the protected load leaves dest[0] null, without one the plain load raises.
zv_obj_t builtin_getattr(size_t n_args, const zv_obj_t *args) {
    qstr attr = attr_name(args[1]);
    zv_obj_t dest[2];
    if (n_args == 3) {
        zv_load_method_protected(args[0], attr, dest, false);
        // Tests dest[0], not the truth of the value, so an attribute that holds None or 0 is
        // returned as it is and the default is not used.
        if (dest[0] == ZV_OBJ_NULL) {
            return args[2];
        }
    } else {
        zv_load_method(args[0], attr, dest);
    }
    // A function found with a self must be joined to it before it leaves here, or the script would
    // get a callable that has lost its object.
    return dest[1] == ZV_OBJ_NULL ? dest[0] : zv_obj_new_bound_meth(dest[0], dest[1]);
}

zv_obj_t builtin_setattr(zv_obj_t obj, zv_obj_t name, zv_obj_t value) {
    zv_store_attr(obj, attr_name(name), value);
    return zv_const_none;
}

zv_obj_t builtin_delattr(zv_obj_t obj, zv_obj_t name) {
    // A null value in the store call stands for deletion, so setattr and delattr share one path
    // through the runtime.
    zv_store_attr(obj, attr_name(name), ZV_OBJ_NULL);
    return zv_const_none;
}

zv_obj_t builtin_hasattr(zv_obj_t obj, zv_obj_t name) {
    zv_obj_t dest[2];
    // The protected load reports a missing attribute as a null dest[0] instead of raising. The
    // lookup is a real one, so code that runs to compute an attribute runs here too.
    zv_load_method_protected(obj, attr_name(name), dest, false);
    return zv_obj_new_bool(dest[0] != ZV_OBJ_NULL);
}

// Reduced to the subclass question for the object's type, so both functions accept the same forms
// of classinfo and fail alike on others.
zv_obj_t builtin_isinstance(zv_obj_t obj, zv_obj_t classinfo) {
    return zv_obj_new_bool(zv_obj_is_subclass(ZV_OBJ_FROM_PTR(zv_obj_get_type(obj)), classinfo));
}

zv_obj_t builtin_issubclass(zv_obj_t cls, zv_obj_t classinfo) {
    // Only the first argument is checked here; classinfo is left to the subclass test. The check
    // must come first, because that test is handed cls as a class.
    if (!zv_obj_is_exact_type(cls, &zv_type_type)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return zv_obj_new_bool(zv_obj_is_subclass(cls, classinfo));
}

// print(*objects, sep=' ', end='\n', flush=False, file=sys.stdout)
zv_obj_t builtin_print(size_t n_args, const zv_obj_t *args, zv_map_t *kw_args) {
    // Indexes into vals; the order must match the rows of the table below, or each keyword would
    // be read as another.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const zv_arg_t allowed[] = {
        {ZV_QSTR_sep, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_obj_new_qstr(ZV_QSTR__space_)}},
        {ZV_QSTR_end, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_obj_new_qstr(ZV_QSTR__0x0a_)}},
        {ZV_QSTR_flush, ZV_ARG_KW_ONLY | ZV_ARG_BOOL, {.u_bool = false}},
        {ZV_QSTR_file, ZV_ARG_KW_ONLY | ZV_ARG_OBJ, {.u_rom_obj = zv_const_none}},
    };
    zv_arg_val_t vals[ZV_ARRAY_SIZE(allowed)];
    // The positional count is given as 0 so that the objects to print are not taken for options.
    // For print("a", "b", sep="-") n_args is 2 and only sep is parsed.
    zv_arg_parse_all(0, args, kw_args, allowed, vals);
    // Checked before anything is written, so a bad separator leaves no partial output. None is not
    // a string and raises too; leaving the keyword out is what selects the default.
    if (!zv_obj_is_str(vals[ARG_sep].u_obj) || !zv_obj_is_str(vals[ARG_end].u_obj)) {
        zv_raise_TypeError(ZV_ERROR_TEXT("sep and end must be strings"));
    }
    // file=f: the text goes through f's stream protocol.
    const zv_print_t *print = &zv_sys_stdout_print;
    zv_print_t file_print;
    // None, also the default, keeps standard output.
    if (vals[ARG_file].u_obj != zv_const_none) {
        // Raises for an object that cannot be written to, again before the first byte goes out.
        zv_get_stream_raise(vals[ARG_file].u_obj, ZV_STREAM_OP_WRITE);
        // The stream object itself is the printer's data pointer, which the adaptor gets back with
        // each piece of text. The printer lives in this frame, so it must not be kept past the
        // call.
        file_print = {reinterpret_cast<void *>(vals[ARG_file].u_obj), zv_stream_write_adaptor};
        print = &file_print;
    }
    size_t sep_len, end_len;
    const char *sep = reinterpret_cast<const char *>(zv_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len));
    const char *end = reinterpret_cast<const char *>(zv_obj_str_get_data(vals[ARG_end].u_obj, &end_len));
    for (size_t i = 0; i < n_args; ++i) {
        // The separator goes in front of each object but the first, so none trails the last. With
        // no objects only the end string is written.
        if (i > 0 && sep_len > 0) {
            print->print_strn(print->data, sep, sep_len);
        }
        zv_obj_print_helper(print, args[i], PRINT_STR);
    }
    if (end_len > 0) {
        print->print_strn(print->data, end, end_len);
    }
    return zv_const_none;
}


// round(x[, n]): integers stay exact (round half to even for n < 0, with
// the generic operators so that big integers work); anything else is
// rounded as a float, half to even.
zv_obj_t round_int(zv_obj_t x, zv_int_t n) {
    // An integer has no digits after the point to lose. Calls without a digit count arrive with n
    // as 0 and end here as well.
    if (n >= 0) {
        return x;
    }
    // -n without overflow: n may be the most negative machine integer.
    zv_uint_t digits = 0u - static_cast<zv_uint_t>(n);
    // |x| < 2**bits <= 10**(bits / 3 + 1): with at least bits / 3 + 2
    // digits to round away, |x| is below a tenth of 10**digits and rounds
    // to 0, without computing that power.
    size_t bits = zv_obj_int_bit_length_impl(x);
    // For 99 the bit length is 7, so the limit is 7 / 3 + 2 = 4: n = -4 answers 0 at once, while n
    // = -3 goes on and compares with 1000. Without this exit a huge digit count would try to build
    // a power of ten that does not fit in memory.
    if (digits >= bits / 3 + 2) {
        return zv_obj_new_small_int(0);
    }
    // The power may be a big integer, and so may the digit count, hence the general operators and
    // the constructor from an unsigned value.
    zv_obj_t m = zv_binary_op(ZV_BINARY_OP_POWER, zv_obj_new_small_int(10), zv_obj_new_int_from_uint(digits));
    zv_obj_t half = zv_binary_op(ZV_BINARY_OP_FLOOR_DIVIDE, m, zv_obj_new_small_int(2));
    // The modulo takes the sign of the divisor, so r lies in 0 to m - 1 for negative x too, and
    // base is the multiple of m at or below x. For x = -27 and m = 10, r is 3 and base is -30.
    zv_obj_t r = zv_binary_op(ZV_BINARY_OP_MODULO, x, m);
    zv_obj_t base = zv_binary_op(ZV_BINARY_OP_SUBTRACT, x, r);
    if (zv_obj_is_true(zv_binary_op(ZV_BINARY_OP_LESS, r, half))) {
        return base;
    }
    // Neither less nor more than half means exactly half. This works because m is a positive power
    // of ten here and therefore even.
    if (!zv_obj_is_true(zv_binary_op(ZV_BINARY_OP_MORE, r, half))) {
        // A tie: towards the even multiple.
        zv_obj_t q = zv_binary_op(ZV_BINARY_OP_FLOOR_DIVIDE, x, m);
        zv_obj_t odd = zv_binary_op(ZV_BINARY_OP_AND, q, zv_obj_new_small_int(1));
        // For 25 and m = 10 the quotient is 2, even, so the answer is 20. For 35 it is 3, odd, so
        // the code falls through and adds m to 30, giving 40. For -25 the quotient is -3 and base
        // -30, which gives -20.
        if (odd == zv_obj_new_small_int(0)) {
            return base;
        }
    }
    return zv_binary_op(ZV_BINARY_OP_ADD, base, m);
}

// Settles the digit count first, then picks the path by the type of x. Integers and bools give an
// integer; the rest give an integer when no digit count was passed and a float when one was.
zv_obj_t builtin_round(size_t n_args, const zv_obj_t *args) {
    zv_obj_t x = args[0];
    // An explicit None counts as no digit count, which matters for floats: round(2.5) is the
    // integer 2, round(2.5, 0) is the float 2.0.
    bool have_n = n_args > 1 && args[1] != zv_const_none;
    zv_int_t n = 0;
    if (have_n) {
        // A digit count beyond the machine integers rounds as the nearest
        // machine integer does (no value has that many digits).
        if (zv_obj_is_exact_type(args[1], &zv_type_int) && zv_obj_int_bit_length_impl(args[1]) >= 8 * sizeof(zv_int_t)) {
            // Only the sign is needed here. round(5, -10**30) continues with the most negative
            // machine integer, which round_int negates in unsigned arithmetic and answers with 0.
            n = zv_obj_int_sign(args[1]) < 0 ? INTPTR_MIN : INTPTR_MAX;
        } else {
            n = zv_obj_get_int(args[1]);
        }
    }
    // Small integers are encoded in the handle and larger ones are heap objects, so both forms
    // have to be asked for.
    if (zv_obj_is_small_int(x) || zv_obj_is_exact_type(x, &zv_type_int)) {
        return round_int(x, n);
    }
    // The bools are objects of their own, not small integers, so the test above misses them. They
    // are turned into 0 or 1, and round(True) is the integer 1.
    if (x == zv_const_false || x == zv_const_true) {
        return round_int(zv_obj_new_small_int(x == zv_const_true), n);
    }
    zv_float_t f = zv_obj_get_float(x);
    if (!have_n) {
        // The default rounding mode rounds half to even.
        return zv_obj_new_int_from_float(std::nearbyint(f));
    }
    zv_float_t mult = std::pow(zv_float_t(10), static_cast<zv_float_t>(n));
    // This also returns infinities and NaN unchanged when a digit count was given. It has to
    // precede the scaling below, where an infinite factor would turn 0.0 into NaN.
    if (std::isinf(mult) || !std::isfinite(f)) {
        // More digits than a float holds: the value is already as exact as
        // it can be.
        return zv_obj_new_float(f);
    }
    // A very negative n makes the power underflow to 0, and dividing by it would give NaN. The
    // value rounds to zero instead and keeps its sign, so a negative f gives -0.0.
    if (mult == 0) {
        return zv_obj_new_float(std::copysign(zv_float_t(0), f));
    }
    // Scales, rounds to a whole number and scales back: 0.125 with n = 2 becomes 12.5, rounds to
    // the even 12 and gives 0.12. A negative n uses a factor below 1: 1234.0 with n = -2 becomes
    // about 12.34, then 12, then about 1200.
    return zv_obj_new_float(std::nearbyint(f * mult) / mult);
}

// dir(): the names of the local scope. dir(obj): every interned name that
// a lookup on obj finds, in interned order; a __dir__ method bound to obj
// answers instead.
zv_obj_t builtin_dir(size_t n_args, const zv_obj_t *args) {
    zv_obj_t list = zv_obj_new_list(0, nullptr);
    // Keys are appended in the order the dictionary's iterator yields them; nothing is sorted.
    if (n_args == 0) {
        zv_obj_t locals = ZV_OBJ_FROM_PTR(ZV_STATE_THREAD(dict_locals));
        size_t cur = 0;
        for (zv_map_elem_t *elem; (elem = zv_dict_iter_next(ZV_OBJ_TO_PTR<zv_obj_dict_t>(locals), &cur)) != nullptr;) {
            zv_obj_list_append(list, elem->key);
        }
        return list;
    }
    zv_obj_t obj = args[0];
    const qstr_pool_t *pool = ZV_STATE_VM(last_pool);
    // The limit is the number of interned strings in the last pool and all pools before it. It is
    // read once, so names interned while the loop runs are not tried.
    size_t n_qstr = pool->total_prev_len + pool->len;
    // The loop starts at the name __dir__, so an object's own __dir__ is found before any name has
    // been added to the list. Cost grows with the number of interned names, not with the size of
    // the object.
    for (qstr q = ZV_QSTR___dir__; q < n_qstr; ++q) {
        zv_obj_t dest[2];
        zv_load_method_protected(obj, q, dest, true);
        if (dest[0] == ZV_OBJ_NULL) {
            continue;
        }
        // Only a __dir__ that comes with a self can be called here. One found without a self, in
        // dest[1] null, is listed like another name.
        if (q == ZV_QSTR___dir__ && dest[1] != ZV_OBJ_NULL) {
            // The pair from the lookup already has the layout of a method call: function, then
            // self, with no further arguments.
            return zv_call_method_n_kw(0, 0, dest);
        }
        zv_obj_list_append(list, zv_obj_new_qstr(q));
    }
    return list;
}

// help(): the welcome text; help("modules"): the built-in modules in four
// columns; help(obj): the object, its type and its members.
void help_print_modules(void) {
    const zv_print_t *print = &zv_sys_stdout_print;
    const zv_map_t *tables[2] = {&zv_builtin_module_map, &zv_builtin_extensible_module_map};
    size_t count = 0;
    for (const zv_map_t *t : tables) {
        count += t->used;
    }
    qstr *names = m_new<qstr>(count);
    size_t n = 0;
    for (const zv_map_t *t : tables) {
        for (size_t i = 0; i < t->alloc; ++i) {
            const zv_map_elem_t *elem = &t->table[i];
            // The bound on n keeps the writes inside the array, whose size came from the used
            // counts, whatever the number of filled slots turns out to be.
            if (zv_map_slot_is_filled(elem) && zv_obj_is_qstr(elem->key) && n < count) {
                names[n++] = zv_obj_qstr_value(elem->key);
            }
        }
    }
    // Sorted by their bytes (insertion sort: a few dozen names).
    for (size_t i = 1; i < n; ++i) {
        qstr q = names[i];
        size_t j = i;
        // Larger names shift up one place until the right gap for q is open. The strict comparison
        // stops at an equal name, so equal names keep their order.
        while (j > 0 && strcmp(qstr_str(names[j - 1]), qstr_str(q)) > 0) {
            names[j] = names[j - 1];
            --j;
        }
        names[j] = q;
    }
    constexpr size_t columns = 4;
    constexpr size_t column_width = 18;
    // Rounded up, so the last column may be short. Ten names make (10 + 3) / 4 = 3 rows.
    size_t rows = (n + columns - 1) / columns;
    for (size_t row = 0; row < rows; ++row) {
        for (size_t col = 0; col < columns; ++col) {
            // Names run down the columns, not along the rows. With ten names and 3 rows, the first
            // row shows names 0, 3, 6 and 9, the second 1, 4 and 7.
            size_t i = row + col * rows;
            // Further columns in this row have still larger indexes, so the row is finished.
            if (i >= n) {
                break;
            }
            size_t len = qstr_len(names[i]);
            print->print_strn(print->data, qstr_str(names[i]), len);
            // Pads only when another name follows in this row, so lines end without trailing
            // spaces.
            if (col + 1 < columns && i + rows < n) {
                // To the next multiple of the column width, at least one space.
                size_t pad = column_width - len % column_width;
                // An empty string printed to a field width gives just the fill. A name of 5
                // characters gets 13 spaces, one of 18 gets 18 and one of 20 gets 16, so the next
                // name starts on a multiple of 18.
                zv_print_strn(print, "", 0, 0, ' ', static_cast<int>(pad));
            }
        }
        zv_print_str(print, "\n");
    }
    m_del(names);
    zv_print_str(print, "Plus any modules on the filesystem\n");
}

// The members help() lists for an object.
const zv_map_t *help_members(zv_obj_t obj) {
    const zv_obj_type_t *type = zv_obj_get_type(obj);
    if (type == &zv_type_module) {
        return &zv_obj_module_get_globals(obj)->map;
    }
    if (type == &zv_type_type) {
        // For a class the question moves from its type to the class itself, so help(list) shows
        // the methods of list and not those of type.
        type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(obj);
    }
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return nullptr;
    }
    return &ZV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
}

zv_obj_t builtin_help(size_t n_args, const zv_obj_t *args) {
    const zv_print_t *print = &zv_sys_stdout_print;
    if (n_args == 0) {
        zv_print_str(print,
                     "Welcome to Harlowe Tamarlin " TM_FIRMWARE_VERSION "!\n"
                     "\n"
                     "Visit https://tamarlin.harlowe.dev/ for guides, examples and the library reference.\n"
                     "\n"
                     "To list built-in modules type `help(\"modules\")`.\n");
        return zv_const_none;
    }
    zv_obj_t obj = args[0];
    if (zv_obj_is_str(obj)) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(obj, &len);
        // The length is compared first, so memcmp reads no more bytes than the string has. Another
        // string falls through and is described as an ordinary object.
        if (len == 7 && memcmp(data, "modules", 7) == 0) {
            help_print_modules();
            return zv_const_none;
        }
    }
    zv_print_str(print, "object ");
    zv_obj_print_helper(print, obj, PRINT_STR);
    zv_printf(print, " is of type %q\n", zv_obj_get_type_qstr(obj));
    const zv_map_t *members = help_members(obj);
    // A null map ends the loop at once, leaving just the line with the type. The walk covers
    // allocated slots, not used entries, since a hash-form table has gaps between its keys.
    for (size_t i = 0; members != nullptr && i < members->alloc; ++i) {
        const zv_map_elem_t *elem = &members->table[i];
        if (zv_map_slot_is_filled(elem)) {
            zv_print_str(print, "  ");
            zv_obj_print_helper(print, elem->key, PRINT_STR);
            zv_print_str(print, " -- ");
            zv_obj_print_helper(print, elem->value, PRINT_STR);
            zv_print_str(print, "\n");
        }
    }
    return zv_const_none;
}

// input([prompt]): one line from the line source, without its terminator.
zv_obj_t builtin_input(size_t n_args, const zv_obj_t *args) {
    if (n_args == 1) {
        // The prompt is printed here whatever the line source is, which is why readline below gets
        // an empty one; otherwise it would appear twice.
        zv_obj_print_helper(&zv_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret;
    if (input_line_reader != nullptr) {
        // An installed reader takes precedence over the linked line editor.
        ret = input_line_reader(&line);
    } else if (&readline != nullptr) {
        ret = readline(&line, "");
    } else {
        ret = ZV_INPUT_END;  // nothing to read from
    }
    // An interrupt discards what was typed so far. The buffer is released first, because the raise
    // does not come back.
    if (ret == ZV_INPUT_INTERRUPT) {
        vstr_clear(&line);
        zv_raise_type(&zv_type_KeyboardInterrupt);
    }
    // End of input is an error only when nothing was read. If the source ends after "ab" with no
    // line end, this call still returns "ab".
    if (ret == ZV_INPUT_END && line.len == 0) {
        vstr_clear(&line);
        zv_raise_type(&zv_type_EOFError);
    }
    zv_obj_t result = zv_obj_new_str(line.buf, line.len);
    vstr_clear(&line);
    return result;
}

// __repl_print__(obj): what the prompt does with the value of an
// expression statement.
zv_obj_t builtin_repl_print(zv_obj_t obj) {
    // None is neither shown nor remembered, so a statement that yields None leaves the previous
    // value of _ in place.
    if (obj == zv_const_none) {
        return zv_const_none;
    }
    // Uses the repr form, so a string appears with its quotes, unlike with print().
    zv_obj_print_helper(&zv_sys_stdout_print, obj, PRINT_REPR);
    zv_print_str(&zv_sys_stdout_print, "\n");
    // builtins._ = obj (which goes into the override dictionary).
    zv_store_attr(ZV_OBJ_FROM_PTR(&zv_module_builtins), ZV_QSTR__, obj);
    return zv_const_none;
}

// ---------------------------------------------------------------------------
// compile, eval, exec

// What compile() answers: the compiled module function, not yet run.
struct zv_obj_code_t {
    // Must stay the first member: code that gets a plain object handle reads the type from here.
    zv_obj_base_t base;
    // Set by builtin_compile and called by eval_exec_helper, possibly many times for one code
    // object.
    zv_obj_t module_fun;
};
// Collected memory is released without running destructors, so a member that needs one must not be
// added.
static_assert(std::is_trivially_destructible_v<zv_obj_code_t>);

// Has a name and no behaviour of its own. eval and exec recognise it by exact type.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_code, ZV_QSTR_code, ZV_TYPE_FLAG_NONE);

// Used for the filename and the mode of compile(). Interning gives equal texts equal numbers, so
// the mode can then be compared as an integer.
qstr text_to_qstr(zv_obj_t text) {
    if (!zv_obj_is_str(text)) {
        zv_raise_TypeError_varg(ZV_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                zv_obj_get_type_qstr(text), static_cast<qstr>(ZV_QSTR_str));
    }
    size_t len;
    const uint8_t *data = zv_obj_str_get_data(text, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(data), len);
}

// compile(source, filename, mode, ...): arguments past the third are
// accepted and ignored.
zv_obj_t builtin_compile(size_t n_args, const zv_obj_t *args) {
    // The source is checked before the other arguments but not interned, as it may be long and is
    // needed only as text.
    if (!zv_obj_is_str(args[0])) {
        zv_raise_TypeError_varg(ZV_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                zv_obj_get_type_qstr(args[0]), static_cast<qstr>(ZV_QSTR_str));
    }
    qstr filename = text_to_qstr(args[1]);
    qstr mode = text_to_qstr(args[2]);
    zv_parse_input_kind_t kind;
    if (mode == ZV_QSTR_exec) {
        kind = ZV_PARSE_FILE_INPUT;
    } else if (mode == ZV_QSTR_eval) {
        kind = ZV_PARSE_EVAL_INPUT;
    } else if (mode == ZV_QSTR_single) {
        kind = ZV_PARSE_SINGLE_INPUT;
    } else {
        // Reached before a lexer exists, so a wrong mode leaves nothing half built.
        zv_raise_ValueError(ZV_ERROR_TEXT("bad compile mode"));
    }
    size_t len;
    const char *text = reinterpret_cast<const char *>(zv_obj_str_get_data(args[0], &len));
    zv_lexer_t *lex = zv_lexer_new_from_str_len(filename, text, len, 0);
    zv_obj_code_t *code = zv_obj_malloc<zv_obj_code_t>(&zv_type_code);
    // The null name spaces ask for the compiled function itself instead of a run. eval_exec_helper
    // passes real dictionaries to the same call and gets the result of the run.
    code->module_fun = zv_parse_compile_execute(lex, kind, nullptr, nullptr);
    return ZV_OBJ_FROM_PTR(code);
}

// Returns the caller's own dictionary, so names that the executed code stores are visible in it
// afterwards. A non-dictionary raises a TypeError without a message.
zv_obj_dict_t *namespace_arg(zv_obj_t arg) {
    if (!zv_obj_is_dict_or_ordereddict(arg)) {
        zv_raise_type(&zv_type_TypeError);
    }
    return ZV_OBJ_TO_PTR<zv_obj_dict_t>(arg);
}

// eval and exec: the source (a code object, or text read through the
// buffer protocol) with the given name spaces: none or None take the
// current ones; a given globals is also the locals unless locals is given.
zv_obj_t eval_exec_helper(size_t n_args, const zv_obj_t *args, zv_parse_input_kind_t kind) {
    // Starting from the current pair, exec(src, g) runs with g as both, exec(src, g, l) with the
    // two given, and exec(src, None, l) keeps the current globals and changes only the locals.
    zv_obj_dict_t *globals = ZV_STATE_THREAD(dict_globals);
    zv_obj_dict_t *locals = ZV_STATE_THREAD(dict_locals);
    if (n_args > 1 && args[1] != zv_const_none) {
        globals = namespace_arg(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != zv_const_none) {
        locals = namespace_arg(args[2]);
    }
    if (zv_obj_is_exact_type(args[0], &zv_type_code)) {
        zv_obj_t fun = ZV_OBJ_TO_PTR<zv_obj_code_t>(args[0])->module_fun;
        // Only a bytecode function has the layout that the cast below relies on.
        if (zv_obj_is_exact_type(fun, &zv_type_fun_bc)) {
            zv_obj_fun_bc_t *bc = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(fun);
            // The function reaches its globals through its module context, so the chosen
            // dictionary has to be put there before the call; changing the thread state alone
            // would not reach it.
            const_cast<zv_module_context_t *>(bc->context)->globals = globals;
        }
        zv_globals_locals_saved_t saved;
        // The saved pair lives in this frame and is needed until the matching pop below, so no
        // return may be placed between the two.
        zv_globals_locals_push(&saved, globals, locals);
        zv_obj_t result = zv_call_function_0(fun);
        // Pops the handler set up by the push and, through the true argument, runs it, so the
        // caller's name spaces are back before the result is returned.
        nlr_pop_jump_callback(true);
        return result;
    }
    zv_buffer_info_t info;
    // Not limited to strings: bytes and other objects that offer a readable buffer are accepted as
    // source, and others raise.
    zv_get_buffer_raise(args[0], &info, ZV_BUFFER_READ);
    zv_lexer_t *lex = zv_lexer_new_from_str_len(ZV_QSTR__lt_string_gt_, static_cast<const char *>(info.buf),
                                                info.len, 0);
    // Here the parser's entry point runs the code with these dictionaries, so there is no push or
    // pop on this path.
    return zv_parse_compile_execute(lex, kind, globals, locals);
}

zv_obj_t builtin_eval(size_t n_args, const zv_obj_t *args) {
    return eval_exec_helper(n_args, args, ZV_PARSE_EVAL_INPUT);
}

// Discards the value of the run and answers None, the only difference from eval apart from the
// grammar that the source is parsed with.
zv_obj_t builtin_exec(size_t n_args, const zv_obj_t *args) {
    eval_exec_helper(n_args, args, ZV_PARSE_FILE_INPUT);
    return zv_const_none;
}

// The wrappers are compile-time constants, so the table below can point at them without start-up
// code. zv_fun is given no argument count: it follows from the signature of the function.
constexpr zv_obj_fun_builtin_fixed_t builtin_abs_obj = zv_fun(builtin_abs);
constexpr zv_obj_fun_builtin_fixed_t builtin_hash_obj = zv_fun(builtin_hash);
constexpr zv_obj_fun_builtin_fixed_t builtin_divmod_obj = zv_fun(builtin_divmod);
constexpr zv_obj_fun_builtin_fixed_t builtin_iter_obj = zv_fun(builtin_iter);
constexpr zv_obj_fun_builtin_fixed_t builtin_callable_obj = zv_fun(builtin_callable);
constexpr zv_obj_fun_builtin_fixed_t builtin_id_obj = zv_fun(builtin_id);
constexpr zv_obj_fun_builtin_fixed_t builtin_len_obj = zv_fun(builtin_len);
constexpr zv_obj_fun_builtin_fixed_t builtin_repr_obj = zv_fun(builtin_repr);
constexpr zv_obj_fun_builtin_fixed_t builtin_setattr_obj = zv_fun(builtin_setattr);
constexpr zv_obj_fun_builtin_fixed_t builtin_delattr_obj = zv_fun(builtin_delattr);
constexpr zv_obj_fun_builtin_fixed_t builtin_hasattr_obj = zv_fun(builtin_hasattr);
constexpr zv_obj_fun_builtin_fixed_t builtin_isinstance_obj = zv_fun(builtin_isinstance);
constexpr zv_obj_fun_builtin_fixed_t builtin_issubclass_obj = zv_fun(builtin_issubclass);
constexpr zv_obj_fun_builtin_fixed_t builtin_globals_obj = zv_fun(builtin_globals);
constexpr zv_obj_fun_builtin_fixed_t builtin_locals_obj = zv_fun(builtin_locals);
// Functions that take a count and an array state their limits here, and their bodies rely on them:
// builtin_pow reads args[1] without a check because at least two arguments are required.
constexpr zv_obj_fun_builtin_var_t builtin_pow_obj = zv_fun_var(2, 3, builtin_pow);
constexpr zv_obj_fun_builtin_var_t builtin_getattr_obj = zv_fun_var(2, 3, builtin_getattr);
// Has a minimum but no maximum, and its function takes a keyword map, unlike the others in this
// group.
constexpr zv_obj_fun_builtin_var_t builtin_print_obj = zv_fun_var(0, builtin_print);
constexpr zv_obj_fun_builtin_var_t builtin_round_obj = zv_fun_var(1, 2, builtin_round);
constexpr zv_obj_fun_builtin_var_t builtin_dir_obj = zv_fun_var(0, 1, builtin_dir);
constexpr zv_obj_fun_builtin_var_t builtin_help_obj = zv_fun_var(0, 1, builtin_help);
constexpr zv_obj_fun_builtin_var_t builtin_input_obj = zv_fun_var(0, 1, builtin_input);
// Up to three extra arguments are let through, matching the ones the function does not read.
constexpr zv_obj_fun_builtin_var_t builtin_compile_obj = zv_fun_var(3, 6, builtin_compile);
constexpr zv_obj_fun_builtin_var_t builtin_eval_obj = zv_fun_var(1, 3, builtin_eval);
constexpr zv_obj_fun_builtin_var_t builtin_exec_obj = zv_fun_var(1, 3, builtin_exec);
constexpr zv_obj_fun_builtin_fixed_t builtin_repl_print_obj = zv_fun(builtin_repl_print);

// The names that exist so far, in the table's order (lookups take the first
// match); the remaining types and functions join them with their own work.
const zv_rom_map_elem_t builtins_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_builtins)},
    ZV_ROW(ZV_QSTR___build_class__, zv_builtin___build_class___obj),
    ZV_ROW(ZV_QSTR___import__, zv_builtin___import___obj),
    ZV_ROW(ZV_QSTR___repl_print__, builtin_repl_print_obj),
    ZV_ROW(ZV_QSTR_bool, zv_type_bool),
    ZV_ROW(ZV_QSTR_bytearray, zv_type_bytearray),
    ZV_ROW(ZV_QSTR_bytes, zv_type_bytes),
    ZV_ROW(ZV_QSTR_complex, zv_type_complex),
    ZV_ROW(ZV_QSTR_dict, zv_type_dict),
    ZV_ROW(ZV_QSTR_enumerate, zv_type_enumerate),
    ZV_ROW(ZV_QSTR_filter, zv_type_filter),
    ZV_ROW(ZV_QSTR_float, zv_type_float),
    ZV_ROW(ZV_QSTR_frozenset, zv_type_frozenset),
    ZV_ROW(ZV_QSTR_int, zv_type_int),
    ZV_ROW(ZV_QSTR_list, zv_type_list),
    ZV_ROW(ZV_QSTR_map, zv_type_map),
    ZV_ROW(ZV_QSTR_memoryview, zv_type_memoryview),
    ZV_ROW(ZV_QSTR_object, zv_type_object),
    ZV_ROW(ZV_QSTR_property, zv_type_property),
    ZV_ROW(ZV_QSTR_range, zv_type_range),
    ZV_ROW(ZV_QSTR_reversed, zv_type_reversed),
    ZV_ROW(ZV_QSTR_slice, zv_type_slice),
    ZV_ROW(ZV_QSTR_set, zv_type_set),
    ZV_ROW(ZV_QSTR_str, zv_type_str),
    ZV_ROW(ZV_QSTR_super, zv_type_super),
    ZV_ROW(ZV_QSTR_tuple, zv_type_tuple),
    ZV_ROW(ZV_QSTR_type, zv_type_type),
    ZV_ROW(ZV_QSTR_zip, zv_type_zip),
    ZV_ROW(ZV_QSTR_classmethod, zv_type_classmethod),
    ZV_ROW(ZV_QSTR_staticmethod, zv_type_staticmethod),
    ZV_ROW(ZV_QSTR_Ellipsis, zv_const_ellipsis_obj),
    ZV_ROW(ZV_QSTR_NotImplemented, zv_const_notimplemented_obj),
    ZV_ROW(ZV_QSTR_abs, builtin_abs_obj),
    ZV_ROW(ZV_QSTR_all, zv_builtin_all_obj),
    ZV_ROW(ZV_QSTR_any, zv_builtin_any_obj),
    ZV_ROW(ZV_QSTR_bin, zv_builtin_bin_obj),
    ZV_ROW(ZV_QSTR_callable, builtin_callable_obj),
    ZV_ROW(ZV_QSTR_compile, builtin_compile_obj),
    ZV_ROW(ZV_QSTR_chr, zv_builtin_chr_obj),
    ZV_ROW(ZV_QSTR_delattr, builtin_delattr_obj),
    ZV_ROW(ZV_QSTR_dir, builtin_dir_obj),
    ZV_ROW(ZV_QSTR_divmod, builtin_divmod_obj),
    ZV_ROW(ZV_QSTR_eval, builtin_eval_obj),
    ZV_ROW(ZV_QSTR_exec, builtin_exec_obj),
    ZV_ROW(ZV_QSTR_getattr, builtin_getattr_obj),
    ZV_ROW(ZV_QSTR_setattr, builtin_setattr_obj),
    ZV_ROW(ZV_QSTR_globals, builtin_globals_obj),
    ZV_ROW(ZV_QSTR_hasattr, builtin_hasattr_obj),
    ZV_ROW(ZV_QSTR_hash, builtin_hash_obj),
    ZV_ROW(ZV_QSTR_help, builtin_help_obj),
    ZV_ROW(ZV_QSTR_hex, zv_builtin_hex_obj),
    ZV_ROW(ZV_QSTR_id, builtin_id_obj),
    ZV_ROW(ZV_QSTR_input, builtin_input_obj),
    ZV_ROW(ZV_QSTR_isinstance, builtin_isinstance_obj),
    ZV_ROW(ZV_QSTR_issubclass, builtin_issubclass_obj),
    ZV_ROW(ZV_QSTR_iter, builtin_iter_obj),
    ZV_ROW(ZV_QSTR_len, builtin_len_obj),
    ZV_ROW(ZV_QSTR_locals, builtin_locals_obj),
    ZV_ROW(ZV_QSTR_max, zv_builtin_max_obj),
    ZV_ROW(ZV_QSTR_min, zv_builtin_min_obj),
    ZV_ROW(ZV_QSTR_next, zv_builtin_next_obj),
    ZV_ROW(ZV_QSTR_oct, zv_builtin_oct_obj),
    ZV_ROW(ZV_QSTR_ord, zv_builtin_ord_obj),
    ZV_ROW(ZV_QSTR_pow, builtin_pow_obj),
    ZV_ROW(ZV_QSTR_print, builtin_print_obj),
    ZV_ROW(ZV_QSTR_repr, builtin_repr_obj),
    ZV_ROW(ZV_QSTR_round, builtin_round_obj),
    ZV_ROW(ZV_QSTR_sorted, zv_builtin_sorted_obj),
    ZV_ROW(ZV_QSTR_sum, zv_builtin_sum_obj),
    ZV_ROW(ZV_QSTR_BaseException, zv_type_BaseException),
    ZV_ROW(ZV_QSTR_ArithmeticError, zv_type_ArithmeticError),
    ZV_ROW(ZV_QSTR_AssertionError, zv_type_AssertionError),
    ZV_ROW(ZV_QSTR_AttributeError, zv_type_AttributeError),
    ZV_ROW(ZV_QSTR_EOFError, zv_type_EOFError),
    ZV_ROW(ZV_QSTR_Exception, zv_type_Exception),
    ZV_ROW(ZV_QSTR_GeneratorExit, zv_type_GeneratorExit),
    ZV_ROW(ZV_QSTR_ImportError, zv_type_ImportError),
    ZV_ROW(ZV_QSTR_IndentationError, zv_type_IndentationError),
    ZV_ROW(ZV_QSTR_IndexError, zv_type_IndexError),
    ZV_ROW(ZV_QSTR_KeyboardInterrupt, zv_type_KeyboardInterrupt),
    ZV_ROW(ZV_QSTR_ReloadException, zv_type_ReloadException),
    ZV_ROW(ZV_QSTR_KeyError, zv_type_KeyError),
    ZV_ROW(ZV_QSTR_LookupError, zv_type_LookupError),
    ZV_ROW(ZV_QSTR_MemoryError, zv_type_MemoryError),
    ZV_ROW(ZV_QSTR_NameError, zv_type_NameError),
    ZV_ROW(ZV_QSTR_NotImplementedError, zv_type_NotImplementedError),
    ZV_ROW(ZV_QSTR_OSError, zv_type_OSError),
    ZV_ROW(ZV_QSTR_TimeoutError, zv_type_TimeoutError),
    ZV_ROW(ZV_QSTR_ConnectionError, zv_type_ConnectionError),
    ZV_ROW(ZV_QSTR_BrokenPipeError, zv_type_BrokenPipeError),
    ZV_ROW(ZV_QSTR_OverflowError, zv_type_OverflowError),
    ZV_ROW(ZV_QSTR_RuntimeError, zv_type_RuntimeError),
    ZV_ROW(ZV_QSTR_StopAsyncIteration, zv_type_StopAsyncIteration),
    ZV_ROW(ZV_QSTR_StopIteration, zv_type_StopIteration),
    ZV_ROW(ZV_QSTR_SyntaxError, zv_type_SyntaxError),
    ZV_ROW(ZV_QSTR_SystemExit, zv_type_SystemExit),
    ZV_ROW(ZV_QSTR_TypeError, zv_type_TypeError),
    ZV_ROW(ZV_QSTR_UnicodeError, zv_type_UnicodeError),
    ZV_ROW(ZV_QSTR_ValueError, zv_type_ValueError),
    ZV_ROW(ZV_QSTR_ZeroDivisionError, zv_type_ZeroDivisionError),
    ZV_ROW(ZV_QSTR_Warning, zv_type_Warning),
    ZV_ROW(ZV_QSTR_FutureWarning, zv_type_FutureWarning),
    // Repeated at the end (the same objects).
    ZV_ROW(ZV_QSTR_help, builtin_help_obj),
    ZV_ROW(ZV_QSTR_input, builtin_input_obj),
};

}  // namespace

// Wraps the rows as a dictionary object, the form that a module's globals must have. It sits
// outside the unnamed namespace, while the rows and wrappers stay private.
ZV_DEFINE_CONST_DICT(zv_builtins_globals, builtins_table);

// The builtins module: the built-in names table as its globals. Stores
// into it go to the override dictionary (py/objmodule.cpp).
const zv_obj_module_t zv_module_builtins = {{&zv_type_module}, const_cast<zv_obj_dict_t *>(&zv_builtins_globals)};
// Makes the module reachable by the same name that its __name__ row reports.
ZV_REGISTER_MODULE(ZV_QSTR_builtins, zv_module_builtins, 80);

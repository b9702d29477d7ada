// Generic operations on any handle: type lookup, printing, truth, equality,
// length, conversions, subscription and the buffer query.
#include "py/obj.h"

#include <cassert>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Operations here decide immediates such as small ints from the bits of the word and otherwise
// find the type record with zv_obj_get_type and call one of its optional slots. A slot that
// answers ZV_OBJ_NULL does not support the request, and the caller then tries a more general
// answer or raises. Functions ending in _maybe report failure to the caller, while their partners
// without the suffix raise TypeError and rely on the raise not returning. Slots may run Python
// code, so a mutable object can change during a call.
zv_obj_t zv_identity(zv_obj_t x) {
    return x;
}

// Interned strings and immediates, by bits 4-3 of the word: an interned
// string has bit 3 clear, None has 01, False and True 11.
static const zv_obj_type_t *const zv_immediate_types[4] = {
    &zv_type_str,
    &zv_type_NoneType,
    &zv_type_str,
    &zv_type_bool,
};

// The tests go from the shortest tag to the longest, because each is valid only after the ones
// before it failed. ZV_OBJ_NULL (0) and ZV_OBJ_SENTINEL (4) both look like pointers here and would
// be dereferenced, so callers must sort them out first.
const zv_obj_type_t *zv_obj_get_type(zv_const_obj_t o) {
    if (zv_obj_is_small_int(o)) {
        return &zv_type_int;
    }
    if (zv_obj_is_obj(o)) {
        return ZV_OBJ_TO_PTR<zv_obj_base_t>(o)->type;
    }
    // Only words ending in binary 10 get here. The mask leaves out bit 3, so interned strings (low
    // bits 0110) and None, False and True (1110) pass together, and whatever else remains is an
    // inline float.
    if ((o & 0xff800007) != 0x00000006) {
        return &zv_type_float;
    }
    // None is 0x0e, and 0x0e >> 3 is 1. False (0x1e) gives 3, and True (0x3e) gives 7, which the
    // mask cuts to 3. Interned string 1 is 0x16 and gives 2, string 2 is 0x26 and gives 4, cut to
    // 0, so str needs both even entries.
    return zv_immediate_types[(o >> 3) & 3];
}

qstr zv_obj_get_type_qstr(zv_const_obj_t o) {
    return zv_obj_get_type(o)->name;
}

const char *zv_obj_get_type_str(zv_const_obj_t o) {
    return qstr_str(zv_obj_get_type_qstr(o));
}

// Equal words give equal results, so the id of the small int 1 is 3, its tagged word, and the id
// of None is 14.
zv_obj_t zv_obj_id(zv_obj_t o) {
    if (!zv_obj_is_obj(o)) {
        // The handle word itself, taken as a signed integer.
        return zv_obj_new_int(static_cast<zv_int_t>(o));
    }
    // The address as a non-negative integer: a small int only when it fits.
    return zv_obj_new_int_from_uint(static_cast<zv_uint_t>(o));
}

// The slot must be tested before it is read: an absent slot has index 0, and ZV_OBJ_TYPE_GET_SLOT
// subtracts 1 from the index, which would read in front of the slot array.
bool zv_obj_is_callable(zv_obj_t o) {
    const zv_obj_type_t *type = zv_obj_get_type(o);
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // An instance of a Python class is callable when its class has __call__.
    if (ZV_OBJ_TYPE_GET_SLOT(type, call) == zv_obj_instance_call) {
        return zv_obj_instance_is_callable(o);
    }
    return true;
}

// An exact match of type records, so a subclass does not count. It also works for values inside
// the word: a small int matches zv_type_int here, whereas zv_obj_is_exact_type answers false for
// anything that is not a pointer.
bool zv_obj_is_type(zv_obj_t o, const zv_obj_type_t *t) {
    return zv_obj_get_type(o) == t;
}

// ---------------------------------------------------------------------------
// Printing

void zv_obj_print_helper(const zv_print_t *print, zv_obj_t o, zv_print_kind_t kind) {
    // A print slot may come back here for the values its object holds, so the C stack is checked
    // before each level.
    zv_cstack_check();
    zv_handle_pending_background();
    // While a keyboard interrupt is pending, this returns normally without printing, so a long
    // nested print ends soon and its output may be cut short.
    if (zv_keyboard_interrupt_pending()) {
        return;
    }
    // This must come before the type lookup, which would follow the null word as a pointer.
    if (o == ZV_OBJ_NULL) {
        zv_print_str(print, "(nil)");
        return;
    }
    const zv_obj_type_t *type = zv_obj_get_type(o);
    // PRINT_EXC_SUBCLASS is a flag added to the kind, so it is masked off first: 0x83 is still
    // JSON. Since the test is made on each call, values nested in a printable container are tested
    // too when its slot prints them through here.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON && !(type->flags & ZV_TYPE_FLAG_JSON_PRINTABLE)) {
        // The casts matter because the arguments are variadic: without them the 16-bit name would
        // be passed as a promoted int instead of a qstr.
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %q to %q"),
                          static_cast<qstr>(type->name), static_cast<qstr>(ZV_QSTR_json));
    }
    if (ZV_OBJ_TYPE_HAS_SLOT(type, print)) {
        ZV_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        zv_printf(print, "<%q>", static_cast<qstr>(type->name));
    }
}

void zv_obj_print(zv_obj_t o, zv_print_kind_t kind) {
    zv_obj_print_helper(&zv_sys_stdout_print, o, kind);
}

// A limit of 0 prints every traceback entry.
void zv_obj_print_exception(const zv_print_t *print, zv_obj_t exc) {
    zv_obj_print_exception_with_limit(print, exc, 0);
}

// The chained exception is printed first, by recursion with the same limit, then the sentence that
// links the two, then this exception's traceback and at last the exception itself. A value that is
// not an exception gets only that last line.
void zv_obj_print_exception_with_limit(const zv_print_t *print, zv_obj_t exc, zv_int_t limit) {
    // When the stack is nearly used up, the chain and the traceback are left out, so that the
    // exception itself can still be printed.
    if (zv_obj_is_exception_instance(exc) && zv_cstack_has_room()) {
        zv_obj_exception_t *native = zv_obj_exception_get_native(exc);
        // The chained exception, and how it relates to this one.
        zv_obj_t chained;
        zv_rom_error_text_t msg;
        zv_obj_t context = native->context;
        // The context wins unless it is suppressed or absent; only then is the cause used. A
        // missing cause becomes None, which fails the instance test below, so nothing chained is
        // printed.
        if (native->suppress_context || context == ZV_OBJ_NULL || context == zv_const_none) {
            chained = native->cause != ZV_OBJ_NULL ? native->cause : zv_const_none;
            msg = ZV_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        } else {
            chained = context;
            msg = ZV_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        }
        if (zv_obj_is_exception_instance(chained)) {
            zv_obj_exception_t *chained_native = zv_obj_exception_get_native(chained);
            // The mark stops endless recursion through a cyclic chain.
            if (!chained_native->marked) {
                // The mark is held only while the chained exception is being printed, so a later
                // print shows it again. The exception first passed in is not marked, so a cycle of
                // A and B prints A, B, A and then stops.
                chained_native->marked = true;
                zv_obj_print_exception_with_limit(print, chained, limit);
                chained_native->marked = false;
                zv_print_str(print, "\n");
                zv_cprintf(print, msg);
                zv_print_str(print, "\n\n");
            }
        }

        size_t n;
        size_t *values;
        zv_obj_exception_get_traceback(exc, &n, &values);
        if (n > 0) {
            // n counts words, not entries. Each entry is three words: the file name, the line
            // number and the block name.
            assert(n % 3 == 0);
            zv_cprintf(print, ZV_ERROR_TEXT("Traceback (most recent call last):\n"));
            // Triples are stored innermost first. A positive limit keeps the
            // outermost frames, a negative one the innermost.
            auto print_entry = [print, values](size_t i) {
                zv_cprintf(print, ZV_ERROR_TEXT("  File \"%q\", line %d"), static_cast<qstr>(values[i]),
                           static_cast<int>(values[i + 1]));
                qstr block = values[i + 2];
                // A block name of 0 means there is none, so the line ends after the line number.
                if (block != 0) {
                    zv_cprintf(print, ZV_ERROR_TEXT(", in %q\n"), block);
                } else {
                    zv_print_str(print, "\n");
                }
            };
            // With four entries n is 12. Limit 2 gives stop = 12 - 6 = 6 and prints the entries at
            // 9 and 6, while limit 0 leaves stop at 0 and prints 9, 6, 3 and 0.
            if (limit >= 0) {
                size_t stop = 0;
                if (limit > 0 && n > 3 * static_cast<size_t>(limit)) {
                    stop = n - 3 * static_cast<size_t>(limit);
                }
                // The index is unsigned, so the end is tested before the next subtraction; a test
                // of i >= 0 in the loop head would always hold. The first index cannot wrap,
                // because n is at least 3 here.
                for (size_t i = n - 3;; i -= 3) {
                    print_entry(i);
                    if (i <= stop) {
                        break;
                    }
                }
            } else {
                size_t count = static_cast<size_t>(-limit);
                // Without this cap a limit of -5 on four entries would read past the end of the
                // array.
                if (count > n / 3) {
                    count = n / 3;
                }
                for (size_t k = 0; k < count; ++k) {
                    print_entry(3 * k);
                }
            }
        }
    }
    zv_obj_print_helper(print, exc, PRINT_EXC);
    zv_print_str(print, "\n");
}

// ---------------------------------------------------------------------------
// Truth, equality, length

bool zv_obj_is_true(zv_obj_t o) {
    // The constants and small ints are settled from the word alone. Other values are asked for
    // their truth, then for their length, and count as true when they offer neither.
    if (o == zv_const_false || o == zv_const_none) {
        return false;
    }
    if (o == zv_const_true) {
        return true;
    }
    if (zv_obj_is_small_int(o)) {
        return zv_obj_small_int_value(o) != 0;
    }
    const zv_obj_type_t *type = zv_obj_get_type(o);
    if (ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        zv_obj_t result = ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(ZV_UNARY_OP_BOOL, o);
        if (result != ZV_OBJ_NULL) {
            // A slot must answer with the True handle itself. Any other answer except ZV_OBJ_NULL
            // counts as false, even the small int 1.
            return result == zv_const_true;
        }
    }
    zv_obj_t len = zv_obj_len_maybe(o);
    if (len != ZV_OBJ_NULL) {
        // Comparing words is enough because a length is a small int and zero has a single
        // representation.
        return len != zv_obj_new_small_int(0);
    }
    return true;
}

bool zv_obj_equal(zv_obj_t o1, zv_obj_t o2) {
    return zv_obj_equal_not_equal(ZV_BINARY_OP_EQUAL, o1, o2) == zv_const_true;
}

// The general comparison of zv_obj_equal_not_equal.
__attribute__((noinline)) static zv_obj_t equal_not_equal(zv_binary_op_t op, zv_obj_t o1, zv_obj_t o2) {
    // For "not equal" the two results are exchanged, so the code below can reason about equality
    // alone.
    zv_obj_t local_true = op == ZV_BINARY_OP_NOT_EQUAL ? zv_const_false : zv_const_true;
    zv_obj_t local_false = op == ZV_BINARY_OP_NOT_EQUAL ? zv_const_true : zv_const_false;
    int pass_number = 0;
    // The same word means equal, except for types flagged as irreflexive, whose values may differ
    // from themselves as NaN does. All NaNs share one handle, so without the flag test two of them
    // would compare equal here.
    if (o1 == o2 && (zv_obj_is_small_int(o1) ||
                     !(zv_obj_get_type(o1)->flags & ZV_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return local_true;
    }
    if (zv_obj_is_str(o1)) {
        if (zv_obj_is_str(o2)) {
            return zv_obj_str_equal(o1, o2) ? local_true : local_false;
        }
        // Let the other operand answer, on its own pass only.
        zv_obj_t t = o1;
        o1 = o2;
        o2 = t;
        pass_number = 1;
    } else if (zv_obj_is_small_int(o1)) {
        // Equal small ints have already returned above, so two that reach this point differ.
        // Against another type the operands are exchanged and only the second pass runs, so the
        // int's own slot is not asked.
        if (zv_obj_is_small_int(o2)) {
            return local_false;
        }
        zv_obj_t t = o1;
        o1 = o2;
        o2 = t;
        pass_number = 1;
    }
    // The first pass asks the type of the left operand and the second, after the exchange, the
    // type of the right one. A slot is asked only when both types are the same or its type accepts
    // any operand.
    for (; pass_number < 2; ++pass_number) {
        const zv_obj_type_t *type = zv_obj_get_type(o1);
        if (ZV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & ZV_TYPE_FLAG_EQ_ANY_TYPE) || type == zv_obj_get_type(o2))) {
            zv_binary_op_fun_t binary_op = ZV_OBJ_TYPE_GET_SLOT(type, binary_op);
            // A type with its own "not equal" is asked for that first. If it does not support the
            // request, its "equal" is tried next and the answer negated.
            if (op == ZV_BINARY_OP_NOT_EQUAL && (type->flags & ZV_TYPE_FLAG_EQ_HAS_NE)) {
                zv_obj_t r = binary_op(ZV_BINARY_OP_NOT_EQUAL, o1, o2);
                if (r != ZV_OBJ_NULL) {
                    return r;
                }
            }
            zv_obj_t r = binary_op(ZV_BINARY_OP_EQUAL, o1, o2);
            if (r != ZV_OBJ_NULL) {
                // For "equal" the slot's answer is handed on unchanged, so it need not be a bool.
                // For "not equal" it has to be reduced to a truth value before it can be negated.
                if (op == ZV_BINARY_OP_EQUAL) {
                    return r;
                }
                return zv_obj_is_true(r) ? local_true : local_false;
            }
        }
        zv_obj_t t = o1;
        o1 = o2;
        o2 = t;
    }
    // Neither side could answer, so identity decides. The words can be the same here only for an
    // irreflexive type, since the others returned at the top.
    return o1 == o2 ? local_true : local_false;
}

// op must be either "equal" or "not equal".
zv_obj_t zv_obj_equal_not_equal(zv_binary_op_t op, zv_obj_t o1, zv_obj_t o2) {
    // Two small ints, the commonest operands, are equal when they are the
    // same word (the first and third steps of the general comparison).
    if (zv_obj_is_small_int(o1) && zv_obj_is_small_int(o2)) {
        // For 3 and 4 with "not equal", both brackets are false, so they match and the result is
        // True. For 3 and 3 the first is true and the second false, which gives False.
        return zv_obj_new_bool((o1 == o2) == (op != ZV_BINARY_OP_NOT_EQUAL));
    }
    return equal_not_equal(op, o1, o2);
}

// ZV_OBJ_NULL means that the object has no length; nothing is raised for it here. Exact bytes
// objects are read directly, while a subclass goes through its slot.
zv_obj_t zv_obj_len_maybe(zv_obj_t o) {
    if (zv_obj_is_exact_type(o, &zv_type_bytes)) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(ZV_OBJ_TO_PTR<zv_obj_str_t>(o)->len));
    }
    const zv_obj_type_t *type = zv_obj_get_type(o);
    if (ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(ZV_UNARY_OP_LEN, o);
    }
    return ZV_OBJ_NULL;
}

zv_obj_t zv_obj_len(zv_obj_t o) {
    zv_obj_t len = zv_obj_len_maybe(o);
    if (len == ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("object of type '%s' has no len()"),
                          zv_obj_get_type_str(o));
    }
    return len;
}

// ---------------------------------------------------------------------------
// Conversions

bool zv_obj_get_int_maybe(zv_const_obj_t o, zv_int_t *value) {
    // Each successful path stores the number before returning true, and value is left untouched
    // when the result is false.
    if (o == zv_const_false) {
        *value = 0;
        return true;
    }
    if (o == zv_const_true) {
        *value = 1;
        return true;
    }
    if (zv_obj_is_small_int(o)) {
        *value = zv_obj_small_int_value(o);
        return true;
    }
    if (zv_obj_is_exact_type(o, &zv_type_int)) {
        *value = zv_obj_int_get_checked(o);
        return true;
    }
    const zv_obj_type_t *type = zv_obj_get_type(o);
    if (ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        zv_obj_t answer = ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(ZV_UNARY_OP_INT_MAYBE, o);
        if (answer != ZV_OBJ_NULL) {
            // The slot's answer is itself a handle, so it goes through the same steps again and
            // may be a bool, a small int or a heap int.
            return zv_obj_get_int_maybe(answer, value);
        }
    }
    return false;
}

zv_int_t zv_obj_get_int(zv_const_obj_t o) {
    zv_int_t value;
    if (!zv_obj_get_int_maybe(o, &value)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to int"),
                          zv_obj_get_type_str(o));
    }
    return value;
}

// Only an int passed in directly is truncated. Anything else takes the route of zv_obj_get_int, so
// an int that a slot answers with goes through the checked conversion.
zv_int_t zv_obj_get_int_truncated(zv_const_obj_t o) {
    if (zv_obj_is_small_int(o)) {
        return zv_obj_small_int_value(o);
    }
    if (zv_obj_is_exact_type(o, &zv_type_int)) {
        return zv_obj_int_get_truncated(o);
    }
    return zv_obj_get_int(o);
}

bool zv_obj_get_float_maybe(zv_obj_t o, zv_float_t *value) {
    // The tests on the word come before the type lookup. An int with more than 24 significant bits
    // may be rounded: 16777217 becomes 16777216.
    if (o == zv_const_false) {
        *value = 0;
    } else if (o == zv_const_true) {
        *value = 1;
    } else if (zv_obj_is_small_int(o)) {
        *value = static_cast<zv_float_t>(zv_obj_small_int_value(o));
    } else if (zv_obj_is_float(o)) {
        *value = zv_obj_float_get(o);
    } else if (zv_obj_is_exact_type(o, &zv_type_int)) {
        *value = zv_obj_int_as_float(o);
    } else {
        const zv_obj_type_t *type = zv_obj_get_type(o);
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        zv_obj_t answer = ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(ZV_UNARY_OP_FLOAT_MAYBE, o);
        // Unlike the int conversion, this does not convert the answer again: a slot that answers
        // with a small int is refused.
        if (answer == ZV_OBJ_NULL || !zv_obj_is_float(answer)) {
            return false;
        }
        *value = zv_obj_float_get(answer);
    }
    return true;
}

zv_float_t zv_obj_get_float(zv_obj_t o) {
    zv_float_t value;
    if (!zv_obj_get_float_maybe(o, &value)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to float"),
                          zv_obj_get_type_str(o));
    }
    return value;
}

bool zv_obj_get_complex_maybe(zv_obj_t o, zv_float_t *real, zv_float_t *imag) {
    // Anything that converts to a float is a complex number with a zero imaginary part.
    if (zv_obj_get_float_maybe(o, real)) {
        *imag = 0;
        return true;
    }
    const zv_obj_type_t *type = zv_obj_get_type(o);
    // A complex object is used as it is, and for other types o is replaced by the slot's answer. A
    // type without the slot keeps its o, which then fails the type test below.
    if (type != &zv_type_complex && ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        o = ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(ZV_UNARY_OP_COMPLEX_MAYBE, o);
    }
    // The null test must come first, because zv_obj_is_exact_type takes the null word for a
    // pointer and would read through it.
    if (o == ZV_OBJ_NULL || !zv_obj_is_exact_type(o, &zv_type_complex)) {
        return false;
    }
    zv_obj_complex_t *c = ZV_OBJ_TO_PTR<zv_obj_complex_t>(o);
    *real = c->real;
    *imag = c->imag;
    return true;
}

void zv_obj_get_complex(zv_obj_t o, zv_float_t *real, zv_float_t *imag) {
    if (!zv_obj_get_complex_maybe(o, real, imag)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to complex"),
                          zv_obj_get_type_str(o));
    }
}

void zv_obj_get_array(zv_obj_t o, size_t *len, zv_obj_t **items) {
    const zv_obj_type_t *type = zv_obj_get_type(o);
    // Types that iterate with the tuple's own getiter are taken to share its layout, so tuple-like
    // types are accepted too. The flags are tested before the slot is read, since it holds a
    // getiter function only when no iteration flag is set.
    if (ZV_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & ZV_TYPE_FLAG_ITER_MASK) &&
        ZV_OBJ_TYPE_GET_SLOT_AS(type, iter, getiter) == zv_obj_tuple_getiter) {
        zv_obj_tuple_t *tuple = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(o);
        *len = tuple->len;
        *items = tuple->items;
    } else if (type == &zv_type_list) {
        // The items are not copied: the caller gets the list's current storage and must not rely
        // on it once the list may have been changed.
        zv_obj_list_t *list = ZV_OBJ_TO_PTR<zv_obj_list_t>(o);
        *len = list->len;
        *items = list->items;
    } else {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("object '%s' isn't a tuple or list"),
                          zv_obj_get_type_str(o));
    }
}

void zv_obj_get_array_fixed_n(zv_obj_t o, size_t len, zv_obj_t **items) {
    size_t seq_len;
    zv_obj_get_array(o, &seq_len, items);
    // The length must match exactly: asking for 2 items of a 3-item tuple raises ValueError, while
    // an object that is neither tuple nor list has already raised TypeError.
    if (seq_len != len) {
        zv_raise_msg_varg(&zv_type_ValueError, ZV_ERROR_TEXT("requested length %d but object has length %d"),
                          static_cast<int>(len), static_cast<int>(seq_len));
    }
}

zv_int_t zv_get_index_value(const zv_obj_type_t *type, zv_obj_t index) {
    zv_int_t i;
    // type only supplies the name for the error message, and no range is checked here. A bool is
    // accepted as an index, with True standing for 1.
    if (zv_obj_is_small_int(index)) {
        i = zv_obj_small_int_value(index);
    } else if (!zv_obj_get_int_maybe(index, &i)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q indices must be integers, not %s"),
                          static_cast<qstr>(type->name), zv_obj_get_type_str(index));
    }
    return i;
}

size_t zv_normalise_index(zv_int_t i, size_t len, bool is_slice) {
    // Signed arithmetic on the length: a length beyond zv_int_t's range is
    // impossible for objects that fit in memory.
    zv_int_t n = static_cast<zv_int_t>(len);
    // With length 5, index -2 becomes 3. As a slice bound, -7 becomes -2 and is raised to 0, while
    // 9 is lowered to 5, so a bound may lie one past the last item. As a plain index, 5 and -6
    // both raise IndexError.
    if (i < 0) {
        i += n;
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if (i > n) {
            i = n;
        }
    } else if (i < 0 || i >= n) {
        zv_raise_msg_varg(&zv_type_IndexError, ZV_ERROR_TEXT("%q out of range"), static_cast<qstr>(ZV_QSTR_index));
    }
    return static_cast<size_t>(i);
}

size_t zv_get_index(const zv_obj_type_t *type, size_t len, zv_obj_t index, bool is_slice) {
    return zv_normalise_index(zv_get_index_value(type, index), len, is_slice);
}

// ---------------------------------------------------------------------------
// Subscription, iteration, buffers

zv_obj_t zv_obj_subscr(zv_obj_t o, zv_obj_t index, zv_obj_t value) {
    // value selects the operation: ZV_OBJ_NULL deletes, ZV_OBJ_SENTINEL loads and anything else is
    // stored. A slot must therefore return something other than ZV_OBJ_NULL after a successful
    // store or deletion too, or the matching error below is raised.
    const zv_obj_type_t *type = zv_obj_get_type(o);
    if (ZV_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        zv_obj_t result = ZV_OBJ_TYPE_GET_SLOT(type, subscr)(o, index, value);
        if (result != ZV_OBJ_NULL) {
            return result;
        }
    }
    if (value == ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%s' object doesn't support item deletion"),
                          zv_obj_get_type_str(o));
    } else if (value == ZV_OBJ_SENTINEL) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%s' object isn't subscriptable"),
                          zv_obj_get_type_str(o));
    } else {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%s' object doesn't support item assignment"),
                          zv_obj_get_type_str(o));
    }
}

// The iterator built in the caller's scratch space: iternext, object, index.
struct zv_obj_polymorph_iter_t {
    // The header must be the first member, so that a pointer to this struct works as an ordinary
    // object handle.
    zv_obj_base_t base;
    // The step function is kept in each iterator, so different kinds can share the one type record
    // zv_type_polymorph_iter.
    zv_iternext_fun_t iternext;
    zv_obj_t obj;
    size_t cur;
};
// The iterator is written over the caller's buffer, so a field that made it larger would overwrite
// whatever follows that buffer.
static_assert(sizeof(zv_obj_polymorph_iter_t) <= sizeof(zv_obj_iter_buf_t));

// The type record leads here, and the call is passed on to the function stored in the iterator
// itself.
static zv_obj_t polymorph_iternext(zv_obj_t self_in) {
    zv_obj_polymorph_iter_t *self = ZV_OBJ_TO_PTR<zv_obj_polymorph_iter_t>(self_in);
    return self->iternext(self_in);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_polymorph_iter, ZV_QSTR_iterator, ZV_TYPE_FLAG_ITER_NEXT,
                         iternext, polymorph_iternext);

// Each step asks for the length again, so a sequence that grows or shrinks
// while it is iterated is followed.
static zv_obj_t generic_subscript_iternext(zv_obj_t self_in) {
    zv_obj_polymorph_iter_t *self = ZV_OBJ_TO_PTR<zv_obj_polymorph_iter_t>(self_in);
    zv_obj_t len = zv_obj_len(self->obj);
    if (static_cast<zv_int_t>(self->cur) >= zv_obj_small_int_value(len)) {
        return ZV_OBJ_NULL;
    }
    // ZV_OBJ_SENTINEL as the value asks for a load. The position moves on only afterwards, so a
    // load that raises leaves it unchanged.
    zv_obj_t item = zv_obj_subscr(self->obj, zv_obj_new_small_int(static_cast<zv_int_t>(self->cur)),
                                  ZV_OBJ_SENTINEL);
    self->cur += 1;
    return item;
}

// The returned handle points into iter_buf and nothing is allocated, so the caller must keep the
// buffer alive and in place until the iteration ends.
zv_obj_t zv_obj_generic_subscript_getiter(zv_obj_t o, zv_obj_iter_buf_t *iter_buf) {
    zv_obj_polymorph_iter_t *it = reinterpret_cast<zv_obj_polymorph_iter_t *>(iter_buf);
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = generic_subscript_iternext;
    it->obj = o;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

bool zv_get_buffer(zv_obj_t o, zv_buffer_info_t *info, zv_uint_t flags) {
    const zv_obj_type_t *type = zv_obj_get_type(o);
    // A buffer slot reports success with 0. It is given only the read and write bits: flags of 5
    // (read and raise) reach it as 1, because raising is dealt with here.
    if (ZV_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        ZV_OBJ_TYPE_GET_SLOT(type, buffer)(o, info, flags & ZV_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & ZV_BUFFER_RAISE) {
        zv_raise_TypeError(ZV_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void zv_get_buffer_raise(zv_obj_t o, zv_buffer_info_t *info, zv_uint_t flags) {
    // The result can be ignored, since with ZV_BUFFER_RAISE set a failure raises instead of
    // returning false.
    zv_get_buffer(o, info, flags | ZV_BUFFER_RAISE);
}

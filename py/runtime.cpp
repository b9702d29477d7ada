// Raising exceptions, generic calls and the finaliser entry of the heap.
#include "py/runtime.h"

#include "py/map.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objfun_bind.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime_fastops.h"
#include "py/sequence.h"
#include "py/state.h"

// Builds and raises exceptions, calls objects, runs finalisers and evaluates unary and binary
// operators for the interpreter. The raising helpers build an exception object and end in
// zv_raise_obj, whose jump leaves every frame up to the innermost nlr_push, so code after them
// does not run. Calls go through zv_call_function_n_kw, which picks the callee's type slot, and
// the protected form turns an exception into printed output. Operators try quick answers first and
// type slots after them; a slot declines by returning ZV_OBJ_NULL, and only when nothing answers
// does the operator raise TypeError.
void zv_raise_obj(zv_obj_t exc) {
    nlr_jump(ZV_OBJ_TO_PTR(exc));
}

void zv_raise_type(const zv_obj_type_t *exc_type) {
    zv_raise_obj(zv_obj_new_exception(exc_type));
}

void zv_raise_type_arg(const zv_obj_type_t *exc_type, zv_obj_t arg) {
    zv_raise_obj(zv_obj_new_exception_arg1(exc_type, arg));
}

void zv_raise_msg(const zv_obj_type_t *exc_type, zv_rom_error_text_t msg) {
    // A null message gives an exception without arguments. No else is needed, because
    // zv_raise_type does not return.
    if (msg == nullptr) {
        zv_raise_type(exc_type);
    }
    zv_raise_obj(zv_obj_new_exception_msg(exc_type, msg));
}

void zv_raise_msg_varg(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The exception is built while ap is still open, and va_end must run before the raise because
    // the jump never comes back here.
    zv_obj_t exc = zv_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    zv_raise_obj(exc);
}

void zv_raise_msg_vlist(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, va_list args) {
    zv_raise_obj(zv_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void zv_raise_msg_str(const zv_obj_type_t *exc_type, const char *text) {
    if (text == nullptr) {
        zv_raise_type(exc_type);
    }
    // The text goes in as an argument, not as the format, so a percent sign in it stays literal:
    // "50%d" is reported as "50%d" and no missing argument is read.
    zv_raise_msg_varg(exc_type, ZV_ERROR_TEXT("%s"), text);
}

// Expands to one variadic raiser for a given exception type. The macro takes the address of
// exc_type, so it must be given the type object itself, not a pointer to it.
#define ZV_DEFINE_RAISE_VARG(fun_name, exc_type)                 \
    void fun_name(zv_rom_error_text_t fmt, ...) {                \
        va_list ap;                                              \
        va_start(ap, fmt);                                       \
        zv_raise_msg_vlist(&exc_type, fmt, ap);                  \
    }
ZV_DEFINE_RAISE_VARG(zv_raise_ValueError_varg, zv_type_ValueError)
ZV_DEFINE_RAISE_VARG(zv_raise_TypeError_varg, zv_type_TypeError)
ZV_DEFINE_RAISE_VARG(zv_raise_RuntimeError_varg, zv_type_RuntimeError)
ZV_DEFINE_RAISE_VARG(zv_raise_IndexError_varg, zv_type_IndexError)
ZV_DEFINE_RAISE_VARG(zv_raise_NotImplementedError_varg, zv_type_NotImplementedError)
ZV_DEFINE_RAISE_VARG(zv_raise_OverflowError_varg, zv_type_OverflowError)

void zv_raise_AttributeError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_AttributeError, msg);
}

void zv_raise_RuntimeError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_RuntimeError, msg);
}

void zv_raise_IndexError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_IndexError, msg);
}

void zv_raise_NotImplementedError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_NotImplementedError, msg);
}

void zv_raise_ConnectionError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_ConnectionError, msg);
}

void zv_raise_OSError_msg(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_OSError, msg);
}

void zv_raise_StopIteration(zv_obj_t arg) {
    // ZV_OBJ_NULL means that there is no return value, which gives an exception with no arguments;
    // any other object becomes its one argument.
    if (arg == ZV_OBJ_NULL) {
        zv_raise_type(&zv_type_StopIteration);
    }
    zv_raise_type_arg(&zv_type_StopIteration, arg);
}

void zv_raise_OSError(int errno_) {
    zv_raise_type_arg(&zv_type_OSError, zv_obj_new_small_int(errno_));
}

void zv_raise_OSError_errno_str(int errno_, zv_obj_t text) {
    // The error number comes first and the text second, so the number is the first argument here
    // as it is in zv_raise_OSError.
    zv_obj_t args[2] = {zv_obj_new_small_int(errno_), text};
    zv_raise_obj(zv_obj_new_exception_args(&zv_type_OSError, 2, args));
}

void zv_raise_TypeError_int_conversion(zv_obj_t obj) {
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("can't convert %s to int"), zv_obj_get_type_str(obj));
}

void zv_raise_ZeroDivisionError(void) {
    zv_raise_msg(&zv_type_ZeroDivisionError, ZV_ERROR_TEXT("division by zero"));
}

// Returns the exception instead of raising it, so the caller does the jump. An exception raised by
// the constructor call below still propagates straight out of here.
zv_obj_t zv_make_raise_obj(zv_obj_t o) {
    if (zv_obj_is_exception_type(o)) {
        o = zv_call_function_n_kw(o, 0, 0, nullptr);
    }
    // Tested after the call as well as for a plain instance, since calling a class need not yield
    // an exception instance. Anything else is replaced by a TypeError object, which the caller
    // then raises in its place.
    if (zv_obj_is_exception_instance(o)) {
        return o;
    }
    return zv_obj_new_exception_msg(&zv_type_TypeError, ZV_ERROR_TEXT("exceptions must derive from BaseException"));
}

void zv_raise_TypeError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_TypeError, msg);
}

void zv_raise_ValueError(zv_rom_error_text_t msg) {
    zv_raise_msg(&zv_type_ValueError, msg);
}

void zv_raise_recursion_depth(void) {
    zv_raise_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("maximum recursion depth exceeded"));
}

zv_obj_t zv_call_function_n_kw(zv_obj_t fun, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    // The type of a heap object read in place, and byte-code functions, the
    // commonest callees, called directly.
    const zv_obj_type_t *type = zv_obj_is_obj(fun) ? ZV_OBJ_TO_PTR<zv_obj_base_t>(fun)->type : zv_obj_get_type(fun);
    // This shortcut skips the slot test and the indirect call; every other type is dispatched
    // through its call slot below.
    if (type == &zv_type_fun_bc) {
        return zv_fun_bc_call(fun, n_args, n_kw, args);
    }
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, call)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%s' object isn't callable"),
                          zv_obj_get_type_str(fun));
    }
    return ZV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

zv_obj_t zv_call_function_0(zv_obj_t fun) {
    return zv_call_function_n_kw(fun, 0, 0, nullptr);
}

zv_obj_t zv_call_function_1(zv_obj_t fun, zv_obj_t arg) {
    // Native code calling back with one argument (key functions, map,
    // filter): a byte-code function whose one parameter is all it takes
    // is called as the loop calls it.
    if (zv_obj_is_obj(fun) && ZV_OBJ_TO_PTR<zv_obj_base_t>(fun)->type == &zv_type_fun_bc) {
        const zv_obj_fun_bc_t *f = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(fun);
        // Only a call with one positional and no keyword argument that the bytecode accepts as
        // simple takes the short route. Any other signature falls through to the general call.
        if (zv_frame_is_simple_call(f->bytecode, 1, 0)) {
            return zv_fun_bc_call_simple(f, 1, &arg);
        }
    }
    return zv_call_function_n_kw(fun, 1, 0, &arg);
}

zv_obj_t zv_call_function_2(zv_obj_t fun, zv_obj_t arg1, zv_obj_t arg2) {
    zv_obj_t args[2] = {arg1, arg2};
    return zv_call_function_n_kw(fun, 2, 0, args);
}

// args[0] is the function, args[1] self or null; n_args excludes self.
zv_obj_t zv_call_method_n_kw(size_t n_args, size_t n_kw, const zv_obj_t *args) {
    bool have_self = args[1] != ZV_OBJ_NULL;
    // Self sits just before the arguments, so one contiguous array serves both cases without
    // copying. With n_args 2 and a self, 3 arguments are passed starting at args + 1; with a null
    // self, 2 are passed starting at args + 2.
    return zv_call_function_n_kw(args[0], n_args + have_self, n_kw, args + 2 - have_self);
}

// Discards the result of the call and catches any exception it raises, whatever its type, so a
// caller cannot tell success from failure.
void zv_call_function_1_protected(zv_obj_t fun, zv_obj_t arg) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set up and returns a second time, non-zero, when
    // something jumps to it. The normal path must pop the handler before this frame goes away, or
    // a later raise would jump into a dead frame.
    if (nlr_push(&nlr) == 0) {
        zv_call_function_1(fun, arg);
        nlr_pop();
    } else {
        zv_obj_print_exception(&zv_plat_print, ZV_OBJ_FROM_PTR(nlr.ret_val));
    }
}

void zv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // The signature packs the minimum from bit 17 up, the maximum from bit 1 and the keyword flag
    // in bit 0. A minimum of 1 and a maximum of 3 without keywords is (1 << 17) | (3 << 1), or
    // 131078. The mask keeps the bits of the minimum out of the maximum.
    size_t n_min = sig >> 17;
    size_t n_max = (sig >> 1) & ZV_OBJ_FUN_ARGS_MAX;
    bool takes_kw = sig & 1;
    if (n_kw != 0 && !takes_kw) {
        zv_raise_TypeError(ZV_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // A fixed count has one message for too few and too many. With a range of 1 to 3, no arguments
    // reports 1 missing, and 4 arguments reports at most 3 expected, got 4.
    if (n_min == n_max) {
        if (n_args != n_min) {
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                              static_cast<int>(n_min), static_cast<int>(n_args));
        }
    } else if (n_args < n_min) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function missing %d required positional arguments"),
                          static_cast<int>(n_min - n_args));
    } else if (n_args > n_max) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function expected at most %d arguments, got %d"),
                          static_cast<int>(n_max), static_cast<int>(n_args));
    }
}

void zv_finalise_obj(zv_obj_t obj) {
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<zv_obj_base_t>(obj)->type;
    // Without a type in the header there is no class or member table to search for __del__.
    if (type == nullptr) {
        return;
    }
    zv_obj_t del = ZV_OBJ_NULL;
    if (zv_obj_type_is_user_class(type)) {
        // An instance: __del__ of its class or of a base class, found by the
        // class lookup (never through __getattr__, which could run any code
        // while the heap is locked). A native base's own __del__ (a native
        // method the lookup bound to the instance) is left out: it works on
        // the native part, which is finalised by itself.
        zv_obj_t dest[2] = {ZV_OBJ_NULL, ZV_OBJ_NULL};
        class_lookup_data lookup = {obj, ZV_QSTR___del__, 0, dest, false};
        zv_obj_class_lookup(&lookup, type);
        // A null dest[1] means that nothing was bound to the instance. It is tested first, so the
        // type of dest[0] is not read when the lookup found nothing.
        bool native_base_method =
            dest[1] != ZV_OBJ_NULL && (zv_obj_get_type(dest[0])->flags & ZV_TYPE_FLAG_NATIVE_FUN);
        if (dest[0] != ZV_OBJ_NULL && !native_base_method) {
            // Only the function is kept; the instance is passed as the argument of the call at the
            // end.
            del = dest[0];
        }
    } else if (ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        // For a native type only its own member table is searched, not that of a base type.
        zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
        zv_map_elem_t *elem = zv_map_lookup(&locals->map, zv_obj_new_qstr(ZV_QSTR___del__), ZV_MAP_LOOKUP);
        if (elem != nullptr) {
            del = elem->value;
        }
    }
    if (del != ZV_OBJ_NULL) {
        // A finaliser's exception is reported and otherwise ignored.
        zv_call_function_1_protected(del, obj);
    }
}

// Returns the type's protocol record if it carries the wanted name. A missing slot, a null record
// and a record of another protocol all give null. The type has one such slot, so an object answers
// to at most one protocol name here.
const void *zv_proto_get(uint16_t name, zv_obj_t obj) {
    const zv_obj_type_t *type = zv_obj_get_type(obj);
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const zv_proto_base_t *proto = static_cast<const zv_proto_base_t *>(ZV_OBJ_TYPE_GET_SLOT(type, protocol));
    return proto != nullptr && proto->name == name ? proto : nullptr;
}

const void *zv_proto_get_or_throw(uint16_t name, zv_obj_t obj) {
    const void *proto = zv_proto_get(name, obj);
    if (proto == nullptr) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%q' object does not support '%q'"),
                          zv_obj_get_type_qstr(obj), static_cast<qstr>(name));
    }
    return proto;
}

bool zv_keyboard_interrupt_pending(void) {
    zv_obj_t pending = ZV_STATE_THREAD(zv_pending_exception);
    // Compares identity, so another pending exception does not count as an interrupt. The null
    // test keeps "nothing pending" from matching a keyboard exception that is itself null. The
    // pending exception is only read, not cleared.
    return pending != ZV_OBJ_NULL && pending == ZV_STATE_VM(zv_kbd_exception);
}

// ---------------------------------------------------------------------------
// Operators

// Special-method names by operator number (one-byte interned-string ids:
// every one of them is in the static pool).
const uint8_t zv_unary_op_method_name[12] = {
    ZV_QSTR___pos__, ZV_QSTR___neg__, ZV_QSTR___invert__, ZV_QSTR_, ZV_QSTR___bool__, ZV_QSTR___len__,
    ZV_QSTR___hash__, ZV_QSTR___abs__, ZV_QSTR___int__, ZV_QSTR___float__, ZV_QSTR___complex__, ZV_QSTR_,
};

// The position of a name is its operator's number, and zv_binary_op does arithmetic on those
// numbers, so the order must be kept. In-place operators sit 13 below the plain ones and reflected
// ones 15 above: __iadd__ is 14, __add__ 27 and __radd__ 42. Operators without a method name have
// a blank entry.
const uint8_t zv_binary_op_method_name[50] = {
    ZV_QSTR___lt__, ZV_QSTR___gt__, ZV_QSTR___eq__, ZV_QSTR___le__, ZV_QSTR___ge__, ZV_QSTR___ne__,
    ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_,
    ZV_QSTR___iadd__, ZV_QSTR___isub__,
    ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_, ZV_QSTR_,
    ZV_QSTR___or__, ZV_QSTR___xor__, ZV_QSTR___and__, ZV_QSTR___lshift__, ZV_QSTR___rshift__,
    ZV_QSTR___add__, ZV_QSTR___sub__, ZV_QSTR___mul__, ZV_QSTR___matmul__, ZV_QSTR___floordiv__,
    ZV_QSTR___truediv__, ZV_QSTR___mod__, ZV_QSTR___pow__,
    ZV_QSTR___divmod__, ZV_QSTR___contains__,
    ZV_QSTR___ror__, ZV_QSTR___rxor__, ZV_QSTR___rand__, ZV_QSTR___rlshift__, ZV_QSTR___rrshift__,
    ZV_QSTR___radd__, ZV_QSTR___rsub__, ZV_QSTR___rmul__, ZV_QSTR___rmatmul__, ZV_QSTR___rfloordiv__,
    ZV_QSTR___rtruediv__, ZV_QSTR___rmod__, ZV_QSTR___rpow__,
};
// The tables store ids in a uint8_t, which cannot hold 256 or more.
static_assert(ZV_QSTR___rpow__ < 256 && ZV_QSTR___contains__ < 256 && ZV_QSTR___complex__ < 256,
              "operator method names live in the static pool");

zv_obj_t zv_unary_op(zv_unary_op_t op, zv_obj_t arg) {
    // Negation is decided by truth value alone, so no unary_op slot is asked for NOT here.
    if (op == ZV_UNARY_OP_NOT) {
        return zv_obj_new_bool(!zv_obj_is_true(arg));
    }
    if (zv_obj_is_small_int(arg) || zv_obj_is_exact_type(arg, &zv_type_int)) {
        // The int type answers every operator reachable for ints.
        zv_obj_t r = ZV_OBJ_TYPE_GET_SLOT(&zv_type_int, unary_op)(op, arg);
        // A null result means that the slot declined; control then goes on to the defaults in the
        // switch.
        if (r != ZV_OBJ_NULL) {
            return r;
        }
    } else if (op == ZV_UNARY_OP_HASH && zv_obj_is_qstr(arg)) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(qstr_hash(zv_obj_qstr_value(arg))));
    } else if (op == ZV_UNARY_OP_HASH && zv_obj_is_obj(arg) &&
               (zv_obj_is_exact_type(arg, &zv_type_str) || zv_obj_is_exact_type(arg, &zv_type_bytes))) {
        return zv_obj_new_small_int(static_cast<zv_int_t>(zv_obj_str_get_hash(arg)));
    } else {
        const zv_obj_type_t *type = zv_obj_get_type(arg);
        // The hash by address is given only to types with no unary_op slot at all. A type that has
        // the slot but declines HASH reaches the switch and raises TypeError, which is how it can
        // be unhashable.
        if (ZV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            zv_obj_t r = ZV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
            if (r != ZV_OBJ_NULL) {
                return r;
            }
        } else if (op == ZV_UNARY_OP_HASH) {
            // The address, as a small int.
            return zv_obj_new_small_int(static_cast<zv_int_t>(arg >> 2));
        }
    }
    // Defaults for operators nobody answered: an object is true, and the MAYBE conversions hand
    // ZV_OBJ_NULL back so that the caller decides what to do. The rest raise TypeError.
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_const_true;
        case ZV_UNARY_OP_INT_MAYBE:
        case ZV_UNARY_OP_FLOAT_MAYBE:
        case ZV_UNARY_OP_COMPLEX_MAYBE:
            return ZV_OBJ_NULL;
        default:
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("unsupported type for %q: '%s'"),
                              static_cast<qstr>(zv_unary_op_method_name[op]), zv_obj_get_type_str(arg));
    }
}

// Whether o matches the except clause's class or tuple of classes; raises
// when an element that is reached is not an exception class.
static bool exception_match(zv_obj_t exc, zv_obj_t classes, bool *supported) {
    *supported = true;
    if (zv_obj_is_exception_type(classes)) {
        return zv_obj_exception_match(exc, ZV_OBJ_TO_PTR<const zv_obj_type_t>(classes));
    }
    if (zv_obj_is_exact_type(classes, &zv_type_tuple)) {
        const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(classes);
        // Elements are checked in order and only as far as needed. For the classes (ValueError,
        // 3), a ValueError matches before 3 is looked at, while a KeyError reaches 3 and makes the
        // clause unsupported. A nested tuple is unsupported too, and an empty tuple simply matches
        // nothing.
        for (size_t i = 0; i < t->len; ++i) {
            if (!zv_obj_is_exception_type(t->items[i])) {
                *supported = false;
                return false;
            }
            if (zv_obj_exception_match(exc, ZV_OBJ_TO_PTR<const zv_obj_type_t>(t->items[i]))) {
                return true;
            }
        }
        return false;
    }
    *supported = false;
    return false;
}

// A small int or an object of exactly the int type (not bool, not a subclass).
static inline bool is_int_operand(zv_obj_t o) {
    return zv_obj_is_small_int(o) || zv_obj_is_exact_type(o, &zv_type_int);
}

// Equality is left out because zv_binary_op sends it to zv_obj_equal_not_equal.
static inline bool is_order_op(zv_binary_op_t op) {
    return op == ZV_BINARY_OP_LESS || op == ZV_BINARY_OP_MORE || op == ZV_BINARY_OP_LESS_EQUAL ||
           op == ZV_BINARY_OP_MORE_EQUAL;
}

// Evaluates a binary operator and raises TypeError if no operand supports it. The order of steps
// matters: the quick paths must either give the final answer or leave the operands untouched for
// the slower steps.
zv_obj_t zv_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    // Small ints and inline floats first: the answers the steps below would
    // give, without them (py/runtime_fastops.h). Then the ordering of two
    // strs or two exact tuples, as their types' slots would answer it.
    zv_obj_t fast;
    if (zv_obj_is_small_int(lhs) && zv_obj_is_small_int(rhs)) {
        // A false result means that fast holds no answer. Two small ints then skip the float and
        // ordering branches and go on to the int operator below.
        if (zv_small_int_op_fast(op, zv_obj_small_int_value(lhs), zv_obj_small_int_value(rhs), &fast)) {
            return fast;
        }
    } else if (zv_float_operands(lhs, rhs)) {
        if (zv_float_op_fast(op, zv_float_operand_value(lhs), zv_float_operand_value(rhs), &fast)) {
            return fast;
        }
    } else if (is_order_op(op)) {
        if (zv_obj_is_str(lhs) && zv_obj_is_str(rhs)) {
            return zv_obj_new_bool(zv_str_order(op, lhs, rhs));
        }
        // Two exact tuples: what the tuple type's slot answers.
        if (zv_obj_is_exact_type(lhs, &zv_type_tuple) && zv_obj_is_exact_type(rhs, &zv_type_tuple)) {
            const zv_obj_tuple_t *a = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(lhs);
            const zv_obj_tuple_t *b = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(rhs);
            return zv_obj_new_bool(zv_seq_cmp_objs(op, a->items, a->len, b->items, b->len));
        }
    }
    // Two ints (small or exact int objects) that the paths above left, such
    // as a product that overflows a small int: the int type's slot, which is
    // where the steps below would take them first.
    if (is_int_operand(lhs) && is_int_operand(rhs) &&
        ((op >= ZV_BINARY_OP_INPLACE_OR && op <= ZV_BINARY_OP_POWER) || is_order_op(op))) {
        // The range test admits the in-place and plain operators, 9 to 34 in the name table, plus
        // the orderings. Divmod and containment lie above it and take the general route, as does
        // anything declined here with null.
        fast = zv_obj_int_binary_op(op, lhs, rhs);
        if (fast != ZV_OBJ_NULL) {
            return fast;
        }
    }
    if (op == ZV_BINARY_OP_IS) {
        // Identity compares the two handles and asks no type.
        return zv_obj_new_bool(lhs == rhs);
    }
    if (op == ZV_BINARY_OP_EQUAL || op == ZV_BINARY_OP_NOT_EQUAL) {
        // Equality leaves here, so it does not reach the slot loop or the TypeError at the end.
        return zv_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == ZV_BINARY_OP_EXCEPTION_MATCH) {
        bool supported;
        bool match = exception_match(lhs, rhs, &supported);
        // If the clause holds something that is not an exception class, control drops out of this
        // branch to the TypeError below.
        if (supported) {
            return zv_obj_new_bool(match);
        }
    } else {
        if (zv_obj_is_small_int(lhs)) {
            // The small int converted exactly: not through an inline float,
            // which would drop two mantissa bits.
            zv_float_t as_float = static_cast<zv_float_t>(zv_obj_small_int_value(lhs));
            if (zv_obj_is_float(rhs)) {
                zv_obj_t r = zv_obj_float_binary_op(op, as_float, rhs);
                if (r != ZV_OBJ_NULL) {
                    return r;
                }
                // A float operator that declines ends the search: neither the slot loop nor a
                // reflected operator is tried for a small int with a float.
                goto unsupported;
            }
            if (zv_obj_is_exact_type(rhs, &zv_type_complex)) {
                // The small int enters as a complex number with imaginary part 0.
                zv_obj_t r = zv_obj_complex_binary_op(op, as_float, 0, rhs);
                if (r != ZV_OBJ_NULL) {
                    return r;
                }
                goto unsupported;
            }
        }
        if (op == ZV_BINARY_OP_IN) {
            // The container decides membership, so the operands change places to put its type
            // first. For 2 in [1, 2], lhs becomes the list and rhs the 2, and the iteration
            // fallback relies on that order.
            op = ZV_BINARY_OP_CONTAINS;
            zv_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        }
        {
            // The search works on copies. Swapping a and b for a reflected attempt leaves lhs, rhs
            // and op alone, so the error names the plain operator with the operands in their
            // written order.
            zv_binary_op_t tried = op;
            zv_obj_t a = lhs, b = rhs;
            for (;;) {
                const zv_obj_type_t *type =
                    zv_obj_is_obj(a) ? ZV_OBJ_TO_PTR<zv_obj_base_t>(a)->type : zv_obj_get_type(a);
                if (ZV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
                    zv_obj_t r = ZV_OBJ_TYPE_GET_SLOT(type, binary_op)(tried, a, b);
                    if (r != ZV_OBJ_NULL) {
                        return r;
                    }
                }
                if (tried >= ZV_BINARY_OP_INPLACE_OR && tried <= ZV_BINARY_OP_INPLACE_POWER) {
                    // An in-place operator that was declined becomes the plain one on the same
                    // operands: __iadd__ 14 + 13 = 27, __add__. Updating op as well makes a later
                    // error name the plain operator.
                    tried = static_cast<zv_binary_op_t>(tried + 13);
                    op = tried;
                    continue;
                }
                if (tried >= ZV_BINARY_OP_OR && tried <= ZV_BINARY_OP_POWER) {
                    // A plain operator that was declined becomes its reflected form with the
                    // operands exchanged: __add__ 27 + 15 = 42, __radd__, asked of the right
                    // operand.
                    tried = static_cast<zv_binary_op_t>(tried + 15);
                    a = rhs;
                    b = lhs;
                    continue;
                }
                // Reflected numbers lie outside both ranges, so the loop ends after at most three
                // attempts, such as __iadd__, __add__ and __radd__. Orderings and containment are
                // in neither range and get one attempt, on the first operand's type.
                break;
            }
        }
        if (op == ZV_BINARY_OP_CONTAINS) {
            // Nobody implemented __contains__: search by iterating (which
            // raises the iteration error for a non-iterable).
            zv_obj_iter_buf_t buf;
            // The buffer is lent to the iterator and must stay in scope until the loop is done.
            zv_obj_t it = zv_getiter(lhs, &buf);
            for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
                // The search stops at the first equal item. An empty container gives false, and an
                // endless iterator without a match does not return.
                if (zv_obj_equal(item, rhs)) {
                    return zv_const_true;
                }
            }
            return zv_const_false;
        }
    }
unsupported:
    // Reached when the slot search is exhausted, when a float or complex operator declines a small
    // int, and when an except clause holds something other than exception classes.
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                      static_cast<qstr>(zv_binary_op_method_name[op]), zv_obj_get_type_qstr(lhs),
                      zv_obj_get_type_qstr(rhs));
}

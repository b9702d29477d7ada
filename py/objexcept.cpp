// Exception objects: creation that never fails for lack of memory, message
// formatting, traceback entries, printing and attributes.
#include "py/objexcept.h"

#include <cstring>

#include "py/gc.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

// Creates exception objects and handles them afterwards: matching, traceback entries, printing and
// attribute access. The creation functions end in zv_obj_new_exception_args, which allocates
// without raising and falls back to one emergency object in the VM state, so an exception can be
// made with the heap full or locked. Message functions first format a heap string and pass it on
// as the single argument. Functions that read or write the fields of an existing exception go
// through zv_obj_exception_get_native, so instances of Python subclasses reach the same native
// part. New exceptions share a constant empty tuple and traceback, which are replaced, not written
// to.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_traceback, ZV_QSTR_traceback, ZV_TYPE_FLAG_NONE);

const zv_obj_traceback_t zv_const_empty_traceback_obj = {{&zv_type_traceback}, 0, 0, nullptr};

// The cast only fits the constant to the field's type. Code that adds entries compares against
// this address first and swaps in a writable traceback.
static zv_obj_traceback_t *empty_traceback(void) {
    return const_cast<zv_obj_traceback_t *>(&zv_const_empty_traceback_obj);
}

static zv_obj_tuple_t *empty_tuple(void) {
    return const_cast<zv_obj_tuple_t *>(&zv_const_empty_tuple_obj);
}

// ---------------------------------------------------------------------------
// The hierarchy

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_BaseException, ZV_QSTR_BaseException, ZV_TYPE_FLAG_NONE,
                         make_new, zv_obj_exception_make_new,
                         print, zv_obj_exception_print,
                         attr, zv_obj_exception_attr);

// The types differ only in name and parent. The shared make_new slot doubles as a mark:
// zv_obj_is_exception_type and zv_obj_is_native_exception_instance recognise a native exception
// type by it.
#define ZV_DEFINE_EXCEPTION(exc_name, exc_qstr, base_name)                                  \
    ZV_DEFINE_CONST_OBJ_TYPE(zv_type_##exc_name, exc_qstr, ZV_TYPE_FLAG_NONE,               \
                             make_new, zv_obj_exception_make_new,                          \
                             print, zv_obj_exception_print,                                \
                             attr, zv_obj_exception_attr,                                  \
                             parent, &zv_type_##base_name)

ZV_DEFINE_EXCEPTION(Exception, ZV_QSTR_Exception, BaseException);
// The types hung directly below BaseException are not matched by a handler for Exception, since
// their parent chain does not pass through it.
ZV_DEFINE_EXCEPTION(GeneratorExit, ZV_QSTR_GeneratorExit, BaseException);
ZV_DEFINE_EXCEPTION(KeyboardInterrupt, ZV_QSTR_KeyboardInterrupt, BaseException);
ZV_DEFINE_EXCEPTION(ReloadException, ZV_QSTR_ReloadException, BaseException);
ZV_DEFINE_EXCEPTION(SystemExit, ZV_QSTR_SystemExit, BaseException);
ZV_DEFINE_EXCEPTION(ArithmeticError, ZV_QSTR_ArithmeticError, Exception);
ZV_DEFINE_EXCEPTION(OverflowError, ZV_QSTR_OverflowError, ArithmeticError);
ZV_DEFINE_EXCEPTION(ZeroDivisionError, ZV_QSTR_ZeroDivisionError, ArithmeticError);
ZV_DEFINE_EXCEPTION(AssertionError, ZV_QSTR_AssertionError, Exception);
ZV_DEFINE_EXCEPTION(AttributeError, ZV_QSTR_AttributeError, Exception);
ZV_DEFINE_EXCEPTION(EOFError, ZV_QSTR_EOFError, Exception);
ZV_DEFINE_EXCEPTION(ImportError, ZV_QSTR_ImportError, Exception);
ZV_DEFINE_EXCEPTION(SyntaxError, ZV_QSTR_SyntaxError, Exception);
ZV_DEFINE_EXCEPTION(IndentationError, ZV_QSTR_IndentationError, SyntaxError);
ZV_DEFINE_EXCEPTION(Warning, ZV_QSTR_Warning, Exception);
ZV_DEFINE_EXCEPTION(FutureWarning, ZV_QSTR_FutureWarning, Warning);
ZV_DEFINE_EXCEPTION(LookupError, ZV_QSTR_LookupError, Exception);
ZV_DEFINE_EXCEPTION(IndexError, ZV_QSTR_IndexError, LookupError);
ZV_DEFINE_EXCEPTION(KeyError, ZV_QSTR_KeyError, LookupError);
ZV_DEFINE_EXCEPTION(MemoryError, ZV_QSTR_MemoryError, Exception);
ZV_DEFINE_EXCEPTION(NameError, ZV_QSTR_NameError, Exception);
ZV_DEFINE_EXCEPTION(OSError, ZV_QSTR_OSError, Exception);
ZV_DEFINE_EXCEPTION(ConnectionError, ZV_QSTR_ConnectionError, OSError);
ZV_DEFINE_EXCEPTION(BrokenPipeError, ZV_QSTR_BrokenPipeError, ConnectionError);
ZV_DEFINE_EXCEPTION(TimeoutError, ZV_QSTR_TimeoutError, OSError);
ZV_DEFINE_EXCEPTION(RuntimeError, ZV_QSTR_RuntimeError, Exception);
ZV_DEFINE_EXCEPTION(NotImplementedError, ZV_QSTR_NotImplementedError, RuntimeError);
ZV_DEFINE_EXCEPTION(StopAsyncIteration, ZV_QSTR_StopAsyncIteration, Exception);
ZV_DEFINE_EXCEPTION(StopIteration, ZV_QSTR_StopIteration, Exception);
ZV_DEFINE_EXCEPTION(TypeError, ZV_QSTR_TypeError, Exception);
ZV_DEFINE_EXCEPTION(ValueError, ZV_QSTR_ValueError, Exception);
ZV_DEFINE_EXCEPTION(UnicodeError, ZV_QSTR_UnicodeError, ValueError);

// Follows the parent links upwards until t is met; a type counts as a subclass of itself. KeyError
// against Exception goes KeyError, LookupError, Exception and gives true. A null type gives false.
bool zv_obj_type_is_subclass_of(const zv_obj_type_t *type, const zv_obj_type_t *t) {
    while (type != nullptr) {
        if (type == t) {
            return true;
        }
        if (!ZV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = ZV_OBJ_TYPE_GET_SLOT(type, parent);
        // The parent slot holds either a type or a tuple of types. Both start with an object
        // header, so the header's type tells which one it is before the full cast.
        const zv_obj_base_t *base = static_cast<const zv_obj_base_t *>(parent);
        if (base->type == &zv_type_tuple) {
            // Several bases: depth-first through each.
            const zv_obj_tuple_t *bases = static_cast<const zv_obj_tuple_t *>(parent);
            // Recursion covers all bases but the last, which the outer loop carries on with.
            // Writing i + 1 < len instead of i < len - 1 keeps an empty tuple from wrapping the
            // unsigned length.
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (zv_obj_type_is_subclass_of(ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[i]), t)) {
                    return true;
                }
            }
            // Without this exit an empty tuple would index items[-1] below.
            if (bases->len == 0) {
                return false;
            }
            type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const zv_obj_type_t *>(parent);
        }
    }
    return false;
}

bool zv_obj_is_exception_type(zv_obj_t o) {
    if (!zv_obj_is_exact_type(o, &zv_type_type)) {
        return false;
    }
    const zv_obj_type_t *type = ZV_OBJ_TO_PTR<const zv_obj_type_t>(o);
    // A shortcut for native exception types, which share one constructor; other classes are judged
    // by walking their parents.
    if (ZV_OBJ_TYPE_HAS_SLOT(type, make_new) &&
        ZV_OBJ_TYPE_GET_SLOT(type, make_new) == zv_obj_exception_make_new) {
        return true;
    }
    return zv_obj_type_is_subclass_of(type, &zv_type_BaseException);
}

bool zv_obj_is_exception_instance(zv_obj_t o) {
    // Null is answered here, before its type is asked for.
    return o != ZV_OBJ_NULL && zv_obj_is_exception_type(ZV_OBJ_FROM_PTR(zv_obj_get_type(o)));
}

bool zv_obj_is_native_exception_instance(zv_obj_t o) {
    // Looks only at the constructor of the object's own type and walks no parents. Null is not
    // tested for, so the caller must pass a real object.
    const zv_obj_type_t *type = zv_obj_get_type(o);
    return ZV_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           ZV_OBJ_TYPE_GET_SLOT(type, make_new) == zv_obj_exception_make_new;
}

bool zv_obj_exception_match(zv_obj_t exc, const zv_obj_type_t *exc_type) {
    // exc may be a class or an instance: KeyError and KeyError('k') both match LookupError.
    const zv_obj_type_t *type = zv_obj_is_exact_type(exc, &zv_type_type)
                                    ? ZV_OBJ_TO_PTR<const zv_obj_type_t>(exc)
                                    : zv_obj_get_type(exc);
    return zv_obj_type_is_subclass_of(type, exc_type);
}

zv_obj_exception_t *zv_obj_exception_get_native(zv_obj_t self) {
    // self must already be known to be an exception, as the casts below are not checked. For a
    // native type the object itself is the answer.
    const zv_obj_type_t *type = zv_obj_get_type(self);
    if (!zv_obj_type_is_user_class(type)) {
        return ZV_OBJ_TO_PTR<zv_obj_exception_t>(self);
    }
    // An instance of a Python subclass keeps the native exception as its
    // sub-object. One made without running the class's constructor (through
    // object.__new__) gets an argument-less native part here, so that
    // raising it has the fields to write.
    zv_obj_instance_t *inst = ZV_OBJ_TO_PTR<zv_obj_instance_t>(self);
    // The wrapper object in the slot marks a native part that has not been built yet.
    if (inst->subobj[0] == ZV_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        const zv_obj_type_t *native_base = nullptr;
        // Called for the native base it writes through the pointer; the returned count is not
        // needed.
        zv_obj_instance_count_native_bases(type, &native_base);
        // Stored back into the instance, so later calls find the same native part along with
        // whatever was written to it.
        inst->subobj[0] = zv_obj_new_exception(native_base);
    }
    return ZV_OBJ_TO_PTR<zv_obj_exception_t>(inst->subobj[0]);
}

zv_obj_t zv_obj_exception_get_value(zv_obj_t self) {
    zv_obj_exception_t *exc = zv_obj_exception_get_native(self);
    // StopIteration(7) gives 7 and StopIteration() gives None; further arguments are ignored.
    return exc->args->len == 0 ? zv_const_none : exc->args->items[0];
}

// ---------------------------------------------------------------------------
// Creation

void zv_obj_exception_initialize0(zv_obj_exception_t *exc, const zv_obj_type_t *type) {
    // Every field is set, because the emergency object still holds the state of the exception it
    // served before. The shared empty tuple and traceback need no allocation, so this step cannot
    // fail.
    exc->base.type = type;
    exc->args = empty_tuple();
    exc->traceback = empty_traceback();
    exc->cause = ZV_OBJ_NULL;
    exc->context = ZV_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
    exc->args_lost = false;
}

// The object with the non-raising allocator, else the (reused) emergency one.
static zv_obj_exception_t *exception_alloc(const zv_obj_type_t *type) {
    zv_obj_exception_t *exc = nullptr;
    // The heap is tried only when it is set up and not locked; otherwise exc stays null and the
    // fallback below applies.
    if (gc_alloc_possible() && !gc_is_locked()) {
        exc = static_cast<zv_obj_exception_t *>(m_malloc_maybe(sizeof(zv_obj_exception_t)));
    }
    if (exc == nullptr) {
        // There is a single emergency object, so a second exception made this way overwrites the
        // first, even if that one is still referenced.
        exc = &ZV_STATE_VM(zv_emergency_exception_obj);
    }
    zv_obj_exception_initialize0(exc, type);
    return exc;
}

zv_obj_t zv_obj_new_exception_args(const zv_obj_type_t *exc_type, size_t n_args, const zv_obj_t *args) {
    zv_obj_exception_t *exc = exception_alloc(exc_type);
    if (n_args > 0) {
        // Without room for the tuple, the arguments are dropped.
        zv_obj_tuple_t *tuple = nullptr;
        // The emergency object gets no tuple: the heap has just been unavailable, so its arguments
        // count as lost straight away.
        if (exc != &ZV_STATE_VM(zv_emergency_exception_obj)) {
            // Header and items share one block. With two arguments and 8-byte objects that is the
            // header plus 16 bytes.
            tuple = static_cast<zv_obj_tuple_t *>(m_malloc_maybe(sizeof(zv_obj_tuple_t) + n_args * sizeof(zv_obj_t)));
        }
        if (tuple != nullptr) {
            tuple->base.type = &zv_type_tuple;
            tuple->len = n_args;
            // The items are copied, so the caller's array need not outlive the call.
            // zv_obj_new_exception_arg1 relies on this when it passes the address of its own
            // parameter.
            memcpy(tuple->items, args, n_args * sizeof(zv_obj_t));
            exc->args = tuple;
        } else {
            // Separates an exception made without arguments from one whose arguments found no
            // room; args is the empty tuple in both cases.
            exc->args_lost = true;
        }
    }
    return ZV_OBJ_FROM_PTR(exc);
}

zv_obj_t zv_obj_exception_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zv_obj_t *args) {
    // Positional arguments are kept as given, in any number; keyword arguments are refused with a
    // TypeError naming the type.
    if (n_kw != 0) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q() takes no keyword arguments"),
                          static_cast<qstr>(type->name));
    }
    return zv_obj_new_exception_args(type, n_args, args);
}

zv_obj_t zv_obj_new_exception(const zv_obj_type_t *exc_type) {
    return zv_obj_new_exception_args(exc_type, 0, nullptr);
}

zv_obj_t zv_obj_new_exception_arg1(const zv_obj_type_t *exc_type, zv_obj_t arg) {
    return zv_obj_new_exception_args(exc_type, 1, &arg);
}

zv_obj_t zv_obj_new_exception_msg(const zv_obj_type_t *exc_type, zv_rom_error_text_t msg) {
    // msg itself serves as the format string and no arguments follow, so it must not contain a
    // conversion that expects one.
    return zv_obj_new_exception_msg_varg(exc_type, msg);
}

zv_obj_t zv_obj_new_exception_msg_varg(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    zv_obj_t exc = zv_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

// A print sink over a heap buffer that grows without raising; once growth
// fails it keeps only what fits, leaving room for the terminating zero.
struct exc_msg_buf_t {
    char *buf;
    size_t alloc;
    // Bytes written so far, without the terminating zero. It stays below alloc after each write,
    // which keeps one byte free for that zero.
    size_t len;
    // Set when growth first fails; from then on no further growth is tried and text is cut to the
    // space left.
    bool fixed;
};

static void exc_msg_print_strn(void *data, const char *str, size_t len) {
    exc_msg_buf_t *m = static_cast<exc_msg_buf_t *>(data);
    // The extra 1 is for the terminating zero. With alloc 20, len 15 and 10 new bytes, 26 exceeds
    // 20, so the buffer grows to 15 + 10 + 16 = 41 bytes, leaving some slack for the next piece.
    if (!m->fixed && m->len + len + 1 > m->alloc) {
        size_t grown = m->len + len + 16;
        // The result goes to a separate pointer, since after a failure the old buffer is still in
        // use and must not be lost.
        char *p = static_cast<char *>(m_realloc_maybe(m->buf, grown, true));
        if (p == nullptr) {
            m->fixed = true;
        } else {
            m->buf = p;
            m->alloc = grown;
        }
    }
    // True only when the buffer could not grow. With alloc 20 and len 15, 4 bytes are taken and
    // index 19 stays free; once len is 19, later pieces shrink to nothing.
    if (m->len + len + 1 > m->alloc) {
        len = m->alloc - m->len - 1;
    }
    memcpy(m->buf + m->len, str, len);
    m->len += len;
}

zv_obj_t zv_obj_new_exception_msg_vlist(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt,
                                        va_list args) {
    // The message degrades in steps: without a usable heap or a string object the exception has no
    // arguments, without a text buffer it carries an empty string, and when growth fails it
    // carries a shortened text.
    if (!gc_alloc_possible() || gc_is_locked()) {
        return zv_obj_new_exception(exc_type);
    }
    zv_obj_str_t *str = static_cast<zv_obj_str_t *>(m_malloc_maybe(sizeof(zv_obj_str_t)));
    if (str == nullptr) {
        return zv_obj_new_exception(exc_type);
    }
    str->base.type = &zv_type_str;
    // Only a starting size taken from the format text; substituted values can make the result
    // longer, and the sink then grows the buffer.
    size_t alloc = decompress_length(fmt);
    exc_msg_buf_t m = {static_cast<char *>(m_malloc_maybe_without_collect(alloc)), alloc, 0, false};
    if (m.buf == nullptr) {
        str->hash = qstr_compute_hash(nullptr, 0);
        str->len = 0;
        str->data = reinterpret_cast<const uint8_t *>("");
    } else {
        zv_print_t print = {&m, exc_msg_print_strn};
        zv_vcprintf(&print, fmt, args);
        // The sink has kept this byte free, also when the text was cut.
        m.buf[m.len] = '\0';
        str->len = m.len;
        // The string object is filled in by hand, so its hash must be computed here over the final
        // bytes. The string then refers to the buffer directly, without a copy.
        str->hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(m.buf), m.len);
        str->data = reinterpret_cast<const uint8_t *>(m.buf);
    }
    return zv_obj_new_exception_arg1(exc_type, ZV_OBJ_FROM_PTR(str));
}

// ---------------------------------------------------------------------------
// Tracebacks

void zv_obj_exception_clear_traceback(zv_obj_t self) {
    // Resets the chaining fields along with the traceback, while the arguments stay. The traceback
    // pointer is swapped rather than the entries erased, so a traceback object held elsewhere
    // keeps its contents.
    zv_obj_exception_t *exc = zv_obj_exception_get_native(self);
    exc->traceback = empty_traceback();
    exc->cause = ZV_OBJ_NULL;
    exc->context = ZV_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
}

void zv_obj_exception_add_traceback(zv_obj_t self, qstr file, size_t line, qstr block) {
    zv_obj_exception_t *exc = zv_obj_exception_get_native(self);
    // The first entry replaces the shared constant with a traceback that can be written.
    if (exc->traceback == nullptr || exc->traceback == empty_traceback()) {
        zv_obj_traceback_t *tb = nullptr;
        if (gc_alloc_possible() && !gc_is_locked()) {
            tb = static_cast<zv_obj_traceback_t *>(m_malloc_maybe(sizeof(zv_obj_traceback_t)));
        }
        if (tb == nullptr) {
            // Like the emergency exception, this one is single and reused: taking it again
            // discards the entries recorded in it before.
            tb = &ZV_STATE_VM(zv_emergency_traceback_obj);
        }
        tb->base.type = &zv_type_traceback;
        // Cleared by hand, as fresh memory is not relied on to be zero and the emergency traceback
        // may hold old entries. The null data leads into the first allocation below.
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        exc->traceback = tb;
    }
    zv_obj_traceback_t *tb = exc->traceback;
    if (tb->data == nullptr) {
        // Running out of memory here is not an error: the exception carries on without this entry.
        tb->data = static_cast<size_t *>(m_malloc_maybe(3 * sizeof(size_t)));
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        // Caps the capacity at 65535 values, or 21845 entries. At 65532 one last growth is
        // allowed; after that new entries are dropped and the old ones kept.
        if (tb->alloc > UINT16_MAX - 3) {
            return;
        }
        // Grows by one entry at a time, from 3 to 6 to 9 values. On failure the old array is still
        // in place and only the new entry is lost.
        size_t *grown = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (grown == nullptr) {
            return;
        }
        tb->data = grown;
        tb->alloc += 3;
    }
    // len counts values, not entries: with one entry stored it is 3, so the next one fills data[3]
    // to data[5] and len becomes 6.
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += 3;
}

void zv_obj_exception_get_traceback(zv_obj_t self, size_t *n, size_t **values) {
    // The count handed back is in values, three per entry in the order file, line, block, so two
    // entries give 6. The pointer refers to the exception's own array, which a later added entry
    // may move.
    zv_obj_exception_t *exc = zv_obj_exception_get_native(self);
    if (exc->traceback == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = exc->traceback->len;
    *values = exc->traceback->data;
}

// ---------------------------------------------------------------------------
// Printing and attributes

void zv_obj_exception_print(const zv_print_t *print, zv_obj_t o, zv_print_kind_t kind) {
    zv_obj_exception_t *exc = zv_obj_exception_get_native(o);
    // The flag is combined with the print kind and has to be stripped before k can be compared
    // with a plain kind.
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    int k = kind & ~PRINT_EXC_SUBCLASS;
    bool is_repr = k == PRINT_REPR;
    // The name known here is that of the native part, which for a Python subclass is not the
    // class's own name, so the flag leaves it out.
    if (!subclass && (is_repr || k == PRINT_EXC)) {
        zv_printf(print, "%q", static_cast<qstr>(exc->base.type->name));
    }
    if (k == PRINT_EXC) {
        // Printed before the arguments are looked at: ValueError('bad') gives "ValueError: bad",
        // and ValueError() gives "ValueError: " with nothing after it.
        zv_print_str(print, ": ");
    }
    if (k == PRINT_STR || k == PRINT_EXC) {
        if (exc->args->len == 0) {
            return;
        }
        if (exc->args->len == 1) {
            zv_obj_print_helper(print, exc->args->items[0], PRINT_STR);
            return;
        }
    }
    // Reached by repr, and by the other kinds when there are two or more arguments: the whole
    // tuple is then printed.
    zv_obj_print_helper(print, ZV_OBJ_FROM_PTR(exc->args), PRINT_REPR);
}

static zv_obj_t obj_or_none(zv_obj_t o) {
    // An absent cause or context is held as null, which Python code must see as None.
    return o == ZV_OBJ_NULL ? zv_const_none : o;
}

void zv_obj_exception_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    zv_obj_exception_t *exc = zv_obj_exception_get_native(self);
    // A non-null dest[0] on entry asks for a store, with the value in dest[1], or for a deletion
    // when dest[1] is null. Setting dest[0] to null reports the request as done.
    if (dest[0] != ZV_OBJ_NULL) {
        // Stores.
        zv_obj_t value = dest[1];
        if (attr == ZV_QSTR___cause__ || attr == ZV_QSTR___context__) {
            if (value != zv_const_none && value != ZV_OBJ_NULL && !zv_obj_is_exception_instance(value) &&
                !zv_obj_is_exception_type(value)) {
                zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                  attr, static_cast<qstr>(ZV_QSTR_BaseException),
                                  static_cast<qstr>(ZV_QSTR_None), zv_obj_get_type_qstr(value));
            }
            // None and deletion both end up as null, the same state a new exception starts in.
            zv_obj_t stored = value == zv_const_none ? ZV_OBJ_NULL : value;
            if (attr == ZV_QSTR___cause__) {
                exc->cause = stored;
                // Setting a cause also hides the context, as "raise ... from ..." does; assigning
                // None has this effect too.
                exc->suppress_context = true;
            } else {
                exc->context = stored;
            }
            dest[0] = ZV_OBJ_NULL;
        } else if (attr == ZV_QSTR___suppress_context__) {
            // Deletion counts as false; the null test comes first so that no truth value is asked
            // of null.
            exc->suppress_context = value != ZV_OBJ_NULL && zv_obj_is_true(value);
            dest[0] = ZV_OBJ_NULL;
        } else if (attr == ZV_QSTR___traceback__) {
            if (value == zv_const_none) {
                exc->traceback = empty_traceback();
            } else if (zv_obj_is_exact_type(value, &zv_type_traceback)) {
                // The traceback object is shared, not copied, so entries added later through this
                // exception also show up for other holders of it.
                exc->traceback = ZV_OBJ_TO_PTR<zv_obj_traceback_t>(value);
            } else {
                zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                  attr, static_cast<qstr>(ZV_QSTR_traceback),
                                  static_cast<qstr>(ZV_QSTR_None), zv_obj_get_type_qstr(value));
            }
            dest[0] = ZV_OBJ_NULL;
        }
        // For a name not handled above, dest[0] is still non-null here, which tells the caller
        // that nothing was stored.
        return;
    }
    if (attr == ZV_QSTR_args) {
        dest[0] = ZV_OBJ_FROM_PTR(exc->args);
    } else if (attr == ZV_QSTR_value && exc->base.type == &zv_type_StopIteration) {
        // The test looks at the native part's type, so an instance of a Python subclass built on
        // StopIteration has this attribute too.
        dest[0] = zv_obj_exception_get_value(self);
    } else if (attr == ZV_QSTR___cause__) {
        dest[0] = obj_or_none(exc->cause);
    } else if (attr == ZV_QSTR___context__) {
        dest[0] = obj_or_none(exc->context);
    } else if (attr == ZV_QSTR___traceback__) {
        // Both forms of "no entries yet", null and the shared constant, read as None.
        dest[0] = exc->traceback == nullptr || exc->traceback == empty_traceback()
                      ? zv_const_none
                      : ZV_OBJ_FROM_PTR(exc->traceback);
    } else if (attr == ZV_QSTR___suppress_context__) {
        dest[0] = zv_obj_new_bool(exc->suppress_context);
    }
}

// Raising exceptions, generic calls and the finaliser entry of the heap.
#include "py/runtime.h"

#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/state.h"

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
    if (msg == nullptr) {
        zv_raise_type(exc_type);
    }
    zv_raise_obj(zv_obj_new_exception_msg(exc_type, msg));
}

void zv_raise_msg_varg(const zv_obj_type_t *exc_type, zv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    zv_obj_t exc = zv_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    zv_raise_obj(exc);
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
    const zv_obj_type_t *type = zv_obj_get_type(fun);
    if (!ZV_OBJ_TYPE_HAS_SLOT(type, call)) {
        zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("'%s' object isn't callable"),
                          zv_obj_get_type_str(fun));
    }
    return ZV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

zv_obj_t zv_call_function_1(zv_obj_t fun, zv_obj_t arg) {
    return zv_call_function_n_kw(fun, 1, 0, &arg);
}

void zv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_min = sig >> 17;
    size_t n_max = (sig >> 1) & ZV_OBJ_FUN_ARGS_MAX;
    bool takes_kw = sig & 1;
    if (n_kw != 0 && !takes_kw) {
        zv_raise_TypeError(ZV_ERROR_TEXT("function doesn't take keyword arguments"));
    }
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
    if (type == nullptr || !ZV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return;
    }
    zv_obj_dict_t *locals = const_cast<zv_obj_dict_t *>(ZV_OBJ_TYPE_GET_SLOT(type, locals_dict));
    zv_map_elem_t *elem = zv_map_lookup(&locals->map, zv_obj_new_qstr(ZV_QSTR___del__), ZV_MAP_LOOKUP);
    if (elem == nullptr) {
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zv_call_function_1(elem->value, obj);
        nlr_pop();
    } else {
        // A finaliser's exception is reported and otherwise ignored.
        zv_obj_print_exception(&zv_plat_print, ZV_OBJ_FROM_PTR(nlr.ret_val));
    }
}

// The supervisor's background-callback queue plugs in here; until it exists
// there is nothing queued to run.
void zv_handle_pending_background(void) {
}

bool zv_keyboard_interrupt_pending(void) {
    zv_obj_t pending = ZV_STATE_THREAD(zv_pending_exception);
    return pending != ZV_OBJ_NULL && pending == ZV_STATE_VM(zv_kbd_exception);
}

// Generators and coroutines.
//
// Calling a generator function binds the arguments into a frame inside a new
// heap object and runs nothing; every resumption runs the interpreter loop on
// that frame until it yields, returns or raises. The running state is kept in
// pend_exc alone: null while the frame runs, None when idle, an exception
// object when one is to be thrown in at the next resumption.
#include "py/objgenerator.h"

#include "py/bc.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

// ---------------------------------------------------------------------------
// Generator functions

static zv_obj_t gen_wrap_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_obj_fun_bc_t *fun = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(self_in);
    size_t n_state;
    size_t n_exc_stack;
    zv_code_state_decode_size(fun->bytecode, &n_state, &n_exc_stack);
    const zv_obj_type_t *type =
        fun->base.type == &zv_type_coro_wrap ? &zv_type_coro_instance : &zv_type_gen_instance;
    zv_obj_gen_instance_t *o = zv_obj_malloc<zv_obj_gen_instance_t>(
        type, n_state * sizeof(zv_obj_t) + n_exc_stack * sizeof(zv_exc_stack_t));
    o->pend_exc = zv_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = static_cast<uint16_t>(n_state);
    zv_setup_code_state(&o->code_state, n_args, n_kw, args);
    return ZV_OBJ_FROM_PTR(o);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_gen_wrap, ZV_QSTR_generator, ZV_TYPE_FLAG_BINDS_SELF,
                         call, gen_wrap_call,
                         print, zv_obj_fun_bc_print,
                         attr, zv_obj_fun_bc_attr);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_coro_wrap, ZV_QSTR_coroutine, ZV_TYPE_FLAG_BINDS_SELF,
                         call, gen_wrap_call,
                         print, zv_obj_fun_bc_print,
                         attr, zv_obj_fun_bc_attr);

// ---------------------------------------------------------------------------
// Resumption

// zv_obj_gen_resume, inline in the next-item function of generators (one
// call less for every item of a for loop over a generator).
[[gnu::always_inline]] static inline zv_vm_return_kind_t gen_resume(zv_obj_t self_in, zv_obj_t send_value,
                                                                   zv_obj_t throw_value, zv_obj_t *ret_val) {
    zv_fun_cstack_check(__builtin_frame_address(0));
    zv_obj_gen_instance_t *self = ZV_OBJ_TO_PTR<zv_obj_gen_instance_t>(self_in);
    zv_code_state_t *cs = &self->code_state;

    // A finished generator answers every resumption with a return of None.
    if (cs->ip == nullptr) {
        *ret_val = zv_const_none;
        return ZV_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == ZV_OBJ_NULL) {
        zv_raise_ValueError(ZV_ERROR_TEXT("generator already executing"));
    }

    // A pending exception takes the place of anything thrown now.
    zv_obj_t inject = self->pend_exc != zv_const_none ? self->pend_exc : throw_value;

    if (cs->sp + 1 == cs->state) {
        // Not started: there is no yield to receive a value yet.
        if (send_value != ZV_OBJ_NULL && send_value != zv_const_none) {
            zv_raise_TypeError(ZV_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        // The value of the suspended yield (or what a suspended `yield from`
        // sends on).
        *cs->sp = send_value != ZV_OBJ_NULL ? send_value : zv_const_none;
    }

    self->pend_exc = ZV_OBJ_NULL;
    cs->old_globals = ZV_STATE_THREAD(dict_globals);
    ZV_STATE_THREAD(dict_globals) = cs->fun_bc->context->globals;
    zv_vm_return_kind_t kind = zv_execute_bytecode(cs, inject);
    ZV_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = zv_const_none;

    switch (kind) {
        case ZV_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            // The suspended frame does not keep the yielded object alive.
            *cs->sp = zv_const_none;
            break;
        case ZV_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        case ZV_VM_RETURN_EXCEPTION:
        default:
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            if (zv_obj_exception_match(*ret_val, &zv_type_StopIteration)) {
                *ret_val = zv_obj_new_exception_msg(&zv_type_RuntimeError,
                                                    ZV_ERROR_TEXT("generator raised StopIteration"));
            }
            break;
    }
    return kind;
}

zv_vm_return_kind_t zv_obj_gen_resume(zv_obj_t self_in, zv_obj_t send_value, zv_obj_t throw_value,
                                      zv_obj_t *ret_val) {
    return gen_resume(self_in, send_value, throw_value, ret_val);
}

// A yielded value is returned; an exception raised. At the end either
// StopIteration(value) is raised, or the value is left in
// stop_iteration_arg (null for None) and the stop marker returned.
static zv_obj_t gen_resume_and_raise(zv_obj_t self_in, zv_obj_t send_value, zv_obj_t throw_value,
                                     bool raise_stop_iteration) {
    zv_obj_t ret;
    switch (zv_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case ZV_VM_RETURN_NORMAL: {
            zv_obj_t value = ret == zv_const_none ? ZV_OBJ_NULL : ret;
            if (raise_stop_iteration) {
                zv_raise_StopIteration(value);
            }
            ZV_STATE_THREAD(stop_iteration_arg) = value;
            return ZV_OBJ_NULL;
        }
        case ZV_VM_RETURN_YIELD:
            return ret;
        case ZV_VM_RETURN_EXCEPTION:
        default:
            zv_raise_obj(ret);
    }
}

static zv_obj_t gen_instance_iternext(zv_obj_t self_in) {
    zv_obj_t ret;
    switch (gen_resume(self_in, zv_const_none, ZV_OBJ_NULL, &ret)) {
        case ZV_VM_RETURN_YIELD:
            return ret;
        case ZV_VM_RETURN_NORMAL:
            // As gen_resume_and_raise ends without raising.
            ZV_STATE_THREAD(stop_iteration_arg) = ret == zv_const_none ? ZV_OBJ_NULL : ret;
            return ZV_OBJ_NULL;
        case ZV_VM_RETURN_EXCEPTION:
        default:
            zv_raise_obj(ret);
    }
}

// ---------------------------------------------------------------------------
// Methods

static zv_obj_t gen_instance_send(zv_obj_t self_in, zv_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, ZV_OBJ_NULL, true);
}

// throw(type[, value[, traceback]]): the value when given and not None, else
// the type; the traceback is ignored.
static zv_obj_t gen_instance_throw(size_t n_args, const zv_obj_t *args) {
    zv_obj_t exc = n_args >= 3 && args[2] != zv_const_none ? args[2] : args[1];
    return gen_resume_and_raise(args[0], zv_const_none, exc, true);
}

static zv_obj_t gen_instance_close(zv_obj_t self_in) {
    zv_obj_exception_t *gen_exit = &ZV_STATE_THREAD(zv_generator_exit_obj);
    zv_obj_exception_initialize0(gen_exit, &zv_type_GeneratorExit);
    zv_obj_t ret;
    switch (zv_obj_gen_resume(self_in, zv_const_none, ZV_OBJ_FROM_PTR(gen_exit), &ret)) {
        case ZV_VM_RETURN_YIELD:
            zv_raise_RuntimeError(ZV_ERROR_TEXT("generator ignored GeneratorExit"));
        case ZV_VM_RETURN_EXCEPTION:
            if (zv_obj_exception_match(ret, &zv_type_GeneratorExit)) {
                return zv_const_none;
            }
            zv_raise_obj(ret);
        case ZV_VM_RETURN_NORMAL:
        default:
            return zv_const_none;
    }
}

static zv_obj_t gen_instance_pend_throw(zv_obj_t self_in, zv_obj_t exc_in) {
    zv_obj_gen_instance_t *self = ZV_OBJ_TO_PTR<zv_obj_gen_instance_t>(self_in);
    if (self->pend_exc == ZV_OBJ_NULL) {
        zv_raise_ValueError(ZV_ERROR_TEXT("generator already executing"));
    }
    zv_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}

static zv_obj_t coro_instance_await(zv_obj_t self_in) {
    return self_in;
}

static void gen_instance_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind) {
    zv_obj_gen_instance_t *self = ZV_OBJ_TO_PTR<zv_obj_gen_instance_t>(self_in);
    qstr name = zv_obj_fun_get_name(ZV_OBJ_FROM_PTR(self->code_state.fun_bc));
    if (self->base.type == &zv_type_coro_instance) {
        zv_printf(print, "<coroutine object '%q' at %p>", name, ZV_OBJ_TO_PTR(self_in));
    } else {
        zv_printf(print, "<generator object '%q' at %p>", name, ZV_OBJ_TO_PTR(self_in));
    }
}

namespace {

constexpr zv_obj_fun_builtin_fixed_t gen_instance_send_obj = zv_fun(gen_instance_send);
constexpr zv_obj_fun_builtin_var_t gen_instance_throw_obj = zv_fun_var(2, 4, gen_instance_throw);
constexpr zv_obj_fun_builtin_fixed_t gen_instance_close_obj = zv_fun(gen_instance_close);
constexpr zv_obj_fun_builtin_fixed_t gen_instance_pend_throw_obj = zv_fun(gen_instance_pend_throw);
constexpr zv_obj_fun_builtin_fixed_t coro_instance_await_obj = zv_fun(coro_instance_await);

const zv_rom_map_elem_t gen_instance_locals_table[] = {
    ZV_ROW(ZV_QSTR_close, gen_instance_close_obj),
    ZV_ROW(ZV_QSTR_send, gen_instance_send_obj),
    ZV_ROW(ZV_QSTR_throw, gen_instance_throw_obj),
    ZV_ROW(ZV_QSTR_pend_throw, gen_instance_pend_throw_obj),
};

const zv_rom_map_elem_t coro_instance_locals_table[] = {
    ZV_ROW(ZV_QSTR_close, gen_instance_close_obj),
    ZV_ROW(ZV_QSTR_send, gen_instance_send_obj),
    ZV_ROW(ZV_QSTR_throw, gen_instance_throw_obj),
    ZV_ROW(ZV_QSTR_pend_throw, gen_instance_pend_throw_obj),
    ZV_ROW(ZV_QSTR___await__, coro_instance_await_obj),
};

}  // namespace

ZV_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_table);
ZV_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_table);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_gen_instance, ZV_QSTR_generator, ZV_TYPE_FLAG_ITER_NEXT,
                         print, gen_instance_print,
                         iternext, gen_instance_iternext,
                         locals_dict, &gen_instance_locals_dict);

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_coro_instance, ZV_QSTR_coroutine, ZV_TYPE_FLAG_ITER_NEXT,
                         print, gen_instance_print,
                         iternext, gen_instance_iternext,
                         locals_dict, &coro_instance_locals_dict);

// ---------------------------------------------------------------------------
// Delegation

zv_vm_return_kind_t zv_resume(zv_obj_t self_in, zv_obj_t send_value, zv_obj_t throw_value, zv_obj_t *ret_val) {
    // The type of a heap object read in place: the delegate is nearly always
    // a generator.
    const zv_obj_type_t *type =
        zv_obj_is_obj(self_in) ? ZV_OBJ_TO_PTR<zv_obj_base_t>(self_in)->type : zv_obj_get_type(self_in);
    if (type == &zv_type_gen_instance || type == &zv_type_coro_instance) {
        return zv_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }

    zv_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr && send_value == zv_const_none) {
        ZV_STATE_THREAD(stop_iteration_arg) = ZV_OBJ_NULL;
        zv_obj_t ret = iternext(self_in);
        if (ret != ZV_OBJ_NULL) {
            *ret_val = ret;
            return ZV_VM_RETURN_YIELD;
        }
        zv_obj_t value = ZV_STATE_THREAD(stop_iteration_arg);
        *ret_val = value != ZV_OBJ_NULL ? value : zv_const_none;
        return ZV_VM_RETURN_NORMAL;
    }

    zv_obj_t dest[3];
    if (send_value == zv_const_none) {
        zv_load_method_maybe(self_in, ZV_QSTR___next__, dest);
        if (dest[0] != ZV_OBJ_NULL) {
            *ret_val = zv_call_method_n_kw(0, 0, dest);
            return ZV_VM_RETURN_YIELD;
        }
    }
    if (send_value != ZV_OBJ_NULL) {
        zv_load_method(self_in, ZV_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = zv_call_method_n_kw(1, 0, dest);
        return ZV_VM_RETURN_YIELD;
    }

    // Throwing in: a GeneratorExit closes the delegate, anything else goes
    // through its throw().
    if (zv_obj_exception_match(throw_value, &zv_type_GeneratorExit)) {
        zv_load_method_maybe(self_in, ZV_QSTR_close, dest);
        if (dest[0] != ZV_OBJ_NULL) {
            *ret_val = zv_call_method_n_kw(0, 0, dest);
            return ZV_VM_RETURN_NORMAL;
        }
    }
    zv_load_method_maybe(self_in, ZV_QSTR_throw, dest);
    if (dest[0] != ZV_OBJ_NULL) {
        dest[2] = throw_value;
        *ret_val = zv_call_method_n_kw(1, 0, dest);
        return ZV_VM_RETURN_YIELD;
    }
    // The delegate cannot take it: the exception is raised in the delegating
    // frame.
    if (zv_obj_exception_match(throw_value, &zv_type_StopIteration)) {
        *ret_val = zv_obj_new_exception_msg(&zv_type_RuntimeError, ZV_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = zv_make_raise_obj(throw_value);
    }
    return ZV_VM_RETURN_EXCEPTION;
}

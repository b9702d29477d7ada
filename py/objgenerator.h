// Generators and coroutines: a frame kept in a heap object, resumed by the
// interpreter loop until it yields, returns or raises; and the delegation of
// `yield from` to any iterator.
#pragma once

#include <cstddef>
#include <type_traits>

#include "py/obj.h"
#include "py/vm.h"

struct zv_obj_gen_instance_t {
    zv_obj_base_t base;
    // None when idle, null while running, or an exception to throw in at the
    // next resumption (pend_throw).
    zv_obj_t pend_exc;
    // The whole frame, slots and exception blocks included; ip is null once
    // the generator has finished.
    zv_code_state_t code_state;
};
static_assert(offsetof(zv_obj_gen_instance_t, code_state) == 2 * sizeof(void *));
// Seven header words, then the frame's slots and exception blocks.
static_assert(sizeof(zv_obj_gen_instance_t) == 7 * sizeof(void *));
static_assert(std::is_trivially_destructible_v<zv_obj_gen_instance_t>);

// Generator functions (the layout of byte-code functions) and their
// instances.
extern const zv_obj_type_t zv_type_gen_wrap;
extern const zv_obj_type_t zv_type_coro_wrap;
extern const zv_obj_type_t zv_type_gen_instance;
extern const zv_obj_type_t zv_type_coro_instance;

// Runs the generator until it yields (*ret_val the value), returns
// (*ret_val the return value; a finished generator answers None) or raises
// (*ret_val the exception; a StopIteration from the body becomes
// RuntimeError). At most one of send_value and throw_value is non-null.
zv_vm_return_kind_t zv_obj_gen_resume(zv_obj_t self_in, zv_obj_t send_value, zv_obj_t throw_value,
                                      zv_obj_t *ret_val);

// One step of `yield from obj`: exactly one of send_value and throw_value is
// non-null. Generators of this system are resumed directly; other objects
// through their next-item function or their __next__, send, throw and close
// methods. Exceptions raised by those methods propagate.
zv_vm_return_kind_t zv_resume(zv_obj_t self_in, zv_obj_t send_value, zv_obj_t throw_value, zv_obj_t *ret_val);

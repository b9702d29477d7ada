// Function objects: native functions with fixed arity and with a packed
// signature, and byte-code functions with their argument binder.
#include "py/objfun.h"

#include <cassert>
#include <cstring>

#include "py/argcheck.h"
#include "py/bc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun_bind.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vm.h"

// ---------------------------------------------------------------------------
// Native functions
//
// The count check of zv_arg_check_num_sig is made inline; the function
// itself runs only to raise its error.

static zv_obj_t fun_builtin_0_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    assert(zv_obj_is_exact_type(self, &zv_type_fun_builtin_0));
    if (n_args != 0 || n_kw != 0) [[unlikely]] {
        zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 0, false));
    }
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._0();
}

static zv_obj_t fun_builtin_1_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    assert(zv_obj_is_exact_type(self, &zv_type_fun_builtin_1));
    if (n_args != 1 || n_kw != 0) [[unlikely]] {
        zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(1, 1, false));
    }
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._1(args[0]);
}

static zv_obj_t fun_builtin_2_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    assert(zv_obj_is_exact_type(self, &zv_type_fun_builtin_2));
    if (n_args != 2 || n_kw != 0) [[unlikely]] {
        zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(2, 2, false));
    }
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._2(args[0], args[1]);
}

static zv_obj_t fun_builtin_3_call(zv_obj_t self, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    assert(zv_obj_is_exact_type(self, &zv_type_fun_builtin_3));
    if (n_args != 3 || n_kw != 0) [[unlikely]] {
        zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(3, 3, false));
    }
    return ZV_OBJ_TO_PTR<zv_obj_fun_builtin_fixed_t>(self)->fun._3(args[0], args[1], args[2]);
}

// The checks of zv_arg_check_num_sig pass: no keywords unless the function
// takes them, and a count within the signature's range.
static inline bool sig_accepts(size_t n_args, size_t n_kw, uint32_t sig) {
    return (n_kw == 0 || (sig & 1)) && n_args >= (sig >> 17) && n_args <= ((sig >> 1) & ZV_OBJ_FUN_ARGS_MAX);
}

static zv_obj_t fun_builtin_var_call(zv_obj_t self_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_fun_builtin_var_t *self = ZV_OBJ_TO_PTR<zv_obj_fun_builtin_var_t>(self_in);
    if (!sig_accepts(n_args, n_kw, self->sig)) [[unlikely]] {
        // Raises the error that fits.
        zv_arg_check_num_sig(n_args, n_kw, self->sig);
    }
    if (self->sig & 1) {
        // The (key, value) pairs after the positional arguments are read as
        // a constant table: no copy is needed.
        zv_map_t kw_args;
        zv_map_init_fixed_table(&kw_args, n_kw, reinterpret_cast<const zv_rom_map_elem_t *>(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

constexpr uint16_t FUN_BUILTIN_FLAGS = ZV_TYPE_FLAG_BINDS_SELF | ZV_TYPE_FLAG_NATIVE_FUN;
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_0, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_1, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_2, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_3, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_builtin_var, ZV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);

// ---------------------------------------------------------------------------
// The prelude, decoded without bounds checks: the byte strings reaching a
// call were checked when they were made or loaded.

namespace {
struct prelude_t {
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
    size_t n_info;
    size_t n_cell;
    uint8_t scope_flags;
    const uint8_t *source_info;  // the name index, the argument names, the line table
    const uint8_t *code;         // the first instruction
};
}  // namespace

static inline void prelude_decode(const uint8_t *ip, prelude_t *p) {
    // The signature: the first byte holds 4 bits of S (n_state - 1), 1 of E
    // (n_exc_stack) and 2 of A; each further byte one more bit of F (scope
    // flags), K, A, E, D and two of S. Only what binding needs is kept.
    // Most functions need the first byte only.
    uint8_t z = *ip++;
    size_t F = 0;
    size_t A = z & 3;
    size_t K = 0;
    size_t D = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        F |= static_cast<size_t>((z >> 6) & 1) << n;
        K |= static_cast<size_t>((z >> 3) & 1) << n;
        A |= static_cast<size_t>((z >> 2) & 1) << (2 + n);
        D |= static_cast<size_t>(z & 1) << n;
    }
    p->scope_flags = static_cast<uint8_t>(F);
    p->n_pos_args = A;
    p->n_kwonly_args = K;
    p->n_def_pos_args = D;
    // The size: six bits of n_info and one of n_cell per byte, least
    // significant first.
    z = *ip++;
    size_t n_info = (z >> 1) & 0x3f;
    size_t n_cell = z & 1;
    for (unsigned n = 1; z & 0x80; ++n) {
        z = *ip++;
        n_info |= static_cast<size_t>((z >> 1) & 0x3f) << (6 * n);
        n_cell |= static_cast<size_t>(z & 1) << n;
    }
    p->n_info = n_info;
    p->n_cell = n_cell;
    p->source_info = ip;
    p->code = ip + n_info + n_cell;
}

// ---------------------------------------------------------------------------
// Byte-code functions

qstr zv_obj_fun_get_name(zv_const_obj_t fun_in) {
    const zv_obj_fun_bc_t *fun = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(fun_in);
    const uint8_t *ip = fun->bytecode;
    // Skip the signature and the size bytes: each run ends at a byte with
    // bit 7 clear.
    while (*ip++ & 0x80) {
    }
    while (*ip++ & 0x80) {
    }
    size_t name_index = zv_bc_decode_uint(&ip);
    return fun->context->constants.qstr_table[name_index];
}

void zv_obj_fun_bc_print(const zv_print_t *print, zv_obj_t self_in, zv_print_kind_t kind) {
    zv_printf(print, "<function %q at %p>", zv_obj_fun_get_name(self_in), ZV_OBJ_TO_PTR(self_in));
}

// Loads only: the function's name and its module's globals.
void zv_obj_fun_bc_attr(zv_obj_t self_in, qstr attr, zv_obj_t *dest) {
    if (dest[0] != ZV_OBJ_NULL) {
        return;
    }
    if (attr == ZV_QSTR___name__) {
        dest[0] = zv_obj_new_qstr(zv_obj_fun_get_name(self_in));
    } else if (attr == ZV_QSTR___globals__) {
        dest[0] = ZV_OBJ_FROM_PTR(ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(self_in)->context->globals);
    }
}

// The call slot, zv_fun_bc_call (py/objfun_bc_call.cpp), runs the
// interpreter loop.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_fun_bc, ZV_QSTR_function, ZV_TYPE_FLAG_BINDS_SELF,
                         call, zv_fun_bc_call,
                         print, zv_obj_fun_bc_print,
                         attr, zv_obj_fun_bc_attr);

zv_obj_t zv_obj_new_fun_bc(const zv_obj_t *def_args, const uint8_t *bytecode, const zv_module_context_t *context,
                           zv_raw_code_t *const *child_table) {
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    zv_obj_t pos_defaults = ZV_OBJ_NULL;
    zv_obj_t kw_defaults = ZV_OBJ_NULL;
    if (def_args != nullptr) {
        pos_defaults = def_args[0];
        kw_defaults = def_args[1];
        if (pos_defaults != ZV_OBJ_NULL) {
            assert(zv_obj_is_exact_type(pos_defaults, &zv_type_tuple));
            n_def_args = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(pos_defaults)->len;
            n_extra_args = n_def_args;
        }
        if (kw_defaults != ZV_OBJ_NULL) {
            assert(zv_obj_is_exact_type(kw_defaults, &zv_type_dict));
            n_extra_args += 1;
        }
    }
    zv_obj_fun_bc_t *o = zv_obj_malloc<zv_obj_fun_bc_t>(&zv_type_fun_bc, n_extra_args * sizeof(zv_obj_t));
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (n_def_args != 0) {
        memcpy(o->extra_args, ZV_OBJ_TO_PTR<zv_obj_tuple_t>(pos_defaults)->items, n_def_args * sizeof(zv_obj_t));
    }
    if (kw_defaults != ZV_OBJ_NULL) {
        o->extra_args[n_def_args] = kw_defaults;
    }
    return ZV_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Binding the arguments of a call

static zv_obj_t new_dict(size_t n) {
    zv_obj_dict_t *d = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
    zv_map_init(&d->map, n);
    return ZV_OBJ_FROM_PTR(d);
}

ZV_NORETURN static void raise_positional_count(size_t expected, size_t given) {
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                      static_cast<int>(expected), static_cast<int>(given));
}

ZV_NORETURN static void raise_multiple_values(zv_obj_t name) {
    zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function got multiple values for argument '%q'"),
                      zv_obj_qstr_value(name));
}

void zv_setup_code_state_general(zv_code_state_t *code_state, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_fun_bc_t *self = code_state->fun_bc;
    prelude_t prelude;
    prelude_decode(self->bytecode, &prelude);
    const uint8_t flags = prelude.scope_flags;
    const size_t n_pos_args = prelude.n_pos_args;
    const size_t n_kwonly_args = prelude.n_kwonly_args;
    const size_t n_def_pos_args = prelude.n_def_pos_args;
    const size_t n_required = n_pos_args - n_def_pos_args;
    const size_t n_state = code_state->n_state;
    // The keyword pairs follow every positional value given, including
    // those that end up in *args.
    const zv_obj_t *kw_pairs = args + n_args;

    code_state->ip = prelude.source_info;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    memset(code_state->state, 0, n_state * sizeof(zv_obj_t));

    // Local i lives at fastn[-i]: the positional parameters from the top
    // slot down, the keyword-only ones below them, then *args, then
    // **kwargs.
    zv_obj_t *fastn = &code_state->state[n_state - 1];
    zv_obj_t *varargs_slot = fastn - n_pos_args - n_kwonly_args;
    zv_obj_t *kwargs_slot = (flags & ZV_SCOPE_FLAG_VARARGS) ? varargs_slot - 1 : varargs_slot;
    auto local = [fastn](size_t i) -> zv_obj_t & { return fastn[-static_cast<ptrdiff_t>(i)]; };

    if (n_args > n_pos_args) {
        if (!(flags & ZV_SCOPE_FLAG_VARARGS)) {
            raise_positional_count(n_pos_args, n_args);
        }
        *varargs_slot = zv_obj_new_tuple(n_args - n_pos_args, args + n_pos_args);
        n_args = n_pos_args;
    } else {
        if (flags & ZV_SCOPE_FLAG_VARARGS) {
            *varargs_slot = zv_const_empty_tuple;
        }
        if (n_kw == 0 && !(flags & ZV_SCOPE_FLAG_DEFKWARGS)) {
            // The common case: positional values only, no keyword defaults;
            // no argument name is decoded.
            if (n_args < n_required) {
                raise_positional_count(n_required, n_args);
            }
            for (size_t i = n_args; i < n_pos_args; ++i) {
                local(i) = self->extra_args[i - n_required];
            }
        }
    }

    for (size_t i = 0; i < n_args; ++i) {
        local(i) = args[i];
    }

    if (n_kw != 0 || (flags & ZV_SCOPE_FLAG_DEFKWARGS)) {
        zv_map_t *kwargs = nullptr;
        if (flags & ZV_SCOPE_FLAG_VARKEYWORDS) {
            *kwargs_slot = new_dict(n_kw);
            kwargs = &ZV_OBJ_TO_PTR<zv_obj_dict_t>(*kwargs_slot)->map;
        }
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        // The argument names follow the function's own name.
        const uint8_t *names = prelude.source_info;
        zv_bc_decode_uint(&names);
        const size_t n_names = n_pos_args + n_kwonly_args;

        for (size_t k = 0; k < n_kw; ++k) {
            zv_obj_t name = kw_pairs[2 * k];
            zv_obj_t value = kw_pairs[2 * k + 1];
            const uint8_t *ip = names;
            size_t j = 0;
            for (; j < n_names; ++j) {
                // Interned names compare by identity.
                if (name == zv_obj_new_qstr(qstr_table[zv_bc_decode_uint(&ip)])) {
                    break;
                }
            }
            if (j < n_names) {
                if (local(j) != ZV_OBJ_NULL) {
                    raise_multiple_values(name);
                }
                local(j) = value;
                continue;
            }
            if (kwargs == nullptr) {
                zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("unexpected keyword argument '%q'"),
                                  zv_obj_qstr_value(name));
            }
            size_t used = kwargs->used;
            zv_map_elem_t *elem = zv_map_lookup(kwargs, name, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (kwargs->used == used) {
                raise_multiple_values(name);
            }
            elem->value = value;
        }

        // Defaults for the trailing positional parameters still empty.
        for (size_t i = n_required; i < n_pos_args; ++i) {
            if (local(i) == ZV_OBJ_NULL) {
                local(i) = self->extra_args[i - n_required];
            }
        }
        // The parameters without a default, from the last one back: the
        // highest position missing is the one reported.
        for (size_t i = n_required; i-- > 0;) {
            if (local(i) == ZV_OBJ_NULL) {
                zv_raise_msg_varg(&zv_type_TypeError,
                                  ZV_ERROR_TEXT("function missing required positional argument #%d"),
                                  static_cast<int>(i));
            }
        }
        // Keyword-only parameters: from the keyword defaults, or missing.
        const uint8_t *ip = names;
        for (size_t i = 0; i < n_pos_args; ++i) {
            zv_bc_decode_uint(&ip);
        }
        for (size_t k = 0; k < n_kwonly_args; ++k) {
            qstr param = qstr_table[zv_bc_decode_uint(&ip)];
            zv_obj_t &slot = local(n_pos_args + k);
            if (slot != ZV_OBJ_NULL) {
                continue;
            }
            if (flags & ZV_SCOPE_FLAG_DEFKWARGS) {
                zv_obj_dict_t *kw_defaults = ZV_OBJ_TO_PTR<zv_obj_dict_t>(self->extra_args[n_def_pos_args]);
                zv_map_elem_t *elem = zv_map_lookup(&kw_defaults->map, zv_obj_new_qstr(param), ZV_MAP_LOOKUP);
                if (elem != nullptr) {
                    slot = elem->value;
                    continue;
                }
            }
            zv_raise_msg_varg(&zv_type_TypeError, ZV_ERROR_TEXT("function missing required keyword argument '%q'"),
                              param);
        }
    } else {
        if (n_kwonly_args != 0) {
            zv_raise_TypeError(ZV_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & ZV_SCOPE_FLAG_VARKEYWORDS) {
            *kwargs_slot = new_dict(0);
        }
    }

    // Locals that closures share live in cells: a parameter's cell holds its
    // argument, any other starts unbound.
    const uint8_t *cells = prelude.source_info + prelude.n_info;
    for (size_t c = 0; c < prelude.n_cell; ++c) {
        zv_obj_t &slot = local(cells[c]);
        slot = zv_obj_new_cell(slot);
    }
    code_state->ip = prelude.code;
}

bool zv_fun_bc_takes_positional(zv_obj_t fun, size_t n_args) {
    zv_positional_sig_t sig;
    zv_positional_sig_decode(ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(fun)->bytecode, &sig);
    return zv_positional_sig_takes(&sig, n_args);
}

ZV_FRAME_BINDER void zv_setup_code_state(zv_code_state_t *code_state, size_t n_args, size_t n_kw,
                                         const zv_obj_t *args) {
    zv_positional_sig_t sig;
    zv_positional_sig_decode(code_state->fun_bc->bytecode, &sig);
    if (n_kw == 0 && zv_positional_sig_takes(&sig, n_args)) {
        zv_bind_positional(code_state, &sig, n_args, args, 0, nullptr);
    } else {
        zv_setup_code_state_general(code_state, n_args, n_kw, args);
    }
}

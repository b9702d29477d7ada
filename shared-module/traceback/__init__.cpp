// Printing an exception on demand through the printer of uncaught
// exceptions, with the exception's traceback and chain swapped for the
// time of the print.
#include "shared-module/traceback/__init__.h"

#include "py/nlr.h"
#include "py/objexcept.h"

namespace {

// What the print changes in the exception, kept to put it back on every
// way out.
struct saved_exception_t {
    nlr_jump_callback_node_t node;
    zv_obj_exception_t *native;
    zv_obj_traceback_t *traceback;
    zv_obj_t cause;
    zv_obj_t context;
    bool chain;  // whether the printer walked the chain
};

// The exception the printer goes on to before this one (the same choice
// as the printer's), or null.
zv_obj_t chained_of(zv_obj_exception_t *native) {
    zv_obj_t context = native->context;
    zv_obj_t chained = native->suppress_context || context == ZV_OBJ_NULL || context == zv_const_none
                           ? native->cause
                           : context;
    return chained != ZV_OBJ_NULL && zv_obj_is_exception_instance(chained) ? chained : ZV_OBJ_NULL;
}

void restore(saved_exception_t *saved) {
    saved->native->traceback = saved->traceback;
    saved->native->cause = saved->cause;
    saved->native->context = saved->context;
}

// A print that raised stopped inside the chain, where the printer had
// marked the exceptions it was printing (the marks stop cycles): clear
// them, or a later print of that chain would skip them.
void restore_after_jump(nlr_jump_callback_node_t *node) {
    saved_exception_t *saved = reinterpret_cast<saved_exception_t *>(node);
    restore(saved);
    zv_obj_t chained = saved->chain ? chained_of(saved->native) : ZV_OBJ_NULL;
    while (chained != ZV_OBJ_NULL) {
        zv_obj_exception_t *n = zv_obj_exception_get_native(chained);
        if (!n->marked) {
            break;
        }
        n->marked = false;
        chained = chained_of(n);
    }
}

}  // namespace

void shared_module_traceback_print(const zv_print_t *print, zv_obj_t exc, traceback_entries_t which, zv_obj_t tb,
                                   zv_int_t limit, bool chain) {
    zv_obj_exception_t *native = zv_obj_exception_get_native(exc);
    saved_exception_t saved;
    saved.native = native;
    saved.traceback = native->traceback;
    saved.cause = native->cause;
    saved.context = native->context;
    saved.chain = chain;
    nlr_push_jump_callback(&saved.node, restore_after_jump);
    if (which == traceback_entries_t::none) {
        native->traceback = const_cast<zv_obj_traceback_t *>(&zv_const_empty_traceback_obj);
    } else if (which == traceback_entries_t::given) {
        native->traceback = ZV_OBJ_TO_PTR<zv_obj_traceback_t>(tb);
    }
    if (!chain) {
        native->cause = ZV_OBJ_NULL;
        native->context = ZV_OBJ_NULL;
    }
    zv_obj_print_exception_with_limit(print, exc, limit);
    nlr_pop_jump_callback(false);
    restore(&saved);
}

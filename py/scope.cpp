// Scopes and identifier resolution.
#include "py/scope.h"

#include <cassert>

#include "py/emitglue.h"
#include "py/misc.h"
#include "py/parse.h"

namespace {

constexpr uint16_t ID_INFO_INITIAL_ALLOC = 4;
constexpr uint16_t ID_INFO_GROW = 6;

qstr scope_default_name(scope_kind_t kind, uintptr_t pn) {
    switch (kind) {
        case SCOPE_MODULE:
            return ZV_QSTR__lt_module_gt_;
        case SCOPE_LAMBDA:
            return ZV_QSTR__lt_lambda_gt_;
        case SCOPE_LIST_COMP:
            return ZV_QSTR__lt_listcomp_gt_;
        case SCOPE_DICT_COMP:
            return ZV_QSTR__lt_dictcomp_gt_;
        case SCOPE_SET_COMP:
            return ZV_QSTR__lt_setcomp_gt_;
        case SCOPE_GEN_EXPR:
            return ZV_QSTR__lt_genexpr_gt_;
        case SCOPE_CLASS:
        case SCOPE_FUNCTION:
            break;
    }
    // classdef and funcdef nodes hold the name first.
    assert(zv_parse_node_is_struct(pn));
    zv_parse_node_t name = zv_parse_node_struct(pn)->nodes[0];
    assert(zv_parse_node_is_id(name));
    return zv_parse_node_leaf_arg(name);
}

}  // namespace

scope_t *scope_new(scope_kind_t kind, uintptr_t pn, uint16_t emit_options) {
    // The code object first: the scope's fields are then set without any
    // allocation in between that could leave it half made.
    zv_raw_code_t *rc = zv_emit_glue_new_raw_code();
    id_info_t *ids = m_new<id_info_t>(ID_INFO_INITIAL_ALLOC);
    scope_t *scope = m_new<scope_t>(1);
    *scope = scope_t{};
    scope->kind = kind;
    scope->pn = pn;
    scope->raw_code = rc;
    scope->simple_name = static_cast<uint16_t>(scope_default_name(kind, pn));
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_INITIAL_ALLOC;
    scope->id_info = ids;
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        if (added != nullptr) {
            *added = false;
        }
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t n = size_t(scope->id_info_alloc) + ID_INFO_GROW;
        if (n > 0xffff) {
            m_malloc_fail(n * sizeof(id_info_t));
        }
        scope->id_info = m_renew<id_info_t>(scope->id_info, n);
        scope->id_info_alloc = static_cast<uint16_t>(n);
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    if (added != nullptr) {
        *added = true;
    }
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// The name becomes free in every scope from scope's parent outward, up to
// the one that holds it: a scope that does not know it yet passes it on (free
// there too), a local becomes a cell, an existing cell or free variable ends
// the walk.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        bool added;
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_UNDECIDED, &added);
        if (added) {
            id->kind = ID_INFO_KIND_FREE;
            continue;
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        } else {
            assert(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
        }
        return;
    }
    // The scope that knows the name was found before the walk started.
    assert(false);
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // The module scope's names are globals, never closed over.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 == nullptr) {
            continue;
        }
        if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope, id->qst);
        }
        return;
    }
}

scope_resolve_result_t scope_resolve(scope_t *scope) {
    // The *args slot comes after every positional and keyword-only
    // parameter (only **kwargs follows it): the argument binder fills the
    // positional slots in order, then the keyword-only ones by name, then
    // *args. Parameters are the first identifiers, in declaration order, so
    // moving *args past the keyword-only parameters that follow it (keeping
    // their order) puts it there. With no keyword-only parameter after it,
    // it is already in place; in particular the positional parameters
    // before it never move.
    if (scope->scope_flags & ZV_SCOPE_FLAG_VARARGS) {
        size_t star = scope->id_info_len;
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            if (scope->id_info[i].flags & ID_FLAG_IS_STAR_PARAM) {
                star = i;
                break;
            }
        }
        if (star < scope->id_info_len) {
            size_t last = star;
            for (size_t i = star + 1; i < scope->id_info_len && scope->id_info[i].flags == ID_FLAG_IS_PARAM; ++i) {
                last = i;
            }
            if (last != star) {
                id_info_t moved = scope->id_info[star];
                for (size_t i = star; i < last; ++i) {
                    scope->id_info[i] = scope->id_info[i + 1];
                }
                scope->id_info[last] = moved;
            }
        }
    }

    // Local slots: parameters first (they are the first identifiers; a
    // parameter keeps its slot even when it is a cell), then the other
    // locals, in identifier order.
    uint16_t num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == ZV_QSTR___class__) {
            // Not a slot unless a method closes over it (then a cell below).
            continue;
        }
        if (scope_is_func_like(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = num_locals++;
        }
    }
    // Cells that are not parameters follow the locals.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = num_locals++;
        }
    }
    scope->num_locals = num_locals;

    // Free variables are passed in as leading arguments, in the order the
    // enclosing scope lists its cells and free variables (the order in which
    // it loads them to make the closure).
    if (scope->parent != nullptr) {
        size_t num_free = 0;
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            const id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    assert(!(id->flags & ID_FLAG_IS_PARAM));
                    id->local_num = static_cast<uint16_t>(num_free++);
                }
            }
        }
        if (num_free > 255) {
            return SCOPE_RESOLVE_TOO_MANY_FREE;
        }
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num = static_cast<uint16_t>(id->local_num + num_free);
                }
            }
            scope->num_pos_args = static_cast<uint16_t>(scope->num_pos_args + num_free);
            scope->num_locals = static_cast<uint16_t>(scope->num_locals + num_free);
        }
    }

    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].kind == ID_INFO_KIND_CELL && scope->id_info[i].local_num > 255) {
            return SCOPE_RESOLVE_CELL_SLOT_TOO_HIGH;
        }
    }
    return SCOPE_RESOLVE_OK;
}

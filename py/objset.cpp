// set and frozenset: construction, the set algebra as methods and
// operators, printing, hashing of frozensets and iteration in the hash
// table's order. The two types share every slot routine; frozenset's method
// table lacks the changing methods.
#include "py/objset.h"

#include <cstring>

#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Wraps the zv_set_t hash table in Python objects; most of the work comes down to zv_set_lookup
// with a mode that finds, adds, removes or toggles one item. Methods unwrap self with set_self,
// and many unwrap the other operand with set_arg, before they call the helpers, which expect a
// native set as self. The operators reach the same helpers through set_binary_op. Results take the
// type of the left operand, so a frozenset yields a frozenset. Hashing, comparing or printing an
// item can run Python code, so table pointers are not kept across such calls.
zv_obj_set_t *set_ptr(zv_obj_t self) {
    return ZV_OBJ_TO_PTR<zv_obj_set_t>(self);
}

// The set or frozenset a method works on: self itself, or the native set of
// an instance of a Python subclass of either (the two share the methods).
zv_obj_t set_self(zv_obj_t self) {
    return zv_obj_native_self(self, nullptr);
}

// An argument that is a set or frozenset inside an instance of a Python
// subclass is used as that set (as an exact one would be); anything else
// stays as it is and is iterated.
zv_obj_t set_arg(zv_obj_t o) {
    zv_obj_t native = zv_obj_native_arg(o, nullptr);
    // A native value that is not a set, such as the list inside an instance of a list subclass, is
    // passed over: the instance itself is returned, and its own iteration applies.
    return native != o && zv_obj_is_set_or_frozenset(native) ? native : o;
}

// Compares the exact type, so self must already be the native object; an instance of a subclass of
// frozenset would answer false.
bool is_frozen(zv_obj_t self) {
    return zv_obj_get_type(self) == &zv_type_frozenset;
}

// n is the capacity asked for, not a number of items: the new set is empty.
zv_obj_t new_set_of_type(const zv_obj_type_t *type, size_t n) {
    zv_obj_set_t *s = zv_obj_malloc<zv_obj_set_t>(type);
    zv_set_init(&s->set, n);
    return ZV_OBJ_FROM_PTR(s);
}

// Does not look at the type, so it fills frozensets under construction as well. An equal item that
// is already present stays, and the new one is not added.
void set_add(zv_obj_t self, zv_obj_t item) {
    zv_set_lookup(&set_ptr(self)->set, item, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

bool set_has(zv_obj_t self, zv_obj_t item) {
    return zv_set_lookup(&set_ptr(self)->set, item, ZV_MAP_LOOKUP) != ZV_OBJ_NULL;
}

// Adds every item of an iterable.
void set_add_all(zv_obj_t self, zv_obj_t iterable) {
    // Scratch space for the iterator, which may live in this stack frame and so must not be used
    // after the function returns.
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(iterable, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        set_add(self, item);
    }
}

zv_obj_t set_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 1, false));
    // Both types are filled here after allocation; a frozenset counts as unchangeable only once
    // this routine has returned it.
    zv_obj_t self = new_set_of_type(type, 0);
    if (n_args == 1) {
        set_add_all(self, args[0]);
    }
    return self;
}

// A set of the same type and capacity, the table copied slot for slot.
// The source is read again after the allocation: a finaliser run by the
// collection it may start can have emptied it (a finaliser cannot allocate,
// so the set never has more slots than before).
zv_obj_t set_copy(zv_obj_t self) {
    size_t alloc = set_ptr(self)->set.alloc;
    zv_obj_t copy = new_set_of_type(zv_obj_get_type(self), alloc);
    const zv_obj_set_t *src = set_ptr(self);
    zv_obj_set_t *dst = set_ptr(copy);
    // If the source was emptied in the meantime the capacities differ and the copy stays empty.
    // The test for zero keeps memcpy away from a table that may be null.
    if (src->set.alloc == alloc && alloc > 0) {
        memcpy(dst->set.table, src->set.table, alloc * sizeof(zv_obj_t));
        dst->set.used = src->set.used;
    }
    return copy;
}

// The argument as a set: itself when it is one, else a new temporary set of
// its items (*temporary is set so the caller can release it).
zv_obj_t as_set(zv_obj_t o, bool *temporary) {
    *temporary = !zv_obj_is_set_or_frozenset(o);
    if (!*temporary) {
        return o;
    }
    // Iterating the argument also drops duplicates, so [2, 3, 3] becomes a set of two items, and
    // used can be compared with the size of another set.
    return set_make_new(&zv_type_set, 1, 0, &o);
}

// The flag must be the one as_set stored for this same set: without it, an operand that belongs to
// the caller would be emptied.
void release_temporary(zv_obj_t set, bool temporary) {
    if (temporary) {
        zv_set_clear(&set_ptr(set)->set);
    }
}

// ---------------------------------------------------------------------------
// The algebra

// Removes every item of every argument (args[1] on); an argument that is
// the set itself empties it. Works on a copy unless update is set.
zv_obj_t set_diff_int(size_t n_args, const zv_obj_t *args, bool update) {
    zv_obj_t target = set_self(args[0]);
    // In the update form self and target are the same object; otherwise self is the copy and
    // target is still the original operand.
    zv_obj_t self = update ? target : set_copy(target);
    for (size_t i = 1; i < n_args; ++i) {
        zv_obj_t other = set_arg(args[i]);
        // Compared with target, not self, so that s.difference(s) is recognised although self is a
        // copy. In the update form this also avoids removing items from the table that is being
        // iterated.
        if (other == target) {
            zv_set_clear(&set_ptr(self)->set);
            continue;
        }
        zv_obj_iter_buf_t iter_buf;
        zv_obj_t it = zv_getiter(other, &iter_buf);
        for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
            zv_set_lookup(&set_ptr(self)->set, item, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    // The updating method answers None as Python's does; set_binary_op therefore returns its left
    // operand itself.
    return update ? zv_const_none : self;
}

// The items of other that are in the set, as a new set; the update form
// takes over the new table.
zv_obj_t set_intersect_int(zv_obj_t self, zv_obj_t other, bool update) {
    // A set intersected with itself is unchanged, so the update form has nothing to do.
    if (other == self) {
        return update ? zv_const_none : set_copy(self);
    }
    // Results are collected in a separate set, so self is not changed by this function until the
    // loop is done. An exception raised by the iterator or by hashing an item leaves the update
    // form's target as it was.
    zv_obj_t out = new_set_of_type(zv_obj_get_type(self), 0);
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(other, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        // For {1, 2, 3} and [2, 5, 2], 5 is skipped and the second 2 finds itself already in out,
        // which gives {2}.
        if (set_has(self, item)) {
            set_add(out, item);
        }
    }
    if (!update) {
        return out;
    }
    zv_obj_set_t *s = set_ptr(self);
    // Read only after the loop, which can run Python code, and before the assignment below
    // overwrites the pointer.
    zv_obj_t *old_table = s->set.table;
    s->set = set_ptr(out)->set;
    // out gives up the table it has just handed over, so that the table has one owner.
    set_ptr(out)->set = zv_set_t{0, 0, nullptr};
    if (old_table != nullptr) {
        m_free(old_table);
    }
    return zv_const_none;
}

// Stops at the first shared item, so the rest of an iterator passed as other is not consumed. An
// empty operand on either side gives true.
bool set_isdisjoint_int(zv_obj_t self, zv_obj_t other) {
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(other, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        if (set_has(self, item)) {
            return false;
        }
    }
    return true;
}

// Whether every item of a is in b (and, for proper, the sizes differ).
bool set_issubset_int(zv_obj_t a_in, zv_obj_t b_in, bool proper) {
    bool a_temp, b_temp;
    // Both sides may be any iterable, since issuperset passes its argument as a and issubset
    // passes it as b. Making a a set is what gives the proper test below a count without
    // duplicates.
    zv_obj_t a = as_set(a_in, &a_temp);
    zv_obj_t b = as_set(b_in, &b_temp);
    bool out = true;
    // With equal sizes, a is either equal to b or not contained in it, so it cannot be a proper
    // subset. {1, 2} against {1, 2, 3} passes on to the loop; {1, 2} against {1, 2} ends here.
    if (proper && set_ptr(a)->set.used == set_ptr(b)->set.used) {
        out = false;
    } else {
        zv_obj_iter_buf_t iter_buf;
        zv_obj_t it = zv_getiter(a, &iter_buf);
        for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
            if (!set_has(b, item)) {
                out = false;
                // Leaves only the loop, not the function, so that temporaries are still released
                // below.
                break;
            }
        }
    }
    release_temporary(a, a_temp);
    release_temporary(b, b_temp);
    return out;
}

// Items within a set are distinct, so equal counts and a contained in b already mean equality; no
// second pass from b to a is needed. Both operands must be sets, since used is read directly.
bool set_equal(zv_obj_t a, zv_obj_t b) {
    return set_ptr(a)->set.used == set_ptr(b)->set.used && set_issubset_int(a, b, false);
}

// Each item of other is added when absent and removed when present. A
// non-set argument is made into a set first, so that an item it holds twice
// counts once.
void set_symmetric_difference_update_int(zv_obj_t self, zv_obj_t other_in) {
    // Toggling each item of a set against itself leaves nothing. It is handled apart because the
    // loop below would remove items from the table it is iterating.
    if (other_in == self) {
        zv_set_clear(&set_ptr(self)->set);
        return;
    }
    bool temp;
    zv_obj_t other = as_set(other_in, &temp);
    zv_obj_iter_buf_t iter_buf;
    zv_obj_t it = zv_getiter(other, &iter_buf);
    for (zv_obj_t item; (item = zv_iternext(it)) != ZV_OBJ_NULL;) {
        // For {1, 2} and [2, 3, 3], 2 is removed and 3 is added once, which gives {1, 3}. Toggling
        // the raw list would add 3 and then remove it again.
        zv_set_lookup(&set_ptr(self)->set, item, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    release_temporary(other, temp);
}

// ---------------------------------------------------------------------------
// Methods

zv_obj_t set_m_add(zv_obj_t self, zv_obj_t item) {
    self = set_self(self);
    set_add(self, item);
    return zv_const_none;
}

zv_obj_t set_m_clear(zv_obj_t self) {
    self = set_self(self);
    zv_set_clear(&set_ptr(self)->set);
    return zv_const_none;
}

zv_obj_t set_m_copy(zv_obj_t self) {
    self = set_self(self);
    return set_copy(self);
}

// The result of the lookup is ignored, so a missing item is no error; set_m_remove makes the same
// call and raises KeyError in that case.
zv_obj_t set_m_discard(zv_obj_t self, zv_obj_t item) {
    self = set_self(self);
    zv_set_lookup(&set_ptr(self)->set, item, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return zv_const_none;
}

zv_obj_t set_m_difference(size_t n_args, const zv_obj_t *args) {
    return set_diff_int(n_args, args, false);
}

zv_obj_t set_m_difference_update(size_t n_args, const zv_obj_t *args) {
    return set_diff_int(n_args, args, true);
}

zv_obj_t set_m_intersection(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    return set_intersect_int(self, other, false);
}

zv_obj_t set_m_intersection_update(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    return set_intersect_int(self, other, true);
}

zv_obj_t set_m_isdisjoint(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    return zv_obj_new_bool(set_isdisjoint_int(self, other));
}

zv_obj_t set_m_issubset(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    return zv_obj_new_bool(set_issubset_int(self, other, false));
}

zv_obj_t set_m_issuperset(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    // The operands are swapped: self is a superset of other when other is a subset of self.
    return zv_obj_new_bool(set_issubset_int(other, self, false));
}

zv_obj_t set_m_pop(zv_obj_t self) {
    self = set_self(self);
    zv_obj_t item = zv_set_remove_first(&set_ptr(self)->set);
    // ZV_OBJ_NULL is how the table reports that it held no item; it must not reach Python code as
    // a value.
    if (item == ZV_OBJ_NULL) {
        zv_raise_msg_varg(&zv_type_KeyError, ZV_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(ZV_QSTR_set));
    }
    return item;
}

zv_obj_t set_m_remove(zv_obj_t self, zv_obj_t item) {
    self = set_self(self);
    if (zv_set_lookup(&set_ptr(self)->set, item, ZV_MAP_LOOKUP_REMOVE_IF_FOUND) == ZV_OBJ_NULL) {
        zv_raise_type_arg(&zv_type_KeyError, item);
    }
    return zv_const_none;
}

zv_obj_t set_m_symmetric_difference(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    zv_obj_t out = set_copy(self);
    // When other is self, out is still a different object, so the loop runs over the untouched
    // original and removes each item from the copy, leaving it empty.
    set_symmetric_difference_update_int(out, other);
    return out;
}

zv_obj_t set_m_symmetric_difference_update(zv_obj_t self, zv_obj_t other) {
    self = set_self(self);
    other = set_arg(other);
    set_symmetric_difference_update_int(self, other);
    return zv_const_none;
}

zv_obj_t set_m_union(size_t n_args, const zv_obj_t *args) {
    // The copy keeps the type of the first operand, so a frozenset united with a set gives a
    // frozenset. With no further argument the result is just the copy.
    zv_obj_t self = set_copy(set_self(args[0]));
    for (size_t i = 1; i < n_args; ++i) {
        set_add_all(self, args[i]);
    }
    return self;
}

zv_obj_t set_m_update(size_t n_args, const zv_obj_t *args) {
    zv_obj_t self = set_self(args[0]);
    // Arguments are added one after the other straight into the target, so if a later one raises,
    // the items added before it remain.
    for (size_t i = 1; i < n_args; ++i) {
        set_add_all(self, args[i]);
    }
    return zv_const_none;
}

// Declared ahead because set_m_contains calls it, while its definition needs the methods.
zv_obj_t set_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs);

// __contains__: the set's own binary operator.
zv_obj_t set_m_contains(zv_obj_t self, zv_obj_t item) {
    self = set_self(self);
    return set_binary_op(ZV_BINARY_OP_CONTAINS, self, item);
}


constexpr zv_obj_fun_builtin_fixed_t set_add_obj = zv_fun(set_m_add);
constexpr zv_obj_fun_builtin_fixed_t set_clear_obj = zv_fun(set_m_clear);
constexpr zv_obj_fun_builtin_fixed_t set_copy_obj = zv_fun(set_m_copy);
constexpr zv_obj_fun_builtin_fixed_t set_discard_obj = zv_fun(set_m_discard);
// The 1 is the least number of arguments, which is self; the functions registered this way can
// therefore read args[0] without a check.
constexpr zv_obj_fun_builtin_var_t set_difference_obj = zv_fun_var(1, set_m_difference);
constexpr zv_obj_fun_builtin_var_t set_difference_update_obj = zv_fun_var(1, set_m_difference_update);
constexpr zv_obj_fun_builtin_fixed_t set_intersection_obj = zv_fun(set_m_intersection);
constexpr zv_obj_fun_builtin_fixed_t set_intersection_update_obj = zv_fun(set_m_intersection_update);
constexpr zv_obj_fun_builtin_fixed_t set_isdisjoint_obj = zv_fun(set_m_isdisjoint);
constexpr zv_obj_fun_builtin_fixed_t set_issubset_obj = zv_fun(set_m_issubset);
constexpr zv_obj_fun_builtin_fixed_t set_issuperset_obj = zv_fun(set_m_issuperset);
constexpr zv_obj_fun_builtin_fixed_t set_pop_obj = zv_fun(set_m_pop);
constexpr zv_obj_fun_builtin_fixed_t set_remove_obj = zv_fun(set_m_remove);
constexpr zv_obj_fun_builtin_fixed_t set_symmetric_difference_obj = zv_fun(set_m_symmetric_difference);
constexpr zv_obj_fun_builtin_fixed_t set_symmetric_difference_update_obj = zv_fun(set_m_symmetric_difference_update);
constexpr zv_obj_fun_builtin_var_t set_union_obj = zv_fun_var(1, set_m_union);
constexpr zv_obj_fun_builtin_var_t set_update_obj = zv_fun_var(1, set_m_update);
constexpr zv_obj_fun_builtin_fixed_t set_contains_obj = zv_fun(set_m_contains);

const zv_rom_map_elem_t set_locals_table[] = {
    ZV_ROW(ZV_QSTR_add, set_add_obj),
    ZV_ROW(ZV_QSTR_clear, set_clear_obj),
    ZV_ROW(ZV_QSTR_copy, set_copy_obj),
    ZV_ROW(ZV_QSTR_discard, set_discard_obj),
    ZV_ROW(ZV_QSTR_difference, set_difference_obj),
    ZV_ROW(ZV_QSTR_difference_update, set_difference_update_obj),
    ZV_ROW(ZV_QSTR_intersection, set_intersection_obj),
    ZV_ROW(ZV_QSTR_intersection_update, set_intersection_update_obj),
    ZV_ROW(ZV_QSTR_isdisjoint, set_isdisjoint_obj),
    ZV_ROW(ZV_QSTR_issubset, set_issubset_obj),
    ZV_ROW(ZV_QSTR_issuperset, set_issuperset_obj),
    ZV_ROW(ZV_QSTR_pop, set_pop_obj),
    ZV_ROW(ZV_QSTR_remove, set_remove_obj),
    ZV_ROW(ZV_QSTR_symmetric_difference, set_symmetric_difference_obj),
    ZV_ROW(ZV_QSTR_symmetric_difference_update, set_symmetric_difference_update_obj),
    ZV_ROW(ZV_QSTR_union, set_union_obj),
    ZV_ROW(ZV_QSTR_update, set_update_obj),
    ZV_ROW(ZV_QSTR___contains__, set_contains_obj),
};
ZV_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

// Leaving out the changing methods is what protects a frozenset here, because set_m_add,
// set_m_clear and the like do not check the type themselves. A method that changes self must not
// be added to this table.
const zv_rom_map_elem_t frozenset_locals_table[] = {
    ZV_ROW(ZV_QSTR_copy, set_copy_obj),
    ZV_ROW(ZV_QSTR_difference, set_difference_obj),
    ZV_ROW(ZV_QSTR_intersection, set_intersection_obj),
    ZV_ROW(ZV_QSTR_isdisjoint, set_isdisjoint_obj),
    ZV_ROW(ZV_QSTR_issubset, set_issubset_obj),
    ZV_ROW(ZV_QSTR_issuperset, set_issuperset_obj),
    ZV_ROW(ZV_QSTR_symmetric_difference, set_symmetric_difference_obj),
    ZV_ROW(ZV_QSTR_union, set_union_obj),
    ZV_ROW(ZV_QSTR___contains__, set_contains_obj),
};
ZV_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

// ---------------------------------------------------------------------------
// Slots

void set_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    bool frozen = is_frozen(self);
    // Empty sets need their own form because {} is an empty dict in Python. The two pieces printed
    // for an empty frozenset join to frozenset().
    if (set_ptr(self)->set.used == 0) {
        if (frozen) {
            zv_print_str(print, "frozen");
        }
        zv_print_str(print, "set()");
        return;
    }
    if (frozen) {
        zv_print_str(print, "frozenset(");
    }
    zv_print_str(print, "{");
    bool first = true;
    // The table is re-read on every step: printing an item runs code.
    for (size_t i = 0; i < set_ptr(self)->set.alloc; ++i) {
        zv_obj_t item = set_ptr(self)->set.table[i];
        // Slots that hold no item are skipped, so the separator depends on first and not on the
        // index.
        if (!zv_set_slot_is_filled(item)) {
            continue;
        }
        if (!first) {
            zv_print_str(print, ", ");
        }
        first = false;
        zv_obj_print_helper(print, item, PRINT_REPR);
    }
    zv_print_str(print, "}");
    if (frozen) {
        zv_print_str(print, ")");
    }
}

zv_obj_t set_unary_op(zv_unary_op_t op, zv_obj_t self) {
    const zv_obj_set_t *s = set_ptr(self);
    switch (op) {
        case ZV_UNARY_OP_BOOL:
            return zv_obj_new_bool(s->set.used != 0);
        case ZV_UNARY_OP_LEN:
            return zv_obj_new_small_int(static_cast<zv_int_t>(s->set.used));
        case ZV_UNARY_OP_HASH: {
            if (!is_frozen(self)) {
                return ZV_OBJ_NULL;  // a set is unhashable
            }
            // A fixed seed plus the sum of the items' hashes, wrapped to a
            // small int; the order of the table does not matter.
            zv_uint_t hash = static_cast<zv_uint_t>(ZV_OBJ_FROM_PTR(&zv_type_frozenset));
            // Reads the table through self on each step, as set_print does, because hashing an
            // item can run Python code.
            for (size_t i = 0; i < set_ptr(self)->set.alloc; ++i) {
                zv_obj_t item = set_ptr(self)->set.table[i];
                if (zv_set_slot_is_filled(item)) {
                    hash += static_cast<zv_uint_t>(zv_obj_hash(item));
                }
            }
            return zv_obj_new_small_int(static_cast<zv_int_t>(hash));
        }
        default:
            return ZV_OBJ_NULL;
    }
}

zv_obj_t set_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    // Handled before set_arg because rhs is here an item to look up, of whatever type, and not a
    // set operand.
    if (op == ZV_BINARY_OP_CONTAINS) {
        return zv_obj_new_bool(set_has(lhs, rhs));
    }
    rhs = set_arg(rhs);
    if (!zv_obj_is_set_or_frozenset(rhs)) {
        // Says that the operation is not supported. Operators accept only sets, unlike the
        // methods: s | [1] is refused here, while s.union([1]) iterates the list.
        return ZV_OBJ_NULL;
    }
    // A frozenset left operand of an in-place operator gets a new object.
    bool update = !is_frozen(lhs);
    // The methods that take several arguments expect self first, so one array serves union, update
    // and both difference forms.
    zv_obj_t args[2] = {lhs, rhs};
    switch (op) {
        case ZV_BINARY_OP_LESS:
            return zv_obj_new_bool(set_issubset_int(lhs, rhs, true));
        case ZV_BINARY_OP_MORE:
            // a > b is answered as b < a, with the operands swapped.
            return zv_obj_new_bool(set_issubset_int(rhs, lhs, true));
        case ZV_BINARY_OP_LESS_EQUAL:
            return zv_obj_new_bool(set_issubset_int(lhs, rhs, false));
        case ZV_BINARY_OP_MORE_EQUAL:
            return zv_obj_new_bool(set_issubset_int(rhs, lhs, false));
        case ZV_BINARY_OP_EQUAL:
            return zv_obj_new_bool(set_equal(lhs, rhs));
        case ZV_BINARY_OP_OR:
            return set_m_union(2, args);
        case ZV_BINARY_OP_XOR:
            return set_m_symmetric_difference(lhs, rhs);
        case ZV_BINARY_OP_AND:
            return set_intersect_int(lhs, rhs, false);
        case ZV_BINARY_OP_SUBTRACT:
            return set_diff_int(2, args, false);
        case ZV_BINARY_OP_INPLACE_OR:
            if (!update) {
                return set_m_union(2, args);
            }
            set_m_update(2, args);
            // In-place operators must answer the object to be bound to the name again;
            // set_m_update itself returns None.
            return lhs;
        case ZV_BINARY_OP_INPLACE_XOR:
            if (!update) {
                return set_m_symmetric_difference(lhs, rhs);
            }
            set_symmetric_difference_update_int(lhs, rhs);
            return lhs;
        case ZV_BINARY_OP_INPLACE_AND:
            if (!update) {
                return set_intersect_int(lhs, rhs, false);
            }
            set_intersect_int(lhs, rhs, true);
            return lhs;
        case ZV_BINARY_OP_INPLACE_SUBTRACT:
            if (!update) {
                return set_diff_int(2, args, false);
            }
            set_diff_int(2, args, true);
            return lhs;
        default:
            return ZV_OBJ_NULL;
    }
}

// The iterator, built in the caller's scratch space: table slots in order.
struct set_iter_t {
    zv_obj_base_t base;
    zv_iternext_fun_t iternext;
    zv_obj_t set;
    size_t cur;
};
// set_getiter builds the iterator over the caller's buffer with a cast, so a larger struct would
// write past its end.
static_assert(sizeof(set_iter_t) <= sizeof(zv_obj_iter_buf_t));

zv_obj_t set_iter_next(zv_obj_t self_in) {
    set_iter_t *self = ZV_OBJ_TO_PTR<set_iter_t>(self_in);
    // The set is read afresh on each call, with no snapshot of the table, so the index is checked
    // against the present capacity even if the set was changed between two calls.
    const zv_set_t *set = &set_ptr(self->set)->set;
    for (size_t i = self->cur; i < set->alloc; ++i) {
        zv_obj_t item = set->table[i];
        if (zv_set_slot_is_filled(item)) {
            // With slots [empty, a, empty, b], the first call returns a and leaves cur at 2, the
            // second returns b and leaves it at 4, and the third finds the end.
            self->cur = i + 1;
            return item;
        }
    }
    self->cur = set->alloc;
    return ZV_OBJ_NULL;
}

zv_obj_t set_getiter(zv_obj_t self, zv_obj_iter_buf_t *iter_buf) {
    // With a buffer there is no allocation, but the iterator then lives only as long as the
    // buffer; without one it is a heap object.
    set_iter_t *it = iter_buf != nullptr ? reinterpret_cast<set_iter_t *>(iter_buf)
                                         : zv_obj_malloc<set_iter_t>(&zv_type_polymorph_iter);
    // Needed for the buffer, whose header has not been set; for the heap object it repeats the
    // type given at allocation.
    it->base.type = &zv_type_polymorph_iter;
    it->iternext = set_iter_next;
    it->set = self;
    it->cur = 0;
    return ZV_OBJ_FROM_PTR(it);
}

}  // namespace

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_set, ZV_QSTR_set, ZV_TYPE_FLAG_NONE,
                         make_new, set_make_new,
                         print, set_print,
                         unary_op, set_unary_op,
                         binary_op, set_binary_op,
                         getiter, set_getiter,
                         locals_dict, &set_locals_dict);

// Apart from the name, the flag and the method table this matches zv_type_set. Where the two must
// behave differently, the shared routines ask is_frozen or use the object's own type.
ZV_DEFINE_CONST_OBJ_TYPE(zv_type_frozenset, ZV_QSTR_frozenset, ZV_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, set_make_new,
                         print, set_print,
                         unary_op, set_unary_op,
                         binary_op, set_binary_op,
                         getiter, set_getiter,
                         locals_dict, &frozenset_locals_dict);

// An instance of a Python subclass answers false, so callers that accept those must unwrap them
// with set_arg or set_self first.
bool zv_obj_is_set_or_frozenset(zv_obj_t o) {
    return zv_obj_is_exact_type(o, &zv_type_set) || zv_obj_is_exact_type(o, &zv_type_frozenset);
}

// n sets the starting capacity and the number of items read; duplicates among them merge, so the
// set can end up smaller. With n = 0, items is not read.
zv_obj_t zv_obj_new_set(size_t n, const zv_obj_t *items) {
    zv_obj_t self = new_set_of_type(&zv_type_set, n);
    for (size_t i = 0; i < n; ++i) {
        set_add(self, items[i]);
    }
    return self;
}

// self must be a native set object: it is neither unwrapped nor checked, and a frozenset would be
// changed too.
void zv_obj_set_store(zv_obj_t self, zv_obj_t item) {
    set_add(self, item);
}

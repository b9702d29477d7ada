// Named tuples: the run-time type record, construction from positional and
// keyword arguments, field access by name and printing. Everything else is
// the tuple's.
#include "py/objnamedtuple.h"

#include "py/native.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Calling namedtuple builds a type object at run time that carries its field names in a trailing
// array, and calling that type builds instances laid out as plain tuples. Field names are interned
// before they are stored, so construction and attribute loads find a field by comparing qstr
// values. Instances hold just the values: printing and attribute access go from the instance's
// base.type back to the record for the names. Item i of an instance therefore belongs to
// fields[i].
static inline const zv_obj_namedtuple_type_t *nt_type(const zv_obj_type_t *type) {
    return reinterpret_cast<const zv_obj_namedtuple_type_t *>(type);
}

// The position of a field, or n_fields when there is none of that name.
static size_t field_index(const zv_obj_namedtuple_type_t *type, qstr name) {
    // If a name occurs twice in the record, the scan answers the first position.
    size_t i = 0;
    while (i < type->n_fields && type->fields[i] != name) {
        ++i;
    }
    return i;
}

static qstr str_to_qstr(zv_obj_t s) {
    // An interned handle already carries its qstr; other strings are interned here so that equal
    // text compares equal in field_index.
    if (zv_obj_is_qstr(s)) {
        return zv_obj_qstr_value(s);
    }
    size_t len;
    const uint8_t *data = zv_obj_str_get_data(s, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(data), len);
}

// args holds the positional values, then n_kw name and value pairs. With fields x and y, a call
// (1, y=2) arrives as 1, 'y', 2 with n_args 1 and n_kw 1: item 0 is copied, then the pair at args
// + 1 fills item 1.
zv_obj_t zv_obj_namedtuple_make_new(const zv_obj_type_t *type_in, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    const zv_obj_namedtuple_type_t *type = nt_type(type_in);
    size_t n_fields = type->n_fields;
    // There are no default values, so the total must match exactly. Since each keyword below must
    // also hit a field that is still empty, passing both tests means that no slot is left
    // unfilled.
    if (n_args + n_kw != n_fields) {
        zv_raise_TypeError_varg(ZV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(n_fields), static_cast<int>(n_args + n_kw));
    }
    zv_obj_tuple_t *t = zv_obj_malloc<zv_obj_tuple_t>(type_in, n_fields * sizeof(zv_obj_t));
    t->len = n_fields;
    for (size_t i = 0; i < n_args; ++i) {
        t->items[i] = args[i];
    }
    const zv_obj_t *kw = args + n_args;
    for (size_t k = 0; k < n_kw; ++k) {
        qstr name = str_to_qstr(kw[2 * k]);
        size_t i = field_index(type, name);
        if (i == n_fields) {
            zv_raise_TypeError_varg(ZV_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        // A filled slot means the field was given by position or by an earlier keyword. This
        // relies on slots not yet assigned reading as null.
        if (t->items[i] != ZV_OBJ_NULL) {
            zv_raise_TypeError_varg(ZV_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        t->items[i] = kw[2 * k + 1];
    }
    return ZV_OBJ_FROM_PTR(t);
}

// Gives, for example, Point(x=1, y=2). The values are printed as repr whatever kind asks for.
void zv_obj_namedtuple_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    const zv_obj_namedtuple_type_t *type = nt_type(t->base.type);
    zv_printf(print, "%q(", static_cast<qstr>(type->name));
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            zv_print_str(print, ", ");
        }
        zv_printf(print, "%q=", type->fields[i]);
        zv_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    zv_print_str(print, ")");
}

void zv_obj_namedtuple_attr(zv_obj_t self, qstr attr, zv_obj_t *dest) {
    // A non-null dest[0] marks a store or delete, refused before the name is even looked up.
    if (dest[0] != ZV_OBJ_NULL) {
        zv_raise_AttributeError(ZV_ERROR_TEXT("can't set attribute"));
    }
    const zv_obj_tuple_t *t = ZV_OBJ_TO_PTR<zv_obj_tuple_t>(self);
    size_t i = field_index(nt_type(t->base.type), attr);
    // An unknown name gives n_fields, which equals the tuple's length, so dest stays null to
    // report that nothing was found.
    if (i < t->len) {
        dest[0] = t->items[i];
    }
}

zv_obj_t zv_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    size_t extra;
    // extra ends up as the whole size, header plus names. A wrapped product or sum would allocate
    // too little for the copy loop below.
    if (zv_size_mul_overflows(n_fields, sizeof(qstr), &extra) ||
        zv_size_add_overflows(extra, sizeof(zv_obj_namedtuple_type_t), &extra)) {
        m_malloc_fail(SIZE_MAX);
    }
    auto *type = static_cast<zv_obj_namedtuple_type_t *>(zv_obj_malloc_helper(extra, &zv_type_type));
    type->flags = ZV_TYPE_FLAG_EQ_ANY_TYPE;
    type->name = static_cast<uint16_t>(name);
    // Fixed positions: make_new 1, print 2, unary_op 3, binary_op 4, attr 5,
    // subscr 6, iter 7, parent 8; no call, buffer, protocol or locals.
    for (uint8_t &index : type->slot_index) {
        index = 0;
    }
    // Each index is one more than the position in slots, which leaves 0 free to mean that the slot
    // is absent.
    type->slot_index[ZV_SLOT_make_new] = 1;
    type->slot_index[ZV_SLOT_print] = 2;
    type->slot_index[ZV_SLOT_unary_op] = 3;
    type->slot_index[ZV_SLOT_binary_op] = 4;
    type->slot_index[ZV_SLOT_attr] = 5;
    type->slot_index[ZV_SLOT_subscr] = 6;
    type->slot_index[ZV_SLOT_iter] = 7;
    type->slot_index[ZV_SLOT_parent] = 8;
    type->slots[0].make_new = zv_obj_namedtuple_make_new;
    type->slots[1].print = zv_obj_namedtuple_print;
    // The tuple's own routines can serve here because instances have the tuple layout.
    type->slots[2].unary_op = zv_obj_tuple_unary_op;
    type->slots[3].binary_op = zv_obj_tuple_binary_op;
    type->slots[4].attr = zv_obj_namedtuple_attr;
    type->slots[5].subscr = zv_obj_tuple_subscr;
    type->slots[6].getiter = zv_obj_tuple_getiter;
    type->slots[7].parent = &zv_type_tuple;
    type->n_fields = n_fields;
    // The names are copied, so the caller may release its array afterwards.
    for (size_t i = 0; i < n_fields; ++i) {
        type->fields[i] = fields[i];
    }
    return ZV_OBJ_FROM_PTR(type);
}

static bool is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

ZV_NORETURN static void raise_not_a_name(void) {
    zv_raise_TypeError(ZV_ERROR_TEXT("Type names and field names must be strings"));
}

// namedtuple(name, fields).
static zv_obj_t namedtuple(zv_obj_t name_in, zv_obj_t fields_in) {
    if (!zv_obj_is_str(name_in)) {
        raise_not_a_name();
    }
    qstr name = str_to_qstr(name_in);
    // The field names are gathered as interned-string handles in a list,
    // then copied into the record.
    zv_obj_t names = zv_obj_new_list(0, nullptr);
    if (zv_obj_is_str(fields_in)) {
        size_t len;
        const uint8_t *data = zv_obj_str_get_data(fields_in, &len);
        size_t i = 0;
        // For " x  yz", i skips to 1 and the name x ends at 2; i then skips to 4 and yz ends at 6,
        // the length. Empty or blank text gives no fields.
        for (;;) {
            while (i < len && is_space(data[i])) {
                ++i;
            }
            // Tested after the skip, so trailing whitespace doesn't produce an empty name.
            if (i == len) {
                break;
            }
            size_t start = i;
            while (i < len && !is_space(data[i])) {
                ++i;
            }
            zv_obj_t field = zv_obj_new_qstr(qstr_from_strn(reinterpret_cast<const char *>(data + start), i - start));
            // Interning may allocate and collect: read the text again.
            zv_obj_list_append(names, field);
            // i is an offset, not a pointer, so it stays valid when data is fetched anew.
            data = zv_obj_str_get_data(fields_in, &len);
        }
    } else {
        size_t n;
        zv_obj_t *items;
        zv_obj_get_array(fields_in, &n, &items);
        for (size_t i = 0; i < n; ++i) {
            if (!zv_obj_is_str(items[i])) {
                raise_not_a_name();
            }
            zv_obj_list_append(names, zv_obj_new_qstr(str_to_qstr(items[i])));
            // The items are fetched again for the same reason as the text above.
            zv_obj_get_array(fields_in, &n, &items);
        }
    }
    size_t n_fields;
    zv_obj_t *handles;
    zv_obj_list_get(names, &n_fields, &handles);
    qstr stack_fields[8];
    qstr *fields = stack_fields;
    // Up to 8 names fit on the stack; a ninth moves the array to the heap.
    if (n_fields > ZV_ARRAY_SIZE(stack_fields)) {
        fields = static_cast<qstr *>(m_malloc_without_collect(n_fields * sizeof(qstr)));
    }
    for (size_t i = 0; i < n_fields; ++i) {
        fields[i] = zv_obj_qstr_value(handles[i]);
    }
    zv_obj_t type = zv_obj_new_namedtuple_type(name, n_fields, fields);
    // Only a heap array may be freed, and the new type no longer needs it.
    if (fields != stack_fields) {
        m_free(fields);
    }
    return type;
}

constexpr zv_obj_fun_builtin_fixed_t zv_namedtuple_obj = zv_fun(namedtuple);

// None and the bool type.
#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"

// Prints None and the two bools, with separate spellings for JSON, and gives bool its operators by
// handing them to the int type. A bool's value is read by comparing its handle with zv_const_true,
// so any other handle reaching these routines counts as false.
static void none_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    zv_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_NoneType, ZV_QSTR_NoneType, ZV_TYPE_FLAG_JSON_PRINTABLE,
                         print, none_print);

static void bool_print(const zv_print_t *print, zv_obj_t self, zv_print_kind_t kind) {
    bool value = self == zv_const_true;
    if (kind == PRINT_JSON) {
        zv_print_str(print, value ? "true" : "false");
    } else {
        zv_print_str(print, value ? "True" : "False");
    }
}

static zv_obj_t bool_make_new(const zv_obj_type_t *type, size_t n_args, size_t n_kw, const zv_obj_t *args) {
    zv_arg_check_num_sig(n_args, n_kw, zv_fun_sig(0, 1, false));
    // bool() without arguments is False; otherwise the argument's truth value decides, so bool(0)
    // is False and bool(7) is True.
    return n_args == 0 ? zv_const_false : zv_obj_new_bool(zv_obj_is_true(args[0]));
}

// A bool answers as the small int 0 or 1 would, except that it has no length.
static zv_obj_t bool_unary_op(zv_unary_op_t op, zv_obj_t self) {
    if (op == ZV_UNARY_OP_LEN) {
        return ZV_OBJ_NULL;
    }
    // The operator sees a plain integer, so -True is worked out as -1.
    return ZV_OBJ_TYPE_GET_SLOT(&zv_type_int, unary_op)(op, zv_obj_new_small_int(self == zv_const_true));
}

static zv_obj_t bool_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    // Only the left operand is converted; rhs goes on as it came. True + 2 is computed as 1 + 2.
    return ZV_OBJ_TYPE_GET_SLOT(&zv_type_int, binary_op)(op, zv_obj_new_small_int(lhs == zv_const_true), rhs);
}

ZV_DEFINE_CONST_OBJ_TYPE(zv_type_bool, ZV_QSTR_bool, ZV_TYPE_FLAG_EQ_ANY_TYPE | ZV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, bool_make_new,
                         print, bool_print,
                         unary_op, bool_unary_op,
                         binary_op, bool_binary_op);

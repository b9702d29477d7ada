/*
 * Gives the map tests keys whose hashing and equality can be steered, plus helpers that capture a
 * map's state. The key callbacks take their switches from g_keys and count calls there, so a
 * switch set by one test step stays on until it is cleared. Snapshots taken around an operation
 * are compared to show that it changed nothing.
 */
#include "map_support.h"

#include <cstring>

test_key_control_t g_keys;

static bool is_test_key(zv_obj_t o) { return zv_obj_is_exact_type(o, &test_key_type); }

static zv_obj_t test_key_unary_op(zv_unary_op_t op, zv_obj_t o) {
    if (op != ZV_UNARY_OP_HASH) {
        return ZV_OBJ_NULL;
    }
    // Counted before the hook and the raise, so a refused hash still counts as one call.
    ++g_keys.hash_calls;
    if (g_keys.on_hash != nullptr) {
        g_keys.on_hash(g_keys.on_hash_arg);
    }
    if (g_keys.raise_on_hash) {
        zv_raise_msg(&zv_type_ValueError, ZV_ERROR_TEXT("hash refused"));
    }
    return zv_obj_new_small_int(ZV_OBJ_TO_PTR<test_key_t>(o)->hash);
}

static zv_obj_t test_key_binary_op(zv_binary_op_t op, zv_obj_t lhs, zv_obj_t rhs) {
    if (op != ZV_BINARY_OP_EQUAL) {
        return ZV_OBJ_NULL;
    }
    // Mixed operands answer false before raise_on_eq is read, so only key-against-key comparisons
    // can raise.
    if (!is_test_key(lhs) || !is_test_key(rhs)) {
        ++g_keys.other_eq_calls;
        return zv_const_false;
    }
    ++g_keys.key_eq_calls;
    if (g_keys.raise_on_eq) {
        zv_raise_msg(&zv_type_ValueError, ZV_ERROR_TEXT("equality refused"));
    }
    return zv_obj_new_bool(ZV_OBJ_TO_PTR<test_key_t>(lhs)->id ==
                           ZV_OBJ_TO_PTR<test_key_t>(rhs)->id);
}

ZV_DEFINE_CONST_OBJ_TYPE(test_key_type, ZV_QSTR_key, ZV_TYPE_FLAG_EQ_ANY_TYPE,
                         unary_op, test_key_unary_op, binary_op, test_key_binary_op);

static zv_obj_t unhashable_unary_op(zv_unary_op_t op, zv_obj_t o) { return ZV_OBJ_NULL; }

ZV_DEFINE_CONST_OBJ_TYPE(unhashable_type, ZV_QSTR_list, ZV_TYPE_FLAG_NONE,
                         unary_op, unhashable_unary_op);

static void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

std::string exception_text(zv_obj_t exc) {
    std::string text;
    zv_print_t sink{&text, append_to_string};
    zv_obj_print_helper(&sink, exc, PRINT_STR);
    return text;
}

// Flags sit below the used count: three entries with all three flags set read as (3 << 3) | 7 =
// 31.
size_t map_header_word(const zv_map_t &m) {
    size_t word;
    memcpy(&word, &m, sizeof(word));
    return word;
}

map_snapshot_t snapshot(const zv_map_t &m) {
    map_snapshot_t s{map_header_word(m), m.alloc, m.table, {}};
    // Runs to alloc, not used, so deleted markers and empty slots are recorded too.
    for (size_t i = 0; i < m.alloc; ++i) {
        s.slots.push_back(m.table[i].key);
        s.slots.push_back(m.table[i].value);
    }
    return s;
}

// Tables compare by address, so a reallocated table with identical contents counts as a change.
bool operator==(const map_snapshot_t &a, const map_snapshot_t &b) {
    return a.header == b.header && a.alloc == b.alloc && a.table == b.table && a.slots == b.slots;
}

// Shared pieces of the map and set tests: a collected heap per test, a key
// type whose hash and equality can be made to raise, and a way to catch what
// the code under test raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// The top of the process's machine stack: everything the tests keep on the
// stack (maps, key objects) lies below it, so the collector sees it.
extern "C" void *__libc_stack_end;

class MapHeapTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 4u << 20;

    void SetUp() override {
        memset(&zv_state_ctx, 0, sizeof(zv_state_ctx));
        heap_ = static_cast<uint8_t *>(std::aligned_alloc(16, kHeapBytes));
        ASSERT_NE(heap_, nullptr);
        gc_init(heap_, heap_ + kHeapBytes);
        // Not a local of SetUp: the test body's frame is not below SetUp's.
        zv_stack_set_top(__libc_stack_end);
        zv_stack_set_limit(1u << 20);
        qstr_init();
        reset_keys();
    }
    void TearDown() override {
        gc_deinit();
        std::free(heap_);
    }

    static void reset_keys();

    uint8_t *heap_ = nullptr;
};

// ---------------------------------------------------------------------------
// A key type with a chosen hash, equal by id, whose HASH and EQUAL can be
// made to raise ValueError. Equality is asked of it against any type.

struct test_key_t {
    zv_obj_base_t base;
    zv_int_t hash;
    int id;
};

struct test_key_control_t {
    bool raise_on_hash;
    bool raise_on_eq;      // only when both operands are test keys
    int hash_calls;
    int key_eq_calls;      // key against key
    int other_eq_calls;    // key against anything else
    // Called on every hash of a test key, before the hash is answered
    // (code that a __hash__ would run).
    void (*on_hash)(void *arg);
    void *on_hash_arg;
};
extern test_key_control_t g_keys;
extern const zv_obj_type_t test_key_type;
// A type (named list) whose unary_op declines HASH.
extern const zv_obj_type_t unhashable_type;

inline void MapHeapTest::reset_keys() { g_keys = test_key_control_t{}; }

inline test_key_t make_key(zv_int_t hash, int id) { return test_key_t{{&test_key_type}, hash, id}; }
inline zv_obj_t H(const test_key_t &k) { return ZV_OBJ_FROM_PTR(&k); }

// A heap-style str object (not interned) over static text.
inline zv_obj_str_t make_str(const char *text, size_t stored_hash = 0) {
    return zv_obj_str_t{{&zv_type_str}, stored_hash, strlen(text),
                        reinterpret_cast<const uint8_t *>(text)};
}

inline zv_obj_t Q(const char *text) { return zv_obj_new_qstr(qstr_from_str(text)); }
inline zv_obj_t I(zv_int_t v) { return zv_obj_new_small_int(v); }

// Runs f under a handler; answers the raised exception, or ZV_OBJ_NULL when
// f returned normally.
template <typename F>
zv_obj_t catch_raise(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return ZV_OBJ_NULL;
    }
    return ZV_OBJ_FROM_PTR(nlr.ret_val);
}

inline bool is_exception_of(zv_obj_t exc, const zv_obj_type_t *type) {
    return exc != ZV_OBJ_NULL && zv_obj_is_obj(exc) && zv_obj_get_type(exc) == type;
}

// The text str() gives for an exception.
std::string exception_text(zv_obj_t exc);

// A copy of a map's state, to check that a failed operation changed nothing.
struct map_snapshot_t {
    size_t header;
    size_t alloc;
    zv_map_elem_t *table;
    std::vector<zv_obj_t> slots;  // keys and values, slot by slot
};
map_snapshot_t snapshot(const zv_map_t &m);
bool operator==(const map_snapshot_t &a, const map_snapshot_t &b);

// The header word of a map, as stored.
size_t map_header_word(const zv_map_t &m);

// Runs of lookups, for comparing a map that keeps answers between lookups
// with one that forgets them before each: what each step answered (the
// slot, -1 for none) and the keys of every slot after each step.
enum class op_t { find, add, remove };

struct step_t {
    op_t op;
    zv_obj_t key;
};

struct trace_t {
    std::vector<long> answers;
    std::vector<std::vector<zv_obj_t>> tables;
};

inline trace_t run_steps(zv_map_t *m, const std::vector<step_t> &steps, bool forget_each_time) {
    trace_t t;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (forget_each_time) {
            zv_map_forget_probe();
        }
        const step_t &s = steps[i];
        zv_map_lookup_kind_t kind = s.op == op_t::find  ? ZV_MAP_LOOKUP
                                    : s.op == op_t::add ? ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND
                                                        : ZV_MAP_LOOKUP_REMOVE_IF_FOUND;
        zv_map_elem_t *e = zv_map_lookup(m, s.key, kind);
        if (e != nullptr && s.op == op_t::add) {
            e->value = zv_obj_new_small_int((zv_int_t)i);
        }
        t.answers.push_back(e == nullptr ? -1 : (long)(e - m->table));
        t.tables.emplace_back();
        for (size_t j = 0; j < m->alloc; ++j) {
            t.tables.back().push_back(m->table[j].key);
        }
    }
    return t;
}

// Code that runs while a map or set grows and changes that very container:
// a key's hash (asked again for every key moved to the bigger table), or a
// finaliser run by the collection that the bigger table's allocation
// starts. And the side index of a map with long probe chains: owned by its
// table, untouched by other maps, freed with the table.
#include <algorithm>
#include <string>
#include <vector>

#include "map_support.h"
#include "py/gc_test.h"
#include "py/map_cache.h"

namespace {

using ReentryTest = MapHeapTest;

// One container under test, a map or a set, seen through the same calls.
struct container_t {
    bool is_set;
    zv_map_t map;
    zv_set_t set;

    void init() {
        zv_map_init(&map, 0);
        zv_set_init(&set, 0);
    }
    void add(zv_obj_t key) {
        if (is_set) {
            zv_set_lookup(&set, key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        } else {
            zv_map_lookup(&map, key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = key;
        }
    }
    void remove(zv_obj_t key) {
        if (is_set) {
            zv_set_lookup(&set, key, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
        } else {
            zv_map_lookup(&map, key, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    void clear() {
        if (is_set) {
            zv_set_clear(&set);
        } else {
            zv_map_clear(&map);
        }
    }
    bool has(zv_obj_t key) {
        if (is_set) {
            return zv_set_lookup(&set, key, ZV_MAP_LOOKUP) != ZV_OBJ_NULL;
        }
        zv_map_elem_t *e = zv_map_lookup(&map, key, ZV_MAP_LOOKUP);
        return e != nullptr && e->value == key;
    }
    size_t alloc() const { return is_set ? set.alloc : map.alloc; }
    size_t used() const { return is_set ? set.used : map.used; }
    // The filled slots' keys, in slot order.
    std::vector<zv_obj_t> keys() const {
        std::vector<zv_obj_t> out;
        for (size_t i = 0; i < alloc(); ++i) {
            zv_obj_t k = is_set ? set.table[i] : map.table[i].key;
            if (k != ZV_OBJ_NULL && k != ZV_OBJ_SENTINEL) {
                out.push_back(k);
            }
        }
        return out;
    }
};

enum class action_t { clear, fill, remove_one };
enum class trigger_t { hash, finaliser };

struct reentry_t {
    container_t *target;
    action_t action;
    bool armed;
    int runs;
};
reentry_t g_reentry;

constexpr zv_int_t kFill = 30;
constexpr zv_int_t kRemoved = 100;

void run_action(void *) {
    reentry_t &r = g_reentry;
    if (!r.armed) {
        return;
    }
    r.armed = false;
    ++r.runs;
    switch (r.action) {
        case action_t::clear:
            r.target->clear();
            break;
        case action_t::fill:
            for (zv_int_t i = 0; i < kFill; ++i) {
                r.target->add(I(1000 + i));
            }
            break;
        case action_t::remove_one:
            r.target->remove(I(kRemoved));
            break;
    }
}

void finaliser_action(void *) { run_action(nullptr); }

// Objects with a finaliser that nothing refers to once this returns.
__attribute__((noinline)) void make_garbage_with_finalisers() {
    for (int i = 0; i < 8; ++i) {
        void **obj = static_cast<void **>(m_malloc_with_finaliser(16));
        obj[0] = const_cast<zv_obj_type_t *>(&test_key_type);
    }
}

// Overwrites the stack below the caller, where dead frames may still hold
// the garbage's addresses.
__attribute__((noinline)) void scrub_stack() {
    volatile char buf[4096];
    for (char &c : const_cast<char(&)[4096]>(buf)) {
        c = 0;
    }
}

TEST_F(ReentryTest, GrowthLooksAtTheContainerAgainAfterCodeThatChangedIt) {
    struct row_t {
        bool is_set;
        trigger_t trigger;
        action_t action;
    };
    // A finaliser cannot allocate, so it never fills.
    const row_t rows[] = {
        {false, trigger_t::hash, action_t::clear},      {false, trigger_t::hash, action_t::fill},
        {false, trigger_t::hash, action_t::remove_one}, {true, trigger_t::hash, action_t::clear},
        {true, trigger_t::hash, action_t::fill},        {true, trigger_t::hash, action_t::remove_one},
        {false, trigger_t::finaliser, action_t::clear}, {false, trigger_t::finaliser, action_t::remove_one},
        {true, trigger_t::finaliser, action_t::clear},  {true, trigger_t::finaliser, action_t::remove_one},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(std::string(row.is_set ? "set" : "map") +
                     (row.trigger == trigger_t::hash ? ", hash" : ", finaliser") + ", action " +
                     std::to_string(static_cast<int>(row.action)));
        reset_keys();
        container_t c{row.is_set, {}, {}};
        c.init();
        // Six keys whose hash runs "code", two small ints: a full table of 8.
        std::vector<test_key_t> keys;
        for (int i = 0; i < 6; ++i) {
            keys.push_back(make_key(10 + i, i));
        }
        for (auto &k : keys) {
            c.add(H(k));
        }
        c.add(I(kRemoved));
        c.add(I(101));
        ASSERT_EQ(c.alloc(), 8u);
        ASSERT_EQ(c.used(), 8u);

        g_reentry = reentry_t{&c, row.action, true, 0};
        if (row.trigger == trigger_t::hash) {
            g_keys.on_hash = run_action;
            c.add(I(500));  // an int's hash runs nothing: the growth's hashes do
            g_keys.on_hash = nullptr;
        } else {
            gc_test_set_finaliser(reinterpret_cast<gc_test_finaliser_fun_t>(finaliser_action));
            make_garbage_with_finalisers();
            scrub_stack();
            gc_test_set_stress(true);  // the growth's first allocation collects
            c.add(I(500));
            gc_test_set_stress(false);
            gc_test_set_finaliser(nullptr);
        }
        ASSERT_EQ(g_reentry.runs, 1) << "the code ran during the growth";
        g_reentry.armed = false;

        const char *problem = nullptr;
        EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
        std::vector<zv_obj_t> want;
        if (row.action != action_t::clear) {
            for (auto &k : keys) {
                want.push_back(H(k));
            }
            if (row.action != action_t::remove_one) {
                want.push_back(I(kRemoved));
            }
            want.push_back(I(101));
        }
        if (row.action == action_t::fill) {
            for (zv_int_t i = 0; i < kFill; ++i) {
                want.push_back(I(1000 + i));
            }
        }
        want.push_back(I(500));
        std::vector<zv_obj_t> got = c.keys();
        EXPECT_EQ(c.used(), got.size());
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        for (zv_obj_t k : want) {
            EXPECT_TRUE(c.has(k)) << k;
        }
        if (row.action == action_t::remove_one) {
            EXPECT_FALSE(c.has(I(kRemoved)));
        }
        c.clear();
        EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
    }
}

// ---------------------------------------------------------------------------
// Side indexes

// Heap-style str keys over stored text ("k0", "k1", ...), which crowd the
// start slots of a large table (string hashes are one byte).
struct str_keys_t {
    std::vector<std::string> texts;
    std::vector<zv_obj_str_t> objs;
    explicit str_keys_t(size_t n, const char *prefix = "k") {
        texts.reserve(n);
        objs.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            texts.push_back(prefix + std::to_string(i));
        }
        for (auto &t : texts) {
            objs.push_back(make_str(t.c_str()));
        }
    }
    zv_obj_t operator[](size_t i) const { return ZV_OBJ_FROM_PTR(&objs[i]); }
};

void fill_and_look_up(zv_map_t *m, const str_keys_t &keys) {
    for (size_t i = 0; i < keys.objs.size(); ++i) {
        zv_map_lookup(m, keys[i], ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I((zv_int_t)i);
    }
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < keys.objs.size(); ++i) {
            ASSERT_EQ(zv_map_lookup(m, keys[i], ZV_MAP_LOOKUP)->value, I((zv_int_t)i));
        }
    }
}

TEST_F(ReentryTest, SideIndexBelongsToItsTable) {
    // Every collection drops the indexes (checked at the end): none here
    // until then.
    bool stress = gc_test_stress();
    gc_test_set_stress(false);
    str_keys_t keys(2000), other_keys(1500, "x");
    zv_map_t big, other;
    zv_map_init(&big, 0);
    zv_map_init(&other, 0);
    fill_and_look_up(&big, keys);
    fill_and_look_up(&other, other_keys);
    zv_slot_index_t *index = zv_slot_index_of(&big);
    ASSERT_NE(index, nullptr) << "long chains get an index";
    ASSERT_NE(zv_slot_index_of(&other), nullptr);

    // New maps, growing maps, lookups in them and a change made outside the
    // map functions to another map leave the index alone.
    for (int i = 0; i < 50; ++i) {
        zv_map_t small;
        zv_map_init(&small, 4);
        for (zv_int_t k = 0; k < 20; ++k) {
            zv_map_lookup(&small, I(k), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k);
            ASSERT_NE(zv_map_lookup(&small, I(k), ZV_MAP_LOOKUP), nullptr);
        }
        zv_map_deinit(&small);
    }
    zv_map_cache_keys_changed(&other);
    EXPECT_EQ(zv_slot_index_of(&other), nullptr);
    EXPECT_EQ(zv_slot_index_of(&big), index);
    // Answers through the index are the probe's, adds and removals included.
    for (size_t i = 0; i < 2000; i += 3) {
        ASSERT_NE(zv_map_lookup(&big, keys[i], ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    }
    for (size_t i = 0; i < 2000; ++i) {
        zv_map_elem_t *e = zv_map_lookup(&big, keys[i], ZV_MAP_LOOKUP);
        if (i % 3 == 0) {
            ASSERT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            ASSERT_EQ(e->value, I((zv_int_t)i));
        }
    }
    EXPECT_EQ(zv_slot_index_of(&big), index);

    // The index goes with its table.
    EXPECT_NE(gc_nbytes(index), 0u);
    zv_map_clear(&big);
    EXPECT_EQ(gc_nbytes(index), 0u) << "freed with the table";

    // A collection and the run-end reset each drop every index; the map
    // keeps working and builds a new one.
    for (int way = 0; way < 2; ++way) {
        fill_and_look_up(&other, other_keys);
        zv_slot_index_t *before = zv_slot_index_of(&other);
        ASSERT_NE(before, nullptr) << way;
        if (way == 0) {
            gc_collect();
        } else {
            zv_map_caches_reset();
        }
        EXPECT_EQ(zv_slot_index_of(&other), nullptr) << way;
        for (size_t i = 0; i < 1500; ++i) {
            ASSERT_EQ(zv_map_lookup(&other, other_keys[i], ZV_MAP_LOOKUP)->value, I((zv_int_t)i)) << way;
        }
    }
    zv_map_deinit(&other);
    const char *problem = nullptr;
    EXPECT_TRUE(gc_check_consistency(&problem)) << problem;
    gc_test_set_stress(stress);
}

}  // namespace

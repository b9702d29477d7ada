// Repeated lookups of one key: a lookup may be answered from the previous
// probe of the same key in the same map. These tests check that such an
// answer is always the one a fresh probe gives: after any change of keys,
// for a str object whose memory now holds another text, and never in place
// of a comparison that runs the keys' own equality.
#include <cstdint>
#include <string>
#include <vector>

#include "map_support.h"

namespace {

using RepeatTest = MapHeapTest;

// A long mixed run (finds, adds and removes, the same key often several
// times in a row) gives the same answers and tables as the same run with
// nothing kept between lookups. The keys are small ints whose hashes
// collide in small tables, interned strings and heap strs, some with the
// text of an interned key, so probes pass over deleted slots, wrap round
// the table and compare strings by value.
TEST_F(RepeatTest, KeptAnswersAgreeWithFreshProbes) {
    static const char *const texts[] = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi", "sha", "qu"};
    static zv_obj_str_t heap[10];
    std::vector<zv_obj_t> pool;
    for (int i = 0; i < 24; ++i) {
        pool.push_back(I(i * 17 - 40));
    }
    for (size_t i = 0; i < 10; ++i) {
        pool.push_back(Q(texts[i]));
        // Half with their hash stored, half not yet computed.
        heap[i] = make_str(texts[i], i % 2 ? 0 : qstr_compute_hash((const uint8_t *)texts[i], strlen(texts[i])));
        if (i >= 5) {
            pool.push_back(ZV_OBJ_FROM_PTR(&heap[i]));
        }
    }
    // A fixed pseudo-random run: adds outnumber removes, so the table
    // grows, fills up and carries deleted slots.
    std::vector<step_t> steps;
    uint32_t x = 12345;
    zv_obj_t last = pool[0];
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        unsigned r = (x >> 16) & 0xff;
        zv_obj_t key = r < 110 ? last : pool[(x >> 8) % pool.size()];
        op_t op = r % 5 < 2 ? op_t::find : r % 5 < 4 ? op_t::add : op_t::remove;
        steps.push_back({op, key});
        last = key;
    }
    zv_map_t kept, fresh;
    zv_map_init(&kept, 0);
    zv_map_init(&fresh, 0);
    trace_t a = run_steps(&kept, steps, false);
    trace_t b = run_steps(&fresh, steps, true);
    ASSERT_EQ(a.answers.size(), b.answers.size());
    for (size_t i = 0; i < a.answers.size(); ++i) {
        ASSERT_EQ(a.answers[i], b.answers[i]) << "step " << i;
        ASSERT_EQ(a.tables[i], b.tables[i]) << "step " << i;
    }
    EXPECT_GT(kept.alloc, 12u) << "the run grew the table";
}

// Between two lookups of one key (absent), each kind of change of keys: the
// second lookup, and an add after it, must see the change. In a four-slot
// table the small ints 1, 5 and 9 all start at slot 1.
TEST_F(RepeatTest, EveryChangeOfKeysIsSeen) {
    auto add = [](zv_map_t *m, zv_obj_t k) { zv_map_lookup(m, k, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k; };
    struct {
        const char *what;
        void (*change)(zv_map_t *m);
        bool five_found;                    // 5 found by the second lookup
        std::vector<zv_obj_t> keys_after;  // every key, once 5 is added
    } cases[] = {
        {"another key takes the free slot", [](zv_map_t *m) { zv_map_lookup(m, I(9), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(9); },
         false, {I(1), Q("x"), I(9), I(5)}},
        {"the key is added", [](zv_map_t *m) { zv_map_lookup(m, I(5), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(5); },
         true, {I(1), Q("x"), I(5)}},
        {"a key on its chain is removed", [](zv_map_t *m) { zv_map_lookup(m, I(1), ZV_MAP_LOOKUP_REMOVE_IF_FOUND); },
         false, {Q("x"), I(5)}},
        {"the table grows", [](zv_map_t *m) { zv_map_rehash(m); }, false, {I(1), Q("x"), I(5)}},
        {"the map is cleared", [](zv_map_t *m) { zv_map_clear(m); }, false, {I(5)}},
    };
    for (const auto &c : cases) {
        zv_map_t m;
        zv_map_init(&m, 4);
        add(&m, I(1));
        add(&m, Q("x"));  // not all interned: keys compare by value
        EXPECT_EQ(zv_map_lookup(&m, I(5), ZV_MAP_LOOKUP), nullptr) << c.what;
        c.change(&m);
        EXPECT_EQ(zv_map_lookup(&m, I(5), ZV_MAP_LOOKUP) != nullptr, c.five_found) << c.what;
        add(&m, I(5));
        EXPECT_EQ(m.used, c.keys_after.size()) << c.what;
        for (zv_obj_t k : c.keys_after) {
            zv_map_forget_probe();
            zv_map_elem_t *e = zv_map_lookup(&m, k, ZV_MAP_LOOKUP);
            ASSERT_NE(e, nullptr) << c.what;
            EXPECT_EQ(e->value, k) << c.what;
        }
    }
}

// A str object that was collected can have its memory reused by a new str
// with another text, under the same handle. A lookup of that handle must
// answer for the new text.
TEST_F(RepeatTest, ReusedStrMemoryIsLookedUpByItsNewText) {
    zv_map_t m;
    zv_map_init(&m, 8);  // room to spare: probes end at an empty slot
    zv_obj_str_t ab = make_str("ab"), cd = make_str("cd");
    zv_map_lookup(&m, ZV_OBJ_FROM_PTR(&ab), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
    zv_map_lookup(&m, ZV_OBJ_FROM_PTR(&cd), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);

    zv_obj_str_t probe = make_str("ab");
    zv_obj_t h = ZV_OBJ_FROM_PTR(&probe);
    ASSERT_NE(zv_map_lookup(&m, h, ZV_MAP_LOOKUP), nullptr);
    probe = make_str("cd");  // same handle, other text
    zv_map_elem_t *e = zv_map_lookup(&m, h, ZV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(2));
    probe = make_str("zz");
    EXPECT_EQ(zv_map_lookup(&m, h, ZV_MAP_LOOKUP), nullptr);
    probe = make_str("ab");  // absent a moment ago under this handle
    e = zv_map_lookup(&m, h, ZV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(1));
    probe = make_str("ef");
    e = zv_map_lookup(&m, h, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    e->value = I(3);
    EXPECT_EQ(m.used, 3u) << "a new text is a new key";
}

// A key whose own equality is asked on the way is asked again on every
// lookup, and a small-int key meeting such a key asks it each time too.
TEST_F(RepeatTest, KeysWithTheirOwnEqualityAreAskedEveryTime) {
    zv_map_t m;
    zv_map_init(&m, 8);  // k1 and k2 in slots 3 and 4, slot 5 empty
    test_key_t k1 = make_key(3, 1), k2 = make_key(3, 2), k2b = make_key(3, 2);
    zv_map_lookup(&m, H(k1), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
    zv_map_lookup(&m, H(k2), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);
    reset_keys();
    for (int i = 0; i < 3; ++i) {
        zv_map_elem_t *e = zv_map_lookup(&m, H(k2b), ZV_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(2));
    }
    EXPECT_EQ(g_keys.key_eq_calls, 6) << "k1 and k2 asked on each of three lookups";
    EXPECT_EQ(g_keys.hash_calls, 3);

    // The small int 3 starts where k1 sits and must ask it (and k2).
    reset_keys();
    EXPECT_EQ(zv_map_lookup(&m, I(3), ZV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(zv_map_lookup(&m, I(3), ZV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(g_keys.other_eq_calls, 4);
}

}  // namespace

namespace {

// Finds of interned names that come back empty-handed may be answered
// again without a probe: once the name is added (to this map or through a
// new table at the same place), or a key removed, the next find must see
// the map as it is.
TEST_F(RepeatTest, MissingInternedNameIsFoundOnceAdded) {
    auto add = [](zv_map_t *m, zv_obj_t k) { zv_map_lookup(m, k, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k; };
    auto find = [](zv_map_t *m, zv_obj_t k) { return zv_map_lookup(m, k, ZV_MAP_LOOKUP); };
    zv_map_t m, other;
    zv_map_init(&m, 17);
    zv_map_init(&other, 17);
    for (const char *name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
        add(&m, Q(name));
    }
    ASSERT_TRUE(m.all_keys_are_qstrs);
    zv_obj_t len = Q("len");
    EXPECT_EQ(find(&m, len), nullptr);
    EXPECT_EQ(find(&m, len), nullptr);

    add(&other, len);  // another map gains the name
    EXPECT_EQ(find(&m, len), nullptr);
    EXPECT_NE(find(&other, len), nullptr);

    add(&m, len);
    zv_map_elem_t *e = find(&m, len);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, len);

    // Removed, absent again, then back.
    zv_map_lookup(&m, len, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(find(&m, len), nullptr);
    add(&m, len);
    EXPECT_NE(find(&m, len), nullptr);

    // A fresh table of the same size, likely at the same address, that
    // holds the name from its first add.
    size_t alloc = m.alloc;
    zv_map_deinit(&m);
    zv_map_init(&m, alloc);
    add(&m, Q("alpha"));
    EXPECT_EQ(find(&m, len), nullptr);
    add(&m, len);
    EXPECT_NE(find(&m, len), nullptr);
}

}  // namespace

namespace {

// A table freed after a find came back empty-handed, and its memory taken
// by the grown table of another map that holds the name: the find in that
// map must see the name, though no add put it there.
TEST_F(RepeatTest, GrownTableInTheMemoryOfAnOldOneHoldsTheName) {
    auto add = [](zv_map_t *m, zv_obj_t k) { zv_map_lookup(m, k, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k; };
    zv_obj_t name = Q("len");
    zv_map_t y;
    zv_map_init(&y, 12);
    add(&y, name);
    for (int i = 0; i < 11; ++i) {
        add(&y, Q(("n" + std::to_string(i)).c_str()));
    }
    ASSERT_EQ(y.used, 12u);  // full: the next add grows it to 17 slots

    zv_map_t x;
    zv_map_init(&x, 17);
    add(&x, Q("b"));
    EXPECT_EQ(zv_map_lookup(&x, name, ZV_MAP_LOOKUP), nullptr);
    const zv_map_elem_t *old_table = x.table;
    zv_map_deinit(&x);

    add(&y, Q("c"));
    ASSERT_EQ(y.alloc, 17u);
    ASSERT_EQ(y.table, old_table) << "the grown table reuses the freed memory";
    zv_map_elem_t *e = zv_map_lookup(&y, name, ZV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, name);
}

}  // namespace

// The hash map: layout, sizes, probing, deletion, the ordered and fixed
// forms, the interned-key fast path, and growth that fails half-way.
#include <cstring>
#include <vector>

#include "map_support.h"
#include "py/gc_test.h"
#include "py/objdict.h"

namespace {

using MapTest = MapHeapTest;

size_t slot_of(const zv_map_t &m, const zv_map_elem_t *e) {
    return static_cast<size_t>(e - m.table);
}

zv_map_elem_t *add(zv_map_t *m, zv_obj_t key, zv_obj_t value) {
    zv_map_elem_t *e = zv_map_lookup(m, key, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    e->value = value;
    return e;
}

zv_map_elem_t *find(zv_map_t *m, zv_obj_t key) { return zv_map_lookup(m, key, ZV_MAP_LOOKUP); }

std::vector<zv_obj_t> ordered_keys(const zv_map_t &m) {
    std::vector<zv_obj_t> keys;
    for (size_t i = 0; i < m.used; ++i) {
        keys.push_back(m.table[i].key);
    }
    return keys;
}

// ---------------------------------------------------------------------------
// Layout

TEST(MapLayout, HeaderBitsFromTheLowestBit) {
    zv_map_t m{};
    m.all_keys_are_qstrs = 1;
    EXPECT_EQ(map_header_word(m), 0x1u);
    m = zv_map_t{};
    m.is_fixed = 1;
    EXPECT_EQ(map_header_word(m), 0x2u);
    m = zv_map_t{};
    m.is_ordered = 1;
    EXPECT_EQ(map_header_word(m), 0x4u);
    m = zv_map_t{};
    m.used = (1u << 29) - 1;
    EXPECT_EQ(map_header_word(m), 0xfffffff8u);
    EXPECT_EQ(offsetof(zv_map_t, alloc), 4u);
    EXPECT_EQ(offsetof(zv_map_t, table), 8u);
    EXPECT_EQ(offsetof(zv_obj_dict_t, map), 4u);
    EXPECT_EQ(sizeof(zv_obj_dict_t), 16u);
}

// ---------------------------------------------------------------------------
// Sizes

TEST(MapSizes, ProgressionAndBeyond) {
    struct {
        size_t x, expect;
    } cases[] = {
        {0, 0},      {1, 2},          {2, 2},          {3, 4},         {11, 12},
        {13, 17},    {17, 17},        {18, 23},        {98, 127},      {2162, 3229},
        {54906, 54907}, {54907, 54907}, {54908, 82363}, {82364, 123547}, {100000, 150001},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(c.x), c.expect) << "x = " << c.x;
    }
}

// Filling a hash-form map key by key: it grows only when every slot is
// taken, through every size of the progression and one step beyond.
TEST_F(MapTest, GrowsThroughTheWholeProgressionOnlyWhenFull) {
    const std::vector<size_t> expected = {
        2,    4,    6,    8,    10,   12,    17,    23,    29,    37,    47,    59,
        73,   97,   127,  167,  223,  293,   389,   521,   691,   919,   1223,  1627,
        2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907, 82363,
    };
    zv_map_t m;
    zv_map_init(&m, 0);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.table, nullptr);
    std::vector<size_t> seen;
    zv_int_t k = 0;
    while (m.alloc < 82363) {
        size_t alloc_before = m.alloc;
        size_t used_before = m.used;
        add(&m, I(k), I(-k));
        if (m.alloc != alloc_before) {
            seen.push_back(m.alloc);
            ASSERT_EQ(used_before, alloc_before) << "grew before the table was full";
        }
        ++k;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(m.used, 54908u);
    for (zv_int_t i = 0; i < k; ++i) {
        zv_map_elem_t *e = find(&m, I(i));
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->value, I(-i));
    }
    EXPECT_EQ(find(&m, I(k)), nullptr);
    zv_map_deinit(&m);
}

TEST_F(MapTest, InitMakesAZeroedTableOfExactlyN) {
    zv_map_t m;
    memset(&m, 0xa5, sizeof(m));
    zv_map_init(&m, 5);
    EXPECT_EQ(m.alloc, 5u);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    EXPECT_EQ(m.is_fixed, 0u);
    EXPECT_EQ(m.is_ordered, 0u);
    ASSERT_NE(m.table, nullptr);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.table[i].key, ZV_OBJ_NULL);
        EXPECT_EQ(m.table[i].value, ZV_OBJ_NULL);
    }
    // Five slots are used up before the first growth (to 6).
    for (zv_int_t i = 0; i < 5; ++i) {
        add(&m, I(i), I(i));
    }
    EXPECT_EQ(m.alloc, 5u);
    add(&m, I(5), I(5));
    EXPECT_EQ(m.alloc, 6u);
    zv_map_deinit(&m);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.used, 0u);
}

// ---------------------------------------------------------------------------
// Probing

// The start slot is the hash as an unsigned 32-bit number modulo alloc, so
// negative hashes do not index before the table.
TEST_F(MapTest, StartSlotOfNegativeHashes) {
    struct {
        size_t alloc;
        zv_int_t key;
        size_t slot;
    } cases[] = {
        {10, -1, 5}, {12, -1, 3}, {10, -5, 1}, {17, -1, 0}, {23, 5, 5}, {23, 28, 5},
    };
    for (const auto &c : cases) {
        zv_map_t m;
        zv_map_init(&m, c.alloc);
        zv_map_elem_t *e = add(&m, I(c.key), zv_const_true);
        EXPECT_EQ(slot_of(m, e), c.slot) << "alloc " << c.alloc << " key " << c.key;
        EXPECT_EQ(find(&m, I(c.key)), e);
        zv_map_deinit(&m);
    }
}

// Three keys sharing home slot 3 of a 10-slot table sit in slots 3, 4, 5.
TEST_F(MapTest, RemovalLeavesMarkerMidChainAndEmptyAtItsEnd) {
    zv_map_t m;
    zv_map_init(&m, 10);
    add(&m, I(3), I(30));
    add(&m, I(13), I(130));
    add(&m, I(23), I(230));
    ASSERT_EQ(slot_of(m, find(&m, I(23))), 5u);

    zv_map_elem_t *e = zv_map_lookup(&m, I(13), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(slot_of(m, e), 4u);
    EXPECT_EQ(e->key, ZV_OBJ_SENTINEL);
    EXPECT_EQ(e->value, I(130));  // the removed value stays for the caller
    EXPECT_EQ(m.used, 2u);
    // The chain still reaches the key behind the marker.
    ASSERT_NE(find(&m, I(23)), nullptr);
    EXPECT_EQ(find(&m, I(23))->value, I(230));
    EXPECT_EQ(find(&m, I(13)), nullptr);
    EXPECT_EQ(zv_map_lookup(&m, I(13), ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);

    e = zv_map_lookup(&m, I(23), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(slot_of(m, e), 5u);
    EXPECT_EQ(e->key, ZV_OBJ_NULL);  // next slot empty: no marker needed
    EXPECT_EQ(e->value, I(230));
    EXPECT_EQ(m.used, 1u);

    // A new key of the same chain takes the first deleted slot.
    e = add(&m, I(33), I(330));
    EXPECT_EQ(slot_of(m, e), 4u);
    EXPECT_EQ(e->key, I(33));
    EXPECT_EQ(m.used, 2u);
    EXPECT_EQ(m.alloc, 10u);
    zv_map_deinit(&m);
}

// A chain that wraps from the last slot to the first.
TEST_F(MapTest, ChainsAcrossTheEndOfTheTable) {
    zv_map_t m;
    zv_map_init(&m, 10);
    add(&m, I(9), I(90));
    add(&m, I(19), I(190));
    add(&m, I(29), I(290));
    EXPECT_EQ(slot_of(m, find(&m, I(19))), 0u);
    EXPECT_EQ(slot_of(m, find(&m, I(29))), 1u);

    // Slot 9 at the end of the table: its next slot is slot 0, still filled.
    zv_map_elem_t *e = zv_map_lookup(&m, I(9), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(slot_of(m, e), 9u);
    EXPECT_EQ(e->key, ZV_OBJ_SENTINEL);
    e = zv_map_lookup(&m, I(19), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(slot_of(m, e), 0u);
    EXPECT_EQ(e->key, ZV_OBJ_SENTINEL);
    ASSERT_NE(find(&m, I(29)), nullptr);
    EXPECT_EQ(find(&m, I(29))->value, I(290));

    e = zv_map_lookup(&m, I(29), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(slot_of(m, e), 1u);
    EXPECT_EQ(e->key, ZV_OBJ_NULL);
    EXPECT_EQ(m.used, 0u);

    // Re-adding reuses the deleted slot at the chain's head.
    e = add(&m, I(39), I(390));
    EXPECT_EQ(slot_of(m, e), 9u);
    e = add(&m, I(49), I(490));
    EXPECT_EQ(slot_of(m, e), 0u);
    EXPECT_EQ(find(&m, I(49))->value, I(490));
    zv_map_deinit(&m);
}

// With no empty slot left, a search must stop after one full turn, and an
// add must reuse a deleted slot rather than grow.
TEST_F(MapTest, TableWithoutEmptySlots) {
    zv_map_t m;
    zv_map_init(&m, 4);
    for (zv_int_t i = 0; i < 4; ++i) {
        add(&m, I(i), I(i));
    }
    zv_map_elem_t *e = zv_map_lookup(&m, I(1), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e->key, ZV_OBJ_SENTINEL);
    // No empty slot anywhere now: a miss probes every slot and gives up.
    EXPECT_EQ(find(&m, I(7)), nullptr);
    EXPECT_EQ(find(&m, I(-3)), nullptr);
    EXPECT_EQ(zv_map_lookup(&m, I(7), ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);

    // 6 starts at slot 2, walks 2, 3, 0, 1 and comes back: the deleted
    // slot 1 is reused without growing.
    e = add(&m, I(6), I(60));
    EXPECT_EQ(slot_of(m, e), 1u);
    EXPECT_EQ(m.alloc, 4u);
    EXPECT_EQ(m.used, 4u);
    // Now truly full: the next add grows.
    add(&m, I(8), I(80));
    EXPECT_EQ(m.alloc, 6u);
    EXPECT_EQ(m.used, 5u);
    for (zv_int_t k : {0, 2, 3, 6, 8}) {
        ASSERT_NE(find(&m, I(k)), nullptr) << k;
    }
    EXPECT_EQ(find(&m, I(1)), nullptr);
    zv_map_deinit(&m);
}

// Deleted slots vanish when the table grows.
TEST_F(MapTest, GrowthDropsDeletedEntries) {
    zv_map_t m;
    zv_map_init(&m, 0);
    for (zv_int_t i = 0; i < 12; ++i) {
        add(&m, I(i * 7), I(i));
    }
    ASSERT_EQ(m.alloc, 12u);
    for (zv_int_t i = 0; i < 12; i += 3) {
        ASSERT_NE(zv_map_lookup(&m, I(i * 7), ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    }
    ASSERT_EQ(m.used, 8u);
    zv_map_rehash(&m);
    EXPECT_EQ(m.alloc, 17u);
    EXPECT_EQ(m.used, 8u);
    size_t filled = 0;
    for (size_t i = 0; i < m.alloc; ++i) {
        EXPECT_NE(m.table[i].key, ZV_OBJ_SENTINEL);
        filled += m.table[i].key != ZV_OBJ_NULL;
    }
    EXPECT_EQ(filled, 8u);
    for (zv_int_t i = 0; i < 12; ++i) {
        zv_map_elem_t *e = find(&m, I(i * 7));
        if (i % 3 == 0) {
            EXPECT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(e->value, I(i));
        }
    }
    zv_map_deinit(&m);
}

// Keys that are equal by value but are different handles find each other.
TEST_F(MapTest, KeysCompareByValue) {
    zv_map_t m;
    zv_map_init(&m, 0);
    add(&m, I(1), I(100));  // not all interned any more: compares by value
    test_key_t a = make_key(5, 42), b = make_key(5, 42), c = make_key(5, 43);
    add(&m, H(a), I(7));
    ASSERT_NE(find(&m, H(b)), nullptr);
    EXPECT_EQ(find(&m, H(b))->key, H(a));
    EXPECT_EQ(find(&m, H(c)), nullptr);
    zv_map_lookup(&m, H(b), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(8);
    EXPECT_EQ(m.used, 2u);
    EXPECT_EQ(find(&m, H(a))->value, I(8));
    zv_map_deinit(&m);
}

// An unhashable key: a plain find in an empty map does not hash; an add
// raises and leaves the map untouched.
TEST_F(MapTest, UnhashableKey) {
    zv_map_t m;
    zv_map_init(&m, 0);
    m.all_keys_are_qstrs = 0;
    zv_obj_base_t list_like{&unhashable_type};
    zv_obj_t unhashable = ZV_OBJ_FROM_PTR(&list_like);
    EXPECT_EQ(find(&m, unhashable), nullptr);
    zv_obj_t exc = catch_raise([&] { zv_map_lookup(&m, unhashable, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    ASSERT_TRUE(is_exception_of(exc, &zv_type_TypeError));
    EXPECT_EQ(exception_text(exc), "unsupported type for __hash__: 'list'");
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.table, nullptr);

    // The same in a map that has a table.
    add(&m, I(1), I(1));
    map_snapshot_t before = snapshot(m);
    exc = catch_raise([&] { zv_map_lookup(&m, unhashable, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    ASSERT_TRUE(is_exception_of(exc, &zv_type_TypeError));
    EXPECT_TRUE(snapshot(m) == before);
    zv_map_deinit(&m);
}

// ---------------------------------------------------------------------------
// Hashing

TEST_F(MapTest, HashOfEachKindOfKey) {
    zv_obj_str_t fresh = make_str("index");
    zv_obj_str_t stored = make_str("index", 77);
    test_key_t key = make_key(-12345, 1);
    zv_obj_singleton_t plain{{&zv_type_singleton}, ZV_QSTR_key};  // has no unary_op
    struct {
        const char *what;
        zv_obj_t o;
        zv_int_t expect;
    } cases[] = {
        {"small int", I(17), 17},
        {"negative small int", I(-1), -1},
        {"interned string", Q("index"), 123},
        {"str object, hash not yet computed", ZV_OBJ_FROM_PTR(&fresh), 123},
        {"str object, stored hash", ZV_OBJ_FROM_PTR(&stored), 77},
        {"the type's answer", H(key), -12345},
        {"no unary_op: the address", ZV_OBJ_FROM_PTR(&plain),
         zv_obj_small_int_value(zv_obj_new_small_int((zv_int_t)ZV_OBJ_FROM_PTR(&plain)))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zv_obj_hash(c.o), c.expect) << c.what;
    }
    EXPECT_EQ(fresh.hash, 0u) << "hashing must not write into the object";
}

// ---------------------------------------------------------------------------
// Ordered form

TEST_F(MapTest, OrderedKeepsInsertionOrderThroughGrowthAndRemoval) {
    zv_map_t m;
    zv_map_init(&m, 0);
    m.is_ordered = 1;
    std::vector<zv_obj_t> order;
    zv_obj_t keys[] = {Q("zeta"), I(3),      Q("alpha"), I(-9), Q("mid"),
                       I(1000),   Q("omega"), I(0),      Q("beta")};
    std::vector<size_t> allocs;
    for (zv_obj_t k : keys) {
        size_t before = m.alloc;
        add(&m, k, I((zv_int_t)order.size()));
        order.push_back(k);
        if (m.alloc != before) {
            allocs.push_back(m.alloc);
        }
        ASSERT_EQ(ordered_keys(m), order);
    }
    EXPECT_EQ(allocs, (std::vector<size_t>{4, 8, 12}));
    EXPECT_EQ(m.is_ordered, 1u);

    // Removing the first entry shifts the rest down; the vacated last
    // position carries the removed value.
    zv_map_elem_t *e = zv_map_lookup(&m, Q("zeta"), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &m.table[8]);
    EXPECT_EQ(e->key, ZV_OBJ_NULL);
    EXPECT_EQ(e->value, I(0));
    order.erase(order.begin());
    EXPECT_EQ(ordered_keys(m), order);
    EXPECT_EQ(m.used, 8u);

    // Removing from the middle, then the last.
    e = zv_map_lookup(&m, I(1000), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(5));
    order.erase(order.begin() + 4);
    EXPECT_EQ(ordered_keys(m), order);
    e = zv_map_lookup(&m, Q("beta"), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(8));
    order.pop_back();
    EXPECT_EQ(ordered_keys(m), order);
    EXPECT_EQ(zv_map_lookup(&m, Q("beta"), ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);

    // Values still follow their keys; a re-added key goes to the end.
    EXPECT_EQ(find(&m, Q("mid"))->value, I(4));
    EXPECT_EQ(find(&m, I(-9))->value, I(3));
    add(&m, Q("zeta"), I(99));
    order.push_back(Q("zeta"));
    EXPECT_EQ(ordered_keys(m), order);
    EXPECT_EQ(m.alloc, 12u);

    // Explicit growth and clearing keep the form.
    zv_map_rehash(&m);
    EXPECT_EQ(m.alloc, 17u);
    EXPECT_EQ(m.is_ordered, 1u);
    EXPECT_EQ(ordered_keys(m), order);
    for (size_t i = m.used; i < m.alloc; ++i) {
        EXPECT_EQ(m.table[i].key, ZV_OBJ_NULL);
    }
    zv_map_clear(&m);
    EXPECT_EQ(m.is_ordered, 1u);
    EXPECT_EQ(m.alloc, 0u);
    add(&m, I(1), I(1));
    EXPECT_EQ(m.alloc, 4u);
    zv_map_deinit(&m);
}

TEST_F(MapTest, OrderedFourSlotsTakeAFifthKey) {
    zv_map_t m;
    zv_map_init(&m, 4);
    m.is_ordered = 1;
    for (zv_int_t i = 0; i < 4; ++i) {
        add(&m, I(10 - i), I(i));
    }
    EXPECT_EQ(m.alloc, 4u);
    add(&m, I(77), I(4));
    EXPECT_EQ(m.alloc, 8u);
    EXPECT_EQ(ordered_keys(m), (std::vector<zv_obj_t>{I(10), I(9), I(8), I(7), I(77)}));
    for (size_t i = 5; i < 8; ++i) {
        EXPECT_EQ(m.table[i].key, ZV_OBJ_NULL) << "new slots are zeroed";
        EXPECT_EQ(m.table[i].value, ZV_OBJ_NULL);
    }
    zv_map_deinit(&m);
}

// ---------------------------------------------------------------------------
// The interned-key flag and its fast path

TEST_F(MapTest, AllInternedFlagIsClearedByOtherKeysAndRecomputedOnGrowth) {
    zv_map_t m;
    zv_map_init(&m, 0);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    add(&m, Q("a"), I(1));
    add(&m, Q("b"), I(2));
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    ASSERT_EQ(m.alloc, 2u);

    // Slot freed by a removal, then taken by a small int (no growth).
    zv_map_lookup(&m, Q("b"), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    add(&m, I(5), I(5));
    ASSERT_EQ(m.alloc, 2u);
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    // Removing the int does not set the flag again ...
    zv_map_lookup(&m, I(5), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    add(&m, Q("c"), I(3));
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    // ... growing recomputes it from the keys actually present.
    add(&m, Q("d"), I(4));
    ASSERT_EQ(m.alloc, 4u);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);

    // Growing with a non-interned key present keeps it clear.
    zv_obj_str_t heap_str = make_str("heap");
    add(&m, ZV_OBJ_FROM_PTR(&heap_str), I(9));
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    add(&m, Q("e"), I(5));
    ASSERT_EQ(m.alloc, 6u);
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);

    zv_map_clear(&m);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.table, nullptr);
}

// In a map of interned keys, a key that is neither an interned string nor a
// str object cannot be present: find and remove answer null without hashing.
TEST_F(MapTest, AllInternedMapRejectsOtherKeysWithoutHashing) {
    for (bool ordered : {false, true}) {
        zv_map_t m;
        zv_map_init(&m, 0);
        m.is_ordered = ordered;
        add(&m, Q("one"), I(1));
        add(&m, Q("two"), I(2));
        test_key_t k = make_key(0, 1);
        g_keys.raise_on_hash = true;
        g_keys.raise_on_eq = true;
        zv_obj_t exc = catch_raise([&] {
            EXPECT_EQ(find(&m, I(1)), nullptr);
            EXPECT_EQ(find(&m, H(k)), nullptr);
            EXPECT_EQ(zv_map_lookup(&m, H(k), ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        });
        EXPECT_EQ(exc, ZV_OBJ_NULL) << "ordered " << ordered;
        EXPECT_EQ(g_keys.hash_calls, 0);
        EXPECT_EQ(g_keys.key_eq_calls + g_keys.other_eq_calls, 0);
        // Adding it does hash it (in the hash form).
        exc = catch_raise([&] { zv_map_lookup(&m, H(k), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
        if (ordered) {
            EXPECT_EQ(exc, ZV_OBJ_NULL);
        } else {
            EXPECT_TRUE(is_exception_of(exc, &zv_type_ValueError));
            EXPECT_EQ(g_keys.hash_calls, 1);
            EXPECT_EQ(m.used, 2u);
        }
        reset_keys();
        zv_map_deinit(&m);
    }
}

TEST_F(MapTest, HeapStrFindsInternedKeyWithSameText) {
    for (bool ordered : {false, true}) {
        zv_map_t m;
        zv_map_init(&m, 0);
        m.is_ordered = ordered;
        add(&m, Q("print"), I(1));
        add(&m, Q("index"), I(2));
        add(&m, Q("a much longer name"), I(3));
        zv_obj_str_t same = make_str("index");
        zv_obj_str_t other = make_str("indexx");
        zv_obj_str_t prefix = make_str("ind");
        zv_map_elem_t *e = find(&m, ZV_OBJ_FROM_PTR(&same));
        ASSERT_NE(e, nullptr) << "ordered " << ordered;
        EXPECT_EQ(e->key, Q("index"));
        EXPECT_EQ(find(&m, ZV_OBJ_FROM_PTR(&other)), nullptr);
        EXPECT_EQ(find(&m, ZV_OBJ_FROM_PTR(&prefix)), nullptr);
        // Adding by the heap string finds the interned entry: nothing new.
        zv_map_lookup(&m, ZV_OBJ_FROM_PTR(&same), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(20);
        EXPECT_EQ(m.used, 3u);
        EXPECT_EQ(m.all_keys_are_qstrs, 1u);
        EXPECT_EQ(find(&m, Q("index"))->value, I(20));
        // Removing by the heap string too.
        e = zv_map_lookup(&m, ZV_OBJ_FROM_PTR(&same), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(20));
        EXPECT_EQ(find(&m, Q("index")), nullptr);
        // A heap string that is new is added and clears the flag.
        zv_map_lookup(&m, ZV_OBJ_FROM_PTR(&other), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(4);
        EXPECT_EQ(m.all_keys_are_qstrs, 0u);
        // Now everything compares by value: the interned text finds it.
        ASSERT_NE(find(&m, Q("indexx")), nullptr);
        EXPECT_EQ(find(&m, Q("indexx"))->value, I(4));
        zv_map_deinit(&m);
    }
}

// While every key is interned, a non-string key being added is compared by
// handle only; once it is in, the next such key compares by value.
TEST_F(MapTest, NonStringKeyAddedToInternedMapComparesByHandle) {
    zv_map_t m;
    zv_map_init(&m, 10);
    zv_obj_t first = Q("first");
    add(&m, first, I(1));
    add(&m, Q("second"), I(2));
    add(&m, Q("third"), I(3));
    // Both test keys start their probe at the slot of "first".
    zv_int_t h = (zv_int_t)qstr_hash(zv_obj_qstr_value(first));
    test_key_t k0 = make_key(h, 0), k1 = make_key(h, 1);
    add(&m, H(k0), I(10));
    EXPECT_EQ(g_keys.key_eq_calls + g_keys.other_eq_calls, 0);
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    add(&m, H(k1), I(11));
    EXPECT_GE(g_keys.other_eq_calls, 1) << "compared with the interned key by value";
    EXPECT_GE(g_keys.key_eq_calls, 1) << "compared with the first test key by value";
    EXPECT_EQ(m.used, 5u);
    EXPECT_EQ(find(&m, H(k0))->value, I(10));
    EXPECT_EQ(find(&m, H(k1))->value, I(11));
    zv_map_deinit(&m);
}

// ---------------------------------------------------------------------------
// Fixed form

const zv_rom_map_elem_t fixed_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR_keys), ZV_ROM_INT(1)},
    {ZV_ROM_QSTR(ZV_QSTR_items), ZV_ROM_INT(2)},
    {ZV_ROM_QSTR(ZV_QSTR_values), ZV_ROM_PTR(&zv_const_empty_tuple_obj)},
};
ZV_DEFINE_CONST_DICT(fixed_dict, fixed_table);

bool fixed_table_intact() {
    return fixed_table[0].key == zv_obj_new_qstr(ZV_QSTR_keys) && fixed_table[0].value == I(1) &&
           fixed_table[1].key == zv_obj_new_qstr(ZV_QSTR_items) && fixed_table[1].value == I(2) &&
           fixed_table[2].key == zv_obj_new_qstr(ZV_QSTR_values) &&
           fixed_table[2].value == ZV_OBJ_FROM_PTR(&zv_const_empty_tuple_obj);
}

TEST_F(MapTest, FixedTableIsSearchedInPlace) {
    zv_map_t m;
    zv_map_init_fixed_table(&m, ZV_ARRAY_SIZE(fixed_table), fixed_table);
    EXPECT_EQ(map_header_word(m) & 7, 7u) << "all three flags";
    EXPECT_EQ(m.used, 3u);
    EXPECT_EQ(m.alloc, 3u);
    EXPECT_EQ(m.table, fixed_table);
    EXPECT_EQ(find(&m, zv_obj_new_qstr(ZV_QSTR_items)), &fixed_table[1]);
    EXPECT_EQ(find(&m, zv_obj_new_qstr(ZV_QSTR_values))->value,
              ZV_OBJ_FROM_PTR(&zv_const_empty_tuple_obj));
    zv_obj_str_t keys_str = make_str("keys");
    EXPECT_EQ(find(&m, ZV_OBJ_FROM_PTR(&keys_str)), &fixed_table[0]);
    EXPECT_EQ(find(&m, zv_obj_new_qstr(ZV_QSTR_key)), nullptr);
    EXPECT_EQ(find(&m, I(1)), nullptr);

    // The constant dictionary wraps the same table the same way.
    EXPECT_EQ(fixed_dict.base.type, &zv_type_dict);
    EXPECT_EQ(map_header_word(fixed_dict.map), (3u << 3) | 7u);
    EXPECT_EQ(fixed_dict.map.alloc, 3u);
    EXPECT_EQ(fixed_dict.map.table, fixed_table);
    zv_map_t copy = fixed_dict.map;
    EXPECT_EQ(find(&copy, zv_obj_new_qstr(ZV_QSTR_keys))->value, I(1));
}

// Changing a fixed map is a fault of the caller: asserted where assertions
// are compiled in, and never a write into the constant table.
TEST_F(MapTest, FixedTableRefusesChanges) {
    zv_map_t m;
    zv_map_init_fixed_table(&m, ZV_ARRAY_SIZE(fixed_table), fixed_table);
    zv_obj_t items = zv_obj_new_qstr(ZV_QSTR_items);
    zv_obj_t fresh = zv_obj_new_qstr(ZV_QSTR_key);
#ifdef NDEBUG
    EXPECT_EQ(zv_map_lookup(&m, fresh, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND), nullptr);
    EXPECT_EQ(zv_map_lookup(&m, items, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND), nullptr);
    EXPECT_EQ(zv_map_lookup(&m, items, ZV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(m.used, 3u);
#else
    EXPECT_DEATH(zv_map_lookup(&m, fresh, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND), "fixed map");
    EXPECT_DEATH(zv_map_lookup(&m, items, ZV_MAP_LOOKUP_REMOVE_IF_FOUND), "fixed map");
#endif
    EXPECT_TRUE(fixed_table_intact());
    EXPECT_EQ(find(&m, items), &fixed_table[1]);

    // Deinit forgets the table without freeing it and keeps the flags.
    zv_map_deinit(&m);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(map_header_word(m) & 7, 7u);
    EXPECT_TRUE(fixed_table_intact());

    // Clear makes it an ordinary (still ordered) map with a table of its own.
    zv_map_init_fixed_table(&m, ZV_ARRAY_SIZE(fixed_table), fixed_table);
    zv_map_clear(&m);
    EXPECT_EQ(m.is_fixed, 0u);
    EXPECT_EQ(m.is_ordered, 1u);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    EXPECT_EQ(m.table, nullptr);
    add(&m, items, I(5));
    EXPECT_EQ(m.used, 1u);
    EXPECT_NE(m.table, fixed_table);
    EXPECT_TRUE(fixed_table_intact());
    zv_map_deinit(&m);
}

// ---------------------------------------------------------------------------
// Growth that fails half-way leaves the map as it was

// Four test keys with one hash fill a 4-slot table. Growing must place them
// without asking their __eq__ (they are distinct already): an equality that
// raises must not cost entries.
TEST_F(MapTest, GrowthNeverAsksKeysForEquality) {
    zv_map_t m;
    zv_map_init(&m, 0);
    test_key_t keys[] = {make_key(7, 0), make_key(7, 1), make_key(7, 2), make_key(7, 3)};
    for (auto &k : keys) {
        add(&m, H(k), I(k.id));
    }
    ASSERT_EQ(m.alloc, 4u);
    ASSERT_EQ(m.used, 4u);
    g_keys.raise_on_eq = true;
    g_keys.key_eq_calls = 0;
    zv_obj_t exc = catch_raise([&] { add(&m, I(100), I(100)); });
    EXPECT_EQ(exc, ZV_OBJ_NULL);
    EXPECT_EQ(g_keys.key_eq_calls, 0);
    EXPECT_EQ(m.alloc, 6u);
    EXPECT_EQ(m.used, 5u);
    g_keys.raise_on_eq = false;
    for (auto &k : keys) {
        test_key_t twin = make_key(7, k.id);
        zv_map_elem_t *e = find(&m, H(twin));
        ASSERT_NE(e, nullptr) << k.id;
        EXPECT_EQ(e->key, H(k));
        EXPECT_EQ(e->value, I(k.id));
    }
    EXPECT_EQ(find(&m, I(100))->value, I(100));
    zv_map_deinit(&m);
}

// A key whose hash raises while the table grows: the exception reaches the
// caller and the map keeps its old table, entries and flags.
TEST_F(MapTest, GrowthWithRaisingHashLeavesMapUnchanged) {
    zv_map_t m;
    zv_map_init(&m, 0);
    add(&m, Q("name"), I(1));
    test_key_t keys[] = {make_key(3, 0), make_key(-3, 1), make_key(8, 2)};
    for (auto &k : keys) {
        add(&m, H(k), I(k.id + 10));
    }
    ASSERT_EQ(m.alloc, 4u);
    ASSERT_EQ(m.used, 4u);
    map_snapshot_t before = snapshot(m);
    g_keys.raise_on_hash = true;
    zv_obj_t exc = catch_raise([&] { add(&m, I(55), I(55)); });
    ASSERT_TRUE(is_exception_of(exc, &zv_type_ValueError));
    EXPECT_EQ(exception_text(exc), "hash refused");
    EXPECT_TRUE(snapshot(m) == before);
    g_keys.raise_on_hash = false;
    EXPECT_EQ(find(&m, Q("name"))->value, I(1));
    for (auto &k : keys) {
        ASSERT_NE(find(&m, H(k)), nullptr) << k.id;
        EXPECT_EQ(find(&m, H(k))->value, I(k.id + 10));
    }
    EXPECT_EQ(find(&m, I(55)), nullptr);
    // And the map still works afterwards.
    add(&m, I(55), I(55));
    EXPECT_EQ(m.alloc, 6u);
    EXPECT_EQ(m.used, 5u);
    zv_map_deinit(&m);
}

// No memory for the bigger table: MemoryError, and nothing changed.
TEST_F(MapTest, GrowthWithoutMemoryLeavesMapUnchanged) {
    for (bool ordered : {false, true}) {
        zv_map_t m;
        zv_map_init(&m, 0);
        m.is_ordered = ordered;
        for (zv_int_t i = 0; i < 4; ++i) {
            add(&m, I(i * 3), I(i));
        }
        ASSERT_EQ(m.alloc, 4u);
        map_snapshot_t before = snapshot(m);
        gc_test_fail_allocation_at(1);
        zv_obj_t exc = catch_raise([&] { add(&m, I(1000), I(1)); });
        gc_test_fail_allocation_at(0);
        ASSERT_TRUE(is_exception_of(exc, &zv_type_MemoryError)) << "ordered " << ordered;
        EXPECT_TRUE(snapshot(m) == before) << "ordered " << ordered;
        for (zv_int_t i = 0; i < 4; ++i) {
            ASSERT_NE(find(&m, I(i * 3)), nullptr);
            EXPECT_EQ(find(&m, I(i * 3))->value, I(i));
        }
        EXPECT_EQ(find(&m, I(1000)), nullptr);
        zv_map_deinit(&m);
    }
}

}  // namespace

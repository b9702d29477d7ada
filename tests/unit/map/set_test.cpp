// The hash set: lookup kinds, deletion, growth, removal of the first item,
// and growth that fails half-way.
#include <algorithm>
#include <vector>

#include "map_support.h"
#include "py/gc_test.h"

namespace {

using SetTest = MapHeapTest;

// The answer is the item held by the set: the one passed in when it is new, the earlier equal one
// when it is already there.
zv_obj_t add(zv_set_t *s, zv_obj_t item) {
    return zv_set_lookup(s, item, ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
zv_obj_t contains(zv_set_t *s, zv_obj_t item) { return zv_set_lookup(s, item, ZV_MAP_LOOKUP); }
zv_obj_t remove(zv_set_t *s, zv_obj_t item) {
    return zv_set_lookup(s, item, ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Finds the slot by scanning for the handle itself, so an equal item under another handle does not
// count. No probe is made, which lets the tests check placement independently of the lookup.
// SIZE_MAX means absent.
size_t slot_of(const zv_set_t &s, zv_obj_t item) {
    for (size_t i = 0; i < s.alloc; ++i) {
        if (s.table[i] == item) {
            return i;
        }
    }
    return SIZE_MAX;
}

TEST_F(SetTest, AddContainsRemove) {
    zv_set_t s;
    zv_set_init(&s, 0);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(contains(&s, I(1)), ZV_OBJ_NULL);
    // With zero slots there is no home slot to start from, so both kinds of lookup have to answer
    // before any probing.
    EXPECT_EQ(remove(&s, I(1)), ZV_OBJ_NULL);
    EXPECT_EQ(s.alloc, 0u) << "a miss does not allocate";

    zv_obj_t items[] = {I(1), I(-1), Q("abc"), zv_const_none, I(1000000)};
    for (zv_obj_t it : items) {
        EXPECT_EQ(add(&s, it), it);
    }
    EXPECT_EQ(s.used, 5u);
    for (zv_obj_t it : items) {
        EXPECT_EQ(add(&s, it), it) << "adding again finds it";
        EXPECT_EQ(contains(&s, it), it);
    }
    EXPECT_EQ(s.used, 5u);
    EXPECT_EQ(contains(&s, I(2)), ZV_OBJ_NULL);

    // Items compare by value: a heap str finds the interned one and answers
    // the stored item.
    zv_obj_str_t abc = make_str("abc");
    EXPECT_EQ(contains(&s, ZV_OBJ_FROM_PTR(&abc)), Q("abc"));
    EXPECT_EQ(add(&s, ZV_OBJ_FROM_PTR(&abc)), Q("abc"));
    EXPECT_EQ(s.used, 5u);
    EXPECT_EQ(remove(&s, ZV_OBJ_FROM_PTR(&abc)), Q("abc"));
    EXPECT_EQ(s.used, 4u);
    EXPECT_EQ(contains(&s, Q("abc")), ZV_OBJ_NULL);
    EXPECT_EQ(remove(&s, Q("abc")), ZV_OBJ_NULL);
    EXPECT_EQ(s.used, 4u);

    // Two separate objects with the same hash and id are equal, so looking up the twin must give
    // back the handle of k1, which is the one stored.
    test_key_t k1 = make_key(9, 1), k1_twin = make_key(9, 1);
    EXPECT_EQ(add(&s, H(k1)), H(k1));
    EXPECT_EQ(contains(&s, H(k1_twin)), H(k1));
    // Clearing drops the table as well as the items, and the set must still answer lookups
    // afterwards.
    zv_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(s.table, nullptr);
    EXPECT_EQ(contains(&s, I(1)), ZV_OBJ_NULL);
}

// The toggle lookup answers the item whether it added or removed it, so the result alone cannot
// tell the two apart. The checks therefore rely on the used count and a separate lookup.
TEST_F(SetTest, AddOrRemoveToggles) {
    zv_set_t s;
    zv_set_init(&s, 0);
    const auto toggle = ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    EXPECT_EQ(zv_set_lookup(&s, I(4), toggle), I(4));
    EXPECT_EQ(s.used, 1u);
    EXPECT_NE(contains(&s, I(4)), ZV_OBJ_NULL);
    EXPECT_EQ(zv_set_lookup(&s, I(4), toggle), I(4));
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(contains(&s, I(4)), ZV_OBJ_NULL);
    EXPECT_EQ(zv_set_lookup(&s, I(4), toggle), I(4));
    EXPECT_EQ(s.used, 1u);
    zv_set_clear(&s);
}

TEST_F(SetTest, InitMakesZeroedTable) {
    zv_set_t s;
    zv_set_init(&s, 7);
    EXPECT_EQ(s.alloc, 7u);
    EXPECT_EQ(s.used, 0u);
    ASSERT_NE(s.table, nullptr);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(s.table[i], ZV_OBJ_NULL);
    }
    // The hash of -1 is taken as an unsigned 32-bit number, 4294967295, and its remainder by 7 is
    // 3. In an empty table the item lands right in that home slot.
    EXPECT_EQ(slot_of(s, add(&s, I(-1))), 4294967295u % 7);
    zv_set_clear(&s);
}

// The set grows along the same progression, only when full.
TEST_F(SetTest, GrowsAlongTheProgressionOnlyWhenFull) {
    const std::vector<size_t> expected = {2,  4,  6,  8,   10,  12,  17,  23,  29,  37,
                                          47, 59, 73, 97,  127, 167, 223, 293, 389, 521};
    zv_set_t s;
    zv_set_init(&s, 0);
    std::vector<size_t> seen;
    zv_int_t k = 0;
    while (s.alloc < 521) {
        size_t alloc_before = s.alloc;
        size_t used_before = s.used;
        // The keys -300, -295, -290 and so on are all different, so each add stores one item and k
        // equals the used count at the end.
        add(&s, I(k * 5 - 300));
        if (s.alloc != alloc_before) {
            seen.push_back(s.alloc);
            // Growth may happen only on an add that finds every slot used. This also holds for the
            // first step, from 0 slots to 2.
            ASSERT_EQ(used_before, alloc_before);
        }
        ++k;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(s.used, static_cast<size_t>(k));
    for (zv_int_t i = 0; i < k; ++i) {
        ASSERT_EQ(contains(&s, I(i * 5 - 300)), I(i * 5 - 300)) << i;
    }
    zv_set_clear(&s);
}

// Items 3, 13, 23 share home slot 3 of 10: slots 3, 4, 5.
TEST_F(SetTest, RemovalMarkersAndReuse) {
    zv_set_t s;
    zv_set_init(&s, 10);
    add(&s, I(3));
    add(&s, I(13));
    add(&s, I(23));
    ASSERT_EQ(slot_of(s, I(23)), 5u);
    EXPECT_EQ(remove(&s, I(13)), I(13));
    // Slot 5 behind it is filled, so slot 4 needs a marker: an empty slot there would end the
    // probe for 23 too early.
    EXPECT_EQ(s.table[4], ZV_OBJ_SENTINEL);
    EXPECT_EQ(contains(&s, I(23)), I(23));
    EXPECT_EQ(remove(&s, I(23)), I(23));
    // Slot 6 is empty, so no probe has to pass over slot 5 and it can become truly empty.
    EXPECT_EQ(s.table[5], ZV_OBJ_NULL);
    EXPECT_EQ(s.used, 1u);
    add(&s, I(33));
    // 33 also starts at slot 3, finds it taken and settles in slot 4, the first free one on its
    // path.
    EXPECT_EQ(slot_of(s, I(33)), 4u);

    // Wrap-around: 9, 19 in slots 9 and 0.
    add(&s, I(9));
    add(&s, I(19));
    ASSERT_EQ(slot_of(s, I(19)), 0u);
    EXPECT_EQ(remove(&s, I(9)), I(9));
    // The slot behind the last one is slot 0, which holds 19, so the choice between marker and
    // empty slot must wrap round too.
    EXPECT_EQ(s.table[9], ZV_OBJ_SENTINEL);
    EXPECT_EQ(contains(&s, I(19)), I(19));
    EXPECT_EQ(remove(&s, I(19)), I(19));
    EXPECT_EQ(s.table[0], ZV_OBJ_NULL);
    zv_set_clear(&s);
}

// A full table with a deleted slot: misses terminate, adds reuse the slot.
TEST_F(SetTest, TableWithoutEmptySlots) {
    zv_set_t s;
    zv_set_init(&s, 4);
    for (zv_int_t i = 0; i < 4; ++i) {
        add(&s, I(i));
    }
    remove(&s, I(2));
    ASSERT_EQ(s.table[2], ZV_OBJ_SENTINEL);
    // 6 starts at slot 2, the marker, and the other three slots are filled. With no empty slot to
    // stop at, the probe has to end once it has gone round the table.
    EXPECT_EQ(contains(&s, I(6)), ZV_OBJ_NULL);
    EXPECT_EQ(remove(&s, I(6)), ZV_OBJ_NULL);
    add(&s, I(7));  // starts at 3, walks 3, 0, 1, 2
    EXPECT_EQ(s.table[2], I(7));
    EXPECT_EQ(s.alloc, 4u);
    // The reused slot brought the count back to four of four, so this add has to grow the table.
    add(&s, I(8));
    EXPECT_EQ(s.alloc, 6u);
    for (zv_int_t k : {0, 1, 3, 7, 8}) {
        EXPECT_EQ(contains(&s, I(k)), I(k));
    }
    zv_set_clear(&s);
}

// Items leave by slot, not by age: 5, 2, 12 and 9 sit in slots 5, 2, 3 and 9, so they come out as
// 2, 12, 5, 9. An empty set answers null, whether or not it has a table.
TEST_F(SetTest, RemoveFirstEmptiesInSlotOrder) {
    zv_set_t s;
    zv_set_init(&s, 10);
    EXPECT_EQ(zv_set_remove_first(&s), ZV_OBJ_NULL);
    add(&s, I(5));
    add(&s, I(2));
    add(&s, I(12));  // slot 3
    add(&s, I(9));
    EXPECT_EQ(zv_set_remove_first(&s), I(2));
    EXPECT_EQ(s.table[2], ZV_OBJ_SENTINEL) << "slot 3 behind it is filled";
    EXPECT_EQ(contains(&s, I(12)), I(12));
    EXPECT_EQ(zv_set_remove_first(&s), I(12));
    EXPECT_EQ(s.table[3], ZV_OBJ_NULL);
    EXPECT_EQ(zv_set_remove_first(&s), I(5));
    EXPECT_EQ(zv_set_remove_first(&s), I(9));
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(zv_set_remove_first(&s), ZV_OBJ_NULL);
    zv_set_clear(&s);
}

// Holds the table's address and a copy of its slots. Equality thus demands the very same table
// with untouched contents, and a new table with equal items would not pass.
struct set_snapshot_t {
    size_t alloc, used;
    zv_obj_t *table;
    std::vector<zv_obj_t> slots;
    bool operator==(const set_snapshot_t &) const = default;
};
set_snapshot_t snapshot(const zv_set_t &s) {
    return {s.alloc, s.used, s.table, std::vector<zv_obj_t>(s.table, s.table + s.alloc)};
}

TEST_F(SetTest, GrowthNeverAsksItemsForEquality) {
    zv_set_t s;
    zv_set_init(&s, 0);
    // All four keys share hash 1 but differ in id, so they collide in a table of any size.
    test_key_t keys[] = {make_key(1, 0), make_key(1, 1), make_key(1, 2), make_key(1, 3)};
    for (auto &k : keys) {
        add(&s, H(k));
    }
    ASSERT_EQ(s.alloc, 4u);
    ASSERT_EQ(s.used, 4u);
    g_keys.raise_on_eq = true;
    // Adding the colliding keys has already asked for equality, so the count starts afresh here.
    // The items of a set are known to differ, so moving them to a larger table needs only their
    // hashes.
    g_keys.key_eq_calls = 0;
    zv_obj_t exc = catch_raise([&] { add(&s, I(100)); });
    EXPECT_EQ(exc, ZV_OBJ_NULL);
    EXPECT_EQ(g_keys.key_eq_calls, 0);
    EXPECT_EQ(s.alloc, 6u);
    EXPECT_EQ(s.used, 5u);
    // The lookups below do compare colliding keys, so raising must be off again.
    g_keys.raise_on_eq = false;
    for (auto &k : keys) {
        EXPECT_EQ(contains(&s, H(k)), H(k));
    }
    zv_set_clear(&s);
}

TEST_F(SetTest, GrowthWithRaisingHashLeavesSetUnchanged) {
    zv_set_t s;
    zv_set_init(&s, 0);
    test_key_t keys[] = {make_key(0, 0), make_key(5, 1)};
    add(&s, I(7));
    add(&s, H(keys[0]));
    add(&s, H(keys[1]));
    add(&s, Q("x"));
    ASSERT_EQ(s.alloc, 4u);
    ASSERT_EQ(s.used, 4u);
    set_snapshot_t before = snapshot(s);
    g_keys.raise_on_hash = true;
    // The small int 8 hashes without raising. The error comes from the stored test keys, which are
    // hashed again to find their places in the larger table.
    zv_obj_t exc = catch_raise([&] { add(&s, I(8)); });
    ASSERT_TRUE(is_exception_of(exc, &zv_type_ValueError));
    EXPECT_TRUE(snapshot(s) == before);
    g_keys.raise_on_hash = false;
    for (zv_obj_t it : {I(7), H(keys[0]), H(keys[1]), Q("x")}) {
        EXPECT_EQ(contains(&s, it), it);
    }
    // The item whose add failed must not have been stored.
    EXPECT_EQ(contains(&s, I(8)), ZV_OBJ_NULL);
    zv_set_clear(&s);
}

TEST_F(SetTest, GrowthWithoutMemoryLeavesSetUnchanged) {
    zv_set_t s;
    zv_set_init(&s, 0);
    for (zv_int_t i = 0; i < 4; ++i) {
        add(&s, I(i));
    }
    set_snapshot_t before = snapshot(s);
    // Four items fill the four slots, so the next add needs a new table, and that allocation is
    // the one made to fail. The snapshot is taken beforehand, and the failure is switched off
    // right after the add.
    gc_test_fail_allocation_at(1);
    zv_obj_t exc = catch_raise([&] { add(&s, I(4)); });
    gc_test_fail_allocation_at(0);
    ASSERT_TRUE(is_exception_of(exc, &zv_type_MemoryError));
    EXPECT_TRUE(snapshot(s) == before);
    zv_set_clear(&s);
}

}  // namespace

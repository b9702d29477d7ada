// Dictionary methods that write a table's keys themselves (popitem, copy)
// while lookups may answer from what an earlier lookup found.
#include "dict_support.h"
#include "py/misc.h"

namespace {

using DictRepeat = DictTest;

TEST_F(DictRepeat, PopitemIsSeenByTheNextLookupOfThatKey) {
    zv_obj_t d = zv_obj_new_dict(0);
    zv_obj_dict_store(d, si(7), qs("seven"));
    EXPECT_EQ(call(d, "get", {si(7)}), qs("seven"));
    EXPECT_EQ(repr(call(d, "popitem")), "(7, 'seven')");
    EXPECT_EQ(call(d, "get", {si(7), si(0)}), si(0));
    zv_obj_dict_store(d, si(7), qs("again"));
    EXPECT_EQ(zv_obj_dict_get(d, si(7)), qs("again"));
    EXPECT_EQ(zv_obj_dict_len(d), 1u);
}

// A name found missing in one dictionary, whose table is then freed; a
// copy of another dictionary that holds the name gets a table of the same
// size, in that memory.
TEST_F(DictRepeat, CopyIntoTheMemoryOfAFreedTableHoldsItsNames) {
    zv_obj_t src = zv_obj_new_dict(17);
    // A block for the copy's own object, freed below, ahead of the table.
    void *hole = m_malloc(sizeof(zv_obj_dict_t));
    zv_obj_t names = zv_obj_new_dict(17);
    zv_obj_dict_store(src, qs("len"), si(1));
    zv_obj_dict_store(names, qs("other"), si(2));
    EXPECT_EQ(call(names, "get", {qs("len")}), zv_const_none);
    const zv_map_elem_t *freed = zv_obj_dict_get_map(names)->table;
    call(names, "clear");
    m_free(hole);
    zv_obj_t copy = call(src, "copy");
    ASSERT_EQ(zv_obj_dict_get_map(copy)->table, freed) << "the copy's table reuses the freed memory";
    EXPECT_EQ(call(copy, "get", {qs("len")}), si(1));
}

}  // namespace

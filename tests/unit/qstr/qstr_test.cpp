// Interned strings: the constant pools, lookup, run-time pools and chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/gc_test.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// Checks the interned-string table from both sides: ids fixed in the constant pools and ids handed
// out at run time. qstr_find_strn only looks a name up and answers 0 when it is unknown, while
// qstr_from_str and qstr_from_strn add a missing name. New names go into the chain of pools that
// ends at ZV_STATE_VM(last_pool); the tests read that pointer to watch pools grow, and one
// replaces it to reach the id limit. qstr_reset takes the chain back to the constant names.
class Qstr : public VmFixture {
protected:
    static std::string message_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
        return cap.text;
    }
};

// Ids follow position, so a name inserted into the static pool shifts all those after it and
// breaks these numbers. number_of_static is one past the last name, 216 + 1 = 217, which is also
// where the main pool's ids begin.
TEST_F(Qstr, StaticPoolKeepsItsOrder) {
    EXPECT_EQ(ZV_QSTR_, 1u);
    EXPECT_EQ(ZV_QSTR___dir__, 2u);
    EXPECT_EQ(ZV_QSTR__0x0a_, 3u);
    EXPECT_EQ(ZV_QSTR__space_, 4u);
    EXPECT_EQ(ZV_QSTR__star_, 5u);
    EXPECT_EQ(ZV_QSTR__lt_module_gt_, 7u);
    EXPECT_EQ(ZV_QSTR_ArithmeticError, 30u);
    EXPECT_EQ(ZV_QSTR_utf_hyphen_8, 161u);
    EXPECT_EQ(ZV_QSTR___xor__, 216u);
    EXPECT_EQ(ZV_QSTR_number_of_static, 217u);
    EXPECT_STREQ(qstr_str(ZV_QSTR_utf_hyphen_8), "utf-8");
    EXPECT_STREQ(qstr_str(ZV_QSTR__0x0a_), "\n");
    EXPECT_EQ(qstr_len(ZV_QSTR_), 0u);
}

TEST_F(Qstr, MainPoolIsSortedAndDisjointFromTheStaticPool) {
    const qstr_pool_t *main_pool = &zv_qstr_const_pool_main;
    EXPECT_TRUE(main_pool->is_sorted);
    EXPECT_EQ(main_pool->total_prev_len, 217u);
    EXPECT_EQ(main_pool->prev, &zv_qstr_const_pool_static);
    for (size_t i = 1; i < main_pool->len; ++i) {
        // Strictly less, so this rules out duplicates as well as disorder.
        ASSERT_LT(strcmp(main_pool->qstrs[i - 1], main_pool->qstrs[i]), 0) << main_pool->qstrs[i];
    }
    for (size_t i = 0; i < main_pool->len; ++i) {
        const char *s = main_pool->qstrs[i];
        // Starts at 1 because id 0 is the answer for "not found" and stands for no name.
        for (size_t j = 1; j < zv_qstr_const_pool_static.len; ++j) {
            ASSERT_STRNE(s, zv_qstr_const_pool_static.qstrs[j]);
        }
    }
}

TEST_F(Qstr, Hashes) {
    struct {
        const char *text;
        size_t hash;
    } cases[] = {{"", 5}, {"__or__", 56}, {"json", 253}, {"index", 123}};
    for (auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>(c.text), strlen(c.text)), c.hash) << c.text;
    }
    // No hash is ever 0, and the stored hashes are the computed ones.
    for (qstr q = 1; q < ZV_QSTR_number_of; ++q) {
        size_t len;
        const uint8_t *d = qstr_data(q, &len);
        ASSERT_NE(qstr_hash(q), 0u);
        ASSERT_EQ(qstr_hash(q), qstr_compute_hash(d, len)) << qstr_str(q);
    }
    char buf[4] = {};
    for (int a = 0; a < 256; ++a) {
        // The length is passed as 1, so the zero byte is hashed as data like the other 255 values.
        buf[0] = static_cast<char>(a);
        ASSERT_NE(qstr_compute_hash(reinterpret_cast<uint8_t *>(buf), 1), 0u);
    }
}

TEST_F(Qstr, LookupOfConstantNames) {
    EXPECT_EQ(qstr_find_strn("", 0), ZV_QSTR_);
    EXPECT_EQ(qstr_find_strn("print", 5), ZV_QSTR_print);
    EXPECT_EQ(qstr_find_strn("<stdin>", 7), ZV_QSTR__lt_stdin_gt_);
    EXPECT_EQ(qstr_find_strn("__xor__", 7), ZV_QSTR___xor__);
    // A prefix of a constant name is a different name.
    EXPECT_EQ(qstr_find_strn("prin", 4), 0u);
    EXPECT_EQ(qstr_find_strn("printx", 6), 0u);
    EXPECT_EQ(qstr_find_strn("printx", 5), ZV_QSTR_print) << "only the given length counts";
    // Every constant name is found at its own id.
    for (qstr q = 1; q < ZV_QSTR_number_of; ++q) {
        size_t len;
        const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
        // Also catches a name present under two ids, since the lookup could return only one of
        // them.
        ASSERT_EQ(qstr_find_strn(s, len), q) << s;
    }
}

TEST_F(Qstr, RunTimeNames) {
    gc_info_t before, after;
    gc_info(&before);
    EXPECT_EQ(qstr_from_str(""), ZV_QSTR_);
    EXPECT_EQ(qstr_from_str("print"), ZV_QSTR_print);
    gc_info(&after);
    EXPECT_EQ(after.used, before.used) << "existing names allocate nothing";

    qstr first = qstr_from_str("a_new_name");
    EXPECT_EQ(first, static_cast<qstr>(ZV_QSTR_number_of)) << "the first run-time id follows the constant pools";
    EXPECT_EQ(qstr_from_str("a_new_name"), first);
    EXPECT_EQ(qstr_find_strn("a_new", 5), 0u);
    EXPECT_STREQ(qstr_str(first), "a_new_name");

    // The first run-time pool holds 20; the 21st name starts a pool of 40,
    // and ids stay consecutive across the boundary.
    for (int i = 1; i < 45; ++i) {
        std::string name = "name_" + std::to_string(i);
        ASSERT_EQ(qstr_from_str(name.c_str()), first + i) << name;
        // name_19 is the 20th name, counting a_new_name as the first, so the pool is now exactly
        // full but not yet replaced.
        if (i == 19) {
            EXPECT_EQ(ZV_STATE_VM(last_pool)->alloc, 20u);
            EXPECT_EQ(ZV_STATE_VM(last_pool)->len, 20u);
        }
        // The 21st name opens the next pool. Its total_prev_len is the id of its first entry,
        // first + 20, which is what keeps the ids consecutive.
        if (i == 20) {
            EXPECT_EQ(ZV_STATE_VM(last_pool)->alloc, 40u);
            EXPECT_EQ(ZV_STATE_VM(last_pool)->total_prev_len, first + 20);
        }
    }
    gc_collect();
    for (int i = 1; i < 45; ++i) {
        std::string name = "name_" + std::to_string(i);
        // The std::string each name came from is long destroyed, so this reads the text the pools
        // keep themselves.
        ASSERT_STREQ(qstr_str(first + i), name.c_str()) << "names survive a collection";
    }
    // A reset forgets every run-time name.
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("a_new_name", 10), 0u);
}

TEST_F(Qstr, LengthLimit) {
    std::string ok(255, 'x');
    std::string too_long(256, 'y');
    // 255 is the longest length accepted and 256 the first refused.
    qstr q = qstr_from_strn(ok.data(), ok.size());
    EXPECT_EQ(qstr_len(q), 255u);
    zv_obj_t exc = catch_exception([&] { qstr_from_strn(too_long.data(), too_long.size()); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_EQ(message_of(exc), "RuntimeError: name too long");
}

TEST_F(Qstr, IdsBeyondNineteenBitsAreRefused) {
    // A pool whose ids already reach the limit of the handle encoding.
    static qstr_pool_t full_pool;
    // Linked to the real chain so that a lookup can still walk the earlier pools before the name
    // counts as new.
    full_pool.prev = ZV_STATE_VM(last_pool);
    full_pool.total_prev_len = ZV_MAX_QSTR_ID + 1;
    full_pool.is_sorted = 0;
    // With no slots and no names the pool is already full, so the next name needs an id of at
    // least ZV_MAX_QSTR_ID + 1.
    full_pool.alloc = 0;
    full_pool.len = 0;
    ZV_STATE_VM(last_pool) = &full_pool;
    zv_obj_t exc = catch_exception([] { qstr_from_str("one_too_many"); });
    ASSERT_NE(exc, ZV_OBJ_NULL);
    EXPECT_EQ(message_of(exc), "RuntimeError: too many interned strings");
    // Takes the fake pool out of the chain again.
    qstr_reset();
}

TEST_F(Qstr, OutOfMemoryLeavesThePoolsConsistent) {
    // Fill the current chunk so the next name needs a new allocation.
    qstr base = qstr_from_str("oom_base");
    for (size_t at = 1; at <= 3; ++at) {
        // Makes the allocation numbered by at fail, so successive rounds hit different steps of
        // adding a name; 0 turns the failure off. Each name is 9 + 1 + 200 = 210 characters, below
        // the 255 limit, so the length check cannot be what raises.
        gc_test_fail_allocation_at(at);
        std::string name = "oom_name_" + std::to_string(at) + std::string(200, 'z');
        zv_obj_t exc = catch_exception([&] { qstr_from_str(name.c_str()); });
        gc_test_fail_allocation_at(0);
        // Adding a name may take fewer than three allocations; a later failure point is then never
        // reached and the call succeeds.
        if (exc != ZV_OBJ_NULL) {
            EXPECT_EQ(zv_obj_get_type(exc), &zv_type_MemoryError);
            EXPECT_EQ(qstr_find_strn(name.data(), name.size()), 0u) << "a failed name is not added";
        }
        const char *problem = nullptr;
        EXPECT_TRUE(gc_check_consistency(&problem)) << (problem ? problem : "");
    }
    // The pools must stay usable as well as consistent: the old name still reads back and a new
    // one can be added.
    EXPECT_STREQ(qstr_str(base), "oom_base");
    qstr after = qstr_from_str("after_oom");
    EXPECT_STREQ(qstr_str(after), "after_oom");
}

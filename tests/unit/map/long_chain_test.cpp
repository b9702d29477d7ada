// Maps with long probe chains (string hashes are one byte, and tables fill
// up before they grow) are looked up through a side index of their slots.
// These tests drive such maps through long mixed runs and check that every
// answer, and the table after every step, is what a fresh probe gives:
// the same run with everything kept between lookups forgotten at each step.
#include <cstdint>
#include <string>
#include <vector>

#include "map_support.h"

namespace {

using LongChainTest = MapHeapTest;

void expect_same_runs(const std::vector<step_t> &steps, const char *what) {
    zv_map_t kept, fresh;
    zv_map_init(&kept, 0);
    zv_map_init(&fresh, 0);
    trace_t a = run_steps(&kept, steps, false);
    trace_t b = run_steps(&fresh, steps, true);
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(a.answers[i], b.answers[i]) << what << ", step " << i;
        ASSERT_EQ(a.tables[i], b.tables[i]) << what << ", step " << i;
    }
}

// A pseudo-random run over pool: mostly finds (hits and misses) and adds,
// with removals, and the same key often twice in a row as in d[k] += 1.
std::vector<step_t> mixed_run(const std::vector<zv_obj_t> &pool, size_t n, uint32_t seed, unsigned remove_share) {
    std::vector<step_t> steps;
    uint32_t x = seed;
    zv_obj_t last = pool[0];
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        unsigned r = (x >> 16) & 0xff;
        zv_obj_t key = r < 60 ? last : pool[(x >> 4) % pool.size()];
        unsigned k = (x >> 24) % 16;
        op_t op = k < remove_share ? op_t::remove : k < 9 ? op_t::find : op_t::add;
        steps.push_back({op, key});
        last = key;
    }
    return steps;
}

TEST_F(LongChainTest, StrAndIntKeysAgreeWithFreshProbes) {
    // Texts with one-byte hashes: 400 of them crowd the first slots of
    // every table. Half are interned, half heap strs (some with the text of
    // an interned key, some with their hash not yet computed).
    static std::vector<std::string> texts;
    static zv_obj_str_t heap[400];
    texts.clear();
    for (int i = 0; i < 400; ++i) {
        texts.push_back("w" + std::to_string(i * 7));
    }
    std::vector<zv_obj_t> pool;
    for (int i = 0; i < 400; ++i) {
        const char *t = texts[i].c_str();
        if (i % 2 == 0) {
            pool.push_back(Q(t));
        } else {
            heap[i] = make_str(t, i % 3 ? 0 : qstr_compute_hash((const uint8_t *)t, strlen(t)));
            pool.push_back(ZV_OBJ_FROM_PTR(&heap[i]));
        }
        if (i % 10 == 0) {
            heap[i] = make_str(t);  // the same text as the interned key
            pool.push_back(ZV_OBJ_FROM_PTR(&heap[i]));
        }
    }
    // Small ints that share start slots in many table sizes, and negatives.
    for (int i = 0; i < 300; ++i) {
        pool.push_back(I((i % 30) * 2161 * 97 + i / 30 - 5000));
    }
    expect_same_runs(mixed_run(pool, 12000, 777, 2), "few removals");
    expect_same_runs(mixed_run(pool, 12000, 4242, 5), "many removals");

    // Only small ints, filled up to a full table and grown again and again.
    std::vector<zv_obj_t> ints;
    for (int i = 0; i < 900; ++i) {
        ints.push_back(I(i * 4096 + (i * 37) % 64));
    }
    expect_same_runs(mixed_run(ints, 15000, 99, 1), "ints");
}

// A key with its own equality entering a crowded table: from then on its
// comparisons must be asked by every probe that meets it, and removing it
// again leaves lookups that agree with fresh probes.
TEST_F(LongChainTest, KeyWithItsOwnEqualityInACrowdedTable) {
    std::vector<zv_obj_t> pool;
    for (int i = 0; i < 300; ++i) {
        pool.push_back(I(i * 389));  // all start at slot 0 of a 389-slot table
    }
    std::vector<step_t> steps = mixed_run(pool, 3000, 5, 1);
    static test_key_t odd = make_key(0, 1);
    steps.push_back({op_t::add, H(odd)});
    std::vector<step_t> more = mixed_run(pool, 2000, 6, 2);
    steps.insert(steps.end(), more.begin(), more.end());
    steps.push_back({op_t::remove, H(odd)});
    more = mixed_run(pool, 2000, 7, 2);
    steps.insert(steps.end(), more.begin(), more.end());
    expect_same_runs(steps, "own equality");

    // In a table of 223 slots holding 200 multiples of 223 (slots 0 to
    // 199, the index built by long probes), the key lands in slot 200:
    // every find of an absent multiple of 223 must ask it.
    zv_map_t m;
    zv_map_init(&m, 0);
    for (int i = 0; i < 200; ++i) {
        zv_map_lookup(&m, I(i * 223), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(zv_map_lookup(&m, I(150 * 223), ZV_MAP_LOOKUP), nullptr);
        ASSERT_EQ(zv_map_lookup(&m, I(7 * 223 + 1), ZV_MAP_LOOKUP), nullptr);
    }
    test_key_t k = make_key(0, 2);
    zv_map_lookup(&m, H(k), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(-1);
    ASSERT_EQ(m.alloc, 223u);
    ASSERT_EQ(zv_map_lookup(&m, H(k), ZV_MAP_LOOKUP), &m.table[200]);
    reset_keys();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(zv_map_lookup(&m, I(300 * 223), ZV_MAP_LOOKUP), nullptr);
        EXPECT_EQ(g_keys.other_eq_calls, i + 1);
    }
    zv_map_lookup(&m, H(k), ZV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(zv_map_lookup(&m, I(199 * 223), ZV_MAP_LOOKUP), &m.table[199]);
    EXPECT_EQ(m.table[200].key, ZV_OBJ_NULL) << "the end of the chain is emptied";
}

}  // namespace

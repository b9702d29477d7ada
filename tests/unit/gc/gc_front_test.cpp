// The allocation front end and the two test switches.
#include <unistd.h>

#include "gc_support.h"

namespace {

// These tests check the allocation front end against the heap's own view of each block, then the
// switches that make a chosen request fail or collect before each request. A raise is turned into
// a value by catch_raise, which answers ZV_OBJ_NULL when nothing was raised, and this predicate
// classifies the result. Finaliser calls are recorded in g_fin, and outer-heap requests in
// g_outer. Both failure injection and stress are state that outlives a single call, so a test that
// leaves either one armed must switch it off before it ends.
bool is_memory_error(zv_obj_t exc) {
    return exc != ZV_OBJ_NULL && zv_obj_is_obj(exc) && zv_obj_get_type(exc) == &zv_type_MemoryError;
}

}  // namespace

// ---------------------------------------------------------------------------
// m_malloc and friends

TEST_F(GcTest, FrontEndFormsMapOntoTheHeapFlags) {
    manual();
    struct {
        const char *name;
        void *(*fn)(size_t);
        bool ftb, ctb;
    } cases[] = {
        {"m_malloc", m_malloc, false, true},
        {"m_malloc0", m_malloc0, false, true},
        {"m_malloc_maybe", m_malloc_maybe, false, true},
        {"m_malloc_without_collect", m_malloc_without_collect, false, false},
        {"m_malloc_maybe_without_collect", m_malloc_maybe_without_collect, false, false},
        {"m_malloc_with_finaliser", m_malloc_with_finaliser, true, true},
    };
    for (const auto &c : cases) {
        // 40 bytes round up to three 16-byte blocks, so 48 bytes are usable, and the zero check
        // below covers the 8 bytes past the request too.
        uint8_t *p = static_cast<uint8_t *>(c.fn(40));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(gc_nbytes(p), 48u) << c.name;
        EXPECT_EQ(ftb_bit(p), c.ftb) << c.name;
        EXPECT_EQ(ctb_bit(p), c.ctb) << c.name;
        for (int i = 0; i < 48; ++i) {
            ASSERT_EQ(p[i], 0) << c.name;
        }
        // Dirty the whole block before freeing it: the next case may get the same memory, and
        // leftover zeros would hide a form that does not clear.
        memset(p, 0x33, 48);
        m_free(p);
        EXPECT_EQ(gc_nbytes(p), 0u) << c.name;
    }
    // An explicit m_free does not run the finaliser, not even for the block whose FTB bit was set.
    EXPECT_TRUE(g_fin.calls.empty());
}

TEST_F(GcTest, ObjectHelpersStoreTheTypeInWordZero) {
    manual();
    auto *o = static_cast<zv_obj_base_t *>(zv_obj_malloc_helper(24, &zv_type_list));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type, &zv_type_list);
    EXPECT_TRUE(ctb_bit(o));
    EXPECT_FALSE(ftb_bit(o));
    auto *f = static_cast<zv_obj_base_t *>(zv_obj_malloc_with_finaliser_helper(24, &zv_type_tuple));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, &zv_type_tuple);
    EXPECT_TRUE(ctb_bit(f));
    EXPECT_TRUE(ftb_bit(f));
    // Unreachable, the finalisable one goes through the finaliser entry.
    collect_with_roots({o});
    // Only f is recorded: o is a root, and it has no FTB bit either.
    ASSERT_EQ(g_fin.calls.size(), 1u);
    EXPECT_EQ(g_fin.calls[0], f);
}

TEST_F(GcTest, ZeroByteRequestsAnswerNullWithoutRaising) {
    zv_obj_t exc = catch_raise([] {
        EXPECT_EQ(m_malloc(0), nullptr);
        EXPECT_EQ(m_malloc_without_collect(0), nullptr);
        EXPECT_EQ(m_malloc_with_finaliser(0), nullptr);
        void *p = m_malloc(16);
        EXPECT_EQ(m_realloc(p, 0), nullptr);
        // gc_nbytes answers 0 for a pointer that no longer heads an allocated block, which makes
        // it the test for "was freed".
        EXPECT_EQ(gc_nbytes(p), 0u) << "m_realloc to 0 bytes frees";
        EXPECT_EQ(m_realloc(nullptr, 0), nullptr);
    });
    EXPECT_EQ(exc, ZV_OBJ_NULL);
}

TEST_F(GcTest, ExhaustionRaisesMemoryErrorWithTheRequestedSize) {
    manual();
    // Requests larger than the whole heap (7936 pool bytes, no growth), so
    // that the exception itself still finds room.
    EXPECT_EQ(m_malloc_maybe(8000), nullptr);
    // The two maybe forms answer null where the others raise, so they stay out of the table below.
    EXPECT_EQ(m_malloc_maybe_without_collect(8000), nullptr);
    // 7937 is the smallest request that can never fit: one byte over the 7936-byte pool makes it
    // 497 blocks where there are 496. The distinct sizes tie each message to its own call.
    struct {
        const char *name;
        void (*fn)();
        const char *text;
    } cases[] = {
        {"m_malloc", [] { m_malloc(10000); }, "memory allocation failed, allocating 10000 bytes"},
        {"m_malloc0", [] { m_malloc0(7937); }, "memory allocation failed, allocating 7937 bytes"},
        {"m_malloc_without_collect", [] { m_malloc_without_collect(40960); },
         "memory allocation failed, allocating 40960 bytes"},
        {"m_malloc_with_finaliser", [] { m_malloc_with_finaliser(8001); },
         "memory allocation failed, allocating 8001 bytes"},
        {"zv_obj_malloc_helper", [] { zv_obj_malloc_helper(9000, &zv_type_list); },
         "memory allocation failed, allocating 9000 bytes"},
        {"m_malloc_fail", [] { m_malloc_fail(12345); }, "memory allocation failed, allocating 12345 bytes"},
    };
    for (const auto &c : cases) {
        zv_obj_t exc = catch_raise(c.fn);
        EXPECT_TRUE(is_memory_error(exc)) << c.name;
        // The text is read only from a real MemoryError; a wrong result fails the check above and
        // the loop still goes on to the remaining cases.
        if (is_memory_error(exc)) {
            EXPECT_EQ(exception_text(exc), c.text) << c.name;
        }
    }
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, ReallocFrontEndRaisesOrAnswersNull) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(m_malloc(32));
    void *blocker = m_malloc(16);
    // The rest of the test relies on this adjacency: with a block right behind p, the two blocks
    // of p cannot grow in place.
    ASSERT_EQ(blocker, p + 32);
    memset(p, 0x11, 32);
    // Moving is allowed here, but 9000 bytes exceed the whole pool, so null comes from lack of
    // room and p must stay valid.
    EXPECT_EQ(m_realloc_maybe(p, 9000, true), nullptr);
    EXPECT_EQ(m_realloc_maybe(p, 48, false), nullptr) << "no room in place, no move allowed";
    // Shrinking works without a move and gives back the second block, leaving p one block with one
    // free block before the blocker.
    EXPECT_EQ(m_realloc_maybe(p, 16, false), p);
    zv_obj_t exc = catch_raise([p] { m_realloc(p, 9000); });
    ASSERT_TRUE(is_memory_error(exc));
    EXPECT_EQ(exception_text(exc), "memory allocation failed, allocating 9000 bytes");
    EXPECT_EQ(gc_nbytes(p), 16u) << "the old block stays";
    EXPECT_EQ(p[15], 0x11);
    // 64 bytes need four blocks and only two lie between p and the blocker, so the data has to
    // move; byte 15, the last one p still owned, shows that it was copied.
    uint8_t *q = static_cast<uint8_t *>(m_realloc(p, 64));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(q[15], 0x11);
    EXPECT_HEAP_CONSISTENT();
}

namespace {

// Carries the result out of the finaliser, which returns nothing, to the test that set off the
// collection.
zv_obj_t g_finaliser_exception;

void allocate_in_finaliser(void *) {
    // The raise is caught inside the finaliser, so it ends here and the collection that made the
    // call can carry on.
    g_finaliser_exception = catch_raise([] { m_malloc(16); });
}

}  // namespace

// With the heap locked no message string can be allocated, so the
// MemoryError is made without arguments (creating an exception never needs
// memory); it must still be a MemoryError.
TEST_F(GcTest, LockedHeapRaisesMemoryErrorWithoutArguments) {
    manual();
    gc_lock();
    zv_obj_t exc = catch_raise([] { m_malloc(16); });
    gc_unlock();
    ASSERT_TRUE(is_memory_error(exc));
    EXPECT_EQ(exception_text(exc), "");

    // A finaliser runs with the heap locked, so the same is raised there.
    void **obj = static_cast<void **>(m_malloc_with_finaliser(16));
    // The block refers to itself, which must not keep it alive: no root leads to it.
    obj[0] = obj;
    // Cleared first, so that a finaliser that never ran cannot pass on an earlier exception.
    g_finaliser_exception = ZV_OBJ_NULL;
    g_fin.action = allocate_in_finaliser;
    collect_with_roots({});
    ASSERT_EQ(g_fin.calls.size(), 1u);
    ASSERT_TRUE(is_memory_error(g_finaliser_exception));
    EXPECT_EQ(exception_text(g_finaliser_exception), "");
}

// ---------------------------------------------------------------------------
// Out-of-memory injection

TEST_F(GcTest, InjectedFailureHitsExactlyTheChosenAllocation) {
    manual();
    // The count falls by one per request: a takes it from 3 to 2, b to 1, and c finds it at 1 and
    // fails, which leaves 0, disarmed.
    gc_test_fail_allocation_at(3);
    EXPECT_EQ(gc_test_pending_failure(), 3u);
    void *a = gc_alloc(16, 0);
    EXPECT_EQ(gc_alloc(0, 0), nullptr);  // not a request: does not count
    void *b = gc_alloc(32, 0);
    EXPECT_EQ(gc_test_pending_failure(), 1u);
    size_t used_before = used_blocks();
    void *c = gc_alloc(16, 0);
    void *d = gc_alloc(16, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr) << "the third request fails";
    EXPECT_NE(d, nullptr) << "one failure per arming";
    // Just the one block of d was added; the failed request took nothing.
    EXPECT_EQ(used_blocks(), used_before + 1);
    EXPECT_EQ(gc_test_pending_failure(), 0u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, InjectedFailureCountsGrowingReallocationsOnly) {
    manual();
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    ASSERT_NE(p, nullptr);
    // Armed after p is allocated, so the next request that counts is the one to fail. The sizes
    // below are 4 blocks, then 2, then 30 bytes which still round up to 2, then 3.
    gc_test_fail_allocation_at(1);
    EXPECT_EQ(gc_realloc(p, 32, false), p) << "shrinking is no allocation";
    EXPECT_EQ(gc_realloc(p, 30, false), p) << "nor is keeping the size";
    EXPECT_EQ(gc_test_pending_failure(), 1u);
    EXPECT_EQ(gc_realloc(p, 48, true), nullptr) << "growing is, even in place";
    EXPECT_EQ(gc_nbytes(p), 32u);
    // The failure is used up, so the same growth now succeeds, in place, into a block that the
    // shrink released.
    EXPECT_EQ(gc_realloc(p, 48, true), p);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, InjectedFailureRaisesMemoryErrorAndLeavesTheHeapSound) {
    manual();
    gc_test_fail_allocation_at(2);
    void *first = nullptr;
    zv_obj_t exc = catch_raise([&first] {
        // Stored through the reference at once, so the first block is still known after the raise
        // cuts the lambda short.
        first = m_malloc(40);
        m_malloc(40);
        ADD_FAILURE() << "the second allocation should have raised";
    });
    ASSERT_TRUE(is_memory_error(exc));
    // The message has its size, unlike with a locked heap: the failed request spent the injection,
    // so the text itself can be allocated.
    EXPECT_EQ(exception_text(exc), "memory allocation failed, allocating 40 bytes");
    EXPECT_NE(first, nullptr);
    EXPECT_HEAP_CONSISTENT();
    EXPECT_NE(m_malloc(40), nullptr);
}

namespace {

// Builds a list of nodes, each with a data buffer, growing a pointer array
// as it goes: a small piece of code with many allocation points.
struct node_t {
    node_t *next;
    uint8_t *data;
};

// The head is published only once a node has its buffer filled and its link set. A raise at any
// request therefore leaves the caller a list of complete nodes, while the index array and a
// half-built node become garbage for a later collection.
__attribute__((noinline)) void build_list(node_t **head_out, size_t n) {
    node_t **index = static_cast<node_t **>(m_malloc(sizeof(node_t *)));
    node_t *head = nullptr;
    for (size_t i = 0; i < n; ++i) {
        node_t *node = static_cast<node_t *>(m_malloc(sizeof(node_t)));
        node->data = static_cast<uint8_t *>(m_malloc_without_collect(24 + i));
        memset(node->data, static_cast<int>(i), 24 + i);
        node->next = head;
        head = node;
        *head_out = head;
        // Counts as a request only when the block count rises: for i = 0 the array keeps its size,
        // and later steps often stay within the same block.
        index = static_cast<node_t **>(m_realloc(index, (i + 1) * sizeof(node_t *)));
        index[i] = node;
    }
    m_free(index);
}

}  // namespace

TEST_F(GcTest, FailureInjectedAtEveryAllocationPointLeavesTheHeapSound) {
    // Count the scenario's allocation requests, then fail each in turn.
    node_t *volatile head = nullptr;
    size_t before = gc_test_allocation_count();
    build_list(const_cast<node_t **>(&head), 12);
    size_t requests = gc_test_allocation_count() - before;
    // Each of the 12 nodes takes two requests, a node and a buffer, before the index array adds
    // its own.
    EXPECT_GE(requests, 24u);
    for (size_t k = 1; k <= requests; ++k) {
        head = nullptr;
        // Drops the previous round's list before arming, so each round starts from a similar heap.
        gc_collect();
        gc_test_fail_allocation_at(k);
        zv_obj_t exc = catch_raise([&head] { build_list(const_cast<node_t **>(&head), 12); });
        EXPECT_TRUE(is_memory_error(exc)) << "failure at request " << k;
        // Zero shows that the failure was really delivered, not left waiting past the end of the
        // run.
        EXPECT_EQ(gc_test_pending_failure(), 0u);
        const char *problem = nullptr;
        ASSERT_TRUE(gc_check_consistency(&problem)) << "failure at request " << k << ": " << problem;
        // What was built before the failure is intact.
        size_t count = 0;
        for (node_t *n = head; n != nullptr; n = n->next) {
            ++count;
        }
        // The list runs from newest to oldest, so the index counts down. With 5 nodes the head has
        // i = 4: its buffer is 28 bytes, and the last one, at 27, must hold 4.
        size_t i = count;
        for (node_t *n = head; n != nullptr; n = n->next) {
            --i;
            ASSERT_GE(gc_nbytes(n->data), 24 + i);
            ASSERT_EQ(n->data[23 + i], static_cast<uint8_t>(i)) << "failure at request " << k;
        }
    }
    // One past the last request: the run completes.
    head = nullptr;
    gc_test_fail_allocation_at(requests + 1);
    zv_obj_t exc = catch_raise([&head] { build_list(const_cast<node_t **>(&head), 12); });
    EXPECT_EQ(exc, ZV_OBJ_NULL);
    // One left of requests + 1 means that the run made exactly the counted number of requests.
    EXPECT_EQ(gc_test_pending_failure(), 1u);
    // Disarms the failure still pending, which would otherwise hit a later allocation.
    gc_test_fail_allocation_at(0);
}

// ---------------------------------------------------------------------------
// GC stress

TEST_F(GcTest, StressCollectsBeforeEveryAllocation) {
    size_t c0 = gc_collection_count();
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(gc_alloc(16, 0), nullptr);
    }
    EXPECT_EQ(gc_collection_count(), c0) << "no collection while there is room";

    gc_test_set_stress(true);
    EXPECT_TRUE(gc_test_stress());
    // The volatile local keeps the pointer in this frame, where the collections that follow can
    // find it.
    void *volatile kept = gc_alloc(48, 0);
    memset(kept, 0x42, 48);
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(m_malloc(16), nullptr);
    }
    uint8_t *p = static_cast<uint8_t *>(kept);
    EXPECT_EQ(gc_realloc(p, 64, true) != nullptr, true);
    // One for kept, ten in the loop and one for the reallocation make 12.
    EXPECT_EQ(gc_collection_count(), c0 + 12) << "one per request, reallocation included";

    // Not while collection is switched off, nor for refused requests.
    ZV_STATE_MEM(gc_auto_collect_enabled) = 0;
    ASSERT_NE(gc_alloc(16, 0), nullptr);
    ZV_STATE_MEM(gc_auto_collect_enabled) = 1;
    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_unlock();
    EXPECT_EQ(gc_collection_count(), c0 + 12);
    gc_test_set_stress(false);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, UnderStressUnreferencedBlocksAreReclaimedAtTheNextAllocation) {
    // Growth is allowed on purpose: the empty list of outer requests at the end then shows that it
    // was not needed, rather than refused.
    g_outer.max_new_split = 1u << 20;
    gc_test_set_stress(true);
    // With a collection before each request, a heap of 496 blocks serves
    // far more than 496 blocks of garbage without growing.
    for (int i = 0; i < 2000; ++i) {
        void **p = static_cast<void **>(m_malloc(16));
        // A self-reference in each block checks that garbage pointing at itself is reclaimed as
        // well.
        p[0] = p;
    }
    gc_test_set_stress(false);
    EXPECT_TRUE(g_outer.malloc_sizes.empty());
    // A few blocks may survive, the latest one or those with a stale address on the stack, hence a
    // small bound instead of zero.
    EXPECT_LT(used_blocks(), 8u);
    EXPECT_HEAP_CONSISTENT();
}

TEST(GcSwitchesFromEnvironment, AreReadOnceByAFreshProgram) {
    // A fresh process (the death-test child re-runs this program) reads the
    // two variables at its first use of the heap's switches.
    const char *old_stress = getenv("TAMARLIN_GC_STRESS");
    const char *old_oom = getenv("TAMARLIN_OOM_AT");
    // Copied because a later setenv may invalidate the string getenv returned; the old pointers
    // serve only to tell unset from empty.
    std::string saved_stress = old_stress != nullptr ? old_stress : "";
    std::string saved_oom = old_oom != nullptr ? old_oom : "";
    // In this style the child starts the program anew instead of continuing a fork, so switches
    // already read by the parent do not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("TAMARLIN_GC_STRESS", "1", 1);
    setenv("TAMARLIN_OOM_AT", "7", 1);
    // The child changes the variable to 9 after the first read and must still see 7; its exit code
    // carries the verdict back.
    EXPECT_EXIT(
        {
            bool ok = gc_test_stress() && gc_test_pending_failure() == 7;
            setenv("TAMARLIN_OOM_AT", "9", 1);
            gc_test_set_stress(false);
            ok = ok && !gc_test_stress() && gc_test_pending_failure() == 7;  // not read again
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // "0" leaves stress off, and a value that is no number arms no failure.
    setenv("TAMARLIN_GC_STRESS", "0", 1);
    setenv("TAMARLIN_OOM_AT", "x", 1);
    EXPECT_EXIT(
        {
            bool ok = !gc_test_stress() && gc_test_pending_failure() == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A variable that was unset is removed again, not set to an empty string.
    if (old_stress != nullptr) {
        setenv("TAMARLIN_GC_STRESS", saved_stress.c_str(), 1);
    } else {
        unsetenv("TAMARLIN_GC_STRESS");
    }
    if (old_oom != nullptr) {
        setenv("TAMARLIN_OOM_AT", saved_oom.c_str(), 1);
    } else {
        unsetenv("TAMARLIN_OOM_AT");
    }
    GTEST_FLAG_SET(death_test_style, "fast");
}

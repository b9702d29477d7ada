// Marking, the root set, finalisers, sweeping and giving areas back.
#include <random>

#include "gc_support.h"

namespace {

// A scanned allocation of `words` words.
void **words(size_t n) {
    void **p = static_cast<void **>(gc_alloc(n * sizeof(void *), 0));
    EXPECT_NE(p, nullptr);
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// What keeps a block alive

TEST_F(GcTest, OnlyTheHeadAddressKeepsAnAllocationAlive) {
    manual();
    struct {
        const char *what;
        size_t offset;  // added to the allocation's address to make the root
        bool kept;
    } cases[] = {
        {"head", 0, true},
        {"second block", 16, false},
        {"unaligned head", 4, false},
        {"one byte in", 1, false},
        {"last byte", 31, false},
    };
    for (const auto &c : cases) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, 0));
        ASSERT_NE(p, nullptr);
        collect_with_roots({p + c.offset});
        EXPECT_EQ(alive(p), c.kept) << c.what;
        if (alive(p)) {
            gc_free(p);
        }
    }
    EXPECT_EQ(used_blocks(), 0u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, ScannedAllocationsKeepTheirChildrenDataAllocationsDoNot) {
    manual();
    void **scanned = words(4);
    void **data = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN));
    void **child_a = words(4);
    void **child_b = words(4);
    void **grandchild = words(4);
    uint8_t *interior_target = static_cast<uint8_t *>(gc_alloc(48, 0));
    scanned[0] = child_a;
    scanned[3] = interior_target + 16;  // not a head: does not keep it
    child_a[2] = grandchild;
    data[0] = child_b;  // a data block's words are never looked at
    collect_with_roots({scanned, data});
    EXPECT_TRUE(alive(scanned));
    EXPECT_TRUE(alive(data));
    EXPECT_TRUE(alive(child_a));
    EXPECT_TRUE(alive(grandchild));
    EXPECT_FALSE(alive(child_b));
    EXPECT_FALSE(alive(interior_target));
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, CyclesWithoutRootsAreReclaimed) {
    manual();
    void **a = words(4);
    void **b = words(4);
    a[0] = b;
    b[0] = a;
    a[1] = a;
    collect_with_roots({});
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(b));
    EXPECT_EQ(used_blocks(), 0u);
}

TEST_F(GcTest, ChainLongerThanTheMarkStackIsMarkedToTheEnd) {
    manual();
    init_heap(32768);
    manual();
    std::vector<void **> chain;
    void **head = words(4);
    chain.push_back(head);
    for (int i = 0; i < 500; ++i) {
        void **next = words(4);
        chain.back()[1] = next;
        chain.push_back(next);
    }
    collect_with_roots({head});
    for (size_t i = 0; i < chain.size(); ++i) {
        ASSERT_TRUE(alive(chain[i])) << "link " << i;
    }
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, WideFanOutOverflowingTheMarkStackIsRescanned) {
    manual();
    init_heap(65536);
    manual();
    // One allocation refers to 300 nodes; pushing them overflows the
    // 64-entry stack, so most nodes are marked but not scanned at first.
    // Each node's child and grandchild are found only by the rescan.
    const size_t kNodes = 300;
    void **fan = words(kNodes);
    std::vector<void **> nodes, children, grandchildren;
    for (size_t i = 0; i < kNodes; ++i) {
        void **node = words(4);
        void **child = words(4);
        void **grandchild = words(4);
        node[3] = child;
        child[0] = grandchild;
        fan[i] = node;
        nodes.push_back(node);
        children.push_back(child);
        grandchildren.push_back(grandchild);
    }
    void **garbage = words(4);
    collect_with_roots({fan});
    for (size_t i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(alive(nodes[i])) << i;
        ASSERT_TRUE(alive(children[i])) << i;
        ASSERT_TRUE(alive(grandchildren[i])) << i;
    }
    EXPECT_FALSE(alive(garbage));
    EXPECT_EQ(ZV_STATE_MEM(gc_stack_overflow), 0);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, WideFanOutOfDataLeavesAndNodesMarksLeavesAndFollowsOnlyNodes) {
    manual();
    init_heap(65536);
    manual();
    // One allocation refers to 200 data-only leaves, then to 100 nodes. The
    // leaves are marked but never looked into (each holds the address of a
    // block nothing else refers to); the nodes behind them, well past the
    // stack's 64 entries, still have their children found.
    const size_t kLeaves = 200, kNodes = 100;
    void **fan = words(kLeaves + kNodes);
    std::vector<void **> leaves, hidden, nodes, children;
    for (size_t i = 0; i < kLeaves; ++i) {
        void **leaf = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN));
        void **target = words(4);
        leaf[1] = target;
        fan[i] = leaf;
        leaves.push_back(leaf);
        hidden.push_back(target);
    }
    for (size_t i = 0; i < kNodes; ++i) {
        void **node = words(4);
        void **child = words(4);
        node[2] = child;
        fan[kLeaves + i] = node;
        nodes.push_back(node);
        children.push_back(child);
    }
    collect_with_roots({fan});
    for (size_t i = 0; i < kLeaves; ++i) {
        ASSERT_TRUE(alive(leaves[i])) << i;
        ASSERT_FALSE(alive(hidden[i])) << i;
    }
    for (size_t i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(alive(nodes[i])) << i;
        ASSERT_TRUE(alive(children[i])) << i;
    }
    EXPECT_EQ(ZV_STATE_MEM(gc_stack_overflow), 0);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, WideFanOutOfDeepChainsKeepsEveryLevel) {
    manual();
    init_heap(131072);
    manual();
    // 300 chains of six scanned links, each link also holding a data-only
    // leaf whose own word points at a block nothing else refers to. With
    // the stack full, the links past the fan-out are reached at every
    // depth: all links and leaves live, the blocks behind the leaves and a
    // chain nothing refers to do not.
    const size_t kChains = 300, kDepth = 6;
    void **fan = words(kChains);
    std::vector<void **> kept, reclaimed;
    for (size_t c = 0; c < kChains; ++c) {
        void **prev = nullptr;
        for (size_t d = 0; d < kDepth; ++d) {
            void **link = words(4);
            void **leaf = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN));
            void **behind_leaf = words(4);
            leaf[0] = behind_leaf;
            link[1] = leaf;
            if (prev == nullptr) {
                fan[c] = link;
            } else {
                prev[3] = link;
            }
            prev = link;
            kept.push_back(link);
            kept.push_back(leaf);
            reclaimed.push_back(behind_leaf);
        }
    }
    void **stray = words(4);
    stray[0] = words(4);
    reclaimed.push_back(stray);
    reclaimed.push_back(static_cast<void **>(stray[0]));
    collect_with_roots({fan});
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(alive(kept[i])) << i;
    }
    for (size_t i = 0; i < reclaimed.size(); ++i) {
        ASSERT_FALSE(alive(reclaimed[i])) << i;
    }
    EXPECT_EQ(ZV_STATE_MEM(gc_stack_overflow), 0);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, PointersBetweenAreasKeepBlocksInBoth) {
    manual();
    g_outer.max_new_split = 1u << 20;
    void **root = words(4);
    // Fill the first area, so that the next allocation lands in a new area.
    std::vector<void *> filler;
    while (ZV_STATE_MEM(area).next == nullptr) {
        filler.push_back(gc_alloc(16, 0));
        ASSERT_NE(filler.back(), nullptr);
    }
    void **in_second = static_cast<void **>(filler.back());
    ASSERT_EQ(gc_get_ptr_area(in_second), ZV_STATE_MEM(area).next);
    gc_free(filler[10]);
    void **in_first = words(4);
    ASSERT_EQ(in_first, filler[10]);
    in_second[0] = in_first;
    root[0] = in_second;
    collect_with_roots({root});
    EXPECT_TRUE(alive(root));
    EXPECT_TRUE(alive(in_second));
    EXPECT_TRUE(alive(in_first));
    EXPECT_EQ(area_count(), 2u) << "an area with a live block stays";
    EXPECT_EQ(used_blocks(), 3u);
    EXPECT_HEAP_CONSISTENT();
}

// ---------------------------------------------------------------------------
// The root set

TEST_F(GcTest, StateRootAreaRunsFromLocalsThroughTheMountTable) {
    manual();
    // The state words in the root area, and words just outside it.
    void *first = gc_alloc(16, 0);
    void *last = gc_alloc(16, 0);
    void *before = gc_alloc(16, 0);
    void *after = gc_alloc(16, 0);
    ZV_STATE_THREAD(dict_locals) = static_cast<zv_obj_dict_t *>(first);
    ZV_STATE_VM(vfs_mount_table) = static_cast<zv_vfs_mount_t *>(last);
    ZV_STATE_THREAD(stack_limit) = reinterpret_cast<size_t>(before);
    ZV_STATE_VM(qstr_last_chunk) = static_cast<char *>(after);
    collect_with_roots({});
    EXPECT_TRUE(alive(first));
    EXPECT_TRUE(alive(last));
    EXPECT_FALSE(alive(before));
    EXPECT_FALSE(alive(after)) << "the interned-string chunk is gc_collect's root, not gc_collect_start's";
    ZV_STATE_THREAD(stack_limit) = 1u << 20;
    ZV_STATE_VM(qstr_last_chunk) = nullptr;
    EXPECT_EQ(zv_state_root_area_start(), reinterpret_cast<void **>(&ZV_STATE_THREAD(dict_locals)));
}

TEST_F(GcTest, UsedPartOfThePythonStackIsARoot) {
    manual();
    void *frames[8] = {};
    void *below = gc_alloc(16, 0);
    void *at_top = gc_alloc(16, 0);
    void *beyond = gc_alloc(16, 0);
    frames[0] = below;
    frames[3] = below;
    frames[4] = at_top;  // at pystack_cur: not in use
    frames[6] = beyond;
    ZV_STATE_THREAD(pystack_start) = reinterpret_cast<uint8_t *>(frames);
    ZV_STATE_THREAD(pystack_cur) = reinterpret_cast<uint8_t *>(&frames[4]);
    ZV_STATE_THREAD(pystack_end) = reinterpret_cast<uint8_t *>(&frames[8]);
    collect_with_roots({});
    EXPECT_TRUE(alive(below));
    EXPECT_FALSE(alive(at_top));
    EXPECT_FALSE(alive(beyond));
}

namespace {

constexpr uintptr_t kHideKey = 0x5a5a5a5a;

// Allocates n blocks and answers the address of the last, hidden so that no
// word of memory holds the address itself.
__attribute__((noinline)) uintptr_t alloc_hidden(size_t n_bytes) {
    void *p = gc_alloc(n_bytes, 0);
    EXPECT_NE(p, nullptr);
    return reinterpret_cast<uintptr_t>(p) ^ kHideKey;
}

__attribute__((noinline)) void alloc_garbage(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        void **p = static_cast<void **>(gc_alloc(32, 0));
        ASSERT_NE(p, nullptr);
        p[0] = p;  // self-reference: a cycle with no root
    }
}

// Runs gc_collect with the hidden pointer unhidden only in esi (a
// callee-saved register), or with it left hidden.
__attribute__((noinline)) void collect_with_esi(uintptr_t hidden, bool unhide) {
#if defined(__i386__)
    uintptr_t key = unhide ? kHideKey : 0;
    void (*collect)(void) = gc_collect;
    __asm__ volatile(
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "movl %[hidden], %%esi\n\t"
        "xorl %[key], %%esi\n\t"
        "movl %%esp, %%edi\n\t"
        "andl $-16, %%esp\n\t"
        "call *%[collect]\n\t"
        "movl %%edi, %%esp\n\t"
        "xorl %%esi, %%esi\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        : [hidden] "+a"(hidden), [collect] "+c"(collect), [key] "+d"(key)
        :
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#else
    (void)hidden;
    (void)unhide;
    gc_collect();
#endif
}

}  // namespace

namespace {

// Puts four fresh blocks into the four words from the mount table on, or
// (as a control) into state words outside every root; answers their
// addresses hidden.
__attribute__((noinline)) void place_in_state(bool in_root_block, uintptr_t hidden[4]) {
    void *p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = gc_alloc(16, 0);
        ASSERT_NE(p[i], nullptr);
        hidden[i] = reinterpret_cast<uintptr_t>(p[i]) ^ kHideKey;
    }
    if (in_root_block) {
        ZV_STATE_VM(vfs_mount_table) = static_cast<zv_vfs_mount_t *>(p[0]);
        ZV_STATE_VM(qstr_last_chunk) = static_cast<char *>(p[1]);
        ZV_STATE_VM(qstr_last_alloc) = reinterpret_cast<size_t>(p[2]);
        ZV_STATE_VM(qstr_last_used) = reinterpret_cast<size_t>(p[3]);
    } else {
        // Thread-state words before the root area (the Python stack's end
        // is no root: only its used part is); p[2] and p[3] are kept nowhere.
        ZV_STATE_THREAD(stack_limit) = reinterpret_cast<size_t>(p[0]);
        ZV_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(p[1]);
    }
}

}  // namespace

TEST_F(GcTest, FullCollectionMarksTheMountAndInternedStringWords) {
    // Each of the four words keeps its block (the two counters too: the
    // block is scanned conservatively).
    uintptr_t hidden[4];
    place_in_state(true, hidden);
    scrub_stack();
    gc_collect();
    for (uintptr_t h : hidden) {
        EXPECT_TRUE(alive(reinterpret_cast<void *>(h ^ kHideKey)));
    }
    ZV_STATE_VM(vfs_mount_table) = nullptr;
    ZV_STATE_VM(qstr_last_chunk) = nullptr;
    ZV_STATE_VM(qstr_last_alloc) = 0;
    ZV_STATE_VM(qstr_last_used) = 0;
    scrub_stack();
    gc_collect();
    EXPECT_EQ(used_blocks(), 0u);
}

TEST_F(GcTest, FullCollectionIgnoresStateWordsOutsideTheRoots) {
    uintptr_t hidden[4];
    place_in_state(false, hidden);
    scrub_stack();
    gc_collect();
    for (uintptr_t h : hidden) {
        EXPECT_FALSE(alive(reinterpret_cast<void *>(h ^ kHideKey)));
    }
    ZV_STATE_THREAD(stack_limit) = 1u << 20;
    ZV_STATE_THREAD(pystack_end) = nullptr;
}

TEST_F(GcTest, BlocksReferencedFromTheMachineStackSurviveAFullCollection) {
    void *volatile keep[3];
    keep[0] = gc_alloc(16, 0);
    keep[1] = gc_alloc(100, 0);
    keep[2] = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN);
    void **child = static_cast<void **>(gc_alloc(16, 0));
    static_cast<void **>(keep[1])[2] = child;
    uintptr_t hidden_child = reinterpret_cast<uintptr_t>(child) ^ kHideKey;
    child = nullptr;
    scrub_stack();
    gc_collect();
    EXPECT_TRUE(alive(keep[0]));
    EXPECT_TRUE(alive(keep[1]));
    EXPECT_TRUE(alive(keep[2]));
    EXPECT_TRUE(alive(reinterpret_cast<void *>(hidden_child ^ kHideKey)));
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, UnreferencedBlocksAreReclaimedByAFullCollection) {
    alloc_garbage(150);
    EXPECT_EQ(used_blocks(), 300u);
    scrub_stack();
    gc_collect();
    // Conservative scanning may find a stale copy or two; the rest must go.
    EXPECT_LE(used_blocks(), 4u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, PointerHeldOnlyInACalleeSavedRegisterIsARoot) {
#if !defined(__i386__)
    GTEST_SKIP() << "the register test is written for x86-32";
#endif
    uintptr_t kept = alloc_hidden(48);
    uintptr_t dropped = alloc_hidden(48);
    scrub_stack();
    collect_with_esi(kept, true);
    EXPECT_TRUE(alive(reinterpret_cast<void *>(kept ^ kHideKey)));
    scrub_stack();
    collect_with_esi(dropped, false);
    EXPECT_FALSE(alive(reinterpret_cast<void *>(dropped ^ kHideKey)));
}

// ---------------------------------------------------------------------------
// Finalisers

TEST_F(GcTest, FinalisersRunInAddressOrderOnceBeforeReclaiming) {
    manual();
    void **a = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    void **live = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    void **b = static_cast<void **>(gc_alloc(32, GC_ALLOC_FLAG_HAS_FINALISER));
    void **plain = words(4);
    void **c = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    void **untyped = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    // The finaliser entry is only called for objects whose type word is set.
    for (void **o : {a, live, b, plain, c}) {
        o[0] = o;
    }
    collect_with_roots({live});
    ASSERT_EQ(g_fin.calls.size(), 3u);
    EXPECT_EQ(g_fin.calls[0], a);
    EXPECT_EQ(g_fin.calls[1], b);
    EXPECT_EQ(g_fin.calls[2], c);
    for (void **o : {a, b, c, plain, untyped}) {
        EXPECT_FALSE(alive(o));
    }
    EXPECT_TRUE(alive(live));
    EXPECT_TRUE(ftb_bit(live));
    // A later collection that still reaches `live` runs nothing; once it is
    // unreachable its finaliser runs, once.
    collect_with_roots({live});
    EXPECT_EQ(g_fin.calls.size(), 3u);
    collect_with_roots({});
    ASSERT_EQ(g_fin.calls.size(), 4u);
    EXPECT_EQ(g_fin.calls[3], live);
    collect_with_roots({});
    EXPECT_EQ(g_fin.calls.size(), 4u);
    EXPECT_HEAP_CONSISTENT();
}

namespace {

void **g_holder;         // a live allocation finalisers store into
void *g_alloc_in_finaliser;
bool g_locked_in_finaliser;

void store_self(void *obj) { g_holder[1] = obj; }
void store_child(void *obj) { g_holder[2] = static_cast<void **>(obj)[1]; }
void store_self_in_state(void *obj) { ZV_STATE_THREAD(dict_globals) = static_cast<zv_obj_dict_t *>(obj); }
void try_to_allocate(void *) {
    g_alloc_in_finaliser = gc_alloc(16, 0);
    g_locked_in_finaliser = gc_is_locked();
}

}  // namespace

TEST_F(GcTest, ObjectStoredByItsOwnFinaliserSurvivesAndIsNotFinalisedAgain) {
    manual();
    g_holder = words(4);
    void **obj = static_cast<void **>(gc_alloc(48, GC_ALLOC_FLAG_HAS_FINALISER));
    obj[0] = obj;
    obj[1] = reinterpret_cast<void *>(0x1234);
    void **child = words(4);  // reachable only through obj
    obj[2] = child;
    child[0] = reinterpret_cast<void *>(0x5678);
    g_fin.action = store_self;
    collect_with_roots({g_holder});
    ASSERT_EQ(g_fin.calls.size(), 1u);
    ASSERT_EQ(g_holder[1], obj);
    // Resurrected with everything it refers to, contents intact.
    EXPECT_TRUE(alive(obj));
    EXPECT_TRUE(alive(child));
    EXPECT_EQ(obj[1], reinterpret_cast<void *>(0x1234));
    EXPECT_EQ(child[0], reinterpret_cast<void *>(0x5678));
    EXPECT_FALSE(ftb_bit(obj));
    EXPECT_HEAP_CONSISTENT();
    // Its blocks are not handed out again while it is reachable.
    std::vector<void *> fresh;
    while (void *p = gc_alloc(16, 0)) {
        ASSERT_FALSE(p >= static_cast<void *>(obj) && p < static_cast<void *>(obj + 12));
        ASSERT_NE(p, static_cast<void *>(child));
        fresh.push_back(p);
    }
    for (void *p : fresh) {
        gc_free(p);
    }
    // Dropped again, it is reclaimed without a second finaliser call.
    g_holder[1] = nullptr;
    collect_with_roots({g_holder});
    EXPECT_EQ(g_fin.calls.size(), 1u);
    EXPECT_FALSE(alive(obj));
    EXPECT_FALSE(alive(child));
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, ObjectAFinaliserStoresSurvivesThoughItsOwnerIsReclaimed) {
    manual();
    g_holder = words(4);
    void **obj = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    void **child = words(8);
    void **grandchild = words(4);
    obj[0] = obj;
    obj[1] = child;
    child[5] = grandchild;
    g_fin.action = store_child;
    collect_with_roots({g_holder});
    ASSERT_EQ(g_fin.calls.size(), 1u);
    EXPECT_FALSE(alive(obj));
    EXPECT_TRUE(alive(child));
    EXPECT_TRUE(alive(grandchild));
    EXPECT_EQ(child[5], grandchild);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, ObjectAFinaliserStoresInTheStateSurvives) {
    manual();
    void **obj = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    obj[0] = obj;
    g_fin.action = store_self_in_state;
    collect_with_roots({});
    ASSERT_EQ(g_fin.calls.size(), 1u);
    EXPECT_TRUE(alive(obj));
    ZV_STATE_THREAD(dict_globals) = nullptr;
    collect_with_roots({});
    EXPECT_FALSE(alive(obj));
    EXPECT_EQ(g_fin.calls.size(), 1u);
}

TEST_F(GcTest, FinalisersRunWithTheHeapLocked) {
    manual();
    void **obj = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    obj[0] = obj;
    g_alloc_in_finaliser = reinterpret_cast<void *>(1);
    g_locked_in_finaliser = false;
    g_fin.action = try_to_allocate;
    collect_with_roots({});
    ASSERT_EQ(g_fin.calls.size(), 1u);
    EXPECT_EQ(g_alloc_in_finaliser, nullptr);
    EXPECT_TRUE(g_locked_in_finaliser);
    EXPECT_FALSE(gc_is_locked()) << "unlocked again after the collection";
    EXPECT_HEAP_CONSISTENT();
}

namespace {

size_t g_collections_seen_in_finaliser;
void collect_in_finaliser(void *) {
    size_t before = gc_collection_count();
    gc_collect();
    gc_sweep_all();
    g_collections_seen_in_finaliser += gc_collection_count() - before;
}

}  // namespace

// A finaliser that asks for a collection (gc.collect() in __del__) gets
// none: a second collection inside the running one would sweep the objects
// whose finalisers are still pending, the one running included.
TEST_F(GcTest, CollectionAskedForByAFinaliserDoesNothing) {
    manual();
    g_holder = words(4);
    void **objs[3];
    for (auto &o : objs) {
        o = static_cast<void **>(gc_alloc(32, GC_ALLOC_FLAG_HAS_FINALISER));
        o[0] = o;
        o[1] = reinterpret_cast<void *>(0x5a5a5a5a);
    }
    g_holder[1] = objs[1];  // one stays reachable
    g_collections_seen_in_finaliser = 0;
    g_fin.action = collect_in_finaliser;
    collect_with_roots({g_holder});
    ASSERT_EQ(g_fin.calls.size(), 2u);
    EXPECT_EQ(g_fin.calls[0], objs[0]);
    EXPECT_EQ(g_fin.calls[1], objs[2]);
    EXPECT_EQ(g_collections_seen_in_finaliser, 0u);
    EXPECT_FALSE(alive(objs[0]));
    EXPECT_FALSE(alive(objs[2]));
    EXPECT_TRUE(alive(objs[1]));
    EXPECT_EQ(objs[1][1], reinterpret_cast<void *>(0x5a5a5a5a));
    EXPECT_FALSE(gc_is_locked());
    EXPECT_HEAP_CONSISTENT();
    // Outside a collection both run again.
    g_fin.action = nullptr;
    size_t before = gc_collection_count();
    gc_collect();
    EXPECT_EQ(gc_collection_count(), before + 1);
}

TEST_F(GcTest, DeinitRunsEveryPendingFinaliser) {
    manual();
    void **a = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    void **b = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER));
    a[0] = a;
    b[0] = b;
    // Even an object the state still refers to: nothing is a root any more.
    ZV_STATE_THREAD(dict_locals) = reinterpret_cast<zv_obj_dict_t *>(a);
    gc_deinit();
    EXPECT_EQ(g_fin.calls.size(), 2u);
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(ZV_STATE_MEM(gc_last_free_area), nullptr);
    ZV_STATE_THREAD(dict_locals) = nullptr;
}

// ---------------------------------------------------------------------------
// Extra areas

TEST_F(GcTest, EmptyExtraAreasGoBackToTheOuterHeap) {
    manual();
    g_outer.max_new_split = 1u << 20;
    std::vector<void *> first;
    for (int i = 0; i < 496; ++i) {
        first.push_back(gc_alloc(16, 0));
    }
    void *in_second = gc_alloc(64, 0);
    ASSERT_NE(in_second, nullptr);
    ASSERT_EQ(area_count(), 2u);
    void *second_area = ZV_STATE_MEM(area).next;
    EXPECT_EQ(second_area, g_outer.given.at(0));
    size_t first_total = 496u * 16;

    // Nothing in the second area is reachable: it is given back.
    collect_with_roots(first);
    EXPECT_EQ(area_count(), 1u);
    ASSERT_EQ(g_outer.freed.size(), 1u);
    EXPECT_EQ(g_outer.freed[0], second_area);
    EXPECT_EQ(info_now().total, first_total);
    EXPECT_EQ(used_blocks(), 496u);
    EXPECT_HEAP_CONSISTENT();

    // The first area is never given back, even when empty.
    collect_with_roots({});
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(used_blocks(), 0u);
    EXPECT_EQ(g_outer.freed.size(), 1u);
    EXPECT_HEAP_CONSISTENT();
}

TEST_F(GcTest, ExtraAreaHoldingOneBlockAtItsStartStays) {
    manual();
    g_outer.max_new_split = 1u << 20;
    std::vector<void *> roots;
    for (int i = 0; i < 496; ++i) {
        roots.push_back(gc_alloc(16, 0));
    }
    void *one = gc_alloc(16, 0);
    void *more = gc_alloc(16 * 20, 0);
    zv_gc_area_t *second = ZV_STATE_MEM(area).next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(one, second->gc_pool_start);
    roots.push_back(one);
    collect_with_roots(roots);
    EXPECT_EQ(area_count(), 2u);
    EXPECT_TRUE(g_outer.freed.empty());
    EXPECT_TRUE(alive(one));
    EXPECT_FALSE(alive(more));
    EXPECT_EQ(second->gc_last_used_block, 0u);
    EXPECT_HEAP_CONSISTENT();
    roots.pop_back();
    collect_with_roots(roots);
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(g_outer.freed.size(), 1u);
}

TEST_F(GcTest, MiddleAreaIsUnlinkedAndLaterAreasKept) {
    manual();
    g_outer.max_new_split = 1u << 20;
    init_heap(512);  // 7 ATB bytes: 28 blocks
    manual();
    std::vector<void *> roots;
    for (int i = 0; i < 28; ++i) {
        roots.push_back(gc_alloc(16, 0));
    }
    // Grow twice: one large allocation per new area.
    void *in_second = gc_alloc(16 * 40, 0);
    zv_gc_area_t *second = ZV_STATE_MEM(area).next;
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(gc_get_ptr_area(in_second), second);
    size_t second_blocks = second->gc_alloc_table_byte_len * 4;
    void *in_third = gc_alloc(16 * second_blocks, 0);
    ASSERT_NE(in_third, nullptr);
    ASSERT_EQ(area_count(), 3u);
    zv_gc_area_t *third = second->next;
    ASSERT_EQ(gc_get_ptr_area(in_third), third);

    roots.push_back(in_third);
    collect_with_roots(roots);
    EXPECT_EQ(area_count(), 2u);
    EXPECT_EQ(ZV_STATE_MEM(area).next, third);
    ASSERT_EQ(g_outer.freed.size(), 1u);
    EXPECT_EQ(g_outer.freed[0], static_cast<void *>(second));
    EXPECT_TRUE(alive(in_third));
    EXPECT_HEAP_CONSISTENT();
}

// ---------------------------------------------------------------------------
// Randomised: roots only on the machine stack

namespace {

constexpr size_t kSlots = 48;

struct slot_model_t {
    size_t bytes = 0;
    uint32_t seed = 0;
    size_t child_bytes = 0;  // 0: no child
};

uint8_t pattern_byte(uint32_t seed, size_t i) { return static_cast<uint8_t>((seed * 2654435761u + i * 40503u) >> 13); }

// Fills a block with its pattern; a block with a child keeps the child's
// address in word 0 (and the child carries the pattern of seed + 1).
void fill(uint8_t *p, size_t bytes, uint32_t seed, size_t from) {
    for (size_t i = from; i < bytes; ++i) {
        p[i] = pattern_byte(seed, i);
    }
}

bool check(const uint8_t *p, size_t bytes, uint32_t seed, size_t from) {
    for (size_t i = from; i < bytes; ++i) {
        if (p[i] != pattern_byte(seed, i)) {
            return false;
        }
    }
    return true;
}

// The whole run happens in this frame: the slots array is the only place
// the blocks' addresses are kept.
__attribute__((noinline)) void run_random_stress(uint32_t rng_seed, size_t steps, size_t *allocated_blocks) {
    void *volatile slots[kSlots] = {};
    slot_model_t model[kSlots];
    std::mt19937 rng(rng_seed);
    uint32_t next_seed = 1;
    size_t failures = 0;
    for (size_t step = 0; step < steps; ++step) {
        size_t s = rng() % kSlots;
        unsigned action = rng() % 10;
        if (action < 6) {
            // Replace the slot's block (dropping the old one).
            size_t bytes = 1 + rng() % 120;
            bool with_child = bytes >= sizeof(void *) && rng() % 3 == 0;
            size_t child_bytes = 0;
            uint8_t *p = static_cast<uint8_t *>(gc_alloc(bytes, 0));
            if (p == nullptr) {
                ++failures;
                slots[s] = nullptr;
                model[s] = slot_model_t{};
                continue;
            }
            uint32_t seed = next_seed;
            next_seed += 2;
            size_t from = 0;
            if (with_child) {
                child_bytes = 1 + rng() % 60;
                // The parent is only in this frame's locals while the child
                // is allocated (which may collect).
                uint8_t *child = static_cast<uint8_t *>(gc_alloc(child_bytes, GC_ALLOC_FLAG_DO_NOT_SCAN));
                if (child != nullptr) {
                    fill(child, child_bytes, seed + 1, 0);
                    memcpy(p, &child, sizeof(child));
                    from = sizeof(void *);
                    *allocated_blocks += (child_bytes + 15) / 16;
                } else {
                    child_bytes = 0;
                }
            }
            fill(p, bytes, seed, from);
            slots[s] = p;
            model[s].bytes = bytes;
            model[s].seed = seed;
            model[s].child_bytes = child_bytes;
            *allocated_blocks += (bytes + 15) / 16;
        } else if (action < 8) {
            slots[s] = nullptr;
            model[s] = slot_model_t{};
        } else if (action == 8) {
            gc_collect();
        } else {
            // Check every live slot.
            for (size_t i = 0; i < kSlots; ++i) {
                const uint8_t *p = static_cast<const uint8_t *>(slots[i]);
                if (p == nullptr) {
                    continue;
                }
                const slot_model_t &m = model[i];
                ASSERT_GE(gc_nbytes(p), m.bytes) << "step " << step << " slot " << i;
                size_t from = 0;
                if (m.child_bytes != 0) {
                    const uint8_t *child;
                    memcpy(&child, p, sizeof(child));
                    ASSERT_GE(gc_nbytes(child), m.child_bytes) << "child of slot " << i << " reclaimed";
                    ASSERT_TRUE(check(child, m.child_bytes, m.seed + 1, 0)) << "child of slot " << i;
                    from = sizeof(void *);
                }
                ASSERT_TRUE(check(p, m.bytes, m.seed, from)) << "step " << step << " slot " << i;
            }
            const char *problem = nullptr;
            ASSERT_TRUE(gc_check_consistency(&problem)) << problem;
        }
    }
    // Far more was allocated than the heap holds, so collections must have
    // reclaimed dropped blocks; a few requests may still have failed for a
    // large block in a fragmented heap.
    EXPECT_LT(failures, steps / 50);
    for (size_t i = 0; i < kSlots; ++i) {
        slots[i] = nullptr;
    }
}

}  // namespace

TEST_F(GcTest, RandomisedAllocationWithRootsOnlyOnTheMachineStack) {
    init_heap(16384);  // 992 blocks
    size_t allocated_blocks = 0;
    size_t collections = gc_collection_count();
    run_random_stress(20240601u, 20000, &allocated_blocks);
    EXPECT_GT(allocated_blocks, 20u * 992) << "the run must recycle the heap many times";
    EXPECT_GT(gc_collection_count(), collections + 20);
    EXPECT_TRUE(g_outer.malloc_sizes.empty()) << "the outer heap gives nothing: no growth";
    // With every slot dropped and the frame gone, the heap empties.
    scrub_stack();
    gc_collect();
    EXPECT_LE(used_blocks(), 8u);
    EXPECT_HEAP_CONSISTENT();
}

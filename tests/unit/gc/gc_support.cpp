/*
 * Puts the collector on memory the tests control and undoes that after each test. SetUp saves the
 * test hooks, clears the runtime state, installs the fake outer heap and the finaliser recorder,
 * and only then creates the first area, so that growth goes through the fakes. TearDown shuts the
 * heap down while the outer heap is still in place, which lets it check that the extra areas came
 * back. g_outer and g_fin carry what the fakes saw to the test bodies.
 */
#include "gc_support.h"

#include <algorithm>

fake_outer_heap_t g_outer;
finaliser_log_t g_fin;

namespace {

// The attempt is logged even when it is refused. Rounding size + 31 down to a multiple of 16
// leaves room for the 8-byte shift: a request for 100 takes 128 bytes, 120 of them from `given`
// on.
void *fake_malloc(size_t size) {
    g_outer.malloc_sizes.push_back(size);
    if (g_outer.refuse) {
        return nullptr;
    }
    uint8_t *raw = static_cast<uint8_t *>(std::aligned_alloc(16, (size + 31) / 16 * 16));
    uint8_t *given = raw + 8;
    g_outer.given.push_back(given);
    g_outer.raw.emplace_back(given, raw);
    return given;
}

// The host block starts 8 bytes before the pointer given out, so std::free needs the address kept
// in `raw`. The entry also leaves `given`, so freeing the same block twice fails the assertion.
void fake_free(void *ptr) {
    g_outer.freed.push_back(ptr);
    auto it = std::find(g_outer.given.begin(), g_outer.given.end(), ptr);
    ASSERT_NE(it, g_outer.given.end()) << "port_free of a block the outer heap did not give";
    g_outer.given.erase(it);
    for (auto r = g_outer.raw.begin(); r != g_outer.raw.end(); ++r) {
        if (r->first == ptr) {
            std::free(r->second);
            g_outer.raw.erase(r);
            break;
        }
    }
}

size_t fake_max_new_split() { return g_outer.max_new_split; }

const gc_test_outer_heap_t fake_outer_heap = {fake_malloc, fake_free, fake_max_new_split};

void record_finaliser(void *obj) {
    g_fin.calls.push_back(obj);
    if (g_fin.action != nullptr) {
        g_fin.action(obj);
    }
}

void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

}  // namespace

void GcTest::SetUp() {
    saved_stress_ = gc_test_stress();
    saved_fail_ = gc_test_pending_failure();
    gc_test_set_stress(false);
    gc_test_fail_allocation_at(0);
    memset(&zv_state_ctx.thread, 0, sizeof(zv_state_ctx.thread));
    memset(&zv_state_ctx.vm, 0, sizeof(zv_state_ctx.vm));
    ZV_STATE_THREAD(stack_top) = static_cast<char *>(__libc_stack_end);
    ZV_STATE_THREAD(stack_limit) = 1u << 20;
    g_outer = fake_outer_heap_t{};
    gc_test_set_outer_heap(&fake_outer_heap);
    g_fin = finaliser_log_t{};
    gc_test_set_finaliser(record_finaliser);
    init_heap(kDefaultHeapBytes);
    qstr_init();
}

void GcTest::TearDown() {
    g_fin.action = nullptr;
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_TRUE(g_outer.given.empty()) << "extra areas not given back by gc_deinit";
    for (auto &r : g_outer.raw) {
        std::free(r.second);
    }
    g_outer = fake_outer_heap_t{};
    std::free(buf_);
    buf_ = nullptr;
    gc_test_set_outer_heap(nullptr);
    gc_test_set_finaliser(nullptr);
    gc_test_set_stress(saved_stress_);
    gc_test_fail_allocation_at(saved_fail_);
}

void GcTest::init_heap(size_t bytes, size_t offset) {
    if (buf_ != nullptr) {
        gc_deinit();
        std::free(buf_);
    }
    // aligned_alloc gets a multiple of 16: 8192 bytes at offset 8 take 8224, which covers the 8200
    // in use.
    buf_ = static_cast<uint8_t *>(std::aligned_alloc(16, ((bytes + offset + 15) / 16) * 16 + 16));
    ASSERT_NE(buf_, nullptr);
    heap_start_ = buf_ + offset;
    gc_init(heap_start_, heap_start_ + bytes);
}

void collect_with_roots(std::initializer_list<void *> roots) {
    gc_collect_start();
    for (void *p : roots) {
        gc_collect_ptr(p);
    }
    gc_collect_end();
}

void collect_with_roots(const std::vector<void *> &roots) {
    gc_collect_start();
    if (!roots.empty()) {
        gc_collect_root(const_cast<void **>(roots.data()), roots.size());
    }
    gc_collect_end();
}

static size_t block_index(const zv_gc_area_t *a, const void *p) {
    return static_cast<size_t>(static_cast<const uint8_t *>(p) - a->gc_pool_start) / GC_BLOCK_BYTES;
}

unsigned atb_state(const void *p) {
    zv_gc_area_t *a = gc_get_ptr_area(p);
    EXPECT_NE(a, nullptr);
    size_t b = block_index(a, p);
    // Four two-bit entries share a byte, lowest first: block 5 is bits 2 and 3 of byte 1.
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

bool ftb_bit(const void *p) {
    zv_gc_area_t *a = gc_get_ptr_area(p);
    EXPECT_NE(a, nullptr);
    size_t b = block_index(a, p);
    // One bit per block, eight to a byte: block 13 is bit 5 of byte 1.
    return (a->gc_finaliser_table_start[b / 8] >> (b % 8)) & 1;
}

bool ctb_bit(const void *p) {
    zv_gc_area_t *a = gc_get_ptr_area(p);
    EXPECT_NE(a, nullptr);
    size_t b = block_index(a, p);
    return (a->gc_collect_table_start[b / 8] >> (b % 8)) & 1;
}

// noinline gives the array its own frame below the caller's, and volatile keeps the writes
// although nothing reads them.
__attribute__((noinline)) void scrub_stack() {
    volatile uint8_t area[32768];
    for (size_t i = 0; i < sizeof(area); ++i) {
        area[i] = 0;
    }
}

std::string exception_text(zv_obj_t exc) {
    std::string text;
    zv_print_t sink{&text, append_to_string};
    zv_obj_print_helper(&sink, exc, PRINT_STR);
    return text;
}

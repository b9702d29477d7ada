// The end of a run: after the one teardown path nothing static refers to
// the dead heap, the interrupt paths do nothing, and a new run over a heap
// at the same address (filled with garbage first) behaves as the first.
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runstate.h"
#include "py/state.h"
#include "py/vm.h"
#include "run_fixture.h"

extern "C" char __data_start[];
extern "C" char _end[];

namespace {

// A root and a reset declared in this file, as a module outside py/ does.
zv_obj_t g_rooted[2];
ZV_REGISTER_ROOT(g_rooted, 2);
size_t g_resets = 0;
void count_reset(void) { ++g_resets; }
ZV_RUN_END_RESET(count_reset);

struct Range {
    uintptr_t lo, hi;
};

// Every area of the current heap (the first one and those it grew into).
std::vector<Range> heap_areas() {
    std::vector<Range> areas;
    for (zv_gc_area_t *a = &ZV_STATE_MEM(area); a != nullptr; a = a->next) {
        areas.push_back({reinterpret_cast<uintptr_t>(a->gc_alloc_table_start),
                         reinterpret_cast<uintptr_t>(a->gc_pool_end)});
    }
    return areas;
}

// The words of the program's writable data (every static of the firmware
// and of this test) that hold an address inside one of the ranges, named by
// the symbol they belong to.
// (It reads between globals too: the sanitizer build keeps guard bytes there.)
__attribute__((no_sanitize_address)) std::vector<std::string> static_words_into(const std::vector<Range> &ranges) {
    std::vector<std::string> found;
    for (uintptr_t *w = reinterpret_cast<uintptr_t *>(__data_start); w < reinterpret_cast<uintptr_t *>(_end); ++w) {
        for (const Range &r : ranges) {
            if (*w >= r.lo && *w < r.hi) {
                Dl_info info{};
                dladdr(w, &info);
                char text[160];
                snprintf(text, sizeof(text), "%p (%s+%zu) = %#zx", static_cast<void *>(w),
                         info.dli_sname != nullptr ? info.dli_sname : "?",
                         info.dli_saddr != nullptr ? static_cast<size_t>(reinterpret_cast<char *>(w) -
                                                                         static_cast<char *>(info.dli_saddr))
                                                   : 0u,
                         static_cast<size_t>(*w));
                found.push_back(text);
            }
        }
    }
    return found;
}

// A program that fills every cache and state slot the run keeps: names
// found missing in the globals (built-ins), the last-probe memo and the
// side index of a big str-keyed dict, native methods, run-time interned
// names, sys.modules and sys.path, an exception with a traceback, a
// generator closed by GeneratorExit, and the KeyboardInterrupt and
// ReloadException that another thread publishes while it spins.
const char *const kFillProgram =
    "import sys, collections\n"
    "d = {}\n"
    "for i in range(400):\n"
    "    d['key%d' % i] = i\n"
    "t = 0\n"
    "for r in range(3):\n"
    "    for i in range(400):\n"
    "        k = 'key%d' % i\n"
    "        d[k] = d.get(k, 0) + 1\n"
    "        t += len(k) + d[k]\n"
    "print(t, len(d), d.get('nokey'))\n"
    "names = [''.join(['n', str(i)]) for i in range(50)]\n"
    "class C: pass\n"
    "c = C()\n"
    "for n in names: setattr(c, n, n)\n"
    "print(getattr(c, names[7]), sorted(c.__dict__)[:3])\n"
    "words = 'a b c'.split()\n"
    "words.append('d')\n"
    "print(words, '-'.join(words), sys.path, sorted(sys.modules))\n"
    "def deep(n):\n"
    "    if n == 0: raise ValueError('deep')\n"
    "    deep(n - 1)\n"
    "try:\n"
    "    deep(5)\n"
    "except ValueError as e:\n"
    "    kept = e\n"
    "def gen():\n"
    "    try:\n"
    "        yield 1\n"
    "    finally:\n"
    "        print('closed')\n"
    "g = gen(); next(g); g.close()\n"
    "def spin():\n"
    "    while True: pass\n"
    "try:\n"
    "    print('spinning')\n"
    "    spin()\n"
    "except KeyboardInterrupt as e:\n"
    "    ki = e\n"
    "    print('interrupted', type(e).__name__)\n"
    "try:\n"
    "    print('spinning')\n"
    "    spin()\n"
    "except ReloadException as e:\n"
    "    rl = e\n"
    "    print('reload', type(e).__name__)\n"
    "print(collections.OrderedDict(a=1))\n";

// Runs the fill program while a thread publishes a KeyboardInterrupt and
// then a ReloadException for the two spins to catch.
std::string run_fill_program() {
    int base = RunFixture::spins();
    std::thread publisher([base] {
        auto wait_for = [](int n) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (RunFixture::spins() < n && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        wait_for(base + 1);
        zv_sched_keyboard_interrupt();
        wait_for(base + 2);
        zv_sched_reload();
    });
    std::string text = RunFixture::run_source(kFillProgram);
    publisher.join();
    return text;
}

using RunEnd = RunFixture;

TEST_F(RunEnd, NothingStaticPointsIntoTheDeadHeapAndTheNextRunIsTheSame) {
    uintptr_t heap_at = reinterpret_cast<uintptr_t>(vm_heap_start());
    std::string first = run_fill_program();
    EXPECT_NE(first.find("interrupted KeyboardInterrupt"), std::string::npos) << first;
    EXPECT_NE(first.find("reload ReloadException"), std::string::npos) << first;
    EXPECT_EQ(first.find('!'), std::string::npos) << first;
    // The preallocated exceptions carry heap tracebacks now.
    EXPECT_TRUE(gc_ptr_on_heap(ZV_STATE_VM(zv_kbd_exception_obj).traceback));
    EXPECT_TRUE(gc_ptr_on_heap(ZV_STATE_VM(zv_reload_exception_obj).traceback));

    // The emergency records, as an exception raised with the heap locked
    // leaves them: the exception object and its traceback record are the
    // static ones, the traceback's entries (added once the heap is free
    // again) are on the heap.
    gc_lock();
    zv_obj_t emergency = zv_obj_new_exception(&zv_type_ValueError);
    gc_unlock();
    ASSERT_EQ(emergency, ZV_OBJ_FROM_PTR(&ZV_STATE_VM(zv_emergency_exception_obj)));
    gc_lock();
    zv_obj_exception_add_traceback(emergency, qstr_from_str("<run>"), 1, 0);
    gc_unlock();
    zv_obj_exception_add_traceback(emergency, qstr_from_str("<run>"), 2, 0);
    ASSERT_EQ(ZV_STATE_VM(zv_emergency_exception_obj).traceback, &ZV_STATE_VM(zv_emergency_traceback_obj));
    EXPECT_TRUE(gc_ptr_on_heap(ZV_STATE_VM(zv_emergency_traceback_obj).data));

    std::vector<Range> dead = heap_areas();
    size_t ends = zv_run_end_count();
    size_t resets = g_resets;
    cleanup_after_vm(ZV_OBJ_NULL);
    EXPECT_EQ(zv_run_end_count(), ends + 1);
    EXPECT_EQ(g_resets, resets + 1) << "a reset declared outside py/ runs at the run's end";
    EXPECT_FALSE(gc_alloc_possible());

    std::vector<std::string> stale = static_words_into(dead);
    EXPECT_TRUE(stale.empty()) << "static words into the dead heap:\n" << [&] {
        std::string s;
        for (const std::string &w : stale) s += "  " + w + "\n";
        return s;
    }();
    for (const zv_run_root_t *r = zv_run_roots_begin(); r != zv_run_roots_end(); ++r) {
        for (size_t i = 0; i < r->n_words; ++i) {
            EXPECT_EQ(static_cast<void **>(r->slots)[i], nullptr) << "registered root not cleared";
        }
    }
    // Between runs the interned strings are the constant ones alone.
    EXPECT_EQ(qstr_find_strn("key7", 4), 0u);
    EXPECT_EQ(qstr_find_strn("append", 6), static_cast<qstr>(ZV_QSTR_append));

    // The same address again, its old contents overwritten with words that
    // look like pointers into it (all but the outer heap's own bookkeeping
    // at the block's two ends).
    for (const Range &r : dead) {
        for (uintptr_t *w = reinterpret_cast<uintptr_t *>(r.lo + 16); w < reinterpret_cast<uintptr_t *>(r.hi - 16);
             ++w) {
            *w = r.lo + ((reinterpret_cast<uintptr_t>(w) * 2654435761u) % (r.hi - r.lo) & ~uintptr_t{15});
        }
    }
    start();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(vm_heap_start()), heap_at) << "the next run's heap is at the same address";
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL);
    EXPECT_EQ(run_fill_program(), first);
}

TEST_F(RunEnd, InterruptAndReloadDoNothingOutsideARun) {
    cleanup_after_vm(ZV_OBJ_NULL);
    for (int i = 0; i < 2; ++i) {
        zv_sched_keyboard_interrupt();
        zv_sched_reload();
        EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_NULL) << "nothing to interrupt between runs";
        EXPECT_EQ(ZV_STATE_VM(zv_kbd_exception), ZV_OBJ_NULL);
        EXPECT_EQ(ZV_STATE_VM(zv_reload_exception), ZV_OBJ_NULL);
        // A second teardown without a run is harmless.
        cleanup_after_vm(ZV_OBJ_NULL);
    }
    start();
    EXPECT_EQ(run_source("print('clean start')\n"), "clean start\n");
    // Inside a run the interrupt is published, with the static object.
    zv_sched_keyboard_interrupt();
    EXPECT_EQ(ZV_STATE_THREAD(zv_pending_exception), ZV_OBJ_FROM_PTR(&ZV_STATE_VM(zv_kbd_exception_obj)));
    EXPECT_FALSE(gc_ptr_on_heap(ZV_OBJ_TO_PTR<void>(ZV_STATE_THREAD(zv_pending_exception))));
    std::string text = run_source("for i in range(10): pass\nprint('not reached')\n");
    const std::string tail = "KeyboardInterrupt: \n!512";
    EXPECT_TRUE(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        << text;
}

TEST_F(RunEnd, RegisteredRootsKeepObjectsAliveAndAreClearedAtTheEnd) {
    zv_obj_t items[] = {zv_obj_new_small_int(7), zv_obj_new_small_int(8)};
    g_rooted[1] = zv_obj_new_list(2, items);
    void *rooted = ZV_OBJ_TO_PTR<void>(g_rooted[1]);
    gc_collect();
    EXPECT_GT(gc_nbytes(rooted), 0u);
    std::string text = run_source(
        "x = [[i] * 8 for i in range(200)]\n"
        "print(len(x))\n");
    EXPECT_EQ(text, "200\n");
    gc_collect();
    ASSERT_GT(gc_nbytes(rooted), 0u) << "a registered root keeps its object alive";
    zv_obj_t kept = g_rooted[1];
    size_t len;
    zv_obj_t *kept_items;
    zv_obj_get_array(kept, &len, &kept_items);
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(kept_items[0], items[0]);
    EXPECT_EQ(kept_items[1], items[1]);
    cleanup_after_vm(ZV_OBJ_NULL);
    EXPECT_EQ(g_rooted[0], ZV_OBJ_NULL);
    EXPECT_EQ(g_rooted[1], ZV_OBJ_NULL) << "a registered root is cleared at the run's end";
}

TEST_F(RunEnd, TheBoardsStartTakesTheDefaultsAndTheBoardsPath) {
    cleanup_after_vm(ZV_OBJ_NULL);
    start_zv(SAFE_MODE_NONE);
    ASSERT_TRUE(vm_is_running());
    gc_info_t info;
    gc_info(&info);
    // The first area of 8192 bytes (its tables take the rest) and a Python
    // stack of 2048 bytes.
    EXPECT_EQ(info.total, 64u * ((8192 - 1) * 8 / 528));
    EXPECT_EQ(ZV_STATE_THREAD(pystack_end) - ZV_STATE_THREAD(pystack_start), 2048);
    EXPECT_EQ(run_source("import sys\nprint(sys.path, sys.argv, sys.modules)\n"), "['', '/', '/lib'] [] {}\n");
    cleanup_after_vm(ZV_OBJ_NULL);
    EXPECT_FALSE(vm_is_running());
    EXPECT_EQ(vm_heap_start(), nullptr);
    EXPECT_EQ(ZV_STATE_THREAD(pystack_start), nullptr);
}

}  // namespace

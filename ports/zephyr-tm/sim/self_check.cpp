// The built-in self-check the simulated board runs until the run cycle
// exists. It brings the layers up in the order the firmware will (kernel
// tick, outer heap, Python stack and collected heap, interned strings) and
// exercises each once, printing one line per check to the console.
#include "ports/zephyr-tm/sim/self_check.h"

#include <zephyr/kernel.h>

#include <cstring>

#include "ports/zephyr-tm/supervisor/port.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vstr.h"

// Outcomes go through report(), which prints them and counts the failures that decide the exit
// status, so a failed check does not by itself stop the later ones. The timer handler and
// check_tick share two volatile variables. The outer heap is set up before the interpreter checks,
// which build an interpreter in two blocks taken from it and tear it down again.
static int failures;

static void report(const char *what, bool ok) {
    zv_printf(&zv_plat_print, "%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += !ok;
}

static volatile uint32_t tick_count;
// The handler only ANDs into this, so one call outside interrupt context leaves it false for good.
// With no calls it stays true, so check_tick also needs a minimum count.
static volatile bool tick_in_isr = true;

static void tick_handler(struct k_timer *timer) {
    (void)timer;
    tick_count = tick_count + 1;
    tick_in_isr = tick_in_isr && k_is_in_isr();
}

static bool check_tick(void) {
    struct k_timer timer;
    k_timer_init(&timer, tick_handler, nullptr);
    tick_count = 0;
    int64_t start = k_uptime_ticks();
    k_timer_start(&timer, K_TICKS(10), K_TICKS(10));
    k_msleep(200);
    // The timer lives in this stack frame: left running, the kernel would go on using it after the
    // return.
    k_timer_stop(&timer);
    int64_t elapsed = k_uptime_ticks() - start;
    // At ten ticks a call, the 2000 ticks of 200 ms should give 200 calls; 100 to 260 are
    // accepted.
    uint32_t calls = tick_count;
    // About one call per millisecond over the 200 ms, all in interrupt context.
    return tick_in_isr && elapsed >= 2000 && calls >= 100 && calls <= 260;
}

static bool printed_equals(zv_obj_t o, zv_print_kind_t kind, const char *expect) {
    vstr_t out;
    zv_print_t print;
    vstr_init_print(&out, 16, &print);
    zv_obj_print_helper(&print, o, kind);
    bool same = out.len == strlen(expect) && memcmp(out.buf, expect, out.len) == 0;
    vstr_clear(&out);
    return same;
}

static void check_interpreter_core(void) {
    // A run's memory comes from the outer heap, as the run cycle will take it.
    const size_t heap_size = 32 * 1024;
    uint8_t *heap = static_cast<uint8_t *>(port_malloc(heap_size, false));
    uint8_t *pystack = static_cast<uint8_t *>(port_malloc(ZV_PYSTACK_DEFAULT_SIZE, false));
    report("outer heap gives the run's heap and Python stack", heap != nullptr && pystack != nullptr);
    if (heap == nullptr || pystack == nullptr) {
        return;
    }
    zv_stack_set_top(reinterpret_cast<void *>(port_stack_get_top()));
    // The limit is a byte count, the stack's size less a margin, not an address.
    zv_stack_set_limit(port_stack_get_top() - port_stack_get_limit() - ZV_STACK_CHECK_MARGIN);
    zv_pystack_init(pystack, pystack + ZV_PYSTACK_DEFAULT_SIZE);
    gc_init(heap, heap + heap_size);
    qstr_init();

    // A name that is not built in gets a number from ZV_QSTR_number_of up, and interning it again
    // must give the same number.
    qstr q = qstr_from_str("self_check_name");
    report("interned strings: constant and run-time names",
           qstr_find_strn("print", 5) == ZV_QSTR_print && q >= ZV_QSTR_number_of &&
               qstr_from_str("self_check_name") == q);

    zv_obj_t items[] = {zv_obj_new_small_int(1), zv_obj_new_float(0.5f),
                        zv_obj_new_str("x", 1), zv_obj_new_int_from_ll(1ll << 40)};
    zv_obj_t list = zv_obj_new_list(4, items);
    report("objects print", printed_equals(list, PRINT_REPR, "[1, 0.5, 'x', 1099511627776]"));

    // Only this function's locals refer to the list, so it survives only if the collection finds
    // references on the C stack or in registers.
    gc_collect();
    gc_info_t info;
    gc_info(&info);
    report("collection keeps reachable objects",
           printed_equals(list, PRINT_REPR, "[1, 0.5, 'x', 1099511627776]") && info.used > 0);

    nlr_buf_t nlr;
    volatile bool caught = false;
    // Index 9 in a four-item list raises, and nlr_push then returns a second time, non-zero.
    // nlr_pop is reached only if nothing was raised.
    if (nlr_push(&nlr) == 0) {
        zv_get_index(&zv_type_list, 4, zv_obj_new_small_int(9), false);
        nlr_pop();
    } else {
        caught = printed_equals(ZV_OBJ_FROM_PTR(nlr.ret_val), PRINT_EXC, "IndexError: index out of range");
    }
    report("exceptions are raised and caught", caught);

    // The interpreter is shut down before the blocks it lives in go back to the outer heap.
    gc_deinit();
    zv_run_end();
    port_free(pystack);
    port_free(heap);
}

int tamarlin_self_check(void) {
    zv_stack_ctrl_init();
    zv_printf(&zv_plat_print, "tamarlin simulated board: self-check\n");
    report("kernel tick runs every millisecond in interrupt context", check_tick());
    port_heap_init();
    check_interpreter_core();
    zv_printf(&zv_plat_print, failures ? "self-check failed\n" : "self-check passed\n");
    return failures ? 1 : 0;
}

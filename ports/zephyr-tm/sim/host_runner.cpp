// The host runner: `tamarlin run FILE.py` and `tamarlin -c CODE`.
//
// One fresh interpreter per run, set up as a program run on the board sets
// it up: the Python stack and the first heap area come from the outer heap
// (8192 and 2048 bytes unless --heap and --pystack say otherwise), the heap
// grows in further outer-heap blocks, and everything is given back at the
// end. Standard output is uncooked; the traceback of an uncaught exception
// goes to standard error. SIGINT raises KeyboardInterrupt through the
// pending-exception slot, as the console's interrupt character does.
#include "ports/zephyr-tm/sim/host_runner.h"

#include <sys/mman.h>
#include <zephyr_sim/kernel_sim.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-tm/supervisor/port.h"
#include "py/bcverify.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/gc_test.h"
#include "py/modbuiltins.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vm.h"
#include "shared/runtime/pyexec.h"

namespace {

constexpr size_t kDefaultHeap = 8192;
constexpr size_t kDefaultPystack = ZV_PYSTACK_DEFAULT_SIZE;

void stdout_write(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

void stderr_sink(void *data, const char *str, size_t len) {
    (void)data;
    fflush(stdout);
    fwrite(str, 1, len, stderr);
}
const zv_print_t stderr_print = {nullptr, stderr_sink};

// input() reads a line of the process's standard input.
int stdin_read_line(vstr_t *line) {
    fflush(stdout);
    for (int c; (c = getchar()) != EOF;) {
        if (c == '\n') {
            return ZV_INPUT_LINE;
        }
        vstr_add_byte(line, static_cast<uint8_t>(c));
    }
    return ZV_INPUT_END;
}

// --verify: every module compiled in this run goes through the static
// verifier before it runs; a rejected one stops the run with status 3.
void verify_module(const zv_raw_code_t *rc, const zv_module_context_t *context) {
    zv_bc_verify_result_t result;
    const zv_raw_code_t *failed = nullptr;
    if (!zv_raw_code_verify(rc, &context->constants, &result, &failed)) {
        fflush(stdout);
        fprintf(stderr, "verify: %s at offset %zu\n", zv_bc_verify_error_text(result.error),
                static_cast<size_t>(result.offset));
        exit(3);
    }
}

void on_sigint(int) {
    zv_sched_keyboard_interrupt();
}

int usage(const char *prog) {
    fprintf(stderr,
            "usage: %s run FILE.py [OPTIONS]\n"
            "       %s -c CODE     [OPTIONS]\n"
            "options: --heap BYTES --pystack BYTES --ram BYTES   memory settings\n"
            "         --verify        run the bytecode verifier over every compiled module\n"
            "         --check-heap    check the heap's tables when the program ends\n"
            "         --oom-at N      make the program's N-th heap allocation fail\n"
            "         --count-allocs  report the program's heap allocations on stderr\n",
            prog, prog);
    return 2;
}

bool parse_size(const char *text, size_t *out) {
    char *end;
    unsigned long long v = strtoull(text, &end, 0);
    if (*text == '\0' || *end != '\0' || v == 0 || v > 0x10000000ull) {
        return false;
    }
    *out = static_cast<size_t>(v);
    return true;
}

// The whole file, NUL-terminated, in host memory (the runner reads the
// host's files; the board reads its drive).
char *read_file(const char *path, size_t *len) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return nullptr;
    }
    size_t cap = 4096, n = 0;
    char *buf = static_cast<char *>(malloc(cap));
    for (;;) {
        if (n + 1 >= cap) {
            cap *= 2;
            buf = static_cast<char *>(realloc(buf, cap));
        }
        size_t got = fread(buf + n, 1, cap - n - 1, f);
        if (got == 0) {
            break;
        }
        n += got;
    }
    fclose(f);
    buf[n] = '\0';
    *len = n;
    return buf;
}

}  // namespace

int tamarlin_host_run(int argc, char **argv) {
    const char *prog = argv[0];
    const char *path = nullptr;
    const char *code = nullptr;
    size_t heap_size = kDefaultHeap;
    size_t pystack_size = kDefaultPystack;
    size_t ram_size = 0;
    size_t oom_at = 0;
    bool check_heap = false;
    bool count_allocs = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(a, "run") == 0 && has_value && path == nullptr && code == nullptr) {
            path = argv[++i];
        } else if (strcmp(a, "-c") == 0 && has_value && path == nullptr && code == nullptr) {
            code = argv[++i];
        } else if (strcmp(a, "--heap") == 0 && has_value) {
            if (!parse_size(argv[++i], &heap_size)) {
                return usage(prog);
            }
        } else if (strcmp(a, "--pystack") == 0 && has_value) {
            if (!parse_size(argv[++i], &pystack_size)) {
                return usage(prog);
            }
        } else if (strcmp(a, "--verify") == 0) {
            zv_compile_check_hook = verify_module;
        } else if (strcmp(a, "--check-heap") == 0) {
            check_heap = true;
        } else if (strcmp(a, "--count-allocs") == 0) {
            count_allocs = true;
        } else if (strcmp(a, "--oom-at") == 0 && has_value) {
            if (!parse_size(argv[++i], &oom_at)) {
                return usage(prog);
            }
        } else if (strcmp(a, "--ram") == 0 && has_value) {
            if (!parse_size(argv[++i], &ram_size)) {
                return usage(prog);
            }
        } else {
            return usage(prog);
        }
    }
    if (path == nullptr && code == nullptr) {
        return usage(prog);
    }

    size_t text_len = 0;
    char *text = nullptr;
    if (path != nullptr) {
        text = read_file(path, &text_len);
        if (text == nullptr) {
            fprintf(stderr, "%s: can't open file '%s'\n", prog, path);
            return 2;
        }
    }

    // The kernel log is the board's diagnostics channel, not the program's
    // output: dropped unless TAMARLIN_KLOG names a file for it.
    if (getenv("TAMARLIN_KLOG") == nullptr) {
        zsim_klog_discard();
    }
    zv_stack_ctrl_init();
    if (ram_size != 0) {
        // A RAM range of the requested size instead of the board's.
        void *ram = mmap(nullptr, ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (ram == MAP_FAILED) {
            fprintf(stderr, "%s: can't map %zu bytes of RAM\n", prog, ram_size);
            return 2;
        }
        port_heap_add_region(ram, static_cast<uint8_t *>(ram) + ram_size);
    } else {
        port_heap_init();
    }
    uint8_t *pystack = static_cast<uint8_t *>(port_malloc(pystack_size, false));
    uint8_t *heap = static_cast<uint8_t *>(port_malloc(heap_size, false));
    if (pystack == nullptr || heap == nullptr) {
        fprintf(stderr, "%s: the outer heap can't give %zu + %zu bytes\n", prog, heap_size, pystack_size);
        return 2;
    }
    zv_stack_set_top(reinterpret_cast<void *>(port_stack_get_top()));
    zv_stack_set_limit(port_stack_get_top() - port_stack_get_limit() - ZV_STACK_CHECK_MARGIN);
    zv_pystack_init(pystack, pystack + pystack_size);
    gc_init(heap, heap + heap_size);
    zv_init();

    zv_sys_stdout_set_writer(stdout_write);
    zv_builtin_input_set_reader(stdin_read_line);
    pyexec_error_print = &stderr_print;
    signal(SIGINT, on_sigint);

    // The source name is interned before the program's allocations count
    // (outside any handler: start-up memory, like zv_init's).
    qstr source_name = code != nullptr ? static_cast<qstr>(ZV_QSTR__lt_string_gt_) : qstr_from_str(path);

    // Allocations are counted, and the injected failure armed, from here:
    // the interpreter's own start-up is not part of the program.
    size_t allocs_before = gc_test_allocation_count();
    if (oom_at != 0) {
        gc_test_fail_allocation_at(oom_at);
    }

    pyexec_result_t result;
    int ret;
    if (code != nullptr) {
        ret = pyexec_str(code, strlen(code), source_name, ZV_PARSE_FILE_INPUT, &result);
    } else {
        ret = pyexec_str(text, text_len, source_name, ZV_PARSE_FILE_INPUT, &result);
    }
    fflush(stdout);
    gc_test_fail_allocation_at(0);
    if (count_allocs) {
        fprintf(stderr, "allocations: %zu\n", gc_test_allocation_count() - allocs_before);
    }
    const char *heap_problem = nullptr;
    bool heap_broken = check_heap && !gc_check_consistency(&heap_problem);
    if (heap_broken) {
        fprintf(stderr, "heap check: %s\n", heap_problem);
    }

    signal(SIGINT, SIG_DFL);
    zv_sys_stdout_set_writer(nullptr);
    zv_builtin_input_set_reader(nullptr);
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    free(text);

    if (heap_broken) {
        return 4;
    }
    if (ret & PYEXEC_RESULT_SOFT_RESET) {
        return ret & 0xff;
    }
    return ret == 0 ? 0 : 1;
}

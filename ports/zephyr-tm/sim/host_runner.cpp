// The host runner: `tamarlin run FILE.py [FILE.py ...]` and `tamarlin -c CODE`.
//
// One fresh interpreter per program, set up and torn down by the same pair
// as a program run on the board (supervisor/vm_run.h): the Python stack and
// the first heap area come from the outer heap (8192 and 2048 bytes unless
// --heap and --pystack say otherwise), the heap grows in further outer-heap
// blocks, and everything is given back at the end. Several programs run
// back to back in one process, each over a fresh heap, as boot.py, code.py
// and the REPL do on the board. Standard output is uncooked; the traceback
// of an uncaught exception goes to standard error. SIGINT raises
// KeyboardInterrupt through the pending-exception slot, as the console's
// interrupt character does, and SIGUSR1 is a reload request; both handlers
// stay installed for the whole process, between runs and after the last.
#include "ports/zephyr-tm/sim/host_runner.h"

#include <sys/mman.h>
#include <unistd.h>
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
#include "supervisor/vm_run.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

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

// A reload request, as the drive's writes or supervisor.reload() make one.
void on_sigusr1(int) {
    zv_sched_reload();
}

int usage(const char *prog) {
    fprintf(stderr,
            "usage: %s run FILE.py [FILE.py ...] [OPTIONS]\n"
            "       %s -c CODE     [OPTIONS]\n"
            "options: --heap BYTES --pystack BYTES --ram BYTES   memory settings\n"
            "         --verify        run the bytecode verifier over every compiled module\n"
            "         --check-heap    check the heap's tables when the program ends\n"
            "         --oom-at N      make the program's N-th heap allocation fail\n"
            "         --count-allocs  report the program's heap allocations on stderr\n"
            "         --signal-between-runs  raise SIGINT and SIGUSR1 before the first run,\n"
            "                         between runs and after the last one\n"
            "Several files run back to back, each over a fresh heap; every run's output on\n"
            "stdout and stderr is then framed by lines \"\\x1erun N FILE\" and\n"
            "\"\\x1eend N status S heap ADDRESS\".\n",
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


struct run_options_t {
    size_t heap_size = kDefaultHeap;
    size_t pystack_size = kDefaultPystack;
    size_t oom_at = 0;
    bool check_heap = false;
    bool count_allocs = false;
};

// The exit status of one run (as the process's for a single run).
int run_program(const char *prog, const char *path, const char *code, const run_options_t &opt, void **heap_at) {
    size_t text_len = 0;
    char *text = nullptr;
    if (path != nullptr) {
        text = read_file(path, &text_len);
        if (text == nullptr) {
            fprintf(stderr, "%s: can't open file '%s'\n", prog, path);
            return 2;
        }
    }
    if (!start_zv_with_sizes(opt.heap_size, opt.pystack_size)) {
        fprintf(stderr, "%s: the outer heap can't give %zu + %zu bytes\n", prog, opt.heap_size, opt.pystack_size);
        free(text);
        return 2;
    }
    *heap_at = vm_heap_start();
    zv_sys_stdout_set_writer(stdout_write);
    zv_builtin_input_set_reader(stdin_read_line);
    pyexec_error_print = &stderr_print;

    // The source name is interned before the program's allocations count
    // (outside any handler: start-up memory, like zv_init's).
    qstr source_name = code != nullptr ? static_cast<qstr>(ZV_QSTR__lt_string_gt_) : qstr_from_str(path);

    // Allocations are counted, and the injected failure armed, from here:
    // the interpreter's own start-up is not part of the program.
    size_t allocs_before = gc_test_allocation_count();
    if (opt.oom_at != 0) {
        gc_test_fail_allocation_at(opt.oom_at);
    }

    // pyexec fills in the exception only when one ended the program.
    pyexec_result_t result{};
    result.exception = ZV_OBJ_NULL;
    int ret;
    if (code != nullptr) {
        ret = pyexec_str(code, strlen(code), source_name, ZV_PARSE_FILE_INPUT, &result);
    } else {
        ret = pyexec_str(text, text_len, source_name, ZV_PARSE_FILE_INPUT, &result);
    }
    fflush(stdout);
    gc_test_fail_allocation_at(0);
    if (opt.count_allocs) {
        fprintf(stderr, "allocations: %zu\n", gc_test_allocation_count() - allocs_before);
    }
    const char *heap_problem = nullptr;
    bool heap_broken = opt.check_heap && !gc_check_consistency(&heap_problem);
    if (heap_broken) {
        fprintf(stderr, "heap check: %s\n", heap_problem);
    }

    zv_sys_stdout_set_writer(nullptr);
    zv_builtin_input_set_reader(nullptr);
    cleanup_after_vm(result.exception);
    free(text);

    if (heap_broken) {
        return 4;
    }
    if (ret & PYEXEC_RESULT_SOFT_RESET) {
        return ret & 0xff;
    }
    return ret == 0 ? 0 : 1;
}

// --signal-between-runs: what the console's interrupt character and a
// reload request do while no run is in progress. The last run's blocks are
// marked unaddressable meanwhile in the sanitizer build, so that a write
// into the torn-down heap is reported.
void deliver_signals_outside_run(void *heap, size_t heap_size) {
#if defined(__SANITIZE_ADDRESS__)
    if (heap != nullptr) {
        ASAN_POISON_MEMORY_REGION(heap, heap_size);
    }
#endif
    raise(SIGINT);
    raise(SIGUSR1);
#if defined(__SANITIZE_ADDRESS__)
    if (heap != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(heap, heap_size);
    }
#endif
    (void)heap;
    (void)heap_size;
}

// Frames each run's output on both streams, so that a test can split it.
void mark_runs(const char *text) {
    fflush(stdout);
    fputs(text, stdout);
    fflush(stdout);
    fputs(text, stderr);
}

}  // namespace

namespace {

// The runner proper, over the caller's array of program paths (room for
// argc of them).
int host_run(int argc, char **argv, const char **paths) {
    const char *prog = argv[0];
    size_t n_paths = 0;
    const char *code = nullptr;
    size_t ram_size = 0;
    bool signal_between = false;
    run_options_t opt;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (strcmp(a, "run") == 0 && has_value && n_paths == 0 && code == nullptr) {
            // One file or more, up to the next option.
            while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) {
                paths[n_paths++] = argv[++i];
            }
            if (n_paths == 0) {
                return usage(prog);
            }
        } else if (strcmp(a, "-c") == 0 && has_value && n_paths == 0 && code == nullptr) {
            code = argv[++i];
        } else if (strcmp(a, "--heap") == 0 && has_value) {
            if (!parse_size(argv[++i], &opt.heap_size)) {
                return usage(prog);
            }
        } else if (strcmp(a, "--pystack") == 0 && has_value) {
            if (!parse_size(argv[++i], &opt.pystack_size)) {
                return usage(prog);
            }
        } else if (strcmp(a, "--verify") == 0) {
            zv_compile_check_hook = verify_module;
        } else if (strcmp(a, "--check-heap") == 0) {
            opt.check_heap = true;
        } else if (strcmp(a, "--count-allocs") == 0) {
            opt.count_allocs = true;
        } else if (strcmp(a, "--signal-between-runs") == 0) {
            signal_between = true;
        } else if (strcmp(a, "--oom-at") == 0 && has_value) {
            if (!parse_size(argv[++i], &opt.oom_at)) {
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
    if (n_paths == 0 && code == nullptr) {
        return usage(prog);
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
    // Installed for good: the console's interrupt routine and the USB
    // thread go on between runs too.
    signal(SIGINT, on_sigint);
    signal(SIGUSR1, on_sigusr1);
    if (signal_between) {
        deliver_signals_outside_run(nullptr, 0);
    }

    bool framed = n_paths > 1;
    size_t n_runs = code != nullptr ? 1 : n_paths;
    int status = 0;
    char line[512];
    for (size_t run = 0; run < n_runs; ++run) {
        const char *path = code != nullptr ? nullptr : paths[run];
        if (framed) {
            snprintf(line, sizeof(line), "\x1erun %zu %s\n", run + 1, path);
            mark_runs(line);
        }
        void *heap_at = nullptr;
        status = run_program(prog, path, code, opt, &heap_at);
        if (framed) {
            snprintf(line, sizeof(line), "\x1e" "end %zu status %d heap %p\n", run + 1, status, heap_at);
            mark_runs(line);
        }
        if (signal_between) {
            deliver_signals_outside_run(heap_at, opt.heap_size);
        }
    }
    return status;
}

}  // namespace

int tamarlin_host_run(int argc, char **argv) {
    const char **paths = static_cast<const char **>(calloc(static_cast<size_t>(argc), sizeof(char *)));
    int status = host_run(argc, argv, paths);
    free(paths);
    return status;
}

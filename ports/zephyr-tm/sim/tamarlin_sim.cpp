// The simulated board's process entry.
//
// Until the run cycle exists, `tamarlin` boots the platform and runs a
// built-in self-check of the layers that stand: the kernel services, the
// outer heap, the collected heap, interned strings, objects, exceptions and
// non-local return.
#include <cstdio>
#include <cstring>

#include "ports/zephyr-tm/sim/self_check.h"

static int usage(const char *prog) {
    fprintf(stderr,
            "usage: %s [--self-check]\n"
            "  Boots the simulated board. The run cycle (boot.py, code.py, REPL) is\n"
            "  not built yet, so booting runs the built-in self-check.\n",
            prog);
    return 2;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--self-check") != 0) {
            return usage(argv[0]);
        }
    }
    return tamarlin_self_check();
}

// The simulated board's process entry.
//
// `tamarlin run FILE.py` and `tamarlin -c CODE` are the host runner. Until
// the run cycle exists, `tamarlin` alone (or `--self-check`) boots the
// platform and runs a built-in self-check of the layers that stand.
#include <cstdio>
#include <cstring>

#include "ports/zephyr-tm/sim/host_runner.h"
#include "ports/zephyr-tm/sim/self_check.h"

int main(int argc, char **argv) {
    if (argc == 1 || (argc == 2 && strcmp(argv[1], "--self-check") == 0)) {
        return tamarlin_self_check();
    }
    return tamarlin_host_run(argc, argv);
}

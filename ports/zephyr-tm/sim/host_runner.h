#pragma once

// `tamarlin run FILE.py` / `tamarlin -c CODE`: answers the exit status.
int tamarlin_host_run(int argc, char **argv);

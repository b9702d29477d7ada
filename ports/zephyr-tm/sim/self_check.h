#pragma once

// Runs the built-in self-check; answers the process exit status.
int tamarlin_self_check(void);

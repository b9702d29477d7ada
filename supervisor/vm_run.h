// One run's interpreter: set up over fresh outer-heap blocks, torn down
// again afterwards. Every run of the board (boot.py, the program, each REPL
// session) and of the host runner goes through this one pair, so every run
// ends through the same teardown: the heap swept (finalisers run), the
// run-scoped state reset (py/runstate.h), the blocks given back.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "supervisor/safe_mode.h"

// The run cycle's start: the Python stack and the first heap area at their
// configured sizes (the defaults, 2048 and 8192 bytes, until the settings
// file is read; in safe mode always the defaults), falling back to the
// default when the configured size can't be had and resetting into safe
// mode (SAFE_MODE_NO_HEAP) when even that fails; then the interpreter state
// and the board's sys.path ['', '/', '/lib'].
void start_zv(safe_mode_t safe_mode);

// The part of start_zv that every run shares: the stack-limit check from
// the port's stack bounds, the Python stack and the first heap area from
// the outer heap at exactly these sizes, the heap, the interpreter state
// (zv_init). Answers false, with nothing set up, when the outer heap can't
// give the two blocks.
bool start_zv_with_sizes(size_t heap_bytes, size_t pystack_bytes);

// Tears the run down: the heap is swept (every pending finaliser runs),
// then the run-scoped state is reset (zv_run_end), then the heap's first
// area and the Python stack go back to the outer heap. `exception` is what
// ended the run (null for a normal end, ZV_OBJ_SENTINEL after a REPL run).
// Harmless when no run is set up.
void cleanup_after_vm(zv_obj_t exception);

// True from the end of start_zv until cleanup begins.
bool vm_is_running(void);

// The first heap area of the current run (null between runs); the heap of
// every run begins there.
void *vm_heap_start(void);

/*
 * Defines the single state record that the ZV_STATE_ macros access.
 */
#include "py/state.h"

zv_state_ctx_t zv_state_ctx;

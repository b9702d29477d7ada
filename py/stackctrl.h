// The machine-stack limit that turns runaway recursion into RuntimeError.
#pragma once

#include <cstddef>

void zv_stack_ctrl_init(void);
void zv_stack_set_top(void *top);
void zv_stack_set_limit(size_t limit);
size_t zv_stack_usage(void);
void zv_cstack_check(void);
// The same test, answering false instead of raising.
bool zv_cstack_has_room(void);

// The Python stack: a separately allocated region from which byte-code
// frames and other strictly nested blocks are taken by bumping a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

void zv_pystack_init(void *start, void *end);
void *zv_pystack_alloc(size_t n_bytes);
void zv_pystack_free(void *ptr);
size_t zv_pystack_usage(void);
size_t zv_pystack_limit(void);

// A byte ring buffer whose whole capacity is usable (the used count tells
// full from empty).
#pragma once

#include <cstddef>
#include <cstdint>

struct ringbuf_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t used;
    uint32_t next_read;
    uint32_t next_write;
};

// A heap buffer (raising MemoryError on failure), all counters 0.
bool ringbuf_alloc(ringbuf_t *r, size_t size);
// A caller-provided buffer.
void ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size);
void ringbuf_deinit(ringbuf_t *r);
int ringbuf_get(ringbuf_t *r);
int ringbuf_put(ringbuf_t *r, uint8_t v);
size_t ringbuf_get_n(ringbuf_t *r, uint8_t *buf, size_t bufsize);
size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *buf, size_t bufsize);
void ringbuf_clear(ringbuf_t *r);
inline size_t ringbuf_num_filled(const ringbuf_t *r) { return r->used; }
inline size_t ringbuf_num_empty(const ringbuf_t *r) { return r->size - r->used; }

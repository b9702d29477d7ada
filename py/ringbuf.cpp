/*
 * Bytes enter at next_write and leave at next_read, each index going back to 0 when it reaches
 * size, while used is what the full and empty tests read.
 */
#include "py/ringbuf.h"

#include "py/misc.h"

bool ringbuf_alloc(ringbuf_t *r, size_t size) {
    ringbuf_init(r, static_cast<uint8_t *>(m_malloc_without_collect(size)), size);
    return r->buf != nullptr;
}

void ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size) {
    r->buf = buf;
    r->size = static_cast<uint32_t>(size);
    ringbuf_clear(r);
}

// Frees nothing: the buffer pointer is only dropped, and with size 0 every later put or get
// answers -1.
void ringbuf_deinit(ringbuf_t *r) {
    r->buf = nullptr;
    r->size = 0;
    ringbuf_clear(r);
}

void ringbuf_clear(ringbuf_t *r) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
}

int ringbuf_get(ringbuf_t *r) {
    // No stored byte can be confused with -1, since bytes come back as 0 to 255.
    if (r->used == 0) {
        return -1;
    }
    uint8_t v = r->buf[r->next_read];
    if (++r->next_read >= r->size) {
        r->next_read = 0;
    }
    --r->used;
    return v;
}

int ringbuf_put(ringbuf_t *r, uint8_t v) {
    if (r->used >= r->size) {
        return -1;
    }
    r->buf[r->next_write] = v;
    if (++r->next_write >= r->size) {
        r->next_write = 0;
    }
    ++r->used;
    return 0;
}

size_t ringbuf_get_n(ringbuf_t *r, uint8_t *buf, size_t bufsize) {
    size_t n = 0;
    while (n < bufsize) {
        int v = ringbuf_get(r);
        if (v < 0) {
            break;
        }
        buf[n++] = static_cast<uint8_t>(v);
    }
    return n;
}

// Stops at the first refused byte, so the result may be below bufsize.
size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *buf, size_t bufsize) {
    size_t n = 0;
    while (n < bufsize && ringbuf_put(r, buf[n]) == 0) {
        ++n;
    }
    return n;
}

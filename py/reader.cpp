// The memory reader.
#include "py/reader.h"

static unichar zv_reader_mem_readbyte(void *data) {
    zv_reader_mem_t *mem = static_cast<zv_reader_mem_t *>(data);
    if (mem->cur < mem->end) {
        // The byte is unsigned, so 0xFF comes out as 255 and stays distinct from the all-ones end
        // marker.
        return *mem->cur++;
    }
    return ZV_READER_EOF;
}

static void zv_reader_mem_close(void *data) {
    zv_reader_mem_t *mem = static_cast<zv_reader_mem_t *>(data);
    if (mem->free_len != 0 && mem->free_len != static_cast<size_t>(-1)) {
        m_free(const_cast<uint8_t *>(mem->beg));
    }
    // The record goes last, because free_len and beg are still read from it above.
    m_del(mem);
}

void zv_reader_new_mem(zv_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    zv_reader_mem_t *mem = m_new<zv_reader_mem_t>(1);
    mem->free_len = free_len;
    mem->beg = buf;
    mem->cur = buf;
    mem->end = buf + len;
    reader->data = mem;
    reader->readbyte = zv_reader_mem_readbyte;
    reader->close = zv_reader_mem_close;
}

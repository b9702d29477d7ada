// Whole-buffer inflation over the host's zlib.
//
// The engine's state lives on the port heap (port_malloc), the output on the
// collected heap. Neither allocation here may raise: the output grows with
// m_realloc_maybe and a failure comes back as INFLATE_NO_MEMORY after the
// engine has been ended.
#include "shared-module/zlib/inflate.h"

#include <zlib.h>

#include "py/misc.h"
#include "supervisor/port.h"

namespace tm_zlib {

namespace {

voidpf engine_alloc(voidpf, uInt items, uInt size) {
    size_t n;
    if (zv_size_mul_overflows(items, size, &n)) {
        return Z_NULL;
    }
    return port_malloc(n, false);
}

void engine_free(voidpf, voidpf p) {
    port_free(p);
}

// The window-bits value the engine expects for each of the three forms.
int engine_wbits(int wbits) {
    if (wbits < 0) {
        return wbits < -15 ? -15 : (wbits > -8 ? -15 : wbits);
    }
    if (wbits >= 16) {
        return 16 + 15;
    }
    // 0 takes the window size from the zlib header; 8..15 limit it.
    return wbits == 0 ? 0 : (wbits < 8 ? 15 : wbits);
}

constexpr size_t GROW_STEP = 256;

}  // namespace

int inflate_all(const uint8_t *in, size_t in_len, int wbits, inflate_result_t *out) {
    out->data = nullptr;
    out->len = 0;
    // The output starts at the input length rounded up to 16 bytes.
    size_t cap;
    if (zv_size_add_overflows(in_len, 15, &cap)) {
        return INFLATE_NO_MEMORY;
    }
    cap &= ~static_cast<size_t>(15);
    if (cap == 0) {
        cap = 16;
    }
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_maybe(cap));
    if (buf == nullptr) {
        return INFLATE_NO_MEMORY;
    }

    z_stream zs = {};
    zs.zalloc = engine_alloc;
    zs.zfree = engine_free;
    zs.opaque = Z_NULL;
    if (inflateInit2(&zs, engine_wbits(wbits)) != Z_OK) {
        m_free(buf);
        return INFLATE_NO_MEMORY;
    }

    // The engine counts in uInt; the whole input fits one call here, but
    // feed it in pieces anyway so a size_t length never truncates.
    const uint8_t *next_in = in;
    size_t left_in = in_len;
    size_t produced = 0;
    int status = Z_OK;
    for (;;) {
        if (zs.avail_in == 0 && left_in > 0) {
            uInt piece = left_in > 0x40000000u ? 0x40000000u : static_cast<uInt>(left_in);
            zs.next_in = const_cast<Bytef *>(next_in);
            zs.avail_in = piece;
            next_in += piece;
            left_in -= piece;
        }
        if (produced == cap) {
            size_t new_cap;
            if (zv_size_add_overflows(cap, GROW_STEP, &new_cap)) {
                status = Z_MEM_ERROR;
                break;
            }
            uint8_t *grown = static_cast<uint8_t *>(m_realloc_maybe(buf, new_cap, true));
            if (grown == nullptr) {
                status = Z_MEM_ERROR;
                break;
            }
            buf = grown;
            cap = new_cap;
        }
        zs.next_out = buf + produced;
        zs.avail_out = static_cast<uInt>(cap - produced);
        status = inflate(&zs, Z_NO_FLUSH);
        produced = cap - zs.avail_out;
        if (status == Z_STREAM_END) {
            break;
        }
        if (status == Z_BUF_ERROR) {
            // No progress was possible: with room left in the output that
            // means the input is used up before the stream's end.
            if (zs.avail_out != 0 && zs.avail_in == 0 && left_in == 0) {
                status = INFLATE_TRUNCATED;
                break;
            }
            continue;
        }
        if (status != Z_OK) {
            break;
        }
        if (zs.avail_in == 0 && left_in == 0 && zs.avail_out != 0) {
            // Everything consumed, room left, and still no stream end.
            status = INFLATE_TRUNCATED;
            break;
        }
    }
    inflateEnd(&zs);

    if (status != Z_STREAM_END) {
        m_free(buf);
        if (status == Z_MEM_ERROR) {
            return INFLATE_NO_MEMORY;
        }
        if (status == Z_NEED_DICT) {
            // A preset dictionary is not supported: report it as bad data.
            return Z_DATA_ERROR;
        }
        return status;
    }
    if (produced == 0) {
        m_free(buf);
        return INFLATE_OK;
    }
    // Shrink to the exact length; a failed shrink keeps the larger block.
    uint8_t *exact = static_cast<uint8_t *>(m_realloc_maybe(buf, produced, true));
    out->data = exact != nullptr ? exact : buf;
    out->len = produced;
    return INFLATE_OK;
}

}  // namespace tm_zlib

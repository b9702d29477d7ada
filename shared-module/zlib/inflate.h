// Inflating a whole DEFLATE stream (raw, zlib-wrapped or gzip-wrapped) into
// a buffer on the collected heap. Nothing here raises: every failure comes
// back as a status, so the library is never left by a non-local return.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tm_zlib {

enum inflate_status_t : int {
    INFLATE_OK = 0,
    // The engine's own negative codes are passed through as they are.
    INFLATE_NO_MEMORY = -4,  // the engine's state or the output could not be allocated
    INFLATE_TRUNCATED = -5,  // the input ended before the end of the stream
};

struct inflate_result_t {
    uint8_t *data;  // collected-heap block, exactly `len` bytes (null when len is 0)
    size_t len;
};

// Inflates `in` according to `wbits` (negative: raw DEFLATE; 0..15: zlib
// header; 16 and more: gzip header). On success fills `out` and answers
// INFLATE_OK; otherwise frees what it allocated and answers the status.
int inflate_all(const uint8_t *in, size_t in_len, int wbits, inflate_result_t *out);

}  // namespace tm_zlib

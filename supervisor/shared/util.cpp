// Small helpers of the shared runtime offered to native modules.
#include "supervisor/shared/util.h"

void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    // Computed in 64 bits so that neither the buffer length nor the sums
    // below can overflow.
    int64_t n = (int64_t)*length;
    int64_t e = end;
    if (e < 0) {
        e += n;
    } else if (e > n) {
        e = n;
    }
    int64_t s = *start;
    if (s < 0) {
        s += n;
        // A start more than the length before the end would otherwise reach
        // in front of the buffer.
        if (s < 0) {
            s = 0;
        }
    }
    *start = (int32_t)s;
    *length = e < s ? 0 : (size_t)(e - s);
}

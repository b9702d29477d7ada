// Small helpers of the shared runtime offered to native modules.
#pragma once

#include <cstddef>
#include <cstdint>

// Turns a start/end pair given by Python into a slice of a buffer of
// *length elements. A negative end counts from the end and an end beyond the
// buffer is cut to the buffer; a negative start counts from the end, and one
// that still lies before the buffer becomes 0. *start is updated in place and
// *length becomes end - start, or 0 when end is below start. A non-empty
// result always lies inside the buffer.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length);

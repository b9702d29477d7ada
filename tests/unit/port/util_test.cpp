// normalize_buffer_bounds: Python-style start/end pairs turned into a slice.
#include <gtest/gtest.h>

#include <climits>

#include "supervisor/shared/util.h"

namespace {

struct BoundsCase {
    int32_t start;
    int32_t end;
    size_t length;
    int32_t want_start;
    size_t want_length;
};

class NormalizeBufferBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(NormalizeBufferBounds, GivesTheSlice) {
    const BoundsCase c = GetParam();
    int32_t start = c.start;
    size_t length = c.length;
    normalize_buffer_bounds(&start, c.end, &length);
    EXPECT_EQ(start, c.want_start);
    EXPECT_EQ(length, c.want_length);
}

constexpr int32_t MAX = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeBufferBounds,
    ::testing::Values(
        // Whole buffer, plain slices, empty slices.
        BoundsCase{0, MAX, 10, 0, 10}, BoundsCase{2, 5, 10, 2, 3}, BoundsCase{0, 0, 10, 0, 0},
        BoundsCase{4, 4, 10, 4, 0}, BoundsCase{0, 10, 10, 0, 10}, BoundsCase{0, 20, 10, 0, 10},
        // Counting from the end.
        BoundsCase{-3, MAX, 10, 7, 3}, BoundsCase{0, -2, 10, 0, 8}, BoundsCase{-4, -1, 10, 6, 3},
        BoundsCase{-10, MAX, 10, 0, 10},
        // End below start, start past the end.
        BoundsCase{5, 2, 10, 5, 0}, BoundsCase{12, MAX, 10, 12, 0}, BoundsCase{10, MAX, 10, 10, 0},
        BoundsCase{0, -20, 10, 0, 0},
        // Starts before the buffer even after counting from the end: clamped
        // to the buffer's start.
        BoundsCase{-11, MAX, 10, 0, 10}, BoundsCase{-15, 4, 10, 0, 4},
        BoundsCase{-20, -15, 10, 0, 0}, BoundsCase{INT32_MIN, MAX, 10, 0, 10},
        BoundsCase{INT32_MIN, INT32_MIN, 10, 0, 0},
        // Empty buffer.
        BoundsCase{0, MAX, 0, 0, 0}, BoundsCase{-1, MAX, 0, 0, 0}, BoundsCase{3, -1, 0, 3, 0}));

// Every pair in a range around small buffers: the slice agrees with Python's
// slicing of a sequence of that length and never reaches outside it.
TEST(NormalizeBufferBoundsSweep, AgreesWithSequenceSlicing) {
    for (int n = 0; n <= 12; n++) {
        for (int s0 = -30; s0 <= 30; s0++) {
            for (int e0 = -30; e0 <= 30; e0++) {
                int32_t start = s0;
                size_t length = (size_t)n;
                normalize_buffer_bounds(&start, e0, &length);
                int ps = s0 < 0 ? std::max(s0 + n, 0) : std::min(s0, n);
                int pe = e0 < 0 ? std::max(e0 + n, 0) : std::min(e0, n);
                size_t want = pe > ps ? (size_t)(pe - ps) : 0;
                ASSERT_EQ(length, want) << n << " " << s0 << " " << e0;
                if (length > 0) {
                    ASSERT_EQ(start, ps) << n << " " << s0 << " " << e0;
                    ASSERT_GE(start, 0);
                    ASSERT_LE((size_t)start + length, (size_t)n);
                }
            }
        }
    }
}

}  // namespace

#include "shared-module/rainbowio/colorwheel.h"

#include <cmath>

namespace tm_rainbowio {

namespace {

uint32_t cut(uint32_t v) {
    return v > 255 ? 255 : v;
}

}  // namespace

uint32_t colorwheel(float position) {
    // Reduce into [0, 256) with fmodf before any conversion to unsigned:
    // a negative, infinite or NaN position would otherwise be converted out
    // of range. Infinity and NaN have no place on the wheel and count as 0.
    float r = std::isfinite(position) ? std::fmod(position, 256.0f) : 0.0f;
    if (r < 0.0f) {
        r += 256.0f;
    }
    uint32_t p = static_cast<uint32_t>(r);
    if (p > 255) {
        // -tiny + 256 rounds to 256.0f.
        p = 0;
    }
    uint32_t red, green, blue;
    if (p < 85) {
        green = cut(p * 3);
        red = 255 - green;
        blue = 0;
    } else if (p < 170) {
        p -= 85;
        blue = cut(p * 3);
        green = 255 - blue;
        red = 0;
    } else {
        p -= 170;
        red = cut(p * 3);
        blue = 255 - red;
        green = 0;
    }
    return red << 16 | green << 8 | blue;
}

}  // namespace tm_rainbowio

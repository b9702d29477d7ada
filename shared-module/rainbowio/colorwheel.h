// A colour wheel for LED effects: 0xRRGGBB for a position on a 256-step
// wheel (red at 0, green at 85, blue at 170).
#pragma once

#include <cstdint>

namespace tm_rainbowio {

uint32_t colorwheel(float position);

}  // namespace tm_rainbowio

// The random module's generator: a small deterministic 32-bit generator
// whose first step, unless it was seeded, takes its pad from the hardware
// random source.
#pragma once

#include <cstdint>

namespace tm_random {

// Sets the state from `seed` (truncated to 32 bits).
void seed(uint32_t seed);

// One step of the generator.
uint32_t next32(void);

// A value below `count` (count >= 1): draws masked with the smallest
// all-ones mask that covers the count until one falls below it.
uint32_t below(uint32_t count);

// A float in [0, 1) from the low 23 bits of one step.
float unit_float(void);

}  // namespace tm_random

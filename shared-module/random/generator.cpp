#include "shared-module/random/generator.h"

#include <cstring>

#include "supervisor/port.h"

namespace tm_random {

namespace {

constexpr uint32_t INITIAL_PAD = 0xEDA4BABAu;

struct state_t {
    uint32_t pad;
    uint32_t n;
    uint32_t d;
    uint8_t dat;
};

state_t state = {INITIAL_PAD, 69, 233, 0};

constexpr uint32_t rotl(uint32_t v, unsigned k) {
    return (v << k) | (v >> (32 - k));
}

// An unseeded generator takes 4 bytes from the hardware source, or the
// millisecond clock when the source has none.
void seed_from_hardware(void) {
    uint32_t v;
    if (!port_random_bytes(&v, sizeof v)) {
        v = static_cast<uint32_t>(port_get_raw_ticks(nullptr) * 1000 / 1024);
    }
    state.pad = v;
}

}  // namespace

void seed(uint32_t s) {
    state.pad = s;
    state.n = 69;
    state.d = 233;
    state.dat = 0;
}

uint32_t next32(void) {
    if (state.pad == INITIAL_PAD) {
        seed_from_hardware();
    }
    uint32_t s = state.pad + state.dat + state.d * state.n;
    state.pad = rotl(s, 3);
    state.n = state.pad | 2;
    state.d ^= rotl(s, 2);
    state.dat = static_cast<uint8_t>(state.dat ^ 1 ^ state.pad ^ (state.d >> 8));
    return state.pad ^ (state.pad >> 18) ^ (state.d << 5) ^ (static_cast<uint32_t>(state.dat) << 1);
}

uint32_t below(uint32_t count) {
    uint32_t mask = 1;
    while ((count & mask) < count) {
        mask = (mask << 1) | 1;
    }
    uint32_t r;
    do {
        r = next32() & mask;
    } while (r >= count);
    return r;
}

float unit_float(void) {
    uint32_t bits = 0x3F800000u | (next32() & 0x7FFFFFu);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

}  // namespace tm_random

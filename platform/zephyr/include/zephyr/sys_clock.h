// Kernel time: ticks, time-outs and time points.
//
// The kernel clock runs at 10,000 ticks per second (one tick is 100 us).
//
// A time-out (`k_timeout_t`) is a signed 64-bit tick count in `.ticks`:
//   >= 0   wait at most that many ticks from the moment of the call
//            (0 is K_NO_WAIT: do not wait at all);
//   -1     K_FOREVER: wait without limit;
//   <= -2  an absolute deadline: the uptime tick (-2 - ticks), made with
//            K_TIMEOUT_ABS_TICKS(); a deadline already passed means no wait.
//
// A time point (`k_timepoint_t`) is an absolute uptime tick: it turns a
// relative time-out into a deadline that stays fixed while time passes.
#pragma once

#include <stdint.h>

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000

typedef int64_t k_ticks_t;

typedef struct {
  k_ticks_t ticks;
} k_timeout_t;

#define K_TICKS_FOREVER ((k_ticks_t)-1)

// Builders. Negative lengths of time count as zero: a wait never turns into a
// wait forever or into an absolute deadline by accident.
constexpr k_timeout_t k_timeout_from_ticks(k_ticks_t t) {
  return k_timeout_t{t < 0 ? (t == K_TICKS_FOREVER ? K_TICKS_FOREVER : 0) : t};
}
constexpr k_timeout_t k_timeout_from_us(int64_t us) {  // rounded up to whole ticks
  return k_timeout_t{us <= 0 ? 0 : (us + 99) / 100};
}
constexpr k_timeout_t k_timeout_from_ms(int64_t ms) {
  return k_timeout_t{ms <= 0 ? 0 : ms * 10};
}
constexpr k_timeout_t k_timeout_abs_ticks(k_ticks_t t) {
  return k_timeout_t{-2 - (t < 0 ? 0 : t)};
}

#define K_NO_WAIT (k_timeout_t{0})
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_TICKS(t) k_timeout_from_ticks((k_ticks_t)(t))
#define K_USEC(us) k_timeout_from_us((int64_t)(us))
#define K_MSEC(ms) k_timeout_from_ms((int64_t)(ms))
#define K_SECONDS(s) k_timeout_from_ms((int64_t)(s) * 1000)
#define K_TIMEOUT_ABS_TICKS(t) k_timeout_abs_ticks((k_ticks_t)(t))
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

// Unit conversions (ticks are 100 us).
constexpr int64_t k_ticks_to_ms_floor64(int64_t t) { return t / 10; }
constexpr int64_t k_ticks_to_us_floor64(int64_t t) { return t * 100; }
constexpr int64_t k_ms_to_ticks_ceil64(int64_t ms) { return ms * 10; }
constexpr int64_t k_us_to_ticks_ceil64(int64_t us) { return (us + 99) / 100; }
constexpr uint32_t k_ms_to_ticks_ceil32(uint32_t ms) { return ms * 10u; }
constexpr uint32_t k_ticks_to_ms_floor32(uint32_t t) { return t / 10u; }

typedef struct {
  uint64_t tick;  // absolute uptime tick; UINT64_MAX = never, 0 = already passed
} k_timepoint_t;

#ifdef __cplusplus
extern "C" {
#endif

// The deadline `timeout` stands for, counted from now (K_FOREVER: never;
// K_NO_WAIT: now, so already reached).
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);

// The time-out that ends at `timepoint`: K_FOREVER for never, K_NO_WAIT once
// it has passed, else the remaining ticks.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);

#ifdef __cplusplus
}
#endif

// Negative, 0 or positive as `a` is earlier than, equal to or later than `b`.
constexpr int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
  return a.tick < b.tick ? -1 : (a.tick > b.tick ? 1 : 0);
}

inline bool sys_timepoint_expired(k_timepoint_t timepoint) {
  return K_TIMEOUT_EQ(sys_timepoint_timeout(timepoint), K_NO_WAIT);
}

// Helpers shared by the simulated-kernel tests.
#pragma once

#include <chrono>
#include <thread>

namespace ztest {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls `cond` every half millisecond until it holds or `limit_ms` pass.
template <class Cond>
bool eventually(Cond cond, int limit_ms = 2000) {
  auto start = Clock::now();
  while (!cond()) {
    if (ms_since(start) > limit_ms) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

}  // namespace ztest

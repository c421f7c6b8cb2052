// A clock that never jumps: for time-outs and intervals, never for dates.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t MonotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

#pragma once
// The process-wide tick. Effect speeds were tuned for a clock that advances in steps of
// 15.625 ms (64 Hz); counting those steps here keeps animations at the intended pace and
// lets polling loops sleep a whole tick instead of waking every millisecond.
#include <chrono>
#include <cstdint>

namespace kalven {

inline constexpr std::chrono::microseconds kTickPeriod{15625};

// Milliseconds since an arbitrary start, advancing only at tick boundaries (wraps at 2^32).
uint32_t TickCount();

// Number of whole ticks since the process started.
uint64_t TickIndex();

// Time point of the next tick boundary after now.
std::chrono::steady_clock::time_point NextTickTime();

// Time point at which tick `index` (as TickIndex counts) begins.
std::chrono::steady_clock::time_point TickTime(uint64_t index);

}  // namespace kalven

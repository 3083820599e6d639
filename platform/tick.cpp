/*
 * Counts whole 15.625 ms ticks from a steady-clock epoch taken at static initialisation, and maps
 * a tick index back to the time point where that tick begins.
 */
#include "platform/tick.h"

namespace kalven {
namespace {
const std::chrono::steady_clock::time_point kEpoch = std::chrono::steady_clock::now();
}

uint64_t TickIndex() {
  auto elapsed = std::chrono::steady_clock::now() - kEpoch;
  // Dividing one duration by another truncates, so the index changes only when a whole tick has
  // passed.
  return static_cast<uint64_t>(elapsed / kTickPeriod);
}

uint32_t TickCount() {
  // 15.625 ms per tick: ticks * 125 / 8 milliseconds.
  return static_cast<uint32_t>(TickIndex() * 125 / 8);
}

std::chrono::steady_clock::time_point NextTickTime() { return TickTime(TickIndex() + 1); }

std::chrono::steady_clock::time_point TickTime(uint64_t index) {
  return kEpoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(index * kTickPeriod);
}

}  // namespace kalven

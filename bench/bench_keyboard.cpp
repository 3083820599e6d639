// Wake-ups of a keyboard's lighting thread per second (goal: no more than the 64 ticks of the
// system clock, whatever the mode; a thread that polled every millisecond would show ~1000),
// and the cost of the key-map build that every full read runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "devices/keyboard_device.h"
#include "keys/key_catalogue.h"

namespace {

using namespace kalven;

// Voluntary context switches of every thread of the process except the calling one.
long OtherThreadsSwitches() {
  const std::string self = std::to_string(::gettid());
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
  }
  return total;
}

void BM_LightingThreadWakeups(benchmark::State& state) {
  CKestrovaKeyboardModel keyboard;
  // The thread only looks at the open flag; no device is needed to run the effects.
  keyboard.Channel().SetOpen(true);
  LightInfo info;
  info.mode = static_cast<uint8_t>(state.range(0));
  info.speed = static_cast<uint8_t>(state.range(1));
  info.brightness = 4;
  info.red = info.green = info.blue = 255;
  uint8_t bytes[16] = {};
  std::memcpy(bytes, &info, sizeof info);
  uint32_t w[4] = {};
  for (int i = 0; i < 16; ++i) w[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  keyboard.SetEffectColour(w[0], w[1], w[2], w[3]);
  keyboard.StartLightingThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double wakeups = 0;
  double seconds = 0;
  for (auto _ : state) {
    const long before = OtherThreadsSwitches();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    wakeups += static_cast<double>(OtherThreadsSwitches() - before);
    seconds += took.count();
    state.SetIterationTime(took.count());
  }
  keyboard.StopLightingThread();
  state.counters["wakeups_per_s"] = wakeups / seconds;
}
// Steady (mode 5) and ripple (mode 8) at the slowest and fastest speed, and a software mode
// whose interval is one tick.
BENCHMARK(BM_LightingThreadWakeups)
    ->Args({5, 0})
    ->Args({8, 4})
    ->Args({31, 2})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BuildKeyPositionMap(benchmark::State& state) {
  std::array<uint8_t, kKeyboardTableSize> table{};
  for (int k = 0; k < 126; ++k) {
    const KeyCode code = DefaultCodeOfPosition(k).value_or(KeyCode{});
    table[3 * k] = code.type;
    table[3 * k + 1] = code.a;
    table[3 * k + 2] = code.b;
  }
  for (auto _ : state) benchmark::DoNotOptimize(BuildKeyPositionMap(table.data(), 126));
}
BENCHMARK(BM_BuildKeyPositionMap);

}  // namespace

BENCHMARK_MAIN();

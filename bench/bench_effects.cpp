// Cost of one effect frame for each keyboard lighting mode over the keyboard's LEDs (goal: 20 us
// or less).
// The reactive modes get a key press every eighth frame so that their ripples keep running.
#include <benchmark/benchmark.h>

#include <array>
#include <numeric>

#include "keys/key_code.h"
#include "lighting/effects/keyboard_effects.h"
#include "lighting/effects/led_frames.h"

namespace {

using namespace kalven;
using namespace kalven::effects;

constexpr int kModes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18,
                          19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 37, 40, 41, 42, 43, 44};

void BM_EffectFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const bool colourful = state.range(1) != 0;
  CKeyboardEffects fx(kKeyPositionCount);
  std::array<uint8_t, kKeyPositionCount> map{};
  std::iota(map.begin(), map.end(), 0);
  fx.SetKeyPositionMap(map);
  LightInfo info;
  info.mode = static_cast<uint8_t>(mode);
  info.brightness = 4;
  info.speed = 2;
  info.direction = 1;
  info.colourful = colourful ? 1 : 0;
  info.red = 200;
  info.green = 100;
  info.blue = 50;
  info.zzcc = 2;
  fx.SetLightInfo(info);
  fx.ResetEffects();
  std::array<uint32_t, kAudioBandCount> levels{};
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint32_t>(80 * i);
  fx.FeedAudioLevels(levels);
  uint32_t frame = 0;
  uint8_t key = 0;
  for (auto _ : state) {
    if ((frame & 7) == 0) {
      fx.OnDeviceNotice(key, kKeyPressed);
      fx.OnDeviceNotice(key, kKeyReleased);
      key = static_cast<uint8_t>((key + 37) % 126);
    }
    fx.RunFrame(frame * 16);
    ++frame;
    benchmark::DoNotOptimize(fx.Leds().data());
  }
  state.SetLabel("mode " + std::to_string(mode) + (colourful ? " colourful" : ""));
}

void ModeArguments(benchmark::internal::Benchmark* b) {
  for (int mode : kModes) {
    b->Args({mode, 0});
    b->Args({mode, 1});
  }
}

BENCHMARK(BM_EffectFrame)->Apply(ModeArguments)->Unit(benchmark::kMicrosecond);

// The live stream's conversion of the LED state into the 3-byte frame of command 18.
void BM_RenderStream(benchmark::State& state) {
  CKeyboardEffects fx(kKeyPositionCount);
  LightInfo info;
  info.mode = kModeColumnWave;
  info.brightness = 4;
  fx.SetLightInfo(info);
  fx.RunFrame();
  std::array<uint8_t, 3 * kKeyPositionCount> out{};
  for (auto _ : state) {
    RenderStreamFrame(fx.Leds(), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderStream)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

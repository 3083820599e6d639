#pragma once
// The engine's side of the sound analysis: the capture helper's frames reduced to 25 band
// levels, passed on every third frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kalven {

inline constexpr size_t kAudioFrameValues = 500;
inline constexpr size_t kAudioBands = 25;
// The largest messages the two input areas take; longer ones are refused.
inline constexpr size_t kAudioFrameAreaBytes = 4200;
inline constexpr size_t kAudioBlockAreaBytes = 156;
inline constexpr size_t kAudioBlockUsedBytes = 6;

class CAudioLevels {
 public:
  // Takes one frame of 500 values; true when the band levels are due to be passed on (every
  // third frame), and the frame counter starts again.
  bool AddFrame(std::span<const int32_t, kAudioFrameValues> frame);
  const std::array<int32_t, kAudioBands>& Levels() const { return levels_; }

 private:
  std::array<int32_t, kAudioFrameValues> previous_{};
  std::array<int32_t, kAudioBands> levels_{};
  int frames_ = 0;
};

}  // namespace kalven

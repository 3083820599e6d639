#include "lighting/audio_levels.h"

#include <cstdint>
#include <cstdlib>

namespace kalven {

bool CAudioLevels::AddFrame(std::span<const int32_t, kAudioFrameValues> frame) {
  std::array<int32_t, kAudioFrameValues> diff{};
  for (size_t i = 0; i < kAudioFrameValues; ++i) {
    // In 64 bits: the difference of two extreme values does not fit in 32.
    const int64_t d = std::llabs(static_cast<int64_t>(frame[i]) - previous_[i]);
    diff[i] = d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
  }
  // The differences are kept as the previous frame, as the levels are made of changes.
  previous_ = diff;
  for (size_t b = 0; b < kAudioBands; ++b) {
    int64_t sum = levels_[b];
    for (size_t k = 0; k < 4; ++k) sum += diff[5 * b + k];
    levels_[b] = static_cast<int32_t>(sum / 4 > INT32_MAX ? INT32_MAX : sum / 4);
  }
  if (++frames_ > 2) {
    frames_ = 0;
    return true;
  }
  return false;
}

}  // namespace kalven

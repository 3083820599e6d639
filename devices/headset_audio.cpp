/*
 * Keeps one process-wide audio factory behind a mutex. Creation copies the factory under the lock
 * and calls it outside, so an empty factory yields null.
 */
#include "devices/headset_audio.h"

#include <mutex>

namespace kalven {

namespace audio_property {
// Bands are counted from zero and names from one: band 9 gives EQ_Slider10.
std::string EqSlider(int band) { return "EQ_Slider" + std::to_string(band + 1); }
}  // namespace audio_property

namespace {
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
HeadsetAudioFactory& Factory() {
  static HeadsetAudioFactory factory;
  return factory;
}
}  // namespace

void SetHeadsetAudioFactory(HeadsetAudioFactory factory) {
  std::lock_guard<std::mutex> g(FactoryLock());
  Factory() = std::move(factory);
}

std::unique_ptr<IHeadsetAudio> CreateHeadsetAudio() {
  HeadsetAudioFactory factory;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    factory = Factory();
  }
  return factory ? factory() : nullptr;
}

}  // namespace kalven

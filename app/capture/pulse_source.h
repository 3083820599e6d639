#pragma once
// The sound the desktop plays: the monitor of the default output, read through PulseAudio's
// simple client (PipeWire serves the same protocol). A thread reads one hop at a time, so
// the reads themselves keep the pace.
#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <thread>

namespace kalven::capture {

class CPulseSource {
 public:
  // Called on the reading thread with each hop of mono samples; `failed` once with the
  // reason when the stream cannot be opened or breaks.
  using SamplesSink = std::function<void(std::span<const float>)>;
  using FailureSink = std::function<void(const std::string&)>;

  CPulseSource(int sampleRate, int hopSamples);
  ~CPulseSource();
  bool Start(SamplesSink samples, FailureSink failed);
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Loop(SamplesSink samples, FailureSink failed);

  int rate_;
  int hop_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kalven::capture

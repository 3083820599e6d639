/*
 * CPulseSource runs Loop on its own thread. Loop opens a mono float record stream on the default
 * output's monitor and makes one blocking read per hop, passing each hop to the samples callback.
 * It stops when stop_ is set or a read fails, and reports the failure once.
 */
#include "app/capture/pulse_source.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

namespace kalven::capture {

CPulseSource::CPulseSource(int sampleRate, int hopSamples) : rate_(sampleRate), hop_(hopSamples) {}

CPulseSource::~CPulseSource() { Stop(); }

bool CPulseSource::Start(SamplesSink samples, FailureSink failed) {
  // A Start while a thread object exists, even a finished one, does nothing and still returns
  // true.
  if (thread_.joinable()) return true;
  stop_ = false;
  thread_ = std::thread(&CPulseSource::Loop, this, std::move(samples), std::move(failed));
  return true;
}

void CPulseSource::Stop() {
  // stop_ is seen only between reads, so Stop can wait for up to one read, about one hop.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void CPulseSource::Loop(SamplesSink samples, FailureSink failed) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<uint32_t>(rate_);
  spec.channels = 1;
  const uint32_t hopBytes = static_cast<uint32_t>(hop_) * sizeof(float);
  // A fragment of one hop keeps the latency at one hop.
  pa_buffer_attr attr{};
  // The all-ones value asks the server for its default maximum length.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = hopBytes;
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "kalven-audio-capture", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                    "music lighting", &spec, nullptr, &attr, &error);
  if (!stream) {
    if (failed) failed(std::string("cannot open the monitor of the default output: ") + pa_strerror(error));
    return;
  }
  std::vector<float> hop(static_cast<size_t>(hop_));
  while (!stop_) {
    if (pa_simple_read(stream, hop.data(), hopBytes, &error) < 0) {
      if (failed) failed(std::string("sound capture broke: ") + pa_strerror(error));
      break;
    }
    // The same buffer is overwritten by the next read, so the span is valid only during the call.
    if (samples) samples(hop);
  }
  pa_simple_free(stream);
}

}  // namespace kalven::capture

/*
 * CSpectrumAnalyser keeps a ring of the last size_ samples. Analyse applies a Hann window to it,
 * runs a real FFT through a plan built once, and sums bin power over log-spaced sub-bands between
 * kLowestHz and kHighestHz. Each sub-band's dB level is scaled into frame, and the block's bytes
 * come from the loudest bands in each broad range. Push and Reset write the ring and Analyse reads
 * it; callers must not run them at the same time.
 */
#include "app/capture/spectrum_analyser.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace kalven::capture {
namespace {

constexpr size_t kSubBandCount = kBands * kSubBands;
constexpr double kFloorDb = -60.0;

// FFTW's planner is not thread-safe.
std::mutex& PlannerLock() {
  static std::mutex m;
  return m;
}

// The edges are geometric, so every sub-band spans the same frequency ratio, from kLowestHz at
// edge 0 to kHighestHz at the last edge.
double EdgeOf(size_t subBand) {
  return kLowestHz * std::pow(kHighestHz / kLowestHz, static_cast<double>(subBand) / kSubBandCount);
}

// The six broad bands of the block, as ranges of the 25.
constexpr std::array<std::pair<size_t, size_t>, kBlockBytes> kBroad{{{0, 4}, {4, 8}, {8, 12}, {12, 17}, {17, 21}, {21, 25}}};

}  // namespace

int BandOfFrequency(double hz) {
  // NaN fails the first comparison and returns -1. The range is half-open.
  if (!(hz >= kLowestHz) || hz >= kHighestHz) return -1;
  const double at = std::log(hz / kLowestHz) / std::log(kHighestHz / kLowestHz) * kBands;
  return std::clamp(static_cast<int>(at), 0, static_cast<int>(kBands) - 1);
}

CSpectrumAnalyser::CSpectrumAnalyser(int sampleRate, int fftSize)
    : rate_(sampleRate > 0 ? sampleRate : 48000), size_(std::max(256, fftSize)) {
  history_.assign(static_cast<size_t>(size_), 0.0f);
  window_.resize(static_cast<size_t>(size_));
  for (int n = 0; n < size_; ++n)
    window_[static_cast<size_t>(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / size_);
  in_ = fftw_alloc_real(static_cast<size_t>(size_));
  out_ = fftw_alloc_complex(static_cast<size_t>(size_ / 2 + 1));
  {
    std::lock_guard<std::mutex> g(PlannerLock());
    // FFTW_ESTIMATE builds the plan without trial transforms on the buffers.
    plan_ = fftw_plan_dft_r2c_1d(size_, in_, static_cast<fftw_complex*>(out_), FFTW_ESTIMATE);
  }
  power_.resize(static_cast<size_t>(size_ / 2 + 1));
  const double binHz = static_cast<double>(rate_) / size_;
  const int lastBin = size_ / 2;
  for (size_t s = 0; s < kSubBandCount; ++s) {
    // A sub-band takes bins from the ceiling of its low edge to the ceiling of its high edge. For
    // example, at 48000 Hz and size 1024 a bin is 46.875 Hz wide, and 100 to 120 Hz gives 3 to 3,
    // which is empty. That case takes the bin nearest the geometric mean instead: lround(109.5 /
    // 46.875) = 2, so the range is 2 to 3.
    const int first = std::min(lastBin, static_cast<int>(std::ceil(EdgeOf(s) / binHz)));
    int end = std::min(lastBin + 1, static_cast<int>(std::ceil(EdgeOf(s + 1) / binHz)));
    if (end <= first) {
      const int nearest = std::min(lastBin, static_cast<int>(std::lround(std::sqrt(EdgeOf(s) * EdgeOf(s + 1)) / binHz)));
      bins_.emplace_back(nearest, nearest + 1);
    } else {
      bins_.emplace_back(first, end);
    }
  }
}

CSpectrumAnalyser::~CSpectrumAnalyser() {
  {
    std::lock_guard<std::mutex> g(PlannerLock());
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  }
  fftw_free(in_);
  fftw_free(out_);
}

void CSpectrumAnalyser::Push(std::span<const float> samples) {
  for (float s : samples) {
    // Non-finite samples become silence, and the rest are clipped to ±1.
    history_[at_] = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
    // at_ always points at the oldest sample, which is the next one to be overwritten.
    at_ = (at_ + 1) % history_.size();
  }
}

void CSpectrumAnalyser::Reset() {
  std::fill(history_.begin(), history_.end(), 0.0f);
  at_ = 0;
}

void CSpectrumAnalyser::Analyse(Frame& frame, Block& block) {
  const size_t n = history_.size();
  // The ring is unrolled oldest first, so the window lines up with time.
  for (size_t i = 0; i < n; ++i) in_[i] = history_[(at_ + i) % n] * window_[i];
  fftw_execute(static_cast<fftw_plan>(plan_));
  const auto* out = static_cast<const fftw_complex*>(out_);
  // A full-scale sine through the Hann window sums to 3 N² / 32 over its bins: 0 dB.
  const double reference = 3.0 * static_cast<double>(size_) * size_ / 32.0;
  for (size_t k = 0; k < power_.size(); ++k) power_[k] = (out[k][0] * out[k][0] + out[k][1] * out[k][1]) / reference;

  frame.fill(0);
  std::array<int32_t, kBands> bandTop{};
  for (size_t s = 0; s < kSubBandCount; ++s) {
    double p = 0;
    for (int k = bins_[s].first; k < bins_[s].second; ++k) p += power_[static_cast<size_t>(k)];
    // The tiny offset keeps the logarithm finite in silence; that -120 dB then clamps to 0.
    const double db = 10.0 * std::log10(p + 1e-12);
    // -60 dB maps to 0, 0 dB to kFullScale, and -30 dB to half of kFullScale.
    const double scaled = std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0) * kFullScale;
    const auto value = static_cast<int32_t>(std::lround(scaled));
    frame[s] = value;
    // bandTop keeps the loudest sub-band of each band.
    bandTop[s / kSubBands] = std::max(bandTop[s / kSubBands], value);
  }
  for (size_t i = 0; i < kBlockBytes; ++i) {
    int32_t top = 0;
    for (size_t b = kBroad[i].first; b < kBroad[i].second; ++b) top = std::max(top, bandTop[b]);
    // This maps 0 to kFullScale onto 0 to 255, rounding down.
    block[i] = static_cast<uint8_t>(top * 255 / kFullScale);
  }
}

}  // namespace kalven::capture

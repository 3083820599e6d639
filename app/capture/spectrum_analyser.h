#pragma once
// The capture helper's sound analysis: mono samples in, one frame of 500 values and one
// six-byte block out per hop. The frame holds 25 bands on a logarithmic scale from 40 Hz to
// 16 kHz, five sub-bands each at positions 5b to 5b + 4, as loudness 0-2000 (-60 dBFS to
// 0 dBFS); the rest of the frame is zero. The block holds six broad bands as 0-255.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalven::capture {

inline constexpr size_t kFrameValues = 500;
inline constexpr size_t kBands = 25;
inline constexpr size_t kSubBands = 5;
inline constexpr size_t kBlockBytes = 6;
inline constexpr int32_t kFullScale = 2000;
inline constexpr double kLowestHz = 40.0;
inline constexpr double kHighestHz = 16000.0;

using Frame = std::array<int32_t, kFrameValues>;
using Block = std::array<uint8_t, kBlockBytes>;

// The band of the frame a frequency falls in, or -1 outside the analysed range.
int BandOfFrequency(double hz);

class CSpectrumAnalyser {
 public:
  // `fftSize` samples are analysed at each step (a power of two of at least 256).
  explicit CSpectrumAnalyser(int sampleRate, int fftSize = 2048);
  ~CSpectrumAnalyser();
  CSpectrumAnalyser(const CSpectrumAnalyser&) = delete;
  CSpectrumAnalyser& operator=(const CSpectrumAnalyser&) = delete;

  // Appends samples (-1..1) to the window of the last `fftSize` samples.
  void Push(std::span<const float> samples);
  // Analyses the current window.
  void Analyse(Frame& frame, Block& block);
  void Reset();
  int SampleRate() const { return rate_; }

 private:
  int rate_;
  int size_;
  std::vector<float> history_;  // ring of the last size_ samples
  size_t at_ = 0;
  std::vector<double> window_;
  double* in_ = nullptr;
  void* out_ = nullptr;  // fftw_complex[size_ / 2 + 1]
  void* plan_ = nullptr;
  std::vector<double> power_;
  // First and one-past-last bin of each sub-band; an empty range takes its nearest bin.
  std::vector<std::pair<int, int>> bins_;
};

}  // namespace kalven::capture

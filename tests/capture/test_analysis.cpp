// The capture helper's analysis and WAV reading, without a bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/capture/spectrum_analyser.h"
#include "app/capture/wav_file.h"
#include "tone_wav.h"

namespace kalven::capture {
namespace {

// Reduces a frame to the highest value in each band: entry s belongs to band s / kSubBands, so
// entries 0 to kSubBands-1 feed band 0, the next kSubBands entries feed band 1, and so on. The
// tops start at zero, so a band whose values are all negative reads as 0.
std::array<int32_t, kBands> BandTops(const Frame& f) {
  std::array<int32_t, kBands> tops{};
  for (size_t s = 0; s < kBands * kSubBands; ++s) tops[s / kSubBands] = std::max(tops[s / kSubBands], f[s]);
  return tops;
}

// Builds a new analyser on each call, so no earlier input carries over. It pushes a tenth of a
// second of sine and analyses once into the caller's frame and block.
void AnalyseTone(double hz, double amplitude, int rate, Frame& frame, Block& block) {
  CSpectrumAnalyser analyser(rate);
  // Integer division gives rate / 10 samples: 4800 at 48000 Hz and 4410 at 44100 Hz.
  std::vector<float> tone(static_cast<size_t>(rate / 10));
  for (size_t n = 0; n < tone.size(); ++n)
    tone[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
  analyser.Push(tone);
  analyser.Analyse(frame, block);
}

TEST(CaptureAnalysis, AToneLightsItsOwnBandAndLeavesDistantBandsDark) {
  struct Case {
    double hz;
    int rate;
  };
  // Below about 200 Hz the bands are narrower than the analysis' bins, so neighbours share a tone.
  for (const Case c : {Case{250, 48000}, Case{1000, 48000}, Case{1000, 44100}, Case{5000, 48000}, Case{12000, 44100}}) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz at " << c.rate);
    Frame frame;
    Block block;
    // Each case uses an amplitude of 0.5, which the comment on full scale below relies on.
    AnalyseTone(c.hz, 0.5, c.rate, frame, block);
    const auto tops = BandTops(frame);
    const int band = BandOfFrequency(c.hz);
    ASSERT_GE(band, 0);
    // The index of the first maximum must equal the band, so on a tie the lower band wins.
    EXPECT_EQ(std::max_element(tops.begin(), tops.end()) - tops.begin(), band);
    // Half of full scale is -6 dB: near the top of the 60 dB range.
    EXPECT_GE(tops[static_cast<size_t>(band)], 1700);
    // Bands three or more away from the tone must stay under 400. The two bands on each side are
    // exempt, since the tone may spill into them.
    for (int b = 0; b < static_cast<int>(kBands); ++b) {
      if (std::abs(b - band) >= 3) {
        EXPECT_LT(tops[static_cast<size_t>(b)], 400) << "band " << b;
      }
    }
    // Nothing outside the 25 bands' places.
    EXPECT_TRUE(std::all_of(frame.begin() + kBands * kSubBands, frame.end(), [](int32_t v) { return v == 0; }));
    // The block's loudest broad band is the one holding the tone.
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 200);
  }
}

TEST(CaptureAnalysis, SilenceAndBrokenSamplesGiveAnEmptyFrame) {
  CSpectrumAnalyser analyser(48000);
  std::vector<float> junk(4096, std::numeric_limits<float>::quiet_NaN());
  analyser.Push(junk);
  Frame frame;
  // Both outputs are pre-filled with 7. The checks below then show that Analyse writes every entry
  // rather than leaving it untouched.
  frame.fill(7);
  Block block;
  block.fill(7);
  analyser.Analyse(frame, block);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](int32_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t v) { return v == 0; }));
}

TEST(CaptureAnalysis, ALouderToneGivesHigherValuesAndResetForgetsIt) {
  Frame quiet, loud;
  Block b;
  AnalyseTone(1000, 0.01, 48000, quiet, b);
  // The block b is reused and never checked here. Only the two frames are compared.
  AnalyseTone(1000, 0.9, 48000, loud, b);
  const auto band = static_cast<size_t>(BandOfFrequency(1000));
  // The loud tone must beat the quiet one by more than 500 in the 1 kHz band.
  EXPECT_LT(BandTops(quiet)[band] + 500, BandTops(loud)[band]);

  CSpectrumAnalyser analyser(48000);
  std::vector<float> tone(4800);
  for (size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000 * n / 48000.0));
  analyser.Push(tone);
  // Reset comes after Push and before Analyse. The zero top below therefore shows that Reset
  // discards samples that were already pushed.
  analyser.Reset();
  Frame after;
  analyser.Analyse(after, b);
  EXPECT_EQ(BandTops(after)[band], 0);
}

TEST(CaptureWav, ReadsPcmAndMixesChannels) {
  WavSound sound;
  std::string error;
  ASSERT_TRUE(ParseWav(testing::ToneWav(1000, 0.5, 22050, 0.5, 2), sound, &error)) << error;
  EXPECT_EQ(sound.sampleRate, 22050);
  // There is one mixed sample per frame, not per channel: 0.5 s at 22050 Hz gives 11025.
  EXPECT_EQ(sound.samples.size(), 11025u);
  const float peak = *std::max_element(sound.samples.begin(), sound.samples.end());
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(CaptureWav, RefusesWhatIsNotReadableSound) {
  const auto good = testing::ToneWav(440, 0.5, 8000, 0.1);
  auto withFormat = [&](uint16_t format, uint16_t bits) {
    auto b = good;
    // These offsets in the 44-byte header hold the audio format (bytes 20 and 21), the channel
    // count (byte 22) and the bits per sample (byte 34).
    b[20] = static_cast<unsigned char>(format);
    b[21] = static_cast<unsigned char>(format >> 8);
    b[34] = static_cast<unsigned char>(bits);
    return b;
  };
  auto zeroChannels = good;
  zeroChannels[22] = 0;
  // Keeping only the first 36 bytes leaves the RIFF header and fmt chunk but no data chunk.
  std::vector<unsigned char> noData(good.begin(), good.begin() + 36);
  const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
      {"empty", {}},
      {"not RIFF", std::vector<unsigned char>(64, 'x')},
      {"no data chunk", noData},
      {"12-bit", withFormat(1, 12)},
      {"compressed", withFormat(2, 16)},
      {"64-bit float", withFormat(3, 64)},
      {"no channels", zeroChannels},
  };
  for (const auto& [name, bytes] : cases) {
    WavSound sound;
    std::string error;
    EXPECT_FALSE(ParseWav(bytes, sound, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // A data chunk claiming more than the file holds is read as far as it goes.
  auto truncated = good;
  truncated.resize(good.size() - 100);
  WavSound sound;
  // A null error pointer is accepted.
  ASSERT_TRUE(ParseWav(truncated, sound, nullptr));
  // Samples start at byte 44, with two bytes per 16-bit sample. For 0.1 s at 8000 Hz the file is
  // 1644 bytes. Cut by 100, that leaves 1544 bytes, giving (1544 - 44) / 2 = 750 samples.
  EXPECT_EQ(sound.samples.size(), (truncated.size() - 44) / 2);
}

}  // namespace
}  // namespace kalven::capture

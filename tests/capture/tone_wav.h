/*
 * Builds a whole WAV file in memory and writes such byte vectors to disk. ToneWav lays out the
 * 44-byte header, then one sample per channel for each frame. The header holds the RIFF size, a
 * 16-byte fmt chunk for PCM format 1, the channel count, rate, byte rate, block align and 16 bits,
 * then the data size. Put16 and Put32 append least significant byte first, as the format needs.
 */
#pragma once
// A sine tone as the bytes of a 16-bit PCM WAV file, for the capture helper's tests.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace kalven::capture::testing {

inline void Put32(std::vector<unsigned char>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void Put16(std::vector<unsigned char>& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

inline std::vector<unsigned char> ToneWav(double hz, double amplitude, int rate, double seconds, int channels = 1) {
  // Truncates toward zero: 8000 Hz for 0.25 s gives 2000 frames, and stereo then needs 2000 × 2 ×
  // 2 = 8000 data bytes.
  const auto frames = static_cast<uint32_t>(rate * seconds);
  const uint32_t dataBytes = frames * 2u * static_cast<uint32_t>(channels);
  std::vector<unsigned char> b{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes, so it counts the 36 remaining header bytes
  // plus the data.
  Put32(b, 36 + dataBytes);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) b.push_back(static_cast<unsigned char>(c));
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, static_cast<uint16_t>(channels));
  Put32(b, static_cast<uint32_t>(rate));
  Put32(b, static_cast<uint32_t>(rate * 2 * channels));
  Put16(b, static_cast<uint16_t>(2 * channels));
  Put16(b, 16);
  for (char c : {'d', 'a', 't', 'a'}) b.push_back(static_cast<unsigned char>(c));
  Put32(b, dataBytes);
  for (uint32_t n = 0; n < frames; ++n) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate);
    // Each frame repeats one sample on every channel. A negative value passes through int16_t, so
    // its two's-complement bits are what Put16 writes.
    for (int c = 0; c < channels; ++c) Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  return b;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kalven::capture::testing

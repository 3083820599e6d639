#pragma once
// Reads a PCM WAV file (8, 16, 24 or 32-bit integer, or 32-bit float; any channel count) as
// mono samples -1..1 for the analysis.
#include <filesystem>
#include <string>
#include <vector>

namespace kalven::capture {

struct WavSound {
  int sampleRate = 0;
  std::vector<float> samples;  // channels mixed down
};

// Files above this many bytes are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxWavBytes = 256u * 1024 * 1024;

bool ReadWav(const std::filesystem::path& path, WavSound& out, std::string* error);
// The same from bytes already in memory.
bool ParseWav(const std::vector<unsigned char>& bytes, WavSound& out, std::string* error);

}  // namespace kalven::capture

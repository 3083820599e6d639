/*
 * Turns a RIFF WAVE file's bytes into mono float samples. ReadWav reads the file under a size cap
 * and hands the bytes to ParseWav. ParseWav walks the chunks for the format and data chunks,
 * checks the sample format, channel count and rate, then averages each frame's channels through
 * SampleAt. Each failure returns false and leaves a reason in the error string when one is given.
 */
#include "app/capture/wav_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/safe_file.h"

namespace kalven::capture {
namespace {

// Little-endian reads. The top byte is widened to uint32_t before the shift by 24, so it never
// reaches an int's sign bit.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Each integer width is scaled so its most negative value maps to -1: a 16-bit 0x8000 gives -32768
// / 32768 = -1. 8-bit samples are unsigned around 128, so a byte of 0 also gives -1.
float SampleAt(const unsigned char* p, int format, int bits) {
  if (format == 3) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  switch (bits) {
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<int16_t>(U16(p)) / 32768.0f;
    case 24: {
      int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Sign-extends the 24-bit value, so 0xFFFFFF becomes -1 and gives -1 / 8388608.
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0);
  }
}

}  // namespace

bool ParseWav(const std::vector<unsigned char>& bytes, WavSound& out, std::string* error) {
  const size_t size = bytes.size();
  const unsigned char* d = bytes.data();
  if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  const unsigned char* data = nullptr;
  size_t dataBytes = 0;
  for (size_t at = 12; at + 8 <= size;) {
    const uint32_t chunk = U32(d + at + 4);
    const size_t body = at + 8;
    // A chunk that claims more bytes than are left is cut to the bytes present, so a truncated
    // data chunk still yields its whole frames.
    const size_t avail = std::min<size_t>(chunk, size - body);
    if (std::memcmp(d + at, "fmt ", 4) == 0) {
      if (avail < 16) return Fail(error, "format chunk too short");
      format = U16(d + body);
      channels = U16(d + body + 2);
      rate = U32(d + body + 4);
      bits = U16(d + body + 14);
      // The extensible form names the real format in its sub-format's first two bytes.
      if (format == 0xFFFE && avail >= 26) format = U16(d + body + 24);
    } else if (std::memcmp(d + at, "data", 4) == 0) {
      data = d + body;
      dataBytes = avail;
    }
    // Chunks are padded to even sizes; a size past the end stops the walk.
    if (chunk > size - body) break;
    at = body + chunk + (chunk & 1);
  }
  if (!format) return Fail(error, "no format chunk");
  if (!data) return Fail(error, "no data chunk");
  const bool integer = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floating = format == 3 && bits == 32;
  if (!integer && !floating) return Fail(error, "only PCM integer or 32-bit float samples are read");
  if (channels < 1 || channels > 32) return Fail(error, "bad channel count");
  if (rate < 1000 || rate > 384000) return Fail(error, "bad sample rate");
  // bits is 8, 16, 24 or 32 here, so frameBytes is at least 1. The division drops a trailing
  // partial frame: 10 data bytes of 16-bit stereo give 2 frames.
  const size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
  const size_t frames = dataBytes / frameBytes;
  out.sampleRate = static_cast<int>(rate);
  out.samples.assign(frames, 0.0f);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += SampleAt(data + f * frameBytes + static_cast<size_t>(c) * (bits / 8), format, bits);
    out.samples[f] = sum / static_cast<float>(channels);
  }
  return true;
}

bool ReadWav(const std::filesystem::path& path, WavSound& out, std::string* error) {
  const kalven::FileReadResult read = kalven::ReadRegularFile(path, kMaxWavBytes, kalven::FileLinks::kFollow);
  if (read.error == EFBIG) return Fail(error, "file too large");
  if (!read.Ok()) return Fail(error, ("cannot read the file: it " + read.reason).c_str());
  const std::vector<unsigned char> bytes(read.bytes.begin(), read.bytes.end());
  return ParseWav(bytes, out, error);
}

}  // namespace kalven::capture

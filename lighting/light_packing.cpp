/*
 * Converts the 14-byte record to and from four little-endian words through a zero-filled 16-byte
 * buffer, so byte i sits in word i/4 at bits 8 x (i % 4).
 */
#include "lighting/light_packing.h"

#include <cstring>

namespace kalven {

LightRecordWords RecordWords(const LightInfo& info) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, &info, sizeof info);
  LightRecordWords words{};
  for (size_t i = 0; i < sizeof bytes; ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}

LightInfo RecordOfWords(const LightRecordWords& words) {
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  LightInfo info;
  // Only the 14 record bytes are copied back, so bytes 14-15 of the buffer are dropped.
  std::memcpy(&info, bytes, sizeof info);
  return info;
}

}  // namespace kalven

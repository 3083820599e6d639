#pragma once
// The lighting record as four little-endian 32-bit words: bytes 0-3, 4-7, 8-11 and 12-13 of the
// 14-byte record, the form the device models take a whole record in (SetEffectColour).
#include <array>
#include <cstdint>

#include "lighting/light_info.h"

namespace kalven {

using LightRecordWords = std::array<uint32_t, 4>;

LightRecordWords RecordWords(const LightInfo& info);
// The last word's two high bytes lie beyond the record and are ignored.
LightInfo RecordOfWords(const LightRecordWords& words);

}  // namespace kalven

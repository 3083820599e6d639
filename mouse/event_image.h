#pragma once
// The memory image the mouse takes its macros (command 21) and recoil patterns (command 23)
// in: a header, a table of entry offsets, then per entry its event count, two reserved bytes
// and its events in device encoding (4 bytes each). Numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalven {

inline constexpr uint16_t kEventImageMagic = 0x55AA;
inline constexpr size_t kEventImageHeaderSize = 16;

// 16 + 6n + 4 x (sum of the event counts).
size_t EventImageSize(const std::vector<size_t>& eventCounts);
// `entries`: the encoded events of each entry (a multiple of 4 bytes each).
std::vector<uint8_t> BuildEventImage(const std::vector<std::vector<uint8_t>>& entries);

}  // namespace kalven

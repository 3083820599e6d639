/*
 * Packs several entries' encoded events into one image, sized up front from their event counts.
 * Bytes past a multiple of 4 in an entry are dropped, because its count is its size divided by 4.
 */
#include "mouse/event_image.h"

#include <algorithm>

namespace kalven {
namespace {

void PutLe16(uint8_t* at, size_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

size_t EventImageSize(const std::vector<size_t>& eventCounts) {
  size_t total = kEventImageHeaderSize + 6 * eventCounts.size();
  for (size_t e : eventCounts) total += 4 * e;
  return total;
}

std::vector<uint8_t> BuildEventImage(const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<size_t> counts;
  for (const auto& e : entries) counts.push_back(e.size() / 4);
  const size_t total = EventImageSize(counts);
  std::vector<uint8_t> image(total, 0);
  PutLe16(&image[0], kEventImageMagic);
  PutLe16(&image[2], total);
  PutLe16(&image[4], entries.size());
  // Entries start after the table of 2-byte offsets. For example, entries of 2 and 1 events give a
  // 40-byte image, with the entries at offsets 20 and 32.
  size_t at = kEventImageHeaderSize + 2 * entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    PutLe16(&image[kEventImageHeaderSize + 2 * i], at);
    PutLe16(&image[at], counts[i]);
    at += 4;
    const size_t bytes = counts[i] * 4;
    std::copy_n(entries[i].begin(), bytes, image.begin() + static_cast<std::ptrdiff_t>(at));
    at += bytes;
  }
  return image;
}

}  // namespace kalven

#pragma once
// Which regions of its device a model has read since the device attached. A write replaces
// what the device holds with what the program believes it holds; until the program has read
// the region from this device, that belief may be a default or another product's, so the
// write is refused.
#include <atomic>
#include <cstdint>

namespace kalven {

enum class DeviceRegion : uint8_t {
  ProfileRecord,   // the profile records of the configuration memory (commands 5 and 6)
  KeyTable,        // key table and LED map (commands 7, 9 and 27)
  CustomMasks,     // the keyboard's per-key on/off masks (commands 10 and 11)
  SettingsBlock,   // a product's settings block (mouse, headset)
  LightingBlock,   // a product's lighting block (mouse pad, headset)
  DpiStages,       // the mouse's DPI stages
  kCount,
};

// "profile record", "key table", …
const char* RegionName(DeviceRegion region);

// The result a write refused for an unread region gives where 0 already means success.
inline constexpr int kWriteRegionNotRead = -301;

class DeviceRegionsRead {
 public:
  void MarkRead(DeviceRegion region);
  bool WasRead(DeviceRegion region) const;
  // Attach, detach and a change of link: what was read may no longer be what the device holds.
  void ForgetAll();
  // True when the region was read; otherwise traces that `device`'s write of it is refused.
  bool MayWrite(DeviceRegion region, const char* device) const;

 private:
  static uint32_t Bit(DeviceRegion region) { return 1u << static_cast<unsigned>(region); }
  // Reads run on the UI thread, attach may not: the bits are one atomic word.
  std::atomic<uint32_t> read_{0};
};

}  // namespace kalven

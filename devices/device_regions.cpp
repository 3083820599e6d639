/*
 * Names each region for traces and keeps one bit per region, set as the region is read since
 * attach and cleared all at once by ForgetAll. MayWrite is the gate a write asks, and it traces
 * each refusal with the device and region name.
 */
#include "devices/device_regions.h"

#include "platform/trace.h"

namespace kalven {

const char* RegionName(DeviceRegion region) {
  switch (region) {
    case DeviceRegion::ProfileRecord: return "profile record";
    case DeviceRegion::KeyTable: return "key table";
    case DeviceRegion::CustomMasks: return "custom masks";
    case DeviceRegion::SettingsBlock: return "settings block";
    case DeviceRegion::LightingBlock: return "lighting block";
    case DeviceRegion::DpiStages: return "DPI stages";
    case DeviceRegion::kCount: break;
  }
  return "unknown region";
}

// fetch_or sets the bit atomically, so a mark made while another thread clears or marks is not
// lost; marking twice changes nothing.
void DeviceRegionsRead::MarkRead(DeviceRegion region) { read_.fetch_or(Bit(region)); }

bool DeviceRegionsRead::WasRead(DeviceRegion region) const { return (read_.load() & Bit(region)) != 0; }

void DeviceRegionsRead::ForgetAll() { read_.store(0); }

bool DeviceRegionsRead::MayWrite(DeviceRegion region, const char* device) const {
  if (WasRead(region)) return true;
  TraceF("%s: write of the %s refused: not read from the device since it attached", device, RegionName(region));
  return false;
}

}  // namespace kalven

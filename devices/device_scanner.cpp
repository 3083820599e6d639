#include "devices/device_scanner.h"

#include <cctype>

#include "platform/folders.h"
#include "platform/hidraw.h"
#include "platform/trace.h"

namespace kalven {

namespace {

uint16_t HexAfterNoCase(std::string_view text, std::string_view key) {
  for (size_t i = 0; i + key.size() <= text.size(); ++i) {
    bool same = true;
    for (size_t j = 0; j < key.size() && same; ++j)
      same = std::tolower(static_cast<unsigned char>(text[i + j])) == key[j];
    if (!same) continue;
    uint32_t value = 0;
    for (size_t k = i + key.size(); k < text.size() && std::isxdigit(static_cast<unsigned char>(text[k])); ++k) {
      int c = std::tolower(static_cast<unsigned char>(text[k]));
      value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
      if (value > 0xFFFF) return 0;
    }
    return static_cast<uint16_t>(value);
  }
  return 0;
}

}  // namespace

void ParsePathIdentifiers(std::string_view path, uint16_t& vendorId, uint16_t& productId) {
  vendorId = HexAfterNoCase(path, "vid_");
  productId = HexAfterNoCase(path, "pid_");
}

void CDeviceScanner::Run(CEvent& exit) {
  Trace("抓取设备线程启动");
  for (;;) {
    if (exit.IsSet()) break;
    if (!ScanOnce()) {
      Trace("抓取设备线程枚举失败，退出");
      return;
    }
    if (exit.Wait(std::chrono::milliseconds(kPassIntervalMs))) break;
  }
  Trace("抓取设备线程设定退出");
}

bool CDeviceScanner::ScanOnce() {
  if (slots_.AnyFree()) {
    std::vector<std::string> nodes = ListHidNodes(HidRoot());
    if (retryPending_ || nodes != lastNodes_) {
      if (!hid_.EnumerateInterfaces()) return false;
      ++enumerations_;
      retryPending_ = false;
      lastNodes_ = std::move(nodes);
      BindArrivals();
      hid_.FreeInterfaceList();
    }
  }
  if (!announced_) {
    announced_ = true;
    listener_.OnFirstScanCompleted();
  }
  CheckRemovals();
  ++passes_;
  return true;
}

void CDeviceScanner::BindArrivals() {
  while (auto path = hid_.NextInterfacePath()) {
    uint16_t vendorId = 0, productId = 0, mi = 0, col = 0;
    ParsePathIdentifiers(*path, vendorId, productId);
    CHidDevice::ParsePathNumbers(*path, mi, col);

    // Only interfaces that could fill a free slot are opened for inspection.
    std::vector<DeviceSlot> slots = slots_.Snapshot();
    bool candidate = false;
    for (const DeviceSlot& s : slots) {
      if (s.IsFree() && s.vendorId == vendorId && s.productId == productId && s.interfaceNumber == mi &&
          s.collection == col) {
        candidate = true;
        break;
      }
    }
    if (!candidate) continue;
    // An interface that cannot be opened now is retried on the next pass.
    if (!hid_.Open(*path, true, false, true, false)) {
      retryPending_ = true;
      continue;
    }
    const uint16_t v = hid_.VendorId(), p = hid_.ProductId(), page = hid_.UsagePage(), usage = hid_.Usage();
    for (size_t i = 0; i < slots.size(); ++i) {
      const DeviceSlot& s = slots[i];
      if (s.IsFree() && s.vendorId == v && s.productId == p && s.interfaceNumber == mi && s.collection == col &&
          s.usagePage == page && s.usage == usage) {
        slots_.Bind(i, *path);
        listener_.OnInterfaceArrived(i);
        break;
      }
    }
    hid_.Close();
  }
}

void CDeviceScanner::CheckRemovals() {
  std::vector<DeviceSlot> slots = slots_.Snapshot();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].connected) continue;
    if (CHidDevice::InterfacePresent(slots[i].path)) continue;
    slots_.Unbind(i);
    // A freed slot may now take an interface that found none free before.
    retryPending_ = true;
    listener_.OnInterfaceRemoved(i);
  }
}

}  // namespace kalven

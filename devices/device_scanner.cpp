/*
 * Runs the device-scan thread, one pass per change of the HID root. A pass lists the root's nodes
 * and enumerates interfaces only when a slot is free and the list changed, a retry is pending or a
 * failing node is due. It opens interfaces whose path matches a free slot and binds the first slot
 * whose usage also matches, then unbinds connected slots whose path is gone. Nodes that gave no
 * interface or failed to open get a doubling retry time in failing_, which also bounds the wait
 * between passes. Arrivals, removals and the first completed pass reach the listener synchronously
 * on this thread.
 */
#include "devices/device_scanner.h"

#include <algorithm>
#include <cctype>

#include "platform/folders.h"
#include "platform/hid_watch.h"
#include "platform/hidraw.h"
#include "platform/thread_name.h"
#include "platform/trace.h"

namespace kalven {

namespace {

// Only the text is lowered, so key must be lower case. Only the first match is read:
// "VID_046d&PID_c52b" with "vid_" gives 0x046D, and a match with no digits gives 0.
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
      // Checked after every digit, so an over-long number returns 0 before the accumulator can
      // overflow.
      if (value > 0xFFFF) return 0;
    }
    return static_cast<uint16_t>(value);
  }
  return 0;
}

// "hidraw3" of "hid#…#/dev/hidraw3".
std::string NodeOfPath(std::string_view path) {
  // With no '#' the name is empty; otherwise it follows the last '/' when that comes after the
  // last '#', else it follows the '#'.
  const size_t hash = path.rfind('#');
  if (hash == std::string_view::npos) return {};
  const size_t slash = path.rfind('/');
  return std::string(path.substr(slash == std::string_view::npos || slash < hash ? hash + 1 : slash + 1));
}

}  // namespace

void ParsePathIdentifiers(std::string_view path, uint16_t& vendorId, uint16_t& productId) {
  vendorId = HexAfterNoCase(path, "vid_");
  productId = HexAfterNoCase(path, "pid_");
}

void CDeviceScanner::Run(CEvent& exit) {
  SetThreadName("kv-scan");
  Trace("抓取设备线程启动");
  CHidWatch watch(HidRoot());
  std::set<std::string> named;
  bool everything = false;
  for (;;) {
    if (exit.IsSet()) break;
    // A failed enumeration ends the thread without the exit trace.
    if (!ScanOnce()) {
      Trace("抓取设备线程枚举失败，退出");
      return;
    }
    // A slot freed in this pass may take an interface that found none free: looked at again
    // at once, as no timed pass would come for it.
    const auto longest = retryPending_ && slots_.AnyFree() ? std::chrono::milliseconds(0)
                         : watch.Watching()                ? CHidWatch::kNoTimeout
                                                           : std::chrono::milliseconds(kPassIntervalMs);
    const CHidWatch::WaitResult r = watch.Wait(exit, NextWait(longest), named, everything);
    if (r == CHidWatch::WaitResult::Stopped) break;
    if (r == CHidWatch::WaitResult::Changed) {
      // A named node loses its back-off, and the next pass enumerates even when the node list is
      // unchanged, as an attribute change does not alter it.
      for (const std::string& node : named) NodeChanged(node);
      retryPending_ = true;
    }
  }
  Trace("抓取设备线程设定退出");
}

void CDeviceScanner::NodeChanged(const std::string& node) {
  failing_.erase(node);
  retryPending_ = true;
}

// The first failure waits 100 ms; each later one, once due, doubles it (200, 400, …), up to 30000
// ms.
void CDeviceScanner::NodeFailed(const std::string& node, Clock::time_point now) {
  auto it = failing_.find(node);
  if (it == failing_.end()) {
    failing_[node] = Retry{kRetryFirstMs, now + std::chrono::milliseconds(kRetryFirstMs)};
    return;
  }
  // A node still waiting for its turn (read along with others) keeps its turn.
  if (it->second.due > now) return;
  it->second.delayMs = std::min(it->second.delayMs * 2, kRetryMostMs);
  it->second.due = now + std::chrono::milliseconds(it->second.delayMs);
}

bool CDeviceScanner::MayTry(const std::string& node, Clock::time_point now) const {
  auto it = failing_.find(node);
  return it == failing_.end() || it->second.due <= now;
}

std::chrono::milliseconds CDeviceScanner::NextWait(std::chrono::milliseconds longest) const {
  const Clock::time_point now = Clock::now();
  std::chrono::milliseconds wait = longest;
  for (const auto& [node, retry] : failing_) {
    // Rounded up so a retry a fraction of a millisecond away waits 1 ms instead of spinning; an
    // overdue one gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(retry.due - now);
    wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
  }
  return wait;
}

bool CDeviceScanner::ScanOnce() {
  // Without a free slot nothing new could bind, so enumeration is skipped and only removals are
  // checked.
  if (slots_.AnyFree()) {
    std::vector<std::string> nodes = ListHidNodes(HidRoot());
    const Clock::time_point now = Clock::now();
    bool retryDue = false;
    // Nodes gone from the root are forgotten, so one that comes back starts without back-off.
    for (auto it = failing_.begin(); it != failing_.end();) {
      if (std::find(nodes.begin(), nodes.end(), it->first) == nodes.end()) {
        it = failing_.erase(it);
        continue;
      }
      retryDue = retryDue || it->second.due <= now;
      ++it;
    }
    if (retryPending_ || retryDue || nodes != lastNodes_) {
      if (!hid_.EnumerateInterfaces()) return false;
      ++enumerations_;
      retryPending_ = false;
      lastNodes_ = nodes;
      std::set<std::string> readNodes;
      BindArrivals(now, readNodes);
      hid_.FreeInterfaceList();
      // A listed node that gave no interface could not be read.
      for (const std::string& node : nodes)
        if (!readNodes.count(node)) NodeFailed(node, now);
    }
  }
  // Told once, after the first pass, whether or not that pass enumerated.
  if (!announced_) {
    announced_ = true;
    listener_.OnFirstScanCompleted();
  }
  CheckRemovals();
  ++passes_;
  return true;
}

void CDeviceScanner::BindArrivals(Clock::time_point now, std::set<std::string>& readNodes) {
  std::set<std::string> failed;
  // Slots are snapshotted again for each interface, so a slot bound earlier in this loop is no
  // longer offered.
  while (auto path = hid_.NextInterfacePath()) {
    const std::string node = NodeOfPath(*path);
    readNodes.insert(node);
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
    // A node that keeps failing waits for its turn or for a change.
    if (!MayTry(node, now)) continue;
    // An open failure is noted as a failed node after the loop; the remaining interfaces are still
    // inspected.
    if (!hid_.Open(*path, true, false, true, false)) {
      failed.insert(node);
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
  // A node read now that did not fail loses its back-off only if its turn had come; one skipped
  // for its turn keeps its retry time.
  for (const std::string& node : readNodes)
    if (!failed.count(node) && MayTry(node, now)) failing_.erase(node);
  for (const std::string& node : failed) NodeFailed(node, now);
}

void CDeviceScanner::CheckRemovals() {
  std::vector<DeviceSlot> slots = slots_.Snapshot();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].connected) continue;
    if (CHidDevice::InterfacePresent(slots[i].path)) continue;
    // The slot is freed before the listener hears of it, and the next pass enumerates again to
    // refill it.
    slots_.Unbind(i);
    // A freed slot may now take an interface that found none free before.
    retryPending_ = true;
    listener_.OnInterfaceRemoved(i);
  }
}

}  // namespace kalven

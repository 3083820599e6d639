#pragma once
// The four products as the kernel shows them, in umockdev's device description format:
// for every link of every product, its USB device, each USB interface, the HID device
// under it with its report descriptor, and the hidraw class device with its node. The
// nodes come from the emulators plugged into a virtual HID root, so the testbeds describe
// exactly the products the rest of the tests talk to. Also writes umockdev scripts.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hidraw.h"
#include "sim/device_firmware.h"
#include "sim/virtual_device.h"

namespace kalven::umock {

struct KernelNode {
  HidNodeInfo info;     // as the emulator presents it
  std::string devName;  // "hidraw3"
  std::string sysPath;  // "/sys/devices/.../hidraw/hidraw3"
};

struct ProductTestbed {
  sim::ProductKind kind = sim::ProductKind::Keyboard;
  sim::LinkKind link = sim::LinkKind::Cable;
  std::string name;  // "keyboard-cable"
  std::string text;  // the umockdev description
  std::vector<KernelNode> nodes;
};

// Every link of every product, with hidraw numbers and USB ports unique across them all so
// that any set of them can share one testbed. Empty with `error` set when the device table
// lacks a product.
std::vector<ProductTestbed> DescribeProducts(const std::vector<sim::DeviceTableRow>& table, std::string* error);

// One script data field: bytes below 32 and '^' escaped as umockdev writes them.
std::string EncodeScriptData(const uint8_t* data, size_t length);

// A script that answers each frame the host writes with the reply the firmware gave.
std::string SessionScript(const std::vector<sim::FrameRecord>& frames, const std::string& comment);

}  // namespace kalven::umock

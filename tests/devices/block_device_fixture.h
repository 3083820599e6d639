/*
 * A gtest fixture template that plugs one simulated product into its own virtual HID root on the
 * cable link and builds a Model that tests attach to its command channel through Attach. SetUp
 * goes in a fixed order: it checks the root, points KALVEN_HID_ROOT, XDG_DATA_HOME and
 * KALVEN_APP_DIR at the root, a fresh temporary folder and the source tree, loads the device
 * table, creates and plugs the device, and only then makes the model and gives it its profile
 * file. The helpers read and write the firmware's configuration memory, decode the device's frame
 * log, and pass lighting to the model as four words. TearDown undoes SetUp: it drops the model,
 * then the device, clears the variables and deletes the folder.
 */
#pragma once
// A mouse pad or headset emulator on a virtual HID root, with a model of the product attached
// to it as the scan attaches it, and the helpers the two products' tests share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "devices/device_links.h"
#include "devices/lighting_block_model.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

namespace kalven::testing_blocks {

using namespace std::chrono_literals;
using sim::DeviceFirmware;
using sim::LinkKind;

// Polls every 5 ms for up to 3 s. It checks once more after the deadline, so a condition that
// became true during the last sleep still counts.
template <class F>
bool Eventually(F&& condition) {
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// Packs the bytes of info little-endian into four words: byte i goes into word i/4, shifted by
// 8*(i%4). For example, bytes 01 02 03 04 give w[0] = 0x04030201. The buffer starts zeroed, so any
// of the 16 bytes that info does not fill stay zero.
inline std::array<uint32_t, 4> Words(const LightInfo& info) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, &info, sizeof info);
  std::array<uint32_t, 4> w{};
  for (int i = 0; i < 16; ++i) w[static_cast<size_t>(i / 4)] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return w;
}

template <class Model>
class BlockDeviceTest : public ::testing::Test {
 protected:
  // kind chooses the simulated product, deviceKind becomes the slot kind in Attach, and
  // commandCollection chooses the collection in PathOf.
  BlockDeviceTest(sim::ProductKind kind, uint16_t deviceKind, int commandCollection)
      : kind_(kind), deviceKind_(deviceKind), commandCollection_(commandCollection) {}

  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    // The folder name carries the process id and the test name, so runs and tests never share one.
    // It is removed first to drop what an earlier run left.
    home_ = std::filesystem::temp_directory_path() /
            ("kalven-block-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
    // The device table is read from the source tree's DefaultData, and both the simulated device
    // and the scan rely on it. A load failure stops SetUp with its message.
    std::vector<DeviceSlot> table;
    std::string error;
    ASSERT_TRUE(LoadDeviceTable(std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "DeviceTable.json",
                                table, &error))
        << error;
    device_ = sim::VirtualDevice::Create(root_, kind_, table, &error);
    ASSERT_TRUE(device_) << error;
    ASSERT_TRUE(device_->Plug(LinkKind::Cable));
    // The model exists only after the device is plugged, and its profile is a file in the test's
    // own folder.
    model_ = std::make_unique<Model>();
    profile_ = home_ / "profile.Json";
    model_->ProfileData()->SetProfilePath(profile_);
  }
  void TearDown() override {
    // The model is released before the device it talks to.
    model_.reset();
    device_.reset();
    ::unsetenv("KALVEN_HID_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KALVEN_APP_DIR");
    std::filesystem::remove_all(home_);
  }

  // The enumerated path of a collection of the cable's command interface (0: the only one).
  std::string PathOf(int collection) {
    const sim::LinkIdentity& id = device_->Identity(LinkKind::Cable);
    char prefix[64];
    if (collection > 0)
      std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x&col%02x#", id.vendorId, id.productId,
                    id.commandInterface, collection);
    else
      std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x#", id.vendorId, id.productId,
                    id.commandInterface);
    CHidDevice scanner;
    if (!scanner.EnumerateInterfaces()) return {};
    while (auto p = scanner.NextInterfacePath())
      if (p->rfind(prefix, 0) == 0) return *p;
    return {};
  }
  // Builds one connected command slot for the cable identity. If no path is found it returns false
  // without calling AttachCommandChannel, so the model stays unattached.
  bool Attach() {
    DeviceSlot slot;
    slot.kind = deviceKind_;
    slot.role = kRoleCommand;
    slot.connected = 1;
    slot.vendorId = device_->Identity(LinkKind::Cable).vendorId;
    slot.productId = device_->Identity(LinkKind::Cable).productId;
    slot.path = PathOf(commandCollection_);
    return !slot.path.empty() && AttachCommandChannel(*model_, {slot}, 0);
  }
  template <class F>
  auto Firmware(F&& f) {
    return device_->WithFirmware(std::forward<F>(f));
  }
  std::vector<uint8_t> Memory(size_t offset, size_t length) {
    return Firmware([&](DeviceFirmware& fw) {
      return std::vector<uint8_t>(fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset),
                                  fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset + length));
    });
  }
  // Overwrites config memory in place from offset onward with the given bytes.
  void PutMemory(size_t offset, const std::vector<uint8_t>& bytes) {
    Firmware([&](DeviceFirmware& fw) { std::copy(bytes.begin(), bytes.end(), fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset)); });
  }
  // Command frames (not LED data) the device received, as (code, offset, length).
  std::vector<std::array<int, 3>> Commands() {
    // Skips streamed frames and frames of 6 bytes or fewer. The code is byte 3, the length is byte
    // 4, and the offset is bytes 5 and 6 little-endian, so 0x10 and 0x01 give 272.
    std::vector<std::array<int, 3>> out;
    for (const sim::FrameRecord& r : device_->FrameLog())
      if (!r.stream && r.report.size() > 6) out.push_back({r.report[3], r.report[5] | (r.report[6] << 8), r.report[4]});
    return out;
  }
  // Unlike Commands, this also looks at streamed frames. It matches any frame whose byte 0 is 4
  // and whose byte 3 is code.
  bool LogHasCommand(uint8_t code) {
    for (const sim::FrameRecord& r : device_->FrameLog())
      if (r.report.size() > 3 && r.report[0] == 4 && r.report[3] == code) return true;
    return false;
  }
  void GiveLighting(const LightInfo& info) {
    const auto w = Words(info);
    model_->SetEffectColour(w[0], w[1], w[2], w[3]);
  }

  // Declared first, so the root exists before the device created on it and is destroyed after it.
  sim::VirtualHidRoot root_;
  std::filesystem::path home_;
  std::filesystem::path profile_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<Model> model_;
  sim::ProductKind kind_;
  uint16_t deviceKind_;
  int commandCollection_;
};

}  // namespace kalven::testing_blocks

// The device manager against the virtual devices: it finds products, attaches their command
// and notification channels, follows the switch between cable and receiver, and tells the
// application only through its events, on the thread that owns the models.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

#include "devices/device_manager.h"
#include "devices/keyboard_device.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

namespace kalven {
namespace {

using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

// Plays the application: records the events and the models the manager made and runs the manager's posted
// jobs when the test pumps them, on the test's thread.
class Application : public IDeviceManagerEvents {
 public:
  void DeviceArrived(CKestrovaDeviceModel& device) override {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    Record("arrived " + device.PageName());
    models.push_back(&device);
  }
  void CommandChannelAttached(CKestrovaDeviceModel&, bool viaReceiver) override {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    Record(viaReceiver ? "attached receiver" : "attached cable");
  }
  void DeviceRemoved(CKestrovaDeviceModel&) override { Record("removed"); }
  void LinkChanged(CKestrovaDeviceModel&, bool toReceiver) override {
    Record(toReceiver ? "moved to receiver" : "moved to cable");
  }
  void DevicesChanged(bool) override {}
  void FirstScanCompleted() override { Record("first scan"); }

  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> g(lock);
    jobs.push_back(std::move(job));
  }
  void Pump() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> g(lock);
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }
  bool Saw(const std::string& event) const {
    for (const std::string& e : events)
      if (e == event) return true;
    return false;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void Record(std::string e) { events.push_back(std::move(e)); }

  std::thread::id owner = std::this_thread::get_id();
  std::mutex lock;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> events;
  std::vector<CKestrovaDeviceModel*> models;
};

class DeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    // The models keep their profiles in the user's data folder: a folder of the test's own.
    home_ = std::filesystem::temp_directory_path() /
            ("kalven-manager-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(LoadDeviceTable(DeviceTablePath(), table_, &error)) << error;
    manager_.SetTable(table_);
  }
  void TearDown() override {
    EXPECT_TRUE(manager_.Shutdown());
    devices_.clear();
    ::unsetenv("KALVEN_HID_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home_);
  }
  bool Pump(const std::function<bool()>& until, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!until()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      app_.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  VirtualDevice& Add(ProductKind kind) {
    std::string error;
    auto d = VirtualDevice::Create(root_, kind, table_, &error);
    EXPECT_TRUE(d) << error;
    devices_.push_back(std::move(d));
    return *devices_.back();
  }
  CKestrovaDeviceModel* Model(size_t i) { return i < app_.models.size() ? app_.models[i] : nullptr; }

  sim::VirtualHidRoot root_;
  std::filesystem::path home_;
  std::vector<DeviceSlot> table_;
  Application app_;
  CDeviceManager manager_{app_, [this](std::function<void()> job) { app_.Post(std::move(job)); }};
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
};

TEST_F(DeviceManagerTest, AKeyboardArrivesIsAttachedWithItsNotificationChannelAndGoesAway) {
  manager_.StartScan();
  ASSERT_TRUE(Pump([&] { return app_.Saw("first scan"); }));
  VirtualDevice& keyboard = Add(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  ASSERT_TRUE(Pump([&] {
    auto* kb = static_cast<CKestrovaKeyboardModel*>(Model(0));
    return app_.Saw("attached cable") && kb && kb->NotificationChannelOpen(NotifyLink::Cable);
  }));
  // One product, one device object, however many of its interfaces arrived.
  EXPECT_EQ(app_.models.size(), 1u);
  EXPECT_EQ(app_.Count("arrived"), 1u);
  ASSERT_EQ(manager_.Devices().size(), 1u);
  CKestrovaDeviceModel& kb = *Model(0);
  EXPECT_TRUE(kb.Channel().IsOpen());
  EXPECT_FALSE(kb.Channel().IsReceiverMode());

  keyboard.Unplug(LinkKind::Cable);
  ASSERT_TRUE(Pump([&] { return app_.Saw("removed"); }));
  EXPECT_FALSE(kb.Channel().IsOpen());
  EXPECT_TRUE(Pump([&] { return !static_cast<CKestrovaKeyboardModel&>(kb).NotificationChannelOpen(NotifyLink::Cable); }));
}

TEST_F(DeviceManagerTest, AMouseMovesFromItsReceiverToTheCableAndBack) {
  VirtualDevice& mouse = Add(ProductKind::Mouse);
  ASSERT_TRUE(mouse.Plug(LinkKind::Receiver));
  manager_.StartScan();
  ASSERT_TRUE(Pump([&] { return app_.Saw("attached receiver"); }));
  CKestrovaDeviceModel* m = Model(0);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Channel().IsReceiverMode());

  ASSERT_TRUE(mouse.MoveTo(LinkKind::Cable));
  ASSERT_TRUE(Pump([&] { return app_.Saw("moved to cable"); }));
  EXPECT_TRUE(m->Channel().IsOpen());
  EXPECT_FALSE(m->Channel().IsReceiverMode());

  ASSERT_TRUE(mouse.MoveTo(LinkKind::Receiver));
  ASSERT_TRUE(Pump([&] { return app_.Saw("moved to receiver"); }));
  EXPECT_TRUE(m->Channel().IsReceiverMode());
  // Still the one device object: the link changed, the product did not.
  EXPECT_EQ(app_.models.size(), 1u);
}

// The manager's session reads a product after attach (on the owner's thread), then streams
// its LEDs on its own thread without the owner; removal stops it, and a replug finds the
// same model and reads it again.
TEST_F(DeviceManagerTest, ASessionReadsAfterAttachStreamsOnItsOwnAndAReplugFindsTheSameModel) {
  VirtualDevice& keyboard = Add(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  manager_.StartScan();
  ASSERT_TRUE(Pump([&] { return app_.Saw("attached cable"); }));
  CKestrovaDeviceModel* kb = Model(0);
  ASSERT_NE(kb, nullptr);
  CDeviceSession* session = manager_.SessionOf(*kb);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->LinkUp());
  // The model keeps its profiles without any page: a first start made "profile1", and the
  // device is read into that profile's document.
  EXPECT_EQ(kb->Profiles().Names(), std::vector<std::string>{"profile1"});
  ASSERT_NE(kb->ProfileData(), nullptr);
  EXPECT_EQ(kb->ProfileData()->GetProfilePath(), kb->Profiles().GetSelectedProfilePath());
  EXPECT_FALSE(kb->ProfileData()->GetProfilePath().empty());
  EXPECT_EQ(session->ReadsDone(), 0);
  ASSERT_TRUE(Pump([&] { return session->ReadsDone() == 1; }));
  EXPECT_TRUE(kb->RegionsRead().WasRead(DeviceRegion::ProfileRecord));

  // No owner job runs from here on: the stream reaches the device by itself.
  const int before = keyboard.WithFirmware([](sim::DeviceFirmware& f) { return f.LedFramesReceived(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (keyboard.WithFirmware([](sim::DeviceFirmware& f) { return f.LedFramesReceived(); }) < before + 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the session streamed no LED frame";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(session->Active());

  keyboard.Unplug(LinkKind::Cable);
  ASSERT_TRUE(Pump([&] { return app_.Saw("removed"); }));
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(session->StreamInterval(), 0);

  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  ASSERT_TRUE(Pump([&] { return app_.Count("attached cable") == 2 && session->ReadsDone() == 2; }));
  EXPECT_EQ(app_.models.size(), 1u);
  EXPECT_EQ(manager_.Devices().size(), 1u);
  EXPECT_EQ(Model(0), kb);
}

TEST_F(DeviceManagerTest, ShutdownWhileTheScanWaitsForTheOwnerEndsInTime) {
  VirtualDevice& keyboard = Add(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  manager_.StartScan();
  // The scan blocks on an arrival that the owner does not run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(app_.lock);
      if (!app_.jobs.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scan never asked the owner to handle the arrival";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(manager_.Shutdown());
  EXPECT_FALSE(manager_.ScanRunning());
  // Jobs posted before the stop do nothing afterwards.
  app_.Pump();
  EXPECT_EQ(app_.Count("arrived"), 0u);
}

}  // namespace
}  // namespace kalven

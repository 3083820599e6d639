// Desktop notifications as a user meets them: the main window over a virtual keyboard (cable)
// and mouse (receiver), the notifier on a private session bus, and Debian's dunst on a private
// Xvfb display as the desktop's notification server. What dunst shows is what is checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/app_startup.h"
#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "app/settings_feature.h"
#include "app/update_watch.h"
#include "devices/device_model.h"
#include "devices/device_table.h"
#include "devices/ui/usb_device_page.h"
#include "shell/language.h"
#include "sim/device_firmware.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/desktop/dunst_server.h"
#include "tests/support/event_wait.h"
#include "tests/update/local_update_server.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;
using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

// One fixture serves the whole suite. A single dunst server, virtual HID root, home, keyboard,
// mouse, main window and notifier live in statics from SetUpTestSuite to TearDownTestSuite, so
// every test sees the state the earlier ones left. Tests that drain the battery end with
// MouseBattery(80, true) to hand on a charged mouse.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  // Order matters here. dunst must own the notification service before the notifier starts, the
  // root must exist before the home built on its path, and the window before the notifier built on
  // its device list. Any failed ASSERT stops the suite's setup there.
  static void SetUpTestSuite() {
    ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
    server_ = new DunstServer();
    ASSERT_TRUE(server_->Ready()) << "dunst did not come up on Xvfb: " << server_->Errors().toStdString();
    root_ = new sim::VirtualHidRoot();
    ASSERT_TRUE(root_->Valid());
    home_ = new TestHome("notify", root_->Path());
    std::vector<DeviceSlot> table;
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table));
    // The keyboard is plugged in by cable and the mouse behind a receiver; the receiver link is
    // what the lost-and-back test cuts.
    for (auto [kind, link] : {std::pair{ProductKind::Keyboard, LinkKind::Cable}, std::pair{ProductKind::Mouse, LinkKind::Receiver}}) {
      auto d = PlugProduct(*root_, kind, table, link);
      ASSERT_TRUE(d);
      // devices_ keeps the raw pointers, and TearDownTestSuite deletes them.
      devices_[kind] = d.release();
    }
    window_ = new CMainWnd(nullptr);
    ASSERT_TRUE(window_->Create());
    notifier_ = new CDesktopNotifier(window_->Devices(), QDBusConnection::sessionBus());
    ASSERT_TRUE(notifier_->Start());
    // Both products attached and read once, the mouse's battery too.
    ASSERT_TRUE(RunEventsUntil(
        [] {
          CKestrovaDeviceModel* keyboard = Model(kTypeKeyboard);
          CKestrovaDeviceModel* mouse = Model(kTypeMouse);
          return keyboard && mouse && keyboard->RegionsRead().WasRead(DeviceRegion::ProfileRecord) &&
                 mouse->BatteryLevel() >= 0;
        },
        60000));
  }
  // Undoes setup in reverse order. The notifier goes before the window whose device list it was
  // given, and the window is shut down before it is deleted. Devices go before the home and root,
  // and dunst and Xvfb last. The window check lets teardown run after a setup that stopped before
  // creating it.
  static void TearDownTestSuite() {
    delete notifier_;
    notifier_ = nullptr;
    if (window_) window_->Shutdown();
    delete window_;
    window_ = nullptr;
    for (auto& [kind, d] : devices_) delete d;
    devices_.clear();
    delete home_;
    home_ = nullptr;
    delete root_;
    root_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Every kind at its default, the language English.
    for (int k = 0; k < kNoticeKindCount; ++k)
      ASSERT_TRUE(WriteNoticeSetting(static_cast<NoticeKind>(k), NoticeSettings{}.On(static_cast<NoticeKind>(k))));
    CLanguageSwitch::Instance().ApplyLanguage(0, window_);
  }

  // Returns the first model of that type that the window's list says answers. It is null while
  // none does, as while the receiver has lost the mouse.
  static CKestrovaDeviceModel* Model(int type) {
    for (CKestrovaDeviceModel* m : window_->Devices().Devices())
      if (m->DeviceTypeValue() == type && window_->Devices().Answers(*m)) return m;
    return nullptr;
  }
  // The mouse's power block says `level` %, charging or not, and the mouse model reads it
  // as its power poll does.
  static void MouseBattery(int level, bool charging, bool readNow = true) {
    devices_[ProductKind::Mouse]->WithFirmware([&](sim::DeviceFirmware& fw) {
      fw.StatusArea()[0] = static_cast<uint8_t>(level);
      fw.SetCablePowered(charging);
    });
    // With readNow false only the firmware changes, and the model finds the new level on its own
    // poll.
    if (readNow) Model(kTypeMouse)->ReadPowerStatus();
  }
  // Passed to WaitForNext, so only notifications printed after this point count.
  static size_t Seen() { return server_->Printed().size(); }

  static inline DunstServer* server_ = nullptr;
  static inline sim::VirtualHidRoot* root_ = nullptr;
  static inline TestHome* home_ = nullptr;
  static inline std::map<ProductKind, VirtualDevice*> devices_;
  static inline CMainWnd* window_ = nullptr;
  static inline CDesktopNotifier* notifier_ = nullptr;
};

QString Field(const std::optional<PrintedNotice>& n, const char* name) {
  if (!n) return QStringLiteral("<none>");
  auto it = n->find(QString::fromLatin1(name));
  return it == n->end() ? QStringLiteral("<missing>") : it->second;
}

TEST_F(DesktopNotificationsTest, BatteryLowAndAlmostEmptyOncePerDischarge) {
  // Charging at 60 % re-arms the battery notices, whatever an earlier test left.
  MouseBattery(60, true);
  // The mouse's own power poll finds the low level: no read is asked for here.
  size_t seen = Seen();
  MouseBattery(18, false, false);
  // Waits 15 s instead of the default 10 s, which leaves time for the model's own poll.
  const std::optional<PrintedNotice> low = server_->WaitForNext(seen, 15000);
  ASSERT_TRUE(low) << "no notification for a battery at 18 %";
  EXPECT_EQ(Field(low, "summary"), QStringLiteral("KALVEN Mouse: battery low"));
  EXPECT_EQ(Field(low, "body"), QStringLiteral("18 % left. Charge it soon."));
  EXPECT_EQ(Field(low, "appname"), QStringLiteral("KALVEN Engine"));
  EXPECT_EQ(Field(low, "icon"), QStringLiteral("org.kalven.Engine"));
  EXPECT_EQ(Field(low, "desktop_entry"), QStringLiteral("org.kalven.Engine"));
  EXPECT_EQ(Field(low, "urgency"), QStringLiteral("NORMAL"));

  // Further down but above 5 %: nothing; at 4 % the almost-empty one replaces the low one.
  seen = Seen();
  // Sent counts what the notifier sends, so the absence of a notice is checked without waiting on
  // dunst.
  const int sentBefore = notifier_->Sent();
  MouseBattery(15, false);
  MouseBattery(12, false);
  EXPECT_EQ(notifier_->Sent(), sentBefore);
  MouseBattery(4, false);
  const std::optional<PrintedNotice> critical = server_->WaitForNext(seen);
  ASSERT_TRUE(critical);
  EXPECT_EQ(Field(critical, "summary"), QStringLiteral("KALVEN Mouse: battery almost empty"));
  EXPECT_EQ(Field(critical, "body"), QStringLiteral("4 % left. Connect the cable now."));
  EXPECT_EQ(Field(critical, "urgency"), QStringLiteral("CRITICAL"));
  // Equal ids show that the almost-empty notice reused the low notice's id.
  EXPECT_EQ(Field(critical, "id"), Field(low, "id")) << "the new one replaces the earlier one";

  // Lower still: nothing more in this discharge.
  MouseBattery(3, false);
  // Only the almost-empty notice was added since sentBefore; 15 %, 12 % and 3 % sent nothing.
  EXPECT_EQ(notifier_->Sent(), sentBefore + 1);

  // Charging starts (the level has not risen yet): the next discharge is told again.
  seen = Seen();
  // The level is still 3 % when charging is reported, so it is the charge and not a rising level
  // that re-arms.
  MouseBattery(3, true);
  MouseBattery(19, false);
  const std::optional<PrintedNotice> again = server_->WaitForNext(seen);
  EXPECT_EQ(Field(again, "summary"), QStringLiteral("KALVEN Mouse: battery low"));
  EXPECT_EQ(Field(again, "body"), QStringLiteral("19 % left. Charge it soon."));

  // Rising above 20 % without a charge reported re-arms it too.
  seen = Seen();
  MouseBattery(35, false);
  // Exactly 20 % is still told as low.
  MouseBattery(20, false);
  EXPECT_EQ(Field(server_->WaitForNext(seen), "body"), QStringLiteral("20 % left. Charge it soon."));
  // Leaves the mouse charged for the next test.
  MouseBattery(80, true);
}

TEST_F(DesktopNotificationsTest, ASwitchedOffKindStaysQuiet) {
  MouseBattery(80, true);
  // Writing the setting is enough; after it the notifier sends nothing at 10 %.
  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Battery, false));
  const int sentBefore = notifier_->Sent();
  MouseBattery(10, false);
  EXPECT_EQ(notifier_->Sent(), sentBefore);
  // What was switched off is not shown later either: this discharge was told (to no one).
  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Battery, true));
  const size_t seen = Seen();
  // Going from 10 % to 4 % brings only the almost-empty notice, because the low one counted as
  // told while the kind was off.
  MouseBattery(4, false);
  EXPECT_EQ(Field(server_->WaitForNext(seen), "summary"), QStringLiteral("KALVEN Mouse: battery almost empty"));
  MouseBattery(80, true);
}

TEST_F(DesktopNotificationsTest, TheReceiverLosingTheMouseAndFindingItAgain) {
  size_t seen = Seen();
  // Only the wireless link goes down; the receiver itself stays attached.
  devices_[ProductKind::Mouse]->SetWirelessLinkUp(false);
  const std::optional<PrintedNotice> lost = server_->WaitForNext(seen, 15000);
  EXPECT_EQ(Field(lost, "summary"), QStringLiteral("KALVEN Mouse lost"));
  EXPECT_EQ(Field(lost, "body"), QStringLiteral("Its receiver no longer reaches it. Is it switched on and in range?"));
  EXPECT_EQ(Field(lost, "category"), QStringLiteral("device.removed"));

  seen = Seen();
  devices_[ProductKind::Mouse]->SetWirelessLinkUp(true);
  const std::optional<PrintedNotice> back = server_->WaitForNext(seen, 15000);
  EXPECT_EQ(Field(back, "summary"), QStringLiteral("KALVEN Mouse is back"));
  EXPECT_EQ(Field(back, "id"), Field(lost, "id")) << "the new one replaces the earlier one";
  // Waits for the mouse model to answer again, so later tests find it.
  ASSERT_TRUE(RunEventsUntil([] { return Model(kTypeMouse) != nullptr; }, 15000));
}

TEST_F(DesktopNotificationsTest, AProfileSwitchedOnTheDeviceIsToldOnlyWhenSwitchedOn) {
  CKestrovaDeviceModel* keyboard = Model(kTypeKeyboard);
  ASSERT_NE(keyboard, nullptr);
  VirtualDevice& device = *devices_[ProductKind::Keyboard];
  ASSERT_TRUE(device.WaitForHosts(LinkKind::Cable, 2, 5000));
  const int start = keyboard->CurrentProfileSlot();
  // Picks the two slots after the current one, wrapping at kProfileCount: starting on the last
  // slot, first becomes 0 and second 1.
  const int first = (start + 1) % sim::kProfileCount;
  const int second = (start + 2) % sim::kProfileCount;

  // Off by default: the page follows the device, the desktop is not told.
  const int sentBefore = notifier_->Sent();
  ASSERT_TRUE(device.ChangeProfile(first));
  ASSERT_TRUE(RunEventsUntil([&] { return keyboard->CurrentProfileSlot() == first; }, 10000));
  // Lets any notice the switch would cause go out before Sent is compared.
  SettleEvents();
  EXPECT_EQ(notifier_->Sent(), sentBefore);

  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Profile, true));
  const size_t seen = Seen();
  ASSERT_TRUE(device.ChangeProfile(second));
  const std::optional<PrintedNotice> switched = server_->WaitForNext(seen);
  // Slots count from 0 and the text from 1, so slot 2 shows as profile 3.
  EXPECT_EQ(Field(switched, "summary"), QStringLiteral("KALVEN Keyboard: profile %1").arg(second + 1));
  EXPECT_EQ(Field(switched, "body"), QStringLiteral("The profile was switched on the device."));
}

TEST_F(DesktopNotificationsTest, TextsFollowTheLanguage) {
  // Language 1 changes the texts, and the expected strings below are matched exactly.
  ASSERT_TRUE(CLanguageSwitch::Instance().ApplyLanguage(1, window_));
  MouseBattery(80, true);
  size_t seen = Seen();
  MouseBattery(17, false);
  const std::optional<PrintedNotice> low = server_->WaitForNext(seen);
  EXPECT_EQ(Field(low, "summary"), QStringLiteral("KALVEN Mouse：电量低"));
  EXPECT_EQ(Field(low, "body"), QStringLiteral("剩余电量 17%，请尽快充电。"));

  seen = Seen();
  // Called directly, without an update check; the body joins the names with a comma and a space.
  notifier_->NotifyUpdateAvailable({QStringLiteral("KALVEN Mouse"), QStringLiteral("KALVEN Engine")});
  const std::optional<PrintedNotice> update = server_->WaitForNext(seen);
  EXPECT_EQ(Field(update, "summary"), QStringLiteral("有可用更新"));
  EXPECT_EQ(Field(update, "body"), QStringLiteral("KALVEN Mouse, KALVEN Engine。请打开设置进行更新。"));

  ASSERT_TRUE(CLanguageSwitch::Instance().ApplyLanguage(0, window_));
  seen = Seen();
  notifier_->NotifyUpdateAvailable({QStringLiteral("KALVEN Keyboard")});
  const std::optional<PrintedNotice> english = server_->WaitForNext(seen);
  EXPECT_EQ(Field(english, "summary"), QStringLiteral("Update available"));
  EXPECT_EQ(Field(english, "body"), QStringLiteral("KALVEN Keyboard. Open the settings to update."));
  // Update notices keep one id across languages, so the English one replaces the other.
  EXPECT_EQ(Field(english, "id"), Field(update, "id")) << "the new one replaces the earlier one";
  MouseBattery(80, true);
}

TEST_F(DesktopNotificationsTest, AnUpdateFoundByTheCheckAtStartIsTold) {
  // The targets come from the window. The application's own target gets an answer with a version
  // far above any real one, under the key its query uses.
  std::vector<UpdateTarget> targets = CollectUpdateTargets(*window_);
  auto program = std::find_if(targets.begin(), targets.end(), [](const UpdateTarget& t) { return t.IsApplication(); });
  ASSERT_NE(program, targets.end());
  Json::Value config;
  config["answers"][BuildUpdateQueryKey(*program)]["json"]["name"] = "ap";
  config["answers"][BuildUpdateQueryKey(*program)]["json"]["version"] = "999999";
  config["answers"][BuildUpdateQueryKey(*program)]["json"]["version_name"] = "V99.99.99";
  // The local server answers queries from this config. KALVEN_UPDATE_SERVER points the check at
  // its Url and is unset at the end, so no later test reaches this server once it is gone.
  testing::LocalUpdateServer server(fs::path(KALVEN_SOURCE_DIR) / "tests" / "update" / "update_test_server.py", config);
  ASSERT_TRUE(server.Running());
  ::setenv("KALVEN_UPDATE_SERVER", server.Url().c_str(), 1);

  // Switched off: the check does not even ask the server.
  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Update, false));
  {
    CUpdateWatch quiet(*window_, *notifier_);
    quiet.Start(0);
    // Runs events for 500 ms with a condition that never holds, giving the watch time to ask if it
    // were going to.
    RunEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(server.Requests().empty());
  }
  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Update, true));

  const size_t seen = Seen();
  // With the kind on, the watch asks about the program, the keyboard and the mouse, three requests
  // in all. Only the program has an answer, so only it is named in the body.
  CUpdateWatch watch(*window_, *notifier_);
  watch.Start(0);
  const std::optional<PrintedNotice> update = server_->WaitForNext(seen, 30000);
  EXPECT_TRUE(watch.Done());
  EXPECT_EQ(Field(update, "summary"), QStringLiteral("Update available"));
  EXPECT_EQ(Field(update, "body"), QStringLiteral("KALVEN Engine. Open the settings to update."));
  // The connected keyboard and mouse were asked about too.
  EXPECT_EQ(server.Requests().size(), 3u);
  ::unsetenv("KALVEN_UPDATE_SERVER");
}

}  // namespace
}  // namespace kalven

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "profiles/ui/device_profile_ui.h"
#include "shell/controls/device_controls.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/skin_menu.h"
#include "app/main_window.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

constexpr uint8_t kCmdSoftwareLighting = 28;
constexpr uint8_t kCmdLinkQuery = 0xAA;

// Runs the event loop until cond holds or the deadline passes.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) { return RunEventsUntil(cond, timeoutMs); }

bool HasCommand(const VirtualDevice& device, uint8_t code, std::optional<LinkKind> link = std::nullopt) {
  for (const sim::FrameRecord& f : device.FrameLog())
    if (f.report.size() > 3 && f.report[3] == code && (!link || f.link == *link)) return true;
  return false;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("app", root_.Path());
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table_, DeviceTablePath()));
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
    // The mouse and keyboard pages are built once the first window is up.
    ASSERT_TRUE(WaitFor([&] { return wnd_->Pages().size() >= 2; }));
  }
  void TearDown() override {
    if (wnd_) {
      EXPECT_TRUE(wnd_->Shutdown());
    }
    wnd_.reset();
    devices_.clear();
    home_.reset();
  }

  // A product on the root, not yet plugged in.
  VirtualDevice& AddDevice(ProductKind kind) {
    devices_.push_back(PlugProduct(root_, kind, table_, std::nullopt));
    return *devices_.back();
  }
  CKestrovaUSBDevice* Page(const char* pageName) const { return PageNamed(*wnd_, pageName); }
  static bool Shown(CKestrovaUSBDevice* page) { return PageShown(page); }
  // The table row of a kind and role, and whether the scan has it bound.
  bool SlotBound(uint16_t kind, uint16_t role) {
    const std::vector<DeviceSlot> rows = wnd_->Slots().Snapshot();
    for (const DeviceSlot& r : rows)
      if (r.kind == kind && r.role == role) return r.connected != 0;
    return false;
  }
  QString NoDeviceHint() const {
    auto* hint = qobject_cast<QLabel*>(wnd_->FindControl(QStringLiteral("nodevice_hint")));
    return hint ? hint->text() : QString();
  }
  static QString Lang(const char* id) { return CLanguage::Instance().Text(QString::fromLatin1(id)); }
  bool WaitForPasses(size_t more) {
    const size_t target = wnd_->ScanPasses() + more;
    return WaitFor([&] { return wnd_->ScanPasses() >= target; });
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::vector<DeviceSlot> table_;
  std::unique_ptr<CMainWnd> wnd_;
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
};

TEST_F(MainWindowTest, StartsWithNoDeviceAndComesToFrontAfterTheFirstScan) {
  ASSERT_TRUE(WaitFor([&] { return wnd_->ActivationCount() >= 1; }));
  EXPECT_TRUE(wnd_->isVisible());
  EXPECT_TRUE(wnd_->NoDeviceShown());
  EXPECT_EQ(wnd_->size(), QSize(800, 572));
  EXPECT_TRUE(wnd_->ScanThreadRunning());
  // Mouse and keyboard pages exist once the window is up, hidden, with their buttons bound.
  ASSERT_EQ(wnd_->Pages().size(), 2u);
  CKestrovaUSBDevice* kb = Page("keyboard");
  ASSERT_NE(kb, nullptr);
  EXPECT_FALSE(Shown(kb));
  EXPECT_FALSE(Shown(Page("mouse")));
  EXPECT_EQ(kb->BoundKeyButtons(), 170);
  EXPECT_EQ(kb->BoundLightButtons(), 170);
  // The panel marks its starting tab without notifications; the page shows that tab's page.
  auto* macroTab = kb->findChild<QAbstractButton*>(QStringLiteral("macro_Op_tab"));
  auto* functions = kb->findChild<QStackedWidget*>(QStringLiteral("device_function_switch"));
  ASSERT_TRUE(macroTab && functions);
  EXPECT_TRUE(macroTab->isChecked());
  EXPECT_EQ(functions->currentIndex(), FunctionPagesFor(3, kTypeKeyboard).functionPage);
  EXPECT_EQ(wnd_->SelectedPage(), nullptr);
}

TEST_F(MainWindowTest, KeyboardPluggedInIsAttachedReadAndShownThenHiddenWhenUnplugged) {
  ASSERT_TRUE(WaitFor([&] { return wnd_->ActivationCount() >= 1; }));
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* page = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && wnd_->SelectedPage() == page; }));
  EXPECT_FALSE(wnd_->NoDeviceShown());
  EXPECT_TRUE(page->Model().Channel().IsOpen());
  EXPECT_FALSE(page->Model().Channel().IsReceiverMode());
  // Timer 1002 reads the keyboard (its key table among others), then the LED stream runs.
  ASSERT_TRUE(WaitFor([&] { return !page->Keyboard().KeyMap().empty(); }));
  ASSERT_TRUE(WaitFor([&] {
    bool read = false, streamed = false;
    for (const sim::FrameRecord& f : keyboard.FrameLog()) (f.stream ? streamed : read) = true;
    return read && streamed;
  }));
  EXPECT_TRUE(WaitFor([&] { return page->Keyboard().NotificationChannelOpen(NotifyLink::Cable); }));
  EXPECT_TRUE(page->Keyboard().LightingThreadRunning());

  // A change reported on the notification interface is read again on the UI thread.
  auto readFrames = [&] {
    int n = 0;
    for (const sim::FrameRecord& f : keyboard.FrameLog()) n += f.stream ? 0 : 1;
    return n;
  };
  keyboard.ClearFrameLog();
  EXPECT_EQ(readFrames(), 0);
  // A notice reaches the program once the keyboard has accepted its notification connection
  // beside the command channel's.
  ASSERT_TRUE(keyboard.WaitForHosts(LinkKind::Cable, 2, 2000));
  ASSERT_TRUE(keyboard.SendNotice(sim::kNoticeReread));
  EXPECT_TRUE(WaitFor([&] { return readFrames() > 0; }));

  keyboard.Unplug(LinkKind::Cable);
  ASSERT_TRUE(WaitFor([&] { return wnd_->NoDeviceShown(); }));
  EXPECT_FALSE(Shown(page));
  EXPECT_FALSE(page->Model().Channel().IsOpen());
  EXPECT_TRUE(WaitFor([&] { return !page->Keyboard().NotificationThreadRunning(NotifyLink::Cable); }));
  EXPECT_EQ(wnd_->SelectedPage(), nullptr);
  // The page object stays, only hidden, and is used again when the keyboard comes back.
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  ASSERT_TRUE(WaitFor([&] { return Shown(page); }));
  EXPECT_EQ(wnd_->Pages().size(), 2u);
}

TEST_F(MainWindowTest, ProfilePanelOfTheKeyboardPageManagesAndAppliesProfiles) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* page = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && !page->Keyboard().KeyMap().empty(); }));
  auto* panel = page->findChild<CDeviceProfileUI*>();
  ASSERT_NE(panel, nullptr);
  // The first start made "profile1" from the factory profile in the user's folder.
  EXPECT_EQ(panel->GetProfileCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(*home_ / "KALVEN Engine" / "keyboard" / "ProfileList.ini"));

  const int pendingBefore = wnd_->PendingRoutes();
  auto* add = page->findChild<QAbstractButton*>(QStringLiteral("device_add_btn"));
  ASSERT_NE(add, nullptr);
  add->click();
  EXPECT_TRUE(WaitFor([&] { return panel->GetProfileCount() == 2; }));
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);

  // Choosing a profile in the list writes it to the keyboard a moment later.
  auto* combo = page->findChild<QComboBox*>(QStringLiteral("device_profile_combo"));
  ASSERT_NE(combo, nullptr);
  keyboard.ClearFrameLog();
  combo->setCurrentIndex(0);
  ASSERT_TRUE(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 0)));
  EXPECT_TRUE(WaitFor([&] { return HasCommand(keyboard, 6) && HasCommand(keyboard, 9); }));
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);
}

TEST_F(MainWindowTest, AKeyPressedOnTheKeyboardRipplesOnThePageAndOnTheDevice) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* page = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && !page->Keyboard().KeyMap().empty(); }));
  // Ripple (mode 8), full brightness, white: dark until a key is pressed.
  const uint32_t word1 = 8u | 4u << 8 | 2u << 16 | 1u << 24;
  const uint32_t word2 = 0u | 255u << 8 | 255u << 16 | 255u << 24;
  page->Keyboard().SetEffectColour(word1, word2, 0, 0);
  auto deviceFrameLit = [&] {
    return keyboard.WithFirmware([](sim::DeviceFirmware& fw) {
      const std::vector<uint8_t>& frame = fw.LastLedFrame();
      return std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; });
    });
  };
  auto pageLit = [&] {
    for (const LedState& led : page->Model().LedSnapshot())
      if (led.level > 0) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor([&] { return !deviceFrameLit() && !pageLit(); }));

  // A key that the keyboard's position map knows.
  int key = -1;
  for (uint8_t value : page->Keyboard().KeyPositionMap())
    if (value != 255) { key = value; break; }
  ASSERT_GE(key, 0);
  ASSERT_TRUE(WaitFor([&] { return page->Keyboard().NotificationChannelOpen(NotifyLink::Cable); }));
  ASSERT_TRUE(keyboard.WaitForHosts(LinkKind::Cable, 2, 2000));
  ASSERT_TRUE(keyboard.PressKey(key));
  EXPECT_TRUE(WaitFor([&] { return pageLit(); }, 3000));
  EXPECT_TRUE(WaitFor([&] { return deviceFrameLit(); }, 3000));
  ASSERT_TRUE(keyboard.ReleaseKey(key));
}

TEST_F(MainWindowTest, TheKeyboardLightingEditorShowsAndChangesTheKeyboardsLighting) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* page = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && !page->Keyboard().KeyMap().empty(); }));
  auto* modes = page->findChild<QComboBox*>(QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(modes, nullptr);
  // The editor shows the keyboard's mode list and the mode read from the device.
  ASSERT_TRUE(WaitFor([&] { return modes->count() > 8; }));
  EXPECT_EQ(modes->currentIndex(), page->Keyboard().CurrentLighting().mode);

  const int pendingBefore = wnd_->PendingRoutes();
  keyboard.ClearFrameLog();
  constexpr int kRipple = 8;
  modes->setCurrentIndex(kRipple);
  ASSERT_TRUE(QMetaObject::invokeMethod(modes, "activated", Q_ARG(int, kRipple)));
  EXPECT_TRUE(WaitFor([&] { return page->Keyboard().CurrentLighting().mode == kRipple; }));
  // Written to the keyboard's current profile record, whose byte 1 is the mode's device code.
  EXPECT_TRUE(WaitFor([&] { return HasCommand(keyboard, 6); }));
  const uint8_t profile = static_cast<uint8_t>(page->Keyboard().CurrentProfileNumber());
  EXPECT_TRUE(WaitFor([&] {
    return keyboard.WithFirmware([&](sim::DeviceFirmware& fw) {
      return fw.ConfigMemory()[30u * profile + 1] == page->Keyboard().ModeList().DeviceCodeOf(kRipple).value_or(-1);
    });
  }));
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);
}

TEST_F(MainWindowTest, TheKeyboardPageShowsTheKeyboardsSystemOptions) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  // The W and Win-lock flags set on the device itself, the 6-key flag clear.
  keyboard.WithFirmware([](sim::DeviceFirmware& fw) {
    std::vector<uint8_t>& memory = fw.ConfigMemory();
    const size_t record = 30u * memory[0];
    memory[record + 19] = 1;
    memory[record + 20] = 0;
    memory[record + 21] = 1;
  });
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* page = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && page->Keyboard().SystemOptions().winLock == 1; }));
  auto checked = [&](const char* name) {
    auto* b = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
    return b && b->isChecked();
  };
  EXPECT_TRUE(WaitFor([&] { return checked("wflag_option") && checked("winlockflag_option"); }));
  EXPECT_FALSE(checked("6flag_option"));
  const int polling = page->Keyboard().SystemOptions().pollingRate;
  EXPECT_TRUE(checked(QStringLiteral("polling_rate_option_%1").arg(polling <= 3 ? polling : 0).toLatin1().constData()));
}

TEST_F(MainWindowTest, DefaultsButtonRestoresTheFactoryProfileOnTheKeyboardAfterConfirmation) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* page = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && page->Keyboard().CurrentProfileRecord()[1] != 0; }));
  auto recordByte = [&](size_t byte) {
    return keyboard.WithFirmware([byte](sim::DeviceFirmware& f) { return f.ConfigMemory()[30u * f.ConfigMemory()[0] + byte]; });
  };
  const uint8_t factoryWinLock = recordByte(21);
  auto* winLock = page->findChild<QAbstractButton*>(QStringLiteral("winlockflag_option"));
  ASSERT_NE(winLock, nullptr);
  winLock->click();
  ASSERT_TRUE(WaitFor([&] { return recordByte(21) != factoryWinLock; }));

  // Declined: nothing changes; confirmed: the factory profile is back on the device.
  int asked = 0;
  bool confirm = false;
  SetMessageBoxHook([&](CMsgWnd& w) {
    ++asked;
    EXPECT_EQ(w.FindControl<QLabel>(QStringLiteral("MessageText"))->property("textid").toString(),
              QStringLiteral("message_text_22"));
    w.FindControl<QAbstractButton>(confirm ? QStringLiteral("confirm_btn") : QStringLiteral("cancel_btn"))->click();
  });
  auto* defaults = page->findChild<QAbstractButton*>(QStringLiteral("default_btn"));
  ASSERT_NE(defaults, nullptr);
  const int pendingBefore = wnd_->PendingRoutes();
  defaults->click();
  EXPECT_EQ(asked, 1);
  EXPECT_NE(recordByte(21), factoryWinLock);
  confirm = true;
  defaults->click();
  SetMessageBoxHook({});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(recordByte(21), factoryWinLock);
  // The page shows the restored value once the device object's refresh has run.
  EXPECT_TRUE(WaitFor([&] { return winLock->isChecked() == (factoryWinLock != 0); }));
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);
}

TEST_F(MainWindowTest, MouseMovesFromReceiverToCableAndBack) {
  VirtualDevice& mouse = AddDevice(ProductKind::Mouse);
  ASSERT_TRUE(mouse.Plug(LinkKind::Receiver));
  CKestrovaUSBDevice* page = Page("mouse");
  ASSERT_NE(page, nullptr);
  CCommandChannel& channel = page->Model().Channel();
  // Through the receiver the option shows only once the link check found the mouse.
  ASSERT_TRUE(WaitFor([&] { return Shown(page); }));
  EXPECT_TRUE(channel.IsReceiverMode());
  EXPECT_EQ(channel.ChunkSize(), 24);

  const int pendingBefore = wnd_->PendingRoutes();
  ASSERT_TRUE(mouse.Plug(LinkKind::Cable));
  ASSERT_TRUE(WaitFor([&] { return channel.IsOpen() && !channel.IsReceiverMode(); }));
  EXPECT_EQ(channel.ChunkSize(), 56);
  EXPECT_TRUE(Shown(page));
  // The move to the cable is handled in full: nothing is left to a feature not built.
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);

  mouse.ClearFrameLog();
  mouse.Unplug(LinkKind::Cable);
  ASSERT_TRUE(WaitFor([&] { return channel.IsOpen() && channel.IsReceiverMode(); }));
  EXPECT_EQ(channel.ChunkSize(), 24);
  EXPECT_TRUE(Shown(page));
  EXPECT_FALSE(wnd_->NoDeviceShown());
  // Back on the receiver, a mouse with a power page asks the receiver whether it is linked.
  EXPECT_TRUE(WaitFor([&] { return HasCommand(mouse, kCmdLinkQuery, LinkKind::Receiver); }));
}

TEST_F(MainWindowTest, KeyboardOnItsReceiverFollowsTheRadioLink) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  // The receiver is plugged in while the keyboard is off: the tab stays hidden.
  keyboard.SetWirelessLinkUp(false);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Receiver));
  CKestrovaUSBDevice* page = Page("keyboard");
  ASSERT_NE(page, nullptr);
  CCommandChannel& channel = page->Model().Channel();
  ASSERT_TRUE(WaitFor([&] { return channel.IsOpen() && HasCommand(keyboard, kCmdLinkQuery, LinkKind::Receiver); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(Shown(page));
  EXPECT_TRUE(wnd_->NoDeviceShown());
  // The no-device page says the receiver is there and its product does not answer.
  EXPECT_TRUE(WaitFor([&] { return NoDeviceHint() == Lang("no_device_asleep_hint_text"); }));
  EXPECT_EQ(channel.ChunkSize(), 24);

  // Switched on, it is found by the next link check and shown and selected.
  keyboard.SetWirelessLinkUp(true);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && wnd_->SelectedPage() == page; }, 15000));
  EXPECT_FALSE(wnd_->NoDeviceShown());

  // Out of range: the link supervision hides it, with the receiver still attached.
  keyboard.SetWirelessLinkUp(false);
  ASSERT_TRUE(WaitFor([&] { return !Shown(page) && wnd_->NoDeviceShown(); }, 15000));
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(NoDeviceHint(), Lang("no_device_asleep_hint_text"));
  keyboard.SetWirelessLinkUp(true);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && wnd_->SelectedPage() == page; }, 15000));

  // The receiver pulled out: nothing is there, and the page asks for a device again.
  keyboard.Unplug(LinkKind::Receiver);
  ASSERT_TRUE(WaitFor([&] { return wnd_->NoDeviceShown(); }));
  EXPECT_EQ(NoDeviceHint(), Lang("no_device_hint_text"));
}

TEST_F(MainWindowTest, RemovingTheReceiverWhileTheCableIsBoundChangesNothing) {
  VirtualDevice& mouse = AddDevice(ProductKind::Mouse);
  ASSERT_TRUE(mouse.Plug(LinkKind::Receiver));
  ASSERT_TRUE(mouse.Plug(LinkKind::Cable));
  CKestrovaUSBDevice* page = Page("mouse");
  ASSERT_NE(page, nullptr);
  CCommandChannel& channel = page->Model().Channel();
  ASSERT_TRUE(WaitFor([&] {
    return SlotBound(kKindMouseCable, kRoleCommand) && SlotBound(kKindMouseReceiver, kRoleCommand) &&
           channel.IsOpen() && !channel.IsReceiverMode() && Shown(page);
  }));
  mouse.Unplug(LinkKind::Receiver);
  ASSERT_TRUE(WaitFor([&] { return !SlotBound(kKindMouseReceiver, kRoleCommand); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_FALSE(channel.IsReceiverMode());
  EXPECT_EQ(channel.ChunkSize(), 56);
  EXPECT_TRUE(Shown(page));
  EXPECT_EQ(wnd_->SelectedPage(), page);
}

TEST_F(MainWindowTest, ASecondIdenticalInterfaceFindsNoFreeSlot) {
  VirtualDevice& first = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(first.Plug(LinkKind::Cable));
  CKestrovaUSBDevice* page = Page("keyboard");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Shown(page) && SlotBound(kKindKeyboardCable, kRoleCommand); }));
  const std::string boundPath = wnd_->Slots().At(0).path;

  VirtualDevice& second = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(second.Plug(LinkKind::Cable));
  // Its plug wakes the scan; passes after it leave the bound slot alone.
  ASSERT_TRUE(WaitForPasses(1));
  EXPECT_EQ(wnd_->Slots().At(0).path, boundPath);
  EXPECT_EQ(wnd_->Pages().size(), 2u);
  EXPECT_EQ(second.FramesReceived(), 0u);

  // Once the first goes, its slot is free and the second one is taken in the next passes.
  first.Unplug(LinkKind::Cable);
  ASSERT_TRUE(WaitFor([&] {
    const DeviceSlot s = wnd_->Slots().At(0);
    return s.connected && s.path != boundPath && Shown(page);
  }));
  EXPECT_TRUE(WaitFor([&] { return second.FramesReceived() > 0; }));
}

TEST_F(MainWindowTest, TheDeviceTabsSelectTheirPages) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  VirtualDevice& pad = AddDevice(ProductKind::MousePad);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  CKestrovaUSBDevice* kb = Page("keyboard");
  ASSERT_TRUE(WaitFor([&] { return Shown(kb); }));
  // The mouse pad's page is made when it first arrives; the keyboard keeps the selection.
  ASSERT_TRUE(pad.Plug(LinkKind::Cable));
  ASSERT_TRUE(WaitFor([&] { return Shown(Page("MousePad")); }));
  CKestrovaUSBDevice* mp = Page("MousePad");
  EXPECT_EQ(wnd_->Pages().size(), 3u);
  EXPECT_EQ(wnd_->SelectedPage(), kb);
  auto* pages = wnd_->FindControl<QStackedWidget>(QStringLiteral("device_switch"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->currentWidget(), kb);

  // Each page opens on an option tab the user can see, selected; the pad has no macro tab.
  for (CKestrovaUSBDevice* page : {kb, mp}) {
    int shownAndChecked = 0;
    for (QAbstractButton* optab : page->findChildren<QAbstractButton*>())
      if (optab->objectName().endsWith(QStringLiteral("_Op_tab")) && optab->isChecked() && !optab->isHidden())
        ++shownAndChecked;
    EXPECT_EQ(shownAndChecked, 1) << page->objectName().toStdString();
  }
  auto* lightingTab = mp->findChild<QAbstractButton*>(QStringLiteral("deng_Op_tab"));
  ASSERT_NE(lightingTab, nullptr);
  EXPECT_TRUE(lightingTab->isChecked());

  // A click on the pad's tab shows its page; "next" goes round to the keyboard again.
  auto* tab = mp->Option()->findChild<QAbstractButton*>(QStringLiteral("device_select"));
  ASSERT_NE(tab, nullptr);
  tab->click();
  EXPECT_EQ(wnd_->SelectedPage(), mp);
  EXPECT_EQ(pages->currentWidget(), mp);
  wnd_->SendNotify(wnd_->FindControl(QStringLiteral("device_select_next")), QStringLiteral("click"));
  EXPECT_EQ(wnd_->SelectedPage(), kb);
  EXPECT_EQ(pages->currentWidget(), kb);

  // Removing the selected device selects the one left.
  keyboard.Unplug(LinkKind::Cable);
  ASSERT_TRUE(WaitFor([&] { return !Shown(kb); }));
  EXPECT_EQ(wnd_->SelectedPage(), mp);
  EXPECT_EQ(pages->currentWidget(), mp);
  EXPECT_FALSE(wnd_->NoDeviceShown());
}

TEST_F(MainWindowTest, LightingControlToggleAndSuspendReachThePages) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  CKestrovaUSBDevice* kb = Page("keyboard");
  CKestrovaUSBDevice* mouse = Page("mouse");
  ASSERT_TRUE(kb && mouse);
  ASSERT_TRUE(WaitFor([&] { return Shown(kb); }));
  EXPECT_TRUE(wnd_->LightingControl());
  EXPECT_TRUE(kb->Model().SoftwareLighting());

  auto* toggle = wnd_->FindControl<QAbstractButton>(QStringLiteral("control_light_status"));
  ASSERT_NE(toggle, nullptr);
  wnd_->SendNotify(toggle, QStringLiteral("click"));
  EXPECT_FALSE(wnd_->LightingControl());
  EXPECT_FALSE(kb->Model().SoftwareLighting());
  EXPECT_FALSE(mouse->Model().SoftwareLighting());
  EXPECT_FALSE(toggle->isChecked());

  keyboard.ClearFrameLog();
  wnd_->SendNotify(toggle, QStringLiteral("click"));
  EXPECT_TRUE(wnd_->LightingControl());
  EXPECT_TRUE(kb->Model().SoftwareLighting());
  // Switching it on tells the keyboard with command 28.
  EXPECT_TRUE(WaitFor([&] { return HasCommand(keyboard, kCmdSoftwareLighting); }));

  // Suspend takes the lighting from every page; resume gives back the stored state.
  wnd_->OnPrepareForSleep(true);
  EXPECT_FALSE(kb->Model().SoftwareLighting());
  EXPECT_FALSE(mouse->Model().SoftwareLighting());
  wnd_->OnLightingControlRequest(1, 0);  // ignored while asleep
  wnd_->OnPrepareForSleep(false);
  EXPECT_TRUE(wnd_->LightingControl());
  EXPECT_TRUE(kb->Model().SoftwareLighting());
  // Another program takes the lighting over.
  wnd_->OnLightingControlRequest(1, 0);
  EXPECT_FALSE(wnd_->LightingControl());
  EXPECT_FALSE(mouse->Model().SoftwareLighting());
}

TEST_F(MainWindowTest, CloseButtonHidesAndTheTrayShowsAgain) {
  CTrayIcon::SetHostProbe([] { return true; });
  ASSERT_TRUE(WaitFor([&] { return wnd_->isVisible() && wnd_->TrayHostPresent(); }));
  wnd_->SendNotify(wnd_->FindControl(QStringLiteral("closebtn")), QStringLiteral("click"));
  EXPECT_FALSE(wnd_->isVisible());
  EXPECT_TRUE(wnd_->ScanThreadRunning());
  wnd_->ShowOrHideFromTray();
  EXPECT_TRUE(wnd_->isVisible());
  wnd_->ShowOrHideFromTray();
  EXPECT_FALSE(wnd_->isVisible());
  // A page control's notification with no device page behind it is taken by its feature and
  // changes nothing: it neither lands in the not-built place nor brings the window back.
  const int before = wnd_->PendingRoutes();
  QWidget orphan;
  orphan.setObjectName(QStringLiteral("deng_audioedit_R"));
  wnd_->SendNotify(&orphan, QStringLiteral("killfocus"));
  EXPECT_EQ(wnd_->PendingRoutes(), before);
  EXPECT_FALSE(wnd_->isVisible());
  // The tray goes away while the window is in it: the window comes back to the task bar.
  CTrayIcon::SetHostProbe([] { return false; });
  EXPECT_TRUE(WaitFor([&] { return wnd_->isVisible() && wnd_->isMinimized(); }));
  CTrayIcon::SetHostProbe({});
}

// Without a tray host, neither the close button, nor "OK" of the no-device page, nor the
// window manager's close may hide the window where nothing can bring it back.
TEST_F(MainWindowTest, WithoutATrayTheWindowIsMinimisedAndALateTrayGetsTheIcon) {
  bool host = false;
  CTrayIcon::SetHostProbe([&host] { return host; });
  ASSERT_TRUE(WaitFor([&] { return wnd_->isVisible(); }));
  ASSERT_FALSE(wnd_->TrayHostPresent());
  for (const char* name : {"closebtn", "nodevice_ok_btn", ""}) {
    SCOPED_TRACE(name);
    wnd_->showNormal();
    if (*name) wnd_->SendNotify(wnd_->FindControl(QString::fromLatin1(name)), QStringLiteral("click"));
    else wnd_->close();
    EXPECT_TRUE(wnd_->isVisible());
    EXPECT_TRUE(wnd_->isMinimized());
  }
  EXPECT_TRUE(wnd_->ScanThreadRunning());
  // A tray that starts later shows the icon, and closing hides into it from then on.
  host = true;
  // With the window shown the tray is looked for every ten seconds.
  ASSERT_TRUE(WaitFor([&] { return wnd_->TrayHostPresent(); }, 15000));
  CTrayIcon* tray = wnd_->findChild<CTrayIcon*>();
  ASSERT_TRUE(tray);
  EXPECT_TRUE(tray->IsVisible());
  wnd_->showNormal();
  wnd_->SendNotify(wnd_->FindControl(QStringLiteral("closebtn")), QStringLiteral("click"));
  EXPECT_FALSE(wnd_->isVisible());
  CTrayIcon::SetHostProbe({});
}

TEST_F(MainWindowTest, ShutdownEndsEveryThreadWithinItsWait) {
  VirtualDevice& keyboard = AddDevice(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard.Plug(LinkKind::Cable));
  auto* kb = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(kb, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    return kb->Keyboard().LightingThreadRunning() && kb->Keyboard().NotificationThreadRunning(NotifyLink::Cable);
  }));
  EXPECT_TRUE(wnd_->Shutdown());
  EXPECT_FALSE(wnd_->ScanThreadRunning());
  EXPECT_FALSE(kb->Keyboard().LightingThreadRunning());
  EXPECT_FALSE(kb->Keyboard().NotificationThreadRunning(NotifyLink::Cable));
  EXPECT_FALSE(kb->Model().Channel().IsOpen());
  // Plugging after shutdown reaches nobody.
  keyboard.Unplug(LinkKind::Cable);
  EXPECT_TRUE(wnd_->Shutdown());
}

// Everything a product keeps, as the emulator holds it.
std::vector<uint8_t> MemorySnapshot(VirtualDevice& device) {
  return device.WithFirmware([](sim::DeviceFirmware& f) {
    std::vector<uint8_t> all = f.ConfigMemory();
    all.insert(all.end(), f.KeyTable().begin(), f.KeyTable().end());
    all.insert(all.end(), f.LedTable().begin(), f.LedTable().end());
    all.insert(all.end(), f.KeyMasks().begin(), f.KeyMasks().end());
    all.insert(all.end(), f.MacroImage().bytes.begin(), f.MacroImage().bytes.end());
    all.insert(all.end(), f.MouseDataImage().bytes.begin(), f.MouseDataImage().bytes.end());
    return all;
  });
}

TEST_F(MainWindowTest, FourProductsLeftAloneKeepTheirMemory) {
  const ProductKind kinds[] = {ProductKind::Keyboard, ProductKind::Mouse, ProductKind::MousePad, ProductKind::Headset};
  std::vector<VirtualDevice*> products;
  std::vector<std::vector<uint8_t>> before;
  for (ProductKind kind : kinds) {
    VirtualDevice& d = AddDevice(kind);
    products.push_back(&d);
    before.push_back(MemorySnapshot(d));
  }
  for (VirtualDevice* d : products) ASSERT_TRUE(d->Plug(LinkKind::Cable));
  ASSERT_TRUE(WaitFor([&] {
    for (const char* name : {"keyboard", "mouse", "MousePad", "HD"})
      if (!Shown(Page(name))) return false;
    return true;
  }));
  // Every page has read its device and streams to it; then nobody touches anything.
  ASSERT_TRUE(WaitFor([&] { return products[0]->WithFirmware([](sim::DeviceFirmware& f) { return f.LedFramesReceived() > 0; }); }));
  // Ten seconds of the program running on its own: streams, power polls, link checks.
  const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < idleEnd) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  for (size_t i = 0; i < products.size(); ++i)
    EXPECT_EQ(MemorySnapshot(*products[i]), before[i]) << products[i]->Name() << "'s memory changed without a user action";
}

}  // namespace
}  // namespace kalven

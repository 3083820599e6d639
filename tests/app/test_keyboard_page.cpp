// The keyboard page built from the skin, over the keyboard emulator: its controls, pressed as
// a user would, reach the keyboard's memory and its profile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QMetaObject>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "keys/key_catalogue.h"
#include "profiles/json_file.h"
#include "shell/controls/device_controls.h"
#include "shell/notify.h"
#include "shell/skin_loader.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;

constexpr size_t kRecordSize = 30;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000) { return RunEventsUntil(cond, timeoutMs); }

// A keyboard page from the skin in a window whose notifications go to the sender's page, as
// the main window routes them.
struct KeyboardWindow : PageOnModel<CKestrovaKeyboardDevice> {
  std::vector<QString> unhandled;

  explicit KeyboardWindow(const std::filesystem::path& profile)
      : PageOnModel(kKindKeyboardCable, "XML/DeviceXml/keyboarddevice.ui") {
    if (!page) return;
    page->Model().SetNames("keyboard", "XML/DeviceXml/keyboarddevice.ui", "imbra_light", "keyboard");
    page->InitPage();
    page->Keyboard().Profile().SetProfilePath(profile);
    AttachNotifications(window.get(), [this](const TNotifyUI& msg) {
      for (QObject* o = msg.pSender.data(); o; o = o->parent()) {
        if (auto* p = qobject_cast<CKestrovaUSBDevice*>(o)) {
          if (!p->HandlePageNotify(msg)) unhandled.push_back(msg.sType + QLatin1Char(' ') + msg.SenderName());
          return;
        }
      }
    });
  }
  template <class T = QWidget>
  T* Control(const char* name) const {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
  // The queued page refreshes the keyboard's reads asked for.
  void Settle() { SettleEvents(); }
};

class KeyboardPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("kbpage", root_.Path());
    device_ = PlugProduct(root_, sim::ProductKind::Keyboard);
    ASSERT_NE(device_, nullptr);
    profile_ = *home_ / "profile.Json";
    window_ = std::make_unique<KeyboardWindow>(profile_);
    ASSERT_NE(window_->page, nullptr);
  }
  void TearDown() override {
    window_.reset();
    device_.reset();
    home_.reset();
  }

  // Attaches the page's keyboard as the scan does, on the cable's vendor collection.
  bool Attach() {
    return AttachCommandAsScan(window_->page->Model(), *device_, LinkKind::Cable, kKindKeyboardCable);
  }
  bool AttachAndRead() {
    if (!Attach() || window_->page->Keyboard().SyncFromDevice() != kCmdSuccess) return false;
    window_->Settle();
    return true;
  }
  uint8_t RecordByte(int profile, size_t byte) {
    return device_->WithFirmware([&](DeviceFirmware& fw) { return fw.ConfigMemory()[kRecordSize * profile + byte]; });
  }
  int Stored(const char* key) { return ReadJsonDocument(profile_)["Device"][0]["SystemStages"][key].asInt(); }
  std::array<uint8_t, sim::kKeyMaskSize> Masks() {
    return device_->WithFirmware([](DeviceFirmware& fw) { return fw.KeyMasks(); });
  }
  // The masks in which exactly the LEDs of `positions` are lit in `layer`.
  std::array<uint8_t, sim::kKeyMaskSize> MasksLighting(int layer, const std::vector<int>& positions) {
    std::array<uint8_t, sim::kKeyMaskSize> masks{};
    const auto& leds = window_->page->Keyboard().LedMap();
    for (int j : positions) {
      const int led = leds[static_cast<size_t>(j)];
      if (led == kNoPhysicalKey || led > 170) continue;
      masks[static_cast<size_t>(21 * layer + led % 21)] |= static_cast<uint8_t>(1u << (led / 21));
    }
    return masks;
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::filesystem::path profile_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<KeyboardWindow> window_;
};

TEST_F(KeyboardPageTest, SystemOptionsReachTheRecordTheProfileAndAFreshPage) {
  device_->WithFirmware([](DeviceFirmware& fw) { fw.ConfigMemory()[0] = 2; });
  ASSERT_TRUE(AttachAndRead());
  KeyboardWindow& w = *window_;
  struct Case {
    const char* control;
    size_t byte;
    uint8_t value;
    const char* key;
  };
  // A user's click on each option, as the record of the current profile (2) must then hold it.
  const Case cases[] = {
      {"polling_rate_option_1", 22, 1, "PollingRate"}, {"winlockflag_option", 21, 1, "WinFlag"},
      {"wflag_option", 19, 1, "WFlag"},                {"6flag_option", 20, 1, "Key6Flag"},
      {"polling_rate_option_2", 22, 2, "PollingRate"}, {"wflag_option", 19, 0, "WFlag"},
  };
  for (const Case& c : cases) {
    auto* option = w.Control<QAbstractButton>(c.control);
    ASSERT_NE(option, nullptr) << c.control;
    option->click();
    EXPECT_EQ(RecordByte(2, c.byte), c.value) << c.control;
    EXPECT_EQ(Stored(c.key), c.value) << c.control;
  }
  EXPECT_EQ(RecordByte(0, 22), 3) << "another profile's record changed";

  // Repeat rate and delay: kept in the profile and shown.
  w.Control<QAbstractButton>("repeat_delay_check_3")->click();
  // As a user moves it: the slider triggers a move action before its value follows.
  w.Control<QAbstractSlider>("repeat_rate_slider")->setSliderPosition(12);
  EXPECT_EQ(Stored("RepeatDelay"), 3);
  EXPECT_EQ(Stored("Repeat"), 12);
  EXPECT_EQ(w.Control<QLabel>("repeat_delay_time_label1")->text(), QStringLiteral("1000ms"));
  EXPECT_TRUE(w.unhandled.empty()) << w.unhandled.front().toStdString();

  // A fresh page on the same profile shows all of it.
  KeyboardWindow fresh(profile_);
  ASSERT_NE(fresh.page, nullptr);
  fresh.page->Keyboard().LoadProfile();
  fresh.page->ShowSystemOptions();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(fresh.Control<QAbstractButton>(qPrintable(QStringLiteral("polling_rate_option_%1").arg(i)))->isChecked(),
              i == 2);
  EXPECT_TRUE(fresh.Control<QAbstractButton>("winlockflag_option")->isChecked());
  EXPECT_FALSE(fresh.Control<QAbstractButton>("wflag_option")->isChecked());
  EXPECT_TRUE(fresh.Control<QAbstractButton>("6flag_option")->isChecked());
  EXPECT_TRUE(fresh.Control<QAbstractButton>("repeat_delay_check_3")->isChecked());
  EXPECT_EQ(fresh.Control<QAbstractSlider>("repeat_rate_slider")->value(), 12);
}

TEST_F(KeyboardPageTest, ResetTakesTheFactoryRepeatValues) {
  ASSERT_TRUE(AttachAndRead());
  KeyboardWindow& w = *window_;
  w.Control<QAbstractButton>("repeat_delay_check_0")->click();
  w.Control<QAbstractSlider>("repeat_rate_slider")->setValue(25);
  w.Control<QAbstractButton>("winlockflag_option")->click();
  w.Control<QAbstractButton>("reset_repeat_btn")->click();
  EXPECT_EQ(Stored("Repeat"), 3);
  EXPECT_EQ(Stored("RepeatDelay"), 1);
  EXPECT_EQ(w.Control<QAbstractSlider>("repeat_rate_slider")->value(), 3);
  EXPECT_TRUE(w.Control<QAbstractButton>("repeat_delay_check_1")->isChecked());
  EXPECT_EQ(RecordByte(0, 21), 1) << "the reset is of the repeat values only";
  EXPECT_TRUE(w.unhandled.empty());
}

TEST_F(KeyboardPageTest, AnOptionChangedBeforeTheReadWritesNothing) {
  ASSERT_TRUE(Attach());
  const auto memory = device_->WithFirmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); });
  device_->ClearFrameLog();
  window_->Control<QAbstractButton>("polling_rate_option_0")->click();
  window_->Control<QAbstractButton>("winlockflag_option")->click();
  window_->Control<QAbstractButton>("custom_bright_color_btn")->click();
  EXPECT_EQ(window_->page->ApplyLightingFromEditor(), kCmdNotOpenOrNoReply);
  EXPECT_TRUE(device_->FrameLog().empty());
  EXPECT_EQ(device_->WithFirmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); }), memory);
}

TEST_F(KeyboardPageTest, TheCustomLayoutReachesTheMasksOfItsLayer) {
  device_->WithFirmware([](DeviceFirmware& fw) {
    fw.ConfigMemory()[1] = 22;
    fw.ConfigMemory()[2] = 4;
    fw.ConfigMemory()[25] = 3;
    fw.KeyMasks()[21 * 5 + 2] = 0x40;  // layer 5 belongs to another profile of the keyboard
  });
  ASSERT_TRUE(AttachAndRead());
  KeyboardWindow& w = *window_;
  ASSERT_EQ(w.page->Keyboard().CurrentLighting().mode, 22);
  std::vector<int> all(kKeyPositionCount);
  for (int j = 0; j < kKeyPositionCount; ++j) all[static_cast<size_t>(j)] = j;
  auto withLayer5 = [](std::array<uint8_t, sim::kKeyMaskSize> m) {
    m[21 * 5 + 2] = 0x40;
    return m;
  };

  w.Control<QAbstractButton>("custom_bright_color_btn")->click();
  EXPECT_EQ(Masks(), withLayer5(MasksLighting(3, all)));
  w.Control<QAbstractButton>("custom_off_color_btn")->click();
  EXPECT_EQ(Masks(), withLayer5(MasksLighting(3, {})));

  // A drag selection lights the keys it took; the same selection again clears them.
  auto* panel = w.Control("device_key_light");
  ASSERT_NE(panel, nullptr);
  w.page->KeyButton(0)->SetSelected(true);
  w.page->KeyButton(40)->SetSelected(true);
  ASSERT_TRUE(SendNotify(panel, QStringLiteral("click_select_end")));
  EXPECT_EQ(Masks(), withLayer5(MasksLighting(3, {0, 40})));
  EXPECT_TRUE(WaitFor([&] { return w.page->Keyboard().GetLedState(w.page->Keyboard().LedMap()[40]).level == 255; }));
  ASSERT_TRUE(SendNotify(panel, QStringLiteral("click_select_end")));
  EXPECT_EQ(Masks(), withLayer5(MasksLighting(3, {})));
  EXPECT_TRUE(w.unhandled.empty());

  // The profile keeps the layout of the layer.
  w.page->KeyButton(0)->SetSelected(false);
  ASSERT_TRUE(SendNotify(panel, QStringLiteral("click_select_end")));
  const Json::Value layout = ReadJsonDocument(profile_)["Device"][0]["CustomLightMode"]["LightColorInfo"][3];
  EXPECT_NE(layout[40]["Alpha"].asInt(), 0);
  EXPECT_EQ(layout[0]["Alpha"].asInt(), 0);
}

TEST_F(KeyboardPageTest, EditorPresetsAndChoicesReachTheRecord) {
  ASSERT_TRUE(AttachAndRead());
  KeyboardWindow& w = *window_;
  auto* preset = w.Control<QAbstractButton>("color_option_0");
  ASSERT_NE(preset, nullptr);
  const QColor colour(preset->property("bkcolor").toString());
  ASSERT_TRUE(colour.isValid());
  preset->click();
  EXPECT_EQ(RecordByte(0, 5), 0);
  EXPECT_EQ(RecordByte(0, 6), colour.red());
  EXPECT_EQ(RecordByte(0, 7), colour.green());
  EXPECT_EQ(RecordByte(0, 8), colour.blue());
  EXPECT_EQ(w.Control<QLineEdit>("deng_edit_R")->text(), QString::number(colour.red()));

  // A choice in the list of the ZZCC option is taken with the next change the editor reports.
  auto* zzcc = w.Control<QComboBox>("light_combo_ZZCCmodeSelect");
  ASSERT_NE(zzcc, nullptr);
  ASSERT_GT(zzcc->count(), 1);
  zzcc->setCurrentIndex(1);
  EXPECT_EQ(w.page->ApplyLightingFromEditor(), kCmdSuccess);
  EXPECT_EQ(RecordByte(0, 18), 1);
  EXPECT_EQ(w.page->Keyboard().CurrentLighting().zzcc, 1);
}

TEST_F(KeyboardPageTest, KeyButtonsDescribeTheirAssignments) {
  KeyboardWindow& w = *window_;
  CKestrovaKeyboardModel& kb = w.page->Keyboard();
  ASSERT_EQ(kb.LoadProfile(), 1);
  std::vector<KeyRecord> keys = kb.KeyList();
  ASSERT_EQ(keys.size(), static_cast<size_t>(kKeyPositionCount));
  const int remapped = 64;
  keys[remapped].assignment.code = *DefaultCodeOfPosition(87);
  keys[65].assignment.code = {0x70, 0, 0};
  kb.SetKeyList(keys);
  CDeviceKeyButtonUI* a = w.page->KeyButton(remapped);
  ASSERT_NE(a, nullptr);
  const QString legend = a->text();
  w.page->ShowAssignments();
  EXPECT_EQ(a->text(), QStringLiteral("C"));
  EXPECT_EQ(a->toolTip(), a->text());
  EXPECT_FALSE(a->IsKeySetImageHidden());
  EXPECT_EQ(w.page->KeyButton(65)->toolTip(), QStringLiteral("Macro 1"));
  // A key that does what its cap says keeps its legend.
  CDeviceKeyButtonUI* esc = w.page->KeyButton(0);
  EXPECT_EQ(esc->text(), QStringLiteral("Esc"));
  EXPECT_FALSE(esc->toolTip().isEmpty());
  EXPECT_TRUE(esc->IsKeySetImageHidden());
  // Given its default back, the key shows its cap again.
  keys[remapped].assignment.code = keys[remapped].defaultAssignment.code;
  kb.SetKeyList(keys);
  w.page->ShowAssignments();
  EXPECT_EQ(a->text(), legend);
  EXPECT_TRUE(a->IsKeySetImageHidden());
}

// The cable stream runs every tick while the LEDs change, slows down once they hold still and
// speeds up again at their next change.
TEST_F(KeyboardPageTest, TheStreamSlowsWhileTheLedsHoldStill) {
  // Mode code 5 is the steady light in the keyboard's mode list.
  device_->WithFirmware([](DeviceFirmware& fw) { fw.ConfigMemory()[1] = 5; });
  ASSERT_TRUE(Attach());
  CDeviceSession session(window_->page->Model(), [](std::function<void()> job) {
    QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
  });
  session.Attached(false, 0);
  ASSERT_TRUE(WaitFor([&] { return session.ReadsDone() == 1 && session.StreamInterval() != 0; }));
  EXPECT_EQ(session.StreamInterval(), kStreamCableMs);
  ASSERT_TRUE(WaitFor([&] { return session.StreamInterval() == kStreamIdleMs; }, 3000));
  // Column wave: the frame changes every few ticks.
  device_->WithFirmware([](DeviceFirmware& fw) { fw.ConfigMemory()[1] = 1; });
  ASSERT_EQ(window_->page->Keyboard().ReadCurrentProfile(), kCmdSuccess);
  EXPECT_TRUE(WaitFor([&] { return session.StreamInterval() == kStreamCableMs; }, 1000));
  // It stays fast while the wave runs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStreamSettleMs * 2);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(session.StreamInterval(), kStreamCableMs);
  }
  session.Detach();
  EXPECT_EQ(session.StreamInterval(), 0);
}

}  // namespace
}  // namespace kalven

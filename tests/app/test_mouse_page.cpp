// The mouse page built from the skin, over the mouse emulator by cable and through its
// receiver: its controls, used as a user does, reach the settings block of the mouse's current
// profile, and the mouse's own profile and stage switch shows on the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QMetaObject>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "devices/device_table.h"
#include "devices/ui/mouse_device_page.h"
#include "keys/key_assignment.h"
#include "keys/ui/key_editor_routes.h"
#include "keys/ui/key_set_control_ui.h"
#include "mouse/recoil_pattern.h"
#include "mouse/ui/mouse_routes.h"
#include "mouse/ui/shoot_control_ui.h"
#include "profiles/json_file.h"
#include "shell/controls/device_controls.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/notify.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;

constexpr size_t kSlot = 128;
constexpr size_t kStages = 14;
constexpr size_t kStageSize = 9;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000) { return RunEventsUntil(cond, timeoutMs); }

// A mouse page from the skin in a window whose notifications go, as the main window routes
// them, to the recoil and key editors' routes and otherwise to the sender's page.
struct MouseWindow : PageOnModel<CKestrovaMouseDevice> {
  std::vector<QString> unhandled;
  CNotifyRoutes routes;

  explicit MouseWindow(const std::filesystem::path& profile)
      : PageOnModel(kKindMouseCable, "XML/DeviceXml/mousedevice.ui") {
    if (!page) return;
    // As the device manager does: what the mouse reports by itself is taken on this thread.
    RouteDeviceReports(*model, [](std::function<void()> job) {
      QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
    });
    page->Model().SetNames("mouse", "XML/DeviceXml/mousedevice.ui", "imbra_light", "mouse");
    // As the device table gives them.
    page->Model().SetKeyCount(kMouseButtonCount);
    page->Model().SetLightCount(kMouseLightCount);
    page->InitPage();
    page->Mouse().Profile().SetProfilePath(profile);
    RegisterMouseRoutes(routes);
    RegisterKeyEditorRoutes(routes);
    AttachNotifications(window.get(), [this](const TNotifyUI& msg) {
      const auto kind = msg.sType == QStringLiteral("click") ? CNotifyRoutes::Kind::Click : CNotifyRoutes::Kind::Other;
      if (routes.Find(kind, msg.SenderName())) {
        routes.Dispatch(kind, msg);
        return;
      }
      for (QObject* o = msg.pSender.data(); o; o = o->parent()) {
        if (auto* p = qobject_cast<CKestrovaUSBDevice*>(o)) {
          if (!p->HandlePageNotify(msg)) unhandled.push_back(msg.sType + QLatin1Char(' ') + msg.SenderName());
          return;
        }
      }
    });
  }
  template <class T = QWidget>
  T* Control(const QString& name) const {
    return page->findChild<T*>(name);
  }
  void Settle() { SettleEvents(); }
};

class MousePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("mousepage", root_.Path());
    device_ = PlugProduct(root_, sim::ProductKind::Mouse, std::nullopt);
    ASSERT_NE(device_, nullptr);
    profile_ = *home_ / "profile.Json";
    window_ = std::make_unique<MouseWindow>(profile_);
    ASSERT_NE(window_->page, nullptr);
  }
  void TearDown() override {
    window_.reset();
    device_.reset();
    home_.reset();
  }

  // The path of the link's collection (4 commands, 3 notifications), as the scan finds it.
  std::string PathOf(LinkKind link, const char* collection) {
    return ScanPathOf(*device_, link, ("&" + std::string(collection)).c_str());
  }
  bool Attach(LinkKind link) {
    return AttachCommandAsScan(window_->page->Model(), *device_, link,
                               link == LinkKind::Cable ? kKindMouseCable : kKindMouseReceiver);
  }
  bool AttachAndRead(LinkKind link) {
    if (!Attach(link) || window_->page->Mouse().SyncFromDevice() != kCmdSuccess) return false;
    window_->Settle();
    return true;
  }
  std::vector<uint8_t> Memory() {
    return device_->WithFirmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); });
  }
  Json::Value System() { return ReadJsonDocument(profile_)["Device"][0]["SystemStages"]; }
  void Click(const QString& name) {
    auto* b = window_->Control<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    ASSERT_TRUE(b->isEnabled()) << name.toStdString();
    b->click();
  }
  static std::string Diff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    std::string out;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
      if (got[i] != want[i])
        out += " [" + std::to_string(i) + "] " + std::to_string(got[i]) + " want " + std::to_string(want[i]);
    return out;
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::filesystem::path profile_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<MouseWindow> window_;
};

TEST_F(MousePageTest, ControlsReachTheBlockOfTheCurrentProfileByteForByte) {
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  device_->WithFirmware([](DeviceFirmware& fw) { fw.SetCurrentProfile(2); });
  ASSERT_TRUE(AttachAndRead(LinkKind::Cable));
  MouseWindow& w = *window_;
  const size_t slot = 2 * kSlot;
  auto* slider1 = w.Control<QAbstractSlider>(QStringLiteral("DPI_slider_1"));
  ASSERT_NE(slider1, nullptr);
  ASSERT_GE(slider1->maximum(), 100) << "the ranges follow the mouse's scale once read";

  // The first write sends the whole block: the moved stage carries the slider's position and
  // everything past the 66 bytes, and every other profile's slot, stays as it was.
  std::vector<uint8_t> before = Memory();
  slider1->setSliderPosition(100);
  std::vector<uint8_t> after = Memory();
  EXPECT_EQ(after[slot + kStages + kStageSize + 2], 100);
  EXPECT_EQ(after[slot + kStages + kStageSize + 3], 0);
  for (size_t i = 0; i < after.size(); ++i)
    if (i < slot || i >= slot + 66) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  // The page's stages as the block holds them.
  for (int n = 0; n < 5; ++n) {
    const size_t at = slot + kStages + kStageSize * static_cast<size_t>(n);
    auto* s = w.Control<QAbstractSlider>(QStringLiteral("DPI_slider_%1").arg(n));
    auto* on = w.Control<QAbstractButton>(QStringLiteral("DPI_enable_check_%1").arg(n));
    ASSERT_TRUE(s && on);
    EXPECT_EQ(after[at + 2] | (after[at + 3] << 8), s->value()) << "stage " << n;
    EXPECT_EQ(after[at], on->isChecked() ? 1 : 0) << "stage " << n;
  }

  // From here each change moves exactly its own bytes.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::map<size_t, uint8_t> bytes;
  };
  const int active = after[slot + 12];
  ASSERT_NE(active, 2);
  const Step steps[] = {
      // Without separate axes the stage's one DPI goes to X and Y alike.
      {"stage 1 to 300", [&] { slider1->setSliderPosition(300); },
       {{slot + kStages + kStageSize + 2, 300 & 0xFF},
        {slot + kStages + kStageSize + 3, 300 >> 8},
        {slot + kStages + kStageSize + 4, 300 & 0xFF},
        {slot + kStages + kStageSize + 5, 300 >> 8}}},
      {"stage 2 made active", [&] { Click(QStringLiteral("DPI_select_check_2")); }, {{slot + 12, 2}}},
      {"stage 4 off",
       [&] {
         Click(QStringLiteral("DPI_enable_check_4"));
         EXPECT_FALSE(w.Control<QAbstractSlider>(QStringLiteral("DPI_slider_4"))->isEnabled());
       },
       {{slot + kStages + 4 * kStageSize, 0}}},
      {"stage 4 on", [&] { Click(QStringLiteral("DPI_enable_check_4")); }, {{slot + kStages + 4 * kStageSize, 1}}},
      {"polling rate 1", [&] { Click(QStringLiteral("polling_rate_option_1")); }, {{slot + 11, 1}}},
      {"polling rate 4", [&] { Click(QStringLiteral("polling_rate_option_4")); }, {{slot + 11, 4}}},
      {"polling rate 3", [&] { Click(QStringLiteral("polling_rate_option_3")); }, {{slot + 11, 3}}},
  };
  for (const Step& step : steps) {
    std::vector<uint8_t> want = Memory();
    for (const auto& [at, value] : step.bytes) want[at] = value;
    step.act();
    const std::vector<uint8_t> got = Memory();
    EXPECT_EQ(got, want) << step.what << ":" << Diff(got, want);
  }
  EXPECT_EQ(ReadJsonDocument(profile_)["Device"][0]["ReportStages"]["StageActive"].asInt(), 3);
  // A stage switched off greys its row but keeps its own check, so it can come back.
  EXPECT_TRUE(w.Control<QAbstractButton>(QStringLiteral("DPI_enable_check_4"))->isEnabled());

  // Pointer settings are the profile's: the mouse gets nothing.
  const std::vector<uint8_t> kept = Memory();
  device_->ClearFrameLog();
  auto* speed = w.Control<QAbstractSlider>(QStringLiteral("pointer_speed_slider"));
  ASSERT_NE(speed, nullptr);
  const int target = speed->value() == speed->minimum() + 3 ? speed->minimum() + 4 : speed->minimum() + 3;
  speed->setSliderPosition(target);
  Click(QStringLiteral("pointer_precision_check"));
  const bool precise = w.Control<QAbstractButton>(QStringLiteral("pointer_precision_check"))->isChecked();
  EXPECT_EQ(System()["MouseSpeed"].asInt(), target);
  EXPECT_EQ(System()["PointerPrecision"].asInt(), precise ? 1 : 0);
  EXPECT_EQ(Memory(), kept);
  EXPECT_TRUE(device_->FrameLog().empty());
  EXPECT_TRUE(w.unhandled.empty()) << w.unhandled.front().toStdString();
}

// A user types a DPI and presses Enter: the mouse takes it at once, on both axes, and leaving
// the field afterwards sends nothing more.
TEST_F(MousePageTest, ATypedDpiCountsWhenEnterIsPressed) {
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  ASSERT_TRUE(AttachAndRead(LinkKind::Cable));
  MouseWindow& w = *window_;
  w.window->resize(1280, 720);
  w.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
  auto* tab = w.Control<QWidget>(QStringLiteral("system_Op_tab"));
  ASSERT_NE(tab, nullptr);
  QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
  w.Settle();
  auto* edit = w.Control<QLineEdit>(QStringLiteral("DPI_edit_2"));
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isVisible() && edit->isEnabled()) << "the DPI stages are not shown under the system tab";
  // The click lands on the field itself, not on something laid over it.
  const QPoint centre = edit->mapTo(w.window.get(), edit->rect().center());
  ASSERT_EQ(w.window->childAt(centre), edit) << "the DPI field is covered";

  const DpiScale scale = w.page->Mouse().Scale();
  const int current = w.page->Mouse().Stages()[2].X();
  const int position = current == 20 ? 21 : 20;
  const int dpi = DpiOfPosition(scale, position);
  QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, QString::number(dpi));
  QTest::keyClick(edit, Qt::Key_Return);
  w.Settle();

  const size_t record = kSlot * Memory()[0] + kStages + 2 * kStageSize;
  const std::vector<uint8_t> memory = Memory();
  EXPECT_EQ(memory[record + 2] | (memory[record + 3] << 8), position) << "X";
  EXPECT_EQ(memory[record + 4] | (memory[record + 5] << 8), position) << "Y";
  EXPECT_EQ(edit->text().toInt(), dpi);
  device_->ClearFrameLog();
  edit->clearFocus();
  w.Settle();
  EXPECT_TRUE(device_->FrameLog().empty()) << "leaving the field wrote the same value again";
}

TEST_F(MousePageTest, NothingIsWrittenBeforeTheFirstRead) {
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  ASSERT_TRUE(Attach(LinkKind::Cable));
  MouseWindow& w = *window_;
  const std::vector<uint8_t> memory = Memory();
  device_->ClearFrameLog();
  w.Control<QAbstractSlider>(QStringLiteral("DPI_slider_1"))->setSliderPosition(3);
  Click(QStringLiteral("DPI_select_check_3"));
  Click(QStringLiteral("DPI_enable_check_4"));
  Click(QStringLiteral("polling_rate_option_0"));
  for (const sim::FrameRecord& f : device_->FrameLog()) ADD_FAILURE() << f.text;
  EXPECT_EQ(Memory(), memory);
}

// A mouse that refuses the block: the page goes back to what the mouse holds, and the failure is
// told in a message window that leaves the event loop running (no modal window at all).
TEST_F(MousePageTest, AChangeTheMouseRefusesShowsWhatTheMouseHoldsWithoutAModalWindow) {
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  ASSERT_TRUE(AttachAndRead(LinkKind::Cable));
  MouseWindow& w = *window_;
  w.window->show();
  bool modalShown = false;
  QStringList told;
  SetMessageBoxHook([&](CMsgWnd& box) {
    told.append(box.FindControl<QLabel>(QStringLiteral("MessageText"))->property("textid").toString());
    // A modal window would hold the test in its loop: it is noted and closed.
    if (box.isModal()) {
      modalShown = true;
      box.Close(0);
    }
  });
  auto* slider1 = w.Control<QAbstractSlider>(QStringLiteral("DPI_slider_1"));
  auto* edit1 = w.Control<QLineEdit>(QStringLiteral("DPI_edit_1"));
  ASSERT_TRUE(slider1 && edit1);
  const int heldPosition = slider1->value();
  const QString heldText = edit1->text();
  const int heldRate = w.page->Mouse().PointerSettings().pollingRate;
  const int otherRate = heldRate == 1 ? 2 : 1;
  const std::vector<uint8_t> memory = Memory();
  const Json::Value document = ReadJsonDocument(profile_);

  device_->InjectFault({sim::FaultKind::StatusFF, 6, 2});
  slider1->setSliderPosition(heldPosition == 300 ? 301 : 300);
  w.Settle();
  EXPECT_EQ(slider1->value(), heldPosition);
  EXPECT_EQ(edit1->text(), heldText);
  EXPECT_EQ(w.page->Mouse().Stages()[1].X(), heldPosition);
  Click(QStringLiteral("polling_rate_option_%1").arg(otherRate));
  w.Settle();
  EXPECT_TRUE(w.Control<QAbstractButton>(QStringLiteral("polling_rate_option_%1").arg(heldRate))->isChecked());
  EXPECT_FALSE(w.Control<QAbstractButton>(QStringLiteral("polling_rate_option_%1").arg(otherRate))->isChecked());
  EXPECT_EQ(w.page->Mouse().PointerSettings().pollingRate, heldRate);
  EXPECT_EQ(Memory(), memory);
  EXPECT_EQ(ReadJsonDocument(profile_), document);

  EXPECT_FALSE(modalShown);
  // One message for the two refusals: the second came while the first was still shown.
  EXPECT_EQ(told, QStringList{QStringLiteral("message_text_50")});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  auto* message = w.window->findChild<CMsgWnd*>(QStringLiteral("write_failed_message"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_FALSE(message->isModal());
  SetMessageBoxHook({});
  EXPECT_TRUE(w.unhandled.empty()) << w.unhandled.front().toStdString();
}

TEST_F(MousePageTest, TheMouseSwitchingProfileAndStageThroughItsReceiverMovesThePage) {
  ASSERT_TRUE(device_->Plug(LinkKind::Receiver));
  ASSERT_TRUE(AttachAndRead(LinkKind::Receiver));
  MouseWindow& w = *window_;
  CKestrovaMouseModel& mouse = w.page->Mouse();
  ASSERT_TRUE(mouse.Channel().IsReceiverMode());
  ASSERT_EQ(mouse.CurrentProfileSlot(), 0);
  ASSERT_TRUE(mouse.OpenNotificationChannel(NotifyLink::Receiver, PathOf(LinkKind::Receiver, "col03")));
  ASSERT_TRUE(device_->WaitForHosts(LinkKind::Receiver, 2, 2000));

  device_->WithFirmware([](DeviceFirmware& fw) {
    fw.SetCurrentProfile(3);
    fw.SetActiveDpiStage(2);
  });
  ASSERT_TRUE(device_->SendNotice(0x1123));
  auto* select2 = w.Control<QAbstractButton>(QStringLiteral("DPI_select_check_2"));
  ASSERT_NE(select2, nullptr);
  EXPECT_TRUE(WaitFor([&] { return select2->isChecked() && mouse.ActiveStage() == 2; }));
  EXPECT_EQ(mouse.CurrentProfileSlot(), 3);
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(w.Control<QAbstractButton>(QStringLiteral("DPI_select_check_%1").arg(n))->isChecked(), n == 2) << n;
  EXPECT_FALSE(w.Control<QAbstractButton>(QStringLiteral("DPI_enable_check_2"))->isEnabled())
      << "the active stage cannot be switched off";

  // The next change goes to profile 3's slot, through the receiver, and keeps stage 2 active.
  const std::vector<uint8_t> before = Memory();
  device_->ClearFrameLog();
  Click(QStringLiteral("polling_rate_option_1"));
  const std::vector<uint8_t> after = Memory();
  EXPECT_EQ(after[3 * kSlot + 11], 1);
  EXPECT_EQ(after[3 * kSlot + 12], 2);
  for (size_t i = 0; i < after.size(); ++i)
    if (i < 3 * kSlot || i >= 3 * kSlot + 66) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  bool viaReceiver = false;
  for (const sim::FrameRecord& f : device_->FrameLog()) viaReceiver |= f.link == LinkKind::Receiver && !f.stream;
  EXPECT_TRUE(viaReceiver);
  EXPECT_TRUE(w.unhandled.empty()) << w.unhandled.front().toStdString();
}

// The recoil editor over the mouse behind its receiver: a shot edited on the controls goes to
// its gun's file at once, a file that is no pattern is not imported, and the save button sends
// the four patterns.
TEST_F(MousePageTest, TheRecoilEditorStoresShotsAndSendsThePatternsThroughTheReceiver) {
  ASSERT_TRUE(device_->Plug(LinkKind::Receiver));
  ASSERT_TRUE(AttachAndRead(LinkKind::Receiver));
  MouseWindow& w = *window_;
  auto* editor = w.Control<CShootControlUI>(QStringLiteral("ShootControlItem"));
  ASSERT_NE(editor, nullptr);
  const std::filesystem::path gun2 = editor->PatternPath(2);
  ASSERT_TRUE(std::filesystem::exists(gun2)) << "set-up restores the missing patterns";

  Click(QStringLiteral("shoot_gun_op_2"));
  Click(QStringLiteral("bullet_op_2"));
  Click(QStringLiteral("bullet_selected_next"));
  ASSERT_EQ(editor->CurrentGun(), 2);
  ASSERT_EQ(editor->CurrentShot(), 3);
  auto* left = w.Control<QAbstractButton>(QStringLiteral("bullet_x_check"));
  auto* up = w.Control<QAbstractButton>(QStringLiteral("bullet_y_check"));
  ASSERT_TRUE(left && up);
  left->setChecked(true);
  up->setChecked(false);
  const std::pair<const char*, const char*> edits[] = {
      {"bullet_x_eidt", "12"}, {"bullet_y_eidt", "5"}, {"bullet_delay_eidt", "90"}};
  for (const auto& [name, text] : edits) {
    auto* e = w.Control<QLineEdit>(QString::fromLatin1(name));
    ASSERT_NE(e, nullptr) << name;
    e->setText(QString::fromLatin1(text));
  }
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(w.Control<QLineEdit>(QStringLiteral("bullet_delay_eidt")), &out);
  const Json::Value stored = ReadRecoilPattern(gun2);
  ASSERT_FALSE(stored.isNull());
  EXPECT_EQ(ShotOf(stored, 3), (RecoilShot{true, 12, false, 5, 90}));
  EXPECT_NE(ShotOf(ReadRecoilPattern(editor->PatternPath(0)), 3), ShotOf(stored, 3)) << "only gun 2 changed";

  // Neither damaged nor foreign files replace the pattern.
  Json::Value truncated = stored;
  truncated["Events"].resize(100);
  const std::filesystem::path cut = *home_ / "cut.Shoot", text = *home_ / "notes.Shoot";
  ASSERT_EQ(WriteJsonDocument(cut, truncated), 0);
  std::ofstream(text) << "recoil: 12 left";
  for (const std::filesystem::path& bad : {cut, text}) {
    EXPECT_FALSE(editor->Import(bad)) << bad;
    EXPECT_EQ(ShotOf(ReadRecoilPattern(gun2), 3), (RecoilShot{true, 12, false, 5, 90})) << bad;
  }
  const std::filesystem::path exported = *home_ / "gun2.Shoot";
  ASSERT_TRUE(editor->Export(exported));
  Click(QStringLiteral("shootdate_reset_btn"));
  EXPECT_NE(ShotOf(ReadRecoilPattern(gun2), 3), (RecoilShot{true, 12, false, 5, 90}));
  ASSERT_TRUE(editor->Import(exported));
  EXPECT_EQ(ShotOf(ReadRecoilPattern(gun2), 3), (RecoilShot{true, 12, false, 5, 90}));

  device_->ClearFrameLog();
  Click(QStringLiteral("shootdate_save_btn"));
  const std::vector<uint8_t> want = BuildRecoilImage(w.page->Mouse().UserDataFolder());
  device_->WithFirmware([&](DeviceFirmware& fw) {
    EXPECT_TRUE(fw.MouseDataImage().complete);
    EXPECT_EQ(fw.MouseDataImage().bytes, want);
  });
  bool viaReceiver = false;
  for (const sim::FrameRecord& f : device_->FrameLog()) viaReceiver |= f.link == LinkKind::Receiver && !f.stream;
  EXPECT_TRUE(viaReceiver);
  EXPECT_TRUE(w.unhandled.empty()) << w.unhandled.front().toStdString();
}

// A profile the page switches to shows its own pointer settings, and a change made next keeps
// them: page scrolling switched off again takes the new profile's wheel lines, not the last one's.
TEST_F(MousePageTest, AnotherProfileShowsItsPointerSettingsAndTheNextChangeKeepsThem) {
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  ASSERT_TRUE(AttachAndRead(LinkKind::Cable));
  MouseWindow& w = *window_;
  w.page->Mouse().SaveProfile();
  Json::Value other = ReadJsonDocument(profile_);
  ASSERT_TRUE(other.isObject());
  Json::Value& system = other["Device"][0]["SystemStages"];
  system["DoubleClickTime"] = 700;
  system["MouseSpeed"] = 4;
  system["PointerPrecision"] = 0;
  system["ScorllPage"] = 1;
  system["WheelScorlllinse"] = 9;
  const std::filesystem::path second = *home_ / "second.Json";
  ASSERT_EQ(WriteJsonDocument(second, other), 0);

  w.page->Model().ApplyProfile(second, false);
  ASSERT_TRUE(WaitFor([&] { return w.Control<QAbstractSlider>(QStringLiteral("scroll_speed_slider"))->value() == 9; }));
  EXPECT_EQ(w.Control<QAbstractSlider>(QStringLiteral("pointer_speed_slider"))->value(), 4);
  EXPECT_EQ(w.Control<QAbstractSlider>(QStringLiteral("double_click_slider"))->value(), 700);
  EXPECT_FALSE(w.Control<QAbstractButton>(QStringLiteral("pointer_precision_check"))->isChecked());
  EXPECT_TRUE(w.Control<QAbstractButton>(QStringLiteral("scrolls_page_check"))->isChecked());

  Click(QStringLiteral("scrolls_page_check"));
  const Json::Value stored = ReadJsonDocument(second)["Device"][0]["SystemStages"];
  EXPECT_EQ(stored["ScorllPage"].asInt(), 0);
  EXPECT_EQ(stored["WheelScorlllinse"].asInt(), 9);
  EXPECT_EQ(stored["MouseSpeed"].asInt(), 4);
  EXPECT_EQ(stored["DoubleClickTime"].asInt(), 700);
  EXPECT_TRUE(w.unhandled.empty()) << w.unhandled.front().toStdString();
}

// The key editor works on the mouse's own buttons: a button changed in it reaches the slot
// the mouse keeps that button in, and the page names the new function.
TEST_F(MousePageTest, TheKeyEditorChangesTheMousesOwnButtons) {
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  ASSERT_TRUE(AttachAndRead(LinkKind::Cable));
  MouseWindow& w = *window_;
  CKestrovaMouseModel& mouse = w.page->Mouse();
  auto* editor = w.Control<CKeySetControlUI>(QStringLiteral("KeySetControlItem"));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->IsBuilt()) << "the page builds its editor";
  constexpr int kBack = 4;
  const int slot = mouse.ButtonMap()[kBack];
  ASSERT_NE(slot, kNoButtonSlot);
  w.page->SelectFunctionPage(2);
  CDeviceKeyButtonUI* button = w.page->KeyButton(kBack);
  ASSERT_NE(button, nullptr);
  const QString legend = button->text();
  button->click();
  ASSERT_EQ(editor->Button(), kBack);
  EXPECT_EQ(editor->Current(), mouse.KeyList()[kBack].assignment.code);

  auto* groups = w.Control<QComboBox>(QStringLiteral("keyset_function_combo"));
  ASSERT_NE(groups, nullptr);
  auto choose = [&](const char* name, int index) {
    auto* combo = w.Control<QComboBox>(QString::fromLatin1(name));
    ASSERT_NE(combo, nullptr) << name;
    ASSERT_GE(index, 0) << name;
    ASSERT_LT(index, combo->count()) << name;
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  };
  ASSERT_NO_FATAL_FAILURE(choose("keyset_function_combo", groups->findData(kGroupDpi)));
  ASSERT_NO_FATAL_FAILURE(choose("keyset_mousedpi_combo", 1));
  const KeyCode chosen = mouse.KeyList()[kBack].assignment.code;
  ASSERT_NE(chosen, mouse.KeyList()[kBack].defaultAssignment.code) << "the mouse's list follows the editor";
  // The choice is on the mouse at once: Apply and "Save to device" have nothing left to do.
  for (const char* name : {"key_butt_keysave", "key_butt_prosave"})
    EXPECT_FALSE(w.Control<QAbstractButton>(QString::fromLatin1(name))->isEnabled()) << name;
  const std::vector<uint8_t> table = device_->WithFirmware([](DeviceFirmware& fw) {
    return std::vector<uint8_t>(fw.KeyTable().begin(), fw.KeyTable().end());
  });
  const size_t at = 3 * static_cast<size_t>(slot);
  EXPECT_EQ((std::vector<uint8_t>{table[at], table[at + 1], table[at + 2]}),
            (std::vector<uint8_t>{chosen.type, chosen.a, chosen.b}));
  EXPECT_NE(button->text(), legend) << "the button shows its new function";
}

}  // namespace
}  // namespace kalven

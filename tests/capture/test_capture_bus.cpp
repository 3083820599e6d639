// The capture helper and the engine on a private session bus (run under dbus-run-session):
// the helper's frames for a 1 kHz tone, the link and sender rules, the keyboard following
// the tone, and a game's temporary effect sent over the bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

#include "app/lighting_feature.h"
#include "app/app_startup.h"
#include "app/main_window.h"
#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "app/capture/capture_service.h"
#include "app/capture/spectrum_analyser.h"
#include "lighting/light_record.h"
#include "lighting/ui/light_control_ui.h"
#include "platform/bus/engine_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tone_wav.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

// Runs the event loop until cond holds, or gives up after 15 s by default.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 15000) { return RunEventsUntil(cond, timeoutMs); }

void Pump(int ms) {
  // The condition is never true, so this always spins events for the full ms.
  WaitFor([] { return false; }, ms);
}

class CaptureBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A session bus address must already be set.
    ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
    home_.emplace("capture");
    dir_ = home_->Path();
    ::setenv("KALVEN_NO_CAPTURE_HELPER", "1", 1);
    bus_ = std::make_unique<CEngineBus>();
    // This process must be the first to take the engine's bus name.
    ASSERT_EQ(bus_->Acquire(), CEngineBus::StartRole::First);
  }
  void TearDown() override {
    // The helper is stopped before the bus is released, and the test home is removed last.
    if (helper_.state() != QProcess::NotRunning) {
      helper_.terminate();
      helper_.waitForFinished(10000);
    }
    bus_.reset();
    home_.reset();
  }
  // The helper on a WAV of a 1 kHz tone; true once it owns its name.
  bool StartHelper() {
    const auto wav = dir_ / "tone.wav";
    capture::testing::WriteFile(wav, capture::testing::ToneWav(1000, 0.5, 48000, 2.0));
    // The helper's output goes straight into the test log.
    helper_.setProcessChannelMode(QProcess::ForwardedChannels);
    // KALVEN_CAPTURE_HELPER is the helper executable's path.
    helper_.start(QStringLiteral(KALVEN_CAPTURE_HELPER), {QStringLiteral("--wav"), QString::fromStdString(wav.string())});
    if (!helper_.waitForStarted(10000)) return false;
    // Success means the helper has registered kCaptureService, not just that the process started.
    return WaitFor([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(capture::kCaptureService)).value();
    });
  }
  QString HelperOwner() {
    // Returns the unique bus name of whoever owns the capture service. SetAudioSender is keyed on
    // this name.
    return QDBusConnection::sessionBus().interface()->serviceOwner(QString::fromLatin1(capture::kCaptureService)).value();
  }
  QString HelperStatus() {
    QDBusInterface helper(QString::fromLatin1(capture::kCaptureService), QString::fromLatin1(capture::kCapturePath),
                          QStringLiteral("org.kalven.AudioCapture1"));
    // A failed call has no arguments, so value(0) yields an empty string.
    return helper.call(QStringLiteral("Status")).arguments().value(0).toString();
  }

  std::optional<TestHome> home_;
  std::filesystem::path dir_;
  std::unique_ptr<CEngineBus> bus_;
  QProcess helper_;
};

// Works like the in-process BandTops, but reads each entry as a little-endian 32-bit integer at
// byte offset 4 * s of the raw frame.
std::array<int32_t, capture::kBands> BandTops(const QByteArray& frame) {
  std::array<int32_t, capture::kBands> tops{};
  for (size_t s = 0; s < capture::kBands * capture::kSubBands; ++s)
    tops[s / capture::kSubBands] = std::max(tops[s / capture::kSubBands], qFromLittleEndian<qint32>(frame.constData() + 4 * s));
  return tops;
}

TEST_F(CaptureBusTest, TheHelperSendsToneFramesOnlyWhileLinkedAndOnlyItsDataIsTaken) {
  ASSERT_TRUE(StartHelper());
  std::vector<std::pair<int, QByteArray>> received;
  QObject::connect(bus_.get(), &CEngineBus::audioDataReceived,
                   [&](int kind, const QByteArray& data) { received.emplace_back(kind, data); });
  // Only messages from the helper's unique name are to be accepted as audio data.
  bus_->SetAudioSender(HelperOwner());
  Pump(300);
  // Frames must not arrive just because the sender is known; the link below has to be opened
  // first.
  EXPECT_TRUE(received.empty()) << "frames before the link";

  const QByteArray colour = [] {
    // Sends a 40-byte buffer whose first three integers are 3, 1 and 9. The status check later
    // expects it to end with " 3,1,9", showing the helper received it.
    QByteArray b(40, '\0');
    qToLittleEndian<qint32>(3, b.data());
    qToLittleEndian<qint32>(1, b.data() + 4);
    qToLittleEndian<qint32>(9, b.data() + 8);
    return b;
  }();
  bus_->SendAudioStyleColour(colour);
  for (int c : {0, 3, 1}) bus_->SendAudioCaptureCommand(c, 0);
  // Frames start only after the command sequence 0, 3, 1. The test waits for ten kind-1 messages.
  ASSERT_TRUE(WaitFor([&] { return std::count_if(received.begin(), received.end(), [](auto& r) { return r.first == 1; }) >= 10; }));
  for (const auto& [kind, data] : received) {
    ASSERT_TRUE(kind == 1 || kind == 2);
    // Kind 1 carries 2000 bytes (500 little-endian integers). Kind 2 carries 6.
    EXPECT_EQ(data.size(), kind == 1 ? 2000 : 6);
  }
  // The wait above guarantees at least one kind-1 entry, so last is valid.
  const auto last = std::find_if(received.rbegin(), received.rend(), [](auto& r) { return r.first == 1; });
  const auto tops = BandTops(last->second);
  const int band = capture::BandOfFrequency(1000);
  EXPECT_EQ(std::max_element(tops.begin(), tops.end()) - tops.begin(), band);
  EXPECT_GE(tops[static_cast<size_t>(band)], 1700);
  EXPECT_LT(tops[0], 400);
  EXPECT_LT(tops[capture::kBands - 1], 400);
  EXPECT_TRUE(HelperStatus().startsWith(QStringLiteral("1 "))) << qPrintable(HelperStatus());
  EXPECT_TRUE(HelperStatus().endsWith(QStringLiteral(" 3,1,9"))) << qPrintable(HelperStatus());

  // Any other program on the bus calling the same method is not heard.
  const size_t before = received.size();
  // A separate connection gets its own unique name, which differs from the helper's, so its
  // AudioData call must be counted as refused.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
  QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusObjectPath, kBusInterface, QStringLiteral("AudioData"));
  call << 1 << QByteArray(2000, '\x7f');
  // BlockWithGui keeps events flowing while waiting up to 5 s for the reply.
  other.call(call, QDBus::BlockWithGui, 5000);
  EXPECT_GE(bus_->AudioDataRefused(), 1u);
  QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
  for (size_t i = before; i < received.size(); ++i) {
    EXPECT_NE(received[i].second, QByteArray(2000, '\x7f'));
  }

  // Link end: the helper stops sending.
  for (int c : {2, 4, 5}) bus_->SendAudioCaptureCommand(c, 0);
  // A status starting with "0 " means the helper has left the linked state.
  EXPECT_TRUE(WaitFor([&] { return HelperStatus().startsWith(QStringLiteral("0 ")); }));
  // The first pump lets in-flight frames drain. After that, the count must stay fixed over a
  // further 500 ms.
  Pump(200);
  const size_t stopped = received.size();
  Pump(500);
  EXPECT_EQ(received.size(), stopped);
}

// The main window on the bus with a virtual keyboard.
class CaptureWindowTest : public CaptureBusTest {
 protected:
  void SetUp() override {
    CaptureBusTest::SetUp();
    ASSERT_TRUE(root_.Valid());
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table_, DeviceTablePath()));
    wnd_ = std::make_unique<CMainWnd>(bus_.get());
    ASSERT_TRUE(wnd_->Create());
    keyboard_ = PlugProduct(root_, ProductKind::Keyboard, table_);
    ASSERT_TRUE(keyboard_);
    // Setup is ready once the keyboard page is connected and its mode list has at least two
    // entries. At least one of the profile, settings or lighting regions must also have been read.
    ASSERT_TRUE(WaitFor([&] {
      CKestrovaUSBDevice* p = Page();
      if (!p || !p->Option() || !p->Option()->IsConnected()) return false;
      auto* modes = p->findChild<QComboBox*>(QStringLiteral("light_combo_modeSelect"));
      const DeviceRegionsRead& read = p->Model().RegionsRead();
      return modes && modes->count() >= 2 && (read.WasRead(DeviceRegion::ProfileRecord) || read.WasRead(DeviceRegion::SettingsBlock) ||
                                                 read.WasRead(DeviceRegion::LightingBlock));
    }));
  }
  void TearDown() override {
    if (wnd_) {
      // The window is shut down and destroyed before the keyboard is unplugged. The base teardown
      // runs last.
      EXPECT_TRUE(wnd_->Shutdown());
    }
    wnd_.reset();
    keyboard_.reset();
    ::unsetenv("KALVEN_HID_ROOT");
    CaptureBusTest::TearDown();
  }
  // Returns null if there is no page named "keyboard" or it is another type.
  CKestrovaKeyboardDevice* Page() const { return qobject_cast<CKestrovaKeyboardDevice*>(PageNamed(*wnd_, "keyboard")); }
  void SetLighting(const LightInfo& info) {
    auto* editor = Page()->findChild<CLightControlUI*>();
    ASSERT_NE(editor, nullptr);
    editor->SetLightInfo(PackLightInfo(info));
    // The packed info goes into the editor first, because applying reads from the editor.
    Page()->ApplyLightingFromEditor();
  }
  uint8_t ModeByte() {
    const size_t profile = static_cast<size_t>(Page()->Keyboard().CurrentProfileNumber());
    // Reads byte 30 * profile + 1 of the firmware's config memory. The tests compare this byte
    // with a mode's device code.
    return keyboard_->WithFirmware([&](sim::DeviceFirmware& fw) { return fw.ConfigMemory()[30u * profile + 1]; });
  }
  // Returns -1 when the mode has no device code, so a comparison with ModeByte then fails.
  int CodeOf(int mode) { return Page()->Keyboard().ModeList().DeviceCodeOf(mode).value_or(-1); }

  sim::VirtualHidRoot root_;
  std::vector<DeviceSlot> table_;
  std::unique_ptr<CMainWnd> wnd_;
  std::unique_ptr<VirtualDevice> keyboard_;
};

TEST_F(CaptureWindowTest, TheKeyboardInTheAudioModeRaisesTheBarOfTheTonesBand) {
  LightInfo info;
  info.mode = effects::kModeAudio;
  info.brightness = 4;
  SetLighting(info);
  ASSERT_TRUE(StartHelper());
  // The link is started only after the helper owns its name.
  wnd_->Lighting().StartAudioLink();
  ASSERT_TRUE(wnd_->Lighting().AudioLinked());
  // The keyboard's audio bars: column 12 shows band 13, where 1 kHz falls.
  ASSERT_EQ(capture::BandOfFrequency(1000), 13);
  // The integer scaling maps column 12 to 12 * kAudioBandCount / kColumnCount = 13.
  ASSERT_EQ(12 * effects::kAudioBandCount / effects::kColumnCount, 13);
  // Reads row 1 of the effects' audio state, one value per column.
  auto bars = [&] { return Page()->Keyboard().WithEffects([](effects::CKeyboardEffects& e) { return e.State().audio[1]; }); };
  // The block's broad band holding 1 kHz (bands 12-16) is the loud one.
  EXPECT_TRUE(WaitFor([&] {
    const auto b = Page()->Keyboard().AudioBands();
    return b[3] > 180 && b[0] < 60 && b[5] < 60;
  }));
  // A -6 dB tone fills half of the column's six rows.
  EXPECT_TRUE(WaitFor([&] { return bars()[12] >= 3; })) << int(bars()[12]);
  const auto shown = bars();
  // Columns far from column 12 must show at most one lit row.
  for (int column : {0, 1, 2, 3, 4, 5, 18, 19, 20, 21, 22}) {
    EXPECT_LE(shown[static_cast<size_t>(column)], 1) << "column " << column;
  }
}

TEST_F(CaptureWindowTest, AGameStartOverTheBusWritesItsModeAndTheOldOneComesBackAfterFiveSeconds) {
  LightInfo info;
  info.mode = 8;
  info.brightness = 3;
  SetLighting(info);
  ASSERT_EQ(ModeByte(), CodeOf(8));
  QDBusConnection game = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("game"));
  QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusObjectPath, kBusInterface, QStringLiteral("Game_Start"));
  // Sends arguments 0 and 5. The keyboard must then switch to mode 5's code.
  call << 0 << 5;
  const auto sent = std::chrono::steady_clock::now();
  // asyncCall does not block, so the event loop and the timer keep running during the waits.
  game.asyncCall(call);
  ASSERT_TRUE(WaitFor([&] { return ModeByte() == CodeOf(5); }));
  // This wait allows 20 s, which is longer than the default, for the earlier mode to return.
  ASSERT_TRUE(WaitFor([&] { return ModeByte() == CodeOf(8); }, 20000));
  // The restoration waits its five seconds (the lower bound is safe: a timer is never early).
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(4900));
  QDBusConnection::disconnectFromBus(QStringLiteral("game"));
}

}  // namespace
}  // namespace kalven

int main(int argc, char** argv) {
  // The platform must be chosen before QApplication is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Closing a test window must not end the application.
  QApplication::setQuitOnLastWindowClosed(false);
  kalven::RegisterProgramControls();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

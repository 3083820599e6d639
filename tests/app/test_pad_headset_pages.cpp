// The mouse pad's and the headset's pages built from the skin, over their emulators, with the
// notifications routed as the main window routes them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "devices/device_table.h"
#include "devices/ui/headset_device_page.h"
#include "headset/ui/headset_editor_routes.h"
#include "devices/ui/mousepad_device_page.h"
#include "devices/ui/page_routes.h"
#include "profiles/json_file.h"
#include "profiles/ui/device_profile_ui.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/notify.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;

// The audio side of the headset page: reads from a table, every write recorded.
class TableAudio : public IHeadsetAudio {
 public:
  // State the test shares with every TableAudio the factory makes: texts answers Read by property
  // name, and writes logs each WriteInt and WriteFloat call in the order the page made them.
  struct Shared {
    std::map<std::string, std::string> texts;
    std::vector<std::pair<std::string, double>> writes;
  };
  // The test keeps its own pointer to Shared, so the table and the write log stay readable
  // whatever the page does with the audio object it owns.
  explicit TableAudio(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // Start-up succeeds for any vendor and product id and marks the audio side available from then
  // on.
  AudioStartResult StartUp(uint16_t, uint16_t) override {
    ready_ = true;
    return {AudioStartUp::kAudioReady, false};
  }
  // False until StartUp has run, so before start-up the page sees a headset without audio.
  bool Available() const override { return ready_; }
  uint32_t RecordingFeatureMask() const override { return kFeatureMagicVoice; }
  // A property missing from texts answers nullopt; the endpoint and the last argument are ignored.
  std::optional<std::string> Read(AudioEndpoint, std::string_view property, int) override {
    auto it = shared_->texts.find(std::string(property));
    return it == shared_->texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Each int write is logged, widened to double, and reported as done; texts never changes, so
  // later reads still return the start-up values.
  bool WriteInt(AudioEndpoint, std::string_view property, int32_t value, int) override {
    shared_->writes.emplace_back(std::string(property), value);
    return true;
  }
  // Float writes share the log with int writes, giving the test one ordered sequence of both
  // kinds.
  bool WriteFloat(AudioEndpoint, std::string_view property, float value, int) override {
    shared_->writes.emplace_back(std::string(property), value);
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
  bool ready_ = false;
};

class PadHeadsetPageTest : public ::testing::Test {
 protected:
  // The virtual root must be valid before the test home is made over its path, and the device
  // table must load before Build plugs any product.
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("padset", root_.Path());
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table_));
    // Both route sets go into the one CNotifyRoutes that Build's notification handler dispatches
    // to.
    RegisterDevicePageRoutes(routes_);
    RegisterHeadsetEditorRoutes(routes_);
    // Message boxes never wait for a user: the hook records the label's textid property if set,
    // else its visible text, then confirms.
    SetMessageBoxHook([this](CMsgWnd& w) {
      auto* label = w.FindControl<QLabel>(QStringLiteral("MessageText"));
      messages_.push_back(label->property("textid").toString().isEmpty() ? label->text()
                                                                         : label->property("textid").toString());
      w.FindControl<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
    });
  }
  // Hooks and the audio factory are cleared first so nothing global still calls into this fixture;
  // the rest is destroyed in the reverse of Build's order, window before model before device.
  void TearDown() override {
    SetMessageBoxHook({});
    SetHeadsetAudioFactory({});
    window_.reset();
    model_.reset();
    device_.reset();
    home_.reset();
  }

  // Plugs the product and builds its page as the main window does; notifications are routed.
  template <class Page>
  Page* Build(sim::ProductKind kind, const char* layout, const char* pageName, int lights, uint16_t deviceKind) {
    // Build answers nullptr when plugging, the model or the page fails, which every test checks
    // with ASSERT_NE before using the page.
    device_ = PlugProduct(root_, kind, table_);
    if (!device_) return nullptr;
    window_ = std::make_unique<QWidget>();
    model_ = MakeDeviceModel(deviceKind);
    auto* page = model_ ? LoadPageOnModel<Page>(layout, *window_, *model_) : nullptr;
    if (!page) return nullptr;
    // The model gets names, light count and identity before InitPage runs, and the identity's ids
    // are taken from the emulated device's cable link.
    CKestrovaDeviceModel& m = page->Model();
    m.SetNames(pageName, layout, "imbra_light", pageName);
    m.SetLightCount(lights);
    DeviceSlot identity;
    identity.kind = deviceKind;
    identity.vendorId = device_->Identity(LinkKind::Cable).vendorId;
    identity.productId = device_->Identity(LinkKind::Cable).productId;
    m.SetIdentity(identity);
    page->InitPage();
    // Only a page whose layout holds a profile panel gets one set up; the panel is pointed at the
    // model's user data folder and default data path.
    if (auto* panel = page->template findChild<CDeviceProfileUI*>())
      panel->SetUpForDevice(ProfileTargetOf(m), deviceKind, m.UserDataFolder(), m.DefaultDataPath());
    // As in the main window, notifications of type "click" go to the click routes and every other
    // type to the other routes.
    AttachNotifications(window_.get(), [this](const TNotifyUI& msg) {
      routes_.Dispatch(msg.sType == QStringLiteral("click") ? CNotifyRoutes::Kind::Click : CNotifyRoutes::Kind::Other,
                       msg);
    });
    return page;
  }
  // Attaches the command interface as the scan does and reads the device.
  bool AttachAndSync(CKestrovaUSBDevice& page, uint16_t kind, const char* collection) {
    // Fails if the command interface cannot be attached or the first read from the device does not
    // return kCmdSuccess; Settle then lets the refresh queued by the read run.
    if (!AttachCommandAsScan(page.Model(), *device_, LinkKind::Cable, kind, collection)) return false;
    if (page.Model().SyncFromDevice() != kCmdSuccess) return false;
    Settle();
    return true;
  }
  void Settle() { SettleEvents(); }
  // Reads one byte of the emulated firmware's config memory inside WithFirmware; the offset is not
  // checked.
  uint8_t Byte(size_t offset) {
    return device_->WithFirmware([&](DeviceFirmware& fw) { return fw.ConfigMemory()[offset]; });
  }
  // Answers nullptr when no child has that name; tests that call through the result directly rely
  // on the skin having the control.
  template <class T = QWidget>
  T* Control(QWidget* page, const QString& name) {
    return page->findChild<T*>(name);
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::vector<DeviceSlot> table_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<CKestrovaDeviceModel> model_;
  std::unique_ptr<QWidget> window_;
  CNotifyRoutes routes_;
  std::vector<QString> messages_;
};

TEST_F(PadHeadsetPageTest, PadLightingEditorAndProfilePanelWriteThePad) {
  auto* pad = Build<CKestrovaMousePadDevice>(sim::ProductKind::MousePad, "XML/DeviceXml/mousepaddevice.ui",
                                              "MousePad", 15, kKindMousePad);
  ASSERT_NE(pad, nullptr);
  // The 15 lights passed to Build each bind a light button.
  EXPECT_EQ(pad->BoundLightButtons(), 15);
  ASSERT_TRUE(AttachAndSync(*pad, kKindMousePad, "&col04"));
  auto* modes = Control<QComboBox>(pad, QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(modes, nullptr);
  // The combo box must hold at least 9 modes for the mode indexes used here to exist.
  ASSERT_GE(modes->count(), 9);
  // The user picks "steady" (code 4) in the editor.
  modes->setCurrentIndex(kBlockSteady);
  // setCurrentIndex alone does not emit activated in Qt, so the test emits it as a user's pick
  // would.
  Q_EMIT modes->activated(kBlockSteady);
  Settle();
  // Config memory byte 1 holds the mode code the pad took.
  EXPECT_EQ(Byte(1), 4);
  EXPECT_EQ(pad->MousePad().CurrentLighting().mode, kBlockSteady);
  // The profile panel applies the selected profile, here changed on disk to the flash mode.
  auto* panel = pad->findChild<CDeviceProfileUI*>();
  ASSERT_NE(panel, nullptr);
  // The selected profile's file is edited on disk, so the 5 expected below shows ApplyToDevice
  // read the file again.
  const std::filesystem::path file = panel->GetProfileFilePath(panel->GetCurrentIndex());
  Json::Value document = ReadJsonDocument(file);
  document["Device"][0]["LightInfo"]["SelectItem"] = kBlockFlash;
  ASSERT_EQ(WriteJsonDocument(file, document), 0);
  panel->ApplyToDevice(false);
  EXPECT_EQ(Byte(1), 5);
}

TEST_F(PadHeadsetPageTest, HeadsetAudioControlsReachTheAudioSideAndTheProfile) {
  auto shared = std::make_shared<TableAudio::Shared>();
  shared->texts = {{"VolumeScalarControl", "0.5"}, {"MuteControl", "0"}, {"GetAAMaxVol", "100"},
                   {"AAVolumeScalarControl", "0.25"}, {"MagicVoice_Selection", "2"}, {"Enable_MAGICVOICE", "1"}};
  // Installed before Build so the page's audio side is a TableAudio over the same shared table.
  SetHeadsetAudioFactory([shared] { return std::make_unique<TableAudio>(shared); });
  auto* headset = Build<CKestrovaDO6533Device>(sim::ProductKind::Headset, "XML/DeviceXml/do6533device.ui", "HD", 13,
                                               kKindHeadset);
  ASSERT_NE(headset, nullptr);
  EXPECT_EQ(headset->BoundLightButtons(), 13);
  ASSERT_TRUE(AttachAndSync(*headset, kKindHeadset, ""));
  // The state read at start-up is shown.
  EXPECT_EQ(Control<QAbstractSlider>(headset, QStringLiteral("6533_MicIn_slider"))->value(), 50);
  EXPECT_EQ(Control<QAbstractSlider>(headset, QStringLiteral("6533_MicMoniter_slider"))->value(), 25);
  EXPECT_TRUE(Control<QAbstractButton>(headset, QStringLiteral("magic_option_3"))->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>(headset, QStringLiteral("magic_enable_option"))->isChecked());

  // Cleared so the count below holds only the writes made by the preset click.
  shared->writes.clear();
  // The factory profile has preset 5; the user picks preset 4.
  EXPECT_TRUE(Control<QAbstractButton>(headset, QStringLiteral("6533_eq_option_5"))->isChecked());
  Control<QAbstractButton>(headset, QStringLiteral("6533_eq_option_4"))->click();
  Settle();
  // The preset click makes eleven writes, starting with the equaliser switch and ending with the
  // tenth band at 8.
  ASSERT_EQ(shared->writes.size(), 11u);
  EXPECT_EQ(shared->writes.front(), std::make_pair(std::string("Enable_EQ_GFX"), 1.0));
  EXPECT_EQ(shared->writes.back(), std::make_pair(std::string("EQ_Slider10"), 8.0));
  EXPECT_EQ(headset->Headset().Settings().eqType, 4);
  EXPECT_EQ(Control<QAbstractSlider>(headset, QStringLiteral("6533_eq_hz_slider_5"))->value(), -7);
  EXPECT_FALSE(Control(headset, QStringLiteral("custom_eq_option_layout"))->isEnabled());

  // A band moved by the user: the user equaliser, its area usable, nothing selected in it.
  auto* band = Control<QAbstractSlider>(headset, QStringLiteral("6533_eq_hz_slider_3"));
  // setValue does not pass through the routes, so the value-changed notification the window would
  // send is dispatched by hand.
  band->setValue(6);
  TNotifyUI moved;
  moved.sType = QStringLiteral("valuechanged");
  moved.pSender = band;
  routes_.Dispatch(CNotifyRoutes::Kind::Other, moved);
  // Slider 3 writes EQ_Slider4 with the moved value, and option 13 is checked as the user
  // equaliser.
  EXPECT_EQ(shared->writes.back(), std::make_pair(std::string("EQ_Slider4"), 6.0));
  EXPECT_TRUE(Control<QAbstractButton>(headset, QStringLiteral("6533_eq_option_13"))->isChecked());
  EXPECT_TRUE(Control(headset, QStringLiteral("custom_eq_option_layout"))->isEnabled());

  // Saving under a name, then again under the same name in other letters.
  auto* name = Control<QLineEdit>(headset, QStringLiteral("custom_eq_name_edit"));
  name->setText(QStringLiteral("Voice"));
  Control<QAbstractButton>(headset, QStringLiteral("hs_EQ_btn_save"))->click();
  auto* combo = Control<QComboBox>(headset, QStringLiteral("custom_eq_name_combo"));
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_TRUE(name->text().isEmpty());
  EXPECT_TRUE(messages_.empty());
  // The same name in other letters is refused with message_text_5 and adds no entry.
  name->setText(QStringLiteral("VOICE"));
  Control<QAbstractButton>(headset, QStringLiteral("hs_EQ_btn_save"))->click();
  EXPECT_EQ(messages_, std::vector<QString>{QStringLiteral("message_text_5")});
  EXPECT_EQ(combo->count(), 1);

  // A profile reset keeps the user equaliser, and the page shows it again.
  auto* panel = headset->findChild<CDeviceProfileUI*>();
  ASSERT_NE(panel, nullptr);
  // After reset and apply, the user equaliser name and its band 3 value of 6 remain in the headset
  // and the profile file.
  panel->ResetProfile();
  panel->ApplyToDevice(false);
  Settle();
  EXPECT_EQ(headset->Headset().CustomNames(), (std::vector<std::string>{"Voice"}));
  EXPECT_EQ(combo->count(), 1);
  EXPECT_EQ(ReadJsonDocument(panel->GetProfileFilePath(panel->GetCurrentIndex()))["Device"][0]["CustomEQHzValueInfo"][0][3]["value"].asInt(), 6);
}

// No audio factory is set here, since TearDown clears it, so the audio side never becomes
// available.
TEST_F(PadHeadsetPageTest, HeadsetWithoutAudioKeepsItsLighting) {
  auto* headset = Build<CKestrovaDO6533Device>(sim::ProductKind::Headset, "XML/DeviceXml/do6533device.ui", "HD", 13,
                                               kKindHeadset);
  ASSERT_NE(headset, nullptr);
  ASSERT_TRUE(AttachAndSync(*headset, kKindHeadset, ""));
  EXPECT_FALSE(headset->Headset().AudioAvailable());
  const AudioSettings before = headset->Headset().Settings();
  // An equaliser click without audio leaves the settings as they were, and the page checks option
  // 5 again.
  Control<QAbstractButton>(headset, QStringLiteral("6533_eq_option_2"))->click();
  Settle();
  EXPECT_EQ(headset->Headset().Settings(), before);
  // The controls show the setting the headset kept, not the click.
  EXPECT_FALSE(Control<QAbstractButton>(headset, QStringLiteral("6533_eq_option_2"))->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>(headset, QStringLiteral("6533_eq_option_5"))->isChecked());
  auto* modes = Control<QComboBox>(headset, QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(modes, nullptr);
  // Lighting still writes the headset without audio: byte 1 goes to 0 and no message box appears.
  modes->setCurrentIndex(kBlockOff);
  Q_EMIT modes->activated(kBlockOff);
  Settle();
  EXPECT_EQ(Byte(1), 0);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace kalven

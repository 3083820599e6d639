// The headset editors on the real skin, driven through their notification routes under the
// offscreen platform.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "devices/device_model.h"
#include "devices/ui/usb_device_page.h"
#include "headset/headset_editor_target.h"
#include "headset/ui/headset_controls_ui.h"
#include "headset/ui/headset_editor_routes.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;

// A device page with its own model of the given type. Bind runs in the body, after model_ exists.
// Unbind runs in the destructor body, before model_ is destroyed.
class HeadsetTestPage : public CKestrovaUSBDevice {
 public:
  // The page has no parent widget, so the fixture's unique_ptr owns it.
  explicit HeadsetTestPage(int type) : CKestrovaUSBDevice(nullptr), model_(type) { Bind(model_); }
  ~HeadsetTestPage() override { Unbind(); }

 private:
  CKestrovaDeviceModel model_;
};

// Stands in for the headset model until the two are joined: the user equaliser list as the
// headset keeps it, stored in a real profile document.
class ProfileTarget : public IHeadsetEditorTarget {
 public:
  // Fills presets 1 to 12 with all bands equal to the preset number (preset 3 gives ten 3s),
  // selects the custom equaliser type and writes the file at once.
  explicit ProfileTarget(const fs::path& file) {
    Json::Value section(Json::objectValue);
    profile_.SetProfilePath(file);
    profile_.SetCurrentSection(section);
    for (int preset = 1; preset <= 12; ++preset) profile_.SetEQValues(preset, EqBands(10, preset));
    settings_.eqType = kCustomEqType;
    profile_.SetAudioSettings(settings_);
    profile_.Save();
  }

  // Returns -1 when refused, 0 when the name is in use and 1 when saved. saves_ counts every call,
  // refused ones too. An empty name overwrites the selected equaliser, and a name adds a new one.
  int SaveCustomEq(const std::string& name, const EqBands& bands, int selected) override {
    ++saves_;
    lastSavedBands_ = bands;
    if (name.empty()) {
      if (selected < 0) return -1;
      Store(selected, bands);
      return 1;
    }
    // The limit of 20 is checked before the duplicate check, so at 20 names even a duplicate
    // returns -1 rather than 0.
    if (names_.size() >= 20) return -1;
    // Bytes go through unsigned char because std::tolower is undefined for negative char values.
    auto lower = [](std::string s) {
      std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
      return s;
    };
    for (const std::string& n : names_)
      if (lower(n) == lower(name)) return 0;
    names_.push_back(name);
    // A new name is appended, so it is stored at, and selects, the last position.
    Store(static_cast<int>(names_.size()) - 1, bands);
    return 1;
  }
  // Indexes outside the list return 0 and change nothing.
  int DeleteCustomEq(int selected) override {
    if (selected < 0 || selected >= static_cast<int>(names_.size())) return 0;
    names_.erase(names_.begin() + selected);
    Json::Value section = profile_.CurrentSection();
    Json::Value removed;
    // Removes the same index from the stored band arrays, so the later entries shift down and stay
    // in step with names_.
    section["CustomEQHzValueInfo"].removeIndex(static_cast<Json::ArrayIndex>(selected), &removed);
    profile_.SetCurrentSection(section);
    profile_.SetCustomEQNames(names_);
    if (names_.empty()) {
      // With no user equaliser left, the settings fall back to preset 1, whose bands the
      // constructor set to ten 1s.
      settings_.eqType = 1;
      bands_ = profile_.GetEQValues(1);
    } else {
      // Otherwise the first remaining equaliser becomes the selection and its bands are shown.
      settings_.customEqSelectIndex = 0;
      bands_ = profile_.GetCustomEQValues(0);
    }
    profile_.SetAudioSettings(settings_);
    profile_.Save();
    return 1;
  }
  // These operations are not under test here and always report 0. Audio() returns no audio.
  int SetVoiceChanger(int) override { return 0; }
  int SetVoiceEffect(int) override { return 0; }
  int ToggleMicMute() override { return 0; }
  int SetMicLevel(int) override { return 0; }
  int ToggleMonitorMute() override { return 0; }
  int SetMonitorLevel(int) override { return 0; }
  int SelectEqPreset(int, int) override { return 0; }
  int SetEqBand(int, int) override { return 0; }
  int ApplyCustomEq(int) override { return 0; }
  const AudioSettings& Settings() const override { return settings_; }
  const EqBands& Bands() const override { return bands_; }
  const std::vector<std::string>& CustomNames() const override { return names_; }
  IHeadsetAudio* Audio() const override { return nullptr; }

  // Public so tests can count save attempts, see the bands last passed in and reread the profile.
  int saves_ = 0;
  EqBands lastSavedBands_;
  CDo6533Profiledata profile_;

 private:
  // Writes the bands at the position together with the whole name list, then saves the file. A
  // later reload sees the names and values aligned.
  void Store(int position, const EqBands& bands) {
    bands_ = bands;
    settings_.customEqSelectIndex = position;
    profile_.SetAudioSettings(settings_);
    profile_.SetCustomEQValues(position, bands);
    profile_.SetCustomEQNames(names_);
    profile_.Save();
  }
  AudioSettings settings_;
  // Ten zero bands until something is stored.
  EqBands bands_ = EqBands(10, 0);
  std::vector<std::string> names_;
};

class HeadsetEditorTest : public testing::Test {
 protected:
  // The skin folder and control registration come before the load, which builds the skin's
  // controls. The owner is set before the settings are shown. The message box hook records each
  // message's textid and confirms it, so no dialog waits for input.
  void SetUp() override {
    SetSkinFolder(QStringLiteral(KALVEN_TEST_SKIN_DIR));
    RegisterShellControls();
    RegisterHeadsetControls();
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/kalven-hs-editor.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    page_ = std::make_unique<HeadsetTestPage>(kTypeHeadset);
    CSkinLoader loader;
    // The editor is loaded with the page passed as the second argument. A root that is not a
    // CVoice6533ControlUI fails the set-up, together with the loader's error.
    QWidget* root = loader.Load(QStringLiteral("XML/CustomControlXML/Voice6533Control.ui"), page_.get());
    voice_ = qobject_cast<CVoice6533ControlUI*>(root);
    ASSERT_NE(voice_, nullptr) << loader.LastError().toStdString();
    target_ = std::make_unique<ProfileTarget>(folder_ / "profile.Json");
    voice_->SetOwner(target_.get());
    ShowHeadsetSettings(voice_, nullptr, target_->Settings(), target_->Bands(), target_->CustomNames());
    RegisterHeadsetEditorRoutes(routes_);
    SetMessageBoxHook([this](CMsgWnd& w) {
      messages_.push_back(w.FindControl<QLabel>(QStringLiteral("MessageText"))->property("textid").toString());
      w.FindControl<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
    });
  }
  // The hook is cleared before the page goes. The non-throwing remove_all overload keeps a failed
  // clean-up from throwing.
  void TearDown() override {
    SetMessageBoxHook({});
    page_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Looks a control up by object name under the editor. EXPECT rather than ASSERT lets the test go
  // on, and a null is returned when the control is missing.
  template <class T>
  T* Control(const char* name) {
    T* c = voice_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Sends a click through the registered routes, the same path a real notification takes. The
  // dispatch must report that it handled the click.
  void Click(const char* name) {
    ASSERT_TRUE(routes_.Dispatch(CNotifyRoutes::Kind::Click,
                                 TNotifyUI{QStringLiteral("click"), Control<QWidget>(name), {}, {}}));
  }
  // Sets the name, then bands firstBand to firstBand+9 (for example -5 gives -5..4), then presses
  // save.
  void Save(const QString& name, int firstBand) {
    Control<QLineEdit>("custom_eq_name_edit")->setText(name);
    for (int i = 0; i < 10; ++i) voice_->SetBandValue(i, firstBand + i);
    Click("hs_EQ_btn_save");
  }
  QStringList ComboItems() {
    QStringList items;
    auto* combo = Control<QComboBox>("custom_eq_name_combo");
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }

  fs::path folder_;
  std::unique_ptr<HeadsetTestPage> page_;
  CVoice6533ControlUI* voice_ = nullptr;
  std::unique_ptr<ProfileTarget> target_;
  CNotifyRoutes routes_;
  QStringList messages_;
};

TEST_F(HeadsetEditorTest, ShowingValuesFollowsTheControlsRules) {
  voice_->ShowEqPreset(5);
  EXPECT_TRUE(Control<QAbstractButton>("6533_eq_option_5")->isChecked());
  // 14 is outside options 1 to 13, so no option stays checked and the shown preset reads 0.
  voice_->ShowEqPreset(14);
  for (int i = 1; i <= 13; ++i)
    EXPECT_FALSE(Control<QAbstractButton>(qPrintable(QStringLiteral("6533_eq_option_%1").arg(i)))->isChecked()) << i;
  EXPECT_EQ(voice_->ShownEqPreset(), 0);
  // The bands reach every preset gain, whatever the skin's range.
  auto* band = Control<QAbstractSlider>("6533_eq_hz_slider_2");
  EXPECT_LE(band->minimum(), -13);
  EXPECT_GE(band->maximum(), 18);
  voice_->SetBandValue(2, -13);
  EXPECT_EQ(voice_->GetBandValue(2), -13);
  // Band 10 is one past the last band and reads -1.
  EXPECT_EQ(voice_->GetBandValue(10), -1);
  // The skin's sample item is not a user equaliser.
  EXPECT_EQ(voice_->GetCustomCount(), 0);
  EXPECT_EQ(voice_->GetCustomSelection(), -1);
}

TEST_F(HeadsetEditorTest, SavingANewNameSelectsItLastAndEmptiesTheEdit) {
  Save(QStringLiteral("Night"), 1);
  Save(QStringLiteral("Cinema"), -5);
  EXPECT_EQ(ComboItems(), (QStringList{"Night", "Cinema"}));
  // The second new name sits at index 1 and is selected.
  EXPECT_EQ(voice_->GetCustomSelection(), 1);
  EXPECT_TRUE(voice_->GetCustomName().isEmpty());
  EXPECT_EQ(target_->lastSavedBands_, (EqBands{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}));
  EXPECT_TRUE(messages_.isEmpty());

  // A separate profile object reads the file, which proves the save reached the disk.
  CDo6533Profiledata reloaded;
  reloaded.SetProfilePath(folder_ / "profile.Json");
  reloaded.OpenProfile();
  EXPECT_EQ(reloaded.GetCustomEQNames(), (std::vector<std::string>{"Night", "Cinema"}));
  EXPECT_EQ(reloaded.GetCustomEQValues(1), (EqBands{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}));
}

TEST_F(HeadsetEditorTest, RefusedSavesChangeNothingAndOnlyANameInUseSaysSo) {
  Save(QStringLiteral("Night"), 0);
  messages_.clear();
  // Empty name with nothing selected.
  voice_->SelectCustom(-1);
  Save(QString(), 3);
  // The same name in other letters.
  Save(QStringLiteral("NIGHT"), 3);
  // An empty name with nothing selected is refused without a message. Only the duplicate, which
  // returns 0, shows message_text_5.
  EXPECT_EQ(messages_, QStringList{"message_text_5"});
  EXPECT_EQ(ComboItems(), QStringList{"Night"});

  // 19 more names on top of "Night" reach the limit of 20.
  for (int i = 1; i < 20; ++i) Save(QStringLiteral("eq%1").arg(i), 0);
  ASSERT_EQ(voice_->GetCustomCount(), 20);
  messages_.clear();
  // At the limit the target returns -1, so the combo stays at 20 and no message appears.
  Save(QStringLiteral("one too many"), 0);
  EXPECT_EQ(voice_->GetCustomCount(), 20);
  EXPECT_TRUE(messages_.isEmpty());
  // A name longer than the headset keeps cannot be typed.
  Control<QLineEdit>("custom_eq_name_edit")->setText(QString(40, QLatin1Char('x')));
  // 40 characters typed into the edit are cut to the editor's maximum name length.
  EXPECT_EQ(voice_->GetCustomName().size(), static_cast<qsizetype>(kMaxCustomEqNameLength));
}

TEST_F(HeadsetEditorTest, DeletingShowsTheNextEqualiserOrFallsBackToPresetOne) {
  Save(QStringLiteral("A"), 1);
  Save(QStringLiteral("B"), 2);
  Save(QStringLiteral("C"), 3);
  voice_->SelectCustom(0);
  Click("hs_EQ_btn_delete");
  EXPECT_EQ(ComboItems(), (QStringList{"B", "C"}));
  // After "A" is deleted, "B" is selected at index 0 and its saved bands 2..11 are shown.
  EXPECT_EQ(voice_->GetCustomSelection(), 0);
  EXPECT_EQ(voice_->GetBandValues(), (EqBands{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  voice_->SelectCustom(-1);
  // With the selection at -1 the target gets an index outside the list and nothing changes.
  Click("hs_EQ_btn_delete");  // nothing selected: nothing happens
  EXPECT_EQ(voice_->GetCustomCount(), 2);

  // Removes the last two equalisers. The final delete leaves none, so the editor shows preset 1
  // with its ten 1s and disables the custom options.
  for (int left = 2; left > 0; --left) {
    voice_->SelectCustom(0);
    Click("hs_EQ_btn_delete");
  }
  EXPECT_EQ(voice_->GetCustomCount(), 0);
  EXPECT_EQ(voice_->ShownEqPreset(), 1);
  EXPECT_TRUE(Control<QAbstractButton>("6533_eq_option_1")->isChecked());
  EXPECT_EQ(voice_->GetBandValues(), EqBands(10, 1));
  EXPECT_FALSE(Control<QWidget>("custom_eq_option_layout")->isEnabled());

  CDo6533Profiledata reloaded;
  reloaded.SetProfilePath(folder_ / "profile.Json");
  reloaded.OpenProfile();
  EXPECT_TRUE(reloaded.GetCustomEQNames().empty());
}

// Only a headset makes itself an editor's owner: an editor nobody owns changes nothing, even
// with the owned editor of another page in the same window.
TEST_F(HeadsetEditorTest, AnEditorWithoutOwnerActsOnNoHeadset) {
  // A mouse page parented to the fixture's page, so it is destroyed with it. Its editor never gets
  // an owner.
  auto* other = new HeadsetTestPage(kTypeMouse);
  other->setParent(page_.get());
  CSkinLoader loader;
  auto* voice = qobject_cast<CVoice6533ControlUI*>(loader.Load(QStringLiteral("XML/CustomControlXML/Voice6533Control.ui"), other));
  ASSERT_NE(voice, nullptr);
  voice->findChild<QLineEdit*>(QStringLiteral("custom_eq_name_edit"))->setText(QStringLiteral("x"));
  // The click is still handled by the routes, but with no owner no save reaches the headset's
  // target.
  EXPECT_TRUE(routes_.Dispatch(CNotifyRoutes::Kind::Click,
                               TNotifyUI{QStringLiteral("click"), voice->findChild<QWidget*>(QStringLiteral("hs_EQ_btn_save")), {}, {}}));
  EXPECT_EQ(target_->saves_, 0);
}

}  // namespace
}  // namespace kalven

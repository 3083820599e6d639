/*
 * Edits one device's lighting inside a skin; controls named in the skin are bound on first use
 * into typed members, any of which may stay null. SetLightInfo unpacks the two info words into the
 * mode list, sliders, edits, palette, colour well and direction options with their signals
 * blocked, and GetLightInfo reads them back into the packed form. The audio record keeps its
 * colours in audio_, while the controls hold only its mode, colour type and cycle flag.
 * LayoutForMode stores the device type and mode and enables or shows groups from the computed
 * layout; SetSameModeAvailable and SetLightInfo reuse what it stored.
 */
#include "lighting/ui/light_control_ui.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>

#include "platform/trace.h"
#include "shell/controls/basic_controls.h"
#include "shell/language.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// Height of each row in the mode list's drop-down.
constexpr int kModeItemHeight = 30;

// A missing control answers null quietly. A control of another class is traced and also answers
// null, so every member may be null and each use checks it.
template <class T>
T* As(QWidget* w, const char* name) {
  if (!w) return nullptr;
  T* typed = qobject_cast<T*>(w);
  if (!typed) {
    TraceF("light control \"%s\" is a %s, not the control the editor expects", name,
           w->metaObject()->className());
  }
  return typed;
}

void SetEnabled(QWidget* w, bool enabled) {
  if (w) w->setEnabled(enabled);
}

void SetShown(QWidget* w, bool shown) {
  if (w) w->setVisible(shown);
}

// Shows a state with the button's signals blocked, so that showing data is not taken as a change
// by the user.
void ShowChecked(QAbstractButton* button, bool checked) {
  if (!button) return;
  const QSignalBlocker block(button);
  button->setChecked(checked);
}

void ShowNumber(QLineEdit* edit, int value) {
  if (!edit) return;
  const QSignalBlocker block(edit);
  edit->setText(QString::number(value));
}

// Stores the colour the same way as the colour window: bkcolor for readers and a style sheet for
// painting.
void ShowColourOn(QWidget* button, uint32_t argb) {
  if (!button) return;
  const QColor colour = QColor::fromRgba(argb);
  button->setProperty("bkcolor", colour);
  button->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name()));
}

// The three edits, the palette and the colour well of one colour show it.
void ShowColourIn(QLineEdit* red, QLineEdit* green, QLineEdit* blue, CColorPaletteUI* palette, QWidget* well,
                  QRgb rgb) {
  ShowNumber(red, qRed(rgb));
  ShowNumber(green, qGreen(rgb));
  ShowNumber(blue, qBlue(rgb));
  if (palette) {
    const QSignalBlocker block(palette);
    palette->SetSelectColor(rgb);
  }
  // The well is painted opaque whatever the alpha of rgb: 0x00336699 paints 0xFF336699.
  ShowColourOn(well, 0xFF000000u | (rgb & 0xFFFFFFu));
}

}  // namespace

// Clamps text to a byte: "300" gives 255, and "-1" or empty text gives 0.
uint8_t ColourByteOfText(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < 0) return 0;
  return value > 255 ? 255 : static_cast<uint8_t>(value);
}

CLightControlUI::CLightControlUI(QWidget* parent) : QWidget(parent) {}

QWidget* CLightControlUI::Find(const char* name) const {
  return FindControlByName(this, QString::fromLatin1(name));
}

// bound_ is set first, so binding runs once even when controls are missing. Every lookup is by
// skin name, and a control absent from the skin stays null.
void CLightControlUI::BindControls() {
  bound_ = true;
  modeCombo_ = As<QComboBox>(Find("light_combo_modeSelect"), "light_combo_modeSelect");
  brightnessSlider_ = As<QAbstractSlider>(Find("deng_light_slider"), "deng_light_slider");
  speedSlider_ = As<QAbstractSlider>(Find("deng_speed_slider"), "deng_speed_slider");
  leftCheck_ = As<QAbstractButton>(Find("deng_FXL_check"), "deng_FXL_check");
  rightCheck_ = As<QAbstractButton>(Find("deng_FXR_check"), "deng_FXR_check");
  sevenColourCheck_ = As<QAbstractButton>(Find("deng_7color_check"), "deng_7color_check");
  redEdit_ = As<QLineEdit>(Find("deng_edit_R"), "deng_edit_R");
  greenEdit_ = As<QLineEdit>(Find("deng_edit_G"), "deng_edit_G");
  blueEdit_ = As<QLineEdit>(Find("deng_edit_B"), "deng_edit_B");
  palette_ = As<CColorPaletteUI>(Find("deng_Color_Pallet"), "deng_Color_Pallet");
  colourButton_ = Find("deng_colordp_btn");
  effectGroup_ = Find("lighteffect_layout");
  customGroup_ = Find("lightcustom_layout");
  sameMode_ = Find("deng_same_mode");
  directionGroup_ = Find("deng_fx_layout");
  speedGroup_ = Find("deng_speed_layout");
  brightnessGroup_ = Find("deng_light_layout");
  colourGroup_ = Find("deng_color_layout");
  paletteGroup_ = Find("colorpallet_layout");
  lightColourGroup_ = Find("light_color_layout");
  colourTabs_ = Find("light_color_tablayout");
  zzccGroup_ = Find("light_combo_ZZCCmodeSelectLayout");
  audioGroup_ = Find("light_combo_AudiomodeSelectLayout");
  audioStyleCombo_ = As<QComboBox>(Find("light_combo_audiomodeSelect"), "light_combo_audiomodeSelect");
  audioBackCheck_ = As<QAbstractButton>(Find("audio_BkColor_check"), "audio_BkColor_check");
  audioForeCheck_ = As<QAbstractButton>(Find("audio_FgColor_check"), "audio_FgColor_check");
  audioCycleCheck_ = As<QAbstractButton>(Find("deng_7audiocolor_check"), "deng_7audiocolor_check");
  audioRedEdit_ = As<QLineEdit>(Find("deng_audioedit_R"), "deng_audioedit_R");
  audioGreenEdit_ = As<QLineEdit>(Find("deng_audioedit_G"), "deng_audioedit_G");
  audioBlueEdit_ = As<QLineEdit>(Find("deng_audioedit_B"), "deng_audioedit_B");
  audioPalette_ = As<CColorPaletteUI>(Find("deng_audioColor_Pallet"), "deng_audioColor_Pallet");
  audioColourButton_ = Find("deng_audiocolordp_btn");
}

// Getters are const, so binding on their first call goes through a const_cast.
void CLightControlUI::EnsureBound() const {
  // The loader adds the skin's controls after creating this root, so they are looked up on
  // first use rather than in the constructor.
  if (!bound_) const_cast<CLightControlUI*>(this)->BindControls();
}

void CLightControlUI::SetSameModeAvailable(bool available) {
  sameModeAvailable_ = available;
  EnsureBound();
  // Only the same-mode row is recomputed, from the device type and mode last laid out; the other
  // layout flags stay as they were.
  layout_.sameModeShown = kalven::LayoutForMode(deviceType_, currentMode_, available).sameModeShown;
  SetShown(sameMode_, layout_.sameModeShown);
}

void CLightControlUI::SetModeList(const std::vector<std::string>& names,
                                  const std::vector<bool>& visible, int brightnessMaximum,
                                  int speedMaximum) {
  EnsureBound();
  if (modeCombo_) {
    // Signals are blocked while the list is cleared and refilled, so the index changes this causes
    // are not reported as a mode choice.
    const QSignalBlocker block(modeCombo_);
    modeCombo_->clear();
    QStringList ids;
    for (const std::string& name : names) {
      const QString id = QString::fromStdString(name);
      ids.append(id);
      modeCombo_->addItem(CLanguage::Instance().Text(id));
      modeCombo_->setItemData(modeCombo_->count() - 1, QSize(0, kModeItemHeight), Qt::SizeHintRole);
    }
    // Language switches re-resolve the item texts from this list.
    modeCombo_->setProperty("itemids", ids.join(QLatin1Char(';')));
    if (auto* view = qobject_cast<QListView*>(modeCombo_->view())) {
      for (int i = 0; i < modeCombo_->count(); ++i) {
        // A visibility list shorter than the names leaves the extra rows shown.
        const bool shown = i < static_cast<int>(visible.size()) ? visible[i] : true;
        view->setRowHidden(i, !shown);
      }
    }
  }
  if (brightnessSlider_) {
    // Blocked because lowering a maximum can move the value and emit a change.
    const QSignalBlocker block(brightnessSlider_);
    brightnessSlider_->setMaximum(brightnessMaximum);
  }
  if (speedSlider_) {
    const QSignalBlocker block(speedSlider_);
    speedSlider_->setMaximum(speedMaximum);
  }
}

void CLightControlUI::SetModeList(const LightModeList& list) {
  SetModeList(list.Names(), list.VisibleFlags(), list.brightnessMaximum, list.speedMaximum);
}

void CLightControlUI::SetLightInfo(uint32_t word1, uint32_t word2) {
  EnsureBound();
  const LightInfo info = UnpackLightInfo({word1, word2});
  if (modeCombo_) {
    const QSignalBlocker block(modeCombo_);
    // A mode beyond the list clears the selection (-1). LayoutForMode below stores the mode in
    // currentMode_, which GetLightInfo then hands back.
    modeCombo_->setCurrentIndex(info.mode < modeCombo_->count() ? info.mode : -1);
  }
  if (brightnessSlider_) {
    const QSignalBlocker block(brightnessSlider_);
    brightnessSlider_->setValue(info.brightness);
  }
  if (speedSlider_) {
    const QSignalBlocker block(speedSlider_);
    speedSlider_->setValue(info.speed);
  }
  ShowNumber(redEdit_, info.red);
  ShowNumber(greenEdit_, info.green);
  ShowNumber(blueEdit_, info.blue);
  // One colour value feeds both the palette and the colour well, while the edits take the raw
  // bytes.
  const uint32_t colour = LightColourValue(info);
  if (palette_) {
    const QSignalBlocker block(palette_);
    palette_->SetSelectColor(colour);
  }
  ShowColourOn(colourButton_, colour);
  ShowChecked(sevenColourCheck_, info.colourful != 0);
  {
    // An exclusive group unchecks the other option itself and reports it through the other
    // button and the group, so all three stay quiet while the direction is shown.
    const QSignalBlocker blockLeft(leftCheck_.data());
    const QSignalBlocker blockRight(rightCheck_.data());
    const QSignalBlocker blockGroup(leftCheck_ ? leftCheck_->group() : nullptr);
    // The checked option goes first so that an exclusive group never refuses the change.
    const bool left = info.direction == 1;
    if (QAbstractButton* on = left ? leftCheck_ : rightCheck_) on->setChecked(true);
    if (QAbstractButton* off = left ? rightCheck_ : leftCheck_) off->setChecked(false);
  }
  // Lays out for the new mode under the device type stored by the last LayoutForMode call.
  LayoutForMode(deviceType_, info.mode);
}

PackedLightInfo CLightControlUI::GetLightInfo() const {
  EnsureBound();
  LightInfo info;
  // A mode the list cannot show (list not loaded yet) is handed back as it was shown.
  const int shown = modeCombo_ ? modeCombo_->currentIndex() : -1;
  info.mode = static_cast<uint8_t>(shown >= 0 ? shown : currentMode_);
  if (brightnessSlider_) info.brightness = static_cast<uint8_t>(brightnessSlider_->value());
  if (speedSlider_) info.speed = static_cast<uint8_t>(speedSlider_->value());
  // Direction 1 is the left option; anything else reads back as 0.
  info.direction = leftCheck_ && leftCheck_->isChecked() ? 1 : 0;
  info.colourful = sevenColourCheck_ && sevenColourCheck_->isChecked() ? 1 : 0;
  // Edit text is clamped, so an edit reading "300" returns 255.
  if (redEdit_) info.red = ColourByteOfText(redEdit_->text());
  if (greenEdit_) info.green = ColourByteOfText(greenEdit_->text());
  if (blueEdit_) info.blue = ColourByteOfText(blueEdit_->text());
  return PackLightInfo(info);
}

void CLightControlUI::ShowColour(QRgb rgb) {
  ShowColourIn(redEdit_, greenEdit_, blueEdit_, palette_, colourButton_, rgb);
  // A plain colour always turns the seven-colour option off.
  ShowChecked(sevenColourCheck_, false);
}

void CLightControlUI::SetAudioLightInfo(const AudioLightRecord& record) {
  EnsureBound();
  audio_ = record;
  // The record is stored first, so a missing style combo, foreground check or red edit still keeps
  // it; only the display is skipped.
  if (!audioStyleCombo_ || !audioForeCheck_ || !audioRedEdit_) {
    Trace("SetAudioLightInfo control is NULL");
    return;
  }
  {
    const QSignalBlocker block(audioStyleCombo_);
    // An audio mode beyond the combo shows the first style.
    audioStyleCombo_->setCurrentIndex(record.audioMode < audioStyleCombo_->count() ? record.audioMode : 0);
  }
  // The foreground and background checks are shown as a pair from colourType; any nonzero value
  // checks foreground.
  ShowChecked(audioForeCheck_, record.colourType != 0);
  ShowChecked(audioBackCheck_, record.colourType == 0);
  ShowChecked(audioCycleCheck_, record.sevenColour != 0);
  ShowAudioColour();
}

AudioLightRecord CLightControlUI::GetAudioLightInfo() const {
  EnsureBound();
  // Starts from the stored record, so the colour bytes come from audio_ and not from the audio
  // edits. Only the mode, colour type and cycle flag are read from controls.
  AudioLightRecord record = audio_;
  if (!audioStyleCombo_ || !audioForeCheck_) {
    Trace("GetAudioLightInfo control is NULL");
    return record;
  }
  // An empty selection keeps the stored mode.
  if (audioStyleCombo_->currentIndex() >= 0) record.audioMode = static_cast<uint8_t>(audioStyleCombo_->currentIndex());
  record.colourType = audioForeCheck_->isChecked() ? 1 : 0;
  if (audioCycleCheck_) record.sevenColour = audioCycleCheck_->isChecked() ? 1 : 0;
  return record;
}

QRgb CLightControlUI::GetLightAudioColor() const {
  EnsureBound();
  if (!audioForeCheck_) {
    Trace("GetLightAudioColor control is NULL");
    return qRgb(audio_.bkRed, audio_.bkGreen, audio_.bkBlue);
  }
  // The foreground check picks the stored colour: checked gives the fg bytes, otherwise the bk
  // bytes.
  return audioForeCheck_->isChecked() ? qRgb(audio_.fgRed, audio_.fgGreen, audio_.fgBlue)
                                      : qRgb(audio_.bkRed, audio_.bkGreen, audio_.bkBlue);
}

void CLightControlUI::ShowAudioColour() {
  ShowColourIn(audioRedEdit_, audioGreenEdit_, audioBlueEdit_, audioPalette_, audioColourButton_, GetLightAudioColor());
}

// Handles a click on either colour-type check: the two are kept exclusive by hand, and the edits
// switch to the matching stored colour. Any other message answers false, so the caller goes on
// handling it.
bool CLightControlUI::TakeAudioColourChoice(const TNotifyUI& msg) {
  EnsureBound();
  auto* sender = qobject_cast<QWidget*>(msg.pSender.data());
  if (!sender || msg.sType != QStringLiteral("click") || (sender != audioBackCheck_ && sender != audioForeCheck_))
    return false;
  const bool fore = sender == audioForeCheck_;
  ShowChecked(audioForeCheck_, fore);
  ShowChecked(audioBackCheck_, !fore);
  audio_.colourType = fore ? 1 : 0;
  ShowAudioColour();
  return true;
}

bool CLightControlUI::TakeColourPick(const TNotifyUI& msg) {
  EnsureBound();
  auto* sender = qobject_cast<QWidget*>(msg.pSender.data());
  // Senders outside this control are left to the caller.
  if (!sender || !isAncestorOf(sender)) return false;
  QRgb rgb = 0;
  if (msg.sType == QStringLiteral("colorchanged") && sender == palette_) {
    rgb = palette_->GetSelectColor();
  } else if (msg.sType == QStringLiteral("killfocus") &&
             (sender == redEdit_ || sender == greenEdit_ || sender == blueEdit_)) {
    auto byteOf = [](QLineEdit* edit) { return edit ? ColourByteOfText(edit->text()) : 0; };
    rgb = qRgb(byteOf(redEdit_), byteOf(greenEdit_), byteOf(blueEdit_));
  } else if (msg.sType == QStringLiteral("click") && sender->objectName().startsWith(QLatin1StringView("color_option_"))) {
    // Preset buttons carry their colour as bkcolor text; an unreadable value gives black.
    const QColor colour(sender->property("bkcolor").toString());
    rgb = colour.isValid() ? colour.rgb() : qRgb(0, 0, 0);
  } else {
    return false;
  }
  ShowColour(rgb);
  return true;
}

void CLightControlUI::LayoutForMode(int deviceType, int mode) {
  EnsureBound();
  // Stores the device type and mode for SetSameModeAvailable and SetLightInfo, then applies the
  // layout that the free LayoutForMode computes.
  deviceType_ = deviceType;
  currentMode_ = mode;
  layout_ = kalven::LayoutForMode(deviceType, mode, sameModeAvailable_);

  SetEnabled(effectGroup_, layout_.effectEnabled);
  SetEnabled(sevenColourCheck_, layout_.sevenColourEnabled);
  SetEnabled(colourGroup_, layout_.colourEnabled);
  SetEnabled(paletteGroup_, layout_.paletteEnabled);
  // The colour well follows the palette's flag, not the colour group's.
  SetEnabled(colourButton_, layout_.paletteEnabled);
  SetEnabled(brightnessGroup_, layout_.brightnessEnabled);
  SetEnabled(speedGroup_, layout_.speedEnabled);
  SetShown(speedGroup_, layout_.speedShown);
  SetEnabled(directionGroup_, layout_.directionEnabled);
  // The custom layer's hint and buttons sit where the direction options are: a mode that
  // shows them has no direction.
  SetShown(directionGroup_, !layout_.customShown);
  SetEnabled(lightColourGroup_, layout_.lightColourEnabled);
  SetShown(customGroup_, layout_.customShown);
  SetShown(sameMode_, layout_.sameModeShown);
  SetShown(zzccGroup_, layout_.zzccShown);
  SetShown(audioGroup_, layout_.audioShown);
  // The colour tabs may be a stacked widget or a tab widget. Only the tab widget's signals are
  // blocked while its page changes.
  if (auto* stack = qobject_cast<QStackedWidget*>(colourTabs_.data())) {
    stack->setCurrentIndex(layout_.colourTab);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(colourTabs_.data())) {
    const QSignalBlocker block(tabs);
    tabs->setCurrentIndex(layout_.colourTab);
  }
  // The direction labels are text ids taken from the layout and set through SetTextId.
  SetTextId(leftCheck_, QString::fromLatin1(layout_.leftLabel.data(),
                                            static_cast<qsizetype>(layout_.leftLabel.size())));
  SetTextId(rightCheck_, QString::fromLatin1(layout_.rightLabel.data(),
                                             static_cast<qsizetype>(layout_.rightLabel.size())));
}

void RegisterLightControl() {
  // Registers a factory under the name LightControl, so that a skin naming that control gets a
  // CLightControlUI. It must run before such a skin is loaded.
  CControlRegistry::Instance().RegisterControl(
      QStringLiteral("LightControl"), QStringLiteral("LightControl"),
      [](QWidget* parent) -> QWidget* { return new CLightControlUI(parent); });
}

}  // namespace kalven

/*
 * Runs a modal colour chooser built from a skin file and keeps its two colour rows in a JSON file
 * in the user's data folder. Notify does most of the work. On window init it shows colour_ and
 * loads both rows. After that, selections, palette moves and text edits all feed colour_, the
 * preview and the red/green/blue edits, and ApplyColour also writes into a checked collected slot.
 * Each save rereads the whole file and rewrites only its own row and selection index, so the other
 * row is kept. ShowColourSelect sets the colour before Create and reads colour_ back only for the
 * kColourChosen result.
 */
#include "lighting/ui/color_select_wnd.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include "platform/folders.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "shell/controls/basic_controls.h"
#include "shell/skin_image.h"

namespace kalven {

namespace {

// Keys of the colour document: a root object holding the preset array, the collected array and the
// index of the checked item in each.
constexpr const char* kRoot = "coloroptioninfo";
constexpr const char* kPresets = "palletDialogcoloroption";
constexpr const char* kPresetSelect = "palletDialogcoloroption_selectitem";
constexpr const char* kCollected = "palletDialogcollectcoloroption";
constexpr const char* kCollectedSelect = "palletDialogcollectcoloroption_selectitem";
constexpr const char* kSevenColourPicture = "common/base1.png";

// Builds control names such as color_option_3 from a prefix and an index.
QString Numbered(const char* prefix, int i) { return QString::fromLatin1(prefix) + QString::number(i); }

// Reads the colour a button shows from its bkcolor property, stored either as a QColor or as
// colour text. A missing widget answers opaque black, and an unreadable value answers black.
uint32_t BackgroundOf(const QWidget* w) {
  if (!w) return 0xFF000000;
  const QVariant v = w->property("bkcolor");
  QColor c = v.typeId() == QMetaType::QColor ? v.value<QColor>() : QColor(v.toString());
  if (!c.isValid()) c = Qt::black;
  return c.rgba();
}

// Keeps the colour both as the bkcolor property, which BackgroundOf reads back, and as a style
// sheet that paints it. QColor::name gives only red, green and blue, so the painted colour has no
// alpha.
void SetBackground(QWidget* w, uint32_t argb) {
  if (!w) return;
  const QColor c = QColor::fromRgba(argb);
  w->setProperty("bkcolor", c);
  w->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

// Clamps edit text to a byte: "300" gives 255, "-5" and "abc" give 0, and " 42 " gives 42.
uint8_t ComponentOfText(const QString& text) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  if (!ok || v < 0) return 0;
  return v > 255 ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

std::filesystem::path UserColourFilePath() { return UserDataRoot() / kColourFileName; }
std::filesystem::path DefaultColourFilePath() { return DefaultDataFolder() / kColourFileName; }

// The user's file is used whenever it reads as non-null JSON. Only when it is absent or unreadable
// is the default copy read and written out as the user's file, so later saves go to the user's
// folder.
Json::Value LoadColourFile() {
  Json::Value document = ReadJsonDocument(UserColourFilePath());
  if (!document.isNull()) return document;
  document = ReadJsonDocument(DefaultColourFilePath());
  if (document.isNull()) {
    TraceF("default colour file %s is missing", ToUtf8(DefaultColourFilePath()).c_str());
    return document;
  }
  // The error code keeps create_directories from throwing. A folder that cannot be made shows up
  // as the write below failing, and the document is still returned.
  std::error_code ec;
  std::filesystem::create_directories(UserDataRoot(), ec);
  if (WriteJsonDocument(UserColourFilePath(), document) != 0)
    WarnF("colour file %s could not be written", ToUtf8(UserColourFilePath()).c_str());
  return document;
}

// Pads to 8 digits so alpha is always present: 0xFF00A0 gives "00FF00A0".
QString ColourHexText(uint32_t argb) { return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper(); }

// Shorter text is read as the low digits, so "FF0000" yields 0x00FF0000 with alpha 0. Nine or more
// digits, empty text or a non-hex character answer false and leave *argb untouched.
bool ParseColourHex(const QString& text, uint32_t* argb) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 8) return false;
  bool ok = false;
  const uint v = t.toUInt(&ok, 16);
  if (!ok) return false;
  if (argb) *argb = v;
  return true;
}

CColorSelectWnd::CColorSelectWnd(QWidget* parent)
    : CSkinWindow(QStringLiteral("ColorSelectWnd"), QStringLiteral("XML/PalletDialog.ui"), parent) {
  setWindowFlag(Qt::Tool, true);
  setWindowTitle(QStringLiteral("PalletDialog"));
}

QAbstractButton* CColorSelectWnd::Preset(int i) const {
  return FindControl<QAbstractButton>(Numbered("color_option_", i));
}

QAbstractButton* CColorSelectWnd::Collected(int i) const {
  return FindControl<QAbstractButton>(Numbered("collect_color_option_", i));
}

// Before Create there is no root, so the colour is only stored and the windowinit notification
// shows it.
void CColorSelectWnd::SetCurrentColour(uint32_t argb) {
  colour_ = argb;
  if (Root()) ShowColour(argb);
}

void CColorSelectWnd::HideSevenColour() {
  if (QWidget* check = FindControl(QStringLiteral("7color"))) check->setEnabled(false);
  if (QWidget* row = FindControl(QStringLiteral("7color_layout"))) row->setVisible(false);
}

void CColorSelectWnd::InitWindow() {
  palette_ = FindControl<CColorPaletteUI>(QStringLiteral("Pallet"));
  // dpi_ starts at 96; only a different value set through SetInterfaceDpi rescales the window.
  if (dpi_ != 96) SetDPI(dpi_);
}

void CColorSelectWnd::SetPreview(uint32_t argb) { SetBackground(FindControl(QStringLiteral("color_show_btn")), argb); }

// Splits the colour into red, green and blue bytes: 0xFF3366CC shows 51, 102 and 204.
void CColorSelectWnd::ShowComponents(uint32_t argb) {
  const int values[3] = {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                         static_cast<int>(argb & 0xFF)};
  const char* names[3] = {"color_edit_r", "color_edit_g", "color_edit_b"};
  for (int i = 0; i < 3; ++i) {
    if (auto* edit = FindControl<QLineEdit>(QString::fromLatin1(names[i]))) {
      // Blocking the edit's signals keeps showing a colour from raising text-change signals from
      // the edits.
      const QSignalBlocker block(edit);
      edit->setText(QString::number(values[i]));
    }
  }
}

void CColorSelectWnd::ShowColour(uint32_t argb) {
  SetPreview(argb);
  if (palette_) palette_->SetSelectColor(argb);
  ShowComponents(argb);
}

// The preview shows the seven-colour picture while the option is on; an empty path clears it.
void CColorSelectWnd::SetSevenColour(bool on) {
  sevenColour_ = on;
  if (QWidget* preview = FindControl(QStringLiteral("color_show_btn")))
    SetControlImage(preview, on ? QString::fromLatin1(kSevenColourPicture) : QString());
}

// A checked collected slot takes every applied colour, whether it comes from the palette, the
// edits or a preset, and is marked as filled with userdata "1".
void CColorSelectWnd::ApplyColour(uint32_t argb) {
  QAbstractButton* slot = Collected(selectedCollected_);
  if (slot && slot->isChecked()) {
    SetBackground(slot, argb);
    slot->setProperty("userdata", QStringLiteral("1"));
    // A collected colour is kept at once: the row would otherwise be lost when the window
    // closes before the slot is chosen again.
    SaveCollected();
  }
  // The preview always follows the applied colour, and any applied colour turns seven-colour off.
  SetPreview(argb);
  SetSevenColour(false);
}

// A colour that is missing or unparsable in the file leaves the skin's own colour on that button.
void CColorSelectWnd::LoadRows() {
  const Json::Value document = LoadColourFile();
  const Json::Value& info = JsonMember(document, kRoot);
  const Json::Value& presets = JsonMember(info, kPresets);
  for (int i = 0; i < kPresetColourCount; ++i) {
    uint32_t argb = 0;
    const Json::Value& colour = JsonMember(JsonElement(presets, i), "color");
    if (colour.isString() && ParseColourHex(QString::fromStdString(colour.asString()), &argb))
      SetBackground(Preset(i), argb);
  }
  if (info.isMember(kPresetSelect)) {
    selectedPreset_ = static_cast<int>(JsonInt(info[kPresetSelect]));
    // The saved selection is checked with signals blocked, so loading does not run the
    // selectchanged path, which would save the file again and change the colour. An index with no
    // matching button is stored but checks nothing.
    if (QAbstractButton* option = Preset(selectedPreset_)) {
      const QSignalBlocker block(option);
      option->setChecked(true);
    }
  }
  const Json::Value& collected = JsonMember(info, kCollected);
  for (int i = 0; i < kCollectedColourCount; ++i) {
    const Json::Value& entry = JsonElement(collected, i);
    QAbstractButton* slot = Collected(i);
    uint32_t argb = 0;
    const Json::Value& colour = JsonMember(entry, "color");
    if (colour.isString() && ParseColourHex(QString::fromStdString(colour.asString()), &argb))
      SetBackground(slot, argb);
    // userdata marks a filled slot; only slots marked "1" give their colour when selected.
    if (slot && JsonMember(entry, "UserData").isString())
      slot->setProperty("userdata", QString::fromStdString(entry["UserData"].asString()));
  }
  if (info.isMember(kCollectedSelect)) {
    selectedCollected_ = static_cast<int>(JsonInt(info[kCollectedSelect]));
    if (QAbstractButton* slot = Collected(selectedCollected_)) {
      const QSignalBlocker block(slot);
      slot->setChecked(true);
    }
  }
}

void CColorSelectWnd::SavePresets() {
  Json::Value document = LoadColourFile();
  // A null or non-object document, as when no file could be read, is replaced by an empty object
  // so the references below can create the keys.
  if (!document.isObject()) document = Json::Value(Json::objectValue);
  Json::Value& info = JsonMemberRef(document, kRoot);
  Json::Value& presets = JsonMemberRef(info, kPresets);
  for (int i = 0; i < kPresetColourCount; ++i) {
    if (!Preset(i)) continue;
    JsonMemberRef(JsonElementRef(presets, i), "color") = ColourHexText(BackgroundOf(Preset(i))).toStdString();
  }
  // Only the preset row and its index are written; the collected row and any other keys stay as
  // they were read.
  info[kPresetSelect] = selectedPreset_;
  WriteJsonDocument(UserColourFilePath(), document);
}

void CColorSelectWnd::SaveCollected() {
  Json::Value document = LoadColourFile();
  if (!document.isObject()) document = Json::Value(Json::objectValue);
  Json::Value& info = JsonMemberRef(document, kRoot);
  Json::Value& collected = JsonMemberRef(info, kCollected);
  for (int i = 0; i < kCollectedColourCount; ++i) {
    QAbstractButton* slot = Collected(i);
    if (!slot) continue;
    Json::Value& entry = JsonElementRef(collected, i);
    JsonMemberRef(entry, "color") = ColourHexText(BackgroundOf(slot)).toStdString();
    JsonMemberRef(entry, "UserData") = slot->property("userdata").toString().toStdString();
  }
  // Only the collected row and its index are written; the preset row stays as read.
  info[kCollectedSelect] = selectedCollected_;
  WriteJsonDocument(UserColourFilePath(), document);
}

void CColorSelectWnd::OnEdit() {
  uint8_t c[3] = {0, 0, 0};
  const char* names[3] = {"color_edit_r", "color_edit_g", "color_edit_b"};
  for (int i = 0; i < 3; ++i) {
    if (auto* edit = FindControl<QLineEdit>(QString::fromLatin1(names[i]))) c[i] = ComponentOfText(edit->text());
  }
  // Builds an opaque colour from the three bytes: edits reading 12, 300 and x give 0xFF0CFF00.
  colour_ = 0xFF000000u | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
  if (palette_) palette_->SetSelectColor(colour_);
  ApplyColour(colour_);
}

void CColorSelectWnd::Notify(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  // windowinit comes once the skin is built. colour_ from SetCurrentColour is shown first, then
  // the saved rows are loaded.
  if (msg.sType == QStringLiteral("windowinit")) {
    ShowColour(colour_);
    SetSevenColour(false);
    LoadRows();
    return;
  }
  if (msg.sType == QStringLiteral("selectchanged")) {
    auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
    const bool checked = button && button->isChecked();
    // The seven-colour check acts whether it turns on or off; every other option acts only when it
    // becomes checked.
    if (name == QStringLiteral("7color")) {
      SetSevenColour(checked);
      return;
    }
    if (!checked) return;
    // Selecting a collected slot always records its index; mid(21) skips the prefix, so
    // "collect_color_option_3" gives 3. An empty slot stops there, so the next applied colour
    // fills it. A filled slot saves the selection and shows its colour without going through
    // ApplyColour.
    if (name.startsWith(QStringLiteral("collect_color_option_"))) {
      selectedCollected_ = name.mid(21).toInt();
      if (button->property("userdata").toString() != QStringLiteral("1")) return;
      SaveCollected();
      colour_ = BackgroundOf(button);
      SetPreview(colour_);
      SetSevenColour(false);
      if (palette_) palette_->SetSelectColor(colour_);
      ShowComponents(colour_);
      return;
    }
    if (name.startsWith(QStringLiteral("color_option_"))) {
      // mid(13) skips "color_option_". The preset's colour goes through ApplyColour, so it also
      // lands in a checked collected slot.
      selectedPreset_ = name.mid(13).toInt();
      SavePresets();
      colour_ = BackgroundOf(button);
      if (palette_) palette_->SetSelectColor(colour_);
      ApplyColour(colour_);
      ShowComponents(colour_);
      return;
    }
  }
  if (msg.sType == QStringLiteral("colorchanged") && name == QStringLiteral("Pallet") && palette_) {
    // The palette colour is forced opaque before it goes to the preview and the edits.
    colour_ = palette_->GetSelectColor() | 0xFF000000u;
    ApplyColour(colour_);
    ShowComponents(colour_);
    return;
  }
  // A change in any of the three edits rebuilds the colour from all three.
  if (msg.sType == QStringLiteral("textchanged") &&
      (name == QStringLiteral("color_edit_r") || name == QStringLiteral("color_edit_g") ||
       name == QStringLiteral("color_edit_b"))) {
    OnEdit();
    return;
  }
  if (msg.sType == QStringLiteral("click") && name == QStringLiteral("okbtn")) {
    // With a palette, the result colour is what the preview shows. Without one, the window closes
    // with the other result and colour_ unchanged.
    if (palette_) {
      colour_ = BackgroundOf(FindControl(QStringLiteral("color_show_btn")));
      Close(kColourChosen);
    } else {
      Close(kColourChosenWithoutPalette);
    }
    return;
  }
  CSkinWindow::Notify(msg);
}

int ShowColourSelect(QWidget* parent, int dpi, uint32_t* argb) {
  // The guarded pointer becomes null if the window is destroyed during the modal loop; the colour
  // is then not read, and delete receives null.
  QPointer<CColorSelectWnd> window = new CColorSelectWnd(parent);
  window->SetInterfaceDpi(dpi);
  if (argb) window->SetCurrentColour(*argb);
  if (!window->Create()) {
    delete window.data();
    return 0;
  }
  // Done after Create because the controls exist only once the skin is loaded.
  window->HideSevenColour();
  window->CenterWindow();
  const int result = window->ShowModal();
  if (window && result == kColourChosen && argb) *argb = window->GetCurrentColour();
  delete window.data();
  return result;
}

}  // namespace kalven

/*
 * A panel that shows and edits one key button's assignment. ShowButton loads the button's record
 * from the key list, and Display turns a code into control states through DisplayAssignment. Every
 * user change arrives through HandleNotify or the keyboard hook and ends in Apply, which builds a
 * code with BuildAssignment, stores the list and writes it through WriteKeys, restoring the
 * previous list when the write fails. Between calls the panel keeps the open button, its stored
 * and factory codes and a key basis; BindControls must have run before controls are used, which
 * Build, ShowButton and HandleNotify ensure.
 */
#include "keys/ui/key_set_control_ui.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringList>

#include "devices/device_model.h"
#include "keys/key_catalogue.h"
#include "keys/ui/key_names.h"
#include "macros/macro_files.h"
#include "platform/trace.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

constexpr int kMacroItemHeight = 30;
constexpr int kMessageDpi = 96;
constexpr char kMacroLibrary[] = "macro.config";

// A missing edit reads as 0; the text is parsed by EditNumber.
int EditValue(const QLineEdit* edit) { return edit ? EditNumber(edit->text().toStdString()) : 0; }

// The blocker keeps the programmatic change from emitting the edit's Qt signals.
void ShowNumber(QLineEdit* edit, int value) {
  if (!edit) return;
  const QSignalBlocker quiet(edit);
  edit->setText(QString::number(value));
}

int Index(const QComboBox* combo) { return combo ? combo->currentIndex() : -1; }

// An index outside the list, including -1, clears the selection; the blocker keeps the change from
// emitting Qt signals.
void Select(QComboBox* combo, int index) {
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Hidden rows are known only through a QListView; any other view counts every row as shown.
bool ItemHidden(const QComboBox* combo, int row) {
  const auto* view = qobject_cast<const QListView*>(combo->view());
  return view && view->isRowHidden(row);
}

}  // namespace

CKeySetControlUI::CKeySetControlUI(QWidget* parent) : QWidget(parent) {}

CKeySetControlUI::~CKeySetControlUI() { StopCapture(); }

QWidget* CKeySetControlUI::Find(const char* name) const { return FindControlByName(this, QString::fromLatin1(name)); }

// Runs once per panel, so controls the skin lacks stay null for the panel's life and every user
// checks for null.
void CKeySetControlUI::BindControls() {
  if (bound_) return;
  bound_ = true;
  auto combo = [this](const char* name) { return qobject_cast<QComboBox*>(Find(name)); };
  auto edit = [this](const char* name) { return qobject_cast<QLineEdit*>(Find(name)); };
  auto button = [this](const char* name) { return qobject_cast<QAbstractButton*>(Find(name)); };
  layout_ = Find("keyset_layout");
  function_ = combo("keyset_function_combo");
  pages_ = qobject_cast<QStackedWidget*>(Find("function_switch_tablayout"));
  defaultButton_ = button("key_butt_keydefalut");
  saveButton_ = button("key_butt_keysave");
  cancelButton_ = button("key_butt_keycancel");
  deviceSaveButton_ = button("key_butt_prosave");
  mouseKey_ = combo("keyset_mousekey_combo");
  tilt_ = combo("keyset_mouseswing_combo");
  tiltCount_ = edit("keyset_mouseswing_num_edit");
  tiltDelay_ = edit("keyset_mouseswing_delay_edit");
  tiltSpeed_ = edit("keyset_mouseswing_speed_edit");
  wheel_ = combo("keyset_mousewheel_combo");
  wheelCount_ = edit("keyset_mousewheel_num_edit");
  wheelDelay_ = edit("keyset_mousewheel_delay_edit");
  wheelSpeed_ = edit("keyset_mousewheel_speed_edit");
  dpi_ = combo("keyset_mousedpi_combo");
  fireInterval_ = edit("keyset_mousefire_interval_edit");
  fireCount_ = edit("keyset_mousefire_num_edit");
  keyNameEdit_ = edit("keyset_keyboard_text_edit");
  media_ = combo("keyset_media_combo");
  system_ = combo("keyset_system_combo");
  macro_ = combo("keyset_macro_combo");
  playMode_ = combo("keyset_macro_over_combo");
  repeatRow_ = Find("keyset_macro_cycle_layout");
  repeatCount_ = edit("keyset_macro_cycle_edit");
  gun_ = combo("keyset_gunkey_combo");
  shortcut_ = combo("keyset_combokey_combo");
  modifierOptions_.clear();
  // A missing option is pushed as null too, keeping modifierOptions_[k] the option named
  // "key_ComBox_check_" + k.
  for (int k = 0; k < kModifierOptionCount; ++k) {
    auto* option = qobject_cast<QAbstractButton*>(FindControlByName(this, QStringLiteral("key_ComBox_check_%1").arg(k)));
    // Ctrl, Shift, Alt and Win are chosen together: each option switches on and off by itself
    // and the panel shows the modifier byte on all of them.
    if (option) {
      option->setCheckable(true);
      option->setAutoExclusive(false);
    }
    modifierOptions_.push_back(option);
  }
  if (keyNameEdit_) {
    // Keys reach the edit through the hook only; it never takes typed text.
    keyNameEdit_->setReadOnly(true);
    keyNameEdit_->installEventFilter(this);
  }
  if (function_) {
    // Each item carries its group number; a skin without them lists the groups in order.
    const QStringList groups = function_->property("itemdata").toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (int i = 0; i < function_->count(); ++i) {
      bool ok = false;
      // With itemdata "0;3;5", items 0-2 get groups 0, 3 and 5; an item past the list or with an
      // unreadable number gets its own index.
      const int group = i < groups.size() ? groups[i].trimmed().toInt(&ok) : i;
      function_->setItemData(i, ok || i >= groups.size() ? group : i);
    }
  }
}

// May run again; each call replaces device type, model and access and reloads the macro names. The
// panel ends hidden with its save buttons off until ShowButton opens a button.
void CKeySetControlUI::Build(int deviceType, CKestrovaDeviceModel* device, KeyListAccess access) {
  BindControls();
  deviceType_ = deviceType;
  device_ = device;
  access_ = std::move(access);
  built_ = true;
  if (function_) {
    auto* view = qobject_cast<QListView*>(function_->view());
    for (int i = 0; i < function_->count(); ++i) {
      const int group = function_->itemData(i).toInt();
      // DPI and gun groups are hidden, not removed, for keyboards, so item data still matches;
      // SelectGroup skips hidden items.
      const bool mouseOnly = group == kGroupDpi || group == kGroupGun;
      if (view) view->setRowHidden(i, deviceType == kTypeKeyboard && mouseOnly);
    }
  }
  std::vector<std::string> names;
  if (device_)
    for (const MacroEntry& entry : ReadMacroLibrary(device_->UserDataFolder() / kMacroLibrary)) names.push_back(entry.name);
  SetMacroNames(names);
  EnableSaveButtons(false);
  if (layout_) layout_->hide();
  hide();
}

void CKeySetControlUI::SetMacroNames(const std::vector<std::string>& names) {
  BindControls();
  // Kept even without a macro list, since Display and Apply take the count from MacroCount.
  macroCount_ = static_cast<int>(names.size());
  if (!macro_) return;
  const QSignalBlocker quiet(macro_);
  // The names are the user's, not language texts.
  macro_->setProperty("itemids", QString());
  macro_->clear();
  for (const std::string& name : names) {
    macro_->addItem(QString::fromStdString(name));
    // Gives each macro item a fixed row height.
    macro_->setItemData(macro_->count() - 1, QSize(0, kMacroItemHeight), Qt::SizeHintRole);
  }
  macro_->setCurrentIndex(-1);
}

// Custom access wins, then the profile's list; with neither the list is empty and ShowButton
// refuses every button.
std::vector<KeyRecord> CKeySetControlUI::KeyList() const {
  if (access_.get) return access_.get();
  if (device_ && device_->ProfileData()) return device_->ProfileData()->GetKeyList();
  return {};
}

// Both stores are written when both exist; showAssignments then lets the owner refresh what it
// shows.
void CKeySetControlUI::StoreKeyList(const std::vector<KeyRecord>& keys) {
  if (access_.set) access_.set(keys);
  if (device_ && device_->ProfileData()) device_->ProfileData()->SetKeyList(keys);
  if (access_.showAssignments) access_.showAssignments();
}

int CKeySetControlUI::MacroCount() const { return macroCount_; }

bool CKeySetControlUI::ShowButton(int button) {
  BindControls();
  const std::vector<KeyRecord> keys = KeyList();
  // A button without a record is refused and logged with the record count.
  if (button < 0 || static_cast<size_t>(button) >= keys.size()) {
    TraceF("key editor: button %d has no key record (%zu records)", button, keys.size());
    return false;
  }
  const KeyRecord& record = keys[static_cast<size_t>(button)];
  if (deviceType_ == kTypeMouse && record.assignment.code == KeyCode{kFnMouseButton, 0x01, 0x00}) {
    int lefts = 0;
    // Counts every record holding the same left-button code, this one included; a count of 1 means
    // this is the last one.
    for (const KeyRecord& k : keys) lefts += k.assignment.code == record.assignment.code ? 1 : 0;
    // The mouse always keeps a left button.
    if (lefts <= 1) {
      ShowMessage("message_text_6");
      return false;
    }
  }
  // Ends the previous button's key capture before the fields switch to this one.
  StopCapture();
  button_ = button;
  current_ = record.assignment.code;
  default_ = record.defaultAssignment.code;
  // A device that changed its macro library since the panel was built shows the new names.
  if (device_) {
    std::vector<std::string> names;
    for (const MacroEntry& entry : ReadMacroLibrary(device_->UserDataFolder() / kMacroLibrary)) names.push_back(entry.name);
    // Rebuilds the list when its length changed or the combo fell out of step with macroCount_;
    // otherwise only the texts are renamed in place, keeping the selection.
    if (static_cast<int>(names.size()) != macroCount_ || (macro_ && macro_->count() != macroCount_))
      SetMacroNames(names);
    else if (macro_)
      for (size_t i = 0; i < names.size(); ++i) macro_->setItemText(static_cast<int>(i), QString::fromStdString(names[i]));
  }
  show();
  if (layout_) layout_->show();
  Display(current_);
  // Another button's edit not applied is gone with its display.
  EnableSaveButtons(false);
  return true;
}

void CKeySetControlUI::ShowDefault() {
  Display(default_);
  // The default is shown, not stored, so the save buttons offer to store it; ShowCurrent shows the
  // stored code again with nothing to save.
  EnableSaveButtons(true);
}

void CKeySetControlUI::ShowCurrent() {
  Display(current_);
  EnableSaveButtons(false);
}

// For a key list changed elsewhere: the factory code is always taken over, but the display, with
// any edit not applied, is redrawn only when the stored code itself changed.
void CKeySetControlUI::Refresh() {
  if (button_ < 0 || isHidden()) return;
  const std::vector<KeyRecord> keys = KeyList();
  if (static_cast<size_t>(button_) >= keys.size()) return;
  const KeyRecord& record = keys[static_cast<size_t>(button_)];
  default_ = record.defaultAssignment.code;
  if (record.assignment.code == current_) return;
  current_ = record.assignment.code;
  Display(current_);
  EnableSaveButtons(false);
}

void CKeySetControlUI::Display(KeyCode code) {
  // DisplayAssignment also reads the present controls; its d.current becomes the key basis.
  // current_ takes d.current only when the stored code is the one shown, so showing the default
  // leaves current_ alone.
  const KeySetDisplay d = DisplayAssignment(code, MacroCount(), ReadControls());
  current_ = code == current_ ? d.current : current_;
  keyBasis_ = d.current;
  ShowControls(d.controls);
  if (function_) {
    // A function no group offers (game mode, Fn, DPI shift) is named in the group list, which
    // shows no group; another group's controls would describe another button.
    const QSignalBlocker quiet(function_);
    function_->setPlaceholderText(d.controls.group == kGroupNone ? KeyFunctionName(code) : QString());
  }
  // Group pages show only for a code that belongs to a group.
  if (pages_) pages_->setVisible(d.controls.group != kGroupNone);
  if (d.controls.group == kGroupNone) {
    // Special, profile and DPI-shift keys: the panel offers the groups to choose from.
    SelectGroup(kGroupNone);
    if (layout_) layout_->show();
  } else if (!SelectGroup(d.controls.group)) {
    // A code of a group this device's list does not offer.
    TraceF("key editor: no function group for %02X %02X %02X", code.type, code.a, code.b);
    if (layout_) layout_->hide();
  } else if (layout_) {
    layout_->show();
  }
}

// The loop runs to the end, so with two visible items of one group the last is chosen; a negative
// group selects nothing. The page index is the group number, not the item index.
bool CKeySetControlUI::SelectGroup(int group) {
  if (!function_) return false;
  int item = -1;
  for (int i = 0; i < function_->count() && group >= 0; ++i)
    if (function_->itemData(i).toInt() == group && !ItemHidden(function_, i)) item = i;
  {
    const QSignalBlocker quiet(function_);
    function_->setCurrentIndex(item);
  }
  if (item < 0) return false;
  if (pages_ && group < pages_->count()) pages_->setCurrentIndex(group);
  return true;
}

void CKeySetControlUI::ShowRepeatRow(bool shown) {
  if (repeatRow_) repeatRow_->setVisible(shown);
}

KeySetControls CKeySetControlUI::ReadControls() const {
  KeySetControls c;
  // With no item selected the group reads kGroupNone.
  c.group = function_ && function_->currentIndex() >= 0 ? function_->currentData().toInt() : kGroupNone;
  c.mouseButton = Index(mouseKey_);
  c.tiltDirection = Index(tilt_);
  c.tiltCount = EditValue(tiltCount_);
  c.tiltDelay = EditValue(tiltDelay_);
  c.tiltSpeed = EditValue(tiltSpeed_);
  c.wheelDirection = Index(wheel_);
  c.wheelCount = EditValue(wheelCount_);
  c.wheelDelay = EditValue(wheelDelay_);
  c.wheelSpeed = EditValue(wheelSpeed_);
  c.dpi = Index(dpi_);
  c.fireInterval = EditValue(fireInterval_);
  c.fireCount = EditValue(fireCount_);
  c.modifiers = modifiers_;
  // The captured key name counts only while the edit shows text.
  c.keyName = keyNameEdit_ && !keyNameEdit_->text().isEmpty() ? keyName_ : std::string_view{};
  c.media = Index(media_);
  c.system = Index(system_);
  c.macro = Index(macro_);
  c.playMode = Index(playMode_);
  c.repeatCount = EditValue(repeatCount_);
  c.repeatRowShown = repeatRow_ && !repeatRow_->isHidden();
  c.gun = Index(gun_);
  c.shortcut = Index(shortcut_);
  return c;
}

void CKeySetControlUI::ShowControls(const KeySetControls& c) {
  Select(mouseKey_, c.mouseButton);
  Select(tilt_, c.tiltDirection);
  ShowNumber(tiltCount_, c.tiltCount);
  ShowNumber(tiltDelay_, c.tiltDelay);
  ShowNumber(tiltSpeed_, c.tiltSpeed);
  Select(wheel_, c.wheelDirection);
  ShowNumber(wheelCount_, c.wheelCount);
  ShowNumber(wheelDelay_, c.wheelDelay);
  ShowNumber(wheelSpeed_, c.wheelSpeed);
  Select(dpi_, c.dpi);
  ShowNumber(fireInterval_, c.fireInterval);
  ShowNumber(fireCount_, c.fireCount);
  ShowModifiers(c.modifiers);
  SetKeyName(c.keyName);
  Select(media_, c.media);
  Select(system_, c.system);
  Select(macro_, c.macro);
  Select(playMode_, c.playMode);
  ShowNumber(repeatCount_, c.repeatCount);
  ShowRepeatRow(c.repeatRowShown);
  Select(gun_, c.gun);
  Select(shortcut_, c.shortcut);
}

// Returns 1 when the new code reached the device, 0 when the write failed or no button is open.
int CKeySetControlUI::Apply() {
  if (button_ < 0) return 0;
  const KeySetControls controls = ReadControls();
  // The keyboard group keeps the key shown, which after "default" is the factory code's.
  const KeyCode basis = controls.group == kGroupKeyboard ? keyBasis_ : current_;
  const KeyCode code = BuildAssignment(controls, basis, default_, MacroCount());
  std::vector<KeyRecord> keys = KeyList();
  if (static_cast<size_t>(button_) >= keys.size()) return 0;
  // Snapshot for the rollback after a failed write.
  const std::vector<KeyRecord> before = keys;
  keys[static_cast<size_t>(button_)].assignment.code = code;
  // The basis follows the built code even if the write fails, so a retry builds on the same
  // choice.
  keyBasis_ = code;
  StoreKeyList(keys);
  // The list is stored before writing because WriteKeys may save and reload the profile, which
  // must then hold the new code.
  if (WriteKeys() == 1) {
    current_ = code;
    EnableSaveButtons(false);
    return 1;
  }
  // The device kept its table, and so do the list and the profile; the panel keeps the choice
  // for another try.
  StoreKeyList(before);
  EnableSaveButtons(true);
  return 0;
}

// With a button open the controls' choice is applied, which writes too; otherwise the stored list
// is written as it is.
int CKeySetControlUI::SaveToDevice() { return button_ >= 0 ? Apply() : WriteKeys(); }

int CKeySetControlUI::WriteKeys() {
  if (!device_) return 0;
  if (!access_.set && device_->ProfileData()) {
    // The device takes its list from the profile: the document is saved and loaded again.
    device_->SaveProfile();
    device_->LoadProfile();
  }
  // All macros in use go first; a negative result shows the write error, and a positive count is
  // reported with message_text_16 and also stops the write.
  const int macros = device_->WriteMacros(device_->GetUsedMacros());
  if (macros < 0) {
    ShowMessage("message_text_7");
    return 0;
  }
  if (macros > 0) {
    ShowMessage("message_text_16", macros);
    return 0;
  }
  // Keys name the downloaded macros by their place in the block: with the macros not on
  // the device, the table is not written either.
  if (device_->WriteAssignments(0) != kCmdSuccess) {
    ShowMessage("message_text_7");
    return 0;
  }
  // The profile is saved only after both writes succeeded.
  device_->SaveProfile();
  return 1;
}

void CKeySetControlUI::ShowModifiers(int modifiers) {
  // Stored even with no option buttons, since ReadControls and CaptureKey take it from modifiers_;
  // -1 is passed when the keyboard group is chosen afresh.
  modifiers_ = modifiers;
  for (int k = 0; k < static_cast<int>(modifierOptions_.size()); ++k) {
    QAbstractButton* b = modifierOptions_[static_cast<size_t>(k)];
    if (!b) continue;
    const QSignalBlocker quiet(b);
    b->setChecked(ModifierOptionShown(modifiers, k));
  }
}

void CKeySetControlUI::SetKeyName(std::string_view textKey) {
  keyName_ = textKey;
  if (!keyNameEdit_) return;
  const QSignalBlocker quiet(keyNameEdit_);
  keyNameEdit_->setText(NameOfTextKey(textKey));
}

void CKeySetControlUI::EnableSaveButtons(bool enable) {
  for (QAbstractButton* b : {saveButton_.data(), cancelButton_.data(), deviceSaveButton_.data()})
    if (b) b->setEnabled(enable);
  // The default button stays usable in every state.
  if (defaultButton_) defaultButton_->setEnabled(true);
}

// Judged by the device save button alone.
bool CKeySetControlUI::SaveButtonsEnabled() const { return deviceSaveButton_ && deviceSaveButton_->isEnabled(); }

bool CKeySetControlUI::HandleNotify(const TNotifyUI& msg) {
  // Notifications from controls outside this panel return false.
  if (!msg.pSender || !isAncestorOf(msg.pSender)) return false;
  BindControls();
  const QString name = msg.SenderName();
  const QString& type = msg.sType;
  const bool click = type == QStringLiteral("click");
  if (click && name == QStringLiteral("key_butt_keysave")) {
    Apply();
    return true;
  }
  if (click && name == QStringLiteral("key_butt_keydefalut")) {
    ShowDefault();
    return true;
  }
  if (click && name == QStringLiteral("key_butt_keycancel")) {
    ShowCurrent();
    return true;
  }
  if (click && name == QStringLiteral("key_butt_prosave")) {
    SaveToDevice();
    return true;
  }
  if (name.startsWith(QLatin1StringView("key_ComBox_check_"))) {
    if (!click) return true;
    bool ok = false;
    // 17 is the length of "key_ComBox_check_", so "key_ComBox_check_2" gives option 2; non-clicks
    // and bad numbers are consumed without effect.
    const int option = name.mid(17).toInt(&ok);
    if (!ok || option < 0 || option >= kModifierOptionCount) return true;
    // The click switched the option; "none" always clears, whatever its check shows now.
    const auto* button = qobject_cast<const QAbstractButton*>(msg.pSender.data());
    // Option 0 always counts as on; for the others a sender that is no button also counts as on.
    const bool on = option == 0 || !button || button->isChecked();
    // ChooseModifierOption merges the option into the modifier byte, and the change is applied at
    // once.
    ShowModifiers(ChooseModifierOption(modifiers_, option, on));
    Apply();
    return true;
  }
  if (type == QStringLiteral("itemselect")) {
    if (msg.pSender == function_) {
      // A chosen group clears the placeholder naming a group-less code; the keyboard group starts
      // from no key and modifiers -1 before the Apply.
      const int group = function_->currentIndex() >= 0 ? function_->currentData().toInt() : kGroupNone;
      if (pages_ && group >= 0 && group < pages_->count()) pages_->setCurrentIndex(group);
      if (pages_) pages_->setVisible(group >= 0);
      if (function_) function_->setPlaceholderText(QString());
      if (group == kGroupKeyboard) {
        SetKeyName({});
        ShowModifiers(-1);
      }
      Apply();
      return true;
    }
    if (msg.pSender == playMode_) {
      // The repeat count row shows only for the repeat play mode.
      ShowRepeatRow(playMode_->currentIndex() == kMacroPlayRepeat);
      Apply();
      return true;
    }
    // Any other list of the panel applies its choice at once.
    for (QComboBox* list : {mouseKey_.data(), tilt_.data(), wheel_.data(), dpi_.data(), media_.data(), system_.data(),
                            macro_.data(), gun_.data(), shortcut_.data()}) {
      if (list && msg.pSender == list) {
        Apply();
        return true;
      }
    }
    return false;
  }
  // Numeric edits apply when they lose focus, not while typed in.
  if (type == QStringLiteral("killfocus")) {
    for (QLineEdit* e : {tiltCount_.data(), tiltDelay_.data(), tiltSpeed_.data(), wheelCount_.data(), wheelDelay_.data(),
                         wheelSpeed_.data(), fireInterval_.data(), fireCount_.data(), repeatCount_.data()}) {
      if (e && msg.pSender == e) {
        Apply();
        return true;
      }
    }
    // The key name edit ends its capture itself.
    return msg.pSender == keyNameEdit_;
  }
  // Typing in an edit, and the options' own toggles, change nothing until they are done.
  return type == QStringLiteral("textchanged") || type == QStringLiteral("selectchanged");
}

void CKeySetControlUI::OnHookKey(uint32_t mode, int message, const KeyboardHookRecord& record) {
  // Only single-key capture with a button open, and only key-down messages, so each press is taken
  // once.
  if (mode != kHookSingleKey || button_ < 0) return;
  if (message != kMsgKeyDown && message != kMsgSysKeyDown) return;
  // The extended flag lets CaptureKey tell keypad Enter from Enter; the shown modifiers and basis
  // let it combine the press with what is on display.
  const KeyCapture capture = CaptureKey(static_cast<uint16_t>(record.vkCode), (record.flags & kKeyFlagExtended) != 0,
                                        modifiers_, keyBasis_);
  if (!capture.accepted) return;
  ShowModifiers(capture.modifiers);
  // A modifier press changes the modifier options and shows no key name.
  SetKeyName(capture.modifier ? std::string_view{} : capture.keyName);
  keyBasis_ = capture.current;
  Apply();
}

bool CKeySetControlUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == keyNameEdit_) {
    // Focus entering the key name edit starts the hook; losing focus or hiding ends it, so capture
    // lasts only while the edit is focused.
    if (event->type() == QEvent::FocusIn) StartCapture();
    else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) StopCapture();
  }
  return QWidget::eventFilter(watched, event);
}

void CKeySetControlUI::StartCapture() {
  QWidget* top = window();
  // The hook may call back after the panel is destroyed; the QPointer turns such a call into
  // nothing.
  QPointer<CKeySetControlUI> self(this);
  HookSink sink;
  sink.key = [self](uint32_t mode, int message, const KeyboardHookRecord& record) {
    if (self) self->OnHookKey(mode, message, record);
  };
  // Uses the top-level window's handle, or null when there is none.
  InstallHook(top ? top->windowHandle() : nullptr, kHookSingleKey, std::move(sink));
}

void CKeySetControlUI::StopCapture() {
  // Only the capture this panel started; a recording keeps its hook.
  if (InputHookMode() == kHookSingleKey) UnInstallHook(window() ? window()->windowHandle() : nullptr);
}

void CKeySetControlUI::ShowMessage(const char* id, long long value) {
  // A non-negative value is filled into the message text; a negative one shows the plain message.
  if (value >= 0)
    ShowFormattedMessage(window(), QString::fromLatin1(id), {value}, kMessageDpi, kMsgConfirmOnly);
  else
    ShowMessageBox(window(), QString(), QString::fromLatin1(id), kMessageDpi, true, kMsgConfirmOnly);
}

void RegisterKeySetControl() {
  // Registers a factory under "KeySetControl" that creates a panel as a child of the given parent.
  CControlRegistry::Instance().RegisterControl(QStringLiteral("KeySetControl"), QStringLiteral("KeySetControl"),
                                               [](QWidget* parent) -> QWidget* { return new CKeySetControlUI(parent); });
}

}  // namespace kalven

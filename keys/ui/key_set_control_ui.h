#pragma once
// The key assignment editor of a device page: the user picks what the button last clicked on
// the page does. Each change goes into the device's key list and its profile document and, with
// the macros the keys use, onto the device, and the profile is saved: what the page shows is
// what the device does. A change the device does not take leaves the list, the profile and the
// device as they were; the panel keeps the choice, for "key_butt_prosave" to try again.
// Its controls come from the skin sub-layout "XML/CustomControlXML/KeySetControl.ui", whose
// root is this class.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_assignment.h"
#include "macros/ui/input_hook.h"
#include "profiles/profile_data.h"
#include "shell/notify.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QStackedWidget;

namespace kalven {

class CKestrovaDeviceModel;

// The device's key list as the page keeps it. Without it the editor works on the profile
// document's list and the device takes it from the profile before a write.
struct KeyListAccess {
  std::function<std::vector<KeyRecord>()> get;
  std::function<void(std::vector<KeyRecord>)> set;
  // Shows the new assignments on the page's buttons.
  std::function<void()> showAssignments;
};

class CKeySetControlUI : public QWidget {
  Q_OBJECT
 public:
  explicit CKeySetControlUI(QWidget* parent = nullptr);
  ~CKeySetControlUI() override;

  // Page building: finds the controls, takes the device and how to reach its key list, hides
  // the groups a keyboard has no use for, fills the macro list and hides the panel.
  void Build(int deviceType, CKestrovaDeviceModel* device, KeyListAccess access);
  bool IsBuilt() const { return built_; }
  int DeviceType() const { return deviceType_; }
  // Item i of the macro list is macro i; no macro is selected.
  void SetMacroNames(const std::vector<std::string>& names);

  // A button of the page clicked in key mode: the panel shows its key record. False (and the
  // panel closed) when the button has no record, or it is the mouse's only left button.
  bool ShowButton(int button);
  int Button() const { return button_; }
  KeyCode Current() const { return current_; }
  KeyCode Default() const { return default_; }

  void ShowDefault();
  void ShowCurrent();
  // The device's key list changed under the panel (a profile applied, the device read again):
  // the panel shows the button's assignment from it. An edit not yet applied stays shown while
  // the button's assignment is unchanged.
  void Refresh();
  // The controls' assignment becomes the button's current one, in the device's key list, the
  // profile document and on the device (WriteKeys); the page shows it. 1 when written.
  int Apply();
  // Apply, or without a button the key table as the list holds it: "key_butt_prosave".
  int SaveToDevice();

  // The modifier byte the options show (-1: none shown) and showing one, without notifications.
  void ShowModifiers(int modifiers);
  int Modifiers() const { return modifiers_; }
  // Shows the catalogue name `textKey` in the key name edit (empty clears it).
  void SetKeyName(std::string_view textKey);
  void EnableSaveButtons(bool enable);
  bool SaveButtonsEnabled() const;

  // The panel's controls as values, and showing values in them (without notifications).
  KeySetControls ReadControls() const;
  void ShowControls(const KeySetControls& controls);

  // A notification of one of the panel's controls. True when handled.
  bool HandleNotify(const TNotifyUI& msg);
  // A key from the input hook while the key name edit has the focus.
  void OnHookKey(uint32_t mode, int message, const KeyboardHookRecord& record);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* Find(const char* name) const;
  void BindControls();
  std::vector<KeyRecord> KeyList() const;
  void StoreKeyList(const std::vector<KeyRecord>& keys);
  int MacroCount() const;
  void Display(KeyCode code);
  // Shows the page of `group` and selects its function list item; false when no visible item
  // carries the group.
  bool SelectGroup(int group);
  void ShowRepeatRow(bool shown);
  // The macros the buttons use and the key table go to the device, the profile is saved.
  // 1 when both were written; a failure is told.
  int WriteKeys();
  void StartCapture();
  void StopCapture();
  void ShowMessage(const char* id, long long value = -1);

  bool built_ = false;
  bool bound_ = false;
  int deviceType_ = 0;
  CKestrovaDeviceModel* device_ = nullptr;
  KeyListAccess access_;
  int macroCount_ = 0;
  int button_ = -1;
  KeyCode current_;
  KeyCode default_;
  // The code the keyboard group takes its key from: the one shown or captured last.
  KeyCode keyBasis_;
  std::string_view keyName_;
  int modifiers_ = -1;

  QPointer<QWidget> layout_;
  QPointer<QComboBox> function_;
  QPointer<QStackedWidget> pages_;
  QPointer<QAbstractButton> defaultButton_, saveButton_, cancelButton_, deviceSaveButton_;
  QPointer<QComboBox> mouseKey_, tilt_, wheel_, dpi_, media_, system_, macro_, playMode_, gun_, shortcut_;
  QPointer<QLineEdit> tiltCount_, tiltDelay_, tiltSpeed_, wheelCount_, wheelDelay_, wheelSpeed_;
  QPointer<QLineEdit> fireInterval_, fireCount_, keyNameEdit_, repeatCount_;
  QPointer<QWidget> repeatRow_;
  std::vector<QPointer<QAbstractButton>> modifierOptions_;
};

// Puts CKeySetControlUI behind the skin tag "KeySetControl".
void RegisterKeySetControl();

}  // namespace kalven

#pragma once
// The profile panel of a device page: the combo box of the device's profiles, the name field,
// the buttons that create, delete, copy, rename, import, export and reset profiles, and the
// option tabs of the page. The list logic is CProfileList's; this widget mirrors it in its
// controls and hands the selected profile to the device object. The list is the device
// model's (the device API reads the same one); a panel without a device keeps one of its own.
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "profiles/profile_list.h"
#include "shell/notify.h"

class QComboBox;
class QLineEdit;
class QTimer;

namespace kalven {

class CKestrovaDeviceModel;
class CBasicProfiledata;

// The device object a panel drives: its operations, its profile data object (which holds the
// profile path) and how its page shows the device's settings again.
struct ProfileTarget {
  CKestrovaDeviceModel* device = nullptr;
  CBasicProfiledata* profile = nullptr;
  explicit operator bool() const { return device && profile; }
};
// The panel's target for a device model: its own profile data object; an empty target for a
// device that keeps none.
ProfileTarget ProfileTargetOf(CKestrovaDeviceModel& device);

class CNotifyRoutes;
// The profile panel's buttons and combo box route to the panel of the sender's page.
void RegisterProfilePanelRoutes(CNotifyRoutes& routes);

// Delay between the user's choice in the combo box and loading the profile.
inline constexpr int kProfileSelectDelayMs = 400;
inline constexpr int kProfileSelectTimerId = 1055;

class CDeviceProfileUI : public QWidget {
  Q_OBJECT
 public:
  explicit CDeviceProfileUI(QWidget* parent = nullptr);

  void SetDeviceType(int type);
  void SetProfileFolders(const std::filesystem::path& userFolder, const std::filesystem::path& factoryProfile);
  void InitProfiles();
  // Tabs in the order cursor, macro, system, key, lighting, headset voice, voice changer,
  // virtual 7.1; n is checked and the others not, without notifications.
  void SelectOptionTab(int n);
  // Selects the first tab shown when tab n is hidden for this kind of device.
  void SelectFirstShownTabIfHidden(int n);
  std::string GetSelectedProfileId() const { return list_->GetSelectedProfileId(); }
  void SelectProfile(int index, bool notify);
  // Shows the device's list and its selected profile again, without notifications (after the
  // list changed elsewhere, as through the device API).
  void ShowList();
  int GetCurrentIndex() const;
  QString GetNameText() const;
  void SetNameText(const QString& text);
  void ShowProfileMenu(bool shown);
  bool IsProfileMenuShown() const;
  int GetProfileCount() const { return list_->GetProfileCount(); }
  std::filesystem::path GetProfileFilePath(int index) const { return list_->GetProfileFilePath(index); }
  // An operation whose files could not be written changes nothing and tells the user why.
  void NewProfile();
  void DeleteProfile();
  void CopyProfile();
  // Whether the profile was reset.
  bool ResetProfile();
  void ImportProfile(const std::filesystem::path& file);
  void ExportProfile(const std::filesystem::path& file);
  // 0 name taken, 1 renamed, 2 blank name, 3 not stored; 0 without a combo box.
  int RenameProfile(const QString& name);

  // The device page's set-up: device type, folders, the list, option tab 1, and the device
  // takes the selected profile's file.
  void SetUpForDevice(const ProfileTarget& target, int deviceType, const std::filesystem::path& userFolder,
                      const std::filesystem::path& factoryProfile);
  void SetTarget(const ProfileTarget& target) { target_ = target; }
  // The interface DPI the panel's message windows use.
  void SetMessageDpi(int dpi) { messageDpi_ = dpi; }

  // The panel's controls' notifications ("click" of its buttons, "itemselect" of the combo
  // box); true when the notification was the panel's.
  bool HandleNotify(const TNotifyUI& msg);
  // What the combo box's item selection does once its delay has passed: select the combo's
  // item and let the device load and write it.
  void ApplySelection();
  // The device loads the selected profile and writes it; the results are shown as messages.
  // Answers 0, or how many events of the keys' macros do not fit the device (not sent), when the
  // device took the profile (0 also without a device); a negative code when it did not, and the
  // device's model is back on the profile it had.
  int ApplyToDevice(bool checkMacros);

  const CProfileList& List() const { return *list_; }

 private:
  bool Bind();
  QWidget* Control(const char* name) const;
  // Rebuilds the combo items from the list's names and shows `index`, without notifications.
  void ShowNames(int index);
  void SyncCurrent();
  // Tells the user that the list's last operation could not store its change, and why.
  void TellNotSaved();
  void ApplyOptionTabVisibility();
  void OnReset();
  void OnRename();
  void OnImport();
  void OnExport();

  // The device's own list once the panel is set up for a device; the panel's until then.
  CProfileList ownList_;
  CProfileList* list_ = &ownList_;
  ProfileTarget target_;
  int messageDpi_ = 96;
  bool bound_ = false;
  QComboBox* combo_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QWidget* menu_ = nullptr;
  QTimer* selectTimer_ = nullptr;
};

// Puts CDeviceProfileUI in place of the plain container of the "DeviceProfile" skin tag.
void RegisterProfileControls();

}  // namespace kalven

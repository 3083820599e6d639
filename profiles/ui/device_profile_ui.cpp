/*
 * The profile panel mirrors a CProfileList in skin-built controls, turns its button clicks and
 * combo choices into list operations, and hands the selected profile's file to the device model.
 * RegisterProfilePanelRoutes sends each notification to the panel that owns its sender, and
 * HandleNotify dispatches it; combo choices wait on a single-shot timer before ApplySelection
 * loads them. Each list operation first copies the combo's row into the list (SyncCurrent), then
 * rebuilds the combo on success or shows the list's failure reason. Controls are found by name
 * through Bind, which every entry that needs the combo checks first. Until SetUpForDevice runs,
 * the panel works on its own list.
 */
#include "profiles/ui/device_profile_ui.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSize>
#include <QTimer>

#include <iterator>

#include "devices/device_model.h"
#include "profiles/profile_data.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"

namespace kalven {

namespace {

// The tab methods take positions in this array, so SelectOptionTab(1) means "macro_Op_tab" and n
// must lie in 0..7 for SelectFirstShownTabIfHidden.
constexpr const char* kOptionTabs[] = {"cursor_Op_tab", "macro_Op_tab",      "system_Op_tab", "key_Op_tab",
                                       "deng_Op_tab",   "6533_voice_Op_tab", "magic_Op_tab",  "Virtual7.1_Op_tab"};
// Row height in pixels that ShowNames sets as each combo item's size hint.
constexpr int kComboItemHeight = 30;
// Language text id of the first line of the message TellNotSaved shows.
constexpr const char* kMsgProfileNotSaved = "message_text_46";

// Dialog text goes to a filesystem path through its UTF-8 bytes.
std::filesystem::path PathOf(const QString& text) { return FromUtf8(text.toStdString()); }

}  // namespace

// A model without a profile data object gives an empty target, which tests false, so ApplyToDevice
// then does nothing.
ProfileTarget ProfileTargetOf(CKestrovaDeviceModel& device) {
  CBasicProfiledata* profile = device.ProfileData();
  if (!profile) return {};
  return ProfileTarget{&device, profile};
}

void RegisterProfilePanelRoutes(CNotifyRoutes& routes) {
  constexpr char kFeature[] = "profile list";
  // Walks up from the sender through its parents to the nearest panel; a null sender, or one
  // inside no panel, reports the notification as not handled.
  auto toPanel = [](const TNotifyUI& msg) {
    for (QObject* o = msg.pSender.data(); o; o = o->parent())
      if (auto* panel = qobject_cast<CDeviceProfileUI*>(o)) return panel->HandleNotify(msg);
    return false;
  };
  for (const char* name : {"device_add_btn", "device_sub_btn", "device_export_btn", "device_import_btn",
                           "device_copy_btn", "device_reset_btn", "device_profile_edit_save_btn",
                           "profile_fun_spread_btn"})
    routes.AddExact(CNotifyRoutes::Kind::Click, QString::fromLatin1(name), kFeature, toPanel);
  // Any non-click notification whose sender name starts with this prefix reaches the panel, but
  // HandleNotify acts only on "itemselect" from the exact name.
  routes.AddPrefix(CNotifyRoutes::Kind::Other, QStringLiteral("device_profile_combo"), kFeature, toPanel);
}

CDeviceProfileUI::CDeviceProfileUI(QWidget* parent) : QWidget(parent) {}

QWidget* CDeviceProfileUI::Control(const char* name) const {
  return FindControlByName(this, QString::fromLatin1(name));
}

// True only when the combo box was found; the name field and menu may be missing, and the methods
// that use them check for null.
bool CDeviceProfileUI::Bind() {
  if (!bound_) {
    // Controls are looked up once, on first use: the skin builds them after this widget.
    bound_ = true;
    combo_ = qobject_cast<QComboBox*>(Control("device_profile_combo"));
    nameEdit_ = qobject_cast<QLineEdit*>(Control("device_profile_name_edit"));
    menu_ = Control("profile_menu_layout");
    if (combo_) {
      // The skin's sample item and its language id must not come back on a language change.
      combo_->setProperty("itemids", QString());
    }
  }
  return combo_ != nullptr;
}

void CDeviceProfileUI::SetDeviceType(int type) { list_->SetDeviceType(type); }

void CDeviceProfileUI::SetProfileFolders(const std::filesystem::path& userFolder,
                                         const std::filesystem::path& factoryProfile) {
  list_->SetProfileFolders(userFolder, factoryProfile);
}

// Signals stay blocked while the items are cleared and refilled, so no index change is reported;
// each item's text and data both hold the profile name, and an index of -1 leaves no item shown.
void CDeviceProfileUI::ShowNames(int index) {
  if (!Bind()) return;
  const QSignalBlocker block(combo_);
  combo_->clear();
  for (const std::string& name : list_->Names()) {
    const QString text = QString::fromStdString(name);
    combo_->addItem(text, text);
    combo_->setItemData(combo_->count() - 1, QSize(0, kComboItemHeight), Qt::SizeHintRole);
  }
  combo_->setCurrentIndex(index);
}

// The list's current row follows the combo so that each list operation acts on the profile the
// user sees; without a combo the list keeps its own.
void CDeviceProfileUI::SyncCurrent() {
  if (combo_) list_->SetCurrentIndex(combo_->currentIndex());
}

// ShowNames(-1) empties the selection first; SelectProfile then puts the combo, name field and
// list on the list's current profile silently, or leaves nothing selected when that index is -1.
void CDeviceProfileUI::InitProfiles() {
  if (!Bind()) return;
  list_->InitProfiles();
  ShowNames(-1);
  SelectProfile(list_->GetCurrentIndex(), false);
  ApplyOptionTabVisibility();
}

// Types other than these three keep the visibility the skin gave; only the headset case shows
// tabs, so a tab hidden here is shown again only for those three headset tabs.
void CDeviceProfileUI::ApplyOptionTabVisibility() {
  auto show = [this](const char* name, bool shown) {
    if (QWidget* w = Control(name)) w->setVisible(shown);
  };
  switch (list_->GetDeviceType()) {
    case kTypeKeyboard:
      show("cursor_Op_tab", false);
      break;
    case kTypeMousePad:
    case kTypeHeadset:
      for (const char* name : {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"}) show(name, false);
      if (list_->GetDeviceType() == kTypeHeadset) {
        for (const char* name : {"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}) show(name, true);
      }
      break;
    default:
      break;
  }
}

// The group comes from the last found tab that has one; an n outside the array's positions leaves
// every tab unchecked.
void CDeviceProfileUI::SelectOptionTab(int n) {
  QButtonGroup* group = nullptr;
  std::vector<QAbstractButton*> tabs;
  for (const char* name : kOptionTabs) {
    auto* tab = qobject_cast<QAbstractButton*>(Control(name));
    tabs.push_back(tab);
    if (tab && tab->group()) group = tab->group();
  }
  // An exclusive group would not let the checked tab go when n names no tab.
  const bool exclusive = group && group->exclusive();
  if (exclusive) group->setExclusive(false);
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (!tabs[i]) continue;
    const QSignalBlocker block(tabs[i]);
    tabs[i]->setChecked(static_cast<int>(i) == n);
  }
  // Exclusivity returns so the user's own clicks still keep one tab checked.
  if (exclusive) group->setExclusive(true);
}

void CDeviceProfileUI::SelectFirstShownTabIfHidden(int n) {
  auto* selected = qobject_cast<QAbstractButton*>(Control(kOptionTabs[n]));
  if (selected && !selected->isHidden()) return;
  // The tabs' place in their layout is the order the user reads them in, top to bottom.
  auto place = [](QWidget* tab) {
    QWidget* parent = tab->parentWidget();
    // Without a parent layout, the tab's vertical position stands for its place.
    return parent && parent->layout() ? parent->layout()->indexOf(tab) : tab->y();
  };
  int best = -1;
  for (int i = 0; i < static_cast<int>(std::size(kOptionTabs)); ++i) {
    auto* tab = qobject_cast<QAbstractButton*>(Control(kOptionTabs[i]));
    if (!tab || tab->isHidden()) continue;
    // On equal places the earlier array index wins. On a mouse pad the first four tabs are hidden,
    // so the shown tab placed highest of the rest is chosen.
    if (best < 0 || place(tab) < place(Control(kOptionTabs[best]))) best = i;
  }
  // When no tab is shown, the checked states stay as they were.
  if (best >= 0) SelectOptionTab(best);
}

// An out-of-range index changes nothing, the list included.
void CDeviceProfileUI::SelectProfile(int index, bool notify) {
  if (!Bind() || index < 0 || index >= combo_->count()) return;
  {
    // A blocker on null blocks nothing, so with notify true the combo reports the new index.
    const QSignalBlocker block(notify ? nullptr : combo_);
    combo_->setCurrentIndex(index);
  }
  SetNameText(combo_->itemText(index));
  list_->SelectProfile(index);
}

// A selected index of -1 leaves the name field's text as it was.
void CDeviceProfileUI::ShowList() {
  if (!Bind()) return;
  const int selected = list_->GetSelectedIndex();
  ShowNames(selected);
  if (selected >= 0) SetNameText(combo_->itemText(selected));
}

int CDeviceProfileUI::GetCurrentIndex() const { return combo_ ? combo_->currentIndex() : -1; }

QString CDeviceProfileUI::GetNameText() const { return nameEdit_ ? nameEdit_->text() : QString(); }

// Blocked so text set here is not reported as the user's edit.
void CDeviceProfileUI::SetNameText(const QString& text) {
  if (!nameEdit_) return;
  const QSignalBlocker block(nameEdit_);
  nameEdit_->setText(text);
}

// Bind is called here because the menu can be asked for before any other call.
void CDeviceProfileUI::ShowProfileMenu(bool shown) {
  Bind();
  if (menu_) menu_->setVisible(shown);
}

bool CDeviceProfileUI::IsProfileMenuShown() const { return menu_ && !menu_->isHidden(); }

// An empty failure reason shows nothing, so an operation that failed without one stays silent.
void CDeviceProfileUI::TellNotSaved() {
  const std::string& reason = list_->LastFailure();
  if (reason.empty()) return;
  // The language's sentence, then the system's own words for what stopped the write.
  const QString text = FormatLanguageText(QString::fromLatin1(kMsgProfileNotSaved), {}) + QStringLiteral("\n") +
                       QString::fromStdString(reason);
  ShowMessageBox(window(), QString(), text, messageDpi_, false, kMsgConfirmOnly);
}

void CDeviceProfileUI::NewProfile() {
  if (!Bind()) return;
  SyncCurrent();
  if (!list_->NewProfile()) {
    TellNotSaved();
    return;
  }
  // The list file now names the new profile as selected; the combo box, the name field and
  // the selected identifier follow it, so that nothing goes on pointing at the old one.
  ShowNames(combo_->currentIndex());
  // The new profile is taken to be the last row; notify false keeps the combo from reporting a
  // selection of its own.
  SelectProfile(list_->GetProfileCount() - 1, false);
}

void CDeviceProfileUI::CopyProfile() {
  if (!Bind()) return;
  SyncCurrent();
  if (list_->CopyProfile())
    ShowNames(combo_->currentIndex());
  else
    TellNotSaved();
}

void CDeviceProfileUI::DeleteProfile() {
  if (!Bind()) return;
  SyncCurrent();
  // The combo follows the list's current index, since the deleted row may no longer exist.
  if (list_->DeleteProfile())
    ShowNames(list_->GetCurrentIndex());
  else
    TellNotSaved();
}

// The result lets OnReset write the device only after a reset.
bool CDeviceProfileUI::ResetProfile() {
  if (!Bind()) return false;
  SyncCurrent();
  if (list_->ResetProfile()) return true;
  TellNotSaved();
  return false;
}

void CDeviceProfileUI::ImportProfile(const std::filesystem::path& file) {
  if (!Bind()) return;
  SyncCurrent();
  if (list_->ImportProfile(file))
    ShowNames(combo_->currentIndex());
  else
    TellNotSaved();
}

void CDeviceProfileUI::ExportProfile(const std::filesystem::path& file) {
  if (!Bind()) return;
  SyncCurrent();
  // Export does not change the list, so the combo is not rebuilt.
  list_->ExportProfile(file);
}

// Only a done rename updates the combo item and the name field, under blocked signals; a failed
// one shows the list's reason, and taken or blank names are left to the caller, as OnRename does.
int CDeviceProfileUI::RenameProfile(const QString& name) {
  if (!Bind()) return kRenameTaken;
  SyncCurrent();
  const int result = list_->RenameProfile(name.toStdString());
  if (result == kRenameDone) {
    const int index = combo_->currentIndex();
    const QSignalBlocker block(combo_);
    combo_->setItemText(index, name);
    combo_->setItemData(index, name);
    SetNameText(name);
  } else if (result == kRenameFailed) {
    TellNotSaved();
  }
  return result;
}

// The list pointer is set first, so type, folders and initialisation go to the device's list
// rather than the panel's own.
void CDeviceProfileUI::SetUpForDevice(const ProfileTarget& target, int deviceType,
                                      const std::filesystem::path& userFolder,
                                      const std::filesystem::path& factoryProfile) {
  target_ = target;
  list_ = target.device ? &target.device->Profiles() : &ownList_;
  SetDeviceType(deviceType);
  SetProfileFolders(userFolder, factoryProfile);
  InitProfiles();
  SelectOptionTab(1);
  // The macro tab does not exist on every kind of device; a page must still open on a tab the
  // user can see, so fall back to the first shown one in the panel's order.
  SelectFirstShownTabIfHidden(1);
  const std::filesystem::path path = list_->GetSelectedProfilePath();
  // The device's profile data object takes the path only with a valid target and a selected file.
  if (target_ && !path.empty()) target_.profile->SetProfilePath(path);
}

// Answers 0 without a target or file; a failed write gives a negative code; otherwise the count of
// macro events that did not fit, shown to the user when above 0.
int CDeviceProfileUI::ApplyToDevice(bool checkMacros) {
  if (!target_) return 0;
  const std::filesystem::path path = list_->GetSelectedProfilePath();
  if (path.empty()) {
    TraceF("profile \"%s\" has no usable file name; the device keeps its profile", GetSelectedProfileId().c_str());
    return 0;
  }
  const ProfileApplyOutcome result = target_.device->ApplyProfile(path, checkMacros);
  if (!result.write.Done()) {
    TraceF("the device did not take profile \"%s\": %s", GetSelectedProfileId().c_str(),
           WriteOutcomeText(result.write).c_str());
    ShowMessageBox(window(), QString(), QStringLiteral("message_text_7"), messageDpi_, true, kMsgConfirmOnly);
    const int code = CommandCodeOf(result.write);
    // A CommandCodeOf of -3 is returned as -3; a code of 0 or more becomes kCmdWriteFailed.
    return code < 0 ? code : kCmdWriteFailed;
  }
  if (result.macroExcess > 0)
    ShowFormattedMessage(window(), QStringLiteral("message_text_16"), {result.macroExcess}, messageDpi_, kMsgConfirmOnly);
  return result.macroExcess;
}

// Runs when the selection timer fires; `before` is the list's row as it stood before this
// selection.
void CDeviceProfileUI::ApplySelection() {
  const int before = list_->GetCurrentIndex();
  SelectProfile(GetCurrentIndex(), false);
  // The device kept its profile, and its model went back to it: so does the list.
  if (ApplyToDevice(true) < 0 && before >= 0) SelectProfile(before, false);
}

// Goes on only when the confirm box answers 1; the reset profile is written without the macro
// check.
void CDeviceProfileUI::OnReset() {
  if (ShowMessageBox(window(), QString(), QStringLiteral("message_text_22"), messageDpi_, true, kMsgConfirmCancel) != 1)
    return;
  if (ResetProfile()) ApplyToDevice(false);
}

// An empty name field does nothing; done and failed renames are already handled inside
// RenameProfile.
void CDeviceProfileUI::OnRename() {
  const QString text = GetNameText();
  if (text.isEmpty()) return;
  const int result = RenameProfile(text);
  if (result == kRenameTaken) {
    ShowMessageBox(window(), QString(), QStringLiteral("message_text_5"), messageDpi_, true, kMsgConfirmOnly);
  } else if (result == kRenameBlank) {
    ShowMessageBox(window(), QString(), QStringLiteral("message_text_25"), messageDpi_, true, kMsgConfirmOnly);
  }
}

void CDeviceProfileUI::OnImport() {
  // With no combo row selected there is no current profile to import into.
  if (GetCurrentIndex() < 0) return;
  QString chosen;
  if (ShowOpenFileDialog(window(), QString::fromLatin1(kProfileFileFilter), &chosen) != 1) return;
  // ImportProfile ignores a file that is not a profile document.
  ImportProfile(PathOf(chosen));
}

void CDeviceProfileUI::OnExport() {
  if (GetCurrentIndex() < 0) return;
  QString chosen;
  // A cancelled dialog or an empty file name stops the export.
  if (ShowSaveFileDialog(window(), QString::fromLatin1(kProfileFileFilter), &chosen) != 1 || chosen.isEmpty()) return;
  ExportProfile(PathOf(chosen));
}

bool CDeviceProfileUI::HandleNotify(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  if (msg.sType == QStringLiteral("itemselect") && name == QStringLiteral("device_profile_combo")) {
    // The timer is created once, as the panel's child; each itemselect restarts it, so quick
    // successive choices give one ApplySelection, 400 ms after the last.
    if (!selectTimer_) {
      selectTimer_ = new QTimer(this);
      selectTimer_->setSingleShot(true);
      connect(selectTimer_, &QTimer::timeout, this, [this] { ApplySelection(); });
    }
    selectTimer_->start(kProfileSelectDelayMs);
    return true;
  }
  if (msg.sType != QStringLiteral("click")) return false;
  if (name == QStringLiteral("device_add_btn")) {
    // Counting before and after keeps a failed NewProfile from writing the device.
    const int before = GetProfileCount();
    NewProfile();
    // The device and every editor of the page take the new, selected profile.
    if (GetProfileCount() > before) ApplyToDevice(true);
  } else if (name == QStringLiteral("device_sub_btn")) {
    const std::string before = GetSelectedProfileId();
    DeleteProfile();
    // The device must not go on writing into the file of a profile that no longer exists.
    if (GetSelectedProfileId() == before && list_->GetCurrentIndex() >= 0 &&
        !std::filesystem::exists(list_->GetSelectedProfilePath())) {
      SelectProfile(list_->GetCurrentIndex(), false);
      ApplyToDevice(true);
    }
  } else if (name == QStringLiteral("device_copy_btn")) {
    CopyProfile();
  } else if (name == QStringLiteral("device_import_btn")) {
    OnImport();
  } else if (name == QStringLiteral("device_export_btn")) {
    OnExport();
  } else if (name == QStringLiteral("device_reset_btn")) {
    OnReset();
  } else if (name == QStringLiteral("device_profile_edit_save_btn")) {
    OnRename();
  } else if (name == QStringLiteral("profile_fun_spread_btn")) {
    // The button toggles the menu between shown and hidden.
    ShowProfileMenu(!IsProfileMenuShown());
  } else {
    return false;
  }
  return true;
}

// The factory builds the panel with the container's parent widget.
void RegisterProfileControls() {
  CControlRegistry::Instance().RegisterControl(QStringLiteral("DeviceProfile"), QStringLiteral("DeviceProfile"),
                                               [](QWidget* parent) { return new CDeviceProfileUI(parent); });
}

}  // namespace kalven

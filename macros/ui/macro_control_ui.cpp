/*
 * Implements the macro editor widget: a name list read from the device's macro library, one row
 * widget per event of the selected macro, and recording through a process-wide input hook binding.
 * Skin notifications reach HandleNotify through the routes that RegisterMacroRoutes adds, which
 * find the editor by walking up from the sender; clicks there create, rename, delete, import,
 * export or save macros, move or remove rows, and start or stop recording. rows_ holds the
 * selected macro's events and reports each change to OnRowsChanged, which keeps rowWidgets_ in the
 * same order and marks the selected row. While recording, hook events go through OnHookKey and
 * OnHookMouse to recorder_, which adds rows to rows_. Stopping removes the hook first, then
 * unlocks device switching and saves. Most methods call Bind first, because the skin's controls
 * are looked up lazily and the editor does nothing without the name list and the action list.
 */
#include "macros/ui/macro_control_ui.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

#include "devices/device_model.h"
#include "devices/ui/usb_device_page.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "macros/macro_library.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/shared_config.h"
#include "shell/controls/list_items.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"
#include "shell/skin_menu.h"
#include "shell/skin_window.h"

namespace kalven {
namespace {

// Message ids of the editor's own outcomes beside the ones the library shares.
constexpr const char* kMsgDeleteMacro = "message_text_4";
constexpr const char* kMsgMacroAssigned = "message_text_2";
constexpr const char* kMsgNameTaken = "message_text_5";
constexpr const char* kMsgNameBlank = "message_text_25";
constexpr const char* kMsgDownloadFailed = "message_text_7";
constexpr const char* kMsgDeviceFull = "message_text_16";
constexpr const char* kMsgTooManyEvents = "message_text_17";
constexpr const char* kMsgNotAMacro = "message_text_41";
constexpr const char* kMsgBadEvents = "message_text_42";
constexpr const char* kMsgNameTooLong = "message_text_43";
constexpr const char* kMsgLibraryFull = "message_text_44";
constexpr const char* kMsgNotWritten = "message_text_45";

// Object name given to every row widget that MakeRow builds.
constexpr const char* kRowName = "macro_action";
// Skin file loaded once into the hidden row template, whose labels and delay edit supply the
// widths, style sheets and properties of every row.
constexpr const char* kRowSkin = "XML/CustomControlXML/ComboEditElementItem.ui";
constexpr const char* kDelayEditName = "macro_delay";
constexpr const char* kDelayEditStyle = "background-color: #444444;";
constexpr const char* kSelectedRowStyle = "background-color: rgba(0, 229, 255, 50);";
// Fixed height of each row's delay edit; kDelayEditLength caps its text at six characters,
// matching the six-digit validator in MakeRow.
constexpr int kDelayEditHeight = 25;
// The virtual key of Escape in the hook's records.
constexpr uint32_t kVirtualKeyEscape = 0x1B;
constexpr int kDelayEditLength = 6;

// The binding is a function-local static, so it exists on first use; StartRecording, StopRecording
// and the destructor all install and uninstall through it, so every editor shares one install and
// uninstall pair.
MacroHookBinding& HookBinding() {
  static MacroHookBinding binding;
  return binding;
}

// Turns a dialog's path text into a filesystem path through its UTF-8 bytes.
std::filesystem::path PathOf(const QString& text) { return FromUtf8(text.toStdString()); }

// The language texts of the skin's style labels are not the point: their look is.
void TakeStyle(QWidget* target, const QWidget* editor, const char* styleLabel) {
  // The style label is looked up among the editor's descendants by object name. The target records
  // the label's name in "macrostyle" even when the label is missing, and only a non-empty style
  // sheet or a valid "skinstyle" replaces what the target had, so a missing label leaves the
  // target's look unchanged.
  const auto* source = editor->findChild<QWidget*>(QString::fromLatin1(styleLabel));
  target->setProperty("macrostyle", QString::fromLatin1(styleLabel));
  if (!source) return;
  if (!source->styleSheet().isEmpty()) target->setStyleSheet(source->styleSheet());
  const QVariant skinStyle = source->property("skinstyle");
  if (skinStyle.isValid()) target->setProperty("skinstyle", skinStyle);
}

struct ButtonItem {
  const char* name;
  int button;
};
// Mouse buttons of the action menu: an item named "<name>_down", "<name>_up" or "<name>_click"
// inserts that button action, e.g. "right_click" gives kMacroButtonRight with Click; see
// OnMenuCommand.
constexpr ButtonItem kMenuButtons[] = {
    {"left", kMacroButtonLeft},   {"middle", kMacroButtonMiddle}, {"right", kMacroButtonRight},
    {"forward", kMacroButtonForward}, {"back", kMacroButtonBack},
};

struct RecordItem {
  const char* name;
  uint32_t hookMode;
  MacroTimeMode mode;
};
// Items of the record-mode menu, each picking a hook mode and a delay mode; OnMenuCommand turns
// Record into Constant when the time checkbox is checked.
constexpr RecordItem kRecordItems[] = {
    {"redio_previous_record_time", kHookModeMacroPrevious, MacroTimeMode::Record},
    {"redio_previous_constant_time", kHookModeMacroPrevious, MacroTimeMode::Constant},
    {"redio_previous_ignore_time", kHookModeMacroPrevious, MacroTimeMode::Ignore},
    {"redio_later_record_time", kHookModeMacroLater, MacroTimeMode::Record},
    {"redio_later_constant_time", kHookModeMacroLater, MacroTimeMode::Constant},
    {"redio_later_ignore_time", kHookModeMacroLater, MacroTimeMode::Ignore},
};

// Walks from the sender up its parent chain; the sender itself or its nearest CMacroControlUI
// ancestor wins, and the result is null when the sender is gone or is outside every editor.
CMacroControlUI* EditorOf(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* editor = qobject_cast<CMacroControlUI*>(o)) return editor;
  return nullptr;
}

}  // namespace

// Replaces the shared binding; a recording that is already running is uninstalled through
// whichever binding is current when it stops.
void SetMacroHookBinding(MacroHookBinding binding) { HookBinding() = std::move(binding); }

CMacroControlUI::CMacroControlUI(QWidget* parent) : QWidget(parent) {
  // The observer captures this, which is why the destructor clears it before anything else.
  rows_.SetObserver([this](const MacroListChange& change) { OnRowsChanged(change); });
}

CMacroControlUI::~CMacroControlUI() {
  // Cleared first so that no change made during teardown reaches OnRowsChanged on a widget being
  // destroyed; then a hook left installed by a recording is removed.
  rows_.SetObserver({});
  if (hookInstalled_ && HookBinding().uninstall) HookBinding().uninstall(window());
}

// ---- binding

QWidget* CMacroControlUI::Control(const char* name) const { return FindControlByName(this, QString::fromLatin1(name)); }

// Looks the controls up on the first call only and returns whether the two the editor needs, the
// name list and the action list, exist. Later calls return the same answer without looking again,
// so a control created after the first call is never found.
bool CMacroControlUI::Bind() {
  if (bound_) return nameList_ && actionList_;
  // Controls are looked up once, on first use: the skin builds them after this widget.
  bound_ = true;
  nameList_ = qobject_cast<QListWidget*>(Control("macro_name_list"));
  actionList_ = Control("macro_action_list");
  nameEdit_ = qobject_cast<QLineEdit*>(Control("macro_edit_macroname"));
  fixedDelayEdit_ = qobject_cast<QLineEdit*>(Control("macro_fixed_time_edit"));
  checkTime_ = qobject_cast<QAbstractButton*>(Control("macro_check_time"));
  // Limits an edit to `count` decimal digits, e.g. 5 for the fixed delay (at most 99999) and 3 for
  // move distances; the edit owns the validator.
  const auto digits = [this](QLineEdit* edit, int count) {
    if (!edit) return;
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(count)), edit));
  };
  digits(fixedDelayEdit_, 5);
  for (const char* name : {"mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit", "mouse_y_down_edit"})
    digits(qobject_cast<QLineEdit*>(Control(name)), 3);
  if (nameEdit_) {
    // The filter commits the rename when the edit loses focus and cancels it on Escape; Return
    // commits through returnPressed.
    nameEdit_->installEventFilter(this);
    connect(nameEdit_, &QLineEdit::returnPressed, this, [this] { CommitRename(); });
  }
  if (actionList_) {
    // The skin's list is a plain container: up to 4000 rows need a scroll area around it.
    QWidget* holder = actionList_->parentWidget();
    // The scroll area is created in the list's parent and then takes the list as its widget, which
    // moves the list into its viewport; setWidgetResizable lets the list grow with its rows.
    actionScroll_ = new QScrollArea(holder);
    actionScroll_->setObjectName(QStringLiteral("macro_action_scroll"));
    // The scroll area takes the list's place as the skin gave it: a window already scaled
    // scales the newcomer itself, once.
    actionScroll_->setGeometry(SkinGeometry(actionList_));
    actionScroll_->setFrameShape(QFrame::NoFrame);
    actionScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actionScroll_->setWidgetResizable(true);
    actionScroll_->setWidget(actionList_);
    actionScroll_->show();
    // Context menus then reach eventFilter as ContextMenu events, which open the action menu.
    actionList_->setContextMenuPolicy(Qt::DefaultContextMenu);
    actionList_->installEventFilter(this);
  }
  // Only the record button shows until a recording starts; ShowRecordingState swaps the two
  // buttons.
  if (QWidget* b = Control("macro_btn_stopredio")) b->setVisible(false);
  // Filtering these buttons tells whether a recording is started by mouse or by key, which decides
  // whether Escape may end it.
  for (const char* name : {"macro_btn_starredio", "macro_btn_recordmode"})
    if (QWidget* b = Control(name)) b->installEventFilter(this);
  // Nothing is selected yet, so the panels are hidden and the per-macro buttons disabled.
  ShowMacroPanels(false);
  return nameList_ && actionList_;
}

// A device set here, even a null one, overrides the page lookup in Device. Clearing loadedFolder_
// makes the next showEvent reload the list whenever the new device's folder is not empty.
void CMacroControlUI::SetDevice(CKestrovaDeviceModel* device) {
  device_ = device;
  deviceSet_ = true;
  loadedFolder_.clear();
}

// Without SetDevice, the device is the model of the nearest USB device page among the ancestors,
// or null when there is none.
CKestrovaDeviceModel* CMacroControlUI::Device() const {
  if (deviceSet_) return device_;
  for (QObject* o = parent(); o; o = o->parent())
    if (auto* page = qobject_cast<CKestrovaUSBDevice*>(o)) return &page->Model();
  return nullptr;
}

std::filesystem::path CMacroControlUI::Folder() const {
  const CKestrovaDeviceModel* dev = Device();
  // A page without its name has no data folder of its own yet.
  if (!dev || dev->PageName().empty()) return {};
  return dev->UserDataFolder();
}

// The recorder's time source: clock_ when it is set, otherwise the platform tick count.
uint32_t CMacroControlUI::Now() const { return clock_ ? clock_() : TickCount(); }

// Resolves a text id: the language text of the id, else of the id with "_text" appended, else for
// "keyboard_key_" ids the rest of the id (e.g. "keyboard_key_F5" gives "F5"), else the id itself.
// An empty id gives empty text.
QString CMacroControlUI::Text(const std::string& id) const {
  if (id.empty()) return {};
  const QString qid = QString::fromStdString(id);
  CLanguage& lang = CLanguage::Instance();
  if (lang.Has(qid)) return lang.Text(qid);
  if (lang.Has(qid + QStringLiteral("_text"))) return lang.Text(qid + QStringLiteral("_text"));
  // A key without a text of its own is shown by the name its id carries.
  static const QString kKeyPrefix = QStringLiteral("keyboard_key_");
  if (qid.startsWith(kKeyPrefix)) return qid.mid(kKeyPrefix.size());
  return qid;
}

// ---- the macro list

void CMacroControlUI::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The list is reloaded only when the folder differs from the one last loaded and no recording
  // runs, so returning to the page keeps the selection and any unsaved rows.
  if (!IsRecording() && Folder() != loadedFolder_) LoadMacroList();
}

void CMacroControlUI::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Leaving the page ends the recording: the hook goes first, then the macro is kept.
  if (IsRecording()) StopRecording();
}

int CMacroControlUI::MacroCount() const { return nameList_ ? nameList_->count() : 0; }

QString CMacroControlUI::MacroName(int index) const {
  // Empty for any index outside the list, including a selectedMacro_ of -1.
  if (!nameList_ || index < 0 || index >= nameList_->count()) return {};
  return nameList_->item(index)->text();
}

// Rebuilds the name list from the library file and keeps the selection by guid rather than by
// index. A macro that moved stays selected; one that is gone clears the rows and hides the panels.
void CMacroControlUI::LoadMacroList() {
  if (!Bind()) return;
  const std::filesystem::path folder = Folder();
  // Recorded even when the folder is empty, so showEvent does not reload for the same folder
  // again.
  loadedFolder_ = folder;
  QString selectedGuid;
  if (selectedMacro_ >= 0 && selectedMacro_ < nameList_->count())
    selectedGuid = nameList_->item(selectedMacro_)->data(Qt::UserRole).toString();
  // Blocked so that clearing and refilling the list send no selection signals.
  const QSignalBlocker block(nameList_);
  nameList_->clear();
  if (!folder.empty()) {
    for (const MacroEntry& entry : ReadMacroLibrary(folder / kMacroLibraryFile)) {
      auto* item = new QListWidgetItem(QString::fromStdString(entry.name), nameList_);
      item->setData(Qt::UserRole, QString::fromStdString(entry.guid));
      item->setSizeHint(QSize(0, kMacroRowHeight));
    }
  }
  int again = -1;
  // With duplicate guids the last match wins; without a remembered guid the loop does not run.
  for (int i = 0; i < nameList_->count() && !selectedGuid.isEmpty(); ++i)
    if (nameList_->item(i)->data(Qt::UserRole).toString() == selectedGuid) again = i;
  // The rows of a macro that stays selected are not loaded again, so unsaved edits survive.
  if (again >= 0) {
    nameList_->setCurrentRow(again);
    selectedMacro_ = again;
  } else {
    selectedMacro_ = -1;
    nameList_->setCurrentRow(-1);
    rows_.Clear();
    ShowMacroPanels(false);
  }
}

// Panels show and the per-macro buttons are enabled only while a macro is selected.
void CMacroControlUI::ShowMacroPanels(bool shown) {
  for (const char* name : {"macro_action_layout", "mouse_move_layout"})
    if (QWidget* w = Control(name)) w->setVisible(shown);
  for (const char* name : {"macro_btn_export", "macro_btn_name_sub", "macro_btn_name_edit"})
    if (QWidget* w = Control(name)) w->setEnabled(shown);
}

// Refused while recording. An index outside the list, such as -1, deselects, clears the rows and
// hides the panels; otherwise the rows are loaded from the macro's file, found by the guid stored
// in the item.
void CMacroControlUI::SelectMacro(int index) {
  if (!Bind() || IsRecording()) return;
  if (index < 0 || index >= nameList_->count()) {
    selectedMacro_ = -1;
    const QSignalBlocker block(nameList_);
    nameList_->setCurrentRow(-1);
    rows_.Clear();
    ShowMacroPanels(false);
    return;
  }
  selectedMacro_ = index;
  {
    // Blocked so setting the row sends no itemselect back to HandleNotify, which would select the
    // macro a second time.
    const QSignalBlocker block(nameList_);
    nameList_->setCurrentRow(index);
  }
  const std::string guid = nameList_->item(index)->data(Qt::UserRole).toString().toStdString();
  // A macro never saved has no file yet: it has no events.
  rows_.Load(JsonMember(ReadMacroFile(Folder(), guid), "Events"));
  ShowMacroPanels(true);
}

// Returns the new macro's name, or empty. When creation fails, the library-full message appears
// only if the list already holds kMaxMacros names; any other failure shows nothing.
QString CMacroControlUI::NewMacro() {
  if (!Bind() || Folder().empty()) return {};
  const NewMacroResult created = CreateMacro(Folder(), kMacroLibraryFile);
  if (!created.added) {
    if (MacroCount() >= kMaxMacros)
      ShowFormattedMessage(window(), QString::fromLatin1(kMsgLibraryFull), {kMaxMacros}, messageDpi_, kMsgConfirmOnly);
    return {};
  }
  // The new macro is listed but not selected, since SelectMacro(-1) clears the rows; the device
  // then reloads its libraries to learn the new entry.
  LoadMacroList();
  SelectMacro(-1);
  if (CKestrovaDeviceModel* dev = Device()) dev->LoadLibraries();
  return QString::fromStdString(created.entry.name);
}

// Shows the edit in front with the current name selected; nothing happens without a selection.
void CMacroControlUI::BeginRename() {
  if (!nameEdit_ || selectedMacro_ < 0) return;
  nameEdit_->setText(MacroName(selectedMacro_));
  nameEdit_->show();
  nameEdit_->raise();
  nameEdit_->setFocus();
  nameEdit_->selectAll();
}

void CMacroControlUI::CommitRename() {
  if (!nameEdit_ || nameEdit_->isHidden()) return;
  // Hidden first: a message window below takes the focus, which must not commit again.
  nameEdit_->hide();
  // Renames only when the text differs from the current name, so an unchanged commit writes
  // nothing.
  if (nameEdit_->text() != MacroName(selectedMacro_)) RenameMacro();
}

void CMacroControlUI::RenameMacro() {
  if (!Bind() || !nameEdit_ || selectedMacro_ < 0) return;
  const QString name = nameEdit_->text();
  // The library decides the outcome. Only Renamed updates the list text and makes the device
  // reload its libraries; every refusal shows its message and keeps the old name.
  const RenameOutcome outcome = kalven::RenameMacro(Folder(), selectedMacro_, name.toStdString(), kMacroLibraryFile);
  switch (outcome) {
    case RenameOutcome::Renamed: {
      const QSignalBlocker block(nameList_);
      nameList_->item(selectedMacro_)->setText(name);
      if (CKestrovaDeviceModel* dev = Device()) dev->LoadLibraries();
      return;
    }
    case RenameOutcome::Blank:
      ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgNameBlank), messageDpi_, true, kMsgConfirmOnly);
      return;
    case RenameOutcome::Taken:
      ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgNameTaken), messageDpi_, true, kMsgConfirmOnly);
      return;
    case RenameOutcome::TooLong:
      // This message is formatted with the maximum name length.
      ShowFormattedMessage(window(), QString::fromLatin1(kMsgNameTooLong), {kMaxMacroNameLength}, messageDpi_,
                           kMsgConfirmOnly);
      return;
    case RenameOutcome::Failed:
      ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgNotWritten), messageDpi_, true, kMsgConfirmOnly);
      return;
    case RenameOutcome::NoMacro:
      return;
  }
}

// Writes the rows as the selected macro's events. It returns false without a selection, when the
// write fails, or when there are too many events, in which case the message shows the excess
// count.
bool CMacroControlUI::SaveMacro() {
  if (!Bind() || selectedMacro_ < 0) return false;
  const SaveMacroResult saved = SaveMacroEvents(Folder(), selectedMacro_, rows_.SavedEvents(), kMacroLibraryFile);
  switch (saved.outcome) {
    case SaveMacroResult::Saved: break;
    case SaveMacroResult::TooManyEvents:
      ShowFormattedMessage(window(), QString::fromLatin1(kMsgTooManyEvents), {saved.excess}, messageDpi_,
                           kMsgConfirmOnly);
      return false;
    case SaveMacroResult::Failed:
      ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgNotWritten), messageDpi_, true, kMsgConfirmOnly);
      return false;
    case SaveMacroResult::NoMacro:
      return false;
  }
  // The rows show what was stored: normalised delays.
  for (int i = 0; i < rows_.Count(); ++i) {
    // SetDelay is called only for rows whose stored delay differs from its normalised text, so
    // unchanged rows report nothing.
    const Json::Value delay(NormalisedDelayText(JsonMember(rows_.Event(i), "Delay")));
    if (rows_.Event(i)["Delay"] != delay) rows_.SetDelay(i, delay);
  }
  // Only the macros go to the device; a save leaves the key assignments as they are.
  DownloadMacros(false);
  return true;
}

// Discards unsaved row edits by reading the macro's file again.
void CMacroControlUI::ReloadMacro() { SelectMacro(selectedMacro_); }

// Asks once to delete and again when a device key uses this macro; cancelling either question
// leaves everything unchanged, and both come before the library is touched.
void CMacroControlUI::DeleteMacro() {
  if (!Bind() || selectedMacro_ < 0) return;
  if (ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgDeleteMacro), messageDpi_, true, kMsgConfirmCancel) != 1)
    return;
  CKestrovaDeviceModel* dev = Device();
  CBasicProfiledata* profile = dev ? dev->ProfileData() : nullptr;
  // Used only when there is no profile, so DeleteMacro always receives a profile to update.
  CBasicProfiledata scratch;
  std::vector<KeyRecord> deviceKeys = profile ? profile->GetKeyList() : std::vector<KeyRecord>{};
  // Both questions come before anything changes.
  if (KeysUseMacro(deviceKeys, selectedMacro_) &&
      ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgMacroAssigned), messageDpi_, true,
                     kMsgConfirmCancel) != 1)
    return;
  const MacroDeletion deletion =
      kalven::DeleteMacro(Folder(), selectedMacro_, profile ? *profile : scratch, deviceKeys, kMacroLibraryFile);
  // After a failed deletion the list is read from the file again so it shows what is stored.
  if (!deletion.removed) {
    ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgNotWritten), messageDpi_, true, kMsgConfirmOnly);
    LoadMacroList();
    return;
  }
  // Cleared before the reload so LoadMacroList does not try to keep the deleted macro selected.
  selectedMacro_ = -1;
  LoadMacroList();
  if (!dev) return;
  // The profile is saved only when the deletion changed its key assignments.
  if (profile && deletion.deviceKeysChanged) profile->Save();
  // The device takes the corrected assignments and the macro block without the macro.
  if (profile && !profile->GetProfilePath().empty()) dev->LoadProfile();
  dev->CheckMacroAssignments();
  dev->RefreshPage();
  DownloadMacros(true);
}

void CMacroControlUI::ExportMacro() {
  if (!Bind() || selectedMacro_ < 0) return;
  QString chosen;
  // The dialog returns 1 on confirmation; ExportMacro returns 0 on success, and any other value
  // shows the not-written message.
  if (ShowSaveFileDialog(window(), QString::fromLatin1(kMacroFileFilter), &chosen) != 1 || chosen.isEmpty()) return;
  if (kalven::ExportMacro(Folder(), selectedMacro_, PathOf(chosen), kMacroLibraryFile) != 0)
    ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgNotWritten), messageDpi_, true, kMsgConfirmOnly);
}

void CMacroControlUI::ImportMacro() {
  if (!Bind() || Folder().empty()) return;
  QString chosen;
  if (ShowOpenFileDialog(window(), QString::fromLatin1(kMacroFileFilter), &chosen) != 1 || chosen.isEmpty()) return;
  // On success the list is reloaded and the imported macro, at result.index, selected; each
  // refusal has its own message, and the count messages carry the excess or the macro limit.
  const ImportMacroResult result = kalven::ImportMacro(Folder(), PathOf(chosen), kMacroLibraryFile);
  const auto tell = [this](const char* id) {
    ShowMessageBox(window(), QString(), QString::fromLatin1(id), messageDpi_, true, kMsgConfirmOnly);
  };
  switch (result.outcome) {
    case ImportMacroResult::Imported:
      LoadMacroList();
      SelectMacro(result.index);
      if (CKestrovaDeviceModel* dev = Device()) dev->LoadLibraries();
      return;
    case ImportMacroResult::NotAMacro: tell(kMsgNotAMacro); return;
    case ImportMacroResult::BadEvent: tell(kMsgBadEvents); return;
    case ImportMacroResult::TooManyEvents:
      ShowFormattedMessage(window(), QString::fromLatin1(kMsgTooManyEvents), {result.excess}, messageDpi_,
                           kMsgConfirmOnly);
      return;
    case ImportMacroResult::LibraryFull:
      ShowFormattedMessage(window(), QString::fromLatin1(kMsgLibraryFull), {kMaxMacros}, messageDpi_, kMsgConfirmOnly);
      return;
    case ImportMacroResult::Failed: tell(kMsgNotWritten); return;
  }
}

void CMacroControlUI::DownloadMacros(bool withAssignments) {
  CKestrovaDeviceModel* dev = Device();
  if (!dev) return;
  // A positive result is a count shown in the device-full message, a negative one a failure, and
  // zero success. Assignments are written before the result is looked at, whatever the macro write
  // returned.
  const int result = dev->WriteMacros(dev->GetUsedMacros());
  if (withAssignments) dev->WriteAssignments(0);
  if (result > 0) {
    ShowFormattedMessage(window(), QString::fromLatin1(kMsgDeviceFull), {result}, messageDpi_, kMsgConfirmOnly);
  } else if (result < 0) {
    ShowMessageBox(window(), QString(), QString::fromLatin1(kMsgDownloadFailed), messageDpi_, true, kMsgConfirmOnly);
  }
}

// ---- recording

unsigned CMacroControlUI::ReadFixedDelay(bool writeBack) {
  // Returns 0 without the edit. Otherwise the value that ParseDecimalPrefix reads from the text is
  // clamped to 0..kMaxMacroDelay; with writeBack, an edit whose text differs from the clamped
  // number is given that number without sending signals.
  if (!fixedDelayEdit_) return 0;
  const QString text = fixedDelayEdit_->text();
  const long value = std::clamp<long>(ParseDecimalPrefix(text.toStdString()), 0, kMaxMacroDelay);
  const QString shown = QString::number(value);
  if (writeBack && shown != text) {
    const QSignalBlocker block(fixedDelayEdit_);
    fixedDelayEdit_->setText(shown);
  }
  return static_cast<unsigned>(value);
}

void CMacroControlUI::StartRecording(MacroTimeMode mode, uint32_t hookMode) {
  // Refused without bound controls, while a recording runs, or without a selected macro.
  if (!Bind() || IsRecording() || selectedMacro_ < 0) return;
  // The edit is corrected only for a Constant recording, the mode that uses the fixed delay.
  const unsigned fixed = ReadFixedDelay(mode == MacroTimeMode::Constant);
  // The recorder starts before the hook is installed, so the first hook event finds it running.
  recorder_.Start(mode, fixed, Now());
  // Latched now: later presses on the buttons change startedByKey_ but not this recording's Escape
  // handling.
  escapeStops_ = startedByKey_;
  ShowRecordingState(true);
  LockDeviceSwitching(true);
  MacroHookBinding& hook = HookBinding();
  // Without an install function the editor still shows the recording state and locks switching,
  // but it receives no events until stopped.
  if (!hook.install) {
    Trace("no input hook: the recording takes no keyboard or mouse events");
    return;
  }
  // Set before install, so StopRecording and the destructor uninstall even when install reports
  // failure.
  hookInstalled_ = true;
  // A false result is only traced; the recording continues.
  if (!hook.install(window(), hookMode, this)) Trace("the input hook's keyboard part could not be set up");
}

void CMacroControlUI::StopRecording() {
  if (!IsRecording()) return;
  // The hook goes first so no event reaches a stopped recorder; the controls are unlocked next,
  // and the save also sends the macros to the device.
  if (hookInstalled_ && HookBinding().uninstall) HookBinding().uninstall(window());
  hookInstalled_ = false;
  recorder_.Stop();
  ShowRecordingState(false);
  LockDeviceSwitching(false);
  SaveMacro();
}

void CMacroControlUI::ShowRecordingState(bool recording) {
  // Disables the tabs, the name list and the rows while recording, so no other macro can be
  // selected or edited.
  for (const char* name : {"macro_name_tab", "macro_tab_macroaction_edit", "macro_tab_macrodelay_edit",
                           "macro_name_list"})
    if (QWidget* w = Control(name)) w->setEnabled(!recording);
  if (actionList_) actionList_->setEnabled(!recording);
  QWidget* record = Control("macro_btn_starredio");
  QWidget* stop = Control("macro_btn_stopredio");
  // The keyboard focus goes with the button that takes the other's place.
  const bool hadFocus = (record && record->hasFocus()) || (stop && stop->hasFocus());
  if (record) record->setVisible(!recording);
  if (stop) stop->setVisible(recording);
  if (QWidget* shown = recording ? stop : record; shown && hadFocus) shown->setFocus(Qt::OtherFocusReason);
  // Found among the editor's own descendants, which Control may not cover.
  if (QWidget* w = findChild<QWidget*>(QStringLiteral("macro_btn_recordmode"))) w->setEnabled(!recording);
}

// Unlocking re-enables exactly the controls this editor disabled, skipping any deleted in the
// meantime, which the QPointer entries show as null.
void CMacroControlUI::LockDeviceSwitching(bool locked) {
  if (!locked) {
    for (const QPointer<QWidget>& w : lockedSelectors_)
      if (w) w->setEnabled(true);
    lockedSelectors_.clear();
    return;
  }
  // The window's device selector, when the editor sits in one that has it.
  std::vector<QWidget*> toLock;
  // A name missing from the window gives a null entry, which the loop below skips.
  for (const char* name : {"device_select_layout", "device_select_prev", "device_select_next"})
    toLock.push_back(window()->findChild<QWidget*>(QString::fromLatin1(name)));
  // And the profile panel of the page the editor is on: a profile chosen, applied or reset during a
  // recording would rewrite the device the macro is being recorded for.
  for (QWidget* p = parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (QWidget* panel = p->findChild<QWidget*>(QStringLiteral("DeviceProfileItem"))) {
      toLock.push_back(panel);
      break;
    }
  }
  for (QWidget* w : toLock) {
    // Controls already disabled are skipped, so unlocking never enables one that was off before,
    // and a second lock records nothing new.
    if (!w || !w->isEnabled()) continue;
    w->setEnabled(false);
    lockedSelectors_.emplace_back(w);
  }
}

void CMacroControlUI::OnHookKey(HookMessage message, uint32_t wParam, const HookKeyRecord& record) {
  // Events for a page that is not shown are dropped.
  if (!IsRecording() || !isVisible()) return;
  if (escapeStops_ && record.virtualKey == kVirtualKeyEscape) {
    // The keyboard's way out of a recording begun from the keyboard; the key is not recorded.
    const bool down = wParam == kWmKeyDown || wParam == kWmSysKeyDown;
    // Deferred to the event loop so the hook's callback returns before StopRecording removes the
    // hook; the Escape release is dropped as well.
    if (down) QTimer::singleShot(0, this, [this] { StopRecording(); });
    return;
  }
  recorder_.RecordKey(message, wParam, record, Now(), rows_);
}

void CMacroControlUI::OnHookMouse(HookMessage message, uint32_t wParam, const HookMouseRecord& record) {
  if (!IsRecording() || !isVisible()) return;
  // Left default-constructed when the stop button is hidden; otherwise it holds the button's
  // screen rectangle, which the recorder also receives.
  ScreenRect stop;
  if (QWidget* b = Control("macro_btn_stopredio"); b && b->isVisible()) {
    const QPoint origin = b->mapToGlobal(QPoint(0, 0));
    stop = {origin.x(), origin.y(), b->width(), b->height()};
  }
  recorder_.RecordMouse(message, wParam, record, Now(), rows_, stop);
  // A hook that keeps the click from the button still ends the recording with it.
  if (wParam == kWmLButtonUp && stop.Contains(record.x, record.y))
    QTimer::singleShot(0, this, [this] { StopRecording(); });
}

// ---- rows

CComboEditContainerElementUI* CMacroControlUI::RowWidget(int i) const {
  // Null for any index outside the widgets, such as -1 when no row is selected.
  return i >= 0 && i < static_cast<int>(rowWidgets_.size()) ? rowWidgets_[static_cast<size_t>(i)] : nullptr;
}

// Walks up from the object until one ancestor is a row widget, so a press on a row's label or
// delay edit finds its row; -1 when none is.
int CMacroControlUI::RowIndexOf(const QObject* object) const {
  for (const QObject* o = object; o; o = o->parent()) {
    auto it = std::find(rowWidgets_.begin(), rowWidgets_.end(), o);
    if (it != rowWidgets_.end()) return static_cast<int>(it - rowWidgets_.begin());
  }
  return -1;
}

// A move row shows its Button value as the state, a key or button row ↓ or ↑. The name is the
// event's text, or its Button number when that text is empty, and the delay shows a string as
// stored or a number as digits.
void CMacroControlUI::ShowRow(CComboEditContainerElementUI* row, const Json::Value& event) {
  QLabel* state = RowState(row);
  QLabel* name = RowName(row);
  QLineEdit* delay = RowDelay(row);
  const MacroRowKind kind = MacroRowKindOf(event);
  const bool down = MacroEventIsDown(event);
  if (state) {
    if (kind == MacroRowKind::Move) {
      state->setText(QString::number(JsonInt(JsonMember(event, "Button"))));
      TakeStyle(state, this, "macro_label_text_style");
    } else {
      state->setText(down ? QStringLiteral("↓") : QStringLiteral("↑"));
      TakeStyle(state, this, down ? "macro_label_down_style" : "macro_label_up_style");
    }
  }
  if (name) {
    QString text = Text(MacroEventTextId(event));
    if (text.isEmpty()) text = QString::number(JsonInt(JsonMember(event, "Button")));
    name->setText(text);
    TakeStyle(name, this, kind == MacroRowKind::Key ? "macro_label_keyboard_style" : "macro_label_mouse_style");
  }
  if (delay) {
    // Blocked so refilling the row sends no signals from the delay edit.
    const QSignalBlocker block(delay);
    const Json::Value& d = JsonMember(event, "Delay");
    delay->setText(d.isString() ? QString::fromStdString(d.asString())
                                : QString::number(static_cast<qlonglong>(JsonInt(d))));
  }
}

QLabel* CMacroControlUI::RowState(const QWidget* row) {
  // Row parts are found by the object names MakeRow gives them.
  return row ? row->findChild<QLabel*>(QStringLiteral("text1")) : nullptr;
}
QLabel* CMacroControlUI::RowName(const QWidget* row) {
  return row ? row->findChild<QLabel*>(QStringLiteral("text2")) : nullptr;
}
QLineEdit* CMacroControlUI::RowDelay(const QWidget* row) {
  return row ? row->findChild<QLineEdit*>(QString::fromLatin1(kDelayEditName)) : nullptr;
}

QWidget* CMacroControlUI::RowTemplate() {
  // The template is built once per editor, owned by it and kept hidden. When the skin cannot be
  // loaded a bare widget is used instead; it has none of the three children, so MakeRow copies no
  // widths, styles or properties.
  if (!rowTemplate_) {
    CSkinLoader loader;
    rowTemplate_ = loader.Load(QString::fromLatin1(kRowSkin), this);
    if (!rowTemplate_) {
      TraceF("macro rows: %s cannot be built; rows are plain", kRowSkin);
      rowTemplate_ = new QWidget(this);
    }
    rowTemplate_->hide();
  }
  return rowTemplate_;
}

CComboEditContainerElementUI* CMacroControlUI::MakeRow(const Json::Value& event) {
  // Each row is a child of the action list, with a layout holding the state, name and delay taken
  // from the template.
  auto* row = new CComboEditContainerElementUI(actionList_);
  row->setObjectName(QString::fromLatin1(kRowName));
  row->SetContextMenuEnabled(false);
  row->setFixedHeight(kMacroRowHeight);
  auto* box = new QVBoxLayout(row);
  box->setContentsMargins(4, 4, 4, 0);
  const QWidget* tmpl = RowTemplate();
  auto* content = new QWidget(row);
  content->setObjectName(tmpl->objectName());
  box->addWidget(content);
  // The state and the delay keep the widths the skin gives them, at the row's two ends; the
  // name takes what is left, so the delay stays whole in a list of any width and scale.
  auto* line = new QHBoxLayout(content);
  const QWidget* stateFrom = tmpl->findChild<QLabel*>(QStringLiteral("text1"));
  const QWidget* nameFrom = tmpl->findChild<QLabel*>(QStringLiteral("text2"));
  const QWidget* delayFrom = tmpl->findChild<QLineEdit*>(QStringLiteral("delay_edit"));
  const QRect stateAt = SkinGeometry(stateFrom), nameAt = SkinGeometry(nameFrom);
  // The left margin is the state label's x in the skin. The spacing is the gap from the state's
  // right edge to the name's x: a state at x 10, width 20 (right 29) and a name at x 40 give 40 -
  // 29 - 1 = 10.
  line->setContentsMargins(stateFrom ? stateAt.x() : 0, 0, 0, 0);
  line->setSpacing(stateFrom && nameFrom ? qMax(0, nameAt.x() - stateAt.right() - 1) : 4);
  const auto copy = [content, line](const QWidget* from, QWidget* to, const QString& name, int stretch) {
    to->setParent(content);
    to->setObjectName(name);
    if (from) {
      // Stretch 0 fixes the width to the skin's; the name, with stretch 1, takes what is left.
      if (stretch == 0) to->setFixedWidth(SkinGeometry(from).width());
      to->setStyleSheet(from->styleSheet());
      // The skin's attributes; the window's own bookkeeping ("_" names, such as what it
      // scaled the template from) stays with the template.
      for (const QByteArray& p : from->dynamicPropertyNames())
        if (!p.startsWith('_')) to->setProperty(p.constData(), from->property(p.constData()));
    }
    line->addWidget(to, stretch);
  };
  copy(stateFrom, new QLabel, QStringLiteral("text1"), 0);
  auto* name = new QLabel;
  name->setMinimumWidth(0);
  copy(nameFrom, name, QStringLiteral("text2"), 1);
  auto* delay = new QLineEdit;
  copy(delayFrom, delay, QString::fromLatin1(kDelayEditName), 0);
  delay->setMaxLength(kDelayEditLength);
  delay->setFixedHeight(kDelayEditHeight);
  // Replaces the style sheet that copy took from the template; TakeStyle may replace it again with
  // the style label's own.
  delay->setStyleSheet(QString::fromLatin1(kDelayEditStyle));
  delay->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), delay));
  // The filter selects the row when its delay edit is pressed or focused.
  delay->installEventFilter(this);
  TakeStyle(delay, this, "macro_label_text_style");
  connect(delay, &QLineEdit::textEdited, this, [this, delay](const QString& text) {
    // The index is looked up at edit time, because rows move after the edit is built; the raw text
    // is stored in the event.
    const int i = RowIndexOf(delay);
    // The edit's text is the delay; it is normalised when the macro is saved.
    if (i >= 0) rows_.SetDelayQuietly(i, Json::Value(text.toStdString()));
  });
  // Pressing the row selects its event in eventFilter.
  row->installEventFilter(this);
  ShowRow(row, event);
  return row;
}

void CMacroControlUI::RebuildRows() {
  // Deleting each widget also takes it out of the list's layout; then one widget is built per
  // event, in order.
  for (CComboEditContainerElementUI* row : rowWidgets_) delete row;
  rowWidgets_.clear();
  if (!actionList_) return;
  auto* box = qobject_cast<QBoxLayout*>(actionList_->layout());
  for (int i = 0; i < rows_.Count(); ++i) {
    CComboEditContainerElementUI* row = MakeRow(rows_.Event(i));
    // Without a box layout the rows are only children of the list and are not laid out.
    if (box) box->insertWidget(i, row);
    row->show();
    rowWidgets_.push_back(row);
  }
}

// Applies one change of rows_ to rowWidgets_, which must keep the same count and order as the
// events, then gives the highlight style to the selected row alone.
void CMacroControlUI::OnRowsChanged(const MacroListChange& change) {
  // Binding here lets a change that arrives before any other call still find the list.
  if (!actionList_) Bind();
  if (!actionList_) return;
  auto* box = qobject_cast<QBoxLayout*>(actionList_->layout());
  switch (change.kind) {
    case MacroListChange::Reset:
      RebuildRows();
      break;
    case MacroListChange::Inserted: {
      CComboEditContainerElementUI* row = MakeRow(rows_.Event(change.row));
      if (box) box->insertWidget(change.row, row);
      row->show();
      // Inserted at the index the event list reports, keeping the widgets aligned with the events.
      rowWidgets_.insert(rowWidgets_.begin() + change.row, row);
      break;
    }
    case MacroListChange::Removed:
      delete rowWidgets_[static_cast<size_t>(change.row)];
      rowWidgets_.erase(rowWidgets_.begin() + change.row);
      break;
    case MacroListChange::Moved: {
      // Taken out at change.row and put back at change.to, in the vector and in the layout alike:
      // moving row 4 to 0 shifts rows 0-3 down by one.
      CComboEditContainerElementUI* row = rowWidgets_[static_cast<size_t>(change.row)];
      rowWidgets_.erase(rowWidgets_.begin() + change.row);
      rowWidgets_.insert(rowWidgets_.begin() + change.to, row);
      if (box) {
        box->removeWidget(row);
        box->insertWidget(change.to, row);
      }
      break;
    }
    case MacroListChange::DelayChanged:
      // Only the row's texts are refreshed; the widget stays.
      ShowRow(rowWidgets_[static_cast<size_t>(change.row)], rows_.Event(change.row));
      break;
    case MacroListChange::Selected:
      break;
  }
  const int selected = rows_.Selected();
  for (size_t i = 0; i < rowWidgets_.size(); ++i) {
    const bool on = static_cast<int>(i) == selected;
    // Widgets already in the right state are left alone, so a style sheet changes only when the
    // selection does; the highlight replaces the row's style sheet, and deselecting clears it.
    if (rowWidgets_[i]->IsSelected() == on) continue;
    rowWidgets_[i]->SetSelected(on);
    rowWidgets_[i]->setStyleSheet(on ? QString::fromLatin1(kSelectedRowStyle) : QString());
  }
  // Scrolling waits kMacroScrollDelayMs instead of running now, so the layout has had that time to
  // place an inserted row.
  if (change.kind == MacroListChange::Selected || change.kind == MacroListChange::Inserted)
    QTimer::singleShot(kMacroScrollDelayMs, this, [this] { ScrollToSelection(); });
}

void CMacroControlUI::ScrollToSelection() {
  // Does nothing without a selected row or a scroll area.
  if (CComboEditContainerElementUI* row = RowWidget(rows_.Selected()); row && actionScroll_)
    actionScroll_->ensureWidgetVisible(row, 0, 0);
}

int CMacroControlUI::ReadDistance(const char* editName) {
  // Returns 0 without the edit. Otherwise the parsed value is clamped to 0..kMaxMoveDistance and
  // written back without signals whenever it differs from the text, so text above the limit is
  // shown as the limit.
  auto* edit = qobject_cast<QLineEdit*>(Control(editName));
  if (!edit) return 0;
  const long value = std::clamp<long>(ParseDecimalPrefix(edit->text().toStdString()), 0, kMaxMoveDistance);
  // A move is one byte on the device: the edit shows what will be played.
  if (QString::number(value) != edit->text()) {
    const QSignalBlocker block(edit);
    edit->setText(QString::number(value));
  }
  return static_cast<int>(value);
}

void CMacroControlUI::InsertMove(CMacroEventList::MoveDirection direction, const char* editName) {
  // Needs a selection and no recording; the fixed delay is read without rewriting its edit, and
  // the macro is saved at once when the insert succeeds.
  if (selectedMacro_ < 0 || IsRecording()) return;
  if (rows_.InsertMouseMove(direction, ReadDistance(editName), ReadFixedDelay(false))) SaveMacro();
}

void CMacroControlUI::OnMenuCommand(const QString& item) {
  // Record items are handled before the selection check below, because StartRecording makes its
  // own checks.
  for (const RecordItem& r : kRecordItems) {
    if (item != QLatin1String(r.name)) continue;
    MacroTimeMode mode = r.mode;
    // The checkbox turns Record into Constant; Constant and Ignore stay as they are.
    if (mode == MacroTimeMode::Record && checkTime_ && checkTime_->isChecked()) mode = MacroTimeMode::Constant;
    StartRecording(mode, r.hookMode);
    return;
  }
  if (selectedMacro_ < 0 || IsRecording()) return;
  for (const ButtonItem& b : kMenuButtons) {
    const QString prefix = QLatin1String(b.name) + QLatin1Char('_');
    if (!item.startsWith(prefix)) continue;
    const QString act = item.mid(prefix.size());
    CMacroEventList::ButtonAction action;
    if (act == QStringLiteral("down")) action = CMacroEventList::ButtonAction::Down;
    else if (act == QStringLiteral("up")) action = CMacroEventList::ButtonAction::Up;
    else if (act == QStringLiteral("click")) action = CMacroEventList::ButtonAction::Click;
    else return;
    if (rows_.InsertMouseButton(b.button, action, ReadFixedDelay(false))) SaveMacro();
    return;
  }
  TraceF("macro menu item without action: %s", qUtf8Printable(item));
}

void CMacroControlUI::PopupMenu(const QString& file, const QPoint& at) {
  // Each chosen item goes to OnMenuCommand by name; the menu deletes itself once closed.
  QMenu* menu = BuildSkinMenu(file, this, [this](const MenuItemRecord& item) { OnMenuCommand(item.name); });
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  PopupSkinMenu(menu, at, kMenuAlignLeft | kMenuAlignTop);
}

bool CMacroControlUI::eventFilter(QObject* watched, QEvent* event) {
  // One filter serves the rename edit, both record buttons, the action list and every row and
  // delay edit; only Escape in the rename edit and context menus on the list are consumed.
  if (watched == nameEdit_) {
    if (event->type() == QEvent::FocusOut) {
      CommitRename();
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // The edit is hidden before the focus leaves, so the FocusOut that follows finds it hidden
      // and CommitRename renames nothing.
      nameEdit_->hide();
      return true;
    }
    return false;
  }
  if (watched->objectName() == QLatin1StringView("macro_btn_starredio") ||
      watched->objectName() == QLatin1StringView("macro_btn_recordmode")) {
    // A mouse press marks a mouse start; Space, Return, Enter or Select marks a key start, which
    // StartRecording copies into escapeStops_.
    if (event->type() == QEvent::MouseButtonPress) startedByKey_ = false;
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)
        startedByKey_ = true;
    }
    return false;
  }
  if (watched == actionList_ && event->type() == QEvent::ContextMenu) {
    if (selectedMacro_ >= 0 && !IsRecording())
      PopupMenu(QString::fromLatin1(kMacroActionMenu), static_cast<QContextMenuEvent*>(event)->globalPos());
    // Consumed even when no menu opens.
    return true;
  }
  // Any other watched object is part of a row: pressing or focusing it selects that row, except
  // while recording.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
    const int i = RowIndexOf(watched);
    if (i >= 0 && !IsRecording()) rows_.Select(i);
  }
  return false;
}

// ---- notifications

bool CMacroControlUI::HandleNotify(const TNotifyUI& msg) {
  // Returns whether a notification is handled: click names map to actions, and the name list and
  // fixed delay edit answer their own types.
  if (!Bind()) return false;
  const QString name = msg.SenderName();
  if (msg.sType == QStringLiteral("click")) {
    using Move = CMacroEventList::MoveKind;
    using Dir = CMacroEventList::MoveDirection;
    if (name == QStringLiteral("macro_btn_name_add")) NewMacro();
    else if (name == QStringLiteral("macro_btn_name_sub")) DeleteMacro();
    else if (name == QStringLiteral("macro_btn_name_edit")) {
      if (nameEdit_ && !nameEdit_->isHidden()) CommitRename();
      else BeginRename();
    } else if (name == QStringLiteral("macro_btn_save")) SaveMacro();
    else if (name == QStringLiteral("macro_btn_cancel")) ReloadMacro();
    else if (name == QStringLiteral("macro_btn_import")) ImportMacro();
    else if (name == QStringLiteral("macro_btn_export")) ExportMacro();
    else if (name == QStringLiteral("macro_btn_up")) rows_.MoveSelected(Move::Up);
    else if (name == QStringLiteral("macro_btn_down")) rows_.MoveSelected(Move::Down);
    else if (name == QStringLiteral("macro_btn_uptop")) rows_.MoveSelected(Move::Top);
    else if (name == QStringLiteral("macro_btn_downbottom")) rows_.MoveSelected(Move::Bottom);
    else if (name == QStringLiteral("macro_btn_delete") || name == QStringLiteral("macro_btn_deleteall")) {
      // Refused while recording, but still reported as handled.
      if (IsRecording()) return true;
      if (name == QStringLiteral("macro_btn_delete")) rows_.RemoveSelected();
      else rows_.Clear();
      // The rows are removed without writing the macro file; the used macros and assignments are
      // then sent to the device.
      DownloadMacros(true);
    } else if (name == QStringLiteral("macro_btn_starredio")) {
      const bool constant = checkTime_ && checkTime_->isChecked();
      // The record button uses kHookModeMacro; the record-mode menu offers the other hook modes.
      StartRecording(constant ? MacroTimeMode::Constant : MacroTimeMode::Record, kHookModeMacro);
    } else if (name == QStringLiteral("macro_btn_stopredio")) StopRecording();
    else if (name == QStringLiteral("macro_btn_recordmode")) {
      // The menu opens at the button's bottom-left corner.
      if (selectedMacro_ >= 0 && !IsRecording() && msg.pSender)
        PopupMenu(QString::fromLatin1(kMacroRecordMenu), msg.pSender->mapToGlobal(QPoint(0, msg.pSender->height())));
    } else if (name == QStringLiteral("macro_inset_moveleftkey_btn")) InsertMove(Dir::Left, "mouse_x_left_edit");
    else if (name == QStringLiteral("macro_inset_moverightkey_btn")) InsertMove(Dir::Right, "mouse_x_right_edit");
    else if (name == QStringLiteral("macro_inset_moveupkey_btn")) InsertMove(Dir::Up, "mouse_y_up_edit");
    else if (name == QStringLiteral("macro_inset_movedownkey_btn")) InsertMove(Dir::Down, "mouse_y_down_edit");
    else return false;
    return true;
  }
  if (name == QStringLiteral("macro_name_list")) {
    if (msg.sType == QStringLiteral("itemselect") || msg.sType == QStringLiteral("itemclick")) {
      // Selects only when the row changes, so clicking the selected macro keeps unsaved row edits.
      if (!IsRecording() && nameList_->currentRow() != selectedMacro_) SelectMacro(nameList_->currentRow());
    }
    return true;
  }
  if (name == QStringLiteral("macro_fixed_time_edit")) {
    // Losing focus writes the clamped delay back into the edit.
    if (msg.sType == QStringLiteral("killfocus")) ReadFixedDelay(true);
    return true;
  }
  // The rename edit, the rows and their delay edits are followed by the editor itself.
  return name.startsWith(QStringLiteral("macro_"));
}

void RegisterMacroControl() {
  // A skin control of type "MacroControl" is then created as a CMacroControlUI with the given
  // parent.
  CControlRegistry::Instance().RegisterControl(QStringLiteral("MacroControl"), QStringLiteral("MacroControl"),
                                               [](QWidget* parent) { return new CMacroControlUI(parent); });
}

// Clicks on "macro_btn_" and "macro_inset_" senders, and other notifications of "macro_" senders,
// go to the editor containing the sender; a sender outside any editor is reported as unhandled.
void RegisterMacroRoutes(CNotifyRoutes& routes) {
  constexpr char kFeature[] = "macro editor";
  auto toEditor = [](const TNotifyUI& msg) {
    CMacroControlUI* editor = EditorOf(msg);
    return editor && editor->HandleNotify(msg);
  };
  routes.AddPrefix(CNotifyRoutes::Kind::Click, QStringLiteral("macro_btn_"), kFeature, toEditor);
  routes.AddPrefix(CNotifyRoutes::Kind::Click, QStringLiteral("macro_inset_"), kFeature, toEditor);
  routes.AddPrefix(CNotifyRoutes::Kind::Other, QStringLiteral("macro_"), kFeature, toEditor);
}

}  // namespace kalven

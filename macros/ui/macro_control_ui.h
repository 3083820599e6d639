#pragma once
// The macro editor of the keyboard and mouse pages: the page's macro library on the left, the
// selected macro's event rows with their delays in the middle, recording, mouse actions, row
// moves and the save and cancel buttons on the right. Its controls come from the skin
// sub-layout "XML/CustomControlXML/MacroControl.ui", whose root is this class. The rows and
// the recording rules are CMacroEventList's and CMacroRecorder's; this widget shows them,
// keeps the library files and downloads the macros to the page's device after a change.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "macros/hook_records.h"
#include "macros/macro_recorder.h"
#include "shell/notify.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;

namespace kalven {

class CComboEditContainerElementUI;
class CKestrovaDeviceModel;
class CNotifyRoutes;

// How recording reaches the input hook: `install` starts reporting the window's input to the
// sink in `mode` (false when the keyboard part could not be set up); `uninstall` stops it.
struct MacroHookBinding {
  std::function<bool(QWidget* window, uint32_t mode, IHookRecordSink* sink)> install;
  std::function<void(QWidget* window)> uninstall;
};
// One binding for the process, as there is one hook.
void SetMacroHookBinding(MacroHookBinding binding);

inline constexpr int kMacroRowHeight = 30;
inline constexpr int kMacroScrollDelayMs = 50;
inline constexpr const char* kMacroActionMenu = "macro_menu.xml";
inline constexpr const char* kMacroRecordMenu = "macro_record_menu.xml";

class CMacroControlUI : public QWidget, public IHookRecordSink {
  Q_OBJECT
 public:
  explicit CMacroControlUI(QWidget* parent = nullptr);
  ~CMacroControlUI() override;

  // The device whose library and macros the editor keeps; by default the model of the page
  // the editor sits in.
  void SetDevice(CKestrovaDeviceModel* device);
  CKestrovaDeviceModel* Device() const;
  std::filesystem::path Folder() const;
  void SetMessageDpi(int dpi) { messageDpi_ = dpi; }
  // The tick source of recorded delays (ms).
  void SetClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }

  // Reads the library into the macro list; the selected macro stays selected when it is there.
  void LoadMacroList();
  int MacroCount() const;
  int SelectedMacro() const { return selectedMacro_; }
  QString MacroName(int index) const;
  void SelectMacro(int index);

  // The editor's commands.
  QString NewMacro();
  void DeleteMacro();
  void RenameMacro();
  // False when nothing was written (limit, no macro, write failure).
  bool SaveMacro();
  void ReloadMacro();
  void ImportMacro();
  void ExportMacro();
  void StartRecording(MacroTimeMode mode, uint32_t hookMode);
  void StopRecording();
  bool IsRecording() const { return recorder_.Recording(); }
  // A menu item of the action menu or the recording menu.
  void OnMenuCommand(const QString& item);

  CMacroEventList& Rows() { return rows_; }
  const CMacroEventList& Rows() const { return rows_; }
  // The widget of row i and its children: the state label "text1", the name label "text2"
  // and the delay edit "macro_delay".
  CComboEditContainerElementUI* RowWidget(int i) const;
  static QLabel* RowState(const QWidget* row);
  static QLabel* RowName(const QWidget* row);
  static QLineEdit* RowDelay(const QWidget* row);

  // A notification of one of the editor's controls; true when it was the editor's.
  bool HandleNotify(const TNotifyUI& msg);

  void OnHookKey(HookMessage message, uint32_t wParam, const HookKeyRecord& record) override;
  void OnHookMouse(HookMessage message, uint32_t wParam, const HookMouseRecord& record) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Bind();
  QWidget* Control(const char* name) const;
  void OnRowsChanged(const MacroListChange& change);
  CComboEditContainerElementUI* MakeRow(const Json::Value& event);
  // The row layout from the skin, built once: rows copy it instead of loading the skin file
  // each (a recording may add thousands).
  QWidget* RowTemplate();
  void ShowRow(CComboEditContainerElementUI* row, const Json::Value& event);
  void RebuildRows();
  int RowIndexOf(const QObject* object) const;
  void ScrollToSelection();
  void ShowMacroPanels(bool shown);
  void ShowRecordingState(bool recording);
  void LockDeviceSwitching(bool locked);
  void BeginRename();
  void CommitRename();
  unsigned ReadFixedDelay(bool writeBack);
  int ReadDistance(const char* editName);
  void InsertMove(CMacroEventList::MoveDirection direction, const char* editName);
  void PopupMenu(const QString& file, const QPoint& at);
  void DownloadMacros(bool withAssignments);
  QString Text(const std::string& id) const;
  uint32_t Now() const;

  CMacroEventList rows_;
  CMacroRecorder recorder_;
  std::vector<CComboEditContainerElementUI*> rowWidgets_;
  CKestrovaDeviceModel* device_ = nullptr;
  bool deviceSet_ = false;
  std::filesystem::path loadedFolder_;
  int selectedMacro_ = -1;
  int messageDpi_ = 96;
  std::function<uint32_t()> clock_;
  bool bound_ = false;
  bool hookInstalled_ = false;
  // Whether the Record button (or the button of the recording menu) was last pressed from the
  // keyboard, and whether the running recording was started so: such a recording ends with
  // Escape, which it does not record. Started with the mouse, it records Escape like any key
  // and ends with a click on Stop.
  bool startedByKey_ = false;
  bool escapeStops_ = false;
  QListWidget* nameList_ = nullptr;
  QWidget* actionList_ = nullptr;
  QScrollArea* actionScroll_ = nullptr;
  QWidget* rowTemplate_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QLineEdit* fixedDelayEdit_ = nullptr;
  QAbstractButton* checkTime_ = nullptr;
  std::vector<QPointer<QWidget>> lockedSelectors_;
};

// Puts CMacroControlUI behind the skin tag "MacroControl".
void RegisterMacroControl();
// "macro_btn_" and "macro_inset_" clicks and the other notifications of "macro_" controls go
// to the editor the sender sits in.
void RegisterMacroRoutes(CNotifyRoutes& routes);

}  // namespace kalven

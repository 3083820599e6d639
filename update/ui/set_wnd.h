#pragma once
// The settings window: the interface language and the update list. Opening it starts one
// update check on a thread of its own; the answers fill the list as they arrive.
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <vector>

#include "shell/skin_window.h"
#include "update/update_check.h"

class QTimer;

namespace kalven {

class CUpdateInfoListItemUI;

class CSetWnd : public CSkinWindow {
  Q_OBJECT
 public:
  static constexpr int kWidth = 630;
  static constexpr int kHeight = 500;
  static constexpr int kItemHeight = 50;
  // Offsets of the window from the main window's top-right corner when opened by "setbtn".
  static constexpr int kAnchorRight = 30;
  static constexpr int kAnchorTop = 60;

  explicit CSetWnd(QWidget* parent = nullptr);
  ~CSetWnd() override;

  // Given before Create.
  void SetLanguageIndex(int index) { languageIndex_ = index; }
  // Only targets with a known version are listed.
  void SetUpdateTargets(std::vector<UpdateTarget> targets);
  void SetUpdateServer(UpdateServer server) { server_ = std::move(server); }
  // Defaults: UserDataRoot()/updatetime.config and UpdateDownloadFolder().
  void SetDateFile(std::filesystem::path file) { dateFile_ = std::move(file); }
  void SetDownloadFolder(std::filesystem::path folder) { downloadFolder_ = std::move(folder); }
  // Called with the index the user chose; the owner applies the language.
  void SetLanguageHandler(std::function<void(int)> handler) { languageHandler_ = std::move(handler); }

  // Accepts 48, 72, 96, 120, 144, 168 or 192; any other value is traced and 96 is used.
  void SetWndDPI(int dpi);
  // Right edge kAnchorRight and top kAnchorTop scaled pixels inside the main window's corner.
  void PlaceBeside(const QWidget* mainWindow);

  // The upgrade-status message of the outside upgrader, for the item being updated.
  void OnUpgradeStatus(int wParam, int lParam);
  // A language was applied: the texts of our own follow.
  void OnLanguageApplied(int index);

  // Closing is refused while an item is busy (any state but 1, 2, 7 or 8).
  bool CanClose() const;
  // "closebtn", "laterbtn": stops the check and closes, unless an item is busy.
  bool RequestClose();
  void StopThreads();

  int LanguageIndex() const { return languageIndex_; }
  int OverallStatus() const { return status_; }
  QString LastCheckDate() const { return lastDate_; }
  bool CheckRunning() const { return check_.Running(); }
  bool CheckDone() const { return checkDone_; }
  const std::vector<QPointer<CUpdateInfoListItemUI>>& Items() const { return items_; }
  const std::vector<UpdateAnswer>& Answers() const { return answers_; }

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window as its close button does: not while an item is being updated.
  void OnEscape() override { RequestClose(); }

 private:
  void FillLanguageList();
  void StartCheck();
  void ShowItem(size_t index, const UpdateAnswer& answer, const QString& date);
  void FinishCheck(int unreachable);
  void ShowStatus(int status);
  void ShowUpdateButton(bool shown);
  void OnTickChanged();
  void ConfirmUpdate();
  CUpdateInfoListItemUI* ItemBeingUpdated(size_t* index) const;
  // An outside upgrader has reported on a ticked item since the update was started.
  bool UpgraderReported() const;

  int languageIndex_ = 0;
  int status_ = kUpdateStatusChecking;
  bool checkDone_ = false;
  std::vector<UpdateTarget> targets_;
  std::vector<UpdateAnswer> answers_;
  std::vector<QPointer<CUpdateInfoListItemUI>> items_;
  UpdateServer server_;
  std::filesystem::path dateFile_, downloadFolder_;
  QString lastDate_;
  std::function<void(int)> languageHandler_;
  CUpdateCheckThread check_;
  QPointer<QWidget> list_, statusText_, statusRing_, statusImage_, updateButton_, languageList_;
  QTimer* ringTimer_ = nullptr;
};

}  // namespace kalven

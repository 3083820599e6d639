#pragma once
// The recoil pattern editor of the mouse page: four guns of thirty shots, each shot stored in
// the gun's pattern file as soon as one of its edits loses the focus; reset from the default
// files, import and export of pattern files, and the save that writes all four to the mouse.
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>

#include "mouse/recoil_pattern.h"
#include "shell/notify.h"

class QAbstractButton;
class QLineEdit;
class QLabel;
class QStackedWidget;

namespace kalven {

class CShootControlUI : public QWidget {
  Q_OBJECT
 public:
  explicit CShootControlUI(QWidget* parent = nullptr);

  // Writes the four patterns to the mouse; answers 0 when written, -1 when not.
  using SaveHandler = std::function<int()>;

  // Takes the folders, finds the controls, restores every unreadable pattern from its default
  // and shows gun 0, shot 0.
  void Setup(const std::filesystem::path& folder, const std::filesystem::path& defaults);
  void SetSaveHandler(SaveHandler handler) { save_ = std::move(handler); }

  void SelectGun(int gun);
  void SelectShot(int shot);
  void ShowShot();
  // Stores the shot the controls show into the current gun's file; false when the file is no
  // pattern (then nothing is written).
  bool StoreShot();
  bool ResetGun();
  // Copies a pattern file over the current gun's; a file that is no recoil pattern is refused.
  bool Import(const std::filesystem::path& path);
  bool Export(const std::filesystem::path& path);
  int Save();

  // A notification of one of the editor's controls; true when handled.
  bool HandleNotify(const TNotifyUI& msg);

  int CurrentGun() const { return gun_; }
  int CurrentShot() const { return shot_; }
  std::filesystem::path PatternPath(int gun) const { return RecoilPatternPath(folder_, gun); }

 private:
  void ShowDirectionTexts();
  QAbstractButton* Button(const QString& name) const;

  std::filesystem::path folder_;
  std::filesystem::path defaults_;
  int gun_ = 0;
  int shot_ = 0;
  SaveHandler save_;
  QPointer<QAbstractButton> xCheck_, yCheck_;
  QPointer<QLineEdit> xEdit_, yEdit_, delayEdit_;
  QPointer<QLabel> index_;
  QPointer<QStackedWidget> images_;
};

// Registers the editor under its skin tag.
void RegisterMouseControls();

}  // namespace kalven

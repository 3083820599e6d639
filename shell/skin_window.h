#pragma once
// Base of every window: a frameless top-level widget whose content is built from a skin
// file, with control lookup by name, notifications, window timers, a modal loop and a
// DPI scale (96, 144 or 192 → factor 1.0, 1.5 or 2.0 of the skin's geometry and fonts).
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

#include "shell/notify.h"
#include "shell/skin_loader.h"

class QEventLoop;
class QTimer;

namespace kalven {

// Scales a built skin: geometry of freely placed controls, fixed and minimum/maximum
// sizes, layout margins and spacing, and font sizes. The skin's own values are kept on
// the first call, so scaling again is from the original and never compounds. Controls
// added to a scaled window later (pages, tabs, rows) are scaled as they are added.
void ApplyDpiScale(QWidget* root, int dpi);
bool IsSupportedDpi(int dpi);
// The geometry the skin gave w, before any DPI scale. A control the code builds in the place
// of a skin control, or after the model of one, takes this geometry: once in a scaled window
// it is scaled like the rest, and only once.
QRect SkinGeometry(const QWidget* w);
// The skin's style sheet with its relative url(...) paths made absolute and its pixel
// sizes multiplied by scale.
QString LoadSkinStyleSheet(const QString& file = QStringLiteral("style.qss"), double scale = 1.0);

class CSkinWindow : public QWidget {
  Q_OBJECT
 public:
  CSkinWindow(const QString& windowClassName, const QString& skinFile, QWidget* parent = nullptr);
  ~CSkinWindow() override;

  QString GetWindowClassName() const { return className_; }
  QString GetSkinFile() const { return skinFile_; }
  // Builds the skin into the window, connects its controls, resolves its texts and runs
  // InitWindow and the "windowinit" notification. False when the skin cannot be built.
  bool Create();
  QWidget* Root() const { return root_; }

  QWidget* FindControl(const QString& name) const { return FindControlByName(root_, name); }
  template <class T>
  T* FindControl(const QString& name) const { return FindControlAs<T>(root_, name); }

  void SetTimer(int id, int ms, bool singleShot = false);
  void KillTimer(int id);
  bool IsTimerActive(int id) const;

  void SetDPI(int dpi);
  int GetDPI() const { return dpi_; }
  int Scale(int value) const { return value * dpi_ / 96; }

  void CenterWindow();
  // Runs the window modally; the result is what Close was given.
  int ShowModal();
  void Close(int result = 0);

  // Sends a notification to this window as if a control had raised it.
  void SendNotify(QWidget* sender, const QString& type, const QVariant& wParam = {}, const QVariant& lParam = {});

 protected:
  virtual void InitWindow() {}
  virtual void Notify(const TNotifyUI& msg);
  // The builder callback: tags this window creates itself (nullptr: not mine).
  virtual QWidget* CreateControl(const QString& tag, QWidget* parent);
  virtual void OnTimer(int id) { (void)id; }
  virtual void OnFinalMessage() {}
  // Escape pressed in the window and taken by none of its controls: a modal window closes as
  // its cancel would.
  virtual void OnEscape();

  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QString className_, skinFile_;
  QPointer<QWidget> root_;
  std::map<int, QTimer*> timers_;
  int dpi_ = 96;
  QSize baseSize_;
  QEventLoop* modalLoop_ = nullptr;
  int modalResult_ = 0;
};

}  // namespace kalven

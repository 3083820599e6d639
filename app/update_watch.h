#pragma once
// One quiet update check a while after the program starts, when an update server is set and
// the user keeps the update notification on: what the settings window would offer is told to
// the desktop, so a program living in the tray still hears of it.
#include <QObject>
#include <QStringList>

#include <memory>

#include "update/update_check.h"

namespace kalven {

class CDesktopNotifier;
class CMainWnd;

class CUpdateWatch : public QObject {
  Q_OBJECT
 public:
  // Long enough for the products to have been read, so their versions are known.
  static constexpr int kFirstCheckDelayMs = 60000;

  CUpdateWatch(CMainWnd& window, CDesktopNotifier& notifier, QObject* parent = nullptr);
  ~CUpdateWatch() override;

  // Arms the one check; nothing happens without a server or with the notification switched off.
  void Start(int delayMs = kFirstCheckDelayMs);
  // The check ran to its end (whatever it found).
  bool Done() const { return done_; }

 private:
  void Check();

  CMainWnd& window_;
  CDesktopNotifier& notifier_;
  std::unique_ptr<CUpdateCheckThread> check_;
  QStringList offered_;
  bool done_ = false;
};

}  // namespace kalven

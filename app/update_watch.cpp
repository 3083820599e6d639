/*
 * Runs the one quiet update check, from a timer to a desktop notice. Start arms a single-shot
 * timer. Check collects the targets whose version is known and hands them to a CUpdateCheckThread.
 * The thread's two callbacks come back to the watch through queued calls: each offered answer adds
 * a shown name to offered_, and the end callback sets done_ and gives the whole list to the
 * notifier. Every queued lambda checks its QPointer again before it touches the watch.
 */
#include "app/update_watch.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "app/settings_feature.h"
#include "platform/folders.h"
#include "platform/trace.h"

namespace kalven {

CUpdateWatch::CUpdateWatch(CMainWnd& window, CDesktopNotifier& notifier, QObject* parent)
    : QObject(parent), window_(window), notifier_(notifier) {}

CUpdateWatch::~CUpdateWatch() {
  // The sinks are closed by the stop; the thread never calls into a gone watch.
  if (check_) check_->Stop(std::chrono::milliseconds(500));
}

void CUpdateWatch::Start(int delayMs) {
  // The watch is the timer's context, so a watch destroyed before the delay runs out never reaches
  // Check.
  QTimer::singleShot(delayMs, this, [this] { Check(); });
}

void CUpdateWatch::Check() {
  if (!ReadNoticeSettings().On(NoticeKind::Update)) return;
  const UpdateServer server = ConfiguredUpdateServer();
  // No server set: no question leaves the machine.
  if (server.baseUrl.empty()) return;
  std::vector<UpdateTarget> targets;
  // Only what the settings window would list: the products connected now and the program.
  for (UpdateTarget& t : CollectUpdateTargets(window_))
    if (t.currentVersion != 0) targets.push_back(std::move(t));
  // With nothing to compare, no thread is made and done_ stays false.
  if (targets.empty()) return;
  check_ = std::make_unique<CUpdateCheckThread>();
  QPointer<CUpdateWatch> self(this);
  const bool started = check_->Start(
      std::move(targets), server, UserDataRoot() / "updatetime.config", UpdateDownloadFolder(),
      [self](size_t, const UpdateAnswer& answer, const std::string&) {
        if (!IsOfferedState(answer.state)) return;
        // The program's own item is shown under its display name, and each product under its own
        // name.
        const QString name = QString::fromStdString(answer.name == kApplicationItemName ? std::string(kApplicationShownName)
                                                                                         : answer.name);
        // The answer comes in on the check thread; the queued call runs the append on the watch's
        // thread, so offered_ is only changed there.
        QMetaObject::invokeMethod(
            self.data(), [self, name] {
              if (self) self->offered_ << name;
            },
            Qt::QueuedConnection);
      },
      [self](int) {
        QMetaObject::invokeMethod(
            self.data(), [self] {
              if (!self) return;
              // done_ is set whatever was found, and the notifier gets the list even when it is
              // empty.
              self->done_ = true;
              self->notifier_.NotifyUpdateAvailable(self->offered_);
            },
            Qt::QueuedConnection);
      });
  // A failed start is only traced, so Done stays false.
  if (!started) Trace("the update check at start did not begin");
}

}  // namespace kalven

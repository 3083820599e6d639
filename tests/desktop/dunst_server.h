#pragma once
// A real notification server for the tests: Debian's dunst on a private Xvfb display, on the
// session bus the test runs under (dbus-run-session). dunst prints each notification it shows
// (-print); the server reads those records as they come.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "tests/support/event_wait.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kalven {

// One notification as dunst printed it: its fields by name (appname, summary, body, icon,
// desktop_entry, category, urgency, id).
using PrintedNotice = std::map<QString, QString>;

class DunstServer {
 public:
  // Starts Xvfb on a display it picks itself and dunst on it; Ready() tells whether both run
  // and dunst owns the notification service.
  DunstServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const int writeEnd = fds[1];
    // Xvfb writes the display number it took to the descriptor given with -displayfd.
    xvfb_.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, 3); });
    xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                         QStringLiteral("tcp")});
    ::close(writeEnd);
    QByteArray number;
    if (xvfb_.waitForStarted(5000)) {
      char c = 0;
      // The number ends with a line break; a closed pipe means Xvfb did not start.
      while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    }
    ::close(fds[0]);
    if (number.isEmpty()) return;
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    dunst_.setProcessEnvironment(env);
    // Line-buffered, so that each record arrives as it is printed.
    dunst_.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("dunst"), QStringLiteral("-print")});
    if (!dunst_.waitForStarted(5000)) return;
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    ready_ = names && RunEventsUntil(
                          [&] {
                            return dunst_.state() == QProcess::Running &&
                                   names->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
                          },
                          10000);
  }
  ~DunstServer() {
    for (QProcess* p : {&dunst_, &xvfb_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(1000);
      }
    }
  }

  bool Ready() const { return ready_; }
  QString Display() const { return display_; }
  QString Errors() { return QString::fromUtf8(dunst_.readAllStandardError()); }

  // Every notification printed so far, in order.
  const std::vector<PrintedNotice>& Printed() {
    Take();
    return printed_;
  }
  // Waits for the notification after the first `seen` ones; null after timeoutMs.
  std::optional<PrintedNotice> WaitForNext(size_t seen, int timeoutMs = 10000) {
    if (!RunEventsUntil([&] { return Printed().size() > seen; }, timeoutMs)) return std::nullopt;
    return printed_[seen];
  }

 private:
  void Take() {
    buffer_ += QString::fromUtf8(dunst_.readAllStandardOutput());
    // A record is "{" ... "}" on lines of their own, each field "\tname: value".
    static const QRegularExpression field(QStringLiteral("^\\t([a-z_]+): (.*)$"));
    for (;;) {
      const qsizetype open = buffer_.indexOf(QStringLiteral("{\n"));
      const qsizetype close = buffer_.indexOf(QStringLiteral("\n}\n"), open);
      if (open < 0 || close < 0) return;
      PrintedNotice notice;
      for (const QString& line : buffer_.mid(open + 2, close - open - 2).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = field.match(line);
        if (!m.hasMatch()) continue;
        QString value = m.captured(2);
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
          value = value.mid(1, value.size() - 2);
        notice.emplace(m.captured(1), value);
      }
      printed_.push_back(std::move(notice));
      buffer_.remove(0, close + 3);
    }
  }

  QProcess xvfb_;
  QProcess dunst_;
  QString display_;
  QString buffer_;
  std::vector<PrintedNotice> printed_;
  bool ready_ = false;
};

}  // namespace kalven

#pragma once
// Waiting on another process from a test without an event loop: polling a condition, and
// counting what the process wrote to a file.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

namespace kalven::testing {

// True once `cond` holds, false when `timeoutMs` passed first; looks every 20 ms.
inline bool PollUntil(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QThread::msleep(20);
  }
  return true;
}

// How often `text` occurs in `file` (0 for a file that cannot be read).
inline int CountInFile(const QString& file, const char* text) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(f.readAll().count(QByteArray(text)));
}

}  // namespace kalven::testing

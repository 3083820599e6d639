#pragma once
// The window tests wait for what the event loop and the device threads bring about.
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace kalven {

// Runs the event loop until cond holds; false when timeoutMs passed first.
inline bool RunEventsUntil(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace kalven

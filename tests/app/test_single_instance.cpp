// The real program, started twice on one private session bus with an empty virtual HID root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include "tests/support/process_wait.h"

#include <unistd.h>

namespace {

// Both helpers forward to the shared test support, so the test body reads as conditions and
// counts; how often the condition is polled and how the trace file is read is up to those helpers.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) { return kalven::testing::PollUntil(cond, timeoutMs); }
int CountLines(const QString& file, const char* text) { return kalven::testing::CountInFile(file, text); }

TEST(SingleInstance, SecondStartBringsTheFirstToFrontAndEndsWithZero) {
  // The single-instance check needs a session bus that both processes share, so without an address
  // the test stops here instead of failing later with an unclear message.
  ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kalven-instance-" + std::to_string(::getpid()));
  // Leftovers from an earlier run with the same id are cleared, so old trace lines cannot be
  // counted below.
  std::filesystem::remove_all(dir);
  // An empty HID root: the scan finds nothing, yet completes its passes.
  std::filesystem::create_directories(dir / "root" / "sys" / "class" / "hidraw");
  std::filesystem::create_directories(dir / "root" / "dev");
  const QString trace = QString::fromStdString((dir / "trace.log").string());

  // Both processes get this same environment, so they share the HID root, the data and config
  // homes under the test folder, and one trace file; every count below therefore covers the lines
  // of both processes.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KALVEN_HID_ROOT"), QString::fromStdString((dir / "root").string()));
  env.insert(QStringLiteral("KALVEN_APP_DIR"), QStringLiteral(KALVEN_SOURCE_DIR));
  env.insert(QStringLiteral("KALVEN_TRACE"), trace);
  // The offscreen platform, with DISPLAY removed below, lets the window be created with no display
  // server.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.string()));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.string()));
  env.remove(QStringLiteral("DISPLAY"));

  QProcess first;
  first.setProcessEnvironment(env);
  // Forwarded channels send the child's output to the test's own log, and no unread pipe can fill
  // up.
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(QStringLiteral(KALVEN_ENGINE), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The first scan pass brings the window up once.
  ASSERT_TRUE(WaitFor([&] { return CountLines(trace, "窗口置前") >= 1; }, 60000));

  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QStringLiteral(KALVEN_ENGINE), {});
  // The second process must end on its own; if it is still running after 60 s, waitForFinished
  // returns false and the test stops.
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // Exactly one match in the shared trace: only the second start wrote this text.
  EXPECT_EQ(CountLines(trace, "已有实例在运行"), 1);

  // The second start made the first process log the activation once and write the same text as its
  // first scan pass again, so that count reaches two.
  EXPECT_TRUE(WaitFor([&] { return CountLines(trace, "收到激活消息") == 1 && CountLines(trace, "窗口置前") >= 2; }, 30000));
  // Starting the second process did not end the first.
  EXPECT_EQ(first.state(), QProcess::Running);

  // A termination signal ends the first in order, every thread within its wait.
  first.terminate();
  // On Unix, terminate sends SIGTERM; a normal exit with code 0 shows that the signal was handled
  // rather than killing the process.
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(CountLines(trace, "所有线程已按时退出"), 1);
  // This cleanup runs only when every ASSERT above passed; a failed run leaves the folder, and the
  // next run with the same id clears it.
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // The core application exists before any test runs and lasts the whole run, for the Qt classes
  // the tests use.
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

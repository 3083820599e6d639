// The real program in demonstration mode, ended by a signal: its kalven-devsim child and the
// child's HID root folder must not outlive it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/process_wait.h"

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) { return kalven::testing::PollUntil(cond, timeoutMs); }
int CountLines(const QString& file, const char* text) { return kalven::testing::CountInFile(file, text); }

// The process's command name and state letter from /proc/<pid>/stat; nothing once it is gone.
struct ProcStat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
};
std::optional<ProcStat> StatOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat s;
  s.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> s.state >> s.parent;
  return s;
}

// Gone, or a zombie nobody has reaped yet: either way it no longer runs.
bool Ended(pid_t pid) {
  const std::optional<ProcStat> s = StatOf(pid);
  return !s || s->state == 'Z' || s->state == 'X';
}

pid_t DevsimChildOf(pid_t parent) {
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const std::optional<ProcStat> s = StatOf(pid);
    if (s && s->parent == parent && s->name == "kalven-devsim") return pid;
  }
  return 0;
}

// The folder after "--root" on the child's command line.
fs::path RootOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--root") return args[i + 1];
  return {};
}

class DemoSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
    dir_ = fs::temp_directory_path() / ("kalven-demo-signal-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    trace_ = QString::fromStdString((dir_ / "trace.log").string());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KALVEN_APP_DIR"), QStringLiteral(KALVEN_SOURCE_DIR));
    env.insert(QStringLiteral("KALVEN_TRACE"), trace_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir_.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir_.string()));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("KALVEN_HID_ROOT"));
    engine_.setProcessEnvironment(env);
    engine_.setProcessChannelMode(QProcess::ForwardedChannels);
  }
  void TearDown() override {
    // A child that outlived the program (the fault under test) is ended here, by its PID.
    if (child_ > 0 && !Ended(child_)) ::kill(child_, SIGKILL);
    if (engine_.state() != QProcess::NotRunning) {
      engine_.kill();
      engine_.waitForFinished(10000);
    }
    if (!root_.empty()) fs::remove_all(root_);
    fs::remove_all(dir_);
  }

  // Starts the program with its demonstration devices and waits until it is up: the window
  // has come forward once, after the signal handlers are in place.
  void StartDemo() {
    engine_.start(QStringLiteral(KALVEN_ENGINE), {QStringLiteral("--demo")});
    ASSERT_TRUE(engine_.waitForStarted(10000));
    const pid_t engine = static_cast<pid_t>(engine_.processId());
    ASSERT_TRUE(WaitFor([&] { return (child_ = DevsimChildOf(engine)) != 0; }, 30000)) << "no kalven-devsim child";
    root_ = RootOf(child_);
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(fs::exists(root_));
    ASSERT_TRUE(WaitFor([&] { return CountLines(trace_, "窗口置前") >= 1; }, 90000)) << "the program did not come up";
  }

  fs::path dir_;
  QString trace_;
  QProcess engine_;
  pid_t child_ = 0;
  fs::path root_;
};

// The terminal closed: the program ends as on SIGTERM, in order, and clears its devices away.
TEST_F(DemoSignalTest, HangUpEndsTheProgramWithItsCleanUp) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  ASSERT_EQ(::kill(static_cast<pid_t>(engine_.processId()), SIGHUP), 0);
  ASSERT_TRUE(engine_.waitForFinished(60000));
  EXPECT_EQ(engine_.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
  EXPECT_EQ(engine_.exitCode(), 0);
  EXPECT_EQ(CountLines(trace_, "收到结束信号"), 1);
  EXPECT_TRUE(WaitFor([&] { return Ended(child_); }, 10000)) << "kalven-devsim " << child_ << " still runs";
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(root_); }, 10000)) << root_ << " is left behind";
}

// Killed without a chance to clean up: the devices still end with the program.
TEST_F(DemoSignalTest, TheDevicesEndWithAKilledProgram) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  ASSERT_EQ(::kill(static_cast<pid_t>(engine_.processId()), SIGKILL), 0);
  ASSERT_TRUE(engine_.waitForFinished(60000));
  EXPECT_TRUE(WaitFor([&] { return Ended(child_); }, 10000)) << "kalven-devsim " << child_ << " still runs";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

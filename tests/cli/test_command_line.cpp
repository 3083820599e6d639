// Every installed program's --help, --version and unknown options, and kalvenctl's JSON mode
// without an engine, run as real processes on a private session bus.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Result of one run. exit stays -1 if the process never started, becomes -2 if it did not exit
// normally and -3 if it was killed after the 30 s limit. Otherwise it is the exit code.
struct Outcome {
  int exit = -1;
  std::string out, err;
};

// rfind from position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// No display of any kind: what the help of a program must do without.
QProcessEnvironment WithoutDisplay() {
  // Starts from the test's own environment and drops the display variables and any forced Qt
  // platform, so a program whose help needed a display would fail here.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(v));
  return env;
}

// Runs a program to completion synchronously and collects both streams once it has ended. The
// default environment has no display.
Outcome Start(const QString& program, const QStringList& args, const QProcessEnvironment& env = WithoutDisplay()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  Outcome r;
  // A program that cannot start leaves exit at -1 and both texts empty.
  if (!p.waitForStarted(10000)) return r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished(5000);
    r.exit = -3;
  } else {
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  }
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

struct Program {
  const char* name;
  const char* path;
};

// Each name is what that program's usage and version lines must begin with.
constexpr Program kPrograms[] = {
    {"kalven-engine", KALVEN_ENGINE},         {"kalvenctl", KALVEN_CTL},
    {"kalven-devsim", KALVEN_DEVSIM},         {"kalven-audio-capture", KALVEN_CAPTURE},
    {"kalven-hidlist", KALVEN_HIDLIST},
};

// For each program, both help spellings must exit 0, print usage naming --version on standard
// output and leave standard error empty. --version must print exactly one line. An unknown option
// must exit 2 with nothing on standard output and the option named on standard error.
TEST(CommandLine, EveryProgramAnswersHelpAndVersionAndRefusesUnknownOptions) {
  for (const Program& p : kPrograms) {
    const QString path = QString::fromLatin1(p.path);
    const std::string name = p.name;
    for (const char* help : {"--help", "-h"}) {
      const Outcome r = Start(path, {QString::fromLatin1(help)});
      EXPECT_EQ(r.exit, 0) << p.name << " " << help << ": " << r.err;
      EXPECT_TRUE(StartsWith(r.out, "usage: " + name)) << p.name << ": " << r.out;
      EXPECT_TRUE(Contains(r.out, "--version")) << p.name;
      EXPECT_EQ(r.err, "") << p.name;
    }
    const Outcome version = Start(path, {QStringLiteral("--version")});
    EXPECT_EQ(version.exit, 0) << p.name << ": " << version.err;
    // Adjacent literals join at compile time, so KALVEN_VERSION_TEXT must be a string literal; the
    // line is the name, one space, that text and a line break.
    EXPECT_EQ(version.out, name + " " KALVEN_VERSION_TEXT "\n") << p.name;
    EXPECT_EQ(version.err, "") << p.name;

    const Outcome unknown = Start(path, {QStringLiteral("--no-such-option")});
    EXPECT_EQ(unknown.exit, 2) << p.name << ": " << unknown.out << unknown.err;
    EXPECT_EQ(unknown.out, "") << p.name;
    EXPECT_TRUE(Contains(unknown.err, "--no-such-option")) << p.name << ": " << unknown.err;
  }
}

TEST(CommandLine, TheEngineRefusesStrayArgumentsAndLetsQtOptionsThrough) {
  const QString engine = QStringLiteral(KALVEN_ENGINE);
  struct Case {
    QStringList args;
    int exit;
    const char* err;
  };
  // The first three cases must be refused with exit 2 and a message naming the culprit: a stray
  // argument, an unknown option after a known one, and -platform without its value. The rest put
  // Qt options and their values ahead of --help or --version, and these must still be reached.
  const Case cases[] = {
      {{QStringLiteral("profile.Json")}, 2, "profile.Json"},
      {{QStringLiteral("--demo"), QStringLiteral("--bogus")}, 2, "--bogus"},
      {{QStringLiteral("-platform")}, 2, "needs a value"},
      // Qt's options and their values are Qt's; help still comes first.
      {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")}, 0, ""},
      {{QStringLiteral("--style=fusion"), QStringLiteral("-reverse"), QStringLiteral("--version")}, 0, ""},
      {{QStringLiteral("--verbose"), QStringLiteral("--background"), QStringLiteral("--version")}, 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome r = Start(engine, c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString() << ": " << r.err;
    // A refusal must name the argument on standard error and print nothing on standard output; an
    // accepted run only has to print something.
    if (c.exit == 2) {
      EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_FALSE(r.out.empty()) << c.args.join(' ').toStdString();
    }
  }
}

// Without an engine on the bus: the same exit codes with and without --json, and in JSON mode
// the error as one JSON object on standard error and nothing on standard output.
TEST(CommandLine, KalvenctlGivesTheSameExitCodesWithJsonAndItsErrorsAsJson) {
  // Fails at once without a session bus address; dbus-run-session provides one, and this run has
  // no engine on that bus.
  ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
  const QString ctl = QStringLiteral(KALVEN_CTL);
  struct Case {
    QStringList args;
    int exit;
  };
  // Usage errors exit 2. list and dpi keyboard are valid commands that exit 3 here, with no engine
  // to answer them.
  const Case cases[] = {
      {{}, 2},
      {{QStringLiteral("bogus")}, 2},
      {{QStringLiteral("--bogus"), QStringLiteral("list")}, 2},
      {{QStringLiteral("list")}, 3},
      {{QStringLiteral("dpi"), QStringLiteral("keyboard")}, 3},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.join(' ').toStdString();
    const Outcome text = Start(ctl, c.args);
    EXPECT_EQ(text.exit, c.exit) << what << ": " << text.err;
    EXPECT_EQ(text.out, "") << what;
    EXPECT_TRUE(StartsWith(text.err, "kalvenctl: ")) << what << ": " << text.err;

    // The same arguments with --json in front must keep the exit code and move the error into
    // JSON.
    const Outcome json = Start(ctl, QStringList{QStringLiteral("--json")} + c.args);
    EXPECT_EQ(json.exit, c.exit) << "--json " << what << ": " << json.err;
    EXPECT_EQ(json.out, "") << "--json " << what;
    QJsonParseError error{};
    // The whole of standard error must parse as one JSON document. Its exit field must match the
    // process, and its error field must not be empty; the -1 default makes a missing exit field
    // fail.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.err), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << "--json " << what << ": " << json.err;
    EXPECT_EQ(doc.object().value(QStringLiteral("exit")).toInt(-1), c.exit) << what;
    EXPECT_FALSE(doc.object().value(QStringLiteral("error")).toString().isEmpty()) << what;
  }
}

// Polls cond every 20 ms until it holds or the deadline passes. The condition is checked first, so
// one already true returns at once. No Qt events run while waiting, which is enough for conditions
// read from files.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QThread::msleep(20);
  }
  return true;
}

// Counts occurrences of text anywhere in the file, not lines. A file not yet written counts 0, so
// waiting can begin before the engine creates it.
int CountLines(const QString& file, const char* text) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(f.readAll().count(QByteArray(text)));
}

// Help and version come from the program itself, not from the instance already running: that
// one is neither brought to the front nor asked anything.
TEST(CommandLine, TheEnginesHelpLeavesARunningInstanceAlone) {
  ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
  // The process id keeps concurrent runs apart, and leftovers from an earlier run with the same id
  // are removed first.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kalven-cli-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // Gives KALVEN_HID_ROOT an empty hidraw tree and dev directory.
  std::filesystem::create_directories(dir / "root" / "sys" / "class" / "hidraw");
  std::filesystem::create_directories(dir / "root" / "dev");
  const QString trace = QString::fromStdString((dir / "trace.log").string());
  QProcessEnvironment env = WithoutDisplay();
  env.insert(QStringLiteral("KALVEN_HID_ROOT"), QString::fromStdString((dir / "root").string()));
  env.insert(QStringLiteral("KALVEN_APP_DIR"), QStringLiteral(KALVEN_SOURCE_DIR));
  env.insert(QStringLiteral("KALVEN_TRACE"), trace);
  env.insert(QStringLiteral("KALVEN_NO_CAPTURE_HELPER"), QStringLiteral("1"));
  // Points the XDG data and config directories into the temporary directory, so programs that
  // follow those variables keep their files there.
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.string()));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.string()));
  // Starts that open a window get the offscreen platform, while help and version run in env with
  // no display at all.
  QProcessEnvironment offscreen = env;
  offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  QProcess first;
  first.setProcessEnvironment(offscreen);
  // The first instance's output goes straight into the test's own, so there is nothing to read
  // back.
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(QStringLiteral(KALVEN_ENGINE), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // Waits up to 60 s for the trace to hold the first marker counted here, so every later start
  // meets the first instance already running.
  ASSERT_TRUE(WaitFor([&] { return CountLines(trace, "窗口置前") >= 1; }, 60000));

  for (const char* arg : {"--help", "--version"}) {
    const Outcome r = Start(QStringLiteral(KALVEN_ENGINE), {QString::fromLatin1(arg)}, env);
    EXPECT_EQ(r.exit, 0) << arg << ": " << r.err;
    EXPECT_TRUE(StartsWith(r.out, std::string_view(arg) == "--help" ? "usage: kalven-engine" : "kalven-engine ")) << arg << ": " << r.out;
  }
  // A real second start asks once; had the help asked too, the first would count two.
  const Outcome second = Start(QStringLiteral(KALVEN_ENGINE), {}, offscreen);
  EXPECT_EQ(second.exit, 0) << second.err;
  // Waits for the marker, then requires each count to be exactly one; any record left by the help
  // or version runs would have raised it.
  EXPECT_TRUE(WaitFor([&] { return CountLines(trace, "收到激活消息") >= 1; }, 30000));
  EXPECT_EQ(CountLines(trace, "收到激活消息"), 1);
  EXPECT_EQ(CountLines(trace, "已有实例在运行"), 1);
  // The second start must neither replace nor stop the first instance.
  EXPECT_EQ(first.state(), QProcess::Running);

  // terminate sends SIGTERM; the first instance must finish within 60 s with code 0 before the
  // directory is removed.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

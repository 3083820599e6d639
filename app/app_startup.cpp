#include "app/app_startup.h"
#include "app/engine_options.h"

#include "profiles/ui/device_profile_ui.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>

#include <chrono>
#include <cstdlib>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devices/ui/usb_device_page.h"
#include "headset/headset_audio_binding.h"
#include "headset/ui/headset_controls_ui.h"
#include "keys/ui/key_set_control_ui.h"
#include "lighting/ui/light_control_ui.h"
#include "macros/ui/macro_control_ui.h"
#include "platform/bus/engine_bus.h"
#include "platform/folders.h"
#include "platform/safe_file.h"
#include "platform/trace.h"
#include "bus/device_bus_api.h"
#include "app/desktop_notifier.h"
#include "app/macro_hook_binding.h"
#include "app/update_watch.h"
#include "app/main_window.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// The user's data folder holds a folder per device page and, under those, folders of their
// own (macros); nothing the program writes lies deeper.
constexpr int kUserDataDepth = 3;

constexpr const char* kFontFiles[] = {
    "Simplified_Chinese.ttf",
    "Dorerire-Regular.otf",
    "NotoSansThai-Regular.ttf",
    "NotoSansCJKtc-Regular.otf",
};

int g_signalPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTerminationSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here: the message loop picks the byte up.
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (the terminal closed) end the program as the tray's "exit" does,
// threads stopped in order and the demonstration's devices and folder cleared away.
class CTerminationWatch {
 public:
  explicit CTerminationWatch(CMainWnd& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [&window] {
      char byte = 0;
      [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
      Trace("收到结束信号");
      window.Quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int number : kEndSignals) ::sigaction(number, &sa, nullptr);
  }
  ~CTerminationWatch() {
    for (int number : kEndSignals) ::signal(number, SIG_DFL);
    notifier_.reset();
    for (int& fd : g_signalPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Demonstration mode: the virtual devices run as a child process on a HID root of their own,
// with a keyboard, a mouse on its receiver, a mouse pad and a headset plugged in.
class CDemoDevices {
 public:
  ~CDemoDevices() {
    if (devsim_.state() != QProcess::NotRunning) {
      devsim_.terminate();
      if (!devsim_.waitForFinished(3000)) {
        Trace("kalven-devsim did not end on its termination signal");
        devsim_.kill();
        devsim_.waitForFinished(1000);
      }
    }
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  bool Start() {
    const QString dir = QCoreApplication::applicationDirPath();
    QString exe;
    for (const QString& candidate : {dir + QStringLiteral("/kalven-devsim"), dir + QStringLiteral("/../sim/kalven-devsim")}) {
      if (QFileInfo(candidate).isExecutable()) {
        exe = candidate;
        break;
      }
    }
    if (exe.isEmpty()) {
      Trace("demonstration: kalven-devsim is not beside the program");
      return false;
    }
    // Socket paths must stay short, so the root lives right under /tmp.
    char folder[] = "/tmp/kvhid-demo.XXXXXX";
    if (!::mkdtemp(folder)) return false;
    root_ = folder;
    devsim_.setStandardOutputFile(QProcess::nullDevice());
    // The devices end with the program even when it ends without its clean-up (SIGKILL, a
    // crash): the kernel sends the child SIGTERM when its parent dies. A parent already gone
    // before the request took hold is caught by the parent check. Only async-signal-safe calls
    // here: this runs in the child between fork and exec.
    const pid_t parent = ::getpid();
    devsim_.setChildProcessModifier([parent] {
      if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
    });
    devsim_.start(exe, {QStringLiteral("--quiet"), QStringLiteral("--root"), QString::fromStdString(root_.string()),
                        QStringLiteral("keyboard"), QStringLiteral("mouse:receiver"), QStringLiteral("mousepad"),
                        QStringLiteral("headset")});
    if (!devsim_.waitForStarted(5000)) return false;
    const std::filesystem::path nodes = root_ / "sys" / "class" / "hidraw";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::error_code ec;
      if (std::filesystem::exists(nodes, ec) && !std::filesystem::is_empty(nodes, ec)) break;
      if (std::chrono::steady_clock::now() > deadline || devsim_.state() == QProcess::NotRunning) {
        Trace("demonstration: the virtual devices did not come up");
        return false;
      }
      QThread::msleep(20);
    }
    ::setenv("KALVEN_HID_ROOT", root_.c_str(), 1);
    UseVirtualSoundCard(dir);
    return true;
  }

 private:
  // The headset's sound card is the build's virtual one (an ALSA control plugin), unless the
  // caller chose an ALSA configuration already.
  static void UseVirtualSoundCard(const QString& dir) {
    if (std::getenv("ALSA_CONFIG_PATH")) return;
    for (const QString& candidate :
         {dir + QStringLiteral("/kalven-virtual-card.conf"), dir + QStringLiteral("/../sim/kalven-virtual-card.conf")}) {
      const QFileInfo conf(candidate);
      if (!conf.isFile()) continue;
      const QString path = QStringLiteral("/usr/share/alsa/alsa.conf:") + conf.canonicalFilePath();
      ::setenv("ALSA_CONFIG_PATH", path.toLocal8Bit().constData(), 1);
      return;
    }
    Trace("demonstration: no virtual sound card beside the program; the headset uses the system's cards");
  }

  QProcess devsim_;
  std::filesystem::path root_;
};

}  // namespace

std::vector<int> RegisterAppFonts() {
  std::vector<int> ids;
  const std::filesystem::path folder = AppFolder() / "Font";
  for (const char* name : kFontFiles) {
    const std::filesystem::path file = folder / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
    if (id >= 0) ids.push_back(id);
    else TraceF("font %s did not load", file.string().c_str());
  }
  return ids;
}

void RemoveAppFonts(const std::vector<int>& ids) {
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) QFontDatabase::removeApplicationFont(*it);
}

void RegisterProgramControls() {
  RegisterShellControls();
  RegisterLightControl();
  RegisterProfileControls();
  RegisterHeadsetControls();
  RegisterMacroControl();
  RegisterDevicePages();
  RegisterKeySetControl();
  BindMacroRecorderToInputHook();
}

int RunEngine(int argc, char** argv) {
  // Help, version and bad arguments are answered before a display or a running instance is asked
  // anything.
  const EngineOptionsResult parsed = ParseEngineOptions(argc, argv);
  if (parsed.exitCode) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return *parsed.exitCode;
  }
  const EngineOptions& options = parsed.options;
  if (options.verbose) SetTraceTarget("stderr");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KALVEN Engine"));
  // The window hides to the tray; only the tray's "exit" ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);

  TraceF("application folder %s", AppFolder().string().c_str());
  const std::vector<int> fonts = RegisterAppFonts();
  CEngineBus bus;
  const CEngineBus::StartRole role = bus.Acquire();
  if (role == CEngineBus::StartRole::Second) {
    Trace("已有实例在运行：请它置前后退出");
    RemoveAppFonts(fonts);
    return 0;
  }

  // Saves cut short by a crash leave their temporary files behind; with this instance the
  // only one, none of them belongs to a save under way. Without the bus another instance may
  // be saving, so only old ones go then.
  const auto minAge = role == CEngineBus::StartRole::First ? std::chrono::seconds(0) : std::chrono::seconds(600);
  const int stale = RemoveStaleTemporaries(UserDataRoot(), kUserDataDepth, minAge) +
                    RemoveStaleTemporaries(UserConfigFolder(), kUserDataDepth, minAge);
  if (stale > 0) TraceF("removed %d temporary files left by interrupted saves", stale);

  std::unique_ptr<CDemoDevices> demo;
  if (options.demo) {
    demo = std::make_unique<CDemoDevices>();
    if (!demo->Start()) {
      std::fputs("kalven-engine: the virtual devices of the demonstration did not start\n", stderr);
      demo.reset();
      RemoveAppFonts(fonts);
      return 1;
    }
  }

  RegisterProgramControls();
  // Headsets reach their sound card through the audio configuration library.
  SetHeadsetAudioFactory(MakeHeadsetAudio);
  int code = 0;
  {
    auto window = std::make_unique<CMainWnd>(role == CEngineBus::StartRole::First ? &bus : nullptr);
    // In the tray only: the devices, the tray and the device API run; the window and the
    // device pages come when the user asks for them.
    window->SetStartInBackground(options.background);
    if (!window->Create()) {
      WarnF("main window skin %s did not build; the program ends", qUtf8Printable(window->GetSkinFile()));
      RemoveAppFonts(fonts);
      return 0;
    }
    window->CenterWindow();
    std::unique_ptr<CDeviceBusApi> deviceApi;
    if (role == CEngineBus::StartRole::First) {
      deviceApi = std::make_unique<CDeviceBusApi>(window->Devices(), QDBusConnection::sessionBus());
      deviceApi->Start();
    }
    // Notifications go to the desktop's server whether or not this instance holds the bus name.
    CDesktopNotifier notifier(window->Devices(), QDBusConnection::sessionBus());
    notifier.Start();
    CUpdateWatch updates(*window, notifier);
    if (role == CEngineBus::StartRole::First) updates.Start();
    CTerminationWatch watch(*window);
    code = QApplication::exec();
    deviceApi.reset();
    window->Shutdown();
  }
  demo.reset();
  RemoveAppFonts(fonts);
  return code;
}

}  // namespace kalven

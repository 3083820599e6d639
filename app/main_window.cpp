#include "app/main_window.h"

#include <algorithm>
#include <array>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QSignalBlocker>
#include <QDBusConnection>
#include <QMenu>
#include <QMetaObject>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>


#include "app/lighting_feature.h"
#include "app/settings_feature.h"
#include "devices/ui/page_routes.h"
#include "mouse/ui/mouse_routes.h"
#include "devices/ui/usb_device_page.h"
#include "headset/ui/headset_editor_routes.h"
#include "macros/ui/macro_control_ui.h"
#include "keys/ui/key_editor_routes.h"
#include "platform/bus/engine_bus.h"
#include "platform/folders.h"
#include "platform/trace.h"
#include "profiles/ui/device_profile_ui.h"
#include "shell/controls/device_controls.h"
#include "shell/language.h"
#include "shell/skin_menu.h"

namespace kalven {
namespace {

constexpr const char* kMainSkin = "XML/main.ui";
constexpr const char* kPowerLayout = "XML/CustomControlXML/MpDevicePower.ui";
constexpr const char* kTrayIcon = "common/app_icon.svg";
constexpr const char* kTrayMenu = "menu.xml";
constexpr const char* kTitle = "KALVEN Engine";

// Index of a page table row's class list: mice, keyboards, mouse pads, headsets.
int ClassListOf(uint16_t kind) {
  switch (kind) {
    case kKindMouseCable:
    case kKindMouseReceiver: return 0;
    case kKindKeyboardCable:
    case kKindKeyboardReceiver: return 1;
    case kKindMousePad: return 2;
    case kKindHeadset: return 3;
    default: return -1;
  }
}

// The first command row of a kind in the table (the product a start-up page stands for).
int FirstCommandRowOfKind(const std::vector<DeviceSlot>& rows, uint16_t kind) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == kind && rows[i].role == kRoleCommand) return static_cast<int>(i);
  return -1;
}

// Routes of features that are not built yet: their notifications end in the pending place.
struct PendingRoute {
  CNotifyRoutes::Kind kind;
  const char* name;
  bool prefix;
  const char* feature;
};
constexpr auto kClick = CNotifyRoutes::Kind::Click;
constexpr auto kOther = CNotifyRoutes::Kind::Other;

constexpr std::array<PendingRoute, 0> kPendingRoutes{};

// The skin tags the window's builder creates (the rest come from the control registry).
constexpr const char* kBuilderTags[] = {
    "CircleProgress",         "SelectPanel",          "DeviceKeyButton",       "HandImgButton",
    "AudioRecord",            "HandImgSelectButton",  "RedioMacroButton",      "ComboEditContainerElement",
    "KestrovaMousePadDevice", "KestrovaDO6533Device", "KestrovaMouseDevice",   "KestrovaKeyboardDevice",
    "DeviceProfile",          "LightControl",         "MagicControl",          "Voice6533Control",
    "KeySetControl",          "ShootControl",
};

}  // namespace

CMainWnd::CMainWnd(CEngineBus* bus)
    : CSkinWindow(QStringLiteral("MainWnd"), QString::fromLatin1(kMainSkin)),
      bus_(bus),
      devices_(*this, [this](std::function<void()> job) {
        QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
      }) {
  setWindowTitle(QString::fromLatin1(kTitle));
  lighting_ = std::make_unique<CLightingFeature>(
      CLightingFeature::Host{[this] { return Pages(); }, [this] { return SelectedPage(); }, [this] { return this; }}, bus_,
      this);
  RegisterRoutes();
}

CMainWnd::~CMainWnd() {
  Shutdown();
  // The pages are destroyed with the window's widgets, after the device manager and its
  // models: they let go of their models first.
  for (CKestrovaUSBDevice* page : Pages()) page->Unbind();
  if (bus_) bus_->disconnect(this);
}

// ---- builder callback ------------------------------------------------------------------

QWidget* CMainWnd::CreateControl(const QString& tag, QWidget* parent) {
  for (const char* known : kBuilderTags) {
    if (tag.compare(QLatin1String(known), Qt::CaseInsensitive) != 0) continue;
    const CControlRegistry::Entry* e = CControlRegistry::Instance().Find(tag);
    return e && e->creator ? e->creator(parent) : nullptr;
  }
  // Sub-layout tags and Qt's own classes are built by the loader with this same callback.
  return nullptr;
}

// ---- initialisation --------------------------------------------------------------------

void CMainWnd::InitWindow() {
  deviceSwitch_ = FindControl<QStackedWidget>(QStringLiteral("device_switch"));
  powerSwitch_ = FindControl<QStackedWidget>(QStringLiteral("device_power_switch"));
  selector_ = FindControl(QStringLiteral("device_select_layout"));
  noDevice_ = FindControl(QStringLiteral("No_device_Link"));
  lightStatus_ = FindControl(QStringLiteral("control_light_status"));
  setWindowIcon(QIcon(SkinPath(QString::fromLatin1(kTrayIcon))));
  tray_ = std::make_unique<CTrayIcon>(this);
  tray_->Create(QString::fromLatin1(kTrayIcon), QString::fromLatin1(kTitle), [this](int event) {
    if (event == CTrayIcon::kLeftButtonUp) ShowOrHideFromTray();
    else if (event == CTrayIcon::kRightButtonUp) SetTimer(kTimerTrayMenu, 10, true);
  });
  // A window hidden in a tray that went away comes back to the task bar.
  connect(tray_.get(), &CTrayIcon::hostChanged, this, [this](bool present) {
    if (!present && !shutDown_ && !isVisible()) showMinimized();
  });
}

void CMainWnd::OnWindowInit() {
  ConnectBus();
  if (bus_) bus_->AnnounceLightingControl(1, 1);
  ApplyStoredLanguage();
  RestoreSkinChoice(*this);
  PreparePages();
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    screenWidth_ = s->geometry().width();
    screenHeight_ = s->geometry().height();
  }
  hide();
  devices_.StartScan();
  SetTimer(kTimerFitWindow, 100, true);
  firstLayoutPending_ = true;
  lighting_->Start();
  ConnectLogind();
  // A changed display resolution fits the window again.
  for (QScreen* s : QGuiApplication::screens())
    connect(s, &QScreen::geometryChanged, this, [this] { FitWindow(); });
  connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    connect(s, &QScreen::geometryChanged, this, [this] { FitWindow(); });
  });
}

void CMainWnd::ApplyStoredLanguage() {
  CLanguageSwitch::Instance().ApplyStoredLanguage(this);
  language_ = CLanguageSwitch::Instance().CurrentIndex();
}

void CMainWnd::PreparePages() {
  std::vector<DeviceSlot> rows;
  std::string error;
  if (!LoadDeviceTable(DeviceTablePath(), rows, &error)) {
    WarnF("device table %s refused: %s; no device will be found", DeviceTablePath().string().c_str(),
           error.c_str());
    rows.clear();
  }
  devices_.SetTable(rows);
  UpdateDeviceListBlock();
  ShowNoDeviceState();
}

void CMainWnd::PrepareIdlePages() {
  if (shutDown_) return;
  // The mouse and keyboard pages are built once the window is up, unless their device came first.
  const std::vector<DeviceSlot> rows = devices_.Slots().Snapshot();
  for (size_t m = 0; m < 2 && m < kDevicePageRows; ++m) {
    const int d = FirstCommandRowOfKind(rows, kDevicePages[m].kind);
    if (d < 0 || devices_.FindDevice(rows[static_cast<size_t>(d)])) continue;
    if (CKestrovaDeviceModel* device = devices_.ModelFor(rows[static_cast<size_t>(d)])) DeviceArrived(*device);
  }
}

void CMainWnd::QueuePage(CKestrovaDeviceModel& device) {
  if (PageOf(device)) return;
  for (CKestrovaDeviceModel* d : pagesToBuild_)
    if (d == &device) return;
  pagesToBuild_.push_back(&device);
  if (windowUp_) ScheduleNextPage();
}

void CMainWnd::ScheduleNextPage() {
  if (pageBuildQueued_ || pagesToBuild_.empty()) return;
  pageBuildQueued_ = true;
  QTimer::singleShot(0, this, [this] { BuildNextPage(); });
}

void CMainWnd::BuildNextPage() {
  pageBuildQueued_ = false;
  if (shutDown_ || pagesToBuild_.empty()) return;
  // In the order the products arrived: the device tabs keep one order from start to start.
  CKestrovaDeviceModel& device = *pagesToBuild_.front();
  pagesToBuild_.erase(pagesToBuild_.begin());
  if (CKestrovaUSBDevice* page = CreatePage(device); page && devices_.Answers(device)) ShowOption(page);
  ScheduleNextPage();
  ShowNoDeviceState();
}

CKestrovaUSBDevice* CMainWnd::PageFor(CKestrovaDeviceModel& device) {
  if (CKestrovaUSBDevice* page = PageOf(device)) return page;
  if (shutDown_) return nullptr;
  std::erase(pagesToBuild_, &device);
  CKestrovaUSBDevice* page = CreatePage(device);
  if (page && devices_.Answers(device)) ShowOption(page);
  return page;
}

bool CMainWnd::PageAwaited() const {
  return std::any_of(pagesToBuild_.begin(), pagesToBuild_.end(),
                     [this](const CKestrovaDeviceModel* d) { return devices_.Answers(*d); });
}

void CMainWnd::ConnectBus() {
  if (!bus_) return;
  connect(bus_, &CEngineBus::activationRequested, this, [this] {
    Trace("收到激活消息");
    if (awake_) BringToFront();
  });
  connect(bus_, &CEngineBus::lightingControlRequested, this, &CMainWnd::OnLightingControlRequest);
  connect(bus_, &CEngineBus::deviceListRequested, this, [this] { UpdateDeviceListBlock(); });
  connect(bus_, &CEngineBus::upgradeStatusReceived, this, [this](int w, int l) {
    if (awake_) RelayUpgradeStatus(*this, w, l);
  });
  connect(bus_, &CEngineBus::audioDataReceived, this, [this](int kind, const QByteArray& data) {
    if (awake_ && !data.isEmpty())
      lighting_->OnAudioData(kind, data);
  });
  connect(bus_, &CEngineBus::gameMessageReceived, this, [this](const QString& name, int w, int l) {
    if (!awake_) return;
    TraceF("game message %s (%d, %d)", qUtf8Printable(name), w, l);
    lighting_->OnGameMessage(w, l);
    SetTimer(kTimerGameRestore, 5000, true);
  });
}

void CMainWnd::ConnectLogind() {
  QDBusConnection system = QDBusConnection::systemBus();
  if (!system.isConnected()) {
    Trace("no system bus: suspend and resume are not followed");
    return;
  }
  if (!system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                      SLOT(PrepareForSleep(bool)))) {
    Trace("logind's PrepareForSleep cannot be followed");
  }
}

void CMainWnd::PrepareForSleep(bool suspending) { OnPrepareForSleep(suspending); }

void CMainWnd::UpdateDeviceListBlock() {
  if (!bus_) return;
  const std::vector<DeviceSlot> rows = devices_.Slots().Snapshot();
  std::vector<DeviceListRow> list;
  for (const DeviceSlot& r : rows) list.push_back({r.vendorId, r.productId, r.interfaceNumber});
  const uint32_t version[4] = {KALVEN_VERSION_MAJOR, KALVEN_VERSION_MINOR, KALVEN_VERSION_PATCH, 0};
  bus_->SetDeviceListBlock(MakeDeviceListBlock(version, list.data(), list.size()));
}

// ---- notifications ---------------------------------------------------------------------

void CMainWnd::RegisterRoutes() {
  routes_.SetPendingSink([this](const char* feature, const TNotifyUI& msg) { RouteToPendingFeature(feature, msg); });
  auto own = [this](const char* name, std::function<void()> action) {
    routes_.AddExact(kClick, QString::fromLatin1(name), "main window", [action = std::move(action)](const TNotifyUI&) {
      action();
      return true;
    });
  };
  own("minbtn", [this] { showMinimized(); });
  own("maxbtn", [this] { showMaximized(); });
  own("restorebtn", [this] { showNormal(); });
  own("closebtn", [this] { HideToTray(); });
  own("nodevice_ok_btn", [this] { HideToTray(); });
  own("control_light_status", [this] { ToggleLightingControl(); });
  own("device_select_prev", [this] { SelectNeighbourOption(-1); });
  own("device_select_next", [this] { SelectNeighbourOption(1); });
  // Buttons of the title bar that have no action.
  for (const char* name : {"gamemodebtn", "cloudbtn", "smarteyesbtn"}) own(name, [] {});
  routes_.AddPrefix(kClick, QStringLiteral("windowdeviceset_"), "desktop settings", [this](const TNotifyUI& msg) {
    OpenDesktopSettings(msg);
    return true;
  });
  routes_.AddExact(kOther, QStringLiteral("device_select"), "device selector",
                   [this](const TNotifyUI& msg) { return OnDeviceSelectChanged(msg); });
  routes_.AddExact(kOther, QStringLiteral("synchro_device_select"), "device selector", [](const TNotifyUI&) { return true; });

  for (const PendingRoute& r : kPendingRoutes) routes_.Add(r.kind, QString::fromLatin1(r.name), r.prefix, r.feature);
  // The features register what they have built over the pending routes.
  RegisterProfilePanelRoutes(routes_);
  RegisterDevicePageRoutes(routes_);
  RegisterKeyEditorRoutes(routes_);
  RegisterMouseRoutes(routes_);
  RegisterHeadsetEditorRoutes(routes_);
  RegisterSettingsRoutes(routes_, *this);
  RegisterMacroRoutes(routes_);
  lighting_->RegisterRoutes(routes_);
}

void CMainWnd::SetUpProfilePanel(CKestrovaUSBDevice* page, int deviceType) {
  auto* panel = page->findChild<CDeviceProfileUI*>();
  if (!panel) {
    TraceF("page %s has no profile panel", page->Model().PageName().c_str());
    return;
  }
  CKestrovaDeviceModel& dev = page->Model();
  // A device without a profile data object still gets its list managed.
  const ProfileTarget target = ProfileTargetOf(dev);
  panel->SetUpForDevice(target, deviceType, dev.UserDataFolder(), dev.DefaultDataPath());
}

void CMainWnd::RouteToPendingFeature(const char* feature, const TNotifyUI& msg) {
  ++pendingRoutes_;
  TraceF("not built yet: %s (%s from \"%s\")", feature, qUtf8Printable(msg.sType), qUtf8Printable(msg.SenderName()));
}

void CMainWnd::Notify(const TNotifyUI& msg) {
  const QString& type = msg.sType;
  if (type != QStringLiteral("timer"))
    TraceF("notify %s from \"%s\"", qUtf8Printable(type), qUtf8Printable(msg.SenderName()));
  if (!awake_) return;
  if (type == QStringLiteral("windowinit")) {
    OnWindowInit();
  } else if (type == QStringLiteral("windowsize")) {
    if (msg.SenderName() == QStringLiteral("root") && firstLayoutPending_) {
      firstLayoutPending_ = false;
      FitWindow();
    }
  } else if (type == QStringLiteral("click")) {
    routes_.Dispatch(kClick, msg);
    TellModelOfSender(msg);
  } else if (type == QStringLiteral("click_wpremove") || type == QStringLiteral("click_wpedit")) {
    return;
  } else if (type == QStringLiteral("killfocus")) {
    SetTimer(kTimerKillFocus, 10, true);
    routes_.Dispatch(kOther, msg);
    TellModelOfSender(msg);
  } else if (type == QStringLiteral("selectchanged") || type == QStringLiteral("valuechanged") ||
             type == QStringLiteral("movevaluechanged") || type == QStringLiteral("itemselect") ||
             type == QStringLiteral("itemclick") || type == QStringLiteral("textchanged") ||
             type == QStringLiteral("click_select_end") || type == QStringLiteral("msenter") ||
             type == QStringLiteral("msleave") || type == QStringLiteral("colorchanged") ||
             type == QStringLiteral("return")) {
    routes_.Dispatch(kOther, msg);
    TellModelOfSender(msg);
  }
}

void CMainWnd::TellModelOfSender(const TNotifyUI& msg) {
  // A control of a page changed what its model holds, or may have: the model's observers (the
  // device API) look again. Hovering, typing and a drag under way change nothing yet, and come
  // many times a second: they are not told.
  const QString& type = msg.sType;
  if (type == QStringLiteral("msenter") || type == QStringLiteral("msleave") ||
      type == QStringLiteral("textchanged") || type == QStringLiteral("movevaluechanged"))
    return;
  for (QObject* o = msg.pSender.data(); o; o = o->parent()) {
    if (auto* page = qobject_cast<CKestrovaUSBDevice*>(o)) {
      if (page->IsBound()) page->Model().Emit(DeviceEventKind::Settings);
      return;
    }
  }
}

void CMainWnd::OpenDesktopSettings(const TNotifyUI& msg) {
  // The desktop's own keyboard (0) or mouse (1) settings, when one of the known programs is there.
  const bool mouse = msg.SenderName().endsWith(QLatin1Char('1'));
  const std::pair<const char*, const char*> programs[] = {
      {"gnome-control-center", mouse ? "mouse" : "keyboard"},
      {"systemsettings", mouse ? "kcm_mouse" : "kcm_keyboard"},
  };
  for (const auto& [program, page] : programs) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (!path.isEmpty() && QProcess::startDetached(path, {QString::fromLatin1(page)})) return;
  }
  Trace("no desktop settings program found for the keyboard or mouse settings");
}

bool CMainWnd::OnDeviceSelectChanged(const TNotifyUI& msg) {
  if (msg.sType != QStringLiteral("selectchanged")) return true;
  auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
  if (!button || !button->isChecked()) return true;
  for (QWidget* w = button->parentWidget(); w; w = w->parentWidget()) {
    if (auto* option = qobject_cast<CDeviceOptionUI*>(w)) {
      SelectOption(option);
      return true;
    }
  }
  return true;
}

void CMainWnd::SelectNeighbourOption(int step) {
  std::vector<CDeviceOptionUI*> connected;
  int current = -1;
  for (CKestrovaUSBDevice* page : Pages()) {
    CDeviceOptionUI* o = page->Option();
    if (!o || !o->IsConnected()) continue;
    if (o->IsSelected()) current = static_cast<int>(connected.size());
    connected.push_back(o);
  }
  if (connected.size() < 2 || current < 0) return;
  const int n = static_cast<int>(connected.size());
  SelectOption(connected[static_cast<size_t>((current + step + n) % n)]);
}

void CMainWnd::OnTimer(int id) {
  KillTimer(id);
  switch (id) {
    case kTimerFitWindow:
      FitWindow();
      update();
      lighting_->StartAudioLink();
      break;
    case kTimerTrayMenu:
      OpenTrayMenu();
      break;
    case kTimerGameRestore:
      lighting_->OnGameRestore();
      break;
    case kTimerKillFocus:
    default:
      break;
  }
}

void CMainWnd::OpenTrayMenu() {
  // A fresh menu each time, so its texts follow the current language.
  if (QMenu* old = findChild<QMenu*>(QStringLiteral("tray_menu"), Qt::FindDirectChildrenOnly)) old->deleteLater();
  QMenu* menu = BuildSkinMenu(QString::fromLatin1(kTrayMenu), this,
                              [this](const MenuItemRecord& item) { OnMenuChoice(item.name); });
  if (!menu) return;
  menu->setObjectName(QStringLiteral("tray_menu"));
  PopupSkinMenu(menu, QCursor::pos(), kMenuAlignLeft | kMenuAlignTop);
}

void CMainWnd::OnMenuChoice(const QString& item) {
  if (item == QStringLiteral("exit")) {
    Quit();
  } else if (item == QStringLiteral("about_menu")) {
    OpenAboutWindow(*this);
  } else if (item == QStringLiteral("setwnd_menu")) {
    OpenSettingsWindow(*this, false);
  } else {
    // The macro editor opens its menus itself and takes their choices.
    TraceF("menu item without action: %s", qUtf8Printable(item));
  }
}

void CMainWnd::closeEvent(QCloseEvent* event) {
  // The window manager's close hides to the tray as "closebtn" does; only "exit" ends the program.
  if (!shutDown_) {
    event->ignore();
    HideToTray();
    return;
  }
  CSkinWindow::closeEvent(event);
}

// ---- window behaviour ------------------------------------------------------------------

// Raising is the window system's business; platforms without one (offscreen) only complain.
static void RaiseWindow(QWidget* w) {
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return;
  w->raise();
  w->activateWindow();
}

void CMainWnd::BringToFront() {
  ++activations_;
  Trace("窗口置前");
  ShowNoDeviceState();
  TellPagesWindowShown(true);
  if (isMinimized()) showNormal();
  else show();
  RaiseWindow(this);
  WindowCameUp();
}

void CMainWnd::HideToTray() {
  CloseChildWindows();
  // Without a tray host a hidden window could not be brought back: it is minimised instead.
  if (!TrayHostPresent()) {
    Trace("no system tray: the window is minimised instead of hidden");
    showMinimized();
    return;
  }
  hide();
  TellPagesWindowShown(false);
}

void CMainWnd::CloseChildWindows() {
  // A palette, style editor, settings window or message left open would stay on the screen
  // without the window it belongs to, or act on a device that is gone. The innermost goes
  // first, so that each modal loop ends before the one it runs inside.
  const QList<QWidget*> children = findChildren<QWidget*>();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    QWidget* w = *it;
    if (w->isWindow() && w->isVisible()) w->close();
  }
}

void CMainWnd::EndMacroRecording(CKestrovaUSBDevice* page) {
  // As the Stop button does: the hook goes, what was recorded is kept, the selector and the
  // profile panel are enabled again.
  for (CMacroControlUI* editor : page->findChildren<CMacroControlUI*>())
    if (editor->IsRecording()) editor->StopRecording();
}

bool CMainWnd::TrayHostPresent() const { return tray_ && tray_->HostPresent(); }

void CMainWnd::ShowOrHideFromTray() {
  ShowNoDeviceState();
  const bool wasShown = isVisible() && !isMinimized();
  CloseChildWindows();
  if (wasShown) {
    hide();
    TellPagesWindowShown(false);
    return;
  }
  show();
  FitWindow();
  showNormal();
  RaiseWindow(this);
  update();
  TellPagesWindowShown(true);
  WindowCameUp();
}

void CMainWnd::FitWindow() {
  const bool shown = isVisible() && !isMinimized();
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect full = s ? s->geometry() : QRect(0, 0, 1024, 768);
  // The largest scale whose window (800 x 572 at 1.0) still leaves a margin round it on the screen.
  const int dpi = full.width() > 2000 && full.height() > 1280   ? 192
                  : full.width() > 1500 && full.height() > 960 ? 144
                                                               : 96;
  if (dpi != GetDPI()) SetDPI(dpi);
  dpi_ = dpi;
  CenterWindow();
  if (shown) show();
}

void CMainWnd::ToggleLightingControl() {
  lightingControl_ = !lightingControl_;
  if (bus_) bus_->AnnounceLightingControl(1, lightingControl_ ? 1 : 0);
  ShowLightingControlLabel();
  PassLightingToPages(lightingControl_);
}

void CMainWnd::OnLightingControlRequest(int wParam, int lParam) {
  if (!awake_ || wParam != 1) return;
  lightingControl_ = lParam != 0;
  ShowLightingControlLabel();
  PassLightingToPages(lightingControl_);
}

void CMainWnd::OnPrepareForSleep(bool suspending) {
  if (suspending) {
    awake_ = false;
    PassLightingToPages(false);
  } else {
    awake_ = true;
    PassLightingToPages(lightingControl_);
  }
}

void CMainWnd::ShowLightingControlLabel() {
  if (!lightStatus_) return;
  SetTextId(lightStatus_, lightingControl_ ? QStringLiteral("light_control_on_text")
                                           : QStringLiteral("light_control_off_text"));
  if (auto* b = qobject_cast<QAbstractButton*>(lightStatus_.data())) {
    QSignalBlocker block(b);
    b->setChecked(lightingControl_);
  }
}

void CMainWnd::PassLightingToPages(bool on) {
  // Headsets are not told: their lighting is not under this switch.
  for (int list : {0, 1, 2}) {
    for (const auto& page : pages_[static_cast<size_t>(list)])
      if (page) page->Model().SetSoftwareLighting(on);
  }
}

void CMainWnd::TellPagesWindowShown(bool shown) {
  if (tray_) tray_->SetWatchClosely(!shown);
  for (int list : {0, 1}) {
    for (const auto& page : pages_[static_cast<size_t>(list)])
      if (page) page->SetWindowShown(shown);
  }
}

// ---- pages and options -----------------------------------------------------------------

std::vector<CKestrovaUSBDevice*> CMainWnd::Pages() const {
  std::vector<CKestrovaUSBDevice*> out;
  for (const auto& list : pages_)
    for (const auto& page : list)
      if (page) out.push_back(page);
  return out;
}

CKestrovaUSBDevice* CMainWnd::FindPage(const DeviceSlot& identity) const {
  const CKestrovaDeviceModel* device = devices_.FindDevice(identity);
  return device ? PageOf(*device) : nullptr;
}

CKestrovaUSBDevice* CMainWnd::PageOf(const CKestrovaDeviceModel& device) const {
  for (CKestrovaUSBDevice* page : Pages())
    if (&page->Model() == &device) return page;
  return nullptr;
}

CKestrovaUSBDevice* CMainWnd::SelectedPage() const {
  for (CKestrovaUSBDevice* page : Pages())
    if (page->Option() && page->Option()->IsConnected() && page->Option()->IsSelected()) return page;
  return nullptr;
}

CKestrovaUSBDevice* CMainWnd::CreatePage(CKestrovaDeviceModel& dev) {
  if (!deviceSwitch_ || !powerSwitch_ || !selector_) return nullptr;
  const int m = dev.PageRowIndex();
  if (m < 0 || static_cast<size_t>(m) >= kDevicePageRows) return nullptr;
  const DevicePageInfo& info = kDevicePages[m];
  const DeviceModelInfo& model = kDeviceModels[m];

  CSkinLoader loader([this](const QString& tag, QWidget* parent) { return CreateControl(tag, parent); });
  std::unique_ptr<QWidget> powerW(loader.Load(QString::fromLatin1(kPowerLayout)));
  std::unique_ptr<QWidget> pageW(loader.Load(QString::fromLatin1(model.pageLayout)));
  std::unique_ptr<QWidget> optionW(loader.Load(QString::fromLatin1(info.optionLayout)));
  auto* power = qobject_cast<CMpDevicePowerUI*>(powerW.get());
  auto* page = qobject_cast<CKestrovaUSBDevice*>(pageW.get());
  auto* option = qobject_cast<CDeviceOptionUI*>(optionW.get());
  if (!power || !page || !option) {
    WarnF("page %s not created: a layout did not build (power %d, page %d, option %d)", info.pageName, power != nullptr,
           page != nullptr, option != nullptr);
    return nullptr;
  }
  if (!page->Bind(dev, devices_.SessionOf(dev))) return nullptr;
  const int list = ClassListOf(info.kind);

  page->SetPowerControl(power);
  page->InitPage();
  SetUpProfilePanel(page, info.kind);
  page->ShowPageOfSelectedTab();
  const int powerIndex = powerSwitch_->addWidget(powerW.release());
  const int pageIndex = deviceSwitch_->addWidget(pageW.release());
  pages_[static_cast<size_t>(list)].push_back(page);

  AddToContainer(selector_, optionW.release());
  option->SetConnected(false);
  option->Select(false);
  option->SetGroup(QString::fromLatin1(info.tabHeader));
  option->BindTabLayout(QStringLiteral("device_switch"), pageIndex);
  option->SetPowerTab(QString::fromLatin1(info.powerContainer), powerIndex);
  option->SetDeviceKind(info.kind, info.role);
  option->SetDisplayName(QString::fromLatin1(info.pageName));
  option->SetPageRow(m);
  option->LinkDevice(page);
  QPointer<CKestrovaUSBDevice> guard(page);
  option->SetLinkStateHandler([this, guard](int, bool up) {
    if (guard) HandleLinkState(guard, up);
  });
  page->SetOption(option);
  // Only the new controls: the rest of the window is connected already.
  ConnectControls(page);
  ConnectControls(power);
  ConnectControls(option);
  CLanguage::Instance().ApplyTexts(page);
  CLanguage::Instance().ApplyTexts(option);
  // What the model read before its page existed.
  page->ShowModel();
  page->SetWindowShown(isVisible());
  TraceF("page %s created", info.pageName);
  return page;
}

bool CMainWnd::AnyOptionConnected() const { return FirstConnectedOption() != nullptr; }

CDeviceOptionUI* CMainWnd::FirstConnectedOption(const CDeviceOptionUI* except) const {
  for (CKestrovaUSBDevice* page : Pages()) {
    CDeviceOptionUI* o = page->Option();
    if (o && o != except && o->IsConnected()) return o;
  }
  return nullptr;
}

void CMainWnd::SelectOption(CDeviceOptionUI* option) {
  if (!option) return;
  for (CKestrovaUSBDevice* page : Pages())
    if (page->Option() && page->Option() != option) page->Option()->Select(false);
  option->Select(true);
  if (deviceSwitch_ && option->TabIndex() >= 0) deviceSwitch_->setCurrentIndex(option->TabIndex());
  if (powerSwitch_ && option->PowerTabIndex() >= 0) powerSwitch_->setCurrentIndex(option->PowerTabIndex());
  ShowNoDeviceState();
}

void CMainWnd::ShowOption(CKestrovaUSBDevice* page) {
  CDeviceOptionUI* option = page ? page->Option() : nullptr;
  if (!option) return;
  // Selected only when no other device is shown, so a newcomer does not take the user's page away.
  const bool othersShown = FirstConnectedOption(option) != nullptr && SelectedPage() != nullptr;
  option->SetConnected(true);
  if (!othersShown) SelectOption(option);
  ShowNoDeviceState();
}

void CMainWnd::HideOption(CKestrovaUSBDevice* page) {
  CDeviceOptionUI* option = page ? page->Option() : nullptr;
  if (!option) return;
  const bool wasSelected = option->IsSelected();
  if (wasSelected) {
    CloseChildWindows();
    EndMacroRecording(page);
  }
  option->Select(false);
  option->SetConnected(false);
  if (wasSelected || !SelectedPage()) {
    if (CDeviceOptionUI* other = FirstConnectedOption(option)) SelectOption(other);
  }
  ShowNoDeviceState();
}

bool CMainWnd::NoDeviceShown() const { return noDevice_ && !noDevice_->isHidden(); }

void CMainWnd::ShowNoDeviceState() {
  // A product whose page is on its way is not "no device".
  const bool none = !AnyOptionConnected() && !PageAwaited();
  int connected = 0;
  for (CKestrovaUSBDevice* page : Pages()) connected += page->Option() && page->Option()->IsConnected() ? 1 : 0;
  if (lighting_) lighting_->SetAvailability(connected);
  if (noDevice_) noDevice_->setVisible(none);
  if (none) {
    // A receiver whose product does not answer is not nothing: the user is told why it does
    // not show rather than to plug in what is plugged in.
    bool silentReceiver = false;
    for (CKestrovaUSBDevice* page : Pages()) {
      const CCommandChannel& channel = page->Model().Channel();
      silentReceiver = silentReceiver || (channel.IsOpen() && channel.IsReceiverMode());
    }
    if (QWidget* hint = FindControl(QStringLiteral("nodevice_hint")))
      SetTextId(hint, QString::fromLatin1(silentReceiver ? "no_device_asleep_hint_text" : "no_device_hint_text"));
  }
  if (deviceSwitch_) {
    if (none && deviceSwitch_->count() > 0) deviceSwitch_->setCurrentIndex(0);
    deviceSwitch_->setVisible(!none);
  }
  if (powerSwitch_) {
    if (none && powerSwitch_->count() > 0) powerSwitch_->setCurrentIndex(0);
    powerSwitch_->setVisible(!none);
  }
}

void CMainWnd::HandleLinkState(CKestrovaUSBDevice* page, bool linkUp) {
  CDeviceOptionUI* option = page ? page->Option() : nullptr;
  if (!option) return;
  if (!linkUp) {
    HideOption(page);
  } else if (!option->IsConnected()) {
    ShowOption(page);
  }
}

// ---- the device manager's events ------------------------------------------------------

void CMainWnd::DeviceArrived(CKestrovaDeviceModel& device) {
  if (ClassListOf(static_cast<uint16_t>(kDevicePages[device.PageRowIndex()].kind)) != 3)
    device.SetSoftwareLighting(lightingControl_);
  if (CDeviceSession* session = devices_.SessionOf(device)) {
    CKestrovaDeviceModel* d = &device;
    session->SetLinkStateHandler([this, d](bool up) { OnSessionLinkState(*d, up); });
  }
  QueuePage(device);
}

void CMainWnd::OnSessionLinkState(CKestrovaDeviceModel& device, bool linkUp) {
  if (CKestrovaUSBDevice* page = PageOf(device)) HandleLinkState(page, linkUp);
  else if (linkUp) QueuePage(device);
  ShowNoDeviceState();
}

void CMainWnd::CommandChannelAttached(CKestrovaDeviceModel& device, bool viaReceiver) {
  CKestrovaUSBDevice* page = PageOf(device);
  if (!page) {
    QueuePage(device);
    return;
  }
  // Through the receiver the page is shown once the product answers over the radio; until
  // then the no-device page says the receiver is there.
  if (!viaReceiver) ShowOption(page);
  else ShowNoDeviceState();
}

void CMainWnd::DeviceRemoved(CKestrovaDeviceModel& device) {
  if (CKestrovaUSBDevice* page = PageOf(device)) HideOption(page);
}

void CMainWnd::LinkChanged(CKestrovaDeviceModel& device, bool toReceiver) {
  CKestrovaUSBDevice* page = PageOf(device);
  CDeviceOptionUI* option = page ? page->Option() : nullptr;
  if (!option) {
    QueuePage(device);
    return;
  }
  // Back on the cable the product answers at once: its entry shows as connected.
  if (!toReceiver && !option->IsConnected()) ShowOption(page);
}

void CMainWnd::DevicesChanged(bool arrived) {
  ShowNoDeviceState();
  if (!arrived) return;
  if (isMinimized()) showNormal();
  if (isVisible()) RaiseWindow(this);
}

void CMainWnd::FirstScanCompleted() {
  // Started in the background the window stays hidden until the user asks for it: from the
  // tray, or, where there is none, by starting the program again (which brings it up).
  if (background_) return;
  if (awake_) BringToFront();
}

void CMainWnd::changeEvent(QEvent* event) {
  CSkinWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isVisible() && !isMinimized()) WindowCameUp();
}

void CMainWnd::WindowCameUp() {
  if (windowUp_ || shutDown_) return;
  // The pages of the products found so far come after the window, one per turn of the loop.
  windowUp_ = true;
  ScheduleNextPage();
  // After the window has had its first paint.
  QTimer::singleShot(kIdlePagesDelayMs, this, [this] { PrepareIdlePages(); });
}

// ---- shutdown --------------------------------------------------------------------------

bool CMainWnd::Shutdown() {
  if (shutDown_) return shutdownClean_;
  shutDown_ = true;
  hide();
  // The common animation stops before the devices it drives.
  if (lighting_) lighting_->Stop();
  const bool clean = devices_.Shutdown();
  if (tray_) tray_->Remove();
  shutdownClean_ = clean;
  Trace(clean ? "所有线程已按时退出" : "有线程未按时退出");
  return clean;
}

void CMainWnd::Quit() {
  Shutdown();
  QCoreApplication::quit();
}

}  // namespace kalven

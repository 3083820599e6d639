#include "app/main_window.h"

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
#include <QThread>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>

#include "devices/device_links.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/usb_device_page.h"
#include "platform/bus/engine_bus.h"
#include "platform/folders.h"
#include "platform/trace.h"
#include "lighting/ui/light_control_ui.h"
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

void TraceArrival(uint16_t kind, bool arrived, uint16_t role) {
  const int list = ClassListOf(kind);
  if (list == 1) Trace(arrived ? "添加一个键盘设备" : "删除一个键盘设备");
  else if (list == 0) Trace(arrived ? "添加一个鼠标设备" : "删除一个鼠标设备");
  else Trace(arrived ? "添加一个鼠标垫设备" : "删除一个鼠标垫设备");
  if (!arrived && role == kRoleCommand) {
    if (list == 1) Trace("键盘设备丢失");
    else if (list == 0) Trace("鼠标设备丢失");
  }
}

// The first command row of a kind in the table (the product a start-up page stands for).
int FirstCommandRowOfKind(const std::vector<DeviceSlot>& rows, uint16_t kind) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == kind && rows[i].role == kRoleCommand) return static_cast<int>(i);
  return -1;
}

// Click routes to features that later work fills in, by exact name.
struct NamedRoute {
  const char* name;
  const char* feature;
};
// Notifications for the profile panel of the sender's page.
constexpr char kProfileListFeature[] = "profile list";
// Notifications of a page's lighting editor.
constexpr char kLightingFeature[] = "lighting changes";

// Routes by sender name; features not built yet end in RouteToPendingFeature.
constexpr NamedRoute kPendingClicks[] = {
    {"skinbtn", "skin picker"},
    {"setbtn", "settings window"},
    {"logo_btn", "maker home page"},
    {"music_setting_btn", "audio-reactive lighting"},
    {"close_bkcolor_btn", "audio-reactive lighting"},
    {"default_btn", "device defaults"},
    {"deng_same_mode", kLightingFeature},
    {"reset_repeat_btn", "keyboard repeat reset"},
    {"device_add_btn", kProfileListFeature},
    {"device_sub_btn", kProfileListFeature},
    {"device_export_btn", kProfileListFeature},
    {"device_import_btn", kProfileListFeature},
    {"device_copy_btn", kProfileListFeature},
    {"device_reset_btn", kProfileListFeature},
    {"device_profile_edit_save_btn", kProfileListFeature},
    {"profile_fun_spread_btn", kProfileListFeature},
    {"key_butt_keysave", "key assignment editor"},
    {"key_butt_keydefalut", "key assignment editor"},
    {"key_butt_keycancel", "key assignment editor"},
    {"key_butt_prosave", "key assignment editor"},
    {"custom_bright_color_btn", kLightingFeature},
    {"custom_off_color_btn", kLightingFeature},
    {"hs_eq_btn_save", "headset editor"},
    {"hs_eq_btn_delete", "headset editor"},
    {"bullet_selected_prev", "recoil patterns"},
    {"bullet_selected_next", "recoil patterns"},
};

// Click routes by name prefix (lower case); numbered controls and families of buttons.
constexpr NamedRoute kPendingClickPrefixes[] = {
    {"audiocolor_option_", "audio-reactive lighting"},
    {"dpi_color_option_", "colour palette"},
    {"color_option_", kLightingFeature},
    {"key_", "key assignment editor"},
    {"macro_btn_", "macro recording"},
    {"macro_inset_", "macro editor"},
    {"shootdate_", "recoil patterns"},
};

// Routes of the other notification types by sender name prefix, first match wins.
constexpr NamedRoute kPendingPrefixes[] = {
    {"keyset_", "key assignment editor"},
    {"deng_audio", "audio-reactive lighting"},
    {"audio_", "audio-reactive lighting"},
    {"R_light_", "audio-reactive lighting"},
    {"G_light_", "audio-reactive lighting"},
    {"B_light_", "audio-reactive lighting"},
    {"light_", kLightingFeature},
    {"deng_", kLightingFeature},
    {"DPI_", "DPI and pointer settings"},
    {"imbra_DPI_", "DPI and pointer settings"},
    {"polling_rate_option_", "DPI and pointer settings"},
    {"pointer_", "DPI and pointer settings"},
    {"mouse_device_seting_option_", "DPI and pointer settings"},
    {"double_click_slider", "DPI and pointer settings"},
    {"scroll_speed_slider", "DPI and pointer settings"},
    {"scrolls_page_check", "DPI and pointer settings"},
    {"repeat_", "keyboard settings"},
    {"wflag_option", "keyboard settings"},
    {"6flag_option", "keyboard settings"},
    {"winlockflag_option", "keyboard settings"},
    {"6533_", "headset editor"},
    {"Virtual7.1_Op_tab", "headset editor"},
    {"macro_", "macro editor"},
    {"bullet_", "recoil patterns"},
    {"shoot_gun_op_", "recoil patterns"},
    {"device_profile_combo", kProfileListFeature},
    {"device_key_light", kLightingFeature},
    {"mouse_device_key_light", kLightingFeature},
};

// The skin tags the window's builder creates (the rest come from the control registry).
constexpr const char* kBuilderTags[] = {
    "CircleProgress",         "SelectPanel",          "DeviceKeyButton",       "HandImgButton",
    "AudioRecord",            "HandImgSelectButton",  "RedioMacroButton",      "ComboEditContainerElement",
    "KestrovaMousePadDevice", "KestrovaDO6533Device", "KestrovaMouseDevice",   "KestrovaKeyboardDevice",
    "DeviceProfile",          "LightControl",         "MagicControl",          "Voice6533Control",
    "KeySetControl",          "ShootControl",
};

}  // namespace

CMainWnd::CMainWnd(CEngineBus* bus) : CSkinWindow(QStringLiteral("MainWnd"), QString::fromLatin1(kMainSkin)), bus_(bus) {
  setWindowTitle(QString::fromLatin1(kTitle));
}

CMainWnd::~CMainWnd() {
  Shutdown();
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
}

void CMainWnd::OnWindowInit() {
  ConnectBus();
  if (bus_) bus_->AnnounceLightingControl(1, 1);
  ApplyStoredLanguage();
  PreparePages();
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    screenWidth_ = s->geometry().width();
    screenHeight_ = s->geometry().height();
  }
  hide();
  StartScanThread();
  RouteToPendingFeature("lighting synchronisation thread", TNotifyUI{QStringLiteral("start"), nullptr, kLightSyncSlot, {}});
  SetTimer(kTimerFitWindow, 100, true);
  firstLayoutPending_ = true;
  RouteToPendingFeature("audio-reactive lighting settings", TNotifyUI{QStringLiteral("load"), nullptr, {}, {}});
  ConnectLogind();
  // A changed display resolution fits the window again.
  for (QScreen* s : QGuiApplication::screens())
    connect(s, &QScreen::geometryChanged, this, [this] { FitWindow(); });
  connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    connect(s, &QScreen::geometryChanged, this, [this] { FitWindow(); });
  });
}

void CMainWnd::ApplyStoredLanguage() {
  const std::vector<LanguageEntry> languages =
      ReadLanguageConfig((AppFolder() / "DefaultData" / "Language.config").string());
  if (languages.empty()) {
    Trace("Language.config is missing or unreadable: the skin's own texts stay");
    return;
  }
  QSettings settings(QString::fromStdString((UserConfigFolder() / "settings.ini").string()), QSettings::IniFormat);
  int index = settings.value(QStringLiteral("LANGUAGE"), 0).toInt();
  if (index < 0 || static_cast<size_t>(index) >= languages.size()) index = 0;
  const LanguageEntry& entry = languages[static_cast<size_t>(index)];
  if (CLanguage::Instance().LoadLanguage(entry.file)) {
    CLanguage::Instance().SetLanguageName(entry.name);
    CLanguage::Instance().ApplyTexts(this);
    language_ = index;
  }
}

void CMainWnd::PreparePages() {
  std::vector<DeviceSlot> rows;
  std::string error;
  if (!LoadDeviceTable(DeviceTablePath(), rows, &error)) {
    TraceF("device table %s refused: %s; no device will be found", DeviceTablePath().string().c_str(),
           error.c_str());
    rows.clear();
  }
  slots_.Assign(rows);
  UpdateDeviceListBlock();
  // The mouse and keyboard pages exist from the start, so a receiver seen first finds its page.
  for (size_t m = 0; m < 2 && m < kDevicePageRows; ++m) {
    const int d = FirstCommandRowOfKind(rows, kDevicePages[m].kind);
    if (d >= 0) CreatePage(static_cast<size_t>(d));
  }
  ShowNoDeviceState();
}

void CMainWnd::StartScanThread() {
  if (slots_.Size() == 0) return;
  scanner_ = std::make_unique<CDeviceScanner>(slots_, *this);
  stopEvents_[kScanSlot].Reset();
  doneEvents_[kScanSlot].Reset();
  threads_[kScanSlot] = std::thread([this] {
    scanner_->Run(stopEvents_[kScanSlot]);
    doneEvents_[kScanSlot].Set();
  });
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
    if (awake_) RouteToPendingFeature("settings window (upgrade status)", TNotifyUI{QStringLiteral("UpgradeStatus"), nullptr, w, l});
  });
  connect(bus_, &CEngineBus::audioDataReceived, this, [this](int kind, const QByteArray& data) {
    if (awake_ && !data.isEmpty())
      RouteToPendingFeature("audio-reactive lighting", TNotifyUI{QStringLiteral("AudioData"), nullptr, kind, data.size()});
  });
  connect(bus_, &CEngineBus::gameMessageReceived, this, [this](const QString& name, int w, int l) {
    if (!awake_) return;
    RouteToPendingFeature("temporary lighting effect", TNotifyUI{name, nullptr, w, l});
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
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  std::vector<DeviceListRow> list;
  for (const DeviceSlot& r : rows) list.push_back({r.vendorId, r.productId, r.interfaceNumber});
  const uint32_t version[4] = {KALVEN_VERSION_MAJOR, KALVEN_VERSION_MINOR, KALVEN_VERSION_PATCH, 0};
  bus_->SetDeviceListBlock(MakeDeviceListBlock(version, list.data(), list.size()));
}

// ---- notifications ---------------------------------------------------------------------

void CMainWnd::RouteFeature(const char* feature, const TNotifyUI& msg) {
  if (std::strcmp(feature, kProfileListFeature) == 0 && RouteToProfilePanel(msg)) return;
  if (std::strcmp(feature, kLightingFeature) == 0 && RouteToLightingEditor(msg)) return;
  RouteToPendingFeature(feature, msg);
}

bool CMainWnd::RouteToLightingEditor(const TNotifyUI& msg) {
  // A finished change in the keyboard page's editor reaches the keyboard; synchronising the
  // other devices and the other pages' editors are not built yet.
  static const QStringList kFinished = {QStringLiteral("itemselect"), QStringLiteral("valuechanged"),
                                        QStringLiteral("selectchanged"), QStringLiteral("colorchanged"),
                                        QStringLiteral("killfocus")};
  if (!kFinished.contains(msg.sType)) return false;
  bool inEditor = false;
  for (QObject* o = msg.pSender.data(); o; o = o->parent()) {
    if (qobject_cast<CLightControlUI*>(o)) inEditor = true;
    if (auto* keyboard = qobject_cast<CKestrovaKeyboardDevice*>(o)) {
      if (!inEditor) return false;
      keyboard->ApplyLightingFromEditor();
      return true;
    }
  }
  return false;
}

bool CMainWnd::RouteToProfilePanel(const TNotifyUI& msg) {
  // The sender sits inside the panel of the page it belongs to.
  for (QObject* o = msg.pSender.data(); o; o = o->parent()) {
    if (auto* panel = qobject_cast<CDeviceProfileUI*>(o)) return panel->HandleNotify(msg);
  }
  return false;
}

void CMainWnd::SetUpProfilePanel(CKestrovaUSBDevice* page, int deviceType) {
  auto* panel = page->findChild<CDeviceProfileUI*>();
  if (!panel) {
    TraceF("page %s has no profile panel", page->Model().PageName().c_str());
    return;
  }
  CKestrovaDeviceModel& dev = page->Model();
  // Only the keyboard keeps a profile data object yet; the other pages manage their list.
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
    OnClick(msg);
  } else if (type == QStringLiteral("click_wpremove") || type == QStringLiteral("click_wpedit")) {
    return;
  } else if (type == QStringLiteral("killfocus")) {
    SetTimer(kTimerKillFocus, 10, true);
    RouteByName(msg);
  } else if (type == QStringLiteral("selectchanged") || type == QStringLiteral("valuechanged") ||
             type == QStringLiteral("movevaluechanged") || type == QStringLiteral("itemselect") ||
             type == QStringLiteral("itemclick") || type == QStringLiteral("textchanged") ||
             type == QStringLiteral("click_select_end") || type == QStringLiteral("msenter") ||
             type == QStringLiteral("msleave") || type == QStringLiteral("colorchanged")) {
    RouteByName(msg);
  }
}

void CMainWnd::OnClick(const TNotifyUI& msg) {
  const QString name = msg.SenderName().toLower();
  if (name == QStringLiteral("minbtn")) showMinimized();
  else if (name == QStringLiteral("maxbtn")) showMaximized();
  else if (name == QStringLiteral("restorebtn")) showNormal();
  else if (name == QStringLiteral("closebtn")) {
    hide();
    TellPagesWindowShown(false);
  } else if (name == QStringLiteral("gamemodebtn") || name == QStringLiteral("cloudbtn") ||
             name == QStringLiteral("smarteyesbtn")) {
    return;
  } else if (name == QStringLiteral("nodevice_ok_btn")) {
    hide();
  } else if (name == QStringLiteral("control_light_status")) {
    ToggleLightingControl();
  } else if (name.startsWith(QStringLiteral("windowdeviceset_"))) {
    // The desktop's own keyboard (0) or mouse (1) settings, when one of the known programs is there.
    const bool mouse = name.endsWith(QLatin1Char('1'));
    const std::pair<const char*, const char*> programs[] = {
        {"gnome-control-center", mouse ? "mouse" : "keyboard"},
        {"systemsettings", mouse ? "kcm_mouse" : "kcm_keyboard"},
    };
    for (const auto& [program, page] : programs) {
      const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
      if (!path.isEmpty() && QProcess::startDetached(path, {QString::fromLatin1(page)})) return;
    }
    Trace("no desktop settings program found for the keyboard or mouse settings");
  } else if (name == QStringLiteral("device_select_prev")) {
    SelectNeighbourOption(-1);
  } else if (name == QStringLiteral("device_select_next")) {
    SelectNeighbourOption(1);
  } else {
    for (const NamedRoute& r : kPendingClicks) {
      if (name == QLatin1String(r.name)) return RouteFeature(r.feature, msg);
    }
    for (const NamedRoute& r : kPendingClickPrefixes) {
      if (name.startsWith(QLatin1String(r.name))) return RouteFeature(r.feature, msg);
    }
  }
}

void CMainWnd::RouteByName(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  if (name == QStringLiteral("synchro_device_select")) return;
  if (name == QStringLiteral("device_select")) return OnDeviceSelectChanged(msg);
  if (name == QStringLiteral("device_profile_combo") && msg.sType == QStringLiteral("itemselect")) {
    RouteFeature(kProfileListFeature, msg);
    return;
  }
  for (const NamedRoute& r : kPendingPrefixes) {
    if (name.startsWith(QLatin1String(r.name))) return RouteFeature(r.feature, msg);
  }
}

void CMainWnd::OnDeviceSelectChanged(const TNotifyUI& msg) {
  if (msg.sType != QStringLiteral("selectchanged")) return;
  auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
  if (!button || !button->isChecked()) return;
  for (QWidget* w = button->parentWidget(); w; w = w->parentWidget()) {
    if (auto* option = qobject_cast<CDeviceOptionUI*>(w)) return SelectOption(option);
  }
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
      RouteToPendingFeature("audio capture link", TNotifyUI{QStringLiteral("timer"), nullptr, id, {}});
      break;
    case kTimerTrayMenu:
      OpenTrayMenu();
      break;
    case kTimerProfileSelect:
      RouteToPendingFeature("profile list", TNotifyUI{QStringLiteral("timer"), nullptr, id, {}});
      break;
    case kTimerGameRestore:
      RouteToPendingFeature("temporary lighting effect", TNotifyUI{QStringLiteral("timer"), nullptr, id, {}});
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
    RouteToPendingFeature("about window", TNotifyUI{QStringLiteral("menu"), nullptr, item, {}});
  } else if (item == QStringLiteral("setwnd_menu")) {
    RouteToPendingFeature("settings window", TNotifyUI{QStringLiteral("menu"), nullptr, item, {}});
  } else {
    RouteToPendingFeature("macro menu", TNotifyUI{QStringLiteral("menu"), nullptr, item, {}});
  }
}

void CMainWnd::closeEvent(QCloseEvent* event) {
  // The window manager's close hides to the tray as "closebtn" does; only "exit" ends the program.
  if (!shutDown_) {
    event->ignore();
    hide();
    TellPagesWindowShown(false);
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
}

void CMainWnd::ShowOrHideFromTray() {
  ShowNoDeviceState();
  const bool wasShown = isVisible() && !isMinimized();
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
}

void CMainWnd::FitWindow() {
  const bool shown = isVisible() && !isMinimized();
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect full = s ? s->geometry() : QRect(0, 0, 1024, 768);
  const int dpi = full.width() > 1500 && full.height() > 960 ? 144 : 96;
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
  const int list = ClassListOf(identity.kind);
  if (list < 0) return nullptr;
  for (const auto& page : pages_[static_cast<size_t>(list)])
    if (page && SameIdentity(page->Model().Identity(), identity)) return page;
  return nullptr;
}

CKestrovaKeyboardDevice* CMainWnd::KeyboardFor(const DeviceSlot& identity) const {
  return qobject_cast<CKestrovaKeyboardDevice*>(FindPage(identity));
}

CKestrovaUSBDevice* CMainWnd::SelectedPage() const {
  for (CKestrovaUSBDevice* page : Pages())
    if (page->Option() && page->Option()->IsConnected() && page->Option()->IsSelected()) return page;
  return nullptr;
}

CKestrovaUSBDevice* CMainWnd::CreatePage(size_t d) {
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (d >= rows.size() || !deviceSwitch_ || !powerSwitch_ || !selector_) return nullptr;
  const DeviceSlot& row = rows[d];
  const int m = FindPageRow(rows, row.vendorId, row.productId, row.kind, kRoleCommand);
  if (m < 0) return nullptr;
  // The page stands for the product's command row, whichever of its interfaces came first.
  const int commandRow = FindSlotRow(rows, row.vendorId, row.productId, row.kind, kRoleCommand);
  const DeviceSlot identity = rows[static_cast<size_t>(commandRow >= 0 ? commandRow : static_cast<int>(d))];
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
    TraceF("page %s not created: a layout did not build (power %d, page %d, option %d)", info.pageName, power != nullptr,
           page != nullptr, option != nullptr);
    return nullptr;
  }
  const int list = ClassListOf(info.kind);

  CKestrovaDeviceModel& dev = page->Model();
  dev.SetNames(info.pageName, model.pageLayout, model.lightingLibrary, info.pageName);
  dev.SetKeyCount(model.keyCount);
  dev.SetLightCount(model.lightCount);
  dev.SetPageRowIndex(m);
  dev.SetPowerFlag(model.powerFlag != 0);
  dev.SetIdentity(identity);
  dev.SetPageType(info.pageType);
  page->SetPowerControl(power);
  page->InitPage();
  SetUpProfilePanel(page, info.kind);
  if (list != 3) dev.SetSoftwareLighting(lightingControl_);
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
  TraceF("page %s created for table row %zu", info.pageName, d);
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
    RouteToPendingFeature("child windows and macro recorder on page removal",
                          TNotifyUI{QStringLiteral("hide"), option, {}, {}});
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
  const bool none = !AnyOptionConnected();
  if (noDevice_) noDevice_->setVisible(none);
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

// ---- arrival and removal ---------------------------------------------------------------

void CMainWnd::HandleArrival(size_t s) {
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (s >= rows.size()) return;
  const DeviceSlot& slot = rows[s];
  TraceArrival(slot.kind, true, slot.role);
  const DeviceSlot identity = IdentityForSlot(rows, s);
  CKestrovaUSBDevice* page = FindPage(identity);
  if (!page) page = CreatePage(s);

  if (slot.role == kRoleCommand) {
    if (PartnerPresent(rows, s)) {
      if (IsCableKindWithReceiver(slot.kind)) SwitchLinkFor(s, slot.partner);
    } else if (page) {
      CKestrovaDeviceModel& dev = page->Model();
      bool attached = dev.Channel().IsOpen();
      if (!attached) attached = AttachCommandChannel(dev, rows, s);
      if (attached && page->Option()) {
        if (!IsReceiverKind(slot.kind)) ShowOption(page);
        page->Option()->SetTimer(kTimerAttachRead, kAttachReadDelayMs);
      } else if (!attached) {
        TraceF("command interface of table row %zu did not open", s);
      }
    }
  } else if (slot.role == kRoleNotification) {
    const NotifyLink link = IsReceiverKind(slot.kind) ? NotifyLink::Receiver : NotifyLink::Cable;
    if (CKestrovaKeyboardDevice* kb = KeyboardFor(identity)) {
      if (!kb->Keyboard().OpenNotificationChannel(link, slot.path))
        TraceF("notification interface of table row %zu did not open", s);
    } else {
      RouteToPendingFeature("notification channel of this device class",
                            TNotifyUI{QStringLiteral("arrived"), nullptr, static_cast<int>(s), {}});
    }
  }

  ShowNoDeviceState();
  for (int list : {0, 1})
    for (const auto& p : pages_[static_cast<size_t>(list)])
      if (p) p->Model().SetPowerState(0);
  if (isMinimized()) showNormal();
  if (isVisible()) RaiseWindow(this);
}

void CMainWnd::HandleRemoval(size_t s) {
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (s >= rows.size()) return;
  const DeviceSlot& slot = rows[s];
  TraceArrival(slot.kind, false, slot.role);
  const DeviceSlot identity = IdentityForSlot(rows, s);
  CKestrovaUSBDevice* page = FindPage(identity);

  if (slot.role == kRoleCommand) {
    if (PartnerPresent(rows, s)) {
      if (IsCableKindWithReceiver(slot.kind)) SwitchLinkFor(s, slot.partner);
    } else if (page) {
      DetachCommandChannel(page->Model());
      if (page->Option()) page->Option()->KillAllTimers();
      HideOption(page);
    }
  } else if (slot.role == kRoleNotification) {
    const NotifyLink link = IsReceiverKind(slot.kind) ? NotifyLink::Receiver : NotifyLink::Cable;
    if (CKestrovaKeyboardDevice* kb = KeyboardFor(identity)) {
      if (!kb->Keyboard().CloseNotificationChannel(link))
        TraceF("notification thread of table row %zu was not running or did not stop in time", s);
    }
  }
  ShowNoDeviceState();
}

void CMainWnd::SwitchLinkFor(size_t cableSlot, size_t receiverSlot) {
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (cableSlot >= rows.size() || receiverSlot >= rows.size()) return;
  CKestrovaUSBDevice* page = FindPage(rows[cableSlot]);
  if (!page) page = FindPage(rows[receiverSlot]);
  if (!page) return;
  CKestrovaDeviceModel& dev = page->Model();
  const LinkSwitchResult r = SwitchLink(dev, rows[cableSlot], rows[receiverSlot], dev.PowerFlag());
  CDeviceOptionUI* option = page->Option();
  if (!r.opened || !option) {
    TraceF("switching the link of page %s failed", dev.PageName().c_str());
    return;
  }
  if (r.toReceiver) {
    // The read after the move re-reads the settings over the receiver.
    option->SetTimer(kTimerAttachRead, 2000);
  } else {
    option->SetTimer(kTimerAttachRead, kAttachReadDelayMs);
    RouteToPendingFeature("cable link shown on the power page",
                          TNotifyUI{QStringLiteral("3331"), option, dev.PageRowIndex(), 1});
    if (!option->IsConnected()) ShowOption(page);
  }
}

// ---- the scan thread's calls -----------------------------------------------------------

bool CMainWnd::CallOnUiThread(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    return true;
  }
  struct Pending {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  auto pending = std::make_shared<Pending>();
  QMetaObject::invokeMethod(
      this,
      [this, pending, fn = std::move(fn)] {
        if (!stopping_) fn();
        std::lock_guard<std::mutex> g(pending->lock);
        pending->done = true;
        pending->changed.notify_all();
      },
      Qt::QueuedConnection);
  // The UI thread may be shutting down and waiting for this thread: give up then.
  std::unique_lock<std::mutex> g(pending->lock);
  while (!pending->done) {
    if (stopping_ || stopEvents_[kScanSlot].IsSet()) return false;
    pending->changed.wait_for(g, std::chrono::milliseconds(20));
  }
  return true;
}

void CMainWnd::OnInterfaceArrived(size_t slot) {
  CallOnUiThread([this, slot] { HandleArrival(slot); });
}

void CMainWnd::OnInterfaceRemoved(size_t slot) {
  CallOnUiThread([this, slot] { HandleRemoval(slot); });
}

void CMainWnd::OnFirstScanCompleted() {
  // Posted, not waited for: the first pass's end brings the window up.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!stopping_ && awake_) BringToFront();
      },
      Qt::QueuedConnection);
}

// ---- shutdown --------------------------------------------------------------------------

bool CMainWnd::Shutdown() {
  if (shutDown_) return shutdownClean_;
  shutDown_ = true;
  stopping_ = true;
  hide();
  for (CEvent& e : stopEvents_) e.Set();
  bool clean = true;
  for (int i = 0; i < kWorkerSlots; ++i) {
    std::thread& t = threads_[static_cast<size_t>(i)];
    if (!t.joinable()) continue;
    if (!doneEvents_[static_cast<size_t>(i)].Wait(std::chrono::milliseconds(kThreadStopWaitMs))) {
      // Every wait of a worker ends on its stop event, so this is a fault to report, not to kill.
      TraceF("worker thread %d did not stop within %d ms; waiting for it", i, kThreadStopWaitMs);
      clean = false;
    }
    t.join();
  }
  RouteToPendingFeature("audio capture link release", TNotifyUI{QStringLiteral("shutdown"), nullptr, {}, {}});
  // Device objects stop their own threads before their channels are released.
  for (const auto& page : pages_[1]) {
    auto* kb = qobject_cast<CKestrovaKeyboardDevice*>(page.data());
    if (!kb) continue;
    CKestrovaKeyboardModel& model = kb->Keyboard();
    for (NotifyLink link : {NotifyLink::Cable, NotifyLink::Receiver}) {
      const bool running = model.NotificationThreadRunning(link);
      if (!model.CloseNotificationChannel(link) && running) clean = false;
    }
    if (model.LightingThreadRunning() && !model.StopLightingThread()) clean = false;
  }
  for (CKestrovaUSBDevice* page : Pages()) {
    if (page->Option()) page->Option()->KillAllTimers();
    DetachCommandChannel(page->Model());
  }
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

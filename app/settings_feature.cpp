/*
 * Adds the settings side of the main window. A hidden helper object, created once per window and
 * found again by its object name, keeps the open settings and about windows and reapplies the skin
 * background when the skin changes. RegisterSettingsRoutes must run before the open functions,
 * which do nothing while no helper exists. The settings window is built, filled with language,
 * update targets, update server and desktop checks, shown modally and deleted. Update targets read
 * their versions from the device models, and the update server and home page come from the
 * environment or the ini file.
 */
#include "app/settings_feature.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QRect>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QPointer>
#include <QSettings>

#include <algorithm>

#include "shell/ini_guard.h"
#include "app/autostart.h"
#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "devices/ui/usb_device_page.h"
#include "platform/trace.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/dialogs/skin_frame.h"
#include "shell/language.h"
#include "update/ui/set_wnd.h"

#ifndef KALVEN_VERSION_TEXT
// The application's own version in the update target table when the build defines no other.
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

namespace kalven {
namespace {

// The object name FeatureOf looks for; RegisterSettingsRoutes creates the helper only when none is
// found, so a window has at most one.
constexpr const char* kFeatureName = "settings_feature";
constexpr const char* kBuiltInHomePage = "https://www.kalven.example/";

// Lives on the main window: keeps the open child windows and takes the skin changes.
class CSettingsFeature : public QObject, public ISkinReceiver {
 public:
  // Parented to the window, so it is deleted with it; the destructor removes it from the skin
  // observer so the observer keeps no pointer to a deleted receiver.
  explicit CSettingsFeature(CMainWnd& window) : QObject(&window), window_(window) {
    setObjectName(QString::fromLatin1(kFeatureName));
    CSkinObserver::Instance().AddReceiver(this);
  }
  ~CSettingsFeature() override { CSkinObserver::Instance().RemoveReceiver(this); }

  void OnSkinChanged(const SkinChangedParam& param) override { ApplySkinBackground(window_.Root(), param); }

  CMainWnd& window_;
  // A QPointer reads null once the window is deleted, which tells OpenSettingsWindow to build a
  // new one instead of raising the old one.
  QPointer<CSetWnd> settings;
  QPointer<CAboutWnd> about;
};

// Null until RegisterSettingsRoutes has run on this window; only direct children are searched.
CSettingsFeature* FeatureOf(const CMainWnd& window) {
  return window.findChild<CSettingsFeature*>(QString::fromLatin1(kFeatureName), Qt::FindDirectChildrenOnly);
}

// Empty when the ini file fails its guard or the key is absent.
QString SettingText(const char* key) {
  if (!GuardIniFile(AppSettingsPath())) return {};
  QSettings settings(AppSettingsPath(), QSettings::IniFormat);
  return settings.value(QLatin1String(key)).toString().trimmed();
}

// A variable that is set wins even when it is empty, so an empty variable hides the ini value.
QString EnvOrSetting(const char* env, const char* key) {
  if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env).trimmed();
  return SettingText(key);
}

// The desktop checks: the free column right of the language choice, one check a row. Given
// in the skin's own unscaled pixels; the window scales them with the rest.
constexpr QRect kDesktopPanelGeometry(330, 56, 276, 94);

struct DesktopCheck {
  const char* name;
  const char* textId;
};
constexpr DesktopCheck kAutostartCheck{"autostart_check", "autostart_check_text"};
// In the order of NoticeKind.
constexpr DesktopCheck kNoticeChecks[kNoticeKindCount] = {
    {"notify_battery_check", "notify_battery_check_text"},
    {"notify_link_check", "notify_link_check_text"},
    {"notify_profile_check", "notify_profile_check_text"},
    {"notify_update_check", "notify_update_check_text"},
};

QCheckBox* AddDesktopCheck(QWidget* panel, const DesktopCheck& check, bool on) {
  auto* box = new QCheckBox(panel);
  box->setObjectName(QString::fromLatin1(check.name));
  SetTextId(box, QString::fromLatin1(check.textId));
  box->setAccessibleName(box->text());
  box->setChecked(on);
  panel->layout()->addWidget(box);
  return box;
}

// Puts what the user chose in place; a choice that could not be stored is taken back, so the
// check always shows what the next start will do.
void TakeBack(QCheckBox* box, bool stored) {
  // Without the blocker, setChecked would fire toggled again and retry the store that just failed.
  const QSignalBlocker quiet(box);
  box->setChecked(stored);
}

}  // namespace

void AddDesktopSettings(CSetWnd& wnd) {
  QWidget* root = wnd.Root();
  // A second call on the same settings window finds the panel and adds no second one.
  if (!root || root->findChild<QWidget*>(QStringLiteral("desktop_settings"))) return;
  auto* panel = new QWidget(root);
  panel->setObjectName(QStringLiteral("desktop_settings"));
  panel->setGeometry(kDesktopPanelGeometry);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  QCheckBox* autostart = AddDesktopCheck(panel, kAutostartCheck, AutostartEnabled());
  QObject::connect(autostart, &QCheckBox::toggled, autostart, [autostart](bool on) {
    std::string why;
    if (SetAutostart(on, QCoreApplication::applicationFilePath().toStdString(), &why)) return;
    TraceF("the autostart entry %s cannot be %s: %s", AutostartEntryPath().c_str(), on ? "written" : "removed", why.c_str());
    // The check then shows what AutostartEnabled reports, not what the user asked for.
    TakeBack(autostart, AutostartEnabled());
  });
  // Read once for the first states; a failed write reads again so the check matches what is
  // stored.
  const NoticeSettings notices = ReadNoticeSettings();
  for (int k = 0; k < kNoticeKindCount; ++k) {
    const auto kind = static_cast<NoticeKind>(k);
    QCheckBox* box = AddDesktopCheck(panel, kNoticeChecks[k], notices.On(kind));
    // The connection's context is the box, so the lambda goes away with it.
    QObject::connect(box, &QCheckBox::toggled, box, [box, kind](bool on) {
      if (!WriteNoticeSetting(kind, on)) TakeBack(box, ReadNoticeSettings().On(kind));
    });
  }
  column->addStretch(1);
  // The texts follow the language through their ids; the names a screen reader gives follow here.
  QObject::connect(&CLanguageSwitch::Instance(), &CLanguageSwitch::languageApplied, panel, [panel](int) {
    for (QCheckBox* box : panel->findChildren<QCheckBox*>()) box->setAccessibleName(box->text());
  });
  panel->show();
}

void RegisterSettingsRoutes(CNotifyRoutes& routes, CMainWnd& window) {
  if (!FeatureOf(window)) new CSettingsFeature(window);
  constexpr auto kClick = CNotifyRoutes::Kind::Click;
  // The lambda holds a reference to the window, not a copy.
  routes.AddExact(kClick, QStringLiteral("setbtn"), "settings window", [&window](const TNotifyUI&) {
    OpenSettingsWindow(window, true);
    return true;
  });
  routes.AddExact(kClick, QStringLiteral("skinbtn"), "skin picker", [](const TNotifyUI& msg) {
    if (msg.pSender) ShowSkinPicker(msg.pSender);
    return true;
  });
  routes.AddExact(kClick, QStringLiteral("logo_btn"), "maker home page", [](const TNotifyUI&) {
    // A failed open is only traced; the click still counts as handled.
    if (!QDesktopServices::openUrl(MakerHomePage())) Trace("the desktop has no browser for the home page");
    return true;
  });
}

void RestoreSkinChoice(CMainWnd& window) {
  if (const std::optional<SkinChangedParam> chosen = ReadSkinChoice()) ApplySkinBackground(window.Root(), *chosen);
}

CSetWnd* OpenSettings(const CMainWnd& window) {
  CSettingsFeature* f = FeatureOf(window);
  return f ? f->settings.data() : nullptr;
}

void OpenSettingsWindow(CMainWnd& window, bool anchored) {
  CSettingsFeature* feature = FeatureOf(window);
  if (!feature) return;
  if (feature->settings) {
    feature->settings->raise();
    return;
  }
  QPointer<CSetWnd> wnd = new CSetWnd(&window);
  feature->settings = wnd;
  wnd->SetLanguageIndex(std::max(0, CLanguageSwitch::Instance().CurrentIndex()));
  wnd->SetUpdateTargets(CollectUpdateTargets(window));
  wnd->SetUpdateServer(ConfiguredUpdateServer());
  QPointer<CMainWnd> main(&window);
  wnd->SetLanguageHandler([main](int index) {
    if (main) CLanguageSwitch::Instance().ApplyLanguage(index, main);
  });
  if (!wnd->Create()) {
    Trace("the settings window's layout did not build");
    delete wnd.data();
    return;
  }
  AddDesktopSettings(*wnd);
  wnd->SetWndDPI(window.GetDPI());
  // Example: a program started in the tray has a hidden main window, so the settings window is
  // centred even when anchoring was asked for.
  if (anchored && window.isVisible()) wnd->PlaceBeside(&window);
  else wnd->CenterWindow();
  wnd->ShowModal();
  // Deleted as soon as ShowModal returns; the helper's pointer then reads null, so the next click
  // builds a fresh window.
  delete wnd.data();
}

void OpenAboutWindow(CMainWnd& window) {
  CSettingsFeature* feature = FeatureOf(window);
  // Unlike settings, a second request while the about window is open does nothing at all.
  if (!feature || feature->about) return;
  QPointer<CAboutWnd> wnd = new CAboutWnd(&window);
  feature->about = wnd;
  if (!wnd->Create()) {
    delete wnd.data();
    return;
  }
  wnd->SetDPI(window.GetDPI());
  wnd->CenterWindow();
  wnd->ShowModal();
  delete wnd.data();
}

void RelayUpgradeStatus(CMainWnd& window, int wParam, int lParam) {
  CSetWnd* wnd = OpenSettings(window);
  // With no settings window open, the status is dropped.
  if (!wnd) return;
  QPointer<CSetWnd> target(wnd);
  // Queued, so it runs on a later turn of the event loop; the window may close before then, hence
  // the second check of target.
  QMetaObject::invokeMethod(
      wnd, [target, wParam, lParam] {
        if (target) target->OnUpgradeStatus(wParam, lParam);
      },
      Qt::QueuedConnection);
}

std::vector<UpdateTarget> CollectUpdateTargets(CMainWnd& window) {
  // The application entry keeps the version passed here; only device entries are filled below.
  std::vector<UpdateTarget> targets = UpdateTargetTable(KALVEN_VERSION_TEXT);
  // The device models, not the pages: a program started in the tray has built no page yet.
  const std::vector<CKestrovaDeviceModel*>& models = window.Devices().Devices();
  for (UpdateTarget& t : targets) {
    if (t.IsApplication()) continue;
    for (CKestrovaDeviceModel* model : models) {
      if (!model) continue;
      CKestrovaDeviceModel& dev = *model;
      const uint16_t kind = dev.Identity().kind;
      // A model counts for a target only when its kind is in the target's list.
      if (std::find(t.deviceKinds.begin(), t.deviceKinds.end(), kind) == t.deviceKinds.end()) continue;
      CCommandChannel& channel = dev.Channel();
      if (!channel.IsOpen()) continue;
      // The cable interface carries the product's version; through the receiver, the receiver's.
      CHidDevice& hid = channel.WiredInterface().IsOpen() ? channel.WiredInterface() : channel.CurrentInterface();
      t.currentVersion = hid.VersionNumber();
      // The first model with a nonzero version ends the search. Example: if two mice match and the
      // first reports 0, the second's version is taken. When all report 0, the value stays 0.
      if (t.currentVersion != 0) break;
    }
  }
  return targets;
}

UpdateServer ConfiguredUpdateServer() {
  UpdateServer server;
  // With neither the variable nor the key set, both fields are empty.
  server.baseUrl = EnvOrSetting("KALVEN_UPDATE_SERVER", "UPDATE_SERVER").toStdString();
  server.caFile = EnvOrSetting("KALVEN_UPDATE_CA_FILE", "UPDATE_CA_FILE").toStdString();
  return server;
}

QUrl MakerHomePage() {
  // An empty or malformed setting gives an invalid URL, so the built-in page is used.
  const QUrl configured(SettingText("HOME_PAGE"), QUrl::StrictMode);
  // Only a web page: another scheme would hand the desktop a program or file to open.
  if (configured.isValid() && (configured.scheme() == QStringLiteral("https") || configured.scheme() == QStringLiteral("http")))
    return configured;
  return QUrl(QString::fromLatin1(kBuiltInHomePage));
}

}  // namespace kalven

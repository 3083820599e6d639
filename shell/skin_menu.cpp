#include "shell/skin_menu.h"

#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QXmlStreamReader>

#include <set>

#include "platform/trace.h"
#include "shell/language.h"
#include "shell/skin_image.h"
#include "shell/skin_loader.h"

namespace kalven {

namespace {
// Reads the elements inside the current start element into menu, up to its end element.
void AddItems(QMenu* menu, QXmlStreamReader& xml, const MenuChoiceHandler& onChoice) {
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("Separator")) {
      menu->addSeparator();
      xml.skipCurrentElement();
      continue;
    }
    if (xml.name() != QLatin1String("MenuElement")) {
      xml.skipCurrentElement();
      continue;
    }
    const QXmlStreamAttributes a = xml.attributes();
    const QString name = a.value(QLatin1String("name")).toString();
    const QString textId = a.value(QLatin1String("textid")).toString();
    const QString text = textId.isEmpty() ? a.value(QLatin1String("text")).toString() : CLanguage::Instance().Text(textId);
    const QString userData = a.value(QLatin1String("userdata")).toString();
    const QString iconFile = a.value(QLatin1String("icon")).toString();
    QIcon icon;
    if (!iconFile.isEmpty()) {
      const QImage image = LoadSkinImage(iconFile, QSize(32, 32));
      if (!image.isNull()) icon = QIcon(QPixmap::fromImage(image));
    }
    if (a.value(QLatin1String("submenu")) == QLatin1String("true")) {
      QMenu* sub = menu->addMenu(icon, text);
      sub->setObjectName(name);
      AddItems(sub, xml, onChoice);
      continue;
    }
    QAction* action = menu->addAction(icon, text);
    MenuItemRecord record{name, userData, text};
    action->setObjectName(name);
    action->setProperty("textid", textId);
    QObject::connect(action, &QAction::triggered, menu, [record, onChoice] {
      if (onChoice) onChoice(record);
    });
    xml.skipCurrentElement();
  }
}
}  // namespace

QMenu* BuildSkinMenu(const QString& menuFile, QWidget* parent, MenuChoiceHandler onChoice) {
  QByteArray bytes;
  QString why;
  if (!ReadSkinFile(menuFile, &bytes, &why)) {
    TraceF("menu file not read: %s", qUtf8Printable(why));
    return nullptr;
  }
  QXmlStreamReader xml(bytes);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("Menu")) {
    TraceF("menu file %s is not a menu", qUtf8Printable(SkinPath(menuFile)));
    return nullptr;
  }
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("skinmenu"));
  AddItems(menu, xml, onChoice);
  if (xml.hasError()) {
    TraceF("menu file %s: %s", qUtf8Printable(SkinPath(menuFile)), qUtf8Printable(xml.errorString()));
    delete menu;
    return nullptr;
  }
  return menu;
}

QPoint MenuPosition(QPoint anchor, int alignment, QSize menuSize) {
  QPoint p = anchor;
  if (alignment & kMenuAlignRight) p.rx() -= menuSize.width();
  if (alignment & kMenuAlignBottom) p.ry() -= menuSize.height();
  return p;
}

void PopupSkinMenu(QMenu* menu, QPoint anchor, int alignment) {
  if (!menu) return;
  menu->popup(MenuPosition(anchor, alignment, menu->sizeHint()));
}

namespace {
constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr int kHostWatchMs = 1000;
// Each look is a round trip to the X server that wakes several threads.
constexpr int kHostWatchRestMs = 10000;

std::function<bool()>& HostProbe() {
  static std::function<bool()> probe;
  return probe;
}

// The icons alive (the UI thread's), told when the probe changes how they have to look.
std::set<CTrayIcon*>& TrayIcons() {
  static std::set<CTrayIcon*> icons;
  return icons;
}

bool WatcherOnBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  return bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)).value();
}
}  // namespace

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent) { TrayIcons().insert(this); }

CTrayIcon::~CTrayIcon() {
  TrayIcons().erase(this);
  Remove();
}

void CTrayIcon::SetHostProbe(std::function<bool()> probe) {
  HostProbe() = std::move(probe);
  for (CTrayIcon* icon : TrayIcons()) {
    icon->UpdateWatch();
    icon->RecheckHost();
  }
}

bool CTrayIcon::LooksOnTimer() const { return watch_ && watch_->isActive(); }

bool CTrayIcon::HearXTray() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  // The X platform plugin follows the owner of the tray selection (_NET_SYSTEM_TRAY_S<n>): a
  // tray announcing itself with a MANAGER message on the root window, and the destruction of
  // the tray's window. Its native interface says so with systemTrayWindowChanged(QScreen*);
  // the interface's class is not public, but it is a QObject (its only base), which is all
  // a connection by signature needs.
  auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
  if (!native || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0) return false;
  // Once, however often the icon is made again.
  disconnect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(RecheckHost()));
  return connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(RecheckHost()));
}

void CTrayIcon::UpdateWatch() {
  if (!watch_) return;
  const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
  // The bus watcher is always heard; a tray on X only when the plugin tells. A probe stands
  // for a desktop nothing can be heard of.
  const bool timed = HostProbe() || (onX && !watcherOnBus_ && !xTrayHeard_);
  if (!timed) {
    watch_->stop();
    return;
  }
  const int interval = watchClosely_ ? kHostWatchMs : kHostWatchRestMs;
  if (!watch_->isActive() || watch_->interval() != interval) watch_->start(interval);
}

bool CTrayIcon::IsTrayAvailable() { return TrayAvailable(WatcherOnBus()); }

bool CTrayIcon::TrayAvailable(bool watcherOnBus) {
  if (HostProbe()) return HostProbe()();
  // Qt remembers its first answer about the bus tray for good, so it is asked only once a
  // watcher is there, or on X, whose own tray it looks up afresh each time.
  if (watcherOnBus) return QSystemTrayIcon::isSystemTrayAvailable();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return QSystemTrayIcon::isSystemTrayAvailable();
  return false;
}

void CTrayIcon::Create(const QString& iconFile, const QString& tooltip, std::function<void(int event)> onEvent) {
  Remove();
  iconFile_ = iconFile;
  tooltip_ = tooltip;
  onEvent_ = std::move(onEvent);
  watch_ = new QTimer(this);
  connect(watch_, &QTimer::timeout, this, &CTrayIcon::RecheckHost);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, watch_);
    // The watcher's comings and goings keep the answer about it, so no look asks the bus.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
              watcherOnBus_ = !owner.isEmpty();
              UpdateWatch();
              RecheckHost();
            });
  }
  watcherOnBus_ = WatcherOnBus();
  // Asking first makes the X plugin follow the tray selection, whose changes are then heard.
  hostPresent_ = TrayAvailable(watcherOnBus_);
  xTrayHeard_ = HearXTray();
  UpdateWatch();
  if (!hostPresent_) {
    Trace("no system tray on this desktop; the icon appears when one starts");
    return;
  }
  ShowIcon();
}

void CTrayIcon::ShowIcon() {
  if (!icon_) {
    icon_ = new QSystemTrayIcon(this);
    const QImage image = LoadSkinImage(iconFile_, QSize(64, 64));
    if (!image.isNull()) icon_->setIcon(QIcon(QPixmap::fromImage(image)));
    icon_->setToolTip(tooltip_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (!onEvent_) return;
      if (reason == QSystemTrayIcon::Trigger) onEvent_(kLeftButtonUp);
      else if (reason == QSystemTrayIcon::Context) onEvent_(kRightButtonUp);
    });
  }
  // Shown again after the host changed: a new host knows nothing of the old icon.
  icon_->hide();
  icon_->show();
}

void CTrayIcon::RecheckHost() {
  if (!watch_) return;
  const bool present = TrayAvailable(watcherOnBus_);
  if (present == hostPresent_) return;
  hostPresent_ = present;
  Trace(present ? "a system tray appeared; the icon is shown" : "the system tray went away");
  if (present) ShowIcon();
  else if (icon_) icon_->hide();
  emit hostChanged(present);
}

void CTrayIcon::SetWatchClosely(bool closely) {
  watchClosely_ = closely;
  UpdateWatch();
}

void CTrayIcon::Remove() {
  delete watch_;
  watch_ = nullptr;
  hostPresent_ = false;
  if (!icon_) return;
  icon_->hide();
  delete icon_;
  icon_ = nullptr;
}

bool CTrayIcon::IsVisible() const { return icon_ && icon_->isVisible(); }

}  // namespace kalven

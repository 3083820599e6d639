/*
 * Turns device events into desktop notifications, sent as Notify calls over the session bus. Start
 * registers with the device manager, and WatchDevices subscribes once to each model's events.
 * OnEvent decides per event kind whether something is worth telling. Show checks the user's
 * switches in the settings file and stores the text under a (kind, device) key. Send issues the
 * call asynchronously and keeps the id the server returns, so the next text under that key
 * replaces the notification, and a text that arrives mid-call is sent when the reply comes.
 */
#include "app/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSettings>
#include <QVariantMap>

#include "devices/device_manager.h"
#include "devices/device_model.h"
#include "devices/device_table.h"
#include "platform/trace.h"
#include "shell/dialogs/skin_frame.h"
#include "shell/ini_guard.h"
#include "shell/language.h"

namespace kalven {
namespace {

constexpr const char* kGroup = "NOTIFY";
constexpr const char* kAppName = "KALVEN Engine";
// The notification server's urgency levels.
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

QString Text(const char* id) { return CLanguage::Instance().Text(QString::fromLatin1(id)); }

}  // namespace

const char* NoticeSettingKey(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Battery: return "BATTERY";
    case NoticeKind::Link: return "LINK";
    case NoticeKind::Profile: return "PROFILE";
    case NoticeKind::Update: return "UPDATE";
  }
  // Reached only for a value outside the enum's four kinds.
  return "";
}

NoticeSettings ReadNoticeSettings() {
  NoticeSettings s;
  const QString path = SkinChoicePath();
  // When the file cannot be guarded the built-in defaults are returned: profile notices off, the
  // other kinds on.
  if (!GuardIniFile(path)) return s;
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup(QLatin1String(kGroup));
  for (int k = 0; k < kNoticeKindCount; ++k) {
    const QString value = ini.value(QLatin1String(NoticeSettingKey(static_cast<NoticeKind>(k)))).toString().trimmed();
    // Only the two values this program writes count; anything else keeps the default.
    if (value == QStringLiteral("1")) s.on[static_cast<size_t>(k)] = true;
    else if (value == QStringLiteral("0")) s.on[static_cast<size_t>(k)] = false;
  }
  return s;
}

bool WriteNoticeSetting(NoticeKind kind, bool on) {
  const QString path = SkinChoicePath();
  if (!GuardIniFile(path)) return false;
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup(QLatin1String(kGroup));
  ini.setValue(QLatin1String(NoticeSettingKey(kind)), on ? QStringLiteral("1") : QStringLiteral("0"));
  ini.endGroup();
  // sync() is called here so that a write failure shows in status() now rather than going
  // unnoticed when ini is destroyed.
  ini.sync();
  if (ini.status() != QSettings::NoError) {
    TraceF("main.ini cannot be written: %s", qUtf8Printable(path));
    return false;
  }
  return true;
}

int CBatteryWatch::Take(int level, bool charging) {
  if (charging) {
    // Charging rearms both thresholds and reports nothing, so the next discharge can warn again at
    // 20 % and 5 %.
    lowArmed_ = criticalArmed_ = true;
    return 0;
  }
  if (level < 0 || level > 100) return 0;
  // Rearming happens before the checks, so a reading of 21 after a low warning lets a later
  // reading of 20 warn again.
  if (level > kLow) lowArmed_ = true;
  if (level > kCritical) criticalArmed_ = true;
  // Critical is tested first. A level that falls from 30 straight to 4 gives kCritical only, and a
  // later reading of 15 gives nothing because low was disarmed as well.
  if (level <= kCritical && criticalArmed_) {
    // The lower one says all the higher one would: it is not shown afterwards in this discharge.
    criticalArmed_ = lowArmed_ = false;
    return kCritical;
  }
  if (level <= kLow && lowArmed_) {
    lowArmed_ = false;
    return kLow;
  }
  return 0;
}

QString NoticeDeviceName(const CKestrovaDeviceModel& model) {
  const QString shown = QString::fromLatin1(ProductDisplayName(model.Identity().kind));
  if (!shown.isEmpty()) return shown;
  const std::string& base = model.BaseName();
  // Falls back to the page name when the model has no base name.
  return QString::fromStdString(base.empty() ? model.PageName() : base);
}

CDesktopNotifier::CDesktopNotifier(CDeviceManager& devices, QDBusConnection bus, QObject* parent)
    : QObject(parent), devices_(devices), bus_(std::move(bus)) {}

CDesktopNotifier::~CDesktopNotifier() {
  // The manager's callback captures this, so it is removed before destruction. Clearing watched_
  // destroys each model's Subscription before the other members go.
  if (watcherId_) devices_.RemoveChangeWatcher(watcherId_);
  watched_.clear();
}

bool CDesktopNotifier::Start() {
  if (started_) return true;
  // Without a bus connection nothing is registered and started_ stays false. A later call can then
  // try again, and Show sends nothing in the meantime.
  if (!bus_.isConnected()) return false;
  started_ = true;
  // The manager says when a product comes or goes; each model says what changed on it.
  watcherId_ = devices_.AddChangeWatcher([this] { WatchDevices(); });
  WatchDevices();
  return true;
}

void CDesktopNotifier::WatchDevices() {
  for (CKestrovaDeviceModel* model : devices_.Devices()) {
    if (!model) continue;
    // try_emplace keeps existing entries, so each manager change subscribes only models not seen
    // before. Entries of models the manager no longer lists are kept.
    auto [it, added] = watched_.try_emplace(model);
    Watched& w = it->second;
    if (added) {
      // The models are the manager's for as long as it runs, which is longer than this.
      w.subscription = model->Events().Subscribe([this, model](const DeviceEvent& event) { OnEvent(model, event); });
      // linkUp starts from whether the device answers now, so the first link-down event can
      // already count as a loss.
      w.linkUp = devices_.Answers(*model);
    }
    if (!devices_.Answers(*model)) {
      // Gone: what it shows when it comes back is read afresh, not taken for a switch.
      w.slot = -1;
      w.linkUp = false;
    }
  }
}

void CDesktopNotifier::OnEvent(CKestrovaDeviceModel* model, const DeviceEvent& event) {
  auto it = watched_.find(model);
  if (it == watched_.end()) return;
  Watched& w = it->second;
  const QString name = NoticeDeviceName(*model);
  switch (event.kind) {
    case DeviceEventKind::Power: {
      const int level = model->BatteryLevel();
      // Each device has its own CBatteryWatch in watched_, so thresholds are armed and disarmed
      // per device.
      const int reached = w.battery.Take(level, model->Charging());
      if (reached == CBatteryWatch::kCritical)
        Show(NoticeKind::Battery, model, Text("notify_battery_critical_title").arg(name),
             Text("notify_battery_critical_body").arg(level), QStringLiteral("device"), kUrgencyCritical);
      else if (reached == CBatteryWatch::kLow)
        Show(NoticeKind::Battery, model, Text("notify_battery_low_title").arg(name),
             Text("notify_battery_low_body").arg(level), QStringLiteral("device"), kUrgencyNormal);
      return;
    }
    case DeviceEventKind::Link: {
      // A nonzero code means the link came up.
      const bool up = event.code != 0;
      CCommandChannel& channel = model->Channel();
      if (!up) {
        // Only a product its receiver lost: a pulled receiver or cable is the user's doing.
        if (w.linkUp && channel.IsOpen() && channel.IsReceiverMode()) {
          Show(NoticeKind::Link, model, Text("notify_link_lost_title").arg(name), Text("notify_link_lost_body"),
               QStringLiteral("device.removed"), kUrgencyNormal);
          w.lossShown = true;
        }
      } else if (w.lossShown) {
        // A return notice follows only a loss notice that was shown, so the two always come in
        // pairs.
        Show(NoticeKind::Link, model, Text("notify_link_back_title").arg(name), Text("notify_link_back_body"),
             QStringLiteral("device.added"), kUrgencyNormal);
        w.lossShown = false;
      }
      w.linkUp = up;
      return;
    }
    case DeviceEventKind::Settings:
    case DeviceEventKind::Dpi:
    case DeviceEventKind::Profile: {
      // A device that does not answer is skipped, so no read taken during a drop-out sets slot.
      if (!devices_.Answers(*model)) return;
      // The program never moves the device to another slot itself: a new slot seen in a read
      // is a switch the user made on the device.
      const int slot = model->CurrentProfileSlot();
      const int before = w.slot;
      w.slot = slot;
      // The first read after attach or a drop-out only records the slot. Slots are shown 1-based,
      // so a switch to slot 2 is announced as 3.
      if (before >= 0 && slot >= 0 && slot != before)
        Show(NoticeKind::Profile, model, Text("notify_profile_title").arg(name).arg(slot + 1),
             Text("notify_profile_body"), QStringLiteral("device"), kUrgencyNormal);
      return;
    }
    default:
      return;
  }
}

void CDesktopNotifier::NotifyUpdateAvailable(const QStringList& names) {
  if (names.isEmpty()) return;
  // Keyed with no device, so a newer update notice replaces the previous one.
  Show(NoticeKind::Update, nullptr, Text("notify_update_title"), Text("notify_update_body").arg(names.join(QStringLiteral(", "))),
       QString(), kUrgencyNormal);
}

void CDesktopNotifier::Show(NoticeKind kind, const void* about, const QString& summary, const QString& body,
                            const QString& category, uchar urgency) {
  // The settings file is read for every notice, so a switch changed in the settings window takes
  // effect at once.
  if (!started_ || !ReadNoticeSettings().On(kind)) return;
  const ShownKey key{static_cast<int>(kind), about};
  // operator[] creates the entry with id 0 on first use, and an id of 0 asks the server for a new
  // notification instead of replacing one.
  Shown& s = shown_[key];
  s.summary = summary;
  s.body = body;
  s.category = category;
  s.urgency = urgency;
  // The id of the call in flight is not known yet, so the newest text waits. Of several texts that
  // arrive meanwhile, only the last is sent.
  if (s.inFlight) {
    s.queued = true;
    return;
  }
  Send(key);
}

void CDesktopNotifier::Send(const ShownKey& key) {
  Shown& s = shown_[key];
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kService), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(s.urgency));
  if (!s.category.isEmpty()) hints.insert(QStringLiteral("category"), s.category);
  // Notify's arguments, in order: app name, id to replace, icon, summary, body, actions (none),
  // hints and expiry. An expiry of -1 leaves the timeout to the server.
  call << QString::fromLatin1(kAppName) << s.id << QString::fromLatin1(kAppId) << s.summary << s.body << QStringList()
       << hints << -1;
  s.inFlight = true;
  s.queued = false;
  ++sent_;
  // Never waited for: a slow or missing server must not hold up the program.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // The entry is looked up again rather than captured by reference. shown_ entries are never
    // erased, so the key still names the same entry.
    Shown& shown = shown_[key];
    shown.inFlight = false;
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) TraceF("desktop notification not shown: %s", qUtf8Printable(reply.error().message()));
    else shown.id = reply.value();
    // A text that arrived during the call goes out now. It carries the id just stored, so it
    // replaces this notification.
    if (shown.queued) Send(key);
  });
}

}  // namespace kalven

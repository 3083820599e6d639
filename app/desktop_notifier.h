#pragma once
// Desktop notifications through the desktop's notification server on the session bus: a
// battery running low, a receiver losing its device and finding it again, a device switching
// its profile by itself, an update waiting. Each kind can be switched off in the settings
// window; a new notification of a kind (and device) replaces the one shown before, so a
// desktop never stacks up stale ones.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <utility>

#include "devices/device_events.h"

namespace kalven {

class CDeviceManager;
class CKestrovaDeviceModel;

enum class NoticeKind : int { Battery = 0, Link = 1, Profile = 2, Update = 3 };
inline constexpr int kNoticeKindCount = 4;

// The switches, stored in main.ini's NOTIFY group. Every kind is on unless the user switched
// it off, except profile switches: a user who presses the profile button knows it was pressed.
struct NoticeSettings {
  std::array<bool, kNoticeKindCount> on{true, true, false, true};
  bool On(NoticeKind kind) const { return on[static_cast<size_t>(kind)]; }
};
NoticeSettings ReadNoticeSettings();
bool WriteNoticeSetting(NoticeKind kind, bool on);
// The key of a kind in main.ini's NOTIFY group.
const char* NoticeSettingKey(NoticeKind kind);

// Tells when a discharging battery first reaches 20 % and 5 %: each once per discharge. A
// threshold is armed again when the level rises above it or charging starts.
class CBatteryWatch {
 public:
  static constexpr int kLow = 20;
  static constexpr int kCritical = 5;
  // The threshold reached with this reading (kLow or kCritical), 0 when none. A level outside
  // 0-100 (unknown) changes nothing.
  int Take(int level, bool charging);

 private:
  bool lowArmed_ = true;
  bool criticalArmed_ = true;
};

class CDesktopNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kAppId = "org.kalven.Engine";

  CDesktopNotifier(CDeviceManager& devices, QDBusConnection bus, QObject* parent = nullptr);
  ~CDesktopNotifier() override;

  // Follows the manager's devices from now on; false without the session bus.
  bool Start();
  // The products the update check found newer software for (their shown names).
  void NotifyUpdateAvailable(const QStringList& names);

  // Notifications handed to the bus so far (each Notify call counts once).
  int Sent() const { return sent_; }

 private:
  struct Watched {
    CDeviceEvents::Subscription subscription;
    CBatteryWatch battery;
    bool linkUp = false;
    bool lossShown = false;
    // The profile slot the device showed at its last read; -1 until it was read since attach.
    int slot = -1;
  };
  struct Shown {
    uint id = 0;
    bool inFlight = false;
    // A newer text that waits for the id of the call in flight, so it replaces rather than adds.
    bool queued = false;
    QString summary, body, category;
    uchar urgency = 1;
  };
  using ShownKey = std::pair<int, const void*>;

  void WatchDevices();
  void OnEvent(CKestrovaDeviceModel* model, const DeviceEvent& event);
  void Show(NoticeKind kind, const void* about, const QString& summary, const QString& body, const QString& category,
            uchar urgency);
  void Send(const ShownKey& key);

  CDeviceManager& devices_;
  QDBusConnection bus_;
  bool started_ = false;
  int watcherId_ = 0;
  int sent_ = 0;
  std::map<CKestrovaDeviceModel*, Watched> watched_;
  std::map<ShownKey, Shown> shown_;
};

// The name a notification gives a product: its product name, else the program's name for it.
QString NoticeDeviceName(const CKestrovaDeviceModel& model);

}  // namespace kalven

#pragma once
// The device API on the session bus: one object per connected product under
// /org/kalven/Engine/devices/N with its settings as properties, read from the product's
// device model, and methods that change them through the model's operations, the same ones
// the pages use, so the page and the device stay in step. A list object beside them names the
// devices. It needs the device manager only, not the window: it works while no window was ever
// built. Nothing is polled: the objects follow the models' events and the manager's changes.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

#include "bus/call_gate.h"
#include "devices/device_events.h"

namespace kalven {

class CDeviceManager;
class CKestrovaDeviceModel;

inline constexpr const char* kDevicesObjectPath = "/org/kalven/Engine/devices";
inline constexpr const char* kDevicesInterface = "org.kalven.Devices1";
inline constexpr const char* kDeviceInterface = "org.kalven.Device1";
// Profile names longer than this are refused (the combo box shows about that much).
inline constexpr int kMaxProfileNameLength = 64;
// A profile document to import is read whole; larger files are refused.
inline constexpr qint64 kMaxProfileFileBytes = 1 << 20;

// Error names of the device interface.
namespace bus_error {
inline constexpr const char* kUnknownDevice = "org.kalven.Device1.Error.UnknownDevice";
inline constexpr const char* kOutOfRange = "org.kalven.Device1.Error.OutOfRange";
inline constexpr const char* kInvalidName = "org.kalven.Device1.Error.InvalidName";
inline constexpr const char* kNameTaken = "org.kalven.Device1.Error.NameTaken";
inline constexpr const char* kInvalidFile = "org.kalven.Device1.Error.InvalidFile";
inline constexpr const char* kNotSupported = "org.kalven.Device1.Error.NotSupported";
inline constexpr const char* kFailed = "org.kalven.Device1.Error.Failed";
// A caller beyond its rate of calls (any interface of the engine).
inline constexpr const char* kBusy = "org.kalven.Error.Busy";
}  // namespace bus_error

// Calls a sender may make to the device objects: a burst, then this many a second.
inline constexpr double kCallBurst = 50;
inline constexpr double kCallsPerSecond = 25;

// The answer of a device operation: empty error on success.
struct BusResult {
  QString error;
  QString message;
  bool Ok() const { return error.isEmpty(); }
};

// The checks of a profile name given from outside: empty, too long, or anything that could
// name a file or folder elsewhere. Empty answer when the name is fine.
QString ProfileNameProblem(const QString& name);

class CDeviceBusObject : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kalven.Device1")
  Q_PROPERTY(QString Kind READ Kind)
  Q_PROPERTY(QString Name READ Name)
  Q_PROPERTY(uint VendorId READ VendorId)
  Q_PROPERTY(uint ProductId READ ProductId)
  Q_PROPERTY(QString Link READ Link)
  Q_PROPERTY(int Battery READ Battery)
  Q_PROPERTY(QStringList Profiles READ Profiles)
  Q_PROPERTY(QString CurrentProfile READ CurrentProfile)
  Q_PROPERTY(int LightingModeCount READ LightingModeCount)
  Q_PROPERTY(int LightingMode READ LightingMode)
  Q_PROPERTY(int Brightness READ Brightness)
  Q_PROPERTY(int BrightnessMaximum READ BrightnessMaximum)
  Q_PROPERTY(int Speed READ Speed)
  Q_PROPERTY(int SpeedMaximum READ SpeedMaximum)
  Q_PROPERTY(int Direction READ Direction)
  Q_PROPERTY(QString Colour READ Colour)
  Q_PROPERTY(QList<uint> DpiStages READ DpiStages)
  Q_PROPERTY(QList<bool> DpiStagesEnabled READ DpiStagesEnabled)
  Q_PROPERTY(int ActiveDpiStage READ ActiveDpiStage)
  Q_PROPERTY(uint DpiMinimum READ DpiMinimum)
  Q_PROPERTY(uint DpiMaximum READ DpiMaximum)

 public:
  // `gate`, when given, is shared by all objects of the API and outlives them: it refuses the
  // calls of a sender beyond its rate before they reach the device.
  explicit CDeviceBusObject(CKestrovaDeviceModel* model, CCallGate* gate = nullptr, QObject* parent = nullptr);

  CKestrovaDeviceModel* Model() const { return model_; }
  // Whether the device is attached and answers; the window says when the model goes.
  bool Connected() const;
  void Forget() { model_ = nullptr; }
  // Every property by name, for announcing changes.
  QVariantMap Snapshot() const;

  QString Kind() const;
  QString Name() const;
  uint VendorId() const;
  uint ProductId() const;
  QString Link() const;
  int Battery() const;
  QStringList Profiles() const;
  QString CurrentProfile() const;
  int LightingModeCount() const;
  int LightingMode() const;
  int Brightness() const;
  int BrightnessMaximum() const;
  int Speed() const;
  int SpeedMaximum() const;
  int Direction() const;
  QString Colour() const;
  QList<uint> DpiStages() const;
  QList<bool> DpiStagesEnabled() const;
  int ActiveDpiStage() const;
  uint DpiMinimum() const;
  uint DpiMaximum() const;

  // The operations, callable in the program too; each checks everything before it changes
  // anything.
  BusResult DoSelectProfile(const QString& name);
  BusResult DoExportProfile(const QString& file);
  BusResult DoImportProfile(const QString& file, const QString& name);
  BusResult DoSetLighting(int mode, int brightness, int speed, int direction, const QString& colour);
  BusResult DoSetDpiStage(int stage, int dpi, int enabled);

 public Q_SLOTS:
  // Negative numbers and an empty colour keep the current value.
  Q_SCRIPTABLE void SetLighting(int mode, int brightness, int speed, int direction, const QString& colour);
  // dpi 0 keeps the stage's DPI; enabled -1 keeps, 0 switches the stage off, 1 on.
  Q_SCRIPTABLE void SetDpiStage(int stage, int dpi, int enabled);
  Q_SCRIPTABLE void SelectProfile(const QString& name);
  // Writes the current profile to `file` (an absolute path outside the program's data folder).
  Q_SCRIPTABLE void ExportProfile(const QString& file);
  // Adds the profile document `file` as a new profile called `name`.
  Q_SCRIPTABLE void ImportProfile(const QString& file, const QString& name);

 private:
  void Answer(const BusResult& result);
  BusResult Gone() const;
  // False, with the Busy error sent, for a bus call beyond its sender's rate.
  bool Admitted();

  CKestrovaDeviceModel* model_ = nullptr;
  CCallGate* gate_ = nullptr;
};

class CDeviceBusApi : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kalven.Devices1")
  Q_PROPERTY(QList<QDBusObjectPath> Devices READ Devices)

 public:
  CDeviceBusApi(CDeviceManager& devices, QDBusConnection bus, QObject* parent = nullptr);
  ~CDeviceBusApi() override;

  // Registers the list object and starts following the devices; false without the bus.
  bool Start();
  // Objects for the connected devices appear, those of devices that went disappear, and
  // every changed property is announced.
  void Refresh();
  // Properties announced since the start (each PropertiesChanged counts once).
  int Announcements() const { return announcements_; }

  QList<QDBusObjectPath> Devices() const;
  CDeviceBusObject* ObjectAt(const QString& path) const;

 private:
  struct Entry {
    int number = -1;
    std::unique_ptr<CDeviceBusObject> object;
    QVariantMap last;
  };
  QString PathOf(int number) const;
  void Announce(const QString& path, const char* interface, const QVariantMap& changed);
  // Announces what changed on one object since it was last looked at.
  void AnnounceChanges(Entry& entry);
  // What a model told: its link came or went (the list may change) or a setting changed.
  void OnModelEvent(const CKestrovaDeviceModel* model, const DeviceEvent& event);
  // One Refresh once the event loop runs, however many changes ask for it before.
  void RefreshLater();

  CDeviceManager& devices_;
  QDBusConnection bus_;
  bool started_ = false;
  int nextNumber_ = 0;
  int announcements_ = 0;
  // By model; a product keeps its number while the program runs, across replugs.
  std::map<const CKestrovaDeviceModel*, int> numbers_;
  std::map<int, Entry> live_;
  // Every model the manager has, connected or not: a model whose link comes up says so here.
  std::map<const CKestrovaDeviceModel*, CDeviceEvents::Subscription> watched_;
  bool refreshQueued_ = false;
  CCallGate gate_{kCallBurst, kCallsPerSecond};
};

}  // namespace kalven

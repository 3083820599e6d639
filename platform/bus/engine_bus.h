#pragma once
// The program's presence on the D-Bus session bus. Owning the well-known name is the
// single-instance lock; a second start asks the owner to come to the front and ends. The
// messages other programs exchange with this one (lighting control, upgrade status, device
// list, audio capture, game events) are methods and signals of one interface.
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

namespace kalven {

inline constexpr const char* kBusService = "org.kalven.Engine";
inline constexpr const char* kBusObjectPath = "/org/kalven/Engine";
inline constexpr const char* kBusInterface = "org.kalven.Engine1";

class CEngineBus : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kalven.Engine1")

 public:
  enum class StartRole {
    First,   // this process owns the name and serves the interface
    Second,  // another instance owns it and was asked to come to the front
    NoBus,   // no session bus: run alone, without these messages
  };

  // `connectionName` lets tests open several connections in one process.
  explicit CEngineBus(QString connectionName = QString(), QObject* parent = nullptr);
  ~CEngineBus() override;

  StartRole Acquire();
  bool Serving() const { return serving_; }

  // Outgoing messages, as signals on the bus.
  void AnnounceLightingControl(int wParam, int lParam);
  void SendAudioCaptureCommand(int wParam, int lParam);
  void SendAudioStyleColour(const QByteArray& block);

  // Audio data is taken only from this bus connection (the capture helper the engine linked
  // with, by its unique name); empty: from nobody on the bus.
  void SetAudioSender(const QString& uniqueName) { audioSender_ = uniqueName; }
  quint64 AudioDataRefused() const { return audioRefused_; }

  // The block answered to a device-list request (set by the main window from its table).
  void SetDeviceListBlock(const QByteArray& block) { deviceList_ = block; }

 public Q_SLOTS:
  // Incoming messages, callable by any program on the user's session bus.
  Q_SCRIPTABLE void Activate();
  Q_SCRIPTABLE void UpgradeStatus(int wParam, int lParam);
  Q_SCRIPTABLE void LightingControl(int wParam, int lParam);
  Q_SCRIPTABLE QByteArray DeviceList();
  Q_SCRIPTABLE void AudioData(int kind, const QByteArray& data);
  Q_SCRIPTABLE void Game_Start(int wParam, int lParam);
  Q_SCRIPTABLE void Game_End(int wParam, int lParam);
  Q_SCRIPTABLE void Game_Kill(int wParam, int lParam);
  Q_SCRIPTABLE void Game_Death(int wParam, int lParam);

 Q_SIGNALS:
  // Raised inside the program for the main window.
  void activationRequested();
  void upgradeStatusReceived(int wParam, int lParam);
  void lightingControlRequested(int wParam, int lParam);
  void deviceListRequested();
  void audioDataReceived(int kind, const QByteArray& data);
  void gameMessageReceived(const QString& name, int wParam, int lParam);

  // Sent on the bus.
  Q_SCRIPTABLE void LightingControlAnnounced(int wParam, int lParam);
  Q_SCRIPTABLE void AudioCaptureCommand(int wParam, int lParam);
  Q_SCRIPTABLE void AudioStyleColour(const QByteArray& block);

 private:
  QDBusConnection Connection() const;

  QString connectionName_;
  bool ownConnection_ = false;
  bool serving_ = false;
  QByteArray deviceList_;
  QString audioSender_;
  quint64 audioRefused_ = 0;
};

// The device-list block: four 32-bit values (the program version bytes), the number of
// rows, then vendor, product and interface number per row; 1024 bytes, zero-filled.
struct DeviceListRow {
  uint32_t vendorId, productId, interfaceNumber;
};
QByteArray MakeDeviceListBlock(const uint32_t version[4], const DeviceListRow* rows, size_t count);

}  // namespace kalven

/*
 * Puts the application on the session bus as a single-instance owner. Acquire decides the role:
 * the first instance exports this object and owns the service name, while a later one asks the
 * owner to activate and serves nothing. Outgoing signals are emitted only while serving_, and
 * incoming bus calls are passed on as Qt signals. The destructor undoes only what Acquire set up.
 */
#include "platform/bus/engine_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QtEndian>

#include "platform/trace.h"

namespace kalven {

CEngineBus::CEngineBus(QString connectionName, QObject* parent)
    : QObject(parent), connectionName_(std::move(connectionName)) {}

CEngineBus::~CEngineBus() {
  if (serving_) {
    QDBusConnection bus = Connection();
    bus.unregisterObject(kBusObjectPath);
    bus.unregisterService(kBusService);
  }
  // Only a connection this object opened under its own name is closed; the shared session bus is
  // left alone.
  if (ownConnection_) QDBusConnection::disconnectFromBus(connectionName_);
}

// An empty connection name means the shared session bus.
QDBusConnection CEngineBus::Connection() const {
  return connectionName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName_);
}

CEngineBus::StartRole CEngineBus::Acquire() {
  if (!connectionName_.isEmpty() && !ownConnection_) {
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    ownConnection_ = true;
  }
  QDBusConnection bus = Connection();
  if (!bus.isConnected()) {
    Warn("没有会话总线：单独运行");
    return StartRole::NoBus;
  }
  // The object is registered before the name, so a caller that sees the name finds it.
  if (!bus.registerObject(kBusObjectPath, this, QDBusConnection::ExportScriptableSlots |
                                                     QDBusConnection::ExportScriptableSignals)) {
    Warn("无法在总线上登记对象");
    return StartRole::NoBus;
  }
  QDBusConnectionInterface* names = bus.interface();
  // With no queueing and no replacement, a process that does not get the name at once does not get
  // it from this call.
  auto reply = names->registerService(kBusService, QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
  // An invalid reply counts the same as a name already taken, and this process becomes the second
  // instance.
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    serving_ = true;
    return StartRole::First;
  }
  // The object registered above is withdrawn, since this process will not serve.
  bus.unregisterObject(kBusObjectPath);
  // Another instance runs: ask it to come to the front, without waiting for an answer.
  QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusObjectPath, kBusInterface, "Activate");
  call.setAutoStartService(false);
  // The call waits at most 2000 ms, and its reply is not examined. Auto-start is off, so the bus
  // does not launch a service to answer it.
  bus.call(call, QDBus::Block, 2000);
  return StartRole::Second;
}

void CEngineBus::AnnounceLightingControl(int wParam, int lParam) {
  if (serving_) emit LightingControlAnnounced(wParam, lParam);
}

void CEngineBus::SendAudioCaptureCommand(int wParam, int lParam) {
  if (serving_) emit AudioCaptureCommand(wParam, lParam);
}

void CEngineBus::SendAudioStyleColour(const QByteArray& block) {
  if (serving_) emit AudioStyleColour(block);
}

void CEngineBus::Activate() { emit activationRequested(); }

void CEngineBus::UpgradeStatus(int wParam, int lParam) { emit upgradeStatusReceived(wParam, lParam); }

void CEngineBus::LightingControl(int wParam, int lParam) { emit lightingControlRequested(wParam, lParam); }

// Emitting runs directly connected receivers before the return, so the list returned is
// deviceList_ as they leave it.
QByteArray CEngineBus::DeviceList() {
  emit deviceListRequested();
  return deviceList_;
}

void CEngineBus::AudioData(int kind, const QByteArray& data) {
  // Any program on the session bus may call; only the linked helper's data is the sound.
  if (calledFromDBus() && (audioSender_.isEmpty() || message().service() != audioSender_)) {
    // Logs the 1st, 1001st and 2001st refusal, and so on.
    if (audioRefused_++ % 1000 == 0)
      TraceF("audio data from %s refused: not the linked capture helper", qUtf8Printable(message().service()));
    return;
  }
  // Empty data is ignored, as the capture process sends nothing meaningful then.
  if (data.isEmpty()) return;
  emit audioDataReceived(kind, data);
}

void CEngineBus::Game_Start(int wParam, int lParam) { emit gameMessageReceived("Game_Start", wParam, lParam); }
void CEngineBus::Game_End(int wParam, int lParam) { emit gameMessageReceived("Game_End", wParam, lParam); }
void CEngineBus::Game_Kill(int wParam, int lParam) { emit gameMessageReceived("Game_Kill", wParam, lParam); }
void CEngineBus::Game_Death(int wParam, int lParam) { emit gameMessageReceived("Game_Death", wParam, lParam); }

QByteArray MakeDeviceListBlock(const uint32_t version[4], const DeviceListRow* rows, size_t count) {
  constexpr size_t kBlockBytes = 1024;
  // The block is always 1024 bytes and zero-filled, and put drops any value that would run past
  // its end. After the 20-byte header each row takes 12 bytes, so 83 rows fit whole, while the
  // count field holds count as given.
  QByteArray block(kBlockBytes, '\0');
  size_t at = 0;
  auto put = [&](uint32_t v) {
    if (at + 4 > kBlockBytes) return;
    qToLittleEndian<quint32>(v, block.data() + at);
    at += 4;
  };
  for (int i = 0; i < 4; ++i) put(version[i]);
  put(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    put(rows[i].vendorId);
    put(rows[i].productId);
    put(rows[i].interfaceNumber);
  }
  return block;
}

}  // namespace kalven

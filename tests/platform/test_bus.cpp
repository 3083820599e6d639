/*
 * Checks CEngineBus on the session bus: which start role Acquire reports, a second process
 * activating the first, and calls from another connection arriving as signals or as a reply. The
 * test binary is also its own child. Given --second-instance or --no-bus, main only calls Acquire
 * and turns the role into an exit code. RunSelf collects that code while the parent's event loop
 * keeps answering the bus. The bus tests need a running session bus, as under dbus-run-session.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>

#include "platform/bus/engine_bus.h"

namespace kalven {
namespace {

// Runs the event loop until the condition holds or two seconds pass.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Returns the child's exit code, or -1 if it crashed or did not end within two seconds, in which
// case it is killed and reaped.
int RunSelf(const QString& mode, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {mode});
  // The child's call to Activate is answered by this process's event loop.
  if (!WaitFor([&] { return child.state() == QProcess::NotRunning; })) {
    child.kill();
    child.waitForFinished();
    return -1;
  }
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

TEST(EngineBus, SecondInstanceActivatesTheFirstAndEnds) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  CEngineBus first;
  ASSERT_EQ(first.Acquire(), CEngineBus::StartRole::First);
  int activations = 0;
  QObject::connect(&first, &CEngineBus::activationRequested, [&] { ++activations; });

  EXPECT_EQ(RunSelf("--second-instance"), 0);
  EXPECT_TRUE(WaitFor([&] { return activations == 1; }));
}

TEST(EngineBus, WithoutASessionBusTheProgramRunsAlone) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // An address at a path that does not exist and no DISPLAY leave the child without a session bus;
  // exit 3 means Acquire reported NoBus, and 1 means any other role.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kalven-bus");
  env.remove("DISPLAY");
  EXPECT_EQ(RunSelf("--no-bus", env), 3);
}

TEST(EngineBus, MessagesFromOtherProgramsArriveAsSignals) {
  CEngineBus engine;
  ASSERT_EQ(engine.Acquire(), CEngineBus::StartRole::First);
  // The checked offsets fit four 32-bit version words at 0 to 15, the row count at 16 and rows of
  // 12 bytes from 20: row 1 then starts at 32 and its third field is at 40.
  const uint32_t version[4] = {2, 3, 0, 2};
  const DeviceListRow rows[2] = {{0x4b56, 0x4b01, 1}, {0x4b56, 0x4801, 3}};
  QByteArray block = MakeDeviceListBlock(version, rows, 2);
  ASSERT_EQ(block.size(), 1024);
  EXPECT_EQ(static_cast<uint8_t>(block[16]), 2);     // row count after the version
  EXPECT_EQ(static_cast<uint8_t>(block[20]), 0x56);  // first vendor, little-endian
  EXPECT_EQ(static_cast<uint8_t>(block[40]), 3);     // second row's interface
  engine.SetDeviceListBlock(block);

  int lighting = -1;
  QString game;
  int audioKind = 0;
  QObject::connect(&engine, &CEngineBus::lightingControlRequested, [&](int, int l) { lighting = l; });
  QObject::connect(&engine, &CEngineBus::gameMessageReceived, [&](const QString& name, int, int) { game = name; });
  QObject::connect(&engine, &CEngineBus::audioDataReceived, [&](int kind, const QByteArray&) { audioKind = kind; });

  // A peer on a connection of its own.
  QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "peer");
  ASSERT_TRUE(peer.isConnected());
  // Audio data is heard only from the linked capture helper: the peer plays it here.
  engine.SetAudioSender(peer.baseService());
  // Calls are made without waiting: the engine answers from this same thread's event loop.
  auto call = [&](const char* method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kBusService, kBusObjectPath, kBusInterface, method);
    m.setArguments(args);
    return peer.asyncCall(m);
  };
  call("LightingControl", {1, 0});
  call("Game_Kill", {1, 5});
  call("AudioData", {2, QByteArray()});  // empty data is ignored
  call("AudioData", {1, QByteArray(2000, 'x')});
  QDBusPendingReply<QByteArray> answer = call("DeviceList", {});
  // Messages from one connection arrive in order, so once the reply and the last audio call are
  // in, the lighting and game calls have been handled too.
  EXPECT_TRUE(WaitFor([&] { return answer.isFinished() && audioKind == 1; }));
  EXPECT_EQ(lighting, 0);
  EXPECT_EQ(game, "Game_Kill");
  ASSERT_TRUE(answer.isValid());
  EXPECT_EQ(answer.value(), block);
  QDBusConnection::disconnectFromBus("peer");
}

}  // namespace
}  // namespace kalven

// Child modes end before gtest starts, so a child runs no tests and only reports its role as an
// exit code.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && QString(argv[1]) == "--second-instance") {
    kalven::CEngineBus bus;
    return bus.Acquire() == kalven::CEngineBus::StartRole::Second ? 0 : 1;
  }
  if (argc > 1 && QString(argv[1]) == "--no-bus") {
    kalven::CEngineBus bus;
    return bus.Acquire() == kalven::CEngineBus::StartRole::NoBus ? 3 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

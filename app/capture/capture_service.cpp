/*
 * CCaptureService exports itself on the session bus, subscribes to the engine's
 * AudioCaptureCommand and AudioStyleColour signals, and only then claims the capture name.
 * Commands 1 and 2 link and unlink the engine. While linked, one of two sources feeds the
 * CSpectrumAnalyser. A WAV loop runs on the UI thread, driven by wavTimer_. Otherwise a
 * CPulseSource thread pushes and analyses each hop under resultLock_ and hands the result to the
 * UI thread by a queued call. Each result goes to the engine as two AudioData calls. A broken
 * sound stream is dropped and, while still linked, retried after two seconds.
 */
#include "app/capture/capture_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QtEndian>

#include <algorithm>

#include "platform/trace.h"

namespace kalven::capture {
namespace {

constexpr char kEngineService[] = "org.kalven.Engine";
constexpr char kEnginePath[] = "/org/kalven/Engine";
constexpr char kEngineInterface[] = "org.kalven.Engine1";
constexpr int kRate = 48000;

// Samples per hop at a given rate: 48000 / 50 = 960 samples, which is one frame every 20 ms.
int HopOf(int rate) { return rate / kFramesPerSecond; }

}  // namespace

CCaptureService::CCaptureService(QDBusConnection bus, Options options, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), options_(std::move(options)) {
  // A WAV file is analysed at its own rate; the desktop's sound uses kRate, the rate SetLinked
  // opens the stream at.
  const int rate = options_.wav.samples.empty() ? kRate : options_.wav.sampleRate;
  analyser_ = std::make_unique<CSpectrumAnalyser>(rate);
  wavTimer_.setTimerType(Qt::PreciseTimer);
  // The 20 ms ticks only prompt OnWavTick, which works out the owed hops from the clock.
  wavTimer_.setInterval(1000 / kFramesPerSecond);
  connect(&wavTimer_, &QTimer::timeout, this, &CCaptureService::OnWavTick);
  pulseRetry_.setSingleShot(true);
  pulseRetry_.setInterval(2000);
  // The retry re-enters SetLinked(true), which builds a fresh CPulseSource because OnPulseFailed
  // reset pulse_. An unlink in the meantime stops this timer.
  connect(&pulseRetry_, &QTimer::timeout, this, [this] {
    if (linked_) SetLinked(true);
  });
}

CCaptureService::~CCaptureService() {
  // Members are destroyed in reverse order, so resultLock_ and the result buffers go before
  // pulse_. The reading thread must be joined here, before that happens.
  if (pulse_) pulse_->Stop();
}

bool CCaptureService::Start() {
  if (!bus_.isConnected()) {
    Trace("capture helper: no session bus");
    return false;
  }
  // Only Q_SCRIPTABLE slots (Status) become callable on the bus; the command slots are reached
  // only through the signal matches.
  if (!bus_.registerObject(kCapturePath, this, QDBusConnection::ExportScriptableSlots)) return false;
  // Only the owner of the engine's name is listened to. The match is in place before the name is
  // taken: the engine links as soon as it sees the name, and a command sent earlier would be lost.
  bus_.connect(kEngineService, kEnginePath, kEngineInterface, "AudioCaptureCommand", this, SLOT(OnCommand(int, int)));
  bus_.connect(kEngineService, kEnginePath, kEngineInterface, "AudioStyleColour", this, SLOT(OnStyleColour(QByteArray)));
  // A second helper fails at once instead of waiting in the queue, and cannot take the name away
  // from this one.
  auto reply = bus_.interface()->registerService(kCaptureService, QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    Trace("capture helper: another helper owns the name");
    bus_.unregisterObject(kCapturePath);
    return false;
  }
  if (options_.engineChild) {
    // With --engine-child the helper quits when the engine's name leaves the bus.
    auto* watcher = new QDBusServiceWatcher(kEngineService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [] { QCoreApplication::quit(); });
  }
  return true;
}

// For example, linked with 120 results sent and colour 255,0,0, this gives "1 120 255,0,0".
QString CCaptureService::Status() {
  return QStringLiteral("%1 %2 %3,%4,%5")
      .arg(linked_ ? 1 : 0)
      .arg(sent_)
      .arg(colour_[0])
      .arg(colour_[1])
      .arg(colour_[2]);
}

// Command 3 locks because the reading thread pushes into the same analyser under resultLock_.
// Commands 6 to 8 store lParam in sliders_ entries 0 to 2.
void CCaptureService::OnCommand(int wParam, int lParam) {
  switch (wParam) {
    case 0:  // the engine says who it is; nothing to keep, the bus knows it
    case 4:
      break;
    case 3: {  // a fresh start: no sound of a previous link in the window
      std::lock_guard<std::mutex> g(resultLock_);
      analyser_->Reset();
      break;
    }
    case 1: SetLinked(true); break;
    case 2: SetLinked(false); break;
    case 5:
      SetLinked(false);
      if (options_.engineChild) QCoreApplication::quit();
      break;
    case 6:
    case 7:
    case 8: sliders_[static_cast<size_t>(wParam - 6)] = lParam; break;
    default: TraceF("capture helper: unknown command %d", wParam);
  }
}

void CCaptureService::OnStyleColour(const QByteArray& block) {
  // The block holds three little-endian 32-bit values in bytes 0 to 11; any bytes beyond those are
  // ignored.
  if (block.size() < 12) return;
  for (size_t i = 0; i < 3; ++i) colour_[i] = qFromLittleEndian<qint32>(block.constData() + 4 * i);
}

void CCaptureService::SetLinked(bool linked) {
  linked_ = linked;
  if (!options_.wav.samples.empty()) {
    // Relinking keeps wavAt_, so the file resumes where it stopped. A link while the timer already
    // runs does not restart the clock.
    if (linked && !wavTimer_.isActive()) {
      wavClock_.start();
      wavHops_ = 0;
      wavTimer_.start();
    } else if (!linked) {
      wavTimer_.stop();
    }
    return;
  }
  if (!linked) {
    pulseRetry_.stop();
    if (pulse_) pulse_->Stop();
    pulse_.reset();
    return;
  }
  // The desktop's sound is read only while the engine is linked.
  if (pulse_ && pulse_->Running()) return;
  pulse_ = std::make_unique<CPulseSource>(kRate, HopOf(kRate));
  // The first callback runs on the reading thread. Every hop queues a send, and each send takes
  // whatever result is latest.
  pulse_->Start(
      [this](std::span<const float> hop) {
        {
          std::lock_guard<std::mutex> g(resultLock_);
          analyser_->Push(hop);
          analyser_->Analyse(pulseFrame_, pulseBlock_);
        }
        QMetaObject::invokeMethod(this, [this] { SendPulseResult(); }, Qt::QueuedConnection);
      },
      [this](const std::string& reason) {
        // The failure is queued so that pulse_ is stopped and reset on this object's thread; the
        // reading thread cannot join itself.
        QMetaObject::invokeMethod(this, "OnPulseFailed", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromStdString(reason)));
      });
}

void CCaptureService::OnPulseFailed(const QString& reason) {
  TraceF("capture helper: %s", qUtf8Printable(reason));
  if (pulse_) pulse_->Stop();
  pulse_.reset();
  if (linked_) pulseRetry_.start();
}

void CCaptureService::SendPulseResult() {
  // A result queued just before an unlink arrives after it and is dropped here.
  if (!linked_) return;
  Frame frame;
  Block block;
  {
    // The copy is made under the lock, so the reading thread can write the next result while this
    // one is sent.
    std::lock_guard<std::mutex> g(resultLock_);
    frame = pulseFrame_;
    block = pulseBlock_;
  }
  Send(frame, block);
}

void CCaptureService::OnWavTick() {
  const std::vector<float>& s = options_.wav.samples;
  const size_t hop = static_cast<size_t>(HopOf(options_.wav.sampleRate));
  // Hops are owed by the clock, not by the ticks, so a late tick does not slow the sound;
  // after a long stall the missed sound is skipped.
  const qint64 due = wavClock_.elapsed() * kFramesPerSecond / 1000 + 1;
  // For example, at 1000 ms due = 51; if wavHops_ was 40, 11 hops are owed, so wavHops_ jumps to
  // 46 and only 5 hops are pushed. The +1 makes the first tick owe one hop.
  if (due - wavHops_ > 5) wavHops_ = due - 5;
  if (due <= wavHops_) return;
  for (; wavHops_ < due; ++wavHops_) {
    for (size_t taken = 0; taken < hop;) {
      // This wraps at the file's end: with 100 samples left and a 960-sample hop, it pushes 100,
      // sets wavAt_ to 0, then pushes 860.
      const size_t n = std::min(hop - taken, s.size() - wavAt_);
      analyser_->Push(std::span<const float>(s.data() + wavAt_, n));
      taken += n;
      wavAt_ = (wavAt_ + n) % s.size();
    }
  }
  Frame frame;
  Block block;
  // One analysis per tick, so a catch-up tick still sends a single frame.
  analyser_->Analyse(frame, block);
  Send(frame, block);
}

void CCaptureService::Send(const Frame& frame, const Block& block) {
  QByteArray values(static_cast<qsizetype>(kFrameValues * 4), '\0');
  for (size_t i = 0; i < kFrameValues; ++i) qToLittleEndian<qint32>(frame[i], values.data() + 4 * i);
  const QByteArray bytes(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
  // No answer is awaited: a busy engine must not slow the helper down.
  for (int kind : {1, 2}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kEngineService, kEnginePath, kEngineInterface, "AudioData");
    call << kind << (kind == 1 ? values : bytes);
    // Without auto-start the bus does not launch the engine when its name is absent.
    call.setAutoStartService(false);
    bus_.send(call);
  }
  // sent_ counts pairs of calls, as Status reports them.
  ++sent_;
}

}  // namespace kalven::capture

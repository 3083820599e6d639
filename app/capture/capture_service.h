#pragma once
// The capture helper on the session bus: owns org.kalven.AudioCapture, follows the engine's
// link commands and style colour, and while linked sends the engine one analysis frame
// (kind 1) and one block (kind 2) per hop, at a steady rate.
#include <QByteArray>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <mutex>

#include "app/capture/pulse_source.h"
#include "app/capture/spectrum_analyser.h"
#include "app/capture/wav_file.h"

namespace kalven::capture {

inline constexpr const char* kCaptureService = "org.kalven.AudioCapture";
inline constexpr const char* kCapturePath = "/org/kalven/AudioCapture";
inline constexpr int kFramesPerSecond = 50;

class CCaptureService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kalven.AudioCapture1")

 public:
  struct Options {
    bool engineChild = false;   // ends with the engine and on its last link command
    WavSound wav;               // non-empty: analysed in a loop instead of the desktop's sound
  };
  CCaptureService(QDBusConnection bus, Options options, QObject* parent = nullptr);
  ~CCaptureService() override;

  // Owns the name and listens to the engine; false when another helper owns the name.
  bool Start();

 public Q_SLOTS:
  // "linked frames colour": whether frames are being sent, how many were, the style colour.
  Q_SCRIPTABLE QString Status();

 private Q_SLOTS:
  void OnCommand(int wParam, int lParam);
  void OnStyleColour(const QByteArray& block);
  void OnWavTick();
  void OnPulseFailed(const QString& reason);

 private:
  void SetLinked(bool linked);
  void Send(const Frame& frame, const Block& block);
  void SendPulseResult();

  QDBusConnection bus_;
  Options options_;
  bool linked_ = false;
  quint64 sent_ = 0;
  std::array<int32_t, 3> colour_{};
  std::array<int, 3> sliders_{};
  std::unique_ptr<CSpectrumAnalyser> analyser_;
  QTimer wavTimer_;
  QElapsedTimer wavClock_;
  qint64 wavHops_ = 0;
  size_t wavAt_ = 0;
  std::unique_ptr<CPulseSource> pulse_;
  QTimer pulseRetry_;
  // The reading thread's latest result, taken by the UI thread.
  std::mutex resultLock_;
  Frame pulseFrame_{};
  Block pulseBlock_{};
};

}  // namespace kalven::capture

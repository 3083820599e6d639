#pragma once
// The window's lighting feature: changes that reach every device, the copy of one device's
// effect to all of them and their common animation, the games' temporary effects, and the
// link to the audio capture helper with the audio styles.
#include <QObject>
#include <QPointer>
#include <QProcess>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <json/json.h>

#include "lighting/audio_levels.h"
#include "lighting/audio_settings.h"
#include "lighting/light_info.h"
#include "lighting/light_sync.h"
#include "shell/notify_routes.h"

namespace kalven {

class CEngineBus;
class CKestrovaDeviceModel;
class CKestrovaUSBDevice;

// Well-known bus name of the capture helper, and its program name.
inline constexpr const char* kCaptureService = "org.kalven.AudioCapture";
inline constexpr const char* kCaptureProgram = "kalven-audio-capture";

class CLightingFeature : public QObject {
  Q_OBJECT
 public:
  struct Host {
    std::function<std::vector<CKestrovaUSBDevice*>()> pages;
    std::function<CKestrovaUSBDevice*()> currentPage;
    std::function<QWidget*()> window;
  };
  CLightingFeature(Host host, CEngineBus* bus, QObject* parent = nullptr);
  ~CLightingFeature() override;

  void RegisterRoutes(CNotifyRoutes& routes);

  // Window initialisation: the synchronisation thread, the audio styles, the helper started.
  void Start();
  // Shut-down: the thread stopped, the capture link ended.
  void Stop();

  // Same-mode availability: at least two device options connected.
  void SetAvailability(int connectedOptions);
  // "deng_same_mode".
  void Synchronise();

  // The four game messages (wParam w, lParam mode), and timer 1066's restoration.
  void OnGameMessage(int w, int mode);
  void OnGameRestore();

  // Timer 1011: the link to the capture helper.
  void StartAudioLink();
  bool AudioLinked() const { return linked_; }
  void OnAudioData(int kind, const QByteArray& data);
  const AudioLightInfo& AudioStyles() const { return audio_; }
  void SetAudioStyles(const AudioLightInfo& info);
  void SendStyleColour();

  CLightSyncThread& SyncThread() { return sync_; }
  uint64_t AudioFramesRefused() const { return refused_; }

 private:
  std::vector<CKestrovaUSBDevice*> PagesInCopyOrder() const;
  void RefreshSyncModels();
  void ApplyRecord(CKestrovaUSBDevice* page, const struct LightInfo& info);
  CKestrovaUSBDevice* FirstKeyboardPage() const;
  void OpenMusicWnd();
  // The current device's audio colours: a preset, the palette, an edit, no background, or the
  // colour choice; the record is written back, committed and the page shown again.
  bool ChangeDeviceAudioColours(const TNotifyUI& msg);
  bool HandleAudioControl(const TNotifyUI& msg);
  void SendLinkCommands(std::initializer_list<int> commands);

  Host host_;
  QPointer<CEngineBus> bus_;
  CLightSyncThread sync_;
  std::mutex modelsLock_;
  std::vector<CKestrovaDeviceModel*> syncModels_;
  Json::Value audioDevice_;
  AudioLightInfo audio_;
  CAudioLevels levels_;
  // The user's own lighting of each device a game effect is shown on, kept from the first game
  // message until the restore: later messages of the same game do not replace it.
  std::map<const CKestrovaDeviceModel*, LightInfo> beforeGame_;
  bool linked_ = false;
  bool waitingForHelper_ = false;
  uint64_t refused_ = 0;
  QPointer<QProcess> helper_;
};

}  // namespace kalven

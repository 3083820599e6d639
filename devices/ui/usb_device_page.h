#pragma once
// The page of one product: the widget the skin's device layout builds, over the device
// model that talks to the hardware. The page binds the key and light buttons of its
// "SelectPanel", shows the LED state on them, selects the function pages, and drives the
// attached device through the timers of its option item in the device selector.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "devices/device_model.h"
#include "devices/device_timers.h"
#include "profiles/profile_data.h"
#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/notify.h"

namespace kalven {

inline constexpr int kAttachReadDelayMs = 500;
// A 5 ms window timer fires once per system tick; the stream here does the same.
inline constexpr int kStreamCableMs = 16;
inline constexpr int kStreamReceiverMs = 50;
// The on-screen preview follows the stream at most this often; the eye cannot tell a faster
// one, and every frame is a repaint of the lit buttons.
inline constexpr int kPreviewFrameMs = 33;
// A frame that held still this long (a steady effect, a reactive one between key presses)
// slows the cable stream to kStreamIdleMs: it still runs, so a change is sent within that
// time and the device model can repeat the held frame, but it no longer wakes every tick.
inline constexpr int kStreamSettleMs = 500;
inline constexpr int kStreamIdleMs = 50;
inline constexpr int kFirstPowerPollMs = 50;
inline constexpr int kPowerPollMs = 5000;
inline constexpr int kFirstLinkWatchMs = 2000;
inline constexpr int kLinkWatchMs = 3000;
inline constexpr int kLinkRetryMs = 3000;

class CKestrovaUSBDevice : public QWidget {
  Q_OBJECT
 public:
  explicit CKestrovaUSBDevice(QWidget* parent = nullptr);
  ~CKestrovaUSBDevice() override;

  CKestrovaDeviceModel& Model() { return *model_; }
  const CKestrovaDeviceModel& Model() const { return *model_; }

  // Binds the key and light buttons of the page's key panel (the first "SelectPanel") and
  // lets the option tabs of the page's profile panel select their function pages.
  virtual void InitPage();
  CDeviceKeyButtonUI* KeyButton(int key) const;
  CDeviceKeyButtonUI* LightButton(int light) const;
  int BoundKeyButtons() const;
  int BoundLightButtons() const;

  // Shows the LED state on the light buttons.
  void ShowLedState();
  // Stores the type and shows its pages on "device_function_switch" and
  // "device_key_function_switch".
  void SelectFunctionPage(int type);
  // Shows the function page of the option tab that is marked selected (the panel marks one
  // without notifications when it is set up), so the tab and the page agree.
  void ShowPageOfSelectedTab();

  void SetPowerControl(CMpDevicePowerUI* power);
  CMpDevicePowerUI* PowerControl() const { return power_; }
  // The option item drives the device through its timers once linked here.
  void SetOption(CDeviceOptionUI* option);
  CDeviceOptionUI* Option() const { return option_; }
  // Runs one expiry of an option timer (the option's timer hook).
  virtual void OnOptionTimer(int id);

  // A notification of one of this page's own controls that the page's device handles itself
  // (system options, DPI, pointer settings, …). True when handled.
  virtual bool HandlePageNotify(const TNotifyUI& /*msg*/) { return false; }
  // A finished change in the page's lighting editor: the device takes the editor's record,
  // keeps it in its profile and writes it. 1 when written; 0 for a page without an editor.
  virtual int ApplyLightingFromEditor() { return 0; }

  // The device's audio-reactive colours: the device keeps the record (in its profile, saved by
  // Commit) and the page's lighting editor shows it. Ignored by a device that keeps none.
  void SetAudioStyle(const AudioLightRecord& record);
  // The record as the lighting editor holds it: the device's colours with the editor's style,
  // colour choice and colour-cycle flag.
  AudioLightRecord GetAudioStyle() const;

  // The main window tells the page whether the window is shown, so hidden pages do not repaint.
  void SetWindowShown(bool shown) { windowShown_ = shown; }

 protected:
  // Device classes put their own model in place of the base one.
  CKestrovaUSBDevice(QWidget* parent, std::unique_ptr<CKestrovaDeviceModel> model);
  // One frame of the on-screen LED preview, at most every kPreviewFrameMs while the page is seen.
  virtual void ShowPreviewFrame() { ShowLedState(); }
  void AfterAttachRead();
  void WatchReceiverLink();
  // False when the device took the write. Otherwise true, and the caller shows what the model
  // holds, which is what the device holds. A write the device did not answer or refused is told
  // to the user in a message window that does not block: the event loop (and with it the bus
  // API and the device timers) runs on while it is shown. A write not sent (before the first
  // read, on a closed channel) is not the user's concern and is only traced.
  bool TellFailedWrite(WriteOutcome outcome);
  // The same for a command channel code of a write of `region`; false also for a write not sent.
  bool TellFailedWrite(int result, DeviceRegion region);
  // Each key button shows the name of its function where that differs from the default and
  // the skin's own legend otherwise; `markRemapped` also shows the button's "changed" mark.
  void ShowKeyAssignmentNames(const std::vector<KeyRecord>& keys, bool markRemapped);

 private:
  void ConnectOptionTabs();

  std::unique_ptr<CKestrovaDeviceModel> model_;
  std::vector<QPointer<CDeviceKeyButtonUI>> keys_;
  std::vector<QPointer<CDeviceKeyButtonUI>> lights_;
  QPointer<CMpDevicePowerUI> power_;
  QPointer<CDeviceOptionUI> option_;
  QPointer<QWidget> functionSwitch_, keyFunctionSwitch_;
  bool switchesLooked_ = false;
  bool tabsConnected_ = false;
  bool windowShown_ = true;
  QElapsedTimer previewClock_;
  // The LEDs as the stream last saw them, and since when they have not changed.
  std::vector<LedState> streamedLeds_;
  QElapsedTimer streamStill_;
  // The stream's next interval: the link's own, or kStreamIdleMs once the frame held still.
  int NextStreamInterval();
};

// Registers the page classes under the skin's tag names.
void RegisterDevicePages();

}  // namespace kalven

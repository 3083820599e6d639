#pragma once
// The page of one product: the widget the skin's device layout builds. It is bound to a device
// model it does not own (the device manager's) and shows it: it binds the key and light
// buttons of its "SelectPanel", shows the LED state on them, selects the function pages and
// sends the user's changes to the model. The device's timers are its session's; the page only
// shows what the session streams.
#include <QElapsedTimer>
#include <atomic>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "devices/device_model.h"
#include "devices/device_session.h"
#include "profiles/profile_data.h"
#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/notify.h"

namespace kalven {

// The on-screen preview follows the stream at most this often; the eye cannot tell a faster
// one, and every frame is a repaint of the lit buttons.
inline constexpr int kPreviewFrameMs = 33;

class CKestrovaUSBDevice : public QWidget {
  Q_OBJECT
 public:
  explicit CKestrovaUSBDevice(QWidget* parent = nullptr);
  ~CKestrovaUSBDevice() override;

  // Shows `model` (driven by `session`, when it has one) until Unbind; a model of another
  // product class than the page's is refused. Both stay their owner's and outlive the binding.
  bool Bind(CKestrovaDeviceModel& model, CDeviceSession* session = nullptr);
  // Stops showing the model: nothing of the model or its session calls into the page after.
  void Unbind();
  bool IsBound() const { return model_ != nullptr; }
  // Whether the page can show `model` (its class is the page's product class).
  virtual bool Accepts(const CKestrovaDeviceModel& model) const;

  CKestrovaDeviceModel& Model() { return *model_; }
  const CKestrovaDeviceModel& Model() const { return *model_; }
  CDeviceSession* Session() const { return session_; }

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
  // The page's tab item in the device selector.
  void SetOption(CDeviceOptionUI* option);
  CDeviceOptionUI* Option() const { return option_; }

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
  void SetWindowShown(bool shown);
  // Shows everything the bound model holds on the page's controls.
  virtual void ShowModel() { ShowLedState(); }

  // Held while the page's own controls change its model: the page shows such a change (and
  // a failure of it) itself, so the model's events of it are not shown a second time. A change
  // made elsewhere (the device API, a profile switch) is shown once the event loop runs.
  class OwnChange {
   public:
    explicit OwnChange(CKestrovaUSBDevice& page) : page_(page) { ++page_.ownChanges_; }
    ~OwnChange() { --page_.ownChanges_; }
    OwnChange(const OwnChange&) = delete;
    OwnChange& operator=(const OwnChange&) = delete;

   private:
    CKestrovaUSBDevice& page_;
  };

 protected:
  // The model's threads report through sinks: a page class sets its own up when bound and
  // takes them away when unbound (the model outlives the page). The page refresh sink is the
  // base's: it shows the model again.
  virtual void OnBind() {}
  virtual void OnUnbind() {}
  // Runs `fn` on the UI thread (the caller may be a model's thread), unless the page was
  // unbound or destroyed before it got there.
  void RunWhileBound(std::function<void()> fn);
  // A power block read on a model's thread, shown on the page's power control.
  void ShowPowerBlockLater(const uint8_t* block, size_t size);
  // One frame of the on-screen LED preview, at most every kPreviewFrameMs while the page is seen.
  virtual void ShowPreviewFrame() { ShowLedState(); }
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
  // Whether the session's streamed frames are worth a preview: the page is seen and the
  // program drives the device's LEDs. Read by the session's thread.
  void UpdatePreviewWanted();
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

  // What the model tells the page beyond its sinks: a profile chosen elsewhere, a change or a
  // failed write made by another than the page.
  void OnModelEvent(const DeviceEvent& event);

  CKestrovaDeviceModel* model_ = nullptr;
  CDeviceSession* session_ = nullptr;
  CDeviceEvents::Subscription events_;
  std::vector<QPointer<CDeviceKeyButtonUI>> keys_;
  std::vector<QPointer<CDeviceKeyButtonUI>> lights_;
  QPointer<CMpDevicePowerUI> power_;
  QPointer<CDeviceOptionUI> option_;
  QPointer<QWidget> functionSwitch_, keyFunctionSwitch_;
  bool switchesLooked_ = false;
  bool tabsConnected_ = false;
  bool windowShown_ = true;
  int ownChanges_ = 0;
  // One re-show is queued however many changes come before the event loop runs it.
  bool showQueued_ = false;
  std::shared_ptr<std::atomic<bool>> previewWanted_ = std::make_shared<std::atomic<bool>>(false);
  // One preview at a time is queued; the session's thread skips frames while one waits.
  std::shared_ptr<std::atomic<bool>> previewQueued_ = std::make_shared<std::atomic<bool>>(false);
  QElapsedTimer previewClock_;
};

// Registers the page classes under the skin's tag names.
void RegisterDevicePages();

}  // namespace kalven

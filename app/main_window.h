#pragma once
// The single top-level window: it hosts one page per product, finds the devices through
// the scan thread, attaches and detaches their command channels, routes every control's
// notification to the feature that owns it, lives in the tray, answers the other programs
// on the session bus, and shuts its worker threads down in order.
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devices/device_scanner.h"
#include "devices/device_table.h"
#include "platform/event.h"
#include "shell/skin_window.h"

class QStackedWidget;

namespace kalven {

class CDeviceOptionUI;
class CEngineBus;
class CKestrovaUSBDevice;
class CKestrovaKeyboardDevice;
class CTrayIcon;

class CMainWnd : public CSkinWindow, public IDeviceScanListener {
  Q_OBJECT
 public:
  static constexpr int kWorkerSlots = 20;
  static constexpr int kScanSlot = 0;
  static constexpr int kLightSyncSlot = 8;
  static constexpr int kThreadStopWaitMs = 1000;

  enum MainTimer : int {
    kTimerFitWindow = 1011,
    kTimerTrayMenu = 1032,
    kTimerProfileSelect = 1055,
    kTimerGameRestore = 1066,
    kTimerKillFocus = 1021,
  };

  // `bus` is the serving session-bus presence, or null when the program runs without one.
  explicit CMainWnd(CEngineBus* bus = nullptr);
  ~CMainWnd() override;

  // Stops the worker threads and the device threads in order; safe to call more than once.
  // Answers whether every thread ended within its wait.
  bool Shutdown();
  // Ordered shutdown, then the end of the message loop (the tray's "exit").
  void Quit();

  // What the window shows and holds, for the tray, the bus and the tests.
  bool NoDeviceShown() const;
  std::vector<CKestrovaUSBDevice*> Pages() const;
  CKestrovaUSBDevice* FindPage(const DeviceSlot& identity) const;
  CKestrovaUSBDevice* SelectedPage() const;
  CDeviceSlotList& Slots() { return slots_; }
  bool LightingControl() const { return lightingControl_; }
  int ActivationCount() const { return activations_; }
  int PendingRoutes() const { return pendingRoutes_; }
  bool ScanThreadRunning() const { return threads_[kScanSlot].joinable(); }
  size_t ScanPasses() const { return scanner_ ? scanner_->PassesCompleted() : 0; }

  // Device arrival and removal at a slot (messages 3090 and 3091), on the UI thread.
  void HandleArrival(size_t slot);
  void HandleRemoval(size_t slot);
  // An option found its receiver link lost (false) or back (true) (message 0x0D03).
  void HandleLinkState(CKestrovaUSBDevice* page, bool linkUp);

  void BringToFront();
  void ShowOrHideFromTray();
  void FitWindow();
  void ToggleLightingControl();
  // The lighting-control request of another program (wParam 1, lParam 0 or 1).
  void OnLightingControlRequest(int wParam, int lParam);
  // Suspend (true) and resume (false) of the system.
  void OnPrepareForSleep(bool suspending);

  // Every route to a feature that is not built yet ends here: traced, nothing else done.
  virtual void RouteToPendingFeature(const char* feature, const TNotifyUI& msg);
  // Routes to a built feature, or to the pending place while it is not built.
  void RouteFeature(const char* feature, const TNotifyUI& msg);
  bool RouteToProfilePanel(const TNotifyUI& msg);
  bool RouteToLightingEditor(const TNotifyUI& msg);
  void SetUpProfilePanel(CKestrovaUSBDevice* page, int deviceType);

  // IDeviceScanListener: called on the scan thread, handled on the UI thread.
  void OnInterfaceArrived(size_t slot) override;
  void OnInterfaceRemoved(size_t slot) override;
  void OnFirstScanCompleted() override;

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;
  QWidget* CreateControl(const QString& tag, QWidget* parent) override;
  void OnTimer(int id) override;
  void closeEvent(QCloseEvent* event) override;

 private Q_SLOTS:
  void PrepareForSleep(bool suspending);

 private:
  struct WorkerSlot;

  void OnWindowInit();
  void ApplyStoredLanguage();
  void PreparePages();
  void StartScanThread();
  void ConnectBus();
  void ConnectLogind();
  void OnClick(const TNotifyUI& msg);
  void RouteByName(const TNotifyUI& msg);
  void OnMenuChoice(const QString& item);
  void OpenTrayMenu();
  void OnDeviceSelectChanged(const TNotifyUI& msg);
  void SelectNeighbourOption(int step);

  CKestrovaUSBDevice* CreatePage(size_t slot);
  void SwitchLinkFor(size_t cableSlot, size_t receiverSlot);
  void ShowOption(CKestrovaUSBDevice* page);
  void HideOption(CKestrovaUSBDevice* page);
  void SelectOption(CDeviceOptionUI* option);
  CDeviceOptionUI* FirstConnectedOption(const CDeviceOptionUI* except = nullptr) const;
  bool AnyOptionConnected() const;
  void ShowNoDeviceState();
  void TellPagesWindowShown(bool shown);
  void PassLightingToPages(bool on);
  void ShowLightingControlLabel();
  void UpdateDeviceListBlock();
  CKestrovaKeyboardDevice* KeyboardFor(const DeviceSlot& identity) const;

  // Runs fn on the UI thread and waits for it, unless the scan's stop event is set first.
  bool CallOnUiThread(std::function<void()> fn);

  CEngineBus* bus_ = nullptr;
  CDeviceSlotList slots_;
  std::unique_ptr<CDeviceScanner> scanner_;
  // One list per product class, in the order mice, keyboards, mouse pads, headsets.
  std::array<std::vector<QPointer<CKestrovaUSBDevice>>, 4> pages_;
  std::array<CEvent, kWorkerSlots> stopEvents_;
  std::array<CEvent, kWorkerSlots> doneEvents_;
  std::array<std::thread, kWorkerSlots> threads_;
  std::unique_ptr<CTrayIcon> tray_;
  QPointer<QStackedWidget> deviceSwitch_, powerSwitch_;
  QPointer<QWidget> selector_, noDevice_, lightStatus_;
  int language_ = -1;
  int dpi_ = 96;
  bool lightingControl_ = true;
  bool awake_ = true;
  bool firstLayoutPending_ = false;
  bool shutDown_ = false;
  bool shutdownClean_ = true;
  std::atomic<bool> stopping_{false};
  int activations_ = 0;
  int pendingRoutes_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
};

}  // namespace kalven

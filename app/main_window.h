#pragma once
// The single top-level window of the program.
#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "devices/device_manager.h"
#include "devices/device_table.h"
#include "shell/notify_routes.h"
#include "shell/skin_window.h"

class QStackedWidget;

namespace kalven {

class CDeviceOptionUI;
class CEngineBus;
class CKestrovaUSBDevice;
class CLightingFeature;
class CTrayIcon;

// The application shell: it hosts one page per product and answers the device manager's
// events with them, routes every control's notification to the feature that registered it,
// lives in the tray, answers the other programs on the session bus, and shuts down in order.
class CMainWnd : public CSkinWindow, private IDeviceManagerEvents {
  Q_OBJECT
 public:
  static constexpr int kLightSyncSlot = 8;
  // After the first window is shown, the pages no device needed yet are built this much later.
  static constexpr int kIdlePagesDelayMs = 300;

  enum MainTimer : int {
    kTimerFitWindow = 1011,
    kTimerTrayMenu = 1032,
    kTimerGameRestore = 1066,
    kTimerKillFocus = 1021,
  };

  // `bus` is the serving session-bus presence, or null when the program runs without one.
  explicit CMainWnd(CEngineBus* bus = nullptr);
  ~CMainWnd() override;

  // Stops the device manager (scan thread, device threads, channels) and the timers; safe to
  // call more than once. Answers whether every thread ended within its wait.
  bool Shutdown();
  // Ordered shutdown, then the end of the message loop (the tray's "exit").
  void Quit();

  // What the window shows and holds, for the tray, the bus and the tests.
  bool NoDeviceShown() const;
  std::vector<CKestrovaUSBDevice*> Pages() const;
  CKestrovaUSBDevice* FindPage(const DeviceSlot& identity) const;
  // The page of `device`, built now when it is still to come (the device API's writes that
  // go through a page); null when it cannot be built.
  CKestrovaUSBDevice* PageFor(CKestrovaDeviceModel& device);
  CKestrovaUSBDevice* SelectedPage() const;
  CDeviceManager& Devices() { return devices_; }
  CDeviceSlotList& Slots() { return devices_.Slots(); }
  bool LightingControl() const { return lightingControl_; }
  int ActivationCount() const { return activations_; }
  int PendingRoutes() const { return pendingRoutes_; }
  bool ScanThreadRunning() const { return devices_.ScanRunning(); }
  size_t ScanPasses() const { return devices_.ScanPasses(); }
  const CNotifyRoutes& Routes() const { return routes_; }
  CLightingFeature& Lighting() { return *lighting_; }

  // An option found its receiver link lost (false) or back (true) (message 0x0D03).
  void HandleLinkState(CKestrovaUSBDevice* page, bool linkUp);

  // Starts in the tray: the first scan does not show the window, and no device page is built
  // until the user shows it (the tray, a second start). Before Create.
  void SetStartInBackground(bool on) { background_ = on; }
  bool StartedInBackground() const { return background_; }

  void BringToFront();
  void ShowOrHideFromTray();
  // The close button, "OK" of the no-device page and the window manager's close: into the
  // tray when a tray host shows the icon, else minimised.
  void HideToTray();
  bool TrayHostPresent() const;
  void FitWindow();
  void ToggleLightingControl();
  // The lighting-control request of another program (wParam 1, lParam 0 or 1).
  void OnLightingControlRequest(int wParam, int lParam);
  // Suspend (true) and resume (false) of the system.
  void OnPrepareForSleep(bool suspending);

  // Every route to a feature that is not built yet ends here: traced, nothing else done.
  virtual void RouteToPendingFeature(const char* feature, const TNotifyUI& msg);

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;
  QWidget* CreateControl(const QString& tag, QWidget* parent) override;
  void OnTimer(int id) override;
  void closeEvent(QCloseEvent* event) override;
  // A window restored from minimised builds the pages it did not build yet.
  void changeEvent(QEvent* event) override;

 private Q_SLOTS:
  void PrepareForSleep(bool suspending);

 private:
  // IDeviceManagerEvents, on the UI thread.
  void DeviceArrived(CKestrovaDeviceModel& device) override;
  void CommandChannelAttached(CKestrovaDeviceModel& device, bool viaReceiver) override;
  void DeviceRemoved(CKestrovaDeviceModel& device) override;
  void LinkChanged(CKestrovaDeviceModel& device, bool toReceiver) override;
  void DevicesChanged(bool arrived) override;
  void FirstScanCompleted() override;

  void OnWindowInit();
  void TellModelOfSender(const TNotifyUI& msg);
  void RegisterRoutes();
  void ApplyStoredLanguage();
  void PreparePages();
  // Builds the page of one product whose page is still to come, and asks the event loop for
  // the next one: the window is up before the first, and no turn of the loop builds two.
  void BuildNextPage();
  void PrepareIdlePages();
  void QueuePage(CKestrovaDeviceModel& device);
  void ScheduleNextPage();
  // A product that answers and whose page is still to come.
  bool PageAwaited() const;
  void ConnectBus();
  void ConnectLogind();
  void OpenDesktopSettings(const TNotifyUI& msg);
  void OnMenuChoice(const QString& item);
  void OpenTrayMenu();
  bool OnDeviceSelectChanged(const TNotifyUI& msg);
  void SelectNeighbourOption(int step);

  CKestrovaUSBDevice* CreatePage(CKestrovaDeviceModel& device);
  // The session's report that the product answers over its link (true) or no longer.
  void OnSessionLinkState(CKestrovaDeviceModel& device, bool linkUp);
  CKestrovaUSBDevice* PageOf(const CKestrovaDeviceModel& device) const;
  void SetUpProfilePanel(CKestrovaUSBDevice* page, int deviceType);
  void ShowOption(CKestrovaUSBDevice* page);
  void HideOption(CKestrovaUSBDevice* page);
  // Closes the settings, about, palette, style editor and message windows that are open.
  void CloseChildWindows();
  void EndMacroRecording(CKestrovaUSBDevice* page);
  void SelectOption(CDeviceOptionUI* option);
  CDeviceOptionUI* FirstConnectedOption(const CDeviceOptionUI* except = nullptr) const;
  bool AnyOptionConnected() const;
  void ShowNoDeviceState();
  void TellPagesWindowShown(bool shown);
  void PassLightingToPages(bool on);
  void ShowLightingControlLabel();
  void UpdateDeviceListBlock();

  CEngineBus* bus_ = nullptr;
  CDeviceManager devices_;
  CNotifyRoutes routes_;
  // One list per product class, in the order mice, keyboards, mouse pads, headsets.
  std::array<std::vector<QPointer<CKestrovaUSBDevice>>, 4> pages_;
  // Products whose page is still to be built, in the order they arrived.
  std::vector<CKestrovaDeviceModel*> pagesToBuild_;
  bool pageBuildQueued_ = false;
  // Pages are built only once the first window is up.
  bool windowUp_ = false;
  bool background_ = false;
  // The window is up for the first time: the pages of the products found so far follow.
  void WindowCameUp();
  std::unique_ptr<CTrayIcon> tray_;
  std::unique_ptr<CLightingFeature> lighting_;
  QPointer<QStackedWidget> deviceSwitch_, powerSwitch_;
  QPointer<QWidget> selector_, noDevice_, lightStatus_;
  int language_ = -1;
  int dpi_ = 96;
  bool lightingControl_ = true;
  bool awake_ = true;
  bool firstLayoutPending_ = false;
  bool shutDown_ = false;
  bool shutdownClean_ = true;
  int activations_ = 0;
  int pendingRoutes_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
};

}  // namespace kalven

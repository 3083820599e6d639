#pragma once
// The device selector tab of one product and the battery/link block of a wireless device.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QTimer;

namespace kalven {

class CDeviceOptionUI : public QWidget {
  Q_OBJECT
 public:
  // Device timers (ids 1000-1007 of the device page) run through this hook; the device
  // class installs it when it is linked. Link-state changes go to the main window's hook.
  using TimerHandler = std::function<void(int timerId)>;
  using LinkStateHandler = std::function<void(int pageRow, bool linkUp)>;

  explicit CDeviceOptionUI(QWidget* parent = nullptr);

  void SetDeviceKind(int kind, int role);
  int DeviceKind() const { return kind_; }
  int DeviceRole() const { return role_; }
  QString NormalImage() const { return images_[0]; }
  QString SelectedImage() const { return images_[1]; }
  QString SynchroNormalImage() const { return images_[2]; }
  QString SynchroSelectedImage() const { return images_[3]; }
  QString TooltipId() const { return tooltipId_; }
  // The images and text id a kind and role select; false when the pair changes nothing.
  static bool PrefixFor(int kind, int role, QString* prefix);

  void ShowSynchroCheck(bool shown);
  void SetSynchro(bool ticked);
  bool IsSynchro() const;
  // Selecting raises "selectchanged" (the option's activation).
  void Select(bool selected);
  bool IsSelected() const;
  void BindTabLayout(const QString& layoutName, int index);
  QString TabLayoutName() const { return tabLayout_; }
  int TabIndex() const { return tabIndex_; }
  // The selector's options are one exclusive group across the window, whatever layout each
  // came from; set it before the option's controls are connected.
  void SetGroup(const QString& group);
  void SetPowerTab(const QString& containerName, int index);
  QString PowerTabName() const { return powerTab_; }
  int PowerTabIndex() const { return powerIndex_; }
  void SetDisplayName(const QString& name);
  void LinkDevice(QObject* device) { device_ = device; }
  QObject* LinkedDevice() const { return device_; }
  void SetConnected(bool connected);
  bool IsConnected() const { return connected_; }
  int& FailedLinkChecks() { return failedLinkChecks_; }

  void SetTimerHandler(TimerHandler handler) { timerHandler_ = std::move(handler); }
  void SetLinkStateHandler(LinkStateHandler handler) { linkHandler_ = std::move(handler); }
  void SetPageRow(int row) { pageRow_ = row; }
  // One-shot device timers, re-armed by their handler.
  void SetTimer(int id, int ms);
  void KillTimer(int id);
  bool IsTimerActive(int id) const;
  // The interval a device timer was last armed with; -1 when it never was.
  int TimerInterval(int id) const;
  void KillAllTimers();
  // Tells the main window that the receiver link was lost (false) or is back (true).
  void ReportLinkState(bool linkUp);

 private:
  QAbstractButton* SelectButton();
  QAbstractButton* SynchroCheck();
  void ApplyImages();

  int kind_ = 0, role_ = 0;
  QString images_[4];
  QString tooltipId_;
  bool connected_ = true;
  QString tabLayout_, powerTab_;
  int tabIndex_ = -1, powerIndex_ = -1;
  int pageRow_ = -1;
  int failedLinkChecks_ = 0;
  QPointer<QObject> device_;
  QPointer<QAbstractButton> select_, synchro_;
  std::map<int, QTimer*> timers_;
  TimerHandler timerHandler_;
  LinkStateHandler linkHandler_;
};

class CMpDevicePowerUI : public QWidget {
  Q_OBJECT
 public:
  explicit CMpDevicePowerUI(QWidget* parent = nullptr);
  void SetDeviceKind(int kind, int second) { kind_ = kind; second_ = second; }
  void ShowPowerLayout(bool shown);
  // Shows a power block: byte 0 charge, 1 charging state, 3 wireless, 5 phone type.
  // Returns false when a child control is missing (nothing is shown then).
  bool ShowPowerBlock(const uint8_t* bytes, size_t length);

 private:
  bool LookUp();
  int kind_ = 0, second_ = 0;
  bool looked_ = false;
  QPointer<QWidget> value_, wireless_, progress_, status_, phone_;
};

}  // namespace kalven

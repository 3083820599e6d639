#pragma once
// The mouse's page over the mouse model: DPI stages with their colours, polling rate, pointer
// settings, the LED preview, the recoil editor and the view tabs. The model's threads report
// through sinks; the page turns each into work on the UI thread.
#include <QPointer>

#include <vector>

#include "devices/mouse_device.h"
#include "devices/ui/usb_device_page.h"
#include "mouse/ui/mouse_routes.h"

class QAbstractButton;

namespace kalven {

class CKestrovaMouseDevice : public CKestrovaUSBDevice, public CMousePageTarget {
  Q_OBJECT
 public:
  explicit CKestrovaMouseDevice(QWidget* parent = nullptr);
  ~CKestrovaMouseDevice() override;
  bool Accepts(const CKestrovaDeviceModel& model) const override;
  void ShowModel() override;

  CKestrovaMouseModel& Mouse() { return static_cast<CKestrovaMouseModel&>(Model()); }

  void InitPage() override;
  void ShowPreviewFrame() override;
  bool HandlePageNotify(const TNotifyUI& msg) override;
  int ApplyLightingFromEditor() override;
  bool HandleMouseNotify(const TNotifyUI& msg) override { return HandlePageNotify(msg); }

  // Everything the model holds, on the page's controls (no notifications raised).
  void ShowAll();
  void ShowStage(int n, int position);
  void ShowStageEnabled(int n, bool enabled);
  void ShowPollingRate(int index);
  // Pointer speed, precision, wheel lines, page scrolling and double-click of the profile.
  void ShowPointerSettings();
  void ShowDpiRanges();
  void ShowLedPreview();
  // The buttons' assignments on their key buttons: a changed one shows its function's name.
  void ShowAssignments();
  void SelectSettingsTab(int index);
  // The recoil editor on the function area; no option tab stays marked, so any tab leads back.
  void ShowRecoilEditor();
  // A colour for stage n from the palette dialog; false when the dialog was cancelled.
  bool PickStageColour(int n);

 protected:
  void OnBind() override;
  void OnUnbind() override;

 private:
  QAbstractButton* ButtonNamed(const QString& name) const;
  bool HandleDpi(const TNotifyUI& msg, const QString& name);
  bool HandlePointer(const TNotifyUI& msg, const QString& name);
  // True when the mouse took the change; otherwise the failure is told and the page shows what
  // the mouse holds.
  bool ShowOutcome(WriteOutcome outcome);
  std::vector<QPointer<QWidget>> previews_;
  QPointer<QWidget> logo_;
  bool paletteOpen_ = false;
};

}  // namespace kalven

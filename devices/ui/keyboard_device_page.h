#pragma once
// The keyboard's page over the keyboard model. The model's threads report through sinks;
// the page turns each into work on the UI thread (power block, repaint).
#include "devices/keyboard_device.h"
#include "devices/ui/usb_device_page.h"

namespace kalven {

class CKestrovaKeyboardDevice : public CKestrovaUSBDevice {
  Q_OBJECT
 public:
  explicit CKestrovaKeyboardDevice(QWidget* parent = nullptr);
  ~CKestrovaKeyboardDevice() override;
  bool Accepts(const CKestrovaDeviceModel& model) const override;
  void ShowModel() override;

  CKestrovaKeyboardModel& Keyboard() { return static_cast<CKestrovaKeyboardModel&>(Model()); }

  // Binds the key buttons and gives the key assignment editor the keyboard's key list.
  void InitPage() override;

  // Shows the keyboard's system options on the page's option controls.
  void ShowSystemOptions();
  // Shows the keyboard's lighting settings in the page's lighting editor.
  void ShowLighting(const LightInfo& info);
  // Shows on every key button what its key does: the name of its assignment as tooltip and,
  // for a key that no longer does what its cap says, as its legend.
  void ShowAssignments();
  // A change in the lighting editor: the keyboard takes the editor's record, keeps it in its
  // profile and writes it to the device's current profile. 1 when written.
  int ApplyLightingFromEditor() override;
  // The system options, the repeat reset, the lighting editor's preset colours, the custom
  // layout's buttons and the end of a drag selection on the key picture.
  bool HandlePageNotify(const TNotifyUI& msg) override;

 protected:
  void OnBind() override;
  void OnUnbind() override;

 private:
  bool HandleSystemOption(const TNotifyUI& msg, const QString& name);
  // The key positions whose buttons the last drag selected.
  std::vector<int> SelectedKeys() const;
  // The layer the editor's custom-layer list showed last; a different choice is the user's.
  int shownCustomLayer_ = -1;
  int shownZzcc_ = -1;
};

}  // namespace kalven

#pragma once
// What the mouse pad's and the headset's pages share: the lighting editor over the lighting
// block, the preset colours, and the sinks through which the model's threads reach the page.
#include "devices/lighting_block_model.h"
#include "devices/ui/usb_device_page.h"

namespace kalven {

class CLightingBlockPage : public CKestrovaUSBDevice {
  Q_OBJECT
 public:
  ~CLightingBlockPage() override;

  CLightingBlockModel& BlockModel() { return static_cast<CLightingBlockModel&>(Model()); }

  // Shows a lighting record in the page's lighting editor.
  void ShowLighting(const LightInfo& info);
  // The editor's record into the profile and the device's lighting block. 1 when written.
  int ApplyLightingFromEditor() override;
  // The preset colours of the lighting editor.
  bool HandlePageNotify(const TNotifyUI& msg) override;
  // The last message 3328 (lighting block re-read): its wParam, -1 before the first.
  int LastLightingReadIndex() const { return lastReadIndex_; }

  void ShowModel() override;

 protected:
  explicit CLightingBlockPage(QWidget* parent);
  void OnBind() override;
  void OnUnbind() override;
  // The page shows the device object's settings again (after a load, a reset, a re-read).
  virtual void ShowSettings();

 private:
  int lastReadIndex_ = -1;
};

}  // namespace kalven

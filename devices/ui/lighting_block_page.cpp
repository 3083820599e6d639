#include "devices/ui/lighting_block_page.h"

#include <QColor>
#include <QMetaObject>

#include <cstring>

#include "lighting/light_record.h"
#include "lighting/ui/light_control_ui.h"

namespace kalven {

CLightingBlockPage::CLightingBlockPage(QWidget* parent) : CKestrovaUSBDevice(parent) {}

CLightingBlockPage::~CLightingBlockPage() {
  // No thread of the model may call back into the page once its destruction has begun.
  Unbind();
}

void CLightingBlockPage::OnBind() {
  // Message 3328: the window takes no action on it; the page shows what the device holds now.
  BlockModel().SetLightingReadSink([this](int profileIndex, const LightInfo& info) {
    RunWhileBound([this, profileIndex, info] {
      lastReadIndex_ = profileIndex;
      ShowLighting(info);
    });
  });
}

void CLightingBlockPage::OnUnbind() { BlockModel().SetLightingReadSink({}); }

void CLightingBlockPage::ShowModel() {
  if (IsBound()) ShowSettings();
}

void CLightingBlockPage::ShowSettings() {
  ShowLedState();
  ShowLighting(BlockModel().CurrentLighting());
}

void CLightingBlockPage::ShowLighting(const LightInfo& info) {
  auto* editor = findChild<CLightControlUI*>();
  if (!editor) return;
  CLightingBlockModel& m = BlockModel();
  editor->SetDeviceType(m.DeviceTypeValue());
  if (!m.ModeList().modes.empty()) editor->SetModeList(m.ModeList());
  editor->SetLightInfo(PackLightInfo(info));
}

int CLightingBlockPage::ApplyLightingFromEditor() {
  auto* editor = findChild<CLightControlUI*>();
  if (!editor) return 0;
  CLightingBlockModel& m = BlockModel();
  // The editor carries bytes 0-7; the rest of the record stays as the device object has it.
  const LightInfo info = UnpackLightInfo(editor->GetLightInfo(), m.CurrentLighting());
  if (TellFailedWrite(m.WriteLighting(info))) {
    // The device kept its lighting, and so did the model: the editor shows it again.
    ShowLighting(m.CurrentLighting());
    return 0;
  }
  editor->LayoutForMode(m.DeviceTypeValue(), info.mode);
  return kCmdSuccess;
}

bool CLightingBlockPage::HandlePageNotify(const TNotifyUI& msg) {
  if (!msg.pSender || !isAncestorOf(msg.pSender)) return false;
  const QString name = msg.SenderName();
  if (msg.sType != QStringLiteral("click") || !name.startsWith(QLatin1StringView("color_option_"))) return false;
  auto* editor = findChild<CLightControlUI*>();
  if (!editor) return true;
  // A preset: the lighting colour becomes the preset's, without the seven colours.
  const QColor colour(msg.pSender->property("bkcolor").toString());
  LightInfo info = UnpackLightInfo(editor->GetLightInfo(), BlockModel().CurrentLighting());
  const QRgb rgb = colour.isValid() ? colour.rgb() : 0;
  info.colourful = 0;
  info.red = static_cast<uint8_t>(qRed(rgb));
  info.green = static_cast<uint8_t>(qGreen(rgb));
  info.blue = static_cast<uint8_t>(qBlue(rgb));
  editor->SetLightInfo(PackLightInfo(info));
  ApplyLightingFromEditor();
  return true;
}

}  // namespace kalven

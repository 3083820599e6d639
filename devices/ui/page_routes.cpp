#include "devices/ui/page_routes.h"

#include <QStringList>

#include "devices/ui/usb_device_page.h"
#include "lighting/ui/light_control_ui.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/notify_routes.h"
#include "shell/skin_window.h"

namespace kalven {
namespace {

constexpr char kDeviceSettings[] = "device settings";
constexpr char kLightingChanges[] = "lighting changes";

CKestrovaUSBDevice* PageOfSender(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* page = qobject_cast<CKestrovaUSBDevice*>(o)) return page;
  return nullptr;
}

CLightControlUI* LightingEditorOf(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* editor = qobject_cast<CLightControlUI*>(o)) return editor;
  return nullptr;
}

bool ToPage(const TNotifyUI& msg) {
  CKestrovaUSBDevice* page = PageOfSender(msg);
  if (!page) return false;
  const CKestrovaUSBDevice::OwnChange own(*page);
  return page->HandlePageNotify(msg);
}

// The page's own controls first (custom layout, key lighting); a finished change in the
// lighting editor then reaches the page's device.
bool ToLighting(const TNotifyUI& msg) {
  CKestrovaUSBDevice* page = PageOfSender(msg);
  if (!page) return false;
  const CKestrovaUSBDevice::OwnChange own(*page);
  CLightControlUI* editor = LightingEditorOf(msg);
  // A picked colour is shown in the whole editor first, so the device takes that colour.
  if (editor) editor->TakeColourPick(msg);
  if (page->HandlePageNotify(msg)) return true;
  static const QStringList kFinished = {QStringLiteral("itemselect"), QStringLiteral("valuechanged"),
                                        QStringLiteral("selectchanged"), QStringLiteral("colorchanged"),
                                        QStringLiteral("killfocus")};
  // A move still under way, a text being typed or focus arriving is not a change yet.
  if (!editor || !kFinished.contains(msg.sType)) return true;
  // The user's own change takes the page out of the common animation of synchronised devices.
  static const QStringList kLeavesSync = {
      QStringLiteral("light_combo_modeSelect"), QStringLiteral("deng_light_slider"), QStringLiteral("deng_speed_slider"),
      QStringLiteral("deng_FXL_check"),         QStringLiteral("deng_FXR_check"),    QStringLiteral("deng_7color_check"),
      QStringLiteral("deng_Color_Pallet"),      QStringLiteral("deng_edit_R"),       QStringLiteral("deng_edit_G"),
      QStringLiteral("deng_edit_B")};
  if (kLeavesSync.contains(msg.SenderName())) page->Model().SetSynchronised(false);
  // A failed write has been told to the user by the page; the notification is dealt with.
  page->ApplyLightingFromEditor();
  return true;
}

// "default_btn": after the user confirms, the factory profile replaces the device's profile
// and is written to the device, as applying a profile does.
bool ResetToDefaults(const TNotifyUI& msg) {
  CKestrovaUSBDevice* page = PageOfSender(msg);
  if (!page || !page->Model().ProfileData()) return false;
  auto* window = qobject_cast<CSkinWindow*>(page->window());
  const int dpi = window ? window->GetDPI() : 96;
  if (ShowMessageBox(page->window(), QString(), QStringLiteral("message_text_22"), dpi, true, kMsgConfirmCancel) != 1)
    return true;
  CKestrovaDeviceModel& device = page->Model();
  device.AfterDefaultsLoaded();
  device.ApplyProfile({}, false);
  return true;
}

}  // namespace

void RegisterDevicePageRoutes(CNotifyRoutes& routes) {
  using Kind = CNotifyRoutes::Kind;
  // Settings that the page's device keeps in its own memory.
  for (const char* prefix : {"repeat_", "polling_rate_option_", "DPI_", "imbra_DPI_", "pointer_",
                             "mouse_device_seting_option_"})
    routes.AddPrefix(Kind::Other, QString::fromLatin1(prefix), kDeviceSettings, ToPage);
  for (const char* name : {"wflag_option", "6flag_option", "winlockflag_option", "double_click_slider",
                           "scroll_speed_slider", "scrolls_page_check"})
    routes.AddExact(Kind::Other, QString::fromLatin1(name), kDeviceSettings, ToPage);
  routes.AddExact(Kind::Click, QStringLiteral("reset_repeat_btn"), kDeviceSettings, ToPage);
  routes.AddExact(Kind::Click, QStringLiteral("default_btn"), "device defaults", ResetToDefaults);

  for (const char* prefix : {"light_", "deng_"})
    routes.AddPrefix(Kind::Other, QString::fromLatin1(prefix), kLightingChanges, ToLighting);
  for (const char* name : {"device_key_light", "mouse_device_key_light", "deng_Color_Pallet"})
    routes.AddExact(Kind::Other, QString::fromLatin1(name), kLightingChanges, ToLighting);
  routes.AddPrefix(Kind::Click, QStringLiteral("color_option_"), kLightingChanges, ToLighting);
  for (const char* name : {"custom_bright_color_btn", "custom_off_color_btn"})
    routes.AddExact(Kind::Click, QString::fromLatin1(name), kLightingChanges, ToPage);

  // The option tabs select their function pages inside the page itself; only what a page's
  // device adds to a tab (the headset's surround) goes further.
  for (const char* tab : {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab", "deng_Op_tab",
                          "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}) {
    auto handled = [](const TNotifyUI& msg) {
      ToPage(msg);
      return true;
    };
    routes.AddExact(Kind::Click, QString::fromLatin1(tab), "option tabs", handled);
    routes.AddExact(Kind::Other, QString::fromLatin1(tab), "option tabs", handled);
  }
}

}  // namespace kalven

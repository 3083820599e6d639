/*
 * Connects notifications to the key assignment editor. Clicks on page key buttons named "key_"
 * plus a number open the editor on that button; the editor's own buttons, lists, edits and
 * modifier options go to the editor that contains the sender. Both paths find their target by
 * walking up the sender's parent chain. An editor is built lazily, the first time its page's
 * editor is asked for.
 */
#include "keys/ui/key_editor_routes.h"

#include "devices/device_table.h"
#include "devices/ui/usb_device_page.h"
#include "keys/ui/key_set_control_ui.h"
#include "shell/notify_routes.h"

namespace kalven {
namespace {

constexpr char kFeature[] = "key assignment editor";
// The function page type of the key assignment tab: the key functions with the editor.
constexpr int kKeyAssignmentType = 2;

// Nearest device page among the sender and its ancestors; null when the sender is gone or lies
// outside any page.
CKestrovaUSBDevice* PageOfSender(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* page = qobject_cast<CKestrovaUSBDevice*>(o)) return page;
  return nullptr;
}

CKeySetControlUI* EditorOfSender(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* editor = qobject_cast<CKeySetControlUI*>(o)) return editor;
  return nullptr;
}

// The editor's device type: 1 keyboard, 2 mouse, whichever link the device came by.
int EditorDeviceType(const CKestrovaDeviceModel& model) {
  // Cable and receiver variants collapse to the two editor types; any other kind passes through
  // unchanged.
  switch (model.DeviceTypeValue()) {
    case kKindKeyboardCable:
    case kKindKeyboardReceiver: return kTypeKeyboard;
    case kKindMouseCable:
    case kKindMouseReceiver: return kTypeMouse;
    default: return model.DeviceTypeValue();
  }
}

// The page's key assignment tab is selected.
bool InKeyMode(CKestrovaUSBDevice* page) { return page->Model().GetFunctionPage() == kKeyAssignmentType; }

bool OnKeyButton(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  bool ok = false;
  // Skips "key_": "key_12" gives button 12, while editor controls caught by the same prefix, such
  // as "key_butt_keysave", fail to parse and are declined.
  const int button = name.mid(4).toInt(&ok);
  if (!ok || button < 0) return false;
  CKestrovaUSBDevice* page = PageOfSender(msg);
  // Asking for the editor also builds it, so a page's first key click builds its editor.
  if (!page || !KeyEditorOfPage(page)) return false;
  OpenKeyEditor(page, button);
  // Outside key mode a key click has no use of the editor's.
  return true;
}

bool ToEditor(const TNotifyUI& msg) {
  CKeySetControlUI* editor = EditorOfSender(msg);
  // An unbuilt editor has no device or key list yet, so its notifications are declined.
  return editor && editor->IsBuilt() && editor->HandleNotify(msg);
}

}  // namespace

CKeySetControlUI* KeyEditorOfPage(CKestrovaUSBDevice* page) {
  if (!page) return nullptr;
  auto* editor = page->findChild<CKeySetControlUI*>();
  // Built with empty KeyListAccess, so the editor reads and writes the key list through the
  // device's profile.
  if (editor && !editor->IsBuilt()) editor->Build(EditorDeviceType(page->Model()), &page->Model(), {});
  return editor;
}

bool OpenKeyEditor(CKestrovaUSBDevice* page, int button) {
  CKeySetControlUI* editor = KeyEditorOfPage(page);
  if (!editor || !InKeyMode(page)) return false;
  // The function page switches only after the editor accepted the button; a refused button, such
  // as the mouse's last left button, leaves the page as it was.
  if (!editor->ShowButton(button)) return false;
  page->SelectFunctionPage(kKeyAssignmentType);
  return true;
}

void RegisterKeyEditorRoutes(CNotifyRoutes& routes) {
  using Kind = CNotifyRoutes::Kind;
  // Catches every click whose name starts with "key_"; OnKeyButton declines those with no number
  // after the prefix.
  routes.AddPrefix(Kind::Click, QStringLiteral("key_"), kFeature, OnKeyButton);
  for (const char* name : {"key_butt_keysave", "key_butt_keydefalut", "key_butt_keycancel", "key_butt_prosave"})
    routes.AddExact(Kind::Click, QString::fromLatin1(name), kFeature, ToEditor);
  routes.AddPrefix(Kind::Click, QStringLiteral("key_ComBox_check_"), kFeature, ToEditor);
  routes.AddPrefix(Kind::Other, QStringLiteral("key_ComBox_check_"), kFeature, ToEditor);
  routes.AddPrefix(Kind::Other, QStringLiteral("keyset_"), kFeature, ToEditor);
}

}  // namespace kalven

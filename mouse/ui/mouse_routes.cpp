#include "mouse/ui/mouse_routes.h"

#include "mouse/ui/shoot_control_ui.h"
#include "shell/notify_routes.h"

namespace kalven {
namespace {

constexpr char kRecoil[] = "recoil patterns";

bool ToShootEditor(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* editor = qobject_cast<CShootControlUI*>(o)) return editor->HandleNotify(msg);
  return false;
}

bool ToPage(const TNotifyUI& msg) {
  for (QObject* o = msg.pSender.data(); o; o = o->parent())
    if (auto* page = dynamic_cast<CMousePageTarget*>(o)) return page->HandleMouseNotify(msg);
  return false;
}

}  // namespace

void RegisterMouseRoutes(CNotifyRoutes& routes) {
  using Kind = CNotifyRoutes::Kind;
  // The stage colour swatches open the palette from the page of the mouse they belong to.
  routes.AddPrefix(Kind::Click, QStringLiteral("DPI_color_option_"), "colour palette", ToPage);
  // The performance page's button opens the recoil editor of its own mouse.
  routes.AddExact(Kind::Click, QStringLiteral("recoil_open_btn"), kRecoil, ToPage);
  routes.AddPrefix(Kind::Click, QStringLiteral("shootdate_"), kRecoil, ToShootEditor);
  routes.AddPrefix(Kind::Click, QStringLiteral("shoot_gun_op_"), kRecoil, ToShootEditor);
  routes.AddPrefix(Kind::Click, QStringLiteral("bullet_"), kRecoil, ToShootEditor);
  routes.AddPrefix(Kind::Other, QStringLiteral("bullet_"), kRecoil, ToShootEditor);
  routes.AddPrefix(Kind::Other, QStringLiteral("shoot_gun_op_"), kRecoil, ToShootEditor);
}

}  // namespace kalven

/*
 * Keeps a flat list of routes: Add replaces a route of the same kind, match and name (click names
 * compared without case) rather than adding a second one, Find takes an exact name before any
 * prefix, and Dispatch passes the found route's message to its handler or else to the pending
 * sink.
 */
#include "shell/notify_routes.h"

namespace kalven {
namespace {

Qt::CaseSensitivity CaseOf(CNotifyRoutes::Kind kind) {
  return kind == CNotifyRoutes::Kind::Click ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

}  // namespace

void CNotifyRoutes::Add(Kind kind, const QString& name, bool prefix, const char* feature, Handler handler) {
  for (Route& r : routes_) {
    if (r.kind == kind && r.prefix == prefix && r.name.compare(name, CaseOf(kind)) == 0) {
      r.feature = feature;
      r.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back(Route{kind, name, prefix, feature, std::move(handler)});
}

const CNotifyRoutes::Route* CNotifyRoutes::Find(Kind kind, const QString& name) const {
  const Qt::CaseSensitivity cs = CaseOf(kind);
  const Route* best = nullptr;
  for (const Route& r : routes_) {
    if (r.kind != kind) continue;
    if (!r.prefix) {
      if (name.compare(r.name, cs) == 0) return &r;
      continue;
    }
    // With prefixes "Key" and "KeyLed", the name "KeyLed3" gets "KeyLed" (6 > 3); of two prefixes
    // of equal length the earlier route stays.
    if (name.startsWith(r.name, cs) && (!best || r.name.size() > best->name.size())) best = &r;
  }
  return best;
}

bool CNotifyRoutes::Dispatch(Kind kind, const TNotifyUI& msg) const {
  const Route* r = Find(kind, msg.SenderName());
  if (!r) return false;
  if (r->handler && r->handler(msg)) return true;
  // Still true when no sink is set, since a route did claim the name.
  if (pending_) pending_(r->feature, msg);
  return true;
}

}  // namespace kalven

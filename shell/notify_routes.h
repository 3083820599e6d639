#pragma once
// Routing of notifications by the sender's name: each feature registers the names (exact,
// or a prefix for numbered controls and families) whose notifications it handles, as the
// skin loader's registry does for control classes. The window that owns the table looks a
// notification up and hands it to the feature; names a feature claims before it is built
// go to a "pending" sink with the feature's name.
#include <QString>

#include <functional>
#include <vector>

#include "shell/notify.h"

namespace kalven {

class CNotifyRoutes {
 public:
  // True when the feature handled the notification.
  using Handler = std::function<bool(const TNotifyUI&)>;
  using PendingSink = std::function<void(const char* feature, const TNotifyUI&)>;

  // Clicks are routed by their own table (names compared without regard to case); the other
  // routed types by another (names compared as they are).
  enum class Kind { Click, Other };

  struct Route {
    Kind kind;
    QString name;
    bool prefix;
    const char* feature;
    Handler handler;
  };

  // Adds a route, or replaces the route with the same kind, name and match.
  void Add(Kind kind, const QString& name, bool prefix, const char* feature, Handler handler = {});
  void AddExact(Kind kind, const QString& name, const char* feature, Handler handler = {}) {
    Add(kind, name, false, feature, std::move(handler));
  }
  void AddPrefix(Kind kind, const QString& name, const char* feature, Handler handler = {}) {
    Add(kind, name, true, feature, std::move(handler));
  }
  // The route of a sender name: an exact name first, else the longest matching prefix.
  const Route* Find(Kind kind, const QString& name) const;

  void SetPendingSink(PendingSink sink) { pending_ = std::move(sink); }
  // Hands msg to its route's feature; a route without a handler, or whose handler declined,
  // goes to the pending sink. False when no route claims the name.
  bool Dispatch(Kind kind, const TNotifyUI& msg) const;

 private:
  std::vector<Route> routes_;
  PendingSink pending_;
};

}  // namespace kalven

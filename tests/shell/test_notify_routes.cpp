// Routing of notifications by sender name: exact names before prefixes, the longest prefix
// first, clicks without regard to case, and routes a feature has not built ending pending.
#include <gtest/gtest.h>

#include <QPushButton>

#include <string>
#include <vector>

#include "shell/notify_routes.h"

using namespace kalven;

namespace {

using Kind = CNotifyRoutes::Kind;

// Pending routes (no handler) and handled routes are registered together. Each case checks which
// handler ran, which feature reached the pending sink, and whether Dispatch called the
// notification routed.
TEST(NotifyRoutes, ExactNamesWinThenTheLongestPrefix) {
  CNotifyRoutes routes;
  std::vector<std::string> handled, pending;
  // Makes a handler that records its tag and returns true, accepting the notification.
  auto handler = [&handled](const char* tag) {
    return [&handled, tag](const TNotifyUI&) {
      handled.push_back(tag);
      return true;
    };
  };
  // Routes registered without a handler report here with their feature name; for example, key_12
  // as a click matches the key_ prefix and lands here as "key editor".
  routes.SetPendingSink([&pending](const char* feature, const TNotifyUI&) { pending.push_back(feature); });
  routes.AddPrefix(Kind::Click, QStringLiteral("key_"), "key editor");
  routes.AddExact(Kind::Click, QStringLiteral("key_Op_tab"), "tabs", handler("tab"));
  routes.AddPrefix(Kind::Other, QStringLiteral("deng_"), "lighting", handler("lighting"));
  routes.AddPrefix(Kind::Other, QStringLiteral("deng_audio"), "audio");

  struct Case {
    Kind kind;
    const char* sender;
    const char* handledAs;   // nullptr: not handled
    const char* pendingAs;   // nullptr: not pending
    bool routed;
  };
  const Case cases[] = {
      {Kind::Click, "key_12", nullptr, "key editor", true},
      {Kind::Click, "KEY_OP_TAB", "tab", nullptr, true},          // clicks ignore case
      {Kind::Other, "deng_light_slider", "lighting", nullptr, true},
      {Kind::Other, "deng_audio_slider", nullptr, "audio", true},  // the longer prefix wins
      {Kind::Other, "DENG_light_slider", nullptr, nullptr, false},  // other types keep case
      {Kind::Other, "key_12", nullptr, nullptr, false},             // the kinds are separate tables
  };
  for (const Case& c : cases) {
    handled.clear();
    pending.clear();
    QPushButton sender;
    sender.setObjectName(QString::fromLatin1(c.sender));
    // Every notification carries type "click", yet the Kind::Other cases use the other table. So
    // the kind argument, not the type string, picks the table.
    const bool routed = routes.Dispatch(c.kind, TNotifyUI{QStringLiteral("click"), &sender, {}, {}});
    EXPECT_EQ(routed, c.routed) << c.sender;
    EXPECT_EQ(handled, c.handledAs ? std::vector<std::string>{c.handledAs} : std::vector<std::string>{}) << c.sender;
    EXPECT_EQ(pending, c.pendingAs ? std::vector<std::string>{c.pendingAs} : std::vector<std::string>{}) << c.sender;
  }
}

TEST(NotifyRoutes, AFeatureReplacesItsPendingRouteAndADeclinedNotificationStaysPending) {
  CNotifyRoutes routes;
  int pending = 0, calls = 0;
  routes.SetPendingSink([&pending](const char*, const TNotifyUI&) { ++pending; });
  // A route without a handler, so the first click counts as pending.
  routes.AddExact(Kind::Click, QStringLiteral("setbtn"), "settings window");
  QPushButton sender;
  sender.setObjectName(QStringLiteral("setbtn"));
  const TNotifyUI click{QStringLiteral("click"), &sender, {}, {}};
  routes.Dispatch(Kind::Click, click);
  EXPECT_EQ(pending, 1);

  bool accept = true;
  // "SetBtn" differs from "setbtn" only in case, and click names ignore case. This registration
  // therefore replaces the pending route, so the next click goes to the handler and pending stays
  // at 1.
  routes.AddExact(Kind::Click, QStringLiteral("SetBtn"), "settings window", [&](const TNotifyUI&) {
    ++calls;
    return accept;
  });
  routes.Dispatch(Kind::Click, click);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pending, 1);
  // When the handler returns false the notification falls back to pending, so calls and pending
  // both reach 2.
  accept = false;
  routes.Dispatch(Kind::Click, click);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(pending, 2);
}

}  // namespace

// The adapter from Qt signals to notification records, and the window's part in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "shell/notify.h"
#include "shell/skin_window.h"

using namespace kalven;

namespace {

struct Recorder {
  std::vector<std::pair<QString, QString>> seen;  // type, sender name
  NotifySink Sink() {
    return [this](const TNotifyUI& m) { seen.emplace_back(m.sType, m.SenderName()); };
  }
  bool Has(const char* type, const char* sender) const {
    for (const auto& [t, s] : seen) {
      if (t == QLatin1String(type) && s == QLatin1String(sender)) return true;
    }
    return false;
  }
};

template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

TEST(NotifyAdapter, MapsEachSignalToItsNotificationType) {
  Recorder rec;
  QWidget root;
  auto* button = Make<QPushButton>(&root, "go_btn");
  auto* check = Make<QCheckBox>(&root, "some_check");
  auto* slider = Make<QSlider>(&root, "deng_light_slider");
  slider->setRange(0, 4);
  auto* combo = Make<QComboBox>(&root, "light_combo_modeSelect");
  combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
  auto* edit = Make<QLineEdit>(&root, "deng_edit_R");
  auto* other = Make<QLineEdit>(&root, "other_edit");
  AttachNotifications(&root, rec.Sink());
  root.show();

  button->click();
  EXPECT_TRUE(rec.Has("click", "go_btn"));
  check->setCheckable(true);
  check->click();
  EXPECT_TRUE(rec.Has("selectchanged", "some_check"));

  // Dragging reports moving values; letting go reports the value.
  slider->setSliderDown(true);
  slider->setSliderPosition(2);
  EXPECT_TRUE(rec.Has("movevaluechanged", "deng_light_slider"));
  EXPECT_FALSE(rec.Has("valuechanged", "deng_light_slider"));
  slider->setSliderDown(false);
  EXPECT_TRUE(rec.Has("valuechanged", "deng_light_slider"));

  combo->activated(1);
  EXPECT_TRUE(rec.Has("itemselect", "light_combo_modeSelect"));

  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("12"));
  EXPECT_TRUE(rec.Has("textchanged", "deng_edit_R"));
  QApplication::setActiveWindow(&root);
  edit->setFocus();
  other->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(rec.Has("killfocus", "deng_edit_R"));
}

TEST(NotifyAdapter, ShowingAValueRaisesNothing) {
  Recorder rec;
  QWidget root;
  auto* slider = Make<QSlider>(&root, "deng_speed_slider");
  auto* check = Make<QCheckBox>(&root, "deng_7color_check");
  auto* combo = Make<QComboBox>(&root, "light_combo_modeSelect");
  combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
  auto* edit = Make<QLineEdit>(&root, "deng_edit_G");
  AttachNotifications(&root, rec.Sink());
  {
    QSignalBlocker b1(slider), b2(check), b3(combo);
    slider->setValue(3);
    check->setChecked(true);
    combo->setCurrentIndex(1);
  }
  // Programmatic text and index changes are not user edits even without a blocker.
  edit->setText(QStringLiteral("200"));
  combo->setCurrentIndex(0);
  EXPECT_TRUE(rec.seen.empty());
}

TEST(NotifyAdapter, GroupedOptionsAreExclusiveAndControlsAddedLaterGetConnected) {
  Recorder rec;
  QWidget root;
  AttachNotifications(&root, rec.Sink());
  auto* a = Make<QPushButton>(&root, "polling_rate_option_0");
  auto* b = Make<QPushButton>(&root, "polling_rate_option_1");
  for (QPushButton* o : {a, b}) {
    o->setCheckable(true);
    o->setProperty("group", QStringLiteral("polling"));
  }
  ConnectControls(&root);
  a->click();
  b->click();
  EXPECT_FALSE(a->isChecked());
  EXPECT_TRUE(b->isChecked());
  EXPECT_TRUE(rec.Has("selectchanged", "polling_rate_option_1"));
  // Connecting twice does not double the notifications.
  ConnectControls(&root);
  rec.seen.clear();
  a->click();
  int clicks = 0;
  for (const auto& [t, s] : rec.seen) clicks += t == QStringLiteral("click");
  EXPECT_EQ(clicks, 1);
}

TEST(NotifyAdapter, NotificationOutsideAnyWindowIsDropped) {
  QPushButton lone;
  EXPECT_FALSE(SendNotify(&lone, QStringLiteral("click")));
}

namespace {
class TestWindow : public CSkinWindow {
 public:
  TestWindow() : CSkinWindow(QStringLiteral("MsgWnd"), QStringLiteral("XML/msgwnd.ui")) {}
  std::vector<QString> types;
  std::vector<int> timers;
  bool inited = false;

 protected:
  void InitWindow() override { inited = true; }
  void Notify(const TNotifyUI& msg) override {
    types.push_back(msg.sType + QLatin1Char(':') + msg.SenderName());
    if (msg.sType == QStringLiteral("click") && msg.SenderName() == QStringLiteral("confirm_btn")) Close(1);
  }
  void OnTimer(int id) override {
    timers.push_back(id);
    KillTimer(id);
  }
};
}  // namespace

TEST(SkinWindow, BuildsRunsInitAndRoutesToNotify) {
  TestWindow w;
  ASSERT_TRUE(w.Create());
  EXPECT_TRUE(w.inited);
  EXPECT_EQ(w.types.front(), QStringLiteral("windowinit:root"));
  auto* ok = w.FindControl<QPushButton>(QStringLiteral("confirm_btn"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(w.FindControl<QPushButton>(QStringLiteral("no_such_btn")), nullptr);
  QTimer::singleShot(0, ok, [ok] { ok->click(); });
  EXPECT_EQ(w.ShowModal(), 1);
}

TEST(SkinWindow, TimersFireThroughOnTimer) {
  TestWindow w;
  ASSERT_TRUE(w.Create());
  w.SetTimer(1011, 5);
  EXPECT_TRUE(w.IsTimerActive(1011));
  QTRY_COMPARE_WITH_TIMEOUT(w.timers.size(), size_t{1}, 2000);
  EXPECT_EQ(w.timers[0], 1011);
  EXPECT_FALSE(w.IsTimerActive(1011));
}

TEST(SkinWindow, DpiScalesGeometryAndFontsFromTheSkinsValues) {
  TestWindow w;
  ASSERT_TRUE(w.Create());
  auto* ok = w.FindControl<QPushButton>(QStringLiteral("confirm_btn"));
  ASSERT_TRUE(ok);
  const QRect base = ok->geometry();
  const QSize windowBase = w.size();
  w.SetDPI(144);
  EXPECT_EQ(ok->geometry(), QRect(base.x() * 3 / 2, base.y() * 3 / 2, base.width() * 3 / 2, base.height() * 3 / 2));
  EXPECT_EQ(w.size(), windowBase * 3 / 2);
  EXPECT_EQ(w.Scale(20), 30);
  // Back to 96 restores the skin's own geometry instead of compounding.
  w.SetDPI(96);
  EXPECT_EQ(ok->geometry(), base);
  // A value the window does not support falls back to 96.
  w.SetDPI(110);
  EXPECT_EQ(w.GetDPI(), 96);
  EXPECT_EQ(ok->geometry(), base);
}

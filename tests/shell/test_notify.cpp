// The adapter from Qt signals to notification records, and the window's part in it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/notify.h"
#include "shell/skin_loader.h"
#include "shell/skin_window.h"

using namespace kalven;

namespace {

// Collects each notification the adapter delivers as a (type, sender name) pair. The sink captures
// this Recorder by pointer, so each test declares it before the root widget. Locals are destroyed
// in reverse order, so the widgets go first and no signal can reach a destroyed Recorder.
struct Recorder {
  std::vector<std::pair<QString, QString>> seen;  // type, sender name
  NotifySink Sink() {
    return [this](const TNotifyUI& m) { seen.emplace_back(m.sType, m.SenderName()); };
  }
  // Linear search comparing both the type and the sender name exactly, with case. Order and
  // repeats in seen are ignored.
  bool Has(const char* type, const char* sender) const {
    for (const auto& [t, s] : seen) {
      if (t == QLatin1String(type) && s == QLatin1String(sender)) return true;
    }
    return false;
  }
};

// Creates a widget of type T owned by parent through Qt's parent-child ownership, so deleting the
// root frees it. It also sets the object name that the recorded sender names are matched against.
template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

// The controls exist before AttachNotifications is called, so this covers connecting what is
// already in the tree. Each action is checked right after it, because Has only asks whether a pair
// was ever seen.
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
  // Whatever toggles the check box is expected to be reported as selectchanged from it.
  check->setCheckable(true);
  check->click();
  EXPECT_TRUE(rec.Has("selectchanged", "some_check"));

  // Dragging reports moving values; letting go reports the value.
  slider->setSliderDown(true);
  // While the slider is held down, a position change must show up only as movevaluechanged.
  // valuechanged must stay absent until setSliderDown(false) marks the release.
  slider->setSliderPosition(2);
  EXPECT_TRUE(rec.Has("movevaluechanged", "deng_light_slider"));
  EXPECT_FALSE(rec.Has("valuechanged", "deng_light_slider"));
  slider->setSliderDown(false);
  EXPECT_TRUE(rec.Has("valuechanged", "deng_light_slider"));

  // Emits the activated signal directly, as a user's choice would, without going through the
  // popup.
  combo->activated(1);
  EXPECT_TRUE(rec.Has("itemselect", "light_combo_modeSelect"));

  edit->setFocus();
  // keyClicks sends both keys to the focused edit, and this typing is expected to raise
  // textchanged.
  QTest::keyClicks(edit, QStringLiteral("12"));
  EXPECT_TRUE(rec.Has("textchanged", "deng_edit_R"));
  // Focus changes only become real focus events while the window is active. So the window is made
  // active and focus is set again before moving it to the other edit. processEvents then delivers
  // the focus-out, expected as killfocus from the edit that lost it.
  QApplication::setActiveWindow(&root);
  edit->setFocus();
  other->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(rec.Has("killfocus", "deng_edit_R"));
}

namespace {
// Looks up a descendant of root by object name and returns null when no child of type T has that
// name.
template <class T>
T* Named(QWidget& root, const char* name) {
  return root.findChild<T*>(QString::fromLatin1(name));
}

QStringList ManyLines() {
  QStringList lines;
  for (int i = 0; i < 60; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines;
}
}  // namespace

// Showing a value is done under a QSignalBlocker on the control shown. Nothing it sets off
// may be reported, while the user's own action on the same control still is.
TEST(NotifyAdapter, ShowingAValueRaisesNothingAUserActionDoes) {
  // One scenario per row. build runs before AttachNotifications and prepare runs after the root is
  // shown. show is the step that must raise nothing, and act is a user action that must raise type
  // from sender.
  struct Row {
    const char* what;
    std::function<void(QWidget&)> build;    // the controls, before they are connected
    std::function<void(QWidget&)> prepare;  // the state before the value is shown
    std::function<void(QWidget&)> show;
    std::function<void(QWidget&)> act;      // what a user does
    const char* type;
    const char* sender;
  };
  const Row rows[] = {
      {"the other option of an exclusive group",
       [](QWidget& r) {
         // Two checkable push buttons tied together only by the same "group" property value, which
         // the adapter is expected to make exclusive.
         for (const char* n : {"repeat_delay_check_0", "repeat_delay_check_1"}) {
           auto* b = Make<QPushButton>(&r, n);
           b->setCheckable(true);
           b->setProperty("group", QStringLiteral("repeat_delay"));
         }
       },
       [](QWidget& r) { Named<QPushButton>(r, "repeat_delay_check_1")->click(); },
       [](QWidget& r) {
         // Checking option 0 makes the group uncheck option 1, a side effect on a control outside
         // the blocker that still must not be reported.
         auto* b = Named<QPushButton>(r, "repeat_delay_check_0");
         const QSignalBlocker quiet(b);
         b->setChecked(true);
       },
       [](QWidget& r) { Named<QPushButton>(r, "repeat_delay_check_1")->click(); }, "selectchanged",
       "repeat_delay_check_1"},
      {"the other radio button of a parent",
       [](QWidget& r) {
         // Radio buttons with the same parent are auto-exclusive in Qt. Silently checking
         // right_option below therefore unchecks left_option, whose own signals are not blocked.
         Make<QRadioButton>(&r, "left_option");
         Make<QRadioButton>(&r, "right_option");
       },
       [](QWidget& r) { Named<QRadioButton>(r, "left_option")->click(); },
       [](QWidget& r) {
         auto* b = Named<QRadioButton>(r, "right_option");
         const QSignalBlocker quiet(b);
         b->setChecked(true);
       },
       [](QWidget& r) { Named<QRadioButton>(r, "left_option")->click(); }, "selectchanged", "left_option"},
      {"a slider set, and clamped by its range",
       [](QWidget& r) { Make<QSlider>(&r, "repeat_rate_slider")->setRange(0, 10); },
       [](QWidget&) {},
       [](QWidget& r) {
         // Only setValue(8) runs under the blocker. The new range clamps 8 to 4, and setValue(2)
         // changes the value again, both unblocked. So this row requires that values set by code
         // go unreported, while the Right key press is reported.
         auto* s = Named<QSlider>(r, "repeat_rate_slider");
         {
           const QSignalBlocker quiet(s);
           s->setValue(8);
         }
         s->setRange(0, 4);
         s->setValue(2);
       },
       [](QWidget& r) { QTest::keyClick(Named<QSlider>(r, "repeat_rate_slider"), Qt::Key_Right); },
       "valuechanged", "repeat_rate_slider"},
      {"a list refilled while scrolled",
       [](QWidget& r) {
         auto* l = Make<QListWidget>(&r, "macro_name_list");
         // At 60 pixels high the sixty lines overflow, so the list can be scrolled.
         l->setGeometry(0, 0, 120, 60);
         l->addItems(ManyLines());
       },
       [](QWidget& r) {
         auto* l = Named<QListWidget>(r, "macro_name_list");
         // Lets pending layout run so the scroll bar has its range before scrolling to the bottom.
         // The assertion confirms the list really is scrolled.
         QApplication::processEvents();
         l->scrollToBottom();
         ASSERT_GT(l->verticalScrollBar()->value(), 0);
       },
       [](QWidget& r) {
         auto* l = Named<QListWidget>(r, "macro_name_list");
         // Only the list itself is blocked. Emptying it and refilling it with two rows shrinks the
         // scroll range and moves its scroll bar, a separate object. processEvents lets that
         // change through inside the block, and it must not be reported.
         const QSignalBlocker quiet(l);
         l->clear();
         l->addItems({QStringLiteral("a"), QStringLiteral("b")});
         l->setCurrentRow(1);
         QApplication::processEvents();
       },
       [](QWidget& r) {
         auto* l = Named<QListWidget>(r, "macro_name_list");
         // Clicks the centre of row 0's visual rectangle on the viewport, where mouse input for
         // the item view arrives.
         QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
       },
       "itemclick", "macro_name_list"},
      {"a text shown in place of a longer one",
       [](QWidget& r) {
         auto* t = Make<QTextEdit>(&r, "macro_text");
         t->setGeometry(0, 0, 120, 60);
         t->setPlainText(ManyLines().join(QLatin1Char('\n')));
       },
       [](QWidget& r) {
         auto* t = Named<QTextEdit>(r, "macro_text");
         QApplication::processEvents();
         // Scrolls the long text to its end, and the assertion confirms there was somewhere to
         // scroll.
         t->verticalScrollBar()->setValue(t->verticalScrollBar()->maximum());
         ASSERT_GT(t->verticalScrollBar()->value(), 0);
       },
       [](QWidget& r) {
         auto* t = Named<QTextEdit>(r, "macro_text");
         // Replacing the text with one short line collapses the scroll range, and the resulting
         // scroll bar movement must not appear as a notification.
         const QSignalBlocker quiet(t);
         t->setPlainText(QStringLiteral("short"));
         QApplication::processEvents();
       },
       [](QWidget& r) { QTest::keyClicks(Named<QTextEdit>(r, "macro_text"), QStringLiteral("x")); }, "textchanged",
       "macro_text"},
      {"a combo's choice",
       [](QWidget& r) {
         Make<QComboBox>(&r, "light_combo_modeSelect")->addItems({QStringLiteral("a"), QStringLiteral("b")});
       },
       [](QWidget&) {},
       [](QWidget& r) {
         // Only setCurrentIndex(1) is blocked. setCurrentIndex(0) changes the choice again without
         // the blocker, yet no itemselect may appear until the Down key.
         auto* c = Named<QComboBox>(r, "light_combo_modeSelect");
         {
           const QSignalBlocker quiet(c);
           c->setCurrentIndex(1);
         }
         c->setCurrentIndex(0);
       },
       [](QWidget& r) { QTest::keyClick(Named<QComboBox>(r, "light_combo_modeSelect"), Qt::Key_Down); },
       "itemselect", "light_combo_modeSelect"},
      {"an edit's text",
       [](QWidget& r) { Make<QLineEdit>(&r, "deng_edit_G"); },
       [](QWidget&) {},
       [](QWidget& r) {
         // As with the slider and the combo, "200" is set without a blocker and must not raise
         // textchanged, while typing "1" must.
         auto* e = Named<QLineEdit>(r, "deng_edit_G");
         {
           const QSignalBlocker quiet(e);
           e->setText(QStringLiteral("20"));
         }
         e->setText(QStringLiteral("200"));
       },
       [](QWidget& r) { QTest::keyClicks(Named<QLineEdit>(r, "deng_edit_G"), QStringLiteral("1")); }, "textchanged",
       "deng_edit_G"},
      {"a palette's colour",
       [](QWidget& r) { Make<CColorPaletteUI>(&r, "deng_Color_Pallet")->setGeometry(0, 0, 100, 80); },
       [](QWidget&) {},
       [](QWidget& r) { Named<CColorPaletteUI>(r, "deng_Color_Pallet")->SetSelectColor(qRgb(10, 200, 30)); },
       [](QWidget& r) { QTest::mouseClick(Named<CColorPaletteUI>(r, "deng_Color_Pallet"), Qt::LeftButton, {}, {20, 20}); },
       "colorchanged", "deng_Color_Pallet"},
  };
  // Each row gets a fresh Recorder and root. The root is 240 by 160 so the controls with explicit
  // geometry fit, and SCOPED_TRACE labels any failure with the row's description.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recorder rec;
    QWidget root;
    root.resize(240, 160);
    row.build(root);
    AttachNotifications(&root, rec.Sink());
    root.show();
    row.prepare(root);
    // Drops whatever build and prepare raised, so only the show step is examined.
    rec.seen.clear();
    row.show(root);
    // Records one failure for every notification show raised, naming its type and sender.
    for (const auto& [type, sender] : rec.seen) ADD_FAILURE() << "showing raised " << qPrintable(type) << " from \""
                                                                << qPrintable(sender) << '"';
    row.act(root);
    EXPECT_TRUE(rec.Has(row.type, row.sender));
  }
}

// AttachNotifications runs on an empty root. The buttons added afterwards are picked up only by
// the explicit ConnectControls call.
TEST(NotifyAdapter, GroupedOptionsAreExclusiveAndControlsAddedLaterGetConnected) {
  Recorder rec;
  QWidget root;
  AttachNotifications(&root, rec.Sink());
  auto* a = Make<QPushButton>(&root, "polling_rate_option_0");
  auto* b = Make<QPushButton>(&root, "polling_rate_option_1");
  // The same "group" value makes the two checkable buttons one exclusive set, so clicking b must
  // uncheck a.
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
  // After the second ConnectControls, one click on a must give exactly one click record; a
  // repeated connection would deliver it twice. The comparison adds 1 or 0 for each record.
  rec.seen.clear();
  a->click();
  int clicks = 0;
  for (const auto& [t, s] : rec.seen) clicks += t == QStringLiteral("click");
  EXPECT_EQ(clicks, 1);
}

namespace {
// Finds a button anywhere under page by name. A miss is recorded as a non-fatal failure and null
// is returned, so callers still assert before using it.
QAbstractButton* OptionIn(QWidget* page, const char* name) {
  auto* b = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
  EXPECT_NE(b, nullptr) << name;
  return b;
}
}  // namespace

// The mouse pad page once toggled the keyboard's lighting direction: the same group name on
// two pages (and in the sub-layouts each page holds) made one group of them.
TEST(NotifyAdapter, GroupsBelongToTheLayoutThatHoldsThem) {
  // The keyboard page is loaded twice and the mouse page once into the same window. Identical
  // option names thus exist in several layouts before ConnectControls runs once over all of them.
  Recorder rec;
  QWidget window;
  AttachNotifications(&window, rec.Sink());
  CSkinLoader loader;
  QWidget* keyboard = loader.Load(QStringLiteral("XML/DeviceXml/keyboarddevice.ui"), &window);
  QWidget* mouse = loader.Load(QStringLiteral("XML/DeviceXml/mousedevice.ui"), &window);
  QWidget* secondKeyboard = loader.Load(QStringLiteral("XML/DeviceXml/keyboarddevice.ui"), &window);
  ASSERT_TRUE(keyboard && mouse && secondKeyboard);
  ConnectControls(&window);
  // Each case names two options of one group, and other is the page whose copy of the first option
  // must keep its choice.
  struct Case {
    const char* first;
    const char* second;
    QWidget* other;  // the page the first option is checked on
  };
  // A group of the page itself, and groups inside the lighting editor and the profile panel.
  const Case cases[] = {
      {"polling_rate_option_0", "polling_rate_option_1", mouse},
      {"deng_FXL_check", "deng_FXR_check", mouse},
      {"key_Op_tab", "deng_Op_tab", mouse},
      {"polling_rate_option_0", "polling_rate_option_1", secondKeyboard},
      {"deng_FXL_check", "deng_FXR_check", secondKeyboard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // Order matters here. The other page's option is checked first, then the keyboard page's first
    // and second options. If the groups spanned pages, the later clicks would uncheck otherFirst.
    QAbstractButton* otherFirst = OptionIn(c.other, c.first);
    QAbstractButton* first = OptionIn(keyboard, c.first);
    QAbstractButton* second = OptionIn(keyboard, c.second);
    ASSERT_TRUE(otherFirst && first && second);
    otherFirst->click();
    first->click();
    second->click();
    // Within the page the options still exclude one another; the other page keeps its choice.
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
    EXPECT_TRUE(otherFirst->isChecked());
    EXPECT_FALSE(OptionIn(c.other, c.second)->isChecked());
  }
}

// Here three separately loaded options get their group through SetGroup, and each is connected on
// its own with ConnectControls(o). Their buttons must still exclude one another across those
// layouts.
TEST(NotifyAdapter, TheDeviceSelectorsOptionsExcludeOneAnotherAcrossTheirLayouts) {
  Recorder rec;
  QWidget window;
  AttachNotifications(&window, rec.Sink());
  CSkinLoader loader;
  std::vector<CDeviceOptionUI*> options;
  for (int i = 0; i < 3; ++i) {
    auto* o = qobject_cast<CDeviceOptionUI*>(loader.Load(QStringLiteral("XML/CustomControlXML/DeviceOption.ui"), &window));
    ASSERT_NE(o, nullptr);
    o->SetGroup(QStringLiteral("tab_header_device"));
    ConnectControls(o);
    options.push_back(o);
  }
  // Each option holds its own button named device_select, so the lookup is scoped to the option
  // widget.
  auto button = [](QWidget* o) { return o->findChild<QAbstractButton*>(QStringLiteral("device_select")); };
  button(options[0])->click();
  button(options[2])->click();
  EXPECT_FALSE(button(options[0])->isChecked());
  EXPECT_TRUE(button(options[2])->isChecked());
}

// The button has no parent window, and SendNotify is expected to return false for it.
TEST(NotifyAdapter, NotificationOutsideAnyWindowIsDropped) {
  QPushButton lone;
  EXPECT_FALSE(SendNotify(&lone, QStringLiteral("click")));
}

namespace {
// Test window that records notifications as "type:sender" strings and records timer ids. It closes
// with result 1 on a click from confirm_btn.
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
  // Kills the timer on its first tick, so each id is recorded once; TimersFireThroughOnTimer
  // relies on this.
  void OnTimer(int id) override {
    timers.push_back(id);
    KillTimer(id);
  }
};
}  // namespace

// Create must run InitWindow, and the first notification Notify sees must be windowinit from root.
TEST(SkinWindow, BuildsRunsInitAndRoutesToNotify) {
  TestWindow w;
  ASSERT_TRUE(w.Create());
  EXPECT_TRUE(w.inited);
  EXPECT_EQ(w.types.front(), QStringLiteral("windowinit:root"));
  auto* ok = w.FindControl<QPushButton>(QStringLiteral("confirm_btn"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(w.FindControl<QPushButton>(QStringLiteral("no_such_btn")), nullptr);
  // ShowModal blocks in its own event loop, so the click is queued with a zero timeout to run
  // inside that loop. ok is the context object, so the call is dropped if the button is destroyed
  // first. The click reaches Notify, whose Close(1) becomes ShowModal's result.
  QTimer::singleShot(0, ok, [ok] { ok->click(); });
  EXPECT_EQ(w.ShowModal(), 1);
}

TEST(SkinWindow, TimersFireThroughOnTimer) {
  TestWindow w;
  ASSERT_TRUE(w.Create());
  // A 5 ms timer with id 1011. QTRY_COMPARE_WITH_TIMEOUT keeps processing events for up to 2000 ms
  // until one tick is recorded, and by then OnTimer has killed the timer.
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
  // 144 DPI is 3/2 of 96, so each coordinate and size is multiplied by 3 and divided by 2 in
  // integer arithmetic; Scale(20) gives 30.
  w.SetDPI(144);
  EXPECT_EQ(ok->geometry(), QRect(base.x() * 3 / 2, base.y() * 3 / 2, base.width() * 3 / 2, base.height() * 3 / 2));
  EXPECT_EQ(w.size(), windowBase * 3 / 2);
  EXPECT_EQ(w.Scale(20), 30);
  // Back to 96 restores the skin's own geometry instead of compounding.
  w.SetDPI(96);
  // Scaling from the current geometry would drift: a 7-pixel width becomes 7*3/2 = 10 at 144 and
  // 10*2/3 = 6 back at 96, not 7.
  EXPECT_EQ(ok->geometry(), base);
  // A value the window does not support falls back to 96.
  w.SetDPI(110);
  EXPECT_EQ(w.GetDPI(), 96);
  EXPECT_EQ(ok->geometry(), base);
}

#pragma once
// The journeys' window: the main window on a virtual HID root, shown at the scale of the test's
// parameter and driven with mouse presses and key presses where its controls are drawn. A
// control that another one covers cannot be reached here, as it cannot be reached by the user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "shell/controls/basic_controls.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {

inline bool JourneyWaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) { return RunEventsUntil(cond, timeoutMs); }

// The name a widget is known by in a failure message.
inline std::string NameOf(const QWidget* w) {
  if (!w) return "nothing";
  const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
  return name.toStdString();
}

// The main window with the virtual products on its HID root, shown at the scale of the test's
// parameter (96, 144 or 192 dots per inch: 1.0, 1.5 and 2.0 times the skin).
class JourneyTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("journey", root_.Path());
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table_));
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
    ASSERT_TRUE(JourneyWaitFor([&] { return wnd_->Pages().size() >= 2 && wnd_->ActivationCount() >= 1; }));
    // The window fits itself to the screen once; the scale a larger screen gives comes after.
    ASSERT_TRUE(JourneyWaitFor([&] { return !wnd_->IsTimerActive(CMainWnd::kTimerFitWindow); }));
    wnd_->SetDPI(GetParam());
    ASSERT_TRUE(wnd_->isVisible());
    ASSERT_NE(wnd_->windowHandle(), nullptr);
  }
  void TearDown() override {
    if (wnd_) {
      EXPECT_TRUE(wnd_->Shutdown());
    }
    wnd_.reset();
    devices_.clear();
    home_.reset();
  }

  // A product plugged in by cable after `prepare` set up its memory, and its page once the
  // window shows it and has read it.
  template <class Page>
  Page* PlugAndShow(sim::ProductKind kind, const char* pageName, const std::function<void(sim::DeviceFirmware&)>& prepare = {}) {
    devices_.push_back(PlugProduct(root_, kind, table_, std::nullopt));
    sim::VirtualDevice* device = devices_.back().get();
    if (!device) return nullptr;
    if (prepare) device->WithFirmware([&](sim::DeviceFirmware& fw) { prepare(fw); });
    if (!device->Plug(sim::LinkKind::Cable)) return nullptr;
    auto* page = qobject_cast<Page*>(PageNamed(*wnd_, pageName));
    if (!page) return nullptr;
    if (!JourneyWaitFor([&] { return PageShown(page) && wnd_->SelectedPage() == page && !page->Model().KeyMap().empty(); }))
      return nullptr;
    SettleEvents();
    return page;
  }
  sim::VirtualDevice& Device(size_t i = 0) { return *devices_.at(i); }

  template <class T = QWidget>
  T* Control(const QWidget* in, const char* name) const {
    return in->findChild<T*>(QString::fromLatin1(name));
  }

  // Where w's middle is drawn, in the window.
  QPoint At(const QWidget* w) const { return w->mapTo(wnd_.get(), w->rect().center()); }
  QRect InWindow(const QWidget* w) const { return QRect(w->mapTo(wnd_.get(), QPoint(0, 0)), w->size()); }

  // Whether a press at w's middle reaches w: it is shown, nothing lies over it there, and it
  // is whole inside each of its ancestors rather than cut off by one.
  ::testing::AssertionResult Reachable(const QWidget* w) const {
    if (!w) return ::testing::AssertionFailure() << "no such control";
    if (!w->isVisible()) return ::testing::AssertionFailure() << NameOf(w) << " is not shown";
    const QWidget* hit = wnd_->childAt(At(w));
    if (hit != w && !w->isAncestorOf(hit))
      return ::testing::AssertionFailure() << NameOf(w) << " is covered by " << NameOf(hit);
    for (const QWidget* p = w->parentWidget(); p && p != wnd_.get(); p = p->parentWidget()) {
      if (!InWindow(p).contains(InWindow(w)))
        return ::testing::AssertionFailure() << NameOf(w) << " is cut off by " << NameOf(p);
    }
    return ::testing::AssertionSuccess();
  }

  // A left click where w is drawn, as the window system delivers it.
  void Click(const QWidget* w) {
    ASSERT_TRUE(Reachable(w));
    QTest::mouseClick(wnd_->windowHandle(), Qt::LeftButton, {}, At(w));
    SettleEvents();
  }
  void ClickNamed(const QWidget* in, const char* name) {
    auto* w = Control(in, name);
    ASSERT_NE(w, nullptr) << name;
    Click(w);
  }

  // The controls of `area` a user sees and uses, none of which may lie over another.
  ::testing::AssertionResult NothingOverlaps(const QWidget* area) const {
    std::vector<const QWidget*> shown;
    for (const QWidget* w : area->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->isWindow()) continue;
      const bool control = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
                           qobject_cast<const CColorPaletteUI*>(w) ||
                           (qobject_cast<const QLabel*>(w) && !static_cast<const QLabel*>(w)->text().isEmpty());
      // A combo's own line edit and the like belong to their control.
      bool inner = false;
      for (const QWidget* p = w->parentWidget(); p && p != area; p = p->parentWidget())
        inner = inner || qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSlider*>(p);
      if (control && !inner) shown.push_back(w);
    }
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        if (InWindow(shown[i]).intersects(InWindow(shown[j])))
          return ::testing::AssertionFailure() << NameOf(shown[i]) << " and " << NameOf(shown[j]) << " overlap";
    return ::testing::AssertionSuccess();
  }

  // A picture of the window for looking at, when KALVEN_JOURNEY_SHOTS names a folder.
  void Shot(const std::string& name) const {
    const char* folder = std::getenv("KALVEN_JOURNEY_SHOTS");
    if (!folder) return;
    const std::string file = std::string(folder) + "/" + name + "-" + std::to_string(GetParam()) + ".png";
    wnd_->grab().save(QString::fromStdString(file));
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::vector<DeviceSlot> table_;
  std::unique_ptr<CMainWnd> wnd_;
  std::vector<std::unique_ptr<sim::VirtualDevice>> devices_;
};

}  // namespace kalven

// The custom controls: drawing, input, notifications and the operations other parts call.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/controls/list_items.h"
#include "shell/language.h"
#include "shell/notify.h"
#include "shell/skin_image.h"
#include "shell/skin_loader.h"

using namespace kalven;

namespace {

// Keeps each notification's type and sender name in arrival order, so a test can count reports of
// one type.
struct Recorder {
  std::vector<std::pair<QString, QString>> seen;
  NotifySink Sink() {
    // The sink captures this, so the Recorder must outlive every widget that can still report to
    // it.
    return [this](const TNotifyUI& m) { seen.emplace_back(m.sType, m.SenderName()); };
  }
  int Count(const char* type) const {
    int n = 0;
    // A match adds 1 and a miss adds 0.
    for (const auto& [t, s] : seen) n += t == QLatin1String(type);
    return n;
  }
};

// The caller owns the returned widget; fixtures assert it is non-null before use.
std::unique_ptr<QWidget> Load(const char* file) {
  CSkinLoader loader;
  return std::unique_ptr<QWidget>(loader.Load(QString::fromLatin1(file)));
}

QImage Render(QWidget* w) {
  // WA_DontShowOnScreen lets show() lay out and paint the widget without a visible window; grab()
  // then renders it, and RGB32 makes pixels compare as opaque colours.
  w->setAttribute(Qt::WA_DontShowOnScreen);
  w->show();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(CircleProgress, EmptyAtZeroAndAFullRingAtMaximum) {
  CCircleProgressUI ring;
  ring.resize(100, 100);
  ring.setProperty("bkcolor", QColor(Qt::black));
  ring.setProperty("forecolor", QColor(Qt::red));
  ring.setRange(0, 100);
  // Probe points on the ring, 5 px in from the edge: bottom, left, top, right.
  const QPoint probes[] = {{50, 94}, {5, 50}, {50, 5}, {94, 50}};
  // At value 0 the sweep is 0 degrees and none of the four probes may be red, while the centre
  // stays white.
  ring.setValue(0);
  EXPECT_EQ(ring.SweepDegrees(), 0);
  QImage img = Render(&ring);
  for (QPoint p : probes) EXPECT_NE(QColor(img.pixel(p)), QColor(Qt::red)) << p.x() << "," << p.y();
  EXPECT_EQ(QColor(img.pixel(50, 50)), QColor(Qt::white));

  ring.setValue(100);
  // Value 100 of the range 0–100 gives a full 360-degree sweep, so every probe is red.
  EXPECT_EQ(ring.SweepDegrees(), 360);
  img = Render(&ring);
  for (QPoint p : probes) EXPECT_EQ(QColor(img.pixel(p)), QColor(Qt::red)) << p.x() << "," << p.y();
  EXPECT_EQ(QColor(img.pixel(50, 50)), QColor(Qt::white));

  // A quarter grows clockwise from the bottom: the left side is coloured, the right is not.
  ring.setValue(25);
  // 25 of 100 gives 25 / 100 × 360 = 90 degrees.
  EXPECT_EQ(ring.SweepDegrees(), 90);
  img = Render(&ring);
  // (20,80) lies in the lower-left quarter, which the sweep covers; (80,80) lies in the
  // lower-right, which it does not.
  EXPECT_EQ(QColor(img.pixel(20, 80)), QColor(Qt::red));
  EXPECT_NE(QColor(img.pixel(80, 80)), QColor(Qt::red));
}

// The panel is 300×200 with three 30×30 keys in a row; the same rectangle is used in each test.
class SelectPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachNotifications(&root, rec.Sink());
    panel = new CSelectPanelUI(&root);
    panel->setObjectName(QStringLiteral("device_key_light"));
    panel->setGeometry(0, 0, 300, 200);
    for (int i = 0; i < 3; ++i) {
      auto* key = new CDeviceKeyButtonUI(panel);
      key->setObjectName(QStringLiteral("key_%1").arg(i));
      // The keys cover x 10–39, 50–79 and 90–119, all at y 10–39.
      key->setGeometry(10 + i * 40, 10, 30, 30);
      keys.push_back(key);
    }
    root.resize(300, 200);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
  }
  // Press, one move and release; the move event is built by hand so that it carries the held left
  // button.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(panel, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, panel->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
  }
  // rec is declared before root, so it is destroyed after root and its captured this stays valid
  // while the widgets still exist.
  Recorder rec;
  QWidget root;
  CSelectPanelUI* panel = nullptr;
  std::vector<CDeviceKeyButtonUI*> keys;
};

TEST_F(SelectPanelTest, DragSelectsTheKeysItTouches) {
  // The rectangle (5,5)–(60,100) spans x 5–60, so it meets key 0 (10–39) and key 1 (50–79) but not
  // key 2 (90–119).
  Drag({5, 5}, {60, 100});
  EXPECT_TRUE(keys[0]->IsSelected());
  EXPECT_TRUE(keys[1]->IsSelected());
  EXPECT_FALSE(keys[2]->IsSelected());
  // The kept rectangle runs exactly from the press point to the release point.
  EXPECT_EQ(panel->SelectionRect(), QRect(QPoint(5, 5), QPoint(60, 100)));
  EXPECT_EQ(rec.Count("click_select_end"), 1);
}

TEST_F(SelectPanelTest, DragTouchingNoKeyUnselectsAllAndStillReports) {
  // The first drag covers all three keys; the second lies wholly below y 39, so it touches none of
  // them.
  Drag({5, 5}, {200, 40});
  ASSERT_TRUE(keys[2]->IsSelected());
  Drag({10, 150}, {280, 190});
  for (auto* k : keys) EXPECT_FALSE(k->IsSelected());
  // Each drag reports once, even the one that selects nothing.
  EXPECT_EQ(rec.Count("click_select_end"), 2);
}

TEST_F(SelectPanelTest, PressWithoutMovementChangesNothing) {
  Drag({5, 5}, {200, 40});
  rec.seen.clear();
  // A click at one point makes no drag, so the earlier selection stays and nothing is reported.
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(150, 150));
  for (auto* k : keys) EXPECT_TRUE(k->IsSelected());
  EXPECT_EQ(rec.Count("click_select_end"), 0);
}

// Gradients are rounded a little differently in a separate picture; a misplaced backdrop is
// off by many levels (a pixel of these gradients is one level or more).
int ColourDistance(QRgb a, QRgb b) {
  // Largest difference over the red, green and blue channels, ignoring alpha; e.g. (10,20,30)
  // against (12,19,30) gives 2.
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The panel paints itself opaque over what lies under it: it must look as if its ancestors
// showed through, at its own offset, and follow a change of their background.
TEST(SelectPanelBackdrop, ShowsTheAncestorsBackgroundAtItsPlace) {
  QWidget root;
  root.setObjectName(QStringLiteral("backdrop_root"));
  // Without WA_StyledBackground a plain QWidget would not paint the stylesheet background the test
  // depends on.
  root.setAttribute(Qt::WA_StyledBackground);
  root.resize(200, 160);
  auto* middle = new QWidget(&root);
  middle->setGeometry(15, 25, 170, 120);
  auto* panel = new CSelectPanelUI(middle);
  panel->setGeometry(7, 9, 120, 90);
  auto* key = new CDeviceKeyButtonUI(panel);
  key->setGeometry(5, 5, 30, 30);
  root.setAttribute(Qt::WA_DontShowOnScreen);
  root.show();
  // The panel's origin in root is (15+7, 25+9) = (22,34), so the area starts at (62,74) and its
  // 70×40 stays inside the 120×90 panel, right of the key at x 5–34.
  const QRect area(panel->mapTo(&root, QPoint(40, 40)), QSize(70, 40));
  auto expectSeeThrough = [&](const char* gradient) {
    root.setStyleSheet(QStringLiteral("QWidget#backdrop_root { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, %1); }")
                           .arg(QLatin1String(gradient)));
    // The same root is grabbed with the panel hidden and with it shown, so only the panel's own
    // drawing can differ.
    panel->hide();
    const QImage bare = root.grab().toImage();
    panel->show();
    const QImage shown = root.grab().toImage();
    // Every 7th pixel in each direction is sampled, with a tolerance of 2 levels per channel.
    for (int y = area.top(); y <= area.bottom(); y += 7)
      for (int x = area.left(); x <= area.right(); x += 7)
        ASSERT_LE(ColourDistance(shown.pixel(x, y), bare.pixel(x, y)), 2) << gradient << " at " << x << "," << y;
  };
  expectSeeThrough("stop:0 #000000, stop:1 #FFFFFF");
  // A second, different gradient checks that the panel follows a change of the ancestor's
  // background.
  expectSeeThrough("stop:0 #FF0000, stop:1 #0000FF");
}

TEST(DeviceKeyButton, LightAndKeySetState) {
  Recorder rec;
  QWidget root;
  AttachNotifications(&root, rec.Sink());
  auto* key = new CDeviceKeyButtonUI(&root);
  key->setObjectName(QStringLiteral("key_7"));
  key->resize(30, 30);
  EXPECT_FALSE(key->IsLightShown());
  // These are the expected defaults before any light is set: light off, colour 255, level 200, and
  // the key-set image hidden.
  EXPECT_EQ(key->LightColour(), 255u);
  EXPECT_EQ(key->LightLevel(), 200);
  EXPECT_TRUE(key->IsKeySetImageHidden());
  // Lighting threads set the light from outside the UI thread.
  std::thread t([key] { key->SetLight(0x00FF00, 128, true); });
  // Joined before checking, so the values set on the other thread are in place.
  t.join();
  EXPECT_TRUE(key->IsLightShown());
  EXPECT_EQ(key->LightColour(), 0x00FF00u);
  EXPECT_EQ(key->LightLevel(), 128);
  key->SetSelected(true);
  EXPECT_TRUE(key->IsSelected());
  // A lit key shows its colour on the cap.
  key->SetLight(0xFF0000, 255, true);
  const QImage img = Render(key);
  // (3,15) sits near the left edge of the 30×30 key at half height; red must exceed green by more
  // than 60.
  const QColor edge = img.pixelColor(3, 15);
  EXPECT_GT(edge.red(), edge.green() + 60);

  // A double click must give exactly one dbclick report.
  QTest::mouseDClick(key, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(rec.Count("dbclick"), 1);
}

// The light's pictures are kept per size and colour: a key shows its current colour after a
// change of colour, of size, and when it is lit again after being off.
TEST(DeviceKeyButton, LightFollowsColourSizeAndState) {
  struct Case {
    const char* style;
    bool centre;  // the lamp lights the centre; a keycap's glow runs along its edge
  };
  // The default keycap is sampled near its left edge, and the "led" style at its centre.
  for (const Case& c : {Case{"", false}, Case{"led", true}}) {
    SCOPED_TRACE(c.style);
    CDeviceKeyButtonUI key;
    key.setProperty("keystyle", QString::fromLatin1(c.style));
    key.resize(40, 40);
    // Renders again on each call, so it reflects the key's current size and light.
    auto colourAt = [&] {
      const QImage img = Render(&key);
      return c.centre ? img.pixelColor(key.width() / 2, key.height() / 2) : img.pixelColor(3, key.height() / 2);
    };
    key.SetLight(0xFF0000, 255, true);
    QColor seen = colourAt();
    EXPECT_GT(seen.red(), seen.green() + 60);
    key.SetLight(0x00FF00, 255, true);
    seen = colourAt();
    EXPECT_GT(seen.green(), seen.red() + 60);
    // The size changes after the colour was set; the new size must still show green.
    key.resize(64, 52);
    seen = colourAt();
    EXPECT_GT(seen.green(), seen.red() + 60);
    // A dimmer level is a darker shade of the same colour.
    key.SetLight(0x00FF00, 60, true);
    const QColor dim = colourAt();
    EXPECT_LT(dim.green(), seen.green());
    EXPECT_GT(dim.green(), dim.red());
    // With the light off, green falls below 80.
    key.SetLight(0x00FF00, 255, false);
    seen = colourAt();
    EXPECT_LT(seen.green(), 80);
    // Being lit again in a new colour after being off must show that colour, not the earlier one.
    key.SetLight(0x0000FF, 255, true);
    seen = colourAt();
    EXPECT_GT(seen.blue(), seen.green() + 60);
  }
}

TEST(HandImgSelectButton, DraggingRightStopsAtThePictureEdge) {
  CHandImgSelectButtonUI button;
  button.resize(20, 20);
  button.SetHandImage(QStringLiteral("device/keyboard.svg"));
  // The picture must be wider than the 20-px button for panning to have room.
  ASSERT_GT(button.PictureSize().width(), 20);
  // The source window starts at the origin with the button's size.
  EXPECT_TRUE(button.DrawString().startsWith(QStringLiteral("file='device/keyboard.svg' source='0,0,20,20'")));
  // A pan of −15 moves the source window 15 px right, and a further −10 brings it to 25.
  button.PanBy(-15, 0);
  EXPECT_EQ(button.SourceWindow(), QRect(15, 0, 20, 20));
  button.PanBy(-10, 0);
  EXPECT_EQ(button.SourceWindow(), QRect(25, 0, 20, 20));
  // Moving right by more than the left offset stops at the edge with the width unchanged.
  button.PanBy(40, 0);
  EXPECT_EQ(button.SourceWindow(), QRect(0, 0, 20, 20));
  // Already at the left edge, a further right pan leaves the window unchanged.
  button.PanBy(5, 0);
  EXPECT_EQ(button.SourceWindow(), QRect(0, 0, 20, 20));
}

TEST(AudioRecordAndChart, InitialLevelsAndEmptyCharts) {
  CAudioRecordUI bars;
  // Initial levels: index 0 holds 0, index 255 holds 255 and index 256 holds 0.
  EXPECT_EQ(bars.Levels()[0], 0);
  EXPECT_EQ(bars.Levels()[255], 255);
  EXPECT_EQ(bars.Levels()[256], 0);
  bars.resize(100, 40);
  const QImage img = Render(&bars);
  // Bar 200 (x = 400) is off the control; bar 10 at x = 20 is 10 * 40 / 8192 = 0 px high.
  EXPECT_EQ(QColor(img.pixel(20, 38)), QColor(Qt::black));
  EXPECT_EQ(QColor(img.pixel(21, 38)), QColor(Qt::white));

  CChartViewUI chart;
  // The name "histpgram" is expected to select Kind::Bars, as checked below.
  chart.SetView(QStringLiteral("histpgram"));
  chart.setProperty("shadowimage", QStringLiteral("no/such/shadow.png"));
  chart.setProperty("shadowimageheight", 10);
  chart.resize(100, 60);
  Render(&chart);
  // A shadow that cannot be drawn is dropped, not retried at every paint.
  EXPECT_TRUE(chart.ShadowImage().isEmpty());
  EXPECT_EQ(chart.ChartKind(), CChartViewUI::Kind::Bars);
}

// Loads the item from its skin file and looks up the named children it drives; a missing child
// fails SetUp.
class UpdateItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSkinLoader loader;
    root.reset(loader.Load(QStringLiteral("XML/CustomControlXML/UpdateInfoListItem.ui")));
    ASSERT_TRUE(root);
    item = qobject_cast<CUpdateInfoListItemUI*>(root.get());
    ASSERT_TRUE(item);
    status = FindControlAs<QLabel>(root.get(), QStringLiteral("update_status_text"));
    ring = FindControlByName(root.get(), QStringLiteral("update_status_ing"));
    value = FindControlAs<QLabel>(root.get(), QStringLiteral("update_progress_value"));
    done = FindControlByName(root.get(), QStringLiteral("update_status_ok"));
    tick = FindControlAs<QAbstractButton>(root.get(), QStringLiteral("check_name_select"));
    ASSERT_TRUE(status && ring && value && done && tick);
  }
  std::unique_ptr<QWidget> root;
  CUpdateInfoListItemUI* item = nullptr;
  QLabel *status = nullptr, *value = nullptr;
  QWidget *ring = nullptr, *done = nullptr;
  QAbstractButton* tick = nullptr;
};

TEST_F(UpdateItemTest, StatesSetTheirChildren) {
  struct Row {
    int state;
    const char* text;
    bool progress, done, tickEnabled;
  };
  // Each row gives state, text id, whether the progress ring and value show, whether done shows,
  // and whether the tick is enabled. The order makes each state differ from the one before, with 0
  // last because a new item is already in state 0.
  const Row rows[] = {{1, "NeedUpdateText", false, false, true},  {3, "DownloadWaitText", false, false, false},
                      {4, "DownloadIngText", true, false, false}, {5, "DownloadOkText", false, true, false},
                      {6, "UpdateIngText", true, false, false},   {7, "UpdateOkText", false, false, false},
                      {8, "UpdateFailText", false, false, true},  {2, "NeedUpdateText", false, false, true},
                      {0, "LessUpdateText", false, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    item->SetState(r.state);
    EXPECT_EQ(item->GetState(), r.state);
    EXPECT_EQ(status->property("textid").toString(), QString::fromLatin1(r.text));
    // The label shows the language's text for the id that was set.
    EXPECT_EQ(status->text(), CLanguage::Instance().Text(QString::fromLatin1(r.text)));
    EXPECT_EQ(ring->isVisibleTo(root.get()), r.progress);
    EXPECT_EQ(value->isVisibleTo(root.get()), r.progress);
    EXPECT_EQ(done->isVisibleTo(root.get()), r.done);
    EXPECT_EQ(tick->isEnabled(), r.tickEnabled);
    // The tick is highlighted in every listed state except 0 and 7.
    const bool highlighted = r.state != 0 && r.state != 7;
    EXPECT_EQ(tick->property("textcolor").toString(), QString::fromLatin1(highlighted ? "#0099FF" : "#FFFFFF"));
  }
}

TEST_F(UpdateItemTest, SameStateDoesNothingAndProgressShowsZeroFirst) {
  // A new item is in state 0: setting 0 leaves the skin's own look.
  status->setText(QStringLiteral("skin text"));
  item->SetState(0);
  EXPECT_EQ(status->text(), QStringLiteral("skin text"));
  item->SetState(4);
  // Entering state 4 shows 0% before any progress arrives.
  EXPECT_EQ(value->text(), QStringLiteral("0%"));
  item->SetProgress(37);
  EXPECT_EQ(value->text(), QStringLiteral("37%"));
  // Setting 4 again while in 4 keeps the progress shown.
  item->SetState(4);
  EXPECT_EQ(value->text(), QStringLiteral("37%"));
  // Outside 0-8 the state is stored and nothing else changes.
  item->SetState(12);
  EXPECT_EQ(item->GetState(), 12);
  EXPECT_EQ(value->text(), QStringLiteral("37%"));
  // An empty server version hides updateRev, and a non-empty one shows it.
  item->SetServerVersion(QString());
  EXPECT_FALSE(FindControlByName(root.get(), QStringLiteral("updateRev"))->isVisibleTo(root.get()));
  item->SetServerVersion(QStringLiteral("V1.2"));
  EXPECT_TRUE(FindControlByName(root.get(), QStringLiteral("updateRev"))->isVisibleTo(root.get()));
}

class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = Load("XML/CustomControlXML/MpDevicePower.ui");
    ASSERT_TRUE(root);
    power = qobject_cast<CMpDevicePowerUI*>(root.get());
    ASSERT_TRUE(power);
  }
  // The result of FindControlByName is used unchecked, so the named child must exist.
  QString Text(const char* name) { return FindControlByName(root.get(), QString::fromLatin1(name))->property("text").toString(); }
  std::unique_ptr<QWidget> root;
  CMpDevicePowerUI* power = nullptr;
};

TEST_F(PowerTest, ShowsChargeLinkAndState) {
  // The kind is set before a block is shown.
  power->SetDeviceKind(2, 0);
  const uint8_t block[] = {80, 1, 0, 1, 0, 0};
  ASSERT_TRUE(power->ShowPowerBlock(block, sizeof block));
  EXPECT_EQ(Text("device_power_value"), QStringLiteral("80%"));
  // The bar is expected to hold 20 while the text reads 80%.
  EXPECT_EQ(qobject_cast<QProgressBar*>(FindControlByName(root.get(), QStringLiteral("device_Power_progress")))->value(), 20);
  EXPECT_TRUE(FindControlByName(root.get(), QStringLiteral("device_wuxian_logo"))->isVisibleTo(root.get()));
  EXPECT_EQ(FindControlByName(root.get(), QStringLiteral("device_power_status"))->property("bkimage").toString(),
            QStringLiteral("file='power/powering.png'"));
  // A charging state outside 0-2 leaves the status picture as it was.
  const uint8_t odd[] = {50, 9, 0, 0};
  // A four-byte block is still accepted.
  ASSERT_TRUE(power->ShowPowerBlock(odd, sizeof odd));
  EXPECT_EQ(FindControlByName(root.get(), QStringLiteral("device_power_status"))->property("bkimage").toString(),
            QStringLiteral("file='power/powering.png'"));
  // After this block the wireless logo is hidden.
  EXPECT_FALSE(FindControlByName(root.get(), QStringLiteral("device_wuxian_logo"))->isVisibleTo(root.get()));
  // The skin's drawing stands in for the PNG name the device code uses.
  EXPECT_FALSE(ResolveImageFile(QStringLiteral("power/powering.png")).isEmpty());
}

TEST_F(PowerTest, ShortBlockReadsMissingBytesAsZero) {
  power->SetDeviceKind(3, 0);
  // Only two bytes are given; the phone-type child must read the missing bytes as zero.
  const uint8_t block[] = {40, 0};
  ASSERT_TRUE(power->ShowPowerBlock(block, sizeof block));
  QWidget* phone = FindControlByName(root.get(), QStringLiteral("device_phone_type"));
  EXPECT_EQ(phone->property("tooltipid").toString(), QStringLiteral("Phone_type_no_device"));
  EXPECT_EQ(phone->property("bkimage").toString(), QStringLiteral("file='power/Phone_type_no_device.png'"));
  EXPECT_FALSE(FindControlByName(root.get(), QStringLiteral("device_wuxian_logo"))->isVisibleTo(root.get()));
  const uint8_t iphone[] = {40, 0, 0, 0, 0, 1};
  // A six-byte block whose last byte is 1 switches the tooltip to the iphone id.
  ASSERT_TRUE(power->ShowPowerBlock(iphone, sizeof iphone));
  EXPECT_EQ(phone->property("tooltipid").toString(), QStringLiteral("Phone_type_iphone"));
}

TEST_F(PowerTest, MissingChildShowsNothing) {
  // With the phone-type child gone, ShowPowerBlock fails and leaves the value text unset.
  delete FindControlByName(root.get(), QStringLiteral("device_phone_type"));
  const uint8_t block[] = {80, 1, 0, 1, 0, 2};
  EXPECT_FALSE(power->ShowPowerBlock(block, sizeof block));
  EXPECT_TRUE(Text("device_power_value").isEmpty());
}

// The option is loaded with host as parent, so host owns it and its notifications reach rec.
class DeviceOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachNotifications(&host, rec.Sink());
    CSkinLoader loader;
    option = qobject_cast<CDeviceOptionUI*>(loader.Load(QStringLiteral("XML/CustomControlXML/DeviceOption.ui"), &host));
    ASSERT_TRUE(option);
  }
  Recorder rec;
  QWidget host;
  CDeviceOptionUI* option = nullptr;
};

TEST_F(DeviceOptionTest, ImagesAndTooltipByKindAndRole) {
  // Before any kind is set, the option shows the unknow pictures.
  EXPECT_EQ(option->NormalImage(), QStringLiteral("common/device_ico/unknow_device_normal.png"));
  struct Row {
    int kind, role;
    const char* prefix;
  };
  // Rows give kind, role and picture prefix: kind 3 splits by role 0 and 1, kinds 4 and 7 share
  // "hd", and kind 9 falls back to "unknow".
  const Row rows[] = {{1, 0, "kb"}, {2, 5, "ms"}, {3, 0, "hard_mp"}, {3, 1, "soft_mp"}, {4, 0, "hd"},
                      {7, 0, "hd"}, {5, 0, "hub"}, {9, 0, "unknow"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    option->SetDeviceKind(r.kind, r.role);
    const QString p = QString::fromLatin1(r.prefix);
    EXPECT_EQ(option->NormalImage(), QStringLiteral("common/device_ico/") + p + QStringLiteral("_device_normal.png"));
    EXPECT_EQ(option->SelectedImage(), QStringLiteral("common/device_ico/") + p + QStringLiteral("_device_selected.png"));
    EXPECT_EQ(option->TooltipId(), p + QStringLiteral("_device_name_text"));
    // Every kind's pictures exist in the skin.
    EXPECT_FALSE(ResolveImageFile(option->SynchroSelectedImage()).isEmpty());
  }
  // Kind 3 with another role keeps the pictures it had.
  option->SetDeviceKind(1, 0);
  // Kind 3 with role 7 is stored, but the kb pictures from the kind-1 call stay.
  option->SetDeviceKind(3, 7);
  EXPECT_EQ(option->NormalImage(), QStringLiteral("common/device_ico/kb_device_normal.png"));
  EXPECT_EQ(option->DeviceKind(), 3);
}

TEST_F(DeviceOptionTest, SynchroCheckSwapsThePicturePair) {
  option->SetDeviceKind(2, 0);
  auto* select = FindControlAs<QAbstractButton>(option, QStringLiteral("device_select"));
  ASSERT_TRUE(select);
  option->ShowSynchroCheck(true);
  // While synchro is on, the select button shows the synchro pair; turning it off restores the
  // normal picture for both normal and disabled.
  option->SetSynchro(true);
  EXPECT_TRUE(option->IsSynchro());
  EXPECT_EQ(select->property("normalimage").toString(), option->SynchroNormalImage());
  EXPECT_EQ(select->property("selectedimage").toString(), option->SynchroSelectedImage());
  option->SetSynchro(false);
  EXPECT_EQ(select->property("normalimage").toString(), option->NormalImage());
  EXPECT_EQ(select->property("disabledimage").toString(), option->NormalImage());
  // Changing synchro sends no notification.
  EXPECT_TRUE(rec.seen.empty());
}

TEST_F(DeviceOptionTest, SelectionTabsConnectionAndTimerHook) {
  option->Select(true);
  EXPECT_TRUE(option->IsSelected());
  EXPECT_EQ(rec.Count("selectchanged"), 1);
  // Selecting an already selected option sends no second selectchanged.
  option->Select(true);
  EXPECT_EQ(rec.Count("selectchanged"), 1);
  option->BindTabLayout(QStringLiteral("device_switch"), 2);
  // A power tab index of −1 is stored as given.
  option->SetPowerTab(QStringLiteral("device_power_switch"), -1);
  EXPECT_EQ(option->TabIndex(), 2);
  EXPECT_EQ(option->PowerTabIndex(), -1);
  EXPECT_TRUE(option->IsConnected());
  // Disconnecting also hides the option within host.
  option->SetConnected(false);
  EXPECT_FALSE(option->IsConnected());
  EXPECT_FALSE(option->isVisibleTo(&host));

  std::vector<int> fired;
  // The handler receives each timer's id; 1005 is killed before it can fire.
  option->SetTimerHandler([&fired](int id) { fired.push_back(id); });
  option->SetTimer(1002, 1);
  option->SetTimer(1005, 1);
  option->KillTimer(1005);
  EXPECT_TRUE(option->IsTimerActive(1002));
  // Waits up to 2000 ms for timer 1002 to fire.
  QTRY_COMPARE_WITH_TIMEOUT(fired.size(), size_t{1}, 2000);
  EXPECT_EQ(fired[0], 1002);
  // In the 20 ms that follow, no second call is recorded.
  QTest::qWait(20);
  EXPECT_EQ(fired.size(), size_t{1});

  std::vector<std::pair<int, bool>> links;
  option->SetPageRow(3);
  option->SetLinkStateHandler([&links](int row, bool up) { links.emplace_back(row, up); });
  // The handler is called at once with the stored page row 3 and the state passed.
  option->ReportLinkState(false);
  ASSERT_EQ(links.size(), size_t{1});
  EXPECT_EQ(links[0], std::make_pair(3, false));
}

TEST(ComboEditRow, BuildsItsContentAndReportsEvents) {
  Recorder rec;
  QWidget host;
  AttachNotifications(&host, rec.Sink());
  auto* row = new CComboEditContainerElementUI(&host);
  row->setObjectName(QStringLiteral("macro_row"));
  // BuildContent must create both text parts and the delay edit.
  ASSERT_TRUE(row->BuildContent());
  EXPECT_TRUE(row->Text1() && row->Text2() && row->DelayEdit());
  host.resize(250, 30);
  row->resize(250, 24);
  host.setAttribute(Qt::WA_DontShowOnScreen);
  host.show();
  // A plain click selects the row and reports itemclick; a Ctrl click then unselects it.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_TRUE(row->IsSelected());
  EXPECT_EQ(rec.Count("itemclick"), 1);
  QTest::mouseClick(row, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 5));
  EXPECT_FALSE(row->IsSelected());
  // Return reports both return and itemactivate, once each.
  QTest::keyClick(row, Qt::Key_Return);
  EXPECT_EQ(rec.Count("return"), 1);
  EXPECT_EQ(rec.Count("itemactivate"), 1);
}

TEST(SkinImage, ImageStringsAndFallbacks) {
  // A bare path is taken as the file with an empty source.
  const SkinImageRef plain = ParseImageString(QStringLiteral("common/logo.svg"));
  EXPECT_EQ(plain.file, QStringLiteral("common/logo.svg"));
  EXPECT_TRUE(plain.source.isEmpty());
  const SkinImageRef src = ParseImageString(QStringLiteral("file='a.png' source='10,20,30,60'"));
  EXPECT_EQ(src.file, QStringLiteral("a.png"));
  // source='10,20,30,60' is read as left, top, right, bottom: width 30−10 = 20 and height 60−20 =
  // 40.
  EXPECT_EQ(src.source, QRect(10, 20, 20, 40));
  // A missing file resolves to an empty path and loads as a null image.
  EXPECT_TRUE(ResolveImageFile(QStringLiteral("common/nothing.png")).isEmpty());
  EXPECT_TRUE(LoadSkinImage(QStringLiteral("common/nothing.png")).isNull());
  EXPECT_FALSE(LoadSkinImage(QStringLiteral("common/logo.png")).isNull());
}

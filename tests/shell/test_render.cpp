// Renders the main window with each device page, and the dialogs, to PNG under the build
// folder ("shots"), and checks that each picture is a real drawing of the right size.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <set>

#include "shell/controls/list_items.h"
#include "shell/language.h"
#include "shell/skin_loader.h"
#include "shell/skin_preview.h"
#include "shell/skin_window.h"

using namespace kalven;

namespace {
// mkpath also succeeds when the folder exists, so every shot can call it. A failed save is
// reported with the file name.
void SaveShot(const QImage& image, const QString& name) {
  QDir().mkpath(QStringLiteral(KALVEN_TEST_SHOTS_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(KALVEN_TEST_SHOTS_DIR "/") + name)) << name.toStdString();
}

// Samples every fourth pixel in each direction and counts distinct colours. An 800 by 572 image
// gives 200 × 143 = 28600 samples, and the tests require more than 200 or 20 distinct values as a
// floor against blank or flat images.
int DistinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}
}  // namespace

TEST(Render, MainWindowWithEachDevicePage) {
  const char* names[] = {"main_mouse.png", "main_keyboard.png", "main_mousepad.png", "main_headset.png"};
  // i = -1 composes the main window with no device page and saves it as main_no_device.png; 0 to 3
  // index names.
  for (int i = -1; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto main = ComposeMainWindow(i);
    ASSERT_TRUE(main);
    const QImage image = RenderWidget(main.get());
    ASSERT_EQ(image.size(), QSize(800, 572));
    EXPECT_GT(DistinctColours(image), 200);
    SaveShot(image, i < 0 ? QStringLiteral("main_no_device.png") : QString::fromLatin1(names[i]));
  }
}

TEST(Render, DialogsAndPickers) {
  // Each skin file with the size its rendering must have. The saved name is the last path part
  // with .ui turned into .png, so XML/msgwnd.ui becomes msgwnd.png.
  const std::pair<const char*, QSize> files[] = {
      {"XML/msgwnd.ui", {380, 210}},  {"XML/AboutWnd.ui", {800, 572}},     {"XML/setwnd.ui", {630, 500}},
      {"XML/skin.ui", {300, 236}},    {"XML/music.ui", {460, 330}},       {"XML/PalletDialog.ui", {420, 360}},
  };
  for (const auto& [file, size] : files) {
    SCOPED_TRACE(file);
    const QImage image = RenderSkinFile(QString::fromLatin1(file));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), size);
    EXPECT_GT(DistinctColours(image), 20);
    QString name = QString::fromLatin1(file).section(QLatin1Char('/'), -1);
    name.replace(QStringLiteral(".ui"), QStringLiteral(".png"));
    SaveShot(image, name);
  }
}

TEST(Render, SettingsWindowWithUpdateRows) {
  CSkinLoader loader;
  std::unique_ptr<QWidget> window(loader.Load(QStringLiteral("XML/setwnd.ui")));
  ASSERT_TRUE(window);
  window->setStyleSheet(LoadSkinStyleSheet());
  QWidget* list = FindControlByName(window.get(), QStringLiteral("device_update_list_info"));
  ASSERT_TRUE(list);
  struct Row {
    const char* name;
    const char* current;
    const char* server;
    int state, progress;
  };
  // Three update rows; a progress of 0 leaves SetProgress uncalled.
  const Row rows[] = {{"KALVEN Engine", "V1.0.0", "", 0, 0},
                      {"Keyboard firmware", "V1.02", "V1.05", 1, 0},
                      {"Mouse firmware", "V2.10", "V2.11", 4, 64}};
  for (const Row& r : rows) {
    // A fresh loader for each row item, placed in the list before its fields are set.
    CSkinLoader rowLoader;
    auto* item = qobject_cast<CUpdateInfoListItemUI*>(
        rowLoader.Load(QStringLiteral("XML/CustomControlXML/UpdateInfoListItem.ui")));
    ASSERT_TRUE(item);
    AddToContainer(list, item);
    item->SetName(QString::fromLatin1(r.name));
    item->SetCurrentVersion(QString::fromLatin1(r.current));
    item->SetServerVersion(QString::fromLatin1(r.server));
    item->SetState(r.state);
    if (r.progress) item->SetProgress(r.progress);
  }
  // Texts are applied after the rows are added, and the picture must keep the window's 630 by 500
  // size.
  CLanguage::Instance().ApplyTexts(window.get());
  const QImage image = RenderWidget(window.get());
  EXPECT_EQ(image.size(), QSize(630, 500));
  SaveShot(image, QStringLiteral("setwnd_updates.png"));
}

TEST(Render, MainWindowAtHighDpi) {
  CSkinWindow window(QStringLiteral("MainWnd"), QStringLiteral("XML/main.ui"));
  ASSERT_TRUE(window.Create());
  window.SetDPI(144);
  const QImage image = RenderWidget(&window);
  // 800 by 572 times 144/96 = 3/2 gives 1200 by 858, and the close button's 45 pixels are 30 times
  // 3/2.
  EXPECT_EQ(image.size(), QSize(1200, 858));
  auto* close = window.FindControl(QStringLiteral("closebtn"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->width(), 45);
  SaveShot(image, QStringLiteral("main_144dpi.png"));
}

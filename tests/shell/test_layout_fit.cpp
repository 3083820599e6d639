// Every page of the main window at each scale and in each language: no named control may
// reach outside its parent, overlap a sibling or have a text that does not fit it. The
// renderings are kept under shots/layout in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "shell/language.h"
#include "shell/skin_preview.h"
#include "shell/skin_window.h"

using namespace kalven;

namespace {

const char* const kPageNames[] = {"mouse", "keyboard", "mousepad", "headset"};

struct Language {
  const char* file;
  const char* tag;
};

void SaveRendering(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(KALVEN_TEST_SHOTS_DIR "/layout");
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name)) << name.toStdString();
}

}  // namespace

TEST(LayoutFit, EveryPageAtEveryScaleAndLanguage) {
  const Language languages[] = {{"lang/lan_en.xml", "en"}, {"lang/lan_cn.xml", "cn"}};
  for (const Language& language : languages) {
    ASSERT_TRUE(CLanguage::Instance().LoadLanguage(QString::fromLatin1(language.file)));
    for (const int dpi : {96, 144, 192}) {
      auto main = ComposeMainWindow(-1, dpi);
      ASSERT_TRUE(main);
      const QSize expected(800 * dpi / 96, 572 * dpi / 96);
      for (int page = -1; page < 4; ++page) {
        const QString name = QStringLiteral("%1_%2_%3.png")
                                 .arg(page < 0 ? "no_device" : kPageNames[page])
                                 .arg(dpi * 100 / 96)
                                 .arg(QLatin1String(language.tag));
        SCOPED_TRACE(name.toStdString());
        SelectPreviewPage(main.get(), page);
        const QImage image = RenderWidget(main.get());
        EXPECT_EQ(image.size(), expected);
        SaveRendering(image, name);
        const QStringList faults = FindLayoutFaults(main.get());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
      }
    }
  }
  CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_en.xml"));
}

// The checker itself, on a small window with one fault of each kind and one backdrop.
TEST(LayoutFit, FaultsAreFoundAndBackdropsAllowed) {
  QWidget root;
  root.resize(200, 100);
  auto* backdrop = new QLabel(&root);
  backdrop->setObjectName(QStringLiteral("backdrop"));
  backdrop->setGeometry(0, 0, 200, 100);
  auto* fits = new QPushButton(QStringLiteral("OK"), &root);
  fits->setObjectName(QStringLiteral("fits"));
  fits->setGeometry(10, 10, 80, 30);
  const QStringList clean = FindLayoutFaults(&root);
  EXPECT_TRUE(clean.isEmpty()) << clean.join(QLatin1Char('\n')).toStdString();

  auto* outside = new QWidget(&root);
  outside->setObjectName(QStringLiteral("outside"));
  outside->setGeometry(180, 90, 40, 20);
  auto* over = new QWidget(&root);
  over->setObjectName(QStringLiteral("over"));
  over->setGeometry(60, 20, 40, 20);
  auto* narrow = new QLabel(QStringLiteral("A text far too long for its label"), &root);
  narrow->setObjectName(QStringLiteral("narrow"));
  narrow->setGeometry(110, 50, 40, 20);
  const QString faults = FindLayoutFaults(&root).join(QLatin1Char('\n'));
  EXPECT_TRUE(faults.contains(QStringLiteral("outside [180,90 40x20] reaches outside"))) << faults.toStdString();
  EXPECT_TRUE(faults.contains(QStringLiteral("fits [10,10 80x30] overlaps over"))) << faults.toStdString();
  EXPECT_TRUE(faults.contains(QStringLiteral("narrow [110,50 40x20]: text needs width"))) << faults.toStdString();
  // The backdrop holds "fits" whole, but not "outside", which leaves the window.
  EXPECT_FALSE(faults.contains(QStringLiteral("backdrop [0,0 200x100] overlaps fits"))) << faults.toStdString();
  EXPECT_TRUE(faults.contains(QStringLiteral("backdrop [0,0 200x100] overlaps outside"))) << faults.toStdString();
}

// A page that joins a window after it took its scale is scaled like the rest of it.
TEST(LayoutFit, ControlsAddedToAScaledWindowAreScaled) {
  for (const int dpi : {144, 192}) {
    SCOPED_TRACE(dpi);
    CSkinWindow window(QStringLiteral("MainWnd"), QStringLiteral("XML/main.ui"));
    ASSERT_TRUE(window.Create());
    window.SetDPI(dpi);
    QWidget* selector = window.FindControl(QStringLiteral("device_select_layout"));
    ASSERT_TRUE(selector);
    CSkinLoader loader;
    QWidget* option = loader.Load(QStringLiteral("XML/CustomControlXML/DeviceOption.ui"));
    ASSERT_TRUE(option);
    AddToContainer(selector, option);
    QApplication::processEvents();
    EXPECT_EQ(option->minimumWidth(), 124 * dpi / 96);
    QWidget* card = option->findChild<QWidget*>(QStringLiteral("device_select"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 124 * dpi / 96);
    // Going back to 1.0 brings the added control back to the skin's size, not below it.
    window.SetDPI(96);
    EXPECT_EQ(option->minimumWidth(), 124);
    EXPECT_EQ(card->width(), 124);
  }
}

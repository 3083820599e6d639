#include "shell/skin_preview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalBlocker>
#include <QLayout>
#include <QStackedWidget>

#include <cmath>

#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/language.h"
#include "shell/skin_loader.h"
#include "shell/skin_window.h"

namespace kalven {

const PreviewPage kPreviewPages[4] = {
    {"mouse", "XML/DeviceXml/mousedevice.ui", 2, 0},
    {"keyboard", "XML/DeviceXml/keyboarddevice.ui", 1, 0},
    {"MousePad", "XML/DeviceXml/mousepaddevice.ui", 3, 0},
    {"HD", "XML/DeviceXml/do6533device.ui", 7, 0},
};

namespace {
// What the profile panel and the page show for each kind once the device is set up: the
// option tabs of its type, and the tab of the editor the rendering shows.
void PreparePage(QWidget* page, int kind) {
  auto hide = [page](const char* name) {
    if (QWidget* w = page->findChild<QWidget*>(QString::fromLatin1(name))) w->setVisible(false);
  };
  auto show = [page](const char* name) {
    if (QWidget* w = page->findChild<QWidget*>(QString::fromLatin1(name))) w->setVisible(true);
  };
  const char* selected = "deng_Op_tab";
  if (kind == 1) {
    hide("cursor_Op_tab");
  } else if (kind == 2) {
    selected = "system_Op_tab";
  } else {
    for (const char* n : {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"}) hide(n);
    if (kind == 7) {
      for (const char* n : {"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}) show(n);
      selected = "6533_voice_Op_tab";
    }
  }
  if (auto* tab = page->findChild<QAbstractButton*>(QString::fromLatin1(selected))) {
    QSignalBlocker block(tab);
    tab->setChecked(true);
  }
}
}  // namespace

void LightPreview(QWidget* page) {
  const int w = qMax(1, page->width());
  for (auto* key : page->findChildren<CDeviceKeyButtonUI*>()) {
    if (!key->property("userdata").toString().startsWith(QStringLiteral("light_"))) continue;
    const QPoint c = key->mapTo(page, key->rect().center());
    const int hue = (200 + c.x() * 300 / w + c.y() / 6) % 360;
    key->SetLight(QColor::fromHsv(hue, 230, 255).rgb() & 0xFFFFFF, 255, true);
  }
}

std::unique_ptr<QWidget> ComposeMainWindow(int selected) {
  CSkinLoader loader;
  std::unique_ptr<QWidget> main(loader.Load(QStringLiteral("XML/main.ui")));
  if (!main) return nullptr;
  main->setStyleSheet(LoadSkinStyleSheet());
  auto* pages = FindControlAs<QStackedWidget>(main.get(), QStringLiteral("device_switch"));
  auto* powers = FindControlAs<QStackedWidget>(main.get(), QStringLiteral("device_power_switch"));
  QWidget* selector = FindControlByName(main.get(), QStringLiteral("device_select_layout"));
  if (!pages || !powers || !selector) return nullptr;
  for (int i = 0; i < 4; ++i) {
    const PreviewPage& pp = kPreviewPages[i];
    CSkinLoader pageLoader;
    QWidget* page = pageLoader.Load(QString::fromLatin1(pp.skinFile));
    QWidget* power = pageLoader.Load(QStringLiteral("XML/CustomControlXML/MpDevicePower.ui"));
    QWidget* option = pageLoader.Load(QStringLiteral("XML/CustomControlXML/DeviceOption.ui"));
    if (!page || !power || !option) return nullptr;
    PreparePage(page, pp.kind);
    const int pageIndex = pages->addWidget(page);
    const int powerIndex = powers->addWidget(power);
    AddToContainer(selector, option);
    if (auto* o = qobject_cast<CDeviceOptionUI*>(option)) {
      o->SetDeviceKind(pp.kind, pp.role);
      o->BindTabLayout(QStringLiteral("device_switch"), pageIndex);
      o->SetPowerTab(QStringLiteral("device_power_switch"), powerIndex);
      o->Select(i == selected);
      // With nothing selected the rendering shows the program before any device arrived.
      if (selected < 0) o->SetConnected(false);
    }
    if (auto* p = qobject_cast<CMpDevicePowerUI*>(power)) {
      p->SetDeviceKind(pp.kind, 0);
      const uint8_t block[6] = {static_cast<uint8_t>(i == 0 ? 78 : 55), 2, 0, 1, 0, 0};
      p->ShowPowerBlock(block, sizeof block);
      p->ShowPowerLayout(pp.kind == 2);
    }
    if (i == selected) {
      pages->setCurrentIndex(pageIndex);
      powers->setCurrentIndex(powerIndex);
    }
  }
  if (QWidget* none = FindControlByName(main.get(), QStringLiteral("No_device_Link"))) none->setVisible(selected < 0);
  pages->setVisible(selected >= 0);
  powers->setVisible(selected >= 0);
  CLanguage::Instance().ApplyTexts(main.get());
  return main;
}

QImage RenderWidget(QWidget* widget) {
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  widget->show();
  QApplication::processEvents();
  if (auto* pages = widget->findChild<QStackedWidget*>(QStringLiteral("device_switch"))) {
    if (QWidget* page = pages->currentWidget()) LightPreview(page);
  } else {
    LightPreview(widget);
  }
  QApplication::processEvents();
  return widget->grab().toImage();
}

QImage RenderSkinFile(const QString& skinFile) {
  CSkinLoader loader;
  std::unique_ptr<QWidget> w(loader.Load(skinFile));
  if (!w) return {};
  w->setStyleSheet(LoadSkinStyleSheet());
  CLanguage::Instance().ApplyTexts(w.get());
  return RenderWidget(w.get());
}

}  // namespace kalven

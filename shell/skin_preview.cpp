/*
 * Renders skin files offscreen and checks their layout. ComposeMainWindow builds the main window
 * as the program does: the window is created and scaled first, then each entry of kPreviewPages
 * adds a page, a power block and a selector tab. SelectPreviewPage brings one page to front, and
 * RenderWidget shows the widget offscreen, lights the current page and grabs it. FindLayoutFaults
 * walks a built tree in two passes: each named visible control is checked against its parent and
 * its text, then each pair of named siblings is checked for overlap.
 */
#include "shell/skin_preview.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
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

// The position of an entry here is its index in the page and power stacks, which is the `selected`
// value SelectPreviewPage takes.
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
  // Unless a branch below changes it, "deng_Op_tab" is the tab left checked.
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
  // The signal blocker checks the tab without emitting its toggled or clicked signals, so nothing
  // connected to the tab switches pages here.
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
    // The hue runs across the page's width and drifts slowly downward: with width 600, a key
    // centred at (300, 60) gets 200 + 150 + 10 = 360, which wraps to 0.
    const int hue = (200 + c.x() * 300 / w + c.y() / 6) % 360;
    // Masking with 0xFFFFFF keeps the red, green and blue of the QRgb and drops its alpha byte.
    key->SetLight(QColor::fromHsv(hue, 230, 255).rgb() & 0xFFFFFF, 255, true);
  }
}

std::unique_ptr<QWidget> ComposeMainWindow(int selected, int dpi) {
  auto main = std::make_unique<CSkinWindow>(QStringLiteral("MainWnd"), QStringLiteral("XML/main.ui"));
  if (!main->Create()) return nullptr;
  // Scaling happens before any page exists, so the pages added below are scaled by the late-child
  // watcher that SetDPI installs, not by this call.
  if (dpi != 96) main->SetDPI(dpi);
  auto* pages = FindControlAs<QStackedWidget>(main.get(), QStringLiteral("device_switch"));
  auto* powers = FindControlAs<QStackedWidget>(main.get(), QStringLiteral("device_power_switch"));
  QWidget* selector = FindControlByName(main.get(), QStringLiteral("device_select_layout"));
  // Any missing container aborts the whole build; the unique_ptr then destroys the window.
  if (!pages || !powers || !selector) return nullptr;
  for (int i = 0; i < 4; ++i) {
    const PreviewPage& pp = kPreviewPages[i];
    CSkinLoader pageLoader;
    QWidget* page = pageLoader.Load(QString::fromLatin1(pp.skinFile));
    QWidget* power = pageLoader.Load(QStringLiteral("XML/CustomControlXML/MpDevicePower.ui"));
    QWidget* option = pageLoader.Load(QStringLiteral("XML/CustomControlXML/DeviceOption.ui"));
    if (!page || !power || !option) return nullptr;
    PreparePage(page, pp.kind);
    // The stack indices returned here are what the option tab is bound to, so tab i switches both
    // stacks to the pages added in the same pass.
    const int pageIndex = pages->addWidget(page);
    const int powerIndex = powers->addWidget(power);
    AddToContainer(selector, option);
    if (auto* o = qobject_cast<CDeviceOptionUI*>(option)) {
      o->SetDeviceKind(pp.kind, pp.role);
      o->BindTabLayout(QStringLiteral("device_switch"), pageIndex);
      o->SetPowerTab(QStringLiteral("device_power_switch"), powerIndex);
      // With nothing selected the rendering shows the program before any device arrived.
      if (selected < 0) o->SetConnected(false);
    }
    if (auto* p = qobject_cast<CMpDevicePowerUI*>(power)) {
      p->SetDeviceKind(pp.kind, 0);
      const uint8_t block[6] = {static_cast<uint8_t>(i == 0 ? 78 : 55), 2, 0, 1, 0, 0};
      p->ShowPowerBlock(block, sizeof block);
      p->ShowPowerLayout(pp.kind == 2);
    }
  }
  // Choosing the page comes before texts are applied, so visibility changes made by
  // SelectPreviewPage are in place when ApplyTexts runs.
  SelectPreviewPage(main.get(), selected);
  CLanguage::Instance().ApplyTexts(main.get());
  // The pages and tabs added above take the window's scale from the event loop.
  QApplication::processEvents();
  return main;
}

void SelectPreviewPage(QWidget* main, int selected) {
  auto* pages = main->findChild<QStackedWidget*>(QStringLiteral("device_switch"));
  auto* powers = main->findChild<QStackedWidget*>(QStringLiteral("device_power_switch"));
  if (!pages || !powers) return;
  const auto options = main->findChildren<CDeviceOptionUI*>();
  // Options are matched to pages by their position in the findChildren list; a `selected` outside
  // the range deselects every option.
  for (int i = 0; i < static_cast<int>(options.size()); ++i) options[i]->Select(i == selected);
  // An index out of range leaves both stacks on whatever page they showed before.
  if (selected >= 0 && selected < pages->count()) {
    pages->setCurrentIndex(selected);
    powers->setCurrentIndex(selected);
  }
  if (QWidget* none = main->findChild<QWidget*>(QStringLiteral("No_device_Link"))) none->setVisible(selected < 0);
  // With -1 both stacks hide and only "No_device_Link" shows.
  pages->setVisible(selected >= 0);
  powers->setVisible(selected >= 0);
}

QImage RenderWidget(QWidget* widget) {
  // With WA_DontShowOnScreen, show() polishes and lays out the widget without opening a window.
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  widget->show();
  // The first event pass lets the layout settle before the keys' positions are read for the colour
  // sweep.
  QApplication::processEvents();
  if (auto* pages = widget->findChild<QStackedWidget*>(QStringLiteral("device_switch"))) {
    // In a composed main window only the page on top is lit; any other widget is lit as a whole.
    if (QWidget* page = pages->currentWidget()) LightPreview(page);
  } else {
    LightPreview(widget);
  }
  // The second pass delivers the updates from SetLight before grab paints the widget.
  QApplication::processEvents();
  return widget->grab().toImage();
}

QImage RenderSkinFile(const QString& skinFile) {
  CSkinLoader loader;
  std::unique_ptr<QWidget> w(loader.Load(skinFile));
  // A file that fails to load gives a null image; the widget is destroyed when the function
  // returns.
  if (!w) return {};
  w->setStyleSheet(LoadSkinStyleSheet());
  CLanguage::Instance().ApplyTexts(w.get());
  return RenderWidget(w.get());
}

}  // namespace kalven

namespace kalven {
namespace {

// Unnamed widgets and Qt's internal "qt_" children are left out of every check.
bool Named(const QWidget* w) {
  const QString n = w->objectName();
  return !n.isEmpty() && !n.startsWith(QStringLiteral("qt_"));
}

QString Describe(const QWidget* w) {
  const QRect g = w->geometry();
  // For example "okbtn [10,20 80x24]": name, position in the parent, then size.
  return QStringLiteral("%1 [%2,%3 %4x%5]").arg(w->objectName()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// A label without text counts as a backdrop; FindLayoutFaults lets it hold a sibling whole.
bool IsBackdrop(const QWidget* w) {
  const auto* label = qobject_cast<const QLabel*>(w);
  return label && label->text().isEmpty();
}

// A control the skin lays over its siblings on purpose (attribute "overlay").
bool IsOverlay(const QWidget* w) { return w->property("overlay").toBool(); }

// Qt's own buttons lay their text out by their size hint; the skin's own controls draw theirs.
bool DrawsOwnText(const QWidget* w) { return !QByteArray(w->metaObject()->className()).startsWith('Q'); }

// The walk stops at root, so a scroll area above root does not count; scrolled content may exceed
// its viewport.
bool InsideScrollArea(const QWidget* w, const QWidget* root) {
  for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
    if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
  return false;
}

// Room a text needs inside its control, measured the way the control draws it.
QString TextFault(const QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    // Rich text is skipped because its width cannot be measured with the plain font metrics used
    // here.
    if (label->text().isEmpty() || Qt::mightBeRichText(label->text())) return {};
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
      // A wrapping label is measured at its current width, and only its height can fall short.
      if (label->heightForWidth(label->width()) > label->height())
        return QStringLiteral("needs height %1").arg(label->heightForWidth(label->width()));
      return {};
    }
    const int need = fm.horizontalAdvance(label->text());
    if (need > room.width()) return QStringLiteral("text needs width %1, has %2").arg(need).arg(room.width());
    if (fm.height() > label->height()) return QStringLiteral("text needs height %1").arg(fm.height());
    return {};
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
    // Only Qt's own buttons are measured, by comparing their size hint with their actual size.
    if (button->text().isEmpty() || DrawsOwnText(button)) return {};
    const QSize hint = button->sizeHint();
    if (hint.width() > button->width())
      return QStringLiteral("text needs width %1").arg(hint.width());
    if (fm.height() > button->height()) return QStringLiteral("text needs height %1").arg(fm.height());
    return {};
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
    if (combo->isEditable()) return {};
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    // The items are measured against the style's edit field, not the whole box, because the arrow
    // takes part of the width.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
      const int need = fm.horizontalAdvance(combo->itemText(i));
      // Only the first item that is too wide is reported.
      if (need > field.width())
        return QStringLiteral("item \"%1\" needs width %2, has %3").arg(combo->itemText(i)).arg(need).arg(field.width());
    }
  }
  return {};
}

}  // namespace

QStringList FindLayoutFaults(const QWidget* root) {
  QStringList faults;
  if (!root) return faults;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  for (const QWidget* w : std::as_const(all)) {
    // Windows, unnamed, hidden and zero-sized widgets are skipped; the same filter selects the
    // siblings in the second pass.
    if (w->isWindow() || !Named(w) || !w->isVisibleTo(root) || w->geometry().isEmpty()) continue;
    const QWidget* parent = w->parentWidget();
    if (!parent) continue;
    // A widget's geometry is in its parent's coordinates, so it is compared with the parent's
    // rect().
    if (!parent->rect().contains(w->geometry()) && !InsideScrollArea(w, root))
      faults << QStringLiteral("%1 reaches outside %2 [%3x%4]")
                    .arg(Describe(w), parent->objectName())
                    .arg(parent->width())
                    .arg(parent->height());
    const QString text = TextFault(w);
    if (!text.isEmpty()) faults << QStringLiteral("%1: %2").arg(Describe(w), text);
  }
  // Root is put at the front so that its direct children are also compared with each other; the
  // const_cast only lets it share the list's element type.
  all.prepend(const_cast<QWidget*>(root));
  for (const QWidget* parent : all) {
    QList<const QWidget*> kids;
    for (const QObject* o : parent->children()) {
      if (!o->isWidgetType()) continue;
      const auto* k = static_cast<const QWidget*>(o);
      if (!k->isWindow() && Named(k) && k->isVisibleTo(root) && !k->geometry().isEmpty()) kids << k;
    }
    // Each pair of siblings is compared once (j > i), so the cost grows with the square of a
    // parent's child count.
    for (int i = 0; i < kids.size(); ++i) {
      for (int j = i + 1; j < kids.size(); ++j) {
        const QRect a = kids[i]->geometry(), b = kids[j]->geometry();
        const QRect both = a.intersected(b);
        if (both.isEmpty()) continue;
        // Containment counts only when the backdrop holds the other sibling entirely; a partial
        // overlap with a backdrop is still reported.
        if ((IsBackdrop(kids[i]) && a.contains(b)) || (IsBackdrop(kids[j]) && b.contains(a))) continue;
        if (IsOverlay(kids[i]) || IsOverlay(kids[j])) continue;
        faults << QStringLiteral("%1 overlaps %2").arg(Describe(kids[i]), Describe(kids[j]));
      }
    }
  }
  return faults;
}

}  // namespace kalven

#pragma once
// Offscreen renderings of skin files: one file on its own, or the main window showing one
// device page with its selector tab and power block, as the running program composes them.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kalven {

// The device pages of the skin, in page-table order.
struct PreviewPage {
  const char* pageName;  // "mouse", "keyboard", "MousePad", "HD"
  const char* skinFile;  // "XML/DeviceXml/...ui"
  int kind;
  int role;
};
extern const PreviewPage kPreviewPages[4];

// Lights a page's key and LED buttons with a colour sweep, as a running effect would.
void LightPreview(QWidget* page);

// Builds the main window at `dpi` (96, 144 or 192) with every device page in it and page
// `selected` (-1: none, so "No_device_Link" shows) on top. As in the program, the pages and
// their tabs join the window after it took its scale. Returns nullptr when a skin file fails.
std::unique_ptr<QWidget> ComposeMainWindow(int selected, int dpi = 96);
// Shows page `selected` of a window ComposeMainWindow built, with its tab selected.
void SelectPreviewPage(QWidget* main, int selected);
// Renders a widget after letting it lay itself out at its size.
QImage RenderWidget(QWidget* widget);
// Loads one skin file alone and renders it.
QImage RenderSkinFile(const QString& skinFile);

// Layout faults of the visible named controls below root, one line each: a control that
// reaches outside its parent, two siblings that overlap, a text wider or taller than its
// control. A picture without text that holds a sibling whole is its backdrop, not a fault.
QStringList FindLayoutFaults(const QWidget* root);

}  // namespace kalven

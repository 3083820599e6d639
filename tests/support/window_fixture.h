#pragma once
// What the window tests share beyond the products: device pages loaded from the skin and bound
// to their model, the command interface attached as the scan attaches it, and the pages of a
// main window by name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "devices/device_model.h"
#include "devices/device_table.h"
#include "devices/ui/usb_device_page.h"
#include "shell/controls/device_controls.h"
#include "shell/skin_loader.h"
#include "tests/support/event_wait.h"
#include "tests/support/product_fixture.h"
#include "tests/support/test_home.h"

namespace kalven {

// Attaches the link's command interface to model as the scan does, as a row of `kind`.
inline bool AttachCommandAsScan(CKestrovaDeviceModel& model, const sim::VirtualDevice& device, sim::LinkKind link,
                                uint16_t kind, const char* collection = "&col04") {
  DeviceSlot slot;
  slot.kind = kind;
  slot.role = kRoleCommand;
  slot.connected = 1;
  slot.path = ScanPathOf(device, link, collection);
  return !slot.path.empty() && AttachCommandChannel(model, {slot}, 0);
}

// Lets the queued page refreshes the device threads posted run.
inline void SettleEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Loads a page layout from the skin into window and binds it to model; null when either fails.
template <class Page>
Page* LoadPageOnModel(const char* layout, QWidget& window, CKestrovaDeviceModel& model) {
  CSkinLoader loader;
  auto* page = qobject_cast<Page*>(loader.Load(QString::fromLatin1(layout), &window));
  if (!page || !page->Bind(model)) return nullptr;
  return page;
}

// A page from the skin in a window of its own, bound to a model of `kind`. The model is declared
// first so that it goes last: the page unbinds as the window takes it down, before its model is
// gone. page is null when the layout or the binding failed.
template <class Page>
struct PageOnModel {
  std::unique_ptr<CKestrovaDeviceModel> model;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  Page* page = nullptr;

  PageOnModel(uint16_t kind, const char* layout) : model(MakeDeviceModel(kind)) {
    if (model) page = LoadPageOnModel<Page>(layout, *window, *model);
  }
};

// Whether the page's device is connected and its entry in the device list is showing.
inline bool PageShown(const CKestrovaUSBDevice* page) {
  return page && page->Option() && page->Option()->IsConnected() && !page->Option()->isHidden();
}

// The page of a main window whose page name is `pageName`, or null.
template <class MainWindow>
CKestrovaUSBDevice* PageNamed(const MainWindow& wnd, const char* pageName) {
  for (CKestrovaUSBDevice* p : wnd.Pages())
    if (p->Model().PageName() == pageName) return p;
  return nullptr;
}

}  // namespace kalven

/*
 * Builds the device selector card of one product and the battery block of a wireless device.
 * CDeviceOptionUI turns a kind and role into an image prefix and keeps four image paths. Whenever
 * the kind, the synchro tick or the tick's visibility changes, it puts the normal or synchro pair
 * onto its "device_select" button. Its child buttons are looked up by name while their pointers
 * are null. It also owns one-shot timers, keyed by id, that call an installed handler, and it
 * reports link changes with its page row. CMpDevicePowerUI looks up its five named children once
 * and fills them from a byte block.
 */
#include "shell/controls/device_controls.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "platform/trace.h"
#include "shell/language.h"
#include "shell/notify.h"
#include "shell/skin_image.h"
#include "shell/skin_loader.h"

namespace kalven {

// ---- device option ---------------------------------------------------------------------

namespace {
// Joins the prefix and suffix under the icon folder: prefix "kb" with "_device_normal.png" gives
// "common/device_ico/kb_device_normal.png".
QString DeviceImage(const QString& prefix, const char* suffix) {
  return QStringLiteral("common/device_ico/") + prefix + QLatin1String(suffix);
}

// The normal image is used for both Normal/Off and Disabled/Off, so a disabled card looks
// unselected, and the selected image is the checked (On) state. An image that fails to load is
// left out, so the icon can end up with no pixmaps.
QIcon IconFor(const QString& normal, const QString& selected, QSize size) {
  QIcon icon;
  const QImage n = LoadSkinImage(normal, size), s = LoadSkinImage(selected, size);
  if (!n.isNull()) {
    icon.addPixmap(QPixmap::fromImage(n), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(n), QIcon::Disabled, QIcon::Off);
  }
  if (!s.isNull()) icon.addPixmap(QPixmap::fromImage(s), QIcon::Normal, QIcon::On);
  return icon;
}
}  // namespace

// The card starts with the "unknow" pictures, so it has images even if SetDeviceKind is never
// called.
CDeviceOptionUI::CDeviceOptionUI(QWidget* parent) : QWidget(parent) {
  setProperty("_kalven_own_notify", true);
  const QString prefix = QStringLiteral("unknow");
  images_[0] = DeviceImage(prefix, "_device_normal.png");
  images_[1] = DeviceImage(prefix, "_device_selected.png");
  images_[2] = DeviceImage(prefix, "_device_synchro_normal.png");
  images_[3] = DeviceImage(prefix, "_device_synchro_selected.png");
}

// Kind 1 maps to kb, 2 to ms, 4 and 7 to hd, 5 to hub and anything else to unknow. Kind 3 uses the
// role: 0 gives hard_mp and 1 gives soft_mp. Any other role with kind 3 returns false and leaves
// *prefix untouched, so (3, 2) changes nothing. The prefix may be null, which only tests the pair.
bool CDeviceOptionUI::PrefixFor(int kind, int role, QString* prefix) {
  QString p;
  switch (kind) {
    case 1: p = QStringLiteral("kb"); break;
    case 2: p = QStringLiteral("ms"); break;
    case 3:
      if (role == 0) p = QStringLiteral("hard_mp");
      else if (role == 1) p = QStringLiteral("soft_mp");
      else return false;
      break;
    case 4:
    case 7: p = QStringLiteral("hd"); break;
    case 5: p = QStringLiteral("hub"); break;
    default: p = QStringLiteral("unknow"); break;
  }
  if (prefix) *prefix = p;
  return true;
}

// The search runs again on each call while the QPointer is null, so a button created later, or
// deleted and rebuilt, is found again.
QAbstractButton* CDeviceOptionUI::SelectButton() {
  if (!select_) select_ = FindControlAs<QAbstractButton>(this, QStringLiteral("device_select"));
  return select_;
}

QAbstractButton* CDeviceOptionUI::SynchroCheck() {
  if (!synchro_) synchro_ = FindControlAs<QAbstractButton>(this, QStringLiteral("synchro_device_select"));
  return synchro_;
}

// kind_ and role_ are stored even when PrefixFor rejects the pair; the images, tooltip and button
// text then keep their earlier values.
void CDeviceOptionUI::SetDeviceKind(int kind, int role) {
  kind_ = kind;
  role_ = role;
  QString prefix;
  if (!PrefixFor(kind, role, &prefix)) return;
  images_[0] = DeviceImage(prefix, "_device_normal.png");
  images_[1] = DeviceImage(prefix, "_device_selected.png");
  images_[2] = DeviceImage(prefix, "_device_synchro_normal.png");
  images_[3] = DeviceImage(prefix, "_device_synchro_selected.png");
  // For kind 1 this is "kb_device_name_text", which serves as both the tooltip and the text id.
  tooltipId_ = prefix + QStringLiteral("_device_name_text");
  ApplyImages();
  if (QAbstractButton* b = SelectButton()) {
    SetTooltipId(b, tooltipId_);
    // The card shows the kind's translated name.
    SetTextId(b, tooltipId_);
  }
}

// Uses the synchro pair while the synchro check is ticked. The disabled image is the same as the
// normal one. The skin properties and an icon sized to the button's icon size are set together.
void CDeviceOptionUI::ApplyImages() {
  QAbstractButton* b = SelectButton();
  if (!b) return;
  // IsSynchro reads only the cached synchro_, so it stays false until ShowSynchroCheck or
  // SetSynchro has looked the check up.
  const bool synchro = IsSynchro();
  const QString normal = synchro ? images_[2] : images_[0];
  const QString selected = synchro ? images_[3] : images_[1];
  b->setProperty("normalimage", normal);
  b->setProperty("selectedimage", selected);
  b->setProperty("disabledimage", normal);
  b->setIcon(IconFor(normal, selected, b->iconSize()));
}

void CDeviceOptionUI::ShowSynchroCheck(bool shown) {
  if (QAbstractButton* c = SynchroCheck()) c->setVisible(shown);
  // The lookup done by SynchroCheck is what lets IsSynchro read the tick inside ApplyImages.
  ApplyImages();
}

void CDeviceOptionUI::SetSynchro(bool ticked) {
  if (QAbstractButton* c = SynchroCheck()) {
    // With signals blocked, ticking the check here raises none of its own signals; ApplyImages
    // switches the images directly.
    QSignalBlocker block(c);
    c->setChecked(ticked);
  }
  ApplyImages();
}

bool CDeviceOptionUI::IsSynchro() const {
  return synchro_ && synchro_->isChecked();
}

void CDeviceOptionUI::Select(bool selected) {
  QAbstractButton* b = SelectButton();
  if (!b) return;
  // The state is compared before setChecked. As a result, "selectchanged" (1 or 0) is raised only
  // on a real change, and selecting an already selected option raises nothing.
  const bool changed = b->isChecked() != selected;
  {
    QSignalBlocker block(b);
    b->setChecked(selected);
  }
  if (changed) SendNotify(this, QStringLiteral("selectchanged"), selected ? 1 : 0);
}

// Like IsSynchro, this is false while select_ has not yet been looked up.
bool CDeviceOptionUI::IsSelected() const { return select_ && select_->isChecked(); }

void CDeviceOptionUI::BindTabLayout(const QString& layoutName, int index) {
  tabLayout_ = layoutName;
  tabIndex_ = index;
}

void CDeviceOptionUI::SetGroup(const QString& group) {
  if (QAbstractButton* b = SelectButton()) {
    b->setProperty("group", group);
    // Every option comes from a layout of its own; the selector's options exclude one another.
    b->setProperty(kWindowGroupProperty, true);
  }
}

void CDeviceOptionUI::SetPowerTab(const QString& containerName, int index) {
  powerTab_ = containerName;
  powerIndex_ = index;
}

void CDeviceOptionUI::SetDisplayName(const QString& name) {
  // Kept for lookups; the card itself shows the kind's translated name.
  setProperty("displayname", name);
}

// A disconnected option is hidden from the selector, and reconnecting shows it again.
void CDeviceOptionUI::SetConnected(bool connected) {
  connected_ = connected;
  setVisible(connected);
}

// Each id gets one QTimer, parented to the option, made on the first call and reused afterwards. A
// new call restarts it with the new interval. On timeout the id goes to timerHandler_, and nothing
// happens if no handler is installed.
void CDeviceOptionUI::SetTimer(int id, int ms) {
  QTimer*& t = timers_[id];
  if (!t) {
    t = new QTimer(this);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, id] {
      if (timerHandler_) timerHandler_(id);
    });
  }
  t->start(ms);
}

void CDeviceOptionUI::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end() && it->second) it->second->stop();
}

bool CDeviceOptionUI::IsTimerActive(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second && it->second->isActive();
}

// A stopped timer keeps its last interval, so -1 means only that the id was never armed.
int CDeviceOptionUI::TimerInterval(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second ? it->second->interval() : -1;
}

// Timers are only stopped, not removed from the map, so SetTimer reuses them later.
void CDeviceOptionUI::KillAllTimers() {
  for (auto& [id, t] : timers_) {
    if (t) t->stop();
  }
}

// The row is -1 unless SetPageRow was called.
void CDeviceOptionUI::ReportLinkState(bool linkUp) {
  if (linkHandler_) linkHandler_(pageRow_, linkUp);
}

// ---- power control ---------------------------------------------------------------------

CMpDevicePowerUI::CMpDevicePowerUI(QWidget* parent) : QWidget(parent) {}

void CMpDevicePowerUI::ShowPowerLayout(bool shown) {
  if (QWidget* layout = FindControlByName(this, QStringLiteral("device_power_Layout"))) layout->setVisible(shown);
}

// looked_ is set before searching, so the search happens only once. If a child is missing at the
// first call, or is deleted later and its QPointer turns null, every later call returns false.
bool CMpDevicePowerUI::LookUp() {
  if (!looked_) {
    looked_ = true;
    value_ = FindControlByName(this, QStringLiteral("device_power_value"));
    wireless_ = FindControlByName(this, QStringLiteral("device_wuxian_logo"));
    progress_ = FindControlByName(this, QStringLiteral("device_Power_progress"));
    status_ = FindControlByName(this, QStringLiteral("device_power_status"));
    phone_ = FindControlByName(this, QStringLiteral("device_phone_type"));
  }
  return value_ && wireless_ && progress_ && status_ && phone_;
}

bool CMpDevicePowerUI::ShowPowerBlock(const uint8_t* bytes, size_t length) {
  // Input is copied into a zeroed 64-byte buffer: a null or short block reads its missing bytes as
  // 0, and a longer block is cut off. With length 2, bytes 3 and 5 are 0, so the wireless logo is
  // hidden and the phone shows "no device".
  uint8_t block[64] = {};
  if (bytes) std::memcpy(block, bytes, std::min<size_t>(length, sizeof block));
  if (!LookUp()) return false;
  if (auto* bar = qobject_cast<QProgressBar*>(progress_.data())) {
    // Byte 0 is the charge in percent; the bar shows what is used up.
    bar->setValue(100 - block[0]);
  }
  progress_->setProperty("powervalue", 100 - block[0]);
  // The percent text is written only when the value child has a "text" property.
  if (value_->metaObject()->indexOfProperty("text") >= 0) value_->setProperty("text", QStringLiteral("%1%").arg(block[0]));
  wireless_->setVisible(block[3] != 0);
  static const char* const kStatusImages[] = {"file='power/powered.png'", "file='power/powering.png'",
                                              "file='power/power.png'"};
  // Only charging states 0-2 choose a status image and show the bar; any other value leaves both
  // as they were.
  if (block[1] <= 2) {
    progress_->setVisible(true);
    SetControlImage(status_, QString::fromLatin1(kStatusImages[block[1]]));
  }
  // The phone type is shown only for kind 3. Byte 5 values 1-3 pick iphone, samsung or other, and
  // any other value, 0 included, picks no_device. The same name builds the image path, for example
  // "file='power/Phone_type_other.png'".
  if (kind_ == 3) {
    static const char* const kPhone[] = {"Phone_type_iphone", "Phone_type_samsung", "Phone_type_other",
                                         "Phone_type_no_device"};
    const int i = (block[5] >= 1 && block[5] <= 3) ? block[5] - 1 : 3;
    SetTooltipId(phone_, QString::fromLatin1(kPhone[i]));
    SetControlImage(phone_, QStringLiteral("file='power/%1.png'").arg(QLatin1String(kPhone[i])));
  }
  return true;
}

}  // namespace kalven

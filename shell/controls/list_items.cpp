/*
 * Rows for the skin's lists. A shared base tracks hover, draws a hover frame and raises the
 * activation and context-menu notifications. An update row is driven by a table of twelve states
 * that sets its status text, progress ring, done mark and tick colours. A combo-edit row loads its
 * content from a layout file and keeps a Ctrl-aware selection among its sibling rows. Named child
 * controls are looked up and cached in QPointers, and looked up again while they are null.
 */
#include "shell/controls/list_items.h"

#include <iterator>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/trace.h"
#include "shell/language.h"
#include "shell/notify.h"
#include "shell/skin_loader.h"

namespace kalven {

// ---- shared row behaviour --------------------------------------------------------------

CListRowBase::CListRowBase(QWidget* parent) : QFrame(parent) {
  setProperty("_kalven_own_notify", true);
  setAttribute(Qt::WA_Hover);
}

// Double-click and Return both come here; a disabled row raises no "itemactivate".
void CListRowBase::Activate() {
  if (!isEnabled()) return;
  SendNotify(this, QStringLiteral("itemactivate"));
}

// hot_ is set only on an enabled row, but leaving always clears it, so a row disabled while
// hovered loses its frame when the pointer leaves.
void CListRowBase::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  if (!isEnabled()) return;
  hot_ = true;
  update();
}

void CListRowBase::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  hot_ = false;
  update();
}

// When contextMenu_ is set, the event is not passed on; "menu" carries the global position
// instead.
void CListRowBase::contextMenuEvent(QContextMenuEvent* event) {
  if (!contextMenu_) return QFrame::contextMenuEvent(event);
  SendNotify(this, QStringLiteral("menu"), event->globalPos());
}

void CListRowBase::mouseDoubleClickEvent(QMouseEvent* event) {
  QFrame::mouseDoubleClickEvent(event);
  Activate();
}

// The frame is drawn only while the row is hovered and not ticked. The one-pixel inset on the
// right and bottom keeps the outline inside the widget.
void CListRowBase::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (!hot_ || IsTicked()) return;
  QPainter p(this);
  // The owning list may give its hover colour as "itemhotbordercolor"; the skin's accent otherwise.
  QColor frame(0x00, 0xE5, 0xFF);
  if (parentWidget()) {
    const QVariant v = parentWidget()->property("itemhotbordercolor");
    if (v.isValid()) frame = QColor(v.toString());
  }
  p.setPen(frame);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- update item -----------------------------------------------------------------------

namespace {
// One entry per update state 0-11 in kUpdateStates gives the status text id and whether the
// progress ring, done mark, enabled tick and highlighted tick colours are shown.
struct UpdateStateLook {
  const char* statusText;
  bool progress, done, tickEnabled, highlighted;
};
// Indexed by state 0-11.
constexpr UpdateStateLook kUpdateStates[] = {
    {"LessUpdateText", false, false, false, false},  {"NeedUpdateText", false, false, true, true},
    {"NeedUpdateText", false, false, true, true},    {"DownloadWaitText", false, false, false, true},
    {"DownloadIngText", true, false, false, true},   {"DownloadOkText", false, true, false, true},
    {"UpdateIngText", true, false, false, true},     {"UpdateOkText", false, false, false, false},
    {"UpdateFailText", false, false, true, true},
    {"UpdateCheckingText", false, false, false, false}, {"NoUpdateInfoText", false, false, false, false},
    {"UpdateUnreachableItemText", false, false, false, false},
};
}  // namespace

CUpdateInfoListItemUI::CUpdateInfoListItemUI(QWidget* parent) : CListRowBase(parent) {}

// Looks the child up by name only while the slot is null, then serves the cached pointer.
QWidget* CUpdateInfoListItemUI::Child(const char* name, QPointer<QWidget>& slot) {
  if (!slot) slot = FindControlByName(this, QString::fromLatin1(name));
  return slot;
}

// Showing or hiding the progress always resets the ring and the percent text to 0 through
// SetProgress.
void CUpdateInfoListItemUI::ShowProgress(bool shown) {
  if (QWidget* ring = Child("update_status_ing", statusIng_)) {
    ring->setVisible(shown);
    if (auto* bar = qobject_cast<QProgressBar*>(ring)) bar->setValue(0);
  }
  if (QWidget* value = Child("update_progress_value", progressValue_)) value->setVisible(shown);
  SetProgress(0);
}

// state_ is stored before the range check. An out-of-range state is therefore remembered and a
// repeat of it is ignored, while the controls keep their previous look. State 4 shows the ring,
// hides the done mark, disables the tick and colours it blue.
void CUpdateInfoListItemUI::SetState(int state) {
  if (state == state_) return;
  state_ = state;
  if (state < 0 || state >= static_cast<int>(std::size(kUpdateStates))) return;
  const UpdateStateLook& look = kUpdateStates[state];
  SetTextId(Child("update_status_text", statusText_), QString::fromLatin1(look.statusText));
  ShowProgress(look.progress);
  if (QWidget* done = Child("update_status_ok", statusOk_)) done->setVisible(look.done);
  if (QWidget* tick = Child("check_name_select", tick_)) {
    tick->setEnabled(look.tickEnabled);
    // Highlighted states use blue text, and a darker blue when disabled; the other states use
    // white, and grey when disabled. The colours go into both the style sheet and the skin
    // properties.
    const char* text = look.highlighted ? "#0099FF" : "#FFFFFF";
    const char* disabled = look.highlighted ? "#0078C8" : "#666666";
    tick->setStyleSheet(QStringLiteral("QAbstractButton { color: %1; } QAbstractButton:checked { color: %1; } "
                                       "QAbstractButton:disabled { color: %2; }")
                            .arg(QLatin1String(text), QLatin1String(disabled)));
    tick->setProperty("textcolor", QString::fromLatin1(text));
    tick->setProperty("disabledtextcolor", QString::fromLatin1(disabled));
  }
}

// progress_ is stored even when the label or ring is missing; 42 shows "42%".
void CUpdateInfoListItemUI::SetProgress(int percent) {
  progress_ = percent;
  if (auto* label = qobject_cast<QLabel*>(Child("update_progress_value", progressValue_))) {
    label->setText(QStringLiteral("%1%").arg(percent));
  }
  if (auto* bar = qobject_cast<QProgressBar*>(Child("update_status_ing", statusIng_))) bar->setValue(percent);
}

void CUpdateInfoListItemUI::SetName(const QString& name) {
  if (auto* tick = qobject_cast<QAbstractButton*>(Child("check_name_select", tick_))) {
    // A product name is shown as it is, not as a text id to translate.
    tick->setProperty("textid", QVariant());
    tick->setText(name);
  }
}

void CUpdateInfoListItemUI::SetCurrentVersion(const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(Child("OldRev", oldRev_))) label->setText(text);
}

void CUpdateInfoListItemUI::SetServerVersion(const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(Child("updateRev", serverRev_))) {
    label->setText(text);
    // An empty server version hides the label.
    label->setVisible(!text.isEmpty());
  }
}

void CUpdateInfoListItemUI::SetTick(bool ticked) {
  if (auto* tick = qobject_cast<QAbstractButton*>(Child("check_name_select", tick_))) {
    // Blocking the tick's signals means a programmatic tick raises no toggle of its own.
    QSignalBlocker block(tick);
    tick->setChecked(ticked);
  }
  update();
}

// Reads only the cached tick_, so it is false until one of the Child lookups has run.
bool CUpdateInfoListItemUI::GetTick() const {
  auto* tick = qobject_cast<QAbstractButton*>(tick_.data());
  return tick && tick->isChecked();
}

void CUpdateInfoListItemUI::EnableTick(bool enabled) {
  if (QWidget* tick = Child("check_name_select", tick_)) tick->setEnabled(enabled);
}

// ---- cloud item ------------------------------------------------------------------------

CCloudShareListItemUI::CCloudShareListItemUI(QWidget* parent) : CListRowBase(parent) {}

// ---- combo-edit row --------------------------------------------------------------------

CComboEditContainerElementUI::CComboEditContainerElementUI(QWidget* parent) : CListRowBase(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

// Returns false without changing anything if the layout file fails to load. Otherwise the new
// content replaces the old direct children and layout. The result is true only when all three
// named children exist, but the content stays in place either way.
bool CComboEditContainerElementUI::BuildContent() {
  CSkinLoader loader;
  QWidget* content = loader.Load(QStringLiteral("XML/CustomControlXML/ComboEditElementItem.ui"), this);
  if (!content) return false;
  for (QWidget* old : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // deleteLater postpones the deletion until control returns to the event loop.
    if (old != content) old->deleteLater();
  }
  // A widget holds only one layout, so the old one must go before QVBoxLayout(this) can install
  // itself.
  delete layout();
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(content);
  text1_ = FindControlAs<QLabel>(content, QStringLiteral("text1"));
  text2_ = FindControlAs<QLabel>(content, QStringLiteral("text2"));
  delay_ = FindControlAs<QLineEdit>(content, QStringLiteral("delay_edit"));
  return text1_ && text2_ && delay_;
}

void CComboEditContainerElementUI::SetSelected(bool selected) {
  selected_ = selected;
  setProperty("selected", selected);
  update();
}

// On an enabled row, Return or Enter raises "itemactivate" and then "return" and is not passed on;
// every other key goes to the base handler.
void CComboEditContainerElementUI::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
    Activate();
    update();
    SendNotify(this, QStringLiteral("return"));
    return;
  }
  CListRowBase::keyPressEvent(event);
}

void CComboEditContainerElementUI::mousePressEvent(QMouseEvent* event) {
  CListRowBase::mousePressEvent(event);
  if (!isEnabled()) return;
  // Ctrl toggles only this row. A plain press first clears every selected sibling row of this type
  // under the same parent, then selects this one.
  if (event->modifiers() & Qt::ControlModifier) {
    SetSelected(!selected_);
  } else {
    // Selecting a row without Ctrl clears its siblings' selection, as a list does.
    if (parentWidget()) {
      for (auto* row : parentWidget()->findChildren<CComboEditContainerElementUI*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row != this && row->IsSelected()) row->SetSelected(false);
      }
    }
    SetSelected(true);
  }
}

void CComboEditContainerElementUI::mouseReleaseEvent(QMouseEvent* event) {
  CListRowBase::mouseReleaseEvent(event);
  // "itemclick" comes on release, after the press has already updated the selection.
  if (isEnabled()) SendNotify(this, QStringLiteral("itemclick"));
}

// Every timer started on this row is forwarded as "timer" with its id, instead of being handled by
// the base class.
void CComboEditContainerElementUI::timerEvent(QTimerEvent* event) {
  SendNotify(this, QStringLiteral("timer"), event->timerId());
}

}  // namespace kalven

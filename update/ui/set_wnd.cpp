/*
 * Runs the update window: one list row per update target, an overall status line with a spinning
 * ring while checking, and a button that offers the ticked updates. StartCheck builds the rows and
 * starts check_, whose per-item answers and final result come back on the window's thread as
 * queued calls into ShowItem and FinishCheck. After ConfirmUpdate marks ticked rows as waiting, an
 * outside upgrader's reports arrive through OnUpgradeStatus, which acts on the first ticked row
 * between waiting and updating. items_ and answers_ run parallel by target index, and RequestClose
 * refuses while any row is in a state the upgrader is working on.
 */
#include "update/ui/set_wnd.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>

#include "platform/folders.h"
#include "platform/trace.h"
#include "shell/controls/list_items.h"
#include "shell/language.h"
#include "shell/skin_image.h"

namespace kalven {

namespace {

constexpr const char* kSkin = "XML/setwnd.ui";
constexpr const char* kItemLayout = "XML/CustomControlXML/UpdateInfoListItem.ui";

// Any status not listed, the up-to-date one included, falls to UpdateIsLastText.
const char* StatusTextId(int status) {
  switch (status) {
    case kUpdateStatusChecking: return "GetUpdateInfoText";
    case kUpdateStatusAvailable: return "HaveUpdateInfoText";
    case kUpdateStatusNoServer: return "NoUpdateInfoText";
    case kUpdateStatusUnreachable: return "UpdateUnreachableText";
    case kUpdateStatusUpdating: return "ISUpdateINGText";
    default: return "UpdateIsLastText";
  }
}

// Until an outside upgrader reports, nothing is being downloaded: the status says an upgrader
// is needed rather than that an update is in progress.
const char* UpdatingTextId(bool upgraderReported) {
  return upgraderReported ? "ISUpdateINGText" : "UpdateWaitingUpgraderText";
}

// The application's own entry is shown under kApplicationShownName; every other name is shown as
// it is.
QString ShownName(const std::string& name) {
  return QString::fromStdString(name == kApplicationItemName ? std::string(kApplicationShownName) : name);
}

// Only these values are accepted; SetWndDPI falls back to 96 for any other.
bool IsMessageDpi(int dpi) {
  for (int allowed : {48, 72, 96, 120, 144, 168, 192})
    if (dpi == allowed) return true;
  return false;
}

// An item only waiting for an upgrader that may never come does not hold the window; one the
// upgrader is working on (downloading, downloaded, installing) does.
bool IsClosableState(int state) {
  return state == kUpdateNeeded || state == kUpdateNeededOther || state == kUpdateUpToDate || state == kUpdateFailed ||
         state == kUpdateDownloadWaiting || state == kUpdateChecking || state == kUpdateNoInformation ||
         state == kUpdateUnreachable;
}

}  // namespace

CSetWnd::CSetWnd(QWidget* parent)
    : CSkinWindow(QStringLiteral("SetWnd"), QString::fromLatin1(kSkin), parent),
      dateFile_(UserDataRoot() / "updatetime.config"),
      downloadFolder_(UpdateDownloadFolder()) {
  setWindowFlag(Qt::Tool, true);
  setWindowTitle(QStringLiteral("SetWnd"));
  connect(&CLanguageSwitch::Instance(), &CLanguageSwitch::languageApplied, this, &CSetWnd::OnLanguageApplied);
}

// Stops the check and the ring timer before the window's members are destroyed.
CSetWnd::~CSetWnd() { StopThreads(); }

// Targets with a current version of 0 are dropped; the order of the rest fixes the row indices the
// check reports.
void CSetWnd::SetUpdateTargets(std::vector<UpdateTarget> targets) {
  targets_.clear();
  for (UpdateTarget& t : targets)
    if (t.currentVersion != 0) targets_.push_back(std::move(t));
}

void CSetWnd::InitWindow() {
  for (const char* name : {"closebtn", "maxbtn", "restorebtn", "minbtn", "menubtn", "laterbtn"})
    FindControl(QString::fromLatin1(name));
  list_ = FindControl(QStringLiteral("device_update_list_info"));
  languageList_ = FindControl<QComboBox>(QStringLiteral("Language_combox_info"));
  statusText_ = FindControl<QLabel>(QStringLiteral("Update_Status_text"));
  statusRing_ = FindControl(QStringLiteral("update_status_ring"));
  statusImage_ = FindControl<QLabel>(QStringLiteral("update_status_image"));
  updateButton_ = FindControl(QStringLiteral("update_fw_and_ap"));
  // Sizes are given at 96 DPI and scaled to the window's current DPI.
  resize(Scale(kWidth), Scale(kHeight));
  ShowUpdateButton(false);
  FillLanguageList();

  // Each tick adds 4 modulo 101, so the ring runs 0, 4, … 100, 3, 7 and never leaves the bar's
  // range.
  ringTimer_ = new QTimer(this);
  connect(ringTimer_, &QTimer::timeout, this, [this] {
    if (auto* ring = qobject_cast<QProgressBar*>(statusRing_.data())) ring->setValue((ring->value() + 4) % 101);
  });
  // Read before the check starts, so an up-to-date status has a date to show even before the first
  // answer.
  lastDate_ = QString::fromStdString(EnsureLastUpdateDate(dateFile_));
  StartCheck();
}

void CSetWnd::FillLanguageList() {
  auto* combo = qobject_cast<QComboBox*>(languageList_.data());
  if (!combo) return;
  // Blocked so that clearing and refilling the combo sends no selection of its own; the stored
  // index is restored only when it is still in range.
  QSignalBlocker block(combo);
  // The entries name themselves in their own language; they are not text ids.
  combo->setProperty("itemids", QVariant());
  combo->clear();
  for (const LanguageEntry& e : ReadLanguageConfig(LanguageConfigPath().toStdString())) combo->addItem(e.text);
  if (languageIndex_ >= 0 && languageIndex_ < combo->count()) combo->setCurrentIndex(languageIndex_);
}

void CSetWnd::StartCheck() {
  ShowStatus(kUpdateStatusChecking);
  answers_.clear();
  items_.clear();
  checkDone_ = false;
  // Each target gets an answer and a row at the same index. A row that cannot be built, or any row
  // when there is no list, is kept as nullptr so the indices still line up.
  for (size_t i = 0; i < targets_.size(); ++i) {
    const UpdateAnswer first = InitialUpdateAnswer(targets_[i], static_cast<int>(i));
    answers_.push_back(first);
    CSkinLoader loader;
    QWidget* built = list_ ? loader.Load(QString::fromLatin1(kItemLayout)) : nullptr;
    auto* item = qobject_cast<CUpdateInfoListItemUI*>(built);
    if (!item) {
      delete built;
      TraceF("update list item %zu not built", i);
      items_.push_back(nullptr);
      continue;
    }
    AddToContainer(list_, item);
    ConnectControls(item);
    CLanguage::Instance().ApplyTexts(item);
    item->SetName(ShownName(first.name));
    item->SetCurrentVersion(QString::fromStdString(first.currentVersionText));
    item->SetServerVersion(QString());
    item->SetState(first.state);
    item->SetTick(false);
    items_.push_back(item);
  }
  // The check runs on other threads, so each callback posts to the window's thread; the QPointer
  // lets an answer arriving after the window is deleted be dropped.
  QPointer<CSetWnd> self(this);
  check_.Start(
      targets_, server_, dateFile_, downloadFolder_,
      [self](size_t index, const UpdateAnswer& answer, const std::string& date) {
        // The window's own thread shows the answer; a window that is gone drops it.
        QMetaObject::invokeMethod(
            self.data(), [self, index, answer, date] {
              if (self) self->ShowItem(index, answer, QString::fromStdString(date));
            },
            Qt::QueuedConnection);
      },
      [self](int unreachable) {
        QMetaObject::invokeMethod(
            self.data(), [self, unreachable] {
              if (self) self->FinishCheck(unreachable);
            },
            Qt::QueuedConnection);
      });
}

// An index outside the list is ignored. answers_ is updated even for a row that was never built,
// and the download address is kept in the row's userdata property.
void CSetWnd::ShowItem(size_t index, const UpdateAnswer& answer, const QString& date) {
  if (index >= items_.size()) return;
  answers_[index] = answer;
  lastDate_ = date;
  CUpdateInfoListItemUI* item = items_[index];
  if (!item) return;
  item->setFixedHeight(Scale(kItemHeight));
  item->SetName(ShownName(answer.name));
  item->SetCurrentVersion(QString::fromStdString(answer.currentVersionText));
  item->SetServerVersion(answer.state == kUpdateUpToDate ? QString() : QString::fromStdString(answer.serverVersionText));
  item->SetState(answer.state);
  item->setProperty("userdata", QString::fromStdString(answer.downloadAddress));
  item->SetTick(false);
}

// Offered rows are ticked and enabled, all others unticked; the overall status comes from the
// states of the built rows plus the number of unreachable targets.
void CSetWnd::FinishCheck(int unreachable) {
  std::vector<int> states;
  bool offered = false;
  for (const auto& item : items_) {
    if (!item) continue;
    states.push_back(item->GetState());
    if (!IsOfferedState(item->GetState())) {
      item->SetTick(false);
      continue;
    }
    item->SetTick(true);
    item->EnableTick(true);
    item->setEnabled(true);
    offered = true;
  }
  if (offered) ShowUpdateButton(true);
  checkDone_ = true;
  ShowStatus(OverallUpdateStatus(states, unreachable));
}

void CSetWnd::ShowStatus(int status) {
  status_ = status;
  auto* label = qobject_cast<QLabel*>(statusText_.data());
  if (label) {
    // The up-to-date text is assembled here and its text id cleared, so OnLanguageApplied calls
    // ShowStatus again to rebuild it after a language switch.
    if (status == kUpdateStatusUpToDate) {
      // The date follows the language's text, so the text is put together here, not by id.
      label->setProperty("textid", QVariant());
      label->setText(CLanguage::Instance().Text(QString::fromLatin1(StatusTextId(status))) + lastDate_);
    } else if (status == kUpdateStatusUpdating) {
      SetTextId(label, QString::fromLatin1(UpdatingTextId(UpgraderReported())));
    } else {
      SetTextId(label, QString::fromLatin1(StatusTextId(status)));
    }
  }
  // Only while checking is the ring shown and advanced every 50 ms; otherwise the image shows done
  // for up to date and info for every other status.
  const bool checking = status == kUpdateStatusChecking;
  if (statusRing_) statusRing_->setVisible(checking);
  if (ringTimer_) {
    if (checking) ringTimer_->start(50);
    else ringTimer_->stop();
  }
  if (statusImage_) {
    statusImage_->setVisible(!checking);
    if (!checking)
      SetControlImage(statusImage_, status == kUpdateStatusUpToDate ? QStringLiteral("common/done.svg")
                                                                    : QStringLiteral("common/icon_info.svg"));
  }
}

void CSetWnd::ShowUpdateButton(bool shown) {
  if (!updateButton_) return;
  updateButton_->setEnabled(shown);
  updateButton_->setVisible(shown);
}

// The update button is shown while any built row is ticked.
void CSetWnd::OnTickChanged() {
  bool any = false;
  for (const auto& item : items_)
    if (item && item->GetTick()) any = true;
  ShowUpdateButton(any);
}

// Only rows needing an update are touched: ticked ones become DownloadWaiting and are left for the
// upgrader, the button is disabled, and the first page of the tab layout is shown again.
void CSetWnd::ConfirmUpdate() {
  bool waiting = false;
  for (const auto& item : items_) {
    if (!item) continue;
    const int s = item->GetState();
    if (s != kUpdateNeeded && s != kUpdateNeededOther) continue;
    if (item->GetTick()) {
      item->SetState(kUpdateDownloadWaiting);
      waiting = true;
    } else {
      item->SetTick(false);
    }
  }
  if (updateButton_) updateButton_->setEnabled(false);
  if (auto* tab = FindControl<QStackedWidget>(QStringLiteral("get_update_tab_layout"))) tab->setCurrentIndex(0);
  // The outside upgrader takes the waiting items from here and reports through UpgradeStatus.
  if (waiting) ShowStatus(kUpdateStatusUpdating);
}

// Relies on the state numbering: any ticked row numbered above DownloadWaiting and at most
// Updating means the upgrader has taken work.
bool CSetWnd::UpgraderReported() const {
  for (const auto& item : items_)
    if (item && item->GetTick() && item->GetState() > kUpdateDownloadWaiting && item->GetState() <= kUpdateUpdating)
      return true;
  return false;
}

CUpdateInfoListItemUI* CSetWnd::ItemBeingUpdated(size_t* index) const {
  // The first ticked item on its way through the update; the upgrader works through them in order.
  for (size_t i = 0; i < items_.size(); ++i) {
    CUpdateInfoListItemUI* item = items_[i];
    if (!item || !item->GetTick()) continue;
    const int s = item->GetState();
    if (s >= kUpdateDownloadWaiting && s <= kUpdateUpdating) {
      if (index) *index = i;
      return item;
    }
  }
  return nullptr;
}

// wParam 1 marks the row up to date at its server version and unticks it; the status becomes
// Available while another ticked row is not yet up to date. 2 and 3 mark the row failed. 4 moves a
// waiting row to Downloading, refreshes the Updating text once the upgrader has reported, and
// shows lParam as progress. Any other value is ignored.
void CSetWnd::OnUpgradeStatus(int wParam, int lParam) {
  size_t index = 0;
  CUpdateInfoListItemUI* item = ItemBeingUpdated(&index);
  if (!item) {
    TraceF("upgrade status %d/%d: no item is being updated", wParam, lParam);
    return;
  }
  switch (wParam) {
    case 1: {
      item->SetCurrentVersion(QString::fromStdString(answers_[index].serverVersionText));
      item->SetState(kUpdateUpToDate);
      item->SetTick(false);
      bool more = false;
      for (const auto& other : items_)
        if (other && other != item && other->GetTick() && other->GetState() != kUpdateUpToDate) more = true;
      ShowStatus(more ? kUpdateStatusAvailable : kUpdateStatusUpToDate);
      break;
    }
    case 2:
    case 3:
      item->SetState(kUpdateFailed);
      break;
    case 4:
      // The first progress report is the upgrader taking the item: its progress is shown from here.
      if (item->GetState() == kUpdateDownloadWaiting) {
        item->SetState(kUpdateDownloading);
        if (status_ == kUpdateStatusUpdating) ShowStatus(status_);
      }
      item->SetProgress(lParam);
      break;
    default:
      break;
  }
}

void CSetWnd::OnLanguageApplied(int index) {
  languageIndex_ = index;
  if (auto* combo = qobject_cast<QComboBox*>(languageList_.data())) {
    // Blocked so that setting the index does not send a new selection back through Notify.
    QSignalBlocker block(combo);
    if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
  }
  if (status_ == kUpdateStatusUpToDate) ShowStatus(status_);
  update();
  updateGeometry();
}

// Rows that were never built are not considered; one built row in a non-closable state keeps the
// window open.
bool CSetWnd::CanClose() const {
  for (const auto& item : items_)
    if (item && !IsClosableState(item->GetState())) return false;
  return true;
}

bool CSetWnd::RequestClose() {
  if (!CanClose()) {
    Trace("设置窗口：有项目正在更新，不能关闭");
    return false;
  }
  StopThreads();
  Close(0);
  return true;
}

void CSetWnd::StopThreads() {
  check_.Stop(std::chrono::milliseconds(500));
  if (ringTimer_) ringTimer_->stop();
}

void CSetWnd::SetWndDPI(int dpi) {
  // A DPI outside the accepted list is traced and replaced by 96 before scaling.
  if (!IsMessageDpi(dpi)) {
    Trace("SET_WND DPI SET ERROR");
    dpi = 96;
  }
  SetDPI(dpi);
  resize(Scale(kWidth), Scale(kHeight));
}

// Puts the window's right edge kAnchorRight scaled pixels inside the main window's right edge, and
// its top kAnchorTop below the main window's top.
void CSetWnd::PlaceBeside(const QWidget* mainWindow) {
  if (!mainWindow) return;
  const QRect g = mainWindow->frameGeometry();
  move(g.x() + g.width() - Scale(kAnchorRight) - width(), g.y() + Scale(kAnchorTop));
}

void CSetWnd::Notify(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  if (msg.sType == QStringLiteral("itemselect") && name == QStringLiteral("Language_combox_info")) {
    // A repeated or negative selection is ignored; the index is stored before the handler runs, so
    // a selection that loops back here is not handled twice.
    const int index = msg.wParam.toInt();
    if (index == languageIndex_ || index < 0) return;
    languageIndex_ = index;
    if (languageHandler_) languageHandler_(index);
    return;
  }
  if (msg.sType == QStringLiteral("selectchanged") && name == QStringLiteral("check_name_select")) {
    OnTickChanged();
    return;
  }
  if (msg.sType != QStringLiteral("click")) return;
  if (name == QStringLiteral("closebtn") || name == QStringLiteral("laterbtn")) {
    RequestClose();
  } else if (name == QStringLiteral("update_fw_and_ap")) {
    if (auto* tab = FindControl<QStackedWidget>(QStringLiteral("get_update_tab_layout"))) tab->setCurrentIndex(1);
  } else if (name == QStringLiteral("update_OK_btn")) {
    ConfirmUpdate();
  } else if (name == QStringLiteral("set_in_update_wnd_btn")) {
    if (QWidget* tip = FindControl(QStringLiteral("update_tishi_layout"))) tip->hide();
    resize(Scale(kWidth), Scale(kHeight));
  } else if (name == QStringLiteral("minbtn") || name == QStringLiteral("maxbtn") ||
             name == QStringLiteral("restorebtn")) {
    // The base class minimises, maximises or restores first; only then is it known which of maxbtn
    // and restorebtn to show.
    CSkinWindow::Notify(msg);
    const bool maximised = isMaximized();
    if (QWidget* b = FindControl(QStringLiteral("maxbtn"))) b->setVisible(!maximised);
    if (QWidget* b = FindControl(QStringLiteral("restorebtn"))) b->setVisible(maximised);
  }
  // "menubtn" and "homepage_btn" have no action.
}

void CSetWnd::closeEvent(QCloseEvent* event) {
  // The window system's close always ends the window, busy items or not.
  StopThreads();
  CSkinWindow::closeEvent(event);
}

}  // namespace kalven

/*
 * Scales built skins to a DPI and hosts them in a frameless window. Each widget's first geometry,
 * size limits, font size and layout margins are kept as dynamic properties, so each scaling starts
 * from those values. A filter on the application catches widgets added to a scaled window later
 * and scales them once the event loop runs. CSkinWindow builds its skin in Create, routes control
 * notifications to Notify, keeps one reusable timer per id, and runs a nested event loop for
 * ShowModal. Close, closeEvent and the destructor all end that loop.
 */
#include "shell/skin_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QAbstractSlider>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <vector>

#include "platform/trace.h"
#include "shell/skin_loader.h"
#include "shell/language.h"

namespace kalven {

namespace {
// The presence of kBaseGeometry marks a widget whose base values are recorded, and ScalePending
// uses it to skip widgets that are already scaled.
const char* const kBaseGeometry = "_kalven_base_geometry";
const char* const kBaseMin = "_kalven_base_min";
const char* const kBaseMax = "_kalven_base_max";
const char* const kBaseFont = "_kalven_base_font";
const char* const kBaseMargins = "_kalven_base_margins";

void ScaleLayout(QLayout* layout, double f) {
  if (!layout) return;
  // The stored list is left, top, right, bottom, spacing. A negative spacing is left alone; for
  // example, a margin of 5 at factor 1.5 becomes qRound(7.5) = 8.
  QVariant base = layout->property(kBaseMargins);
  if (!base.isValid()) {
    const QMargins m = layout->contentsMargins();
    base = QVariantList{m.left(), m.top(), m.right(), m.bottom(), layout->spacing()};
    layout->setProperty(kBaseMargins, base);
  }
  const QVariantList v = base.toList();
  layout->setContentsMargins(qRound(v[0].toInt() * f), qRound(v[1].toInt() * f), qRound(v[2].toInt() * f),
                             qRound(v[3].toInt() * f));
  if (v[4].toInt() >= 0) layout->setSpacing(qRound(v[4].toInt() * f));
}

QSize ScaleSize(QSize s, double f) {
  // QWIDGETSIZE_MAX stays unbounded instead of being multiplied past the limit.
  auto one = [f](int x) { return x >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : qRound(x * f); };
  return QSize(one(s.width()), one(s.height()));
}

void ScaleOne(QWidget* w, double f, bool isRoot) {
  if (!w->property(kBaseGeometry).isValid()) {
    w->setProperty(kBaseGeometry, w->geometry());
    w->setProperty(kBaseMin, w->minimumSize());
    w->setProperty(kBaseMax, w->maximumSize());
    // The sign records the unit: a 12 px font is stored as -12 and becomes setPixelSize(24) at
    // factor 2, while a positive value is a point size.
    w->setProperty(kBaseFont, w->font().pixelSize() > 0 ? -w->font().pixelSize() : w->font().pointSizeF());
  }
  w->setMinimumSize(ScaleSize(w->property(kBaseMin).toSize(), f));
  w->setMaximumSize(ScaleSize(w->property(kBaseMax).toSize(), f));
  const QRect g = w->property(kBaseGeometry).toRect();
  QWidget* parent = w->parentWidget();
  // Widgets placed by their parent's layout get only their size limits scaled; the layout
  // positions them.
  const bool inLayout = parent && parent->layout() && parent->layout()->indexOf(w) >= 0;
  if (!inLayout) {
    // Edges are scaled rather than sizes, so controls that touch still touch and never overlap.
    const int x = qRound(g.x() * f), y = qRound(g.y() * f);
    // The root keeps its position and only its size scales. For example, at 1.5 a control at x 3,
    // width 5 gets edges qRound(4.5) = 5 and qRound(12) = 12, so width 7, and a neighbour starting
    // at x 8 starts at 12.
    const QRect scaled(isRoot ? g.topLeft() : QPoint(x, y),
                       QSize(qRound((g.x() + g.width()) * f) - x, qRound((g.y() + g.height()) * f) - y));
    w->setGeometry(scaled);
  }
  // Only fonts the skin set explicitly are scaled; inherited ones follow their parent.
  if (w->testAttribute(Qt::WA_SetFont)) {
    QFont font = w->font();
    const double base = w->property(kBaseFont).toDouble();
    if (base < 0) font.setPixelSize(qRound(-base * f));
    else if (base > 0) font.setPointSizeF(base * f);
    w->setFont(font);
  }
  ScaleLayout(w->layout(), f);
}

void ScaleTree(QWidget* top, double f, bool isRoot) {
  ScaleOne(top, f, isRoot);
  // findChildren is recursive, so every descendant is scaled, except widgets that are windows of
  // their own.
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isWindow()) ScaleOne(w, f, false);
  }
}

// Pages, device tabs and list rows are built after the window chose its scale; each is
// scaled once it joined a scaled window. The scaling waits for the event loop: a child is
// announced from its base constructor, before its own class or geometry exist.
class CLateScale : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Installed on qApp, the filter sees every ChildAdded in the application; it only records
    // widgets and never consumes the event.
    if (event->type() != QEvent::ChildAdded || !watched->isWidgetType()) return false;
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (!child || !child->isWidgetType() || !qobject_cast<CSkinWindow*>(static_cast<QWidget*>(watched)->window()))
      return false;
    pending_.push_back(static_cast<QWidget*>(child));
    if (!queued_) {
      queued_ = true;
      // A single queued call drains everything gathered since the last one.
      QMetaObject::invokeMethod(this, [this] { ScalePending(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void ScalePending() {
    queued_ = false;
    // The list is moved out first, so widgets added while scaling start a new batch; QPointer
    // drops widgets deleted in the meantime.
    const std::vector<QPointer<QWidget>> added = std::move(pending_);
    pending_.clear();
    for (const QPointer<QWidget>& w : added) {
      // A descendant queued along with its ancestor is skipped here once the ancestor's ScaleTree
      // has recorded its base values. If it comes first, it is scaled alone and the ancestor then
      // rescales it from its base, so scaling never compounds.
      if (!w || w->isWindow() || w->property(kBaseGeometry).isValid()) continue;
      auto* window = qobject_cast<CSkinWindow*>(w->window());
      // Windows at 96 DPI, and windows whose Create has not built a root yet, are not scaled.
      if (!window || window->GetDPI() == 96 || !window->Root()) continue;
      ScaleTree(w, window->GetDPI() / 96.0, false);
    }
  }

  std::vector<QPointer<QWidget>> pending_;
  bool queued_ = false;
};

void WatchLateChildren() {
  static CLateScale* filter = nullptr;
  // The filter is installed once per process and owned by qApp; before a QApplication exists the
  // call does nothing.
  if (filter || !qApp) return;
  filter = new CLateScale;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}
}  // namespace

bool IsSupportedDpi(int dpi) { return dpi == 96 || dpi == 144 || dpi == 192; }

QRect SkinGeometry(const QWidget* w) {
  if (!w) return {};
  const QVariant base = w->property(kBaseGeometry);
  return base.isValid() ? base.toRect() : w->geometry();
}

void ApplyDpiScale(QWidget* root, int dpi) {
  if (!root) return;
  ScaleTree(root, dpi / 96.0, true);
}

QString LoadSkinStyleSheet(const QString& file, double scale) {
  QByteArray bytes;
  QString why;
  // When the file cannot be read, the failure is traced and the window gets an empty style sheet.
  if (!ReadSkinFile(file, &bytes, &why)) {
    TraceF("skin style sheet not read: %s", qUtf8Printable(why));
    return {};
  }
  QString qss = QString::fromUtf8(bytes);
  // Style sheets resolve url() against the process's working folder, not the skin's.
  static const QRegularExpression url(QStringLiteral("url\\((['\"]?)(?![a-zA-Z]+:|/)([^)'\"]+)\\1\\)"));
  qss.replace(url, QStringLiteral("url(\"") + SkinFolder() + QStringLiteral("/\\2\")"));
  if (scale != 1.0) {
    static const QRegularExpression px(QStringLiteral("(\\d+)px"));
    QString out;
    qsizetype last = 0;
    for (auto it = px.globalMatch(qss); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      out += qss.mid(last, m.capturedStart() - last);
      // For example, "1px" at scale 1.5 becomes qRound(1.5) = "2px".
      out += QString::number(qRound(m.captured(1).toInt() * scale)) + QStringLiteral("px");
      last = m.capturedEnd();
    }
    out += qss.mid(last);
    qss = out;
  }
  return qss;
}

CSkinWindow::CSkinWindow(const QString& windowClassName, const QString& skinFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), className_(windowClassName), skinFile_(skinFile) {
  setObjectName(windowClassName);
}

CSkinWindow::~CSkinWindow() {
  // If the window is destroyed while modal, this lets ShowModal's exec return.
  if (modalLoop_) modalLoop_->exit(modalResult_);
  // Children losing focus while they are torn down must not reach a half-destroyed window.
  if (root_) {
    if (auto* router = root_->findChild<CNotifyRouter*>(QString(), Qt::FindDirectChildrenOnly)) router->SetSink({});
  }
}

QWidget* CSkinWindow::CreateControl(const QString& tag, QWidget* parent) {
  (void)tag;
  (void)parent;
  return nullptr;
}

bool CSkinWindow::Create() {
  // The loader asks CreateControl first for each tag; the base class returns nullptr for every
  // tag.
  CSkinLoader loader([this](const QString& tag, QWidget* parent) { return CreateControl(tag, parent); });
  QWidget* root = loader.Load(skinFile_, this);
  if (!root) return false;
  root_ = root;
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(root);
  const QSize skinSize = root->size();
  // The unscaled skin size is kept so that SetDPI resizes from it. Because scaling needs root_,
  // SetDPI takes effect only after Create.
  baseSize_ = skinSize;
  resize(skinSize);
  const QString title = root->windowTitle();
  if (!title.isEmpty()) setWindowTitle(title);
  setStyleSheet(LoadSkinStyleSheet());
  AttachNotifications(root, [this](const TNotifyUI& msg) { Notify(msg); });
  CLanguage::Instance().ApplyTexts(this);
  InitWindow();
  SendNotify(root, QStringLiteral("windowinit"));
  return true;
}

void CSkinWindow::Notify(const TNotifyUI& msg) {
  // Title-bar buttons every skinned window shares.
  if (msg.sType != QStringLiteral("click")) return;
  const QString name = msg.SenderName();
  if (name == QStringLiteral("closebtn")) Close(0);
  else if (name == QStringLiteral("minbtn")) showMinimized();
  else if (name == QStringLiteral("maxbtn")) showMaximized();
  else if (name == QStringLiteral("restorebtn")) showNormal();
}

void CSkinWindow::SendNotify(QWidget* sender, const QString& type, const QVariant& wParam, const QVariant& lParam) {
  Notify(TNotifyUI{type, sender, wParam, lParam});
}

void CSkinWindow::SetTimer(int id, int ms, bool singleShot) {
  // One timer per id is created on first use and reused; each call restarts it with the new
  // interval and mode.
  QTimer*& t = timers_[id];
  if (!t) {
    t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  t->setSingleShot(singleShot);
  t->start(ms);
}

void CSkinWindow::KillTimer(int id) {
  auto it = timers_.find(id);
  // Unknown ids are ignored, and a stopped timer is kept for the next SetTimer.
  if (it != timers_.end()) it->second->stop();
}

bool CSkinWindow::IsTimerActive(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

void CSkinWindow::SetDPI(int dpi) {
  if (!IsSupportedDpi(dpi)) {
    TraceF("%s: DPI %d not supported, 96 used", qUtf8Printable(className_), dpi);
    dpi = 96;
  }
  dpi_ = dpi;
  if (!root_) return;
  // The late-child watcher is needed only when scaling, so it is installed only then.
  if (dpi != 96) WatchLateChildren();
  ApplyDpiScale(root_, dpi);
  setStyleSheet(LoadSkinStyleSheet(QStringLiteral("style.qss"), dpi / 96.0));
  // For example, a 400x300 skin at 144 DPI becomes 600x450.
  if (baseSize_.isValid()) resize(baseSize_ * dpi / 96);
}

void CSkinWindow::CenterWindow() {
  QScreen* screen = this->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The window is centred on the available area of the screen it is on, not over any parent.
  move(area.center() - QPoint(width() / 2, height() / 2));
}

int CSkinWindow::ShowModal() {
  QEventLoop loop;
  modalLoop_ = &loop;
  // The result starts at 0, so a loop ended by closeEvent without a Close returns 0.
  modalResult_ = 0;
  setWindowModality(Qt::ApplicationModal);
  show();
  const int result = loop.exec();
  modalLoop_ = nullptr;
  return result;
}

void CSkinWindow::Close(int result) {
  modalResult_ = result;
  hide();
  if (modalLoop_) modalLoop_->exit(result);
  // The order matters: the result is set, the window hidden and the loop told to exit before
  // OnFinalMessage. OnFinalMessage runs on every Close, modal or not.
  OnFinalMessage();
}

void CSkinWindow::mousePressEvent(QMouseEvent* event) {
  // The skin's "caption" height is the band that moves the frameless window.
  const int caption = root_ ? Scale(root_->property("caption").toInt()) : 0;
  if (event->button() == Qt::LeftButton && event->position().y() < caption && windowHandle()) {
    windowHandle()->startSystemMove();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CSkinWindow::OnEscape() {
  // A window that is not modal ignores Escape.
  if (modalLoop_) Close(0);
}

void CSkinWindow::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier goes on to QWidget's handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    OnEscape();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CSkinWindow::closeEvent(QCloseEvent* event) {
  // A window closed by the system ends the modal loop with the last result Close set.
  if (modalLoop_) modalLoop_->exit(modalResult_);
  QWidget::closeEvent(event);
}

}  // namespace kalven

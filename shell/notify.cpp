/*
 * Turns Qt signals of skin controls into TNotifyUI records for a window's sink.
 * AttachNotifications puts a CNotifyRouter under the root widget, or reuses the one already there.
 * ConnectControls then connects each widget below root once, by its type, and marks it with a
 * dynamic property. Every connected signal calls SendNotify, which climbs the parent widgets to
 * the nearest router and hands the record to that router's sink. The router also owns the window's
 * shared focus watcher and its window-level button groups, while layout-level groups live under
 * their scope widget.
 */
#include "shell/notify.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/trace.h"

namespace kalven {
namespace {

// Dynamic property set on each handled control, so repeated ConnectControls passes never connect
// it twice.
const char* const kConnectedMark = "_kalven_notify_connected";

// Turns a lost focus into "killfocus" for the editable controls it watches.
class CFocusWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      if (auto* w = qobject_cast<QWidget*>(watched)) SendNotify(w, QStringLiteral("killfocus"));
    }
    // Returning false lets the focus-out event still reach the control.
    return false;
  }
};

CNotifyRouter* RouterOf(QWidget* w) {
  // Only direct children are searched, so a window finds its own router and not the router of a
  // nested window.
  return w ? w->findChild<CNotifyRouter*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The widget a skin group belongs to: the nearest layout root above the button, else the
// window's root.
QObject* GroupScopeOf(QWidget* button, CNotifyRouter* router) {
  for (QWidget* w = button->parentWidget(); w; w = w->parentWidget()) {
    if (w->property(kGroupScopeProperty).toBool()) return w;
  }
  // The router's parent is the root widget it was created on.
  return router->parent();
}

QButtonGroup* LayoutGroup(QObject* scope, const QString& name) {
  const QString key = QStringLiteral("_kalven_group:") + name;
  // Groups are found by object name among the scope's direct children. Two scopes that each use a
  // "mode" group get two separate QButtonGroups, and one scope reuses its group.
  if (auto* g = scope->findChild<QButtonGroup*>(key, Qt::FindDirectChildrenOnly)) return g;
  auto* g = new QButtonGroup(scope);
  g->setObjectName(key);
  g->setExclusive(true);
  return g;
}

// While the program shows a choice it blocks the option it checks; the exclusive group then
// unchecks the others, which must stay as quiet as the one the program set.
bool ExclusivePeerBlocked(const QAbstractButton* b) {
  if (QButtonGroup* g = b->group()) {
    // Suppose the program checks A under a blocker. The group unchecks B, whose toggled fires
    // unblocked, but A is blocked, so B's selectchanged is dropped.
    if (g->signalsBlocked()) return true;
    const QList<QAbstractButton*> peers = g->buttons();
    return std::any_of(peers.begin(), peers.end(), [](const QAbstractButton* p) { return p->signalsBlocked(); });
  }
  // Buttons without a group exclude one another through autoExclusive among siblings of one
  // parent, so those siblings are checked instead.
  if (!b->autoExclusive() || !b->parentWidget()) return false;
  for (const QAbstractButton* p : b->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    if (p->autoExclusive() && !p->group() && p->signalsBlocked()) return true;
  }
  return false;
}

void ConnectOne(QWidget* w, QObject* focus, CNotifyRouter* groups) {
  if (w->property(kConnectedMark).toBool()) return;
  // Custom controls raise their own notifications and opt out of the generic mapping.
  if (w->property("_kalven_own_notify").toBool()) {
    // The mark is set here as well, so later passes skip the control at once.
    w->setProperty(kConnectedMark, true);
    return;
  }
  w->setProperty(kConnectedMark, true);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    // A checkable button sends both "click" and "selectchanged" for one user click.
    QObject::connect(b, &QAbstractButton::clicked, b, [b] { SendNotify(b, QStringLiteral("click")); });
    if (b->isCheckable()) {
      QObject::connect(b, &QAbstractButton::toggled, b, [b](bool on) {
        if (!ExclusivePeerBlocked(b)) SendNotify(b, QStringLiteral("selectchanged"), on ? 1 : 0);
      });
    }
    const QString group = b->property("group").toString();
    // Buttons that are not checkable ignore the group property.
    if (!group.isEmpty() && b->isCheckable()) {
      QButtonGroup* g = b->property(kWindowGroupProperty).toBool() ? groups->Group(group)
                                                                    : LayoutGroup(GroupScopeOf(b, groups), group);
      g->addButton(b);
    }
    return;
  }
  if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
    QObject::connect(s, &QAbstractSlider::sliderReleased, s,
                     [s] { SendNotify(s, QStringLiteral("valuechanged"), s->value()); });
    // A user's step, page, wheel or drag triggers an action just before the value follows;
    // a value set by the program or clamped by a new range comes without one.
    auto userMove = std::make_shared<bool>(false);
    // actionTriggered comes with the new sliderPosition while value is still the old one. With
    // value 10 and a page step of 10, the position becomes 20, which differs from 10, so the next
    // valueChanged is reported. A step at the maximum leaves both equal, and nothing follows.
    QObject::connect(s, &QAbstractSlider::actionTriggered, s,
                     [s, userMove](int) { *userMove = s->sliderPosition() != s->value(); });
    QObject::connect(s, &QAbstractSlider::valueChanged, s, [s, userMove](int v) {
      if (!*userMove) return;
      *userMove = false;
      // The flag is cleared first so one action reports one value. While the handle is held the
      // value goes out as "movevaluechanged", and the release adds a final "valuechanged".
      SendNotify(s, s->isSliderDown() ? QStringLiteral("movevaluechanged") : QStringLiteral("valuechanged"), v);
    });
    return;
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    // activated is emitted only for user choices, so an index set by the program sends nothing.
    QObject::connect(c, &QComboBox::activated, c,
                     [c](int index) { SendNotify(c, QStringLiteral("itemselect"), index); });
    if (c->isEditable()) c->installEventFilter(focus);
    return;
  }
  if (auto* l = qobject_cast<QListWidget*>(w)) {
    QObject::connect(l, &QListWidget::currentRowChanged, l,
                     [l](int row) { SendNotify(l, QStringLiteral("itemselect"), row); });
    QObject::connect(l, &QListWidget::itemClicked, l,
                     [l](QListWidgetItem* item) { SendNotify(l, QStringLiteral("itemclick"), l->row(item)); });
    return;
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // textEdited, unlike textChanged, is not emitted for text set by the program.
    QObject::connect(e, &QLineEdit::textEdited, e, [e] { SendNotify(e, QStringLiteral("textchanged")); });
    QObject::connect(e, &QLineEdit::returnPressed, e, [e] { SendNotify(e, QStringLiteral("return")); });
    e->installEventFilter(focus);
    return;
  }
  if (auto* t = qobject_cast<QTextEdit*>(w)) {
    QObject::connect(t, &QTextEdit::textChanged, t, [t] { SendNotify(t, QStringLiteral("textchanged")); });
    t->installEventFilter(focus);
    return;
  }
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    QObject::connect(p, &QPlainTextEdit::textChanged, p, [p] { SendNotify(p, QStringLiteral("textchanged")); });
    p->installEventFilter(focus);
  }
}

}  // namespace

// As a QObject child of root, the router is destroyed together with the window.
CNotifyRouter::CNotifyRouter(QWidget* root, NotifySink sink) : QObject(root), sink_(std::move(sink)) {
  setObjectName(QStringLiteral("_kalven_notify_router"));
  // The watcher is a child of the router, so all editors of one window share a single filter that
  // is destroyed with the router.
  focusWatcher_ = new CFocusWatcher(this);
}

QButtonGroup* CNotifyRouter::Group(const QString& name) {
  auto it = groups_.find(name);
  if (it != groups_.end()) return it->second;
  auto* g = new QButtonGroup(this);
  g->setExclusive(true);
  // Window-level groups are children of the router, so buttons from separate layouts in one window
  // can join the same group by name.
  groups_.emplace(name, g);
  return g;
}

void CNotifyRouter::Dispatch(const TNotifyUI& msg) const {
  // Without a sink the notification is dropped.
  if (sink_) sink_(msg);
}

bool SendNotify(QWidget* sender, const QString& type, const QVariant& wParam, const QVariant& lParam) {
  if (!sender) return false;
  // The walk starts at the sender itself, so a router on that widget counts. The first router
  // upward wins, which keeps the notifications of nested windows separate.
  for (QWidget* w = sender; w; w = w->parentWidget()) {
    if (CNotifyRouter* router = RouterOf(w)) {
      // pSender is a QPointer, so a sink that keeps the record sees null once the sender is
      // destroyed.
      router->Dispatch(TNotifyUI{type, sender, wParam, lParam});
      return true;
    }
  }
  return false;
}

void ConnectControls(QWidget* root) {
  CNotifyRouter* router = nullptr;
  // The search covers root and its ancestors, so a sub-layout added later can be connected through
  // the window's router.
  for (QWidget* w = root; w && !router; w = w->parentWidget()) router = RouterOf(w);
  if (!router) {
    TraceF("ConnectControls: no notification router above \"%s\"", qUtf8Printable(root->objectName()));
    return;
  }
  ConnectOne(root, router->FocusWatcher(), router);
  for (QWidget* w : root->findChildren<QWidget*>()) ConnectOne(w, router->FocusWatcher(), router);
}

CNotifyRouter* AttachNotifications(QWidget* root, NotifySink sink) {
  CNotifyRouter* router = RouterOf(root);
  // An existing router only gets the new sink, because RouterOf would find just one of two
  // routers.
  if (router) {
    router->SetSink(std::move(sink));
  } else {
    router = new CNotifyRouter(root, std::move(sink));
  }
  ConnectControls(root);
  return router;
}

}  // namespace kalven

#pragma once
// The notification record every window receives, and the one adapter that turns Qt signals
// of skin controls into it. Custom controls raise their own types through SendNotify.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>

class QButtonGroup;

namespace kalven {

// The skin loader marks the root widget of every layout file it builds. A skin "group"
// belongs to the nearest marked ancestor of its buttons, so two pages (or two copies of a
// sub-layout) that use the same group name stay independent.
inline constexpr char kGroupScopeProperty[] = "_kalven_group_scope";
// A button with this property set joins its group at window level instead: the device
// selector's options are each built from a layout of their own yet exclude one another.
inline constexpr char kWindowGroupProperty[] = "_kalven_window_group";

struct TNotifyUI {
  QString sType;
  QPointer<QWidget> pSender;
  QVariant wParam;
  QVariant lParam;

  QString SenderName() const { return pSender ? pSender->objectName() : QString(); }
};

using NotifySink = std::function<void(const TNotifyUI&)>;

// Sits as a child object of a window's root widget and hands notifications to the window.
class CNotifyRouter : public QObject {
  Q_OBJECT
 public:
  CNotifyRouter(QWidget* root, NotifySink sink);
  void Dispatch(const TNotifyUI& msg) const;
  void SetSink(NotifySink sink) { sink_ = std::move(sink); }
  QObject* FocusWatcher() const { return focusWatcher_; }
  // Exclusive window-level button group of that name.
  QButtonGroup* Group(const QString& name);

 private:
  NotifySink sink_;
  QObject* focusWatcher_ = nullptr;
  std::map<QString, QButtonGroup*> groups_;
};

// Delivers a notification to the nearest enclosing window that has a router. Returns false
// when the control lives in no routed window (the notification is then dropped).
bool SendNotify(QWidget* sender, const QString& type, const QVariant& wParam = {},
                const QVariant& lParam = {});

// Installs a router on root and connects every control below it (present now) to it:
// clicked → "click", check toggle → "selectchanged", slider released → "valuechanged",
// slider moving → "movevaluechanged", combo or list choice → "itemselect", list click →
// "itemclick", text edited → "textchanged", focus lost → "killfocus". Buttons with a
// dynamic "group" property become exclusive within their group (see kGroupScopeProperty).
// Controls added later are connected by calling ConnectControls again (each control is
// connected once).
//
// Only what the user does is reported. Showing a value does it under a QSignalBlocker on the
// control, and that silences everything the change sets off: the other options of its
// exclusive group unchecking, and slider values moved by a range or by the program.
CNotifyRouter* AttachNotifications(QWidget* root, NotifySink sink);
void ConnectControls(QWidget* root);

}  // namespace kalven

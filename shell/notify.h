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
  // Exclusive button group for the skin's "group" attribute, one set per window.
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
// dynamic "group" property become exclusive within their group. Controls added later are
// connected by calling ConnectControls again (each control is connected once).
CNotifyRouter* AttachNotifications(QWidget* root, NotifySink sink);
void ConnectControls(QWidget* root);

}  // namespace kalven

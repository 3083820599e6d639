/*
 * Builds and runs the skinned message and about windows. A message window is created, filled
 * through SetTitle, SetText, SetMessageDPI and SetButtonsMode, and centred. ShowMessageBox then
 * runs it modally and deletes it when the loop returns, while ShowMessageWindow shows it and lets
 * it delete itself on its final message. Notify turns the confirm button into result 1 and cancel
 * or close into 0. FormatText expands only integer conversions against a value list, and an
 * optional process-wide hook is posted to run on each message window once the event loop reaches
 * it.
 */
#include "shell/dialogs/msg_wnd.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>

#include <memory>

#include "platform/trace.h"
#include "shell/skin_loader.h"
#include "shell/language.h"

#ifndef KALVEN_VERSION_TEXT
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

namespace kalven {

namespace {

// A function-local static, so SetMessageBoxHook and both show functions share the one hook from
// its first use on.
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

// The skin file a resource id of "res.xml" names; `fallback` when the index lacks it.
QString SkinFileOfResource(const QString& id, const QString& fallback) {
  // Scans res.xml for the first File element whose id matches and whose path is non-empty; an
  // unreadable index, a parse error or no match all trace and give the fallback.
  QByteArray bytes;
  if (ReadSkinFile(QStringLiteral("res.xml"), &bytes)) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd() && !xml.hasError()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == QStringLiteral("File") &&
          xml.attributes().value(QStringLiteral("id")) == id) {
        const QString path = xml.attributes().value(QStringLiteral("path")).toString();
        if (!path.isEmpty()) return path;
      }
    }
  }
  TraceF("res.xml names no skin file for %s, %s used", qUtf8Printable(id), qUtf8Printable(fallback));
  return fallback;
}

bool IsMessageDpi(int dpi) {
  for (int allowed : {48, 72, 96, 120, 144, 168, 192})
    if (dpi == allowed) return true;
  return false;
}

void ShowPlainText(QLabel* label, const QString& text) {
  if (!label) return;
  // A plain text must not be replaced by the language's text of a former id.
  label->setProperty("textid", QString());
  label->setText(text);
}

}  // namespace

CMsgWnd::CMsgWnd(QWidget* parent)
    : CSkinWindow(QStringLiteral("MsgWnd"), SkinFileOfResource(QStringLiteral("XML_MSG"), QStringLiteral("XML/msgwnd.ui")),
                  parent) {
  setWindowFlag(Qt::Tool, true);
}

void CMsgWnd::InitWindow() {
  closeButton_ = FindControl(QStringLiteral("closebtn"));
  // The root's size before any DPI scaling; SetMessageDPI resizes from it, so calling it twice
  // does not compound the window size.
  if (Root()) baseSize_ = Root()->size();
}

void CMsgWnd::SetTitle(const QString& title) {
  if (title.isEmpty()) return;
  ShowPlainText(FindControl<QLabel>(QStringLiteral("MessageTitle")), title);
}

void CMsgWnd::SetText(const QString& text, bool isTextId) {
  if (text.isEmpty()) return;
  auto* label = FindControl<QLabel>(QStringLiteral("MessageText"));
  if (!label) return;
  if (isTextId) SetTextId(label, text);
  else ShowPlainText(label, text);
}

void CMsgWnd::SetButtonsMode(int mode) {
  QWidget* confirm = FindControl(QStringLiteral("confirm_btn"));
  QWidget* cancel = FindControl(QStringLiteral("cancel_btn"));
  // Any other mode changes no button and leaves the skin's own visibility.
  if (mode == kMsgConfirmOnly) {
    if (cancel) cancel->setVisible(false);
    if (confirm) confirm->setVisible(true);
  } else if (mode == kMsgConfirmCancel) {
    if (cancel) cancel->setVisible(true);
    if (confirm) confirm->setVisible(true);
  }
}

void CMsgWnd::SetMessageDPI(int dpi) {
  if (!IsMessageDpi(dpi)) {
    Trace("MSG_WND DPI SET ERROR");
    dpi = 96;
  }
  dpi_ = dpi;
  if (!Root()) return;
  ApplyDpiScale(Root(), dpi);
  // The style sheet is reloaded with the scale factor, 1.5 for dpi 144.
  setStyleSheet(LoadSkinStyleSheet(QStringLiteral("style.qss"), dpi / 96.0));
  // Example: a 400x300 base at dpi 144 becomes 400*144/96 by 300*144/96, that is 600x450.
  if (baseSize_.isValid()) resize(baseSize_ * dpi / 96);
}

void CMsgWnd::Notify(const TNotifyUI& msg) {
  // Confirm closes with 1; cancel and the title bar's close button both close with 0, which
  // ShowMessageBox returns; every other notification goes to the base window.
  if (msg.sType == QStringLiteral("click")) {
    const QString name = msg.SenderName();
    if (name == QStringLiteral("confirm_btn")) {
      Close(1);
      return;
    }
    if (name == QStringLiteral("cancel_btn") || name == QStringLiteral("closebtn")) {
      Close(0);
      return;
    }
  }
  CSkinWindow::Notify(msg);
}

void CMsgWnd::OnFinalMessage() {
  // Only windows marked by SetAutoDelete, as ShowMessageWindow's are, delete themselves;
  // deleteLater waits until the current event handling has finished.
  if (autoDelete_) deleteLater();
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int ShowMessageBox(QWidget* parent, const QString& title, const QString& text, int dpi, bool textIsId,
                   int buttonsMode) {
  // The window lives for this call only; a parent that goes first takes it along.
  QPointer<CMsgWnd> window = new CMsgWnd(parent);
  // A window whose skin did not build is deleted at once and answers 0, the same as a cancel.
  if (!window->Create()) {
    Warn("message window skin could not be built; the message is not shown");
    delete window.data();
    return 0;
  }
  window->SetTitle(title);
  window->SetText(text, textIsId);
  window->SetMessageDPI(dpi);
  window->SetButtonsMode(buttonsMode);
  window->CenterWindow();
  // The hook is copied and posted with the window as context, so it runs once the modal loop is
  // running, is dropped if the window is gone, and a hook set meanwhile does not reach this
  // window.
  if (Hook()) {
    MessageBoxHook hook = Hook();
    QTimer::singleShot(0, window.data(), [window, hook] {
      if (window) hook(*window);
    });
  }
  const int result = window->ShowModal();
  // If the parent took the window along during the loop the pointer is null here, and deleting
  // null does nothing.
  delete window.data();
  return result;
}

CMsgWnd* ShowMessageWindow(QWidget* parent, const QString& title, const QString& text, int dpi, bool textIsId,
                           int buttonsMode) {
  auto* window = new CMsgWnd(parent);
  if (!window->Create()) {
    Trace("message window skin could not be built; the message is not shown");
    delete window;
    return nullptr;
  }
  window->SetTitle(title);
  window->SetText(text, textIsId);
  window->SetMessageDPI(dpi);
  window->SetButtonsMode(buttonsMode);
  // With the non-modal show, the returned pointer stops being valid once the user closes the
  // window.
  window->SetAutoDelete(true);
  window->setWindowModality(Qt::NonModal);
  window->CenterWindow();
  window->show();
  if (Hook()) {
    MessageBoxHook hook = Hook();
    QPointer<CMsgWnd> shown = window;
    QTimer::singleShot(0, window, [shown, hook] {
      if (shown) hook(*shown);
    });
  }
  return window;
}

QString FormatText(const QString& format, std::initializer_list<long long> values) {
  QString out;
  auto next = values.begin();
  // Walks the format once and consumes values left to right. Example: "%d of %ld%%" with {3, 10}
  // gives "3 of 10%".
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    // A lone '%' at the very end of the format is copied as written.
    if (c != QLatin1Char('%') || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    int longs = 0;
    // At most two 'l' are skipped, so "%llld" meets a third 'l' as its conversion and is copied as
    // written.
    while (j < format.size() && format[j] == QLatin1Char('l') && longs < 2) {
      ++j;
      ++longs;
    }
    const QChar conv = j < format.size() ? format[j] : QChar();
    const bool integer = conv == QLatin1Char('d') || conv == QLatin1Char('i') || conv == QLatin1Char('u') ||
                         conv == QLatin1Char('x') || conv == QLatin1Char('X');
    // A non-integer conversion such as "%s", or one after the last value, copies only the '%'; the
    // characters after it are then copied as ordinary text, so it appears unchanged.
    if (!integer || next == values.end()) {
      out += c;
      continue;
    }
    const long long v = *next++;
    // Hex takes the value's 64-bit unsigned form, so -1 with %x gives "ffffffffffffffff".
    if (conv == QLatin1Char('x')) out += QString::number(static_cast<qulonglong>(v), 16);
    else if (conv == QLatin1Char('X')) out += QString::number(static_cast<qulonglong>(v), 16).toUpper();
    else out += QString::number(v);
    // Moves to the conversion letter; the loop's increment then steps past it.
    i = j;
  }
  return out;
}

QString FormatLanguageText(const QString& id, std::initializer_list<long long> values) {
  return FormatText(CLanguage::Instance().Text(id), values);
}

int ShowFormattedMessage(QWidget* parent, const QString& id, std::initializer_list<long long> values, int dpi,
                         int buttonsMode) {
  return ShowMessageBox(parent, QString(), FormatLanguageText(id, values), dpi, false, buttonsMode);
}

CAboutWnd::CAboutWnd(QWidget* parent) : CSkinWindow(QStringLiteral("AboutWnd"), QStringLiteral("XML/AboutWnd.ui"), parent) {
  setWindowFlag(Qt::Tool, true);
  setWindowTitle(QStringLiteral("  "));
}

QString CAboutWnd::VersionText() { return QStringLiteral(KALVEN_VERSION_TEXT); }

void CAboutWnd::InitWindow() {
  for (const char* name : {"closebtn", "maxbtn", "restorebtn", "minbtn", "menubtn"})
    FindControl(QString::fromLatin1(name));
  ShowVersion();
  // The version line is put together from a language text, so it follows a language change.
  connect(&CLanguageSwitch::Instance(), &CLanguageSwitch::languageApplied, this, [this] { ShowVersion(); });
}

void CAboutWnd::ShowVersion() {
  // The prefix comes from the language through the hidden label, as every formatted text does.
  auto* probe = FindControl<QLabel>(QStringLiteral("text_test"));
  // Used as it is when the skin has no "text_test" label; with the label, SetTextId resolves the
  // id and the label's text becomes the prefix.
  QString prefix = CLanguage::Instance().Text(QStringLiteral("software_rev_text"));
  if (probe) {
    SetTextId(probe, QStringLiteral("software_rev_text"));
    prefix = probe->text();
  }
  ShowPlainText(FindControl<QLabel>(QStringLiteral("software_ver_label")), prefix + VersionText());
}

void CAboutWnd::Notify(const TNotifyUI& msg) {
  // "homepage_btn" has no action; the frame buttons are the base window's.
  CSkinWindow::Notify(msg);
}

void CAboutWnd::OnTimer(int id) {
  // Timer 1 is stopped on its first tick, so it fires once; other ids are ignored.
  if (id == 1) KillTimer(1);
}

int ShowAboutWindow(QWidget* parent, int dpi) {
  QPointer<CAboutWnd> window = new CAboutWnd(parent);
  // Same lifetime as ShowMessageBox: a skin that fails deletes the window and answers 0, and the
  // pointer is checked again after the modal loop.
  if (!window->Create()) {
    delete window.data();
    return 0;
  }
  window->SetDPI(dpi);
  window->CenterWindow();
  const int result = window->ShowModal();
  delete window.data();
  return result;
}

}  // namespace kalven

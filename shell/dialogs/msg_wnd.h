#pragma once
// The modal message window every feature asks and tells through, the way a language text
// becomes a formatted message, and the about window.
#include <QString>

#include <functional>
#include <initializer_list>

#include "shell/skin_window.h"

namespace kalven {

// Buttons modes of ShowMessageBox.
inline constexpr int kMsgConfirmOnly = 0;
inline constexpr int kMsgConfirmCancel = 1;

class CMsgWnd : public CSkinWindow {
  Q_OBJECT
 public:
  explicit CMsgWnd(QWidget* parent = nullptr);

  // An empty title keeps the one the skin shows.
  void SetTitle(const QString& title);
  // A text id is resolved through the language and follows language changes.
  void SetText(const QString& text, bool isTextId);
  void SetButtonsMode(int mode);
  // 48, 72, 96, 120, 144, 168 or 192; any other value is traced and 96 is used.
  void SetMessageDPI(int dpi);
  int MessageDPI() const { return dpi_; }
  // Whether the window deletes itself when it is finally closed (ShowMessageBox's windows do).
  void SetAutoDelete(bool on) { autoDelete_ = on; }

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;
  void OnFinalMessage() override;

 private:
  QWidget* closeButton_ = nullptr;
  QSize baseSize_;
  int dpi_ = 96;
  bool autoDelete_ = false;
};

// Creates a message window, shows it modally and answers 1 when "confirm_btn" closed it,
// 0 otherwise. Buttons mode 0 shows the confirm button only, 1 confirm and cancel.
int ShowMessageBox(QWidget* parent, const QString& title, const QString& text, int dpi, bool textIsId,
                   int buttonsMode);

// Creates a message window and shows it without a modal loop: the caller and the event loop go
// on while it is shown, and it deletes itself when closed. Null when the skin could not be built.
CMsgWnd* ShowMessageWindow(QWidget* parent, const QString& title, const QString& text, int dpi, bool textIsId,
                           int buttonsMode);

// Runs on every message window ShowMessageBox or ShowMessageWindow opens, once it is shown
// (tests and scripted demonstrations answer the window through it; a modal one reports
// isModal()). An empty function removes it.
using MessageBoxHook = std::function<void(CMsgWnd& window)>;
void SetMessageBoxHook(MessageBoxHook hook);

// The language text of `id` used as a format with `values`. Only the integer conversions
// (%d, %i, %u, %ld, %lld, %lu, %llu, %x, %X) and %% are understood; a language file is edited
// by people, so any other conversion is shown as written and never reads a value.
QString FormatLanguageText(const QString& id, std::initializer_list<long long> values);
QString FormatText(const QString& format, std::initializer_list<long long> values);

// Shows a language text formatted with values (the text-is-id flag cleared).
int ShowFormattedMessage(QWidget* parent, const QString& id, std::initializer_list<long long> values, int dpi,
                         int buttonsMode);

class CAboutWnd : public CSkinWindow {
  Q_OBJECT
 public:
  explicit CAboutWnd(QWidget* parent = nullptr);
  // The program's version as the about window shows it.
  static QString VersionText();
  // "software_ver_label": the language's version prefix and VersionText().
  void ShowVersion();

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;
  void OnTimer(int id) override;
};

// Opens the about window modally, centred on its parent.
int ShowAboutWindow(QWidget* parent, int dpi);

}  // namespace kalven

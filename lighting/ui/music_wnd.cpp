/*
 * Lets the user edit a copy of an AudioLightInfo: four styles, each with a name and a colour of
 * three levels from 0 to 9. Notify drives all of it. The window-init notice prepares the sliders,
 * tabs and name edits. A checked tab switches the style, slider moves write into that style's
 * colour, and leaving a name edit stores its text. OK closes with 1, the close button with 0, and
 * Info() returns the edited copy.
 */
#include "lighting/ui/music_wnd.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLineEdit>
#include <QSignalBlocker>

#include "shell/notify.h"

namespace kalven {
namespace {

// Slider i shows and edits component i of the current style's colour.
constexpr const char* kSliders[3] = {"audio_r_slider", "audio_g_slider", "audio_b_slider"};

// Returns -1 when the prefix is missing or the rest is not an integer; "audio_edit_name3" with
// prefix "audio_edit_name" gives 3.
int NumberAfter(const QString& name, QLatin1StringView prefix) {
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok ? n : -1;
}

}  // namespace

// Fixed names for styles 0-3, and an empty string for any other number.
QString DefaultStyleName(int style) {
  static const char* const kNames[4] = {"第一组", "第二组", "第三组", "第四组"};
  return style >= 0 && style < 4 ? QString::fromUtf8(kNames[style]) : QString();
}

MusicWnd::MusicWnd(const AudioLightInfo& info, int dpi, QWidget* parent)
    : CSkinWindow(QStringLiteral("MusicWnd"), QStringLiteral("XML/music.ui"), parent), info_(info) {
  setWindowTitle(QStringLiteral("  "));
  setWindowFlags(windowFlags() | Qt::Tool);
  SetDPI(dpi);
}

void MusicWnd::InitWindow() {
  if (GetDPI() != 96) SetDPI(GetDPI());
}

// A style of 4 or more reads style 0's colour, the same entry the slider notices write, so the
// shown and edited values match. The blockers keep setValue from raising a value notice that would
// write back.
void MusicWnd::ShowStyleColour() {
  const auto& c = info_.colours[info_.style < 4 ? info_.style : 0];
  for (int i = 0; i < 3; ++i) {
    if (auto* s = FindControl<QAbstractSlider>(QString::fromLatin1(kSliders[i]))) {
      QSignalBlocker block(s);
      s->setValue(c[static_cast<size_t>(i)]);
    }
  }
}

void MusicWnd::Notify(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  if (msg.sType == QStringLiteral("windowinit")) {
    for (const char* s : kSliders)
      if (auto* slider = FindControl<QAbstractSlider>(QString::fromLatin1(s))) {
        QSignalBlocker block(slider);
        slider->setRange(0, 9);
      }
    // Tabs count from 1, so style 2 checks "audio_select_tab3".
    if (auto* tab = FindControl<QAbstractButton>(QStringLiteral("audio_select_tab%1").arg(info_.style + 1))) {
      QSignalBlocker block(tab);
      tab->setChecked(true);
    }
    for (int i = 0; i < 4; ++i)
      if (auto* edit = FindControl<QLineEdit>(QStringLiteral("audio_edit_name%1").arg(i + 1))) {
        QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(info_.names[static_cast<size_t>(i)]));
      }
    ShowStyleColour();
  } else if (msg.sType == QStringLiteral("selectchanged")) {
    const int tab = NumberAfter(name, QLatin1StringView("audio_select_tab"));
    auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
    // A tab notice counts only when that tab is now checked, or when the sender is no button. The
    // tab that loses its check therefore does not change the style.
    if (tab >= 1 && tab <= 4 && (!button || button->isChecked())) {
      info_.style = static_cast<uint8_t>(tab - 1);
      ShowStyleColour();
    }
  } else if (msg.sType == QStringLiteral("valuechanged") || msg.sType == QStringLiteral("movevaluechanged")) {
    for (int i = 0; i < 3; ++i) {
      if (name != QLatin1StringView(kSliders[i])) continue;
      auto* s = qobject_cast<QAbstractSlider*>(msg.pSender.data());
      // For example, "audio_g_slider" at 7 sets component 1 of the current style's colour to 7.
      // Values outside 0-9 are clamped.
      if (s) info_.colours[info_.style < 4 ? info_.style : 0][static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(s->value(), 0, 9));
    }
  } else if (msg.sType == QStringLiteral("killfocus")) {
    const int n = NumberAfter(name, QLatin1StringView("audio_edit_name"));
    auto* edit = qobject_cast<QLineEdit*>(msg.pSender.data());
    if (n >= 1 && n <= 4 && edit) {
      // An emptied edit gets its default name, so the second edit gets DefaultStyleName(1), and
      // that name is then stored.
      if (edit->text().isEmpty()) {
        QSignalBlocker block(edit);
        edit->setText(DefaultStyleName(n - 1));
      }
      info_.names[static_cast<size_t>(n - 1)] = edit->text().toStdString();
    }
  } else if (msg.sType == QStringLiteral("click")) {
    // These two clicks return without the base handler; every other notice reaches
    // CSkinWindow::Notify.
    if (name == QStringLiteral("okbtn")) {
      Close(1);
      return;
    }
    if (name == QStringLiteral("closebtn")) {
      Close(0);
      return;
    }
  }
  CSkinWindow::Notify(msg);
}

}  // namespace kalven

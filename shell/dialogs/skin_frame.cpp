/*
 * Chooses, saves and paints the background skin. The picker popup turns a click on a picture, a
 * colour, reset or a user's own file into a SkinChangedParam. It hands that to every receiver
 * through the CSkinObserver singleton and records it in the SKINIMAGE section of main.ini, which
 * ReadSkinChoice reads back and checks at start. ApplySkinBackground attaches one painter object
 * to a window's root; the painter fills the whole area on each paint event before the root draws,
 * while a style-sheet rule keeps the skin's own background out of the way. GuardIniFile vets
 * main.ini before every read and every write.
 */
#include "shell/dialogs/skin_frame.h"

#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

#include "shell/ini_guard.h"
#include "platform/folders.h"
#include "platform/trace.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/skin_image.h"

namespace kalven {

namespace {

constexpr const char* kSkinLayout = "XML/skin.ui";
constexpr const char* kPictureFilter = "PNG (*.png);;(*.*) (*)";

// Sits on a window's root and draws the chosen background before the root paints itself.
class CSkinBackgroundPainter : public QObject {
 public:
  // Parented to the root, so it is deleted with it; the object name is what PainterOf looks for,
  // which keeps one painter per root.
  explicit CSkinBackgroundPainter(QWidget* root) : QObject(root), root_(root) {
    setObjectName(QStringLiteral("skin_background"));
    root->installEventFilter(this);
  }

  void Set(const SkinChangedParam& param) {
    param_ = param;
    // Only an absolute path with no colour is loaded here; a skin-relative name is drawn by
    // DrawSkinImage on each paint, and a failed load leaves the picture null, so painting falls
    // through to DrawSkinImage as well.
    picture_ = QImage();
    if (!param.colour && QFileInfo(param.image).isAbsolute()) {
      // A picture of the user's own is read once, not on every repaint.
      if (!picture_.load(param.image)) TraceF("skin picture %s cannot be read", qUtf8Printable(param.image));
    }
    // The root's own rule outranks the skin's, so the style sheet draws nothing under ours.
    const QString own = QStringLiteral("QWidget#%1 { border-image: none; background: transparent; }").arg(root_->objectName());
    // Set only when it differs, so repeated changes do not make the root re-polish.
    if (root_->styleSheet() != own) root_->setStyleSheet(own);
    // A repaint asked for while the new style sheet is being polished in can be lost: ask after it.
    QTimer::singleShot(0, root_, [root = root_] { root->update(); });
    root_->update();
  }
  const SkinChangedParam& Param() const { return param_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == root_ && event->type() == QEvent::Paint) {
      QPainter p(root_);
      const QRect area = root_->rect();
      // Order of choice: the colour, then the loaded picture, then the skin image, then a fixed
      // fill when DrawSkinImage reports failure.
      if (param_.colour) {
        p.fillRect(area, QColor::fromRgba(param_.bkcolor));
      } else if (!picture_.isNull()) {
        p.drawImage(area, picture_);
      } else if (!DrawSkinImage(p, area, param_.image)) {
        p.fillRect(area, QColor(0x0D, 0x0F, 0x14));
      }
    }
    // Returning false lets the root still handle the paint event and draw its own content over the
    // background.
    return false;
  }

 private:
  QWidget* root_;
  SkinChangedParam param_;
  QImage picture_;
};

CSkinBackgroundPainter* PainterOf(const QWidget* root) {
  // Direct children only, so a painter on a nested root is not taken for this one; a null root
  // gives null.
  return root ? root->findChild<CSkinBackgroundPainter*>(QStringLiteral("skin_background"), Qt::FindDirectChildrenOnly)
              : nullptr;
}

}  // namespace

CSkinObserver& CSkinObserver::Instance() {
  static CSkinObserver observer;
  return observer;
}

void CSkinObserver::AddReceiver(ISkinReceiver* receiver) {
  // Null and an already registered receiver are ignored, so each receiver is told once per
  // broadcast.
  if (receiver && std::find(receivers_.begin(), receivers_.end(), receiver) == receivers_.end())
    receivers_.push_back(receiver);
}

void CSkinObserver::RemoveReceiver(ISkinReceiver* receiver) {
  // Removing a receiver that was never added does nothing.
  receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), receiver), receivers_.end());
}

void CSkinObserver::Broadcast(const SkinChangedParam& param) const {
  // A receiver may leave while it is told; the copy keeps the walk valid.
  const std::vector<ISkinReceiver*> receivers = receivers_;
  TraceF("skin change (%s %s) to %zu receivers", param.colour ? "colour" : "picture",
         param.colour ? qUtf8Printable(QColor::fromRgba(param.bkcolor).name()) : qUtf8Printable(param.image),
         receivers.size());
  // A receiver added during the walk is told first on the next broadcast.
  for (ISkinReceiver* r : receivers) r->OnSkinChanged(param);
}

QString SkinChoicePath() { return QString::fromStdString((UserDataRoot() / "main.ini").string()); }

namespace {

// A picture of the user's larger than this is not a background worth reading at start.
constexpr qint64 kMaxSkinPictureBytes = 32 << 20;

bool WriteSkinSection(const QString& flags, const QString& image, const QString& colour) {
  // When the guard refuses the file and cannot set it aside, the file is not rewritten and the
  // choice is not saved.
  if (!GuardIniFile(SkinChoicePath())) return false;
  QSettings ini(SkinChoicePath(), QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("SKINIMAGE"));
  ini.setValue(QStringLiteral("FLAGS"), flags);
  // Image and colour exclude each other: writing one removes the other, so ReadSkinChoice, which
  // looks at COLOR first, sees the latest choice.
  if (colour.isEmpty()) {
    ini.setValue(QStringLiteral("IMAGE"), image);
    ini.remove(QStringLiteral("COLOR"));
  } else {
    ini.setValue(QStringLiteral("COLOR"), colour);
    ini.remove(QStringLiteral("IMAGE"));
  }
  ini.endGroup();
  ini.sync();
  // sync writes the file, and the status after it is the only report of a failed write.
  if (ini.status() != QSettings::NoError) {
    TraceF("main.ini cannot be written: %s", qUtf8Printable(SkinChoicePath()));
    return false;
  }
  return true;
}

}  // namespace

bool WriteSkinChoice(bool chosen, const QString& image) {
  return WriteSkinSection(chosen ? QStringLiteral("1") : QStringLiteral("0"), image, QString());
}

bool WriteSkinColour(QRgb colour) {
  // HexArgb keeps the alpha, so opaque 0xFFFF0000 is stored as "#ffff0000".
  return WriteSkinSection(QStringLiteral("1"), QString(), QColor::fromRgba(colour).name(QColor::HexArgb));
}

std::optional<SkinChangedParam> ReadSkinChoice() {
  const QString path = SkinChoicePath();
  // A missing file means no choice and is not guarded; a guard refusal also leaves the default.
  if (!QFileInfo(path).isFile() || !GuardIniFile(path)) return std::nullopt;
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("SKINIMAGE"));
  // FLAGS "0", which a reset writes, or no FLAGS at all means the default background.
  if (ini.value(QStringLiteral("FLAGS")).toString() != QStringLiteral("1")) return std::nullopt;
  SkinChangedParam param;
  if (ini.contains(QStringLiteral("COLOR"))) {
    const QColor c(ini.value(QStringLiteral("COLOR")).toString());
    if (!c.isValid()) return std::nullopt;
    param.colour = true;
    param.bkcolor = c.rgba();
    return param;
  }
  param.image = ini.value(QStringLiteral("IMAGE")).toString();
  if (param.image.isEmpty()) return std::nullopt;
  const QFileInfo file(param.image);
  if (file.isAbsolute()) {
    // Only a regular file is read (a FIFO left there would hold the start for good).
    if (!file.isFile() || !file.isReadable() || file.size() > kMaxSkinPictureBytes) {
      TraceF("the chosen background %s is gone or not a picture file; the default is shown", qUtf8Printable(param.image));
      return std::nullopt;
    }
  } else if (param.image.contains(QStringLiteral(".."))) {
    return std::nullopt;
  }
  return param;
}

// The popup's parent is the anchor's top-level window, not the anchor; anchor_ is a QPointer, so
// placement is skipped once the anchor is gone.
CSkinFrame::CSkinFrame(QWidget* anchor)
    : CSkinWindow(QStringLiteral("UISkinFrame"), QString::fromLatin1(kSkinLayout), anchor ? anchor->window() : nullptr),
      anchor_(anchor) {
  setObjectName(QStringLiteral("skinframe"));
  // A popup closes when the user clicks outside it, and with delete-on-close that close also
  // deletes it.
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setAttribute(Qt::WA_DeleteOnClose, true);
}

void CSkinFrame::InitWindow() {
  for (const char* name : {"skin_tab", "skin_image", "skin_color", "skin_reset", "skin_Custom"})
    FindControl(QString::fromLatin1(name));
}

void CSkinFrame::PlaceAtAnchor() {
  if (!anchor_) return;
  // Example: an anchor at global (500, 40), 32 by 24, gives corner (532, 64), and a popup 240 wide
  // moves to (292, 64). The popup's current width is used, so this is called after Create.
  const QPoint corner = anchor_->mapToGlobal(QPoint(anchor_->width(), anchor_->height()));
  move(corner.x() - width(), corner.y());
}

void CSkinFrame::Notify(const TNotifyUI& msg) {
  TraceF("skin picker: %s from \"%s\"", qUtf8Printable(msg.sType), qUtf8Printable(msg.SenderName()));
  // Every notification is traced, but only clicks act.
  if (msg.sType != QStringLiteral("click")) return;
  const QString name = msg.SenderName();
  QWidget* sender = msg.pSender;
  SkinChangedParam param;
  if (name == QStringLiteral("skin_image_btn") && sender) {
    // The button's "userdata" property carries the picture name; the change is broadcast before it
    // is saved, so it shows even when main.ini cannot be written.
    param.image = sender->property("userdata").toString();
    CSkinObserver::Instance().Broadcast(param);
    WriteSkinChoice(true, param.image);
  } else if (name == QStringLiteral("skin_color_btn") && sender) {
    const QColor c(sender->property("bkcolor").toString());
    // A colour property that does not parse ends the click with nothing broadcast or saved.
    if (!c.isValid()) return;
    param.colour = true;
    param.bkcolor = c.rgba();
    CSkinObserver::Instance().Broadcast(param);
    WriteSkinColour(param.bkcolor);
  } else if (name == QStringLiteral("skin_color") || name == QStringLiteral("skin_image")) {
    if (auto* tab = FindControl<QStackedWidget>(QStringLiteral("skin_tab")))
      tab->setCurrentIndex(name == QStringLiteral("skin_color") ? 1 : 0);
  } else if (name == QStringLiteral("skin_reset")) {
    // The default picture is broadcast, and FLAGS "0" makes the next start show the default
    // without reading IMAGE.
    param.image = QString::fromLatin1(kDefaultSkinImage);
    CSkinObserver::Instance().Broadcast(param);
    WriteSkinChoice(false, param.image);
  } else if (name == QStringLiteral("skin_Custom")) {
    // A popup would close under the dialog anyway; it goes first so the dialog has the focus.
    hide();
    QString path;
    if (ShowOpenFileDialog(parentWidget(), QString::fromLatin1(kPictureFilter), &path) == 1 && !path.isEmpty()) {
      param.image = path;
      CSkinObserver::Instance().Broadcast(param);
      WriteSkinChoice(true, path);
    }
    // Closing after the dialog, whether a file was chosen or not, deletes the popup; a cancelled
    // dialog changes and writes nothing.
    close();
  }
}

CSkinFrame* ShowSkinPicker(QWidget* anchor) {
  auto* frame = new CSkinFrame(anchor);
  // A layout that does not build deletes the frame and gives null; placement comes after Create,
  // so the built width is known.
  if (!frame->Create()) {
    Trace("the skin picker's layout did not build");
    delete frame;
    return nullptr;
  }
  frame->PlaceAtAnchor();
  frame->show();
  return frame;
}

void ApplySkinBackground(QWidget* root, const SkinChangedParam& param) {
  if (!root) return;
  CSkinBackgroundPainter* painter = PainterOf(root);
  // Reuses the root's painter, so repeated calls never stack event filters.
  if (!painter) painter = new CSkinBackgroundPainter(root);
  painter->Set(param);
}

SkinChangedParam SkinBackgroundOf(const QWidget* root) {
  const CSkinBackgroundPainter* painter = PainterOf(root);
  // A null root, or one never given a background, yields a default param.
  return painter ? painter->Param() : SkinChangedParam{};
}

}  // namespace kalven

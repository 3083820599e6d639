/*
 * A Qt widget that edits the recoil patterns of four guns without keeping any pattern in memory.
 * Every display rereads the current gun's file, and every store reads it, replaces one shot and
 * writes it back. Setup must come first: it finds the child controls by object name, held in
 * QPointer members that become null if a control is destroyed, and restores damaged files.
 * HandleNotify dispatches notifications by sender name, and Save is left to the handler the owner
 * sets.
 */
#include "mouse/ui/shoot_control_ui.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "macros/macro_event.h"
#include "profiles/json_file.h"
#include "platform/trace.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/language.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// For example, "shoot_gun_op_2" gives 2. Another prefix, a non-number such as "shoot_gun_op_x", or
// a negative number gives -1.
int NumberAfter(const QString& name, QLatin1StringView prefix) {
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

// A missing edit reads as 0; otherwise the leading decimal number of its text is parsed.
int EditNumber(const QLineEdit* edit) {
  return edit ? static_cast<int>(ParseDecimalPrefix(edit->text().toStdString())) : 0;
}

}  // namespace

CShootControlUI::CShootControlUI(QWidget* parent) : QWidget(parent) {}

QAbstractButton* CShootControlUI::Button(const QString& name) const { return findChild<QAbstractButton*>(name); }

void CShootControlUI::Setup(const std::filesystem::path& folder, const std::filesystem::path& defaults) {
  folder_ = folder;
  defaults_ = defaults;
  xCheck_ = Button(QStringLiteral("bullet_x_check"));
  yCheck_ = Button(QStringLiteral("bullet_y_check"));
  xEdit_ = findChild<QLineEdit*>(QStringLiteral("bullet_x_eidt"));
  yEdit_ = findChild<QLineEdit*>(QStringLiteral("bullet_y_eidt"));
  delayEdit_ = findChild<QLineEdit*>(QStringLiteral("bullet_delay_eidt"));
  index_ = findChild<QLabel*>(QStringLiteral("bullet_select_index"));
  images_ = findChild<QStackedWidget*>(QStringLiteral("shoot_image_display_switch"));
  for (int gun = 0; gun < kRecoilGunCount; ++gun) {
    // A gun whose file is missing or is no pattern gets its default file copied over it. A failed
    // copy is logged by CopyFileOver, and Setup carries on.
    if (!ReadRecoilPattern(PatternPath(gun)).isNull()) continue;
    TraceF("recoil pattern %d missing or damaged: restored from the defaults", gun);
    CopyFileOver(RecoilPatternPath(defaults_, gun), PatternPath(gun));
  }
  gun_ = 0;
  // SelectGun shows the gun with the old shot_, and SelectShot then shows shot 0. Both controls
  // end at gun 0, shot 0.
  SelectGun(0);
  SelectShot(0);
}

void CShootControlUI::SelectGun(int gun) {
  // Out-of-range numbers are clamped, so 7 selects gun 3.
  gun_ = std::clamp(gun, 0, kRecoilGunCount - 1);
  for (int i = 0; i < kRecoilGunCount; ++i) {
    if (QAbstractButton* b = Button(QStringLiteral("shoot_gun_op_%1").arg(i))) {
      // Keeps setChecked from emitting the button's signals.
      const QSignalBlocker quiet(b);
      b->setChecked(i == gun_);
    }
  }
  if (images_ && gun_ < images_->count()) images_->setCurrentIndex(gun_);
  ShowShot();
}

void CShootControlUI::SelectShot(int shot) {
  shot_ = std::clamp(shot, 0, kRecoilShotCount - 1);
  for (int i = 0; i < kRecoilShotCount; ++i) {
    if (QAbstractButton* b = Button(QStringLiteral("bullet_op_%1").arg(i))) {
      const QSignalBlocker quiet(b);
      b->setChecked(i == shot_);
    }
  }
  if (index_) index_->setText(QString::number(shot_ + 1));
  ShowShot();
}

void CShootControlUI::ShowShot() {
  // The file is reread on each call, so the controls show what is on disk.
  const std::optional<RecoilShot> shot = ShotOf(ReadRecoilPattern(PatternPath(gun_)), shot_);
  // An unreadable file leaves the controls as they are.
  if (!shot) return;
  auto setText = [](QLineEdit* e, int v) {
    if (!e) return;
    const QSignalBlocker quiet(e);
    e->setText(QString::number(v));
  };
  setText(xEdit_, shot->horizontal);
  setText(yEdit_, shot->vertical);
  setText(delayEdit_, shot->delay);
  for (auto [check, on] : {std::pair{xCheck_.data(), shot->left}, std::pair{yCheck_.data(), shot->up}}) {
    if (!check) continue;
    const QSignalBlocker quiet(check);
    check->setChecked(on);
  }
  ShowDirectionTexts();
}

void CShootControlUI::ShowDirectionTexts() {
  CLanguage& lang = CLanguage::Instance();
  if (xCheck_)
    xCheck_->setText(lang.Text(xCheck_->isChecked() ? QStringLiteral("mouse_move_to_left_text")
                                                    : QStringLiteral("mouse_move_to_right_text")));
  if (yCheck_)
    yCheck_->setText(lang.Text(yCheck_->isChecked() ? QStringLiteral("mouse_move_to_up_text")
                                                    : QStringLiteral("mouse_move_to_down_text")));
}

bool CShootControlUI::StoreShot() {
  const std::filesystem::path path = PatternPath(gun_);
  Json::Value pattern = ReadRecoilPattern(path);
  RecoilShot shot;
  // A missing or unchecked button means right or down.
  shot.left = xCheck_ && xCheck_->isChecked();
  shot.up = yCheck_ && yCheck_->isChecked();
  shot.horizontal = EditNumber(xEdit_);
  shot.vertical = EditNumber(yEdit_);
  shot.delay = EditNumber(delayEdit_);
  // An unreadable file reads as null, which SetShot refuses, so nothing is written.
  if (!SetShot(pattern, shot_, shot)) {
    TraceF("recoil pattern %d is not a pattern: shot not stored", gun_);
    return false;
  }
  return WriteJsonDocument(path, pattern) == 0;
}

bool CShootControlUI::ResetGun() {
  const bool ok = CopyFileOver(RecoilPatternPath(defaults_, gun_), PatternPath(gun_));
  // The shot is shown even after a failed copy, so the controls match whatever the file now holds.
  ShowShot();
  return ok;
}

bool CShootControlUI::Import(const std::filesystem::path& path) {
  // Only a pattern replaces a pattern: the mouse would be given whatever else arrives here.
  const bool ok = ImportRecoilPattern(path, PatternPath(gun_));
  ShowShot();
  return ok;
}

// Copies the current gun's file to the path the user chose. The source is read with links refused.
bool CShootControlUI::Export(const std::filesystem::path& path) { return CopyFileOver(PatternPath(gun_), path); }

int CShootControlUI::Save() { return save_ ? save_() : -1; }

bool CShootControlUI::HandleNotify(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  const QString& type = msg.sType;
  const bool click = type == QStringLiteral("click");
  const bool selected = type == QStringLiteral("selectchanged") && msg.wParam.toInt() != 0;
  // Selector notifications are claimed whatever their type. Only a click, or a selectchanged with
  // a nonzero wParam, switches the gun or shot.
  if (int n = NumberAfter(name, QLatin1StringView("shoot_gun_op_")); n >= 0) {
    if (selected || click) SelectGun(n);
    return true;
  }
  if (int n = NumberAfter(name, QLatin1StringView("bullet_op_")); n >= 0) {
    if (selected || click) SelectShot(n);
    return true;
  }
  if (name == QStringLiteral("bullet_selected_prev") || name == QStringLiteral("bullet_selected_next")) {
    // Because SelectShot clamps, "previous" at shot 0 and "next" at shot 29 stay in place.
    if (click) SelectShot(shot_ + (name.endsWith(QLatin1StringView("next")) ? 1 : -1));
    return true;
  }
  if (name == QStringLiteral("bullet_x_eidt") || name == QStringLiteral("bullet_y_eidt") ||
      name == QStringLiteral("bullet_delay_eidt")) {
    // Only losing focus stores the shot; typing alone changes nothing on disk.
    if (type == QStringLiteral("killfocus")) StoreShot();
    return true;
  }
  if (name == QStringLiteral("bullet_x_check") || name == QStringLiteral("bullet_y_check")) {
    // A direction toggle only relabels the button. The new direction is stored when one of the
    // edits next loses focus.
    ShowDirectionTexts();
    return true;
  }
  // Non-click notifications of other shootdate_ controls are claimed but ignored, and names
  // outside the editor return unhandled.
  if (!click) return name.startsWith(QLatin1StringView("shootdate_"));
  if (name == QStringLiteral("shootdate_reset_btn")) {
    ResetGun();
  } else if (name == QStringLiteral("shootdate_import_btn")) {
    QString path;
    // Only a dialog result of 1 goes on to the import; any other result leaves the gun as it is.
    if (ShowOpenFileDialog(window(), QString::fromLatin1(kShootFileFilter), &path) == 1)
      Import(std::filesystem::path(path.toStdString()));
  } else if (name == QStringLiteral("shootdate_export_btn")) {
    QString path;
    if (ShowSaveFileDialog(window(), QString::fromLatin1(kShootFileFilter), &path) == 1)
      Export(std::filesystem::path(path.toStdString()));
  } else if (name == QStringLiteral("shootdate_save_btn")) {
    Save();
  } else {
    return false;
  }
  return true;
}

void RegisterMouseControls() {
  CControlRegistry::Instance().RegisterControl(QStringLiteral("ShootControl"), QStringLiteral("ShootControl"),
                                               [](QWidget* p) { return new CShootControlUI(p); });
}

}  // namespace kalven

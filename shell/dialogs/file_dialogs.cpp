#include "shell/dialogs/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "platform/trace.h"
#include "shell/skin_window.h"

namespace kalven {

namespace {

FileDialogHook& Hook() {
  static FileDialogHook hook;
  return hook;
}

// A file saved under a name typed without an extension gets the filter's: the same dialog,
// opened to read it back, shows only files with it.
QString WithFilterSuffix(const QString& chosen, const QString& filter) {
  if (!QFileInfo(chosen).suffix().isEmpty()) return chosen;
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  const QRegularExpressionMatch m = pattern.match(filter);
  return m.hasMatch() ? chosen + QLatin1Char('.') + m.captured(1) : chosen;
}

int RunDialog(QWidget* owner, const QString& filter, QString* path, FileDialogKind kind) {
  QString chosen;
  if (Hook()) {
    const std::optional<QString> answer = Hook()(kind, filter);
    if (!answer) return 0;
    chosen = *answer;
  } else {
    QFileDialog dialog(owner, QString(), QString(), filter);
    dialog.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.selectNameFilter(filter.split(QStringLiteral(";;")).value(0));
    // The skin's light text needs the skin's dark dialog behind it, with an owner or without.
    if (!owner || owner->window()->styleSheet().isEmpty()) dialog.setStyleSheet(LoadSkinStyleSheet());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    chosen = dialog.selectedFiles().first();
  }
  if (kind == FileDialogKind::Save && !chosen.isEmpty()) chosen = WithFilterSuffix(chosen, filter);
  if (chosen.isEmpty() || chosen.size() > kMaxDialogPath) {
    if (!chosen.isEmpty()) Trace("file dialog: the chosen path is too long and is not used");
    return 0;
  }
  if (path) *path = chosen;
  return 1;
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) { Hook() = std::move(hook); }

int ShowOpenFileDialog(QWidget* owner, const QString& filter, QString* path) {
  return RunDialog(owner, filter, path, FileDialogKind::Open);
}

int ShowSaveFileDialog(QWidget* owner, const QString& filter, QString* path) {
  return RunDialog(owner, filter, path, FileDialogKind::Save);
}

}  // namespace kalven

#pragma once
// The system's open and save dialogs with a caller's filter, and the filters of the files
// the user exchanges with other installations.
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kalven {

inline constexpr const char* kProfileFileFilter = "Profile Files(*.json)";
inline constexpr const char* kMacroFileFilter = "Macro Files(*.mac)";
inline constexpr const char* kShootFileFilter = "Shoot Files(*.shoot)";
// Longest path a dialog hands back; a longer one counts as cancelled.
inline constexpr int kMaxDialogPath = 26261;

enum class FileDialogKind { Open, Save };

// Both answer 1 and the chosen path, or 0 when cancelled. The open dialog accepts only an
// existing file; the save dialog also accepts a new name in an existing folder and asks
// before an existing file is replaced.
int ShowOpenFileDialog(QWidget* owner, const QString& filter, QString* path);
int ShowSaveFileDialog(QWidget* owner, const QString& filter, QString* path);

// Answers the dialogs in place of the user (tests, scripted demonstrations): the path, or
// nothing for a cancelled dialog. An empty function removes it.
using FileDialogHook = std::function<std::optional<QString>(FileDialogKind kind, const QString& filter)>;
void SetFileDialogHook(FileDialogHook hook);

}  // namespace kalven

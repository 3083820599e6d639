#pragma once
// The program's INI files (settings.ini, main.ini) are read through QSettings, which turns a
// value written as "@Variant(…)" or "@DateTime(…)" into an object by deserialising the bytes
// that follow. Such values are never written by this program, and a crafted one can make the
// reader allocate gigabytes and run for a minute. These checks keep such files away from it.
#include <QByteArray>
#include <QString>

namespace kalven {

// Larger files are not settings this program wrote.
inline constexpr qint64 kIniSizeLimit = 1 << 20;

// False when any value of the text, or any comma-separated element of one, starts with '@'
// other than the "@@" that stands for a literal '@', or with a hex or octal escape (which
// could spell such an '@').
bool IniTextIsPlain(const QByteArray& text);

// Makes the file at path safe to open with QSettings: a path that is not a regular file, a
// file over kIniSizeLimit or one whose text is not plain is renamed to "<path>.bad" (the
// rename replaces a link of that name, never what it points to) and the settings start empty.
// True when the file is missing or was kept.
bool GuardIniFile(const QString& path);

}  // namespace kalven

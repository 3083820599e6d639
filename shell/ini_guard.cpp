#include "shell/ini_guard.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <QFile>

#include "platform/trace.h"

namespace kalven {
namespace {

// Whether an element that begins at text[i] (after blanks and an opening quote) could be read
// as a stored object.
bool ElementLooksStored(const QByteArray& text, qsizetype i, qsizetype end) {
  while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '"')) ++i;
  if (i >= end) return false;
  if (text[i] == '@') return !(i + 1 < end && text[i + 1] == '@');
  if (text[i] == '\\' && i + 1 < end) {
    const char c = text[i + 1];
    return c == 'x' || c == 'X' || (c >= '0' && c <= '7');
  }
  return false;
}

}  // namespace

bool IniTextIsPlain(const QByteArray& text) {
  qsizetype lineStart = 0;
  while (lineStart < text.size()) {
    qsizetype lineEnd = text.indexOf('\n', lineStart);
    if (lineEnd < 0) lineEnd = text.size();
    const qsizetype eq = text.indexOf('=', lineStart);
    if (eq >= 0 && eq < lineEnd) {
      if (ElementLooksStored(text, eq + 1, lineEnd)) return false;
      // A comma starts another element of a list value, inside quotes or not: more starts
      // than the reader sees only makes the check stricter.
      for (qsizetype i = eq + 1; i < lineEnd; ++i)
        if (text[i] == ',' && ElementLooksStored(text, i + 1, lineEnd)) return false;
    }
    lineStart = lineEnd + 1;
  }
  return true;
}

bool GuardIniFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // A link is followed: a settings file kept elsewhere and linked here is the user's choice.
  if (::stat(native.constData(), &st) != 0) return errno == ENOENT;
  const char* why = nullptr;
  QByteArray text;
  if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
  } else if (st.st_size > kIniSizeLimit) {
    why = "is too large for settings";
  } else {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // No more than the size seen (and a byte) is read, so a file growing meanwhile costs nothing.
    text = file.read(static_cast<qint64>(st.st_size) + 1);
    if (text.size() > kIniSizeLimit) why = "is too large for settings";
    else if (!IniTextIsPlain(text)) why = "holds a stored object, which this program never writes";
  }
  if (!why) return true;
  const QByteArray aside = native + ".bad";
  if (std::rename(native.constData(), aside.constData()) != 0) {
    TraceF("%s %s and cannot be set aside: it is not read", native.constData(), why);
    return false;
  }
  TraceF("%s %s: set aside as %s, the settings start afresh", native.constData(), why, aside.constData());
  return true;
}

}  // namespace kalven

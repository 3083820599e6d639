#include "shell/ini_guard.h"

#include <cerrno>
#include <cstdio>

#include <QFile>

#include "platform/safe_file.h"
#include "platform/trace.h"

namespace kalven {
namespace {

bool IsIniSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsIniSpecial(char c) { return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\'; }

// One logical line as QSettings's INI reader cuts it: lines end at '\n' or '\r' outside quotes,
// a backslash joins the next line, ';' starts a comment, and the first unquoted '=' divides the
// key from the value. `equals` is -1 when the line has none.
struct IniLine {
  qsizetype start = 0;
  qsizetype length = 0;
  qsizetype equals = -1;
};

// The next logical line from *pos on; false at the end of the text. Follows the reader's own
// rules step by step, so that the check sees the values the reader will see.
bool NextIniLine(const QByteArray& data, qsizetype* pos, IniLine* line) {
  const qsizetype size = data.size();
  bool inQuotes = false;
  line->equals = -1;
  qsizetype start = *pos;
  while (start < size && IsIniSpace(data[start])) ++start;
  qsizetype i = start;
  while (i < size) {
    char ch = data[i];
    while (!IsIniSpecial(ch)) {
      if (++i == size) goto done;
      ch = data[i];
    }
    ++i;
    if (ch == '=') {
      if (!inQuotes && line->equals == -1) line->equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        goto done;
      }
    } else if (ch == '\\') {
      if (i < size) {
        const char next = data[i++];
        if (i < size) {
          const char after = data[i];
          if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else {  // ';'
      if (i == start + 1) {
        while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < size && IsIniSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        goto done;
      }
    }
  }
done:
  *pos = i;
  line->start = start;
  line->length = i - start;
  return line->length > 0;
}

// The elements of a value as the reader unescapes them (one element for a value that is no
// list): quotes dropped, escapes decoded, a backslash before a line end removed with it.
QStringList IniValueElements(QByteArrayView str) {
  static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                         {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  QStringList elements;
  QString current;
  bool inQuotes = false;
  qsizetype i = 0;
  const qsizetype size = str.size();
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  const auto skipSpaces = [&] {
    while (i < size && (str[i] == ' ' || str[i] == '\t')) ++i;
  };
  skipSpaces();
  while (i < size) {
    const char c = str[i];
    if (c == '\\') {
      ++i;
      if (i >= size) break;
      const char e = str[i++];
      bool known = false;
      for (const auto& code : kEscapes) {
        if (e == code[0]) {
          current += QLatin1Char(code[1]);
          known = true;
          break;
        }
      }
      if (known) continue;
      if (e == 'x') {
        if (i < size && isHex(str[i])) {
          char16_t value = 0;
          while (i < size && isHex(str[i])) {
            const char h = str[i++];
            const int digit = h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
            value = static_cast<char16_t>((value << 4) + digit);
          }
          current += QChar(value);
        }
      } else if (e >= '0' && e <= '7') {
        char16_t value = static_cast<char16_t>(e - '0');
        while (i < size && str[i] >= '0' && str[i] <= '7') value = static_cast<char16_t>((value << 3) + (str[i++] - '0'));
        current += QChar(value);
      } else if (e == '\n' || e == '\r') {
        if (i < size && (str[i] == '\n' || str[i] == '\r') && str[i] != e) ++i;
      }
      // Any other escaped character is dropped, as the reader drops it.
    } else if (c == '"') {
      ++i;
      inQuotes = !inQuotes;
      if (!inQuotes) skipSpaces();
    } else if (c == ',' && !inQuotes) {
      elements.append(current);
      current.clear();
      ++i;
      skipSpaces();
    } else {
      qsizetype j = i + 1;
      while (j < size && str[j] != '\\' && str[j] != '"' && str[j] != ',') ++j;
      current += QString::fromUtf8(str.sliced(i, j - i));
      i = j;
    }
  }
  elements.append(current);
  return elements;
}

}  // namespace

bool IniTextIsPlain(const QByteArray& text) {
  qsizetype pos = 0;
  IniLine line;
  while (NextIniLine(text, &pos, &line)) {
    // A section header ("[…]") is no value even with '=' in it; checking it anyway only makes
    // the check stricter.
    if (line.equals < 0) continue;
    const QByteArrayView value(text.constData() + line.equals + 1, line.start + line.length - line.equals - 1);
    for (const QString& element : IniValueElements(value)) {
      // The reader turns an element that begins with '@' into a stored object; "@@" is how a
      // literal '@' is written.
      if (element.startsWith(QLatin1Char('@')) && !element.startsWith(QLatin1String("@@"))) return false;
    }
  }
  return true;
}

bool GuardIniFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // A link is followed: a settings file kept elsewhere and linked here is the user's choice.
  // The file is opened without blocking and checked on the open descriptor, so a FIFO put in
  // its place holds nothing up.
  const FileReadResult read = ReadRegularFile(native.toStdString(), kIniSizeLimit, FileLinks::kFollow);
  if (read.error == ENOENT) return true;
  const char* why = nullptr;
  if (read.error == EINVAL) {
    why = "is not a regular file";
  } else if (read.error == EFBIG) {
    why = "is too large for settings";
  } else if (!read.Ok()) {
    WarnF("%s cannot be read (%s): it is not used", native.constData(), read.reason.c_str());
    return false;
  } else if (!IniTextIsPlain(QByteArray::fromStdString(read.bytes))) {
    why = "holds a stored object, which this program never writes";
  }
  if (!why) return true;
  const QByteArray aside = native + ".bad";
  if (std::rename(native.constData(), aside.constData()) != 0) {
    WarnF("%s %s and cannot be set aside: it is not read", native.constData(), why);
    return false;
  }
  WarnF("%s %s: set aside as %s, the settings start afresh", native.constData(), why, aside.constData());
  return true;
}

}  // namespace kalven

// Any bytes as a language file: the first byte picks the XML texts of one language or the
// Language.config list. Parsing works on the bytes in memory, so the loop touches no file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/language_parse.h"

using namespace kalven;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool config = data[0] & 1;
  ++data;
  --size;
  if (config) {
    for (const LanguageEntry& e : ParseLanguageConfig(std::string_view(reinterpret_cast<const char*>(data), size)))
      (void)e.name.size();
    return 0;
  }
  // A marker no well-formed file can hold (XML forbids U+0001): a parse that succeeds
  // replaces the texts whole, one that fails leaves them as they were.
  const QString marker = QStringLiteral("\x01kept");
  QHash<QString, QString> texts{{marker, marker}};
  QString error;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (ParseLanguageTexts(bytes, texts, &error)) {
    if (texts.contains(marker) || texts.contains(QString())) std::abort();
  } else {
    if (texts.size() != 1 || texts.value(marker) != marker || error.isEmpty()) std::abort();
  }
  return 0;
}

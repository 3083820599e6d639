/*
 * Reads the language sources without widgets. ParseLanguageConfig turns the JSON list into
 * LanguageEntry records, and ParseLanguageTexts collects id-to-text pairs from XML.
 * ReadLanguageIndex combines the list, the stored Language_ID and the desktop locale into a
 * position in that list. LanguageIdForLocale yields only the English or the Chinese id, which
 * ReadLanguageIndex then looks up among the entries. Failures come back as an empty list, false or
 * a fallback index.
 */
#include "shell/language_parse.h"

#include <QFileInfo>
#include <QSettings>
#include <QXmlStreamReader>

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>

#include "platform/safe_file.h"
#include "platform/trace.h"
#include "shell/ini_guard.h"

namespace kalven {

std::vector<LanguageEntry> ParseLanguageConfig(std::string_view document) {
  std::vector<LanguageEntry> out;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(document.data(), document.data() + document.size(), &root, &errors);
  } catch (const std::exception& e) {
    // jsoncpp throws for nesting past its depth limit; such a file is as unusable as a broken one.
    errors = e.what();
  }
  // A top-level array or scalar is treated like a parse failure.
  if (!parsed || !root.isObject()) {
    TraceF("Language.config does not parse: %s", errors.c_str());
    return out;
  }
  const Json::Value& list = root["Language"];
  if (!list.isArray()) return out;
  for (const Json::Value& e : list) {
    // Non-object elements are dropped, so positions in the result can differ from positions in the
    // JSON array. Callers index the result.
    if (!e.isObject()) continue;
    LanguageEntry entry;
    // Missing or mistyped fields become 0 or an empty string; the entry is still kept.
    entry.id = e["Language_ID"].isInt() ? e["Language_ID"].asInt() : 0;
    entry.name = QString::fromStdString(e["Language_name"].isString() ? e["Language_name"].asString() : "");
    entry.file = QString::fromStdString(e["Language_file"].isString() ? e["Language_file"].asString() : "");
    entry.text = QString::fromStdString(e["Language_text"].isString() ? e["Language_text"].asString() : "");
    out.push_back(entry);
  }
  return out;
}

std::vector<LanguageEntry> ReadLanguageConfig(const std::string& path) {
  // Read at start on the UI thread: a FIFO or a huge file here must not hold the program up.
  const FileReadResult read = ReadRegularFile(path, kMaxLanguageConfigBytes);
  if (!read.Ok()) {
    TraceF("Language.config not read: %s %s", path.c_str(), read.reason.c_str());
    return {};
  }
  return ParseLanguageConfig(read.bytes);
}

bool ParseLanguageTexts(const QByteArray& bytes, QHash<QString, QString>& texts, QString* error) {
  QHash<QString, QString> read;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    // Every start element is checked regardless of its parent, so Text elements are found at any
    // depth.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() != QLatin1String("Text")) continue;
    const QString id = xml.attributes().value(QLatin1String("id")).toString();
    // readElementText fails on a Text that contains child elements. That sets the reader's error,
    // and the whole file is then rejected.
    const QString value = xml.readElementText();
    // A repeated id keeps its last text. A Text without an id is skipped.
    if (!id.isEmpty()) read.insert(id, value);
  }
  if (xml.hasError()) {
    if (error) *error = QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
    return false;
  }
  // texts is replaced only here, so on error the caller's map stays as it was.
  texts = std::move(read);
  return true;
}

namespace {

bool IsSet(const char* value) { return value && *value; }

bool IsChinese(std::string_view locale) { return locale.substr(0, 2) == "zh"; }

}  // namespace

int LanguageIdForLocale(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
  if (IsSet(language)) {
    // A priority list such as "fr:zh_CN:en": the first language there is a translation for wins.
    std::string_view rest(language);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // Within each entry Chinese is checked before English, and the first entry that matches
      // either one decides. An entry such as "de" is skipped.
      if (IsChinese(entry)) return kChineseLanguageId;
      if (entry.substr(0, 2) == "en") return kEnglishLanguageId;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Without a usable LANGUAGE entry the first set variable decides alone. LANGUAGE="de" with
  // LC_ALL unset and LANG="zh_TW.UTF-8" gives kChineseLanguageId, while LANG="fr_FR" gives
  // kEnglishLanguageId.
  for (const char* locale : {lcAll, lcMessages, lang})
    if (IsSet(locale)) return IsChinese(locale) ? kChineseLanguageId : kEnglishLanguageId;
  return kEnglishLanguageId;
}

int DesktopLanguageId() {
  return LanguageIdForLocale(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                             std::getenv("LANG"));
}

int ReadLanguageIndex(const std::vector<LanguageEntry>& languages, const QString& settingsPath,
                      int desktopLanguageId) {
  auto indexOf = [&](int id) {
    for (size_t i = 0; i < languages.size(); ++i)
      if (languages[i].id == id) return static_cast<int>(i);
    return -1;
  };
  // The existence check keeps a missing file from counting as a stored choice. When the guard
  // rejects the file, the choice falls through to the defaults below.
  if (QFileInfo::exists(settingsPath) && GuardIniFile(settingsPath)) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    const QVariant stored = settings.value(QLatin1String(kLanguageSettingKey));
    if (stored.isValid()) {
      bool ok = false;
      const int id = stored.toInt(&ok);
      // A value that is not a number picks the default entry. An id that no entry has gives -1,
      // which max turns into the first entry, 0.
      return std::max(0, indexOf(ok ? id : kDefaultLanguageId));
    }
  }
  // Nothing chosen yet: the desktop's language, until the user picks one in the settings window.
  if (const int index = indexOf(kDefaultLanguageId); index >= 0) return index;
  // An empty list or no match also gives 0.
  return std::max(0, indexOf(desktopLanguageId));
}

}  // namespace kalven

#pragma once
// The language files read as bytes: the "Language.config" list, a language's texts and the
// stored choice in settings.ini. Needs only Qt Core, so tools without widgets can use it.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace kalven {

struct LanguageEntry {
  int id = 0;            // "Language_ID"
  QString name;          // "Language_name"
  QString file;          // "Language_file", relative to the skin folder
  QString text;          // "Language_text"
};

// The "Language" array of a Language.config document; empty when it does not parse.
std::vector<LanguageEntry> ParseLanguageConfig(std::string_view document);
// Larger than any list of languages.
inline constexpr std::uintmax_t kMaxLanguageConfigBytes = 1u << 20;
// Reads the file (with ReadRegularFile: a regular file, not through a link, at most
// kMaxLanguageConfigBytes) and parses it; empty when it cannot be read or does not parse.
std::vector<LanguageEntry> ReadLanguageConfig(const std::string& path);

// The texts of a language file (<Text id="…">…</Text> anywhere in the XML). False, with the
// reader's message and line in error, when the XML is not well formed; texts is then untouched.
bool ParseLanguageTexts(const QByteArray& xml, QHash<QString, QString>& texts, QString* error = nullptr);

// The stored choice: "Language_ID" of the chosen entry under LANGUAGE in settings.ini.
inline constexpr int kDefaultLanguageId = 520;
inline constexpr const char* kLanguageSettingKey = "LANGUAGE";

// The position of the stored id in the list: 0 when the settings file does not exist or no
// entry has the id; a file without the value counts as kDefaultLanguageId.
int ReadLanguageIndex(const std::vector<LanguageEntry>& languages, const QString& settingsPath);

}  // namespace kalven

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
// The two languages a desktop's locale can pick.
inline constexpr int kEnglishLanguageId = 1033;
inline constexpr int kChineseLanguageId = 2052;

// The language the desktop asks for: the first entry of LANGUAGE (a colon-separated list)
// that is Chinese or English, else the first set of LC_ALL, LC_MESSAGES and LANG; Chinese
// for zh*, English for anything else. Null or empty values count as unset.
int LanguageIdForLocale(const char* language, const char* lcAll, const char* lcMessages, const char* lang);
// The same, read from this process's environment.
int DesktopLanguageId();

// The position of the language to show. A stored id picks its entry (the first entry when no
// entry has it). Without a stored choice (no settings file, or no value in it) the entry with
// kDefaultLanguageId is used when the list has one, else the entry of desktopLanguageId, else
// the first.
int ReadLanguageIndex(const std::vector<LanguageEntry>& languages, const QString& settingsPath,
                      int desktopLanguageId);

}  // namespace kalven

#pragma once
// Texts the user sees are language ids resolved from the language file chosen in
// "Language.config". A control holds its id in the "textid" property (and "tooltipid",
// "titleid", "itemids" for tooltips, window titles and combo items); switching the
// language re-resolves every id of every open window.
#include <QHash>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;

namespace kalven {

struct LanguageEntry {
  int id = 0;            // "Language_ID"
  QString name;          // "Language_name"
  QString file;          // "Language_file", relative to the skin folder
  QString text;          // "Language_text"
};

// Reads the "Language" array of a Language.config document; empty when the file is
// missing or does not parse.
std::vector<LanguageEntry> ReadLanguageConfig(const std::string& path);

class CLanguage {
 public:
  static CLanguage& Instance();

  // Loads a language file (relative to the skin folder). On failure the current texts
  // stay and false is returned.
  bool LoadLanguage(const QString& file);
  void SetLanguageName(const QString& name) { name_ = name; }
  QString LanguageName() const { return name_; }
  QString LanguageFile() const { return file_; }
  bool Has(const QString& id) const { return texts_.contains(id); }
  // The text of an id; the id itself when the file has no such text.
  QString Text(const QString& id) const;
  QStringList Ids() const { return texts_.keys(); }

  // Resolves every id below root (root included).
  void ApplyTexts(QWidget* root) const;
  // Resolves the ids of every top-level widget of the application.
  void ReloadText() const;

 private:
  QString name_, file_;
  QHash<QString, QString> texts_;
};

// Gives a control a text id and shows its text now.
void SetTextId(QWidget* control, const QString& id);
void SetTooltipId(QWidget* control, const QString& id);

}  // namespace kalven
